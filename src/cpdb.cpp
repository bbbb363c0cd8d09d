// PDB reader and writer. One pass over the stream fills local state, which
// replaces the record and the caller's arrays only when the whole block of
// atom lines read.
#include "cpdb.h"

#include <cctype>
#include <cfloat>  // for FLT_MAX
#include <cmath>
#include <cstdio>   // for snprintf
#include <cstdlib>  // for strtod

#include "elements.h"

namespace {

const char kWebsite[] = "https://vorn.example.org";
// Degrees to radians, the factor the cell has always been built with.
const double kDegree = 0.017453292;
// Names up to this length are what the format was ever meant to carry; a
// longer one means the line is not an atom line of a structure file.
const size_t kMaxNameLength = 79;
// Columns 31-54 hold x, y and z on a standard atom line.
const size_t kCoordinateEnd = 54;

using Tokens = std::vector<std::string_view>;

// A first token "HETATM12345": a five-digit serial touches the record name.
bool IsGluedHetatm(std::string_view tok) {
  if (tok.size() <= 6 || tok.compare(0, 6, "HETATM") != 0) return false;
  for (char ch : tok.substr(6))
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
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

bool IsAtomLine(const Tokens& t) { return !t.empty() && (t[0] == "ATOM" || t[0] == "HETATM"); }

// Records that describe the atom line before them and do not end a block.
bool IsAtomDetail(const Tokens& t) {
  return !t.empty() && (t[0] == "ANISOU" || t[0] == "SIGATM" || t[0] == "SIGUIJ");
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
    if (end != s.c_str() && *end == '\0' && !std::isfinite(v))
      return vornio::Quote(tok) + " is not a finite number";
  }
  return vornio::Quote(tok) + " is not a number";
}

// A number for a message: 1e+39 rather than forty digits.
std::string Shortest(double v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}

// Coordinates and cell numbers are kept in single precision.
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
    {5, "isiffffff", 9, 0, "is***fff"},  {4, "isifffff", 8, 0, "isifff"},
    {3, "isiffff", 7, 0, "isifff"},      {2, "isifff", 6, 0, "isifff"},
    {1, "isfff", 5, 0, "isfff"},         {6, "is*iffffff", 0, 5, "is*ifff"},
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
    if (field.find('.') == std::string_view::npos || !vornio::ParseDouble(field, p[k]))
      return false;
  }
  return true;
}

// The element field, columns 77-78, when it names an element of the tables
// (D, deuterium, counts as hydrogen).
bool ElementField(std::string_view line, unsigned int& element) {
  if (line.size() < 77) return false;
  std::string_view field = TrimBlanks(line.substr(76, 2));
  if (field.empty()) return false;
  for (char ch : field)
    if (!std::isalpha(static_cast<unsigned char>(ch))) return false;
  auto same = [](std::string_view x, const std::string& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(x[i])) !=
          std::toupper(static_cast<unsigned char>(y[i])))
        return false;
    return true;
  };
  for (unsigned int e = 0; e + 1 < periodic_table_atoms; ++e) {  // not the dummy X
    if (same(field, symbol[e])) {
      element = e;
      return true;
    }
  }
  if (field == "D" || field == "d") {
    element = 0;
    return true;
  }
  return false;
}

struct PdbScan {
  std::vector<std::string> header;
  bool has_cryst = false;
  size_t crystal_line = 0;
  float cell_numbers[6] = {0, 0, 0, 0, 0, 0};
  bool is_periodic = false;
  dmat3 cell{0.0};
  unsigned int layout = 0;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  dvec3 lo{0.0}, hi{0.0};
};

