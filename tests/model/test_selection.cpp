// The selection as the model keeps it: picking, Ctrl and the pie menu's
// click, and how it follows deletions, Undo and Redo, frames and reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cformat.h"
#include "cmodel.h"
#include "elements.h"
#include "model_atoms.h"

namespace {

constexpr unsigned int C = 5, N = 6, O = 7;
const std::string kFrames = std::string(VORN_TEST_DATA) + "/frames/";

// n atoms in a row along x, 3 apart (too far to bond), atom i at x = 3 i.
void Row(CModel& m, size_t n) {
  std::vector<dvec3> xyz;
  for (size_t i = 0; i < n; ++i) xyz.push_back(dvec3(3.0 * static_cast<double>(i), 0.0, 0.0));
  LoadAtoms(m, xyz, std::vector<unsigned int>(n, C));
}

std::vector<unsigned int> OrderOf(const CSelection& s) {
  std::vector<unsigned int> atoms;
  for (const CSelection::Copy& c : s.Order()) atoms.push_back(c.atom);
  return atoms;
}

std::vector<double> RowLeft(const CModel& m) {
  std::vector<double> left;
  for (const dvec3& p : m.v_real_xyz) left.push_back(p.x / 3.0);
  return left;
}

TEST(Selection, ClicksCtrlClicksAndThePieMenuClick) {
  struct Click {
    int atom;
    bool ctrl, context;
  };
  struct Case {
    const char* what;
    std::vector<Click> clicks;
    std::vector<unsigned int> order;
    int picked;
  };
  const Case cases[] = {
      {"a click makes the atom the selection", {{2, false, false}, {5, false, false}}, {5}, 5},
      {"Ctrl adds in the order of picking", {{6, true, false}, {1, true, false}, {4, true, false}}, {6, 1, 4}, 4},
      {"Ctrl on the picked atom takes it out and lets go of it",
       {{6, true, false}, {1, true, false}, {1, true, false}},
       {6},
       -1},
      {"Ctrl on another selected atom keeps the pick", {{6, true, false}, {1, true, false}, {6, true, false}}, {1}, 1},
      {"Ctrl on empty space keeps everything", {{3, true, false}, {-1, true, false}}, {3}, 3},
      {"a click on empty space clears", {{3, true, false}, {4, true, false}, {-1, false, false}}, {}, -1},
      {"an atom past the last is empty space", {{3, false, false}, {10, false, false}}, {}, -1},
      {"the pie menu's click keeps a selection it falls in",
       {{2, true, false}, {7, true, false}, {2, false, true}},
       {2, 7},
       2},
      {"the pie menu's click elsewhere replaces it", {{2, true, false}, {7, true, false}, {5, false, true}}, {5}, 5},
      {"the pie menu's click on empty space lets go of the pick only",
       {{2, true, false}, {7, true, false}, {-1, false, true}},
       {2, 7},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CModel m;
    Row(m, 10);
    for (const Click& k : c.clicks) m.PickAtom(k.atom, k.ctrl, k.context);
    EXPECT_EQ(OrderOf(m.selection), c.order);
    EXPECT_EQ(m.selection.Picked(), c.picked);
    EXPECT_EQ(m.selection.Empty(), c.order.empty());
    std::vector<bool> flags(10, false);
    for (unsigned int a : c.order) flags[a] = true;
    EXPECT_EQ(m.selection.Flags(), flags);
    for (size_t a = 0; a < 10; ++a) EXPECT_EQ(m.selection.Contains(a), flags[a]) << a;
  }
}

TEST(Selection, SortedListPickedFactsAndMeasuredPositions) {
  CModel m;
  LoadAtoms(m, {{0, 0, 0}, {1.2, 0, 0}, {5, 0, 0}, {5, 2.5, 0}}, {C, N, O, C});
  m.m_cell_box = dmat3(10.0);
  EXPECT_EQ(m.PickedZ(), 0u);
  EXPECT_EQ(m.PickedSymbol(), "");
  EXPECT_EQ(m.PickedPosition(), vec3(0.0f));
  const size_t none = m.selection.Key();
  m.PickAtom(2, true, false, ivec3(1, 0, 0));
  m.PickAtom(0, true, false);
  m.PickAtom(1, true, false, ivec3(0, 0, -1));
  EXPECT_NE(m.selection.Key(), none);
  EXPECT_EQ(m.selection.Sorted(), (std::vector<unsigned int>{0, 1, 2}));
  EXPECT_EQ(m.selection.Order()[0].image, ivec3(1, 0, 0));
  EXPECT_EQ(m.PickedZ(), N + 1);
  EXPECT_EQ(m.PickedSymbol(), "N");
  EXPECT_EQ(m.PickedPosition(), vec3(1.2f, 0.0f, 0.0f));
  // In the order picked, each in the image it was clicked in.
  std::vector<dvec3> real;
  std::vector<vec3> drawn;
  m.SelectedPositions(real, drawn);
  ASSERT_EQ(real.size(), 3u);
  EXPECT_EQ(real[0], dvec3(15, 0, 0));
  EXPECT_EQ(real[1], dvec3(0, 0, 0));
  EXPECT_EQ(real[2], dvec3(1.2, 0, -10));
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0], m.DrawPosition(2) + vec3(10, 0, 0));
  // The element edit goes to the picked atom, and what is shown follows.
  m.UpdateAtomType(25);
  EXPECT_EQ(m.v_atom_index[1], 25u);
  EXPECT_EQ(m.PickedSymbol(), symbol[25]);
  m.PickAtom(-1, false, false);
  EXPECT_EQ(m.selection.Key(), none);
  m.UpdateAtomType(O);  // nothing picked: nothing changes
  EXPECT_EQ(m.v_atom_index[1], 25u);
}

