// Element tables and the symbol lookup.
#include <gtest/gtest.h>

#include <algorithm>  // for find
#include <cmath>      // for lround
#include <iterator>   // for begin, end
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
  EXPECT_EQ(atom_rgbs[25].w, 1.37f);
  EXPECT_EQ(atom_rgbs[109].w, 0.4f);
  EXPECT_EQ(atom_rgbs[1].w, 1.6f);
  for (unsigned int e = 0; e < periodic_table_atoms; ++e) EXPECT_GT(atom_rgbs[e].w, 0.0f) << symbol[e];
}

namespace {

// An element's colour as 0xRRGGBB, each channel rounded to a byte.
unsigned int Hex(unsigned int e) {
  unsigned int hex = 0;
  for (int i = 0; i < 3; ++i) hex = hex << 8 | static_cast<unsigned int>(std::lround(atom_rgbs[e][i] * 255.0f));
  return hex;
}

// Column (1-18) and row of an element's button in the picker: rows 1-7 are
// the periods, 9 and 10 the lanthanides and the actinides.
glm::ivec2 Cell(unsigned int e) {
  const glm::vec2 p = ptable_position[e];
  return {static_cast<int>(p.x - 7.0f) / 30 + 1, static_cast<int>(p.y - 30.0f) / 20 + 1};
}

}  // namespace

TEST(Elements, ColoursAreJmols) {
  const struct {
    unsigned int element;
    unsigned int hex;
  } cases[] = {{0, 0xFFFFFF},  {5, 0x909090},  {6, 0x3050F8},  {7, 0xFF0D0D}, {15, 0xFFFF30},
               {25, 0xE06633}, {28, 0xC88033}, {78, 0xFFD123}, {21, 0xBFC2C7}};
  for (const auto& c : cases)
    EXPECT_EQ(Hex(c.element), c.hex) << symbol[c.element] << std::hex << " " << Hex(c.element);
  for (unsigned int e = 0; e < periodic_table_atoms; ++e)
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(atom_rgbs[e][i] >= 0.0f && atom_rgbs[e][i] <= 1.0f) << symbol[e];
}

TEST(Elements, NeighboursInThePeriodicTableDifferInColour) {
  const unsigned int elements = periodic_table_atoms - 1;  // not the dummy
  const unsigned int noble[] = {1, 9, 17, 35, 53, 85};     // each ends a period
  int pairs = 0;
  for (unsigned int a = 0; a < elements; ++a) {
    // The next element in the same period (La, Ce ... Lu, Hf in period 6).
    if (a + 1 < elements && std::find(std::begin(noble), std::end(noble), a) == std::end(noble)) {
      EXPECT_NE(atom_rgbs[a], atom_rgbs[a + 1]) << symbol[a] << " " << symbol[a + 1];
      ++pairs;
    }
    // The element below in the same group (or f-block column).
    for (unsigned int b = 0; b < elements; ++b) {
      if (Cell(b) != Cell(a) + glm::ivec2(0, 1)) continue;
      EXPECT_NE(atom_rgbs[a], atom_rgbs[b]) << symbol[a] << " over " << symbol[b];
      ++pairs;
    }
  }
  // Every pair was looked at: 108 in a row less the six breaks, 63 down the
  // groups of periods 1-7 and 14 down the f-block.
  EXPECT_EQ(pairs, 102 + 63 + 14);
}

TEST(Elements, TextOverAColourIsBlackOrWhiteByContrast) {
  EXPECT_FLOAT_EQ(RelativeLuminance(glm::vec3(1.0f)), 1.0f);
  EXPECT_FLOAT_EQ(RelativeLuminance(glm::vec3(0.0f)), 0.0f);
  EXPECT_NEAR(RelativeLuminance(glm::vec3(0.0f, 1.0f, 0.0f)), 0.7152f, 1e-6f);
  EXPECT_NEAR(RelativeLuminance(glm::vec3(0.5f)), 0.2140f, 1e-4f);
  const glm::vec3 black(0.0f), white(1.0f);
  const struct {
    const char* what;
    glm::vec3 colour, text;
  } cases[] = {
      {"hydrogen", glm::vec3(atom_rgbs[0]), black},
      {"carbon", glm::vec3(atom_rgbs[5]), black},
      {"nitrogen", glm::vec3(atom_rgbs[6]), white},
      {"oxygen", glm::vec3(atom_rgbs[7]), black},
      {"sulfur", glm::vec3(atom_rgbs[15]), black},
      {"copper", glm::vec3(atom_rgbs[28]), black},
      {"iodine", glm::vec3(atom_rgbs[52]), white},
      {"osmium", glm::vec3(atom_rgbs[75]), white},
      {"lead", glm::vec3(atom_rgbs[81]), white},
      // Either side of the luminance where both contrast ratios are equal
      // (0.179, a grey of 0.462).
      {"grey 0.47", glm::vec3(0.47f), black},
      {"grey 0.45", glm::vec3(0.45f), white},
      // Brighter than white, as the picked atom is drawn.
      {"orange beyond 1", glm::vec3(1.5f, 0.75f, 0.45f), black},
  };
  for (const auto& c : cases) EXPECT_EQ(ContrastingText(c.colour), c.text) << c.what;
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
