// Bounds on the periodic images: per axis, and on the atom copies they draw.
#include <gtest/gtest.h>

#include "image_limits.h"

TEST(ImageLimits, CountsFitBothBounds) {
  const struct {
    int in[3];
    unsigned int atoms;
    int keep;
    int out[3];
  } cases[] = {
      {{1, 1, 1}, 3, -1, {1, 1, 1}},
      {{0, -5, 2}, 3, -1, {1, 1, 2}},                                  // at least one image
      {{1000, 1, 1}, 1, 0, {100, 1, 1}},                               // per-axis bound
      {{2147483647, 2147483647, 2147483647}, 1, -1, {100, 100, 100}},  // no overflow on the way
      {{100, 100, 50}, 3, 2, {100, 100, 50}},                          // a million copies of a small cell
      {{100, 100, 50}, 3000, 2, {1, 66, 50}},                          // another axis gives way
      {{100, 100, 1}, 1500, 1, {66, 100, 1}},                          // the largest x that fits
      {{2, 2, 100}, 500000, 2, {1, 1, 20}},
      {{1, 1, 100}, 2500000, 2, {1, 1, 4}},  // then the axis just set
      {{4, 4, 4}, 20000000, -1, {1, 1, 1}},  // one image of a very large structure
  };
  for (const auto& c : cases) {
    int counts[3] = {c.in[0], c.in[1], c.in[2]};
    FitImageCounts(counts, c.atoms, c.keep);
    SCOPED_TRACE(testing::Message() << c.in[0] << "x" << c.in[1] << "x" << c.in[2] << " of " << c.atoms);
    EXPECT_EQ(counts[0], c.out[0]);
    EXPECT_EQ(counts[1], c.out[1]);
    EXPECT_EQ(counts[2], c.out[2]);
    const unsigned long long copies = 1ull * counts[0] * counts[1] * counts[2] * c.atoms;
    if (counts[0] * counts[1] * counts[2] > 1) {
      EXPECT_LE(copies, max_image_atoms);
    }
  }
}

TEST(ImageLimits, LargerStructureRefitsTheImagesInForceWithoutMarkingAnEdit) {
  CModel m;
  m.v_real_xyz.assign(10, dvec3(0.0));
  m.v_atom_index.assign(10, 0);
  m.is_periodic = true;
  m.m_cell_box = dmat3(3.0);
  m.SetPbcImages(100, 20, 1);
  m.is_updated = true;
  FitImagesToAtoms(m);
  EXPECT_EQ(m.v_pbc, ivec3(100, 20, 1)) << "20000 copies are allowed";

  m.v_real_xyz.assign(100000, dvec3(0.0));
  m.v_atom_index.assign(100000, 0);
  FitImagesToAtoms(m);
  EXPECT_LT(m.u_total_cells, 2000u);
  EXPECT_LE(1ull * m.u_total_cells * 100000, max_image_atoms);
  EXPECT_EQ(m.u_total_cells, static_cast<unsigned int>(m.v_pbc.x * m.v_pbc.y * m.v_pbc.z));
  EXPECT_TRUE(m.is_updated);

  // Without a cell there is nothing to repeat: one image.
  m.is_periodic = false;
  FitImagesToAtoms(m);
  EXPECT_EQ(m.v_pbc, ivec3(1, 1, 1));
  EXPECT_EQ(m.u_total_cells, 1u);
  EXPECT_TRUE(m.is_updated);
}
