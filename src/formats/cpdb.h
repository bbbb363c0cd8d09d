// The Protein Data Bank format. The reader takes every ATOM/HETATM record of
// the first model (standard columns, or one of seven token layouts for
// whitespace-separated files), with the element from columns 77-78 or the
// PDB naming convention, and keeps every line of the file but those of the
// models after the first (a trajectory's other frames are read from the file
// when they are shown). The writer gives the kept lines back: each atom
// record as the file had it, with only what was edited changed (position,
// element and name, serials after deletions), and TER, CONECT and MASTER
// records kept in step.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cfile.h"
#include "ctimer.h"

// One ATOM/HETATM record of the first model as it was read.
struct PdbAtomRecord {
  size_t line = 0;           // index in CPdb::lines of its standard-column line
  long long serial = -1;     // -1: blank or unreadable serial field
  dvec3 xyz{0.0};            // the position read
  unsigned int element = 0;  // the element read
  unsigned int details = 0;  // ANISOU/SIGATM/SIGUIJ lines right after it
  bool from_tokens = false;  // read by a token layout; `line` was made for it
};

// The fields of a standard atom line, read as gemmi reads them.
struct PdbAtomFields {
  std::string record;  // "ATOM" or "HETATM"
  long long serial = -1;
  std::string name;  // columns 13-16, trimmed
  char altloc = ' ';
  std::string resname;  // columns 18-20, trimmed
  std::string chain;    // columns 21-22, trimmed
  long long resseq = 0;
  char icode = ' ';
  bool has_occupancy = false, has_b = false;
  double occupancy = 1.0, b = 0.0;
  std::string segment;  // columns 73-76, trimmed
  std::string element;  // columns 77-78, trimmed
  std::string charge;   // columns 79-80, trimmed
};

class CPdb : public StructureFile {
public:
  CTimer Timer;
  // Index in header_info of the CRYST1 line; header_info.size() when the
  // header has none.
  unsigned int crystal_line = 0;
  // Token layout 1-7 of the atom lines, decided on the first atom line.
  unsigned int pdb_format = 0;
  double a = 0.0, b = 0.0, c = 0.0;
  double alpha = 0.0, beta = 0.0, gamma = 0.0;
  dvec3 v_lattice{0.0};
  // Every line up to and including the first atom line, without line ends.
  std::vector<std::string> header_info;
  bool is_charges = false;

  // Every line of the file read but those of the second and later models
  // (MODEL to ENDMDL), without line ends; an atom line read by a token
  // layout is replaced by a standard-column line of the same atom, and a
  // MODEL that ends the first model by an ENDMDL.
  std::vector<std::string> lines;
  // The atom records of the first model, in file order.
  std::vector<PdbAtomRecord> records;
  // Index in `lines` of the line that ends the first model: its ENDMDL or
  // END, or an ENDMDL put where a second MODEL ended it; lines.size() when
  // the file just ends.
  size_t model_end = 0;
  // The models after the first that were left out, and the coordinate
  // (ATOM/HETATM) and TER records in them, which MASTER counted.
  size_t later_models = 0, later_coordinates = 0, later_ters = 0;
  // The cell as read, to tell whether it was changed before a save.
  dmat3 read_cell{0.0};
  bool read_periodic = false;

  CPdb() { total_cells = 0; }

  // Pre-scans `f`. On success sets total_atoms, header_lines, the header,
  // the cell, the layout and the extent; on failure changes nothing but
  // error_message.
  bool GetFormat(std::string d, std::string f);
  // Reads the atoms of the first model of `f` into xyz/idx. On failure
  // xyz, idx and the record are left as they were and error_message says why.
  bool ReadFile(std::string d, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) override;

  // The fields of atom record k (k < records.size()).
  PdbAtomFields Fields(size_t k) const;

  // The stream entry points behind ReadFile and SaveFile.
  bool ReadStream(std::istream& in, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx);
  bool WriteStream(std::ostream& out, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                   const AtomOrigin& origin = {}) override;
  bool ReadFrom(std::istream& in, const std::string&, std::vector<dvec3>& xyz,
                std::vector<unsigned int>& idx) override {
    return ReadStream(in, xyz, idx);
  }
  void TakeOver(StructureFile& other) override { TakeOverAs(*this, other); }
};

// The element the PDB naming convention gives an atom name in columns
// 13-16 (`name4`, blank-padded to 4), as gemmi reads it: " CA " carbon,
// "CA  " calcium, "1HB " and "HD21" hydrogen; 109 (X) when none.
unsigned int PdbElementFromName(const char name4[4]);
// The 4-column name field that puts element `e`'s symbol where the
// convention reads it back as `e`.
std::string PdbNameForElement(unsigned int e);
