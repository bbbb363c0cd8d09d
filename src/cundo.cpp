// The edit history, and the model's Undo and Redo that replay it: an edit is
// done again through the model's own edit functions, and taken back by
// putting back what it recorded.
#include "cundo.h"

#include <algorithm>

#include "cmodel.h"
#include "elements.h"

std::string CUndo::Edit::Name() const {
  auto element = [](unsigned int e) { return e < periodic_table_atoms ? symbol[e] : std::string("?"); };
  switch (kind) {
    case Kind::remove:
      return atoms.size() == 1 ? "delete atom " + std::to_string(atoms[0])
                               : "delete " + std::to_string(atoms.size()) + " atoms";
    case Kind::element:
      return "element of atom " + std::to_string(atoms[0]) + " (" + element(elements[0]) + " to " +
             element(elements[1]) + ")";
    case Kind::move: return "move of atom " + std::to_string(atoms[0]);
  }
  return std::string();
}

size_t CUndo::Edit::Bytes() const {
  return sizeof(Edit) + atoms.capacity() * sizeof(unsigned int) + xyz.capacity() * sizeof(dvec3) +
         elements.capacity() * sizeof(unsigned int) + origins.capacity() * sizeof(unsigned int);
}

CUndo::Edit CUndo::Move(unsigned int atom, const dvec3& before, const dvec3& after) {
  Edit e;
  e.kind = Edit::Kind::move;
  e.atoms = {atom};
  e.xyz = {before, after};
  return e;
}

CUndo::Edit CUndo::Element(unsigned int atom, unsigned int before, unsigned int after) {
  Edit e;
  e.kind = Edit::Kind::element;
  e.atoms = {atom};
  e.elements = {before, after};
  return e;
}

void CUndo::Record(Edit edit) {
  if (!is_recording) return;
  while (edits_.size() > done_) {
    bytes_ -= edits_.back().Bytes();
    edits_.pop_back();
  }
  // The saved state was among the edits just dropped: no step leads back to it.
  if (saved_ > static_cast<long long>(done_)) saved_ = -1;
  // Moves of one atom in a row (a coordinate typed a character at a time,
  // or stepped with the field's buttons) are one edit, unless the state
  // between them was saved.
  if (edit.kind == Edit::Kind::move && done_ > 0 && saved_ != static_cast<long long>(done_)) {
    Edit& last = edits_[done_ - 1];
    if (last.kind == Edit::Kind::move && last.atoms == edit.atoms) {
      last.xyz[1] = edit.xyz[1];
      return;
    }
  }
  bytes_ += edit.Bytes();
  edits_.push_back(std::move(edit));
  ++done_;
  Trim();
}

void CUndo::Trim() {
  // The newest edit stays even if it alone is over the bound in bytes.
  while (edits_.size() > 1 && (edits_.size() > max_edits || bytes_ > max_bytes)) {
    bytes_ -= edits_.front().Bytes();
    edits_.pop_front();
    if (done_ > 0) --done_;
    saved_ = saved_ > 0 ? saved_ - 1 : -1;
  }
}

void CUndo::StepBack() {
  if (done_ > 0) --done_;
}

void CUndo::StepForward() {
  if (done_ < edits_.size()) ++done_;
}

void CUndo::Clear() {
  edits_.clear();
  done_ = 0;
  saved_ = 0;
  bytes_ = 0;
  is_recording = true;
}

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
    }
  }
  history.StepForward();
  is_updated = history.AtSaved();
  return true;
}
