// The application driven like a user: pointer routing to the trackball and
// zoom, the key scan, and files opened, reloaded and saved through the file
// chooser and its dialog. Runs under an X display (xvfb-run).
#include "app_harness.h"

#include <sys/stat.h>  // for mkfifo
#include <unistd.h>    // for getpid

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_dialog.h"
#include "file_text.h"

namespace fs = std::filesystem;

namespace {

const char chooser[] = "Choose File (ctrl+f)";
const char dialog[] = "Open File##vornfiledialog";
const ImVec2 scene_point(700.0f, 450.0f);  // clear of every window

bool SameMatrix(const glm::mat4& a, const glm::mat4& b) {
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++)
      if (a[c][r] != b[c][r]) return false;
  return true;
}

}  // namespace

// Tests that open files work on copies of tests/data/app in a fresh folder.
class AppFiles : public AppTest {
protected:
  fs::path tmp;

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    tmp = fs::temp_directory_path() / ("vorn_app_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    for (const auto& e : fs::directory_iterator(fs::path(VORN_TEST_DATA) / "app"))
      fs::copy_file(e.path(), tmp / e.path().filename());
    AppTest::SetUp();
  }
  void TearDown() override {
    AppTest::TearDown();
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }

  std::string Path(const char* name) const { return (tmp / name).string(); }

  void Open(const char* name) {
    ASSERT_TRUE(view->OpenFile(Path(name), tmp.string())) << view->file_error;
    Frame();
  }

  // Open button, then the path typed into the dialog and confirmed with Enter.
  void OpenThroughDialog(const std::string& path) {
    ClickOn(chooser, "Open");
    ImVec2 field;
    ASSERT_TRUE(Locate(dialog, "##path", field));
    Click(field);
    Type(path);
    Key(GLFW_KEY_ENTER);
  }

  void ChooseFormat(const char* name) {
    ClickOn(chooser, "Input Format");
    ImVec2 item;
    ASSERT_TRUE(Locate(FindWindow("##Combo_00"), name, item)) << name;
    Click(item);
  }

  bool DialogShown() {
    ImGuiWindow* w = FindWindow(dialog);
    return w && w->Active;
  }
};

TEST_F(AppTest, FreshStartShowsChooserSettingsActivityAndRealVersions) {
  EXPECT_TRUE(view->show_file_chooser);
  EXPECT_TRUE(view->show_settings_window);
  EXPECT_TRUE(view->show_activity_window);
  EXPECT_FALSE(view->show_tools_window);
  EXPECT_FALSE(view->show_about_vorn);
  EXPECT_FALSE(view->is_visible);
  EXPECT_TRUE(view->is_atom_lock);
  EXPECT_STREQ(view->filePath, "");

  EXPECT_STREQ(view->version.imgui_version, IMGUI_VERSION);
  EXPECT_STREQ(view->version.imgui_version, "1.86");
  EXPECT_STREQ(view->version.user_version, VORN_TEST_VERSION);
  EXPECT_STREQ(view->version.glm_version, "0.9.9.8");
  int ma, mi, rev;
  glfwGetVersion(&ma, &mi, &rev);
  EXPECT_EQ(std::string(view->version.glfw_version),
            std::to_string(ma) + "." + std::to_string(mi) + "." + std::to_string(rev));

  // Nothing loaded: the frame is the background colour and the GUI.
  VornDrawScene(view);
  const glm::u8vec3 p = ReadPixel(900, 100);
  EXPECT_NEAR(p.r, 18, 2);
  EXPECT_NEAR(p.g, 87, 2);
  EXPECT_NEAR(p.b, 120, 2);
}

