// Picking through the real frame loop: clicks on atoms, on periodic images
// and on empty space, the Ctrl multi-selection, deletion through the
// selection, and the pie menu's commands after a right click.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "elements.h"
#include "menupie.h"
#include "structure_app.h"

namespace {

const std::string pick_dir = std::string(VORN_TEST_DATA) + "/pick/";

class PickTest : public StructureAppTest {
protected:
  void Open(const std::string& name) { StructureAppTest::Open(pick_dir, name); }

  // The pointer at `deg` degrees (clockwise from +x) and `r` pixels from the
  // pie's centre.
  ImVec2 PiePoint(float deg, float r = 75.0f) const {
    const float a = deg * 3.14159265f / 180.0f;
    return ImVec2(view->pposx + r * std::cos(a), view->pposy + r * std::sin(a));
  }

  // Opens the pie on `at` with a right click, then left-clicks the ring at
  // `deg` degrees and `r` pixels from its centre.
  void PieChoose(ImVec2 at, float deg, float r = 75.0f) {
    Click(at, 1);
    ASSERT_TRUE(view->is_select_pie);
    Click(PiePoint(deg, r));
    EXPECT_FALSE(view->is_select_pie);
  }

  std::vector<bool> Flags(std::initializer_list<int> set, size_t n) {
    std::vector<bool> f(n, false);
    for (int i : set) f[i] = true;
    return f;
  }

  const ImVec2 background{640.0f, 650.0f};
};

TEST_F(PickTest, ClickOnAnAtomPicksItAndBackgroundClearsThePick) {
  Open("row.xyz");
  // Off the middle row of the window, so that window rows and framebuffer
  // rows differ.
  view->view_offset = vec2(0.0f, 3.0f);
  Frame();
  ASSERT_GT(std::abs(Atom(0).y - 360.0f), 40.0f);
  for (unsigned int n : {0u, 4u, 7u, 9u}) {
    SCOPED_TRACE(n);
    Click(Atom(n));
    ASSERT_TRUE(view->selection.HasPicked());
    EXPECT_EQ(view->selection.Picked(), static_cast<int>(n));
    const unsigned int e = view->v_atom_index[n];
    EXPECT_EQ(view->PickedZ(), e + 1);
    EXPECT_EQ(view->PickedSymbol(), symbol[e]);
    // The coordinates as read, not the centred drawing copy.
    EXPECT_EQ(view->PickedPosition(), vec3(view->v_real_xyz[n]));
    EXPECT_FALSE(view->picker.is_picking);
    EXPECT_TRUE(view->is_atom_lock);
  }
  EXPECT_EQ(view->PickedSymbol(), "O");
  EXPECT_FLOAT_EQ(view->PickedPosition().x, 11.25f);

  // Between two atoms and far below the row: nothing.
  for (ImVec2 p : {background, ImVec2((Atom(2).x + Atom(3).x) * 0.5f, Atom(2).y)}) {
    Click(Atom(5));
    Click(p);
    EXPECT_EQ(view->selection.Picked(), -1);
    EXPECT_FALSE(view->selection.HasPicked());
    EXPECT_EQ(view->PickedSymbol(), "");
  }
}

TEST_F(PickTest, TracedWindowPicksByTheClickedPixelsRay) {
  view->traced.settings.renderer = RendererChoice::raytrace;
  Open("row.xyz");
  view->view_offset = vec2(0.0f, 3.0f);
  // The OpenGL picture stands while the ray tracer's structure is built.
  for (int k = 0; k < 500 && (view->traced.Building() || !view->is_traced_frame); ++k) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(view->is_traced_frame) << view->traced.Note();
  for (unsigned int n : {0u, 4u, 9u}) {
    SCOPED_TRACE(n);
    Click(Atom(n));
    ASSERT_TRUE(view->is_traced_frame);
    EXPECT_EQ(view->selection.Picked(), static_cast<int>(n));
    EXPECT_FALSE(view->picker.is_picking);
  }
  // Ctrl adds to the selection, and empty space clears it, as with OpenGL.
  ctrl = true;
  Click(Atom(2));
  ctrl = false;
  EXPECT_EQ(view->SelectedAtoms(), (std::vector<unsigned int>{2, 9}));
  Click(background);
  EXPECT_EQ(view->selection.Picked(), -1);
  EXPECT_TRUE(view->SelectedAtoms().empty());
  // Another number of threads: a new tracer, its structure built again.
  view->traced.settings.threads = 1;
  for (int k = 0; k < 500 && (view->traced.Building() || !view->is_traced_frame); ++k) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(view->is_traced_frame) << view->traced.Note();
  Click(Atom(7));
  EXPECT_EQ(view->selection.Picked(), 7);
  // Back to OpenGL at once.
  view->traced.settings.renderer = RendererChoice::opengl;
  Frame();
  EXPECT_FALSE(view->is_traced_frame);
  Click(Atom(4));
  EXPECT_EQ(view->selection.Picked(), 4);
}

TEST(PickPixel, ClickScaledToTheFramebufferOfAHiDpiScreen) {
  const struct {
    double x, y;
    glm::ivec2 window, framebuffer, pixel;
  } cases[] = {
      {0.0, 0.0, {1280, 720}, {1280, 720}, {0, 719}},  // top-left: the top row
      {639.5, 359.5, {1280, 720}, {1280, 720}, {639, 360}},
      {639.5, 359.5, {1280, 720}, {2560, 1440}, {1279, 720}},  // twice the pixels each way
      {100.0, 50.0, {800, 600}, {1200, 900}, {150, 824}},      // 1.5 x
      {10.0, 10.0, {0, 0}, {640, 480}, {10, 469}},             // no window size: pixels as given
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " in " << c.window.x << "x" << c.window.y);
    EXPECT_EQ(FramebufferPixel(c.x, c.y, c.window, c.framebuffer), c.pixel);
  }
}

