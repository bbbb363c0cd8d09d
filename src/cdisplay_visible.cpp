// Which atoms and bonds can show: before the GPU ray-casts every copy, the
// CPU draws the spheres' and tubes' depths into its own buffer and leaves
// out what is certainly hidden behind them, so that a frame costs what can
// be seen rather than what exists.
#include "cdisplay.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>  // for bad_alloc
#include <system_error>
#include <thread>
#include <utility>  // for pair

#include <glm/gtc/type_ptr.hpp>  // for value_ptr

#include "elements.h"

namespace {

using glm::mat4;
using glm::uvec2;
using glm::vec3;
using glm::vec4;

// The depths of the surfaces certain to be drawn over the pixel columns
// [x0, x0 + width): per pixel the nearest one (camera z grows towards the
// viewer), and per block of 8 x 8 pixels the farthest of its pixels, so that
// most questions are settled a block at a time. Surfaces only ever come
// nearer; a block touched since its value was taken is brought up to date
// when next asked. Columns are the window's; rows and blocks the cover's.
class DepthCover {
public:
  static constexpr int block = 8;

  DepthCover(int first, int w, int h)
      : x0(first),
        width(std::max(w, 0)),
        height(h),
        blocks_wide((width + block - 1) / block),
        surface(static_cast<size_t>(width) * static_cast<size_t>(h), none),
        far(static_cast<size_t>(blocks_wide) * static_cast<size_t>((h + block - 1) / block), none),
        stale(far.size(), 0) {}

  const int x0;

  // Row j, indexed by column - x0.
  float* Row(int j) { return surface.data() + static_cast<size_t>(j) * static_cast<size_t>(width); }

  // The farthest surface of block (bi, bj), counted from column x0.
  float Refresh(int bi, int bj) {
    const size_t b = Block(bi, bj);
    if (stale[b]) {
      float f = std::numeric_limits<float>::infinity();
      for (int j = bj * block; j < std::min(height, (bj + 1) * block); ++j) {
        const float* row = Row(j);
        for (int i = bi * block; i < std::min(width, (bi + 1) * block); ++i) f = std::min(f, row[i]);
      }
      far[b] = f;
      stale[b] = 0;
    }
    return far[b];
  }

  // True when every block over the pixels [i0, i1] x [j0, j1] (columns
  // within the cover) is nearer than `depth` at all of its pixels.
  bool BlocksNearer(int i0, int i1, int j0, int j1, float depth) {
    for (int bj = j0 / block; bj <= j1 / block; ++bj)
      for (int bi = (i0 - x0) / block; bi <= (i1 - x0) / block; ++bi)
        if (!(Refresh(bi, bj) > depth)) return false;
    return true;
  }

  // The pixels [i0, i1] x [j0, j1] have been written.
  void Touch(int i0, int i1, int j0, int j1) {
    for (int bj = j0 / block; bj <= j1 / block; ++bj)
      for (int bi = (i0 - x0) / block; bi <= (i1 - x0) / block; ++bi) stale[Block(bi, bj)] = 1;
  }

private:
  static constexpr float none = -std::numeric_limits<float>::infinity();

  size_t Block(int bi, int bj) const { return static_cast<size_t>(bj) * static_cast<size_t>(blocks_wide) + static_cast<size_t>(bi); }

  int width, height, blocks_wide;
  std::vector<float> surface;
  std::vector<float> far;
  std::vector<unsigned char> stale;
};

// The pixel centres of [lo, hi] along one axis, clamped to the n pixels.
[[gnu::always_inline]] inline bool Span(float lo, float hi, int n, int& a, int& b) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
  a = static_cast<int>(std::clamp(std::ceil(lo - 0.5f), 0.0f, static_cast<float>(n)));
  b = static_cast<int>(std::clamp(std::floor(hi - 0.5f), -1.0f, static_cast<float>(n - 1)));
  return a <= b;
}

// Narrows the columns [i0, i1] to those where a i + b may lie within
// [lo, hi], with a column to spare each side for rounding: a row's stretch
// of a disc or a slanted strip. False when none is left.
[[gnu::always_inline]] inline bool Within(float a, float b, float lo, float hi, int& i0, int& i1) {
  // Short rows are left whole, narrowing them costs more than it saves; so
  // is a row along which the value does not change.
  if (i1 - i0 < 4 || std::abs(a) < 1e-20f) return i0 <= i1;
  const float x1 = (lo - b) / a, x2 = (hi - b) / a;
  const float first = std::floor(std::min(x1, x2)) - 1.0f, last = std::ceil(std::max(x1, x2)) + 1.0f;
  if (!std::isfinite(first) || !std::isfinite(last)) return true;
  if (first > static_cast<float>(i0)) i0 = static_cast<int>(std::min(first, static_cast<float>(i1) + 1.0f));
  if (last < static_cast<float>(i1)) i1 = static_cast<int>(std::max(last, static_cast<float>(i0) - 1.0f));
  return i0 <= i1;
}

