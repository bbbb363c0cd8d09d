// The structure on screen: atoms, element census, extent, cell, periodic
// images, centring, and the linked-cell bond search. No GL in here.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "bond_list.h"
#include "ccif.h"
#include "draw_positions.h"
#include "cfile.h"
#include "cpdb.h"
#include "ctrajectory.h"
#include "cundo.h"
#include "cvasp.h"
#include "cxyz.h"
#include "selection.h"

// Neighbour-cell offsets of the bond search: the cell itself, then one half
// of the 26 surrounding cells (1-13), then their opposites (14-26).
const tvec3 neighbor_cells[27] = {
    {0, 0, 0},  {1, 0, 0},   {1, 1, 0},    {0, 1, 0},   {-1, 1, 0},  {0, 0, 1},  {1, 0, 1},   {-1, 0, 1},  {1, 1, 1},
    {0, 1, 1},  {-1, 1, 1},  {-1, -1, 1},  {0, -1, 1},  {1, -1, 1},  {0, 0, -1}, {1, 0, -1},  {-1, 0, -1}, {1, 1, -1},
    {0, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {0, -1, -1}, {1, -1, -1}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0},  {1, -1, 0}};

// Bonds per atom the bond arrays reserve room for before a search; a search
// that finds more grows them. Their size is the number of bonds found.
const unsigned int bonds_per_atom = 15;

// The linked-cell grid of the bond search (cbonds.cpp). The grid only has
// columns for the slabs that hold atoms: along axis k, grid column c is slab
// slab[k][c], counted in cell widths (1 / frac) from the lowest atom.
// atom_cell, head and next hold the grid only while a search runs (or after
// EvalLinkedList); EvalAtomicBonds empties them when it is done.
struct BondGrid {
  // Grid cells along each axis, and all of them.
  ivec3 side{0};
  unsigned int cells = 0;
  // Cells per unit length: one over the cell width.
  vec3 frac{0.0f};
  std::vector<int> slab[3];
  // The grid cell of each atom, -1 for an atom that takes no part (dummy
  // element or non-finite coordinates).
  std::vector<int> atom_cell;
  // Each cell's first atom, and each atom's next in its cell (-1 ends a chain).
  std::vector<int> head;
  std::vector<int> next;
  // The neighbour-cell offsets each atom's cell is searched with.
  std::vector<tvec3> neighbours;
  int neighbour_count = 0;
  // More than two cells along y.
  bool is_linked_cell = false;
  // Set once EvalLinkedList has built the grid: a search then uses it as it is.
  bool is_linked_list = false;
};

// The vacuum, in angstrom, left between the atoms and each face of a cell
// made around a structure without one, and the most a user may ask for.
constexpr double default_vacuum = 10.0;
constexpr double max_vacuum = 100.0;

// An orthogonal cell around atoms, each edge along x, y or z: the atoms'
// extent along that axis plus `vacuum` on both sides; and the shift that
// moves the atoms' midpoint to the cell's centre, which puts every atom
// inside the cell. ASE's Atoms.center(vacuum=...) makes the same cell and
// shift for a structure without a cell.
struct VacuumBox {
  dmat3 cell{0.0};
  dvec3 shift{0.0};
};
// False, with the reason in `why`, for no atoms or a vacuum that is not
// above 0 and at most max_vacuum.
bool BoxAroundAtoms(const std::vector<dvec3>& xyz, double vacuum, VacuumBox& box, std::string& why);

