// The bond rule both bond searches share (within the structure and across
// the cell faces): which atoms take part and how close two must be.
#pragma once

#include <cmath>

#include "cfile.h"  // for vec3
#include "elements.h"

namespace vornbond {

constexpr unsigned int dummy_element = 109;

// Closer than this (squared) two atoms are taken as one atom written twice.
constexpr double min_bond_length2 = 0.1;

// Only atoms of a real element at a finite position take part: a dummy never
// bonds, and a NaN or infinite coordinate must never be turned into a cell.
inline bool TakesPart(unsigned int e, const vec3& p) {
  return e < periodic_table_atoms && e != dummy_element && std::isfinite(p.x) && std::isfinite(p.y) &&
         std::isfinite(p.z);
}

// Squared distance up to which atoms of radii ra and rb are bonded.
inline float BondLimit(float ra, float rb) {
  const float s = ra + rb;
  const float s2 = s * s;
  return static_cast<float>(1.2 * static_cast<double>(s2));
}

}  // namespace vornbond
