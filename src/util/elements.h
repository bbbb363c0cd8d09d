// Constant facts about the chemical elements, indexed by element number
// (atomic number - 1; 109 is the dummy "X"), and the symbol lookup.
#pragma once

#include <cctype>   // for toupper, tolower
#include <cmath>    // for pow
#include <cstddef>  // for size_t
#include <string>

#include <glm/glm.hpp>

constexpr unsigned int periodic_table_atoms = 110;

// The tables are laid out by hand, ten or one element to a row.
// clang-format off
// Element symbols by element number.
inline const std::string symbol[] = {
    "H", "He", "Li", "Be", "B", "C", "N", "O", "F", "Ne",
    "Na", "Mg", "Al", "Si", "P", "S", "Cl", "Ar", "K", "Ca",
    "Sc", "Ti", "V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y", "Zr",
    "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn",
    "Sb", "Te", "I", "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb",
    "Lu", "Hf", "Ta", "W", "Re", "Os", "Ir", "Pt", "Au", "Hg",
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U", "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm",
    "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "X"};
static_assert(sizeof(symbol) / sizeof(symbol[0]) == periodic_table_atoms);

// Lookup order: the two-letter symbols first (ascending element number), then
// the one-letter ones, last "X", so that "Co" is found before "C".
inline const std::string symbol_sorted[] = {
    "He", "Li", "Be", "Ne", "Na", "Mg", "Al", "Si", "Cl", "Ar",
    "Ca", "Sc", "Ti", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Zr", "Nb",
    "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb",
    "Te", "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm",
    "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf",
    "Ta", "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi",
    "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "Np", "Pu",
    "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf",
    "Db", "Sg", "Bh", "Hs", "Mt", "H", "B", "C", "N", "O",
    "F", "P", "S", "K", "V", "Y", "I", "W", "U", "X"};
static_assert(sizeof(symbol_sorted) / sizeof(symbol_sorted[0]) == periodic_table_atoms);

// Length of each entry of `symbol`.
constexpr size_t symbol_t[] = {
    1, 2, 2, 2, 1, 1, 1, 1, 1, 2,
    2, 2, 2, 2, 1, 1, 2, 2, 1, 2,
    2, 2, 1, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 1, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 1, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 1, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 1};
static_assert(sizeof(symbol_t) / sizeof(symbol_t[0]) == periodic_table_atoms);

// Element number of each entry of `symbol_sorted`.
constexpr unsigned int atom_index[] = {
    1, 2, 3, 9, 10, 11, 12, 13, 16, 17,
    19, 20, 21, 23, 24, 25, 26, 27, 28, 29,
    30, 31, 32, 33, 34, 35, 36, 37, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
    51, 53, 54, 55, 56, 57, 58, 59, 60, 61,
    62, 63, 64, 65, 66, 67, 68, 69, 70, 71,
    72, 74, 75, 76, 77, 78, 79, 80, 81, 82,
    83, 84, 85, 86, 87, 88, 89, 90, 92, 93,
    94, 95, 96, 97, 98, 99, 100, 101, 102, 103,
    104, 105, 106, 107, 108, 0, 4, 5, 6, 7,
    8, 14, 15, 18, 22, 38, 52, 73, 91, 109};
static_assert(sizeof(atom_index) / sizeof(atom_index[0]) == periodic_table_atoms);

// Positions 0-94 of `symbol_sorted` hold two-letter symbols, 95-109 one-letter.
constexpr unsigned int first_one_letter_symbol = 95;

// An element's row of `atom_rgbs`: the colour as 0xRRGGBB (sRGB) and the
// radius.
constexpr glm::vec4 Rgb(unsigned int hex, float radius) {
  return {static_cast<float>((hex >> 16) & 0xFFu) / 255.0f, static_cast<float>((hex >> 8) & 0xFFu) / 255.0f,
          static_cast<float>(hex & 0xFFu) / 255.0f, radius};
}

// Red, green, blue (0-1) and the radius in the unit of the coordinates
// (Angstrom). The radius scales the drawn sphere and, summed over a pair,
// the bond length.
// The colours are Jmol's CPK colours (the "Jmol colors" table published
// with Jmol, jmol.sourceforge.net/jscolors), H to Mt; the dummy X takes
// Jmol's colour for its unknown element 0, deep pink (0xFF1493).
inline const glm::vec4 atom_rgbs[] = {
    /*H*/ Rgb(0xFFFFFF, 0.46f),
    /*He*/ Rgb(0xD9FFFF, 1.6f),
    /*Li*/ Rgb(0xCC80FF, 0.68f),
    /*Be*/ Rgb(0xC2FF00, 0.35f),
    /*B*/ Rgb(0xFFB5B5, 0.82f),
    /*C*/ Rgb(0x909090, 0.85f),
    /*N*/ Rgb(0x3050F8, 0.75f),
    /*O*/ Rgb(0xFF0D0D, 0.74f),
    /*F*/ Rgb(0x90E050, 0.72f),
    /*Ne*/ Rgb(0xB3E3F5, 1.12f),
    /*Na*/ Rgb(0xAB5CF2, 1.54f),
    /*Mg*/ Rgb(0x8AFF00, 1.37f),
    /*Al*/ Rgb(0xBFA6A6, 1.33f),
    /*Si*/ Rgb(0xF0C8A0, 1.17f),
    /*P*/ Rgb(0xFF8000, 1.06f),
    /*S*/ Rgb(0xFFFF30, 1.02f),
    /*Cl*/ Rgb(0x1FF01F, 0.99f),
    /*Ar*/ Rgb(0x80D1E3, 1.54f),
    /*K*/ Rgb(0x8F40D4, 1.33f),
    /*Ca*/ Rgb(0x3DFF00, 1.74f),
    /*Sc*/ Rgb(0xE6E6E6, 1.91f),
    /*Ti*/ Rgb(0xBFC2C7, 1.63f),
    /*V*/ Rgb(0xA6A6AB, 1.61f),
    /*Cr*/ Rgb(0x8A99C7, 1.55f),
    /*Mn*/ Rgb(0x9C7AC7, 1.42f),
    /*Fe*/ Rgb(0xE06633, 1.37f),
    /*Co*/ Rgb(0xF090A0, 1.55f),
    /*Ni*/ Rgb(0x50D050, 1.55f),
    /*Cu*/ Rgb(0xC88033, 1.17f),
    /*Zn*/ Rgb(0x7D80B0, 1.47f),
    /*Ga*/ Rgb(0xC28F8F, 1.52f),
    /*Ge*/ Rgb(0x668F8F, 1.53f),
    /*As*/ Rgb(0xBD80E3, 1.55f),
    /*Se*/ Rgb(0xFFA100, 1.46f),
    /*Br*/ Rgb(0xA62929, 1.44f),
    /*Kr*/ Rgb(0x5CB8D1, 1.6f),
    /*Rb*/ Rgb(0x702EB0, 2.78f),
    /*Sr*/ Rgb(0x00FF00, 2.45f),
    /*Y*/ Rgb(0x94FFFF, 2.08f),
    /*Zr*/ Rgb(0x94E0E0, 1.89f),
    /*Nb*/ Rgb(0x73C2C9, 1.73f),
    /*Mo*/ Rgb(0x54B5B5, 1.56f),
    /*Tc*/ Rgb(0x3B9E9E, 1.65f),
    /*Ru*/ Rgb(0x248F8F, 1.63f),
    /*Rh*/ Rgb(0x0A7D8C, 1.65f),
    /*Pd*/ Rgb(0x006985, 1.68f),
    /*Ag*/ Rgb(0xC0C0C0, 1.75f),
    /*Cd*/ Rgb(0xFFD98F, 1.79f),
    /*In*/ Rgb(0xA67573, 1.93f),
    /*Sn*/ Rgb(0x668080, 1.71f),
    /*Sb*/ Rgb(0x9E63B5, 1.75f),
    /*Te*/ Rgb(0xD47A00, 1.73f),
    /*I*/ Rgb(0x940094, 1.63f),
    /*Xe*/ Rgb(0x429EB0, 1.7f),
    /*Cs*/ Rgb(0x57178F, 2.95f),
    /*Ba*/ Rgb(0x00C900, 2.47f),
    /*La*/ Rgb(0x70D4FF, 2.17f),
    /*Ce*/ Rgb(0xFFFFC7, 1.82f),
    /*Pr*/ Rgb(0xD9FFC7, 2.12f),
    /*Nd*/ Rgb(0xC7FFC7, 2.11f),
    /*Pm*/ Rgb(0xA3FFC7, 2.11f),
    /*Sm*/ Rgb(0x8FFFC7, 2.1f),
    /*Eu*/ Rgb(0x61FFC7, 2.29f),
    /*Gd*/ Rgb(0x45FFC7, 2.09f),
    /*Tb*/ Rgb(0x30FFC7, 2.06f),
    /*Dy*/ Rgb(0x1FFFC7, 2.05f),
    /*Ho*/ Rgb(0x00FF9C, 2.04f),
    /*Er*/ Rgb(0x00E675, 2.03f),
    /*Tm*/ Rgb(0x00D452, 2.03f),
    /*Yb*/ Rgb(0x00BF38, 2.24f),
    /*Lu*/ Rgb(0x00AB24, 2.02f),
    /*Hf*/ Rgb(0x4DC2FF, 1.86f),
    /*Ta*/ Rgb(0x4DA6FF, 1.73f),
    /*W*/ Rgb(0x2194D6, 1.58f),
    /*Re*/ Rgb(0x267DAB, 1.67f),
    /*Os*/ Rgb(0x266696, 1.64f),
    /*Ir*/ Rgb(0x175487, 1.66f),
    /*Pt*/ Rgb(0xD0D0E0, 1.69f),
    /*Au*/ Rgb(0xFFD123, 1.74f),
    /*Hg*/ Rgb(0xB8B8D0, 1.8f),
    /*Tl*/ Rgb(0xA6544D, 2.0f),
    /*Pb*/ Rgb(0x575961, 2.05f),
    /*Bi*/ Rgb(0x9E4FB5, 1.85f),
    /*Po*/ Rgb(0xAB5C00, 1.48f),
    /*At*/ Rgb(0x754F45, 5.43f),
    /*Rn*/ Rgb(0x428296, 1.9f),
    /*Fr*/ Rgb(0x420066, 3.15f),
    /*Ra*/ Rgb(0x007D00, 2.52f),
    /*Ac*/ Rgb(0x70ABFA, 2.18f),
    /*Th*/ Rgb(0x00BAFF, 2.1f),
    /*Pa*/ Rgb(0x00A1FF, 1.91f),
    /*U*/ Rgb(0x008FFF, 1.69f),
    /*Np*/ Rgb(0x0080FF, 0.95f),
    /*Pu*/ Rgb(0x006BFF, 1.81f),
    /*Am*/ Rgb(0x545CF2, 1.61f),
    /*Cm*/ Rgb(0x785CE3, 0.91f),
    /*Bk*/ Rgb(0x8A4FE3, 0.9f),
    /*Cf*/ Rgb(0xA136D4, 1.85f),
    /*Es*/ Rgb(0xB31FD4, 2.22f),
    /*Fm*/ Rgb(0xB31FBA, 0.87f),
    /*Md*/ Rgb(0xB30DA6, 0.86f),
    /*No*/ Rgb(0xBD0D87, 0.85f),
    /*Lr*/ Rgb(0xC70066, 0.84f),
    /*Rf*/ Rgb(0xCC0059, 0.84f),
    /*Db*/ Rgb(0xD1004F, 1.85f),
    /*Sg*/ Rgb(0xD90045, 0.84f),
    /*Bh*/ Rgb(0xE00038, 0.84f),
    /*Hs*/ Rgb(0xE6002E, 0.84f),
    /*Mt*/ Rgb(0xEB0026, 0.84f),
    /*X*/ Rgb(0xFF1493, 0.4f)};
static_assert(sizeof(atom_rgbs) / sizeof(atom_rgbs[0]) == periodic_table_atoms);
// clang-format on

// Relative luminance (as WCAG 2 defines it) of an sRGB colour with 0-1
// channels; channels beyond 1 count as 1.
inline float RelativeLuminance(const glm::vec3& c) {
  float l = 0.0f;
  const float weight[3] = {0.2126f, 0.7152f, 0.0722f};
  for (int i = 0; i < 3; ++i) {
    const float v = glm::clamp(c[i], 0.0f, 1.0f);
    l += weight[i] * (v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f));
  }
  return l;
}

