// The edit history: the list of edits, where undo and redo stand in it,
// and the name each edit is shown with.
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
    case Kind::cell: return "cell from box";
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
