// The model: periodic images, element census, box and centring, edits, and
// reading and saving through the format objects.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include <unistd.h>  // for getpid

#include "cmodel.h"
#include "elements.h"
#include "model_atoms.h"
#include "file_text.h"

namespace {

// Element numbers count from zero, so each is the atomic number less one: carbon, atomic number 6,
// is 5. The VASP test further down relies on the same rule when it expects 10 for Na and 16 for
// Cl.
constexpr unsigned int H = 0, C = 5, N = 6, O = 7;

// Compares axis by axis within 1e-5, because the positions tested are mostly single-precision
// copies of double coordinates. EXPECT rather than ASSERT lets all three axes report before the
// caller goes on.
void ExpectNear(const vec3& a, const vec3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5) << what;
}

TEST(Model, NewModelIsEmptyWithOneImage) {
  CModel m;
  EXPECT_EQ(m.GetTotalAtoms(), 0u);
  EXPECT_EQ(m.v_pbc, ivec3(1));
  EXPECT_EQ(m.u_total_cells, 1u);
  // Each axis holds a half-open range, first image and bound: (0, 1) is the home cell alone.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(m.m_pbc[k], glm::ivec2(0, 1));
  EXPECT_TRUE(m.IsSaved());
  EXPECT_FALSE(m.is_bond_eval || m.is_periodic || m.is_centered || m.bond_grid.is_linked_list);
}

TEST(Model, PeriodicImageRanges) {
  struct Case {
    int count, first, bound;
  };
  // An odd count spreads evenly around the home cell, while an even count puts the extra image on
  // the positive side: 5 gives -2 to 2, and 4 gives -1 to 2, written with the bound 3. Zero and
  // negative counts fall back to one image.
  const Case cases[] = {{1, 0, 1}, {2, 0, 2}, {3, -1, 2}, {4, -1, 3}, {5, -2, 3}, {0, 0, 1}, {-3, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count);
    CModel m;
    // The middle axis stays at 1 while the outer two vary, so a range written to the wrong axis
    // shows up.
    m.SetPbcImages(c.count, 1, c.count);
    EXPECT_EQ(m.m_pbc[0], glm::ivec2(c.first, c.bound));
    EXPECT_EQ(m.m_pbc[1], glm::ivec2(0, 1));
    EXPECT_EQ(m.m_pbc[2], glm::ivec2(c.first, c.bound));
    const int n = c.bound - c.first;  // counts below one show the cell once
    EXPECT_EQ(m.v_pbc, ivec3(n, 1, n));
    // The total is the product over the axes, n x 1 x n: a count of 5 gives 25 cells.
    EXPECT_EQ(m.u_total_cells, static_cast<unsigned int>(n * n));
    EXPECT_TRUE(m.IsSaved()) << "images are a view, not an edit";
  }
  CModel m;
  m.SetPbcImages(2, 3, 4);
  EXPECT_EQ(m.u_total_cells, 24u);
  EXPECT_EQ(m.m_pbc[0], glm::ivec2(0, 2));
  EXPECT_EQ(m.m_pbc[1], glm::ivec2(-1, 2));
  EXPECT_EQ(m.m_pbc[2], glm::ivec2(-1, 3));
}

TEST(Model, ElementCensusFollowsEdits) {
  CModel m;
  m.EvalModel();
  EXPECT_TRUE(m.v_table_index.empty() && m.v_table_atoms.empty());

  // The census is two parallel lists, element and number of atoms, in order of first appearance.
  // Elements 7, 0, 0, 7, 5 give 7 twice, 0 twice and 5 once, so entry 2 is element 5 and entry 0
  // counts 2.
  LoadAtoms(m, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {15, 0, 0}, {20, 0, 0}}, {7, 0, 0, 7, 5});
  EXPECT_EQ(m.v_table_index, (std::vector<unsigned int>{7, 0, 5}));
  EXPECT_EQ(m.v_table_atoms, (std::vector<unsigned int>{2, 2, 1}));
  EXPECT_EQ(m.GetAtomIndex(2), 5u);
  EXPECT_EQ(m.GetAtomTotal(0), 2u);
  EXPECT_TRUE(m.IsSaved());

  EXPECT_TRUE(m.SetElement(1, N));  // a new element is appended
  // The order is still that of first appearance: the atoms are now 7, N, 0, 7, 5, so N stands
  // second and 0 drops to one atom.
  EXPECT_EQ(m.v_table_index, (std::vector<unsigned int>{7, N, 0, 5}));
  EXPECT_EQ(m.v_table_atoms, (std::vector<unsigned int>{2, 1, 1, 1}));
  EXPECT_FALSE(m.IsSaved());
  EXPECT_TRUE(m.SetElement(4, O));  // the last carbon goes, and carbon with it
  // An element whose last atom is gone leaves no entry with a zero count; its place disappears
  // from both lists.
  EXPECT_EQ(m.v_table_index, (std::vector<unsigned int>{7, N, 0}));
  EXPECT_EQ(m.v_table_atoms, (std::vector<unsigned int>{3, 1, 1}));

  // An element number outside the tables is refused and changes nothing.
  m.IsSaved(true);
  // Valid element numbers run from 0 to periodic_table_atoms - 1, so this is the first one
  // outside. The model was marked saved just before, so a refusal that still counted as an edit
  // would be caught.
  EXPECT_FALSE(m.SetElement(0, periodic_table_atoms));
  EXPECT_EQ(m.v_atom_index[0], 7u);
  EXPECT_TRUE(m.IsSaved());
}

