// The VASP structure file (POSCAR/CONTCAR): comment, scale, lattice, species
// with or without the symbol line (then POTCAR names them), optional
// selective dynamics, direct or Cartesian atom lines, and the velocities
// (with the predictor-corrector block) a CONTCAR of an MD run carries.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cfile.h"

// Selective-dynamics flags of one atom for x, y and z, as read.
struct Dyn {
  char d[3] = {'T', 'T', 'T'};
};

class CVasp : public StructureFile {
public:
  double parameter = 1.0;
  tmat3x2 m_pbc{0, 1, 0, 1, 0, 1};
  bool is_extended = false;
  bool is_direct = false;
  bool is_dynamics = false;
  // The lines of the last file read up to and including the first atom line,
  // whole (no length limit); row 0 is the comment the writer writes back.
  std::vector<std::string> header_info;
  // Species of the file read, in the order of its species line; v_atom_type
  // gives each record its species. Saves leave them as read, since the atom
  // origins handed to the writer refer to the records of that file.
  std::vector<unsigned int> v_table_index;
  std::vector<unsigned int> v_table_atoms;
  std::vector<unsigned int> v_atom_type;
  // Per record: fractional coordinates as read (direct mode only), flags
  // (selective dynamics only), velocities (only when the file had them).
  std::vector<dvec3> v_fract_xyz;
  std::vector<Dyn> v_dynamics;
  std::vector<dvec3> v_velocity;
  // The line that opens the velocities (blank, or their mode: Direct or
  // Cartesian), and what follows them verbatim (the predictor-corrector
  // block), which only fits a file with the same atoms in the same order.
  std::string velocity_line;
  std::string predictor_text;

  CVasp() = default;

  // Checks the header of `f` (and the POTCAR beside it when the file has no
  // symbol line). On success sets the header fields; on failure changes
  // nothing but error_message.
  bool GetFormat(std::string d, std::string f);
  // Reads `f` into xyz/idx. On failure xyz, idx and the record are left as
  // they were and error_message says why. `d` is the directory searched for
  // POTCAR; when empty or not a directory, the directory of `f` is used.
  bool ReadFile(std::string d, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) override;
  // SaveFile (the base's) writes through WriteStream; origin[u] names the
  // record atom u came from (see AtomOrigin): its species, flags, velocity
  // and, while it has not moved, its fractional coordinates as read.
  // Appends the elements named by the VRHFIN lines of d/POTCAR to
  // v_table_index. True when the file named at least one element.
  bool ReadPotcar(std::string d);

  // The stream entry points behind ReadFile and SaveFile; `dir` is where
  // POTCAR is looked for when the file has no symbol line.
  bool ReadStream(std::istream& in, const std::string& dir, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx);
  bool WriteStream(std::ostream& out, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                   const AtomOrigin& origin = {}) override;
  bool ReadFrom(std::istream& in, const std::string& dir, std::vector<dvec3>& xyz,
                std::vector<unsigned int>& idx) override {
    return ReadStream(in, dir, xyz, idx);
  }
  void TakeOver(StructureFile& other) override { TakeOverAs(*this, other); }
  // The element numbers named by the VRHFIN lines of a POTCAR stream.
  static std::vector<unsigned int> ParsePotcar(std::istream& in);
};