TEST_F(PickTest, LabelsAndBondsDoNotHideAnAtomFromPicking) {
  Open("row.xyz");
  view->is_show_label = true;
  view->is_show_index = true;
  view->is_show_bond = true;
  Click(Atom(3));
  EXPECT_EQ(view->selection.Picked(), 3);
}

TEST_F(PickTest, IndexColoursNeverReachTheFrameAndTheSelectionIsHighlighted) {
  Open("row.xyz");
  // The atoms' centres are read, where their labels would be.
  view->is_show_symbol = view->is_show_index = view->is_show_label = false;
  // As the settings code keeps it at start-up: the colour the pick pass
  // leaves behind for the normal passes.
  const vec4 c = view->background_color;
  view->SetClearColor(c.x, c.y, c.z, c.w);
  ctrl = true;
  Click(Atom(2));
  ctrl = false;
  const ImVec2 picked = Atom(4), selected = Atom(2), plain = Atom(5);
  auto pixel = [this](ImVec2 p) {
    return glm::ivec3(ReadPixel(static_cast<int>(p.x), view->display_h - 1 - static_cast<int>(p.y)));
  };
  // The pick pass and the normal passes in one scene pass, read back before
  // any swap: the frame shows element and highlight colours only.
  // With Ctrl the picked atom joins atom 2 in the selection; a plain pick
  // then makes it the only one.
  for (bool with_ctrl : {true, false}) {
    SCOPED_TRACE(with_ctrl);
    view->SetPicking(static_cast<int>(picked.x), static_cast<int>(picked.y), with_ctrl);
    VornDrawScene(view);
    ASSERT_EQ(view->selection.Picked(), 4);
    const glm::ivec3 bg = pixel(background);
    EXPECT_EQ(bg, glm::ivec3(glm::round(glm::vec3(c.x, c.y, c.z) * 255.0f)));
    const glm::ivec3 p = pixel(picked), s = pixel(selected), o = pixel(plain);
    // Picked: orange; other selected atoms: pink; carbon: grey.
    EXPECT_GT(p.r, p.g);
    EXPECT_GT(p.g - p.b, 20) << p.r << " " << p.g << " " << p.b;
    if (with_ctrl) {
      EXPECT_GT(s.r, s.g + 40);
      EXPECT_LT(std::abs(s.g - s.b), 10);
    } else {
      EXPECT_LT(std::abs(s.r - s.b), 10) << "atom 2 left the selection";
    }
    EXPECT_LT(std::abs(o.r - o.b), 10);
    EXPECT_NE(o, glm::ivec3(5, 0, 0)) << "the index colour of atom 5";
  }
  EXPECT_EQ(view->selection.Flags(), Flags({4}, 10));
}

