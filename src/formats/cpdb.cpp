// PDB reader and writer. One pass over the stream fills local state, which
// replaces the record and the caller's arrays only when the whole file read.
// The writer walks the lines of the last file read and gives each back,
// changed only where the structure was edited.
#include "cpdb.h"

#include <algorithm>
#include <cctype>
#include <cfloat>  // for FLT_MAX
#include <cmath>
#include <cstdio>   // for snprintf
#include <cstdlib>  // for strtod
#include <unordered_map>

#include "elements.h"
#include "hybrid36.h"
#include "version.h"

namespace {

// The free-text remark the writer's own lines go into: numbers 1 to 4 and
// from 100 on carry fixed content.
const char kRemark[] = "REMARK   6 ";
// Names up to this length are what the format was ever meant to carry; a
// longer one means the line is not an atom line of a structure file.
const size_t kMaxNameLength = 79;
// Columns 31-54 hold x, y and z on a standard atom line.
const size_t kCoordinateEnd = 54;

using Tokens = std::vector<std::string_view>;

// A first token "HETATM12345" or "HETATMA0000": a five-column serial
// touches the record name.
bool IsGluedHetatm(std::string_view tok) {
  if (tok.size() <= 6 || tok.size() > 11 || tok.compare(0, 6, "HETATM") != 0) return false;
  for (char ch : tok.substr(6))
    if (!std::isalnum(static_cast<unsigned char>(ch))) return false;
  return true;
}

// The tokens of a line, with a serial that touches "HETATM" split off.
Tokens LineTokens(std::string_view line) {
  Tokens t = vornio::SplitTokens(line);
  if (!t.empty() && IsGluedHetatm(t[0])) {
    t.insert(t.begin() + 1, t[0].substr(6));
    t[0] = t[0].substr(0, 6);
  }
  return t;
}

std::string_view TrimBlanks(std::string_view s) {
  size_t i = 0, j = s.size();
  while (i < j && s[i] == ' ') ++i;
  while (j > i && s[j - 1] == ' ') --j;
  return s.substr(i, j - i);
}

std::string NumberProblem(std::string_view tok) {
  // strtod also takes nan, inf and overflowing exponents: tell those apart
  // from text that is no number at all.
  if (tok.size() < 64) {
    std::string s(tok);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() && *end == '\0' && !std::isfinite(v)) return vornio::Quote(tok) + " is not a finite number";
  }
  return vornio::Quote(tok) + " is not a number";
}

// A number for a message: 1e+39 rather than forty digits.
std::string Shortest(double v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}

// Coordinates must fit single precision.
bool ToFloat(double v, float& f) {
  if (!(std::fabs(v) <= FLT_MAX)) return false;
  f = static_cast<float>(v);
  return true;
}

// The seven token layouts. Slots after the record name: 'i' a whole integer
// token, 'f' a whole number token, 's' any token that is kept (the name), '*'
// any token that is skipped. Detection counts the slots that take a value,
// as scanf counts its assignments, but only whole tokens match, so "1.5" is
// never split into an integer and a fraction.
struct Layout {
  unsigned int number;
  const char* detect;
  unsigned int exactly;    // the count must equal this, or
  unsigned int more_than;  // exceed this when `exactly` is 0
  const char* read;        // serial, name and the slots up to z
};

const Layout kLayouts[] = {
    {5, "isiffffff", 9, 0, "is***fff"},   {4, "isifffff", 8, 0, "isifff"}, {3, "isiffff", 7, 0, "isifff"},
    {2, "isifff", 6, 0, "isifff"},        {1, "isfff", 5, 0, "isfff"},     {6, "is*iffffff", 0, 5, "is*ifff"},
    {7, "is**iffffff", 0, 7, "is**ifff"},
};

const Layout* FindLayout(unsigned int number) {
  for (const Layout& l : kLayouts)
    if (l.number == number) return &l;
  return nullptr;
}

unsigned int CountMatched(const char* slots, const Tokens& t) {
  unsigned int assigned = 0;
  size_t k = 1;
  for (const char* s = slots; *s; ++s, ++k) {
    if (k >= t.size()) break;
    long long i;
    double d;
    if (*s == 'i' && !vornio::ParseInteger(t[k], i)) break;
    if (*s == 'f' && !vornio::ParseDouble(t[k], d)) break;
    if (*s != '*') ++assigned;
  }
  return assigned;
}

// Layout number of a first atom line, 0 when none fits.
unsigned int DetectLayout(const Tokens& t) {
  for (const Layout& l : kLayouts) {
    unsigned int n = CountMatched(l.detect, t);
    if (l.exactly ? n == l.exactly : n > l.more_than) return l.number;
  }
  return 0;
}

bool IsStandardRecord(std::string_view line) {
  return line.compare(0, 6, "ATOM  ") == 0 || line.compare(0, 6, "HETATM") == 0;
}

// x, y and z from columns 31-54 of a standard atom line. Each field must be
// a number with a decimal point on its own; a line with tabs in it has no
// columns to speak of.
bool FixedCoordinates(std::string_view line, dvec3& p) {
  if (line.size() < kCoordinateEnd || !IsStandardRecord(line) ||
      line.substr(0, kCoordinateEnd).find('\t') != std::string_view::npos)
    return false;
  for (int k = 0; k < 3; ++k) {
    std::string_view field = TrimBlanks(line.substr(30 + 8 * k, 8));
    if (field.find('.') == std::string_view::npos || !vornio::ParseDouble(field, p[k])) return false;
  }
  return true;
}

// The element field, columns 77-78, when it names an element of the tables
// (D, deuterium, counts as hydrogen).
// Element number by upper-case symbol: index (first - 'A') * 27 + (second
// - 'A' + 1, or 0 for a one-letter symbol); 0xff where there is none. X is
// the dummy atom (as in gemmi, and as this writer writes it); D (deuterium)
// is hydrogen.
struct SymbolTable {
  unsigned char e[26 * 27];
  SymbolTable() {
    for (unsigned char& v : e) v = 0xff;
    for (unsigned int k = 0; k < periodic_table_atoms; ++k) {
      const std::string& s = symbol[k];
      int i = (std::toupper(static_cast<unsigned char>(s[0])) - 'A') * 27;
      if (s.size() == 2) i += std::toupper(static_cast<unsigned char>(s[1])) - 'A' + 1;
      e[i] = static_cast<unsigned char>(k);
    }
    e[('D' - 'A') * 27] = 0;
  }
};

bool ElementField(std::string_view line, unsigned int& element) {
  static const SymbolTable table;
  if (line.size() < 77) return false;
  std::string_view field = TrimBlanks(line.substr(76, 2));
  if (field.empty()) return false;
  for (char ch : field)
    if (!std::isalpha(static_cast<unsigned char>(ch))) return false;
  int i = (std::toupper(static_cast<unsigned char>(field[0])) - 'A') * 27;
  if (field.size() == 2) i += std::toupper(static_cast<unsigned char>(field[1])) - 'A' + 1;
  if (i < 0 || i >= 26 * 27 || table.e[i] == 0xff) return false;
  element = table.e[i];
  return true;
}

// ---- element from the name, name for an element ----

unsigned int SingleLetterElement(char ch) {
  switch (ch) {
    case 'H': return 0;
    case 'B': return 4;
    case 'C': return 5;
    case 'N': return 6;
    case 'O': return 7;
    case 'F': return 8;
    case 'P': return 14;
    case 'S': return 15;
    case 'K': return 18;
    case 'V': return 22;
    case 'Y': return 38;
    case 'I': return 52;
    case 'W': return 73;
    case 'U': return 91;
    case 'D': return 0;  // deuterium
    default: return 109;
  }
}

// gemmi's find_element on two characters: a blank first character leaves a
// one-letter symbol in the second, a blank (or control character) second one
// a one-letter symbol in the first; otherwise a two-letter symbol.
unsigned int TwoCharacterElement(char c0, char c1) {
  char first = static_cast<char>(c0 & ~0x20), second = static_cast<char>(c1 & ~0x20);
  if (first == '\0') return SingleLetterElement(second);
  if (static_cast<signed char>(second) < 14 && static_cast<signed char>(second) >= 0) return SingleLetterElement(first);
  for (unsigned int e = 0; e + 1 < periodic_table_atoms; ++e) {
    const std::string& s = symbol[e];
    if (s.size() == 2 && std::toupper(static_cast<unsigned char>(s[0])) == first &&
        std::toupper(static_cast<unsigned char>(s[1])) == second)
      return e;
  }
  return 109;
}

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// Column `k` (0-based) of a line, blank past its end.
char Col(std::string_view line, size_t k) { return k < line.size() ? line[k] : ' '; }

// Puts `text` into columns [from, from + text.size()) of `line`, padding
// the line with blanks as needed.
void PutColumns(std::string& line, size_t from, std::string_view text) {
  if (line.size() < from + text.size()) line.resize(from + text.size(), ' ');
  line.replace(from, text.size(), text);
}

