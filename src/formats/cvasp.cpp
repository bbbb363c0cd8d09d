// VASP structure file reader and writer. The header is parsed line by line
// into local state (no fixed buffers); the record and the caller's arrays are
// replaced only when the whole file read.
#include "cvasp.h"

#include <sys/stat.h>  // for stat, S_ISDIR

#include <cctype>
#include <cmath>
#include <cstdio>  // for snprintf
#include <fstream>
#include <functional>
#include <limits>

#include "elements.h"

namespace {

struct VaspHeader {
  std::vector<std::string> header_info;
  double parameter = 1.0;
  dvec3 axis_scale{1.0};  // per-axis factors of a three-number scale line
  dmat3 cell{0.0};
  bool is_extended = false;
  bool is_direct = false;
  bool is_dynamics = false;
  std::vector<unsigned int> table_index;
  std::vector<unsigned int> table_atoms;
  unsigned int total_atoms = 0;
  unsigned int header_lines = 0;  // line number of the first atom line
  unsigned long counts_line = 0;
  size_t reserve = 0;  // atoms to reserve room for
};

// First character after leading blanks, or 0 for a blank line.
char FirstChar(const std::string& line) {
  for (char c : line)
    if (!std::isspace(static_cast<unsigned char>(c))) return c;
  return 0;
}

bool StartsWithInteger(std::string_view token) {
  size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  return i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]));
}

// True when the line starts with three numbers, as an atom line does.
bool StartsWithThreeNumbers(const std::string& line) {
  std::vector<std::string_view> tok = vornio::SplitTokens(line);
  double v;
  return tok.size() >= 3 && vornio::ParseDouble(tok[0], v) && vornio::ParseDouble(tok[1], v) &&
         vornio::ParseDouble(tok[2], v);
}

