// Bond search: the pair criterion, the grid against all pairs, and the
// structures that trip a linked-cell grid (flat, sparse, dense, non-finite).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include "cmodel.h"
#include "elements.h"
#include "model_atoms.h"

namespace {

constexpr unsigned int H = 0, C = 5, N = 6, O = 7, Cu = 28, Cs = 54, X = 109;

using BondSet = std::set<std::pair<unsigned int, unsigned int>>;

// The bonds as recorded; fails the test on a duplicate or on k >= j.
BondSet Bonds(const CModel& m) {
  BondSet s;
  EXPECT_LE(m.i_number_of_bonds, m.m_bond_indices.size());
  for (unsigned int b = 0; b < m.i_number_of_bonds; ++b) {
    const uvec2 kj = m.m_bond_indices[b];
    EXPECT_LT(kj.x, kj.y) << "bond " << b;
    EXPECT_TRUE(s.insert({kj.x, kj.y}).second) << "bond " << kj.x << "-" << kj.y << " recorded twice";
  }
  return s;
}

// Runs the search again over all pairs, on the same (uncentred) coordinates.
BondSet AllPairsBonds(CModel& m) {
  m.UpdateAtomPositions();
  m.bond_grid.is_linked_list = true;  // a built grid of no cells sends the search over all pairs
  m.bond_grid.cells = 0;
  m.EvalAtomicBonds();
  return Bonds(m);
}

BondSet GridBonds(CModel& m) {
  m.UpdateAtomPositions();
  m.bond_grid.is_linked_list = false;
  m.EvalAtomicBonds();
  EXPECT_GT(m.bond_grid.cells, 8u) << "expected the grid path";
  return Bonds(m);
}

// Independent reference in double precision.
BondSet BruteForce(const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx) {
  BondSet s;
  for (unsigned int k = 0; k < xyz.size(); ++k)
    for (unsigned int j = k + 1; j < xyz.size(); ++j) {
      if (idx[k] == X || idx[j] == X) continue;
      const dvec3 d = xyz[j] - xyz[k];
      const double d2 = glm::dot(d, d);
      const double r = atom_rgbs[idx[k]].w + atom_rgbs[idx[j]].w;
      if (d2 > 0.1 && d2 <= 1.2 * r * r) s.insert({k, j});
    }
  return s;
}

// Carbon atoms far enough from each other and from anything else to bond
// with nothing, spread so that the structure needs a grid of many cells.
void AddSpectators(std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  for (int i = 0; i < 6; ++i) {
    xyz.push_back(dvec3(20.0 + 5.0 * i, 12.0, 0.0));
    idx.push_back(C);
  }
}

TEST(Bonds, CarbonPairAtTheEdgesOfTheCriterion) {
  struct Case {
    double distance;
    bool bonded;
  };
  // 1.87^2 exceeds 1.2 x 1.7^2 = 3.468; closer than sqrt(0.1) is one atom twice.
  const Case cases[] = {{1.54, true}, {1.86, true}, {1.87, false}, {0.3, false}, {0.0, false}, {0.32, true}};
  const dvec3 dir = glm::normalize(dvec3(1.0, -2.0, 0.5));
  for (const Case& c : cases) {
    for (bool spectators : {false, true}) {
      SCOPED_TRACE(testing::Message() << "distance " << c.distance << (spectators ? " on the grid" : " alone"));
      std::vector<dvec3> xyz = {{1.0, 2.0, 3.0}, dvec3(1.0, 2.0, 3.0) + c.distance * dir};
      std::vector<unsigned int> idx = {C, C};
      if (spectators) AddSpectators(xyz, idx);
      CModel m;
      LoadAtoms(m, xyz, idx);
      EXPECT_TRUE(m.is_bond_eval);
      EXPECT_EQ(m.bond_grid.cells > 8, spectators);
      ASSERT_EQ(m.i_number_of_bonds, c.bonded ? 1u : 0u);
      if (!c.bonded) continue;
      EXPECT_EQ(m.m_bond_indices[0], uvec2(0, 1));
    }
  }
}

TEST(Bonds, SingleAtomAndCapacity) {
  CModel one;
  LoadAtoms(one, {{0, 0, 0}}, {C});
  EXPECT_TRUE(one.is_bond_eval);
  EXPECT_EQ(one.i_number_of_bonds, 0u);

  // A ring of 12 carbons 1.4 apart: 12 bonds, room reserved for 15 per atom.
  std::vector<dvec3> xyz;
  const double r = 1.4 / (2.0 * std::sin(M_PI / 12.0));
  for (int i = 0; i < 12; ++i) xyz.push_back(dvec3(r * std::cos(i * M_PI / 6.0), r * std::sin(i * M_PI / 6.0), 0.0));
  CModel ring;
  LoadAtoms(ring, xyz, std::vector<unsigned int>(12, C));
  EXPECT_EQ(ring.i_number_of_bonds, 12u);
  EXPECT_GE(ring.m_bond_indices.capacity(), 180u);
  EXPECT_EQ(ring.m_bond_indices.size(), 12u);
}

TEST(Bonds, DummyAtomsNeverBondOnEitherPath) {
  // A chain 1.2 apart with dummies first, in the middle and last; the dummy
  // neighbours would bond if they were carbon.
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx = {X, C, C, X, C, C, X};
  for (size_t i = 0; i < idx.size(); ++i) xyz.push_back(dvec3(1.2 * i, 0.0, 0.0));
  AddSpectators(xyz, idx);
  CModel m;
  LoadAtoms(m, xyz, idx);
  const BondSet expected = {{1, 2}, {4, 5}};
  EXPECT_EQ(GridBonds(m), expected);
  EXPECT_EQ(AllPairsBonds(m), expected);
}

TEST(Bonds, RandomStructuresGiveTheSameBondsOnBothPaths) {
  const unsigned int elements[] = {H, C, N, O, Cu, X};
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 12; ++trial) {
    const int count = 50 + 40 * trial;
    const double side = std::cbrt(count * 8.0);  // about one atom per 8 cubic Angstrom
    std::uniform_real_distribution<double> pos(-side / 2, side / 2);
    std::uniform_int_distribution<int> pick(0, 5);
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    for (int i = 0; i < count; ++i) {
      // Every third trial is flat: one grid cell across z.
      xyz.push_back(dvec3(pos(rng), pos(rng), trial % 3 == 2 ? 0.0 : pos(rng)));
      idx.push_back(elements[pick(rng)]);
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << count << " atoms");
    CModel m;
    LoadAtoms(m, xyz, idx);
    const BondSet grid = GridBonds(m);
    EXPECT_EQ(grid, BruteForce(xyz, idx));
    EXPECT_EQ(AllPairsBonds(m), grid);
  }
}