std::string_view ColumnsOf(std::string_view line, size_t from, size_t n) {
  if (from >= line.size()) return {};
  return line.substr(from, n);
}

// A serial or residue-number field; false when blank or unreadable.
bool ReadHybrid(std::string_view field, long long& v) {
  if (TrimBlanks(field).empty()) return false;
  return hybrid36::Decode(field, v);
}

// Fixed-point text of width 8 with 3 decimals; false when it does not fit.
bool Coordinate8(double v, char out[16]) {
  if (!std::isfinite(v)) return false;
  int n = std::snprintf(out, 16, "%8.3f", v);
  return n == 8;
}

// ---- the scan ----

struct PdbScan {
  std::vector<std::string> lines;
  std::vector<PdbAtomRecord> records;
  size_t model_end = 0;
  // Of the models after the first, whose lines are not kept.
  size_t later_models = 0, later_coordinates = 0, later_ters = 0;
  size_t header_size = 0;  // lines up to and including the first atom line
  bool has_cryst = false;
  size_t crystal_line = 0;
  double cell_numbers[6] = {0, 0, 0, 0, 0, 0};
  bool is_periodic = false;
  unsigned long bad_cell_line = 0;  // the CRYST1 line whose angles close no cell
  dmat3 cell{0.0};
  unsigned int layout = 0;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  dvec3 lo{0.0}, hi{0.0};
  std::string note;
};

// Cosine and sine of an angle in degrees, exact where the result is a
// simple number: cos 90 = 0 and cos 60 = -cos 120 = 1/2, as a cell of those
// angles has them, not the rounding error of cos(pi / 2).
double CosDegrees(double x) {
  if (x == 90.0) return 0.0;
  if (x == 60.0) return 0.5;
  if (x == 120.0) return -0.5;
  return std::cos(x * M_PI / 180.0);
}

double SinDegrees(double x) {
  if (x == 90.0) return 1.0;
  if (x == 60.0 || x == 120.0) return std::sqrt(3.0) / 2.0;
  return std::sin(x * M_PI / 180.0);
}

// The cell of a CRYST1 line: a along x, b in the x-y plane, c at angle alpha
// to b and beta to a. False when the numbers describe no cell: an edge not
// above 0, the 1 1 1 placeholder of NMR and cryo-EM entries, or angles that
// leave no room for a real third vector.
bool BuildCell(const double n[6], dmat3& cell) {
  double a = n[0], b = n[1], c = n[2];
  if (!(a > 0 && b > 0 && c > 0)) return false;
  if (a == 1.0 && b == 1.0 && c == 1.0) return false;
  for (int k = 3; k < 6; ++k)
    if (!(n[k] > 0 && n[k] < 180)) return false;
  double ca = CosDegrees(n[3]), cb = CosDegrees(n[4]);
  double cg = CosDegrees(n[5]), sg = SinDegrees(n[5]);
  dmat3 m(0.0);
  m[0] = dvec3(a, 0.0, 0.0);
  m[1] = dvec3(b * cg, b * sg, 0.0);
  double x3 = c * cb;
  double y3 = c * (ca - cb * cg) / sg;
  double z2 = c * c - x3 * x3 - y3 * y3;
  if (!(z2 > 0.0)) return false;
  m[2] = dvec3(x3, y3, std::sqrt(z2));
  if (vornio::IsSingularCell(m)) return false;
  cell = m;
  return true;
}

bool ReadCryst1(const Tokens& t, unsigned long line_no, PdbScan& s, std::string& err) {
  static const char* const names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  if (t.size() < 7) {
    err = vornio::LineError(line_no,
                            "CRYST1 needs six numbers, a b c alpha beta gamma; found " + std::to_string(t.size() - 1));
    return false;
  }
  double n[6];
  for (int k = 0; k < 6; ++k) {
    if (!vornio::ParseDouble(t[k + 1], n[k])) {
      err = vornio::LineError(line_no, std::string("CRYST1 ") + names[k] + ": " + NumberProblem(t[k + 1]));
      return false;
    }
    if (!std::isfinite(n[k])) {
      err = vornio::LineError(line_no,
                              std::string("CRYST1 ") + names[k] + " " + vornio::Quote(t[k + 1]) + " is out of range");
      return false;
    }
  }
  // The last CRYST1 line of the header is the one that counts.
  s.has_cryst = true;
  s.crystal_line = s.lines.size() - 1;
  for (int k = 0; k < 6; ++k) s.cell_numbers[k] = n[k];
  s.cell = dmat3(0.0);
  s.is_periodic = BuildCell(n, s.cell);
  // Lengths of a real cell whose angles make none: said, never dropped
  // without a word (zero and 1 1 1 lengths are the usual marks of no cell).
  const bool placeholder = !(n[0] > 0 && n[1] > 0 && n[2] > 0) || (n[0] == 1.0 && n[1] == 1.0 && n[2] == 1.0);
  s.bad_cell_line = !s.is_periodic && !placeholder ? line_no : 0;
  return true;
}

// The fields of a CRYST1 line: its blank-separated tokens, or, when those
// are not the record name and six numbers, the standard columns (a 7-15,
// b 16-24, c 25-33, alpha 34-40, beta 41-47, gamma 48-54) where all six
// hold one. A length from 10000 Angstrom fills its nine columns and touches
// the field before it, or the record name.
Tokens Cryst1Tokens(std::string_view line) {
  Tokens t = LineTokens(line);
  double v;
  bool numbers = t.size() >= 7 && t[0] == "CRYST1";
  for (size_t k = 1; k < 7 && numbers; ++k) numbers = vornio::ParseDouble(t[k], v);
  if (numbers || line.size() < 54) return t;
  Tokens columns{line.substr(0, 6)};
  static const size_t from[6] = {6, 15, 24, 33, 40, 47}, width[6] = {9, 9, 9, 7, 7, 7};
  for (int k = 0; k < 6; ++k) {
    const std::string_view field = TrimBlanks(ColumnsOf(line, from[k], width[k]));
    if (field.empty() || !vornio::ParseDouble(field, v)) return t;
    columns.push_back(field);
  }
  return columns;
}

// What a token layout gives besides the name and x, y, z: the fields of the
// standard line made for it.
struct TokenAtom {
  std::string record = "ATOM";
  long long serial = -1;
  std::string resname;
  std::string chain;
  long long resseq = 1;
  std::string occupancy, b;
};

// The standard-column line of an atom read by its tokens.
std::string StandardLine(const TokenAtom& ta, std::string_view name, const dvec3& p, unsigned int element) {
  std::string line(80, ' ');
  PutColumns(line, 0, ta.record);
  std::string f;
  if (ta.serial >= 0 && hybrid36::Encode(ta.serial, 5, f)) PutColumns(line, 6, f);
  std::string n(name.substr(0, 4));
  if (n.size() < 4 && symbol_t[element] == 1 && !n.empty() &&
      std::toupper(static_cast<unsigned char>(n[0])) == symbol[element][0])
    n = " " + n;
  PutColumns(line, 12, n);
  PutColumns(line, 17, std::string_view(ta.resname).substr(0, 3));
  PutColumns(line, 21, std::string_view(ta.chain).substr(0, 1));
  if (hybrid36::Encode(ta.resseq, 4, f)) PutColumns(line, 22, f);
  char c[16];
  for (int k = 0; k < 3; ++k) {
    if (!Coordinate8(p[k], c)) std::snprintf(c, sizeof(c), "%8.3f", 0.0);
    PutColumns(line, 30 + 8 * k, c);
  }
  double v;
  std::snprintf(c, sizeof(c), "%6.2f", vornio::ParseDouble(ta.occupancy, v) && std::fabs(v) < 999 ? v : 1.0);
  PutColumns(line, 54, c);
  std::snprintf(c, sizeof(c), "%6.2f", vornio::ParseDouble(ta.b, v) && std::fabs(v) < 999 ? v : 0.0);
  PutColumns(line, 60, c);
  std::string e = Upper(symbol[element]);
  if (e.size() == 1) e = " " + e;
  PutColumns(line, 76, e);
  return line;
}

// A standard-column atom line: its name (columns 13-16) and serial
// (columns 7-11; -1 and `serial_bad` when unreadable).
bool ReadFixedFields(std::string_view line, unsigned long line_no, std::string_view& name, long long& serial,
                     bool& serial_bad, std::string& err) {
  name = TrimBlanks(line.substr(12, 4));
  if (name.empty()) {
    err = vornio::LineError(line_no, "atom name missing (columns 13-16 are blank)");
    return false;
  }
  std::string_view field = line.substr(6, 5);
  if (!TrimBlanks(field).empty() && !hybrid36::Decode(field, serial)) {
    serial = -1;
    serial_bad = true;
  }
  return true;
}