// Where POTCAR is looked for: `d` when it names a directory, else the
// directory part of the file path.
std::string PotcarDirectory(const std::string& d, const std::string& f) {
  struct stat st;
  if (!d.empty() && stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return d;
  size_t slash = f.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return f.substr(0, slash);
}

std::vector<unsigned int> ReadPotcarOf(const std::string& dir) {
  if (dir.empty()) return {};
  std::ifstream in(dir + "/POTCAR", std::ios::binary);
  if (!in) return {};
  return CVasp::ParsePotcar(in);
}

bool ParseCounts(const std::string& line, unsigned long line_no, std::vector<unsigned int>& counts, unsigned int& total,
                 std::string& err) {
  std::vector<std::string_view> tok = vornio::SplitTokens(line);
  if (tok.empty()) {
    err = vornio::LineError(line_no, "expected the atom count of each species");
    return false;
  }
  unsigned long long sum = 0;
  for (std::string_view t : tok) {
    long long v;
    if (!vornio::ParseInteger(t, v)) {
      const bool digits = t.find_first_not_of("0123456789") == std::string_view::npos;
      err = vornio::LineError(line_no,
                              "atom count " + vornio::Quote(t) + (digits ? " is too large" : " is not a whole number"));
      return false;
    }
    if (v < 0) {
      err = vornio::LineError(line_no, "atom count " + vornio::Quote(t) + " is negative");
      return false;
    }
    sum += static_cast<unsigned long long>(v);
    if (v > std::numeric_limits<unsigned int>::max() || sum > std::numeric_limits<unsigned int>::max()) {
      err = vornio::LineError(line_no, "the atom counts add up to more than a file can hold");
      return false;
    }
    counts.push_back(static_cast<unsigned int>(v));
  }
  if (sum == 0) {
    err = vornio::LineError(line_no, "the atom counts add up to 0");
    return false;
  }
  total = static_cast<unsigned int>(sum);
  return true;
}

// The header's lines, read one at a time and each kept in h.header_info.
struct HeaderLines {
  std::istream& in;
  VaspHeader& h;
  std::string& err;
  std::string line;
  unsigned long line_no = 0;

  bool Next(const char* what) {
    if (!vornio::ReadLine(in, line, line_no + 1)) {
      err = vornio::LineError(line_no + 1, std::string("the file ends before ") + what);
      return false;
    }
    ++line_no;
    h.header_info.push_back(line);
    return true;
  }
};

// Line 2: one scale factor, or three for x, y and z.
bool ReadScale(HeaderLines& r, double& scale, dvec3& axis_scale) {
  std::string& err = r.err;
  if (!r.Next("the scale factor")) return false;
  std::vector<std::string_view> tok = vornio::SplitTokens(r.line);
  if (tok.empty()) {
    err = vornio::LineError(r.line_no, "expected the scale factor");
    return false;
  }
  if (!vornio::ParseDouble(tok[0], scale)) {
    err = vornio::LineError(r.line_no, "scale factor " + vornio::Quote(tok[0]) + " is not a finite number");
    return false;
  }
  if (scale == 0.0) {
    err = vornio::LineError(r.line_no, "the scale factor is 0");
    return false;
  }
  // Three numbers scale the x, y and z components of the lattice vectors and
  // of Cartesian positions separately (VASP 5.4 and later); they must all be
  // positive. The record then keeps the scaled cell with a factor of 1.
  axis_scale = dvec3(1.0);
  double more[2];
  bool per_axis = tok.size() >= 3 && vornio::ParseDouble(tok[1], more[0]) && vornio::ParseDouble(tok[2], more[1]);
  if (per_axis) {
    if (!(scale > 0.0 && more[0] > 0.0 && more[1] > 0.0)) {
      err = vornio::LineError(r.line_no, "the three scale factors must all be greater than 0");
      return false;
    }
    axis_scale = dvec3(scale, more[0], more[1]);
    scale = 1.0;
  }
  return true;
}

// Lines 3-5, the lattice vectors, and the cell they make with the scale.
bool ReadCell(HeaderLines& r, double scale, const dvec3& axis_scale) {
  std::string& err = r.err;
  VaspHeader& h = r.h;
  dmat3 lattice;
  for (int k = 0; k < 3; ++k) {
    if (!r.Next("the three lattice vectors")) return false;
    std::vector<std::string_view> tok = vornio::SplitTokens(r.line);
    if (tok.size() < 3) {
      err = vornio::LineError(r.line_no, "expected 3 numbers for lattice vector " + std::to_string(k + 1) + ", found " +
                                             std::to_string(tok.size()));
      return false;
    }
    for (int j = 0; j < 3; ++j) {
      if (!vornio::ParseDouble(tok[j], lattice[k][j])) {
        err = vornio::LineError(r.line_no, "lattice number " + vornio::Quote(tok[j]) + " is not a finite number");
        return false;
      }
    }
  }
  if (vornio::IsSingularCell(lattice)) {
    err = vornio::LineError(r.line_no, "the lattice vectors span no volume");
    return false;
  }
  // A negative scale is the cell volume; VASP derives the factor from it.
  double factor = scale;
  if (scale < 0.0) factor = std::cbrt(-scale / std::fabs(glm::determinant(lattice)));
  h.parameter = factor;
  h.axis_scale = axis_scale;
  h.cell = lattice * factor;
  for (int k = 0; k < 3; ++k) h.cell[k] *= axis_scale;
  if (!std::isfinite(factor) || vornio::IsSingularCell(h.cell)) {
    err = vornio::LineError(2, "the scale factor gives no usable cell");
    return false;
  }
  return true;
}

// The species line, when there is one, and the atom counts; without the
// species line the species come from the POTCAR in `dir`.
bool ReadSpecies(HeaderLines& r, const std::string& dir) {
  std::string& err = r.err;
  VaspHeader& h = r.h;
  if (!r.Next("the species line")) return false;
  std::vector<std::string_view> tok = vornio::SplitTokens(r.line);
  // An empty line counts as a (failing) counts line.
  h.is_extended = !tok.empty() && !StartsWithInteger(tok[0]);
  if (h.is_extended) {
    for (std::string_view t : tok) {
      if (!std::isalpha(static_cast<unsigned char>(t[0]))) {
        err = vornio::LineError(r.line_no, vornio::Quote(t) + " is not an element symbol");
        return false;
      }
      h.table_index.push_back(GetAtomIndex(std::string(t)));
    }
    if (!r.Next("the atom counts")) return false;
  }
  const unsigned long line_no = r.line_no;
  h.counts_line = line_no;
  if (!ParseCounts(r.line, line_no, h.table_atoms, h.total_atoms, err)) return false;
  if (h.is_extended) {
    if (h.table_index.size() != h.table_atoms.size()) {
      err = vornio::LineError(line_no, std::to_string(h.table_index.size()) + " element symbols on line " +
                                           std::to_string(line_no - 1) + " but " +
                                           std::to_string(h.table_atoms.size()) + " atom counts");
      return false;
    }
  } else {
    h.table_index = ReadPotcarOf(dir);
    if (h.table_index.empty()) {
      err = vornio::LineError(line_no,
                              "the file has no element symbol line and no POTCAR beside it "
                              "names its species");
      return false;
    }
    if (h.table_index.size() != h.table_atoms.size()) {
      err = vornio::LineError(line_no, "POTCAR names " + std::to_string(h.table_index.size()) +
                                           " elements but the file has " + std::to_string(h.table_atoms.size()) +
                                           " species");
      return false;
    }
  }
  return true;
}

// "Selective dynamics", when there, and the coordinate mode line.
bool ReadCoordinateMode(HeaderLines& r) {
  VaspHeader& h = r.h;
  if (!r.Next("the coordinate mode line")) return false;
  char c = FirstChar(r.line);
  h.is_dynamics = c == 'S' || c == 's';
  if (h.is_dynamics && !r.Next("the coordinate mode line")) return false;
  if (StartsWithThreeNumbers(r.line)) {
    r.err = vornio::LineError(r.line_no, "expected the coordinate mode (Direct or Cartesian)");
    return false;
  }
  c = FirstChar(r.line);
  h.is_direct = c == 'D' || c == 'd';
  h.header_lines = static_cast<unsigned int>(r.line_no + 1);
  return true;
}

// The atoms to reserve room for; false when the rest of the stream cannot
// hold as many atom lines as the counts announce.
bool CheckRoomForAtoms(std::istream& in, VaspHeader& h, std::string& err) {
  // The shortest atom line is "0 0 0" (with flags "0 0 0 T T T") and its
  // line end; the last line may lack the line end.
  long long room = vornio::RemainingBytes(in);
  h.reserve = h.total_atoms;
  if (room >= 0) {
    unsigned long long most = (static_cast<unsigned long long>(room) + 1) / (h.is_dynamics ? 12 : 6);
    if (h.total_atoms > most) {
      err = vornio::LineError(h.counts_line, "the counts announce " + std::to_string(h.total_atoms) +
                                                 " atoms but the file has room for at most " + std::to_string(most));
      return false;
    }
  } else if (h.reserve > (1u << 16)) {
    h.reserve = 1u << 16;  // unknown size: grow with what the stream delivers
  }
  return true;
}

// Lines 1 to the coordinate-mode line. `dir` is searched for POTCAR when the
// file has no symbol line (empty: not searched).
bool ReadHeader(std::istream& in, const std::string& dir, VaspHeader& h, std::string& err) {
  HeaderLines r{in, h, err, {}, 0};
  if (!r.Next("the comment line")) return false;
  double scale;
  dvec3 axis_scale;
  if (!ReadScale(r, scale, axis_scale)) return false;
  if (!ReadCell(r, scale, axis_scale)) return false;
  if (!ReadSpecies(r, dir)) return false;
  if (!ReadCoordinateMode(r)) return false;
  return CheckRoomForAtoms(in, h, err);
}

// What may follow the atom lines.
struct VaspTail {
  std::string velocity_line;
  std::vector<dvec3> velocity;
  std::string predictor_text;
  std::string note;
};

bool OpensVelocities(const std::string& line) {
  char c = FirstChar(line);
  return c == 0 || c == 'C' || c == 'c' || c == 'K' || c == 'k' || c == 'D' || c == 'd';
}

bool IsDirectVelocities(const std::string& line) {
  char c = FirstChar(line);
  return c == 'D' || c == 'd';
}

// After the atom lines a CONTCAR of an MD run has a line that opens the
// velocities (blank, or their mode), one velocity per atom, and then the
// predictor-corrector block, kept verbatim. Anything else after the atoms
// is not read. Velocities that break off are left out with a note: the
// structure itself read fine.
void ReadTail(std::istream& in, unsigned int n, unsigned long line_no, size_t reserve, VaspTail& t) {
  std::string line;
  if (!vornio::ReadLine(in, line, line_no + 1) || !OpensVelocities(line)) return;
  ++line_no;
  const std::string opener = line;
  std::vector<dvec3> velocity;
  velocity.reserve(reserve);
  for (unsigned int i = 0; i < n; ++i) {
    std::string why;
    if (!vornio::ReadLine(in, line, line_no + i + 1)) {
      if (i == 0) return;  // a blank line at the end opens nothing
      why = "the file ends after " + std::to_string(i) + " of the " + std::to_string(n) + " velocities";
    } else {
      std::vector<std::string_view> tok = vornio::SplitTokens(line);
      dvec3 v;
      if (tok.size() < 3) {
        why = "expected 3 velocity components, found " + std::to_string(tok.size());
      } else {
        for (int k = 0; k < 3 && why.empty(); ++k)
          if (!vornio::ParseDouble(tok[k], v[k]))
            why = "velocity component " + vornio::Quote(tok[k]) + " is not a finite number";
      }
      if (why.empty()) {
        velocity.push_back(v);
        continue;
      }
    }
    // Blank lines after the atoms open nothing either.
    if (i > 0 || FirstChar(line) != 0)
      t.note = vornio::LineError(line_no + i + 1, why) + "; the velocities are left out";
    return;
  }
  t.velocity_line = opener;
  t.velocity.swap(velocity);
  bool any = false;
  for (unsigned long k = line_no + n + 1; vornio::ReadLine(in, line, k); ++k) {
    any = any || FirstChar(line) != 0;
    t.predictor_text += line;
    t.predictor_text += '\n';
  }
  if (!any) t.predictor_text.clear();
}

// Replaces the record's header state with a successfully parsed one.
void TakeHeader(CVasp& v, VaspHeader& h) {
  v.header_info.swap(h.header_info);
  v.parameter = h.parameter;
  v.cell_xyz = h.cell;
  v.is_extended = h.is_extended;
  v.is_direct = h.is_direct;
  v.is_dynamics = h.is_dynamics;
  v.v_table_index.swap(h.table_index);
  v.v_table_atoms.swap(h.table_atoms);
  v.total_atoms = h.total_atoms;
  v.header_lines = h.header_lines;
  v.is_periodic = true;
}

// The atoms read, before they replace the record's.
struct VaspAtoms {
  std::vector<dvec3> xyz, fract;
  std::vector<unsigned int> idx, type;
  std::vector<Dyn> dyn;
  dvec3 lo{0.0}, hi{0.0};
};

// Atom line `line` (line number line_no) into p, with its flags in `dyn`
// when the file has them.
bool ParseAtomLine(const std::string& line, unsigned long line_no, bool is_dynamics, dvec3& p, Dyn& dyn,
                   std::string& err) {
  std::vector<std::string_view> tok = vornio::SplitTokens(line);
  if (tok.size() < 3) {
    err = vornio::LineError(line_no, "expected 3 coordinates, found " + std::to_string(tok.size()));
    return false;
  }
  for (int k = 0; k < 3; ++k) {
    if (!vornio::ParseDouble(tok[k], p[k])) {
      err = vornio::LineError(line_no, "coordinate " + vornio::Quote(tok[k]) + " is not a finite number");
      return false;
    }
  }
  if (!is_dynamics) return true;
  if (tok.size() < 6) {
    err = vornio::LineError(line_no,
                            "expected 3 selective-dynamics flags "
                            "after the coordinates, found " +
                                std::to_string(tok.size() - 3));
    return false;
  }
  for (int k = 0; k < 3; ++k) {
    if (tok[3 + k].size() != 1) {
      err =
          vornio::LineError(line_no, "selective-dynamics flag " + vornio::Quote(tok[3 + k]) + " is not one character");
      return false;
    }
    dyn.d[k] = tok[3 + k][0];
  }
  return true;
}

// The h.total_atoms atom lines after the header; `line_no` ends at the last.
bool ReadAtoms(std::istream& in, VaspHeader& h, VaspAtoms& a, unsigned long& line_no, std::string& err) {
  const unsigned int n = h.total_atoms;
  const size_t reserve = h.reserve;
  a.xyz.reserve(reserve);
  a.idx.reserve(reserve);
  a.type.reserve(reserve);
  if (h.is_direct) a.fract.reserve(reserve);
  if (h.is_dynamics) a.dyn.reserve(reserve);

  std::string line;
  unsigned int species = 0, left = h.table_atoms[0];
  for (unsigned int i = 0; i < n; ++i) {
    while (left == 0) left = h.table_atoms[++species];
    --left;
    ++line_no;
    if (!vornio::ReadLine(in, line, line_no)) {
      err = vornio::LineError(line_no,
                              "the file ends after " + std::to_string(i) + " of the " + std::to_string(n) + " atoms");
      return false;
    }
    if (i == 0) h.header_info.push_back(line);
    dvec3 p;
    Dyn dyn;
    if (!ParseAtomLine(line, line_no, h.is_dynamics, p, dyn, err)) return false;
    if (h.is_dynamics) a.dyn.push_back(dyn);
    dvec3 pos;
    if (h.is_direct) {
      a.fract.push_back(p);
      pos = h.cell * p;  // u a + v b + w c
    } else {
      // Cartesian positions are scaled like the lattice, as VASP does.
      pos = p * h.parameter * h.axis_scale;
    }
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) {
      err = vornio::LineError(line_no, "the position lies beyond double precision");
      return false;
    }
    a.xyz.push_back(pos);
    a.idx.push_back(h.table_index[species]);
    a.type.push_back(species);
    if (i == 0) {
      a.lo = a.hi = pos;
    } else {
      a.lo = glm::min(a.lo, pos);
      a.hi = glm::max(a.hi, pos);
    }
  }
  return true;
}

