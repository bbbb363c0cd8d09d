// The model's Undo and Redo, which replay the edit history: an edit is done
// again through the model's own edit functions, and taken back by putting
// back what it recorded.
#include "cmodel.h"

#include <vector>

namespace {

// Replays an edit through the model's own functions without recording it.
class Replaying {
public:
  explicit Replaying(CUndo& history) : history_(history) { history_.is_recording = false; }
  ~Replaying() { history_.is_recording = true; }

private:
  CUndo& history_;
};

}  // namespace

bool CModel::Undo() {
  const CUndo::Edit* edit = history.NextUndo();
  if (edit == nullptr) return false;
  const size_t n = v_real_xyz.size();
  switch (edit->kind) {
    case CUndo::Edit::Kind::remove: {
      // The deleted atoms go back to the places they had, the others close
      // up behind them: one pass from the end.
      const size_t k = edit->atoms.size();
      const size_t total = n + k;
      if (edit->atoms.empty() || edit->atoms.back() >= total) return false;
      v_real_xyz.resize(total);
      v_atom_index.resize(total);
      const bool origins = v_atom_origin.size() == n && edit->origins.size() == k;
      if (origins) v_atom_origin.resize(total);
      size_t from = n, back = k;
      for (size_t to = total; to-- > 0;) {
        if (back > 0 && edit->atoms[back - 1] == to) {
          --back;
          v_real_xyz[to] = edit->xyz[back];
          v_atom_index[to] = edit->elements[back];
          if (origins) v_atom_origin[to] = edit->origins[back];
        } else {
          --from;
          v_real_xyz[to] = v_real_xyz[from];
          v_atom_index[to] = v_atom_index[from];
          if (origins) v_atom_origin[to] = v_atom_origin[from];
        }
      }
      // Back to every atom being its own record: the list is not needed.
      bool own = origins;
      for (size_t i = 0; own && i < total; ++i) own = v_atom_origin[i] == i;
      if (own) AtomOrigin().swap(v_atom_origin);
      selection.RestoreAtoms(edit->atoms);
      EvalModel();
      RefreshAfterEdit();
      break;
    }
    case CUndo::Edit::Kind::element: {
      Replaying replay(history);
      if (!SetElement(edit->atoms[0], edit->elements[0])) return false;
      break;
    }
    case CUndo::Edit::Kind::move:
      // Back to the exact position it had, not its single-precision copy.
      if (edit->atoms[0] >= n) return false;
      v_real_xyz[edit->atoms[0]] = edit->xyz[0];
      RefreshAfterEdit();
      break;
    case CUndo::Edit::Kind::cell:
      // The positions the atoms had, not the moved ones less the shift.
      if (edit->xyz.size() != n) return false;
      PlaceInCell(edit->xyz, -edit->shift, false, edit->cell_before);
      break;
  }
  history.StepBack();
  is_updated = history.AtSaved();
  return true;
}

bool CModel::Redo() {
  const CUndo::Edit* edit = history.NextRedo();
  if (edit == nullptr) return false;
  const size_t n = v_real_xyz.size();
  {
    Replaying replay(history);
    switch (edit->kind) {
      case CUndo::Edit::Kind::remove: {
        if (edit->atoms.empty() || edit->atoms.back() >= n) return false;
        std::vector<bool> flags(n, false);
        for (unsigned int a : edit->atoms) flags[a] = true;
        DeleteAtoms(flags);
        // The atom numbers changed under the selection.
        selection.Clear();
        break;
      }
      case CUndo::Edit::Kind::element:
        if (!SetElement(edit->atoms[0], edit->elements[1])) return false;
        break;
      case CUndo::Edit::Kind::move:
        if (edit->atoms[0] >= n) return false;
        v_real_xyz[edit->atoms[0]] = edit->xyz[1];
        RefreshAfterEdit();
        break;
      case CUndo::Edit::Kind::cell: {
        // The same sums as the edit made, so the same positions.
        if (edit->xyz.size() != n) return false;
        std::vector<dvec3> moved(edit->xyz);
        for (dvec3& p : moved) p += edit->shift;
        PlaceInCell(std::move(moved), edit->shift, true, edit->cell_after);
        break;
      }
    }
  }
  history.StepForward();
  is_updated = history.AtSaved();
  return true;
}