TEST(Bonds, FlatMoleculeRecordsEachBondOnce) {
  // A graphene flake in the x-y plane: one cell across z, several across x
  // and y, so a wrapping grid would visit the atom's own layer three times.
  std::vector<dvec3> xyz;
  const double a = 1.42;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      const dvec3 origin(i * 3.0 * a, j * std::sqrt(3.0) * a, 0.0);
      xyz.push_back(origin);
      xyz.push_back(origin + dvec3(a, 0, 0));
      xyz.push_back(origin + dvec3(1.5 * a, std::sqrt(3.0) / 2 * a, 0));
      xyz.push_back(origin + dvec3(2.5 * a, std::sqrt(3.0) / 2 * a, 0));
    }
  const std::vector<unsigned int> idx(xyz.size(), C);
  CModel m;
  LoadAtoms(m, xyz, idx);
  EXPECT_EQ(m.bond_grid.side.z, 1);
  const BondSet grid = GridBonds(m);  // also checks that nothing is recorded twice
  EXPECT_EQ(m.i_number_of_bonds, grid.size());
  EXPECT_EQ(grid, BruteForce(xyz, idx));

  // Two cells along z: the offsets +1 and -1 must not reach the same cell.
  for (dvec3& p : xyz) p.z = (&p - &xyz[0]) % 2 ? 2.7 : 0.0;
  CModel two;
  LoadAtoms(two, xyz, idx);
  EXPECT_EQ(two.bond_grid.side.z, 2);
  EXPECT_EQ(GridBonds(two), BruteForce(xyz, idx));
}

TEST(Bonds, CopperChainAtTheLongestBondLength) {
  // Cu radius 1.17: bonds reach sqrt(1.2) x 2.34 = 2.56334, further than the
  // sum of the radii. A chain along x (slightly off the axis) at nearly that
  // spacing crosses grid cells as fast as it can; each neighbour pair is a
  // bond, and just beyond the limit none is.
  const struct {
    double spacing;
    bool bonded;
  } cases[] = {{2.55, true}, {2.5633, true}, {2.5636, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "spacing " << c.spacing);
    std::vector<dvec3> xyz;
    for (int i = 0; i < 40; ++i) xyz.push_back(dvec3(c.spacing * i, i % 2 ? 0.001 : 0.0, 0.0));
    const std::vector<unsigned int> idx(xyz.size(), Cu);
    CModel m;
    LoadAtoms(m, xyz, idx);
    BondSet expected;
    for (unsigned int i = 0; c.bonded && i + 1 < 40; ++i) expected.insert({i, i + 1});
    EXPECT_EQ(GridBonds(m), expected);
    EXPECT_EQ(AllPairsBonds(m), expected);
  }
}