TEST_F(PickTest, OneSelectionThatClicksReplaceAndCtrlClicksToggle) {
  Open("row.xyz");
  ctrl = true;
  Click(Atom(2));
  Click(Atom(6));
  EXPECT_EQ(view->selection.Picked(), 6) << "the last atom added is the picked one";
  EXPECT_FALSE(view->selection.Empty());
  EXPECT_EQ(view->selection.Flags(), Flags({2, 6}, 10));
  Click(Atom(6));  // a second Ctrl-click takes it out again
  EXPECT_EQ(view->selection.Flags(), Flags({2}, 10));
  EXPECT_EQ(view->selection.Picked(), -1);
  Click(background);  // Ctrl on nothing keeps the selection
  EXPECT_EQ(view->selection.Flags(), Flags({2}, 10));

  // A plain click makes its atom the whole selection; on nothing it clears.
  ctrl = false;
  Click(Atom(8));
  EXPECT_EQ(view->selection.Picked(), 8);
  EXPECT_EQ(view->selection.Flags(), Flags({8}, 10));
  Click(background);
  EXPECT_EQ(view->selection.Picked(), -1);
  EXPECT_EQ(view->selection.Flags(), Flags({}, 10));
  EXPECT_TRUE(view->selection.Empty());

  // A drag that starts on an atom turns the view and selects nothing.
  DragTo(Atom(3), ImVec2(Atom(3).x + 60.0f, Atom(3).y + 40.0f));
  Release();
  EXPECT_EQ(view->selection.Picked(), -1);
  EXPECT_EQ(view->selection.Flags(), Flags({}, 10));

  // The reset key clears everything.
  ctrl = true;
  Click(Atom(9));
  ctrl = false;
  Key(GLFW_KEY_ESCAPE);
  EXPECT_EQ(view->selection.Flags(), Flags({}, 10));
  EXPECT_TRUE(view->selection.Empty());
  EXPECT_EQ(view->selection.Picked(), -1);
}

TEST_F(PickTest, ClickOnAPeriodicImagePicksTheBaseAtom) {
  Open("pair_in_cell.xyz");
  view->is_box_visible = false;
  view->SetPbcImages(3, 1, 1);
  view->view_zoom = 4.0f;  // room for five cells across the window
  Frame();
  const vec3 a(view->m_cell_box[0]);
  for (float k : {-1.0f, 0.0f, 1.0f}) {
    for (unsigned int n : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "image " << k << " atom " << n);
      Click(Atom(n, k * a));
      EXPECT_EQ(view->selection.Picked(), static_cast<int>(n));
    }
  }
  // One cell further out there is no image left to pick.
  Click(Atom(0, -2.0f * a));
  EXPECT_EQ(view->selection.Picked(), -1);
}

