// The plain XYZ format: a count line, a comment that may carry the cell
// (Cell="..." or the extended-XYZ Lattice="..."), one atom per line.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cfile.h"

class CXyz : public StructureFile {
public:
  tmat3x2 m_pbc{0, 1, 0, 1, 0, 1};
  // The comment line of the last file read, written back with its cell
  // field regenerated, removed or added as the cell to write asks.
  std::string comment;
  // What each atom line of the last file read held after its z column
  // (extended-XYZ forces, charges, tags...): the text of record r is
  // v_extra_text[v_extra_end[r - 1], v_extra_end[r]). Both stay empty when
  // no line had more than the coordinates, which keeps plain files cheap.
  std::string v_extra_text;
  std::vector<size_t> v_extra_end;
  // Asked for: the atom names of the sites (from a PDB or mmCIF) written as
  // an extended-XYZ column, Properties=species:S:1:pos:R:3:name:S:1, for
  // atoms written afresh; an XYZ with columns of its own keeps those.
  bool write_names = false;

  CXyz() = default;

  // Checks the count and comment lines of `f`. On success sets total_atoms,
  // header_lines, is_periodic and cell_xyz; on failure changes nothing but
  // error_message.
  bool GetFormat(std::string d, std::string f);
  // Reads `f` into xyz/idx. On failure xyz, idx and the record are left as
  // they were and error_message says why.
  bool ReadFile(std::string d, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) override;
  // SaveFile (the base's) writes through WriteStream: a cell exactly when
  // is_periodic, with v_pbc images of each atom; origin[u] names the record
  // atom u came from (see AtomOrigin).
  unsigned int GetTotalAtoms() { return total_atoms; }

  // The stream entry points behind ReadFile and SaveFile.
  bool ReadStream(std::istream& in, const std::string& dir, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx);
  bool WriteStream(std::ostream& out, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                   const AtomOrigin& origin = {}) override;
  bool ReadFrom(std::istream& in, const std::string& dir, std::vector<dvec3>& xyz,
                std::vector<unsigned int>& idx) override {
    return ReadStream(in, dir, xyz, idx);
  }
  void TakeOver(StructureFile& other) override { TakeOverAs(*this, other); }
};
