// Virtual trackball: window point -> unit sphere, drag -> rotation.
#include "ctrack.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>  // for rotate, lookAt

namespace {
// pi/2 as the float the rest of the program uses.
const float half_pi = 1.5707963705062866f;
}  // namespace

CTrack::CTrack() {
  SetInitialView();
  View = glm::lookAt(glm::vec3(0.0f, 0.0f, 4.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}

void CTrack::SetViewSize(int w, int h) {
  width = static_cast<float>(w);
  height = static_cast<float>(h);
}

void CTrack::PointToVector(float x, float y, glm::vec3& v) {
  // Before the first frame (or for a minimised window) there is no view to
  // map into; every point then counts as the centre.
  if (!(width > 0.0f) || !(height > 0.0f) || !std::isfinite(x) || !std::isfinite(y)) {
    v = glm::vec3(0.0f, 0.0f, 1.0f);
    return;
  }
  v.x = static_cast<float>((2.0 * x - width) / width);
  v.y = static_cast<float>((static_cast<double>(height) - 2.0 * y) / height);
  const double d = std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y);
  v.z = d < 1.0 ? static_cast<float>(std::cos(d * half_pi)) : std::cos(half_pi);
  v = v / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void CTrack::SetLastVector(float x, float y) { PointToVector(x, y, last_position); }

void CTrack::SetTrackMotion(float x, float y) {
  PointToVector(x, y, current_position);
  angle = glm::length(current_position - last_position);
  axis = glm::cross(last_position, current_position);
  SetRotationMatrix();
}

void CTrack::SetRotationMatrix() {
  // Equal or opposite start and current vectors give a zero axis with no
  // direction to turn about: no rotation then.
  const float len = glm::length(axis);
  if (len > 1e-7f && std::isfinite(len) && std::isfinite(angle))
    rot_matrix = glm::rotate(glm::mat4(1.0f), angle, axis / len);
  else
    rot_matrix = glm::mat4(1.0f);
  Model = rot_matrix * last_rotation;
}

void CTrack::SetLastRotation() {
  last_rotation = rot_matrix * last_rotation;
  // The drag is folded in; a second release without a drag must not apply
  // it again.
  rot_matrix = glm::mat4(1.0f);
  angle = 0.0f;
  Model = last_rotation;
}

void CTrack::SetInitialView() {
  SetInitialViewX(-1.4f, -1.8f);
}

void CTrack::SetInitialViewX(float x, float y) {
  last_rotation = glm::rotate(glm::mat4(1.0f), x, glm::vec3(1.0f, 0.0f, 0.0f)) *
                  glm::rotate(glm::mat4(1.0f), y, glm::vec3(0.0f, 0.0f, 1.0f));
  angle = 0.0f;
  Model = glm::mat4(1.0f);
  rot_matrix = glm::mat4(1.0f);
  axis = glm::vec3(1.0f);
  current_position = glm::vec3(0.0f);
  last_position = glm::vec3(1.0f, 0.0f, 0.0f);
  SetRotationMatrix();
}
