// Bonds kept by first atom: each atom's range, each bond's two atoms and the
// order they were found in, and the orders and atoms a list refuses.
#include <vector>

#include <gtest/gtest.h>

#include "bond_list.h"

namespace {

using glm::uvec2;

TEST(BondListTest, GivesBackEveryBondByFirstAtom) {
  // Atoms 0, 2 and 5 have no bonds; 6 is the last atom; the second atoms
  // come in the order found, not sorted.
  const std::vector<uvec2> found = {{1, 4}, {1, 3}, {3, 4}, {3, 6}, {3, 5}, {4, 6}};
  BondList list;
  list.Reserve(7, 100);
  for (const uvec2& b : found) ASSERT_TRUE(list.Add(b.x, b.y));
  ASSERT_TRUE(list.Finish(7));
  ASSERT_EQ(list.size(), found.size());
  EXPECT_EQ(list.Atoms(), 7u);
  EXPECT_GE(list.capacity(), 100u);
  for (size_t k = 0; k < found.size(); ++k) EXPECT_EQ(list[k], found[k]) << "bond " << k;
  const std::vector<std::pair<uint32_t, uint32_t>> ranges = {{0, 0}, {0, 2}, {2, 2}, {2, 5}, {5, 6}, {6, 6}, {6, 6}};
  for (uint32_t a = 0; a < 7; ++a) {
    EXPECT_EQ(list.Begin(a), ranges[a].first) << "atom " << a;
    EXPECT_EQ(list.End(a), ranges[a].second) << "atom " << a;
  }
  std::vector<uvec2> walked;
  list.ForEach([&](uint32_t a, uint32_t b) { walked.emplace_back(a, b); });
  EXPECT_EQ(walked, found);

  // A first atom below the last one's is refused and changes nothing.
  BondList out_of_order;
  ASSERT_TRUE(out_of_order.Add(2, 3));
  EXPECT_FALSE(out_of_order.Add(1, 3));
  EXPECT_TRUE(out_of_order.Add(2, 4));
  ASSERT_TRUE(out_of_order.Finish(5));
  EXPECT_EQ(out_of_order.size(), 2u);

  // A bond from an atom past those the list is finished over empties it.
  BondList past;
  ASSERT_TRUE(past.Add(4, 5));
  EXPECT_FALSE(past.Finish(3));
  EXPECT_TRUE(past.empty());
  EXPECT_EQ(past.Atoms(), 3u);
  EXPECT_EQ(past.Begin(2), past.End(2));

  // No bonds at all: every atom's range is empty.
  BondList none;
  ASSERT_TRUE(none.Finish(4));
  for (uint32_t a = 0; a < 4; ++a) EXPECT_EQ(none.Begin(a), none.End(a));
}

}  // namespace