// Bin order, nearest first: 4096 bins over the depth range of the fronts,
// good enough for the culling and linear in their number.
std::vector<uint32_t> NearestFirst(const std::vector<float>& fronts) {
  std::vector<uint32_t> order(fronts.size());
  if (fronts.empty()) return order;
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  for (const float f : fronts)
    if (std::isfinite(f)) {
      lo = std::min(lo, f);
      hi = std::max(hi, f);
    }
  const size_t bins = 4096;
  const float range = hi - lo;
  const float to_bin = range > 0.0f && std::isfinite(range) ? (static_cast<float>(bins) - 1.0f) / range : 0.0f;
  // Fronts that are not finite go last.
  auto bin_of = [&](float f) -> size_t {
    if (!std::isfinite(f)) return bins;
    return bins - 1 - std::min(static_cast<size_t>(std::max(f - lo, 0.0f) * to_bin), bins - 1);
  };
  std::vector<uint32_t> start(bins + 2, 0);
  for (const float f : fronts) ++start[bin_of(f) + 1];
  for (size_t b = 0; b <= bins; ++b) start[b + 1] += start[b];
  for (size_t k = 0; k < fronts.size(); ++k) order[start[bin_of(fronts[k])]++] = static_cast<uint32_t>(k);
  return order;
}

// The unit quad's share an atom needs, as the vertex stage reads it: the
// low and high corner of a sub-square of [-1, 1]^2 along x and y, each in
// 255 steps, rounded outwards.
GLint QuadShare(const vec4& share) {
  const float x0 = share.x, x1 = share.y, y0 = share.z, y1 = share.w;
  // Clamped before becoming integers: the share of a tiny atom's quad can be
  // far outside [-1, 1].
  auto low = [](float u) { return static_cast<int>(std::floor(std::clamp((u + 1.0f) * 127.5f, 1.0f, 256.0f))) - 1; };
  auto high = [](float u) { return static_cast<int>(std::ceil(std::clamp((u + 1.0f) * 127.5f, -1.0f, 254.0f))) + 1; };
  if (!std::isfinite(x0 + x1 + y0 + y1)) return static_cast<GLint>(0xFF00FF00u);  // the whole quad
  const uint32_t code = static_cast<uint32_t>(low(x0)) | static_cast<uint32_t>(high(x1)) << 8 |
                        static_cast<uint32_t>(low(y0)) << 16 | static_cast<uint32_t>(high(y1)) << 24;
  return static_cast<GLint>(code);
}

// The share of a bond's quad along its length, as the vertex stage reads
// it: from and to in 65535 steps, rounded outwards.
GLint LengthShare(const glm::vec2& share) {
  const float from = std::floor(std::clamp(share.x, 0.0f, 1.0f) * 65535.0f) - 1.0f;
  const float to = std::ceil(std::clamp(share.y, 0.0f, 1.0f) * 65535.0f) + 1.0f;
  if (!std::isfinite(from + to)) return static_cast<GLint>(0xFFFF0000u);  // the whole quad
  const uint32_t code = static_cast<uint32_t>(std::clamp(from, 0.0f, 65535.0f)) |
                        static_cast<uint32_t>(std::clamp(to, 0.0f, 65535.0f)) << 16;
  return static_cast<GLint>(code);
}

// One view's mapping from camera space to window pixels and the tests and
// writes against the depth cover, for atoms and bonds alike.
struct ViewCull {
  float sx, tx, sy, ty, ax, ay, inv_ax, inv_ay;
  int W, H;
  int x_lo, x_hi;  // the columns of pixels this view's cover holds
  float slack, eps;
  float bond_radius, min_length;
  DepthCover& cover;

  // The pixel columns of [lo, hi] within the band, and rows within the window.
  bool SpanX(float lo, float hi, int& a, int& b) const {
    if (!Span(lo, hi, W, a, b)) return false;
    a = std::max(a, x_lo);
    b = std::min(b, x_hi);
    return a <= b;
  }

