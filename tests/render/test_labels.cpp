// Atom labels and the axes gizmo on a real GL context: the glyph cache and
// its font search, label texts, where labels land and that they face the
// viewer, and the gizmo's fixed place and size.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "cdisplay.h"
#include "elements.h"
#include "display_fixture.h"
#include "model_atoms.h"

namespace {

using namespace displaytest;

const float half_pi = 1.5707964f;

const std::vector<std::string> system_fonts = {
    "/usr/share/fonts/truetype/roboto/hinted/Roboto-Medium.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
};

bool Exists(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

// The z arrow's blue, told apart from the (also blue) background.
bool IsGizmoBlue(const glm::u8vec3& p) {
  const glm::ivec3 bg(glm::round(glm::vec3(background) * 255.0f));
  return Dominant(p) == 2 && (std::abs(p.r - bg.r) > 8 || std::abs(p.g - bg.g) > 8 || std::abs(p.b - bg.b) > 8);
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

class LabelTest : public DisplayTest {
protected:
  glm::ivec2 ToPixel(const vec3& p) const { return DisplayTest::ToPixel(p, w, h); }
  void Frame() { DisplayTest::Frame(w, h); }

  // The back buffer as rows of pixels, bottom row first.
  std::vector<glm::u8vec3> Pixels() const {
    std::vector<glm::u8vec3> px(static_cast<size_t>(w) * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
  }

  // The frame as it stands, and in `ink` its label ink: the pixels that a
  // frame drawn without the labels has clearly otherwise.
  std::vector<glm::u8vec3> Ink(std::vector<bool>& ink) {
    Frame();
    const std::vector<glm::u8vec3> with = Pixels();
    const bool shown = d->is_show_label;
    d->is_show_label = false;
    Frame();
    const std::vector<glm::u8vec3> without = Pixels();
    d->is_show_label = shown;
    ink.assign(with.size(), false);
    for (size_t i = 0; i < with.size(); ++i) {
      const glm::ivec3 delta = glm::abs(glm::ivec3(with[i]) - glm::ivec3(without[i]));
      ink[i] = std::max({delta.r, delta.g, delta.b}) > 96;
    }
    return with;
  }

  // Bounding box of the label ink within `radius` pixels of `c`.
  Box InkAround(glm::ivec2 c, int radius) {
    std::vector<bool> ink;
    Ink(ink);
    Box b;
    for (int y = std::max(0, c.y - radius); y < std::min(h, c.y + radius); ++y)
      for (int x = std::max(0, c.x - radius); x < std::min(w, c.x + radius); ++x)
        if (ink[static_cast<size_t>(y) * w + x]) {
          b.x0 = std::min(b.x0, x);
          b.y0 = std::min(b.y0, y);
          b.x1 = std::max(b.x1, x);
          b.y1 = std::max(b.y1, y);
        }
    return b;
  }

  int PixelsPerUnit() const { return ToPixel(vec3(1.0f, 0.0f, 0.0f)).x - ToPixel(vec3(0.0f)).x; }

  const int w = window_width, h = window_height;
};

TEST_F(LabelTest, FirstInstalledSystemFontLoadsSilently) {
  const auto first = std::find_if(system_fonts.begin(), system_fonts.end(), Exists);
  if (first == system_fonts.end()) GTEST_SKIP() << "none of the label fonts is installed";
  // Standard output belongs to the command line (vorn render's JSON).
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  d->LoadFont();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  // Every printable code has a glyph; letters have a bitmap and an advance.
  for (int c = 32; c < 127; ++c) {
    ASSERT_EQ(d->labels.Characters.count(static_cast<char>(c)), 1u) << c;
    const glm::vec4 t = d->labels.Characters.at(static_cast<char>(c)).Atlas;
    EXPECT_TRUE(t.x >= 0.0f && t.x <= t.z && t.z <= 1.0f && t.y >= 0.0f && t.y <= t.w && t.w <= 1.0f) << c;
    if (c != ' ') {
      EXPECT_LT(t.x, t.z) << c;
    }
  }
  EXPECT_NE(d->labels.glyph_atlas.get(), 0u);
  const Character& C = d->labels.Characters.at('C');
  EXPECT_GT(C.Size.x, 10);
  EXPECT_GT(C.Size.y, 20);
  EXPECT_LE(C.Size.y, 60);  // 48-pixel glyphs
  EXPECT_GT(C.Advance, 0u);
  EXPECT_EQ(C.Advance % 64, 0u) << "advances come in whole pixels at this size";
}

TEST_F(LabelTest, MissingFontsFallBackThenLabelNothing) {
  const std::string fallback = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  // A file that is there but is no font fails like a missing one.
  const std::vector<std::string> listed = {"/nonexistent/Roboto-Medium.ttf", data_dir + "o_n_pair.xyz",
                                           "/nonexistent/LiberationMono-Regular.ttf"};
  const std::string failed =
      "ERROR::FREETYPE: Failed to load the following fonts\n" + listed[0] + "\n" + listed[1] + "\n" + listed[2] + "\n";
  // The reasons go to standard error; standard output stays empty.
  auto load = [&](const std::vector<std::string>& fallbacks) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    d->LoadFont(listed, fallbacks);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return err;
  };
  if (Exists(fallback)) {
    EXPECT_EQ(load({"/nonexistent/a.ttf", fallback}), failed);
    EXPECT_NE(d->labels.glyph_atlas.get(), 0u);
    EXPECT_GT(d->labels.Characters.at('C').Size.x, 0);
  }

  EXPECT_EQ(load({"/nonexistent/a.ttf"}),
            failed + "ERROR::FREETYPE: No font for the labels; atoms are drawn without them\n");
  EXPECT_TRUE(d->labels.Characters.empty());
  EXPECT_EQ(d->labels.glyph_atlas.get(), 0u);
  EXPECT_NE(d->labels.VAOF.get(), 0u);
  // Labels asked for, none to draw: the atoms still are, and GL stays clean.
  ASSERT_TRUE(Load("o_n_pair.xyz")) << d->last_error;
  d->is_show_label = true;
  d->view_zoom = 0.5f;
  Frame();
  const glm::ivec2 c = ToPixel(d->DrawPosition(0));
  EXPECT_EQ(Dominant(ReadPixel(c.x, c.y)), 0) << Dump(ReadPixel(c.x, c.y));
  EXPECT_TRUE(InkAround(c, 3 * PixelsPerUnit()).empty());
}

TEST_F(LabelTest, LabelTextFollowsSymbolAndIndex) {
  ASSERT_TRUE(Load("c2_bond.xyz")) << d->last_error;
  struct Case {
    bool symbol, index;
    const char* atom0;
    const char* atom1;
  } cases[] = {
      {true, true, "C0", "C1"},
      {true, false, "C", "C"},
      {false, true, "0", "1"},
      {false, false, "0", "1"},  // only drawn when is_show_label says so
  };
  for (const Case& k : cases) {
    d->is_show_symbol = k.symbol;
    d->is_show_index = k.index;
    EXPECT_EQ(d->LabelText(0), k.atom0) << k.symbol << k.index;
    EXPECT_EQ(d->LabelText(1), k.atom1) << k.symbol << k.index;
  }
  // Counted from 0, in decimal, past one digit.
  d->v_atom_index.assign(13, 5);
  d->is_show_symbol = d->is_show_index = true;
  EXPECT_EQ(d->LabelText(12), "C12");
}

TEST_F(LabelTest, LabelsSitOnTheAtomFacingTheViewerAtAnyRotation) {
  ASSERT_TRUE(Load("o_n_pair.xyz")) << d->last_error;
  ASSERT_FALSE(d->labels.Characters.empty()) << "no label font";
  d->is_show_label = d->is_show_symbol = d->is_show_index = true;  // "O0", "N1": wide labels
  d->view_zoom = 0.7f;                                             // both atoms stay on screen at every turn
  Frame();
  const glm::ivec2 c = ToPixel(d->DrawPosition(0));
  const Box flat = InkAround(c, 60);
  ASSERT_FALSE(flat.empty());
  // Centred on the atom, reading across, as high as the font size in
  // pixels (16 by default; digits and capitals are most of that).
  EXPECT_NEAR(flat.x0 + flat.x1, 2 * c.x, 3);
  EXPECT_NEAR(flat.y0 + flat.y1, 2 * c.y, 3);
  EXPECT_GT(flat.width(), flat.height());
  EXPECT_GE(flat.height(), 8);
  EXPECT_LE(flat.height(), 16);

  // A quarter turn about the view axis moves the atom but not the text's
  // orientation; the turn about x that follows the second would lay a
  // turning label flat.
  for (const auto& turn : {std::make_pair(0.0f, half_pi), std::make_pair(half_pi, 0.5f)}) {
    d->SetTrackRotation(turn.first, turn.second);
    Frame();
    const glm::ivec2 c2 = ToPixel(d->DrawPosition(0));
    ASSERT_NE(c2, c);
    const Box turned = InkAround(c2, 60);
    ASSERT_FALSE(turned.empty());
    EXPECT_NEAR(turned.width(), flat.width(), 1);
    EXPECT_NEAR(turned.height(), flat.height(), 1);
    EXPECT_NEAR(turned.x0 - c2.x, flat.x0 - c.x, 1);
  }

  // Twice the size: twice the text, still centred.
  d->SetTrackRotation(0.0f, 0.0f);
  d->SetFont(32.0f);
  Frame();
  const Box big = InkAround(c, 100);
  EXPECT_NEAR(big.height(), 2 * flat.height(), 3);
  EXPECT_NEAR(big.width(), 2 * flat.width(), 4);
  EXPECT_NEAR(big.x0 + big.x1, 2 * c.x, 3);

  d->is_show_label = false;
  Frame();
  EXPECT_TRUE(InkAround(c, 100).empty());
}

TEST_F(LabelTest, TextIsWhiteOverADarkAtomAndBlackOverALightOne) {
  // Iodine (dark purple), sulfur (light yellow), nitrogen (dark blue) and
  // carbon (mid grey, still black text), well apart.
  const std::vector<unsigned int> elements = {52, 15, 6, 5};
  std::vector<dvec3> xyz;
  for (size_t i = 0; i < elements.size(); ++i) xyz.push_back(dvec3(4.0 * static_cast<double>(i), 0.0, 0.0));
  LoadAtoms(*d, xyz, elements);
  ASSERT_FALSE(d->labels.Characters.empty()) << "no label font";
  d->is_show_label = d->is_show_symbol = true;
  d->view_zoom = 1.0f;
  d->SetFont(32.0f);  // enough ink to tell
  const bool white[] = {true, false, true, false};
  // Counts of white and black ink pixels over atom n, within a few pixels
  // of its centre (on the sphere).
  auto count = [&](size_t n, int& light, int& dark) {
    std::vector<bool> ink;
    const std::vector<glm::u8vec3> px = Ink(ink);
    const glm::ivec2 c = ToPixel(d->DrawPosition(n));
    light = dark = 0;
    for (int y = c.y - 8; y <= c.y + 8; ++y)
      for (int x = c.x - 12; x <= c.x + 12; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        if (!ink[i]) continue;
        light += std::min({px[i].r, px[i].g, px[i].b}) > 200;
        dark += std::max({px[i].r, px[i].g, px[i].b}) < 60;
      }
  };
  for (size_t n = 0; n < elements.size(); ++n) {
    SCOPED_TRACE(symbol[elements[n]]);
    int light = 0, dark = 0;
    count(n, light, dark);
    EXPECT_GT(white[n] ? light : dark, 10) << light << " white, " << dark << " black";
    EXPECT_EQ(white[n] ? dark : light, 0) << light << " white, " << dark << " black";
  }
  // Picked, the nitrogen is drawn orange: its text turns black, and back.
  d->PickAtom(2, false, false);
  int light = 0, dark = 0;
  count(2, light, dark);
  EXPECT_GT(dark, 10);
  EXPECT_EQ(light, 0);
  d->PickAtom(-1, false, false);
  count(2, light, dark);
  EXPECT_GT(light, 10);
  EXPECT_EQ(dark, 0);
}

TEST_F(LabelTest, LabelSizeInPixelsStaysAtAnyZoomAndInFrontOfItsAtom) {
  ASSERT_TRUE(Load("o_in_cell.xyz")) << d->last_error;  // one atom: one label in sight
  ASSERT_FALSE(d->labels.Characters.empty()) << "no label font";
  d->is_box_visible = false;
  d->is_show_label = d->is_show_symbol = true;
  d->view_zoom = 1.0f;
  Frame();
  const Box home = InkAround(ToPixel(d->DrawPosition(0)), 60);
  ASSERT_FALSE(home.empty());
  // Zoomed far out the atoms shrink to a few pixels; the labels do not. A
  // large atom (radius 2) still shows its label in front.
  const struct { float zoom, radius; } cases[] = {{0.5f, 1.0f}, {4.0f, 1.0f}, {10.0f, 1.0f}, {1.0f, 2.0f}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << k.zoom << ", radius " << k.radius);
    d->view_zoom = k.zoom;
    d->atom_scale = k.radius;
    Frame();
    const Box b = InkAround(ToPixel(d->DrawPosition(0)), 60);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.height(), home.height());
    EXPECT_EQ(b.width(), home.width());
  }
}

TEST_F(LabelTest, PeriodicImagesAreUnlabelled) {
  ASSERT_TRUE(Load("o_in_cell.xyz")) << d->last_error;
  d->is_box_visible = false;
  d->is_show_label = true;
  d->view_zoom = 10.0f / std::max({d->v_box_size.x, d->v_box_size.y, d->v_box_size.z});
  d->m_pbc[0][0] = 0;
  d->m_pbc[0][1] = 2;
  Frame();
  const vec3 p = d->DrawPosition(0);
  const glm::ivec2 base = ToPixel(p), image = ToPixel(p + vec3(d->m_cell_box[0]));
  const int unit = PixelsPerUnit();
  EXPECT_FALSE(InkAround(base, unit).empty());
  EXPECT_EQ(Dominant(ReadPixel(image.x, image.y)), 0) << "the image's atom is drawn";
  EXPECT_TRUE(InkAround(image, unit).empty());
}

TEST_F(LabelTest, AboveFiveThousandAtomsOnlyTheSelectedAreLabelledAndTheNoteSaysSo) {
  // A 72 x 72 sheet of carbon 1.5 apart: 5184 atoms.
  std::vector<dvec3> xyz;
  for (int i = 0; i < 72; ++i)
    for (int j = 0; j < 72; ++j) xyz.push_back(dvec3(1.5 * i, 1.5 * j, 0.0));
  ASSERT_GT(xyz.size(), max_labelled_atoms);
  LoadAtoms(*d, xyz, std::vector<unsigned int>(xyz.size(), 5));
  ASSERT_FALSE(d->labels.Characters.empty()) << "no label font";
  d->is_show_label = true;
  d->view_zoom = 0.25f;  // a corner of the sheet, atoms wide apart
  Frame();
  EXPECT_EQ(d->labels.vertices, 0);
  EXPECT_NE(d->render_note.find("only the selected atoms are labelled"), std::string::npos) << d->render_note;
  const size_t chosen = 36 * 72 + 36;
  d->PickAtom(static_cast<int>(chosen), false, false);
  Frame();
  EXPECT_EQ(d->labels.vertices, 6) << "one glyph, C";
  EXPECT_FALSE(InkAround(ToPixel(d->DrawPosition(chosen)), 30).empty());
  EXPECT_TRUE(InkAround(ToPixel(d->DrawPosition(chosen + 1)), 12).empty());
  d->is_show_label = false;
  Frame();
  EXPECT_TRUE(d->render_note.empty()) << d->render_note;
}

class GizmoTest : public LabelTest {
protected:
  // Screen pixel of a point given in normalised device coordinates.
  glm::ivec2 Ndc(float x, float y) const {
    return glm::ivec2(static_cast<int>((x + 1.0f) * 0.5f * w), static_cast<int>((y + 1.0f) * 0.5f * h));
  }
  // How far the run of pixels of channel `ch` goes from `from` in `step`.
  int Reach(glm::ivec2 from, glm::ivec2 step, int ch) const {
    int n = 0;
    for (glm::ivec2 p = from + step; p.x >= 0 && p.x < w && p.y >= 0 && p.y < h; p += step, ++n) {
      const glm::u8vec3 px = ReadPixel(p.x, p.y);
      if (Dominant(px) != ch) break;  // the background is blue
    }
    return n;
  }
  void SetUp() override {
    LabelTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Load("o_n_pair.xyz")) << d->last_error;
    d->is_show_label = false;
  }
};

