// Distances, angles and dihedrals of selected atoms, and the minimum image.
#include <gtest/gtest.h>

#include <cmath>

#include "cmeasure.h"

namespace {

TEST(Measure, GeometryOfTwoToFourAtoms) {
  // A water molecule and the anti and gauche forms of a four-atom chain.
  const double s = std::sin(104.5 / 2 * M_PI / 180), c = std::cos(104.5 / 2 * M_PI / 180);
  struct Case {
    const char* name;
    std::vector<dvec3> points;
    Measurement::Kind kind;
    double value;
  };
  const Case cases[] = {
      {"O-H", {{0, 0, 0}, {0.9572 * s, 0.9572 * c, 0}}, Measurement::Kind::distance, 0.9572},
      {"H-O-H", {{-s, c, 0}, {0, 0, 0}, {s, c, 0}}, Measurement::Kind::angle, 104.5},
      {"straight", {{-1, 0, 0}, {0, 0, 0}, {2, 0, 0}}, Measurement::Kind::angle, 180.0},
      {"anti", {{1, 1, 0}, {0, 0, 0}, {0, 0, 1.5}, {-1, -1, 1.5}}, Measurement::Kind::dihedral, 180.0},
      // Looking along the middle bond (+z), x to y turns clockwise: the far
      // bond lies clockwise of the near one, a positive dihedral (IUPAC).
      {"gauche +60",
       {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {std::cos(M_PI / 3), std::sin(M_PI / 3), 1}},
       Measurement::Kind::dihedral,
       60.0},
      {"gauche -60",
       {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {std::cos(M_PI / 3), -std::sin(M_PI / 3), 1}},
       Measurement::Kind::dihedral,
       -60.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Measurement m = Measure(k.points, false, dmat3(0.0));
    EXPECT_EQ(m.kind, k.kind);
    EXPECT_TRUE(m.problem.empty()) << m.problem;
    EXPECT_NEAR(std::abs(m.value), std::abs(k.value), 1e-9);
    if (std::abs(k.value) < 179.0) {
      EXPECT_NEAR(m.value, k.value, 1e-9);
    }
  }
  EXPECT_EQ(Measure({{0, 0, 0}}, false, dmat3(0.0)).kind, Measurement::Kind::none);
  EXPECT_EQ(Measure(std::vector<dvec3>(5), false, dmat3(0.0)).kind, Measurement::Kind::none);
}

TEST(Measure, AValueThatRoundsToZeroShowsNoSign) {
  // A planar (cis) chain, its last atom a hair above or below the plane: the
  // value keeps its sign, the text shows none.
  struct Case {
    double z;
    const char* text;
    const char* short_text;
  };
  const Case cases[] = {
      {-1e-7, "Dihedral 0.00\xc2\xb0", "0.00\xc2\xb0"},
      {1e-7, "Dihedral 0.00\xc2\xb0", "0.00\xc2\xb0"},
      {0.0, "Dihedral 0.00\xc2\xb0", "0.00\xc2\xb0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    const Measurement m = Measure({{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, c.z}}, false, dmat3(0.0));
    ASSERT_EQ(m.kind, Measurement::Kind::dihedral);
    EXPECT_EQ(m.Text(), c.text);
    EXPECT_EQ(m.ShortText(), c.short_text);
  }
  // The measured value itself is not rounded.
  const Measurement below = Measure({{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, -1e-7}}, false, dmat3(0.0));
  const Measurement above = Measure({{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 1e-7}}, false, dmat3(0.0));
  EXPECT_NE(below.value, 0.0);
  EXPECT_LT(below.value * above.value, 0.0) << "opposite signs";
  // Values that are not zero at two decimals keep their sign: 0.01 degrees
  // either way, and a trans chain a hair off 180.
  for (const double z : {-0.0002, 0.0002}) {
    const Measurement m = Measure({{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, z}}, false, dmat3(0.0));
    EXPECT_EQ(m.ShortText(), m.value < 0.0 ? "-0.01\xc2\xb0" : "0.01\xc2\xb0") << m.value;
  }
  const Measurement trans = Measure({{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {-1, 0, -1e-7}}, false, dmat3(0.0));
  EXPECT_NEAR(std::abs(trans.value), 180.0, 1e-4);
  EXPECT_EQ(trans.ShortText(), trans.value < 0.0 ? "-180.00\xc2\xb0" : "180.00\xc2\xb0");
}

TEST(Measure, CoincidentOrCollinearAtomsGiveAReasonNotANumber) {
  const Measurement angle = Measure({{1, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false, dmat3(0.0));
  EXPECT_FALSE(angle.problem.empty());
  EXPECT_EQ(angle.Text(), "Angle: " + angle.problem);
  const Measurement dihedral = Measure({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}}, false, dmat3(0.0));
  EXPECT_FALSE(dihedral.problem.empty());
  EXPECT_TRUE(dihedral.ShortText().empty());
}

TEST(Measure, MinimumImageInPeriodicCells) {
  const dmat3 cubic(dvec3(10, 0, 0), dvec3(0, 10, 0), dvec3(0, 0, 10));
  // Hexagonal: the nearest image across the obtuse corner is not the one
  // rounding the fractional difference finds.
  const dmat3 hexagonal(dvec3(4, 0, 0), dvec3(-2, 2 * std::sqrt(3.0), 0), dvec3(0, 0, 20));
  struct Case {
    const char* name;
    dmat3 cell;
    dvec3 a, b;
    double direct, minimum;  // minimum < 0: no shorter image
  };
  const Case cases[] = {
      {"across the x face", cubic, {0.5, 5, 5}, {9.5, 5, 5}, 9.0, 1.0},
      {"across a corner", cubic, {0.5, 0.5, 0.5}, {9.5, 9.5, 9.5}, 9 * std::sqrt(3.0), std::sqrt(3.0)},
      {"inside", cubic, {4, 5, 5}, {6, 5, 5}, 2.0, -1},
      {"exactly half a cell", cubic, {0, 0, 0}, {5, 0, 0}, 5.0, -1},
      {"hexagonal corner", hexagonal, {0.1, 0.1, 0}, dvec3(3.9, 0, 0) + dvec3(-2, 2 * std::sqrt(3.0), 0), 0, -2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Measurement m = Measure({k.a, k.b}, true, k.cell);
    if (k.minimum == -2) {
      // Brute force over a wide block of images.
      double best = 1e9;
      for (int i = -3; i <= 3; ++i)
        for (int j = -3; j <= 3; ++j)
          for (int l = -3; l <= 3; ++l) best = std::min(best, glm::length(k.b + k.cell * dvec3(i, j, l) - k.a));
      EXPECT_NEAR(MinimumImageDistance(k.a, k.b, k.cell), best, 1e-12);
      continue;
    }
    EXPECT_NEAR(m.value, k.direct, 1e-12);
    EXPECT_EQ(m.has_minimum_image, k.minimum >= 0);
    if (k.minimum >= 0) {
      EXPECT_NEAR(m.minimum_image, k.minimum, 1e-12);
      EXPECT_NE(m.Text().find("Minimum image"), std::string::npos) << m.Text();
    }
  }
  // Without a cell there is no image to look at.
  EXPECT_LT(MinimumImageDistance({0, 0, 0}, {1, 0, 0}, dmat3(0.0)), 0.0);
  EXPECT_FALSE(Measure({{0, 0, 0}, {9, 0, 0}}, true, dmat3(0.0)).has_minimum_image);
  EXPECT_FALSE(Measure({{0.5, 5, 5}, {9.5, 5, 5}}, false, cubic).has_minimum_image) << "not periodic";
}

}  // namespace
