// Measurements through the real frame loop: atoms Ctrl+clicked in order, in
// the periodic images they were clicked in, and the Activity window's value.
#include <string>

#include "structure_app.h"

namespace {

const std::string pick_dir = std::string(VORN_TEST_DATA) + "/pick/";

class MeasureTest : public StructureAppTest {
protected:
  std::string Activity() { return WindowText(&CImguiVorn::ActivityWindow); }
};

TEST_F(MeasureTest, ImagesClickedAreMeasuredWithTheMinimumImage) {
  // O at 0 and N at 1.5 in a cubic cell of 4 A, three cells along a.
  Open(pick_dir, "pair_in_cell.xyz");
  view->is_box_visible = false;
  view->SetPbcImages(3, 1, 1);
  view->view_zoom = 4.0f;
  Frame();
  const vec3 a(view->m_cell_box[0]);
  ctrl = true;
  Click(Atom(0, -a));
  Click(Atom(1, a));
  ctrl = false;
  ASSERT_EQ(view->selection.Order().size(), 2u);
  EXPECT_EQ(view->selection.Order()[0].image, ivec3(-1, 0, 0));
  EXPECT_EQ(view->selection.Order()[1].image, ivec3(1, 0, 0));
  const std::string text = Activity();
  EXPECT_NE(text.find("0(-1,0,0)-1(1,0,0)"), std::string::npos) << text;
  EXPECT_NE(text.find("Distance 9.500"), std::string::npos) << text;
  EXPECT_NE(text.find("Minimum image 1.500"), std::string::npos) << text;
}

TEST_F(MeasureTest, SelectionOrderGivesTheAngleAndADeletedAtomLeavesTheRest) {
  Open(pick_dir, "row.xyz");
  ctrl = true;
  for (unsigned int n : {2u, 7u, 4u}) Click(Atom(n));
  ctrl = false;
  // 2 -> 7 -> 4 folds back on itself at atom 7.
  std::string text = Activity();
  EXPECT_NE(text.find("2-7-4"), std::string::npos) << text;
  EXPECT_NE(text.find("Angle 0.00"), std::string::npos) << text;

  Click(Atom(7));  // a plain click starts again
  ctrl = true;
  for (unsigned int n : {2u, 4u, 9u}) Click(Atom(n));
  ctrl = false;
  text = Activity();
  EXPECT_NE(text.find("7-2-4-9"), std::string::npos) << text;
  EXPECT_NE(text.find("Dihedral: three atoms"), std::string::npos) << "atoms on a line: " << text;

  // The pie menu deletes one atom: the others are renumbered and measured.
  view->DeleteAtom(4);
  Frame();
  text = Activity();
  EXPECT_NE(text.find("6-2-8"), std::string::npos) << text;
  EXPECT_NE(text.find("Angle 0.00"), std::string::npos) << text;
}

}  // namespace
