// CIF and mmCIF through gemmi: the parser and the space-group tables are
// gemmi's; what the viewer takes from a block, and the messages, are here.
#include "ccif.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>  // for snprintf
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>  // for runtime_error
#include <string_view>
#include <unordered_map>

#include <gemmi/cif.hpp>
#include <gemmi/symmetry.hpp>  // for parse_triplet, find_spacegroup_by_name
#include <gemmi/to_cif.hpp>    // for write_cif_to_stream
#include <gemmi/unitcell.hpp>  // for UnitCell

#include "elements.h"

namespace cif = gemmi::cif;

namespace {

// Thrown with a finished reason; caught at the reader's boundary.
struct Refusal {
  std::string why;
};

[[noreturn]] void Refuse(int line, const std::string& what) {
  throw Refusal{line > 0 ? vornio::LineError(static_cast<unsigned long>(line), what) : what};
}

int LineOf(cif::Column& c) { return c.item() ? c.item()->line_number : -1; }

int LineOfTag(cif::Block& block, const std::string& tag) {
  cif::Column c = block.find_values(tag);
  return LineOf(c);
}

// The first of `tags` the block has, or an empty column.
cif::Column FindAny(cif::Block& block, std::initializer_list<const char*> tags) {
  for (const char* t : tags)
    if (cif::Column c = block.find_values(t)) return c;
  return cif::Column();
}

bool IsNull(std::string_view value) { return value == "?" || value == "."; }

// The text of a value without its quotes or text-field marks, as gemmi's
// as_string gives it.
std::string_view Unquoted(std::string_view value) {
  if (IsNull(value)) return {};
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'')) return value.substr(1, value.size() - 2);
  if (value.size() > 2 && value[0] == ';' && value[value.size() - 2] == '\n') {
    const bool crlf = value[value.size() - 3] == '\r';
    return value.substr(1, value.size() - (crlf ? 4 : 3));
  }
  return value;
}

// The number in a value: standard uncertainties in brackets are dropped
// ("1.234(5)" is 1.234). False for "?", "." and text.
bool NumberIn(std::string_view value, double& v) {
  if (!value.empty() && value.back() == ')') {
    const size_t open = value.rfind('(');
    if (open == std::string_view::npos) return false;
    for (size_t i = open + 1; i + 1 < value.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(value[i]))) return false;
    value.remove_suffix(value.size() - open);
  }
  return vornio::ParseDouble(value, v);
}

// Why `value` of `tag` is no number.
std::string NotANumber(std::string_view value, const std::string& tag) {
  if (IsNull(value)) return tag + " is '" + std::string(value) + "' (no value)";
  return tag + " = " + vornio::Quote(value) + " is not a number";
}

// The number in a value; "?", "." and text are refused with the data name.
double Number(std::string_view value, const std::string& tag, int line, const std::string& where = "") {
  double v = 0.0;
  if (!NumberIn(value, v)) Refuse(line, where + NotANumber(value, tag));
  return v;
}

// The cell of a and b along x and the x-y plane, as gemmi and the PDB
// convention place it; column k is cell vector k.
dmat3 CellMatrix(const gemmi::UnitCell& uc) {
  dmat3 m(0.0);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) m[k][i] = uc.orth.mat.a[i][k] + 0.0;  // no -0 in files written
  return m;
}

// Reads a, b, c, alpha, beta, gamma; false when the block has no cell at all.
bool ReadCell(cif::Block& block, bool mm, double p[6], int& line) {
  static const char* const small[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                       "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  static const char* const dotted[6] = {"_cell.length_a",    "_cell.length_b",   "_cell.length_c",
                                        "_cell.angle_alpha", "_cell.angle_beta", "_cell.angle_gamma"};
  bool any = false;
  for (int k = 0; k < 6; ++k) {
    cif::Column c = mm ? FindAny(block, {dotted[k]}) : FindAny(block, {small[k], dotted[k]});
    const std::string tag = mm ? dotted[k] : small[k];
    if (!c || c.length() == 0) {
      if (k >= 3) {  // a missing angle is a right angle
        p[k] = 90.0;
        continue;
      }
      if (any || !mm) Refuse(line, "the cell has no " + tag);
      return false;
    }
    any = true;
    line = LineOf(c);
    p[k] = Number(c[0], tag, line);
  }
  return true;
}

dmat3 CheckedCell(const double p[6], int line) {
  for (int k = 0; k < 3; ++k)
    if (!(p[k] > 0.0)) Refuse(line, "the cell lengths must be positive");
  // The viewer draws in float: a longer cell has no picture, and the
  // volume test below would overflow first.
  for (int k = 0; k < 3; ++k)
    if (!(p[k] <= std::numeric_limits<float>::max())) {
      char buf[64];
      std::snprintf(buf, sizeof(buf), "%g", p[k]);
      Refuse(line, std::string("the cell length ") + "abc"[k] + " = " + buf + " is too large");
    }
  for (int k = 3; k < 6; ++k)
    if (!(p[k] > 0.0 && p[k] < 180.0)) Refuse(line, "the cell angles must lie between 0 and 180 degrees");
  gemmi::UnitCell uc;
  uc.set(p[0], p[1], p[2], p[3], p[4], p[5]);
  const dmat3 m = CellMatrix(uc);
  // Relative to a b c: angles that cannot close leave only rounding noise.
  if (vornio::IsSingularCell(m) || !(uc.volume > 1e-6 * p[0] * p[1] * p[2]))
    Refuse(line, "the cell has zero volume (its angles cannot close)");
  return m;
}

std::vector<gemmi::Op> AllOperations(const gemmi::GroupOps& g) {
  std::vector<gemmi::Op> ops;
  for (gemmi::Op op : g) ops.push_back(op);
  return ops;
}

// gemmi's triplet parser multiplies and adds up the numbers of an operation
// in int: an operation with a number of more than three digits, or longer
// than any real one, would overflow it and is refused first.
bool TripletFitsParser(const std::string& text) {
  if (text.size() > 200) return false;
  size_t digits = 0;
  for (char ch : text) {
    digits = std::isdigit(static_cast<unsigned char>(ch)) ? digits + 1 : 0;
    if (digits > 3) return false;
  }
  return true;
}

