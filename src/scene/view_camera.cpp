// The view's fit, depth and projections, worked out as the OpenGL renderer
// has always drawn them, and the rays of a picture's pixels.
#include "view_camera.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>  // for ortho

#include "ctrack.h"
#include "elements.h"

namespace {

// The cube [-0.5, 0.5]^3 as one line strip through all 12 edges.
constexpr glm::vec3 cube_strip[16] = {
    {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f},   {0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, -0.5f},   {-0.5f, 0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f},
    {0.5f, -0.5f, 0.5f},   {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f},   {-0.5f, 0.5f, -0.5f},
    {0.5f, 0.5f, -0.5f},   {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f},   {0.5f, 0.5f, 0.5f}};

float LargestSide(const CModel& m) { return std::max({m.v_box_size.x, m.v_box_size.y, m.v_box_size.z}); }

}  // namespace

std::vector<glm::vec3> BoxStrip(const CModel& m) {
  const glm::vec3 origin = glm::vec3(m.BoxOrigin()) - m.draw_shift;
  std::vector<glm::vec3> strip(16);
  for (int k = 0; k < 16; ++k) {
    const glm::dvec3 c = glm::dvec3(cube_strip[k]) + glm::dvec3(0.5);  // fractions 0 and 1
    strip[k] = origin + glm::vec3(c.x * m.m_cell_box[0] + c.y * m.m_cell_box[1] + c.z * m.m_cell_box[2]);
  }
  return strip;
}

std::vector<glm::vec3> ImageOffsets(const CModel& m) {
  const glm::vec3 a(m.m_cell_box[0]), b(m.m_cell_box[1]), c(m.m_cell_box[2]);
  std::vector<glm::vec3> offsets;
  for (int i = m.m_pbc[0][0]; i < m.m_pbc[0][1]; ++i)
    for (int j = m.m_pbc[1][0]; j < m.m_pbc[1][1]; ++j)
      for (int k = m.m_pbc[2][0]; k < m.m_pbc[2][1]; ++k)
        offsets.push_back(static_cast<float>(i) * a + static_cast<float>(j) * b + static_cast<float>(k) * c);
  return offsets;
}

float SceneDepth(const CModel& m) {
  // The camera sits 4 units out (CTrack::View); the scene reaches from the
  // origin at most half the padded atom box plus the farthest image.
  float reach = 0.5f * glm::length(m.v_box_size);
  float farthest = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float a = std::abs(static_cast<float>(m.m_pbc[k][0])), b = std::abs(static_cast<float>(m.m_pbc[k][1] - 1));
    farthest += std::max(a, b) * glm::length(glm::vec3(m.m_cell_box[k]));
  }
  // The box starts at its origin, which the atoms' shift may have moved off
  // the scene's centre.
  reach += farthest + glm::length(glm::vec3(m.BoxOrigin()) - m.draw_shift) +
           glm::length(glm::vec3(m.m_cell_box[0] + m.m_cell_box[1] + m.m_cell_box[2]));
  const float depth = 4.0f + reach + 1.0f;
  return std::isfinite(depth) ? depth : 0.0f;
}

float ViewDepth(const CModel& m, float A) { return std::max(10.0f * A, SceneDepth(m)); }