TEST(Bonds, DenseStructureRecordsEveryBond) {
  // Caesium (radius 2.95) on a 1 Angstrom lattice: each atom bonds with
  // nearly every other, far beyond the 15 per atom reserved.
  std::vector<dvec3> xyz;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 6; ++k) xyz.push_back(dvec3(i, j, k));
  const std::vector<unsigned int> idx(xyz.size(), Cs);
  const BondSet expected = BruteForce(xyz, idx);
  ASSERT_GT(expected.size(), 15 * xyz.size());
  CModel m;
  LoadAtoms(m, xyz, idx);
  EXPECT_EQ(Bonds(m), expected);
  EXPECT_EQ(m.m_bond_indices.size(), expected.size());
  EXPECT_EQ(AllPairsBonds(m), expected);
}

TEST(Bonds, SparseStructuresKeepTheGridSmall) {
  // Bonded carbon pairs at corners 1e6 apart, and two atoms near the limits
  // of single precision.
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  const dvec3 corners[] = {{0, 0, 0}, {1e6, 0, 0}, {0, 1e6, 1e6}, {1e6, 1e6, 1e6}, {-3e5, 7e5, -1e6}};
  for (const dvec3& c : corners) {
    xyz.push_back(c);
    xyz.push_back(c + dvec3(0.9, 0.9, 0.3));
    idx.insert(idx.end(), {C, C});
  }
  CModel m;
  LoadAtoms(m, xyz, idx);
  EXPECT_LE(m.bond_grid.cells, 4 * xyz.size() + 27);
  EXPECT_EQ(Bonds(m), BruteForce(xyz, idx));

  xyz.push_back(dvec3(-1e37, 0, 0));
  xyz.push_back(dvec3(0, 0, 1e37));
  idx.insert(idx.end(), {C, C});
  CModel huge;
  LoadAtoms(huge, xyz, idx);
  EXPECT_LE(huge.bond_grid.cells, 4 * xyz.size() + 27);
  EXPECT_EQ(Bonds(huge), BruteForce(xyz, idx));
}

TEST(Bonds, StrayAtomFarFromAClusterKeepsTheCellsFine) {
  // Cu fcc 6 x 6 x 6 (864 atoms) plus one atom 1e6 away on the diagonal.
  // A grid stretched over the whole extent would put the cluster in one cell.
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  AddFccBlock(6, 3.61, Cu, xyz, idx);
  xyz.push_back(dvec3(1e6));
  idx.push_back(Cu);
  CModel m;
  LoadAtoms(m, xyz, idx);
  EXPECT_LE(m.bond_grid.cells, 4 * xyz.size() + 27);
  EXPECT_EQ(m.i_number_of_bonds, FccBlockBonds(6));
  EXPECT_TRUE(m.bond_grid.head.empty() && m.bond_grid.next.empty() && m.bond_grid.atom_cell.empty())
      << "the cell lists outlived the search";
  m.EvalLinkedList();  // the grid the search used, built again to look at
  size_t longest_chain = 0;
  for (int head : m.bond_grid.head) {
    size_t length = 0;
    for (int j = head; j >= 0; j = m.bond_grid.next[j]) ++length;
    longest_chain = std::max(longest_chain, length);
  }
  EXPECT_LE(longest_chain, 8u);
}

TEST(Bonds, NonFiniteCoordinatesTakeNoPart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  for (int i = 0; i < 10; ++i) {
    xyz.push_back(dvec3(1.4 * i, 0.0, 0.0));
    idx.push_back(C);
  }
  xyz.insert(xyz.begin() + 3, dvec3(nan, 0.0, 0.0));
  xyz.insert(xyz.begin() + 6, dvec3(4.0, inf, 0.0));
  xyz.push_back(dvec3(-inf, nan, inf));
  idx.insert(idx.end(), {C, C, C});
  AddSpectators(xyz, idx);
  BondSet expected;
  for (unsigned int k = 0; k < xyz.size(); ++k)
    for (unsigned int j = k + 1; j < xyz.size(); ++j)
      if (std::isfinite(xyz[k].x + xyz[k].y + xyz[j].x + xyz[j].y + xyz[k].z + xyz[j].z) &&
          glm::distance(xyz[k], xyz[j]) < 1.5)
        expected.insert({k, j});
  ASSERT_EQ(expected.size(), 9u);
  CModel m;
  LoadAtoms(m, xyz, idx);
  EXPECT_EQ(GridBonds(m), expected);
  EXPECT_EQ(AllPairsBonds(m), expected);
}

}  // namespace