// The symmetry operations: listed ones first, then the Hall symbol, the
// Hermann-Mauguin symbol and the table number; P1 when there is none.
std::vector<gemmi::Op> SymmetryOperations(cif::Block& block, const double cell[6], std::string& note) {
  std::vector<gemmi::Op> ops;
  for (const char* tag : {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz",
                          "_space_group_symop.operation_xyz", "_symmetry_equiv.pos_as_xyz"}) {
    cif::Column c = block.find_values(tag);
    if (!c) continue;
    if (c.length() > cif_max_operations)
      Refuse(LineOf(c), std::string(tag) + " lists " + std::to_string(c.length()) + " operations, more than the " +
                            std::to_string(cif_max_operations) + " a file may have");
    for (int i = 0; i < c.length(); ++i) {
      const std::string text = cif::as_string(c[i]);
      try {
        if (!TripletFitsParser(text)) throw std::runtime_error("a number or the whole is too long");
        ops.push_back(gemmi::parse_triplet(text));
      } catch (std::exception& e) {
        Refuse(LineOf(c), std::string(tag) + " " + vornio::Quote(text) + " does not parse: " + e.what());
      }
    }
    if (ops.empty()) Refuse(LineOf(c), std::string(tag) + " lists no operations");
    return ops;
  }
  for (const char* tag : {"_space_group_name_Hall", "_symmetry_space_group_name_Hall", "_space_group.name_Hall",
                          "_symmetry.space_group_name_Hall"}) {
    cif::Column c = block.find_values(tag);
    if (!c || c.length() == 0 || cif::is_null(c[0])) continue;
    const std::string hall = cif::as_string(c[0]);
    try {
      return AllOperations(gemmi::symops_from_hall(hall.c_str()));
    } catch (std::exception&) {
      Refuse(LineOf(c), std::string(tag) + ": unknown Hall symbol " + vornio::Quote(hall));
    }
  }
  for (const char* tag : {"_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M", "_space_group.name_H-M_alt",
                          "_symmetry.space_group_name_H-M"}) {
    cif::Column c = block.find_values(tag);
    if (!c || c.length() == 0 || cif::is_null(c[0])) continue;
    const std::string hm = cif::as_string(c[0]);
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(hm, cell[3], cell[5]);
    if (!sg) Refuse(LineOf(c), std::string(tag) + ": unknown space group " + vornio::Quote(hm));
    return AllOperations(sg->operations());
  }
  for (const char* tag : {"_space_group_IT_number", "_symmetry_Int_Tables_number", "_space_group.IT_number",
                          "_symmetry.Int_Tables_number"}) {
    cif::Column c = block.find_values(tag);
    if (!c || c.length() == 0 || cif::is_null(c[0])) continue;
    const double n = Number(c[0], tag, LineOf(c));
    const gemmi::SpaceGroup* sg = n >= 1 && n <= 230 ? gemmi::find_spacegroup_by_number(static_cast<int>(n)) : nullptr;
    if (!sg || n != std::floor(n))
      Refuse(LineOf(c), std::string(tag) + ": no space group numbered " + vornio::Quote(c[0]));
    return AllOperations(sg->operations());
  }
  note = "no symmetry given: P1 assumed";
  ops.push_back(gemmi::Op::identity());
  return ops;
}

double Wrap(double f) {
  f -= std::floor(f);
  return f >= 1.0 ? f - 1.0 : f;
}

struct Site {
  dvec3 fract;
  unsigned int element;
  double occupancy;
};

// The images of one site kept so far, found by grid cell: the cell is cut
// into n[k] slices along each vector, each slice at least the merging
// distance thick, so that two images closer than that distance lie in the
// same grid cell or in neighbouring ones (across the faces too).
class ImageGrid {
public:
  explicit ImageGrid(const dmat3& cell) : cell_(cell) {
    const dmat3 to_fract = glm::inverse(cell);
    for (int k = 0; k < 3; ++k) {
      // The thickness of the cell along k: one over the length of row k of
      // the inverse.
      const double thickness = 1.0 / glm::length(dvec3(to_fract[0][k], to_fract[1][k], to_fract[2][k]));
      const double slices = std::floor(thickness / (cif_merge_distance * 1.001));
      n_[k] = slices >= 1.0 ? static_cast<uint64_t>(std::min(slices, static_cast<double>(kMaxSlices))) : 1;
      // The neighbouring slices, each once.
      std::vector<uint64_t>& near = near_[k];
      near = {0};
      if (n_[k] > 1) near.push_back(1);
      if (n_[k] > 2) near.push_back(n_[k] - 1);
    }
  }

  void Clear() {
    head_.clear();
    next_.clear();
    images_.clear();
  }

  // Keeps `f` (in [0, 1)) unless an image kept before lies closer than the
  // merging distance; true when kept.
  bool Keep(const dvec3& f) {
    const double limit2 = cif_merge_distance * cif_merge_distance;
    uint64_t g[3];
    for (int k = 0; k < 3; ++k) g[k] = std::min(static_cast<uint64_t>(f[k] * static_cast<double>(n_[k])), n_[k] - 1);
    for (uint64_t di : near_[0])
      for (uint64_t dj : near_[1])
        for (uint64_t dk : near_[2]) {
          auto it = head_.find(Key((g[0] + di) % n_[0], (g[1] + dj) % n_[1], (g[2] + dk) % n_[2]));
          if (it == head_.end()) continue;
          for (uint32_t q = it->second; q != kNone; q = next_[q]) {
            dvec3 d = f - images_[q];
            d -= glm::round(d);
            const dvec3 c = cell_ * d;
            if (glm::dot(c, c) < limit2) return false;
          }
        }
    const auto it = head_.try_emplace(Key(g[0], g[1], g[2]), kNone).first;
    next_.push_back(it->second);
    it->second = static_cast<uint32_t>(images_.size());
    images_.push_back(f);
    return true;
  }

private:
  static constexpr uint64_t kMaxSlices = uint64_t(1) << 20;  // three fit one 64-bit key
  static constexpr uint32_t kNone = 0xffffffffu;
  uint64_t Key(uint64_t i, uint64_t j, uint64_t k) const { return (i * n_[1] + j) * n_[2] + k; }

  dmat3 cell_;
  uint64_t n_[3];
  std::vector<uint64_t> near_[3];
  std::unordered_map<uint64_t, uint32_t> head_;  // grid cell -> last image kept in it
  std::vector<uint32_t> next_;                   // image -> the one kept before it in its grid cell
  std::vector<dvec3> images_;
};

// Every image of every site in the cell, images of one site closer than
// the merging distance (across the faces too) kept once.
void ExpandSites(const std::vector<Site>& sites, const std::vector<gemmi::Op>& ops, const dmat3& cell,
                 std::vector<dvec3>& xyz, std::vector<unsigned int>& idx, std::vector<double>& occ) {
  ImageGrid grid(cell);
  for (const Site& s : sites) {
    grid.Clear();
    for (const gemmi::Op& op : ops) {
      const std::array<double, 3> p = op.apply_to_xyz({s.fract.x, s.fract.y, s.fract.z});
      const dvec3 f(Wrap(p[0]), Wrap(p[1]), Wrap(p[2]));
      if (!grid.Keep(f)) continue;
      xyz.push_back(cell * f);
      idx.push_back(s.element);
      occ.push_back(s.occupancy);
    }
  }
}

// The element of a type symbol ("Fe2+") or, without one, of a label ("O1").
unsigned int ElementOf(std::string_view text) {
  size_t letters = 0;
  while (letters < text.size() && letters < 2 && std::isalpha(static_cast<unsigned char>(text[letters]))) ++letters;
  return GetAtomIndex(std::string(letters ? text.substr(0, letters) : text));
}

// A syntax error of gemmi's grammar as a reason with its line.
std::string ParseErrorMessage(const tao::pegtl::parse_error& e) {
  const auto& pos = e.positions();
  return pos.empty() ? std::string(e.message()) : vornio::LineError(pos.front().line, std::string(e.message()));
}

