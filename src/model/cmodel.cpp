// The structure model: reading and saving through the format objects, the
// drawing copies, centring, periodic images, edits and the element census.
#include "cmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cformat.h"
#include "elements.h"
#include "format_table.h"
#include "image_limits.h"
#include "text_io.h"

namespace {

bool IsFinite(const dvec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Turns a reader's false result into a reason for the GUI.
std::string Reason(const CFile& record, const std::string& fallback) {
  return record.error_message.empty() ? fallback : record.error_message;
}

// The readers refuse these already; the model indexes the element tables
// with every element number and grids every coordinate, so check once more.
bool CheckAtoms(const std::vector<dvec3>& coords, const std::vector<unsigned int>& elements, std::string& why) {
  if (coords.empty() || coords.size() != elements.size()) {
    why = "the file holds no atoms";
    return false;
  }
  for (size_t i = 0; i < coords.size(); ++i) {
    if (!IsFinite(coords[i])) {
      why = "atom " + std::to_string(i + 1) + " has a coordinate that is not a number";
      return false;
    }
    if (elements[i] >= periodic_table_atoms) {
      why = "atom " + std::to_string(i + 1) + " has an unknown element";
      return false;
    }
  }
  return true;
}

// The format of the frames of kind `kind`: the row whose frames they are.
const FormatRow* FrameFormat(FrameKind kind) {
  for (const FormatRow& r : FormatTable())
    if (r.frames == kind && kind != FrameKind::single) return &r;
  return nullptr;
}

// The model's object of each format, by the format it reads.
const struct {
  FileFormat format;
  StructureFile& (*object)(CModel&);
} model_objects[] = {
    {FileFormat::xyz, [](CModel& m) -> StructureFile& { return m.xyz; }},
    {FileFormat::vasp, [](CModel& m) -> StructureFile& { return m.vasp; }},
    {FileFormat::pdb, [](CModel& m) -> StructureFile& { return m.pdb; }},
    {FileFormat::cif, [](CModel& m) -> StructureFile& { return m.cif; }},
    {FileFormat::mmcif, [](CModel& m) -> StructureFile& { return m.mmcif; }},
};

std::string FrameLabel(size_t k) { return "frame " + std::to_string(k); }

// True when `a` and `b` name the same file (through links too).
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return a == b || std::filesystem::equivalent(a, b, ec);
}

}  // namespace

StructureFile* CModel::FormatObject(FileFormat fmt) {
  for (const auto& o : model_objects)
    if (o.format == fmt) return &o.object(*this);
  return nullptr;
}

const AtomSites* CModel::Sites() const {
  const StructureFile* own = const_cast<CModel*>(this)->FormatObject(file_format);
  return own && !own->sites.Empty() ? &own->sites : nullptr;
}

const AtomSite* CModel::SiteOf(size_t u) const {
  const AtomSites* s = Sites();
  if (!s || u >= v_real_xyz.size()) return nullptr;
  return s->At(v_atom_origin.empty() ? u : (u < v_atom_origin.size() ? v_atom_origin[u] : ~0u));
}

