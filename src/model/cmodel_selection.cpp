// The model's side of the selection: picking, what the editor shows of the
// picked atom, the positions the measurements take and the edits that go
// through the selection.
#include "cmodel.h"

#include <algorithm>

#include "elements.h"

void CModel::PickAtom(int atom, bool ctrl, bool context, ivec3 image) {
  // An atom of a conformation not shown is not there to be clicked.
  if (atom >= 0 && IsLeftOut(static_cast<size_t>(atom))) atom = -1;
  selection.Pick(atom, v_real_xyz.size(), ctrl, context, image);
}

unsigned int CModel::PickedZ() const {
  const int n = selection.Picked();
  return n >= 0 && static_cast<size_t>(n) < v_atom_index.size() ? v_atom_index[static_cast<size_t>(n)] + 1 : 0;
}

std::string CModel::PickedSymbol() const {
  const unsigned int z = PickedZ();
  return z > 0 && z - 1 < periodic_table_atoms ? symbol[z - 1] : std::string();
}

vec3 CModel::PickedPosition() const {
  const int n = selection.Picked();
  return n >= 0 && static_cast<size_t>(n) < v_real_xyz.size() ? vec3(v_real_xyz[static_cast<size_t>(n)]) : vec3(0.0f);
}

void CModel::SelectedPositions(std::vector<dvec3>& real, std::vector<vec3>& drawn) const {
  real.clear();
  drawn.clear();
  for (const CSelection::Copy& c : selection.Order()) {
    // An atom deleted or let go of since takes no part.
    if (c.atom >= v_real_xyz.size() || !selection.Contains(c.atom)) continue;
    const dvec3 shift = m_cell_box * dvec3(c.image);
    real.push_back(v_real_xyz[c.atom] + shift);
    drawn.push_back(DrawPosition(c.atom) + vec3(shift));
  }
}

bool CModel::DeleteSelection() {
  std::vector<bool> flags = selection.ToDelete();
  flags.resize(v_real_xyz.size(), false);
  if (std::find(flags.begin(), flags.end(), true) == flags.end()) return false;
  DeleteAtoms(flags);
  selection.Clear();
  return true;
}

void CModel::UpdateAtomType(unsigned int e) {
  if (!selection.HasPicked()) return;
  SetElement(static_cast<unsigned int>(selection.Picked()), e);
}