TEST_F(AppFiles, DragRotatesClickAloneCommitsNothing) {
  Open("water.xyz");
  const glm::mat4 model0 = view->track.Model;
  const glm::mat4 last0 = view->track.last_rotation;

  view->is_atom_lock = false;
  Click(scene_point);
  EXPECT_TRUE(view->is_atom_lock);  // every left click on a visible structure
  EXPECT_FALSE(view->is_mouse);
  EXPECT_TRUE(SameMatrix(view->track.Model, model0));
  EXPECT_TRUE(SameMatrix(view->track.last_rotation, last0));

  DragTo(scene_point, ImVec2(scene_point.x + 120, scene_point.y + 30));
  EXPECT_TRUE(view->is_mouse);
  EXPECT_FALSE(SameMatrix(view->track.Model, model0));
  EXPECT_TRUE(SameMatrix(view->track.last_rotation, last0));  // not committed yet

  // A drag keeps the scene even over a window, until release.
  const glm::mat4 before_window = view->track.Model;
  MoveTo(ImVec2(150, 60));
  EXPECT_TRUE(view->is_mouse);
  EXPECT_FALSE(SameMatrix(view->track.Model, before_window));

  Release();
  EXPECT_FALSE(view->is_mouse);
  EXPECT_FALSE(SameMatrix(view->track.last_rotation, last0));
}

TEST_F(AppFiles, WheelZoomsInTenthsDownToFloor) {
  Open("water.xyz");
  MoveTo(scene_point);
  const float z0 = view->view_zoom;
  Wheel(1.0f);
  EXPECT_NEAR(view->view_zoom, z0 + 0.1f, 1e-6f);
  Wheel(-100.0f);
  EXPECT_FLOAT_EQ(view->view_zoom, 0.1f);
  Wheel(-1.0f);
  EXPECT_FLOAT_EQ(view->view_zoom, 0.1f);

  MoveTo(ImVec2(150, 60));  // over the file chooser: the window gets the wheel
  Wheel(1.0f);
  EXPECT_FLOAT_EQ(view->view_zoom, 0.1f);
}

TEST_F(AppTest, OpenPieMenuKeepsPointerFromScene) {
  // No structure: a right click still opens the pie menu, a left click moves
  // the trackball's start but takes no lock.
  view->is_atom_lock = false;
  Click(scene_point, 1);
  EXPECT_TRUE(view->is_select_pie);
  EXPECT_FLOAT_EQ(view->pposx, scene_point.x);
  EXPECT_FLOAT_EQ(view->pposy, scene_point.y);

  view->is_select_pie = false;
  const glm::vec3 last0 = view->track.last_position;
  Click(ImVec2(400, 500));
  EXPECT_FALSE(view->is_atom_lock);
  EXPECT_NE(view->track.last_position, last0);

  // While the menu is open neither wheel nor clicks reach the scene.
  view->is_select_pie = true;
  const float z0 = view->view_zoom;
  const glm::vec3 last1 = view->track.last_position;
  MoveTo(scene_point);
  Wheel(3.0f);
  EXPECT_FLOAT_EQ(view->view_zoom, z0);
  view->is_select_pie = true;
  Click(ImVec2(500, 600));
  EXPECT_EQ(view->track.last_position, last1);
  EXPECT_FALSE(view->is_atom_lock);
}

TEST_F(AppTest, EveryQueuedPressActsOnceAndAHeldKeyDoesNotRepeat) {
  // Two presses between two frames, shorter than a frame: both act.
  const bool bonds = view->is_show_bond, box = view->is_box_visible;
  VornQueueKey(GLFW_KEY_B, 0);
  VornQueueKey(GLFW_KEY_C, 0);
  Frame();
  EXPECT_NE(view->is_show_bond, bonds);
  EXPECT_NE(view->is_box_visible, box);
  // Held for many frames with no new press: nothing more happens.
  held_keys = {GLFW_KEY_B};
  Frames(5);
  held_keys.clear();
  EXPECT_NE(view->is_show_bond, bonds);
  EXPECT_EQ(view->key_pressed, 0);
}