bool CModel::ReadStructureFile(std::string d, std::string f, FileFormat fmt) {
  // Read into fresh arrays so that a failed read leaves the model as it was,
  // whatever the reader did to its arguments.
  std::vector<dvec3> coords;
  std::vector<unsigned int> elements;
  bool ok = false;
  CTrajectory frames;
  if (fmt == FileFormat::automatic) {
    std::string why;
    fmt = DetectFormat(f, why);
    if (fmt == FileFormat::unknown) {
      last_error = why;
      return false;
    }
  }
  const FormatRow* row = FindFormat(fmt);
  StructureFile* record = row && row->reads ? FormatObject(row->read_as) : nullptr;
  if (!record) {
    last_error = "unknown file format " + std::to_string(StoredFormat(fmt));
    return false;
  }
  if (row->reads_first_frame) {
    // The first frame, found by indexing as far as its end.
    frames.Reset(f, row->frames);
    frames.IndexNow(1);
    FrameText ft;
    FrameProblem problem;
    std::string why;
    if (frames.FrameCount() == 0) {
      record->error_message = frames.Stopped(problem) ? problem.what : "the file holds no configuration";
    } else if (!frames.ReadFrameText(0, ft, why)) {
      record->error_message = why;
    } else {
      vornio::TextStream in(ft.text);
      ok = record->ReadFrom(in, d, coords, elements);
    }
  } else {
    ok = record->ReadFile(d, f, coords, elements);
  }
  if (!ok) {
    last_error = Reason(*record, "could not read " + f);
    return false;
  }
  if (!CheckAtoms(coords, elements, last_error)) return false;

  v_real_xyz.swap(coords);
  v_atom_index.swap(elements);
  // An XDATCAR configuration is a VASP structure: Save As writes it so.
  file_format = row->read_as;
  if (row->reads_first_frame && frames.Path() == f)
    trajectory = std::move(frames);
  else
    trajectory.Reset(f, FrameKindOf(fmt));
  current_frame = 0;
  frame_dir = d;
  last_error.clear();
  read_note = record->read_note;
  // What is on screen is now exactly what the file holds.
  is_updated = true;
  history.Clear();
  LoadAtoms(record->GetMinCoordinate(), record->GetMaxCoordinate(), record->is_periodic, record->cell_xyz);
  return true;
}

size_t CModel::FrameCount() const { return std::max<size_t>(trajectory.FrameCount(), 1); }

bool CModel::IsTrajectory() const { return trajectory.Kind() == FrameKind::xdatcar || trajectory.FrameCount() > 1; }

bool CModel::ReadFrame(size_t k) {
  FrameText ft;
  std::string why;
  if (const size_t indexed = trajectory.FrameCount(); k >= indexed) {
    // While the index grows a frame past its end may still come; a file
    // always holds at least the structure first read.
    const size_t n = trajectory.IsIndexing() ? indexed : FrameCount();
    last_error = FrameLabel(k) + (trajectory.IsIndexing() ? ": not indexed yet; " : ": the file has ") +
                 std::to_string(n) + (n == 1 ? " frame" : " frames") +
                 (trajectory.IsIndexing() ? " so far" : " (counted from 0)");
    return false;
  }
  if (!trajectory.ReadFrameText(k, ft, why)) {
    last_error = FrameLabel(k) + ": " + why;
    return false;
  }
  // Read by a fresh reader, so that a frame that fails leaves the model's
  // own records as they were.
  const FormatRow* row = FrameFormat(trajectory.Kind());
  const FormatRow* reader_row = row ? FindFormat(row->read_as) : nullptr;
  if (!reader_row) {
    last_error = FrameLabel(k) + ": the file holds one structure";
    return false;
  }
  std::unique_ptr<StructureFile> reader = reader_row->make();
  StructureFile* record = reader.get();
  std::vector<dvec3> coords;
  std::vector<unsigned int> elements;
  vornio::TextStream in(ft.text);
  if (!reader->ReadFrom(in, frame_dir, coords, elements)) {
    last_error = FrameLabel(k) + ": " + ft.FileLines(Reason(*record, "unreadable frame"));
    return false;
  }
  if (!CheckAtoms(coords, elements, why)) {
    last_error = FrameLabel(k) + ": " + why;
    return false;
  }
  const bool same_elements = elements == v_atom_index;
  v_real_xyz.swap(coords);
  v_atom_index.swap(elements);
  StructureFile* own = FormatObject(row->read_as);
  own->TakeOver(*reader);
  record = own;
  read_note = record->read_note;  // what the frame's own read has to say
  file_format = row->read_as;
  // The view stays as the first frame set it: the same centre, and the
  // same box for a structure without a cell; a cell of the frame's own
  // (extended XYZ, a variable-cell XDATCAR) is followed.
  if (record->is_periodic) m_cell_box = record->cell_xyz;
  is_periodic = record->is_periodic;
  dmin_xyz = record->GetMinCoordinate();
  dmax_xyz = record->GetMaxCoordinate();
  AtomOrigin().swap(v_atom_origin);  // every atom is the record of its own number
  last_error.clear();
  is_updated = true;
  history.Clear();  // its edits were of the frame shown before
  current_frame = k;
  if (!same_elements) {
    // Other atoms: what was selected named atoms of the frame before.
    selection.Reset(v_real_xyz.size());
    EvalModel();
  }
  RefreshAfterEdit();
  return true;
}

