// The bonds of a structure as pairs of atom indices, kept by first atom:
// for each atom where its bonds begin, and for each bond its second atom.
// That is half the memory of whole pairs, and gives each atom's bonds at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

class BondList {
public:
  // No bonds, no atoms.
  void Clear();
  // Gives the memory back too.
  void Release();
  // Room for this many atoms and bonds, reserved, not touched.
  void Reserve(size_t atoms, size_t bonds);

  // Appends the bond (first, second); bonds come in order of first atom.
  // False, adding nothing, for a first atom below the last bond's.
  bool Add(uint32_t first, uint32_t second);
  // Ends the list over `atoms` atoms; no bond's first atom may be past
  // them (false, and the list is left empty, if one is).
  bool Finish(size_t atoms);

  size_t size() const { return second_.size(); }
  bool empty() const { return second_.empty(); }
  size_t capacity() const { return second_.capacity(); }
  // The atoms the list was finished over.
  size_t Atoms() const { return begin_.empty() ? 0 : begin_.size() - 1; }

  // The bonds whose first atom is `atom`: [Begin, End).
  uint32_t Begin(uint32_t atom) const { return begin_[atom]; }
  uint32_t End(uint32_t atom) const { return begin_[atom + 1]; }
  uint32_t Second(size_t bond) const { return second_[bond]; }
  // The first atom of a bond, by a search over the atoms.
  uint32_t First(size_t bond) const;
  // Both atoms, lower index first.
  glm::uvec2 operator[](size_t bond) const { return {First(bond), Second(bond)}; }

  // Calls f(first, second) for every bond in order.
  template <typename F>
  void ForEach(F&& f) const {
    for (size_t a = 0; a + 1 < begin_.size(); ++a)
      for (uint32_t k = begin_[a]; k < begin_[a + 1]; ++k) f(static_cast<uint32_t>(a), second_[k]);
  }

  bool operator==(const BondList& o) const { return begin_ == o.begin_ && second_ == o.second_; }
  bool operator!=(const BondList& o) const { return !(*this == o); }

  // The array of second atoms, so that a caller can ask for huge pages.
  const std::vector<uint32_t>& Seconds() const { return second_; }

private:
  std::vector<uint32_t> begin_;   // per atom, and one past the last; while filling, up to the last first atom
  std::vector<uint32_t> second_;  // per bond
};
