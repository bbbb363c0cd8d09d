// Settings persistence across simulated program runs in a scratch folder
// standing in for /home, user names that must not become paths, and the
// Settings and About windows driven through real frames.
#include "app_harness.h"
#include "file_text.h"

#include <pwd.h>     // for getpwuid
#include <unistd.h>  // for getpid, getuid

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const char settings[] = "Settings (ctrl+s)";
const std::string render_dir = std::string(VORN_TEST_DATA) + "/render/";
const std::string keys_dir = std::string(VORN_TEST_DATA) + "/keys/";
const ImVec2 scene_point(760.0f, 300.0f);  // clear of every window

// Runs of the program against a scratch root with a chosen USER. Each test
// starts the first run itself, so that it sees ReadSettings' output.
class SettingsTest : public AppTest {
protected:
  fs::path root;
  std::string out;  // what the last start said on standard error
  std::string saved_user;
  bool had_user = false;

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() / ("vorn_settings_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(root);
    fs::create_directories(root);
    if (const char* u = std::getenv("USER")) {
      had_user = true;
      saved_user = u;
    }
    GlContextTest::SetUp();  // NOLINT(bugprone-parent-virtual-call): each test starts its own run
    if (HasFatalFailure()) return;
    glfwSetWindowSize(window, window_width, window_height);
  }

