// Bonds across the cell faces: the same answer as trying every image, every
// bond of a perfect periodic crystal found, pairs just inside and outside the
// bond length across a face, and nothing while the option is off.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

#include "cbond_rule.h"
#include "cmodel.h"
#include "model_atoms.h"

namespace {

constexpr unsigned int H = 0, C = 5, O = 7, Cu = 28;

using Bond = std::tuple<unsigned int, unsigned int, int, int, int>;

void LoadPeriodic(CModel& m, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx, const dmat3& cell,
                  bool wrap = true) {
  m.v_real_xyz = xyz;
  m.v_atom_index = idx;
  m.is_bond_wrap = wrap;
  dvec3 lo(1e30), hi(-1e30);
  for (const dvec3& p : xyz) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  m.LoadAtoms(lo, hi, true, cell);
}

std::set<Bond> Found(const CModel& m) {
  std::set<Bond> bonds;
  for (size_t b = 0; b < m.m_wrap_bonds.size(); ++b) {
    const ivec3 s = m.m_wrap_shifts[b];
    EXPECT_LT(m.m_wrap_bonds[b].x, m.m_wrap_bonds[b].y);
    EXPECT_TRUE(bonds.insert({m.m_wrap_bonds[b].x, m.m_wrap_bonds[b].y, s.x, s.y, s.z}).second) << "twice: bond " << b;
  }
  return bonds;
}

// Every pair's nearest image, found by trying all images near it.
std::set<Bond> BruteForce(const CModel& m) {
  std::set<Bond> bonds;
  const size_t n = m.v_real_xyz.size();
  for (unsigned int i = 0; i < n; ++i)
    for (unsigned int j = i + 1; j < n; ++j) {
      double best = 1e30;
      ivec3 best_shift(0);
      for (int a = -2; a <= 2; ++a)
        for (int b = -2; b <= 2; ++b)
          for (int c = -2; c <= 2; ++c) {
            const double d = glm::length(m.v_real_xyz[j] + m.m_cell_box * dvec3(a, b, c) - m.v_real_xyz[i]);
            if (d < best) {
              best = d;
              best_shift = ivec3(a, b, c);
            }
          }
      const float limit = vornbond::BondLimit(atom_rgbs[m.v_atom_index[i]].w, atom_rgbs[m.v_atom_index[j]].w);
      if (best_shift != ivec3(0) && best * best <= limit && best * best > vornbond::min_bond_length2)
        bonds.insert({i, j, best_shift.x, best_shift.y, best_shift.z});
    }
  return bonds;
}

TEST(BondsAcrossCell, SameAsTryingEveryImage) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const unsigned int kinds[] = {H, C, O};
  const struct {
    const char* name;
    dmat3 cell;
    double outside;  // how far atoms may stray from the cell, in cells
  } cases[] = {
      {"cubic", dmat3(dvec3(9, 0, 0), dvec3(0, 9, 0), dvec3(0, 0, 9)), 0.0},
      {"skewed", dmat3(dvec3(10, 0, 0), dvec3(1.5, 9, 0), dvec3(1, 1, 11)), 0.0},
      {"thin (one grid column)", dmat3(dvec3(12, 0, 0), dvec3(0, 12, 0), dvec3(0, 0, 3.2)), 0.0},
      {"atoms outside the cell", dmat3(dvec3(9, 0, 0), dvec3(0, 10, 0), dvec3(0, 0, 9.5)), 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    for (int i = 0; i < 150; ++i) {
      const dvec3 f(unit(random), unit(random), unit(random));
      xyz.push_back(c.cell * (f + c.outside * (2.0 * dvec3(unit(random), unit(random), unit(random)) - 1.0)));
      idx.push_back(kinds[i % 3]);
    }
    CModel m;
    LoadPeriodic(m, xyz, idx, c.cell);
    const std::set<Bond> expected = BruteForce(m);
    EXPECT_GT(expected.size(), 5u) << "the case must test something";
    EXPECT_EQ(Found(m), expected);

    CModel off;
    LoadPeriodic(off, xyz, idx, c.cell, false);
    EXPECT_TRUE(off.m_wrap_bonds.empty());
    EXPECT_EQ(off.i_number_of_bonds, m.i_number_of_bonds) << "the bonds within the structure stay as they are";
  }
}

TEST(BondsAcrossCell, PeriodicCopperHasTwelveNeighboursEach) {
  // Two cells or more: in one, the images of a neighbour at half a cell are
  // equally near and the nearest image is not one.
  for (int n : {2, 5}) {
    SCOPED_TRACE(n);
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    AddFccBlock(n, 3.61, Cu, xyz, idx);
    CModel m;
    LoadPeriodic(m, xyz, idx, dmat3(3.61 * n));
    EXPECT_EQ(m.i_number_of_bonds, FccBlockBonds(n));
    EXPECT_EQ(m.i_number_of_bonds + m.m_wrap_bonds.size(), 6u * xyz.size());
  }
}

TEST(BondsAcrossCell, PairJustInsideAndOutsideTheBondLengthAcrossAFace) {
  const float limit = std::sqrt(vornbond::BondLimit(atom_rgbs[C].w, atom_rgbs[C].w));
  for (const double d : {limit - 0.01, limit + 0.01}) {
    SCOPED_TRACE(d);
    CModel m;
    // Across the x face: at 0.2 and at 10 - (d - 0.2).
    LoadPeriodic(m, {{0.2, 5, 5}, {10.0 - (d - 0.2), 5, 5}}, {C, C}, dmat3(10.0));
    ASSERT_EQ(m.m_wrap_bonds.size(), d < limit ? 1u : 0u);
    if (d < limit) {
      EXPECT_EQ(m.m_wrap_shifts[0], ivec3(-1, 0, 0));
    }
  }
  // Not periodic: no cell to cross.
  CModel m;
  m.is_bond_wrap = true;
  LoadAtoms(m, {{0.2, 5, 5}, {9.0, 5, 5}}, {C, C});
  EXPECT_TRUE(m.m_wrap_bonds.empty());
}

}  // namespace