// What the writer works out before it writes a line.
struct VaspPlan {
  dmat3 cell{0.0};      // the written cell: each vector times its image count
  dmat3 to_fract{0.0};  // of the record's cell
  double param = 1.0;   // the scale factor written
  unsigned long long cells = 1;
  std::vector<unsigned int> table_index;           // per species its element
  std::vector<std::vector<unsigned int>> members;  // per species its atoms
};

// The written cell and scale; false when no VASP file can carry them.
bool PlanCell(const CVasp& v, VaspPlan& w, std::string& err) {
  if (v.v_pbc.x < 1 || v.v_pbc.y < 1 || v.v_pbc.z < 1) {
    err = "the image counts must be at least 1";
    return false;
  }
  w.cells = 1ULL * v.v_pbc.x * v.v_pbc.y * v.v_pbc.z;
  w.cell = v.cell_xyz;
  for (int k = 0; k < 3; ++k) w.cell[k] *= static_cast<double>(v.v_pbc[k]);
  if (vornio::IsSingularCell(w.cell)) {
    err = "the cell vectors span no volume, so no VASP file can be written";
    return false;
  }
  w.to_fract = glm::inverse(v.cell_xyz);
  w.param = (v.parameter > 0.0 && std::isfinite(v.parameter)) ? v.parameter : 1.0;
  // The lattice lines carry the cell divided by the scale factor.
  if (!vornio::CellSurvivesFixed(w.cell / w.param, 12)) {
    err = "a lattice vector is too short to write with 12 decimals";
    return false;
  }
  return true;
}