TEST_F(AppFiles, OpenThroughChooserAndDialog) {
  // Type the folder, then double-click the file in the listing.
  ClickOn(chooser, "Open");
  ASSERT_TRUE(DialogShown());
  ImVec2 field;
  ASSERT_TRUE(Locate(dialog, "##path", field));
  Click(field);
  Type(tmp.string());
  Key(GLFW_KEY_ENTER);
  EXPECT_FALSE(view->is_visible);  // a folder is entered, not opened
  ASSERT_TRUE(DialogShown());

  std::vector<vornfs::Entry> entries;
  std::string error;
  ASSERT_TRUE(vornfs::ListFolder(tmp.string(), false, entries, error)) << error;
  int index = -1;
  for (size_t i = 0; i < entries.size(); i++)
    if (entries[i].name == "water.xyz") index = static_cast<int>(i);
  ASSERT_GE(index, 0);
  ImVec2 item;
  ASSERT_TRUE(Locate(FindChild(FindWindow(dialog), "entries"), "water.xyz", item, index));
  DoubleClick(item);
  Frame();

  EXPECT_TRUE(view->is_visible);
  EXPECT_EQ(view->GetTotalAtoms(), 3u);
  EXPECT_EQ(std::string(view->filePath), Path("water.xyz"));
  EXPECT_EQ(std::string(view->dirPath), tmp.string());
  EXPECT_EQ(std::string(view->win_title), "Vorn " + Path("water.xyz"));
  EXPECT_FALSE(DialogShown());

  // The structure is drawn: the middle of the window is no longer background.
  VornDrawScene(view);
  const glm::u8vec3 p = ReadPixel(640, 360);
  EXPECT_FALSE(std::abs(p.r - 18) < 3 && std::abs(p.g - 87) < 3 && std::abs(p.b - 120) < 3);

  // The combo's format is the one read with.
  ChooseFormat("PDB");
  EXPECT_EQ(view->input_format, FileFormat::pdb);
  OpenThroughDialog(Path("formaldehyde.pdb"));
  EXPECT_EQ(view->file_format, FileFormat::pdb);
  EXPECT_EQ(view->GetTotalAtoms(), 4u);
  EXPECT_EQ(std::string(view->win_title), "Vorn " + Path("formaldehyde.pdb"));
  EXPECT_TRUE(view->file_error.empty());
}

TEST_F(AppFiles, FailedOpenKeepsStructureAndSaveTarget) {
  Open("water.xyz");
  const std::vector<dvec3> atoms = view->v_real_xyz;
  const std::string broken_bytes = FileText(Path("broken.xyz"));

  OpenThroughDialog(Path("broken.xyz"));
  EXPECT_EQ(view->v_real_xyz, atoms);
  EXPECT_EQ(view->file_format, FileFormat::xyz);
  EXPECT_EQ(std::string(view->filePath), Path("water.xyz"));
  EXPECT_EQ(std::string(view->win_title), "Vorn " + Path("water.xyz"));
  EXPECT_NE(view->file_error.find("broken.xyz"), std::string::npos) << view->file_error;
  EXPECT_NE(view->file_error.find(view->last_error), std::string::npos);
  EXPECT_FALSE(view->last_error.empty());

  // Neither a folder nor a FIFO reaches a reader (a FIFO would block it).
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  for (const std::string& odd : {tmp.string(), Path("pipe")}) {
    EXPECT_FALSE(view->OpenFile(odd, tmp.string()));
    EXPECT_EQ(view->file_error.rfind("Cannot open " + odd + ": ", 0), 0u) << view->file_error;
    EXPECT_EQ(view->v_real_xyz, atoms);
    EXPECT_EQ(std::string(view->filePath), Path("water.xyz"));
  }
  // A file that is not there: named once, with the reason.
  EXPECT_FALSE(view->OpenFile(Path("gone.xyz"), tmp.string()));
  EXPECT_EQ(view->file_error, "Cannot open " + Path("gone.xyz") + ": No such file or directory");

  // The reason fits in the chooser window.
  Frame();
  ImGuiWindow* w = FindWindow(chooser);
  ASSERT_NE(w, nullptr);
  EXPECT_LE(w->ContentSize.y + 2 * ImGui::GetStyle().WindowPadding.y + w->TitleBarHeight(), w->Size.y + 1);

  // Save after an edit writes the structure on screen to its own file only.
  vec3 moved(0.5f, 0.0f, 0.0f);
  ASSERT_TRUE(view->SetNewCoordinates(0, moved));
  ClickOn(chooser, "Save");
  EXPECT_EQ(FileText(Path("broken.xyz")), broken_bytes);
  EXPECT_TRUE(view->is_updated);
  EXPECT_TRUE(view->file_error.empty());
  CModel again;
  ASSERT_TRUE(again.ReadStructureFile(tmp.string(), Path("water.xyz"), FileFormat::xyz)) << again.last_error;
  ASSERT_EQ(again.GetTotalAtoms(), 3u);
  EXPECT_NEAR(again.v_real_xyz[0].x, 0.5, 1e-6);
}

