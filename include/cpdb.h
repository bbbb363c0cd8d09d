// The Protein Data Bank format: atom lines recognised by one of seven token
// layouts (or by the standard columns), the header kept up to the first atom
// line, and a writer that puts the header back with a regenerated CRYST1.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cfile.h"
#include "ctimer.h"

class CPdb : public CFile {
public:
  CTimer Timer;
  // Index in header_info of the CRYST1 line; header_info.size() when the
  // header has none.
  unsigned int crystal_line = 0;
  // Token layout 1-7 of the atom lines, decided on the first atom line.
  unsigned int pdb_format = 0;
  float a = 0.0f, b = 0.0f, c = 0.0f;
  float alpha = 0.0f, beta = 0.0f, gamma = 0.0f;
  dvec3 v_lattice{0.0};
  // Every line up to and including the first atom line, without line ends.
  std::vector<std::string> header_info;
  bool is_charges = false;

  CPdb() { total_cells = 0; }

  // Pre-scans `f`. On success sets total_atoms, header_lines, the header,
  // the cell, the layout and the extent; on failure changes nothing but
  // error_message.
  bool GetFormat(std::string d, std::string f);
  // Reads the first block of atom lines of `f` into xyz/idx. On failure
  // xyz, idx and the record are left as they were and error_message says why.
  bool ReadFile(std::string d, std::string f, std::vector<dvec3>& xyz,
                std::vector<unsigned int>& idx);
  // Writes through a temporary file; the old file survives any failure.
  bool SaveFile(std::string d, std::string f, std::vector<dvec3>& xyz,
                std::vector<unsigned int>& idx, const AtomOrigin& origin = {});
  unsigned int GetAtomIndex(std::string s);

  // The stream entry points behind ReadFile and SaveFile.
  bool ReadStream(std::istream& in, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx);
  bool WriteStream(std::ostream& out, const std::vector<dvec3>& xyz,
                   const std::vector<unsigned int>& idx, const AtomOrigin& origin = {});
};
