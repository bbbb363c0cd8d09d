// Bond search. Atoms are sorted into a grid of cells at least as wide as the
// longest possible bond, and each atom is compared with the atoms of its own
// cell and the 26 around it; structures of a few cells take all pairs.
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <new>  // for bad_alloc

#ifdef __linux__
#include <sys/mman.h>  // for madvise
#endif

#include "cbond_rule.h"
#include "cmodel.h"
#include "elements.h"

namespace {

using vornbond::BondLimit;
using vornbond::min_bond_length2;
using vornbond::TakesPart;

using vornio::PreferHugePages;

float SquaredDistance(const vec3& a, const vec3& b) {
  const vec3 d = b - a;
  return (d.x * d.x + d.y * d.y) + d.z * d.z;
}

// Along axis a only the slabs (of width 1 / inv from lo) that hold atoms
// become grid columns, listed in `slabs`; each searched atom's cell number
// (cell >= 0) becomes cell x columns + its column.
void NumberColumns(int a, const std::vector<vec3>& xyz, size_t n, double lo, double extent, double inv,
                   double max_cells, std::vector<int>& cell, std::vector<int>& slabs) {
  const int last = static_cast<int>(extent * inv);
  auto slab_of = [&](float x) {
    const double s = std::floor((static_cast<double>(x) - lo) * inv);
    return static_cast<int>(std::clamp(s, 0.0, static_cast<double>(last)));
  };
  slabs.clear();
  if (static_cast<double>(last) < max_cells) {
    // Column of each slab, -1 for a slab without atoms.
    std::vector<int> column(static_cast<size_t>(last) + 1, -1);
    for (size_t i = 0; i < n; ++i)
      if (cell[i] >= 0) column[slab_of(xyz[i][a])] = 0;
    for (int s = 0; s <= last; ++s) {
      if (column[s] < 0) continue;
      column[s] = static_cast<int>(slabs.size());
      slabs.push_back(s);
    }
    const int columns = static_cast<int>(slabs.size());
    for (size_t i = 0; i < n; ++i)
      if (cell[i] >= 0) cell[i] = cell[i] * columns + column[slab_of(xyz[i][a])];
  } else {
    for (size_t i = 0; i < n; ++i)
      if (cell[i] >= 0) slabs.push_back(slab_of(xyz[i][a]));
    std::sort(slabs.begin(), slabs.end());
    slabs.erase(std::unique(slabs.begin(), slabs.end()), slabs.end());
    const int columns = static_cast<int>(slabs.size());
    for (size_t i = 0; i < n; ++i)
      if (cell[i] >= 0)
        cell[i] = cell[i] * columns +
                  static_cast<int>(std::lower_bound(slabs.begin(), slabs.end(), slab_of(xyz[i][a])) - slabs.begin());
  }
}

}  // namespace

void CModel::EvalCutRadius() {
  max_radius = 0.0f;
  r_cut_radius = 0.0f;
  for (unsigned int e : v_atom_index)
    if (e < periodic_table_atoms) max_radius = std::max(max_radius, atom_rgbs[e].w);
  r_cut_radius = 2.0f * max_radius;
}

