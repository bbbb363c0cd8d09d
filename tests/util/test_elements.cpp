// Element tables and the symbol lookup.
#include <gtest/gtest.h>

#include <string>

#include "elements.h"

TEST(Elements, LookupCases) {
  // Five cases to a row.
  // clang-format off
  const struct {
    const char* text;
    unsigned int element;
  } cases[] = {
      {"H", 0},     {"h", 0},     {"He", 1},    {"HE", 1},   {"he", 1},
      {"Hx", 0},    {"CL", 16},   {"C", 5},     {"C1", 5},   {"C01", 5},
      {"Co", 26},   {"Cx", 5},    {"Xe", 53},   {"X", 109},  {"Xq", 109},
      {"Mt", 108},  {"Np", 92},   {"N", 6},     {"OW", 7},   {"Fe2+", 25},
      {"F5", 8},    {"ca", 19},   {"U", 91},    {"W", 73},   {"Y", 38},
      // Deuterium reads as hydrogen; real D* symbols keep their element.
      {"D", 0},     {"d", 0},     {"D1", 0},    {"D'", 0},   {"Db", 104},
      {"DB", 104},  {"Dy", 65},   {"dy", 65},   {"Ds", 109},
      // Nothing to match: the dummy, which still indexes every table.
      {"", 109},    {"Q", 109},   {"Zz", 109},  {"1", 109},  {" H", 109},
      {"\xc3\xa9", 109},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(GetAtomIndex(c.text), c.element) << "text \"" << c.text << "\"";
}

TEST(Elements, LookupLeavesCallerTextAlone) {
  std::string text = "fE";
  EXPECT_EQ(GetAtomIndex(text), 25u);
  EXPECT_EQ(text, "fE");
}

TEST(Elements, EverySymbolLooksUpItself) {
  for (unsigned int e = 0; e < periodic_table_atoms; ++e) {
    EXPECT_EQ(GetAtomIndex(symbol[e]), e) << symbol[e];
    EXPECT_EQ(symbol_t[e], symbol[e].size()) << symbol[e];
  }
}

TEST(Elements, SortedTableMatchesSymbols) {
  for (unsigned int k = 0; k < periodic_table_atoms; ++k) {
    ASSERT_LT(atom_index[k], periodic_table_atoms);
    EXPECT_EQ(symbol[atom_index[k]], symbol_sorted[k]) << "position " << k;
    EXPECT_EQ(symbol_sorted[k].size(), k < 95 ? 2u : 1u) << "position " << k;
  }
}

TEST(Elements, SpotValues) {
  EXPECT_EQ(symbol[109], "X");
  EXPECT_EQ(name[109], "dummy");
  EXPECT_EQ(name[12], "Aluminium");
  EXPECT_EQ(name[54], "Caesium");
  EXPECT_EQ(name[15], "Sulfur");
  EXPECT_EQ(name[108], "Meitnerium");
  EXPECT_EQ(atom_rgbs[25], glm::vec4(0.52f, 0.58f, 0.65f, 1.37f));
  EXPECT_EQ(atom_rgbs[109], glm::vec4(1.0f, 0.2f, 0.1f, 0.4f));
  EXPECT_EQ(atom_rgbs[1], glm::vec4(silver[0], silver[1], silver[2], 1.6f));
  for (unsigned int e = 0; e < periodic_table_atoms; ++e) EXPECT_GT(atom_rgbs[e].w, 0.0f) << symbol[e];
}

TEST(Elements, PeriodicTablePositions) {
  const auto at = [](int column, int row) { return glm::vec2(7 + 30 * (column - 1), 30 + 20 * (row - 1)); };
  EXPECT_EQ(ptable_position[0], at(1, 1));      // H
  EXPECT_EQ(ptable_position[1], at(18, 1));     // He
  EXPECT_EQ(ptable_position[56], at(3, 6));     // La
  EXPECT_EQ(ptable_position[57], at(5, 9));     // Ce
  EXPECT_EQ(ptable_position[70], at(18, 9));    // Lu
  EXPECT_EQ(ptable_position[71], at(4, 6));     // Hf
  EXPECT_EQ(ptable_position[88], at(3, 7));     // Ac
  EXPECT_EQ(ptable_position[102], at(18, 10));  // Lr
  EXPECT_EQ(ptable_position[108], at(9, 7));    // Mt
  EXPECT_EQ(ptable_position[109], at(1, 10));   // X
  for (int e = 110; e <= 117; ++e) EXPECT_EQ(ptable_position[e], at(11 + e - 110, 7));
  EXPECT_EQ(ptable_position[118], at(1, 7));
  // No two elements share a button.
  for (unsigned int a = 0; a < periodic_table_atoms; ++a)
    for (unsigned int b = a + 1; b < periodic_table_atoms; ++b)
      EXPECT_NE(ptable_position[a], ptable_position[b]) << symbol[a] << " " << symbol[b];
}
