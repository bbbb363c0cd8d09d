// Which atoms and bonds can show: before the GPU ray-casts every copy, the
// CPU draws the spheres' and tubes' depths into its own buffer and leaves
// out what is certainly hidden behind them, so that a frame costs what can
// be seen rather than what exists.
#include "cdisplay.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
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
  static constexpr float none = -std::numeric_limits<float>::infinity();  // nothing drawn yet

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
      const int i0 = bi * block, i1 = std::min(width, i0 + block), j1 = std::min(height, (bj + 1) * block);
      // Column by column first, which the compiler does a row at a time.
      float column[block];
      std::fill(column, column + block, std::numeric_limits<float>::infinity());
      for (int j = bj * block; j < j1; ++j) {
        const float* row = Row(j) + i0;
        if (i1 - i0 == block)
          for (int k = 0; k < block; ++k) column[k] = std::min(column[k], row[k]);
        else
          for (int k = 0; k < i1 - i0; ++k) column[k] = std::min(column[k], row[k]);
      }
      far[b] = *std::min_element(column, column + block);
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
// of a disc or a slanted strip. per_a is 1 / a, worked out once for many
// rows. False when none is left.
[[gnu::always_inline]] inline bool Within(float a, float per_a, float b, float lo, float hi, int& i0, int& i1) {
  // Short rows are left whole, narrowing them costs more than it saves; so
  // is a row along which the value does not change.
  if (i1 - i0 < 4 || std::abs(a) < 1e-20f) return i0 <= i1;
  const float x1 = (lo - b) * per_a, x2 = (hi - b) * per_a;
  const float first = std::floor(std::min(x1, x2)) - 1.0f, last = std::ceil(std::max(x1, x2)) + 1.0f;
  if (!std::isfinite(first) || !std::isfinite(last)) return true;
  if (first > static_cast<float>(i0)) i0 = static_cast<int>(std::min(first, static_cast<float>(i1) + 1.0f));
  if (last < static_cast<float>(i1)) i1 = static_cast<int>(std::max(last, static_cast<float>(i0) - 1.0f));
  return i0 <= i1;
}

// The row loops below are written without branches, on values passed by
// value, so that the compiler can do a few pixels at a time. Rows are
// indexed by column - x0, over the columns [i0, i1].

// Where a sphere can show along a row of the cover: `first` and `last`
// (first > last for nowhere) of the columns where the sphere's depth,
// z + sqrt(left - d^2) at d = (i + 0.5 - px) per_px, can be in front; the shrunk
// sphere, z + sqrt(left_in - d^2), joins the cover. A column where the
// sphere is behind keeps its depth: the shrunk surface is farther still.
[[gnu::always_inline]] inline void SphereRow(float* row, int x0, int i0, int i1, float px, float per_px, float left,
                                             float left_in, float z, float eps, int& first, int& last) {
  int from = INT_MAX, after = 0;  // the first column where it shows, and the one after the last
  for (int i = i0; i <= i1; ++i) {
    float& depth = row[i - x0];
    const float d = (static_cast<float>(i) + 0.5f - px) * per_px;
    const float h2 = left - d * d;
    const float need = depth - eps - z;
    const bool seen = (h2 >= 0.0f) & !((need > 0.0f) & (h2 < need * need));
    const int mask = -static_cast<int>(seen);  // every bit where it shows: columns are never negative
    from = std::min(from, i | (~mask & INT_MAX));
    after = std::max(after, (i + 1) & mask);
    const float h2_in = left_in - d * d;
    depth = std::max(depth, h2_in > 0.0f ? z + std::sqrt(std::max(h2_in, 0.0f)) : DepthCover::none);
  }
  first = from;
  last = after - 1;
}

