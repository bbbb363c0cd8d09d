// Groups atoms into bricks of space by a counting sort over a grid sized
// for the atoms' number; each atom's bonds come with it from the bond list.
#include "atom_bricks.h"

#include <algorithm>
#include <cmath>

#include "elements.h"

void AtomBricks::Clear() {
  bounds.clear();
  atom_begin.assign(1, 0);
  atom_order.clear();
  bond_list = nullptr;
  bond_atoms = stray_begin = stray_end = 0;
  elements.reset();
  reach = 0.0f;
  longest_bond = 0.0f;
}

namespace {

// Whether atom k is drawn: an element's and at a finite place.
inline bool IsDrawn(const DrawPositions& positions, const unsigned int* elements_of, size_t k) {
  const glm::vec3 a = positions[k];
  return elements_of[k] < periodic_table_atoms && std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// A grid of about one brick per atoms_per_brick atoms over the atoms'
// extent; a flat or thin structure gets fewer layers, never more bricks.
glm::ivec3 GridSide(const glm::dvec3& extent, size_t drawn) {
  const double target = std::max(1.0, static_cast<double>(drawn) / AtomBricks::atoms_per_brick);
  const auto cells = [&](double edge, int axis) {
    if (!(edge > 0.0) || !std::isfinite(extent[axis] / edge)) return 1.0;
    return std::max(1.0, std::ceil(extent[axis] / edge));
  };
  const double longest = std::max({extent.x, extent.y, extent.z});
  glm::ivec3 side(1);
  if (longest > 0.0 && std::isfinite(longest)) {
    double edge = longest / std::cbrt(target);
    for (int tries = 0; tries < 200; ++tries) {
      const double count = cells(edge, 0) * cells(edge, 1) * cells(edge, 2);
      if (count <= 2.0 * target) break;
      edge *= 1.25;
    }
    // Grown from the cube root up, the edge may be short of a good fit
    // for a flat structure; shrink while the count stays within bounds.
    for (int tries = 0; tries < 200; ++tries) {
      const double smaller = edge / 1.25;
      if (cells(smaller, 0) * cells(smaller, 1) * cells(smaller, 2) > 1.5 * target) break;
      edge = smaller;
    }
    side = glm::ivec3(cells(edge, 0), cells(edge, 1), cells(edge, 2));
  }
  return side;
}

}  // namespace

void AtomBricks::Build(const DrawPositions& positions, const unsigned int* elements_of, size_t atom_count,
                       const BondList& bonds) {
  Clear();
  const size_t n = atom_count;
  const auto Drawn = [&](size_t k) { return IsDrawn(positions, elements_of, k); };

  glm::dvec3 lo(HUGE_VAL), hi(-HUGE_VAL);
  size_t drawn = 0;
  for (size_t k = 0; k < n; ++k)
    if (Drawn(k)) {
      lo = glm::min(lo, glm::dvec3(positions[k]));
      hi = glm::max(hi, glm::dvec3(positions[k]));
      elements.set(elements_of[k]);
      ++drawn;
    }

  bond_list = &bonds;
  bond_atoms = static_cast<uint32_t>(std::min(n, bonds.Atoms()));
  stray_begin = bond_atoms < bonds.Atoms() ? bonds.Begin(bond_atoms) : static_cast<uint32_t>(bonds.size());
  stray_end = static_cast<uint32_t>(bonds.size());
  if (drawn == 0) return;

  const glm::dvec3 extent = hi - lo;
  const glm::ivec3 side = GridSide(extent, drawn);
  const glm::dvec3 scale = glm::dvec3(side) / glm::max(extent, glm::dvec3(1e-300));
  const auto brick_of = [&](const glm::vec3& a) {
    glm::ivec3 c;
    for (int k = 0; k < 3; ++k)
      c[k] = static_cast<int>(std::clamp((static_cast<double>(a[k]) - lo[k]) * scale[k], 0.0, side[k] - 1.0));
    return static_cast<size_t>(c.x) +
           static_cast<size_t>(side.x) *
               (static_cast<size_t>(c.y) + static_cast<size_t>(side.y) * static_cast<size_t>(c.z));
  };

  const size_t grid = static_cast<size_t>(side.x) * static_cast<size_t>(side.y) * static_cast<size_t>(side.z);
  std::vector<uint32_t> start(grid + 1, 0);
  for (size_t k = 0; k < n; ++k)
    if (Drawn(k)) ++start[brick_of(positions[k]) + 1];
  for (size_t b = 0; b < grid; ++b) start[b + 1] += start[b];
  atom_order.resize(drawn);
  {
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (size_t k = 0; k < n; ++k)
      if (Drawn(k)) atom_order[next[brick_of(positions[k])]++] = static_cast<uint32_t>(k);
  }
  BoundBricks(positions, elements_of, n, start);
}

void AtomBricks::BoundBricks(const DrawPositions& positions, const unsigned int* elements_of, size_t n,
                             const std::vector<uint32_t>& start) {
  const BondList& bonds = *bond_list;
  const size_t grid = start.size() - 1;
  atom_begin.clear();
  for (size_t b = 0; b < grid; ++b) {
    if (start[b] == start[b + 1]) continue;
    glm::vec3 blo(HUGE_VALF), bhi(-HUGE_VALF);
    for (uint32_t k = start[b]; k < start[b + 1]; ++k) {
      const uint32_t a = atom_order[k];
      blo = glm::min(blo, positions[a]);
      bhi = glm::max(bhi, positions[a]);
      for (uint32_t j = BondsBegin(a); j < BondsEnd(a); ++j) {
        const uint32_t other = bonds.Second(j);
        if (other < n && IsDrawn(positions, elements_of, other)) {
          blo = glm::min(blo, positions[other]);
          bhi = glm::max(bhi, positions[other]);
          longest_bond = std::max(longest_bond, glm::length(positions[other] - positions[a]));
        }
      }
    }
    const glm::vec3 centre = 0.5f * (blo + bhi);
    // A little over half the diagonal, for the rounding of the centre.
    const float radius = 0.5f * glm::length(bhi - blo) * 1.0001f + 1e-6f * glm::length(centre);
    atom_begin.push_back(start[b]);
    bounds.emplace_back(centre, radius);
    reach = std::max(reach, glm::length(centre) + radius);
  }
  atom_begin.push_back(static_cast<uint32_t>(atom_order.size()));
}
