// The file dialog: folder listing and path helpers, and the dialog window
// driven through a toolkit context without any back-end or GL.
#include <sys/stat.h>  // for mkfifo
#include <unistd.h>    // for getpid

#include <cstdlib>
#include <cstring>  // for memset
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_dialog.h"
#include "imgui_probe.h"

namespace fs = std::filesystem;

namespace {

const char dialog_window[] = "Open File##vornfiledialog";
const int key_enter = 257;

std::vector<std::string> Names(const std::vector<vornfs::Entry>& entries) {
  std::vector<std::string> r;
  for (const auto& e : entries) r.push_back(e.name + (e.is_dir ? "/" : ""));
  return r;
}

void Touch(const fs::path& p) { std::ofstream(p) << "x\n"; }

}  // namespace

class FolderTest : public ::testing::Test {
protected:
  fs::path tmp;
  void SetUp() override {
    tmp = fs::temp_directory_path() / ("vorn_fd_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(tmp);
    fs::create_directories(tmp);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }
};

TEST_F(FolderTest, ListsFoldersFirstSortedWithoutCase) {
  for (const char* f : {"b.xyz", "A.pdb", "c", ".hidden"}) Touch(tmp / f);
  for (const char* d : {"zdir", "Adir", ".hdir"}) fs::create_directory(tmp / d);
  fs::create_directory_symlink(tmp / "zdir", tmp / "link");
  fs::create_symlink(tmp / "gone", tmp / "dangling");

  std::vector<vornfs::Entry> out;
  std::string error;
  ASSERT_TRUE(vornfs::ListFolder(tmp.string(), false, out, error)) << error;
  EXPECT_EQ(Names(out), (std::vector<std::string>{"Adir/", "link/", "zdir/", "A.pdb", "b.xyz", "c", "dangling"}));

  ASSERT_TRUE(vornfs::ListFolder(tmp.string(), true, out, error));
  EXPECT_EQ(Names(out), (std::vector<std::string>{".hdir/", "Adir/", "link/", "zdir/", ".hidden", "A.pdb", "b.xyz", "c",
                                                  "dangling"}));

  // A folder that cannot be listed leaves the old list and says why.
  for (const fs::path& bad : {tmp / "missing", tmp / "c"}) {
    EXPECT_FALSE(vornfs::ListFolder(bad.string(), false, out, error));
    EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
    EXPECT_EQ(out.size(), 9u);
  }
}

TEST(PathHelpers, ResolveTypedPaths) {
  setenv("HOME", "/home/tester", 1);
  struct Case {
    const char* typed;
    const char* current;
    const char* want;
  } cases[] = {
      {"~", "/x", "/home/tester"},
      {"~/a/../b/", "/x", "/home/tester/b"},
      {"~user", "/cur", "/cur/~user"},  // only "~" alone or "~/" means home
      {"rel/f.xyz", "/cur", "/cur/rel/f.xyz"},
      {"/a//b/./c/", "/cur", "/a/b/c"},
      {"../../..", "/a", "/"},
      {"  /a/f.pdb \n", "/cur", "/a/f.pdb"},
      {"", "/cur", "/cur"},
      {"/", "/cur", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(vornfs::ResolvePath(c.typed, c.current), c.want) << c.typed;

  EXPECT_EQ(vornfs::ParentFolder("/a/b/f.xyz"), "/a/b");
  EXPECT_EQ(vornfs::ParentFolder("/f.xyz"), "/");
  EXPECT_EQ(vornfs::ParentFolder("/"), "/");
}

TEST(PathHelpers, CopyPathNeverOverruns) {
  static char buf[vornfs::path_capacity + 8];
  std::memset(buf, '#', sizeof(buf));
  const std::string fits(vornfs::path_capacity - 1, 'a');
  ASSERT_TRUE(vornfs::CopyPath(buf, vornfs::path_capacity, fits));
  EXPECT_EQ(std::string(buf), fits);
  EXPECT_EQ(buf[vornfs::path_capacity], '#');

  const std::string too_long(vornfs::path_capacity, 'b');
  EXPECT_FALSE(vornfs::CopyPath(buf, vornfs::path_capacity, too_long));
  EXPECT_EQ(std::string(buf), fits);  // untouched
  EXPECT_FALSE(vornfs::CopyPath(buf, 0, ""));
}

TEST(PathHelpers, FiltersAndFolderNames) {
  struct Match {
    const char* name;
    const char* filter;
    const char* extensions;
    bool want;
  } matches[] = {
      {"Caffeine.XYZ", "", nullptr, true},
      {"Caffeine.XYZ", "feine.x", nullptr, true},
      {"Caffeine.XYZ", "pdb", nullptr, false},
      {"Caffeine.XYZ", "", ".xyz;.pdb", true},
      {"1ubq.pdb", "", ".xyz, .pdb", true},
      {"POSCAR", "", ".xyz;.pdb", false},
      {"xyz", "", ".xyz", false},
      {"a.xyz", "", " ; ", true},  // no extension given at all
  };
  for (const Match& m : matches)
    EXPECT_EQ(vornfs::MatchesFilter(m.name, m.filter) && vornfs::MatchesExtensions(m.name, m.extensions), m.want)
        << m.name << " / " << m.filter << " / " << (m.extensions ? m.extensions : "null");

  for (const char* ok : {"new", "My Data", "a.b", "\xC3\xA9t\xC3\xA9"})
    EXPECT_TRUE(vornfs::IsValidFolderName(ok)) << ok;
  for (const char* bad : {"", ".", "..", "a/b", "/", "tab\there", "nl\n"})
    EXPECT_FALSE(vornfs::IsValidFolderName(bad)) << bad;
}

// The dialog in a toolkit context of its own, driven frame by frame.
class DialogTest : public FolderTest {
protected:
  ImGuiContext* ctx = nullptr;
  CFileDialog dlg;
  bool trigger = false;
  std::string directory;
  const char* result = "";

  void SetUp() override {
    FolderTest::SetUp();
    for (const char* f : {"water.xyz", "1ubq.pdb", "POSCAR"}) Touch(tmp / f);
    fs::create_directory(tmp / "sub");
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.MouseDoubleClickTime = 10.0f;
    io.KeyMap[ImGuiKey_Enter] = key_enter;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    directory = (tmp / "water.xyz").string();
  }
  void TearDown() override {
    ImGui::DestroyContext(ctx);
    FolderTest::TearDown();
  }

  void Draw() {
    result = dlg.chooseFileDialog(trigger, directory.c_str(), nullptr, nullptr, ImVec2(-1, -1), ImVec2(-1, -1), 0.875f);
  }
  // One frame with the pointer at `p`, the left button as given.
  std::string Frame(ImVec2 p = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false, const char* text = nullptr,
                    bool enter = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = p;
    io.MouseDown[0] = down;
    io.KeysDown[key_enter] = enter;
    if (text) io.AddInputCharactersUTF8(text);
    ImGui::NewFrame();
    Draw();
    trigger = false;
    ImGui::EndFrame();
    return result;
  }
  ImVec2 Find(const char* label) {
    ImVec2 c(-1, -1);
    EXPECT_TRUE(probe::Locate(ImGui::FindWindowByName(dialog_window), label, c, [this] { Draw(); })) << label;
    return c;
  }
  void Click(ImVec2 p) {
    Frame(p);
    Frame(p, true);
    Frame(p);
  }
  // Clicks the field, types `text` over its content and presses Enter; the
  // result of the Enter frame.
  std::string TypeInto(const char* field, const std::string& text) {
    const ImVec2 c = Find(field);
    Click(c);
    Frame(c, false, text.c_str());
    const std::string r = Frame(c, false, nullptr, true);
    Frame(c);
    return r;
  }
  void Open() {
    trigger = true;
    Frame();
    Frame();
  }
};

TEST_F(DialogTest, OpensAtFileFolderAndConfirmsTypedFileOnce) {
  Open();
  ASSERT_TRUE(dlg.IsOpen());
  EXPECT_EQ(dlg.CurrentFolder(), tmp.string());
  EXPECT_EQ(Names(dlg.Entries()), (std::vector<std::string>{"sub/", "1ubq.pdb", "POSCAR", "water.xyz"}));
  EXPECT_STREQ(dlg.getChosenPath(), "");

  // A path that is not there: a message, still open, nothing chosen.
  EXPECT_EQ(TypeInto("##path", "nothing.xyz"), "");
  EXPECT_TRUE(dlg.IsOpen());
  EXPECT_EQ(dlg.Message(), "No such file or folder: " + (tmp / "nothing.xyz").string());
  EXPECT_STREQ(dlg.getChosenPath(), "");

  // A FIFO would leave the reader waiting: refused.
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(TypeInto("##path", "pipe"), "");
  EXPECT_TRUE(dlg.IsOpen());
  EXPECT_EQ(dlg.Message(), "Not a regular file: " + (tmp / "pipe").string());

  // A folder is entered; a file relative to it is confirmed on that frame only.
  EXPECT_EQ(TypeInto("##path", "sub"), "");
  EXPECT_EQ(dlg.CurrentFolder(), (tmp / "sub").string());
  EXPECT_TRUE(dlg.Message().empty());
  EXPECT_EQ(TypeInto("##path", "../POSCAR"), (tmp / "POSCAR").string());
  EXPECT_FALSE(dlg.IsOpen());
  EXPECT_EQ(Frame(), "");
  EXPECT_EQ(std::string(dlg.getChosenPath()), (tmp / "POSCAR").string());
  EXPECT_EQ(std::string(dlg.getLastDirectory()), tmp.string());
}

TEST_F(DialogTest, CancelChoosesNothingAndKeepsLastChoice) {
  Open();
  EXPECT_EQ(TypeInto("##path", "water.xyz"), (tmp / "water.xyz").string());
  Open();
  Click(Find("Cancel"));
  EXPECT_FALSE(dlg.IsOpen());
  EXPECT_EQ(Frame(), "");
  EXPECT_EQ(std::string(dlg.getChosenPath()), (tmp / "water.xyz").string());
}

TEST_F(DialogTest, CreatesFoldersAndRefusesBadNames) {
  Open();
  TypeInto("##newfolder", "made");
  EXPECT_TRUE(fs::is_directory(tmp / "made"));
  EXPECT_EQ(dlg.CurrentFolder(), (tmp / "made").string());

  Click(Find("Up"));
  EXPECT_EQ(dlg.CurrentFolder(), tmp.string());
  for (const char* bad : {"a/b", ".."}) {
    TypeInto("##newfolder", bad);
    EXPECT_EQ(dlg.Message(), std::string("Not a folder name: \"") + bad + "\"");
    EXPECT_EQ(dlg.CurrentFolder(), tmp.string());
  }
  EXPECT_FALSE(fs::exists(tmp / "a"));
  TypeInto("##newfolder", "sub");
  EXPECT_EQ(dlg.Message(), "Already exists: " + (tmp / "sub").string());
}

TEST_F(DialogTest, FilterHidesFilesNotFolders) {
  Open();
  const ImVec2 field = Find("Filter");
  Click(field);
  Frame(field, false, "PDB");
  Frame(ImVec2(-FLT_MAX, -FLT_MAX));
  ImGuiWindow* list = probe::FindChild(ImGui::FindWindowByName(dialog_window), "entries");
  ASSERT_NE(list, nullptr);
  // Entries are pushed by their index in the listing: sub/, 1ubq.pdb, POSCAR, water.xyz.
  auto shown = [&](const char* label, int index) {
    ImVec2 c;
    return probe::Locate(
        list, label, c, [this] { Draw(); }, index);
  };
  EXPECT_TRUE(shown("[sub]", 0));
  EXPECT_TRUE(shown("1ubq.pdb", 1));
  EXPECT_FALSE(shown("water.xyz", 3));
  // A single click puts the file's path in the path field for OK.
  ImVec2 c;
  ASSERT_TRUE(probe::Locate(
      list, "1ubq.pdb", c, [this] { Draw(); }, 1));
  Click(c);
  const ImVec2 ok = Find("OK");
  Frame(ok);
  EXPECT_EQ(Frame(ok, true), "");
  EXPECT_EQ(Frame(ok), (tmp / "1ubq.pdb").string());
}