// The record atom u came from.
size_t RecordOf(size_t u, const AtomOrigin& origin) { return origin.empty() ? u : origin[u]; }

// Species in the order of the species line read; an atom keeps its
// record's species while it has that element, else it joins the first
// species of its element, appended when the file had none. A species
// left without atoms is not written.
void GroupSpecies(const CVasp& v, const std::vector<unsigned int>& idx, const AtomOrigin& origin, VaspPlan& w) {
  const size_t records = v.v_atom_type.size();
  std::vector<unsigned int>& table_index = w.table_index;
  table_index = v.v_table_index;
  w.members.assign(table_index.size(), {});
  std::vector<int> first_of(periodic_table_atoms, -1);
  for (size_t t = table_index.size(); t-- > 0;)
    if (table_index[t] < periodic_table_atoms) first_of[table_index[t]] = static_cast<int>(t);
  for (size_t u = 0; u < idx.size(); ++u) {
    const size_t r = RecordOf(u, origin);
    size_t t;
    if (r < records && v.v_atom_type[r] < table_index.size() && table_index[v.v_atom_type[r]] == idx[u]) {
      t = v.v_atom_type[r];
    } else {
      int& f = first_of[idx[u]];
      if (f < 0) {
        f = static_cast<int>(table_index.size());
        table_index.push_back(idx[u]);
        w.members.emplace_back();
      }
      t = static_cast<size_t>(f);
    }
    w.members[t].push_back(static_cast<unsigned int>(u));
  }
}

