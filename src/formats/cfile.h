// The record every structure-file format shares (cell, atom count, extent),
// the format numbers, and the checks the writers make.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "atom_sites.h"
#include "atomic_save.h"
#include "file_format.h"
#include "text_io.h"
#include "vec_types.h"

class CFile {
public:
  bool is_periodic = false;
  unsigned int header_lines = 0;
  unsigned int total_atoms = 0;
  unsigned int total_cells = 1;
  dvec3 min_coord{0.0};
  dvec3 max_coord{0.0};
  ivec3 v_pbc{1, 1, 1};
  dmat3 cell_xyz{0.0};
  // Why the last read or save failed, for the GUI; empty after a success.
  std::string error_message;
  // What a successful read wants the user to know although nothing failed
  // ("model 1 of 20 shown", lines skipped); empty when there is nothing.
  std::string read_note;

  void SetCellVectors(dmat3& m1, ivec3& v1, unsigned int c) {
    cell_xyz = m1;
    v_pbc = v1;
    total_cells = c;
    is_periodic = true;
  }
  dvec3 GetMinCoordinate() { return min_coord; }
  dvec3 GetMaxCoordinate() { return max_coord; }
};

// Where each atom on screen came from: origin[u] is the position, in the
// order of the file last read, of the atom record that atom u is. An empty
// list means atom u is record u; a value at or past the number of records
// read marks an atom the file did not have. Writers use it to give back what
// the file said about each atom after atoms were deleted.
using AtomOrigin = std::vector<unsigned int>;

// What every format object does, whatever its format: the model and the
// format table reach the readers and writers through this.
class StructureFile : public CFile {
public:
  StructureFile() = default;
  StructureFile(const StructureFile&) = default;
  StructureFile(StructureFile&&) = default;
  StructureFile& operator=(const StructureFile&) = default;
  StructureFile& operator=(StructureFile&&) = default;
  virtual ~StructureFile() = default;

  // What the file last read said about each record beyond element and
  // position (residues, chains, names, occupancies ...); a reader of a
  // format without such fields leaves it empty. A writer writing an atom
  // afresh takes its row origin[u] (see AtomOrigin) when there is one.
  AtomSites sites;

  // Reads `f` (`d`: where companion files are looked for) into xyz/idx; on
  // failure xyz, idx and the record are left as they were and
  // error_message says why.
  virtual bool ReadFile(std::string d, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) = 0;
  // Writes `f` with WriteStream through a temporary file; the old file
  // survives any failure. origin[u] names the record atom u came from (see
  // AtomOrigin). `d` is not used: it is there for symmetry with ReadFile.
  bool SaveFile(std::string d, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx,
                const AtomOrigin& origin = {});
  // The structure in the format, with the record's header, cell and images;
  // false with a reason in error_message when it cannot be written.
  virtual bool WriteStream(std::ostream& out, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                           const AtomOrigin& origin) = 0;
  // The element number for a symbol text, by the lookup of the element
  // tables, whatever the format.
  unsigned int GetAtomIndex(std::string s) const;
  // Reads one structure from `in` (a frame of a trajectory); `dir` as `d`
  // of ReadFile.
  virtual bool ReadFrom(std::istream& in, const std::string& dir, std::vector<dvec3>& xyz,
                        std::vector<unsigned int>& idx) = 0;
  // Becomes `other`, an object of the same class, which is left moved from.
  virtual void TakeOver(StructureFile& other) = 0;
};

// The TakeOver of format class T.
template <class T>
void TakeOverAs(T& self, StructureFile& other) {
  self = std::move(static_cast<T&>(other));
}

namespace vornio {

// True when the three columns of `cell` span no volume (a zero vector, or
// vectors in one plane up to rounding), or a component is not finite.
bool IsSingularCell(const dmat3& cell);

// The checks every writer makes before it writes a byte: at least one atom,
// one element per position, element numbers inside the tables and finite
// coordinates, and an `origin` list (when not empty) of one entry per atom.
// False with a reason in `error` otherwise.
bool CheckAtomsToWrite(const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx, std::string& error,
                       const AtomOrigin& origin = {});

// Appends `v` in fixed point with `decimals` digits, right-justified in
// `width` characters; a number as wide as the field or wider gets a blank in
// front, so it never runs into the field before it and the line reads back.
void AppendFixed(std::string& line, double v, int width, int decimals);

// True when `cell`, each component written by AppendFixed with `decimals`
// digits and read back, still spans a volume: a vector shorter than the last
// written digit would come back as zero and the saved file would not read.
bool CellSurvivesFixed(const dmat3& cell, int decimals);

}  // namespace vornio