// An atom line read by the tokens of `layout`: name, position and what
// the standard line made for it needs.
bool ReadTokenFields(std::string_view line, const Layout& layout, bool block_fixed, unsigned long line_no,
                     std::string_view& name, dvec3& p, TokenAtom& ta, std::string& err) {
  if (block_fixed && IsStandardRecord(line) && line.size() < kCoordinateEnd) {
    err = vornio::LineError(line_no,
                            "the atom line is cut short: x, y and z belong in "
                            "columns 31-54, the line has " +
                                std::to_string(line.size()) + " characters");
    return false;
  }
  Tokens t = LineTokens(line);
  ta.record = t[0] == "HETATM" ? "HETATM" : "ATOM";
  size_t k = 1;
  int coords = 0, ints = 0;
  for (const char* s = layout.read; *s; ++s, ++k) {
    if (k >= t.size()) {
      if (name.empty())
        err = vornio::LineError(line_no, "atom name missing");
      else if (*s == 'f')
        err = vornio::LineError(line_no, "expected x, y and z, found " + std::to_string(coords) + " of them");
      else
        err = vornio::LineError(line_no, "the line ends before its x, y and z");
      return false;
    }
    std::string_view tok = t[k];
    long long i;
    if (*s == 'i') {
      if (!vornio::ParseInteger(tok, i)) {
        err = vornio::LineError(line_no, vornio::Quote(tok) +
                                             " stands where the atom lines of "
                                             "this file (layout " +
                                             std::to_string(layout.number) + ") have a whole number");
        return false;
      }
      if (ints++ == 0)
        ta.serial = i;
      else
        ta.resseq = i;
    }
    if (*s == 's') name = tok;
    if (*s == '*' && layout.number >= 6) {
      if (ta.resname.empty())
        ta.resname = std::string(tok);
      else
        ta.chain = std::string(tok);
    }
    if (*s == 'f') {
      if (!vornio::ParseDouble(tok, p[coords])) {
        err = vornio::LineError(line_no, std::string(1, "xyz"[coords]) + " " + NumberProblem(tok));
        return false;
      }
      ++coords;
    }
  }
  if (layout.number == 7 && k + 1 < t.size()) {
    ta.occupancy = std::string(t[k]);
    ta.b = std::string(t[k + 1]);
  }
  return true;
}

// Name and position of one atom line. Where the line has the standard
// columns they give x, y, z, the name (columns 13-16) and the element
// (columns 77-78, else the naming convention); other lines are read by the
// tokens of `layout` and get a standard line made for them in `made`.
bool ReadAtom(std::string_view line, const Layout& layout, bool block_fixed, unsigned long line_no, dvec3& pos,
              unsigned int& element, long long& serial, bool& serial_bad, std::string& made, std::string& err) {
  std::string_view name;
  dvec3 p;
  bool fixed = FixedCoordinates(line, p);
  TokenAtom ta;
  serial = -1;
  serial_bad = false;
  if (fixed) {
    if (!ReadFixedFields(line, line_no, name, serial, serial_bad, err)) return false;
  } else {
    if (!ReadTokenFields(line, layout, block_fixed, line_no, name, p, ta, err)) return false;
    serial = ta.serial;
  }
  if (name.size() > kMaxNameLength) {
    err = vornio::LineError(line_no, "the atom name has " + std::to_string(name.size()) + " characters, more than " +
                                         std::to_string(kMaxNameLength));
    return false;
  }
  for (int k = 0; k < 3; ++k) {
    float f;
    if (!ToFloat(p[k], f)) {
      err = vornio::LineError(line_no, std::string(1, "xyz"[k]) + " = " + Shortest(p[k]) + " is out of range");
      return false;
    }
    pos[k] = p[k];
  }
  if (fixed) {
    if (!ElementField(line, element)) {
      char n4[4] = {Col(line, 12), Col(line, 13), Col(line, 14), Col(line, 15)};
      element = PdbElementFromName(n4);
    }
    made.clear();
  } else {
    element = ::GetAtomIndex(std::string(name));
    made = StandardLine(ta, name, p, element);
  }
  return true;
}

std::string_view FirstToken(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t j = i;
  while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
  return line.substr(i, j - i);
}

bool IsAtomRecord(std::string_view first) { return first == "ATOM" || first == "HETATM" || IsGluedHetatm(first); }

bool IsDetailRecord(std::string_view first) { return first == "ANISOU" || first == "SIGATM" || first == "SIGUIJ"; }

// The serial numbers of a CONECT line, five columns each from column 7;
// false when a field is not a number.
bool ConectSerials(std::string_view line, std::vector<long long>& out) {
  out.clear();
  for (size_t at = 6; at < line.size(); at += 5) {
    std::string_view field = line.substr(at, 5);
    if (TrimBlanks(field).empty()) continue;
    long long v;
    if (!hybrid36::Decode(field, v)) return false;
    out.push_back(v);
  }
  return !out.empty();
}

void AddNote(std::string& note, const std::string& what) {
  if (!note.empty()) note += "; ";
  note += what;
}

std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Every line of the file; the atom records of the first model.
// The first atom line decides the layout of them all.
bool StartAtomBlock(const std::string& line, unsigned long line_no, PdbScan& s, bool& block_fixed,
                    const Layout*& layout, std::string& err) {
  s.header_size = s.lines.size();
  Tokens t = LineTokens(line);
  dvec3 p;
  block_fixed = FixedCoordinates(line, p);
  s.layout = DetectLayout(t);
  // A standard line whose tokens fit no layout (an insertion code, a
  // name touching its residue) is still a standard line.
  if (s.layout == 0 && block_fixed) s.layout = 7;
  if (s.layout == 0) {
    err = vornio::LineError(line_no,
                            "the first atom line follows none of the known "
                            "layouts (record, serial, name, [residue, chain,] "
                            "number, x, y, z)");
    return false;
  }
  layout = FindLayout(s.layout);
  return true;
}

// The atom line last read into s.lines as a record, the line replaced by
// the standard line made for it when it was read by tokens.
bool TakeAtomLine(unsigned long line_no, const Layout& layout, bool block_fixed, PdbScan& s, std::string& made,
                  size_t& bad_serials, std::string& err) {
  PdbAtomRecord r;
  bool serial_bad;
  if (!ReadAtom(s.lines.back(), layout, block_fixed, line_no, r.xyz, r.element, r.serial, serial_bad, made, err))
    return false;
  if (serial_bad) ++bad_serials;
  if (!made.empty()) {
    r.from_tokens = true;
    s.lines.back().swap(made);
  }
  r.line = s.lines.size() - 1;
  if (s.records.empty()) {
    s.lo = s.hi = r.xyz;
  } else {
    s.lo = glm::min(s.lo, r.xyz);
    s.hi = glm::max(s.hi, r.xyz);
  }
  s.records.push_back(r);
  if (s.records.size() >= 0xffffffffu) {
    err = vornio::LineError(line_no, "too many atoms");
    return false;
  }
  return true;
}

// CONECT records: entries naming no atom of the first model, and lines
// that cannot be read, noted.
void NoteConectProblems(PdbScan& s) {
  std::unordered_map<long long, size_t> serials;
  bool any_conect = false;
  for (const std::string& l : s.lines)
    if (l.compare(0, 6, "CONECT") == 0) any_conect = true;
  if (!any_conect) return;
  serials.reserve(s.records.size());
  for (size_t k = 0; k < s.records.size(); ++k)
    if (s.records[k].serial >= 0) serials.emplace(s.records[k].serial, k);
  size_t missing = 0, unreadable = 0;
  std::vector<long long> v;
  for (const std::string& l : s.lines) {
    if (l.compare(0, 6, "CONECT") != 0) continue;
    if (!ConectSerials(l, v)) {
      ++unreadable;
      continue;
    }
    for (long long x : v)
      if (!serials.count(x)) ++missing;
  }
  if (missing > 0)
    AddNote(s.note, Count(missing, "CONECT entry names", "CONECT entries name") + " no atom and " +
                        (missing == 1 ? "was" : "were") + " skipped");
  if (unreadable > 0)
    AddNote(s.note, Count(unreadable, "CONECT line", "CONECT lines") + " could not be read and " +
                        (unreadable == 1 ? "was" : "were") + " skipped");
}

