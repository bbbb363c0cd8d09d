// Virtual trackball: lifts window points onto a unit sphere and turns mouse
// drags into the model rotation; also holds the fixed camera (view matrix).
// No GL in here.
#pragma once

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
};