void CModel::SetCells() {
  const size_t n = std::min(v_search_xyz.size(), v_atom_index.size());
  bond_grid.cells = 0;
  bond_grid.side = ivec3(0);
  for (auto& slabs : bond_grid.slab) slabs.clear();
  bond_grid.atom_cell.assign(n, -1);

  size_t count = 0;
  dvec3 lo(std::numeric_limits<double>::max());
  dvec3 hi(std::numeric_limits<double>::lowest());
  const std::vector<unsigned int>& element = DrawnIndex();  // an atom not shown takes no part
  for (size_t i = 0; i < n; ++i) {
    if (!TakesPart(element[i], v_search_xyz[i])) continue;
    bond_grid.atom_cell[i] = 0;
    lo = glm::min(lo, dvec3(v_search_xyz[i]));
    hi = glm::max(hi, dvec3(v_search_xyz[i]));
    ++count;
  }
  if (count < 2) return;

  // Cells at least as wide as the longest bond the pair test accepts, so a
  // bonded pair always lies in the same or in touching cells; the small
  // surplus covers the rounding of the cell coordinates.
  const double reach = std::sqrt(static_cast<double>(BondLimit(max_radius, max_radius)));
  if (!(reach > 0.0)) return;
  const dvec3 extent = hi - lo;
  const double span = std::max({extent.x, extent.y, extent.z});
  // Never more than 2^30 slabs along an axis, so slab numbers fit an int.
  double width = std::max(reach * (1.0 + 1e-4) + 1e-6, span / double(1 << 30));

  // Along each axis only the slabs that hold atoms become grid columns: a
  // stray atom far away adds one column per axis, not a box full of empty
  // cells. If the columns still make more cells than a few per atom (atoms
  // scattered far apart in all directions), the cells are widened.
  // The cell of each atom, (z column * y columns + y column) * x columns + x
  // column, is built up in bond_grid.atom_cell axis by axis, z first.
  const double max_cells = 4.0 * static_cast<double>(count) + 27.0;
  for (bool fits = false; !fits;) {
    const double inv = 1.0 / width;
    double cells = 1.0;
    for (size_t i = 0; i < n; ++i)
      if (bond_grid.atom_cell[i] >= 0) bond_grid.atom_cell[i] = 0;
    for (int a = 2; a >= 0; --a) {
      std::vector<int>& slabs = bond_grid.slab[a];
      NumberColumns(a, v_search_xyz, n, lo[a], extent[a], inv, max_cells, bond_grid.atom_cell, slabs);
      cells *= static_cast<double>(slabs.size());
      // Stop before the cell numbers could outgrow an int.
      if (cells > max_cells) break;
    }
    fits = cells <= max_cells;
    if (!fits) width *= std::max(1.5, std::cbrt(cells / max_cells));
  }

  bond_grid.side = ivec3(static_cast<int>(bond_grid.slab[0].size()), static_cast<int>(bond_grid.slab[1].size()),
                         static_cast<int>(bond_grid.slab[2].size()));
  bond_grid.cells = static_cast<unsigned int>(bond_grid.side.x) * static_cast<unsigned int>(bond_grid.side.y) *
                    static_cast<unsigned int>(bond_grid.side.z);
  bond_grid.frac = vec3(static_cast<float>(1.0 / width));
  if (bond_grid.cells > 1) SetNeighbourList();
}

void CModel::SetNeighbourList() {
  bond_grid.neighbours.clear();
  bond_grid.neighbour_count = 0;
  for (const tvec3& o : neighbor_cells) {
    if (o.x < -1 || o.y < -1 || o.z < -1) continue;
    bond_grid.neighbours.push_back(o);
    ++bond_grid.neighbour_count;
  }
  bond_grid.is_linked_cell = bond_grid.side.y > 2;
}

void CModel::SetCellList() {
  bond_grid.head.assign(bond_grid.cells, -1);
  bond_grid.next.assign(bond_grid.atom_cell.size(), -1);
  // Each chain lists its atoms from the highest index down.
  for (size_t i = 0; i < bond_grid.atom_cell.size(); ++i) {
    const int c = bond_grid.atom_cell[i];
    if (c < 0) continue;
    bond_grid.next[i] = bond_grid.head[c];
    bond_grid.head[c] = static_cast<int>(i);
  }
}

void CModel::FillSearchPositions() {
  const size_t n = std::min(v_real_xyz.size(), v_atom_index.size());
  v_search_xyz.resize(n);
  for (size_t i = 0; i < n; ++i) v_search_xyz[i] = DrawPosition(i);
}

void CModel::EvalLinkedList() {
  if (v_search_xyz.size() != std::min(v_real_xyz.size(), v_atom_index.size())) FillSearchPositions();
  SetCells();
  if (bond_grid.cells < 2) return;
  SetCellList();
  bond_grid.is_linked_list = true;
}

void CModel::EvalAtomicBonds() {
  const size_t n = std::min(v_real_xyz.size(), v_atom_index.size());
  i_number_of_bonds = 0;
  m_bond_indices.Clear();
  ++u_generation;
  try {
    FindConformations();
    // Room for 15 bonds per atom is reserved, not filled: zeroing it would
    // cost more than the search on a large structure, and only the pages the
    // bonds use are ever touched. A structure with more bonds grows the arrays.
    m_bond_indices.Reserve(n, bonds_per_atom * n);
    PreferHugePages(m_bond_indices.Seconds());
    FillSearchPositions();
    SearchBonds();
    m_bond_indices.Finish(n);
    i_number_of_bonds = static_cast<unsigned int>(m_bond_indices.size());
    SearchBondsAcrossCell();
  } catch (const std::bad_alloc&) {
    // Too big to search in the memory there is: show the atoms without bonds.
    i_number_of_bonds = 0;
    m_bond_indices.Release();
    std::vector<unsigned int>().swap(v_drawn_index);
    std::vector<char>().swap(v_atom_altloc);
    u_left_out = 0;
    m_wrap_bonds.clear();
    m_wrap_shifts.clear();
  }
  ReleaseCellLists();
  is_bond_eval = true;
}