// Black or white text over `c`, whichever gives the larger contrast ratio:
// black once the luminance passes sqrt(1.05 * 0.05) - 0.05, about 0.18.
inline glm::vec3 ContrastingText(const glm::vec3& c) {
  const float l = RelativeLuminance(c);
  return (l + 0.05f) * (l + 0.05f) > 1.05f * 0.05f ? glm::vec3(0.0f) : glm::vec3(1.0f);
}

// clang-format off

inline const std::string name[] = {
    /*H*/ "Hydrogen",
    /*He*/ "Helium",
    /*Li*/ "Lithium",
    /*Be*/ "Beryllium",
    /*B*/ "Boron",
    /*C*/ "Carbon",
    /*N*/ "Nitrogen",
    /*O*/ "Oxygen",
    /*F*/ "Fluorine",
    /*Ne*/ "Neon",
    /*Na*/ "Sodium",
    /*Mg*/ "Magnesium",
    /*Al*/ "Aluminium",
    /*Si*/ "Silicon",
    /*P*/ "Phosphorus",
    /*S*/ "Sulfur",
    /*Cl*/ "Chlorine",
    /*Ar*/ "Argon",
    /*K*/ "Potassium",
    /*Ca*/ "Calcium",
    /*Sc*/ "Scandium",
    /*Ti*/ "Titanium",
    /*V*/ "Vanadium",
    /*Cr*/ "Chromium",
    /*Mn*/ "Manganese",
    /*Fe*/ "Iron",
    /*Co*/ "Cobalt",
    /*Ni*/ "Nickel",
    /*Cu*/ "Copper",
    /*Zn*/ "Zinc",
    /*Ga*/ "Gallium",
    /*Ge*/ "Germanium",
    /*As*/ "Arsenic",
    /*Se*/ "Selenium",
    /*Br*/ "Bromine",
    /*Kr*/ "Krypton",
    /*Rb*/ "Rubidium",
    /*Sr*/ "Strontium",
    /*Y*/ "Yttrium",
    /*Zr*/ "Zirconium",
    /*Nb*/ "Niobium",
    /*Mo*/ "Molybdenum",
    /*Tc*/ "Technetium",
    /*Ru*/ "Ruthenium",
    /*Rh*/ "Rhodium",
    /*Pd*/ "Palladium",
    /*Ag*/ "Silver",
    /*Cd*/ "Cadmium",
    /*In*/ "Indium",
    /*Sn*/ "Tin",
    /*Sb*/ "Antimony",
    /*Te*/ "Tellurium",
    /*I*/ "Iodine",
    /*Xe*/ "Xenon",
    /*Cs*/ "Caesium",
    /*Ba*/ "Barium",
    /*La*/ "Lanthanum",
    /*Ce*/ "Cerium",
    /*Pr*/ "Praseodymium",
    /*Nd*/ "Neodymium",
    /*Pm*/ "Promethium",
    /*Sm*/ "Samarium",
    /*Eu*/ "Europium",
    /*Gd*/ "Gadolinium",
    /*Tb*/ "Terbium",
    /*Dy*/ "Dysprosium",
    /*Ho*/ "Holmium",
    /*Er*/ "Erbium",
    /*Tm*/ "Thulium",
    /*Yb*/ "Ytterbium",
    /*Lu*/ "Lutetium",
    /*Hf*/ "Hafnium",
    /*Ta*/ "Tantalum",
    /*W*/ "Tungsten",
    /*Re*/ "Rhenium",
    /*Os*/ "Osmium",
    /*Ir*/ "Iridium",
    /*Pt*/ "Platinum",
    /*Au*/ "Gold",
    /*Hg*/ "Mercury",
    /*Tl*/ "Thallium",
    /*Pb*/ "Lead",
    /*Bi*/ "Bismuth",
    /*Po*/ "Polonium",
    /*At*/ "Astatine",
    /*Rn*/ "Radon",
    /*Fr*/ "Francium",
    /*Ra*/ "Radium",
    /*Ac*/ "Actinium",
    /*Th*/ "Thorium",
    /*Pa*/ "Protactinium",
    /*U*/ "Uranium",
    /*Np*/ "Neptunium",
    /*Pu*/ "Plutonium",
    /*Am*/ "Americium",
    /*Cm*/ "Curium",
    /*Bk*/ "Berkelium",
    /*Cf*/ "Californium",
    /*Es*/ "Einsteinium",
    /*Fm*/ "Fermium",
    /*Md*/ "Mendelevium",
    /*No*/ "Nobelium",
    /*Lr*/ "Lawrencium",
    /*Rf*/ "Rutherfordium",
    /*Db*/ "Dubnium",
    /*Sg*/ "Seaborgium",
    /*Bh*/ "Bohrium",
    /*Hs*/ "Hassium",
    /*Mt*/ "Meitnerium",
    /*X*/ "dummy"};