bool Scan(std::istream& in, PdbScan& s, std::string& err) {
  std::string buf;
  unsigned long line_no = 0;
  bool in_first = true, seen_atom = false, block_fixed = false;
  const Layout* layout = nullptr;
  size_t models = 0, tail_atoms = 0, bad_serials = 0;
  std::string made;
  std::string ended_by;
  bool in_later = false;  // inside a model after the first
  s.model_end = std::string::npos;
  // Standard lines are 81 bytes with their line end: room for a few more
  // lines and atoms saves growing the arrays again and again. A file of
  // many models keeps only its first, so the guess stops at a large model.
  long long bytes = vornio::RemainingBytes(in);
  if (bytes > 0) {
    size_t guess = static_cast<size_t>(std::min<long long>(bytes / 64 + 16, 1 << 20));
    s.lines.reserve(guess);
    s.records.reserve(guess);
  }
  while (vornio::ReadLine(in, buf, line_no + 1)) {
    ++line_no;
    {
      // The models after the first are counted, not kept: a trajectory's
      // frames are read from the file one at a time, and a save writes the
      // model read. Whatever lies outside the models stays.
      const std::string_view word = FirstToken(buf);
      if (word == "MODEL") ++models;
      if (word == "MODEL" && (!in_first || seen_atom)) {
        if (in_first) {
          // The first model ends here, and still ends here when read back:
          // what follows the models left out must not join it.
          in_first = false;
          ended_by = "MODEL";
          s.model_end = s.lines.size();
          s.lines.emplace_back("ENDMDL");
        }
        in_later = true;
        ++s.later_models;
      }
      if (in_later) {
        if (word == "ENDMDL") in_later = false;
        if (word != "END") {
          if (IsAtomRecord(word)) ++s.later_coordinates;
          if (word == "TER") ++s.later_ters;
          continue;
        }
        in_later = false;  // END closes a model without ENDMDL and is kept
      }
    }
    s.lines.push_back(std::move(buf));
    const std::string& line = s.lines.back();
    std::string_view first = FirstToken(line);
    if (!in_first) {
      if (IsAtomRecord(first)) ++tail_atoms;
      continue;
    }
    if (IsAtomRecord(first)) {
      if (!seen_atom) {
        if (!StartAtomBlock(line, line_no, s, block_fixed, layout, err)) return false;
        seen_atom = true;
      }
      if (!TakeAtomLine(line_no, *layout, block_fixed, s, made, bad_serials, err)) return false;
      continue;
    }
    if (seen_atom && IsDetailRecord(first) && !s.records.empty() &&
        s.records.back().line + s.records.back().details + 1 == s.lines.size() - 1) {
      ++s.records.back().details;
      continue;
    }
    if (!seen_atom) {
      if ((first == "CRYST1" || line.compare(0, 6, "CRYST1") == 0) && !ReadCryst1(Cryst1Tokens(line), line_no, s, err))
        return false;
      continue;
    }
    if (first == "ENDMDL" || first == "END") {
      in_first = false;
      ended_by = std::string(first);
      s.model_end = s.lines.size() - 1;
    }
  }
  if (in.bad()) {
    err = "reading the file failed";
    return false;
  }
  if (!seen_atom) {
    err = vornio::LineError(line_no + 1, "the file ends before its first ATOM or HETATM line");
    return false;
  }
  if (s.model_end == std::string::npos) s.model_end = s.lines.size();

  if (s.bad_cell_line > 0)
    AddNote(s.note, vornio::LineError(s.bad_cell_line, "the CRYST1 angles close no cell; read without a cell"));
  if (models > 1)
    AddNote(s.note, "model 1 of " + std::to_string(models) + " shown");
  else if (tail_atoms > 0)
    AddNote(s.note, Count(tail_atoms, "atom record", "atom records") + " after " + ended_by + " not read");
  if (bad_serials > 0)
    AddNote(s.note, Count(bad_serials, "atom serial number", "atom serial numbers") +
                        (bad_serials == 1 ? " could not be read and was left as it is"
                                          : " could not be read and were left as they are"));
  NoteConectProblems(s);
  s.xyz.resize(s.records.size());
  s.idx.resize(s.records.size());
  for (size_t k = 0; k < s.records.size(); ++k) {
    s.xyz[k] = s.records[k].xyz;
    s.idx[k] = s.records[k].element;
  }
  return true;
}

// Hands what a successful scan found about the file to the record; the
// atoms themselves go to the caller.
// The formal charge of columns 79-80 ("2+", "1-"; also "+2", "-1"),
// false when blank or unreadable.
bool PdbCharge(std::string_view t, int& charge) {
  if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') {
    charge = t[0] - '0';
    return true;
  }
  if (t.size() != 2) return false;
  char digit = t[0], sign = t[1];
  if (digit == '+' || digit == '-') std::swap(digit, sign);
  if (digit < '0' || digit > '9' || (sign != '+' && sign != '-')) return false;
  charge = (sign == '-' ? -1 : 1) * (digit - '0');
  return true;
}

// The sites of the records just read, from their standard-column lines.
void FillSites(CPdb& r) {
  r.sites.Clear();
  r.sites.rows.reserve(r.records.size());
  for (size_t k = 0; k < r.records.size(); ++k) {
    const PdbAtomFields f = r.Fields(k);
    AtomSite a;
    if (f.record == "HETATM") a.Set(AtomSite::kHetatm);
    if (f.serial >= 0) {
      a.serial = f.serial;
      a.Set(AtomSite::kSerial);
    }
    a.name = r.sites.Intern(f.name);
    a.altloc = f.altloc;
    a.residue_name = r.sites.Intern(f.resname);
    a.chain = r.sites.Intern(f.chain);
    a.residue_number = static_cast<int>(f.resseq);
    a.insertion = f.icode;
    a.Set(AtomSite::kResidue);
    if (f.has_occupancy && AtomSite::Keeps(f.occupancy)) {
      a.occupancy = static_cast<float>(f.occupancy);
      a.Set(AtomSite::kOccupancy);
    }
    if (f.has_b && AtomSite::Keeps(f.b)) {
      a.b_factor = static_cast<float>(f.b);
      a.Set(AtomSite::kBFactor);
    }
    int charge = 0;
    if (PdbCharge(f.charge, charge)) {
      a.charge = static_cast<std::int8_t>(charge);
      a.Set(AtomSite::kCharge);
    }
    r.sites.rows.push_back(a);
  }
}

void Commit(PdbScan& s, CPdb& r) {
  r.total_atoms = static_cast<unsigned int>(s.records.size());
  r.header_info.assign(s.lines.begin(), s.lines.begin() + static_cast<long>(s.header_size));
  r.header_lines = static_cast<unsigned int>(s.header_size);
  r.crystal_line = static_cast<unsigned int>(s.has_cryst ? s.crystal_line : s.header_size);
  r.a = s.cell_numbers[0];
  r.b = s.cell_numbers[1];
  r.c = s.cell_numbers[2];
  r.alpha = s.cell_numbers[3];
  r.beta = s.cell_numbers[4];
  r.gamma = s.cell_numbers[5];
  if (s.has_cryst) r.v_lattice = dvec3(r.a, r.b, r.c);
  r.is_periodic = s.is_periodic;
  r.cell_xyz = s.cell;
  r.read_periodic = s.is_periodic;
  r.read_cell = s.cell;
  r.pdb_format = s.layout;
  r.is_charges = s.layout == 4;
  r.lines.swap(s.lines);
  r.records.swap(s.records);
  r.model_end = s.model_end;
  r.later_models = s.later_models;
  r.later_coordinates = s.later_coordinates;
  r.later_ters = s.later_ters;
  r.read_note.swap(s.note);
  FillSites(r);
}

// ---- writing ----

std::string Serial5(long long v, std::string_view fallback) {
  std::string f;
  if (hybrid36::Encode(v, 5, f)) return f;
  return std::string(fallback);
}

// The six numbers CRYST1 gives `cell`: a, b, c, alpha, beta, gamma.
void CellNumbers(const dmat3& cell, double n[6]) {
  auto angle = [](const dvec3& u, const dvec3& v) {
    double d = glm::dot(u, v) / (glm::length(u) * glm::length(v));
    d = std::max(-1.0, std::min(1.0, d));
    return std::acos(d) * 180.0 / M_PI;
  };
  n[0] = glm::length(cell[0]);
  n[1] = glm::length(cell[1]);
  n[2] = glm::length(cell[2]);
  n[3] = angle(cell[1], cell[2]);
  n[4] = angle(cell[0], cell[2]);
  n[5] = angle(cell[0], cell[1]);
}

// The CRYST1 fields of `cell`: three lengths of 9 columns with 3 decimals,
// three angles of 7 columns with 2. False when a number does not fit its
// columns.
bool Cryst1Fields(const dmat3& cell, std::string& fields, double n[6]) {
  CellNumbers(cell, n);
  fields.clear();
  for (int k = 0; k < 6; ++k) {
    const int width = k < 3 ? 9 : 7;
    char text[64];
    if (!std::isfinite(n[k]) || std::snprintf(text, sizeof(text), "%*.*f", width, k < 3 ? 3 : 2, n[k]) != width)
      return false;
    fields += text;
  }
  return true;
}