class CModel {
public:
  std::vector<unsigned int> v_table_index;
  std::vector<unsigned int> v_table_atoms;
  CXyz xyz;
  CVasp vasp;
  CPdb pdb;
  CCif cif{false};
  CCif mmcif{true};
  FileFormat file_format = FileFormat::unknown;
  unsigned int u_total_cells = 1;
  unsigned int i_number_of_bonds = 0;
  bool is_bond_eval = false;
  bool is_updated = true;
  bool is_periodic = false;
  bool is_centered = false;
  // Whether the cell, or for a structure without one its padded atom box,
  // is drawn: a view, which no save and no edit reads.
  bool is_box_visible = false;
  float max_radius = 0.0f;
  float r_cut_radius = 0.0f;
  vec3 v_box_size{0.0f};
  vec3 min_xyz{0.0f};
  vec3 max_xyz{0.0f};
  vec3 center_xyz{0.0f};
  dvec3 dmin_xyz{0.0};
  dvec3 dmax_xyz{0.0};
  dmat3 m_cell_box{0.0};
  tmat3x2 m_pbc{0, 1, 0, 1, 0, 1};
  ivec3 v_pbc{1, 1, 1};
  std::vector<dvec3> v_real_xyz;
  // Every atom is drawn at its position in floats less this shift (the
  // centre while the structure is centred), worked out where it is needed:
  // the model keeps the exact positions only.
  vec3 draw_shift{0.0f};
  DrawPositions Positions() const { return {v_real_xyz.data(), draw_shift}; }
  // Where the cell box starts: the cell's origin for a periodic structure,
  // the low corner of the padded atom box otherwise.
  dvec3 BoxOrigin() const { return is_periodic ? dvec3(0.0) : dvec3(min_xyz); }
  vec3 DrawPosition(size_t i) const { return Positions()[i]; }
  std::vector<unsigned int> v_atom_index;
  // For each atom, its position in the file last read; the writers use it to
  // give back what the file said about the atoms that are left. Empty while
  // every atom is the record of its own number (after a read, and after
  // Undo has put every deleted atom back).
  AtomOrigin v_atom_origin;
  // The bonds: the two atoms of each, lower index first, kept by first
  // atom. Everything else about a bond (ends, length, direction) follows
  // from the atoms and is worked out where it is drawn.
  BondList m_bond_indices;
  // Grows whenever the drawing copy, the elements or the bonds change, so
  // that the renderer knows when to upload them again.
  unsigned long long u_generation = 0;

  // Why the last ReadStructureFile or SaveStructureFile failed.
  std::string last_error;
  // What the last successful read wants the user to know (a later model not
  // shown, records skipped); empty when there is nothing to say.
  std::string read_note;
  // What the last successful save wants the user to know (a structure
  // without a cell written in a box of vacuum); empty when there is nothing.
  std::string save_note;

  // The frames of the file last read (one for a file of one structure),
  // and the one on screen, counted from 0.
  CTrajectory trajectory;
  size_t current_frame = 0;
  // Where the file last read lives (VASP frames look for POTCAR there).
  std::string frame_dir;

  // The bond search's linked-cell grid (cbonds.cpp).
  BondGrid bond_grid;

  CModel() = default;

  // Reads the first structure of `f`; its frames are indexed afterwards by
  // whoever wants them (trajectory.StartIndexing or IndexNow).
  bool ReadStructureFile(std::string d, std::string f, FileFormat fmt);
  // Frames known so far; 1 for a file of one structure.
  size_t FrameCount() const;
  // A file whose frames are shown one at a time: never written in place.
  bool IsTrajectory() const;
  // Shows frame k of the file last read in place of the frame on screen:
  // atoms, elements, cell (where the frame has one) and bonds, the centring
  // and the box of the first frame kept. False with the reason in
  // last_error ("frame k: line L: ...") and the model as it was.
  bool ReadFrame(size_t k);
  // Why indexing stopped, and what it passed over, as lines for the user;
  // empty when there is nothing to say.
  std::string FrameIndexNote() const;
  // Writes the structure once, in `fmt` (automatic: the structure's own
  // format; another one as SaveStructureAs does). Periodic images are a
  // view: only with `with_images` does the file get the repeated cell (XYZ
  // and VASP). The box shown around a structure without a cell is a view
  // too: such a structure is written without a cell where the format allows
  // it (XYZ, PDB), and in a VacuumBox of default_vacuum, its atoms shifted
  // into it, where the format must have one (VASP, CIF); save_note then
  // says so. The structure on screen is not moved.
  bool SaveStructureFile(std::string d, std::string f, FileFormat fmt, bool with_images = false);
  // Writes the structure to `f` in format `fmt` (XYZ, VASP, PDB, CIF; mmCIF
  // only for a structure read from mmCIF). The format it was read in keeps
  // what the file said about each atom; another format writes the atoms
  // afresh and becomes the structure's own, so that Save writes it again.
  bool SaveStructureAs(const std::string& f, FileFormat fmt, bool with_images = false);
  // Atoms a save with images would write.
  unsigned long long ImageAtomCount() const {
    return static_cast<unsigned long long>(v_real_xyz.size()) * u_total_cells;
  }
  // What the file read said about the atoms beyond element and position
  // (names, residues, chains, occupancies ...), nullptr when it said
  // nothing; SiteOf(u) is atom u's row, nullptr for an atom without one.
  const AtomSites* Sites() const;
  const AtomSite* SiteOf(size_t u) const;
  // Atoms whose symbol matched no element (drawn as the dummy element).
  unsigned int CountUnknownAtoms() const;

