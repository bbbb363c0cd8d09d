// The camera a picture of the scene is seen through, for every renderer:
// the fit of zoom and pan to what is drawn, the depth the scene spans, the
// orthographic projections the OpenGL renderer draws with, and the ray of
// each pixel that a ray tracer casts. No GL in here.
//
// The view is the trackball's (ctrack.h): the model turned by `Model`, the
// camera 4 units out along z (`View`), and an orthographic projection whose
// longer side spans +-A, A being the largest side of the atoms' box times the
// zoom, shifted by the pan.
#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "cmodel.h"
#include "scene.h"

// The cell box as one line strip through all 12 edges: 16 corners from the
// box's origin less the drawing shift, so that each atom sits at its
// fractional place in the box.
std::vector<glm::vec3> BoxStrip(const CModel& m);

// The offsets of the periodic images drawn, outer loop along a, inner along
// c, each step in floats as the programs add them.
std::vector<glm::vec3> ImageOffsets(const CModel& m);

// Half the depth range that holds every image in front of the camera.
float SceneDepth(const CModel& m);
// The depth the projections of half-side A reach: deep enough for every
// image whatever the zoom (zoomed far out, 10 A alone would clip the
// structure away in depth).
float ViewDepth(const CModel& m, float A);

// The zoom and pan that fit every drawn atom of every image (each with its
// radius times `atom_scale`), and the corners in `box` (empty when the box is
// not shown), into a w x h window for the model turned by `turn`. With
// `out_only`, a structure that fits at zoom 1 keeps zoom 1 and no pan. Zoom
// 1 and no pan when nothing is drawn; false, and both untouched, when the
// atoms' box has no size.
bool FitZoomAndPan(const CModel& m, const glm::mat3& turn, float atom_scale, const std::vector<glm::vec3>& box, int w,
                   int h, bool out_only, float& zoom, glm::vec2& pan);

// The projections for half-side `A`, pan `pan` and a w x h window, from
// -depth to depth: `projection` with the pan, `fixed` without it.
void OrthoProjections(float A, glm::vec2 pan, int w, int h, float depth, glm::mat4& projection, glm::mat4& fixed);

// What a renderer needs to see the scene as the window does: the model-view
// and projection matrices (orthographic) and the picture's size in pixels.
// With `perspective` the rays instead leave one eye in front of the picture,
// which sees the plane through the model's origin exactly as the orthographic
// view does (a ray tracer's choice; the OpenGL renderer has no such view).
struct ViewCamera {
  glm::mat4 model_view{1.0f};
  glm::mat4 projection{1.0f};
  int width = 0;
  int height = 0;
  bool perspective = false;
  // The eye's distance from that plane, in widths of the picture's longer side.
  float eye_distance = 2.0f;
};

// The camera of a w x h picture with the model turned by `model_turn`, seen
// with `zoom` and `pan`, as the OpenGL renderer sets it up; false when the
// atoms' box has no size or the picture none.
bool MakeViewCamera(const CModel& m, const glm::mat4& model_turn, float zoom, glm::vec2 pan, int w, int h,
                    ViewCamera& camera);

// The axes the window shows in its corner, as a scene of their own: along
// the model's x, y and z (red, green, blue) a shaft and a cone, sized as the
// window sizes them (a shaft a tenth of the view's half-side long), and the
// camera that puts them where the window does (`corner`, the place of their
// foot in clip space) for a w x h picture of the view.
void AxesScene(const CModel& m, float zoom, Scene& axes);
bool MakeAxesCamera(const CModel& m, const glm::mat4& model_turn, float zoom, int w, int h, glm::vec3 corner,
                    ViewCamera& camera);
// Where the window puts the axes' foot, in clip space.
constexpr glm::vec3 axes_corner{0.85f, -0.8f, 0.5f};

// The ray through pixel (x, y) of the picture, counted from the top left in
// pixels (x + 0.5, y + 0.5 is a pixel's centre), in drawing coordinates:
// its origin, unit direction and the distance it may go (the far plane).
struct CameraRay {
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0.0f, 0.0f, -1.0f};
  float far = 0.0f;
};

// The camera's rays, with what is worked out once per camera.
class RayMaker {
public:
  explicit RayMaker(const ViewCamera& camera);
  CameraRay At(float x, float y) const;
  // Where point p (drawing coordinates) falls in the picture, in pixels
  // from the top left, and its distance along the ray there (as far as At's
  // rays measure it); false for a point behind the eye.
  bool Project(const glm::vec3& p, glm::vec2& pixel, float& distance) const;
  // Drawing coordinates to camera space (for normals: rotation alone).
  const glm::mat3& TurnToCamera() const { return to_camera_; }
  int Width() const { return camera_.width; }
  int Height() const { return camera_.height; }

private:
  ViewCamera camera_;
  glm::mat4 to_world_{1.0f};  // inverse of projection * model_view
  glm::mat3 to_camera_{1.0f};
  glm::vec3 eye_{0.0f};  // in drawing coordinates, with `perspective`
};
