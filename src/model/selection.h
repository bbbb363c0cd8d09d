// Which atoms are selected: in the order they were picked (measurements
// measure in that order), the one picked last, and which atoms are hidden.
// Kept in step with the atoms as they are deleted, put back or read anew.
// No GL in here.
#pragma once

#include <cstddef>
#include <vector>

#include "vec_types.h"

class CSelection {
public:
  // One selected atom, with the periodic image (cell steps along a, b, c)
  // it was clicked in.
  struct Copy {
    unsigned int atom;
    ivec3 image;
  };

  // For a structure of `atoms` atoms: nothing selected, picked or hidden.
  void Reset(size_t atoms);
  // Nothing selected or picked; the hidden atoms stay hidden.
  void Clear();
  // Lets go of the picked atom only.
  void Unpick() { picked_ = -1; }

  // A click on `atom` (-1: empty space) of a structure of `atoms` atoms.
  // A plain click makes the atom the selection and empty space clears it;
  // with `ctrl` the atom is added or taken out (empty space keeps all); the
  // pie menu's click (`context`) keeps a selection the atom is in, and on
  // empty space lets go of the picked atom only.
  void Pick(int atom, size_t atoms, bool ctrl, bool context, ivec3 image = ivec3(0));

  bool Contains(size_t atom) const { return atom < flags_.size() && flags_[atom]; }
  bool Empty() const { return order_.empty(); }
  // The atom picked last, -1 when none is.
  int Picked() const { return picked_; }
  bool HasPicked() const { return picked_ >= 0; }
  // The selected atoms in the order they were picked.
  const std::vector<Copy>& Order() const { return order_; }
  // The selected atoms in increasing order.
  std::vector<unsigned int> Sorted() const;
  // One flag per atom: selected or not.
  const std::vector<bool>& Flags() const { return flags_; }
  // The atoms a deletion of the selection takes: the selected ones and the
  // picked one, one flag per atom.
  std::vector<bool> ToDelete() const;

  // Per-atom hidden flags, as many as there are atoms.
  bool IsHidden(size_t atom) const { return atom < hidden_.size() && hidden_[atom]; }
  const std::vector<bool>& Hidden() const { return hidden_; }
  void SetHidden(size_t atom, bool hidden) {
    if (atom < hidden_.size()) hidden_[atom] = hidden;
  }

  // Of `atoms` atoms, those flagged in `gone` (flags past them ignored) were
  // deleted: they leave the selection and the others are numbered as they
  // now are; the picked atom follows its number or goes with its atom.
  void EraseAtoms(const std::vector<bool>& gone, size_t atoms);
  // The atoms numbered `restored` (increasing, in the numbering after) are
  // back among the others: the numbers of the selection no longer name the
  // same atoms, so nothing stays selected; the restored atoms are shown.
  void RestoreAtoms(const std::vector<unsigned int>& restored);

  // A value that changes whenever the selection or the picked atom does.
  size_t Key() const;

private:
  std::vector<Copy> order_;
  std::vector<bool> flags_;
  std::vector<bool> hidden_;
  int picked_ = -1;
};
