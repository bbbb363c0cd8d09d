// The formats the program knows, one row each: the names the user sees and
// types, the file names that give the format away, what the format can do
// and the object that reads and writes it. Detection, the command line, the
// windows and the model's read and save all go through this table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cfile.h"
#include "ctrajectory.h"

// How a save hands the model's cell to the writer.
enum class SaveCell {
  own,            // the writer keeps the cell of the file it read
  always,         // the model's cell (a box of vacuum without one), with the images asked for
  when_periodic,  // a cell exactly when the structure has one
};

struct FormatRow {
  FileFormat format;
  const char* label;   // as the windows show it: "XYZ", "mmCIF"
  const char* option;  // as the command line takes it: "xyz", "mmcif"
  // Further option names (any case) for the same format; nullptr ends.
  const char* const* aliases;
  // A file name (any case) ending in one of `suffixes` or starting with one
  // of `prefixes` is of this format; nullptr ends each list.
  const char* const* suffixes;
  const char* const* prefixes;
  // Precedence when a name matches two rows (lower first): "poscar.xyz" is
  // XYZ, "XDATCAR.vasp" is XDATCAR.
  int name_rank;
  // Place in the option lists of the command line and its messages.
  int option_rank;
  bool reads;
  bool writes;        // Save writes a structure read in this format
  bool writes_fresh;  // Save As writes any structure in this format
  // Why Save As refuses the format; nullptr when it writes it or when the
  // generic "cannot write" message fits.
  const char* save_as_refusal;
  FrameKind frames;  // how its frames follow each other
  // The format a structure read in this one belongs to afterwards, and whose
  // object reads it (an XDATCAR configuration is a VASP structure).
  FileFormat read_as;
  // The first frame is read from the frame index rather than the whole file.
  bool reads_first_frame;
  SaveCell save_cell;
  // A new object of the format (frame readers, Save As writers).
  std::unique_ptr<StructureFile> (*make)();
};

// Every row, in format-number order (the order of the windows' lists).
const std::vector<FormatRow>& FormatTable();

// The row of `f`; nullptr for automatic, unknown and numbers without a row.
const FormatRow* FindFormat(FileFormat f);

// The option names of the rows `pick` accepts, in option order (`by_option`)
// or format-number order, joined by `sep`, the last two by `last_sep`.
std::string FormatOptionList(bool (*pick)(const FormatRow&), bool by_option, const char* sep,
                             const char* last_sep = nullptr);

// The row filters the lists use.
inline bool AnyFormat(const FormatRow&) { return true; }
inline bool ReadableFormat(const FormatRow& r) { return r.reads; }
inline bool FreshlyWritten(const FormatRow& r) { return r.writes_fresh; }
inline bool WrittenBack(const FormatRow& r) { return r.writes; }
inline bool ReadNotWritten(const FormatRow& r) { return r.reads && !r.writes; }

// Whether a save of `f` with periodic images writes them (XYZ, VASP, CIF);
// the PDB and mmCIF writers write the structure once, so there is nothing
// to ask.
inline bool WritesImages(FileFormat f) { return f == FileFormat::xyz || f == FileFormat::vasp || f == FileFormat::cif; }
