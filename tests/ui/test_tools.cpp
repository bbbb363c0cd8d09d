// The Tools and Activity windows on the real frame loop: what they show, the
// image counters with their bounds, centring, and the atom editor acting on
// the picked atom only.
#include <filesystem>
#include <string>

#include "elements.h"
#include "image_limits.h"
#include "structure_app.h"

namespace {

namespace fs = std::filesystem;

const std::string data_dir = std::string(VORN_TEST_DATA);
const char tools[] = "Tools (ctrl+t)";
const char activity[] = "Activity (ctrl+a)";

class ToolsTest : public StructureAppTest {
protected:
  void OpenRow() { Open(data_dir + "/pick/", "row.xyz"); }
  // The same row in a cell of its length: a structure with images.
  void OpenRowInCell() { Open(data_dir + "/pick/", "row_in_cell.xyz"); }

  // Widget centres, found once per test: a sweep costs thousands of layout
  // frames.
  void ClickAt(const char* window_name, const char* label) {
    const std::string key = std::string(window_name) + "/" + label;
    auto it = found.find(key);
    if (it == found.end()) {
      ImVec2 c;
      ASSERT_TRUE(Locate(window_name, label, c)) << label << " not found in " << window_name;
      it = found.emplace(key, c).first;
    }
    Click(it->second);
  }
  std::map<std::string, ImVec2> found;

  // Types `text` over the whole content of the input `label` and leaves it.
  void Enter(const char* window_name, const char* label, const std::string& text) {
    ClickAt(window_name, label);  // selects the whole field
    Type(text);
    Key(GLFW_KEY_ENTER);
  }

  // The text an input field shows, read by clicking into it.
  std::string FieldText(const char* window_name, const char* label) {
    ClickAt(window_name, label);
    const ImGuiInputTextState& state = ImGui::GetCurrentContext()->InputTextState;
    const std::string text = state.TextA.Data ? state.TextA.Data : "";
    Key(GLFW_KEY_ENTER);
    return text;
  }

  bool PopupOpen() const { return !ImGui::GetCurrentContext()->OpenPopupStack.empty(); }

  void PickAndEdit(unsigned int n) {
    Click(Atom(n));
    ASSERT_EQ(view->selection.Picked(), static_cast<int>(n));
    ClickAt(activity, "Edit");
    ASSERT_FALSE(view->is_atom_lock);
  }

  void ShowOnly(const char* window_name) {
    view->show_tools_window = window_name == std::string(tools);
    view->show_activity_window = !view->show_tools_window;
    Frames(2);
  }