// A CRYST1 line for `cell`, keeping the space group and Z of `old`.
std::string Cryst1Line(const dmat3& cell, const std::string& old) {
  std::string fields;
  double n[6];
  Cryst1Fields(cell, fields, n);
  std::string rest =
      old.size() > 54 && old.compare(0, 6, "CRYST1") == 0 ? old.substr(54) : std::string(" P 1           1");
  return "CRYST1" + fields + rest;
}

// A CRYST1 line for `cell` must hold its numbers in their columns and read
// back as a cell: lengths from 10^5 Angstrom overflow them, a length under
// 0.0005 is written as 0.000, and 1 1 1 is the placeholder of entries
// without a cell.
bool CheckCryst1(const dmat3& cell, std::string& error) {
  static const char* const names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  double n[6];
  CellNumbers(cell, n);
  for (int k = 0; k < 6; ++k) {
    const int width = k < 3 ? 9 : 7;
    char text[64];
    if (std::isfinite(n[k]) && std::snprintf(text, sizeof(text), "%*.*f", width, k < 3 ? 3 : 2, n[k]) == width)
      continue;
    error = std::string("the cell ") + (k < 3 ? "length " : "angle ") + names[k] + " = " + Shortest(n[k]) +
            " does not fit the " + std::to_string(width) + " columns of a PDB CRYST1 record" +
            (k < 3 ? " (at most 99999.999 Angstrom)" : "");
    return false;
  }
  std::string fields;
  Cryst1Fields(cell, fields, n);
  double back[6];
  for (int k = 0; k < 6; ++k) {
    const size_t from = k < 3 ? 9 * k : 27 + 7 * (k - 3);
    back[k] = std::strtod(fields.substr(from, k < 3 ? 9 : 7).c_str(), nullptr);
  }
  dmat3 built(0.0);
  if (!BuildCell(back, built)) {
    error = "the cell, written to a PDB CRYST1 record as" + fields + ", would not read back as a cell";
    return false;
  }
  return true;
}

// Whether `cell` lies as CRYST1 implies: a along +x, b in the x-y plane on
// the +y side (c then has +z for a right-handed cell).
bool InPdbFrame(const dmat3& cell) {
  const double la = glm::length(cell[0]), lb = glm::length(cell[1]);
  const double tiny = 1e-12;
  return std::fabs(cell[0].y) <= tiny * la && std::fabs(cell[0].z) <= tiny * la && std::fabs(cell[1].z) <= tiny * lb &&
         cell[0].x > 0 && cell[1].y > 0;
}

// The rotation that takes `cell` into the frame CRYST1 implies: its rows
// are a / |a|, the unit vector of b normal to a, and (a x b) / |a x b|.
dmat3 PdbFrameRotation(const dmat3& cell) {
  const dvec3 x = glm::normalize(cell[0]);
  const dvec3 z = glm::normalize(glm::cross(cell[0], cell[1]));
  const dvec3 y = glm::cross(z, x);
  return glm::transpose(dmat3(x, y, z));
}

}  // namespace

unsigned int PdbElementFromName(const char n[4]) {
  // Names HXXX filling all four columns are hydrogen: Hg, He, Hf, Ho and Hs
  // never have four-character names.
  if (std::toupper(static_cast<unsigned char>(n[0])) == 'H' && n[3] != ' ') return 0;
  // Old hydrogen names "1HB ", and MD names like "1C4A".
  if (std::isdigit(static_cast<unsigned char>(n[0]))) return SingleLetterElement(n[1]);
  // "C210"
  if (std::isdigit(static_cast<unsigned char>(n[1]))) return SingleLetterElement(n[0]);
  // Not gemmi: " Fe ", a two-letter symbol in mixed case one column to the
  // right, is what earlier versions of this program wrote; standard names
  // are upper case, so this reads no real file differently.
  if (n[0] == ' ' && std::isupper(static_cast<unsigned char>(n[1])) && std::islower(static_cast<unsigned char>(n[2])) &&
      n[3] == ' ') {
    unsigned int e = TwoCharacterElement(n[1], n[2]);
    if (e != 109) return e;
  }
  return TwoCharacterElement(n[0], n[1]);
}

std::string PdbNameForElement(unsigned int e) {
  std::string s = Upper(symbol[e < periodic_table_atoms ? e : 109]);
  return s.size() == 1 ? " " + s + "  " : s + "  ";
}

PdbAtomFields CPdb::Fields(size_t k) const {
  PdbAtomFields f;
  const std::string& line = lines[records[k].line];
  f.record = line.compare(0, 6, "HETATM") == 0 ? "HETATM" : "ATOM";
  f.serial = records[k].serial;
  f.name = std::string(TrimBlanks(ColumnsOf(line, 12, 4)));
  f.altloc = Col(line, 16);
  f.resname = std::string(TrimBlanks(ColumnsOf(line, 17, 3)));
  f.chain = std::string(TrimBlanks(ColumnsOf(line, 20, 2)));
  f.icode = Col(line, 26);
  std::string_view seq = ColumnsOf(line, 22, 4);
  if (!ReadHybrid(seq, f.resseq)) f.resseq = 0;
  auto number = [&](size_t from, size_t n, double& v) {
    std::string field(ColumnsOf(line, from, n));
    if (TrimBlanks(field).empty()) return false;
    v = std::strtod(field.c_str(), nullptr);
    return true;
  };
  if (line.size() > 58) f.has_occupancy = number(54, 6, f.occupancy);
  if (line.size() > 64) f.has_b = number(60, 6, f.b);
  if (!f.has_occupancy) f.occupancy = 1.0;
  if (!f.has_b) f.b = 0.0;
  f.segment = std::string(TrimBlanks(ColumnsOf(line, 72, 4)));
  f.element = std::string(TrimBlanks(ColumnsOf(line, 76, 2)));
  f.charge = std::string(TrimBlanks(ColumnsOf(line, 78, 2)));
  return f;
}

bool CPdb::GetFormat(std::string d, std::string f) {
  // Checking the layout means reading every atom line of the first model,
  // so this is a read whose atoms are dropped.
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  return ReadFile(d, f, xyz, idx);
}

bool CPdb::ReadFile(std::string, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  return vornio::ReadFromFile(
      f, [&](std::istream& in) { return ReadStream(in, xyz, idx); }, error_message);
}

bool CPdb::ReadStream(std::istream& in, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  return vornio::CatchAll(error_message, [&] {
    PdbScan s;
    std::string err;
    if (!Scan(in, s, err)) {
      error_message = err;
      return false;
    }
    min_coord = s.lo;
    max_coord = s.hi;
    xyz.swap(s.xyz);
    idx.swap(s.idx);
    Commit(s, *this);
    error_message.clear();
    return true;
  });
}

