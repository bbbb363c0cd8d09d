// Test and benchmark helpers that put atoms into a model the way a read does.
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "cmodel.h"

// Where every atom of `m` is drawn.
inline std::vector<glm::vec3> DrawnPositions(const CModel& m) {
  std::vector<glm::vec3> drawn;
  for (size_t n = 0; n < m.v_real_xyz.size(); ++n) drawn.push_back(m.DrawPosition(n));
  return drawn;
}

// Fills the model with atoms and lets it derive the rest (box, bonds,
// centring, census). The extent is taken over the finite coordinates, as a
// reader reports it.
inline void LoadAtoms(CModel& m, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx) {
  m.v_real_xyz = xyz;
  m.v_atom_index = idx;
  dvec3 lo(std::numeric_limits<double>::max()), hi(std::numeric_limits<double>::lowest());
  for (const dvec3& p : xyz) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  m.LoadAtoms(lo, hi, false, dmat3(0.0));
}

// Each atom of n x n x n conventional fcc cells of lattice constant a, built
// from integer multiples so the lattice is exact, in the order AddFccBlock
// gives them.
template <typename Visit>
void ForEachFccAtom(int n, double a, Visit visit) {
  const dvec3 basis[4] = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        for (const dvec3& b : basis) visit((dvec3(i, j, k) + b) * a);
}

// That block appended to a model's atoms, all of element e.
inline void AddFccBlock(int n, double a, unsigned int e, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  xyz.reserve(xyz.size() + 4ULL * n * n * n);
  ForEachFccAtom(n, a, [&](const dvec3& p) {
    xyz.push_back(p);
    idx.push_back(e);
  });
}

// Nearest-neighbour pairs of that block. On the half-lattice grid (i, j, k),
// 0 <= i, j, k < 2n with i + j + k even, neighbours lie along the six pair
// directions (1, +-1, 0), (1, 0, +-1), (0, 1, +-1); each joins n (2n - 1)^2
// pairs inside the block.
inline unsigned long long FccBlockBonds(long long n) { return 6ULL * n * (2 * n - 1) * (2 * n - 1); }
