// A cell for a structure without one: the box of vacuum around its atoms,
// set as an edit, and the same box for the writers of formats that must
// have a cell.
#include <cmath>
#include <limits>
#include <sstream>

#include "cmodel.h"

bool BoxAroundAtoms(const std::vector<dvec3>& xyz, double vacuum, VacuumBox& box, std::string& why) {
  if (xyz.empty()) {
    why = "there are no atoms to put a cell around";
    return false;
  }
  if (!(vacuum > 0.0) || !(vacuum <= max_vacuum)) {
    std::ostringstream text;
    text << "the vacuum must be above 0 and at most " << max_vacuum << " A";
    why = text.str();
    return false;
  }
  dvec3 lo(std::numeric_limits<double>::max()), hi(std::numeric_limits<double>::lowest());
  for (const dvec3& p : xyz) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  box.cell = dmat3(0.0);
  for (int k = 0; k < 3; ++k) {
    const double edge = hi[k] - lo[k] + 2.0 * vacuum;
    if (!std::isfinite(edge)) {
      why = "the atoms spread further than a cell can reach";
      return false;
    }
    box.cell[k][k] = edge;
    // Half the cell less the atoms' midpoint, as ASE centres them.
    box.shift[k] = 0.5 * edge - 0.5 * (lo[k] + hi[k]);
  }
  return true;
}

bool CModel::SetCellFromBox(double vacuum) {
  if (is_periodic) {
    last_error = "the structure has a cell already";
    return false;
  }
  VacuumBox box;
  if (!BoxAroundAtoms(v_real_xyz, vacuum, box, last_error)) return false;
  std::vector<dvec3> moved(v_real_xyz);
  for (dvec3& p : moved) p += box.shift;
  CUndo::Edit edit;
  edit.kind = CUndo::Edit::Kind::cell;
  if (history.is_recording) edit.xyz = v_real_xyz;
  edit.cell_before = m_cell_box;
  edit.cell_after = box.cell;
  edit.shift = box.shift;
  history.Record(std::move(edit));
  PlaceInCell(std::move(moved), box.shift, true, box.cell);
  is_updated = false;
  last_error.clear();
  return true;
}

void CModel::PlaceInCell(std::vector<dvec3> atoms, const dvec3& shift, bool periodic, const dmat3& cell) {
  v_real_xyz.swap(atoms);
  // The extent, the padded box and the centre move with the atoms, so that
  // the picture stays where it was.
  dmin_xyz += shift;
  dmax_xyz += shift;
  min_xyz = vec3(dvec3(min_xyz) + shift);
  max_xyz = vec3(dvec3(max_xyz) + shift);
  center_xyz = vec3(dvec3(center_xyz) + shift);
  is_periodic = periodic;
  m_cell_box = cell;
  // Images need a cell: without one the structure is shown once.
  if (!is_periodic) SetPbcImages(1, 1, 1);
  RefreshAfterEdit();
}
