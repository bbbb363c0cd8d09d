// Shared by the structure-reader targets. The input becomes a file in a
// scratch directory of this process and goes through CModel::ReadStructureFile,
// the path the GUI takes, so the model derives the bonds of every structure
// the reader accepts. An accepted structure then loses one atom and has the
// element of another changed, is saved (with a repeated cell when periodic),
// and the saved file must read back as what was saved: the same atoms, in
// the same order (VASP groups them by species), with the same elements, at
// the same positions and in the same cell, to the precision the format is
// written with. The conversion target does the same through Save As in
// every other format.
#pragma once

#include <algorithm>  // for search, clamp, max
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>  // for unlink, rmdir

#include "cmodel.h"
#include "elements.h"  // for periodic_table_atoms
#include "format_table.h"

namespace fuzz {

inline std::string& ScratchDir() {
  static std::string dir;
  return dir;
}

inline void RemoveScratch() {
  const std::string& dir = ScratchDir();
  for (const char* name : {"input", "POTCAR", "saved"}) unlink((dir + "/" + name).c_str());
  rmdir(dir.c_str());
}

// A private directory, on tmpfs where there is one: every run writes files.
inline const std::string& Scratch() {
  std::string& dir = ScratchDir();
  if (dir.empty()) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/vorn-fuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    std::atexit(RemoveScratch);
  }
  return dir;
}

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

// What a save was handed, atom by atom as it should come back: every atom
// written (images included, in the order the writers put them, image after
// image), its element (and for CIF its occupancy), and the cell the file
// gets.
struct Written {
  std::vector<dvec3> xyz;
  std::vector<unsigned int> elements;
  std::vector<double> occupancy;
  bool periodic = false;
  dmat3 cell{0.0};
};

// How much of a structure each writer keeps, from the way it prints numbers.
struct Precision {
  enum class Positions { cartesian, fractional, pdb_frame } positions = Positions::cartesian;
  double position = 0.0;  // largest error of a written coordinate (Angstrom, or cell fractions)
  double relative = 0.0;  // and in proportion to the coordinate (a rounded scale factor)
  bool wraps = false;     // fractions come back in [0, 1)
  bool grouped = false;   // atoms come back grouped by species, otherwise in order
  // The cell as nine numbers, or as lengths and angles (PDB, CIF), which a
  // reader builds in a frame of its own.
  bool cell_as_parameters = false;
  double cell = 0.0, cell_relative = 0.0;  // components, or lengths (Angstrom)
  double angle = 0.0;                      // degrees
};

// The precision of the file `back` was read from: XYZ and VASP print 12
// decimals (VASP divided by its scale factor, printed with 12 digits), PDB
// 3 decimals in 8.3 columns and the cell in 9.3 and 7.2, CIF fractions and
// cell parameters with 8 decimals, mmCIF changed coordinates with 3.
inline Precision PrecisionOf(FileFormat fmt, const CModel& back) {
  Precision p;
  switch (fmt) {
    case FileFormat::xyz: p.position = p.cell = 0.5e-12; break;
    case FileFormat::vasp: {
      const double scale = back.vasp.parameter > 0.0 ? back.vasp.parameter : 1.0;
      p.grouped = true;
      p.cell = 0.5e-12 * scale;
      p.cell_relative = 0.5e-11;  // the scale printed with "%.12g"
      if (back.vasp.is_direct) {
        p.positions = Precision::Positions::fractional;
        p.position = 0.5e-12;
      } else {
        p.position = 0.5e-12 * scale;
        p.relative = 0.5e-11;
      }
      break;
    }
    case FileFormat::pdb:
      p.positions = Precision::Positions::pdb_frame;
      p.position = 0.5e-3;
      p.cell_as_parameters = true;
      p.cell = 0.5e-3;
      p.angle = 0.5e-2;
      break;
    case FileFormat::cif:
      p.positions = Precision::Positions::fractional;
      p.position = 0.5e-8;
      p.wraps = true;
      p.cell_as_parameters = true;
      p.cell = p.angle = 0.5e-8;
      break;
    default:  // mmCIF: the cell is the text read or 8 decimals, coordinates changed get 3 or more
      // decimals, turned (when written afresh) into the frame of the cell's parameters.
      p.positions = Precision::Positions::pdb_frame;
      p.position = 0.5e-3;
      p.cell_as_parameters = true;
      p.cell = p.angle = 0.5e-8;
      break;
  }
  return p;
}