TEST_F(GizmoTest, ArrowsPointAlongTheAxesAtTheDefaultPlace) {
  Frame();
  const glm::ivec2 o = Ndc(0.85f, -0.8f);
  // z toward the viewer: its blue cone covers the origin.
  EXPECT_TRUE(IsGizmoBlue(ReadPixel(o.x, o.y))) << Dump(ReadPixel(o.x, o.y));
  // Shafts 0.1 of the half-width long (64 pixels here), the tips at 0.12.
  const int half = std::max(w, h) / 2;
  const int x_reach = Reach(o + glm::ivec2(12, 0), glm::ivec2(1, 0), 0) + 12;
  const int y_reach = Reach(o + glm::ivec2(0, 12), glm::ivec2(0, 1), 1) + 12;
  EXPECT_NEAR(x_reach, 0.12 * half, 3);
  EXPECT_NEAR(y_reach, 0.12 * half, 3);
  // Nothing points left or down.
  EXPECT_EQ(Reach(o - glm::ivec2(12, 0), glm::ivec2(-1, 0), 0), 0);
  EXPECT_EQ(Reach(o - glm::ivec2(0, 12), glm::ivec2(0, -1), 1), 0);

  // Zoom and pan leave place and size alone.
  d->view_zoom = 2.0f;
  d->view_offset = vec2(3.0f, -2.0f);
  Frame();
  EXPECT_TRUE(IsGizmoBlue(ReadPixel(o.x, o.y)));
  EXPECT_EQ(Reach(o + glm::ivec2(12, 0), glm::ivec2(1, 0), 0) + 12, x_reach);
  EXPECT_EQ(Reach(o + glm::ivec2(0, 12), glm::ivec2(0, 1), 1) + 12, y_reach);

  // It turns with the structure: the XY view (a quarter turn about z) sends
  // x up and y to the left.
  d->SetTrackRotation(0.0f, half_pi);
  Frame();
  EXPECT_NEAR(Reach(o + glm::ivec2(0, 12), glm::ivec2(0, 1), 0) + 12, x_reach, 2);
  EXPECT_NEAR(Reach(o - glm::ivec2(12, 0), glm::ivec2(-1, 0), 1) + 12, x_reach, 2);
}