// Where a bond's tube can show along row `py` (from the stretch's start
// on screen, fx, the stretch being (dx, dy) long on screen): the columns
// within `band` of the stretch's line, no more than `band` beyond its ends,
// where the tube is not behind the cover. The tube is no nearer than
// `front` + dz times the share of the stretch within `widen` of the
// pixel's own, clamped to the open tube [t_end0, t_end1].
[[gnu::always_inline]] inline void TubeRow(const float* row, int x0, int i0, int i1, float py, float fx, float dx,
                                           float dy, float l2, float band, float front, float dz, float widen,
                                           float t_end0, float t_end1, float eps, int& first, int& last) {
  const float inv_l2 = l2 > 0.0f ? 1.0f / l2 : 0.0f, band_l = band * std::sqrt(l2);
  int from = INT_MAX, after = 0;  // the first column where it shows, and the one after the last
  for (int i = i0; i <= i1; ++i) {
    const float px = static_cast<float>(i) + 0.5f - fx;
    const float on = px * dx + py * dy, off = px * dy - py * dx;  // along and across, times the length
    const float t = on * inv_l2;
    const float near = front + std::max(dz * std::min(std::max(t - widen, t_end0), t_end1),
                                        dz * std::min(std::max(t + widen, t_end0), t_end1));
    const bool inside = (std::abs(off) <= band_l) & (on >= -band_l) & (on <= l2 + band_l);
    const bool seen = inside & !(row[i - x0] > near + eps);
    const int mask = -static_cast<int>(seen);  // every bit where it shows: columns are never negative
    from = std::min(from, i | (~mask & INT_MAX));
    after = std::max(after, (i + 1) & mask);
  }
  first = from;
  last = after - 1;
}