TEST(Selection, DeletionRenumbersTheSelectionThePickAndTheHiddenFlags) {
  CModel m;
  Row(m, 10);
  for (int a : {2, 4, 7}) m.PickAtom(a, true, false);
  m.selection.SetHidden(8, true);
  m.DeleteAtomIndex(3);
  EXPECT_EQ(OrderOf(m.selection), (std::vector<unsigned int>{2, 3, 6}));
  EXPECT_EQ(m.selection.Picked(), 6) << "the picked atom follows its renumbering";
  EXPECT_EQ(m.PickedPosition().x, 21.0f);
  ASSERT_EQ(m.selection.Hidden().size(), 9u);
  EXPECT_TRUE(m.selection.IsHidden(7));
  EXPECT_FALSE(m.selection.IsHidden(8));
  // The picked atom itself goes: the pick with it, the others stay.
  m.DeleteAtomIndex(6);
  EXPECT_EQ(m.selection.Picked(), -1);
  EXPECT_EQ(m.PickedSymbol(), "");
  EXPECT_EQ(OrderOf(m.selection), (std::vector<unsigned int>{2, 3}));
  EXPECT_EQ(m.selection.Flags().size(), 8u);
  m.DeleteAtomIndex(8);  // past the last: nothing happens
  EXPECT_EQ(m.GetTotalAtoms(), 8u);
  EXPECT_EQ(OrderOf(m.selection), (std::vector<unsigned int>{2, 3}));

  // Delete of the selection takes the selected atoms and the picked one at
  // once, not one after another (which would renumber between them).
  CModel r;
  Row(r, 9);
  for (int a : {2, 7, 5}) r.PickAtom(a, true, false);
  EXPECT_TRUE(r.DeleteSelection());
  EXPECT_EQ(RowLeft(r), (std::vector<double>{0, 1, 3, 4, 6, 8}));
  EXPECT_TRUE(r.selection.Empty());
  EXPECT_EQ(r.selection.Picked(), -1);
  EXPECT_EQ(r.selection.Flags(), std::vector<bool>(6, false));
  EXPECT_EQ(r.selection.Hidden().size(), 6u);
  EXPECT_FALSE(r.DeleteSelection()) << "nothing selected";
  EXPECT_EQ(r.GetTotalAtoms(), 6u);
}

