// Save As (the chooser's button and Ctrl+Shift+S), the question before
// another file is replaced, files dropped on the window, and the Input
// Format combo's Auto entry remembered across starts. Runs under an X
// display (xvfb-run).
#include <unistd.h>  // for getpid

#include <filesystem>
#include <fstream>

#include "app_harness.h"
#include "cformat.h"

namespace fs = std::filesystem;

namespace {

const char chooser[] = "Choose File (ctrl+f)";
const char save_dialog[] = "Save As##vornsavedialog";

std::string Text(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

class SaveAsTest : public AppTest {
protected:
  fs::path tmp;

  void SetUp() override {
    AppTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    tmp = fs::temp_directory_path() / ("vorn_save_as_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    fs::copy_file(std::string(VORN_TEST_DATA) + "/xyz/water.xyz", tmp / "water.xyz");
    fs::copy_file(std::string(VORN_TEST_DATA) + "/cif/rutile_symmetrized.cif", tmp / "rutile.cif");
  }

  void TearDown() override {
    AppTest::TearDown();
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }

  std::string Path(const char* name) const { return (tmp / name).string(); }

  // Ctrl+Shift+S, the name typed over the one offered, Enter.
  void SaveAsThroughKeys(const std::string& path) {
    held_keys.insert(GLFW_KEY_S);
    VornQueueKey(GLFW_KEY_S, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    Frame();
    held_keys.erase(GLFW_KEY_S);
    Frame();
    ImVec2 field;
    ASSERT_TRUE(Locate(save_dialog, "##path", field)) << "Ctrl+Shift+S shows the Save As dialog";
    Click(field);
    Type(path);
    Key(GLFW_KEY_ENTER);
  }

  void ChooseIn(const char* window_name, const char* combo, const char* entry) {
    ClickOn(window_name, combo);
    ImVec2 item;
    ImGuiWindow* list = FindWindow("##Combo_00");
    ASSERT_TRUE(list);
    ASSERT_TRUE(Locate(list, entry, item)) << entry;
    Click(item);
  }
};

TEST_F(SaveAsTest, WritesTheFormatOfTheNameAndBecomesTheCurrentFile) {
  ASSERT_TRUE(view->OpenFile(Path("rutile.cif"), tmp.string())) << view->file_error;
  EXPECT_EQ(view->file_format, FileFormat::cif);
  SaveAsThroughKeys(Path("rutile.xyz"));
  ASSERT_TRUE(view->file_error.empty()) << view->file_error;
  EXPECT_EQ(std::string(view->filePath), Path("rutile.xyz"));
  EXPECT_EQ(std::string(view->win_title), "Vorn " + Path("rutile.xyz"));
  EXPECT_EQ(view->file_format, FileFormat::xyz);
  EXPECT_NE(Text(tmp / "rutile.xyz").find("Lattice=\""), std::string::npos) << "periodic: the cell goes along";

  // The combo's format wins over the name; Save then writes that format.
  ClickOn(chooser, "Save As");
  Frame();
  ChooseIn(save_dialog, "Format", "PDB");
  ImVec2 field;
  ASSERT_TRUE(Locate(save_dialog, "##path", field));
  Click(field);
  Type(Path("rutile.model"));
  Key(GLFW_KEY_ENTER);
  ASSERT_TRUE(view->file_error.empty()) << view->file_error;
  EXPECT_NE(Text(tmp / "rutile.model").find("CRYST1    4.594    4.594    2.959"), std::string::npos);
  vec3 p = vec3(view->v_real_xyz[0]) + vec3(0.5f);
  ASSERT_TRUE(view->SetNewCoordinates(0, p));
  ClickOn(chooser, "Save");
  Frame();
  CModel back;
  ASSERT_TRUE(back.ReadStructureFile(tmp.string(), Path("rutile.model"), FileFormat::pdb)) << back.last_error;
  EXPECT_LT(glm::length(back.v_real_xyz[0] - dvec3(p)), 1e-3);
}

TEST_F(SaveAsTest, AnotherFileIsReplacedOnlyAfterTheUserAgrees) {
  ASSERT_TRUE(view->OpenFile(Path("water.xyz"), tmp.string())) << view->file_error;
  const std::string before = Text(tmp / "rutile.cif");
  SaveAsThroughKeys(Path("rutile.cif"));
  ASSERT_EQ(view->pending, CImguiVorn::Pending::overwrite);
  Frame();
  ClickOn("Replace file?", "Cancel");
  Frame();
  EXPECT_EQ(Text(tmp / "rutile.cif"), before);
  EXPECT_EQ(std::string(view->filePath), Path("water.xyz"));

  SaveAsThroughKeys(Path("rutile.cif"));
  Frame();
  ClickOn("Replace file?", "Replace");
  Frame();
  EXPECT_TRUE(view->file_error.empty()) << view->file_error;
  EXPECT_EQ(std::string(view->filePath), Path("rutile.cif"));
  CModel back;
  ASSERT_TRUE(back.ReadStructureFile(tmp.string(), Path("rutile.cif"), FileFormat::automatic)) << back.last_error;
  EXPECT_EQ(back.GetTotalAtoms(), 3u);

  // Its own file is no other file: no question.
  SaveAsThroughKeys(Path("rutile.cif"));
  EXPECT_EQ(view->pending, CImguiVorn::Pending::none);
}

TEST_F(SaveAsTest, DroppedFilesOpenTheFirstWithANote) {
  const std::string a = Path("rutile.cif"), b = Path("water.xyz");
  const char* paths[] = {a.c_str(), b.c_str()};
  VornDropFiles(window, view, 2, paths);
  Frame();
  EXPECT_TRUE(view->is_visible);
  EXPECT_EQ(std::string(view->filePath), a);
  EXPECT_EQ(view->GetTotalAtoms(), 6u);
  EXPECT_NE(view->file_note.find("2 files dropped; only the first was opened"), std::string::npos);

  // With unsaved edits the drop asks first, as Open does.
  vec3 p(0.1f, 0.2f, 0.3f);
  ASSERT_TRUE(view->SetNewCoordinates(0, p));
  VornDropFiles(window, view, 1, paths + 1);
  EXPECT_EQ(view->pending, CImguiVorn::Pending::open);
  Frame();
  ClickOn("Unsaved edits", "Discard");
  Frame();
  EXPECT_EQ(std::string(view->filePath), b);
  EXPECT_TRUE(view->file_note.empty());

  // A drop that cannot be read leaves the structure and says why.
  const std::string bad = std::string(VORN_TEST_DATA) + "/bad/cif_no_cell.cif";
  const char* bad_path[] = {bad.c_str()};
  VornDropFiles(window, view, 1, bad_path);
  EXPECT_EQ(std::string(view->filePath), b);
  EXPECT_NE(view->file_error.find("the cell has no _cell_length_a"), std::string::npos) << view->file_error;
}

TEST_F(SaveAsTest, InputFormatStartsAtAutoAndTheChoiceHoldsForTheSessionOnly) {
  EXPECT_EQ(view->input_format, FileFormat::automatic);
  // Auto reads a CIF named .cif and a POSCAR-like file by its first lines.
  ASSERT_TRUE(view->OpenFile(Path("rutile.cif"), tmp.string())) << view->file_error;
  fs::copy_file(std::string(VORN_TEST_DATA) + "/vasp/Mg_hcp.vasp", tmp / "structure");
  ASSERT_TRUE(view->OpenFile(Path("structure"), tmp.string())) << view->file_error;
  EXPECT_EQ(view->file_format, FileFormat::vasp);

  const char* user = std::getenv("USER");
  const std::string saved_user = user ? user : "";
  setenv("USER", "format_user", 1);
  view->settings_root = tmp.string();
  view->ReadSettings();
  ChooseIn(chooser, "Input Format", "CIF");
  EXPECT_EQ(view->input_format, FileFormat::cif);
  view->WriteSettings();

  CImguiVorn second;
  second.settings_root = tmp.string();
  second.ReadSettings();
  EXPECT_EQ(second.input_format, FileFormat::automatic);
  if (user)
    setenv("USER", saved_user.c_str(), 1);
  else
    unsetenv("USER");
}

TEST_F(SaveAsTest, ASuccessfulSaveClearsTheErrorOfAFailedOne) {
  fs::create_directories(tmp / "sub");
  fs::copy_file(tmp / "water.xyz", tmp / "sub" / "water.xyz");
  ASSERT_TRUE(view->OpenFile(Path("sub/water.xyz"), Path("sub"))) << view->file_error;
  view->show_file_chooser = true;
  vec3 moved = vec3(view->v_real_xyz[0]) + vec3(0.25f);
  ASSERT_TRUE(view->SetNewCoordinates(0, moved));
  Frame();
  // The file's folder went away: Save fails and says why.
  fs::remove_all(tmp / "sub");
  ClickOn(chooser, "Save");
  Frame();
  ASSERT_EQ(view->file_error.rfind("Cannot save", 0), 0u) << view->file_error;
  EXPECT_FALSE(view->is_updated);

  fs::create_directories(tmp / "sub");
  ClickOn(chooser, "Save");
  Frame();
  EXPECT_TRUE(view->file_error.empty()) << view->file_error;
  EXPECT_TRUE(view->is_updated);
  EXPECT_TRUE(fs::exists(tmp / "sub" / "water.xyz"));

  // The same after Save As: a folder that went away while its dialog was
  // open, then a name that can be written.
  view->RequestSaveAs(Path("gone/water.xyz"), FileFormat::automatic);
  Frame();
  ASSERT_EQ(view->file_error.rfind("Cannot save", 0), 0u) << view->file_error;
  SaveAsThroughKeys(Path("sub/copy.xyz"));
  Frame();
  EXPECT_TRUE(view->file_error.empty()) << view->file_error;
  EXPECT_EQ(std::string(view->filePath), Path("sub/copy.xyz"));
}
