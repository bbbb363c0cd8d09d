// Save Image: the size the user may ask for, the picture written as PNG with
// the background or transparent, Ctrl+P opening its dialog, and failures that
// leave no file behind and the window as it was.
#include <unistd.h>  // for getpid

#include <filesystem>
#include <fstream>
#include <memory>

#include <stb/stb_image.h>  // compiled into libstb

#include "picture_file.h"
#include "structure_app.h"

namespace fs = std::filesystem;

namespace {

const std::string pick_dir = std::string(VORN_TEST_DATA) + "/pick/";

struct Picture {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};

bool LoadPng(const fs::path& path, Picture& p) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int channels = 0;
  unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &p.w, &p.h, &channels, 4);
  if (!data) return false;
  p.rgba.assign(data, data + static_cast<size_t>(p.w) * p.h * 4);
  stbi_image_free(data);
  return true;
}

TEST(PictureSize, OnlyPositiveSizesWithinTheBoundRead) {
  const struct {
    const char* text;
    bool ok;
    int w, h;
  } cases[] = {{"1920x1080", true, 1920, 1080},
               {"8192X8192", true, 8192, 8192},
               {"1,1", true, 1, 1},
               {"0x5", false, 0, 0},
               {"-3x4", false, 0, 0},
               {"abcx4", false, 0, 0},
               {"8193x10", false, 0, 0},
               {"10x8193", false, 0, 0},
               {"", false, 0, 0},
               {"1280", false, 0, 0},
               {"12x", false, 0, 0},
               {"1e3x5", false, 0, 0},
               {"99999999999999x1", false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int w = 0, h = 0;
    std::string why;
    EXPECT_EQ(ParsePictureSize(c.text, w, h, why), c.ok) << why;
    if (c.ok) {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
}

class PictureTest : public StructureAppTest {
protected:
  fs::path tmp;
  void SetUp() override {
    StructureAppTest::SetUp();
    tmp = fs::temp_directory_path() / ("vorn_picture_" + std::to_string(getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    Open(pick_dir, "row.xyz");
  }
  void TearDown() override {
    StructureAppTest::TearDown();
    fs::remove_all(tmp);
  }
};

TEST_F(PictureTest, SceneIsWrittenAtTheSizeAskedWithItsBackground) {
  view->SetClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  view->picture_width = 320;
  view->picture_height = 200;
  const int window_w = view->view_width;
  ASSERT_TRUE(view->SaveImage(PicturePath((tmp / "row").string()))) << view->file_error;
  Picture p;
  ASSERT_TRUE(LoadPng(tmp / "row.png", p)) << "\".png\" is added to the name";
  EXPECT_EQ(p.w, 320);
  EXPECT_EQ(p.h, 200);
  EXPECT_EQ(p.At(0, 0)[0], 255);  // background in the corner, opaque
  EXPECT_EQ(p.At(0, 0)[3], 255);
  // The row of atoms across the middle, not the background.
  int atom_x = -1;
  for (int x = 0; x < p.w && atom_x < 0; ++x)
    if (p.At(x, 100)[1] > 0) atom_x = x;
  ASSERT_GE(atom_x, 0) << "no atom drawn";
  EXPECT_NE(view->file_note.find("320 x 200"), std::string::npos);
  EXPECT_EQ(view->view_width, window_w) << "the window's view is left as it was";

  view->is_picture_transparent = true;
  ASSERT_TRUE(view->SaveImage((tmp / "clear.png").string()));
  ASSERT_TRUE(LoadPng(tmp / "clear.png", p));
  EXPECT_EQ(p.At(0, 0)[3], 0);
  EXPECT_EQ(p.At(atom_x, 100)[3], 255);
  Frame();  // the window still draws
}

TEST_F(PictureTest, FailuresLeaveNothingBehind) {
  std::ofstream(tmp / "file") << "not a folder";
  const struct {
    std::string path;
    int w, h;
  } cases[] = {{(tmp / "file" / "x.png").string(), 100, 100},
               {(tmp / "none" / "x.png").string(), 100, 100},
               {(tmp / "big.png").string(), 9000, 100},
               {(tmp / "zero.png").string(), 0, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    view->picture_width = c.w;
    view->picture_height = c.h;
    EXPECT_FALSE(view->SaveImage(c.path));
    EXPECT_NE(view->file_error.find("Cannot save image"), std::string::npos) << view->file_error;
  }
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(tmp)) files += e.path().filename() != "file";
  EXPECT_EQ(files, 0u) << "no picture or temporary file";
}

TEST_F(PictureTest, CtrlPOpensTheDialogWithTheWindowSize) {
  view->show_file_chooser = false;
  ctrl = true;
  Key(GLFW_KEY_P);
  ctrl = false;
  EXPECT_TRUE(view->show_file_chooser);
  ImVec2 field;
  EXPECT_TRUE(Locate("Save Image##vornimagedialog", "##path", field));
  EXPECT_EQ(view->picture_width, view->display_w);
  EXPECT_EQ(view->picture_height, view->display_h);
}

}  // namespace

TEST_F(PictureTest, HighQualityIsTracedAtTheSizeAsked) {
  view->SetClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  view->picture_width = 160;
  view->picture_height = 100;
  view->is_picture_high = true;
  view->picture_samples = 2;
  ASSERT_TRUE(view->SaveImage((tmp / "traced.png").string())) << view->file_error;
  // Traced while the window goes on, and written when done.
  for (int k = 0; k < 500 && !view->traced_image_path.empty(); ++k) Frame();
  EXPECT_TRUE(view->traced_image_path.empty());
  EXPECT_NE(view->file_note.find("ray traced"), std::string::npos) << view->file_error;
  Picture p;
  ASSERT_TRUE(LoadPng(tmp / "traced.png", p));
  EXPECT_EQ(p.w, 160);
  EXPECT_EQ(p.h, 100);
  EXPECT_EQ(p.At(0, 0)[0], 255);
  int drawn = 0;
  for (int x = 0; x < p.w; ++x) drawn += p.At(x, 50)[1] > 0;
  EXPECT_GT(drawn, 10) << "no atom traced";
  Frame();  // the window still draws, with OpenGL
  EXPECT_FALSE(view->is_traced_frame);
  // Cancelled while it is traced: nothing written, and said so.
  view->picture_width = 4000;
  view->picture_height = 3000;
  view->picture_samples = 64;
  ASSERT_TRUE(view->SaveImage((tmp / "cancelled.png").string())) << view->file_error;
  view->traced.CancelPicture();
  for (int k = 0; k < 50 && !view->traced_image_path.empty(); ++k) Frame();
  EXPECT_NE(view->file_error.find("cancelled"), std::string::npos) << view->file_error;
  EXPECT_FALSE(fs::exists(tmp / "cancelled.png"));
}

TEST_F(PictureTest, FilmsAreMadeAPictureAFrameAndCancelLeavesNothing) {
  view->picture_width = 96;
  view->picture_height = 64;
  view->film.turn = 30.0f;  // one picture every 3 degrees: ten
  view->film.frames = false;
  const mat4 turn = view->track.Model;
  ASSERT_TRUE(view->StartFilm((tmp / "turn.mp4").string())) << view->file_error;
  ASSERT_NE(view->film.writer, nullptr);
  for (int k = 0; k < 50 && view->film.writer; ++k) Frame();
  EXPECT_EQ(view->film.writer, nullptr);
  EXPECT_NE(view->file_note.find("Film saved"), std::string::npos) << view->file_error;
  EXPECT_NE(view->file_note.find("10 pictures"), std::string::npos) << view->file_note;
  EXPECT_GT(fs::file_size(tmp / "turn.mp4"), 0u);
  EXPECT_EQ(view->track.Model, turn) << "the view is put back";

  // High quality: traced picture by picture while the window goes on.
  view->is_picture_high = true;
  view->film.turn = 15.0f;
  ASSERT_TRUE(view->StartFilm((tmp / "traced.mp4").string())) << view->file_error;
  for (int k = 0; k < 2000 && view->film.writer; ++k) Frame();
  EXPECT_NE(view->file_note.find("5 pictures"), std::string::npos) << view->file_error;
  view->is_picture_high = false;
  view->film.turn = 30.0f;

  // Cancelled halfway: no film, nor its temporary file.
  ASSERT_TRUE(view->StartFilm((tmp / "cancelled.mp4").string()));
  Frames(3);
  view->EndFilm(false, "");
  EXPECT_NE(view->file_error.find("cancelled"), std::string::npos);
  // And refused at once: a folder that is not there, one picture only.
  EXPECT_FALSE(view->StartFilm((tmp / "none" / "x.mp4").string()));
  EXPECT_NE(view->file_error.find("Cannot save film"), std::string::npos);
  view->film.turn = 0.0f;
  EXPECT_FALSE(view->StartFilm((tmp / "still.mp4").string()));
  EXPECT_NE(view->file_error.find("one picture"), std::string::npos);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(tmp))
    files += e.path().filename() != "turn.mp4" && e.path().filename() != "traced.mp4";
  EXPECT_EQ(files, 0u);
}
