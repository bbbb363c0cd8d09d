// Undo and Redo as the windows and keys reach them: the model's history
// replayed (the model keeps the selection in step), then the picture; and
// the edit that gives a structure without a cell the cell of its box.
#include "cdisplay.h"

#include "image_limits.h"

bool CDisplay::UndoEdit() {
  const size_t atoms = GetTotalAtoms();
  const dmat3 cell = m_cell_box;
  if (!Undo()) return false;
  AfterHistoryStep(atoms, cell);
  return true;
}

bool CDisplay::RedoEdit() {
  const size_t atoms = GetTotalAtoms();
  const dmat3 cell = m_cell_box;
  if (!Redo()) return false;
  AfterHistoryStep(atoms, cell);
  return true;
}

bool CDisplay::SetCellFromBox(double vacuum) {
  if (!CModel::SetCellFromBox(vacuum)) return false;
  CreateCube();
  // The cell asked for is shown, as a periodic structure opens with it.
  is_box_visible = true;
  return true;
}

void CDisplay::AfterHistoryStep(size_t atoms_before, const dmat3& cell_before) {
  // The model has cleared the selection if the atoms changed in number.
  if (GetTotalAtoms() != atoms_before) {
    FitImagesToAtoms(*this);
    RebuildPalette();
  }
  if (m_cell_box != cell_before) CreateCube();
}
