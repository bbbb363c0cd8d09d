// The edit history of a structure: what each edit (deletion, change of
// element, move, a cell set from the box) changed, so that it can be taken
// back and done again, and which step of the history was last saved. No GL
// in here.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "cfile.h"  // for dvec3

class CUndo {
public:
  // One edit, with what the structure held before it (and after it, where
  // the edit does not follow from that).
  struct Edit {
    enum class Kind { remove, element, move, cell };
    Kind kind = Kind::move;
    // remove: the indices the deleted atoms had, increasing; element, move:
    // the one atom; cell: none.
    std::vector<unsigned int> atoms;
    // remove: the deleted atoms' positions; move: the position before, then
    // after; cell: every atom's position before (the shift, added to them
    // again, gives the positions after exactly as the edit did).
    std::vector<dvec3> xyz;
    // remove: the deleted atoms' elements; element: before, then after.
    std::vector<unsigned int> elements;
    // remove: where each deleted atom came from in the file last read.
    std::vector<unsigned int> origins;
    // cell: the box the structure without a cell showed, the cell it was
    // given, and how far every atom moved into that cell.
    dmat3 cell_before{0.0};
    dmat3 cell_after{0.0};
    dvec3 shift{0.0};

    // What the Undo and Redo buttons name: "delete 3 atoms".
    std::string Name() const;
    size_t Bytes() const;
  };

  // The history keeps at most this many edits and this many bytes; the
  // oldest edits go first.
  static constexpr size_t max_edits = 100;
  static constexpr size_t max_bytes = size_t(1) << 30;

  static Edit Move(unsigned int atom, const dvec3& before, const dvec3& after);
  static Edit Element(unsigned int atom, unsigned int before, unsigned int after);

  // A new edit: the edits undone before it can no longer be redone. Nothing
  // is recorded while `is_recording` is off (an undo or redo replaying one).
  // A move of the atom the last edit moved extends that edit.
  void Record(Edit edit);
  // The edit an undo would take back, or a redo do again; null for none.
  const Edit* NextUndo() const { return done_ > 0 ? &edits_[done_ - 1] : nullptr; }
  const Edit* NextRedo() const { return done_ < edits_.size() ? &edits_[done_] : nullptr; }
  // Moves past the edit NextUndo or NextRedo named, once it is applied.
  void StepBack();
  void StepForward();

  // A structure read afresh: no edits, and what is on screen is saved.
  void Clear();
  // The structure as it now stands was written to its file.
  void MarkSaved() { saved_ = static_cast<long long>(done_); }
  // The structure is as it was last saved (or read).
  bool AtSaved() const { return saved_ == static_cast<long long>(done_); }
  size_t Size() const { return edits_.size(); }
  size_t Bytes() const { return bytes_; }

  bool is_recording = true;

private:
  void Trim();
  std::deque<Edit> edits_;
  // Edits [0, done_) are in force; the rest were undone and can be redone.
  size_t done_ = 0;
  // The value of done_ at the last save; -1 once that state is out of reach.
  long long saved_ = 0;
  size_t bytes_ = 0;
};