  void TearDown() override {
    AppTest::TearDown();
    if (had_user)
      setenv("USER", saved_user.c_str(), 1);
    else
      unsetenv("USER");
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Start-up as the entry point does it: toolkit, object, settings, layout.
  void Start() {
    VornInitToolkit(window, vorn_glsl_version);
    toolkit_up = true;
    ImGui::GetIO().MouseDoubleClickTime = 10.0f;
    view = new CImguiVorn();
    view->settings_root = root.string();
    testing::internal::CaptureStderr();
    view->ReadSettings();
    out = testing::internal::GetCapturedStderr();
    ImGui::GetIO().IniFilename = view->config[0] != '\0' ? view->config : nullptr;
    Frames(2);
  }

  // A normal exit: settings, then the toolkit (which writes its layout).
  void Exit() {
    view->WriteSettings();
    VornShutdownToolkit(view);
    toolkit_up = false;
    delete view;
    view = nullptr;
  }

  fs::path Folder(const std::string& user) const { return root / user / ".config" / "vorn"; }

  void ExpectColour(float r, float g, float b) { EXPECT_EQ(view->background_color, vec4(r, g, b, 1.0f)); }

  // The scene pass of a frame with no structure: the background alone.
  glm::u8vec3 SceneBackground() {
    VornDrawScene(view);
    return ReadPixel(view->display_w / 2, view->display_h / 2);
  }

  // Drags the first component of the Settings row `rows` below the widget
  // `label` by `dx` pixels, from `x_in` pixels into the row.
  void DragRowBelow(const char* label, int rows, float x_in, float dx) {
    ImVec2 c;
    ASSERT_TRUE(Locate(settings, label, c)) << label;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::GetFontSize() + 2.0f * style.FramePadding.y + style.ItemSpacing.y;
    const ImVec2 from(FindWindow(settings)->Pos.x + x_in, c.y + rows * row);
    DragTo(from, ImVec2(from.x + dx, from.y));
    Release();
  }
};

TEST_F(SettingsTest, NewUserThenSecondStartThenChangedColourReadBack) {
  setenv("USER", "vorn_tester", 1);
  const fs::path dir = Folder("vorn_tester");
  const std::string layout = (dir / "vorn.ini").string(), data = (dir / "vorndata.ini").string();

  // First start: the folder is made (with the user's own above it), nothing read.
  Start();
  EXPECT_EQ(out, "") << "a first start is worth no line";
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_STREQ(view->config, layout.c_str());
  ExpectColour(0.07f, 0.34f, 0.47f);
  EXPECT_TRUE(fs::is_empty(dir)) << "no default file is written at start";
  Exit();
  EXPECT_NE(FileText(layout).find("[Window][" + std::string(settings) + "]"), std::string::npos);
  ASSERT_TRUE(fs::exists(data));
  EXPECT_EQ(FileText(data), "") << "no section was ever named";

  // Second start: both files found, the colour still the default.
  Start();
  EXPECT_EQ(out, "");
  ExpectColour(0.07f, 0.34f, 0.47f);

  // The red of "Background" dragged up: the clear colour of this very frame
  // and the store both follow.
  DragRowBelow("label size", 1, 20.0f, 60.0f);
  const vec4 c = view->background_color;
  EXPECT_GT(c.x, 0.2f);
  EXPECT_NEAR(c.y, 0.34f, 0.5f / 255.0f);  // the editor works in bytes
  EXPECT_EQ(c.w, 1.0f);
  char r[32], g[32], b[32];
  std::snprintf(r, sizeof(r), "%f", c.x);
  std::snprintf(g, sizeof(g), "%f", c.y);
  std::snprintf(b, sizeof(b), "%f", c.z);
  EXPECT_EQ(view->inicfg.Get("settings", "bgr", ""), r);
  EXPECT_EQ(view->inicfg.Get("settings", "bgg", ""), g);
  EXPECT_EQ(view->inicfg.Get("settings", "bgb", ""), b);
  const glm::u8vec3 shown = SceneBackground();
  EXPECT_NEAR(shown.r, c.x * 255.0f, 1.0f);
  EXPECT_NEAR(shown.g, c.y * 255.0f, 1.0f);
  EXPECT_NEAR(shown.b, c.z * 255.0f, 1.0f);
  EXPECT_EQ(FileText(data), "") << "the file changes at exit only";
  Exit();
  EXPECT_EQ(FileText(data), "[settings]\nbgb = " + std::string(b) + "\nbgg = " + g + "\nbgr = " + r + "\n\n");

  Start();
  EXPECT_NEAR(view->background_color.x, c.x, 1e-6);
  EXPECT_NEAR(view->background_color.y, c.y, 1e-6);
  EXPECT_NEAR(view->background_color.z, c.z, 1e-6);
  EXPECT_EQ(view->background_color.w, 1.0f);
}

TEST_F(SettingsTest, HandEditedFileGivesWhatItCanDefaultsForTheRest) {
  setenv("USER", "editor", 1);
  const fs::path dir = Folder("editor");
  fs::create_directories(dir);
  const struct {
    const char* text;
    float r, g, b;
    const char* note;  // on standard error
  } cases[] = {
      {"[settings]\nbgr = 1\n", 1.0f, 0.34f, 0.47f, ""},
      {"[Settings]\nBGG=0.5 ; a comment\n", 0.07f, 0.5f, 0.47f, ""},
      // A bad value and a malformed line: the well-formed entry still counts.
      {"[settings]\nbgr = red\nnot a setting\nbgb = 0.25\n", 0.07f, 0.34f, 0.25f,
       " line 3 is not understood; the rest is read\n"},
      {"[other]\nbgr = 1\n", 0.07f, 0.34f, 0.47f, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    std::ofstream(dir / "vorndata.ini") << k.text;
    Start();
    EXPECT_EQ(out, *k.note ? "vorn: settings: " + (dir / "vorndata.ini").string() + k.note : "");
    ExpectColour(k.r, k.g, k.b);
    Exit();
  }
}

TEST_F(SettingsTest, OldPlaceIsReadOnceThenTheNewOneIsUsed) {
  setenv("USER", "mover", 1);
  const fs::path old = root / "mover" / ".vorn-org", dir = Folder("mover");
  fs::create_directories(old);
  std::ofstream(old / "vorndata.ini") << "[settings]\nbgr = 0.5\n";
  std::ofstream(old / "vorn.ini") << "[Window][Settings (ctrl+s)]\nPos=400,300\nSize=300,265\n";
  Start();
  EXPECT_NE(out.find("read from " + (old / "vorndata.ini").string()), std::string::npos) << out;
  ExpectColour(0.5f, 0.34f, 0.47f);
  EXPECT_EQ(FindWindow(settings)->Pos.x, 400.0f) << "the old layout too";
  EXPECT_EQ(FindWindow(settings)->Pos.y, 300.0f);
  Exit();
  EXPECT_EQ(FileText((dir / "vorndata.ini").string()), "[settings]\nbgr = 0.5\n\n");
  EXPECT_NE(FileText((dir / "vorn.ini").string()).find("Pos=400,300"), std::string::npos);
  EXPECT_EQ(FileText((old / "vorndata.ini").string()), "[settings]\nbgr = 0.5\n") << "the old file is left alone";

  // From now on the new file counts, silently.
  std::ofstream(old / "vorndata.ini") << "[settings]\nbgr = 0.9\n";
  Start();
  EXPECT_EQ(out, "");
  ExpectColour(0.5f, 0.34f, 0.47f);
}

// Without the scratch root: XDG_CONFIG_HOME when absolute, else HOME, else
// the password database.
TEST_F(SettingsTest, ConfigHomeThenHomeThenPasswordEntry) {
  const char* names[] = {"HOME", "XDG_CONFIG_HOME"};
  std::string saved[2];
  bool had[2];
  for (int i = 0; i < 2; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  setenv("USER", "vorn_no_such_user_here", 1);  // no old place to read
  const std::string home = (root / "home").string(), xdg = (root / "xdg").string();
  const struct {
    const char* home;
    const char* xdg;
    std::string folder;
  } cases[] = {
      {home.c_str(), xdg.c_str(), xdg + "/vorn/"},
      {home.c_str(), "relative/config", home + "/.config/vorn/"},
      {home.c_str(), "", home + "/.config/vorn/"},
      {home.c_str(), nullptr, home + "/.config/vorn/"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.folder + (k.xdg ? std::string(" xdg ") + k.xdg : ""));
    setenv("HOME", k.home, 1);
    if (k.xdg)
      setenv("XDG_CONFIG_HOME", k.xdg, 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    Start();
    view->settings_root.clear();
    testing::internal::CaptureStderr();
    view->ReadSettings();
    out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(std::string(view->config), k.folder + "vorn.ini");
    view->inicfg.SetFloat("settings", "bgr", 0.25f);
    ImGui::GetIO().IniFilename = view->config;
    Exit();
    EXPECT_EQ(FileText(k.folder + "vorndata.ini"), "[settings]\nbgr = 0.250000\n\n");
    fs::remove_all(k.folder);
  }
  // No HOME: the user's entry in the password database (only looked at here).
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  Start();
  view->settings_root.clear();
  view->ReadSettings();
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(std::string(view->config), std::string(pw->pw_dir) + "/.config/vorn/vorn.ini");
  view->inicfg._init.clear();  // the real home is not written to
  ImGui::GetIO().IniFilename = nullptr;
  Exit();
  for (int i = 0; i < 2; ++i)
    if (had[i])
      setenv(names[i], saved[i].c_str(), 1);
    else
      unsetenv(names[i]);
}

TEST_F(SettingsTest, InputFormatForcedInAnEarlierSessionStartsAtAuto) {
  setenv("USER", "forced", 1);
  const fs::path dir = Folder("forced");
  fs::create_directories(dir);
  // As an earlier version wrote it: XYZ forced, and a colour beside it.
  std::ofstream(dir / "vorndata.ini") << "[settings]\nbgr = 1\ninput_format = 0\n";
  Start();
  EXPECT_EQ(view->input_format, FileFormat::automatic);
  ExpectColour(1.0f, 0.34f, 0.47f);
  const std::string pdb_dir = std::string(VORN_TEST_DATA) + "/pdb/";
  EXPECT_TRUE(view->OpenFile(pdb_dir + "1ubq.pdb", pdb_dir)) << view->file_error;
  Exit();
  EXPECT_EQ(FileText((dir / "vorndata.ini").string()).find("input_format"), std::string::npos)
      << FileText((dir / "vorndata.ini").string());
}

TEST_F(SettingsTest, UnusableUserNamesUseDefaultsAndWriteNothing) {
  // The longest name whose settings path still fits 199 characters.
  const size_t fixed = root.string().size() + std::string("//.config/vorn/vorndata.ini").size();
  ASSERT_LT(fixed, 190u);
  const std::string longest(199 - fixed, 'u');
  const struct {
    const char* what;
    bool set;
    std::string name;
  } cases[] = {
      {"unset", false, ""},
      {"empty", true, ""},
      {"slash", true, "a/b"},
      {"up", true, ".."},
      {"here", true, "."},
      {"absolute", true, "/etc"},
      {"too long", true, longest + "u"},
  };
  const fs::path above = root.parent_path() / ".config";
  const bool above_before = fs::exists(above);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.set)
      setenv("USER", k.name.c_str(), 1);
    else
      unsetenv("USER");
    Start();
    EXPECT_EQ(out.rfind("vorn: settings: ", 0), 0u) << out;
    EXPECT_NE(out.find("nothing will be saved"), std::string::npos) << out;
    EXPECT_STREQ(view->config, "");
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
    ExpectColour(0.07f, 0.34f, 0.47f);
    view->inicfg.SetFloat("settings", "bgr", 0.5f);  // even a changed store stays unwritten
    Exit();
    EXPECT_TRUE(fs::is_empty(root));
    EXPECT_EQ(fs::exists(above), above_before);
  }

  // One character less fits, and works.
  setenv("USER", longest.c_str(), 1);
  Start();
  EXPECT_EQ(out.find("nothing will be saved"), std::string::npos) << out;
  EXPECT_EQ(std::string(view->config).size(), 199u - 4u);
  Exit();
  EXPECT_TRUE(fs::exists(Folder(longest) / "vorndata.ini"));
}

TEST_F(SettingsTest, FolderThatCannotBeMadeRunsOnDefaultsAndSaysWhyNothingWasSaved) {
  setenv("USER", "someone", 1);
  std::ofstream(root / "someone") << "a file where the user's folder would be";
  Start();
  EXPECT_EQ(
      out, "vorn: settings: cannot make the folder " + (root / "someone" / ".config").string() + ": Not a directory\n");
  ExpectColour(0.07f, 0.34f, 0.47f);
  testing::internal::CaptureStderr();
  Exit();
  const std::string exit_out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(exit_out.rfind("vorn: settings: not saved: " + (Folder("someone") / "vorndata.ini").string() + ": ", 0), 0u)
      << exit_out;
  EXPECT_TRUE(fs::is_regular_file(root / "someone"));
}

class SettingsWindowTest : public SettingsTest {
protected:
  void SetUp() override {
    SettingsTest::SetUp();
    if (HasFatalFailure()) return;
    setenv("USER", "window_user", 1);
    Start();
  }
  void Open(const std::string& dir, const char* name) {
    ASSERT_TRUE(view->OpenFile(dir + name, dir)) << view->file_error;
    Frame();
  }
};

TEST_F(SettingsWindowTest, AxesControlMovesTheGizmoAndResetRestoresBoth) {
  const vec3 initial = view->initial_axis_position;
  EXPECT_EQ(view->axis_slider, initial);
  ImVec2 reset;
  ASSERT_TRUE(Locate(settings, "Reset", reset));
  // The first component of the row, dragged to the far left.
  DragTo(ImVec2(FindWindow(settings)->Pos.x + 25.0f, reset.y), ImVec2(0.0f, reset.y));
  Release();
  EXPECT_EQ(view->axis_slider, vec3(-1.0f, initial.y, initial.z));
  EXPECT_EQ(view->axis_position, vec3(1.0f, -initial.y, -initial.z));

  view->view_zoom = 4.0f;
  view->view_offset = vec2(1.0f, 2.0f);
  ClickOn(settings, "Reset");
  EXPECT_EQ(view->axis_slider, initial);
  EXPECT_EQ(view->axis_position, -initial);
  EXPECT_FLOAT_EQ(view->view_zoom, 1.0f);
  EXPECT_EQ(view->view_offset, vec2(0.0f));
}

TEST_F(SettingsWindowTest, AxisViewButtonsAndResetView) {
  Open(render_dir, "o_n_pair.xyz");
  view->OrientToStructure();
  const mat4 start = view->track.Model;
  // Each names the plane seen face-on.
  const struct {
    const char* button;
    int axis;
  } views[] = {{"YZ", 0}, {"ZX", 1}, {"XY", 2}};
  for (const auto& v : views) {
    SCOPED_TRACE(v.button);
    const mat4 fixed = AxisViewRotation(v.axis);
    ClickOn(settings, v.button);
    EXPECT_EQ(view->track.Model, fixed);
    // Turned by hand, then the same button again: the same orientation.
    DragTo(scene_point, ImVec2(scene_point.x + 90, scene_point.y + 40));
    Release();
    ASSERT_NE(view->track.Model, fixed);
    ClickOn(settings, v.button);
    EXPECT_EQ(view->track.Model, fixed);
  }
  view->view_zoom = 3.0f;
  view->view_offset = vec2(1.0f, -2.0f);
  ClickOn(settings, "Reset view");
  EXPECT_EQ(view->track.Model, start);
  EXPECT_FLOAT_EQ(view->view_zoom, 1.0f);
  EXPECT_EQ(view->view_offset, vec2(0.0f));
}

TEST_F(SettingsWindowTest, WheelDirectionIsRememberedForTheNextStart) {
  const std::string data = (Folder("window_user") / "vorndata.ini").string();
  EXPECT_FALSE(view->is_wheel_zoom_in) << "off by default";
  ClickOn(settings, "Wheel up zooms in");
  EXPECT_TRUE(view->is_wheel_zoom_in);
  Exit();
  EXPECT_NE(FileText(data).find("wheel_zoom_in = 1"), std::string::npos) << FileText(data);
  Start();
  EXPECT_TRUE(view->is_wheel_zoom_in);
  ClickOn(settings, "Wheel up zooms in");
  Exit();
  Start();
  EXPECT_FALSE(view->is_wheel_zoom_in);
  Exit();
  // Written by hand as a word, it reads too.
  std::ofstream(data) << "[settings]\nwheel_zoom_in = true\n";
  Start();
  EXPECT_TRUE(view->is_wheel_zoom_in);
}

TEST_F(SettingsWindowTest, AllAltlocsShowsEveryConformationAndIsRemembered) {
  const std::string data = (Folder("window_user") / "vorndata.ini").string();
  const std::string pdb_dir = std::string(VORN_TEST_DATA) + "/pdb/";
  Open(pdb_dir, "3al1.pdb");
  EXPECT_FALSE(view->is_all_altlocs) << "off by default";
  EXPECT_EQ(view->LeftOutCount(), 188u);
  const unsigned int one = view->i_number_of_bonds;
  ClickOn(settings, "All altlocs");
  EXPECT_EQ(view->LeftOutCount(), 0u);
  EXPECT_GT(view->i_number_of_bonds, one);
  Exit();
  EXPECT_NE(FileText(data).find("all_altlocs = 1"), std::string::npos) << FileText(data);
  Start();
  EXPECT_TRUE(view->is_all_altlocs);
  Open(pdb_dir, "3al1.pdb");
  EXPECT_EQ(view->LeftOutCount(), 0u);
  ClickOn(settings, "All altlocs");
  EXPECT_EQ(view->LeftOutCount(), 188u);
  EXPECT_EQ(view->i_number_of_bonds, one);
}

TEST_F(SettingsWindowTest, CellShowsTheBoxAndIsNoEditWithOrWithoutACell) {
  // The checkbox and the C key toggle the same view; neither leaves the
  // structure unsaved, and a save with the box shown gives a file without
  // a cell none.
  const std::string scratch = UniqueTempDir("vorn_cellbox");
  fs::copy_file(keys_dir + "row9.xyz", scratch + "/row9.xyz");
  Open(scratch + "/", "row9.xyz");
  ASSERT_FALSE(view->is_periodic);
  for (bool by_key : {false, true}) {
    SCOPED_TRACE(by_key ? "C key" : "checkbox");
    for (bool shown : {true, false}) {
      if (by_key)
        Key(GLFW_KEY_C);
      else
        ClickOn(settings, "Cell");
      EXPECT_EQ(view->is_box_visible, shown);
      EXPECT_TRUE(view->is_updated);
      EXPECT_EQ(view->history.Size(), 0u);
    }
  }
  ClickOn(settings, "Cell");
  ASSERT_TRUE(view->is_box_visible);
  view->DeleteAtom(8);
  ASSERT_TRUE(view->SaveCurrentFile()) << view->file_error;
  EXPECT_EQ(FileText(scratch + "/row9.xyz").find("Lattice="), std::string::npos);
  EXPECT_EQ(FileText(scratch + "/row9.xyz").find("Cell="), std::string::npos);
  fs::remove_all(scratch);

  Open(render_dir, "o_in_cell.xyz");
  ASSERT_TRUE(view->is_periodic);
  ASSERT_TRUE(view->is_box_visible);
  for (bool saved : {true, false}) {
    view->is_updated = saved;
    ClickOn(settings, "Cell");
    EXPECT_FALSE(view->is_box_visible);
    EXPECT_EQ(view->is_updated, saved);
    ClickOn(settings, "Cell");
    EXPECT_TRUE(view->is_box_visible);
    EXPECT_EQ(view->is_updated, saved);
  }
}

TEST_F(SettingsWindowTest, TogglesSlidersAndClose) {
  // Labels follow Symbol or Index.
  ClickOn(settings, "Symbol");
  EXPECT_FALSE(view->is_show_symbol);
  EXPECT_FALSE(view->is_show_label);
  ClickOn(settings, "Index");
  EXPECT_TRUE(view->is_show_label);
  ClickOn(settings, "Index");
  EXPECT_FALSE(view->is_show_label);
  // A flag set elsewhere is picked up on the next frame.
  view->is_show_symbol = true;
  Frame();
  EXPECT_TRUE(view->is_show_label);

  ClickOn(settings, "Bonds");
  EXPECT_TRUE(view->is_show_bond);
  EXPECT_FLOAT_EQ(view->atom_scale, 0.6f);
  ClickOn(settings, "Bonds");
  EXPECT_FLOAT_EQ(view->atom_scale, 1.0f);

  // Sliders to their left ends: radius 0, zoom 0.5, labels 6 pixels.
  DragRowBelow("radius", 0, 20.0f, -200.0f);
  EXPECT_FLOAT_EQ(view->atom_scale, 0.0f);
  DragRowBelow("zoom", 0, 20.0f, -200.0f);
  EXPECT_FLOAT_EQ(view->view_zoom, 0.5f);
  DragRowBelow("label size", 0, 20.0f, -200.0f);
  EXPECT_FLOAT_EQ(view->font_scale, 6.0f);

  ClickOn(settings, "Close");
  EXPECT_FALSE(view->show_settings_window);
}

TEST_F(SettingsWindowTest, AboutShowsTheRealVersions) {
  ctrl = true;
  Key(GLFW_KEY_H);
  ctrl = false;
  ASSERT_TRUE(view->show_about_vorn);
  // The window's text through the toolkit's log, which copies it to the
  // clipboard when the window ends.
  static std::string text;
  ImGuiIO& io = ImGui::GetIO();
  const auto clipboard = io.SetClipboardTextFn;
  io.SetClipboardTextFn = [](void*, const char* t) { text = t; };
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImGui::LogToClipboard();
  view->AboutWindow(vorn_glsl_version);
  ImGui::EndFrame();
  io.SetClipboardTextFn = clipboard;

  int ma, mi, rev;
  glfwGetVersion(&ma, &mi, &rev);
  const std::string glfw = std::to_string(ma) + "." + std::to_string(mi) + "." + std::to_string(rev);
  const std::string expected = std::string(" Vorn ") + VORN_TEST_VERSION + "\n" + " OpenGL3.3, GLSL #version 130\n" +
                               " ImGUI " + ImGui::GetVersion() + ", \n" + " GLFW " + glfw + ", \n" + " GLM 0.9.9.8, \n";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_EQ(text.find("example"), std::string::npos) << text;
  EXPECT_EQ(text.find("alpha"), std::string::npos) << text;
  EXPECT_NE(FindWindow("About Vorn (ctrl+h)"), nullptr);
}

}  // namespace