TEST(Model, BoxMarginAndCentre) {
  // Carbon (radius 0.85) from 0 to 10 along x: a margin of 1.1 x 0.85 all round.
  CModel m;
  LoadAtoms(m, {{0, 0, 0}, {10, 0, 0}}, {C, C});
  // The product is formed in double and then narrowed to float, about 0.935. The box is therefore
  // about 11.87 x 1.87 x 1.87, with room even along y and z, where the atoms have no extent.
  const float r = static_cast<float>(0.85f * 1.1);
  EXPECT_FLOAT_EQ(m.max_radius, 0.85f);
  // The cut-off here is twice the largest radius, 2 x 0.85.
  EXPECT_FLOAT_EQ(m.r_cut_radius, 1.7f);
  ExpectNear(m.min_xyz, vec3(-r), "min");
  ExpectNear(m.max_xyz, vec3(10 + r, r, r), "max");
  ExpectNear(m.v_box_size, vec3(10 + 2 * r, 2 * r, 2 * r), "box");
  ExpectNear(m.center_xyz, vec3(5, 0, 0), "centre");
  EXPECT_FALSE(m.IsPeriodic());
  // Without a cell of its own the model uses the box as one: the box sizes on the diagonal and
  // zeros elsewhere.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m_cell_box[i][j], i == j ? m.v_box_size[i] : 0.0, 1e-6);

  // A periodic structure keeps its own cell.
  CModel p;
  p.v_real_xyz = {{0, 0, 0}, {1, 1, 1}};
  p.v_atom_index = {H, H};
  // glm fills matrices by column, so the cell vectors are (4, 0, 0), (1, 5, 0) and (0, 0, 6). The
  // skewed second vector makes sure that a diagonal box put in its place would not compare equal.
  const dmat3 cell(4, 0, 0, 1, 5, 0, 0, 0, 6);
  // This calls the member directly with the arrays already filled; the first two arguments match
  // the lowest and highest corners of the two atoms.
  p.LoadAtoms(dvec3(0), dvec3(1), true, cell);
  EXPECT_TRUE(p.IsPeriodic());
  EXPECT_EQ(p.m_cell_box, cell);
}