TEST_F(GizmoTest, PlacedByAxisPositionAndBehindAtomsOverIt) {
  // The Settings control at (0, 0, 0): the gizmo at the centre, where the
  // pair of atoms leaves the background free.
  d->axis_position = vec3(0.0f);
  Frame();
  const glm::ivec2 centre = Ndc(0.0f, 0.0f);
  EXPECT_TRUE(IsGizmoBlue(ReadPixel(centre.x, centre.y))) << Dump(ReadPixel(centre.x, centre.y));
  EXPECT_GT(Reach(centre + glm::ivec2(12, 0), glm::ivec2(1, 0), 0), 40);
  // SetAxesPosition takes the on-screen place, as the control shows it.
  vec3 place(-0.5f, 0.5f, 0.0f);
  d->SetAxesPosition(place);
  EXPECT_EQ(d->axis_position, -place);
  Frame();
  const glm::ivec2 moved = Ndc(-0.5f, 0.5f);
  EXPECT_TRUE(IsGizmoBlue(ReadPixel(moved.x, moved.y))) << Dump(ReadPixel(moved.x, moved.y));
  EXPECT_GT(Reach(moved + glm::ivec2(12, 0), glm::ivec2(1, 0), 0), 40);

  d->ResetAxes();
  EXPECT_EQ(d->axis_position, -d->initial_axis_position);
  // Pushed half way back in depth, an atom over the corner hides the gizmo.
  const glm::ivec2 o = Ndc(0.85f, -0.8f);
  d->view_offset = vec2(0.0f);
  Frame();
  const glm::vec4 clip(0.85f, -0.8f, 0.0f, 1.0f);
  const glm::vec4 world = glm::inverse(d->Projection * d->track.View * d->track.Model) * clip;
  d->v_real_xyz[0] = dvec3(vec3(world.x, world.y, 0.0f) + d->draw_shift);  // the oxygen (red) onto the gizmo
  ++d->u_generation;  // changed by hand, marked as the model's own edits mark it
  Frame();
  EXPECT_EQ(Dominant(ReadPixel(o.x, o.y)), 0) << Dump(ReadPixel(o.x, o.y));
}

}  // namespace