void CModel::ReleaseCellLists() {
  // Every search builds the grid afresh (the atoms may have moved since), so
  // its per-atom lists, two ints an atom, are given back between searches.
  std::vector<int>().swap(bond_grid.atom_cell);
  std::vector<int>().swap(bond_grid.next);
  std::vector<int>().swap(bond_grid.head);
  std::vector<vec3>().swap(v_search_xyz);
  bond_grid.is_linked_list = false;
}

void CModel::SearchBonds() {
  if (!bond_grid.is_linked_list) EvalLinkedList();
  const size_t n = v_search_xyz.size();  // filled by EvalAtomicBonds
  const bool grid = bond_grid.is_linked_list && bond_grid.cells > 8 && bond_grid.atom_cell.size() == n &&
                    bond_grid.head.size() == bond_grid.cells && bond_grid.next.size() == n;

  // Atoms of a conformation not shown take no part, and atoms of two
  // different alternate locations are never bonded: not with every one
  // shown, nor where two residues show different ones (a water of B beside
  // a side chain of A stands where B's side chain would be).
  const std::vector<unsigned int>& element = DrawnIndex();
  const char* const altloc = v_atom_altloc.empty() ? nullptr : v_atom_altloc.data();
  // ak: atom k's alternate location, ' ' for none (and for every atom of a
  // structure without them), tested first since it is mostly blank.
  auto test_pair = [&](unsigned int k, unsigned int j, const vec3& pk, float rk, char ak) {
    if (ak != ' ' && altloc[j] != ak && altloc[j] != ' ') return;
    const vec3& pj = v_search_xyz[j];
    const float d2 = SquaredDistance(pk, pj);
    if (d2 <= BondLimit(rk, atom_rgbs[v_atom_index[j]].w) && static_cast<double>(d2) > min_bond_length2)
      m_bond_indices.Add(k, j);
  };

  for (size_t k = 0; k + 1 < n; ++k) {
    const vec3 pk = v_search_xyz[k];
    if (!TakesPart(element[k], pk)) continue;
    const float rk = atom_rgbs[v_atom_index[k]].w;
    const unsigned int uk = static_cast<unsigned int>(k);
    const char ak = altloc ? altloc[k] : ' ';
    if (!grid) {
      for (size_t j = k + 1; j < n; ++j)
        if (TakesPart(element[j], v_search_xyz[j])) test_pair(uk, static_cast<unsigned int>(j), pk, rk, ak);
      continue;
    }
    // Grid columns of the atom's neighbours along each axis for the offsets
    // -1, 0, +1; -1 where that slab holds no atom or lies outside the grid.
    // The grid does not wrap, so every offset names a different cell.
    const int c = bond_grid.atom_cell[k];
    if (c < 0) continue;  // a grid built before the atom moved to a finite place
    const int own[3] = {c % bond_grid.side.x, (c / bond_grid.side.x) % bond_grid.side.y,
                        c / (bond_grid.side.x * bond_grid.side.y)};
    int next[3][3];
    for (int a = 0; a < 3; ++a) {
      const std::vector<int>& slabs = bond_grid.slab[a];
      const int col = own[a];
      next[a][0] = (col > 0 && slabs[col - 1] == slabs[col] - 1) ? col - 1 : -1;
      next[a][1] = col;
      next[a][2] = (col + 1 < static_cast<int>(slabs.size()) && slabs[col + 1] == slabs[col] + 1) ? col + 1 : -1;
    }
    for (int t = 0; t < bond_grid.neighbour_count; ++t) {
      const tvec3& o = bond_grid.neighbours[t];
      const int cx = next[0][o.x + 1], cy = next[1][o.y + 1], cz = next[2][o.z + 1];
      if (cx < 0 || cy < 0 || cz < 0) continue;
      const int cell = (cz * bond_grid.side.y + cy) * bond_grid.side.x + cx;
      // Chains run from the highest index down: past k only lower ones follow.
      for (int j = bond_grid.head[cell]; j > static_cast<int>(k); j = bond_grid.next[j])
        test_pair(uk, static_cast<unsigned int>(j), pk, rk, ak);
    }
  }
}