// The cell of a CRYST1 line: a along x, b in the x-y plane, c at angle alpha
// to b and beta to a. False when the numbers describe no cell: an edge not
// above 0, the 1 1 1 placeholder of NMR and cryo-EM entries, or angles that
// leave no room for a real third vector.
bool BuildCell(const float n[6], dmat3& cell) {
  float a = n[0], b = n[1], c = n[2], alpha = n[3], beta = n[4], gamma = n[5];
  if (!(a > 0 && b > 0 && c > 0)) return false;
  if (a == 1.0f && b == 1.0f && c == 1.0f) return false;
  for (int k = 3; k < 6; ++k)
    if (!(n[k] > 0 && n[k] < 180)) return false;
  double ca = std::cos(alpha * kDegree), cb = std::cos(beta * kDegree);
  double cg = std::cos(gamma * kDegree), sg = std::sin(gamma * kDegree);
  dmat3 m(0.0);
  m[0] = dvec3(a, 0.0, 0.0);
  m[1] = gamma == 90.0f ? dvec3(0.0, b, 0.0) : dvec3(b * cg, b * sg, 0.0);
  double x3 = c * cb;
  double y3 = c * (ca - cb * cg) / sg;
  double z2 = double(c) * c - x3 * x3 - y3 * y3;
  if (!(z2 > 0.0)) return false;
  m[2] = dvec3(x3, y3, std::sqrt(z2));
  if (vornio::IsSingularCell(m)) return false;
  cell = m;
  return true;
}

bool ReadCryst1(const Tokens& t, unsigned long line_no, PdbScan& s, std::string& err) {
  static const char* const names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  if (t.size() < 7) {
    err = vornio::LineError(line_no, "CRYST1 needs six numbers, a b c alpha beta gamma; found " +
                                         std::to_string(t.size() - 1));
    return false;
  }
  float n[6];
  for (int k = 0; k < 6; ++k) {
    double v;
    if (!vornio::ParseDouble(t[k + 1], v)) {
      err = vornio::LineError(line_no, std::string("CRYST1 ") + names[k] + ": " +
                                           NumberProblem(t[k + 1]));
      return false;
    }
    if (!ToFloat(v, n[k])) {
      err = vornio::LineError(line_no, std::string("CRYST1 ") + names[k] + " " +
                                           vornio::Quote(t[k + 1]) + " is out of range");
      return false;
    }
  }
  // The last CRYST1 line of the header is the one that counts.
  s.has_cryst = true;
  s.crystal_line = s.header.size() - 1;
  for (int k = 0; k < 6; ++k) s.cell_numbers[k] = n[k];
  s.cell = dmat3(0.0);
  s.is_periodic = BuildCell(n, s.cell);
  return true;
}

// Name and position of one atom line. Where the line has the standard
// columns they give x, y, z, the name (columns 13-16) and, when present, the
// element (columns 77-78); other lines are read by the tokens of `layout`.
bool ReadAtom(std::string_view line, const Tokens& t, const Layout& layout, bool block_fixed,
              unsigned long line_no, dvec3& pos, unsigned int& element, std::string& err) {
  std::string_view name;
  dvec3 p;
  bool fixed = FixedCoordinates(line, p);
  if (fixed) {
    name = TrimBlanks(line.substr(12, 4));
    if (name.empty()) {
      err = vornio::LineError(line_no, "atom name missing (columns 13-16 are blank)");
      return false;
    }
  } else {
    if (block_fixed && IsStandardRecord(line) && line.size() < kCoordinateEnd) {
      err = vornio::LineError(line_no, "the atom line is cut short: x, y and z belong in "
                                       "columns 31-54, the line has " +
                                           std::to_string(line.size()) + " characters");
      return false;
    }
    size_t k = 1;
    int coords = 0;
    for (const char* s = layout.read; *s; ++s, ++k) {
      if (k >= t.size()) {
        if (name.empty())
          err = vornio::LineError(line_no, "atom name missing");
        else if (*s == 'f')
          err = vornio::LineError(line_no, "expected x, y and z, found " +
                                               std::to_string(coords) + " of them");
        else
          err = vornio::LineError(line_no, "the line ends before its x, y and z");
        return false;
      }
      std::string_view tok = t[k];
      long long i;
      if (*s == 'i' && !vornio::ParseInteger(tok, i)) {
        err = vornio::LineError(line_no, vornio::Quote(tok) + " stands where the atom lines of "
                                         "this file (layout " + std::to_string(layout.number) +
                                             ") have a whole number");
        return false;
      }
      if (*s == 's') name = tok;
      if (*s == 'f') {
        if (!vornio::ParseDouble(tok, p[coords])) {
          err = vornio::LineError(line_no, std::string(1, "xyz"[coords]) + " " +
                                               NumberProblem(tok));
          return false;
        }
        ++coords;
      }
    }
  }
  if (name.size() > kMaxNameLength) {
    err = vornio::LineError(line_no, "the atom name has " + std::to_string(name.size()) +
                                         " characters, more than " +
                                         std::to_string(kMaxNameLength));
    return false;
  }
  for (int k = 0; k < 3; ++k) {
    float f;
    if (!ToFloat(p[k], f)) {
      err = vornio::LineError(line_no, std::string(1, "xyz"[k]) + " = " +
                                           Shortest(p[k]) + " is out of range");
      return false;
    }
    pos[k] = f;
  }
  if (!(fixed && ElementField(line, element))) element = ::GetAtomIndex(std::string(name));
  return true;
}