bool FitZoomAndPan(const CModel& m, const glm::mat3& turn, float atom_scale, const std::vector<glm::vec3>& box,
                   int width, int height, bool out_only, float& zoom, glm::vec2& pan) {
  const float base = LargestSide(m);
  if (!(base > 0.0f) || !std::isfinite(base)) return false;  // nothing drawn

  // Screen-plane bounds of what is drawn in the current orientation. The
  // camera only moves along z, so the model rotation alone places x and y;
  // and a rotation is linear, so every image's atoms span the atoms' bounds
  // shifted by the offsets' bounds.
  const float big = std::numeric_limits<float>::max();
  glm::vec2 lo(big), hi(-big);
  const size_t atoms = std::min(m.v_real_xyz.size(), m.v_atom_index.size());
  const std::vector<unsigned int>& drawn = m.DrawnIndex();
  for (size_t n = 0; n < atoms; ++n) {
    const unsigned int e = drawn[n];
    if (e >= periodic_table_atoms) continue;
    const glm::vec3 p = turn * m.DrawPosition(n);
    const float r = std::abs(atom_rgbs[e].w * atom_scale);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(r)) continue;
    lo = glm::min(lo, glm::vec2(p) - r);
    hi = glm::max(hi, glm::vec2(p) + r);
  }
  if (lo.x > hi.x) {  // no atom to fit: the plain view
    zoom = 1.0f;
    pan = glm::vec2(0.0f);
    return true;
  }
  glm::vec2 off_lo(big), off_hi(-big);
  for (const glm::vec3& off : ImageOffsets(m)) {
    const glm::vec2 q(turn * off);
    off_lo = glm::min(off_lo, q);
    off_hi = glm::max(off_hi, q);
  }
  if (off_lo.x <= off_hi.x && std::isfinite(off_lo.x + off_lo.y + off_hi.x + off_hi.y)) {
    lo += off_lo;
    hi += off_hi;
  }
  for (const glm::vec3& corner : box) {
    const glm::vec2 q(turn * corner);
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    lo = glm::min(lo, q);
    hi = glm::max(hi, q);
  }

  // A little room around the edges; a single point still gets some width.
  const glm::vec2 centre = 0.5f * (lo + hi);
  const glm::vec2 half = glm::max(0.5f * (hi - lo) * 1.08f, glm::vec2(0.05f * base));
  // OrthoProjections: the longer side spans +-A, the shorter +-A q, and the
  // pan along the shorter side is scaled by q as well.
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  float A;
  if (w <= h) {
    const float q = w / h;
    A = std::max(half.x / q, half.y);
    pan = glm::vec2(-centre.x / q, -centre.y);
  } else {
    const float q = h / w;
    A = std::max(half.x, half.y / q);
    pan = glm::vec2(-centre.x, -centre.y / q);
  }
  zoom = A / base;
  if (!std::isfinite(zoom) || !std::isfinite(pan.x) || !std::isfinite(pan.y) || (out_only && zoom <= 1.0f)) {
    zoom = 1.0f;
    pan = glm::vec2(0.0f);
  }
  return true;
}

void OrthoProjections(float A, glm::vec2 pan, int w, int h, float depth, glm::mat4& projection, glm::mat4& fixed) {
  const float ox = pan.x, oy = pan.y;
  const float znear = -depth, zfar = depth;
  if (w <= h) {
    const float q = static_cast<float>(w) / static_cast<float>(h);
    projection = glm::ortho((-A - ox) * q, (A - ox) * q, -A - oy, A - oy, znear, zfar);
    fixed = glm::ortho(-A * q, A * q, -A, A, znear, zfar);
  } else {
    const float q = static_cast<float>(h) / static_cast<float>(w);
    projection = glm::ortho(-A - ox, A - ox, (-A - oy) * q, (A - oy) * q, znear, zfar);
    fixed = glm::ortho(-A, A, -A * q, A * q, znear, zfar);
  }
}

bool MakeViewCamera(const CModel& m, const glm::mat4& model_turn, float zoom, glm::vec2 pan, int w, int h,
                    ViewCamera& camera) {
  const float A = LargestSide(m) * zoom;
  if (!(A > 0.0f) || !std::isfinite(A) || w <= 0 || h <= 0) return false;
  const CTrack track;  // for its fixed camera
  glm::mat4 fixed;
  OrthoProjections(A, pan, w, h, ViewDepth(m, A), camera.projection, fixed);
  camera.model_view = track.View * model_turn;
  camera.width = w;
  camera.height = h;
  return true;
}

void AxesScene(const CModel& m, float zoom, Scene& axes) {
  axes.Clear();
  // The window's sizes: side is a twentieth of the view's half-side; the
  // shaft 0.1 side thick and 2 sides long, the cone to 2.4 sides, twice as
  // wide at its foot.
  const float side = LargestSide(m) * zoom / 20.0f;
  const glm::vec3 colours[3] = {{0.9f, 0.0f, 0.0f}, {0.0f, 0.9f, 0.0f}, {0.0f, 0.0f, 0.9f}};
  for (int a = 0; a < 3; ++a) {
    glm::vec3 along(0.0f);
    along[a] = 1.0f;
    const Rgba8 c = ToRgba8(colours[a]);
    const glm::vec4 pieces[2][2] = {
        {glm::vec4(0.0f, 0.0f, 0.0f, 0.1f * side), glm::vec4(2.0f * side * along, 0.1f * side)},
        {glm::vec4(2.0f * side * along, 0.2f * side), glm::vec4(2.4f * side * along, 0.0f)}};
    for (const auto& piece : pieces) {
      axes.cylinders.ends.push_back(piece[0]);
      axes.cylinders.ends.push_back(piece[1]);
      axes.cylinders.colour.push_back(c);
      axes.cylinders.colour.push_back(c);
      axes.cylinders.bond.push_back(static_cast<uint32_t>(a));
      axes.cylinders.image.push_back(0);
      axes.cylinders.kind.push_back(CylinderKind::bond);
    }
  }
}

