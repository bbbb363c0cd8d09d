// The edit history: every edit taken back and done again exactly, the saved
// step, the bounds of the history, and a fresh read that clears it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cmodel.h"
#include "elements.h"
#include "file_text.h"
#include "model_atoms.h"

namespace {

// The same zero-based element numbers as the model uses; the history turns them into symbols for
// its labels, such as "O to N".
constexpr unsigned int H = 0, C = 5, N = 6, O = 7;

// What an undo must give back exactly.
struct State {
  // Taken straight from the double coordinates, so that an undo which went through the
  // single-precision drawing copies would not compare equal.
  std::vector<dvec3> xyz;
  std::vector<unsigned int> elements, origins, census;
  BondList bonds;
  bool periodic;
  dmat3 cell;
  // Everything is compared exactly, bonds in their stored order included. An undo has to put back
  // the old values, not values close to them.
  bool operator==(const State& o) const {
    return xyz == o.xyz && elements == o.elements && origins == o.origins && census == o.census && bonds == o.bonds &&
           periodic == o.periodic && cell == o.cell;
  }
};

State Snapshot(const CModel& m) {
  // The order must follow the fields of State: elements, origins and census share one type, so
  // swapping them would compile and compare the wrong lists under each name.
  return {m.v_real_xyz,     m.v_atom_index, m.v_atom_origin, m.v_table_atoms,
          m.m_bond_indices, m.is_periodic,  m.m_cell_box};
}

// A chain of bonded carbons and oxygens with coordinates no float can hold.
void LoadChain(CModel& m, unsigned int atoms) {
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  for (unsigned int i = 0; i < atoms; ++i) {
    // Neighbours are 1.4 apart along x, near enough to bond. The long fraction loses digits in a
    // float, which has about seven.
    xyz.push_back(dvec3(1.4 * i + 0.123456789012, 0.1 * (i % 3), 0.0));
    // Every fourth atom is oxygen: 3, 7 and 11 in a chain of twelve.
    idx.push_back(i % 4 == 3 ? O : C);
  }
  LoadAtoms(m, xyz, idx);
}

std::vector<bool> Flags(size_t n, std::initializer_list<unsigned int> atoms) {
  // One flag for each atom, as DeleteAtoms takes them. The numbers listed must be below n, since
  // the access is unchecked.
  std::vector<bool> flags(n, false);
  for (unsigned int a : atoms) flags[a] = true;
  return flags;
}

TEST(Undo, EveryEditIsTakenBackAndDoneAgainExactly) {
  struct Case {
    const char* name;
    std::function<void(CModel&)> edit;
    std::string label;
  };
  // Each edit must suit a chain of twelve atoms, and its label is the exact name the history
  // shows. Atom 3 is an oxygen, hence "O to N".
  const Case cases[] = {
      {"delete first, middle and last",
       [](CModel& m) {
         // Both ends and two neighbours in the middle, so restored atoms have to go back in at the
         // front, side by side and at the end.
         m.DeleteAtoms(Flags(12, {0, 5, 6, 11}));
       },
       "delete 4 atoms"},
      {"delete one", [](CModel& m) { m.DeleteAtomIndex(7); }, "delete atom 7"},
      {"element", [](CModel& m) { m.SetElement(3, N); }, "element of atom 3 (O to N)"},
      {"move",
       [](CModel& m) {
         vec3 p(50.0f, 1.0f, 2.0f);
         m.SetNewCoordinates(2, p);
       },
       "move of atom 2"},
      {"cell from box", [](CModel& m) { m.SetCellFromBox(7.5); }, "cell from box"},
  };
  // Atoms as read (each the record of its own number, no origin list) and
  // atoms whose records lie elsewhere in the file.
  const std::vector<unsigned int> origins[] = {{}, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
  for (const Case& c : cases)
    for (const std::vector<unsigned int>& origin : origins) {
      SCOPED_TRACE(std::string(c.name) + (origin.empty() ? ", as read" : ", records reordered"));
      CModel m;
      LoadChain(m, 12);
      ASSERT_TRUE(m.v_atom_origin.empty()) << "a read needs no origin list";
      // Set directly and before the first snapshot, so it is part of the starting state and not an
      // edit in the history.
      m.v_atom_origin = origin;
      const State before = Snapshot(m);
      c.edit(m);
      const State after = Snapshot(m);
      // Without this check an edit that did nothing would pass all the comparisons below.
      ASSERT_FALSE(after == before);
      ASSERT_NE(m.history.NextUndo(), nullptr);
      EXPECT_EQ(m.history.NextUndo()->Name(), c.label);
      EXPECT_EQ(m.history.NextRedo(), nullptr);

      ASSERT_TRUE(m.Undo());
      EXPECT_TRUE(Snapshot(m) == before);
      EXPECT_TRUE(m.IsSaved()) << "back at the state read";
      EXPECT_FALSE(m.Undo()) << "nothing further back";
      ASSERT_NE(m.history.NextRedo(), nullptr);
      EXPECT_EQ(m.history.NextRedo()->Name(), c.label);

      ASSERT_TRUE(m.Redo());
      EXPECT_TRUE(Snapshot(m) == after);
      EXPECT_FALSE(m.IsSaved());
      EXPECT_FALSE(m.Redo());
      // Undo and Redo move along the history; if they recorded their own changes, the size would
      // grow past the single edit.
      EXPECT_EQ(m.history.Size(), 1u) << "a replay records nothing";
    }
}

TEST(Undo, DrawingCopyAndBondsFollowEveryStep) {
  CModel m;
  LoadChain(m, 6);
  const unsigned int bonds = m.i_number_of_bonds;
  ASSERT_GT(bonds, 0u);
  // Atoms 2 and 3 are neighbours inside the chain, so their bonds go with them and the undo has
  // bonds to bring back.
  m.DeleteAtoms(Flags(6, {2, 3}));
  EXPECT_LT(m.i_number_of_bonds, bonds);
  // The generation has to rise on an undo too: the atoms are the old ones again, but what the
  // renderer holds is the state after the deletion.
  const unsigned long long generation = m.u_generation;
  ASSERT_TRUE(m.Undo());
  EXPECT_EQ(m.i_number_of_bonds, bonds);
  EXPECT_GT(m.u_generation, generation) << "the renderer must upload again";
  ASSERT_EQ(m.v_real_xyz.size(), 6u);
  // Adding the centre back to a drawn position gives the saved one, within 1e-4 because the
  // drawing copy is single precision.
  for (size_t i = 0; i < 6; ++i)
    EXPECT_NEAR(m.DrawPosition(i).x + m.center_xyz.x, m.v_real_xyz[i].x, 1e-4) << "atom " << i;
}

TEST(Undo, ACellTakenBackTakesItsImagesAndItsBoxWithIt) {
  CModel m;
  LoadChain(m, 6);
  const dvec3 centre(m.center_xyz);
  ASSERT_TRUE(m.SetCellFromBox(10.0)) << m.last_error;
  // Choosing images is not an edit, so the single Undo below takes back the cell itself.
  m.SetPbcImages(2, 2, 1);
  ASSERT_TRUE(m.Undo());
  EXPECT_FALSE(m.is_periodic);
  EXPECT_EQ(m.v_pbc, ivec3(1, 1, 1)) << "a structure without a cell has no images";
  EXPECT_EQ(m.u_total_cells, 1u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.center_xyz[k], centre[k], 1e-5) << "the view back on the atoms";
  ASSERT_TRUE(m.Redo());
  EXPECT_TRUE(m.is_periodic);
  // The redo brings the cell back but not the 2 x 2 x 1 images, which were never part of the edit.
  EXPECT_EQ(m.v_pbc, ivec3(1, 1, 1));
}

TEST(Undo, SavedStepCountsAsUnchanged) {
  const std::string dir = UniqueTempDir("undo");
  const std::string path = dir + "/chain.xyz";
  CModel m;
  LoadChain(m, 8);

  // Two edits come before the save, so the saved step lies in the middle of the history and can be
  // left in both directions.
  m.SetElement(0, N);
  m.SetElement(1, N);
  ASSERT_TRUE(m.SaveStructureAs(path, FileFormat::xyz)) << m.last_error;
  EXPECT_TRUE(m.IsSaved());
  m.SetElement(2, N);
  EXPECT_FALSE(m.IsSaved());
  ASSERT_TRUE(m.Undo());
  EXPECT_TRUE(m.IsSaved()) << "back at the step saved";
  ASSERT_TRUE(m.Undo());
  EXPECT_FALSE(m.IsSaved()) << "before the save";
  ASSERT_TRUE(m.Redo());
  EXPECT_TRUE(m.IsSaved());

  // A new edit where the saved step was undone leaves no way back to it.
  ASSERT_TRUE(m.Undo());
  // Only the first edit is in force here, so the deletion becomes the second step, the same depth
  // as the saved one but with different atoms. Depth alone must not count as saved.
  m.DeleteAtomIndex(5);
  EXPECT_EQ(m.history.NextRedo(), nullptr);
  ASSERT_TRUE(m.Undo());
  EXPECT_FALSE(m.IsSaved()) << "the file holds atom 1 as nitrogen";
  EXPECT_EQ(m.v_atom_index[1], C);

  // Reading the file starts a new history.
  ASSERT_TRUE(m.ReadStructureFile(dir, path, FileFormat::xyz)) << m.last_error;
  EXPECT_EQ(m.history.Size(), 0u);
  EXPECT_FALSE(m.Undo());
  EXPECT_TRUE(m.IsSaved());
}

TEST(Undo, HistoryKeepsTheNewestEdits) {
  CModel m;
  LoadChain(m, 4);
  const size_t edits = CUndo::max_edits + 20;
  // Atom 0 starts as carbon and the first edit makes it hydrogen, so the alternation changes the
  // element every time.
  for (size_t i = 0; i < edits; ++i) m.SetElement(0, i % 2 ? C : H);
  EXPECT_EQ(m.history.Size(), CUndo::max_edits);
  size_t undone = 0;
  while (m.Undo()) ++undone;
  // Only the edits kept can be undone; the twenty oldest were dropped to hold the bound.
  EXPECT_EQ(undone, CUndo::max_edits);
  // The oldest edits kept still lead back: atom 0 as it was after edit 20.
  EXPECT_EQ(m.v_atom_index[0], 19 % 2 ? C : H);
  EXPECT_FALSE(m.IsSaved()) << "the state read is out of reach";
}

TEST(Undo, MovesOfOneAtomInARowAreOneEdit) {
  CModel m;
  LoadChain(m, 4);
  const dvec3 start = m.v_real_xyz[1];
  // The three moves join into one edit that keeps the position before the first and the position
  // after the last.
  for (float x : {1.0f, 1.5f, 1.52f}) {
    vec3 p(x, 0.0f, 0.0f);
    m.SetNewCoordinates(1, p);
  }
  EXPECT_EQ(m.history.Size(), 1u);
  vec3 other(9.0f, 0.0f, 0.0f);
  m.SetNewCoordinates(2, other);
  EXPECT_EQ(m.history.Size(), 2u) << "another atom: another edit";
  ASSERT_TRUE(m.Undo());
  // The first Undo returns atom 2, and this one takes back all three moves of atom 1 at once.
  ASSERT_TRUE(m.Undo());
  EXPECT_EQ(m.v_real_xyz[1], start);
  ASSERT_TRUE(m.Redo());
  // The expected value goes through a float as the move did; the double 1.52 would differ in the
  // later digits.
  EXPECT_EQ(m.v_real_xyz[1], dvec3(vec3(1.52f, 0.0f, 0.0f)));

  // A save between two moves keeps them apart, so Undo can reach it.
  m.history.MarkSaved();
  // No file is written here, so the saved flag is set by hand next to the saved step in the
  // history.
  m.is_updated = true;
  vec3 p(2.0f, 0.0f, 0.0f);
  m.SetNewCoordinates(1, p);
  // Had this move joined the earlier ones, the undo would pass the saved step and end at the start
  // position.
  ASSERT_TRUE(m.Undo());
  EXPECT_TRUE(m.IsSaved());
  EXPECT_EQ(m.v_real_xyz[1], dvec3(vec3(1.52f, 0.0f, 0.0f)));
}

TEST(Undo, RefusedEditsAreNotRecorded) {
  CModel m;
  LoadChain(m, 4);
  vec3 nan(std::nanf(""), 0.0f, 0.0f);
  EXPECT_FALSE(m.SetNewCoordinates(1, nan));
  EXPECT_FALSE(m.SetElement(1, periodic_table_atoms));
  // A deletion with no atom flagged and one of atom 9 among four change nothing, so they must
  // leave no empty step for Undo to stop at.
  m.DeleteAtoms(std::vector<bool>(4, false));
  m.DeleteAtomIndex(9);
  EXPECT_EQ(m.history.Size(), 0u);
  EXPECT_FALSE(m.Undo());
  EXPECT_FALSE(m.Redo());
}

}  // namespace