TEST_F(AppFiles, ReloadReadsSameFileWithChosenFormat) {
  Open("water.xyz");
  const std::vector<dvec3> atoms = view->v_real_xyz;

  // Not a VASP file: the structure and its format stay, the reason shows.
  ChooseFormat("VASP");
  ClickOn(chooser, "Reload");
  EXPECT_EQ(view->v_real_xyz, atoms);
  EXPECT_EQ(view->file_format, FileFormat::xyz);
  EXPECT_EQ(view->file_error.rfind("Cannot reload " + Path("water.xyz"), 0), 0u) << view->file_error;

  // A file that is both XYZ and PDB: read as XYZ, reloaded as PDB, which then
  // decides the format of the save. The title stays.
  ChooseFormat("XYZ");
  OpenThroughDialog(Path("xyz_and_pdb.txt"));
  EXPECT_EQ(view->file_format, FileFormat::xyz);
  EXPECT_TRUE(view->file_error.empty());
  ChooseFormat("PDB");
  ClickOn(chooser, "Reload");
  EXPECT_EQ(view->file_format, FileFormat::pdb);
  EXPECT_EQ(view->GetTotalAtoms(), 2u);
  EXPECT_EQ(std::string(view->win_title), "Vorn " + Path("xyz_and_pdb.txt"));
  vec3 moved(0.0f, 0.5f, 0.0f);
  ASSERT_TRUE(view->SetNewCoordinates(1, moved));
  ClickOn(chooser, "Save");
  const std::string saved = FileText(Path("xyz_and_pdb.txt"));
  // The moved atom went out as a PDB atom record.
  const size_t moved_at = saved.find("   0.000   0.500   0.000");
  ASSERT_NE(moved_at, std::string::npos) << saved;
  EXPECT_EQ(saved.compare(saved.rfind('\n', moved_at) + 1, 4, "ATOM"), 0) << saved;
}

TEST_F(AppFiles, SaveInertUntilEditAndFailureShown) {
  Open("water.xyz");
  const std::string original = FileText(Path("water.xyz"));
  EXPECT_TRUE(view->is_updated);
  ClickOn(chooser, "Save");
  EXPECT_EQ(FileText(Path("water.xyz")), original);

  vec3 moved(0.25f, 0.0f, 0.0f);
  ASSERT_TRUE(view->SetNewCoordinates(1, moved));
  EXPECT_FALSE(view->is_updated);
  ClickOn(chooser, "Save");
  EXPECT_NE(FileText(Path("water.xyz")), original);
  EXPECT_TRUE(view->is_updated);
  EXPECT_EQ(std::string(view->win_title), "Vorn " + Path("water.xyz"));

  // The folder vanished: the save fails and says so.
  ASSERT_TRUE(view->SetNewCoordinates(1, moved));
  fs::remove_all(tmp);
  ClickOn(chooser, "Save");
  EXPECT_EQ(view->file_error.rfind("Cannot save " + Path("water.xyz"), 0), 0u) << view->file_error;
  EXPECT_FALSE(view->is_updated);
}

TEST_F(AppFiles, LongPathTitleCutAtCharacterBoundary) {
  // Folder names of two-byte characters put a character across byte 255 of
  // the title for one of the two offsets.
  std::string accents;
  for (int i = 0; i < 20; i++) accents += "\xC3\xA9";  // e acute, two bytes
  for (const char* pad : {"b", "bb"}) {
    fs::path dir = tmp / pad;
    while (dir.string().size() < 300) dir /= accents;
    fs::create_directories(dir);
    fs::copy_file(Path("water.xyz"), dir / "water.xyz", fs::copy_options::overwrite_existing);
    const std::string full = (dir / "water.xyz").string();
    ASSERT_TRUE(view->OpenFile(full, dir.string())) << view->file_error;
    const std::string title = view->win_title;
    EXPECT_GE(title.size(), 254u);
    EXPECT_LE(title.size(), 255u);
    EXPECT_EQ(("Vorn " + full).compare(0, title.size(), title), 0);
    EXPECT_NE(static_cast<unsigned char>(title.back()), 0xC3u) << "title ends inside a character";
    EXPECT_EQ(std::string(view->filePath), full);  // the path itself is whole
  }
}