// Each atom line in file order: per species, per image, its atoms.
template <typename Line>
bool ForEachLine(const VaspPlan& w, const ivec3& pbc, Line&& line) {
  for (const std::vector<unsigned int>& m : w.members)
    for (int i = 0; i < pbc.x; ++i)
      for (int j = 0; j < pbc.y; ++j)
        for (int k = 0; k < pbc.z; ++k)
          for (unsigned int u : m)
            if (!line(u, dvec3(i, j, k))) return false;
  return true;
}

// The comment, scale, lattice, species, counts and coordinate mode lines.
void WriteHeaderLines(std::ostream& out, const CVasp& v, const VaspPlan& w) {
  char buf[256];
  out << (v.header_info.empty() ? std::string() : v.header_info[0]) << '\n';
  std::snprintf(buf, sizeof(buf), "%.12g\n", w.param);
  out << buf;
  std::string line;
  for (int k = 0; k < 3; ++k) {
    // two blanks before each component
    line.clear();
    for (int j = 0; j < 3; ++j) {
      line += ' ';
      vornio::AppendFixed(line, w.cell[k][j] / w.param, 0, 12);
    }
    out << line << '\n';
  }
  line.clear();
  for (size_t t = 0; t < w.members.size(); ++t)
    if (!w.members[t].empty()) line += (line.empty() ? "" : " ") + std::string(symbol[w.table_index[t]]);
  out << line << '\n';
  line.clear();
  for (size_t t = 0; t < w.members.size(); ++t)
    if (!w.members[t].empty()) line += (line.empty() ? "" : " ") + std::to_string(w.members[t].size() * w.cells);
  out << line << '\n';
  if (v.is_dynamics) out << "Selective Dynamics\n";
  out << (v.is_direct ? "Direct coordinates\n" : "Cartesian coordinates\n");
}