TEST(Selection, UndoAndRedoOfADeletion) {
  CModel m;
  Row(m, 6);
  m.selection.SetHidden(5, true);
  for (int a : {1, 3}) m.PickAtom(a, true, false);
  ASSERT_TRUE(m.DeleteSelection());
  EXPECT_TRUE(m.selection.IsHidden(3));  // atom 5 is now number 3
  m.PickAtom(0, false, false);
  ASSERT_TRUE(m.Undo());
  // The atoms are back; the numbers no longer name what was picked.
  EXPECT_EQ(RowLeft(m), (std::vector<double>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(m.selection.Empty());
  EXPECT_EQ(m.selection.Picked(), -1);
  EXPECT_EQ(m.selection.Flags(), std::vector<bool>(6, false));
  EXPECT_EQ(m.selection.Hidden(), (std::vector<bool>{false, false, false, false, false, true}))
      << "the restored atoms are shown, the others keep their flags";
  m.PickAtom(4, false, false);
  ASSERT_TRUE(m.Redo());
  EXPECT_EQ(RowLeft(m), (std::vector<double>{0, 2, 4, 5}));
  EXPECT_TRUE(m.selection.Empty());
  EXPECT_EQ(m.selection.Picked(), -1);
  EXPECT_EQ(m.selection.Flags().size(), 4u);
  EXPECT_EQ(m.selection.Hidden(), (std::vector<bool>{false, false, false, true}));

  // An edit that keeps the atoms keeps the pick, and what is shown of it
  // follows the Undo.
  m.PickAtom(2, false, false);
  vec3 p(7.0f, 1.0f, 0.0f);
  ASSERT_TRUE(m.SetNewCoordinates(2, p));
  m.UpdateAtomType(N);
  ASSERT_TRUE(m.Undo());
  EXPECT_EQ(m.selection.Picked(), 2);
  EXPECT_EQ(m.PickedSymbol(), "C");
  ASSERT_TRUE(m.Undo());
  EXPECT_EQ(m.PickedPosition(), vec3(12.0f, 0.0f, 0.0f));
  ASSERT_TRUE(m.Redo());
  EXPECT_EQ(m.PickedPosition(), p);
  EXPECT_EQ(OrderOf(m.selection), (std::vector<unsigned int>{2}));
}

TEST(Selection, FramesKeepItForTheSameAtomsAndAReadClearsIt) {
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(kFrames, kFrames + "Cu108_5frames.xyz", FileFormat::xyz)) << m.last_error;
  m.trajectory.IndexNow();
  m.PickAtom(9, true, false);
  m.PickAtom(7, true, false);
  m.selection.SetHidden(3, true);
  ASSERT_TRUE(m.ReadFrame(2));
  EXPECT_EQ(OrderOf(m.selection), (std::vector<unsigned int>{9, 7}));
  EXPECT_EQ(m.selection.Picked(), 7);
  EXPECT_EQ(m.PickedPosition(), vec3(m.v_real_xyz[7]));
  EXPECT_TRUE(m.selection.IsHidden(3));
  EXPECT_FALSE(m.ReadFrame(99));  // a frame that cannot be read changes nothing
  EXPECT_EQ(m.selection.Picked(), 7);

  // Water, then ammonia: other atoms, nothing selected, picked or hidden.
  ASSERT_TRUE(m.ReadStructureFile(kFrames, kFrames + "water_ammonia.xyz", FileFormat::xyz)) << m.last_error;
  EXPECT_TRUE(m.selection.Empty());
  EXPECT_EQ(m.selection.Hidden(), std::vector<bool>(3, false));
  m.trajectory.IndexNow();
  m.PickAtom(1, false, false);
  m.selection.SetHidden(0, true);
  ASSERT_TRUE(m.ReadFrame(1));
  ASSERT_EQ(m.GetTotalAtoms(), 4u);
  EXPECT_TRUE(m.selection.Empty());
  EXPECT_EQ(m.selection.Picked(), -1);
  EXPECT_EQ(m.selection.Flags(), std::vector<bool>(4, false));
  EXPECT_EQ(m.selection.Hidden(), std::vector<bool>(4, false));

  m.ClearStructure();
  EXPECT_TRUE(m.selection.Hidden().empty());
  EXPECT_TRUE(m.selection.Flags().empty());
}

}  // namespace
