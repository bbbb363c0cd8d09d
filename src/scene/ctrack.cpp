// Virtual trackball: window point -> unit sphere, drag -> rotation; and the
// fixed orientations (principal axes, axis views).
#include "ctrack.h"

#include <algorithm>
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

void CTrack::SetInitialView() { SetInitialViewX(-1.4f, -1.8f); }

void CTrack::SetInitialViewX(float x, float y) {
  SetRotation(glm::rotate(glm::mat4(1.0f), x, glm::vec3(1.0f, 0.0f, 0.0f)) *
              glm::rotate(glm::mat4(1.0f), y, glm::vec3(0.0f, 0.0f, 1.0f)));
}

void CTrack::SetRotation(const glm::mat4& r) {
  last_rotation = r;
  angle = 0.0f;
  Model = glm::mat4(1.0f);
  rot_matrix = glm::mat4(1.0f);
  axis = glm::vec3(1.0f);
  current_position = glm::vec3(0.0f);
  last_position = glm::vec3(1.0f, 0.0f, 0.0f);
  SetRotationMatrix();
}

namespace {

// Diagonalises the symmetric matrix a by cyclic Jacobi rotations: a ends up
// holding the eigenvalues on its diagonal, the columns of v the eigenvectors.
// Three by three converges in a handful of sweeps.
void JacobiEigen(double a[3][3], double v[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) v[i][j] = i == j ? 1.0 : 0.0;
  double total = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) total += a[i][j] * a[i][j];
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    if (!(off > 1e-24 * total)) break;  // also ends on NaN
    for (const auto& pq : pairs) {
      const int p = pq[0], q = pq[1];
      if (a[p][q] == 0.0) continue;
      const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
      // The smaller of the two rotation angles; for a huge theta the square
      // would overflow, and t is 1/(2 theta) to double precision anyway.
      const double t = std::abs(theta) > 1e150
                           ? 0.5 / theta
                           : (theta >= 0.0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
      const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
      for (int k = 0; k < 3; ++k) {  // a J
        const double kp = a[k][p], kq = a[k][q];
        a[k][p] = c * kp - s * kq;
        a[k][q] = s * kp + c * kq;
      }
      for (int k = 0; k < 3; ++k) {  // J^T (a J)
        const double pk = a[p][k], qk = a[q][k];
        a[p][k] = c * pk - s * qk;
        a[q][k] = s * pk + c * qk;
      }
      for (int k = 0; k < 3; ++k) {
        const double kp = v[k][p], kq = v[k][q];
        v[k][p] = c * kp - s * kq;
        v[k][q] = s * kp + c * kq;
      }
    }
  }
}

// Flips v so that its component of largest magnitude is positive (the first
// of equal ones): an eigenvector's sign is otherwise arbitrary.
glm::dvec3 Signed(const glm::dvec3& v) {
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::abs(v[i]) > std::abs(v[k]) + 1e-12) k = i;
  return v[k] < 0.0 ? -v : v;
}

// The rotation with rows right, up, toward: it carries `right` onto screen x,
// `up` onto y and `toward` onto z (at the viewer).
glm::mat4 RotationOntoScreen(const glm::vec3& right, const glm::vec3& up, const glm::vec3& toward) {
  return glm::mat4(glm::transpose(glm::mat3(right, up, toward)));
}

}  // namespace

glm::mat4 PrincipalAxesRotation(const std::vector<glm::vec3>& points) {
  return PrincipalAxesRotation(points.size(), [&](size_t k) { return points[k]; });
}

glm::mat4 PrincipalAxesRotation(size_t count, const std::function<glm::vec3(size_t)>& point) {
  glm::dvec3 mean(0.0);
  size_t n = 0;
  for (size_t k = 0; k < count; ++k) {
    const glm::vec3 p = point(k);
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
      mean += glm::dvec3(p);
      ++n;
    }
  }
  if (n == 0) return glm::mat4(1.0f);
  mean /= static_cast<double>(n);
  double cov[3][3] = {};
  for (size_t k = 0; k < count; ++k) {
    const glm::vec3 p = point(k);
    if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) continue;
    const glm::dvec3 d = glm::dvec3(p) - mean;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) cov[i][j] += d[i] * d[j];
  }
  double vec[3][3];
  JacobiEigen(cov, vec);
  // Largest spread first; equal ones keep the order Jacobi left them in.
  int order[3] = {0, 1, 2};
  std::stable_sort(order, order + 3, [&](int i, int j) { return cov[i][i] > cov[j][j]; });
  const glm::dvec3 e1 = Signed({vec[0][order[0]], vec[1][order[0]], vec[2][order[0]]});
  const glm::dvec3 e2 = Signed({vec[0][order[1]], vec[1][order[1]], vec[2][order[1]]});
  const glm::dvec3 e3 = glm::cross(e1, e2);  // right-handed whatever the signs
  const glm::mat4 r =
      RotationOntoScreen(glm::vec3(glm::normalize(e1)), glm::vec3(glm::normalize(e2)), glm::vec3(glm::normalize(e3)));
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k)
      if (!std::isfinite(r[c][k])) return glm::mat4(1.0f);
  return r;
}

glm::mat4 AxisViewRotation(int axis) {
  if (axis < 0 || axis > 2) return glm::mat4(1.0f);
  glm::vec3 unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  return RotationOntoScreen(unit[(axis + 1) % 3], unit[(axis + 2) % 3], unit[axis]);
}
