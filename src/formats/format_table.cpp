// The format table.
#include "format_table.h"

#include <algorithm>

#include "ccif.h"
#include "cpdb.h"
#include "cvasp.h"
#include "cxyz.h"

namespace {

template <class T>
std::unique_ptr<StructureFile> Make() {
  return std::make_unique<T>();
}
std::unique_ptr<StructureFile> MakeMmcif() { return std::make_unique<CCif>(true); }

const char* const no_names[] = {nullptr};
const char* const xyz_suffixes[] = {".xyz", ".extxyz", nullptr};
const char* const vasp_suffixes[] = {".vasp", nullptr};
const char* const vasp_prefixes[] = {"poscar", "contcar", nullptr};
const char* const vasp_aliases[] = {"poscar", "contcar", nullptr};
const char* const pdb_suffixes[] = {".pdb", ".ent", nullptr};
const char* const cif_suffixes[] = {".cif", nullptr};
const char* const mmcif_suffixes[] = {".mmcif", nullptr};
const char* const xdatcar_prefixes[] = {"xdatcar", nullptr};

}  // namespace

// Made on first use: the command line builds its texts from it while
// statics are still being made.
const std::vector<FormatRow>& FormatTable() {
  // format, label, option, aliases, suffixes, prefixes, name_rank, option_rank,
  // reads, writes, writes_fresh, save_as_refusal, frames, read_as,
  // reads_first_frame, save_cell, make
  static const std::vector<FormatRow> table = {
      {FileFormat::xyz, "XYZ", "xyz", no_names, xyz_suffixes, no_names, 0, 0, true, true, true, nullptr, FrameKind::xyz,
       FileFormat::xyz, false, SaveCell::when_periodic, Make<CXyz>},
      {FileFormat::vasp, "VASP", "vasp", vasp_aliases, vasp_suffixes, vasp_prefixes, 5, 1, true, true, true, nullptr,
       FrameKind::single, FileFormat::vasp, false, SaveCell::always, Make<CVasp>},
      {FileFormat::pdb, "PDB", "pdb", no_names, pdb_suffixes, no_names, 1, 3, true, true, true, nullptr, FrameKind::pdb,
       FileFormat::pdb, false, SaveCell::when_periodic, Make<CPdb>},
      {FileFormat::cif, "CIF", "cif", no_names, cif_suffixes, no_names, 3, 4, true, true, true, nullptr,
       FrameKind::single, FileFormat::cif, false, SaveCell::always, Make<CCif>},
      {FileFormat::mmcif, "mmCIF", "mmcif", no_names, mmcif_suffixes, no_names, 2, 5, true, true, true, nullptr,
       FrameKind::single, FileFormat::mmcif, false, SaveCell::own, MakeMmcif},
      {FileFormat::xdatcar, "XDATCAR", "xdatcar", no_names, no_names, xdatcar_prefixes, 4, 2, true, false, false,
       "XDATCAR is read, not written: write a frame as VASP (POSCAR) or XYZ", FrameKind::xdatcar, FileFormat::vasp,
       true, SaveCell::always, Make<CVasp>},
  };
  return table;
}

const FormatRow* FindFormat(FileFormat f) {
  for (const FormatRow& r : FormatTable())
    if (r.format == f) return &r;
  return nullptr;
}

FileFormat FormatFromStored(long n) {
  if (n == StoredFormat(FileFormat::automatic)) return FileFormat::automatic;
  for (const FormatRow& r : FormatTable())
    if (n == StoredFormat(r.format)) return r.format;
  return FileFormat::unknown;
}

std::string FormatOptionList(bool (*pick)(const FormatRow&), bool by_option, const char* sep, const char* last_sep) {
  std::vector<const FormatRow*> rows;
  for (const FormatRow& r : FormatTable())
    if (pick(r)) rows.push_back(&r);
  if (by_option)
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FormatRow* a, const FormatRow* b) { return a->option_rank < b->option_rank; });
  std::string list;
  for (size_t k = 0; k < rows.size(); ++k) {
    if (k > 0) list += k + 1 == rows.size() && last_sep ? last_sep : sep;
    list += rows[k]->option;
  }
  return list;
}