// The header up to the first atom line, then the first block of atom lines.
bool Scan(std::istream& in, PdbScan& s, std::string& err) {
  std::string line;
  unsigned long line_no = 0;
  Tokens t;
  for (;;) {
    if (!vornio::ReadLine(in, line)) {
      if (in.bad()) {
        err = "reading the file failed";
        return false;
      }
      err = vornio::LineError(line_no + 1, "the file ends before its first ATOM or HETATM line");
      return false;
    }
    ++line_no;
    s.header.push_back(line);
    t = LineTokens(line);
    if (IsAtomLine(t)) break;
    if (!t.empty() && t[0] == "CRYST1" && !ReadCryst1(t, line_no, s, err)) return false;
  }

  dvec3 first;
  bool block_fixed = FixedCoordinates(line, first);
  s.layout = DetectLayout(t);
  // A standard line whose tokens fit no layout (an insertion code, a name
  // touching its residue) is still a standard line.
  if (s.layout == 0 && block_fixed) s.layout = 7;
  if (s.layout == 0) {
    err = vornio::LineError(line_no, "the first atom line follows none of the known layouts "
                                     "(record, serial, name, [residue, chain,] number, x, y, z)");
    return false;
  }
  const Layout& layout = *FindLayout(s.layout);

  for (;;) {
    dvec3 p;
    unsigned int e;
    if (!ReadAtom(line, t, layout, block_fixed, line_no, p, e, err)) return false;
    if (s.xyz.empty()) {
      s.lo = s.hi = p;
    } else {
      s.lo = glm::min(s.lo, p);
      s.hi = glm::max(s.hi, p);
    }
    s.xyz.push_back(p);
    s.idx.push_back(e);
    if (s.xyz.size() >= 0xffffffffu) {
      err = vornio::LineError(line_no, "too many atoms");
      return false;
    }
    // Skip the records that belong to the atom just read; any other record,
    // a blank line or the end of the file ends the block.
    do {
      if (!vornio::ReadLine(in, line)) {
        if (in.bad()) {
          err = "reading the file failed";
          return false;
        }
        return true;
      }
      ++line_no;
      t = LineTokens(line);
    } while (IsAtomDetail(t));
    if (!IsAtomLine(t)) return true;
  }
}

