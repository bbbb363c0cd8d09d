// Atoms grouped into small boxes of space, each box with the bonds that
// start at its atoms and a sphere around all of them, so that a view can
// settle whole boxes of hidden atoms and bonds with one test. No GL here.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "bond_list.h"
#include "draw_positions.h"

class AtomBricks {
public:
  // Atoms about this many to a brick: fewer makes finer tests and more of
  // them.
  static constexpr size_t atoms_per_brick = 32;

  // `positions` are the atoms' drawing positions and `elements` their
  // element numbers (periodic_table_atoms or more: not drawn). Atoms not
  // drawn or not at a finite place join no brick, nor do bonds with such a
  // first atom; bonds whose first atom is past `atom_count` are listed
  // apart. The bricks read their bonds from `bonds` itself, which must stay
  // as it is until the next Build or Clear.
  void Build(const DrawPositions& positions, const unsigned int* elements, size_t atom_count, const BondList& bonds);
  void Clear();

  size_t Count() const { return bounds.size(); }
  // Centre and radius of a sphere holding the centres of the brick's atoms
  // and both ends of its bonds.
  const glm::vec4& Bound(size_t brick) const { return bounds[brick]; }
  // The brick's atoms: indices [AtomsBegin, AtomsEnd) of Atom().
  uint32_t AtomsBegin(size_t brick) const { return atom_begin[brick]; }
  uint32_t AtomsEnd(size_t brick) const { return atom_begin[brick + 1]; }
  uint32_t Atom(size_t k) const { return atom_order[k]; }
  // The bonds whose first atom is `atom`: [BondsBegin, BondsEnd) of the list.
  uint32_t BondsBegin(uint32_t atom) const { return atom < bond_atoms ? bond_list->Begin(atom) : 0; }
  uint32_t BondsEnd(uint32_t atom) const { return atom < bond_atoms ? bond_list->End(atom) : 0; }
  // The bonds whose first atom is not there: [StrayBegin, StrayEnd).
  uint32_t StrayBegin() const { return stray_begin; }
  uint32_t StrayEnd() const { return stray_end; }
  // The elements of the drawn atoms.
  const std::bitset<128>& Elements() const { return elements; }
  // The farthest any brick's sphere reaches from the origin.
  float Reach() const { return reach; }
  // The longest bond between two drawn atoms, the first in the bricks.
  float LongestBond() const { return longest_bond; }

private:
  // The non-empty bricks of the grid whose cells hold atom_order[start[b],
  // start[b + 1]), each bounded around its atoms and bond ends.
  void BoundBricks(const DrawPositions& positions, const unsigned int* elements_of, size_t n,
                   const std::vector<uint32_t>& start);

  std::vector<glm::vec4> bounds;
  std::vector<uint32_t> atom_begin;  // per brick, and one past the last
  std::vector<uint32_t> atom_order;
  const BondList* bond_list = nullptr;
  uint32_t bond_atoms = 0;  // the atoms whose bonds the list gives
  uint32_t stray_begin = 0, stray_end = 0;
  std::bitset<128> elements;
  float reach = 0.0f;
  float longest_bond = 0.0f;
};