std::string CModel::FrameIndexNote() const {
  std::string note;
  for (const FrameProblem& p : trajectory.Notes()) note += FrameLabel(p.frame) + ": " + p.what + "\n";
  FrameProblem stop;
  if (trajectory.Stopped(stop)) {
    note += FrameLabel(stop.frame) + ": " + stop.what;
    note += stop.frame > 0 ? "; frames 0 to " + std::to_string(stop.frame - 1) + " are complete" : "";
    note += "\n";
  }
  if (!note.empty()) note.pop_back();
  return note;
}

void CModel::LoadAtoms(const dvec3& lo, const dvec3& hi, bool periodic, const dmat3& cell) {
  // Every atom is the record of its own number: the empty list says so
  // without an entry per atom.
  AtomOrigin().swap(v_atom_origin);
  selection.Reset(v_real_xyz.size());
  dmin_xyz = lo;
  dmax_xyz = hi;
  is_periodic = false;
  if (periodic) {
    is_periodic = true;
    m_cell_box = cell;
  }
  min_xyz = vec3(dmin_xyz);
  max_xyz = vec3(dmax_xyz);
  UpdateAtomPositions();
  SetModel();
  EvalModel();
}

bool CModel::SaveStructureFile(std::string d, std::string f, FileFormat fmt, bool with_images) {
  if (fmt != FileFormat::automatic && fmt != file_format) return SaveStructureAs(f, fmt, with_images);
  if (v_real_xyz.empty()) {
    last_error = "nothing to save: the structure has no atoms";
    return false;
  }
  if (WritesOverFrames(f)) return false;
  // Images repeat a cell: a structure without one is written once.
  const bool tiled = with_images && is_periodic;
  const ivec3 images = tiled ? v_pbc : ivec3(1);
  const unsigned int copies = tiled ? u_total_cells : 1;
  // Formats that always write a cell get the model's, with the images asked for.
  auto hand_cell = [&](CFile& record) {
    record.cell_xyz = m_cell_box;
    record.v_pbc = images;
    record.total_cells = copies;
  };
  if (tiled && ImageAtomCount() > max_saved_atoms) {
    last_error = "the " + std::to_string(v_pbc.x) + " x " + std::to_string(v_pbc.y) + " x " + std::to_string(v_pbc.z) +
                 " images hold " + std::to_string(ImageAtomCount()) + " atoms, more than a file may take (" +
                 std::to_string(max_saved_atoms) + ")";
    return false;
  }
  const FormatRow* row = FindFormat(file_format);
  StructureFile* record = row && row->writes ? FormatObject(file_format) : nullptr;
  if (!record) {
    last_error = "nothing to save: the structure has no file format";
    return false;
  }
  // The atoms as written: those on screen, or, for a structure without a
  // cell in a format that must have one, a copy moved into its box.
  std::vector<dvec3> boxed;
  std::vector<dvec3>* written = &v_real_xyz;
  std::string note;
  switch (row->save_cell) {
    case SaveCell::own:
      // The writer gives back the cell it read; a cell set since would be lost.
      if (is_periodic && (!record->is_periodic || record->cell_xyz != m_cell_box)) {
        last_error = std::string(row->label) +
                     " is written back with the cell it was read with, and the structure has another; save it "
                     "as CIF or PDB to keep its cell";
        return false;
      }
      break;
    case SaveCell::always:
      if (is_periodic) {
        hand_cell(*record);
        break;
      }
      {
        // The box shown is a view: the file gets a box of vacuum, as the
        // field's tools make one, so that it reads back whole.
        VacuumBox box;
        if (!BoxAroundAtoms(v_real_xyz, default_vacuum, box, last_error)) return false;
        boxed = v_real_xyz;
        for (dvec3& p : boxed) p += box.shift;
        written = &boxed;
        record->cell_xyz = box.cell;
        record->v_pbc = ivec3(1);
        record->total_cells = 1;
        char text[200];
        std::snprintf(text, sizeof(text),
                      "The structure has no cell: it was written in a box of %g A of vacuum around its atoms "
                      "(%.3f x %.3f x %.3f A), the atoms shifted into it",
                      default_vacuum, box.cell[0][0], box.cell[1][1], box.cell[2][2]);
        note = text;
      }
      break;
    case SaveCell::when_periodic:
      // A cell exactly when the structure has one: the box shown around a
      // structure without a cell is no cell.
      record->is_periodic = is_periodic;
      record->cell_xyz = m_cell_box;
      record->v_pbc = is_periodic ? images : ivec3(1);
      record->total_cells = is_periodic ? copies : 1;
      break;
  }
  const bool ok = record->SaveFile(d, f, *written, v_atom_index, v_atom_origin);
  if (!ok) {
    last_error = Reason(*record, "could not write " + f);
    return false;
  }
  save_note = note;
  last_error.clear();
  is_updated = true;
  history.MarkSaved();
  return true;
}

