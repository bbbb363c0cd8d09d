// XYZ reader and writer. Parsing works on a stream into local state, which
// replaces the record and the caller's arrays only when the whole file read.
#include "cxyz.h"

#include <algorithm>  // for max
#include <cctype>
#include <charconv>  // for from_chars
#include <cmath>     // for isfinite
#include <limits>

#include "elements.h"

namespace {

struct XyzHeader {
  unsigned int total_atoms = 0;
  bool is_periodic = false;
  dmat3 cell{0.0};
  std::string comment;
  size_t reserve = 0;  // atoms to reserve room for
};

// The leading integer of the count line, converted as scanf's %i does:
// blanks skipped, optional sign, 0x hexadecimal, 0 octal, the rest ignored.
bool ParseCount(const std::string& line, unsigned int& count, std::string& what) {
  size_t i = 0, n = line.size();
  while (i < n && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  bool negative = false;
  if (i < n && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  unsigned base = 10;
  if (i + 2 < n && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
    base = 16;
    i += 2;
  } else if (i < n && line[i] == '0') {
    base = 8;
  }
  unsigned long long value = 0;
  bool any = false, too_big = false;
  for (; i < n; ++i) {
    int ch = static_cast<unsigned char>(line[i]);
    int digit;
    if (std::isdigit(ch))
      digit = ch - '0';
    else if (base == 16 && std::isxdigit(ch))
      digit = std::tolower(ch) - 'a' + 10;
    else
      break;
    if (digit >= static_cast<int>(base)) break;
    any = true;
    value = value * base + static_cast<unsigned>(digit);
    if (value > std::numeric_limits<unsigned int>::max()) too_big = true;
    if (too_big) value = std::numeric_limits<unsigned int>::max() + 1ULL;
  }
  if (!any) {
    what = "expected the number of atoms";
    return false;
  }
  if (negative && value != 0) {
    what = "the number of atoms is negative";
    return false;
  }
  if (value == 0) {
    what = "the file announces no atoms";
    return false;
  }
  if (too_big) {
    what = "the number of atoms is too large";
    return false;
  }
  count = static_cast<unsigned int>(value);
  return true;
}

// Pieces of the cell text: blanks, tabs, the commas of extended-XYZ writers
// and the quotes of further fields after the cell all separate.
std::vector<std::string_view> SplitCellText(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0, n = text.size();
  auto sep = [](char c) { return c == ',' || c == '"' || std::isspace(static_cast<unsigned char>(c)); };
  while (i < n) {
    while (i < n && sep(text[i])) ++i;
    size_t start = i;
    while (i < n && !sep(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Nine cell numbers, a1x a1y a1z a2x ... a3z, from the text of a cell
// field; anything after the ninth is ignored. `pieces` gets the nine number
// texts, views into `text`.
bool ParseCellText(std::string_view text, dmat3& cell, std::vector<std::string_view>& pieces, std::string& err) {
  pieces = SplitCellText(text);
  if (pieces.size() < 9) {
    err = vornio::LineError(
        2, "the comment names a cell but holds " + std::to_string(pieces.size()) + " of its nine numbers");
    return false;
  }
  pieces.resize(9);
  double v[9];
  for (int k = 0; k < 9; ++k) {
    if (!vornio::ParseDouble(pieces[k], v[k])) {
      err = vornio::LineError(
          2, "cell number " + std::to_string(k + 1) + " " + vornio::Quote(pieces[k]) + " is not a finite number");
      return false;
    }
  }
  for (int k = 0; k < 3; ++k) cell[k] = dvec3(v[3 * k], v[3 * k + 1], v[3 * k + 2]);
  if (vornio::IsSingularCell(cell)) {
    err = vornio::LineError(2, "the cell vectors span no volume");
    return false;
  }
  return true;
}

// Where the cell sits in a comment line, so a writer can put other numbers
// in place of the nine, or cut the whole field out.
struct CommentCell {
  bool found = false;
  dmat3 cell{0.0};
  size_t number_begin[9] = {}, number_end[9] = {};  // offsets in the line
  size_t cut_begin = 0, cut_end = 0;                // key, quotes and numbers
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// White space as the token splitter counts it.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The field around the nine numbers: back over an opening quote and its
// `Key=`, forward over a closing quote, then one run of blanks on one side
// so the words around it stay apart.
void FindCellField(const std::string& line, CommentCell& cc) {
  size_t b = cc.number_begin[0], e = cc.number_end[8];
  if (b > 0 && line[b - 1] == '"') {
    --b;
    if (b > 0 && line[b - 1] == '=') {
      --b;
      while (b > 0 && !IsBlank(line[b - 1]) && line[b - 1] != '"') --b;
    }
  }
  size_t q = e;
  while (q < line.size() && (IsBlank(line[q]) || line[q] == ',')) ++q;
  if (q < line.size() && line[q] == '"') e = q + 1;
  if (e < line.size() && IsBlank(line[e])) {
    while (e < line.size() && IsBlank(line[e])) ++e;
  } else {
    while (b > 0 && IsBlank(line[b - 1])) --b;
  }
  cc.cut_begin = b;
  cc.cut_end = e;
}

// The comment line names a cell with "Cell" (the text between its first and
// last double quote) or with the extended-XYZ Lattice="...". A declared cell
// (Cell= or Lattice=) must be complete; a comment that merely holds the word
// ("Cellulose fragment") and no nine numbers describes no cell.
bool ParseComment(const std::string& line, CommentCell& cc, std::string& err) {
  std::string_view sv(line);
  dmat3 cell(0.0);
  std::vector<std::string_view> pieces;
  bool found = false;
  if (line.find("Cell") != std::string::npos) {
    std::string_view text;
    size_t first = line.find('"');
    size_t last = line.rfind('"');
    if (first == std::string::npos)
      text = sv;
    else if (first == last)
      text = sv.substr(first + 1);
    else
      text = sv.substr(first + 1, last - first - 1);
    std::string why;
    found = ParseCellText(text, cell, pieces, why);
    if (!found && line.find("Cell=") != std::string::npos) {
      err = why;
      return false;
    }
  }
  if (!found) {
    size_t pos = line.find("Lattice=\"");
    if (pos != std::string::npos) {
      size_t start = pos + 9;
      size_t end = line.find('"', start);
      std::string_view text = sv.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!ParseCellText(text, cell, pieces, err)) return false;
      found = true;
    }
  }
  cc = CommentCell();
  if (!found) return true;
  cc.found = true;
  cc.cell = cell;
  for (int k = 0; k < 9; ++k) {
    cc.number_begin[k] = static_cast<size_t>(pieces[k].data() - line.data());
    cc.number_end[k] = cc.number_begin[k] + pieces[k].size();
  }
  FindCellField(line, cc);
  return true;
}

// The nine numbers of a cell as the writer prints them.
std::vector<std::string> CellNumbers(const dmat3& cell) {
  std::vector<std::string> out;
  std::string text;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      text.clear();
      vornio::AppendFixed(text, cell[i][j], 0, 12);
      out.push_back(text.substr(1));  // AppendFixed puts a blank before
    }
  return out;
}

std::string JoinCell(const dmat3& cell) {
  std::string out;
  for (const std::string& n : CellNumbers(cell)) out += (out.empty() ? "" : " ") + n;
  return out;
}

// The cell field a comment without one gets: extended XYZ, which ASE,
// OVITO and VMD read, unless atom lines carry columns after z that no
// Properties= names; those stay plain XYZ with Cell=, as a Properties= of
// the position columns only would not match them.
std::string NewCellField(const dmat3& cell, bool extra_columns, bool with_pbc) {
  if (extra_columns) return "Cell=\"" + JoinCell(cell) + '"';
  std::string out = "Lattice=\"" + JoinCell(cell) + "\" Properties=species:S:1:pos:R:3";
  if (with_pbc) out += " pbc=\"T T T\"";
  return out;
}

// The comment line to write: the one read, with its cell field carrying
// `cell` (same key, quotes and separators), cut out when there is no cell
// to write, or added in front when the comment had none: Lattice= where the
// comment is extended XYZ (has Properties=), else the field NewCellField
// gives. Should the result not read back as meant (the free text around
// the field fooled the cutting), the comment gives way to the bare field.
std::string CommentToWrite(const std::string& comment, bool periodic, const dmat3& cell, bool extra_columns) {
  CommentCell cc;
  std::string err, out;
  if (!ParseComment(comment, cc, err)) cc = CommentCell();
  if (cc.found && periodic) {
    std::vector<std::string> numbers = CellNumbers(cell);
    size_t at = 0;
    for (int k = 0; k < 9; ++k) {
      out.append(comment, at, cc.number_begin[k] - at);
      out += numbers[k];
      at = cc.number_end[k];
    }
    out.append(comment, at, std::string::npos);
  } else if (cc.found) {
    out = comment.substr(0, cc.cut_begin) + comment.substr(cc.cut_end);
  } else if (periodic && comment.find("Properties=") != std::string::npos) {
    out = "Lattice=\"" + JoinCell(cell) + "\" " + comment;
  } else if (periodic) {
    out = NewCellField(cell, extra_columns, comment.find("pbc=") == std::string::npos);
    if (!comment.empty()) out += ' ' + comment;
  } else {
    out = comment;
  }
  CommentCell check;
  if (!ParseComment(out, check, err) || check.found != periodic)
    return periodic ? NewCellField(cell, extra_columns, true) : std::string();
  return out;
}

// The common atom line, "C 1.0 2.0 3.0" with numbers from_chars reads
// whole, in one pass; false for anything else, which the general parser
// below then reads or refuses with its reason.
bool ParseUsualAtomLine(std::string_view line, std::string_view& symbol, dvec3& p, size_t& extra_begin,
                        size_t& extra_stop) {
  const size_t len = line.size();
  size_t pos = 0;
  while (pos < len && IsSpace(line[pos])) ++pos;
  const size_t start = pos;
  while (pos < len && !IsSpace(line[pos])) ++pos;
  if (pos == start) return false;
  const char first = static_cast<char>(line[start] | 0x20);  // lower case of a letter
  if (!(first >= 'a' && first <= 'z')) return false;
  symbol = line.substr(start, pos - start);
  const char* end = line.data() + len;
  for (int k = 0; k < 3; ++k) {
    while (pos < len && IsSpace(line[pos])) ++pos;
    if (pos == len || line[pos] == '+') return false;
    const auto [ptr, ec] = std::from_chars(line.data() + pos, end, p[k]);
    if (ec != std::errc() || (ptr != end && !IsSpace(*ptr)) || !std::isfinite(p[k])) return false;
    pos = static_cast<size_t>(ptr - line.data());
  }
  size_t stop = len;
  while (stop > pos && IsSpace(line[stop - 1])) --stop;
  extra_begin = pos;
  extra_stop = stop;
  return true;
}

// An atom line: its symbol, x, y, z, and the span of the columns after z
// (empty when there are none). False with the reason in `err`.
bool ParseAtomLine(std::string_view line, std::string_view& symbol, dvec3& p, size_t& extra_begin, size_t& extra_stop,
                   std::string& err) {
  if (ParseUsualAtomLine(line, symbol, p, extra_begin, extra_stop)) return true;
  const std::vector<std::string_view> tok = vornio::SplitTokens(line);
  if (tok.empty()) {
    err = "expected an atom line, found an empty line";
    return false;
  }
  const char first = static_cast<char>(tok[0][0] | 0x20);
  if (!(first >= 'a' && first <= 'z')) {
    err = "expected an element symbol, found " + vornio::Quote(tok[0]);
    return false;
  }
  if (tok.size() < 4) {
    err = "expected 3 coordinates after the symbol, found " + std::to_string(tok.size() - 1);
    return false;
  }
  for (int k = 0; k < 3; ++k) {
    if (!vornio::ParseDouble(tok[k + 1], p[k])) {
      err = "coordinate " + vornio::Quote(tok[k + 1]) + " is not a finite number";
      return false;
    }
  }
  symbol = tok[0];
  extra_begin = static_cast<size_t>(tok[3].data() + tok[3].size() - line.data());
  extra_stop = static_cast<size_t>(tok.back().data() + tok.back().size() - line.data());
  return true;
}

bool ReadHeader(std::istream& in, XyzHeader& h, std::string& err) {
  std::string line;
  if (!vornio::ReadLine(in, line, 1)) {
    err = "the file is empty";
    return false;
  }
  std::string what;
  if (!ParseCount(line, h.total_atoms, what)) {
    err = vornio::LineError(1, what);
    return false;
  }
  if (!vornio::ReadLine(in, line, 2)) {
    err = vornio::LineError(2, "the file ends before the comment line");
    return false;
  }
  CommentCell cc;
  if (!ParseComment(line, cc, err)) return false;
  h.is_periodic = cc.found;
  h.cell = cc.cell;
  h.comment.swap(line);

  // The shortest atom line, "H 0 0 0" and its line end, takes 8 bytes (the
  // last line may lack the line end).
  long long room = vornio::RemainingBytes(in);
  h.reserve = h.total_atoms;
  if (room >= 0) {
    unsigned long long most = (static_cast<unsigned long long>(room) + 1) / 8;
    if (h.total_atoms > most) {
      err = vornio::LineError(1, "the file announces " + std::to_string(h.total_atoms) +
                                     " atoms but has room for at most " + std::to_string(most));
      return false;
    }
  } else if (h.reserve > (1u << 16)) {
    h.reserve = 1u << 16;  // unknown size: grow with what the stream delivers
  }
  return true;
}

// Most files name a few elements over and over: the symbols seen last and
// their element numbers spare the lookup.
class RecentSymbols {
public:
  // The whole token goes to the lookup, which reads at most its first two
  // letters: labels such as C01 or Fe2+ name their element.
  unsigned int Element(std::string_view label) {
    size_t k = 0;
    while (k < count && seen[k].label != label) ++k;
    if (k == count) {
      k = next;
      next = (next + 1) % 8;
      count = std::max(count, k + 1);
      seen[k].label.assign(label);
      seen[k].element = ::GetAtomIndex(seen[k].label);
    }
    return seen[k].element;
  }

private:
  struct Seen {
    std::string label;
    unsigned int element = 0;
  } seen[8];
  size_t count = 0, next = 0;
};

// Columns after z are kept as written, with the blanks before the first
// (so they stay aligned as the file had them) up to the last: atom i's are
// line[extra_begin, extra_stop), and extra_end holds where each atom's columns end
// in extra_text once any atom has some.
inline void KeepExtraColumns(std::string_view line, size_t extra_begin, size_t extra_stop, unsigned int i,
                             size_t reserve, std::string& extra_text, std::vector<size_t>& extra_end) {
  const bool extra = extra_stop > extra_begin;
  if (extra) {
    if (extra_end.empty()) {
      extra_end.reserve(reserve);
      extra_end.assign(i, 0);
    }
    extra_text.append(line.data() + extra_begin, extra_stop - extra_begin);
  }
  if (!extra_end.empty() || extra) extra_end.push_back(extra_text.size());
}

}  // namespace

bool CXyz::GetFormat(std::string, std::string f) {
  return vornio::ReadFromFile(
      f,
      [&](std::istream& in) {
        XyzHeader h;
        if (!ReadHeader(in, h, error_message)) return false;
        total_atoms = h.total_atoms;
        header_lines = 1;
        is_periodic = h.is_periodic;
        cell_xyz = h.cell;
        error_message.clear();
        return true;
      },
      error_message);
}

bool CXyz::ReadFile(std::string d, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  return vornio::ReadFromFile(
      f, [&](std::istream& in) { return ReadStream(in, d, xyz, idx); }, error_message);
}

bool CXyz::ReadStream(std::istream& in, const std::string&, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  return vornio::CatchAll(error_message, [&] {
    XyzHeader h;
    std::string err;
    if (!ReadHeader(in, h, err)) {
      error_message = err;
      return false;
    }
    const unsigned int n = h.total_atoms;
    const size_t reserve = h.reserve;

    std::vector<dvec3> new_xyz;
    std::vector<unsigned int> new_idx;
    std::string extra_text;
    std::vector<size_t> extra_end;
    new_xyz.reserve(reserve);
    new_idx.reserve(reserve);
    vornio::PreferHugePages(new_xyz);
    vornio::PreferHugePages(new_idx);
    dvec3 lo(0.0), hi(0.0);
    vornio::BlockLines lines(in, 3);
    std::string_view line;
    RecentSymbols seen;
    unsigned long line_no = 2;
    for (unsigned int i = 0; i < n; ++i) {
      ++line_no;
      if (!lines.Next(line)) {
        error_message = lines.Failed()
                            ? std::string("reading the file failed")
                            : vornio::LineError(line_no, "the file ends after " + std::to_string(i) + " of the " +
                                                             std::to_string(n) + " announced atoms");
        return false;
      }
      std::string_view label;
      dvec3 p;
      size_t extra_begin = 0, extra_stop = 0;
      if (!ParseAtomLine(line, label, p, extra_begin, extra_stop, error_message)) {
        error_message = vornio::LineError(line_no, error_message);
        return false;
      }
      new_idx.push_back(seen.Element(label));
      new_xyz.push_back(p);
      KeepExtraColumns(line, extra_begin, extra_stop, i, reserve, extra_text, extra_end);
      if (i == 0) {
        lo = hi = p;
      } else {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
      }
    }

    total_atoms = n;
    header_lines = 1;
    is_periodic = h.is_periodic;
    cell_xyz = h.cell;
    comment.swap(h.comment);
    v_extra_text.swap(extra_text);
    v_extra_end.swap(extra_end);
    min_coord = lo;
    max_coord = hi;
    xyz.swap(new_xyz);
    idx.swap(new_idx);
    sites.Clear();
    error_message.clear();
    read_note.clear();
    return true;
  });
}

bool CXyz::WriteStream(std::ostream& out, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                       const AtomOrigin& origin) {
  error_message.clear();
  if (!vornio::CheckAtomsToWrite(xyz, idx, error_message, origin)) return false;
  const size_t n = xyz.size();
  // Images need a cell; without one the structure is written once.
  ivec3 pbc = is_periodic ? v_pbc : ivec3(1);
  if (pbc.x < 1 || pbc.y < 1 || pbc.z < 1) {
    error_message = "the image counts must be at least 1";
    return false;
  }
  dmat3 whole = cell_xyz;
  if (is_periodic) {
    for (int k = 0; k < 3; ++k) whole[k] *= static_cast<double>(pbc[k]);
    if (vornio::IsSingularCell(whole)) {
      error_message = "the cell vectors span no volume";
      return false;
    }
    if (!vornio::CellSurvivesFixed(whole, 12)) {
      error_message = "a cell vector is too short to write with 12 decimals";
      return false;
    }
  }
  // The count line follows the images actually written, so it always
  // matches the atom lines.
  unsigned long long cells = 1ULL * pbc.x * pbc.y * pbc.z;

  const size_t records = v_extra_end.size();
  const bool names = write_names && records == 0 && !sites.Empty();
  if (names) {
    // A comment of its own: the read one (if any) says nothing of the column.
    std::string head = is_periodic ? "Lattice=\"" + JoinCell(whole) + "\" " : std::string();
    head += "Properties=species:S:1:pos:R:3:name:S:1";
    if (is_periodic) head += " pbc=\"T T T\"";
    out << n * cells << '\n' << head << '\n';
  } else {
    out << n * cells << '\n' << CommentToWrite(comment, is_periodic, whole, records > 0) << '\n';
  }

  const dvec3 a(cell_xyz[0]), b(cell_xyz[1]), c(cell_xyz[2]);
  std::string line;
  for (int i = 0; i < pbc.x; ++i)
    for (int j = 0; j < pbc.y; ++j)
      for (int k = 0; k < pbc.z; ++k)
        for (size_t u = 0; u < n; ++u) {
          // Offsets in double precision: an image of an atom the file gave
          // lies exactly one whole cell vector away.
          dvec3 p = xyz[u];
          if (i != 0) p += static_cast<double>(i) * a;
          if (j != 0) p += static_cast<double>(j) * b;
          if (k != 0) p += static_cast<double>(k) * c;
          if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            error_message = "atom " + std::to_string(u + 1) + " lies beyond double precision";
            return false;
          }
          // cols 1-3 symbol, 4-23 x, 24-43 y, 44-63 z, then the extra
          // columns of the record with the blanks that led them
          line.assign(symbol[idx[u]]);
          line.resize(3, ' ');
          for (int m = 0; m < 3; ++m) vornio::AppendFixed(line, p[m], 20, 12);
          const size_t r = origin.empty() ? u : origin[u];
          if (names) {
            // A name is one token; an atom without one is named by its element.
            const AtomSite* site = sites.At(r);
            const std::string& atom_name = site ? sites.Text(site->name) : std::string();
            line += ' ';
            line += atom_name.empty() || atom_name.find_first_of(" \t\"") != std::string::npos ? symbol[idx[u]] : atom_name;
          }
          if (r < records) {
            const size_t from = r == 0 ? 0 : v_extra_end[r - 1];
            line.append(v_extra_text, from, v_extra_end[r] - from);
          }
          line += '\n';
          out.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
  if (!out) {
    error_message = "writing the atoms failed";
    return false;
  }
  return true;
}