// A tube's front wall along a row of the cover, for the tube of `radius`
// along unit axis u from z0 (camera z of its first end) drawn `thin`: at
// column i the ray is qx = i inv_sx + x_first, qy from the first end. The
// wall counts where the axis point nearest the ray lies in (h_lo, h_hi)
// and where the ray meets the full tube in (hit_lo, hit_hi). True when
// some depth came nearer.
[[gnu::always_inline]] inline bool WallRow(float* row, int x0, int i0, int i1, float inv_sx, float x_first, float qy,
                                           vec3 u, float s2, float inv_s, float h_lo, float h_hi, float hit_lo,
                                           float hit_hi, float thin, float radius, float z0) {
  int raised = 0;
  for (int i = i0; i <= i1; ++i) {
    float& depth = row[i - x0];
    const float qx = static_cast<float>(i) * inv_sx + x_first;
    const float h = (qx * u.x + qy * u.y) / s2;
    const float ox = qx - h * u.x, oy = qy - h * u.y;
    const float d2 = ox * ox + oy * oy;
    const float chord = std::sqrt(std::max(radius * radius - d2, 0.0f)) * inv_s;
    const float hit = h + chord * u.z;
    const float z = z0 + h * u.z + std::sqrt(std::max(thin * thin - d2, 0.0f));
    const bool wall = (h > h_lo) & (h < h_hi) & (d2 < thin * thin) & (hit > hit_lo) & (hit < hit_hi);
    const float nearer = wall && z > depth ? z : depth;
    raised |= nearer != depth ? 1 : 0;
    depth = nearer;
  }
  return raised != 0;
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
  float slack, atom_slack;  // in where the GPU finds a tube's and a sphere's rim
  float band_px;            // pixels more on a tube's band on screen, for rounding
  float eps;
  float bond_radius, min_length;
  DepthCover& cover;

  // The pixel columns of [lo, hi] within the band, and rows within the window.
  bool SpanX(float lo, float hi, int& a, int& b) const {
    if (!Span(lo, hi, W, a, b)) return false;
    a = std::max(a, x_lo);
    b = std::min(b, x_hi);
    return a <= b;
  }

  // True when everything within `reach` of c (a finite point) is off this
  // band or off screen, or behind the cover at every pixel it could cover.
  bool Settled(const vec3& c, float reach) {
    int i0, i1, j0, j1;
    return !SpanX(sx * c.x + tx - reach * ax, sx * c.x + tx + reach * ax, i0, i1) ||
           !Span(sy * c.y + ty - reach * ay, sy * c.y + ty + reach * ay, H, j0, j1) ||
           cover.BlocksNearer(i0, i1, j0, j1, c.z + reach + eps);
  }

  // True when some pixel of the sphere can be in front of the cover; its
  // surface, a little shrunk, then joins the cover. `share` gets the part
  // of the atom's quad over the pixels where it can show: x from, x to,
  // y from, y to, in the quad's own measure [-1, 1].
  bool Atom(const vec3& c, float r, vec4& share) {
    const float px = sx * c.x + tx, py = sy * c.y + ty;
    const float reach = r + atom_slack;
    int i0, i1, j0, j1;
    if (!SpanX(px - reach * ax, px + reach * ax, i0, i1) || !Span(py - reach * ay, py + reach * ay, H, j0, j1))
      return false;
    // Nearer blocks all round settle most hidden atoms at once.
    if (cover.BlocksNearer(i0, i1, j0, j1, c.z + reach + eps)) return false;
    const float out2 = reach * reach;
    // (r - slack)^2 - d^2 bounds the true r^2 - d^2 from below wherever the
    // pixel is inside the shrunk disc; an atom thinner than the slack
    // covers nothing.
    const float in2 = r > atom_slack ? (r - atom_slack) * (r - atom_slack) : -1.0f;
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
      if (!Within(inv_ax, ax, (0.5f - px) * inv_ax, -half, half, r0, r1)) continue;
      int first, last;
      SphereRow(row, cover.x0, r0, r1, px, inv_ax, left, left_in, c.z, eps, first, last);
      if (first > last) continue;
      vi0 = std::min(vi0, first);
      vi1 = std::max(vi1, last);
      vj0 = std::min(vj0, j);
      vj1 = std::max(vj1, j);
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
  // How far into a sphere of radius r the vertex stage starts the stretch.
  float Inset(float r) const { return 0.99f * std::sqrt(std::max(r * r - bond_radius * bond_radius, 0.0f)); }
  // e0, e1 the ends' centres, inset0, inset1 their spheres' insets.
  bool BondShape(const vec3& e0, const vec3& e1, float inset0, float inset1, Bond& b) const {
    b.e0 = e0;
    b.axis = e1 - e0;
    b.len = glm::length(b.axis);
    b.h0 = inset0;
    b.h1 = b.len - inset1;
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
    // The fragment stage draws the tube at pixels no more than a radius
    // from its axis on screen, within its quad, which runs a radius beyond
    // the stretch's ends: the pixels within `band` of the stretch's line
    // and ends. Those are within `reach` of the stretch (the quad's corners
    // are a radius along and a radius across from the stretch's ends); the
    // tube seen at such a pixel is a radius off the axis, so no nearer than
    // the axis there, taken over the axis points within `reach` of the
    // pixel, plus the radius. `band_px` more for rounding. Settled pixel by
    // pixel, as the quad is cut down to the pixels that can show.
    const float band = bond_radius * std::max(ax, ay) + band_px;
    const float reach = bond_radius * std::max(ax, ay) * 1.4143f + band_px;
    const float fx = sx * b.f.x + tx, fy = sy * b.f.y + ty, gx = sx * b.g.x + tx, gy = sy * b.g.y + ty;
    int i0, i1, j0, j1;
    if (!SpanX(std::min(fx, gx) - reach, std::max(fx, gx) + reach, i0, i1) ||
        !Span(std::min(fy, gy) - reach, std::max(fy, gy) + reach, H, j0, j1))
      return false;
    // Nearer blocks all round settle most hidden bonds at once.
    if (cover.BlocksNearer(i0, i1, j0, j1, b.front + eps)) return false;
    const float dx = gx - fx, dy = gy - fy, l2 = dx * dx + dy * dy;
    const float length = std::sqrt(l2);
    const float widen = l2 > 0.0f ? reach / length : 1.0f;
    const float per_dx = 1.0f / dx, per_dy = 1.0f / dy;  // for narrowing rows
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
          // The row's stretch within `band` of the line and between the
          // ends widened by it.
          int r0 = std::max(i0, x0 + bi * block), r1 = std::min(i1, x0 + bi * block + block - 1);
          if (l2 > 0.0f && (!Within(dy, per_dy, (0.5f - fx) * dy - py * dx, -band * length, band * length, r0, r1) ||
                            !Within(dx, per_dx, (0.5f - fx) * dx + py * dy, -band * length, l2 + band * length, r0, r1)))
            continue;
          int first, last;
          TubeRow(row, x0, r0, r1, py, fx, dx, dy, l2, band, b.f.z + bond_radius, dz, widen, t_end0, t_end1,
                  eps, first, last);
          if (first > last) continue;
          // How far along the bond, which changes linearly along the row.
          for (const int i : {first, last}) {
            const float a = ((static_cast<float>(i) + 0.5f - tx) / sx - b.e0.x) * along.x +
                            ((static_cast<float>(j) + 0.5f - ty) / sy - b.e0.y) * along.y;
            seen0 = std::min(seen0, a);
            seen1 = std::max(seen1, a);
          }
        }
      }
    if (!(seen0 <= seen1)) return false;
    // The rim's slack more each way for rounding.
    share = glm::vec2((seen0 - slack - start) / (end - start), (seen1 + slack - start) / (end - start));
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
    const float per_x = sx / u.x, per_y = sx / u.y;  // for narrowing rows
    for (int j = j0; j <= j1; ++j) {
      const float qy = (static_cast<float>(j) + 0.5f - ty) / sy - b.e0.y;
      // The row's stretch over the axis between the ends, and within the
      // thinned radius of it.
      int r0 = i0, r1 = i1;
      if (!Within(u.x * inv_sx, per_x, x_first * u.x + qy * u.y, s2 * (b.h0 + tol), s2 * (b.h1 - tol), r0, r1) ||
          !Within(u.y * inv_sx, per_y, x_first * u.y - qy * u.x, -across, across, r0, r1))
        continue;
      float* row = cover.Row(j);  // by column - x0
      const bool raised = WallRow(row, cover.x0, r0, r1, inv_sx, x_first, qy, u, s2, inv_s, b.h0 + tol, b.h1 - tol,
                                  tol, b.len - tol, thin, bond_radius, b.e0.z);
      wrote = wrote || raised;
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

float CDisplay::ReadyBricks(size_t atoms, float radius[]) {
  if (bricks_shapes != shapes) {
    bricks.Build(Positions(), v_atom_index.data(), atoms, m_bond_indices);
    bricks_shapes = shapes;
  }
  float largest = 0.0f;
  for (size_t e = 0; e < periodic_table_atoms; ++e) {
    radius[e] = atom_rgbs[e].w * atom_scale;  // as the programs do
    if (bricks.Elements()[e]) largest = std::max(largest, radius[e]);
  }
  return largest;
}

void CDisplay::DrawVisible() {
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  const mat4 mv = track.View * track.Model;
  const bool want_bonds = is_bond_eval && is_show_bond && drawn_bonds > 0;
  std::vector<float> key(glm::value_ptr(mv), glm::value_ptr(mv) + 16);
  key.insert(key.end(), glm::value_ptr(Projection), glm::value_ptr(Projection) + 16);
  key.insert(key.end(), {static_cast<float>(vp[2]), static_cast<float>(vp[3]), atom_scale, MinBondLength(),
                         static_cast<float>(uploads), want_bonds ? 1.0f : 0.0f, is_listing_visible ? 1.0f : 0.0f});

  // Atoms and bonds are opaque: blending them would only cost time.
  const GLboolean blend = glIsEnabled(GL_BLEND);
  glDisable(GL_BLEND);
  // Band k's copies with the scissor on its columns, every copy where its
  // lists are not ready; with k < 0 every copy over the whole viewport.
  const SavedScissor saved;
  const GLint* box = saved.box;
  auto draw = [&](int k) {
    const Band* band = k >= 0 ? &bands[k] : nullptr;
    if (band != nullptr && band->x1 < band->x0) return;  // no columns
    if (band != nullptr) {
      int x0 = vp[0] + band->x0, x1 = vp[0] + band->x1 + 1, y0 = vp[1], y1 = vp[1] + vp[3];
      if (saved.enabled) {
        x0 = std::max(x0, box[0]);
        x1 = std::min(x1, box[0] + box[2]);
        y0 = std::max(y0, box[1]);
        y1 = std::min(y1, box[1] + box[3]);
      }
      glEnable(GL_SCISSOR_TEST);
      glScissor(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
    }
    glUseProgram(AtomShader.Program);
    DrawAtoms(AtomShader.Program, false, band != nullptr ? &band->atoms : nullptr);
    if (is_bond_eval && is_show_bond) {
      glUseProgram(BondShader.Program);
      DrawBonds(BondShader.Program, band != nullptr ? &band->bonds : nullptr);
    }
  };
  int drawn = 0;  // bands drawn
  if (key == list_key && bands[0].atoms.ready) {
    draw(0);
    draw(1);
    drawn = 2;
  } else if (key != list_key) {
    list_key = key;
    for (Band& band : bands) band.atoms.ready = band.bonds.ready = false;
    listed_atoms = listed_bonds = 0;
    if (is_listing_visible)
      ListVisible(vp, mv, want_bonds, [&](int k) {
        draw(k);
        drawn = k + 1;
      });
  }
  // Where the lists could not be made, every copy.
  if (drawn == 0)
    draw(-1);
  else
    for (int k = drawn; k < 2; ++k) draw(k);
  if (blend) glEnable(GL_BLEND);
}

void CDisplay::ListVisible(const GLint vp[4], const mat4& mv, bool want_bonds, const std::function<void(int)>& ready) {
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
  //
  // The window's columns are split in two bands, each listed on a thread
  // of its own and drawn with the scissor on it as soon as its lists are
  // made: the first band's while the other thread still lists the second.
  const size_t atoms = atoms_listable ? drawn_atoms : 0;
  const size_t images = std::min(image_offsets.size(), drawn_images);
  const size_t bonds = std::min(drawn_bonds, m_bond_indices.size());
  PixelMap map;
  if (atoms == 0 || images == 0 || !MapToPixels(vp, map) || map.width > 32767 || map.height > 32767) return;
  // The atoms as the atom buffer holds them.
  const DrawPositions xyz = Positions();
  const unsigned int* const element = v_atom_index.data();
  if (atoms * images > static_cast<size_t>(INT_MAX / 6) || bonds * images > static_cast<size_t>(INT_MAX / 6)) return;
  const mat4& P = Projection;
  const int W = map.width, H = map.height;
  const float sx = map.sx, tx = map.tx, sy = map.sy, ty = map.ty;
  const float ax = std::abs(sx), ay = std::abs(sy);

  try {
    float radius[periodic_table_atoms];
    const float largest = ReadyBricks(atoms, radius);

    // Within these a copy is kept, whatever it hides or not: slack in where
    // the GPU finds a rim, and a few steps of a 24-bit depth buffer in
    // depth. A rim on screen is off by the rounding on the way to the
    // window, a few float steps (2^-24 relative) of each number's size: the
    // atoms' and images' reach from the origin, the view's shift, the
    // window, the disc. A sphere's slack is that four times over, never
    // under a thousandth of a pixel; a fixed, looser one would keep every
    // atom behind another along a crystal axis, the view a crystal opens
    // in. A tube, whose fragment stage does more, gets a twentieth of a
    // pixel, and a fiftieth more on its band on screen, or that bound where
    // it is more (zoomed far into a large structure).
    const glm::mat3 turn(mv);
    const vec3 shift(mv[3]);
    float furthest_image = 0.0f;
    for (size_t m = 0; m < images; ++m) furthest_image = std::max(furthest_image, glm::length(image_offsets[m]));
    // How far the atoms, their images and the view's shift reach from the origin.
    const float extent = bricks.Reach() + furthest_image + glm::length(shift);
    const float px_per_unit = std::max(ax, ay);
    const float window = static_cast<float>(W + H) + std::abs(tx) + std::abs(ty);
    const float rounding_px =
        4.0f * (8.0f * px_per_unit * extent + 12.0f * window + 6.0f * px_per_unit * largest) / 16777216.0f;
    if (!std::isfinite(rounding_px)) return;  // numbers beyond a float's range: every copy is drawn
    const float atom_slack = std::max(rounding_px, 0.001f) / std::min(ax, ay);
    const float slack = std::max(rounding_px, 0.05f) / std::min(ax, ay);
    const float band_px = std::max(rounding_px, 0.02f);
    const float eps = 8.0f * (2.0f / std::abs(P[2][2])) / 16777216.0f;
    const float brick_extra = std::max(largest, want_bonds ? bond_radius : 0.0f) + slack;  // the larger slack
    // An atom with its bonds, as a brick: the bonds' far ends lie within
    // the longest of them, give or take their rounding.
    const float cluster = bricks.LongestBond() * 1.0001f + brick_extra;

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
    // The first band's share of what is on screen, as the threads last kept
    // pace: its thread draws it while the other still lists the second. A
    // small structure is listed whole on this thread, quicker than sharing
    // the work out.
    const bool small = (atoms + (want_bonds ? bonds : 0)) * images < 2000;
    const float at = left < right ? left + band_share * (right - left) : 0.5f * static_cast<float>(W);
    const int split = small ? W : static_cast<int>(std::clamp(at, 1.0f, static_cast<float>(W)));
    bands[0].x0 = 0;
    bands[0].x1 = split - 1;
    bands[1].x0 = split;
    bands[1].x1 = W - 1;

    const GLint whole_bond = LengthShare(glm::vec2(0.0f, 1.0f));
    // The copies that can show in band k's pixel columns, the two halves of
    // the window each on a thread of its own, each with its own cover: a
    // copy shows if it shows in either.
    auto scan = [&](int k) {
      Band& band = bands[k];
      const int x_lo = band.x0, x_hi = band.x1;
      band.found_atoms.clear();
      band.found_bonds.clear();
      DepthCover cover(x_lo, x_hi - x_lo + 1, H);
      ViewCull view{sx, tx, sy, ty, ax, ay, 1.0f / ax, 1.0f / ay, W, H, x_lo, x_hi,
                    slack, atom_slack, band_px, eps, bond_radius, MinBondLength(), cover};
      float inset[periodic_table_atoms];
      for (size_t e = 0; e < periodic_table_atoms; ++e) inset[e] = view.Inset(radius[e]);
      struct Item {
        float front;
        uint32_t index;  // atom, or bond + the top bit
      };
      const uint32_t bond_bit = 0x80000000u;
      std::vector<Item> items;
      std::vector<ViewCull::Bond> shapes;
      std::vector<uint32_t> shape_bonds;  // the bond of each shape
      std::vector<uvec2> shape_ends;      // and its atoms
      for (const uint32_t brick_copy : order) {
        const size_t m = brick_copy / count, b = brick_copy % count;
        const vec3 origin = turn * image_offsets[m] + shift;
        const glm::vec4& s = bricks.Bound(b);
        const vec3 c = turn * vec3(s) + origin;
        const float reach = s.w + brick_extra;
        if (std::isfinite(c.x + c.y + c.z + reach) && view.Settled(c, reach)) continue;
        // The brick's atoms and bonds, nearest first.
        items.clear();
        shapes.clear();
        shape_bonds.clear();
        shape_ends.clear();
        for (uint32_t k = bricks.AtomsBegin(b); k < bricks.AtomsEnd(b); ++k) {
          const uint32_t n = bricks.Atom(k);
          const float r = radius[element[n]];
          const vec3 centre = turn * xyz[n] + origin;
          const uint32_t bonds_end = want_bonds ? std::min(bricks.BondsEnd(n), static_cast<uint32_t>(bonds)) : 0;
          // The atom and its bonds lie within the longest bond of its
          // centre (and the brick's margins): a brick seen in part often
          // has atoms whose bonds are all hidden, settled here at once.
          const bool settled = bonds_end > bricks.BondsBegin(n) && std::isfinite(centre.x + centre.y + centre.z) &&
                               view.Settled(centre, cluster);
          if (!settled && r > 0.0f && std::isfinite(centre.z + r)) items.push_back({centre.z + r, n});
          for (uint32_t k2 = bricks.BondsBegin(n); k2 < bonds_end; ++k2) {
            const uint32_t other = m_bond_indices.Second(k2);
            if (settled && other < atoms) continue;
            if (other >= atoms) {
              // Not in the atom buffer: left to the GPU.
              band.found_bonds.emplace_back(static_cast<GLint>(m * bonds + k2), static_cast<GLint>(n),
                                            static_cast<GLint>(other), whole_bond);
              continue;
            }
            if (element[other] >= periodic_table_atoms) continue;  // the bond program skips these too
            ViewCull::Bond shape;
            if (!view.BondShape(centre, turn * xyz[other] + origin, inset[element[n]], inset[element[other]], shape))
              continue;  // not drawn
            items.push_back({shape.front, bond_bit | static_cast<uint32_t>(shapes.size())});
            shapes.push_back(shape);
            shape_bonds.push_back(k2);
            shape_ends.emplace_back(n, other);
          }
        }
        std::sort(items.begin(), items.end(), [](const Item& x, const Item& y) { return x.front > y.front; });
        for (const Item& item : items) {
          if (item.index & bond_bit) {
            const size_t at = item.index & ~bond_bit;
            glm::vec2 share;
            if (!view.BondSeen(shapes[at], share)) continue;
            band.found_bonds.emplace_back(static_cast<GLint>(m * bonds + shape_bonds[at]),
                                          static_cast<GLint>(shape_ends[at].x), static_cast<GLint>(shape_ends[at].y),
                                          LengthShare(share));
            view.CoverBond(shapes[at]);
          } else {
            const uint32_t n = item.index;
            vec4 share;
            if (view.Atom(turn * xyz[n] + origin, radius[element[n]], share))
              band.found_atoms.emplace_back(static_cast<GLint>(m * atoms + item.index), QuadShare(share));
          }
        }
      }
    };
    static_assert(sizeof(std::pair<GLint, GLint>) == 2 * sizeof(GLint), "listed atoms upload as two integers");
    static_assert(sizeof(glm::ivec4) == 4 * sizeof(GLint), "listed bonds upload as four integers");
    // A band's lists in their copies' own order, so that copies at equal
    // depth resolve as with every copy drawn (the found lists are left so
    // ordered). A bond copy's entry carries what the bond program would
    // otherwise read from the bond pairs: image, first atom, second atom,
    // share.
    auto by_copy = [](const glm::ivec4& x, const glm::ivec4& y) { return x.x < y.x; };
    // The copies of `second` not in `first`, both in order: what the
    // second band adds to the copies drawn.
    auto distinct = [](const auto& first, const auto& second, auto copy) {
      size_t both = 0;
      for (size_t a = 0, b = 0; a < first.size() && b < second.size();) {
        if (copy(first[a]) < copy(second[b])) {
          ++a;
        } else if (copy(second[b]) < copy(first[a])) {
          ++b;
        } else {
          ++both;
          ++a;
          ++b;
        }
      }
      return second.size() - both;
    };
    auto finish = [&](int k) {
      Band& band = bands[k];
      std::vector<std::pair<GLint, GLint>>& atom_list = band.found_atoms;
      std::sort(atom_list.begin(), atom_list.end());
      band.atoms.count = atom_list.size();
      band.atoms.ready = ReplaceTextureBuffer(band.atoms.buffer, band.atoms.texture, GL_RG32I, atom_list.data(),
                                              atom_list.size() * sizeof(atom_list[0]));
      listed_atoms += k == 0 ? atom_list.size()
                             : distinct(bands[0].found_atoms, atom_list, [](const auto& x) { return x.first; });
      if (want_bonds) {
        std::vector<glm::ivec4>& bond_list = band.found_bonds;
        for (size_t m = 0; m < images; ++m)
          for (uint32_t b = bricks.StrayBegin(); b < std::min(bricks.StrayEnd(), static_cast<uint32_t>(bonds)); ++b)
            bond_list.emplace_back(static_cast<GLint>(m * bonds + b), static_cast<GLint>(m_bond_indices.First(b)),
                                   static_cast<GLint>(m_bond_indices.Second(b)), whole_bond);
        std::sort(bond_list.begin(), bond_list.end(), by_copy);
        band.bonds.count = bond_list.size();
        band.bonds.ready = ReplaceTextureBuffer(
            band.bonds.buffer, band.bonds.texture, GL_RGBA32I, bond_list.size() * sizeof(glm::ivec4), [&](void* out) {
              glm::ivec4* entry = static_cast<glm::ivec4*>(out);
              for (const glm::ivec4& x : bond_list)
                *entry++ = glm::ivec4(static_cast<GLint>(static_cast<size_t>(x.x) / bonds), x.y, x.z, x.w);
            });
        listed_bonds += k == 0 ? bond_list.size()
                               : distinct(bands[0].found_bonds, bond_list, [](const glm::ivec4& x) { return x.x; });
      }
      ready(k);
    };

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    bool other_ok = true;
    double other_ms = 0.0;
    std::thread other;
    try {
      if (!small)
        other = std::thread([&] {
          try {
            scan(1);
          } catch (const std::bad_alloc&) {
            other_ok = false;
          }
          other_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        });
    } catch (const std::system_error&) {
      scan(1);  // no thread to be had: one after the other
    }
    double first_ms = 0.0;
    try {
      scan(0);
      finish(0);
      first_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    } catch (const std::bad_alloc&) {
      if (other.joinable()) other.join();
      throw;
    }
    if (!other.joinable()) {
      if (!small) finish(1);  // a small structure's second band has no columns
      return;
    }
    other.join();
    if (!other_ok) throw std::bad_alloc();
    finish(1);
    // The first band grows when its thread waited for the other, and
    // shrinks when the other waited for it.
    if (first_ms > 0.0 && other_ms > 0.0)
      band_share = std::clamp(band_share * std::clamp(static_cast<float>(std::sqrt(other_ms / first_ms)), 0.8f, 1.25f),
                              0.1f, 0.9f);
  } catch (const std::bad_alloc&) {
    // What is not listed yet is drawn whole.
  }
}

bool CDisplay::ListAtPixel(int x, int y) {
  // A click reads one pixel of a pass that draws atoms only: every copy
  // whose disc can cover that pixel, hidden or not, since bonds and labels
  // hide no atom from a click.
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  const size_t atoms = atoms_listable ? drawn_atoms : 0;
  const size_t images = std::min(image_offsets.size(), drawn_images);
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
    const float largest = ReadyBricks(atoms, radius);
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
          const float r = radius[v_atom_index[n]];
          if (r > 0.0f && covers(turn * DrawPosition(n) + origin, r + slack))
            list.emplace_back(static_cast<GLint>(m * atoms + n), whole);
        }
      }
    }
    std::sort(list.begin(), list.end());
    pick_list.count = list.size();
    pick_list.ready =
        ReplaceTextureBuffer(pick_list.buffer, pick_list.texture, GL_RG32I, list.data(), list.size() * sizeof(list[0]));
    return pick_list.ready;
  } catch (const std::bad_alloc&) {
    return false;  // every copy is drawn instead
  }
}