  const ImVec2 background{640.0f, 650.0f};
};

TEST_F(ToolsTest, WindowsStayEmptyUntilAStructureIsLoaded) {
  view->show_tools_window = true;
  Frames(2);
  for (const char* name : {tools, activity}) {
    SCOPED_TRACE(name);
    ImGuiWindow* w = FindWindow(name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ContentSize.y, 0.0f);
  }
  EXPECT_EQ(WindowText(&CImguiVorn::ToolsWindow), "Tools (ctrl+t)\n");
  EXPECT_EQ(WindowText(&CImguiVorn::ActivityWindow), "Activity (ctrl+a)\n");
}

TEST_F(ToolsTest, BodyShowsCellCensusAndPickedAtom) {
  Open(data_dir + "/app/", "water.xyz");
  view->show_tools_window = true;
  Frames(2);
  const std::string text = WindowText(&CImguiVorn::ToolsWindow);
  for (const char* line : {"Total Atoms: 3\n", "   O : 1\n   H : 2\n", "No atom selected\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  EXPECT_EQ(text.find("Selected atom :"), std::string::npos) << "no atom number while none is picked";
  EXPECT_EQ(text.find("Symbol ["), std::string::npos) << "no element while none is picked";
  EXPECT_EQ(text.find("Symbol:"), std::string::npos) << "the editor is the Activity window's";
  // No cell in the file: no cell vectors (the box is a view) and no images.
  for (const char* line : {"Cell vectors", "Periodic images"})
    EXPECT_EQ(text.find(line), std::string::npos) << line << " in\n" << text;
  EXPECT_NE(text.find("No cell: not periodic\n"), std::string::npos) << text;

  // Activity: the same, then the editor, which names no element until an
  // atom is picked.
  const std::string more = WindowText(&CImguiVorn::ActivityWindow);
  EXPECT_NE(more.find("   O : 1\n   H : 2\n"), std::string::npos) << more;
  EXPECT_NE(more.find("[ Symbol: ] <None>\n"), std::string::npos) << more;
  EXPECT_NE(more.find("No atom selected\n"), std::string::npos) << more;
  Click(Atom(0));
  const std::string picked = WindowText(&CImguiVorn::ActivityWindow);
  EXPECT_NE(picked.find("[ Symbol: ] O\n"), std::string::npos) << picked;
  for (const char* line : {"Selected atom : No. 0\n", "Symbol [O], Z [8]\n"})
    EXPECT_NE(picked.find(line), std::string::npos) << line << " in\n" << picked;
  EXPECT_EQ(picked.find("No atom selected"), std::string::npos) << picked;
  // Picked and cleared again: the plain line comes back.
  Click(background);
  EXPECT_NE(WindowText(&CImguiVorn::ActivityWindow).find("No atom selected\n"), std::string::npos);

  // A cell: its vectors in three decimals, and the image counters.
  OpenRowInCell();
  const std::string cell = WindowText(&CImguiVorn::ActivityWindow);
  EXPECT_NE(cell.find("Cell vectors\n25.000 0.000 0.000\n0.000 10.000 0.000\n"), std::string::npos) << cell;
  EXPECT_NE(cell.find("Periodic images"), std::string::npos) << cell;
}

TEST_F(ToolsTest, SetCellFromBoxIsAnEditOfAStructureWithoutACell) {
  OpenRow();  // 22.5 A long along x, flat in y and z
  ShowOnly(tools);
  EXPECT_NE(WindowText(&CImguiVorn::ToolsWindow).find("[ Set cell from box ]"), std::string::npos);
  const std::vector<dvec3> xyz = view->v_real_xyz;

  // A vacuum out of range: the reason shown, nothing changed.
  Enter(tools, "vacuum", "0");
  ClickAt(tools, "Set cell from box");
  EXPECT_FALSE(view->is_periodic);
  EXPECT_EQ(view->v_real_xyz, xyz);
  EXPECT_TRUE(view->is_updated);
  EXPECT_NE(WindowText(&CImguiVorn::ToolsWindow).find("the vacuum must be above 0"), std::string::npos);

  Enter(tools, "vacuum", "5");
  ClickAt(tools, "Set cell from box");
  ASSERT_TRUE(view->is_periodic);
  EXPECT_EQ(view->m_cell_box, dmat3(32.5, 0, 0, 0, 10, 0, 0, 0, 10));
  EXPECT_EQ(view->v_real_xyz[0], dvec3(5, 5, 5));
  EXPECT_FALSE(view->is_updated);
  EXPECT_TRUE(view->is_box_visible);
  const std::string text = WindowText(&CImguiVorn::ToolsWindow);
  EXPECT_EQ(text.find("Set cell from box ]"), std::string::npos) << "a cell already:\n" << text;
  EXPECT_EQ(text.find("the vacuum must"), std::string::npos) << "the old reason gone:\n" << text;
  EXPECT_NE(text.find("Cell vectors\n32.500 0.000 0.000\n"), std::string::npos) << text;
  Enter(tools, "x", "2");
  EXPECT_EQ(view->v_pbc, ivec3(2, 1, 1));

  // Undone: no cell, no images, and the structure as read.
  ClickAt(tools, "Undo cell from box##undo");
  EXPECT_FALSE(view->is_periodic);
  EXPECT_EQ(view->v_pbc, ivec3(1, 1, 1));
  EXPECT_EQ(view->v_real_xyz, xyz);
  EXPECT_TRUE(view->is_updated);
  EXPECT_NE(WindowText(&CImguiVorn::ToolsWindow).find("No cell: not periodic"), std::string::npos);
}

TEST_F(ToolsTest, EditThenFeChangesThePickedAtom) {
  OpenRow();
  // Nothing picked: "Edit" is disabled and the editor stays locked.
  ClickAt(activity, "Edit");
  EXPECT_TRUE(view->is_atom_lock);

  PickAndEdit(4);
  ClickAt(activity, "Symbol:");
  ASSERT_TRUE(PopupOpen());
  Frames(2);  // placed and sized to its buttons
  ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  const unsigned int iron = 25;
  ASSERT_EQ(symbol[iron], "Fe");
  Click(ImVec2(popup->Pos.x + ptable_position[iron].x + 15, popup->Pos.y + ptable_position[iron].y + 10));
  EXPECT_FALSE(PopupOpen());
  EXPECT_EQ(view->v_atom_index[4], iron);
  EXPECT_EQ(view->PickedZ(), 26u);
  EXPECT_EQ(view->PickedSymbol(), "Fe");
  EXPECT_FALSE(view->is_updated);
  const std::string text = WindowText(&CImguiVorn::ActivityWindow);
  EXPECT_NE(text.find("Symbol [Fe], Z [26]"), std::string::npos) << text;
  EXPECT_NE(text.find("  Fe : 1"), std::string::npos) << text;
}

TEST_F(ToolsTest, TypingXMovesThePickedAtomWhileCentred) {
  OpenRow();
  ASSERT_TRUE(view->is_centered);
  PickAndEdit(4);
  const dvec3 before = view->v_real_xyz[4];
  // Past the end of the row, clear of the other atoms.
  Enter(activity, "X", "14");
  EXPECT_DOUBLE_EQ(view->v_real_xyz[4].x, 14.0);
  EXPECT_EQ(view->v_real_xyz[4].y, before.y);
  EXPECT_EQ(view->v_real_xyz[4].z, before.z);
  EXPECT_FLOAT_EQ(view->DrawPosition(4).x, 14.0f - view->center_xyz.x);
  // It is drawn, and picked, at its new place.
  Frame();
  Click(Atom(4));
  EXPECT_EQ(view->selection.Picked(), 4);
  EXPECT_FLOAT_EQ(view->PickedPosition().x, 14.0f);
}

TEST_F(ToolsTest, EditorActsOnlyWhileAnAtomIsPicked) {
  OpenRow();
  const std::vector<dvec3> xyz = view->v_real_xyz;
  const std::vector<unsigned int> elements = view->v_atom_index;
  PickAndEdit(4);
  // A right click on empty space clears the pick without locking the editor.
  Click(background, 1);
  Click(ImVec2(view->pposx, view->pposy - 200));  // closes the pie
  ASSERT_EQ(view->selection.Picked(), -1);
  for (bool forced_unlock : {false, true}) {
    SCOPED_TRACE(forced_unlock);
    if (forced_unlock) view->is_atom_lock = false;
    Enter(activity, "X", "9");
    Enter(activity, "Y", "9");
    ClickAt(activity, "Symbol:");
    EXPECT_FALSE(PopupOpen());
    EXPECT_EQ(view->v_real_xyz, xyz);
    EXPECT_EQ(view->v_atom_index, elements);
    EXPECT_TRUE(view->is_updated);
  }
}

TEST_F(ToolsTest, DeletingThePickedAtomClearsTheEditor) {
  OpenRow();
  PickAndEdit(4);
  view->DeleteAtom(4);
  Frame();
  EXPECT_EQ(view->PickedPosition(), vec3(0.0f));
  const std::string text = WindowText(&CImguiVorn::ActivityWindow);
  EXPECT_NE(text.find("[ Symbol: ] <None>"), std::string::npos) << text;
  Enter(activity, "X", "7");
  for (const dvec3& p : view->v_real_xyz) EXPECT_NE(p.x, 7.0);
}

TEST_F(ToolsTest, ImageCountersStayWithinTheirBounds) {
  OpenRowInCell();  // ten atoms
  const struct {
    const char* label;
    const char* typed;
    ivec3 images;
    const char* shown;  // null: not read back (every frame at the limit is slow to draw)
  } cases[] = {
      {"x", "0", {1, 1, 1}, "1"},      {"x", "-3", {1, 1, 1}, "1"},
      {"x", "2", {2, 1, 1}, "2"},      {"x", "1000", {100, 1, 1}, "100"},
      {"y", "20", {100, 20, 1}, "20"}, {"z", "4", {100, 20, 4}, "4"},  // far below the bound on drawn copies
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.label << " = " << c.typed);
    Enter(activity, c.label, c.typed);
    EXPECT_EQ(view->v_pbc, c.images);
    EXPECT_EQ(view->u_total_cells, static_cast<unsigned int>(c.images.x * c.images.y * c.images.z));
    if (c.shown) {
      EXPECT_EQ(FieldText(activity, c.label), c.shown);
    }
  }
  EXPECT_EQ(FieldText(activity, "x"), "100");
  EXPECT_LE(1ull * view->u_total_cells * view->GetTotalAtoms(), max_image_atoms);
  EXPECT_NE(WindowText(&CImguiVorn::ActivityWindow).find("1 to 100 each; images x atoms at most 10000000"),
            std::string::npos);
}

TEST_F(ToolsTest, AtomsOfUnknownElementAreCountedAloud) {
  Open(data_dir + "/app/", "water.xyz");
  EXPECT_EQ(WindowText(&CImguiVorn::ActivityWindow).find("unknown"), std::string::npos);
  Open(data_dir + "/app/", "unknown.xyz");
  const std::string text = WindowText(&CImguiVorn::ActivityWindow);
  EXPECT_NE(text.find("   X : 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("1 atom of unknown element (X)\n"), std::string::npos) << text;
}

TEST_F(ToolsTest, AnotherFileStartsWithOneImageAndAReloadRefitsThem) {
  Open(data_dir + "/pick/", "pair_in_cell.xyz");
  view->SetPbcImages(3, 2, 1);
  OpenRow();
  EXPECT_EQ(view->v_pbc, ivec3(1, 1, 1));

  // The file on screen grows on disk to five times its atoms: a reload keeps
  // the images, brought within the bounds.
  const std::string scratch = ::testing::TempDir() + "vorn_tools_reload.xyz";
  fs::copy_file(data_dir + "/pick/pair_in_cell.xyz", scratch, fs::copy_options::overwrite_existing);
  Open(::testing::TempDir(), "vorn_tools_reload.xyz");
  view->SetPbcImages(100, 100, 1);  // 20000 copies of two atoms
  fs::copy_file(data_dir + "/pick/row_in_cell.xyz", scratch, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(view->ReloadFile()) << view->file_error;
  EXPECT_EQ(view->GetTotalAtoms(), 10u);
  EXPECT_LE(1ull * view->u_total_cells * view->GetTotalAtoms(), max_image_atoms);
  EXPECT_GT(view->u_total_cells, 1u);
  fs::remove(scratch);
}

TEST_F(ToolsTest, BothWindowsShowTheImagesInForce) {
  OpenRowInCell();
  ShowOnly(tools);
  Enter(tools, "y", "3");
  EXPECT_EQ(view->v_pbc, ivec3(1, 3, 1));
  ShowOnly(activity);
  EXPECT_EQ(FieldText(activity, "y"), "3");
  Enter(activity, "x", "2");
  EXPECT_EQ(view->v_pbc, ivec3(2, 3, 1));
  ShowOnly(tools);
  EXPECT_EQ(FieldText(tools, "x"), "2");
}

TEST_F(ToolsTest, CentringCheckboxShowsTheCoordinatesAsRead) {
  OpenRow();
  ClickAt(activity, "Center structure");
  EXPECT_FALSE(view->is_centered);
  for (size_t n = 0; n < view->GetTotalAtoms(); n++) EXPECT_EQ(view->DrawPosition(n), vec3(view->v_real_xyz[n]));
  ClickAt(activity, "Center structure");
  EXPECT_TRUE(view->is_centered);
  EXPECT_FLOAT_EQ(view->DrawPosition(0).x, -11.25f - view->center_xyz.x);
}

}  // namespace