bool MakeAxesCamera(const CModel& m, const glm::mat4& model_turn, float zoom, int w, int h, glm::vec3 corner,
                    ViewCamera& camera) {
  const float A = LargestSide(m) * zoom;
  if (!(A > 0.0f) || !std::isfinite(A) || w <= 0 || h <= 0) return false;
  const CTrack track;
  glm::mat4 projection, fixed;
  // Without the pan, shifted in clip space to the corner.
  OrthoProjections(A, glm::vec2(0.0f), w, h, ViewDepth(m, A), projection, fixed);
  camera.projection = glm::translate(glm::mat4(1.0f), corner) * fixed;
  camera.model_view = track.View * model_turn;
  camera.width = w;
  camera.height = h;
  camera.perspective = false;
  return true;
}

RayMaker::RayMaker(const ViewCamera& camera)
    : camera_(camera), to_world_(glm::inverse(camera.projection * camera.model_view)), to_camera_(camera.model_view) {
  if (camera_.perspective) {
    // The plane through the model's origin, as camera space sees it, and
    // the picture's rectangle on it.
    const glm::mat4& P = camera_.projection;
    const float plane = camera_.model_view[3].z;
    const float l = (-1.0f - P[3][0]) / P[0][0], r = (1.0f - P[3][0]) / P[0][0];
    const float b = (-1.0f - P[3][1]) / P[1][1], t = (1.0f - P[3][1]) / P[1][1];
    const float along = camera_.eye_distance * std::max(r - l, t - b);
    const glm::vec4 eye(0.5f * (l + r), 0.5f * (b + t), plane + along, 1.0f);
    eye_ = glm::vec3(glm::inverse(camera_.model_view) * eye);
  }
}

CameraRay RayMaker::At(float x, float y) const {
  const glm::vec2 ndc(2.0f * x / static_cast<float>(camera_.width) - 1.0f,
                      1.0f - 2.0f * y / static_cast<float>(camera_.height));
  const glm::vec4 near_point = to_world_ * glm::vec4(ndc, -1.0f, 1.0f);
  const glm::vec4 far_point = to_world_ * glm::vec4(ndc, 1.0f, 1.0f);
  const glm::vec3 n = glm::vec3(near_point) / near_point.w, f = glm::vec3(far_point) / far_point.w;
  CameraRay ray;
  if (!camera_.perspective) {
    ray.origin = n;
    ray.far = glm::length(f - n);
    ray.direction = (f - n) / ray.far;
    return ray;
  }
  // From the eye through the pixel's place on the plane of the origin (the
  // pixel's orthographic ray meets it at the camera-space depth of that plane).
  const float plane = camera_.model_view[3].z;
  const glm::vec3 cn = glm::vec3(camera_.model_view * glm::vec4(n, 1.0f));
  const glm::vec3 cf = glm::vec3(camera_.model_view * glm::vec4(f, 1.0f));
  const float s = (plane - cn.z) / (cf.z - cn.z);
  const glm::vec3 through = n + s * (f - n);
  ray.origin = eye_;
  ray.direction = glm::normalize(through - eye_);
  ray.far = glm::length(f - n) + glm::length(through - eye_);
  return ray;
}

bool RayMaker::Project(const glm::vec3& p, glm::vec2& pixel, float& distance) const {
  glm::vec3 q = p;  // the point whose orthographic image is p's
  if (camera_.perspective) {
    // Along the line from the eye onto the plane the picture is fitted on.
    const glm::vec3 c = glm::vec3(camera_.model_view * glm::vec4(p, 1.0f));
    const glm::vec3 e = glm::vec3(camera_.model_view * glm::vec4(eye_, 1.0f));
    if (!(c.z < e.z)) return false;
    const float s = (camera_.model_view[3].z - e.z) / (c.z - e.z);
    q = glm::vec3(glm::inverse(camera_.model_view) * glm::vec4(e + s * (c - e), 1.0f));
    distance = glm::length(p - eye_);
  }
  const glm::vec4 clip = camera_.projection * camera_.model_view * glm::vec4(q, 1.0f);
  pixel = glm::vec2((clip.x / clip.w + 1.0f) * 0.5f * static_cast<float>(camera_.width),
                    (1.0f - clip.y / clip.w) * 0.5f * static_cast<float>(camera_.height));
  if (!camera_.perspective) {
    const CameraRay ray = At(pixel.x, pixel.y);
    distance = glm::dot(p - ray.origin, ray.direction);
  }
  return std::isfinite(pixel.x) && std::isfinite(pixel.y) && std::isfinite(distance);
}