// Runs `body`; a refusal, or one of gemmi's complaints (a loop read as one
// value, a malformed table), becomes the reason in `error`.
template <typename Body>
bool Refusing(std::string& error, Body body) {
  try {
    body();
    return true;
  } catch (Refusal& r) {
    error = r.why;
  } catch (std::exception& e) {
    error = e.what();
  }
  return false;
}

// The first block with atom sites (a file may have several); a note names
// it when there are more.
size_t AtomSiteBlock(cif::Document& doc, bool mm, std::string& note) {
  if (doc.blocks.empty()) Refuse(0, "no data block (data_...) in the file");
  for (size_t b = 0; b < doc.blocks.size(); ++b) {
    cif::Block& block = doc.blocks[b];
    bool found = false;
    if (mm)
      found = static_cast<bool>(block.find_values("_atom_site.Cartn_x"));
    else
      for (const char* t : {"_atom_site_fract_x", "_atom_site.fract_x", "_atom_site_Cartn_x", "_atom_site_label",
                            "_atom_site_type_symbol", "_atom_site.label"})
        found = found || static_cast<bool>(block.find_values(t));
    if (!found) continue;
    if (doc.blocks.size() > 1)
      note = "data block " + std::to_string(b + 1) + " of " + std::to_string(doc.blocks.size()) + " shown (data_" +
             block.name + ")";
    return b;
  }
  Refuse(0, mm ? "no _atom_site loop with Cartn_x, Cartn_y and Cartn_z"
               : "no atom sites (_atom_site_fract_x, _atom_site_label)");
}

void Join(std::string& note, const std::string& more) {
  if (!more.empty()) note = note.empty() ? more : note + "; " + more;
}

// The _atom_site columns the mmCIF reader takes, lower case as gemmi looks
// tags up.
enum AtomField {
  kX,
  kY,
  kZ,
  kType,
  kModel,
  kLabelName,
  kAuthName,
  kId,
  kGroup,
  kAltId,
  kLabelComp,
  kAuthComp,
  kLabelAsym,
  kAuthAsym,
  kLabelSeq,
  kAuthSeq,
  kInsCode,
  kOccupancy,
  kBIso,
  kCharge,
  kAtomFields
};
const char* const kAtomTags[kAtomFields] = {"_atom_site.cartn_x",
                                            "_atom_site.cartn_y",
                                            "_atom_site.cartn_z",
                                            "_atom_site.type_symbol",
                                            "_atom_site.pdbx_pdb_model_num",
                                            "_atom_site.label_atom_id",
                                            "_atom_site.auth_atom_id",
                                            "_atom_site.id",
                                            "_atom_site.group_pdb",
                                            "_atom_site.label_alt_id",
                                            "_atom_site.label_comp_id",
                                            "_atom_site.auth_comp_id",
                                            "_atom_site.label_asym_id",
                                            "_atom_site.auth_asym_id",
                                            "_atom_site.label_seq_id",
                                            "_atom_site.auth_seq_id",
                                            "_atom_site.pdbx_pdb_ins_code",
                                            "_atom_site.occupancy",
                                            "_atom_site.b_iso_or_equiv",
                                            "_atom_site.pdbx_formal_charge"};

// The values of those columns, row by row, as views into the text.
struct AtomColumns {
  int slot[kAtomFields];  // a field's place in a row of `values`, or -1
  size_t width = 0;
  std::vector<std::string_view> values;

  AtomColumns() { std::fill(std::begin(slot), std::end(slot), -1); }
  bool has(int f) const { return slot[f] >= 0; }
  bool complete() const { return has(kX) && has(kY) && has(kZ); }
  size_t rows() const { return width ? values.size() / width : 0; }
  std::string_view at(size_t row, int f) const { return values[row * width + static_cast<size_t>(slot[f])]; }
};

// gemmi's document of an mmCIF file with the values of its loops left out,
// but for the loop of atom sites, whose columns read are kept as views into
// the text, and the _cell loops. The blocks, every tag and every pair are
// there, so gemmi's checks and look-ups work as on the whole document; only
// the million strings of a large structure are never made.
struct AtomSiteScan : cif::Document {
  enum class Values { kDocument, kAtoms, kCounted };
  struct AtomLoop {
    size_t block, item;
    AtomColumns columns;
  };
  const char* text;
  std::vector<size_t> block_begin;  // offset of each block's data_ in the text
  std::vector<AtomLoop> atom_loops;
  // The loop being read: where its values go, how many there were so far,
  // and for the atom sites, which of its columns are kept.
  Values values = Values::kCounted;
  size_t n_values = 0;
  std::vector<char> kept;
  size_t column = 0;
  size_t first_left = 0;  // bytes of the text from the loop's first value on

  explicit AtomSiteScan(const char* data) : text(data) {}

  // A value of the loop being read; `left` bytes of the text start with it.
  void Value(std::string_view v, size_t left) {
    if (n_values++ == 0) StartValues(left);
    switch (values) {
      case Values::kAtoms:
        if (n_values == kept.size() + 1) ReserveRows(left);
        if (kept[column]) atom_loops.back().columns.values.push_back(v);
        if (++column == kept.size()) column = 0;
        break;
      case Values::kDocument: items_->back().loop.values.emplace_back(v); break;
      case Values::kCounted: break;
    }
  }

  // At the loop's first value, when its tags are all known.
  void StartValues(size_t left) {
    const cif::Loop& loop = items_->back().loop;
    values = Values::kCounted;
    column = 0;
    if (items_ != &blocks.back().items) return;  // nothing is read in a save_ frame
    if (loop.find_tag_lc(kAtomTags[kX]) >= 0) {
      values = Values::kAtoms;
      AtomLoop a{blocks.size() - 1, items_->size() - 1, {}};
      kept.assign(loop.tags.size(), 0);
      for (int f = 0; f < kAtomFields; ++f) {
        const int c = loop.find_tag_lc(kAtomTags[f]);
        if (c >= 0) kept[static_cast<size_t>(c)] = 1;
      }
      for (int f = 0; f < kAtomFields; ++f) {
        const int c = loop.find_tag_lc(kAtomTags[f]);
        if (c >= 0) a.columns.slot[f] = static_cast<int>(std::count(kept.begin(), kept.begin() + c, 1));
      }
      a.columns.width = static_cast<size_t>(std::count(kept.begin(), kept.end(), 1));
      atom_loops.push_back(std::move(a));
      first_left = left;
    } else if (std::any_of(loop.tags.begin(), loop.tags.end(),
                           [](const std::string& t) { return gemmi::istarts_with(t, "_cell."); })) {
      values = Values::kDocument;
    }
  }

  // At the first value of the second row: room for as many rows as the
  // rest of the text holds rows as long as the first. A vector of millions
  // of values grown step by step costs more than reading them.
  void ReserveRows(size_t left) {
    AtomColumns& c = atom_loops.back().columns;
    const size_t row_bytes = first_left - left;
    c.values.reserve(c.values.size() + (left / row_bytes + 1) * c.width);
  }