bool CModel::WritesOverFrames(const std::string& f) {
  // The frame on screen written over a file of several would lose the rest.
  // So would a PDB whose later models were left out (a last model cut short
  // is no frame, but its lines are not kept either).
  const bool part = IsTrajectory() || (file_format == FileFormat::pdb && pdb.later_models > 0);
  if (!part || !SameFile(f, trajectory.Path())) return false;
  last_error = "a file of several frames is never written in place; save the frame to another file";
  return true;
}

bool CModel::SaveStructureAs(const std::string& f, FileFormat fmt, bool with_images) {
  if (fmt == file_format) return SaveStructureFile(f, f, fmt, with_images);
  if (WritesOverFrames(f)) return false;
  if (v_real_xyz.empty()) {
    last_error = "nothing to save: the structure has no atoms";
    return false;
  }
  const FormatRow* row = FindFormat(fmt);
  if (!row || !row->writes_fresh) {
    last_error = row && row->save_as_refusal ? row->save_as_refusal
                                             : "cannot write file format " + std::to_string(StoredFormat(fmt));
    return false;
  }
  // Written by a writer that has read nothing, every atom new to it; on
  // success that writer and the format become the structure's own.
  CModel fresh;
  fresh.v_real_xyz.swap(v_real_xyz);
  fresh.v_atom_index.swap(v_atom_index);
  fresh.v_atom_origin.assign(fresh.v_real_xyz.size(), ~0u);
  fresh.file_format = fmt;
  // What the file said about each atom goes with it, one row per atom in
  // the atoms' order, for the writer to take what its format holds.
  if (const AtomSites* own = Sites()) {
    std::vector<unsigned int> records(fresh.v_real_xyz.size());
    for (size_t u = 0; u < records.size(); ++u) {
      records[u] =
          v_atom_origin.empty() ? static_cast<unsigned int>(u) : (u < v_atom_origin.size() ? v_atom_origin[u] : ~0u);
      fresh.v_atom_origin[u] = static_cast<unsigned int>(u);
    }
    fresh.FormatObject(fmt)->sites = AtomSites::Pick(*own, records);
  }
  fresh.is_periodic = is_periodic;
  fresh.m_cell_box = m_cell_box;
  fresh.v_pbc = v_pbc;
  fresh.u_total_cells = u_total_cells;
  // The PDB writer gives a cell a CRYST1 line only when it has one.
  fresh.pdb.is_periodic = is_periodic;
  fresh.pdb.cell_xyz = m_cell_box;
  // The fresh CIF and mmCIF writers name their block after the file; the
  // mmCIF writer, like the PDB one, writes a cell only when there is one.
  fresh.mmcif.is_periodic = is_periodic;
  fresh.mmcif.cell_xyz = m_cell_box;
  const size_t slash = f.rfind('/');
  std::string stem = slash == std::string::npos ? f : f.substr(slash + 1);
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.erase(dot);
  fresh.xyz.write_names = xyz.write_names;
  fresh.cif.block_name = stem;
  fresh.mmcif.block_name = stem;
  const bool ok = fresh.SaveStructureFile(f, f, fmt, with_images);
  v_real_xyz.swap(fresh.v_real_xyz);
  v_atom_index.swap(fresh.v_atom_index);
  if (!ok) {
    last_error = fresh.last_error;
    return false;
  }
  FormatObject(fmt)->TakeOver(*fresh.FormatObject(fmt));
  v_atom_origin.swap(fresh.v_atom_origin);
  save_note = fresh.save_note;
  file_format = fmt;
  last_error.clear();
  is_updated = true;
  history.MarkSaved();
  return true;
}