  // Alternate locations (cmodel_altloc.cpp). Atoms without one are always
  // shown; of the others one conformation is, unless every one is asked
  // for: in each residue (chain, number, insertion code, name) the first
  // alternate location of the file's records where the residue has it, else the
  // residue's own one of the highest occupancy (the first of equals). The
  // atoms of the others stay in the model, go through edits and are saved;
  // they are not drawn, picked, labelled or bonded. Worked out again with
  // every bond search. Atoms of two different alternate locations are
  // never bonded, whether every conformation is shown or one.
  bool is_all_altlocs = false;
  // Each atom's alternate location (' ' for none); empty when no atom has one.
  std::vector<char> v_atom_altloc;
  // The atoms' elements as they are drawn and bonded: v_atom_index, with
  // left_out_element (periodic_table_atoms, no element: never drawn) for
  // the atoms of a conformation not shown.
  static constexpr unsigned int left_out_element = 110;
  const std::vector<unsigned int>& DrawnIndex() const { return v_drawn_index.empty() ? v_atom_index : v_drawn_index; }
  bool IsLeftOut(size_t u) const { return u < v_drawn_index.size() && v_drawn_index[u] == left_out_element; }
  // Atoms of the conformations not shown, and the atoms that are.
  size_t LeftOutCount() const { return u_left_out; }
  size_t ShownAtomCount() const { return v_real_xyz.size() - std::min(u_left_out, v_real_xyz.size()); }
  // Shows every alternate location, or one conformation; the bonds are
  // found again when that changes.
  void ShowAllAltlocs(bool all);

  // Takes v_real_xyz and v_atom_index as they stand (a freshly read
  // structure) with its extent lo..hi and, when periodic, its cell, and
  // derives the rest of the model: drawing copy, box, bonds, centring, census.
  void LoadAtoms(const dvec3& lo, const dvec3& hi, bool periodic, const dmat3& cell);

  void SetModel();
  void EvalModel();
  void UpdateAtomPositions();
  void CenterView();
  void UpdateView();
  void SetPbcImages(int x, int y, int z);
  // False (and nothing changes) for a non-finite position.
  bool SetNewCoordinates(unsigned int i, vec3& p);
  // False (and nothing changes) for an element number outside the tables.
  bool SetElement(unsigned int i, unsigned int e);
  void DeleteAtomIndex(unsigned int i);
  // Deletes every atom whose flag is set, in one pass; flags past the atoms
  // are ignored. Bonds are found again once.
  void DeleteAtoms(const std::vector<bool>& flags);
  // After an edit (atoms deleted, moved or given another element): the
  // drawing copy and the bonds of the structure as it now is, the view
  // kept in place.
  void RefreshAfterEdit();
  // No structure any more: no atoms, bonds, cell or file format.
  void ClearStructure();
  // Gives a structure without a cell the VacuumBox around its atoms with
  // `vacuum` on every side: the atoms move by the box's shift (the view
  // follows them) and the structure is periodic from then on. An edit, kept
  // in the history. False, with the reason in last_error and nothing
  // changed, for a structure with a cell already, no atoms or a vacuum out
  // of range.
  bool SetCellFromBox(double vacuum = default_vacuum);

