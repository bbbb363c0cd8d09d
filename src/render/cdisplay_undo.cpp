// Undo and Redo as the windows and keys reach them: the model's history
// replayed, then the selection and the picture brought in step with it.
#include "cdisplay.h"

#include "elements.h"
#include "image_limits.h"

bool CDisplay::UndoEdit() {
  const size_t atoms = GetTotalAtoms();
  if (!Undo()) return false;
  AfterHistoryStep(atoms);
  return true;
}

bool CDisplay::RedoEdit() {
  const size_t atoms = GetTotalAtoms();
  if (!Redo()) return false;
  AfterHistoryStep(atoms);
  return true;
}

void CDisplay::AfterHistoryStep(size_t atoms_before) {
  // The selection and the values the editor shows must describe atoms that
  // exist, as they now are.
  if (GetTotalAtoms() != atoms_before) {
    // The numbers of the selected atoms no longer name the same atoms.
    FitImagesToAtoms(*this);
    ResetSelected();
    RebuildPalette();
    return;
  }
  if (picker.is_atom_selected && picked_atom >= 0 && static_cast<size_t>(picked_atom) < GetTotalAtoms()) {
    const unsigned int e = v_atom_index[static_cast<size_t>(picked_atom)];
    selected_zatom = e + 1;
    selected_symbol = e < periodic_table_atoms ? symbol[e] : std::string();
    selected_xyz = vec3(v_real_xyz[static_cast<size_t>(picked_atom)]);
  }
}
