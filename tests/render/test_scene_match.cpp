// The scene description against the renderer, both made from the same
// structure and view: as many atom and bond copies as the renderer uploads
// and draws, the pieces of the bonds across the cell faces at the same ends,
// the box at the same corners, the picked atom in its colour; and the ray
// tracer's picture of it against the OpenGL picture, pixel by pixel.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "display_fixture.h"
#include "ray_tracer.h"
#include "scene.h"
#include "view_camera.h"

namespace {

using displaytest::DisplayTest;

const std::string data = VORN_TEST_DATA;

std::tuple<float, float, float> Key(const glm::vec3& p) { return {p.x, p.y, p.z}; }

class SceneMatch : public DisplayTest {
protected:
  // A fixture in ball and stick with its bonds across the cell faces, in
  // `images` periodic images.
  void Load(const char* path, const int images[3]) {
    d->is_bond_wrap = true;
    d->input_format = FileFormat::automatic;
    ASSERT_TRUE(d->ReadFile(data, data + path)) << d->last_error;
    d->SetPbcImages(images[0], images[1], images[2]);
    d->ShowBonds(true);
    d->SetAtomScale(true);
  }
};

TEST_F(SceneMatch, SceneHoldsWhatTheRendererDraws) {
  const struct {
    const char* path;
    int images[3];
  } cases[] = {
      {"/cif/rutile_symmetrized.cif", {2, 1, 1}},
      {"/cif/rutile_symmetrized.cif", {2, 2, 3}},
      {"/cif/nacl_ase.cif", {2, 1, 1}},
      {"/xyz/caffeine.xyz", {1, 1, 1}},
      {"/pdb/3al1.pdb", {1, 1, 1}},
  };
  size_t all_bonds = 0, all_pieces = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Load(c.path, c.images);
    if (HasFatalFailure()) return;
    d->PickAtom(0, false, false);
    Frame(96, 96);
    if (HasFatalFailure()) return;

    SceneView view;
    view.atom_scale = d->atom_scale;
    view.show_bonds = d->is_show_bond;
    view.show_box = d->is_box_visible;
    Scene s;
    std::string why;
    ASSERT_TRUE(BuildScene(*d, view, s, why)) << why;

    // The renderer uploads every atom and draws those of a conformation not
    // shown at no size; the scene leaves them out.
    const DrawnCounts& n = d->drawn_counts;
    EXPECT_EQ(s.images.size(), n.images);
    EXPECT_EQ(s.spheres.size(), (n.atoms - d->LeftOutCount()) * n.images);
    size_t bonds = 0;
    std::vector<glm::vec3> pieces;
    for (size_t q = 0; q < s.cylinders.size(); ++q)
      if (s.cylinders.kind[q] == CylinderKind::bond) {
        ++bonds;
      } else {
        pieces.emplace_back(s.cylinders.ends[2 * q]);
        pieces.emplace_back(s.cylinders.ends[2 * q + 1]);
      }
    EXPECT_EQ(bonds, n.bonds * n.images);
    all_bonds += bonds;
    all_pieces += pieces.size();
    EXPECT_EQ(pieces.size() / 2, n.wrap_pieces);
    const std::vector<vec4> ends = d->BondPiecesAcrossCell();
    ASSERT_EQ(pieces.size(), ends.size());
    for (size_t e = 0; e < ends.size(); ++e) ASSERT_EQ(pieces[e], vec3(ends[e])) << "end " << e;

    ASSERT_GT(s.spheres.size(), 0u);
    EXPECT_EQ(s.spheres.atom[0], 0u);
    EXPECT_EQ(s.spheres.colour[0], ToRgba8(draw_picked_colour));

    // The box's corners are the corners of the renderer's line strip.
    ASSERT_EQ(s.lines.size(), d->is_box_visible ? 12u : 0u);
    if (!d->is_box_visible) continue;
    std::set<std::tuple<float, float, float>> strip, lines;
    for (const vec3& p : d->v_supercell) strip.insert(Key(p));
    for (const glm::vec3& p : s.lines.ends) lines.insert(Key(p));
    EXPECT_EQ(lines, strip);
    EXPECT_EQ(lines.size(), 8u);
  }
  EXPECT_GT(all_bonds, 0u);
  EXPECT_GT(all_pieces, 0u);
}

TEST_F(SceneMatch, RayTracedPictureIsTheOpenGLPicture) {
  const struct {
    const char* path;
    int images[3];
  } cases[] = {
      {"/cif/rutile_symmetrized.cif", {2, 1, 1}},  // the box, and bonds across its faces
      {"/xyz/caffeine.xyz", {1, 1, 1}},
      {"/pdb/3al1.pdb", {1, 1, 1}},
  };
  constexpr int w = 200, h = 150;
  RayTracer tracer(2);
  ASSERT_TRUE(tracer.Ready()) << tracer.Error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Load(c.path, c.images);
    if (HasFatalFailure()) return;
    d->is_show_label = false;
    d->view_width = w;
    d->view_height = h;
    d->OrientToStructure();
    d->FitView();
    std::vector<unsigned char> gl, rt;
    std::string why;
    ASSERT_TRUE(d->DrawPicture(w, h, false, gl, why)) << why;

    SceneView view;
    view.atom_scale = d->atom_scale;
    view.show_bonds = d->is_show_bond;
    view.show_box = d->is_box_visible;
    Scene s;
    ASSERT_TRUE(BuildScene(*d, view, s, why)) << why;
    ASSERT_TRUE(tracer.Build(s, why)) << why;
    ViewCamera camera;
    ASSERT_TRUE(MakeViewCamera(*d, d->track.Model, d->view_zoom, d->view_offset, w, h, camera));
    TraceSettings settings;
    settings.background = glm::vec3(d->background_color);
    ASSERT_TRUE(tracer.Render(camera, settings, rt, why)) << why;
    ASSERT_EQ(rt.size(), gl.size());

    // Everything but the axes in the lower right corner: the same atoms in
    // the same places, shaded alike; the edges of spheres and lines may
    // fall a pixel apart.
    size_t compared = 0, apart = 0, drawn = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (x >= w * 4 / 5 && y >= h * 3 / 5) continue;
        const size_t i = 4 * (static_cast<size_t>(y) * w + static_cast<size_t>(x));
        int most = 0;
        for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(int(gl[i + k]) - int(rt[i + k])));
        ++compared;
        apart += most > 24;
        drawn += gl[i] != gl[0] || gl[i + 1] != gl[1] || gl[i + 2] != gl[2];
      }
    EXPECT_GT(drawn, compared / 10);
    EXPECT_LE(apart, compared / 100) << apart << " of " << compared << " pixels differ";
  }
}

}  // namespace