inline double Largest(const dvec3& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }
inline double Largest(const dmat3& m) { return std::max({Largest(m[0]), Largest(m[1]), Largest(m[2])}); }

inline std::string Text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.17g", v);
  return buf;
}
inline std::string Text(const dvec3& v) { return "(" + Text(v.x) + ", " + Text(v.y) + ", " + Text(v.z) + ")"; }

// Lengths a, b, c and angles alpha, beta, gamma (degrees) of a cell.
inline void Parameters(const dmat3& c, double n[6]) {
  for (int k = 0; k < 3; ++k) n[k] = glm::length(c[k]);
  for (int k = 0; k < 3; ++k) {
    const dvec3& u = c[(k + 1) % 3];
    const dvec3& v = c[(k + 2) % 3];
    n[3 + k] = std::acos(std::clamp(glm::dot(u, v) / (glm::length(u) * glm::length(v)), -1.0, 1.0)) * 180.0 / M_PI;
  }
}

// The frame a cell given by lengths and angles is built in: a along x, b in
// the x-y plane. Its rows are the unit vectors of the cell in that frame.
inline dmat3 PdbFrame(const dmat3& cell) {
  const dvec3 x = glm::normalize(cell[0]);
  const dvec3 z = glm::normalize(glm::cross(cell[0], cell[1]));
  return glm::transpose(dmat3(x, glm::cross(z, x), z));
}

// A bound on how far rounding in double precision moves the fractions of
// a cell: its condition number (Frobenius norms), times a few ulps.
inline double FractionRounding(const dmat3& cell) {
  auto norm = [](const dmat3& m) {
    return std::sqrt(glm::dot(m[0], m[0]) + glm::dot(m[1], m[1]) + glm::dot(m[2], m[2]));
  };
  return 8e-16 * norm(cell) * norm(glm::inverse(cell));
}

