// Geometry of selected atoms: the distance of two, the angle of three, the
// dihedral of four, and the distance of two atoms in a periodic cell by the
// minimum-image convention. No GL in here.
#pragma once

#include <string>
#include <vector>

#include "cfile.h"  // for dvec3, dmat3

// What two, three or four positions give, in the order given.
struct Measurement {
  enum class Kind { none, distance, angle, dihedral };
  Kind kind = Kind::none;
  // Angstrom for a distance, degrees for an angle (at the middle position)
  // or a dihedral (-180 to 180, about the middle two).
  double value = 0.0;
  // A distance in a periodic cell: that of the nearest images of the two
  // atoms, when it is shorter than `value`.
  bool has_minimum_image = false;
  double minimum_image = 0.0;
  // Why there is no value (positions that coincide, a cell without volume).
  std::string problem;

  // "Distance 2.345 Å", "Angle 104.52°", "Dihedral -60.00°"; with the
  // minimum image on a second line.
  std::string Text() const;
  // The value alone, as the scene shows it beside the dashed line.
  std::string ShortText() const;
};

// None unless there are two to four positions. With `periodic`, a distance
// also looks at the other atom's images in `cell` (columns a, b, c).
Measurement Measure(const std::vector<dvec3>& points, bool periodic, const dmat3& cell);

// The shortest distance from `a` to any periodic image of `b`; negative for
// a cell that spans no volume.
double MinimumImageDistance(const dvec3& a, const dvec3& b, const dmat3& cell);
