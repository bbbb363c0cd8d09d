// Atoms grouped into bricks of space: every drawn atom in exactly one brick
// whose sphere holds it and the far ends of its bonds, bonds found by their
// first atom, and a brick count that stays near the atom count whatever the
// shape of the structure.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "atom_bricks.h"
#include "elements.h"
#include "model_atoms.h"

namespace {

using glm::uvec2;
using glm::vec3;
using glm::vec4;

// Checks what every use of the bricks relies on; returns the brick count.
// Each atom is its position and its element in w, negative for none; the
// bonds come by first atom, over `bonded` atoms (the last ones' bonds, if
// past the atoms, are listed apart).
size_t CheckBricks(const std::vector<vec4>& atoms, const std::vector<uvec2>& bonds, size_t bonded = 0) {
  BondList list;
  for (const uvec2& b : bonds) EXPECT_TRUE(list.Add(b.x, b.y));
  EXPECT_TRUE(list.Finish(std::max(bonded, atoms.size())));
  std::vector<glm::dvec3> positions;
  std::vector<unsigned int> elements;
  for (const vec4& a : atoms) {
    positions.emplace_back(vec3(a));
    elements.push_back(a.w >= 0.0f ? static_cast<unsigned int>(a.w) : periodic_table_atoms);
  }
  AtomBricks bricks;
  bricks.Build({positions.data(), vec3(0.0f)}, elements.data(), atoms.size(), list);
  auto drawn = [&](size_t n) {
    const vec4& a = atoms[n];
    return a.w >= 0.0f && std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
  };
  std::vector<int> times(atoms.size(), 0);
  for (size_t b = 0; b < bricks.Count(); ++b) {
    const vec4 s = bricks.Bound(b);
    EXPECT_LT(bricks.AtomsBegin(b), bricks.AtomsEnd(b)) << "no empty bricks";
    EXPECT_LE(glm::length(vec3(s)) + s.w, bricks.Reach()) << "brick " << b;
    auto inside = [&](const vec4& p) { return glm::length(vec3(p) - vec3(s)) <= s.w; };
    for (uint32_t k = bricks.AtomsBegin(b); k < bricks.AtomsEnd(b); ++k) {
      const uint32_t n = bricks.Atom(k);
      ++times[n];
      EXPECT_TRUE(inside(atoms[n])) << "atom " << n;
      for (uint32_t j = bricks.BondsBegin(n); j < bricks.BondsEnd(n); ++j) {
        const uvec2 bond = bonds[j];
        EXPECT_EQ(bond.x, n);
        if (bond.y < atoms.size() && drawn(bond.y)) {
          EXPECT_TRUE(inside(atoms[bond.y])) << "far end of bond " << j;
        }
      }
    }
  }
  for (size_t n = 0; n < atoms.size(); ++n) EXPECT_EQ(times[n], drawn(n) ? 1 : 0) << "atom " << n;
  // Every bond once: by its first atom, or apart when that atom is not there.
  std::vector<int> seen(bonds.size(), 0);
  for (uint32_t n = 0; n < atoms.size(); ++n)
    for (uint32_t j = bricks.BondsBegin(n); j < bricks.BondsEnd(n); ++j) ++seen[j];
  for (uint32_t k = bricks.StrayBegin(); k < bricks.StrayEnd(); ++k) {
    EXPECT_GE(bonds[k].x, atoms.size());
    ++seen[k];
  }
  for (size_t k = 0; k < bonds.size(); ++k) EXPECT_EQ(seen[k], 1) << "bond " << k;
  return bricks.Count();
}

TEST(AtomBricksTest, EveryAtomAndBondOnceInsideItsBrick) {
  std::vector<glm::dvec3> xyz;
  std::vector<unsigned int> idx;
  AddFccBlock(8, 3.61, 28, xyz, idx);
  std::vector<vec4> atoms;
  for (const glm::dvec3& p : xyz) atoms.emplace_back(vec3(p), 28.0f);
  // Bonds to the next atoms in order, as a search gives them, then the same
  // with bonds from and to atoms past the last.
  std::vector<uvec2> bonds;
  for (uint32_t n = 0; n + 7 < atoms.size(); n += 3) bonds.emplace_back(n, n + 7);
  const size_t count = CheckBricks(atoms, bonds);
  EXPECT_GT(count, atoms.size() / AtomBricks::atoms_per_brick / 4);
  EXPECT_LE(count, 2 * atoms.size() / AtomBricks::atoms_per_brick + 1);

  const uint32_t past = static_cast<uint32_t>(atoms.size());
  bonds.emplace_back(past + 2, past + 3);
  bonds.emplace_back(past + 3, 0);
  bonds.insert(bonds.begin(), uvec2(0, past + 1));
  CheckBricks(atoms, bonds, atoms.size() + 5);
}

TEST(AtomBricksTest, ShapesAndPlacesThatBreakAGrid) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<vec4> atoms;
  };
  std::vector<Case> cases = {
      {"none", {}},
      {"one", {{1, 2, 3, 6}}},
      {"all at one point", std::vector<vec4>(100, vec4(5, 5, 5, 8))},
      {"not drawn, or nowhere", {{0, 0, 0, -1}, {inf, 0, 0, 6}, {0, nan, 0, 6}, {1, 1, 1, 6}}},
      {"absurdly far apart", {{-3e38f, 0, 0, 6}, {3e38f, 0, 0, 6}, {0, 3e38f, -3e38f, 6}, {1, 1, 1, 6}}},
  };
  std::vector<vec4> sheet, line;
  for (int i = 0; i < 300; ++i)
    for (int j = 0; j < 300; ++j) sheet.emplace_back(1.4f * i, 1.4f * j, 0.0f, 6.0f);
  for (int i = 0; i < 5000; ++i) line.emplace_back(0.0f, 0.0f, 1e4f * i, 6.0f);
  cases.push_back({"a flat sheet", sheet});
  cases.push_back({"a sparse line", line});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uvec2> bonds;
    for (uint32_t n = 0; n + 1 < c.atoms.size(); ++n) bonds.emplace_back(n, n + 1);
    const size_t count = CheckBricks(c.atoms, bonds);
    EXPECT_LE(count, 2 * c.atoms.size() / AtomBricks::atoms_per_brick + 1);
  }
}

}  // namespace
