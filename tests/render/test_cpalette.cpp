// Index palette: the colour of each index, its decoding from framebuffer
// bytes, and the rebuild for a new atom count.
#include <cmath>

#include <gtest/gtest.h>

#include "cpalette.h"

namespace {

CPalette Built(unsigned int atoms) {
  CPalette p;
  p.set_color(0);
  p.zmin = 0.0;
  p._lvls = atoms;
  p.zmax = atoms;
  p.update_palette_index();
  return p;
}

// The bytes an 8-bit framebuffer stores for a colour in 0..1.
glm::ivec3 Stored(const glm::vec3& c) { return glm::ivec3(glm::round(c * 255.0f)); }

}  // namespace

TEST(CPalette, IndexColoursOf300Atoms) {
  const CPalette p = Built(300);
  ASSERT_EQ(p.IndexColours(), 301u);
  const struct {
    unsigned int index;
    glm::ivec3 rgb;
  } cases[] = {{0, {0, 0, 0}}, {1, {1, 0, 0}}, {255, {255, 0, 0}}, {256, {0, 1, 0}}, {299, {43, 1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(p.get_index(c.index), glm::vec3(c.rgb) / 255.0f);
    const glm::ivec3 s = Stored(p.get_index(c.index));
    EXPECT_EQ(s, c.rgb);
    EXPECT_EQ(p.get_index_rgb(s.r, s.g, s.b), c.index);
  }
}

TEST(CPalette, EveryIndexRoundTripsAcrossTheByteCarries) {
  // Past 65536 the blue byte counts too; white (all 255) stays unused.
  const unsigned int n = 70000;
  const CPalette p = Built(n);
  for (unsigned int k = 0; k <= n; ++k) {
    const glm::ivec3 s = Stored(p.get_index(k));
    ASSERT_EQ(p.get_index_rgb(s.r, s.g, s.b), k) << k;
    ASSERT_NE(s, glm::ivec3(255)) << k;
  }
  EXPECT_EQ(Stored(p.get_index(65536)), glm::ivec3(0, 0, 1));
}

TEST(CPalette, DecodingIgnoresNegativeBytesAndNamesWhiteTheBackground) {
  const CPalette p;
  EXPECT_EQ(p.get_index_rgb(255, 255, 255), 16777215u);
  EXPECT_EQ(p.get_index_rgb(-1, 2, -3), 512u);
  EXPECT_EQ(p.get_index_rgb(0, 0, 0), 0u);
}

TEST(CPalette, IndexBeyondThePaletteIsBackground) {
  const CPalette p = Built(3);
  EXPECT_EQ(p.get_index(4), glm::vec3(1.0f));
  EXPECT_EQ(CPalette().get_index(0), glm::vec3(1.0f));
}

TEST(CPalette, RebuildReplacesTheOldPaletteAndFillsTheRampBreakpoints) {
  CPalette p = Built(300);
  p._lvls = 12;
  p.zmax = 12;
  p.update_palette_index();
  EXPECT_EQ(p.IndexColours(), 13u);
  EXPECT_EQ(Stored(p.get_index(12)), glm::ivec3(12, 0, 0));
  // The value ramps are kept as fields only: the rebuild sets their
  // breakpoints at sixths of the value range.
  EXPECT_EQ(p._ipalette, 0u);
  EXPECT_DOUBLE_EQ(p.w0, 6.0);
  EXPECT_DOUBLE_EQ(p.x0, 2.0);
  EXPECT_DOUBLE_EQ(p.xdelta1, 2.0);
  EXPECT_DOUBLE_EQ(p.x1, 4.0);
  EXPECT_DOUBLE_EQ(p.xdelta2, 4.0);
  EXPECT_DOUBLE_EQ(p.x5, 12.0);
  EXPECT_DOUBLE_EQ(p.ydelta1, 255.0);
}
