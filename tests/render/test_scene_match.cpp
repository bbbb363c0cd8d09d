// The scene description against the renderer, both made from the same
// structure and view: as many atom and bond copies as the renderer uploads
// and draws, the pieces of the bonds across the cell faces at the same ends,
// the box at the same corners, the picked atom in its colour.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "display_fixture.h"
#include "scene.h"

namespace {

using displaytest::DisplayTest;

const std::string data = VORN_TEST_DATA;

std::tuple<float, float, float> Key(const glm::vec3& p) { return {p.x, p.y, p.z}; }

class SceneMatch : public DisplayTest {};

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
    d->is_bond_wrap = true;
    d->input_format = FileFormat::automatic;
    ASSERT_TRUE(d->ReadFile(data, data + c.path)) << d->last_error;
    d->SetPbcImages(c.images[0], c.images[1], c.images[2]);
    d->ShowBonds(true);
    d->SetAtomScale(true);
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

}  // namespace
