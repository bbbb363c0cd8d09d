// CIF and mmCIF through gemmi: the parser and the space-group tables are
// gemmi's; what the viewer takes from a block, and the messages, are here.
#include "ccif.h"

#include <algorithm>
#include <cmath>
#include <cstdio>  // for snprintf
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>      // for as_number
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

// The number in a value: standard uncertainties in brackets are dropped
// ("1.234(5)" is 1.234); "?", "." and text are refused with the data name.
double Number(const std::string& value, const std::string& tag, int line, const std::string& where = "") {
  if (cif::is_null(value))
    Refuse(line, where + tag + " is '" + value + "' (no value)");
  const double v = cif::as_number(value);
  if (!std::isfinite(v)) Refuse(line, where + tag + " = " + vornio::Quote(value) + " is not a number");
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
  static const char* const small[6] = {"_cell_length_a",   "_cell_length_b",  "_cell_length_c",
                                       "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  static const char* const dotted[6] = {"_cell.length_a",   "_cell.length_b",  "_cell.length_c",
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

// The symmetry operations: listed ones first, then the Hall symbol, the
// Hermann-Mauguin symbol and the table number; P1 when there is none.
std::vector<gemmi::Op> SymmetryOperations(cif::Block& block, const double cell[6], std::string& note) {
  std::vector<gemmi::Op> ops;
  for (const char* tag : {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz",
                          "_space_group_symop.operation_xyz", "_symmetry_equiv.pos_as_xyz"}) {
    cif::Column c = block.find_values(tag);
    if (!c) continue;
    for (int i = 0; i < c.length(); ++i) {
      const std::string text = cif::as_string(c[i]);
      try {
        ops.push_back(gemmi::parse_triplet(text));
      } catch (std::exception& e) {
        Refuse(LineOf(c), std::string(tag) + " " + vornio::Quote(text) + " does not parse: " + e.what());
      }
    }
    if (ops.empty()) Refuse(LineOf(c), std::string(tag) + " lists no operations");
    return ops;
  }
  for (const char* tag : {"_space_group_name_Hall", "_symmetry_space_group_name_Hall",
                          "_space_group.name_Hall", "_symmetry.space_group_name_Hall"}) {
    cif::Column c = block.find_values(tag);
    if (!c || c.length() == 0 || cif::is_null(c[0])) continue;
    const std::string hall = cif::as_string(c[0]);
    try {
      return AllOperations(gemmi::symops_from_hall(hall.c_str()));
    } catch (std::exception&) {
      Refuse(LineOf(c), std::string(tag) + ": unknown Hall symbol " + vornio::Quote(hall));
    }
  }
  for (const char* tag : {"_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M",
                          "_space_group.name_H-M_alt", "_symmetry.space_group_name_H-M"}) {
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
    if (!sg || n != std::floor(n)) Refuse(LineOf(c), std::string(tag) + ": no space group numbered " + vornio::Quote(c[0]));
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

// Every image of every site in the cell, images of one site closer than
// the merging distance (across the faces too) kept once.
void ExpandSites(const std::vector<Site>& sites, const std::vector<gemmi::Op>& ops, const dmat3& cell,
                 std::vector<dvec3>& xyz, std::vector<unsigned int>& idx, std::vector<double>& occ) {
  const double limit2 = cif_merge_distance * cif_merge_distance;
  std::vector<dvec3> images;
  for (const Site& s : sites) {
    images.clear();
    for (const gemmi::Op& op : ops) {
      const std::array<double, 3> p = op.apply_to_xyz({s.fract.x, s.fract.y, s.fract.z});
      const dvec3 f(Wrap(p[0]), Wrap(p[1]), Wrap(p[2]));
      bool seen = false;
      for (const dvec3& q : images) {
        dvec3 d = f - q;
        d -= glm::round(d);
        const dvec3 c = cell * d;
        if (glm::dot(c, c) < limit2) {
          seen = true;
          break;
        }
      }
      if (seen) continue;
      images.push_back(f);
      xyz.push_back(cell * f);
      idx.push_back(s.element);
      occ.push_back(s.occupancy);
    }
  }
}

// The element of a type symbol ("Fe2+") or, without one, of a label ("O1").
unsigned int ElementOf(const std::string& text) {
  std::string letters;
  for (char c : text) {
    if (!std::isalpha(static_cast<unsigned char>(c)) || letters.size() == 2) break;
    letters += c;
  }
  return GetAtomIndex(letters.empty() ? text : letters);
}

// Runs gemmi's parser; a syntax error becomes a reason with its line.
template <typename Parse>
bool ParseDocument(Parse parse, cif::Document& doc, std::string& err) {
  try {
    doc = parse();
    return true;
  } catch (tao::pegtl::parse_error& e) {
    const auto& pos = e.positions();
    err = pos.empty() ? std::string(e.message()) : vornio::LineError(pos.front().line, std::string(e.message()));
    return false;
  }
}

}  // namespace

bool CCif::ReadFile(std::string, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  return vornio::CatchAll(error_message, [&] {
    // gemmi maps the file: a large file is never copied whole.
    std::ifstream probe(f);
    if (!probe) {
      error_message = "cannot open " + f;
      return false;
    }
    probe.close();
    cif::Document doc;
    if (!ParseDocument([&] { return cif::read_file(f); }, doc, error_message)) return false;
    return ReadDocument(std::move(doc), xyz, idx);
  });
}

bool CCif::ReadText(const char* data, size_t size, const std::string& name, std::vector<dvec3>& xyz,
                    std::vector<unsigned int>& idx) {
  return vornio::CatchAll(error_message, [&] {
    cif::Document doc;
    if (!ParseDocument([&] { return cif::read_memory(data, size, name.c_str()); }, doc, error_message))
      return false;
    return ReadDocument(std::move(doc), xyz, idx);
  });
}

bool CCif::ReadStream(std::istream& in, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadText(text.data(), text.size(), "stream", xyz, idx);
}

bool CCif::ReadDocument(cif::Document&& doc, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  std::vector<dvec3> coords;
  std::vector<unsigned int> elements;
  std::vector<double> occupancy;
  std::vector<size_t> rows;
  std::string note;
  dmat3 cell(0.0);
  bool periodic = false;
  size_t block_index = 0;
  try {
    // The first block with atom sites; a file may have several.
    const char* key = is_mmcif ? "_atom_site.Cartn_x" : nullptr;
    bool found = false;
    for (size_t b = 0; b < doc.blocks.size() && !found; ++b) {
      cif::Block& block = doc.blocks[b];
      if (key)
        found = static_cast<bool>(block.find_values(key));
      else
        for (const char* t : {"_atom_site_fract_x", "_atom_site.fract_x", "_atom_site_Cartn_x",
                              "_atom_site_label", "_atom_site_type_symbol", "_atom_site.label"})
          found = found || static_cast<bool>(block.find_values(t));
      if (found) block_index = b;
    }
    if (doc.blocks.empty()) Refuse(0, "no data block (data_...) in the file");
    if (!found)
      Refuse(0, is_mmcif ? "no _atom_site loop with Cartn_x, Cartn_y and Cartn_z"
                         : "no atom sites (_atom_site_fract_x, _atom_site_label)");
    cif::Block& block = doc.blocks[block_index];
    if (doc.blocks.size() > 1)
      note = "data block " + std::to_string(block_index + 1) + " of " + std::to_string(doc.blocks.size()) +
             " shown (data_" + block.name + ")";

    double p[6];
    int cell_line = -1;
    if (is_mmcif) {
      if (ReadCell(block, true, p, cell_line)) {
        // 1 1 1 90 90 90 is the archive's mark of a structure with no crystal.
        const bool unit = p[0] == 1.0 && p[1] == 1.0 && p[2] == 1.0;
        if (!unit) {
          cell = CheckedCell(p, cell_line);
          periodic = true;
        }
      }
      cif::Table t = block.find("_atom_site.", {"Cartn_x", "Cartn_y", "Cartn_z", "?type_symbol",
                                                "?pdbx_PDB_model_num", "?label_atom_id", "?auth_atom_id", "?id"});
      if (!t.ok()) Refuse(0, "no _atom_site loop with Cartn_x, Cartn_y and Cartn_z");
      const int line = t.loop_item ? t.loop_item->line_number : -1;
      const size_t n = t.length();
      coords.reserve(n);
      elements.reserve(n);
      rows.reserve(n);
      std::set<std::string> models;
      std::string first_model;
      for (size_t r = 0; r < n; ++r) {
        cif::Table::Row row = t[r];
        if (row.has(4)) {
          const std::string& m = row[4];
          if (r == 0) first_model = m;
          if (m != first_model) {
            if (models.size() < 100000) models.insert(m);
            continue;
          }
        }
        const std::string where =
            "atom " + (row.has(7) ? vornio::Quote(row[7]) : std::to_string(r + 1)) + " (row " + std::to_string(r + 1) + "): ";
        coords.emplace_back(Number(row[0], "_atom_site.Cartn_x", line, where),
                            Number(row[1], "_atom_site.Cartn_y", line, where),
                            Number(row[2], "_atom_site.Cartn_z", line, where));
        std::string symbol;
        if (row.has2(3)) symbol = cif::as_string(row[3]);
        else if (row.has2(5)) symbol = cif::as_string(row[5]);
        else if (row.has2(6)) symbol = cif::as_string(row[6]);
        elements.push_back(ElementOf(symbol));
        rows.push_back(r);
      }
      if (!models.empty())
        note = "model 1 of " + std::to_string(models.size() + 1) + " shown";
    } else {
      ReadCell(block, false, p, cell_line);
      cell = CheckedCell(p, cell_line);
      periodic = true;
      std::string sym_note;
      const std::vector<gemmi::Op> ops = SymmetryOperations(block, p, sym_note);
      const std::string prefix = block.find_values("_atom_site.label") || block.find_values("_atom_site.fract_x")
                                     ? "_atom_site."
                                     : "_atom_site_";
      const bool fractional = static_cast<bool>(block.find_values(prefix + "fract_x"));
      const bool cartesian = !fractional && block.find_values(prefix + "Cartn_x");
      if (!fractional && !cartesian)
        Refuse(LineOfTag(block, prefix + "label"),
               "the atom sites have no coordinates (" + prefix + "fract_x, _y, _z)");
      const std::string c = fractional ? "fract_" : "Cartn_";
      cif::Table t = block.find(prefix, {c + "x", c + "y", c + "z", "?type_symbol", "?label", "?occupancy"});
      if (!t.ok()) Refuse(0, "the atom sites need all three of " + prefix + c + "x, y and z");
      const int line = t.loop_item ? t.loop_item->line_number : LineOfTag(block, prefix + c + "x");
      const dmat3 to_fract = glm::inverse(cell);
      std::vector<Site> sites;
      sites.reserve(t.length());
      for (size_t r = 0; r < t.length(); ++r) {
        cif::Table::Row row = t[r];
        const std::string where =
            "site " + (row.has(4) ? vornio::Quote(row[4]) : std::to_string(r + 1)) + ": ";
        dvec3 v(Number(row[0], prefix + c + "x", line, where), Number(row[1], prefix + c + "y", line, where),
                Number(row[2], prefix + c + "z", line, where));
        Site s;
        s.fract = fractional ? v : to_fract * v;
        std::string symbol;
        if (row.has2(3)) symbol = cif::as_string(row[3]);
        else if (row.has2(4)) symbol = cif::as_string(row[4]);
        s.element = ElementOf(symbol);
        s.occupancy = row.has2(5) ? Number(row[5], prefix + "occupancy", line, where) : 1.0;
        sites.push_back(s);
      }
      ExpandSites(sites, ops, cell, coords, elements, occupancy);
      if (!sym_note.empty()) note = note.empty() ? sym_note : note + "; " + sym_note;
    }
    if (coords.empty()) Refuse(0, "the file holds no atoms");
  } catch (Refusal& r) {
    error_message = r.why;
    return false;
  } catch (std::exception& e) {
    // gemmi's own complaints (a loop read as one value, a malformed table).
    error_message = e.what();
    return false;
  }

  dvec3 lo(coords[0]), hi(coords[0]);
  for (const dvec3& q : coords) {
    lo = glm::min(lo, q);
    hi = glm::max(hi, q);
  }
  min_coord = lo;
  max_coord = hi;
  is_periodic = periodic;
  cell_xyz = cell;
  v_pbc = ivec3(1);
  total_cells = 1;
  total_atoms = static_cast<unsigned int>(coords.size());
  block_name = doc.blocks[block_index].name;
  v_occupancy.swap(occupancy);
  if (is_mmcif) {
    v_row.swap(rows);
    v_read_xyz = coords;
    v_read_element = elements;
    // Only the block read is kept for writing back.
    auto kept = std::make_shared<cif::Document>();
    kept->source = doc.source;
    kept->blocks.push_back(std::move(doc.blocks[block_index]));
    document = std::move(kept);
  }
  read_note = note;
  error_message.clear();
  xyz.swap(coords);
  idx.swap(elements);
  return true;
}

bool CCif::SaveFile(std::string, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx,
                    const AtomOrigin& origin) {
  return vornio::SaveToFile(f, [&](std::ostream& out) { return WriteStream(out, xyz, idx, origin); },
                            error_message);
}

namespace {

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.*f", decimals, v == 0.0 ? 0.0 : v);
  return buf;
}

// A data block name: the characters CIF allows there, no blanks.
std::string BlockName(const std::string& name) {
  std::string r;
  for (char c : name) r += (std::isgraph(static_cast<unsigned char>(c)) ? c : '_');
  return r.empty() ? "vorn" : r;
}

}  // namespace

bool CCif::WriteStream(std::ostream& out, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                       const AtomOrigin& origin) {
  error_message.clear();
  if (!vornio::CheckAtomsToWrite(xyz, idx, error_message)) return false;
  if (!origin.empty() && origin.size() != xyz.size()) {
    error_message = "the atom origins are out of step with the atoms";
    return false;
  }
  auto record_of = [&](size_t u) -> size_t { return origin.empty() ? u : origin[u]; };

  if (is_mmcif && document && !document->blocks.empty()) {
    cif::Block& block = document->blocks[0];
    cif::Column cx = block.find_values("_atom_site.Cartn_x");
    cif::Loop* loop = cx.item() && cx.item()->type == cif::ItemType::Loop ? &cx.item()->loop : nullptr;
    if (!loop) {
      error_message = "the document read has no _atom_site loop to write";
      return false;
    }
    const size_t w = loop->width();
    const int col_x = loop->find_tag("_atom_site.Cartn_x");
    // Cartn_x, _y and _z are neighbours in every archive file.
    if (loop->find_tag("_atom_site.Cartn_y") != col_x + 1 || loop->find_tag("_atom_site.Cartn_z") != col_x + 2) {
      error_message = "the _atom_site loop does not have Cartn_x, Cartn_y and Cartn_z side by side";
      return false;
    }
    // Without a type_symbol column the elements were taken from the atom
    // names; one is added so that an element changed here is written.
    const bool add_type = loop->find_tag("_atom_site.type_symbol") < 0;
    const int col_type = add_type ? static_cast<int>(w) : loop->find_tag("_atom_site.type_symbol");
    const size_t n_rec = v_row.size();
    std::vector<bool> is_first_model(loop->length(), false);
    for (size_t r : v_row) is_first_model[r] = true;
    std::vector<std::string> values;
    values.reserve(loop->values.size() + (add_type ? loop->length() : 0));
    auto copy_row = [&](size_t row) {
      values.insert(values.end(), loop->values.begin() + static_cast<long>(row * w),
                    loop->values.begin() + static_cast<long>((row + 1) * w));
      if (add_type) values.emplace_back("?");
    };
    bool written = false;
    auto write_atoms = [&] {
      for (size_t u = 0; u < xyz.size(); ++u) {
        const size_t k = record_of(u);
        const size_t start = values.size();
        copy_row(k < n_rec ? v_row[k] : (n_rec ? v_row.back() : 0));
        if (k >= n_rec || xyz[u] != v_read_xyz[k])
          for (int c = 0; c < 3; ++c) values[start + static_cast<size_t>(col_x + c)] = Fixed(xyz[u][c], 3);
        if (add_type || k >= n_rec || idx[u] != v_read_element[k])
          values[start + static_cast<size_t>(col_type)] = symbol[idx[u]];
      }
      written = true;
    };
    for (size_t r = 0; r < loop->length(); ++r) {
      if (is_first_model[r]) {
        if (!written) write_atoms();
        continue;
      }
      copy_row(r);
    }
    if (!written) write_atoms();
    std::swap(loop->values, values);
    if (add_type) loop->tags.emplace_back("_atom_site.type_symbol");
    auto restore = [&] {
      std::swap(loop->values, values);
      if (add_type) loop->tags.pop_back();
    };
    try {
      cif::write_cif_to_stream(out, *document, cif::Style::PreferPairs);
    } catch (...) {
      restore();
      throw;
    }
    restore();
    return static_cast<bool>(out);
  }

  // A P1 file: the cell, the identity operation and every atom in
  // fractional coordinates.
  dmat3 cell = cell_xyz;
  for (int k = 0; k < 3; ++k) cell[k] *= static_cast<double>(std::max(v_pbc[k], 1));
  if (vornio::IsSingularCell(cell)) {
    error_message = "the cell vectors span no volume, so no CIF file can be written";
    return false;
  }
  const dmat3 to_fract = glm::inverse(cell);
  double len[3], ang[3];
  for (int k = 0; k < 3; ++k) len[k] = glm::length(cell[k]);
  for (int k = 0; k < 3; ++k) {
    const dvec3& u = cell[(k + 1) % 3];
    const dvec3& v = cell[(k + 2) % 3];
    ang[k] = std::acos(std::clamp(glm::dot(u, v) / (glm::length(u) * glm::length(v)), -1.0, 1.0)) * 180.0 / M_PI;
  }
  std::string text;
  text += "data_" + BlockName(block_name) + "\n";
  text += "_symmetry_space_group_name_H-M    'P 1'\n";
  text += "_symmetry_Int_Tables_number       1\n";
  static const char* const names[6] = {"_cell_length_a   ", "_cell_length_b   ", "_cell_length_c   ",
                                       "_cell_angle_alpha ", "_cell_angle_beta  ", "_cell_angle_gamma "};
  for (int k = 0; k < 3; ++k) text += std::string(names[k]) + " " + Fixed(len[k], 8) + "\n";
  for (int k = 0; k < 3; ++k) text += std::string(names[3 + k]) + " " + Fixed(ang[k], 8) + "\n";
  text += "\nloop_\n_space_group_symop_operation_xyz\n'x, y, z'\n\n";
  text += "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
          "_atom_site_fract_z\n_atom_site_occupancy\n";
  std::vector<unsigned int> count(periodic_table_atoms, 0);
  const ivec3 n(std::max(v_pbc.x, 1), std::max(v_pbc.y, 1), std::max(v_pbc.z, 1));
  for (int i = 0; i < n.x; ++i)
    for (int j = 0; j < n.y; ++j)
      for (int k = 0; k < n.z; ++k)
        for (size_t u = 0; u < xyz.size(); ++u) {
          const dvec3 p = xyz[u] + cell_xyz * dvec3(i, j, k);
          const dvec3 f = to_fract * p;
          const size_t r = record_of(u);
          const double occ = r < v_occupancy.size() ? v_occupancy[r] : 1.0;
          const std::string& sym = symbol[idx[u]];
          text += sym + std::to_string(++count[idx[u]]) + " " + sym + " " + Fixed(f.x, 8) + " " +
                  Fixed(f.y, 8) + " " + Fixed(f.z, 8) + " " + Fixed(occ, 4) + "\n";
          if (text.size() > (1u << 20)) {
            out << text;
            text.clear();
          }
        }
  out << text;
  return static_cast<bool>(out);
}
