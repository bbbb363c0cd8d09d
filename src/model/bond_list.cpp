// Bonds kept by first atom: filled in that order, as the bond search finds
// them, so each bond is a single number and each atom's bonds are a range.
#include "bond_list.h"

#include <algorithm>

void BondList::Clear() {
  begin_.clear();
  second_.clear();
}

void BondList::Release() {
  std::vector<uint32_t>().swap(begin_);
  std::vector<uint32_t>().swap(second_);
}

void BondList::Reserve(size_t atoms, size_t bonds) {
  begin_.reserve(atoms + 1);
  second_.reserve(bonds);
}

bool BondList::Add(uint32_t first, uint32_t second) {
  // begin_ runs up to the last first atom so far.
  if (!begin_.empty() && first < begin_.size() - 1) return false;
  const uint32_t at = static_cast<uint32_t>(second_.size());
  second_.push_back(second);
  if (begin_.size() <= first) begin_.resize(static_cast<size_t>(first) + 1, at);
  return true;
}

bool BondList::Finish(size_t atoms) {
  if (begin_.size() > atoms) {
    Clear();
    begin_.assign(atoms + 1, 0);
    return false;
  }
  begin_.resize(atoms + 1, static_cast<uint32_t>(second_.size()));
  return true;
}

uint32_t BondList::First(size_t bond) const {
  // The last atom whose bonds begin at or before `bond`.
  const auto after = std::upper_bound(begin_.begin(), begin_.end(), static_cast<uint32_t>(bond));
  return static_cast<uint32_t>(after - begin_.begin() - 1);
}