  // The atom-site columns of block `b`, and the line of their loop (-1 when
  // they are pairs, a structure of one atom).
  AtomColumns Columns(size_t b, int& line) {
    cif::Block& block = blocks[b];
    const cif::Item* item = block.find_values(kAtomTags[kX]).item();
    AtomColumns found;
    line = -1;
    if (item && item->type == cif::ItemType::Loop) {
      for (AtomLoop& a : atom_loops)
        if (a.block == b && &block.items[a.item] == item) found = std::move(a.columns);
      if (!found.width)  // a loop without values: its tags, no rows
        for (int f = 0; f < kAtomFields; ++f)
          if (item->loop.find_tag_lc(kAtomTags[f]) >= 0) found.slot[f] = 0;
      line = item->line_number;
    } else if (item) {
      for (int f = 0; f < kAtomFields; ++f)
        if (const cif::Item* p = block.find_pair_item(kAtomTags[f])) {
          found.slot[f] = static_cast<int>(found.width++);
          found.values.emplace_back(p->pair[1]);
        }
    }
    if (!found.complete()) Refuse(0, "no _atom_site loop with Cartn_x, Cartn_y and Cartn_z");
    return found;
  }
};

template <typename Rule>
struct ScanAction : cif::Action<Rule> {};

template <>
struct ScanAction<cif::rules::datablockheading> {
  template <typename Input>
  static void apply(const Input& in, AtomSiteScan& s) {
    s.block_begin.push_back(static_cast<size_t>(in.begin() - s.text));
  }
};

template <>
struct ScanAction<cif::rules::str_loop> {
  template <typename Input>
  static void apply(const Input& in, AtomSiteScan& s) {
    cif::Action<cif::rules::str_loop>::apply(in, s);
    s.n_values = 0;
  }
};

template <>
struct ScanAction<cif::rules::loop_value> {
  template <typename Input>
  static void apply(const Input& in, AtomSiteScan& s) {
    s.Value(std::string_view(in.begin(), in.size()), static_cast<size_t>(in.input().end() - in.begin()));
  }
};

template <>
struct ScanAction<cif::rules::loop> {
  template <typename Input>
  static void apply(const Input& in, AtomSiteScan& s) {
    if (s.n_values % s.items_->back().loop.tags.size() != 0)
      throw tao::pegtl::parse_error("Wrong number of values in the loop", in);
  }
};

// The values of a loop as gemmi's grammar reads them, the common ones in
// one pass here: a value of ordinary characters before a blank is what the
// grammar tries first, and it is most of a large file. Anything else (a
// quoted value, a text field, the end of the loop) goes through the grammar.
using LoopValues =
    tao::pegtl::plus<tao::pegtl::seq<cif::rules::loop_value, cif::rules::ws_or_eof, tao::pegtl::discard>>;

template <typename Rule>
struct ScanControl : cif::Errors<Rule> {};

template <>
struct ScanControl<LoopValues> : cif::Errors<LoopValues> {
  template <tao::pegtl::apply_mode A, tao::pegtl::rewind_mode M, template <typename...> class Action,
            template <typename...> class Control, typename Input>
  static bool match(Input& in, AtomSiteScan& s) {
    using One = tao::pegtl::seq<cif::rules::loop_value, cif::rules::ws_or_eof, tao::pegtl::discard>;
    constexpr auto kRewind = tao::pegtl::rewind_mode::required;
    bool any = false;
    for (;; any = true) {
      const char* const p = in.current();
      const char* const end = in.end();
      const char* q = p;
      while (q != end && cif::char_table(*q) == 1) ++q;
      if (q == p || q == end || cif::char_table(*q) != 2) {
        if (!Control<One>::template match<A, kRewind, Action, Control>(in, s)) return any;
        continue;
      }
      if constexpr (A == tao::pegtl::apply_mode::action)
        s.Value(std::string_view(p, static_cast<size_t>(q - p)), static_cast<size_t>(end - p));
      in.bump_in_this_line(static_cast<size_t>(q - p));
      const char* w = q;
      while (w != end && cif::char_table(*w) == 2) ++w;
      in.bump(static_cast<size_t>(w - q));
      // A comment after the blanks: the grammar's whitespace takes it and
      // whatever blanks follow.
      if (w != end && *w == '#')
        static_cast<void>(Control<cif::rules::whitespace>::template match<A, kRewind, Action, Control>(in, s));
    }
  }
};

// The cell from _cell; 1 1 1 90 90 90 is the archive's mark of a structure
// with no crystal.
void ReadMmcifCell(cif::Block& block, dmat3& cell, bool& periodic) {
  double p[6];
  int line = -1;
  if (!ReadCell(block, true, p, line)) return;
  if (p[0] == 1.0 && p[1] == 1.0 && p[2] == 1.0) return;
  cell = CheckedCell(p, line);
  periodic = true;
}

}  // namespace

struct CCif::Reading {
  AtomSites sites;
  std::vector<dvec3> coords;
  std::vector<unsigned int> elements;
  std::vector<double> occupancy;
  std::vector<size_t> rows;
  std::string note;
  std::string block_name;
  std::shared_ptr<const std::string> block_text;
  dmat3 cell{0.0};
  bool periodic = false;
};

namespace {

// The rows of the first model (rows whose model number is that of the first
// row); `line` is the loop's.
// The first of fields `a`, `b` that the row has with a value; empty when
// neither has one.
std::string_view FirstValue(const AtomColumns& c, size_t r, int a, int b) {
  for (int f : {a, b})
    if (c.has(f) && !IsNull(c.at(r, f))) return Unquoted(c.at(r, f));
  return {};
}

// The residues of polymers that PDB writes as ATOM records: the standard
// amino acids and nucleotides. Without a group_PDB column every other
// residue (waters, ligands, caps such as ACE) is a HETATM, as gemmi writes it.
bool IsStandardResidue(std::string_view name) {
  static const char* const standard[] = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS",
                                         "ILE", "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP",
                                         "TYR", "VAL", "SEC", "PYL", "UNK", "A",   "C",   "G",   "U",
                                         "I",   "N",   "DA",  "DC",  "DG",  "DT",  "DI",  "DU",  "DN"};
  return std::find(std::begin(standard), std::end(standard), name) != std::end(standard);
}

// What row r says of its atom beyond element and position, as gemmi reads
// a structure: the atom and residue names of the label columns, the chain
// and residue number of the author columns (each falling back on the other).
AtomSite SiteOfRow(const AtomColumns& c, size_t r, AtomSites& sites) {
  AtomSite a;
  auto number = [&](int f, double& v) { return c.has(f) && NumberIn(c.at(r, f), v); };
  double v = 0.0;
  if (c.has(kGroup) ? FirstValue(c, r, kGroup, kGroup) == "HETATM"
                    : !IsStandardResidue(FirstValue(c, r, kLabelComp, kAuthComp)))
    a.Set(AtomSite::kHetatm);
  if (number(kId, v) && v == std::floor(v) && std::fabs(v) < 1e15) {
    a.serial = static_cast<long long>(v);
    a.Set(AtomSite::kSerial);
  }
  a.name = sites.Intern(FirstValue(c, r, kLabelName, kAuthName));
  const std::string_view alt = FirstValue(c, r, kAltId, kAltId);
  if (alt.size() == 1) a.altloc = alt[0];
  const std::string_view residue = FirstValue(c, r, kLabelComp, kAuthComp);
  const std::string_view chain = FirstValue(c, r, kAuthAsym, kLabelAsym);
  a.residue_name = sites.Intern(residue);
  a.chain = sites.Intern(chain);
  const bool seq = (number(kAuthSeq, v) || number(kLabelSeq, v)) && std::fabs(v) < 1e9;
  if (seq) a.residue_number = static_cast<int>(v);
  if (!residue.empty() || !chain.empty() || seq) a.Set(AtomSite::kResidue);
  const std::string_view ins = FirstValue(c, r, kInsCode, kInsCode);
  if (ins.size() == 1) a.insertion = ins[0];
  if (number(kOccupancy, v) && AtomSite::Keeps(v)) {
    a.occupancy = static_cast<float>(v);
    a.Set(AtomSite::kOccupancy);
  }
  if (number(kBIso, v) && AtomSite::Keeps(v)) {
    a.b_factor = static_cast<float>(v);
    a.Set(AtomSite::kBFactor);
  }
  if (number(kCharge, v) && std::fabs(v) <= 9.0 && v == std::floor(v)) {
    a.charge = static_cast<std::int8_t>(v);
    a.Set(AtomSite::kCharge);
  }
  return a;
}