TEST_F(PickTest, DeletionRenumbersTheSelectionAndThePickedAtom) {
  Open("row.xyz");
  ctrl = true;
  Click(Atom(2));
  Click(Atom(5));
  Click(Atom(7));
  ctrl = false;

  view->DeleteAtom(3);
  EXPECT_EQ(view->GetTotalAtoms(), 9u);
  EXPECT_EQ(view->selection.Flags(), Flags({2, 4, 6}, 9));
  EXPECT_EQ(view->selection.Picked(), 6) << "the picked atom follows its renumbering";
  EXPECT_EQ(view->palette.IndexColours(), 10u);

  // The picked atom itself goes: nothing describes it any more.
  view->DeleteAtom(6);
  EXPECT_EQ(view->selection.Picked(), -1);
  EXPECT_FALSE(view->selection.HasPicked());
  EXPECT_EQ(view->PickedSymbol(), "");
  EXPECT_EQ(view->PickedZ(), 0u);
  EXPECT_EQ(view->selection.Flags(), Flags({2, 4}, 8));

  // The atom now drawn where atom 8 of the file was is picked as atom 6.
  Frame();
  Click(Atom(6));
  EXPECT_EQ(view->selection.Picked(), 6);
  EXPECT_FLOAT_EQ(view->PickedPosition().x, 8.75f);

  // The Delete key deletes the selection, the picked atom with it.
  ctrl = true;
  Click(Atom(4));
  Click(Atom(1));
  ctrl = false;
  EXPECT_EQ(view->selection.Flags(), Flags({1, 4, 6}, 8));
  Key(GLFW_KEY_DELETE);
  EXPECT_EQ(view->GetTotalAtoms(), 5u);
  EXPECT_EQ(view->selection.Flags(), Flags({}, 5));
  EXPECT_EQ(view->selection.Picked(), -1);
  view->DeleteAtom(5);  // out of range: nothing happens
  EXPECT_EQ(view->GetTotalAtoms(), 5u);
}

TEST_F(PickTest, NewLoadForgetsTheOldSelection) {
  Open("row.xyz");
  ctrl = true;
  Click(Atom(9));
  ctrl = false;
  Open("pair_in_cell.xyz");
  EXPECT_EQ(view->selection.Picked(), -1);
  EXPECT_FALSE(view->selection.HasPicked());
  EXPECT_TRUE(view->selection.Empty());
  EXPECT_EQ(view->selection.Flags(), Flags({}, 2));
  EXPECT_EQ(view->PickedSymbol(), "");
  EXPECT_EQ(view->palette.IndexColours(), 3u);
  // With no atom picked there is nothing to change the element of.
  view->UpdateAtomType(25);
  EXPECT_EQ(view->v_atom_index, (std::vector<unsigned int>{7, 6}));
}

TEST_F(PickTest, PieDeleteRemovesTheAtomUnderTheRightClick) {
  Open("row.xyz");
  const vec3 next = view->DrawPosition(5);
  PieChoose(Atom(4), 240);  // "Delete", upper left
  EXPECT_EQ(view->GetTotalAtoms(), 9u);
  EXPECT_EQ(view->DrawPosition(4), next) << "atom 5 moved down to 4, in place";
  EXPECT_EQ(view->selection.Picked(), -1);
  EXPECT_FALSE(view->selection.HasPicked());
  EXPECT_FALSE(view->is_updated);

  // No atom under the right click: "Delete" deletes nothing.
  PieChoose(background, 240);
  EXPECT_EQ(view->GetTotalAtoms(), 9u);
}

TEST_F(PickTest, PieCommandsAndTheClicksThatOnlyCloseIt) {
  Open("row.xyz");
  const ImVec2 atom = Atom(1);
  const bool symbols = view->is_show_symbol, index = view->is_show_index, bonds = view->is_show_bond;
  PieChoose(atom, 0);  // "Symbol"
  EXPECT_NE(view->is_show_symbol, symbols);
  PieChoose(atom, -20);  // still "Symbol", just above the +x axis
  EXPECT_EQ(view->is_show_symbol, symbols);
  PieChoose(atom, 60);  // "Index"
  EXPECT_NE(view->is_show_index, index);
  EXPECT_EQ(view->is_show_label, view->is_show_symbol || view->is_show_index);
  PieChoose(atom, 120);  // "Bonds"
  EXPECT_NE(view->is_show_bond, bonds);
  EXPECT_FLOAT_EQ(view->atom_scale, view->is_show_bond ? 0.6f : 1.0f);
  EXPECT_TRUE(view->is_atom_lock);
  PieChoose(atom, 180);  // "Edit" on a picked atom
  EXPECT_FALSE(view->is_atom_lock);
  EXPECT_EQ(view->selection.Picked(), 1);

  // In the centre, in a gap and beyond the ring the menu only closes.
  const bool now_symbols = view->is_show_symbol;
  for (const glm::vec2 p : {glm::vec2(0, 10), glm::vec2(30, 75), glm::vec2(0, 140)}) {
    PieChoose(atom, p.x, p.y);
    EXPECT_EQ(view->is_show_symbol, now_symbols);
    EXPECT_EQ(view->GetTotalAtoms(), 10u);
  }
  PieChoose(atom, 300);  // the picked atom's own slot is inert
  EXPECT_EQ(view->GetTotalAtoms(), 10u);
}