TEST(Model, CentringShiftsOnlyTheDrawingCopies) {
  CModel m;
  // The carbons are 1.2 apart and bond; the oxygen is too far from both. That leaves exactly one
  // bond to follow through the view changes.
  LoadAtoms(m, {{1, 2, 3}, {2.2, 2, 3}, {7, -1, 0.5}}, {C, C, O});
  ASSERT_TRUE(m.IsCentered());
  ASSERT_EQ(m.i_number_of_bonds, 1u);
  // The centre is the midpoint of the extent, not the mean of the atoms: x (1 + 7) / 2 = 4, y (-1
  // + 2) / 2 = 0.5, z (0.5 + 3) / 2 = 1.75.
  const vec3 centre(4, 0.5, 1.75);
  ExpectNear(m.center_xyz, centre, "centre");
  for (unsigned int i = 0; i < 3; ++i) ExpectNear(m.DrawPosition(i), vec3(m.v_real_xyz[i]) - centre, "centred atom");
  // The bond stores atom indices, so its drawn midpoint comes from the drawing copies of its two
  // ends. The carbons at x = 1 and 2.2 give 1.6.
  ExpectNear((m.DrawPosition(m.m_bond_indices[0].x) + m.DrawPosition(m.m_bond_indices[0].y)) * 0.5f,
             vec3(1.6, 2, 3) - centre, "centred bond");

  // With centring off, the drawing copies must equal the saved coordinates; UpdateView follows the
  // change of the flag here and after every later one.
  m.IsCentered(false);
  m.UpdateView();
  for (unsigned int i = 0; i < 3; ++i) ExpectNear(m.DrawPosition(i), vec3(m.v_real_xyz[i]), "atom as read");
  ExpectNear((m.DrawPosition(m.m_bond_indices[0].x) + m.DrawPosition(m.m_bond_indices[0].y)) * 0.5f, vec3(1.6, 2, 3),
             "bond as found");

  m.IsCentered(true);
  m.UpdateView();
  ExpectNear(m.DrawPosition(2), vec3(7, -1, 0.5) - centre, "centred again");

  // A move changes the saved coordinates; the view follows on UpdateView.
  vec3 p(8, -1, 0.5);
  EXPECT_TRUE(m.SetNewCoordinates(2, p));
  EXPECT_EQ(m.v_real_xyz[2], dvec3(8, -1, 0.5));
  EXPECT_FALSE(m.IsSaved());
  m.UpdateView();
  // The centre is still the one found on loading. The extent now reaches x = 8, whose midpoint
  // would be 4.5, but the view keeps 4 so that the other atoms do not jump.
  ExpectNear(m.DrawPosition(2), p - centre, "moved");
  EXPECT_EQ(m.i_number_of_bonds, 1u);  // bonds stay as found

  // Marking the model saved first makes the last check meaningful: a refused move must leave both
  // the coordinates and the saved state alone. One bad value on a single axis is enough for a
  // refusal.
  m.IsSaved(true);
  vec3 bad(std::numeric_limits<float>::quiet_NaN(), 0, 0);
  EXPECT_FALSE(m.SetNewCoordinates(2, bad));
  vec3 worse(0, std::numeric_limits<float>::infinity(), 0);
  EXPECT_FALSE(m.SetNewCoordinates(2, worse));
  EXPECT_EQ(m.v_real_xyz[2], dvec3(8, -1, 0.5));
  EXPECT_TRUE(m.IsSaved());
}