namespace {

enum LineKind : unsigned char { kOther, kAtom, kDetail, kTer, kConect, kMaster, kEnd };

// Everything the writer works out before it writes a byte.
struct WritePlan {
  std::vector<unsigned int> first_u;        // per record: the atom written for it, or none
  std::vector<unsigned int> new_atoms;      // atoms with no record of their own, in order
  std::vector<const AtomSite*> new_rows;    // per new atom: what the file read said of it, or null
  std::vector<bool> ter_after_new;          // per new atom: a TER closes its chain after it
  std::vector<long long> new_serial;        // per record
  std::vector<unsigned char> kind;          // per line
  std::vector<long long> line_serial;       // per TER line: its new serial (-1 none)
  std::vector<bool> drop;                   // per line
  std::vector<bool> ter_after;              // per line: add a bare TER after it
  size_t insert_after = std::string::npos;  // line after which new atoms go
  long long deleted_atoms = 0, dropped_ters = 0, added_ters = 0;
  bool had_ter = false;       // the first model has a TER line
  long long last_serial = 0;  // the last serial kept before the new atoms
  bool any_serial = false;    // last_serial was set
};

const unsigned int kNone = 0xffffffffu;

// The record atom u was read from, or n_rec for an atom with none.
size_t RecordOf(size_t u, const AtomOrigin& origin, size_t n_rec) {
  return origin.empty() ? u : (u < origin.size() ? origin[u] : n_rec);
}

// Each record is written for the first atom that came from it; every other
// atom is written as a new record.
void MatchAtomsToRecords(const CPdb& pdb, size_t n_atoms, const AtomOrigin& origin, WritePlan& p) {
  const size_t n_rec = pdb.records.size();
  p.first_u.assign(n_rec, kNone);
  for (size_t u = 0; u < n_atoms; ++u) {
    size_t k = RecordOf(u, origin, n_rec);
    if (k < n_rec && p.first_u[k] == kNone)
      p.first_u[k] = static_cast<unsigned int>(u);
    else
      p.new_atoms.push_back(static_cast<unsigned int>(u));
  }
}

// The row of each atom written anew: an atom that came from no record of
// this file but from a row of the sites (a structure converted from another
// format) is written with the fields of that row. A second copy of a record
// keeps the defaults, as before.
void PlanNewRows(const CPdb& pdb, const AtomOrigin& origin, WritePlan& p) {
  const size_t n_rec = pdb.records.size();
  p.new_rows.assign(p.new_atoms.size(), nullptr);
  for (size_t q = 0; q < p.new_atoms.size(); ++q) {
    const size_t k = RecordOf(p.new_atoms[q], origin, n_rec);
    if (k >= n_rec) p.new_rows[q] = pdb.sites.At(k);
  }
  // A TER after the last ATOM record of each run of one chain, as the
  // archive ends each polymer: HETATM ligands and waters after it stay
  // outside, a HETATM inside the polymer (MSE) keeps it open.
  p.ter_after_new.assign(p.new_atoms.size(), false);
  bool atom_later = false;  // an ATOM record follows in the same run
  for (size_t q = p.new_atoms.size(); q-- > 0;) {
    const AtomSite* s = p.new_rows[q];
    const AtomSite* next = q + 1 < p.new_rows.size() ? p.new_rows[q + 1] : nullptr;
    if (!s) {
      atom_later = false;
      continue;
    }
    if (!next || next->chain != s->chain) atom_later = false;
    const bool is_atom = !s->Has(AtomSite::kHetatm);
    p.ter_after_new[q] = is_atom && !atom_later;
    atom_later = atom_later || is_atom;
  }
}

// What an atom written from its row is called in a message.
std::string SiteName(const AtomSites& sites, const AtomSite& s, size_t u) {
  std::string what = "atom " + std::to_string(u + 1);
  const std::string& name = sites.Text(s.name);
  if (!name.empty())
    what += " (" + name + " of " + sites.Text(s.residue_name) + " " + std::to_string(s.residue_number) + ")";
  return what;
}

// Every field of a row written anew must fit its PDB columns: a chain, name
// or residue name cut short, or a number in columns too narrow for it, would
// read back as another atom. Such a save is refused and names the field.
bool CheckNewRows(const CPdb& pdb, const WritePlan& p, std::string& error) {
  const AtomSites& sites = pdb.sites;
  for (size_t q = 0; q < p.new_atoms.size(); ++q) {
    const AtomSite* s = p.new_rows[q];
    if (!s) continue;
    const size_t u = p.new_atoms[q];
    auto refuse = [&](const std::string& why) {
      error = SiteName(sites, *s, u) + ": " + why + "; mmCIF holds it";
      return false;
    };
    const std::string& chain = sites.Text(s->chain);
    if (chain.size() > 2)
      return refuse("the chain name " + vornio::Quote(chain) + " has " + std::to_string(chain.size()) +
                    " characters, more than the 2 of PDB columns 21-22");
    const std::string& name = sites.Text(s->name);
    if (name.size() > 4)
      return refuse("the atom name " + vornio::Quote(name) + " has " + std::to_string(name.size()) +
                    " characters, more than the 4 of PDB columns 13-16");
    const std::string& residue = sites.Text(s->residue_name);
    if (residue.size() > 3)
      return refuse("the residue name " + vornio::Quote(residue) + " has " + std::to_string(residue.size()) +
                    " characters, more than the 3 of PDB columns 18-20");
    std::string f;
    if (!hybrid36::Encode(s->residue_number, 4, f))
      return refuse("the residue number " + std::to_string(s->residue_number) +
                    " does not fit PDB columns 23-26 (-999 to 2436111 in hybrid-36)");
    if (s->charge < -9 || s->charge > 9)
      return refuse("the charge " + std::to_string(s->charge) + " does not fit PDB columns 79-80");
    char text[32];
    if (std::snprintf(text, sizeof(text), "%6.2f", static_cast<double>(s->occupancy)) != 6)
      return refuse("the occupancy " + Shortest(s->occupancy) + " does not fit PDB columns 55-60");
    if (std::snprintf(text, sizeof(text), "%6.2f", static_cast<double>(s->b_factor)) != 6)
      return refuse("the B-factor " + Shortest(s->b_factor) + " does not fit PDB columns 61-66");
  }
  return true;
}

// Every coordinate that is written anew must fit its columns.
bool CheckNewCoordinates(const CPdb& pdb, const std::vector<dvec3>& xyz, const AtomOrigin& origin, std::string& error) {
  const size_t n_rec = pdb.records.size();
  for (size_t u = 0; u < xyz.size(); ++u) {
    size_t k = RecordOf(u, origin, n_rec);
    bool written_anew = k >= n_rec || pdb.records[k].from_tokens || xyz[u] != pdb.records[k].xyz;
    if (!written_anew) continue;
    for (int c = 0; c < 3; ++c) {
      char field[16];
      if (!Coordinate8(xyz[u][c], field)) {
        error = "atom " + std::to_string(u + 1) + ": " + "xyz"[c] + " = " + Shortest(xyz[u][c]) +
                " does not fit the 8 columns of a PDB ATOM record";
        return false;
      }
    }
  }
  return true;
}

// Kinds of the lines, and which records each TER closes.
void ClassifyLines(const CPdb& pdb, WritePlan& p) {
  const size_t n_rec = pdb.records.size();
  const size_t n_lines = pdb.lines.size();
  p.kind.assign(n_lines, kOther);
  p.line_serial.assign(n_lines, -1);
  p.drop.assign(n_lines, false);
  p.ter_after.assign(n_lines, false);
  p.new_serial.assign(n_rec, -1);
  for (size_t k = 0; k < n_rec; ++k) {
    const PdbAtomRecord& r = pdb.records[k];
    p.kind[r.line] = kAtom;
    for (unsigned int d = 1; d <= r.details; ++d) p.kind[r.line + d] = kDetail;
  }
  for (size_t i = 0; i < n_lines; ++i) {
    if (p.kind[i] != kOther) continue;
    const std::string& line = pdb.lines[i];
    std::string_view first = FirstToken(line);
    if (first == "TER" && i < pdb.model_end) {
      p.kind[i] = kTer;
      p.had_ter = true;
    } else if (line.compare(0, 6, "CONECT") == 0) {
      p.kind[i] = kConect;
    } else if (line.compare(0, 6, "MASTER") == 0) {
      p.kind[i] = kMaster;
    } else if (first == "END") {
      p.kind[i] = kEnd;
    }
  }
}

// Serials: each becomes its old value less the records deleted before it.
// Records without an atom are dropped with their detail lines, and so is a
// TER that closes only deleted records. Also decides where new atoms go.
void RenumberSerials(const CPdb& pdb, WritePlan& p) {
  const size_t n_rec = pdb.records.size();
  const size_t n_lines = pdb.lines.size();
  long long deleted = 0;
  size_t k = 0;
  size_t chain_kept = 0, chain_deleted = 0;
  for (size_t i = 0; i < pdb.model_end && i < n_lines; ++i) {
    if (p.kind[i] == kAtom) {
      const PdbAtomRecord& r = pdb.records[k];
      if (p.first_u[k] == kNone) {
        ++deleted;
        ++chain_deleted;
        p.drop[i] = true;
        for (unsigned int d = 1; d <= r.details; ++d) p.drop[i + d] = true;
      } else {
        ++chain_kept;
        if (r.serial >= 0) {
          p.new_serial[k] = r.serial - deleted;
          p.last_serial = p.new_serial[k];
          p.any_serial = true;
        }
        p.insert_after = i + r.details;
      }
      ++k;
    } else if (p.kind[i] == kTer) {
      long long old;
      bool has_serial = ReadHybrid(ColumnsOf(pdb.lines[i], 6, 5), old);
      if (chain_kept == 0 && chain_deleted > 0) {
        p.drop[i] = true;
        ++p.dropped_ters;
        if (has_serial) ++deleted;
      } else if (has_serial) {
        p.line_serial[i] = old - deleted;
        p.last_serial = p.line_serial[i];
        p.any_serial = true;
        if (p.insert_after != std::string::npos) p.insert_after = i;
      } else if (p.insert_after != std::string::npos) {
        p.insert_after = i;
      }
      chain_kept = chain_deleted = 0;
    }
  }
  p.deleted_atoms = static_cast<long long>(std::count(p.first_u.begin(), p.first_u.end(), kNone));
  if (p.insert_after == std::string::npos) {
    // No record kept: new atoms go where the first atom line was, or after
    // everything when no file was read.
    p.insert_after = n_rec > 0 ? pdb.records[0].line - 1 : n_lines;
    if (n_rec > 0 && pdb.records[0].line == 0) p.insert_after = std::string::npos - 1;  // before all
  }
}

// A file without TER: a bare TER after the last ATOM record of each chain.
void PlanAddedTers(const CPdb& pdb, WritePlan& p) {
  const size_t n_rec = pdb.records.size();
  if (p.had_ter || n_rec == 0) return;
  const std::vector<PdbAtomRecord>& records = pdb.records;
  size_t prev = kNone;
  for (size_t j = 0; j < n_rec; ++j) {
    if (p.first_u[j] == kNone) continue;
    if (prev != kNone) {
      const std::string& a = pdb.lines[records[prev].line];
      const std::string& b = pdb.lines[records[j].line];
      bool prev_atom = a.compare(0, 4, "ATOM") == 0;
      bool ends = b.compare(0, 4, "ATOM") != 0 || Col(a, 21) != Col(b, 21);
      if (prev_atom && ends) {
        p.ter_after[records[prev].line + records[prev].details] = true;
        ++p.added_ters;
      }
    }
    prev = j;
  }
  if (prev != kNone && pdb.lines[records[prev].line].compare(0, 4, "ATOM") == 0 && p.new_atoms.empty()) {
    p.ter_after[records[prev].line + records[prev].details] = true;
    ++p.added_ters;
  }
}

// Old serial -> new serial (-2: deleted) for CONECT; empty when the file has
// no CONECT line.
void MapConectSerials(const CPdb& pdb, const WritePlan& p, std::unordered_map<long long, long long>& serial_map) {
  bool any_conect = false;
  for (size_t i = 0; i < pdb.lines.size(); ++i)
    if (p.kind[i] == kConect) any_conect = true;
  if (!any_conect) return;
  const size_t n_rec = pdb.records.size();
  serial_map.reserve(n_rec);
  for (size_t j = 0; j < n_rec; ++j)
    if (pdb.records[j].serial >= 0)
      serial_map.emplace(pdb.records[j].serial, p.first_u[j] == kNone ? -2 : p.new_serial[j]);
}

// Puts the three coordinates of `pos` in columns 31-54 of an atom line.
void PutCoordinates(std::string& line, const dvec3& pos) {
  char c[16];
  for (int q = 0; q < 3; ++q) {
    Coordinate8(pos[q], c);
    PutColumns(line, 30 + 8 * q, c);
  }
}

// Writes the lines of the file back, following a plan, into one string.
class PdbTextWriter {
public:
  PdbTextWriter(const CPdb& pdb, const WritePlan& p, const std::unordered_map<long long, long long>& serial_map,
                const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx, const dmat3* rotation)
      : pdb_(pdb),
        p_(p),
        serial_map_(serial_map),
        xyz_(xyz),
        idx_(idx),
        rotation_(rotation),
        cell_changed_(pdb.is_periodic && (!pdb.read_periodic || pdb.cell_xyz != pdb.read_cell)) {
    text_.reserve(pdb.lines.size() * 82 + p.new_atoms.size() * 82 + 128);
  }