TEST_F(PickTest, EscapeClosesThePieAndKeepsTheSelectionAndTheView) {
  Open("row.xyz");
  Click(Atom(2));
  ctrl = true;
  Click(Atom(5));
  ctrl = false;
  view->view_offset = vec2(0.5f, 0.25f);
  Frame();
  const std::vector<bool> flags = view->selection.Flags();
  const int picked = view->selection.Picked();
  ASSERT_EQ(flags, Flags({2, 5}, 10));
  Click(Atom(picked), 1);
  ASSERT_TRUE(view->is_select_pie);

  Key(GLFW_KEY_ESCAPE);
  EXPECT_FALSE(view->is_select_pie);
  Frames(3);
  EXPECT_FALSE(view->is_select_pie) << "the pie stays closed";
  EXPECT_FALSE(ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) << "no popup left behind";
  EXPECT_EQ(view->selection.Flags(), flags);
  EXPECT_EQ(view->selection.Picked(), picked);
  EXPECT_EQ(view->view_offset, vec2(0.5f, 0.25f)) << "the scene is not reset";

  // The next click reaches the scene again.
  Click(Atom(7));
  EXPECT_EQ(view->selection.Picked(), 7);
  // Without the pie Escape resets as before.
  Key(GLFW_KEY_ESCAPE);
  EXPECT_TRUE(view->selection.Empty());
}

TEST_F(PickTest, PieEditWithoutAPickedAtomKeepsTheEditorLocked) {
  Open("row.xyz");
  PieChoose(background, 180);
  EXPECT_EQ(view->selection.Picked(), -1);
  EXPECT_TRUE(view->is_atom_lock);
}

TEST_F(PickTest, PieLastChoiceFollowsTheClicksOnTheRing) {
  std::vector<std::string> items(6, "item");
  const ImVec2 centre(640, 360);
  int last = -1;
  // One frame with the pointer at `deg`, `r` from the centre, then one with
  // the left button down there: the slot chosen.
  auto click = [&](float deg, float r) {
    const float a = deg * 3.14159265f / 180.0f;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(centre.x + r * std::cos(a), centre.y + r * std::sin(a));
    int ret = -1;
    for (bool down : {false, true}) {
      io.DeltaTime = 1.0f / 60.0f;
      io.MouseDown[0] = down;
      ImGui::NewFrame();
      bool open = true;
      ImGui::OpenPopup("##pietest");
      ret = PiePopupSelectMenu(centre, "##pietest", items, 6, &last, &open);
      EXPECT_EQ(open, !down) << "only a click closes the menu";
      if (!down) {
        EXPECT_EQ(ret, -1);
      }
      ImGui::EndFrame();
    }
    io.MouseDown[0] = false;
    return ret;
  };
  EXPECT_EQ(click(300, 75), 5);  // the inert label slot still becomes the last choice
  EXPECT_EQ(last, 5);
  EXPECT_EQ(click(120, 200), -1);  // beyond the ring: the last choice stays
  EXPECT_EQ(last, 5);
  EXPECT_EQ(click(120, 10), -1);  // in the centre: no last choice any more
  EXPECT_EQ(last, -1);
  EXPECT_EQ(click(180, 100), 3);
  EXPECT_EQ(click(150, 75), -1);  // in a gap: the same
  EXPECT_EQ(last, -1);
}

TEST_F(PickTest, PieWithoutAStructureOpensAndClosesAndDoesNothing) {
  const bool symbols = view->is_show_symbol;
  Click(ImVec2(640, 360), 1);
  EXPECT_TRUE(view->is_select_pie);
  EXPECT_FALSE(view->picker.is_picking) << "no pick without a structure";
  Click(PiePoint(0, 75.0f));
  EXPECT_FALSE(view->is_select_pie);
  EXPECT_EQ(view->is_show_symbol, symbols);
}

}  // namespace
