// Distances, angles and dihedrals of selected atoms, and the minimum-image
// distance in a periodic cell.
#include "cmeasure.h"

#include <cmath>
#include <cstdio>  // for snprintf

namespace {

const double degrees = 180.0 / 3.14159265358979323846;

// Below this length (Angstrom) a vector has no direction to measure from.
const double min_length = 1e-8;

// The value as `format` prints it; a value that rounds to zero at the
// printed precision shows no sign ("0.00", not "-0.00": a planar dihedral
// a hair below zero).
std::string Format(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof(text), format, v);
  std::string s = text;
  const size_t minus = s.find('-');
  if (minus != std::string::npos) {
    const size_t end = s.find_first_not_of("0.", minus + 1);
    const bool digits_follow = end != std::string::npos && s[end] >= '1' && s[end] <= '9';
    if (!digits_follow && end != minus + 1) s.erase(minus, 1);
  }
  return s;
}

}  // namespace

double MinimumImageDistance(const dvec3& a, const dvec3& b, const dmat3& cell) {
  if (vornio::IsSingularCell(cell)) return -1.0;
  // The difference brought into the cell around zero in fractional
  // coordinates; in a skewed cell the nearest image may still be a
  // neighbour of that one, so the 27 around it are compared.
  dvec3 f = glm::inverse(cell) * (b - a);
  f -= glm::round(f);
  double best = -1.0;
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int k = -1; k <= 1; ++k) {
        const double d = glm::length(cell * (f + dvec3(i, j, k)));
        if (best < 0.0 || d < best) best = d;
      }
  return best;
}

Measurement Measure(const std::vector<dvec3>& p, bool periodic, const dmat3& cell) {
  Measurement m;
  switch (p.size()) {
    case 2: {
      m.kind = Measurement::Kind::distance;
      m.value = glm::length(p[1] - p[0]);
      if (periodic) {
        const double d = MinimumImageDistance(p[0], p[1], cell);
        // Rounding alone must not announce a second distance.
        if (d >= 0.0 && d < m.value - 1e-6) {
          m.has_minimum_image = true;
          m.minimum_image = d;
        }
      }
      break;
    }
    case 3: {
      m.kind = Measurement::Kind::angle;
      const dvec3 u = p[0] - p[1], v = p[2] - p[1];
      if (glm::length(u) < min_length || glm::length(v) < min_length) {
        m.problem = "two atoms of the angle coincide";
        break;
      }
      // atan2 of the cross and dot products stays exact near 0 and 180.
      m.value = std::atan2(glm::length(glm::cross(u, v)), glm::dot(u, v)) * degrees;
      break;
    }
    case 4: {
      m.kind = Measurement::Kind::dihedral;
      const dvec3 b1 = p[1] - p[0], b2 = p[2] - p[1], b3 = p[3] - p[2];
      const dvec3 n1 = glm::cross(b1, b2), n2 = glm::cross(b2, b3);
      if (glm::length(b2) < min_length || glm::length(n1) < min_length || glm::length(n2) < min_length) {
        m.problem = "three atoms of the dihedral lie on a line";
        break;
      }
      const dvec3 m1 = glm::cross(n1, glm::normalize(b2));
      // The IUPAC sign: positive when, looking along the middle bond, the far
      // bond lies clockwise of the near one.
      m.value = -std::atan2(glm::dot(m1, n2), glm::dot(n1, n2)) * degrees;
      break;
    }
    default: break;
  }
  return m;
}

std::string Measurement::ShortText() const {
  if (!problem.empty()) return std::string();
  switch (kind) {
    case Kind::distance:
      return Format("%.3f \xc3\x85", value) +
             (has_minimum_image ? Format(" (%.3f \xc3\x85 min. image)", minimum_image) : "");
    case Kind::angle:
    case Kind::dihedral: return Format("%.2f\xc2\xb0", value);
    default: return std::string();
  }
}

std::string Measurement::Text() const {
  const char* names[] = {"", "Distance", "Angle", "Dihedral"};
  const std::string name = names[static_cast<int>(kind)];
  if (kind == Kind::none) return std::string();
  if (!problem.empty()) return name + ": " + problem;
  if (kind == Kind::distance) {
    std::string text = Format("Distance %.3f \xc3\x85", value);
    if (has_minimum_image) text += Format("\nMinimum image %.3f \xc3\x85", minimum_image);
    return text;
  }
  return name + Format(" %.2f\xc2\xb0", value);
}