void ReadAtomRows(const AtomColumns& c, int line, std::string& note, std::vector<dvec3>& coords,
                  std::vector<unsigned int>& elements, std::vector<size_t>& rows, AtomSites& sites) {
  static const std::string tags[3] = {"_atom_site.Cartn_x", "_atom_site.Cartn_y", "_atom_site.Cartn_z"};
  const size_t n = c.rows();
  coords.reserve(n);
  elements.reserve(n);
  rows.reserve(n);
  sites.rows.reserve(n);
  std::set<std::string, std::less<>> models;
  std::string_view first_model;
  for (size_t r = 0; r < n; ++r) {
    if (c.has(kModel)) {
      const std::string_view m = c.at(r, kModel);
      if (r == 0) first_model = m;
      if (m != first_model) {
        if (models.size() < 100000) models.emplace(m);
        continue;
      }
    }
    dvec3 p;
    for (int k = 0; k < 3; ++k)
      if (!NumberIn(c.at(r, k), p[k]))
        Refuse(line, "atom " + (c.has(kId) ? vornio::Quote(c.at(r, kId)) : std::to_string(r + 1)) + " (row " +
                         std::to_string(r + 1) + "): " + NotANumber(c.at(r, k), tags[k]));
    coords.push_back(p);
    std::string_view symbol;
    for (int f : {kType, kLabelName, kAuthName})
      if (c.has(f) && !IsNull(c.at(r, f))) {
        symbol = Unquoted(c.at(r, f));
        break;
      }
    elements.push_back(ElementOf(symbol));
    rows.push_back(r);
    sites.rows.push_back(SiteOfRow(c, r, sites));
  }
  if (!models.empty()) Join(note, "model 1 of " + std::to_string(models.size() + 1) + " shown");
}

}  // namespace

bool CCif::ReadFile(std::string, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  return vornio::CatchAll(error_message, [&] {
    std::ifstream probe(f);
    if (!probe) {
      error_message = "cannot open " + f;
      return false;
    }
    probe.close();
    // The file is mapped, never copied whole: the mmCIF reader keeps views
    // into it until the atoms are read.
    tao::pegtl::file_input<> in(f);
    return ReadText(in.begin(), in.size(), f, xyz, idx);
  });
}

bool CCif::ReadText(const char* data, size_t size, const std::string& source_name, std::vector<dvec3>& xyz,
                    std::vector<unsigned int>& idx) {
  return vornio::CatchAll(error_message, [&] {
    if (is_mmcif) return ReadAtomSites(data, size, source_name, xyz, idx);
    cif::Document doc;
    try {
      doc = cif::read_memory(data, size, source_name.c_str());
    } catch (tao::pegtl::parse_error& e) {
      error_message = ParseErrorMessage(e);
      return false;
    }
    return ReadDocument(std::move(doc), xyz, idx);
  });
}

bool CCif::ReadStream(std::istream& in, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadText(text.data(), text.size(), "stream", xyz, idx);
}

bool CCif::ReadAtomSites(const char* data, size_t size, const std::string& source_name, std::vector<dvec3>& xyz,
                         std::vector<unsigned int>& idx) {
  AtomSiteScan scan(data);
  scan.source = source_name;
  try {
    tao::pegtl::memory_input<> in(data, size, source_name);
    tao::pegtl::parse<cif::rules::file, ScanAction, ScanControl>(in, scan);
  } catch (tao::pegtl::parse_error& e) {
    error_message = ParseErrorMessage(e);
    return false;
  }
  // What gemmi checks in every document it reads: no tag without a value,
  // no name twice.
  cif::check_for_missing_values(scan);
  cif::check_for_duplicates(scan);

  Reading r;
  const bool ok = Refusing(error_message, [&] {
    const size_t b = AtomSiteBlock(scan, true, r.note);
    cif::Block& block = scan.blocks[b];
    ReadMmcifCell(block, r.cell, r.periodic);
    int line = -1;
    const AtomColumns columns = scan.Columns(b, line);
    ReadAtomRows(columns, line, r.note, r.coords, r.elements, r.rows, r.sites);
    if (r.coords.empty()) Refuse(0, "the file holds no atoms");
    r.block_name = block.name;
    // Only the block read is kept for writing back.
    const size_t begin = scan.block_begin.at(b);
    const size_t end = b + 1 < scan.block_begin.size() ? scan.block_begin[b + 1] : size;
    r.block_text = std::make_shared<const std::string>(data + begin, end - begin);
  });
  return ok && Take(r, xyz, idx);
}