static_assert(sizeof(name) / sizeof(name[0]) == periodic_table_atoms);

// Button positions in the periodic-table picker, in pixels relative to its
// window: column c and row r (from 1) at x = 7 + 30 (c - 1), y = 30 + 20 (r - 1).
// Lanthanides and actinides go to rows 9 and 10 from column 5, the dummy to
// row 10 column 1. Entries 110-118 belong to no element: the rest of period 7
// (columns 11-18) and row 7 column 1.
inline const glm::vec2 ptable_position[] = {
    /*H*/ {7.0f, 30.0f},
    /*He*/ {517.0f, 30.0f},
    /*Li*/ {7.0f, 50.0f},
    /*Be*/ {37.0f, 50.0f},
    /*B*/ {367.0f, 50.0f},
    /*C*/ {397.0f, 50.0f},
    /*N*/ {427.0f, 50.0f},
    /*O*/ {457.0f, 50.0f},
    /*F*/ {487.0f, 50.0f},
    /*Ne*/ {517.0f, 50.0f},
    /*Na*/ {7.0f, 70.0f},
    /*Mg*/ {37.0f, 70.0f},
    /*Al*/ {367.0f, 70.0f},
    /*Si*/ {397.0f, 70.0f},
    /*P*/ {427.0f, 70.0f},
    /*S*/ {457.0f, 70.0f},
    /*Cl*/ {487.0f, 70.0f},
    /*Ar*/ {517.0f, 70.0f},
    /*K*/ {7.0f, 90.0f},
    /*Ca*/ {37.0f, 90.0f},
    /*Sc*/ {67.0f, 90.0f},
    /*Ti*/ {97.0f, 90.0f},
    /*V*/ {127.0f, 90.0f},
    /*Cr*/ {157.0f, 90.0f},
    /*Mn*/ {187.0f, 90.0f},
    /*Fe*/ {217.0f, 90.0f},
    /*Co*/ {247.0f, 90.0f},
    /*Ni*/ {277.0f, 90.0f},
    /*Cu*/ {307.0f, 90.0f},
    /*Zn*/ {337.0f, 90.0f},
    /*Ga*/ {367.0f, 90.0f},
    /*Ge*/ {397.0f, 90.0f},
    /*As*/ {427.0f, 90.0f},
    /*Se*/ {457.0f, 90.0f},
    /*Br*/ {487.0f, 90.0f},
    /*Kr*/ {517.0f, 90.0f},
    /*Rb*/ {7.0f, 110.0f},
    /*Sr*/ {37.0f, 110.0f},
    /*Y*/ {67.0f, 110.0f},
    /*Zr*/ {97.0f, 110.0f},
    /*Nb*/ {127.0f, 110.0f},
    /*Mo*/ {157.0f, 110.0f},
    /*Tc*/ {187.0f, 110.0f},
    /*Ru*/ {217.0f, 110.0f},
    /*Rh*/ {247.0f, 110.0f},
    /*Pd*/ {277.0f, 110.0f},
    /*Ag*/ {307.0f, 110.0f},
    /*Cd*/ {337.0f, 110.0f},
    /*In*/ {367.0f, 110.0f},
    /*Sn*/ {397.0f, 110.0f},
    /*Sb*/ {427.0f, 110.0f},
    /*Te*/ {457.0f, 110.0f},
    /*I*/ {487.0f, 110.0f},
    /*Xe*/ {517.0f, 110.0f},
    /*Cs*/ {7.0f, 130.0f},
    /*Ba*/ {37.0f, 130.0f},
    /*La*/ {67.0f, 130.0f},
    /*Ce*/ {127.0f, 190.0f},
    /*Pr*/ {157.0f, 190.0f},
    /*Nd*/ {187.0f, 190.0f},
    /*Pm*/ {217.0f, 190.0f},
    /*Sm*/ {247.0f, 190.0f},
    /*Eu*/ {277.0f, 190.0f},
    /*Gd*/ {307.0f, 190.0f},
    /*Tb*/ {337.0f, 190.0f},
    /*Dy*/ {367.0f, 190.0f},
    /*Ho*/ {397.0f, 190.0f},
    /*Er*/ {427.0f, 190.0f},
    /*Tm*/ {457.0f, 190.0f},
    /*Yb*/ {487.0f, 190.0f},
    /*Lu*/ {517.0f, 190.0f},
    /*Hf*/ {97.0f, 130.0f},
    /*Ta*/ {127.0f, 130.0f},
    /*W*/ {157.0f, 130.0f},
    /*Re*/ {187.0f, 130.0f},
    /*Os*/ {217.0f, 130.0f},
    /*Ir*/ {247.0f, 130.0f},
    /*Pt*/ {277.0f, 130.0f},
    /*Au*/ {307.0f, 130.0f},
    /*Hg*/ {337.0f, 130.0f},
    /*Tl*/ {367.0f, 130.0f},
    /*Pb*/ {397.0f, 130.0f},
    /*Bi*/ {427.0f, 130.0f},
    /*Po*/ {457.0f, 130.0f},
    /*At*/ {487.0f, 130.0f},
    /*Rn*/ {517.0f, 130.0f},
    /*Fr*/ {7.0f, 150.0f},
    /*Ra*/ {37.0f, 150.0f},
    /*Ac*/ {67.0f, 150.0f},
    /*Th*/ {127.0f, 210.0f},
    /*Pa*/ {157.0f, 210.0f},
    /*U*/ {187.0f, 210.0f},
    /*Np*/ {217.0f, 210.0f},
    /*Pu*/ {247.0f, 210.0f},
    /*Am*/ {277.0f, 210.0f},
    /*Cm*/ {307.0f, 210.0f},
    /*Bk*/ {337.0f, 210.0f},
    /*Cf*/ {367.0f, 210.0f},
    /*Es*/ {397.0f, 210.0f},
    /*Fm*/ {427.0f, 210.0f},
    /*Md*/ {457.0f, 210.0f},
    /*No*/ {487.0f, 210.0f},
    /*Lr*/ {517.0f, 210.0f},
    /*Rf*/ {97.0f, 150.0f},
    /*Db*/ {127.0f, 150.0f},
    /*Sg*/ {157.0f, 150.0f},
    /*Bh*/ {187.0f, 150.0f},
    /*Hs*/ {217.0f, 150.0f},
    /*Mt*/ {247.0f, 150.0f},
    /*X*/ {7.0f, 210.0f},
    /*unused*/ {307.0f, 150.0f},
    /*unused*/ {337.0f, 150.0f},
    /*unused*/ {367.0f, 150.0f},
    /*unused*/ {397.0f, 150.0f},
    /*unused*/ {427.0f, 150.0f},
    /*unused*/ {457.0f, 150.0f},
    /*unused*/ {487.0f, 150.0f},
    /*unused*/ {517.0f, 150.0f},
    /*unused*/ {7.0f, 150.0f}};
