// Which conformation of a structure with alternate locations is shown.
// Only the atoms that have an alternate location are looked at further, so
// a structure without any costs one pass over its records and no memory.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cmodel.h"
#include "elements.h"

static_assert(CModel::left_out_element == periodic_table_atoms, "an atom left out has no element");

namespace {

// A residue as the records name it.
struct ResidueKey {
  std::uint32_t chain, name;
  int number;
  char insertion;
  bool operator==(const ResidueKey& o) const {
    return chain == o.chain && name == o.name && number == o.number && insertion == o.insertion;
  }
};

struct ResidueHash {
  size_t operator()(const ResidueKey& k) const {
    std::uint64_t h = (static_cast<std::uint64_t>(k.chain) << 32) ^ k.name;
    h = h * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.number)) << 8) ^
        static_cast<unsigned char>(k.insertion);
    return static_cast<size_t>(h * 0xBF58476D1CE4E5B9ull >> 16);
  }
};

// The alternate locations one residue has, in the order its atoms give
// them, each with the highest occupancy of its atoms.
struct ResidueLocations {
  std::vector<std::pair<char, float>> locations;
  char shown = ' ';
};

}  // namespace

void CModel::ShowAllAltlocs(bool all) {
  if (all == is_all_altlocs) return;
  is_all_altlocs = all;
  if (v_atom_altloc.empty()) return;  // nothing changes on screen
  RefreshAfterEdit();
}

void CModel::FindConformations() {
  const size_t n = std::min(v_real_xyz.size(), v_atom_index.size());
  u_left_out = 0;
  std::vector<unsigned int>().swap(v_drawn_index);
  std::vector<char>().swap(v_atom_altloc);
  const AtomSites* sites = Sites();
  if (!sites || !sites->HasAltlocs()) return;
  auto site = [&](size_t u) -> const AtomSite* {
    return sites->At(v_atom_origin.empty() ? u : (u < v_atom_origin.size() ? v_atom_origin[u] : ~0u));
  };

  // Each atom's alternate location, and the first one of the file: of its
  // records, not of the atoms left, so that deleting atoms of one residue
  // never turns another to a different conformation.
  std::vector<char> altloc(n, ' ');
  size_t with = 0;
  for (size_t u = 0; u < n; ++u) {
    const AtomSite* s = site(u);
    if (!s || s->altloc == ' ') continue;
    altloc[u] = s->altloc;
    ++with;
  }
  char first = ' ';
  for (const AtomSite& s : sites->rows)
    if ((first = s.altloc) != ' ') break;
  if (with == 0) return;  // the atoms that had one were deleted
  v_atom_altloc.swap(altloc);
  if (is_all_altlocs) return;

  // The residues of the atoms with an alternate location, and each such
  // atom's residue.
  std::unordered_map<ResidueKey, unsigned int, ResidueHash> residue_of;
  std::vector<ResidueLocations> residues;
  std::vector<unsigned int> atom_residue;
  atom_residue.reserve(with);
  ResidueKey last_key{0, 0, 0, ' '};
  unsigned int last = 0;
  for (size_t u = 0; u < n; ++u) {
    const char a = v_atom_altloc[u];
    if (a == ' ') continue;
    const AtomSite* s = site(u);
    const ResidueKey key{s->chain, s->residue_name, s->residue_number, s->insertion};
    // A residue's atoms mostly come one after the other: the map is asked
    // only when the residue changes.
    if (residues.empty() || !(key == last_key)) {
      const auto found = residue_of.emplace(key, static_cast<unsigned int>(residues.size()));
      if (found.second) residues.emplace_back();
      last = found.first->second;
      last_key = key;
    }
    const unsigned int r = last;
    atom_residue.push_back(r);
    auto& locations = residues[r].locations;
    auto it = std::find_if(locations.begin(), locations.end(), [a](const auto& l) { return l.first == a; });
    if (it == locations.end())
      locations.emplace_back(a, s->occupancy);
    else
      it->second = std::max(it->second, s->occupancy);
  }
  for (ResidueLocations& r : residues) {
    const auto& l = r.locations;
    const bool has_first = std::any_of(l.begin(), l.end(), [first](const auto& p) { return p.first == first; });
    if (has_first) {
      r.shown = first;
      continue;
    }
    // The first of the highest occupancy; a NaN never wins.
    auto occupancy = [](float o) { return std::isnan(o) ? -1.0f : o; };
    auto best = l.begin();
    for (auto it = l.begin(); it != l.end(); ++it)
      if (occupancy(it->second) > occupancy(best->second)) best = it;
    r.shown = best->first;
  }

  size_t k = 0;
  for (size_t u = 0; u < n; ++u) {
    const char a = v_atom_altloc[u];
    if (a == ' ') continue;
    if (a == residues[atom_residue[k++]].shown) continue;
    if (v_drawn_index.empty())
      v_drawn_index.assign(v_atom_index.begin(), v_atom_index.begin() + static_cast<std::ptrdiff_t>(n));
    v_drawn_index[u] = left_out_element;
    ++u_left_out;
  }
  // What is no longer shown cannot stay selected (nor be measured).
  bool selected_out = selection.HasPicked() && IsLeftOut(static_cast<size_t>(selection.Picked()));
  for (const CSelection::Copy& c : selection.Order()) selected_out = selected_out || IsLeftOut(c.atom);
  if (selected_out) selection.Clear();
}
