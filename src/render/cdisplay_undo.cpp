// Undo and Redo as the windows and keys reach them: the model's history
// replayed (the model keeps the selection in step), then the picture.
#include "cdisplay.h"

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
  // The model has cleared the selection if the atoms changed in number.
  if (GetTotalAtoms() != atoms_before) {
    FitImagesToAtoms(*this);
    RebuildPalette();
  }
}