  // True when some pixel of the sphere can be in front of the cover; its
  // surface, a little shrunk, then joins the cover. `share` gets the part
  // of the atom's quad over the pixels where it can show: x from, x to,
  // y from, y to, in the quad's own measure [-1, 1].
  bool Atom(const vec3& c, float r, vec4& share) {
    const float px = sx * c.x + tx, py = sy * c.y + ty;
    const float reach = r + slack;
    int i0, i1, j0, j1;
    if (!SpanX(px - reach * ax, px + reach * ax, i0, i1) || !Span(py - reach * ay, py + reach * ay, H, j0, j1))
      return false;
    // Nearer blocks all round settle most hidden atoms at once.
    if (cover.BlocksNearer(i0, i1, j0, j1, c.z + reach + eps)) return false;
    const float out2 = reach * reach;
    // (r - slack)^2 - d^2 bounds the true r^2 - d^2 from below wherever the
    // pixel is inside the shrunk disc.
    const float in2 = (r - slack) * (r - slack);
    int vi0 = INT_MAX, vi1 = -1, vj0 = INT_MAX, vj1 = -1;
    for (int j = j0; j <= j1; ++j) {
      const float dy = (static_cast<float>(j) + 0.5f - py) * inv_ay;
      const float left = out2 - dy * dy;
      if (!(left >= 0.0f)) continue;
      const float left_in = in2 - dy * dy;
      float* row = cover.Row(j);  // by column - x0
      // The row's chord of the disc: (i + 0.5 - px) / ax within +-sqrt(left).
      int r0 = i0, r1 = i1;
      const float half = std::sqrt(left);
      if (!Within(inv_ax, (0.5f - px) * inv_ax, -half, half, r0, r1)) continue;
      for (int i = r0; i <= r1; ++i) {
        const float dx = (static_cast<float>(i) + 0.5f - px) * inv_ax;
        const float h2 = left - dx * dx;
        if (!(h2 >= 0.0f)) continue;
        const float need = row[i - cover.x0] - eps - c.z;
        if (need > 0.0f && h2 < need * need) continue;  // behind here
        vi0 = std::min(vi0, i);
        vi1 = std::max(vi1, i);
        vj0 = std::min(vj0, j);
        vj1 = std::max(vj1, j);
        const float h2_in = left_in - dx * dx;
        if (h2_in > 0.0f) row[i - cover.x0] = std::max(row[i - cover.x0], c.z + std::sqrt(h2_in));
      }
    }
    if (vi1 < 0) return false;
    cover.Touch(vi0, vi1, vj0, vj1);
    // The pixel edges around what can show, in the quad's own measure.
    const float ux = 1.0f / (r * sx), uy = 1.0f / (r * sy);
    const float xa = (static_cast<float>(vi0) - px) * ux, xb = (static_cast<float>(vi1 + 1) - px) * ux;
    const float ya = (static_cast<float>(vj0) - py) * uy, yb = (static_cast<float>(vj1 + 1) - py) * uy;
    share = vec4(std::min(xa, xb), std::max(xa, xb), std::min(ya, yb), std::max(ya, yb));
    return true;
  }

  // A bond between atom centres e0 and e1 (camera space) of radii r0, r1,
  // as the vertex stage draws it: the stretch [f, g] of its axis between
  // the spheres. False when it draws nothing.
  struct Bond {
    vec3 e0, axis, f, g;
    float len, h0, h1, front;
  };
  bool BondShape(const vec3& e0, const vec3& e1, float r0, float r1, Bond& b) const {
    b.e0 = e0;
    b.axis = e1 - e0;
    b.len = glm::length(b.axis);
    b.h0 = 0.99f * std::sqrt(std::max(r0 * r0 - bond_radius * bond_radius, 0.0f));
    b.h1 = b.len - 0.99f * std::sqrt(std::max(r1 * r1 - bond_radius * bond_radius, 0.0f));
    if (!(b.len > 0.0f) || !(b.h0 < b.h1) || !std::isfinite(b.len)) return false;
    b.f = e0 + b.axis * (b.h0 / b.len);
    b.g = e0 + b.axis * (b.h1 / b.len);
    b.front = std::max(b.f.z, b.g.z) + bond_radius;
    return std::isfinite(b.front);
  }