  // The writer's remark and whatever goes before the first line of the
  // file. A structure read with no line before its atoms gets no HEADER (it
  // has no classification, date or id code to fill one with) but a free-text
  // REMARK naming the program and the time of writing.
  void WriteStart(const std::string& date) {
    if (pdb_.header_info.size() < 2) {
      text_ += std::string(kRemark) + "WRITTEN BY VORN " + vornversion::version + "\n";
      if (!date.empty()) text_ += std::string(kRemark) + "ON " + Upper(date) + "\n";
    }
    if (p_.insert_after == std::string::npos - 1 || pdb_.lines.empty()) {
      if (cell_changed_) WriteCryst1("");
      WriteNewAtoms();
    }
  }

  void WriteLines() {
    const size_t n_rec = pdb_.records.size();
    const size_t n_lines = pdb_.lines.size();
    size_t k = 0;
    for (size_t i = 0; i < n_lines; ++i) {
      const std::string& src = pdb_.lines[i];
      bool plain = false;
      switch (p_.kind[i]) {
        case kAtom: WriteAtom(i, k++); break;
        case kTer: WriteTer(i); break;
        case kConect: WriteConect(src); break;
        case kMaster: WriteMaster(src); break;
        case kDetail:  // of a deleted atom; a kept atom writes its own
          break;
        case kEnd:
          if (n_rec == 0 || i > pdb_.records[0].line) wrote_end_ = true;
          plain = true;
          break;
        default: plain = true; break;
      }
      if (plain) WritePlain(i, src);
      if (i == p_.insert_after) WriteNewAtoms();
      if (wrote_atom_) FlushDeferred();
    }
    FlushDeferred();
    // END closes a file that has none, but for one that ends with its model's
    // ENDMDL, as ASE writes them: ASE takes an END after ENDMDL for one
    // more, empty, model and then reads the file as holding no atoms.
    if (!wrote_end_ && !EndsWithEndmdl()) text_ += "END\n";
  }

  bool EndsWithEndmdl() const {
    size_t end = text_.size();
    if (end > 0 && text_[end - 1] == '\n') --end;
    const size_t begin = text_.rfind('\n', end == 0 ? 0 : end - 1);
    const size_t from = begin == std::string::npos ? 0 : begin + 1;
    return text_.compare(from, 6, "ENDMDL") == 0;
  }

  const std::string& text() const { return text_; }

private:
  void Line(const std::string& line) {
    text_ += line;
    text_ += '\n';
  }

  // The CRYST1 line of the cell, after the remark that names the rotation
  // the atoms were written with, when there was one.
  void WriteCryst1(const std::string& old) {
    if (rotation_) {
      const dmat3& r = *rotation_;
      text_ += std::string(kRemark) + "ATOMS AND CELL ROTATED INTO THE CRYST1 FRAME, X' = R X:\n";
      for (int row = 0; row < 3; ++row) {
        char text[96];
        std::snprintf(text, sizeof(text), "%sR%d %12.9f %12.9f %12.9f\n", kRemark, row + 1, r[0][row], r[1][row],
                      r[2][row]);
        text_ += text;
      }
    }
    text_ += Cryst1Line(pdb_.cell_xyz, old) + '\n';
    wrote_cryst_ = true;
  }

  void FlushDeferred() {
    for (const std::string* d : deferred_) Line(*d);
    deferred_.clear();
  }

  void WriteNewAtoms() {
    if (!p_.new_atoms.empty()) wrote_atom_ = true;
    long long serial = p_.any_serial ? p_.last_serial : 0;
    bool bare_ter = false;  // the last atom written had no row
    for (size_t q = 0; q < p_.new_atoms.size(); ++q) {
      const unsigned int u = p_.new_atoms[q];
      const AtomSite* s = p_.new_rows[q];
      ++serial;
      std::string line(80, ' ');
      std::string e = Upper(symbol[idx_[u]]);
      if (s) {
        SiteColumns(line, *s, idx_[u]);
      } else {
        PutColumns(line, 0, "ATOM");
        PutColumns(line, 12, PdbNameForElement(idx_[u]));
        PutColumns(line, 17, "LIG");
        PutColumns(line, 22, "   1");
        PutColumns(line, 54, "  1.00  0.00");
      }
      PutColumns(line, 6, Serial5(serial, "*****"));
      PutCoordinates(line, xyz_[u]);
      PutColumns(line, 76, e.size() == 1 ? " " + e : e);
      if (s && s->charge != 0)
        PutColumns(line, 78,
                   std::string(1, static_cast<char>('0' + std::abs(s->charge))) + (s->charge < 0 ? "-" : "+"));
      else
        line.resize(78);
      Line(line);
      bare_ter = s == nullptr;
      if (s && p_.ter_after_new[q]) {
        // The TER record takes the next serial and names the residue it
        // follows, as the archive numbers it.
        std::string ter = "TER   " + Serial5(++serial, "*****") + "      " + line.substr(17, 10);
        while (!ter.empty() && ter.back() == ' ') ter.pop_back();
        Line(ter);
      }
    }
    if (bare_ter && !p_.had_ter) text_ += "TER\n";
  }

  // Columns 1-6 and 13-66 of an atom written from its row (serial,
  // coordinates and element are the caller's). The name starts in column 14
  // when it is shorter than four characters and the element has a
  // one-letter symbol, as the convention reads names (" CA " carbon, "CA  "
  // calcium); a name starting with a digit ("1HB") starts in column 13.
  void SiteColumns(std::string& line, const AtomSite& s, unsigned int element) {
    const AtomSites& sites = pdb_.sites;
    PutColumns(line, 0, s.Has(AtomSite::kHetatm) ? "HETATM" : "ATOM");
    const std::string& name = sites.Text(s.name);
    const bool one_letter = element < periodic_table_atoms && symbol[element].size() == 1;
    if (name.empty()) {
      PutColumns(line, 12, PdbNameForElement(element));
    } else {
      const bool shifted = name.size() < 4 && one_letter && !std::isdigit(static_cast<unsigned char>(name[0]));
      PutColumns(line, shifted ? 13 : 12, name);
    }
    line[16] = s.altloc;
    const std::string& residue = sites.Text(s.residue_name);
    PutColumns(line, 17 + 3 - residue.size(), residue);
    const std::string& chain = sites.Text(s.chain);
    PutColumns(line, 20 + 2 - chain.size(), chain);
    std::string f;
    hybrid36::Encode(s.residue_number, 4, f);
    PutColumns(line, 22, f);
    line[26] = s.insertion;
    char c[16];
    std::snprintf(c, sizeof(c), "%6.2f%6.2f", static_cast<double>(s.occupancy), static_cast<double>(s.b_factor));
    PutColumns(line, 54, c);
  }