// Compares what `back` read from a saved file with what the save was given;
// "" when they agree to the precision `fmt` is written with.
inline std::string CompareReadBack(const Written& w, FileFormat fmt, const CModel& back) {
  const size_t n = w.xyz.size();
  if (back.v_real_xyz.size() != n)
    return "saved " + std::to_string(n) + " atoms, read back " + std::to_string(back.v_real_xyz.size());
  const Precision p = PrecisionOf(fmt, back);
  if (back.is_periodic != w.periodic)
    return std::string("saved ") + (w.periodic ? "with" : "without") + " a cell, read back " +
           (back.is_periodic ? "with" : "without") + " one";
  const dmat3& cell = back.m_cell_box;
  if (w.periodic) {
    const double size = std::max(Largest(w.cell), Largest(cell));
    if (p.cell_as_parameters) {
      double a[6], b[6];
      Parameters(w.cell, a);
      Parameters(cell, b);
      for (int k = 0; k < 6; ++k) {
        // acos loses digits near 0 and 180 degrees.
        const double sine = std::sin(std::max(a[k], b[k]) * M_PI / 180.0);
        const double tol = k < 3 ? p.cell + 4e-15 * size : p.angle + 1e-12 / std::max(sine, 1e-300);
        if (!(std::fabs(a[k] - b[k]) <= tol))
          return "cell parameter " + std::to_string(k + 1) + " saved " + Text(a[k]) + ", read back " + Text(b[k]);
      }
    } else {
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
          if (!(std::fabs(w.cell[k][j] - cell[k][j]) <=
                p.cell + p.cell_relative * std::fabs(w.cell[k][j]) + 4e-15 * size))
            return "cell vector " + std::to_string(k + 1) + " saved " + Text(w.cell[k]) + ", read back " +
                   Text(cell[k]);
    }
  }

  // How far atom b of the file lies from atom s of the save, in units of the
  // precision: at most 1 when they agree.
  using Pos = Precision::Positions;
  const bool fractional = p.positions == Pos::fractional && w.periodic;
  const dmat3 to_saved = fractional ? glm::inverse(w.cell) : dmat3(1.0);
  const dmat3 to_read = fractional ? glm::inverse(cell) : dmat3(1.0);
  const double rounding = fractional ? std::max(FractionRounding(w.cell), FractionRounding(cell)) : 0.0;
  const dmat3 turn = p.positions == Pos::pdb_frame && w.periodic ? PdbFrame(w.cell) : dmat3(1.0);
  const double size = w.periodic ? std::max(Largest(w.cell), Largest(cell)) : 0.0;
  // Rounding in double precision is allowed for each coordinate apart, in
  // proportion to the terms it is the sum of, so that one huge coordinate
  // does not blur the others.
  const bool turned = p.positions == Pos::pdb_frame && w.periodic;
  auto off = [&](size_t s, size_t b) {
    const dvec3& saved_at = w.xyz[s];
    const dvec3& read_at = back.v_real_xyz[b];
    dvec3 want, got, margin;
    if (fractional) {
      want = to_saved * saved_at;
      got = to_read * read_at;
      for (int k = 0; k < 3; ++k) {
        double terms = 1.0;
        for (int j = 0; j < 3; ++j)
          terms += std::fabs(to_saved[j][k] * saved_at[j]) + std::fabs(to_read[j][k] * read_at[j]);
        margin[k] = rounding * terms;
      }
    } else {
      want = turn * saved_at;
      got = read_at;
      for (int k = 0; k < 3; ++k)
        margin[k] = 4e-15 * std::max({std::fabs(want[k]), std::fabs(got[k]), size, turned ? Largest(saved_at) : 0.0});
    }
    dvec3 d = got - want;
    if (p.wraps) d -= glm::round(d);
    double worst = 0.0;
    for (int k = 0; k < 3; ++k)
      worst = std::max(worst, std::fabs(d[k]) / (p.position + p.relative * std::fabs(want[k]) + margin[k]));
    return std::isfinite(worst) ? worst : 1e300;
  };
  auto differs = [&](size_t s, size_t b) {
    return "atom " + std::to_string(s + 1) + " saved at " + Text(w.xyz[s]) + ", read back at " +
           Text(back.v_real_xyz[b]) + (fractional ? " (compared as fractions)" : "");
  };
  if (!w.occupancy.empty()) {
    if (back.cif.v_occupancy.size() != n) return "the occupancies read back are not one per atom";
    for (size_t u = 0; u < n; ++u)
      if (!(std::fabs(back.cif.v_occupancy[u] - w.occupancy[u]) <= 0.5e-4 + 4e-16 * std::fabs(w.occupancy[u])))
        return "atom " + std::to_string(u + 1) + " saved with occupancy " + Text(w.occupancy[u]) + ", read back " +
               Text(back.cif.v_occupancy[u]);
  }
  if (!p.grouped) {
    for (size_t u = 0; u < n; ++u) {
      if (back.v_atom_index[u] != w.elements[u])
        return "atom " + std::to_string(u + 1) + " saved as element " + std::to_string(w.elements[u]) +
               ", read back as " + std::to_string(back.v_atom_index[u]);
      if (!(off(u, u) <= 1.0)) return differs(u, u);
    }
    return "";
  }
  // Grouped by species: each atom read is matched with the nearest atom of
  // its element saved and not yet matched.
  std::vector<bool> used(n, false);
  for (size_t b = 0; b < n; ++b) {
    size_t best = n;
    double best_off = 0.0;
    for (size_t s = 0; s < n; ++s) {
      if (used[s] || w.elements[s] != back.v_atom_index[b]) continue;
      const double o = off(s, b);
      if (best == n || o < best_off) best = s, best_off = o;
      if (o == 0.0) break;
    }
    if (best == n)
      return "atom " + std::to_string(b + 1) + " read back as element " + std::to_string(back.v_atom_index[b]) +
             ", more often than saved";
    if (!(best_off <= 1.0))
      return "read back atom " + std::to_string(b + 1) + " matches none saved: " + differs(best, b);
    used[best] = true;
  }
  return "";
}

