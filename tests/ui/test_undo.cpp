// Undo and Redo through the real frame loop: the keys, the Tools window's
// buttons naming the edit, the selection kept consistent, Save disabled when
// back at the saved state, and nothing undone while a question waits.
#include <string>

#include "cdisplay.h"
#include "structure_app.h"

namespace {

const std::string pick_dir = std::string(VORN_TEST_DATA) + "/pick/";
const char tools[] = "Tools (ctrl+t)";

class UndoTest : public StructureAppTest {
protected:
  void SetUp() override {
    StructureAppTest::SetUp();
    Open(pick_dir, "row.xyz");
  }
  // Ctrl+Shift and a key, as the window system reports it.
  void CtrlShift(int key) {
    held_keys.insert(key);
    VornQueueKey(key, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    Frame();
    held_keys.erase(key);
    Frame();
  }
};

TEST_F(UndoTest, KeysTakeBackADeletionAndDoItAgain) {
  const std::vector<dvec3> xyz = view->v_real_xyz;
  ctrl = true;
  Click(Atom(2));
  Click(Atom(5));
  ctrl = false;
  Key(GLFW_KEY_DELETE);
  ASSERT_EQ(view->GetTotalAtoms(), 8u);
  EXPECT_TRUE(view->HasUnsavedEdits());

  CtrlShift(GLFW_KEY_Z);
  EXPECT_EQ(view->v_real_xyz, xyz);
  EXPECT_FALSE(view->HasUnsavedEdits()) << "back at the file as read: Save disabled";
  EXPECT_TRUE(view->SelectedAtoms().empty());
  EXPECT_EQ(view->palette.IndexColours(), 11u) << "every atom pickable again";
  Click(Atom(9));
  EXPECT_EQ(view->selection.Picked(), 9);

  CtrlShift(GLFW_KEY_Y);
  EXPECT_EQ(view->GetTotalAtoms(), 8u);
  EXPECT_TRUE(view->HasUnsavedEdits());
  EXPECT_EQ(view->selection.Picked(), -1) << "the atom numbers changed under the selection";

  // Ctrl+Z alone stays the view along z.
  view->SetAxisView(0);
  Frame();
  const mat4 rotation = view->track.Model;
  ctrl = true;
  Key(GLFW_KEY_Z);
  ctrl = false;
  EXPECT_EQ(view->GetTotalAtoms(), 8u);
  EXPECT_NE(view->track.Model, rotation);
}

TEST_F(UndoTest, ToolsButtonsNameTheEditAndKeepThePickedAtomInStep) {
  view->show_tools_window = true;
  Click(Atom(4));
  view->UpdateAtomType(25);  // nitrogen to iron, as the editor's table does
  Frame();
  ClickOn(tools, "Undo element of atom 4 (N to Fe)##undo");
  EXPECT_EQ(view->v_atom_index[4], 6u);
  EXPECT_EQ(view->selection.Picked(), 4) << "same atoms: the pick stays";
  EXPECT_EQ(view->PickedSymbol(), "N");
  ClickOn(tools, "Redo element of atom 4 (N to Fe)##redo");
  EXPECT_EQ(view->PickedSymbol(), "Fe");

  // While a question waits for its answer, nothing changes under it.
  view->pending = CImguiVorn::Pending::reload;
  CtrlShift(GLFW_KEY_Z);
  ImVec2 button;
  if (Locate(tools, "Undo element of atom 4 (N to Fe)##undo", button)) Click(button);  // inert, if found
  EXPECT_EQ(view->v_atom_index[4], 25u);
  view->pending = CImguiVorn::Pending::none;
}

TEST_F(UndoTest, OpeningAFileClearsTheHistory) {
  Click(Atom(1));
  Key(GLFW_KEY_DELETE);
  ASSERT_NE(view->history.NextUndo(), nullptr);
  Open(pick_dir, "pair_in_cell.xyz");
  EXPECT_EQ(view->history.NextUndo(), nullptr);
  CtrlShift(GLFW_KEY_Z);
  EXPECT_EQ(view->GetTotalAtoms(), 2u);
}

}  // namespace
