// Where a segment leaves the unit cell its start lies in, in fractional
// coordinates: the bonds across the cell faces are drawn as halves that stop
// there, by the OpenGL renderer and in the scene alike.
#pragma once

#include <algorithm>

#include <glm/glm.hpp>

// How far along from `from` to `to` (0 to 1) the segment stays in the unit
// cell `from` lies in: the first face it crosses, 1 if none.
inline double StayInCell(const glm::dvec3& from, const glm::dvec3& to) {
  const glm::dvec3 lo = glm::floor(from), d = to - from;
  double t = 1.0;
  for (int k = 0; k < 3; ++k) {
    if (d[k] > 0.0) t = std::min(t, (lo[k] + 1.0 - from[k]) / d[k]);
    if (d[k] < 0.0) t = std::min(t, (lo[k] - from[k]) / d[k]);
  }
  return std::clamp(t, 0.0, 1.0);
}
