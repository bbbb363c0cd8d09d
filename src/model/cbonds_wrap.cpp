// Bonds across the cell faces of a periodic structure: an atom and the
// nearest image of another (the minimum image) bonded by the same rule as
// within the structure. Only atoms that can have such a bond are searched
// from: those within a bond's length of a cell face, and those lying outside
// the cell; each looks through a grid of the cell that wraps around.
#include <algorithm>
#include <cmath>

#include "cbond_rule.h"
#include "cmodel.h"

using vornbond::BondLimit;
using vornbond::min_bond_length2;
using vornbond::TakesPart;

namespace {

// A grid of the cell that wraps around: columns along each cell vector, as
// many as whole bond lengths fit across the cell's thickness in that
// direction, at least one.
struct WrapGrid {
  int columns[3];
  double near_face[3];  // a bond's length across the cell, in fractions
  int cells;
};

WrapGrid GridOfCell(const dmat3& cell, double reach) {
  WrapGrid g;
  const double volume = std::abs(glm::determinant(cell));
  for (int k = 0; k < 3; ++k) {
    const double thickness = volume / glm::length(glm::cross(cell[(k + 1) % 3], cell[(k + 2) % 3]));
    g.columns[k] = static_cast<int>(std::clamp(std::floor(thickness / reach), 1.0, 1024.0));
    g.near_face[k] = reach / thickness;
  }
  g.cells = g.columns[0] * g.columns[1] * g.columns[2];
  return g;
}

// An atom near a face (or outside the cell): its fractional place and its
// grid cell (of the place brought into the cell), and whether it is
// searched from or only looked at.
struct Near {
  unsigned int atom;
  int cell;
  bool from;
  dvec3 fraction;
};

// Only atoms near a face (or outside the cell) can take part: those within
// a bond's length of a face are searched from, those within two are
// looked at.
void FindShell(const WrapGrid g, const dmat3& to_fraction, const std::vector<dvec3>& xyz,
               const std::vector<unsigned int>& element, size_t n, std::vector<Near>& shell) {
  for (size_t i = 0; i < n; ++i) {
    if (!TakesPart(element[i], vec3(xyz[i]))) continue;
    const dvec3 f = to_fraction * xyz[i];
    const dvec3 home = glm::floor(f), w = f - home;
    const bool outside = home != dvec3(0.0);
    bool from = outside, looked_at = outside;
    int c = 0;
    for (int k = 2; k >= 0; --k) {
      c = c * g.columns[k] + std::clamp(static_cast<int>(w[k] * g.columns[k]), 0, g.columns[k] - 1);
      const double edge = std::min(w[k], 1.0 - w[k]);
      from = from || edge < g.near_face[k];
      looked_at = looked_at || edge < 2.0 * g.near_face[k];
    }
    if (looked_at) shell.push_back({static_cast<unsigned int>(i), c, from, f});
  }
}

// Neighbouring columns with wrap-around; in a grid two or one columns
// wide the offsets -1 and +1 name the same column, which is visited once.
int NeighbourOffsets(int count, int out[3]) {
  if (count == 1) {
    out[0] = 0;
    return 1;
  }
  if (count == 2) {
    out[0] = 0;
    out[1] = 1;
    return 2;
  }
  out[0] = -1;
  out[1] = 0;
  out[2] = 1;
  return 3;
}

// The bonds from each shell atom searched from to the nearest image of
// another in the neighbouring grid cells; `head` and `next` chain the
// shell's atoms by grid cell.
void BondsFromShell(const WrapGrid g, const dmat3& cell, const std::vector<Near>& shell, const std::vector<int>& head,
                    const std::vector<int>& next, const std::vector<dvec3>& xyz,
                    const std::vector<unsigned int>& element, const char* altloc, std::vector<uvec2>& bonds,
                    std::vector<ivec3>& shifts) {
  const int* const columns = g.columns;
  int steps[3][3], step_count[3];
  for (int k = 0; k < 3; ++k) step_count[k] = NeighbourOffsets(columns[k], steps[k]);

  for (const Near& near : shell) {
    if (!near.from) continue;
    const unsigned int i = near.atom;
    const int c = near.cell;
    const int own[3] = {c % columns[0], (c / columns[0]) % columns[1], c / (columns[0] * columns[1])};
    const float ri = atom_rgbs[element[i]].w;
    for (int a = 0; a < step_count[0]; ++a)
      for (int b = 0; b < step_count[1]; ++b)
        for (int q = 0; q < step_count[2]; ++q) {
          const int x = (own[0] + steps[0][a] + columns[0]) % columns[0];
          const int y = (own[1] + steps[1][b] + columns[1]) % columns[1];
          const int z = (own[2] + steps[2][q] + columns[2]) % columns[2];
          for (int t = head[static_cast<size_t>(z * columns[1] + y) * columns[0] + x]; t >= 0; t = next[t]) {
            const Near& other = shell[static_cast<size_t>(t)];
            const unsigned int uj = other.atom;
            // A pair of atoms both searched from is taken once, from the lower.
            if (uj == i || (other.from && uj < i)) continue;
            if (altloc && altloc[i] != altloc[uj] && altloc[i] != ' ' && altloc[uj] != ' ') continue;
            // The image of j nearest to i; the atoms as they stand are the
            // search within the structure's business.
            const dvec3 shift = -glm::round(other.fraction - near.fraction);
            if (shift == dvec3(0.0)) continue;
            const dvec3 d = xyz[uj] + cell * shift - xyz[i];
            const double d2 = glm::dot(d, d);
            if (d2 > static_cast<double>(BondLimit(ri, atom_rgbs[element[uj]].w)) || d2 <= min_bond_length2) continue;
            // Lower index first, the shift taking the second to the first.
            if (i < uj) {
              bonds.push_back(uvec2(i, uj));
              shifts.push_back(ivec3(shift));
            } else {
              bonds.push_back(uvec2(uj, i));
              shifts.push_back(-ivec3(shift));
            }
          }
        }
  }
}

}  // namespace

void CModel::SearchBondsAcrossCell() {
  m_wrap_bonds.clear();
  m_wrap_shifts.clear();
  const size_t n = std::min(v_real_xyz.size(), v_atom_index.size());
  if (!is_bond_wrap || !is_periodic || n == 0 || vornio::IsSingularCell(m_cell_box)) return;
  const double reach = std::sqrt(static_cast<double>(BondLimit(max_radius, max_radius)));
  if (!(reach > 0.0)) return;

  const dmat3& cell = m_cell_box;
  const WrapGrid grid = GridOfCell(cell, reach);
  std::vector<Near> shell;
  // Atoms of a conformation not shown take no part (FindShell skips them),
  // and two different alternate locations never bond.
  const std::vector<unsigned int>& element = DrawnIndex();
  const char* const altloc = v_atom_altloc.empty() ? nullptr : v_atom_altloc.data();
  FindShell(grid, glm::inverse(cell), v_real_xyz, element, n, shell);
  // Chains listed from the lowest index up, so that results come in order.
  std::vector<int> head(static_cast<size_t>(grid.cells), -1), next(shell.size(), -1);
  for (size_t s = shell.size(); s-- > 0;) {
    next[s] = head[static_cast<size_t>(shell[s].cell)];
    head[static_cast<size_t>(shell[s].cell)] = static_cast<int>(s);
  }
  BondsFromShell(grid, cell, shell, head, next, v_real_xyz, element, altloc, m_wrap_bonds, m_wrap_shifts);
}