// One line per atom and image: its coordinates, then its flags.
bool WriteAtomLines(std::ostream& out, const CVasp& v, const VaspPlan& w, const std::vector<dvec3>& xyz,
                    const AtomOrigin& origin, std::string& err) {
  const size_t records = v.v_atom_type.size();
  const dvec3 pbc(v.v_pbc);
  std::string line;
  return ForEachLine(w, v.v_pbc, [&](size_t u, const dvec3& image) {
    const size_t r = RecordOf(u, origin);
    dvec3 p;
    if (v.is_direct) {
      // An atom where the file put it keeps the fraction the file gave.
      dvec3 f =
          r < v.v_fract_xyz.size() && v.cell_xyz * v.v_fract_xyz[r] == xyz[u] ? v.v_fract_xyz[r] : w.to_fract * xyz[u];
      p = (f + image) / pbc;
    } else {
      p = (xyz[u] + v.cell_xyz * image) / w.param;
    }
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      err = "atom " + std::to_string(u + 1) + " lies beyond double precision";
      return false;
    }
    // cols 1-17 x, 18-34 y, 35-51 z, then the flags
    line.clear();
    for (int m = 0; m < 3; ++m) vornio::AppendFixed(line, p[m], 17, 12);
    if (v.is_dynamics) {
      const Dyn dyn = r < records ? v.v_dynamics[r] : Dyn();
      for (int m = 0; m < 3; ++m) {
        line += ' ';
        line += dyn.d[m];
      }
    }
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    return true;
  });
}

// The velocity block, and the predictor-corrector block after it while the
// atoms are exactly those read.
void WriteVelocities(std::ostream& out, const CVasp& v, const VaspPlan& w, size_t n, const AtomOrigin& origin) {
  const size_t records = v.v_atom_type.size();
  // The predictor-corrector block describes the atoms of the file in their
  // order, so it is kept only while they are exactly those.
  bool same_atoms = !v.predictor_text.empty() && w.cells == 1 && n == records;
  {
    size_t next = 0;
    for (const std::vector<unsigned int>& m : w.members)
      for (unsigned int u : m) same_atoms = same_atoms && RecordOf(u, origin) == next++;
  }
  // Direct velocities shrink with the written cell, Cartesian ones not.
  const dvec3 per = IsDirectVelocities(v.velocity_line) ? dvec3(v.v_pbc) : dvec3(1.0);
  out << v.velocity_line << '\n';
  char buf[256];
  std::string line;
  ForEachLine(w, v.v_pbc, [&](size_t u, const dvec3&) {
    const size_t r = RecordOf(u, origin);
    const dvec3 vel = r < records ? v.v_velocity[r] / per : dvec3(0.0);
    line.clear();
    for (int m = 0; m < 3; ++m) {
      std::snprintf(buf, sizeof(buf), " %19.12E", vel[m]);
      line += buf;
    }
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    return true;
  });
  if (same_atoms) out << v.predictor_text;
}

}  // namespace