  // True when some pixel of the bond's quad can be in front of the cover;
  // `share` gets the part of the quad's length over the pixels where it can
  // show, from and to in [0, 1].
  bool BondSeen(const Bond& b, glm::vec2& share) {
    // Pixels of the quad are within `reach` of the stretch (its corners are
    // a radius along and a radius across from the stretch's ends); the tube
    // seen at such a pixel is a radius off the axis, so no nearer than the
    // axis there, taken over the axis points within `reach` of the pixel,
    // plus the radius. A fiftieth of a pixel more for rounding. Settled
    // pixel by pixel, as the quad is cut down to the pixels that can show.
    const float reach = bond_radius * std::max(ax, ay) * 1.4143f + 0.02f;
    const float fx = sx * b.f.x + tx, fy = sy * b.f.y + ty, gx = sx * b.g.x + tx, gy = sy * b.g.y + ty;
    int i0, i1, j0, j1;
    if (!SpanX(std::min(fx, gx) - reach, std::max(fx, gx) + reach, i0, i1) ||
        !Span(std::min(fy, gy) - reach, std::max(fy, gy) + reach, H, j0, j1))
      return false;
    const float dx = gx - fx, dy = gy - fy, l2 = dx * dx + dy * dy;
    const float inv_l2 = l2 > 0.0f ? 1.0f / l2 : 0.0f;
    const float length = std::sqrt(l2);
    const float widen = l2 > 0.0f ? reach / length : 1.0f;
    const float dz = b.g.z - b.f.z;
    // The open tube runs on beyond the stretch into the spheres, from t_end0
    // at end0 to t_end1 at the other end (t measured along the stretch): the
    // fragment stage draws it wherever the quad covers it.
    const float t_end0 = -b.h0 / (b.h1 - b.h0), t_end1 = (b.len - b.h0) / (b.h1 - b.h0);
    // Along the bond on screen in camera measure, from end0: the quad runs
    // from the stretch's start less a radius to its end plus one.
    const glm::vec2 along = glm::vec2(b.axis) / glm::length(glm::vec2(b.axis));
    const float start = glm::dot(glm::vec2(b.f - b.e0), along) - bond_radius;
    const float end = glm::dot(glm::vec2(b.g - b.e0), along) + bond_radius;
    float seen0 = std::numeric_limits<float>::infinity(), seen1 = -seen0;
    const int block = DepthCover::block, x0 = cover.x0;
    for (int bj = j0 / block; bj <= j1 / block; ++bj)
      for (int bi = (i0 - x0) / block; bi <= (i1 - x0) / block; ++bi) {
        if (cover.Refresh(bi, bj) > b.front + eps) continue;  // nearer than the whole tube
        for (int j = std::max(j0, bj * block); j <= std::min(j1, bj * block + block - 1); ++j) {
          const float py = static_cast<float>(j) + 0.5f - fy;
          const float* row = cover.Row(j);  // by column - x0
          // The row's stretch within `reach` of the line and between the
          // ends widened by it.
          int r0 = std::max(i0, x0 + bi * block), r1 = std::min(i1, x0 + bi * block + block - 1);
          if (l2 > 0.0f && (!Within(dy, (0.5f - fx) * dy - py * dx, -reach * length, reach * length, r0, r1) ||
                            !Within(dx, (0.5f - fx) * dx + py * dy, -reach * length, l2 + reach * length, r0, r1)))
            continue;
          for (int i = r0; i <= r1; ++i) {
            const float px = static_cast<float>(i) + 0.5f - fx;
            const float t = (px * dx + py * dy) * inv_l2;
            const float c = std::clamp(t, 0.0f, 1.0f);
            const float ox = px - c * dx, oy = py - c * dy;
            if (ox * ox + oy * oy > reach * reach) continue;  // outside the quad
            const float near = b.f.z + bond_radius + std::max(dz * std::clamp(t - widen, t_end0, t_end1),
                                                               dz * std::clamp(t + widen, t_end0, t_end1));
            if (row[i - x0] > near + eps) continue;  // behind here
            const float a = ((static_cast<float>(i) + 0.5f - tx) / sx - b.e0.x) * along.x +
                            ((static_cast<float>(j) + 0.5f - ty) / sy - b.e0.y) * along.y;
            seen0 = std::min(seen0, a);
            seen1 = std::max(seen1, a);
          }
        }
      }
    if (!(seen0 <= seen1)) return false;
    // A twentieth of a pixel more each way for rounding.
    const float spare = 0.05f / std::min(ax, ay);
    share = glm::vec2((seen0 - spare - start) / (end - start), (seen1 + spare - start) / (end - start));
    if (!std::isfinite(share.x) || !std::isfinite(share.y)) share = glm::vec2(0.0f, 1.0f);
    return true;
  }