// Hands what a successful scan found about the file to the record; the
// atoms themselves go to the caller.
void CommitHeader(PdbScan& s, CPdb& r) {
  r.total_atoms = static_cast<unsigned int>(s.xyz.size());
  r.header_lines = static_cast<unsigned int>(s.header.size());
  r.crystal_line = static_cast<unsigned int>(s.has_cryst ? s.crystal_line : s.header.size());
  r.a = s.cell_numbers[0];
  r.b = s.cell_numbers[1];
  r.c = s.cell_numbers[2];
  r.alpha = s.cell_numbers[3];
  r.beta = s.cell_numbers[4];
  r.gamma = s.cell_numbers[5];
  if (s.has_cryst) r.v_lattice = dvec3(r.a, r.b, r.c);
  r.is_periodic = s.is_periodic;
  r.cell_xyz = s.cell;
  r.pdb_format = s.layout;
  r.is_charges = s.layout == 4;
  r.header_info.swap(s.header);
}

}  // namespace

unsigned int CPdb::GetAtomIndex(std::string s) { return ::GetAtomIndex(s); }

bool CPdb::GetFormat(std::string d, std::string f) {
  // Checking the layout means reading every atom line of the first block,
  // so this is a read whose atoms are dropped.
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  return ReadFile(d, f, xyz, idx);
}

bool CPdb::ReadFile(std::string, std::string f, std::vector<dvec3>& xyz,
                    std::vector<unsigned int>& idx) {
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
    CommitHeader(s, *this);
    min_coord = s.lo;
    max_coord = s.hi;
    xyz.swap(s.xyz);
    idx.swap(s.idx);
    error_message.clear();
    return true;
  });
}

bool CPdb::SaveFile(std::string, std::string f, std::vector<dvec3>& xyz,
                    std::vector<unsigned int>& idx, const AtomOrigin& origin) {
  return vornio::SaveToFile(
      f, [&](std::ostream& out) { return WriteStream(out, xyz, idx, origin); }, error_message);
}

bool CPdb::WriteStream(std::ostream& out, const std::vector<dvec3>& xyz,
                       const std::vector<unsigned int>& idx, const AtomOrigin&) {
  try {
    if (!vornio::CheckAtomsToWrite(xyz, idx, error_message)) return false;
    // Every coordinate must fit its columns before anything is written.
    for (size_t u = 0; u < xyz.size(); ++u) {
      for (int k = 0; k < 3; ++k) {
        char field[64];
        int n = std::snprintf(field, sizeof(field), "%8.3f", xyz[u][k]);
        if (!std::isfinite(xyz[u][k]) || n != 8) {
          error_message = "atom " + std::to_string(u + 1) + ": " + "xyz"[k] + " = " +
                          Shortest(xyz[u][k]) +
                          " does not fit the 8 columns of a PDB ATOM record";
          return false;
        }
      }
    }

    if (header_info.size() < 2) {
      out << "HEADER PDB structure file generated by VornView (" << kWebsite << ") ["
          << Timer.GetDate() << "]\n";
    } else {
      for (size_t k = 0; k + 1 < header_info.size(); ++k) {
        if (is_periodic && k == crystal_line) {
          char cryst[512];
          std::snprintf(cryst, sizeof(cryst),
                        "CRYST1    %.3f    %.3f    %.3f  %.3f  %.3f  %.3f P 1           1",
                        v_lattice.x, v_lattice.y, v_lattice.z, double(alpha), double(beta),
                        double(gamma));
          out << cryst << '\n';
        } else {
          out << header_info[k] << '\n';
        }
      }
    }

    for (size_t u = 0; u < xyz.size(); ++u) {
      char atom[128];
      // ATOM 1-4 | serial 5-11 | blanks 12-13 | symbol 14-17 | residue LIG 1 18-30 |
      // x 31-38 | y 39-46 | z 47-54 | occupancy, temperature factor 55-66
      std::snprintf(atom, sizeof(atom), "ATOM%7zu  %-4s%s%8.3f%8.3f%8.3f  1.00  0.00\n", u + 1,
                    symbol[idx[u]].c_str(), "LIG     1    ", xyz[u].x, xyz[u].y, xyz[u].z);
      out << atom;
    }
    if (!out) {
      error_message = "writing the atoms failed";
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    error_message = std::string("writing failed: ") + e.what();
  } catch (...) {
    error_message = "writing failed";
  }
  return false;
}