bool CCif::ReadDocument(cif::Document&& doc, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  Reading r;
  const bool ok = Refusing(error_message, [&] {
    const size_t b = AtomSiteBlock(doc, false, r.note);
    cif::Block& block = doc.blocks[b];
    r.block_name = block.name;
    double p[6];
    int cell_line = -1;
    ReadCell(block, false, p, cell_line);
    r.cell = CheckedCell(p, cell_line);
    r.periodic = true;
    std::string sym_note;
    const std::vector<gemmi::Op> ops = SymmetryOperations(block, p, sym_note);
    const std::string prefix = block.find_values("_atom_site.label") || block.find_values("_atom_site.fract_x")
                                   ? "_atom_site."
                                   : "_atom_site_";
    const bool fractional = static_cast<bool>(block.find_values(prefix + "fract_x"));
    const bool cartesian = !fractional && block.find_values(prefix + "Cartn_x");
    if (!fractional && !cartesian)
      Refuse(LineOfTag(block, prefix + "label"), "the atom sites have no coordinates (" + prefix + "fract_x, _y, _z)");
    const std::string c = fractional ? "fract_" : "Cartn_";
    cif::Table t = block.find(prefix, {c + "x", c + "y", c + "z", "?type_symbol", "?label", "?occupancy"});
    if (!t.ok()) Refuse(0, "the atom sites need all three of " + prefix + c + "x, y and z");
    const int line = t.loop_item ? t.loop_item->line_number : LineOfTag(block, prefix + c + "x");
    // Each operation may make an atom of each site; merging comes after.
    const double most = static_cast<double>(ops.size()) * static_cast<double>(t.length());
    if (most > cif_max_generated_atoms)
      Refuse(line, std::to_string(t.length()) + " sites under " + std::to_string(ops.size()) +
                       " symmetry operations make up to " + std::to_string(static_cast<unsigned long long>(most)) +
                       " atoms, more than the " + std::to_string(cif_max_generated_atoms) + " a file may have");
    const dmat3 to_fract = glm::inverse(r.cell);
    std::vector<Site> unit_sites;
    unit_sites.reserve(t.length());
    for (size_t i = 0; i < t.length(); ++i) {
      cif::Table::Row row = t[static_cast<int>(i)];
      const std::string where = "site " + (row.has(4) ? vornio::Quote(row[4]) : std::to_string(i + 1)) + ": ";
      dvec3 v(Number(row[0], prefix + c + "x", line, where), Number(row[1], prefix + c + "y", line, where),
              Number(row[2], prefix + c + "z", line, where));
      Site s;
      s.fract = fractional ? v : to_fract * v;
      if (!std::isfinite(s.fract.x) || !std::isfinite(s.fract.y) || !std::isfinite(s.fract.z))
        Refuse(line, where + "the position lies beyond double precision");
      // Into the cell before the operations, which take a site and its
      // copies a whole cell away to the same images: a far fraction would
      // overflow under them (24 times 10^307 is infinite).
      s.fract = dvec3(Wrap(s.fract.x), Wrap(s.fract.y), Wrap(s.fract.z));
      std::string element_text;
      if (row.has2(3))
        element_text = cif::as_string(row[3]);
      else if (row.has2(4))
        element_text = cif::as_string(row[4]);
      s.element = ElementOf(element_text);
      s.occupancy = row.has2(5) ? Number(row[5], prefix + "occupancy", line, where) : 1.0;
      unit_sites.push_back(s);
    }
    ExpandSites(unit_sites, ops, r.cell, r.coords, r.elements, r.occupancy);
    Join(r.note, sym_note);
    if (r.coords.empty()) Refuse(0, "the file holds no atoms");
  });
  return ok && Take(r, xyz, idx);
}

bool CCif::Take(Reading& r, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  dvec3 lo(r.coords[0]), hi(r.coords[0]);
  for (const dvec3& q : r.coords) {
    lo = glm::min(lo, q);
    hi = glm::max(hi, q);
  }
  min_coord = lo;
  max_coord = hi;
  is_periodic = r.periodic;
  cell_xyz = r.cell;
  v_pbc = ivec3(1);
  total_cells = 1;
  total_atoms = static_cast<unsigned int>(r.coords.size());
  block_name = r.block_name;
  v_occupancy.swap(r.occupancy);
  sites = std::move(r.sites);
  if (is_mmcif) {
    v_row.swap(r.rows);
    v_read_xyz = r.coords;
    v_read_element = r.elements;
    block_text = std::move(r.block_text);
    document.reset();
  }
  read_note = r.note;
  error_message.clear();
  xyz.swap(r.coords);
  idx.swap(r.elements);
  return true;
}