  // The tube's front wall, a little thinner and never nearer than it is,
  // joins the cover where the fragment stage certainly draws it: over the
  // stretch, where the ray meets the near wall inside the open tube.
  void CoverBond(const Bond& b) {
    const vec3 u = b.axis / b.len;
    const float s2 = u.x * u.x + u.y * u.y;  // 1 - u.z^2
    // Short on screen, or nearly along the view: the vertex stage may leave
    // it out, or the fragment stage cast it poorly; it covers nothing.
    if (!(std::sqrt(s2) * b.len > 1.01f * min_length) || !(s2 > 1e-3f)) return;
    const float thin = bond_radius - slack;
    if (!(thin > 0.0f)) return;
    const float inv_s = 1.0f / std::sqrt(s2);
    const float tol = 1e-3f * b.len + slack;
    const float fx = sx * b.f.x + tx, fy = sy * b.f.y + ty, gx = sx * b.g.x + tx, gy = sy * b.g.y + ty;
    int i0, i1, j0, j1;
    if (!SpanX(std::min(fx, gx) - thin * ax, std::max(fx, gx) + thin * ax, i0, i1) ||
        !Span(std::min(fy, gy) - thin * ay, std::max(fy, gy) + thin * ay, H, j0, j1))
      return;
    bool wrote = false;
    const float inv_sx = 1.0f / sx, x_first = (0.5f - tx) * inv_sx - b.e0.x;  // qx = i / sx + x_first
    const float across = thin * std::sqrt(s2);
    for (int j = j0; j <= j1; ++j) {
      const float qy = (static_cast<float>(j) + 0.5f - ty) / sy - b.e0.y;
      // The row's stretch over the axis between the ends, and within the
      // thinned radius of it.
      int r0 = i0, r1 = i1;
      if (!Within(u.x * inv_sx, x_first * u.x + qy * u.y, s2 * (b.h0 + tol), s2 * (b.h1 - tol), r0, r1) ||
          !Within(u.y * inv_sx, x_first * u.y - qy * u.x, -across, across, r0, r1))
        continue;
      float* row = cover.Row(j);  // by column - x0
      for (int i = r0; i <= r1; ++i) {
        const float qx = static_cast<float>(i) * inv_sx + x_first;
        // The axis point nearest the ray, and the ray's distance from the axis.
        const float h = (qx * u.x + qy * u.y) / s2;
        if (!(h > b.h0 + tol && h < b.h1 - tol)) continue;
        const float ox = qx - h * u.x, oy = qy - h * u.y;
        const float d2 = ox * ox + oy * oy;
        if (!(d2 < thin * thin)) continue;
        // Where the ray meets the full tube's near wall, along the axis.
        const float chord = std::sqrt(bond_radius * bond_radius - d2) * inv_s;
        const float hit = h + chord * u.z;
        if (!(hit > tol && hit < b.len - tol)) continue;
        const float z = b.e0.z + h * u.z + std::sqrt(thin * thin - d2);
        if (z > row[i - cover.x0]) {
          row[i - cover.x0] = z;
          wrote = true;
        }
      }
    }
    if (wrote) cover.Touch(i0, i1, j0, j1);
  }
};

}  // namespace

float CDisplay::MinBondLength() const {
  return 2.0f * target_width / static_cast<float>(std::max({view_width, view_height, 1}));
}

bool CDisplay::MapToPixels(const GLint viewport[4], PixelMap& map) const {
  const mat4& P = Projection;
  // Only an orthographic projection without skew maps a sphere to a disc.
  const bool ortho = P[0][1] == 0.0f && P[1][0] == 0.0f && P[0][3] == 0.0f && P[1][3] == 0.0f &&
                     P[2][3] == 0.0f && P[3][3] == 1.0f;
  if (!ortho || P[2][2] == 0.0f || viewport[2] <= 0 || viewport[3] <= 0) return false;
  // Pixel (i, j) of the viewport is sampled at its centre (i + 0.5, j + 0.5).
  map.width = viewport[2];
  map.height = viewport[3];
  const float W = static_cast<float>(map.width), H = static_cast<float>(map.height);
  map.sx = P[0][0] * 0.5f * W;
  map.tx = (P[3][0] + 1.0f) * 0.5f * W;
  map.sy = P[1][1] * 0.5f * H;
  map.ty = (P[3][1] + 1.0f) * 0.5f * H;
  const float ax = std::abs(map.sx), ay = std::abs(map.sy);
  return std::min(ax, ay) > 0.0f && std::isfinite(ax + ay + map.tx + map.ty);
}

float CDisplay::ReadyBricks(size_t atoms, size_t bonds, float radius[]) {
  if (bricks_shapes != shapes) {
    bricks.Build(atom_texels.data(), atoms, m_bond_indices.data(), bonds);
    bricks_shapes = shapes;
  }
  float largest = 0.0f;
  for (size_t e = 0; e < periodic_table_atoms; ++e) {
    radius[e] = atom_rgbs[e].w * atom_scale;  // as the programs do
    if (bricks.Elements()[e]) largest = std::max(largest, radius[e]);
  }
  return largest;
}