TEST(Model, BoxAroundAtomsIsTheExtentPlusTheVacuumWithTheAtomsInTheMiddle) {
  // Two atoms 3 x 4 x 0.5 apart, then one atom alone: no extent at all.
  VacuumBox box;
  std::string why;
  ASSERT_TRUE(BoxAroundAtoms({{1, 2, 3}, {4, -2, 3.5}}, 10.0, box, why)) << why;
  // The vacuum is added on both sides of the extent: 3 + 2 x 10 = 23, 4 + 20 = 24 and 0.5 + 20 =
  // 20.5. The shift is the cell centre less the midpoint, for x 11.5 - 2.5 = 9.
  EXPECT_EQ(box.cell, dmat3(23, 0, 0, 0, 24, 0, 0, 0, 20.5));
  EXPECT_EQ(box.shift, dvec3(9, 12, 7));  // the midpoint (2.5, 0, 3.25) to the centre
  ASSERT_TRUE(BoxAroundAtoms({{-5, 0, 7}}, 0.5, box, why)) << why;
  // With no extent the cell is twice the vacuum, 2 x 0.5 = 1 on each axis, and the atom goes to
  // 0.5: from x = -5 that is a shift of 5.5.
  EXPECT_EQ(box.cell, dmat3(1.0));
  EXPECT_EQ(box.shift, dvec3(5.5, 0.5, -6.5));

  // The vacuum must lie above 0 and not exceed max_vacuum, and NaN is refused with the values that
  // are too small. In the last case each coordinate is finite, but their difference, 2e308,
  // overflows a double.
  const struct {
    std::vector<dvec3> atoms;
    double vacuum;
    const char* reason;
  } refused[] = {
      {{}, 10.0, "no atoms"},
      {{{0, 0, 0}}, 0.0, "the vacuum must be above 0 and at most 100 A"},
      {{{0, 0, 0}}, -1.0, "above 0"},
      {{{0, 0, 0}}, std::nan(""), "above 0"},
      {{{0, 0, 0}}, max_vacuum * 1.01, "at most 100 A"},
      {{{-1e308, 0, 0}, {1e308, 0, 0}}, 10.0, "further than a cell can reach"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.reason);
    // Cleared for each case, so that a reason left by the one before cannot satisfy the search
    // below.
    why.clear();
    EXPECT_FALSE(BoxAroundAtoms(c.atoms, c.vacuum, box, why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

TEST(Model, CellFromBoxIsAnEditThatMovesTheAtomsIntoTheCellAndKeepsTheView) {
  CModel m;
  LoadAtoms(m, {{1, 2, 3}, {2.2, 2, 3}, {7, -1, 0.5}}, {C, C, O});
  const std::vector<dvec3> before = m.v_real_xyz;
  // Saved coordinates and drawn positions are kept apart because the edit treats them differently:
  // the first all shift by one vector, the second must stay put.
  const std::vector<vec3> drawn = DrawnPositions(m);
  const unsigned int bonds = m.i_number_of_bonds;
  ASSERT_TRUE(m.SetCellFromBox(5.0)) << m.last_error;
  EXPECT_TRUE(m.IsPeriodic());
  EXPECT_FALSE(m.IsSaved());
  ASSERT_NE(m.history.NextUndo(), nullptr);
  EXPECT_EQ(m.history.NextUndo()->Name(), "cell from box");
  // The extents 6, 3 and 2.5 each gain 5 on both sides. The old midpoint (4, 0.5, 1.75) moves to
  // the cell centre (8, 6.5, 6.25), which is the shift of (4, 6, 4.5) checked next.
  EXPECT_EQ(m.m_cell_box, dmat3(16, 0, 0, 0, 13, 0, 0, 0, 12.5));
  EXPECT_EQ(m.v_real_xyz[0], before[0] + dvec3(4, 6, 4.5));
  for (size_t i = 0; i < before.size(); ++i) {
    // The inverse cell turns a position into fractions of the cell vectors, and inside means
    // strictly between 0 and 1. Atom 0, now at x = 5, has 5 / 16 = 0.3125.
    const dvec3 f = glm::inverse(m.m_cell_box) * m.v_real_xyz[i];
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(f[k] > 0.0 && f[k] < 1.0) << "atom " << i << " axis " << k;
    // A drawn position is the saved one less the centre, so the centre has to move by the same
    // shift as the atoms.
    ExpectNear(m.DrawPosition(i), drawn[i], "drawn where it was");
  }
  EXPECT_EQ(m.i_number_of_bonds, bonds);

  // Refused: a cell already, or a vacuum out of range; nothing changes.
  CModel flat;
  LoadAtoms(flat, {{0, 0, 0}, {1.2, 0, 0}}, {C, C});
  // The first model already got its cell above, so even a valid vacuum is refused; the other has
  // no cell and fails on the vacuum alone.
  struct {
    CModel* model;
    double vacuum;
    const char* reason;
  } refused[] = {{&m, 5.0, "has a cell already"}, {&flat, 0.0, "above 0"}, {&flat, 1e9, "at most"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.reason);
    const std::vector<dvec3> xyz = c.model->v_real_xyz;
    const dmat3 cell = c.model->m_cell_box;
    const bool periodic = c.model->IsPeriodic();
    // The history is compared with its earlier size rather than with zero, since the first model
    // already holds one edit.
    const size_t edits = c.model->history.Size();
    c.model->IsSaved(true);
    EXPECT_FALSE(c.model->SetCellFromBox(c.vacuum));
    EXPECT_NE(c.model->last_error.find(c.reason), std::string::npos) << c.model->last_error;
    EXPECT_EQ(c.model->v_real_xyz, xyz);
    EXPECT_EQ(c.model->m_cell_box, cell);
    EXPECT_EQ(c.model->IsPeriodic(), periodic);
    EXPECT_EQ(c.model->history.Size(), edits);
    EXPECT_TRUE(c.model->IsSaved());
  }
}

TEST(Model, DeletionRenumbersAndKeepsTheViewInPlace) {
  CModel m;
  LoadAtoms(m, {{0, 0, 0}, {3, 0, 0}, {6, 1, 0}}, {O, H, C});
  // Taken before the deletion, since the drawn positions are then compared under the new numbers.
  const std::vector<vec3> drawn = DrawnPositions(m);
  m.DeleteAtomIndex(0);
  ASSERT_EQ(m.GetTotalAtoms(), 2u);
  EXPECT_EQ(m.v_atom_index, (std::vector<unsigned int>{H, C}));
  EXPECT_EQ(m.v_real_xyz[0], dvec3(3, 0, 0));
  EXPECT_EQ(m.v_real_xyz[1], dvec3(6, 1, 0));
  ASSERT_EQ(m.v_real_xyz.size(), 2u);
  // The view is not centred again: the remaining atoms have their midpoint at x = 4.5, but both
  // are still drawn relative to the old centre at x = 3.
  ExpectNear(m.DrawPosition(0), drawn[1], "atom 1 became 0");
  ExpectNear(m.DrawPosition(1), drawn[2], "atom 2 became 1");
  EXPECT_EQ(m.v_table_index, (std::vector<unsigned int>{H, C}));
  EXPECT_EQ(m.v_table_atoms, (std::vector<unsigned int>{1, 1}));
  EXPECT_FALSE(m.IsSaved());
}

// The bonds of a model as pairs of atom positions, so that models whose
// atoms are numbered differently can be compared.
std::set<std::pair<std::array<double, 3>, std::array<double, 3>>> BondsByPosition(const CModel& m) {
  std::set<std::pair<std::array<double, 3>, std::array<double, 3>>> bonds;
  for (size_t b = 0; b < m.i_number_of_bonds; ++b) {
    // The checked access makes a bond that points past the last atom throw instead of reading
    // beyond the array.
    const dvec3 p = m.v_real_xyz.at(m.m_bond_indices[b].x), q = m.v_real_xyz.at(m.m_bond_indices[b].y);
    std::array<double, 3> a{p.x, p.y, p.z}, c{q.x, q.y, q.z};
    // The smaller position goes first, so a bond found as (p, q) in one model equals (q, p) in the
    // other. Exact doubles work as keys because the fresh model is loaded from the very
    // coordinates of the edited one.
    bonds.insert(a < c ? std::make_pair(a, c) : std::make_pair(c, a));
  }
  return bonds;
}

TEST(Model, BondsFollowDeletionsElementChangesAndMoves) {
  // A chain C-C-C-O with hydrogens; after each edit the bonds are those a
  // fresh model of the edited atoms finds, drawn where the atoms are.
  CModel m;
  // The five bonds are C-C, C-C, C-O and one hydrogen on each of the first two carbons.
  LoadAtoms(m, {{0, 0, 0}, {1.5, 0, 0}, {3, 0, 0}, {4.4, 0, 0}, {-0.5, 0.9, 0}, {1.5, 1.1, 0}}, {C, C, C, O, H, H});
  const size_t before = m.i_number_of_bonds;
  ASSERT_EQ(before, 5u);
  // The edits build on each other in one model, so each atom number below is the number after the
  // earlier edits. Reordering the list would make them hit other atoms.
  struct Edit {
    const char* what;
    std::function<void(CModel&)> apply;
  } edits[] = {
      {"delete the middle carbon", [](CModel& x) { x.DeleteAtomIndex(1); }},
      {"oxygen to the dummy element", [](CModel& x) { x.SetElement(2, periodic_table_atoms - 1); }},
      {"hydrogen moved far away",
       [](CModel& x) {
         // Once the middle carbon is gone, atom 3 is the first hydrogen, place 4 in the file.
         vec3 far(40.0f, 0.0f, 0.0f);
         x.SetNewCoordinates(3, far);
       }},
      {"two atoms deleted at once",
       [](CModel& x) {
         // This takes the first carbon and the hydrogen moved before. Five atoms remain at this
         // point and the list has four flags; the last atom, which has none, stays.
         x.DeleteAtoms({true, false, false, true});
       }},
  };
  // The bonds are compared after every edit, so a list that went wrong and was put right by a
  // later edit would still be noticed.
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    e.apply(m);
    CModel fresh;
    LoadAtoms(fresh, m.v_real_xyz, m.v_atom_index);
    EXPECT_EQ(BondsByPosition(m), BondsByPosition(fresh));
    for (size_t b = 0; b < m.i_number_of_bonds; ++b) {
      // Deletion lowers the atom numbers, so an end left with its old number could lie at or
      // beyond the new total.
      const uvec2 ends = m.m_bond_indices[b];
      ASSERT_LT(std::max(ends.x, ends.y), m.GetTotalAtoms());
    }
  }
  EXPECT_EQ(m.GetTotalAtoms(), 3u);
  // File places 0 to 5 lose 1 in the first edit, then 0 and 4 in the last, which leaves 2, 3 and
  // 5.
  EXPECT_EQ(m.v_atom_origin, (std::vector<unsigned int>{2, 3, 5})) << "each atom keeps its place in the file";
}

// Structure files written for the test into a directory of its own.
class ModelFiles : public testing::Test {
protected:
  std::filesystem::path dir;

  // Each test gets a fresh directory, and TearDown removes it with everything in it, so no test
  // sees the files of another.
  void SetUp() override { dir = UniqueTempDir("vorn_model"); }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the path is returned and a model reads it.
    std::ofstream(path) << text;
    return path;
  }
};

// Both hydrogens lie about 0.96 from the oxygen, which gives the two bonds expected on reading.
// The second line is the comment line, empty here, so the structure has no cell.
const char* const water =
    "3\n\n"
    "O 0.0 0.0 0.0\n"
    "H 0.96 0.0 0.0\n"
    "H -0.24 0.93 0.0\n";

// The cell sits in the comment line, a cube of side 4. Tests that need images, a supercell or a
// cell in the file start from this pair.
const char* const periodic_pair =
    "2\nCell=\"4 0 0 0 4 0 0 0 4\"\n"
    "C 0.5 0.5 0.5\n"
    "C 1.9 0.5 0.5\n";

TEST_F(ModelFiles, ReadSetsUpTheModel) {
  CModel m;
  const std::string path = Write("water.xyz", water);
  ASSERT_TRUE(m.ReadStructureFile(dir.string(), path, FileFormat::xyz)) << m.last_error;
  EXPECT_TRUE(m.last_error.empty());
  EXPECT_EQ(m.file_format, FileFormat::xyz);
  EXPECT_EQ(m.GetTotalAtoms(), 3u);
  EXPECT_FALSE(m.IsPeriodic());
  // These are the bare extremes of the coordinates, without the radius margin that min_xyz and
  // max_xyz carry.
  EXPECT_EQ(m.dmin_xyz, dvec3(-0.24, 0, 0));
  EXPECT_EQ(m.dmax_xyz, dvec3(0.96, 0.93, 0));
  EXPECT_TRUE(m.IsCentered());
  EXPECT_EQ(m.i_number_of_bonds, 2u);
  EXPECT_EQ(m.v_table_index, (std::vector<unsigned int>{O, H}));
  EXPECT_EQ(m.v_table_atoms, (std::vector<unsigned int>{1, 2}));

  CModel p;
  ASSERT_TRUE(p.ReadStructureFile(dir.string(), Write("pair.xyz", periodic_pair), FileFormat::xyz)) << p.last_error;
  EXPECT_TRUE(p.IsPeriodic());
  EXPECT_EQ(p.m_cell_box, dmat3(4, 0, 0, 0, 4, 0, 0, 0, 4));
}

TEST_F(ModelFiles, FailedReadChangesNothing) {
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(dir.string(), Write("pair.xyz", periodic_pair), FileFormat::xyz));
  // Images other than the default are set first, so a failed read that reset the view would be
  // seen in the cell count of 2.
  m.SetPbcImages(2, 1, 1);
  const std::vector<dvec3> atoms = m.v_real_xyz;
  const std::vector<vec3> drawn = DrawnPositions(m);

  struct Case {
    std::string path;
    FileFormat fmt;
  };
  // The first file promises five atoms and breaks off in the second, the next three do not exist,
  // and the last two are readable files asked for in a format that cannot take them, one of them
  // outside the enumeration.
  const Case cases[] = {
      {Write("broken.xyz", "5\n\nC 0 0 0\nC 1 1\n"), FileFormat::xyz},
      {(dir / "missing.xyz").string(), FileFormat::xyz},
      {(dir / "missing").string(), FileFormat::vasp},
      {(dir / "missing.pdb").string(), FileFormat::pdb},
      {Write("other.xyz", water), FileFormat::gau},
      {Write("again.xyz", water), static_cast<FileFormat>(-1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " as format " + std::to_string(StoredFormat(c.fmt)));
    // Cleared so that each failure has to give its own message.
    m.last_error.clear();
    EXPECT_FALSE(m.ReadStructureFile(dir.string(), c.path, c.fmt));
    EXPECT_FALSE(m.last_error.empty());
    EXPECT_EQ(m.file_format, FileFormat::xyz);
    EXPECT_TRUE(m.IsPeriodic());
    EXPECT_EQ(m.v_real_xyz, atoms);
    // The comparison is exact, with no tolerance, because after a failed read nothing should have
    // been computed anew.
    EXPECT_EQ(DrawnPositions(m), drawn);
    EXPECT_EQ(m.u_total_cells, 2u);
  }
}

TEST_F(ModelFiles, SaveWritesTheFormatItWasReadIn) {
  CModel m;
  const std::string path = Write("pair.xyz", periodic_pair);
  ASSERT_TRUE(m.ReadStructureFile(dir.string(), path, FileFormat::xyz));
  m.SetPbcImages(2, 1, 1);

  // Box hidden: the structure once, whatever the image counts.
  m.is_box_visible = false;
  // Automatic stands for the format the model was read in, here xyz, and the file is written over
  // the one it came from.
  ASSERT_TRUE(m.SaveStructureFile(path, path, FileFormat::automatic)) << m.last_error;
  EXPECT_TRUE(m.IsSaved());
  CModel back;
  ASSERT_TRUE(back.ReadStructureFile(dir.string(), path, FileFormat::xyz)) << back.last_error;
  EXPECT_EQ(back.GetTotalAtoms(), 2u);

  // Asked for the supercell: every image the model has.
  m.is_box_visible = true;
  // The first save left the model marked saved; undoing that lets the next check show that the
  // supercell save sets the mark itself.
  m.IsSaved(false);
  ASSERT_TRUE(m.SaveStructureFile(path, path, FileFormat::xyz, true)) << m.last_error;
  EXPECT_TRUE(m.IsSaved());
  ASSERT_TRUE(back.ReadStructureFile(dir.string(), path, FileFormat::xyz)) << back.last_error;
  // Two atoms times the 2 x 1 x 1 images make four, and the first cell vector doubles from 4 to 8.
  // The same model reads again and again, each read replacing the structure before.
  EXPECT_EQ(back.GetTotalAtoms(), 4u);
  EXPECT_NEAR(back.m_cell_box[0][0], 8.0, 1e-6);

  // A structure without a cell, saved with its box shown (and images asked
  // for), is written once and without a cell: the box is a view.
  CModel w;
  const std::string water_path = Write("water.xyz", water);
  ASSERT_TRUE(w.ReadStructureFile(dir.string(), water_path, FileFormat::xyz));
  w.is_box_visible = true;
  ASSERT_TRUE(w.SaveStructureFile(water_path, water_path, FileFormat::xyz, true)) << w.last_error;
  EXPECT_TRUE(w.save_note.empty()) << w.save_note;
  const std::string text = FileText(water_path);
  // Both spellings of a cell in the comment line are looked for, so neither can carry the drawn
  // box into the file.
  EXPECT_EQ(text.find("Cell="), std::string::npos) << text;
  EXPECT_EQ(text.find("Lattice="), std::string::npos) << text;
  ASSERT_TRUE(back.ReadStructureFile(dir.string(), water_path, FileFormat::xyz)) << back.last_error;
  EXPECT_FALSE(back.IsPeriodic());
  EXPECT_EQ(back.GetTotalAtoms(), 3u);
}

TEST_F(ModelFiles, SaveInAnotherFormatWritesThatFormat) {
  CModel m;
  const std::string path = Write("pair.xyz", periodic_pair);
  ASSERT_TRUE(m.ReadStructureFile(dir.string(), path, FileFormat::xyz));
  const std::string pdb = (dir / "pair.pdb").string();
  ASSERT_TRUE(m.SaveStructureFile(pdb, pdb, FileFormat::pdb)) << m.last_error;
  // A successful save in another format becomes the format of the model, which a later automatic
  // save would then use.
  EXPECT_EQ(m.file_format, FileFormat::pdb);
  CModel back;
  ASSERT_TRUE(back.ReadStructureFile(dir.string(), pdb, FileFormat::pdb)) << back.last_error;
  EXPECT_EQ(back.GetTotalAtoms(), 2u);
  // A format that cannot be written is refused with the reason, nothing written.
  const std::string frames = (dir / "pair.xdatcar").string();
  // The extension and the format agree, so the refusal concerns writing the format and not a
  // mismatch of names.
  EXPECT_FALSE(m.SaveStructureFile(frames, frames, FileFormat::xdatcar));
  EXPECT_FALSE(m.last_error.empty());
  EXPECT_FALSE(std::filesystem::exists(frames));
}

TEST_F(ModelFiles, VaspDeletionAndImagesReachTheFile) {
  // The four atoms carry different flags, so after the deletion each one can be told by its flags
  // as well as by its position.
  const std::string path = Write("POSCAR",
                                 "NaCl\n1.0\n5.64 0 0\n0 5.64 0\n0 0 5.64\nNa Cl\n2 2\nSelective dynamics\nDirect\n"
                                 "0.0 0.0 0.0 F F F\n0.5 0.5 0.0 T F F\n0.5 0.0 0.0 F T F\n0.0 0.5 0.0 F F T\n");
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(dir.string(), path, FileFormat::vasp)) << m.last_error;
  ASSERT_EQ(m.GetTotalAtoms(), 4u);
  m.DeleteAtomIndex(0);  // the VASP record drops its own entry for the atom too
  ASSERT_TRUE(m.SaveStructureFile(path, path, FileFormat::automatic)) << m.last_error;
  CModel back;
  ASSERT_TRUE(back.ReadStructureFile(dir.string(), path, FileFormat::vasp)) << back.last_error;
  ASSERT_EQ(back.GetTotalAtoms(), 3u);
  // One Na and both Cl remain. Atom 0 is now the former second atom, at half of 5.64 along x and
  // y, which is 2.82.
  EXPECT_EQ(back.v_table_index, (std::vector<unsigned int>{10, 16}));
  EXPECT_EQ(back.v_table_atoms, (std::vector<unsigned int>{1, 2}));
  EXPECT_NEAR(back.v_real_xyz[0].x, 2.82, 1e-6);
  EXPECT_NEAR(back.v_real_xyz[0].y, 2.82, 1e-6);
  ASSERT_EQ(back.vasp.v_dynamics.size(), 3u);  // the flags stay with their atoms
  // The length is given, so exactly three characters are taken from the flags. TFF belonged to the
  // second atom read and FFT to the fourth, now first and last.
  EXPECT_EQ(std::string(back.vasp.v_dynamics[0].d, 3), "TFF");
  EXPECT_EQ(std::string(back.vasp.v_dynamics[2].d, 3), "FFT");

  // Images 2 x 2 x 1: a plain save writes the structure once; asked for the
  // supercell, the doubled cell and four copies of each atom.
  back.SetPbcImages(2, 2, 1);
  ASSERT_TRUE(back.SaveStructureFile(path, path, FileFormat::vasp)) << back.last_error;
  CModel once;
  ASSERT_TRUE(once.ReadStructureFile(dir.string(), path, FileFormat::vasp)) << once.last_error;
  EXPECT_EQ(once.GetTotalAtoms(), 3u);
  ASSERT_TRUE(back.SaveStructureFile(path, path, FileFormat::vasp, true)) << back.last_error;
  CModel four;
  ASSERT_TRUE(four.ReadStructureFile(dir.string(), path, FileFormat::vasp)) << four.last_error;
  // Three atoms times 2 x 2 x 1 images make 12. The first two vectors double to 11.28 and the
  // third, with one image, stays 5.64.
  EXPECT_EQ(four.GetTotalAtoms(), 12u);
  EXPECT_NEAR(four.m_cell_box[0][0], 11.28, 1e-6);
  EXPECT_NEAR(four.m_cell_box[1][1], 11.28, 1e-6);
  EXPECT_NEAR(four.m_cell_box[2][2], 5.64, 1e-6);
}

TEST_F(ModelFiles, FailedSaveIsReported) {
  CModel empty;
  // An empty model is refused before a file is created, as the check on the path shows.
  EXPECT_FALSE(empty.SaveStructureFile(dir.string(), (dir / "empty.xyz").string(), FileFormat::xyz));
  EXPECT_EQ(empty.last_error, "nothing to save: the structure has no atoms");
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.xyz"));

  CModel m;
  const std::string path = Write("water.xyz", water);
  ASSERT_TRUE(m.ReadStructureFile(dir.string(), path, FileFormat::xyz));
  vec3 p(1, 1, 1);
  // The move makes the model unsaved, so the test can see that a failed save does not mark it
  // saved.
  m.SetNewCoordinates(0, p);
  // The parent directory does not exist, so the file cannot be opened; the file first read must
  // keep its old text.
  const std::string target = (dir / "no such directory" / "water.xyz").string();
  EXPECT_FALSE(m.SaveStructureFile(target, target, FileFormat::xyz));
  EXPECT_FALSE(m.last_error.empty());
  EXPECT_FALSE(m.IsSaved());
  EXPECT_EQ(FileText(path), water);
}

}  // namespace