void CModel::SetModel() {
  bond_grid.is_linked_cell = false;
  bond_grid.is_linked_list = false;
  is_centered = false;
  center_xyz = (min_xyz + max_xyz) * 0.5f;
  EvalCutRadius();
  const float r = static_cast<float>(static_cast<double>(max_radius) * 1.1);
  min_xyz -= vec3(r);
  max_xyz += vec3(r);
  v_box_size = max_xyz - min_xyz;
  if (!is_periodic) {
    const dvec3 edges(v_box_size);
    m_cell_box = dmat3(0.0);
    for (int k = 0; k < 3; ++k) m_cell_box[k][k] = edges[k];
  }
  EvalAtomicBonds();
  CenterView();
  is_centered = true;
}

void CModel::EvalModel() {
  v_table_index.clear();
  v_table_atoms.clear();
  // Position of each element in the census, -1 while not yet seen.
  std::vector<int> slot(periodic_table_atoms, -1);
  for (unsigned int e : v_atom_index) {
    int s = -1;
    if (e < periodic_table_atoms) {
      s = slot[e];
    } else {
      auto it = std::find(v_table_index.begin(), v_table_index.end(), e);
      if (it != v_table_index.end()) s = static_cast<int>(it - v_table_index.begin());
    }
    if (s < 0) {
      s = static_cast<int>(v_table_index.size());
      v_table_index.push_back(e);
      v_table_atoms.push_back(0);
      if (e < periodic_table_atoms) slot[e] = s;
    }
    ++v_table_atoms[s];
  }
}

void CModel::UpdateAtomPositions() {
  ++u_generation;
  draw_shift = vec3(0.0f);
}

void CModel::CenterView() {
  ++u_generation;
  draw_shift = center_xyz;
}

void CModel::UpdateView() {
  UpdateAtomPositions();
  if (is_centered) CenterView();
}

void CModel::SetPbcImages(int x, int y, int z) {
  // A count below one would give an empty range and wrap u_total_cells
  // around; the least there is to show is the cell itself.
  const int counts[3] = {std::max(x, 1), std::max(y, 1), std::max(z, 1)};
  for (int k = 0; k < 3; ++k) {
    const double h = static_cast<double>(static_cast<float>(counts[k])) * 0.5;
    m_pbc[k][0] = 1 - static_cast<int>(std::ceil(h));
    m_pbc[k][1] = static_cast<int>(std::floor(h)) + 1;
  }
  v_pbc = ivec3(counts[0], counts[1], counts[2]);
  u_total_cells = static_cast<unsigned int>(counts[0]) * static_cast<unsigned int>(counts[1]) *
                  static_cast<unsigned int>(counts[2]);
}