void CDisplay::ListVisible() {
  // In a dense block some tens of atoms lie under each pixel and the GPU
  // would ray-cast every one. Here the atoms' and bonds' depths are first
  // drawn on the CPU, nearest first, each a little thinner and farther than
  // the GPU can draw it; an atom or bond that, a little larger and nearer,
  // is still behind at every pixel it can cover fails the GPU's depth test
  // everywhere and is left out. Atoms go in bricks of space, so that a
  // brick behind the cover everywhere is settled with one test. What is
  // kept is drawn in its own order, so the picture stays exactly as with
  // every copy drawn; an atom's quad is cut down to the pixels where it can
  // show, and a bond's to the stretch of its length where it can show.
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  const mat4 mv = track.View * track.Model;
  const bool want_bonds = is_bond_eval && is_show_bond && drawn_bonds > 0;
  std::vector<float> key(glm::value_ptr(mv), glm::value_ptr(mv) + 16);
  key.insert(key.end(), glm::value_ptr(Projection), glm::value_ptr(Projection) + 16);
  key.insert(key.end(), {static_cast<float>(vp[2]), static_cast<float>(vp[3]), atom_scale, MinBondLength(),
                         static_cast<float>(uploads), want_bonds ? 1.0f : 0.0f, is_listing_visible ? 1.0f : 0.0f});
  if (key == list_key) return;
  list_key = key;
  atoms_listed = bonds_listed = false;
  if (!is_listing_visible) return;

  const size_t atoms = std::min(atom_texels.size(), drawn_atoms);
  const size_t images = std::min(image_offsets.size(), drawn_images);
  const size_t bonds = std::min(drawn_bonds, m_bond_indices.size());
  PixelMap map;
  if (atoms == 0 || images == 0 || !MapToPixels(vp, map) || map.width > 32767 || map.height > 32767) return;
  if (atoms * images > static_cast<size_t>(INT_MAX / 6) || bonds * images > static_cast<size_t>(INT_MAX / 6)) return;
  const mat4& P = Projection;
  const int W = map.width, H = map.height;
  const float sx = map.sx, tx = map.tx, sy = map.sy, ty = map.ty;
  const float ax = std::abs(sx), ay = std::abs(sy);

  try {
    float radius[periodic_table_atoms];
    const float largest = ReadyBricks(atoms, bonds, radius);

    // A twentieth of a pixel of slack in where the GPU finds a rim, and a
    // few steps of a 24-bit depth buffer in depth: within these a copy is
    // kept, whatever it hides or not.
    const float slack = 0.05f / std::min(ax, ay);
    const float eps = 8.0f * (2.0f / std::abs(P[2][2])) / 16777216.0f;
    const glm::mat3 turn(mv);
    const vec3 shift(mv[3]);
    const float brick_extra = std::max(largest, want_bonds ? bond_radius : 0.0f) + slack;

    // Every brick of every image, nearest first by the front of its sphere;
    // and the middle of what is on screen, where the work is split.
    const size_t count = bricks.Count();
    std::vector<uint32_t> order;
    float left = static_cast<float>(W), right = 0.0f;
    {
      std::vector<float> fronts(count * images);
      for (size_t m = 0; m < images; ++m) {
        const vec3 origin = turn * image_offsets[m] + shift;
        for (size_t b = 0; b < count; ++b) {
          const glm::vec4& s = bricks.Bound(b);
          const vec3 c = turn * vec3(s) + origin;
          fronts[m * count + b] = c.z + s.w + brick_extra;
          const float x = sx * c.x + tx;
          if (std::isfinite(x)) {
            left = std::min(left, x);
            right = std::max(right, x);
          }
        }
      }
      order = NearestFirst(fronts);
    }
    const int split = left < right ? static_cast<int>(std::clamp(0.5f * (left + right), 1.0f, static_cast<float>(W)))
                                   : W / 2;

    struct Seen {
      GLint copy;
      vec4 share;
      bool operator<(const Seen& o) const { return copy < o.copy; }
    };
    struct Found {
      std::vector<Seen> atoms;
      std::vector<Seen> bonds;  // the share along the bond in x, y
    };
    const vec4 whole_bond(0.0f, 1.0f, 0.0f, 0.0f);
    // The copies that can show in pixel columns [x_lo, x_hi], the two
    // halves of the window each on a thread of its own, each with its own
    // cover: a copy shows if it shows in either.
    auto scan = [&](int x_lo, int x_hi, Found& found) {
      DepthCover cover(x_lo, x_hi - x_lo + 1, H);
      ViewCull view{sx, tx, sy, ty, ax, ay, 1.0f / ax, 1.0f / ay, W, H, x_lo, x_hi, slack, eps,
                    bond_radius, MinBondLength(), cover};
      struct Item {
        float front;
        uint32_t index;  // atom, or bond + the top bit
      };
      const uint32_t bond_bit = 0x80000000u;
      std::vector<Item> items;
      std::vector<ViewCull::Bond> shapes;
      std::vector<uint32_t> shape_bonds;  // the bond of each shape
      for (const uint32_t brick_copy : order) {
        const size_t m = brick_copy / count, b = brick_copy % count;
        const vec3 origin = turn * image_offsets[m] + shift;
        const glm::vec4& s = bricks.Bound(b);
        const vec3 c = turn * vec3(s) + origin;
        const float reach = s.w + brick_extra;
        if (std::isfinite(c.x + c.y + c.z + reach)) {
          int i0, i1, j0, j1;
          if (!view.SpanX(sx * c.x + tx - reach * ax, sx * c.x + tx + reach * ax, i0, i1) ||
              !Span(sy * c.y + ty - reach * ay, sy * c.y + ty + reach * ay, H, j0, j1))
            continue;  // off screen, or off this half
          if (cover.BlocksNearer(i0, i1, j0, j1, c.z + reach + eps)) continue;
        }
        // The brick's atoms and bonds, nearest first.
        items.clear();
        shapes.clear();
        shape_bonds.clear();
        for (uint32_t k = bricks.AtomsBegin(b); k < bricks.AtomsEnd(b); ++k) {
          const uint32_t n = bricks.Atom(k);
          const vec4& a = atom_texels[n];
          const float r = radius[static_cast<int>(a.w) & 127];
          const vec3 centre = turn * vec3(a) + origin;
          if (r > 0.0f && std::isfinite(centre.z + r)) items.push_back({centre.z + r, n});
          if (!want_bonds) continue;
          for (uint32_t j = bricks.BondsBegin(n); j < bricks.BondsEnd(n); ++j) {
            const uint32_t k2 = bricks.Bond(j);
            const uvec2 ends = m_bond_indices[k2];
            if (ends.y >= atoms) {
              found.bonds.push_back({static_cast<GLint>(m * bonds + k2), whole_bond});  // not in the atom buffer: left to the GPU
              continue;
            }
            const vec4& e = atom_texels[ends.y];
            if (e.w < 0.0f) continue;  // the bond program skips these too
            ViewCull::Bond shape;
            if (!view.BondShape(centre, turn * vec3(e) + origin, r, radius[static_cast<int>(e.w) & 127], shape))
              continue;  // not drawn
            items.push_back({shape.front, bond_bit | static_cast<uint32_t>(shapes.size())});
            shapes.push_back(shape);
            shape_bonds.push_back(k2);
          }
        }
        std::sort(items.begin(), items.end(), [](const Item& x, const Item& y) { return x.front > y.front; });
        for (const Item& item : items) {
          if (item.index & bond_bit) {
            const size_t at = item.index & ~bond_bit;
            glm::vec2 share;
            if (!view.BondSeen(shapes[at], share)) continue;
            found.bonds.push_back({static_cast<GLint>(m * bonds + shape_bonds[at]), vec4(share, 0.0f, 0.0f)});
            view.CoverBond(shapes[at]);
          } else {
            const vec4& a = atom_texels[item.index];
            vec4 share;
            if (view.Atom(turn * vec3(a) + origin, radius[static_cast<int>(a.w) & 127], share))
              found.atoms.push_back({static_cast<GLint>(m * atoms + item.index), share});
          }
        }
      }
    };
    Found halves[2];
    bool other_ok = true;
    std::thread other;
    try {
      other = std::thread([&] {
        try {
          scan(split, W - 1, halves[1]);
        } catch (const std::bad_alloc&) {
          other_ok = false;
        }
      });
    } catch (const std::system_error&) {
      scan(split, W - 1, halves[1]);  // no thread to be had: one after the other
    }
    try {
      scan(0, split - 1, halves[0]);
    } catch (const std::bad_alloc&) {
      if (other.joinable()) other.join();
      throw;
    }
    if (other.joinable()) other.join();
    if (!other_ok) throw std::bad_alloc();

    // Each copy once, over what it needs in both halves, and drawn in their
    // own order, so that copies at equal depth resolve as with every copy
    // drawn: `entry` makes each copy's entry from its share.
    static_assert(sizeof(std::pair<GLint, GLint>) == 2 * sizeof(GLint), "listed atoms upload as two integers");
    static_assert(sizeof(glm::ivec4) == 4 * sizeof(GLint), "listed bonds upload as four integers");
    // The halves are sorted each in place and walked together, so that no
    // third copy of them is made.
    auto join = [](std::vector<Seen>& seen, std::vector<Seen>& more, auto entry) {
      std::sort(seen.begin(), seen.end());
      std::sort(more.begin(), more.end());
      std::vector<decltype(entry(GLint(0), vec4()))> list;
      list.reserve(seen.size() + more.size());
      const Seen *a = seen.data(), *a_end = a + seen.size();
      const Seen *b = more.data(), *b_end = b + more.size();
      while (a != a_end || b != b_end) {
        // The next copy, over the shares of its entries in either half.
        const Seen& first = b == b_end || (a != a_end && !(*b < *a)) ? *a++ : *b++;
        vec4 share = first.share;
        auto widen = [&](const Seen*& p, const Seen* end) {
          for (; p != end && p->copy == first.copy; ++p)
            share = vec4(std::min(share.x, p->share.x), std::max(share.y, p->share.y), std::min(share.z, p->share.z),
                         std::max(share.w, p->share.w));
        };
        widen(a, a_end);
        widen(b, b_end);
        list.push_back(entry(first.copy, share));
      }
      seen = {};
      more = {};
      return list;
    };
    const std::vector<std::pair<GLint, GLint>> atom_list = join(
        halves[0].atoms, halves[1].atoms, [](GLint copy, const vec4& share) { return std::make_pair(copy, QuadShare(share)); });
    listed_atoms = atom_list.size();
    atoms_listed = ReplaceTextureBuffer(atom_list_buffer, atom_list_texture, GL_RG32I, atom_list.data(),
                                        atom_list.size() * sizeof(atom_list[0]));
    if (want_bonds) {
      for (size_t m = 0; m < images; ++m)
        for (const uint32_t k : bricks.Stray()) halves[0].bonds.push_back({static_cast<GLint>(m * bonds + k), whole_bond});
      // A bond copy's entry carries what the bond program would otherwise
      // read from the bond pairs: image, first atom, second atom, share.
      const std::vector<glm::ivec4> bond_list =
          join(halves[0].bonds, halves[1].bonds, [&](GLint copy, const vec4& share) {
            const size_t c = static_cast<size_t>(copy);
            const uvec2 ends = m_bond_indices[c % bonds];
            return glm::ivec4(static_cast<GLint>(c / bonds), static_cast<GLint>(ends.x), static_cast<GLint>(ends.y),
                              LengthShare(glm::vec2(share)));
          });
      listed_bonds = bond_list.size();
      bonds_listed = ReplaceTextureBuffer(bond_list_buffer, bond_list_texture, GL_RGBA32I, bond_list.data(),
                                          bond_list.size() * sizeof(bond_list[0]));
    }
  } catch (const std::bad_alloc&) {
    atoms_listed = bonds_listed = false;  // every copy is drawn instead
  }
}

