/*
 * Stores each distinct text once and gives out its index in texts_ as the number rows hold; ids_
 * is the reverse lookup, so the two must change together.
 */
#include "atom_sites.h"

#include <algorithm>

std::uint32_t AtomSites::Intern(std::string_view text) {
  if (text.empty()) return 0;
  auto it = ids_.find(text);
  if (it != ids_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(texts_.size());
  texts_.emplace_back(text);
  ids_.emplace(std::string(text), id);
  return id;
}

const std::string& AtomSites::Text(std::uint32_t id) const { return id < texts_.size() ? texts_[id] : texts_[0]; }

void AtomSites::Clear() {
  rows.clear();
  // Slot 0 must exist: Text falls back on it for unknown numbers, and Intern then gives the next
  // new text number 1.
  texts_.assign(1, std::string());
  ids_.clear();
}

AtomSites AtomSites::Pick(const AtomSites& from, const std::vector<unsigned int>& records) {
  AtomSites out;
  // Texts keep their numbers, so rows are copied as they are.
  out.texts_ = from.texts_;
  out.ids_ = from.ids_;
  out.rows.reserve(records.size());
  for (unsigned int k : records) {
    const AtomSite* s = from.At(k);
    // The blank row keeps out.rows the same length and order as records.
    out.rows.push_back(s ? *s : AtomSite());
  }
  return out;
}

bool AtomSites::HasAltlocs() const {
  return std::any_of(rows.begin(), rows.end(), [](const AtomSite& s) { return s.altloc != ' '; });
}
