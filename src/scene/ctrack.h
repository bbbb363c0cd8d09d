// Virtual trackball: lifts window points onto a unit sphere and turns mouse
// drags into the model rotation; also holds the fixed camera (view matrix).
// No GL in here. Also the fixed orientations the view is set to: the
// principal axes of a structure and the axis views.
#pragma once

#include <functional>
#include <vector>

#include <glm/glm.hpp>

class CTrack {
public:
  float width = 0.0f;
  float height = 0.0f;
  float angle = 0.0f;
  glm::mat4 Model{1.0f};
  glm::mat4 View{1.0f};
  glm::vec3 axis{1.0f};
  glm::vec3 current_position{0.0f};
  glm::vec3 last_position{1.0f, 0.0f, 0.0f};
  glm::mat4 rot_matrix{1.0f};
  glm::mat4 last_rotation{1.0f};

  CTrack();
  void SetViewSize(int w, int h);
  void SetTrackMotion(float x, float y);
  void PointToVector(float x, float y, glm::vec3& v);
  void SetLastVector(float x, float y);
  void SetRotationMatrix();
  void SetLastRotation();
  void SetInitialView();
  void SetInitialViewX(float x, float y);
  // Replaces the accumulated rotation by `r` and drops any drag in progress.
  void SetRotation(const glm::mat4& r);
};

// The rotation that turns `points` onto their principal axes: the direction
// of largest spread to screen x, the next to screen y, the thinnest toward
// the viewer. Right-handed; each axis signed so that its largest component
// is positive, so the same points always give the same rotation.
// Non-finite points are ignored; with no spread at all it is the identity.
glm::mat4 PrincipalAxesRotation(const std::vector<glm::vec3>& points);
// The same for `count` points given one at a time.
glm::mat4 PrincipalAxesRotation(size_t count, const std::function<glm::vec3(size_t)>& point);

// The rotation that points axis `axis` (0 x, 1 y, 2 z) at the viewer with
// the next axis to the right and the one after up: z gives x right and y up,
// x gives y right and z up, y gives z right and x up. Other values: identity.
glm::mat4 AxisViewRotation(int axis);