// What a save of `model` in `fmt` is given: its atoms once, or with
// `with_images` once per image where the format writes images, and the cell
// the format writes. `fresh`: written by Save As, the writer having read
// nothing.
inline Written ToWrite(CModel& model, FileFormat fmt, bool with_images, bool fresh) {
  Written w;
  const FormatRow* row = FindFormat(fmt);
  ivec3 images = with_images ? model.v_pbc : ivec3(1);
  // A structure without a cell goes into a format that must have one in
  // a box of vacuum, its atoms shifted into it.
  dvec3 shift(0.0);
  switch (row->save_cell) {
    case SaveCell::own:
      // The mmCIF writer keeps the cell of its record; Save As gives it the
      // model's.
      w.periodic = fresh ? model.is_periodic : model.mmcif.is_periodic;
      w.cell = fresh ? model.m_cell_box : model.mmcif.cell_xyz;
      images = ivec3(1);
      break;
    case SaveCell::always:
      w.periodic = true;
      w.cell = model.m_cell_box;
      if (!model.is_periodic) {
        VacuumBox box;
        std::string why;
        if (BoxAroundAtoms(model.v_real_xyz, default_vacuum, box, why)) {
          w.cell = box.cell;
          shift = box.shift;
        }
        images = ivec3(1);
      }
      break;
    case SaveCell::when_periodic:
      w.periodic = model.is_periodic;
      w.cell = model.m_cell_box;
      if (!w.periodic) images = ivec3(1);
      break;
  }
  if (!WritesImages(fmt)) images = ivec3(1);
  const dmat3 one = w.cell;
  for (int k = 0; k < 3; ++k) w.cell[k] *= static_cast<double>(images[k]);
  for (int i = 0; i < images.x; ++i)
    for (int j = 0; j < images.y; ++j)
      for (int k = 0; k < images.z; ++k)
        for (size_t u = 0; u < model.v_real_xyz.size(); ++u) {
          dvec3 p = model.v_real_xyz[u] + shift;
          if (i != 0) p += static_cast<double>(i) * one[0];
          if (j != 0) p += static_cast<double>(j) * one[1];
          if (k != 0) p += static_cast<double>(k) * one[2];
          w.xyz.push_back(p);
          w.elements.push_back(model.v_atom_index[u]);
          if (fmt == FileFormat::cif) {
            // A site the file read gives its occupancy, a new one 1.
            // Save As takes it from what the file read said of the atom.
            const size_t r = model.v_atom_origin.empty() ? u : model.v_atom_origin[u];
            const AtomSite* site = fresh ? model.SiteOf(u) : nullptr;
            w.occupancy.push_back(!fresh && r < model.cif.v_occupancy.size() ? model.cif.v_occupancy[r]
                                  : site && site->Has(AtomSite::kOccupancy)  ? static_cast<double>(site->occupancy)
                                                                             : 1.0);
          }
        }
  return w;
}

// Reads `size` bytes as a structure of format `fmt`; a POTCAR of
// `potcar_size` bytes lies beside it when `potcar` is not null. Returns what
// went wrong, or "" when the input was refused with a reason or went through.
inline std::string ReadSaveReread(FileFormat fmt, const uint8_t* data, size_t size, const uint8_t* potcar,
                                  size_t potcar_size) {
  const std::string& dir = Scratch();
  const std::string input = dir + "/input", saved = dir + "/saved", potcar_path = dir + "/POTCAR";
  WriteBytes(input, data, size);
  if (potcar)
    WriteBytes(potcar_path, potcar, potcar_size);
  else
    unlink(potcar_path.c_str());

  CModel model;
  if (!model.ReadStructureFile(dir, input, fmt)) return model.last_error.empty() ? "refused without a reason" : "";
  if (model.GetTotalAtoms() == 0) return "accepted a structure without atoms";

  // Edits first, as the user may make them: delete an atom and change the
  // element of another, both picked by the input.
  unsigned int atoms = model.GetTotalAtoms();
  if (atoms > 1) {
    model.DeleteAtomIndex(static_cast<unsigned int>(size % atoms));
    --atoms;
  }
  model.SetElement(static_cast<unsigned int>(size / 7 % atoms), static_cast<unsigned int>(size % periodic_table_atoms));
  // As the GUI does after a read: the box is shown for a periodic structure,
  // and the supercell of the images is written (PDB and mmCIF write no images).
  model.IsBoxVisible(model.IsPeriodic());
  if (model.IsPeriodic()) model.SetPbcImages(2, 1, 1);
  unlink(saved.c_str());
  if (!model.SaveStructureFile(dir, saved, FileFormat::automatic, true))
    return model.last_error.empty() ? "save failed without a reason" : "";

  // VORN_FUZZ_NO_REREAD=1 leaves this check out, for a long run while a
  // known fault of it stands.
  static const bool reread = !std::getenv("VORN_FUZZ_NO_REREAD");
  if (!reread) return "";
  // The same scratch directory, so a POTCAR read first is found again.
  CModel again;
  if (!again.ReadStructureFile(dir, saved, fmt)) return "a saved structure does not read back: " + again.last_error;
  return CompareReadBack(ToWrite(model, model.file_format, true, false), model.file_format, again);
}