namespace {

std::string Fixed(double v, int decimals) {
  // Sized for the number: a large one has hundreds of digits, and a fixed
  // buffer would cut it short into another number.
  v = v == 0.0 ? 0.0 : v;
  const int len = std::snprintf(nullptr, 0, "%.*f", decimals, v);
  if (len <= 0) return "0";
  std::string text(static_cast<size_t>(len) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", decimals, v);
  text.pop_back();
  return text;
}

// A data block name: the characters CIF allows there, no blanks.
std::string BlockName(const std::string& name) {
  std::string r;
  for (char c : name) r += (std::isgraph(static_cast<unsigned char>(c)) ? c : '_');
  return r.empty() ? "vorn" : r;
}

// gemmi writes some values on a line of their own (those of a loop of one
// column, for one); an unquoted value that begins with ';' would then open
// a text field, and the file would not read back. Such values are quoted.
void QuoteLeadingSemicolons(cif::Block& block) {
  auto fix = [](std::string& v) {
    if (!v.empty() && v[0] == ';' && !cif::is_text_field(v)) v = cif::quote(v);
  };
  for (cif::Item& item : block.items) {
    if (item.type == cif::ItemType::Pair) fix(item.pair[1]);
    if (item.type == cif::ItemType::Loop)
      for (std::string& v : item.loop.values) fix(v);
    if (item.type == cif::ItemType::Frame) QuoteLeadingSemicolons(item.frame);
  }
}

// The record atom u came from.
size_t RecordOf(size_t u, const AtomOrigin& origin) { return origin.empty() ? u : origin[u]; }

// The columns the atoms are written into.
struct AtomSiteColumns {
  int x = 0;              // Cartn_x, with _y and _z after it
  int type = 0;           // type_symbol
  bool add_type = false;  // type_symbol is a column added after the others
};

// The _atom_site loop of `block` with its columns; null, and `err` says why,
// when the atoms cannot be written into it.
cif::Loop* AtomSiteLoop(cif::Block& block, AtomSiteColumns& col, std::string& err) {
  cif::Column cx = block.find_values("_atom_site.Cartn_x");
  cif::Loop* loop = cx.item() && cx.item()->type == cif::ItemType::Loop ? &cx.item()->loop : nullptr;
  if (!loop) {
    err = "the document read has no _atom_site loop to write";
    return nullptr;
  }
  col.x = loop->find_tag("_atom_site.Cartn_x");
  // Cartn_x, _y and _z are neighbours in every archive file.
  if (loop->find_tag("_atom_site.Cartn_y") != col.x + 1 || loop->find_tag("_atom_site.Cartn_z") != col.x + 2) {
    err = "the _atom_site loop does not have Cartn_x, Cartn_y and Cartn_z side by side";
    return nullptr;
  }
  // Without a type_symbol column the elements were taken from the atom
  // names; one is added so that an element changed here is written.
  col.add_type = loop->find_tag("_atom_site.type_symbol") < 0;
  // A type_symbol elsewhere in the block (the category split over more
  // than one loop or pair) would be the added column's tag twice.
  if (col.add_type && block.find_values("_atom_site.type_symbol").item() != nullptr) {
    err = "the _atom_site items are split over more than one loop: the elements cannot be written back";
    return nullptr;
  }
  col.type = col.add_type ? static_cast<int>(loop->width()) : loop->find_tag("_atom_site.type_symbol");
  return loop;
}

// The loop's values with the first model's rows replaced by the atoms, each
// from its record's row, only what changed written anew.
void AtomSiteValues(const CCif& c, const cif::Loop& loop, const AtomSiteColumns& col, const std::vector<dvec3>& xyz,
                    const std::vector<unsigned int>& idx, const AtomOrigin& origin, std::vector<std::string>& values) {
  const size_t w = loop.width();
  const size_t n_rec = c.v_row.size();
  std::vector<bool> is_first_model(loop.length(), false);
  for (size_t r : c.v_row) is_first_model[r] = true;
  values.reserve(loop.values.size() + (col.add_type ? loop.length() : 0));
  auto copy_row = [&](size_t row) {
    values.insert(values.end(), loop.values.begin() + static_cast<long>(row * w),
                  loop.values.begin() + static_cast<long>((row + 1) * w));
    if (col.add_type) values.emplace_back("?");
  };
  bool written = false;
  auto write_atoms = [&] {
    for (size_t u = 0; u < xyz.size(); ++u) {
      const size_t k = RecordOf(u, origin);
      const size_t start = values.size();
      copy_row(k < n_rec ? c.v_row[k] : (n_rec ? c.v_row.back() : 0));
      if (k >= n_rec || xyz[u] != c.v_read_xyz[k])
        for (int q = 0; q < 3; ++q) values[start + static_cast<size_t>(col.x + q)] = Fixed(xyz[u][q], 3);
      if (col.add_type || k >= n_rec || idx[u] != c.v_read_element[k])
        values[start + static_cast<size_t>(col.type)] = symbol[idx[u]];
    }
    written = true;
  };
  for (size_t r = 0; r < loop.length(); ++r) {
    if (is_first_model[r]) {
      if (!written) write_atoms();
      continue;
    }
    copy_row(r);
  }
  if (!written) write_atoms();
}

// The mmCIF document read, with its first model's atom rows brought up to
// date; the document itself is left as it was.
bool WriteMmcif(CCif& c, std::ostream& out, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                const AtomOrigin& origin, std::string& err) {
  // The block read is parsed in whole only now: reading needs only the
  // atom sites of it.
  if (!c.document) {
    c.document = std::make_shared<cif::Document>(
        cif::read_memory(c.block_text->data(), c.block_text->size(), c.block_name.c_str()));
    for (cif::Block& b : c.document->blocks) QuoteLeadingSemicolons(b);
  }
  if (c.document->blocks.empty()) {
    err = "the document read has no data block to write";
    return false;
  }
  AtomSiteColumns col;
  cif::Loop* loop = AtomSiteLoop(c.document->blocks[0], col, err);
  if (!loop) return false;
  std::vector<std::string> values;
  AtomSiteValues(c, *loop, col, xyz, idx, origin, values);
  std::swap(loop->values, values);
  if (col.add_type) loop->tags.emplace_back("_atom_site.type_symbol");
  auto restore = [&] {
    std::swap(loop->values, values);
    if (col.add_type) loop->tags.pop_back();
  };
  // One-row loops are written as pairs, as the archive writes them, unless
  // the atom loop holds tags of another category: as pairs those would read
  // as items of their own (a _cell.length_a of the loop's row).
  const bool mixed = std::any_of(loop->tags.begin(), loop->tags.end(),
                                 [](const std::string& t) { return !gemmi::istarts_with(t, "_atom_site."); });
  try {
    cif::write_cif_to_stream(out, *c.document, mixed ? cif::Style::Simple : cif::Style::PreferPairs);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return static_cast<bool>(out);
}

// The cell parameters a, b, c, alpha, beta, gamma of `cell` as the P1
// writer writes them.
void WrittenParameters(const dmat3& cell, std::string text[6]) {
  for (int k = 0; k < 3; ++k) text[k] = Fixed(glm::length(cell[k]), 8);
  for (int k = 0; k < 3; ++k) {
    const dvec3& u = cell[(k + 1) % 3];
    const dvec3& v = cell[(k + 2) % 3];
    const double cosine = std::clamp(glm::dot(u, v) / (glm::length(u) * glm::length(v)), -1.0, 1.0);
    text[3 + k] = Fixed(std::acos(cosine) * 180.0 / M_PI, 8);
  }
}

// Why the cell, read back from its parameters as written, would be
// refused; empty when it reads back.
std::string CellNotReadBack(const dmat3& cell, const std::string text[6]) {
  static const char* const names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  double p[6];
  for (int k = 0; k < 6; ++k) p[k] = std::strtod(text[k].c_str(), nullptr);
  char buf[64];
  for (int k = 0; k < 3; ++k)
    if (!(p[k] > 0.0)) {
      std::snprintf(buf, sizeof(buf), "%g", glm::length(cell[k]));
      return std::string("cell vector ") + names[k] + " is " + buf +
             " A long: with 8 decimals it would be written as " + text[k];
    }
  for (int k = 3; k < 6; ++k)
    if (!(p[k] > 0.0 && p[k] < 180.0))
      return std::string("the cell angle ") + names[k] + " would be written as " + text[k] + " degrees";
  try {
    CheckedCell(p, -1);
  } catch (Refusal& r) {
    return "its lengths and angles, written with 8 decimals, read back as a cell that is refused: " + r.why;
  }
  return {};
}

// A text value as CIF needs it: bare when it can stand so, quoted
// otherwise (O5' in double quotes), "?" when there is none. A value that
// only a text field can hold starts on a line of its own.
std::string CifText(const std::string& v) {
  if (v.empty()) return "?";
  std::string q = cif::quote(v);
  if (q[0] == ';') q = "\n" + q;
  return q;
}

// The shortest fixed-point text of `v` with `least` to `most` decimals that
// reads back as `v` (as a float when `as_float`); `most` decimals otherwise.
std::string ShortFixed(double v, int least, int most, bool as_float) {
  std::string t;
  for (int d = least; d <= most; ++d) {
    t = Fixed(v, d);
    const double back = std::strtod(t.c_str(), nullptr);
    if (as_float ? static_cast<float>(back) == static_cast<float>(v) : back == v) break;
  }
  return t;
}

// The rotation that takes `cell` into the frame its six parameters imply
// (a along x, b in the x-y plane), the frame every reader builds from them;
// the identity when it lies so already.
dmat3 CellFrameRotation(const dmat3& cell) {
  const double tiny = 1e-12;
  const double la = glm::length(cell[0]), lb = glm::length(cell[1]);
  if (std::fabs(cell[0].y) <= tiny * la && std::fabs(cell[0].z) <= tiny * la && std::fabs(cell[1].z) <= tiny * lb &&
      cell[0].x > 0 && cell[1].y > 0)
    return dmat3(1.0);
  const dvec3 x = glm::normalize(cell[0]);
  const dvec3 z = glm::normalize(glm::cross(cell[0], cell[1]));
  const dvec3 y = glm::cross(z, x);
  return glm::transpose(dmat3(x, y, z));
}

const char* const kFreshAtomTags[] = {"group_PDB",         "id",
                                      "type_symbol",       "label_atom_id",
                                      "label_alt_id",      "label_comp_id",
                                      "label_asym_id",     "label_entity_id",
                                      "label_seq_id",      "pdbx_PDB_ins_code",
                                      "Cartn_x",           "Cartn_y",
                                      "Cartn_z",           "occupancy",
                                      "B_iso_or_equiv",    "pdbx_formal_charge",
                                      "auth_seq_id",       "auth_comp_id",
                                      "auth_asym_id",      "auth_atom_id",
                                      "pdbx_PDB_model_num"};

// An mmCIF file made afresh: the data block named after the file, the cell
// and P 1 when there is a cell, and one _atom_site row per atom with what
// its site row says (kind, name, alternate location, residue, chain,
// numbers, occupancy, B-factor, charge). An atom without a row is written as
// the PDB writer writes one: named by its element, residue LIG 1, here in
// chain A.
bool WriteMmcifFresh(const CCif& c, std::ostream& out, const std::vector<dvec3>& xyz,
                     const std::vector<unsigned int>& idx, const AtomOrigin& origin, std::string& err) {
  std::string text = "data_" + BlockName(c.block_name) + "\n#\n";
  dmat3 rotation(1.0);
  if (c.is_periodic) {
    if (vornio::IsSingularCell(c.cell_xyz)) {
      err = "the cell vectors span no volume, so no mmCIF file can be written";
      return false;
    }
    if (glm::determinant(c.cell_xyz) < 0.0) {
      err =
          "the cell is left-handed (a x b points away from c); _cell describes a right-handed cell and no "
          "rotation turns this one into it";
      return false;
    }
    std::string parameters[6];
    WrittenParameters(c.cell_xyz, parameters);
    const std::string why = CellNotReadBack(c.cell_xyz, parameters);
    if (!why.empty()) {
      err = "the cell cannot be written to mmCIF: " + why;
      return false;
    }
    // Cartesian positions mean what they say only in the frame the cell's
    // parameters imply: the atoms turn with the cell into it, so their
    // fractional positions are kept.
    rotation = CellFrameRotation(c.cell_xyz);
    static const char* const names[6] = {"length_a",    "length_b",   "length_c",
                                         "angle_alpha", "angle_beta", "angle_gamma"};
    for (int k = 0; k < 6; ++k) text += std::string("_cell.") + names[k] + " " + parameters[k] + "\n";
    text += "#\n_symmetry.space_group_name_H-M 'P 1'\n_symmetry.Int_Tables_number 1\n#\n";
  }
  text += "loop_\n";
  for (const char* t : kFreshAtomTags) text += std::string("_atom_site.") + t + "\n";
  const AtomSites& sites = c.sites;
  std::string row;
  for (size_t u = 0; u < xyz.size(); ++u) {
    const AtomSite* s = sites.At(RecordOf(u, origin));
    const std::string& sym = symbol[idx[u]];
    std::string name, residue = "LIG", chain = "A";
    if (s) {
      name = sites.Text(s->name);
      residue = sites.Text(s->residue_name);
      chain = sites.Text(s->chain);
    }
    if (name.empty()) {
      name = sym;
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    const bool het = s && s->Has(AtomSite::kHetatm);
    const std::string alt = s && s->altloc != ' ' ? CifText(std::string(1, s->altloc)) : ".";
    const std::string ins = s && s->insertion != ' ' ? CifText(std::string(1, s->insertion)) : "?";
    const std::string seq = std::to_string(s ? s->residue_number : 1);
    const dvec3 p = rotation * xyz[u];
    const std::string q_name = CifText(name), q_residue = CifText(residue), q_chain = CifText(chain);
    row = het ? "HETATM " : "ATOM ";
    row += std::to_string(u + 1) + " " + CifText(sym) + " " + q_name + " " + alt + " " + q_residue + " " + q_chain +
           " ? " + (het ? "." : "?") + " " + ins;
    for (int k = 0; k < 3; ++k) row += " " + ShortFixed(p[k], 3, 6, false);
    row += " " + ShortFixed(s ? s->occupancy : 1.0, 2, 4, true);
    row += " " + ShortFixed(s ? s->b_factor : 0.0, 2, 4, true);
    row += " " + (s && s->Has(AtomSite::kCharge) ? std::to_string(s->charge) : std::string("?"));
    row += " " + seq + " " + q_residue + " " + q_chain + " " + q_name + " 1\n";
    text += row;
    if (text.size() > (1u << 20)) {
      out << text;
      text.clear();
    }
  }
  text += "#\n";
  out << text;
  return static_cast<bool>(out);
}

// The data block's name, the P1 symmetry, the cell parameters and the
// header of the atom site loop.
void AppendP1Header(const std::string& block_name, const std::string parameters[6], std::string& text) {
  text += "data_" + BlockName(block_name) + "\n";
  text += "_symmetry_space_group_name_H-M    'P 1'\n";
  text += "_symmetry_Int_Tables_number       1\n";
  static const char* const names[6] = {"_cell_length_a   ",  "_cell_length_b   ",  "_cell_length_c   ",
                                       "_cell_angle_alpha ", "_cell_angle_beta  ", "_cell_angle_gamma "};
  for (int k = 0; k < 6; ++k) text += std::string(names[k]) + " " + parameters[k] + "\n";
  text += "\nloop_\n_space_group_symop_operation_xyz\n'x, y, z'\n\n";
  text +=
      "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
      "_atom_site_fract_z\n_atom_site_occupancy\n";
}

// A P1 file: the cell, the identity operation and every atom in
// fractional coordinates.
bool WriteP1(const CCif& c, std::ostream& out, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
             const AtomOrigin& origin, std::string& err) {
  dmat3 cell = c.cell_xyz;
  for (int k = 0; k < 3; ++k) cell[k] *= static_cast<double>(std::max(c.v_pbc[k], 1));
  if (vornio::IsSingularCell(cell)) {
    err = "the cell vectors span no volume, so no CIF file can be written";
    return false;
  }
  std::string parameters[6];
  WrittenParameters(cell, parameters);
  const std::string why = CellNotReadBack(cell, parameters);
  if (!why.empty()) {
    err = "the cell cannot be written to CIF: " + why;
    return false;
  }
  const dmat3 to_fract = glm::inverse(cell);
  std::string text;
  AppendP1Header(c.block_name, parameters, text);
  std::vector<unsigned int> count(periodic_table_atoms, 0);
  const ivec3 n(std::max(c.v_pbc.x, 1), std::max(c.v_pbc.y, 1), std::max(c.v_pbc.z, 1));
  for (int i = 0; i < n.x; ++i)
    for (int j = 0; j < n.y; ++j)
      for (int k = 0; k < n.z; ++k)
        for (size_t u = 0; u < xyz.size(); ++u) {
          const dvec3 p = xyz[u] + c.cell_xyz * dvec3(i, j, k);
          const dvec3 f = to_fract * p;
          if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.z)) {
            err = "atom " + std::to_string(u + 1) + " lies beyond double precision in fractions of the cell";
            return false;
          }
          const size_t r = RecordOf(u, origin);
          const AtomSite* s = c.sites.At(r);
          const double occ = r < c.v_occupancy.size()            ? c.v_occupancy[r]
                             : s && s->Has(AtomSite::kOccupancy) ? static_cast<double>(s->occupancy)
                                                                 : 1.0;
          const std::string& sym = symbol[idx[u]];
          text += sym + std::to_string(++count[idx[u]]) + " " + sym + " " + Fixed(f.x, 8) + " " + Fixed(f.y, 8) + " " +
                  Fixed(f.z, 8) + " " + Fixed(occ, 4) + "\n";
          if (text.size() > (1u << 20)) {
            out << text;
            text.clear();
          }
        }
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

bool CCif::WriteStream(std::ostream& out, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                       const AtomOrigin& origin) {
  error_message.clear();
  if (!vornio::CheckAtomsToWrite(xyz, idx, error_message, origin)) return false;
  if (is_mmcif && (document || block_text)) return WriteMmcif(*this, out, xyz, idx, origin, error_message);
  if (is_mmcif) return WriteMmcifFresh(*this, out, xyz, idx, origin, error_message);
  return WriteP1(*this, out, xyz, idx, origin, error_message);
}
