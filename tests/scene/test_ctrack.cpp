// Trackball: lifting window points onto the sphere, drags, releases, fixed
// views, the degenerate drags that must not produce NaN; and the fixed
// orientations: principal axes and axis views.
#include "ctrack.h"

#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace {

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tol = 1e-6f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectNear(const glm::mat4& a, const glm::mat4& b, float tol = 1e-6f) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tol) << "column " << c << " row " << r;
}

void ExpectFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(m[c][r])) << "column " << c << " row " << r;
}

glm::mat4 Rx(float a) { return glm::rotate(glm::mat4(1.0f), a, glm::vec3(1, 0, 0)); }
glm::mat4 Rz(float a) { return glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 0, 1)); }

}  // namespace

TEST(CTrack, ConstructionGivesStartOrientationAndCamera) {
  CTrack t;
  ExpectNear(t.Model, Rx(-1.4f) * Rz(-1.8f));
  ExpectNear(t.View, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -4)));
}

TEST(CTrack, PointToVectorLiftsOntoUnitSphere) {
  struct Case {
    float x, y;
    glm::vec3 expected;
  };
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      {400, 300, {0, 0, 1}},  // centre
      {800, 300, {1, 0, 0}},  // right edge: on the equator
      {400, 0, {0, 1, 0}},    // top edge
      {0, 300, {-1, 0, 0}},   // left edge
      {0, 600, {-h, -h, 0}},  // bottom-left corner, outside the circle
      // Half way to the right edge: z = cos(0.5 * pi/2) before normalising.
      {600, 300, glm::normalize(glm::vec3(0.5f, 0, std::sqrt(0.5f)))},
  };
  CTrack t;
  t.SetViewSize(800, 600);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "point " << c.x << ", " << c.y);
    glm::vec3 v;
    t.PointToVector(c.x, c.y, v);
    ExpectNear(v, c.expected, 1e-5f);
    EXPECT_NEAR(glm::length(v), 1.0f, 1e-6f);
  }
}

TEST(CTrack, PointsWithoutAViewSizeCountAsTheCentre) {
  CTrack t;  // no SetViewSize yet, as before the first frame
  glm::vec3 v;
  t.PointToVector(10, 20, v);
  ExpectNear(v, {0, 0, 1});
  t.SetViewSize(0, 0);  // minimised window
  t.SetLastVector(5, 5);
  t.SetTrackMotion(50, 70);
  ExpectFinite(t.Model);
  t.SetViewSize(800, 600);
  t.PointToVector(NAN, 3, v);
  ExpectNear(v, {0, 0, 1});
}

TEST(CTrack, DragRightTurnsAboutScreenYFrontMovingRight) {
  CTrack t;
  t.SetViewSize(800, 600);
  t.SetInitialViewX(0, 0);
  ExpectNear(t.Model, glm::mat4(1.0f));
  t.SetLastVector(400, 300);
  t.SetTrackMotion(600, 300);
  ExpectNear(glm::normalize(t.axis), {0, 1, 0});
  // The chord between the lifted points is used as the angle.
  EXPECT_NEAR(t.angle, glm::length(glm::normalize(glm::vec3(0.5f, 0, std::sqrt(0.5f))) - glm::vec3(0, 0, 1)), 1e-5f);
  const glm::vec4 front = t.Model * glm::vec4(0, 0, 1, 0);
  EXPECT_GT(front.x, 0.3f);
  EXPECT_NEAR(front.y, 0.0f, 1e-6f);
  // The release folds the drag in; the next drag starts from there.
  const glm::mat4 during = t.Model;
  t.SetLastRotation();
  ExpectNear(t.last_rotation, during);
  ExpectNear(t.Model, during);
}

TEST(CTrack, PressAndReleaseWithoutMotionChangeNothing) {
  CTrack t;
  t.SetViewSize(800, 600);
  t.SetLastVector(100, 100);
  t.SetTrackMotion(300, 200);
  t.SetLastRotation();
  const glm::mat4 model = t.Model, last = t.last_rotation;
  t.SetLastVector(500, 400);
  ExpectNear(t.Model, model);
  ExpectNear(t.last_rotation, last);
  // A second release without a drag in between must not apply the old drag again.
  t.SetLastRotation();
  ExpectNear(t.Model, model);
  ExpectNear(t.last_rotation, last);
}

TEST(CTrack, ZeroLengthAxisGivesNoRotation) {
  CTrack t;
  t.SetViewSize(800, 600);
  const glm::mat4 start = t.last_rotation;
  t.SetLastVector(250, 120);
  t.SetTrackMotion(250, 120);  // current == start
  ExpectNear(t.rot_matrix, glm::mat4(1.0f));
  ExpectNear(t.Model, start);

  // Opposite vectors: the chord is 2 but the axis has no direction.
  t.last_position = glm::vec3(0, 0, 1);
  t.current_position = glm::vec3(0, 0, -1);
  t.angle = 2.0f;
  t.axis = glm::cross(t.last_position, t.current_position);
  t.SetRotationMatrix();
  ExpectNear(t.rot_matrix, glm::mat4(1.0f));
  t.SetLastRotation();
  ExpectFinite(t.Model);
  ExpectFinite(t.last_rotation);
  ExpectNear(t.last_rotation, start);
}

