// The view on a real GL context: the orientation a structure opens with,
// the reset back to it, the fit of all periodic images into the window, the
// axis views, and structures with no extent that must not break the matrices.
#include <cmath>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "elements.h"
#include "model_atoms.h"

namespace {

using namespace displaytest;

const std::string xyz_dir = std::string(VORN_TEST_DATA) + "/xyz/";

bool Finite(const mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

class ViewTest : public DisplayTest {
protected:
  bool LoadFrom(const std::string& dir, const std::string& name) {
    d->input_format = FileFormat::xyz;
    return d->ReadFile(dir, dir + name);
  }
  void Frame() { DisplayTest::Frame(w, h); }

  // Window-pixel bounds of every atom drawn, each image and radius included.
  struct Bounds {
    glm::vec2 lo{1e30f}, hi{-1e30f};
    glm::vec2 size() const { return hi - lo; }
  };
  Bounds Drawn() const {
    Bounds b;
    const mat4 clip = d->Projection * d->track.View * d->track.Model;
    // Pixels per model unit along x and y (the projection is orthographic).
    const glm::vec2 scale(d->Projection[0][0] * 0.5f * w, d->Projection[1][1] * 0.5f * h);
    for (int i = d->m_pbc[0][0]; i < d->m_pbc[0][1]; ++i)
      for (int j = d->m_pbc[1][0]; j < d->m_pbc[1][1]; ++j)
        for (int k = d->m_pbc[2][0]; k < d->m_pbc[2][1]; ++k) {
          const vec3 off = vec3(d->m_cell_box * dvec3(i, j, k));
          for (size_t n = 0; n < d->v_real_xyz.size(); ++n) {
            const glm::vec4 c = clip * glm::vec4(d->DrawPosition(n) + off, 1.0f);
            const glm::vec2 px((c.x + 1.0f) * 0.5f * w, (c.y + 1.0f) * 0.5f * h);
            const glm::vec2 r = atom_rgbs[d->v_atom_index[n]].w * d->atom_scale * scale;
            b.lo = glm::min(b.lo, px - r);
            b.hi = glm::max(b.hi, px + r);
          }
        }
    return b;
  }

  // Spread of the atom centres along screen x, y and the view direction,
  // in model units.
  vec3 Spread() const {
    vec3 lo(1e30f), hi(-1e30f);
    for (const vec3& p : DrawnPositions(*d)) {
      const vec3 q(d->track.Model * glm::vec4(p, 1.0f));
      lo = glm::min(lo, q);
      hi = glm::max(hi, q);
    }
    return hi - lo;
  }

  const int w = window_width, h = window_height;
};

TEST_F(ViewTest, OpensFlatMoleculesFaceOnAndLongOnesAcross) {
  const struct {
    std::string dir, name;
    float across_by_up;  // least width / height of the atom centres
  } cases[] = {
      {xyz_dir, "caffeine.xyz", 1.0f},  // only the methyl hydrogens leave the plane
      {data_dir, "diagonal_chain.xyz", 3.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadFrom(c.dir, c.name)) << d->last_error;
    d->SetTrackRotation(0.4f, 1.1f);  // wherever the last structure was left
    d->view_zoom = 3.0f;
    d->view_offset = vec2(2.0f, -1.0f);
    d->OrientToStructure();
    EXPECT_FLOAT_EQ(d->view_zoom, 1.0f);
    EXPECT_EQ(d->view_offset, vec2(0.0f));
    Frame();
    const vec3 spread = Spread();
    EXPECT_GE(spread.x, c.across_by_up * spread.y);
    EXPECT_LT(spread.z, 0.5f * spread.y) << "seen face-on";
    // In the window as it opens.
    const Bounds b = Drawn();
    EXPECT_GE(b.lo.x, 0.0f);
    EXPECT_GE(b.lo.y, 0.0f);
    EXPECT_LE(b.hi.x, w);
    EXPECT_LE(b.hi.y, h);
    EXPECT_NEAR(glm::determinant(glm::mat3(d->track.Model)), 1.0f, 1e-5f) << "a rotation, not a mirror";
  }
}

TEST_F(ViewTest, ResetViewReturnsToTheStartAfterADrag) {
  // Before any structure: the designed start orientation.
  d->ResetView();
  EXPECT_EQ(d->track.Model, CTrack().Model);

  ASSERT_TRUE(LoadFrom(data_dir, "diagonal_chain.xyz")) << d->last_error;
  d->OrientToStructure();
  Frame();
  const mat4 start = d->track.Model;
  d->SetTrackLastPosition(300, 200);
  d->SetTrackCurrentPosition(700, 500);
  d->SetTrackLastRotation();
  d->view_zoom = 2.5f;
  d->view_offset = vec2(-3.0f, 1.0f);
  ASSERT_NE(d->track.Model, start);
  d->ResetView();
  EXPECT_EQ(d->track.Model, start);
  EXPECT_EQ(d->track.last_rotation, start);
  EXPECT_FLOAT_EQ(d->view_zoom, 1.0f);
  EXPECT_EQ(d->view_offset, vec2(0.0f));
}

TEST_F(ViewTest, FitViewBringsEveryImageIntoTheWindow) {
  ASSERT_TRUE(Load("o_in_cell.xyz")) << d->last_error;
  d->SetPbcImages(3, 3, 1);
  d->SetTrackRotation(0.5f, 0.3f);
  Frame();
  const mat4 turned = d->track.Model;
  const Bounds before = Drawn();
  ASSERT_TRUE(before.lo.x < 0 || before.lo.y < 0 || before.hi.x > w || before.hi.y > h)
      << "the supercell already fits: nothing to test";

  d->FitView();
  Frame();
  EXPECT_EQ(d->track.Model, turned) << "the orientation stays";
  const Bounds after = Drawn();
  EXPECT_GE(after.lo.x, 0.0f);
  EXPECT_GE(after.lo.y, 0.0f);
  EXPECT_LE(after.hi.x, w);
  EXPECT_LE(after.hi.y, h);
  // Fitted, not merely shrunk: one side nearly fills the window, centred.
  EXPECT_GT(std::max(after.size().x / w, after.size().y / h), 0.85f);
  EXPECT_NEAR(after.lo.x, w - after.hi.x, 2.0f);
  EXPECT_NEAR(after.lo.y, h - after.hi.y, 2.0f);

  // Repeated cells are part of the starting view too.
  d->ResetView();
  Frame();
  const Bounds home = Drawn();
  EXPECT_GE(home.lo.x, 0.0f);
  EXPECT_LE(home.hi.y, h);
}

TEST_F(ViewTest, AStructureTallerThanTheWindowAtZoomOneOpensFitted) {
  // A cube of copper has no longest axis: it may open seen along a
  // diagonal, taller than a wide window at zoom 1.
  ASSERT_TRUE(LoadFrom(std::string(VORN_TEST_DATA) + "/frames/", "Cu108_5frames.xyz")) << d->last_error;
  d->OrientToStructure();  // as opening the file does
  Frame();
  const Bounds b = Drawn();
  EXPECT_GT(d->view_zoom, 1.0f);
  EXPECT_GE(b.lo.y, 0.0f);
  EXPECT_LE(b.hi.y, h);
  EXPECT_GE(b.lo.x, 0.0f);
  EXPECT_LE(b.hi.x, w);
}

TEST_F(ViewTest, FitViewBeforeTheFirstFrameWaitsForTheWindowSize) {
  ASSERT_TRUE(Load("o_in_cell.xyz")) << d->last_error;
  d->SetPbcImages(3, 3, 1);
  d->FitView();  // no frame yet: the window's shape is unknown
  Frame();
  const Bounds b = Drawn();
  EXPECT_GE(b.lo.y, 0.0f);
  EXPECT_LE(b.hi.y, h);
  EXPECT_GT(std::max(b.size().x / w, b.size().y / h), 0.85f);
}

TEST_F(ViewTest, AxisViewsPutTheNamedAxisAtTheViewer) {
  ASSERT_TRUE(Load("o_n_pair.xyz")) << d->last_error;
  const struct {
    int axis;
    vec3 right, up;
  } cases[] = {{0, {0, 1, 0}, {0, 0, 1}}, {1, {0, 0, 1}, {1, 0, 0}}, {2, {1, 0, 0}, {0, 1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.axis);
    d->SetTrackRotation(0.7f, 0.2f);
    d->SetAxisView(c.axis);
    Frame();
    const glm::ivec2 o = ToPixel(vec3(0.0f), w, h);
    vec3 toward(0.0f);
    toward[c.axis] = 1.0f;
    EXPECT_GT(ToPixel(c.right, w, h).x - o.x, 20);
    EXPECT_EQ(ToPixel(c.right, w, h).y, o.y);
    EXPECT_GT(ToPixel(c.up, w, h).y - o.y, 20);
    EXPECT_EQ(ToPixel(c.up, w, h).x, o.x);
    EXPECT_EQ(ToPixel(toward, w, h), o) << "seen end-on";
    EXPECT_GT((d->track.Model * glm::vec4(toward, 0.0f)).z, 0.99f) << "pointing at the viewer, not away";
  }
}

TEST_F(ViewTest, StructuresWithoutExtentKeepFiniteMatrices) {
  for (const char* name : {"o_in_cell.xyz", "stacked.xyz"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Load(name)) << d->last_error;
    d->OrientToStructure();
    d->FitView();
    for (const glm::ivec2 size : {glm::ivec2(w, h), glm::ivec2(0, 0), glm::ivec2(1, 700)}) {
      BeginFrame(std::max(size.x, 1), std::max(size.y, 1), background);
      d->DrawScene(size.x, size.y);
      d->FitView();
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    d->ResetView();
    Frame();
    EXPECT_TRUE(Finite(d->track.Model));
    EXPECT_TRUE(Finite(d->Projection));
    EXPECT_TRUE(std::isfinite(d->view_zoom) && d->view_zoom > 0.0f);
    EXPECT_TRUE(std::isfinite(d->view_offset.x) && std::isfinite(d->view_offset.y));
  }
}

}  // namespace
