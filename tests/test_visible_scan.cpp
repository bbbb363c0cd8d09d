// The band listing on its own: what it keeps of a turned copper block seen
// through a small window, and that every build of it lists the same.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "atom_bricks.h"
#include "elements.h"
#include "model_atoms.h"
#include "visible_scan.h"

namespace {

constexpr unsigned int Cu = 28;

struct Lists {
  std::vector<std::pair<int, int>> atoms;
  std::vector<glm::ivec4> bonds;
};

// A 6 x 6 x 6 cell block with its bonds, turned off every axis and put
// whole into a 320 x 240 window split into two bands at column 150.
class ScanBlock : public ::testing::Test {
protected:
  void SetUp() override {
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    AddFccBlock(6, 3.61, Cu, xyz, idx);
    LoadAtoms(model, xyz, idx);
    ASSERT_GT(model.m_bond_indices.size(), 0u);
    atoms = model.v_real_xyz.size();
    bricks.Build(model.Positions(), model.v_atom_index.data(), atoms, model.m_bond_indices);
    for (size_t e = 0; e < periodic_table_atoms; ++e) radius[e] = 0.0f;
    radius[Cu] = 1.2f;  // nearly touching: the block is seen a layer or two deep

    glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(1.0f, 0.0f, 0.0f));
    turn = glm::rotate(turn, 0.4f, glm::vec3(0.0f, 1.0f, 0.0f));
    view.turn = glm::mat3(turn);
    view.shift = glm::vec3(0.0f, 0.0f, -60.0f);
    view.image_offsets = &origin;
    view.sx = view.sy = 6.0f;  // pixels a unit: the block's 35 unit diagonal fits
    view.tx = 160.0f;
    view.ty = 120.0f;
    view.width = 320;
    view.height = 240;
    view.slack = 0.05f / view.sx;
    view.atom_slack = 0.001f / view.sx;
    view.band_px = 0.02f;
    view.eps = 1e-5f;
    view.bond_radius = 0.15f;
    view.min_length = 2.0f / view.sx;
    view.radius = radius;
    view.bricks = &bricks;
    view.xyz = model.Positions();
    view.element = model.v_atom_index.data();
    view.bond_list = &model.m_bond_indices;
    view.atoms = atoms;
    view.bonds = model.m_bond_indices.size();
    view.want_bonds = true;
    view.brick_extra = radius[Cu] + view.slack;
    view.cluster = bricks.LongestBond() * 1.0001f + view.brick_extra;
    // Every brick nearest first, by the front of its sphere.
    for (uint32_t b = 0; b < bricks.Count(); ++b) order.push_back(b);
    auto front = [&](uint32_t b) {
      const glm::vec4& s = bricks.Bound(b);
      return (view.turn * glm::vec3(s) + view.shift).z + s.w;
    };
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return front(x) > front(y); });
    view.order = &order;
  }

  Lists Scan(int x_lo, int x_hi, ScanBuild build) const {
    Lists found;
    ScanBand(view, x_lo, x_hi, found.atoms, found.bonds, build);
    return found;
  }

  CModel model;
  size_t atoms = 0;
  AtomBricks bricks;
  float radius[periodic_table_atoms];
  glm::vec3 origin{0.0f};
  std::vector<uint32_t> order;
  BandScan view;
};

TEST_F(ScanBlock, KeepsTheFrontAndLeavesOutTheHiddenInside) {
  const Lists left = Scan(0, 149, ScanBuild::fastest), right = Scan(150, 319, ScanBuild::fastest);
  std::vector<bool> listed(atoms, false);
  for (const Lists* band : {&left, &right})
    for (const auto& entry : band->atoms) {
      ASSERT_GE(entry.first, 0);
      ASSERT_LT(static_cast<size_t>(entry.first), atoms);
      listed[static_cast<size_t>(entry.first)] = true;
    }
  // The nearest atom shows; one in the middle of the block cannot.
  size_t nearest = 0, middle = 0;
  glm::vec3 centre(0.0f);
  for (size_t n = 0; n < atoms; ++n) centre += view.turn * view.xyz[n] + view.shift;
  centre /= static_cast<float>(atoms);
  for (size_t n = 0; n < atoms; ++n) {
    const glm::vec3 c = view.turn * view.xyz[n] + view.shift;
    if (c.z > (view.turn * view.xyz[nearest] + view.shift).z) nearest = n;
    if (glm::length(c - centre) < glm::length(view.turn * view.xyz[middle] + view.shift - centre)) middle = n;
  }
  EXPECT_TRUE(listed[nearest]);
  EXPECT_FALSE(listed[middle]);
  const size_t kept = static_cast<size_t>(std::count(listed.begin(), listed.end(), true));
  EXPECT_GT(kept, atoms / 10);
  EXPECT_LT(kept, atoms / 2);
  // Every bond listed is a bond of the model, between the atoms it names.
  ASSERT_FALSE(left.bonds.empty());
  for (const Lists* band : {&left, &right})
    for (const glm::ivec4& b : band->bonds) {
      ASSERT_GE(b.x, 0);
      ASSERT_LT(static_cast<size_t>(b.x), model.m_bond_indices.size());
      EXPECT_EQ(model.m_bond_indices[static_cast<size_t>(b.x)], glm::uvec2(b.y, b.z));
    }
}

TEST_F(ScanBlock, EveryBuildListsTheSame) {
  for (const auto& band : {std::make_pair(0, 149), std::make_pair(150, 319), std::make_pair(0, 319)}) {
    const Lists fastest = Scan(band.first, band.second, ScanBuild::fastest);
    const Lists baseline = Scan(band.first, band.second, ScanBuild::baseline);
    EXPECT_FALSE(baseline.atoms.empty());
    EXPECT_TRUE(fastest.atoms == baseline.atoms) << "atoms in columns " << band.first << " to " << band.second;
    EXPECT_TRUE(fastest.bonds == baseline.bonds) << "bonds in columns " << band.first << " to " << band.second;
  }
}

}  // namespace
