// Whole numbers as users type them: range-checked, never wrapped.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "text_io.h"

TEST(ParseIntegerInRange, WholeDigitsWithinTheRangeOnly) {
  const struct {
    const char* text;
    long long min, max;
    bool ok;
    long long value;
  } cases[] = {
      {"0", 0, 10, true, 0},
      {"10", 0, 10, true, 10},
      {"007", 0, 10, true, 7},
      {"11", 0, 10, false, 0},
      {"-1", 0, 10, false, 0},
      {"-0", 0, 10, false, 0},  // no sign where negatives are out of range
      {"-5", -9, 9, true, -5},
      {"-10", -9, 9, false, 0},
      {"+1", 0, 10, false, 0},
      {" 1", 0, 10, false, 0},
      {"1 ", 0, 10, false, 0},
      {"1x", 0, 10, false, 0},
      {"", 0, 10, false, 0},
      {"-", -9, 9, false, 0},
      {"9223372036854775807", 0, LLONG_MAX, true, LLONG_MAX},
      {"9223372036854775808", 0, LLONG_MAX, false, 0},   // one past long long
      {"18446744073709551617", 0, LLONG_MAX, false, 0},  // wraps to 1 in 64 bits
      {"4294967297", 1, 100, false, 0},                  // wraps to 1 in 32 bits
  };
  for (const auto& c : cases) {
    long long v = -42;
    EXPECT_EQ(vornio::ParseIntegerInRange(c.text, c.min, c.max, v), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(v, c.ok ? c.value : -42) << '"' << c.text << '"';
  }
}

TEST(ParseIntegerList, ExactlyTheCountAskedFor) {
  int n[3] = {0, 0, 0};
  ASSERT_TRUE(vornio::ParseIntegerList("2,3,100", ',', 1, 100, n, 3));
  EXPECT_EQ(n[0], 2);
  EXPECT_EQ(n[1], 3);
  EXPECT_EQ(n[2], 100);
  for (const char* bad :
       {"2,3", "2,3,4,", "2,3,4,5", ",2,3", "2,,3", "2,3,101", "0,1,1", "4294967297,1,1", "2, 3,4", "2,3,4\n", ""}) {
    int m[3] = {7, 7, 7};
    EXPECT_FALSE(vornio::ParseIntegerList(bad, ',', 1, 100, m, 3)) << '"' << bad << '"';
    EXPECT_EQ(m[0], 7) << "written although refused: " << bad;
  }
}
