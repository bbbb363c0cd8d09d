// The plain XYZ format: a count line, a comment that may carry the cell
// (Cell="..." or the extended-XYZ Lattice="..."), one atom per line.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cfile.h"

class CXyz : public CFile {
public:
  tmat3x2 m_pbc{0, 1, 0, 1, 0, 1};

  CXyz() = default;

  // Checks the count and comment lines of `f`. On success sets total_atoms,
  // header_lines, is_periodic and cell_xyz; on failure changes nothing but
  // error_message.
  bool GetFormat(std::string d, std::string f);
  // Reads `f` into xyz/idx. On failure xyz, idx and the record are left as
  // they were and error_message says why.
  bool ReadFile(std::string d, std::string f, std::vector<dvec3>& xyz,
                std::vector<unsigned int>& idx);
  // Writes through a temporary file; the old file survives any failure.
  bool SaveFile(std::string d, std::string f, std::vector<dvec3>& xyz,
                std::vector<unsigned int>& idx, const AtomOrigin& origin = {});
  unsigned int GetAtomIndex(std::string s);
  unsigned int GetTotalAtoms() { return total_atoms; }

  // The stream entry points behind ReadFile and SaveFile.
  bool ReadStream(std::istream& in, const std::string& dir, std::vector<dvec3>& xyz,
                  std::vector<unsigned int>& idx);
  bool WriteStream(std::ostream& out, const std::vector<dvec3>& xyz,
                   const std::vector<unsigned int>& idx, const AtomOrigin& origin = {});
};