TEST_F(AppFiles, NameNotInUtf8IsShownSpeltOutAndKeptForSaving) {
  const std::string name = Path("caf\xe9.xyz");  // Latin-1 e acute
  fs::copy_file(Path("water.xyz"), name);
  ASSERT_TRUE(view->OpenFile(name, tmp.string())) << view->file_error;
  EXPECT_EQ(std::string(view->win_title), "Vorn " + Path("caf\\xe9.xyz"));
  EXPECT_EQ(std::string(view->filePath), name);  // the bytes themselves
  ASSERT_TRUE(view->SaveCurrentFile(false)) << view->file_error;
  EXPECT_TRUE(fs::exists(name));
  EXPECT_FALSE(fs::exists(Path("caf\\xe9.xyz")));
}

TEST_F(AppFiles, StartupVariablesOpenFileWithFormat) {
  struct Case {
    const char* file;
    const char* format;
    const char* images;
    bool ok;
  } cases[] = {
      {"NaCl_POSCAR", "1", "2,2,1", true},  {"water.xyz", "7", "", false},  // no such format
      {"water.xyz", "0x", "", false},                                       // not a number
      {"broken.xyz", "0", "", false},                                       // unreadable file
      {"NaCl_POSCAR", "1", "2,2", false},                                   // two counts
      {"NaCl_POSCAR", "1", "0,1,1", false},                                 // a count below one
  };
  for (const Case& c : cases) {
    const std::string before = view->filePath;
    setenv("VORN_OPEN", Path(c.file).c_str(), 1);
    setenv("VORN_FORMAT", c.format, 1);
    setenv("VORN_IMAGES", c.images, 1);
    EXPECT_EQ(VornOpenFromEnvironment(window, view), c.ok) << c.file << " " << c.format << " " << c.images;
    if (c.ok) {
      EXPECT_EQ(std::string(view->filePath), Path(c.file));
      EXPECT_EQ(view->v_pbc, ivec3(2, 2, 1));
      EXPECT_TRUE(view->is_updated) << "images shown at start are not an edit";
    } else if (std::string(c.images).empty()) {
      EXPECT_EQ(std::string(view->filePath), before);
    }
  }
  unsetenv("VORN_OPEN");
  unsetenv("VORN_FORMAT");
  unsetenv("VORN_IMAGES");
  EXPECT_TRUE(view->is_periodic);
  EXPECT_TRUE(view->is_box_visible);
  EXPECT_EQ(view->GetTotalAtoms(), 8u);
}

