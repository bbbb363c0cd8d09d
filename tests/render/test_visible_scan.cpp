// The band listing on its own: what it keeps of a turned copper block seen
// through a small window, and that every build of it lists the same.
#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "block_view.h"

namespace {

struct Lists {
  std::vector<std::pair<int, int>> atoms;
  std::vector<glm::ivec4> bonds;
};

Lists Scan(const BandScan& view, int x_lo, int x_hi, ScanBuild build = ScanBuild::fastest) {
  Lists found;
  ScanBand(view, x_lo, x_hi, found.atoms, found.bonds, build);
  return found;
}

// 6 x 6 x 6 cells of nearly touching spheres, seen a layer or two deep
// through a 320 x 240 window.
TEST(VisibleScan, KeepsTheFrontAndLeavesOutTheHiddenInside) {
  BlockView block(6, 1.2f, 0.15f);
  const BandScan& view = block.Turned(0.7f, 0.4f, 320, 240, 6.0f);
  const Lists left = Scan(view, 0, 149), right = Scan(view, 150, 319);
  std::vector<bool> listed(block.atoms, false);
  for (const Lists* band : {&left, &right})
    for (const auto& entry : band->atoms) {
      ASSERT_GE(entry.first, 0);
      ASSERT_LT(static_cast<size_t>(entry.first), block.atoms);
      listed[static_cast<size_t>(entry.first)] = true;
    }
  // The nearest atom shows; the one nearest the block's centre cannot.
  auto camera = [&](size_t n) { return view.turn * view.xyz[n] + view.shift; };
  const glm::vec3 centre = view.turn * block.centre + view.shift;
  size_t nearest = 0, middle = 0;
  for (size_t n = 0; n < block.atoms; ++n) {
    if (camera(n).z > camera(nearest).z) nearest = n;
    if (glm::length(camera(n) - centre) < glm::length(camera(middle) - centre)) middle = n;
  }
  EXPECT_TRUE(listed[nearest]);
  EXPECT_FALSE(listed[middle]);
  const size_t kept = static_cast<size_t>(std::count(listed.begin(), listed.end(), true));
  EXPECT_GT(kept, block.atoms / 10);
  EXPECT_LT(kept, block.atoms / 2);
  // Every bond listed is a bond of the model, between the atoms it names.
  ASSERT_FALSE(left.bonds.empty());
  for (const Lists* band : {&left, &right})
    for (const glm::ivec4& b : band->bonds) {
      ASSERT_GE(b.x, 0);
      ASSERT_LT(static_cast<size_t>(b.x), block.model.m_bond_indices.size());
      EXPECT_EQ(block.model.m_bond_indices[static_cast<size_t>(b.x)], glm::uvec2(b.y, b.z));
    }
}

TEST(VisibleScan, EveryBuildListsTheSame) {
  BlockView block(6, 1.2f, 0.15f);
  const BandScan& view = block.Turned(0.7f, 0.4f, 320, 240, 6.0f);
  for (const auto& band : {std::make_pair(0, 149), std::make_pair(150, 319), std::make_pair(0, 319)}) {
    const Lists fastest = Scan(view, band.first, band.second, ScanBuild::fastest);
    const Lists baseline = Scan(view, band.first, band.second, ScanBuild::baseline);
    EXPECT_FALSE(baseline.atoms.empty());
    EXPECT_TRUE(fastest.atoms == baseline.atoms) << "atoms in columns " << band.first << " to " << band.second;
    EXPECT_TRUE(fastest.bonds == baseline.bonds) << "bonds in columns " << band.first << " to " << band.second;
  }
}

}  // namespace