  // Record k at line i, with its detail lines; moves i past them.
  void WriteAtom(size_t& i, size_t k) {
    if (p_.drop[i]) return;
    const PdbAtomRecord& r = pdb_.records[k];
    const unsigned int u = p_.first_u[k];
    if (cell_changed_ && !wrote_cryst_ && pdb_.crystal_line >= pdb_.header_info.size()) WriteCryst1("");
    std::string line = pdb_.lines[i];
    bool serial_changed = p_.new_serial[k] >= 0 && p_.new_serial[k] != r.serial;
    if (serial_changed) PutColumns(line, 6, Serial5(p_.new_serial[k], line.substr(6, 5)));
    if (r.from_tokens || xyz_[u] != r.xyz) PutCoordinates(line, xyz_[u]);
    bool element_changed = idx_[u] != r.element;
    if (element_changed) {
      PutColumns(line, 12, PdbNameForElement(idx_[u]));
      if (line.size() < 60 || TrimBlanks(line.substr(54, 6)).empty()) PutColumns(line, 54, "  1.00");
      if (line.size() < 66 || TrimBlanks(line.substr(60, 6)).empty()) PutColumns(line, 60, "  0.00");
      std::string e = Upper(symbol[idx_[u]]);
      PutColumns(line, 76, e.size() == 1 ? " " + e : e);
    }
    Line(line);
    for (unsigned int d = 1; d <= r.details; ++d) {
      std::string detail = pdb_.lines[i + d];
      long long ds;
      if (serial_changed && ReadHybrid(ColumnsOf(detail, 6, 5), ds) && ds == r.serial)
        PutColumns(detail, 6, line.substr(6, 5));
      if (element_changed && detail.size() >= 16) {
        PutColumns(detail, 12, line.substr(12, 4));
        if (detail.size() >= 78) PutColumns(detail, 76, line.substr(76, 2));
      }
      Line(detail);
    }
    i += r.details;
    if (p_.ter_after[i]) text_ += "TER\n";
    wrote_atom_ = true;
    FlushDeferred();
  }

  void WriteTer(size_t i) {
    if (p_.drop[i]) return;
    std::string line = pdb_.lines[i];
    long long old;
    if (p_.line_serial[i] >= 0 && ReadHybrid(ColumnsOf(line, 6, 5), old) && old != p_.line_serial[i])
      PutColumns(line, 6, Serial5(p_.line_serial[i], line.substr(6, 5)));
    Line(line);
  }

  void WriteConect(const std::string& src) {
    if (!ConectSerials(src, v_)) {  // unreadable: kept, as the reader skipped it
      Line(src);
      return;
    }
    // Entries that name no atom stay as they are until the line has to
    // be written anew.
    bool changed = false;
    for (long long x : v_) {
      auto it = serial_map_.find(x);
      if (it != serial_map_.end() && it->second != x) changed = true;
    }
    if (!changed) {
      Line(src);
      return;
    }
    auto head = serial_map_.find(v_[0]);
    std::string line = "CONECT";
    int partners = 0;
    if (head != serial_map_.end() && head->second >= 0) {
      line += Serial5(head->second, "*****");
      for (size_t q = 1; q < v_.size(); ++q) {
        auto it = serial_map_.find(v_[q]);
        if (it == serial_map_.end() || it->second < 0) continue;
        line += Serial5(it->second, "*****");
        ++partners;
      }
    }
    if (partners == 0) {
      ++conect_dropped_;
      return;
    }
    Line(line);
  }

  void WriteMaster(const std::string& src) {
    // Columns 51-55 coordinate records, 56-60 TER, 61-65 CONECT.
    std::string line = src;
    long long coord, ter, con;
    if (ReadHybrid(ColumnsOf(line, 50, 5), coord) && ReadHybrid(ColumnsOf(line, 55, 5), ter) &&
        ReadHybrid(ColumnsOf(line, 60, 5), con)) {
      // The models after the first are not written, nor counted.
      long long nc = coord - p_.deleted_atoms + static_cast<long long>(p_.new_atoms.size()) -
                     static_cast<long long>(pdb_.later_coordinates);
      long long nt = ter - p_.dropped_ters + p_.added_ters + (!p_.had_ter && !p_.new_atoms.empty() ? 1 : 0) -
                     static_cast<long long>(pdb_.later_ters);
      long long ncon = con - conect_dropped_;
      char f[8];
      if (nc != coord && nc >= 0 && nc <= 99999) {
        std::snprintf(f, sizeof(f), "%5lld", nc);
        PutColumns(line, 50, f);
      }
      if (nt != ter && nt >= 0 && nt <= 99999) {
        std::snprintf(f, sizeof(f), "%5lld", nt);
        PutColumns(line, 55, f);
      }
      if (ncon != con && ncon >= 0 && ncon <= 99999) {
        std::snprintf(f, sizeof(f), "%5lld", ncon);
        PutColumns(line, 60, f);
      }
    }
    Line(line);
  }

  // Any other line: as it was, except the CRYST1 line of a changed cell.
  // A CRYST1 line after the first atom line is no cell to the reader; once
  // the atoms before it are deleted it must still follow an atom line.
  void WritePlain(size_t i, const std::string& src) {
    const size_t n_rec = pdb_.records.size();
    if (pdb_.is_periodic && cell_changed_ && !wrote_cryst_ && i == pdb_.crystal_line &&
        pdb_.crystal_line < pdb_.header_info.size()) {
      WriteCryst1(src);
    } else if (!wrote_atom_ && n_rec > 0 && i > pdb_.records[0].line &&
               (FirstToken(src) == "CRYST1" || src.compare(0, 6, "CRYST1") == 0)) {
      deferred_.push_back(&src);
    } else {
      Line(src);
    }
  }

  const CPdb& pdb_;
  const WritePlan& p_;
  const std::unordered_map<long long, long long>& serial_map_;
  const std::vector<dvec3>& xyz_;
  const std::vector<unsigned int>& idx_;
  const dmat3* rotation_;  // the atoms were turned with the cell by it, or null
  const bool cell_changed_;
  std::string text_;
  bool wrote_end_ = false, wrote_cryst_ = false, wrote_atom_ = false;
  long long conect_dropped_ = 0;
  std::vector<const std::string*> deferred_;
  std::vector<long long> v_;  // serials of the CONECT line being written
};

}  // namespace

bool CPdb::WriteStream(std::ostream& out, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                       const AtomOrigin& origin) {
  try {
    if (!vornio::CheckAtomsToWrite(xyz, idx, error_message)) return false;
    // A cell written anew must fit CRYST1, and the atoms go with it into the
    // frame every reader builds from CRYST1 (a along x, b in the x-y plane):
    // their fractional positions are kept, the structure itself is not
    // touched.
    const bool cell_written = is_periodic && (!read_periodic || cell_xyz != read_cell);
    std::vector<dvec3> turned;
    dmat3 rotation(1.0);
    bool rotated = false;
    if (cell_written) {
      if (!CheckCryst1(cell_xyz, error_message)) return false;
      if (glm::determinant(cell_xyz) < 0.0) {
        error_message =
            "the cell is left-handed (a x b points away from c); CRYST1 describes a right-handed cell and no "
            "rotation turns this one into it";
        return false;
      }
      if (!InPdbFrame(cell_xyz)) {
        rotation = PdbFrameRotation(cell_xyz);
        rotated = true;
        turned.resize(xyz.size());
        for (size_t u = 0; u < xyz.size(); ++u) turned[u] = rotation * xyz[u];
      }
    }
    const std::vector<dvec3>& written = rotated ? turned : xyz;
    WritePlan p;
    MatchAtomsToRecords(*this, written.size(), origin, p);
    PlanNewRows(*this, origin, p);
    if (!CheckNewCoordinates(*this, written, origin, error_message)) return false;
    if (!CheckNewRows(*this, p, error_message)) return false;
    ClassifyLines(*this, p);
    RenumberSerials(*this, p);
    PlanAddedTers(*this, p);
    std::unordered_map<long long, long long> serial_map;
    MapConectSerials(*this, p, serial_map);

    PdbTextWriter writer(*this, p, serial_map, written, idx, rotated ? &rotation : nullptr);
    writer.WriteStart(Timer.GetDate());
    writer.WriteLines();
    out << writer.text();
    if (!out) {
      error_message = "writing the atoms failed";
      return false;
    }
    error_message.clear();
    return true;
  } catch (const std::exception& e) {
    error_message = std::string("writing failed: ") + e.what();
  } catch (...) {
    error_message = "writing failed";
  }
  return false;
}