TEST_F(AppFiles, EmptyFramebufferSkipsScene) {
  Open("water.xyz");
  view->target_width = 0.0f;
  view->display_w = 0;
  view->display_h = 720;
  VornDrawScene(view);
  EXPECT_EQ(view->target_width, 0.0f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  view->display_w = 1280;
  VornDrawScene(view);
  EXPECT_GT(view->target_width, 0.0f);
}

TEST_F(AppFiles, ShutdownReleasesGlObjectsWhileContextLives) {
  view->input_format = FileFormat::vasp;
  Open("NaCl_POSCAR");  // periodic: the cell box has its own buffers
  std::vector<GLuint> arrays, buffers;
  for (GlVertexArray* a : {&view->VAOM, &view->VAOB, &view->VAOC, &view->VAOA, &view->VAOT, &view->labels.VAOF})
    if (a->get() != 0) arrays.push_back(a->get());
  for (GlBuffer* b : {&view->VBOM, &view->VBOB, &view->VBOC, &view->VBOA, &view->VBOT, &view->labels.VBOF})
    if (b->get() != 0) buffers.push_back(b->get());
  ASSERT_FALSE(arrays.empty());
  for (GLuint a : arrays) EXPECT_TRUE(glIsVertexArray(a));

  VornShutdownToolkit(view);
  toolkit_up = false;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  for (GLuint a : arrays) EXPECT_FALSE(glIsVertexArray(a));
  for (GLuint b : buffers) EXPECT_FALSE(glIsBuffer(b));
}

TEST_F(AppFiles, UnsavedEditsAskBeforeOpenReloadAndClose) {
  const char* const title = "Unsaved edits";
  Open("water.xyz");
  const std::string original = FileText(Path("water.xyz"));
  view->DeleteAtom(2);
  ASSERT_TRUE(view->HasUnsavedEdits());

  // Cancel keeps everything; Discard opens the other file; the file on disk
  // is never written.
  view->RequestOpen(Path("methane.xyz"), tmp.string());
  Frame();
  EXPECT_EQ(view->pending, CImguiVorn::Pending::open);
  // While the question is open, keys change nothing under it.
  for (int i : {0, 1}) view->PickAtom(i, true, false);
  Key(GLFW_KEY_DELETE);
  Key(GLFW_KEY_B);
  EXPECT_EQ(view->GetTotalAtoms(), 2u);
  EXPECT_FALSE(view->is_show_bond);
  ClickOn(title, "Cancel");
  EXPECT_EQ(view->pending, CImguiVorn::Pending::none);
  EXPECT_EQ(view->GetTotalAtoms(), 2u);
  view->RequestOpen(Path("methane.xyz"), tmp.string());
  Frame();
  ClickOn(title, "Discard");
  EXPECT_EQ(std::string(view->filePath), Path("methane.xyz"));
  EXPECT_EQ(view->GetTotalAtoms(), 5u);
  EXPECT_EQ(FileText(Path("water.xyz")), original);

  // Save writes the edits, then reloads.
  view->DeleteAtom(0);
  view->RequestReload();
  Frame();
  EXPECT_EQ(view->pending, CImguiVorn::Pending::reload);
  ClickOn(title, "Save");
  EXPECT_EQ(view->GetTotalAtoms(), 4u);
  EXPECT_TRUE(view->is_updated);

  // Nothing to lose: the window may close at once. With edits it waits for
  // the answer, and closes on Discard.
  EXPECT_TRUE(view->RequestQuit());
  view->DeleteAtom(0);
  EXPECT_FALSE(view->RequestQuit());
  Frame();
  EXPECT_FALSE(glfwWindowShouldClose(window));
  ClickOn(title, "Discard");
  EXPECT_TRUE(glfwWindowShouldClose(window));
  EXPECT_TRUE(view->RequestQuit());
  glfwSetWindowShouldClose(window, GLFW_FALSE);
}

TEST_F(AppFiles, SaveWithImagesAsksWhetherToWriteTheSupercell) {
  const char* const title = "Save periodic images?";
  view->input_format = FileFormat::vasp;
  Open("NaCl_POSCAR");
  view->SetPbcImages(2, 2, 1);
  EXPECT_TRUE(view->is_updated) << "images alone are no edit to save";
  vec3 moved(0.1f, 0.0f, 0.0f);
  ASSERT_TRUE(view->SetNewCoordinates(0, moved));

  struct Case {
    const char* button;
    unsigned int atoms_in_file;
  } cases[] = {{"Structure only (8 atoms)", 8}, {"Supercell (32 atoms)", 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    view->is_updated = false;
    ClickOn(chooser, "Save");
    EXPECT_EQ(view->pending, CImguiVorn::Pending::save);
    ClickOn(title, c.button);
    EXPECT_TRUE(view->is_updated) << view->file_error;
    CModel back;
    ASSERT_TRUE(back.ReadStructureFile(tmp.string(), Path("NaCl_POSCAR"), FileFormat::vasp));
    EXPECT_EQ(back.GetTotalAtoms(), c.atoms_in_file);
  }
  // PDB is written without images: nothing to ask, the structure once.
  view->RequestSaveAs(Path("NaCl.pdb"), FileFormat::automatic);
  EXPECT_EQ(view->pending, CImguiVorn::Pending::none);
  EXPECT_TRUE(view->file_error.empty()) << view->file_error;
  CModel pdb;
  ASSERT_TRUE(pdb.ReadStructureFile(tmp.string(), Path("NaCl.pdb"), FileFormat::pdb));
  EXPECT_EQ(pdb.GetTotalAtoms(), 8u);

  // Opening another file starts with one image.
  view->input_format = FileFormat::xyz;
  Open("water.xyz");
  EXPECT_EQ(view->v_pbc, ivec3(1, 1, 1));
}