unsigned int CModel::CountUnknownAtoms() const {
  // The element census already counts them; the windows ask every frame.
  const size_t n = std::min(v_table_index.size(), v_table_atoms.size());
  for (size_t i = 0; i < n; ++i)
    if (v_table_index[i] == periodic_table_atoms - 1) return v_table_atoms[i];
  return 0;
}

bool CModel::SetNewCoordinates(unsigned int i, vec3& p) {
  if (i >= v_real_xyz.size()) return false;
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  history.Record(CUndo::Move(i, v_real_xyz[i], dvec3(p)));
  v_real_xyz[i] = dvec3(p);
  is_updated = false;
  RefreshAfterEdit();
  return true;
}

bool CModel::SetElement(unsigned int i, unsigned int e) {
  if (i >= v_atom_index.size() || e >= periodic_table_atoms) return false;
  history.Record(CUndo::Element(i, v_atom_index[i], e));
  v_atom_index[i] = e;
  is_updated = false;
  EvalModel();
  RefreshAfterEdit();
  return true;
}

void CModel::DeleteAtomIndex(unsigned int i) {
  if (i >= v_real_xyz.size()) return;
  std::vector<bool> flags(v_real_xyz.size(), false);
  flags[i] = true;
  DeleteAtoms(flags);
}

void CModel::DeleteAtoms(const std::vector<bool>& flags) {
  const size_t n = v_real_xyz.size();
  const size_t flagged = std::min(flags.size(), n);
  if (std::find(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(flagged), true) ==
      flags.begin() + static_cast<std::ptrdiff_t>(flagged))
    return;
  // Once atoms go, atom u is no longer record u: the places are written out.
  if (v_atom_origin.empty()) {
    v_atom_origin.resize(n);
    for (size_t i = 0; i < n; ++i) v_atom_origin[i] = static_cast<unsigned int>(i);
  }
  // What goes, for Undo to put back.
  CUndo::Edit removed;
  removed.kind = CUndo::Edit::Kind::remove;
  const bool origins = v_atom_origin.size() == n;
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i < flags.size() && flags[i]) {
      if (history.is_recording) {
        removed.atoms.push_back(static_cast<unsigned int>(i));
        removed.xyz.push_back(v_real_xyz[i]);
        removed.elements.push_back(v_atom_index[i]);
        if (origins) removed.origins.push_back(v_atom_origin[i]);
      }
      continue;
    }
    v_real_xyz[kept] = v_real_xyz[i];
    v_atom_index[kept] = v_atom_index[i];
    if (i < v_atom_origin.size()) v_atom_origin[kept] = v_atom_origin[i];
    ++kept;
  }
  if (kept == n) return;
  history.Record(std::move(removed));
  selection.EraseAtoms(flags, n);
  v_real_xyz.resize(kept);
  v_atom_index.resize(kept);
  v_atom_origin.resize(std::min(v_atom_origin.size(), kept));
  is_updated = false;
  EvalModel();
  RefreshAfterEdit();
}

void CModel::ClearStructure() {
  v_real_xyz.clear();
  v_atom_index.clear();
  v_atom_origin.clear();
  selection.Reset(0);
  draw_shift = vec3(0.0f);
  v_table_index.clear();
  v_table_atoms.clear();
  EvalAtomicBonds();  // over no atoms: empties the bond list
  file_format = FileFormat::unknown;
  is_periodic = false;
  is_updated = true;
  history.Clear();
  read_note.clear();
  last_error.clear();
}

void CModel::RefreshAfterEdit() {
  // The search works on the uncentred drawing copy, as after a read; the
  // centring shift is applied afterwards. The grid is built again: the one
  // of the atoms before the edit no longer fits them (with atoms gone the
  // search would fall back to comparing every pair).
  UpdateAtomPositions();
  bond_grid.is_linked_list = false;
  EvalCutRadius();
  EvalAtomicBonds();
  if (is_centered) CenterView();
}