// One fuzz input of format `fmt`. For VASP the bytes up to a line
// "@@POTCAR@@" are the structure and the rest is the POTCAR beside it;
// without that line there is no POTCAR.
inline std::string RunInput(FileFormat fmt, const uint8_t* data, size_t size) {
  if (fmt != FileFormat::vasp) return ReadSaveReread(fmt, data, size, nullptr, 0);
  static const char mark[] = "\n@@POTCAR@@\n";
  const size_t mark_size = sizeof(mark) - 1;
  const uint8_t* end = data + size;
  const uint8_t* at = std::search(data, end, mark, mark + mark_size);
  if (at == end) return ReadSaveReread(fmt, data, size, nullptr, 0);
  const uint8_t* potcar = at + mark_size;
  return ReadSaveReread(fmt, data, static_cast<size_t>(at + 1 - data), potcar, static_cast<size_t>(end - potcar));
}

// Conversion: the first byte picks the format the rest is read in (the
// readable rows of the format table, in table order: 0 XYZ, 1 VASP, 2 PDB,
// 3 CIF, 4 mmCIF, 5 XDATCAR) and, from 6 on, that two images along a are
// saved. The structure read is then saved with Save As in every other
// format Save As writes, one after the other as a user may, and each file
// must read back as the structure saved, to the precision of its format.
inline std::string RunConvert(const uint8_t* data, size_t size) {
  if (size < 1) return "";
  std::vector<FileFormat> readable;
  for (const FormatRow& r : FormatTable())
    if (r.reads) readable.push_back(r.format);
  const FileFormat source = readable[data[0] % readable.size()];
  const std::string& dir = Scratch();
  const std::string input = dir + "/input", saved = dir + "/saved";
  WriteBytes(input, data + 1, size - 1);
  unlink((dir + "/POTCAR").c_str());
  CModel model;
  if (!model.ReadStructureFile(dir, input, source)) return model.last_error.empty() ? "refused without a reason" : "";
  // As the GUI does after a read: the box is shown for a periodic structure.
  model.IsBoxVisible(model.IsPeriodic());
  const bool images = data[0] / readable.size() % 2 == 1;
  if (images) model.SetPbcImages(2, 1, 1);
  const FileFormat own = model.file_format;
  for (const FormatRow& r : FormatTable()) {
    if (!r.writes_fresh || r.format == own) continue;
    const Written w = ToWrite(model, r.format, images, true);
    unlink(saved.c_str());
    if (!model.SaveStructureAs(saved, r.format, images)) {
      if (model.last_error.empty()) return std::string("Save As ") + r.label + " failed without a reason";
      continue;
    }
    CModel again;
    if (!again.ReadStructureFile(dir, saved, r.format))
      return std::string("saved as ") + r.label + ", does not read back: " + again.last_error;
    const std::string fault = CompareReadBack(w, r.format, again);
    if (!fault.empty()) return std::string("saved as ") + r.label + ": " + fault;
  }
  return "";
}

// Frames: the first byte picks XYZ, PDB or XDATCAR, the rest is the file.
// Every frame the index finds must read, or be refused with a reason that
// leaves the frame on screen as it was.
inline std::string RunFrames(const uint8_t* data, size_t size) {
  if (size < 1) return "";
  static const FileFormat formats[3] = {FileFormat::xyz, FileFormat::pdb, FileFormat::xdatcar};
  const std::string& dir = Scratch();
  const std::string input = dir + "/input";
  WriteBytes(input, data + 1, size - 1);
  CModel model;
  if (!model.ReadStructureFile(dir, input, formats[data[0] % 3])) return "";
  model.trajectory.IndexNow();
  for (size_t k = model.FrameCount(); k-- > 0 && k < 64;) {
    const std::vector<dvec3> before = model.v_real_xyz;
    if (model.ReadFrame(k)) {
      if (model.current_frame != k || model.GetTotalAtoms() == 0) return "frame " + std::to_string(k) + " read wrong";
    } else if (model.last_error.empty() || model.v_real_xyz != before) {
      return "frame " + std::to_string(k) + " refused without a reason or changed the atoms";
    }
  }
  return "";
}

// For the fuzz targets: a fault found ends the run as a crash.
inline void Check(const std::string& fault) {
  if (fault.empty()) return;
  std::fprintf(stderr, "%s\n", fault.c_str());
  std::abort();
}

}  // namespace fuzz