bool CDisplay::ListAtPixel(int x, int y) {
  // A click reads one pixel of a pass that draws atoms only: every copy
  // whose disc can cover that pixel, hidden or not, since bonds and labels
  // hide no atom from a click.
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  const size_t atoms = std::min(atom_texels.size(), drawn_atoms);
  const size_t images = std::min(image_offsets.size(), drawn_images);
  const size_t bonds = std::min(drawn_bonds, m_bond_indices.size());
  PixelMap map;
  if (!is_listing_visible || atoms == 0 || images == 0 || !MapToPixels(vp, map)) return false;
  if (atoms * images > static_cast<size_t>(INT_MAX / 6)) return false;
  // The pixel's centre in camera x and y.
  const float cx = (static_cast<float>(x - vp[0]) + 0.5f - map.tx) / map.sx;
  const float cy = (static_cast<float>(y - vp[1]) + 0.5f - map.ty) / map.sy;
  const float slack = 1.0f / std::min(std::abs(map.sx), std::abs(map.sy));  // a pixel: never too few
  const mat4 mv = track.View * track.Model;
  const glm::mat3 turn(mv);
  const vec3 shift(mv[3]);
  try {
    float radius[periodic_table_atoms];
    const float largest = ReadyBricks(atoms, bonds, radius);
    std::vector<std::pair<GLint, GLint>> list;
    const GLint whole = static_cast<GLint>(0xFF00FF00u);
    auto covers = [&](const vec3& c, float r) {
      const float dx = c.x - cx, dy = c.y - cy;
      return dx * dx + dy * dy <= r * r;
    };
    for (size_t m = 0; m < images; ++m) {
      const vec3 origin = turn * image_offsets[m] + shift;
      for (size_t b = 0; b < bricks.Count(); ++b) {
        const glm::vec4& s = bricks.Bound(b);
        const vec3 c = turn * vec3(s) + origin;
        if (std::isfinite(c.x + c.y + s.w) && !covers(c, s.w + largest + slack)) continue;
        for (uint32_t k = bricks.AtomsBegin(b); k < bricks.AtomsEnd(b); ++k) {
          const uint32_t n = bricks.Atom(k);
          const vec4& a = atom_texels[n];
          const float r = radius[static_cast<int>(a.w) & 127];
          if (r > 0.0f && covers(turn * vec3(a) + origin, r + slack))
            list.emplace_back(static_cast<GLint>(m * atoms + n), whole);
        }
      }
    }
    std::sort(list.begin(), list.end());
    listed_at_pixel = list.size();
    return ReplaceTextureBuffer(pick_list_buffer, pick_list_texture, GL_RG32I, list.data(),
                                list.size() * sizeof(list[0]));
  } catch (const std::bad_alloc&) {
    return false;  // every copy is drawn instead
  }
}