std::vector<unsigned int> CVasp::ParsePotcar(std::istream& in) {
  std::vector<unsigned int> out;
  std::string line;
  for (unsigned long k = 1; vornio::ReadLine(in, line, k); ++k) {
    if (line.find("VRHFIN") == std::string::npos) continue;
    // "VRHFIN =Si: s2p2": the name follows the last '=' up to a blank or ':'.
    // A VRHFIN line without '=' names nothing.
    size_t eq = line.rfind('=');
    if (eq == std::string::npos) continue;
    size_t i = eq + 1, n = line.size();
    auto stop = [](char ch) { return ch == '=' || ch == ':' || std::isspace(static_cast<unsigned char>(ch)); };
    while (i < n && stop(line[i])) ++i;
    size_t start = i;
    while (i < n && !stop(line[i])) ++i;
    if (i > start) out.push_back(::GetAtomIndex(line.substr(start, i - start)));
  }
  return out;
}

bool CVasp::ReadPotcar(std::string d) {
  try {
    std::vector<unsigned int> found = ReadPotcarOf(d);
    v_table_index.insert(v_table_index.end(), found.begin(), found.end());
    return !found.empty();
  } catch (...) {
    return false;
  }
}

bool CVasp::GetFormat(std::string d, std::string f) {
  return vornio::ReadFromFile(
      f,
      [&](std::istream& in) {
        VaspHeader h;
        if (!ReadHeader(in, PotcarDirectory(d, f), h, error_message)) return false;
        std::string line;
        if (vornio::ReadLine(in, line, h.header_lines)) h.header_info.push_back(line);
        TakeHeader(*this, h);
        error_message.clear();
        return true;
      },
      error_message);
}

bool CVasp::ReadFile(std::string d, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  return vornio::ReadFromFile(
      f, [&](std::istream& in) { return ReadStream(in, PotcarDirectory(d, f), xyz, idx); }, error_message);
}

bool CVasp::ReadStream(std::istream& in, const std::string& dir, std::vector<dvec3>& xyz,
                       std::vector<unsigned int>& idx) {
  return vornio::CatchAll(error_message, [&] {
    VaspHeader h;
    std::string err;
    if (!ReadHeader(in, dir, h, err)) {
      error_message = err;
      return false;
    }
    VaspAtoms a;
    unsigned long line_no = h.header_lines - 1;
    if (!ReadAtoms(in, h, a, line_no, error_message)) return false;

    VaspTail tail;
    ReadTail(in, h.total_atoms, line_no, h.reserve, tail);

    TakeHeader(*this, h);
    v_atom_type.swap(a.type);
    v_fract_xyz.swap(a.fract);
    v_dynamics.swap(a.dyn);
    v_velocity.swap(tail.velocity);
    velocity_line.swap(tail.velocity_line);
    predictor_text.swap(tail.predictor_text);
    read_note.swap(tail.note);
    min_coord = a.lo;
    max_coord = a.hi;
    xyz.swap(a.xyz);
    idx.swap(a.idx);
    sites.Clear();
    error_message.clear();
    return true;
  });
}

bool CVasp::WriteStream(std::ostream& out, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                        const AtomOrigin& origin) {
  error_message.clear();
  if (!vornio::CheckAtomsToWrite(xyz, idx, error_message, origin)) return false;
  const size_t n = xyz.size();
  const size_t records = v_atom_type.size();
  if ((is_dynamics && v_dynamics.size() != records) || (!v_velocity.empty() && v_velocity.size() != records)) {
    error_message = "the flags or velocities are out of step with the atoms read";
    return false;
  }
  VaspPlan w;
  if (!PlanCell(*this, w, error_message)) return false;
  GroupSpecies(*this, idx, origin, w);

  WriteHeaderLines(out, *this, w);
  if (!WriteAtomLines(out, *this, w, xyz, origin, error_message)) return false;
  if (!v_velocity.empty()) WriteVelocities(out, *this, w, n, origin);
  if (!out) {
    error_message = "writing the atoms failed";
    return false;
  }
  return true;
}
