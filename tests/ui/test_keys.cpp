// Keyboard shortcuts driven through real frames: window toggles and fixed
// views with Ctrl, display toggles, Escape, panning that waits for widgets,
// and deletion of the multi-selection.
#include "app_harness.h"

#include <string>
#include <vector>

namespace {

const char settings[] = "Settings (ctrl+s)";
const std::string keys_dir = std::string(VORN_TEST_DATA) + "/keys/";
class KeyTest : public AppTest {
protected:
  void CtrlKey(int key) {
    ctrl = true;
    Key(key);
    ctrl = false;
  }
  void OpenRow() {
    ASSERT_TRUE(view->OpenFile(keys_dir + "row9.xyz", keys_dir)) << view->file_error;
    Frame();
  }
  // Press the left button on a point of the Settings window's "radius"
  // slider and keep it down: the slider is then the active widget.
  void HoldSlider() {
    ImVec2 c;
    ASSERT_TRUE(Locate(settings, "radius", c));
    MoveTo(c);
    Press();
    ASSERT_TRUE(ImGui::IsAnyItemActive());
  }
};

TEST_F(KeyTest, CtrlTogglesWindowsAndSetsFixedViews) {
  struct Toggle {
    int key;
    bool CImguiVorn::*flag;
  } toggles[] = {
      {GLFW_KEY_A, &CImguiVorn::show_activity_window}, {GLFW_KEY_F, &CImguiVorn::show_file_chooser},
      {GLFW_KEY_H, &CImguiVorn::show_about_vorn},      {GLFW_KEY_S, &CImguiVorn::show_settings_window},
      {GLFW_KEY_T, &CImguiVorn::show_tools_window},
  };
  for (const Toggle& t : toggles) {
    SCOPED_TRACE(t.key);
    const bool before = view->*t.flag;
    const bool symbols = view->is_show_symbol;
    CtrlKey(t.key);
    EXPECT_NE(view->*t.flag, before);
    EXPECT_EQ(view->is_show_symbol, symbols) << "Ctrl+S is not S";
    CtrlKey(t.key);
    EXPECT_EQ(view->*t.flag, before);
  }

  // Ctrl+X/Y/Z: the same views as the axis buttons, whatever came before.
  for (int axis = 0; axis < 3; axis++) {
    SCOPED_TRACE(axis);
    view->SetAxisView(axis);
    const glm::mat4 want = view->track.Model;
    view->SetTrackRotation(0.3f, -1.1f);  // any accumulated rotation is replaced
    CtrlKey(GLFW_KEY_X + axis);
    EXPECT_EQ(view->track.Model, want);
  }

  // Other keys with Ctrl change nothing, not even the flags of their plain form.
  const bool bonds = view->is_show_bond, box = view->is_box_visible;
  CtrlKey(GLFW_KEY_B);
  CtrlKey(GLFW_KEY_C);
  CtrlKey(GLFW_KEY_Q);
  EXPECT_EQ(view->is_show_bond, bonds);
  EXPECT_EQ(view->is_box_visible, box);
}

TEST_F(KeyTest, PlainKeysToggleWhatIsDrawn) {
  view->show_settings_window = false;  // the keys alone decide the labels
  Frame();
  Key(GLFW_KEY_B);
  EXPECT_TRUE(view->is_show_bond);
  EXPECT_FLOAT_EQ(view->atom_scale, 0.6f);
  Key(GLFW_KEY_B);
  EXPECT_FALSE(view->is_show_bond);
  EXPECT_FLOAT_EQ(view->atom_scale, 1.0f);

  const bool box = view->is_box_visible;
  Key(GLFW_KEY_C);
  EXPECT_NE(view->is_box_visible, box);

  // Symbols on at start, so labels are too; with both off there is no label.
  ASSERT_TRUE(view->is_show_symbol && !view->is_show_index && view->is_show_label);
  Key(GLFW_KEY_I);
  EXPECT_TRUE(view->is_show_index);
  EXPECT_TRUE(view->is_show_label);
  Key(GLFW_KEY_S);
  EXPECT_FALSE(view->is_show_symbol);
  EXPECT_TRUE(view->is_show_label);
  Key(GLFW_KEY_I);
  EXPECT_FALSE(view->is_show_index);
  EXPECT_FALSE(view->is_show_label);
  Key(GLFW_KEY_S);
  EXPECT_TRUE(view->is_show_label);
}

TEST_F(KeyTest, LettersActWhileAWidgetIsActiveArrowsWait) {
  OpenRow();
  const struct {
    int key;
    vec2 step;
  } arrows[] = {{GLFW_KEY_RIGHT, {1, 0}}, {GLFW_KEY_LEFT, {-1, 0}}, {GLFW_KEY_DOWN, {0, -1}}, {GLFW_KEY_UP, {0, 1}}};
  // One press pans a twentieth of the view's width, whatever the zoom.
  for (float zoom : {1.0f, 4.0f}) {
    view->view_zoom = zoom;
    Frame();
    for (const auto& a : arrows) {
      view->view_offset = vec2(0.0f);
      Key(a.key);
      const vec2 want = a.step * (0.05f * 2.0f * view->target_width);
      EXPECT_FLOAT_EQ(view->view_offset.x, want.x) << a.key << " zoom " << zoom;
      EXPECT_FLOAT_EQ(view->view_offset.y, want.y) << a.key << " zoom " << zoom;
    }
  }
  view->view_zoom = 1.0f;

  view->view_offset = vec2(0.0f);
  for (const auto& a : arrows) {
    HoldSlider();
    Key(a.key);
    EXPECT_EQ(view->view_offset, vec2(0.0f)) << a.key;
    const bool bonds = view->is_show_bond;
    Key(GLFW_KEY_B);
    EXPECT_NE(view->is_show_bond, bonds);
    Release();
  }
}

TEST_F(KeyTest, DeleteRemovesTheSelectionAndThePickedAtom) {
  OpenRow();
  ASSERT_EQ(view->v_real_xyz.size(), 9u);
  // The selection and the picked atom go together.
  for (int i : {2, 7, 5}) view->PickAtom(i, true, false);
  ASSERT_EQ(view->selection.Picked(), 5);
  Key(GLFW_KEY_DELETE);
  // Deleting 2 first would have taken the atoms first numbered 6 and 9 (of 8).
  std::vector<double> left;
  for (const dvec3& p : view->v_real_xyz) left.push_back(p.x / 3.0);
  EXPECT_EQ(left, (std::vector<double>{0, 1, 3, 4, 6, 8}));
  EXPECT_TRUE(view->selection.Empty());
  EXPECT_EQ(view->selection.Flags(), std::vector<bool>(6, false));
  EXPECT_FALSE(view->selection.HasPicked());
  EXPECT_FALSE(view->is_updated);

  // With Ctrl too, and while a widget is active.
  view->PickAtom(0, true, false);
  HoldSlider();
  ctrl = true;
  Key(GLFW_KEY_DELETE);
  ctrl = false;
  Release();
  EXPECT_EQ(view->v_real_xyz.size(), 5u);
  EXPECT_DOUBLE_EQ(view->v_real_xyz[0].x, 3.0);
}

TEST_F(KeyTest, HeldArrowsPanAtARateThatDoesNotDependOnTheFrameRate) {
  OpenRow();
  Frame();
  ImGuiIO& io = ImGui::GetIO();
  auto pan = [&](float held, std::initializer_list<float> frames) {
    view->view_offset = vec2(0.0f);
    io.KeysDownDuration[GLFW_KEY_LEFT] = held;
    for (float seconds : frames) view->PanWithHeldArrows(seconds);
    io.KeysDownDuration[GLFW_KEY_LEFT] = -1.0f;
    return view->view_offset.x;
  };
  EXPECT_EQ(pan(0.1f, {0.1f, 0.1f}), 0.0f) << "a tap is one step, not a pan";
  const float slow = pan(1.0f, {0.2f}), fast = pan(1.0f, {0.05f, 0.05f, 0.05f, 0.05f});
  EXPECT_LT(slow, 0.0f);
  EXPECT_NEAR(slow, fast, 1e-4f * std::fabs(slow));
  // One second held moves half a view, not off the screen.
  EXPECT_NEAR(pan(1.0f, {0.25f, 0.25f, 0.25f, 0.25f}), -0.5f * 2.0f * view->target_width, 1e-3f);
}

TEST_F(KeyTest, ShortcutsWaitWhileATextFieldIsEdited) {
  OpenRow();
  view->PickAtom(4, true, false);
  // Into the file dialog's path field, as a user typing a path would.
  ImVec2 field;
  ClickOn("Choose File (ctrl+f)", "Open");
  ASSERT_TRUE(Locate("Open File##vornfiledialog", "##path", field));
  Click(field);
  const bool bonds = view->is_show_bond, box = view->is_box_visible;
  const bool index = view->is_show_index, symbols = view->is_show_symbol;
  view->view_offset = vec2(3.0f, 0.0f);
  for (int key : {GLFW_KEY_B, GLFW_KEY_C, GLFW_KEY_I, GLFW_KEY_S, GLFW_KEY_DELETE}) Key(key);
  ctrl = true;
  Key(GLFW_KEY_A);  // the field's select-all, not the Activity window
  ctrl = false;
  EXPECT_EQ(view->v_real_xyz.size(), 9u);
  EXPECT_FALSE(view->selection.Empty());
  EXPECT_EQ(view->is_show_bond, bonds);
  EXPECT_EQ(view->is_box_visible, box);
  EXPECT_EQ(view->is_show_index, index);
  EXPECT_EQ(view->is_show_symbol, symbols);
  EXPECT_TRUE(view->show_activity_window);
  Key(GLFW_KEY_ESCAPE);  // leaves the field, keeps the view
  EXPECT_EQ(view->view_offset, vec2(3.0f, 0.0f));

  // Once the field lets go of the keyboard, Delete deletes again (the click
  // on empty space that took the keyboard away cleared the selection).
  Click(ImVec2(640, 700));
  EXPECT_TRUE(view->selection.Empty());
  view->PickAtom(4, true, false);
  Key(GLFW_KEY_DELETE);
  EXPECT_EQ(view->v_real_xyz.size(), 8u);
}

TEST_F(KeyTest, EscapeResetsSceneAndGizmoButNotTheAxesSlider) {
  OpenRow();
  // Drag the first component of the Axes control (left of its Reset
  // button's row) to the far left.
  ImVec2 reset;
  ASSERT_TRUE(Locate(settings, "Reset", reset));
  DragTo(ImVec2(FindWindow(settings)->Pos.x + 25.0f, reset.y), ImVec2(0.0f, reset.y));
  Release();
  ASSERT_FLOAT_EQ(view->axis_slider.x, -1.0f);
  ASSERT_FLOAT_EQ(view->axis_position.x, 1.0f);
  const vec3 slider = view->axis_slider;

  view->view_zoom = 3.0f;
  view->view_offset = vec2(2.0f, -1.0f);
  view->PickAtom(3, false, false);
  MoveTo(ImVec2(700, 300));
  Key(GLFW_KEY_ESCAPE);
  EXPECT_FLOAT_EQ(view->view_zoom, 1.0f);
  EXPECT_EQ(view->view_offset, vec2(0.0f));
  EXPECT_EQ(view->axis_position, -view->initial_axis_position);
  EXPECT_EQ(view->axis_slider, slider);
  EXPECT_TRUE(view->selection.Empty());
  EXPECT_EQ(view->selection.Flags(), std::vector<bool>(9, false));
  EXPECT_EQ(view->selection.Picked(), -1);
  EXPECT_EQ(view->v_real_xyz.size(), 9u);
}

}  // namespace
