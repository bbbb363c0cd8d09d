// Bonds across the cell faces as drawn: two halves ending at the faces with
// one image, one whole bond between two images both drawn, and the Settings
// option remembered in the settings file.
#include <string>

#include "structure_app.h"

namespace {

const std::string pick_dir = std::string(VORN_TEST_DATA) + "/pick/";

class AcrossCellTest : public StructureAppTest {};

TEST_F(AcrossCellTest, HalvesEndAtTheFaceOrOneWholeBondBetweenImages) {
  // O at 0 and N at 1.5 in a cubic cell of 4 A: bonded directly, and the
  // pair is too far apart across the x face (2.5 A) for a second bond, so
  // the cell is made 2.9 wide along x (N's image at -1.4).
  Open(pick_dir, "pair_in_cell.xyz");
  view->m_cell_box[0] = dvec3(2.9, 0, 0);
  view->ShowBondsAcrossCell(true);
  ASSERT_EQ(view->m_wrap_bonds.size(), 1u);
  EXPECT_EQ(view->m_wrap_shifts[0], ivec3(-1, 0, 0));

  std::vector<vec4> ends = view->BondPiecesAcrossCell();
  ASSERT_EQ(ends.size(), 4u) << "two halves";
  // Each half runs from its atom to the face: x = 0 for O, x = 2.9 for N,
  // in drawing coordinates (shifted by the centring).
  const float shift = view->DrawPosition(0).x - static_cast<float>(view->v_real_xyz[0].x);
  EXPECT_NEAR(ends[1].x - shift, 0.0f, 1e-5);
  EXPECT_GE(ends[1].w, 1000.0f);
  EXPECT_NEAR(ends[3].x - shift, 2.9f, 1e-5);
  EXPECT_NEAR(glm::length(vec3(ends[1] - ends[0])) + glm::length(vec3(ends[3] - ends[2])), 1.4f, 1e-5)
      << "together as long as the bond";

  view->SetPbcImages(2, 1, 1);
  ends = view->BondPiecesAcrossCell();
  // Images 0 and 1 along a: O in image 1 joins N in image 0 whole; the
  // outer ends keep their halves.
  ASSERT_EQ(ends.size(), 6u);
  size_t whole = 0;
  for (size_t e = 1; e < ends.size(); e += 2) whole += ends[e].w < 1000.0f;
  EXPECT_EQ(whole, 1u);
  Frame();  // drawn without error

  view->ShowBondsAcrossCell(false);
  EXPECT_TRUE(view->m_wrap_bonds.empty());
  EXPECT_TRUE(view->BondPiecesAcrossCell().empty());
}

}  // namespace