static_assert(sizeof(ptable_position) / sizeof(ptable_position[0]) == 119);
// clang-format on

// Element number for a symbol text such as "Fe", "FE", "fe2+", "C01" or "OW".
// The first two characters are tried against the two-letter symbols, then the
// first character against the one-letter ones, so "Co" is cobalt and "Cx"
// carbon. "D" alone or before a non-letter ("D", "D1", "D'") is deuterium,
// read as hydrogen; "Db" and "Dy" stay themselves, and "Ds" (darmstadtium,
// beyond the tables) is not taken for hydrogen. A text that matches nothing,
// and an empty one, give the dummy 109 so the result always indexes the tables.
inline unsigned int GetAtomIndex(std::string s) {
  if (s.empty()) return 109;
  s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  for (size_t i = 1; i < s.size(); ++i) s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
  if (s.size() >= 2) {
    for (unsigned int k = 0; k < first_one_letter_symbol; ++k)
      if (s[0] == symbol_sorted[k][0] && s[1] == symbol_sorted[k][1]) return atom_index[k];
  }
  for (unsigned int k = first_one_letter_symbol; k < periodic_table_atoms; ++k)
    if (s[0] == symbol_sorted[k][0]) return atom_index[k];
  if (s[0] == 'D' && (s.size() == 1 || !std::isalpha(static_cast<unsigned char>(s[1])))) return 0;
  return 109;
}
