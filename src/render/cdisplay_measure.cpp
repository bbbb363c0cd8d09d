// Where the selected atoms are, in the order they were selected and in the
// periodic images they were clicked in: what the measurements measure.
#include "cdisplay.h"

#include <algorithm>  // for min

void CDisplay::SelectedPositions(std::vector<dvec3>& real, std::vector<vec3>& drawn) const {
  real.clear();
  drawn.clear();
  const size_t atoms = std::min(v_real_xyz.size(), selected_index.size());
  for (const SelectedCopy& c : selection_order) {
    // An atom deleted or let go of since takes no part.
    if (c.atom >= atoms || !selected_index[c.atom]) continue;
    const dvec3 shift = m_cell_box * dvec3(c.image);
    real.push_back(v_real_xyz[c.atom] + shift);
    drawn.push_back(DrawPosition(c.atom) + vec3(shift));
  }
}