TEST(CTrack, FixedViewsReplaceTheRotation) {
  struct Case {
    float x, y;
  };
  const Case views[] = {{1.5707964f, 1.5707964f}, {1.5707964f, 0.0f}, {0.0f, 1.5707964f}};
  for (const Case& v : views) {
    CTrack t;
    t.SetViewSize(800, 600);
    t.SetLastVector(100, 100);
    t.SetTrackMotion(700, 500);  // a drag in progress is discarded
    t.SetInitialViewX(v.x, v.y);
    ExpectNear(t.Model, Rx(v.x) * Rz(v.y));
    ExpectNear(t.last_rotation, Rx(v.x) * Rz(v.y));
    ExpectNear(t.rot_matrix, glm::mat4(1.0f));
    ExpectNear(t.View, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -4)));
  }
}

TEST(CTrack, SetRotationReplacesTheRotationAndDropsTheDrag) {
  CTrack t;
  t.SetViewSize(800, 600);
  t.SetLastVector(100, 100);
  t.SetTrackMotion(700, 500);
  const glm::mat4 r = Rz(0.3f) * Rx(1.1f);
  t.SetRotation(r);
  ExpectNear(t.Model, r);
  ExpectNear(t.last_rotation, r);
  t.SetLastRotation();  // a release after it changes nothing
  ExpectNear(t.Model, r);
}

namespace {

// Where a model direction ends up on screen: x right, y up, z at the viewer.
glm::vec3 OnScreen(const glm::mat4& r, const glm::vec3& v) { return glm::vec3(r * glm::vec4(v, 0.0f)); }

// Spread of the turned points along each screen axis (max - min).
glm::vec3 Extent(const glm::mat4& r, const std::vector<glm::vec3>& pts) {
  glm::vec3 lo(1e30f), hi(-1e30f);
  for (const glm::vec3& p : pts) {
    lo = glm::min(lo, OnScreen(r, p));
    hi = glm::max(hi, OnScreen(r, p));
  }
  return hi - lo;
}

void ExpectRotation(const glm::mat4& r) {
  const glm::mat3 m(r);
  ExpectNear(glm::mat4(glm::transpose(m) * m), glm::mat4(1.0f), 1e-5f);
  EXPECT_NEAR(glm::determinant(m), 1.0f, 1e-5f) << "right-handed";
}

}  // namespace

TEST(PrincipalAxes, LongestAcrossThinnestTowardTheViewer) {
  // A flat ring (benzene-like) tilted out of every coordinate plane, and a
  // stretched zig-zag along a diagonal: neither is lined up with x, y, z.
  const glm::mat3 tilt(glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3))));
  std::vector<glm::vec3> ring, chain;
  for (int k = 0; k < 6; ++k) {
    const float a = k * 1.0471976f;
    ring.push_back(tilt * glm::vec3(1.4f * std::cos(a), 1.4f * std::sin(a), 0.0f));
  }
  for (int k = 0; k < 8; ++k) chain.push_back(tilt * glm::vec3(1.25f * k, k % 2 ? 0.8f : 0.0f, 0.1f * (k % 3)));

  const glm::mat4 r_ring = PrincipalAxesRotation(ring);
  ExpectRotation(r_ring);
  const glm::vec3 e_ring = Extent(r_ring, ring);
  EXPECT_NEAR(e_ring.z, 0.0f, 1e-4f) << "seen face-on";

  const glm::mat4 r_chain = PrincipalAxesRotation(chain);
  ExpectRotation(r_chain);
  const glm::vec3 e_chain = Extent(r_chain, chain);
  EXPECT_GT(e_chain.x, 4.0f * e_chain.y);
  EXPECT_GT(e_chain.y, e_chain.z);

  // The same points in another order, or moved, give the same rotation.
  std::vector<glm::vec3> shuffled(chain.rbegin(), chain.rend());
  for (glm::vec3& p : shuffled) p += glm::vec3(5, -3, 2);
  ExpectNear(PrincipalAxesRotation(shuffled), r_chain, 1e-5f);
}

TEST(PrincipalAxes, NoSpreadGivesAFiniteRotation) {
  const float nan = std::nanf("");
  const std::vector<std::vector<glm::vec3>> cases = {
      {},
      {{1, 2, 3}},
      {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
      {{nan, 0, 0}, {0, nan, 1}},
      {{0, 0, 0}, {2, 0, 0}, {nan, 1, 1}},  // the NaN point is left out
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    const glm::mat4 r = PrincipalAxesRotation(cases[k]);
    ExpectFinite(r);
    ExpectRotation(r);
  }
  ExpectNear(PrincipalAxesRotation(cases[2]), glm::mat4(1.0f));
  ExpectNear(OnScreen(PrincipalAxesRotation(cases[4]), {1, 0, 0}), {1, 0, 0});
}

TEST(AxisViews, NamedAxisAtTheViewerOthersRightAndUp) {
  const struct {
    int axis;
    glm::vec3 right, up, toward;
  } cases[] = {
      {0, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  // x: y right, z up
      {1, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  // y: z right, x up
      {2, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  // z: x right, y up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.axis);
    const glm::mat4 r = AxisViewRotation(c.axis);
    ExpectNear(OnScreen(r, c.right), {1, 0, 0});
    ExpectNear(OnScreen(r, c.up), {0, 1, 0});
    ExpectNear(OnScreen(r, c.toward), {0, 0, 1});
  }
  ExpectNear(AxisViewRotation(3), glm::mat4(1.0f));
  ExpectNear(AxisViewRotation(-1), glm::mat4(1.0f));
}
