#include "selection.h"

#include <algorithm>
#include <functional>

void CSelection::Reset(size_t atoms) {
  hidden_.assign(atoms, false);
  flags_.assign(atoms, false);
  order_.clear();
  picked_ = -1;
}

void CSelection::Clear() {
  flags_.assign(hidden_.size(), false);
  order_.clear();
  picked_ = -1;
}

void CSelection::Pick(int atom, size_t atoms, bool ctrl, bool context, ivec3 image) {
  hidden_.resize(atoms, false);
  flags_.resize(atoms, false);
  if (atom < 0 || static_cast<size_t>(atom) >= atoms) {
    if (context)
      Unpick();
    else if (!ctrl)
      Clear();
    return;
  }
  const unsigned int n = static_cast<unsigned int>(atom);
  if (ctrl) {
    flags_[n] = !flags_[n];
    if (!flags_[n]) {
      order_.erase(std::remove_if(order_.begin(), order_.end(), [n](const Copy& c) { return c.atom == n; }),
                   order_.end());
      if (picked_ == atom) Unpick();
      return;
    }
    order_.push_back({n, image});
  } else if (!(context && flags_[n])) {
    flags_.assign(atoms, false);
    flags_[n] = true;
    order_.assign(1, {n, image});
  }
  picked_ = atom;
}

std::vector<unsigned int> CSelection::Sorted() const {
  std::vector<unsigned int> atoms;
  for (size_t i = 0; i < flags_.size(); ++i)
    if (flags_[i]) atoms.push_back(static_cast<unsigned int>(i));
  return atoms;
}

std::vector<bool> CSelection::ToDelete() const {
  std::vector<bool> gone = flags_;
  if (picked_ >= 0 && static_cast<size_t>(picked_) < gone.size()) gone[static_cast<size_t>(picked_)] = true;
  return gone;
}

void CSelection::EraseAtoms(const std::vector<bool>& gone, size_t atoms) {
  const size_t n = atoms;
  flags_.resize(n, false);
  hidden_.resize(n, false);
  // The new number of every atom that stays, -1 for one that went.
  std::vector<long long> renumber(n, -1);
  long long kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (i >= gone.size() || !gone[i]) renumber[i] = kept++;
  auto shrink = [&](std::vector<bool>& v) {
    std::vector<bool> out;
    for (size_t i = 0; i < n; ++i)
      if (renumber[i] >= 0) out.push_back(v[i]);
    v.swap(out);
  };
  shrink(flags_);
  shrink(hidden_);
  std::vector<Copy> order;
  for (const Copy& c : order_)
    if (c.atom < n && renumber[c.atom] >= 0) order.push_back({static_cast<unsigned int>(renumber[c.atom]), c.image});
  order_.swap(order);
  if (picked_ >= 0)
    picked_ = static_cast<size_t>(picked_) < n ? static_cast<int>(renumber[static_cast<size_t>(picked_)]) : -1;
}

void CSelection::RestoreAtoms(const std::vector<unsigned int>& restored) {
  const size_t total = hidden_.size() + restored.size();
  std::vector<bool> hidden(total, false);
  size_t from = 0, back = 0;
  for (size_t to = 0; to < total; ++to) {
    if (back < restored.size() && restored[back] == to)
      ++back;
    else if (from < hidden_.size())
      hidden[to] = hidden_[from++];
  }
  hidden_.swap(hidden);
  Clear();
}

size_t CSelection::Key() const {
  const size_t key = std::hash<std::vector<bool>>()(flags_);
  const size_t pick = std::hash<long long>()(static_cast<long long>(picked_) * 2 + (picked_ >= 0 ? 1 : 0));
  return key ^ (pick + 0x9e3779b97f4a7c15ull + (key << 6) + (key >> 2));
}
