// The VASP structure file (POSCAR/CONTCAR): comment, scale, lattice, species
// with or without the symbol line (then POTCAR names them), optional
// selective dynamics, direct or Cartesian atom lines.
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

class CVasp : public CFile {
public:
  double parameter = 1.0;
  tmat3x2 m_pbc{0, 1, 0, 1, 0, 1};
  bool is_extended = false;
  bool is_direct = false;
  bool is_dynamics = false;
  // The lines of the last file read up to and including the first atom line,
  // whole (no length limit); row 0 is the comment the writer writes back.
  std::vector<std::string> header_info;
  std::vector<unsigned int> v_table_index;
  std::vector<unsigned int> v_table_atoms;
  std::vector<unsigned int> v_atom_type;
  std::vector<dvec3> v_fract_xyz;
  std::vector<Dyn> v_dynamics;

  CVasp() = default;

  // Checks the header of `f` (and the POTCAR beside it when the file has no
  // symbol line). On success sets the header fields; on failure changes
  // nothing but error_message.
  bool GetFormat(std::string d, std::string f);
  // Reads `f` into xyz/idx. On failure xyz, idx and the record are left as
  // they were and error_message says why. `d` is the directory searched for
  // POTCAR; when empty or not a directory, the directory of `f` is used.
  bool ReadFile(std::string d, std::string f, std::vector<dvec3>& xyz,
                std::vector<unsigned int>& idx);
  // Writes through a temporary file; the old file survives any failure.
  bool SaveFile(std::string d, std::string f, std::vector<dvec3>& xyz,
                std::vector<unsigned int>& idx, const AtomOrigin& origin = {});
  unsigned int GetAtomIndex(std::string s);
  // Appends the elements named by the VRHFIN lines of d/POTCAR to
  // v_table_index. True when the file named at least one element.
  bool ReadPotcar(std::string d);
  // Keeps the per-atom tables in step when the model deletes atom u.
  void DeleteAtom(unsigned int u);

  // The stream entry points behind ReadFile and SaveFile; `dir` is where
  // POTCAR is looked for when the file has no symbol line.
  bool ReadStream(std::istream& in, const std::string& dir, std::vector<dvec3>& xyz,
                  std::vector<unsigned int>& idx);
  bool WriteStream(std::ostream& out, const std::vector<dvec3>& xyz,
                   const std::vector<unsigned int>& idx, const AtomOrigin& origin = {});
  // The element numbers named by the VRHFIN lines of a POTCAR stream.
  static std::vector<unsigned int> ParsePotcar(std::istream& in);
};