  // The edits since the structure was read, and Undo and Redo over them
  // (cundo.cpp): false when there is nothing to take back or do again. The
  // structure counts as saved exactly when it is back at the step last saved.
  CUndo history;
  bool Undo();
  bool Redo();

  // The selected atoms, the picked one and the hidden ones (cmodel_selection.cpp):
  // cleared when a structure is read or a frame of other atoms is shown,
  // renumbered when atoms are deleted, cleared when Undo or Redo changes the
  // number of atoms.
  CSelection selection;
  // What the pick pass found applied to the selection (see CSelection::Pick);
  // -1 is empty space, `image` the periodic image the atom was clicked in.
  void PickAtom(int atom, bool ctrl, bool context, ivec3 image = ivec3(0));
  // The picked atom's element number (Z, 0 with none picked), symbol (empty
  // with none) and position (0 with none), as the editor shows them.
  unsigned int PickedZ() const;
  std::string PickedSymbol() const;
  vec3 PickedPosition() const;
  // Positions of the selected copies in selection order, for measuring:
  // `real` in the structure's coordinates, `drawn` in the drawing copy's.
  void SelectedPositions(std::vector<dvec3>& real, std::vector<vec3>& drawn) const;
  // Deletes every selected atom (the picked one included), as the Delete key
  // and the pie menu do; false when nothing is selected.
  bool DeleteSelection();
  // Gives the picked atom element `e`; nothing without a picked atom.
  void UpdateAtomType(unsigned int e);

  // Bonds across the cell faces (cbonds_wrap.cpp), found while is_bond_wrap
  // is set in a periodic structure: the pairs (x, y) whose nearest images are
  // bonded and are not the atoms as they stand, and for each the cell steps s
  // that take atom y to the image bonded to atom x (at p_y + cell s).
  bool is_bond_wrap = false;
  std::vector<uvec2> m_wrap_bonds;
  std::vector<ivec3> m_wrap_shifts;
  void SearchBondsAcrossCell();

  // Bond search (cbonds.cpp).
  void EvalCutRadius();
  void EvalAtomicBonds();
  void EvalLinkedList();
  void SetCells();
  void SetNeighbourList();
  void SetCellList();
  // Frees the grid's cell lists and the positions the search reads; the
  // next search makes them again.
  void ReleaseCellLists();

  unsigned int GetTotalAtoms() { return static_cast<unsigned int>(v_real_xyz.size()); }
  unsigned int GetAtomIndex(unsigned int i) { return v_table_index[i]; }
  unsigned int GetAtomTotal(unsigned int i) { return v_table_atoms[i]; }
  bool IsPeriodic() { return is_periodic; }
  void IsPeriodic(bool b) { is_periodic = b; }
  bool IsSaved() { return is_updated; }
  void IsSaved(bool b) { is_updated = b; }
  bool IsCentered() { return is_centered; }
  void IsCentered(bool b) { is_centered = b; }
  bool IsBoxVisible() { return is_box_visible; }
  void IsBoxVisible(bool b) { is_box_visible = b; }

private:
  // Fills v_atom_altloc and v_drawn_index from the atoms' records.
  void FindConformations();
  // Empty while every atom is shown (always for a file without alternate
  // locations); else one entry per atom.
  std::vector<unsigned int> v_drawn_index;
  size_t u_left_out = 0;
  // The atoms at `atoms`, which lie `shift` from where they were, the view
  // moved with them, the cell and periodicity given; the bonds found again.
  // The steps of a cell set from the box, forth and back.
  void PlaceInCell(std::vector<dvec3> atoms, const dvec3& shift, bool periodic, const dmat3& cell);
  void SearchBonds();
  // The drawing positions as the search reads them, made for one search.
  void FillSearchPositions();
  std::vector<vec3> v_search_xyz;
  // The model's own object of format `fmt` (xyz, vasp, ...); nullptr for
  // a format without one.
  StructureFile* FormatObject(FileFormat fmt);
  // True, with the reason in last_error, when `f` is the trajectory itself.
  bool WritesOverFrames(const std::string& f);
};
