// Pie menu geometry: which slot a pointer offset from the centre lights, and
// whether a click there chooses. Screen y grows downward, so angles grow
// clockwise on screen from the +x axis.
#include <cmath>

#include <gtest/gtest.h>

#include "menupie.h"

namespace {

// The toolkit's default inner item spacing is 4 pixels.
const float spacing = PieInnerSpacing(4.0f);

float Rad(float deg) { return deg * pie_two_pi / 360.0f; }

int SlotAt(float deg, float radius, int items = 6) {
  return PieHoveredSlot(radius * std::cos(Rad(deg)), radius * std::sin(Rad(deg)), items, spacing);
}

}  // namespace

TEST(PieGeometry, SlotForPointerAngle) {
  // Six slots of 60 degrees centred on 0, 60, ..., 300; the gap between two
  // slots is 2 x 60 x spacing = 8 degrees wide.
  ASSERT_NEAR(spacing, 4.0f / 60.0f, 1e-6f);
  const struct {
    float deg;
    int slot;
  } cases[] = {
      {0, 0},    {-1, 0},  {-25.5f, 0}, {25.5f, 0},  // slot 0 reaches just above the +x axis
      {60, 1},   {120, 2}, {180, 3},    {240, 4},   {300, 5},  {-35, 5},   {326.5f, -1},
      {-27, -1},  // the gap around -30 = 330 degrees
      {30, -1},  {90, -1}, {150, -1},   {210, -1},  {270, -1}, {34.5f, 1}, {85.5f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deg);
    EXPECT_EQ(SlotAt(c.deg, 75.0f), c.slot);
  }
}

TEST(PieGeometry, CentreDeadZoneAndOuterRadius) {
  EXPECT_EQ(SlotAt(0, 0.0f), -1);
  EXPECT_EQ(SlotAt(60, 19.9f), -1);
  EXPECT_EQ(SlotAt(60, 20.0f), 1);
  // Beyond the ring a slot still lights, but a click there chooses nothing.
  EXPECT_EQ(SlotAt(180, 200.0f), 3);
  EXPECT_TRUE(PieClickChooses(119.9f, 0.0f));
  EXPECT_FALSE(PieClickChooses(120.0f, 0.0f));
  EXPECT_FALSE(PieClickChooses(-100.0f, 80.0f));
}

TEST(PieGeometry, SlotSpansForOtherItemCounts) {
  // Fewer than six items keep sixth-of-a-ring slots; more make them narrower.
  EXPECT_FLOAT_EQ(PieArcSpan(3), Rad(60));
  EXPECT_FLOAT_EQ(PieArcSpan(8), Rad(45));
  EXPECT_EQ(SlotAt(120, 75.0f, 3), 2);
  EXPECT_EQ(SlotAt(180, 75.0f, 3), -1);
  EXPECT_EQ(SlotAt(315, 75.0f, 8), 7);
  EXPECT_EQ(SlotAt(0, 75.0f, 0), -1);
}

TEST(PieItems, SixthSlotOnlyNamesAPickedAtom) {
  const std::vector<std::string> commands = {"Symbol", "Index", "Bonds", "Edit", "Delete"};
  EXPECT_EQ(PieSceneItems(false, "O", -1), commands) << "no empty slot";
  std::vector<std::string> picked = commands;
  picked.push_back("O-123");
  EXPECT_EQ(PieSceneItems(true, "O", 123), picked);
  EXPECT_EQ(PieSceneItems(true, "Fe", 0)[5], "Fe-0");
  // Five items keep sixth-of-a-ring slots: Delete stays up and to the left.
  EXPECT_EQ(SlotAt(240, 75.0f, 5), 4);
  EXPECT_EQ(SlotAt(300, 75.0f, 5), -1);
}

TEST(PieItems, RingKeptInsideTheWindow) {
  const float big = 1e30f, nan = std::nanf("");
  const struct {
    float x, y, w, h;
    float cx, cy;
  } cases[] = {
      {640, 360, 1280, 720, 640, 360},                      // room all round: where clicked
      {640, 715, 1280, 720, 640, 600},                      // at the bottom edge: moved up
      {3, 2, 1280, 720, 120, 120},                          // top-left corner
      {1279, 0, 1280, 720, 1160, 120},                      // top-right corner
      {-50, 900, 1280, 720, 120, 600},                      // outside the window
      {10, 10, 200, 150, 100, 75},                          // a window smaller than the ring
      {nan, big, 1280, 720, 640, 600}, {5, 5, 0, 0, 0, 0},  // minimised
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " in " << c.w << " x " << c.h);
    float x = c.x, y = c.y;
    PieKeepInside(x, y, c.w, c.h);
    EXPECT_FLOAT_EQ(x, c.cx);
    EXPECT_FLOAT_EQ(y, c.cy);
  }
}
