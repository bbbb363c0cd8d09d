// Which atoms and bonds can show: before the GPU ray-casts every copy, the
// CPU draws the spheres' depths into its own buffer and leaves out what is
// certainly hidden behind them, so that a frame costs what can be seen
// rather than what exists.
#include "cdisplay.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>  // for bad_alloc
#include <system_error>
#include <thread>

#include <glm/gtc/type_ptr.hpp>  // for value_ptr

#include "elements.h"

namespace {

using glm::mat4;
using glm::uvec2;
using glm::vec3;
using glm::vec4;

// The depths of the surfaces certain to be drawn: per pixel the nearest one
// (camera z grows towards the viewer), and per block of 8 x 8 pixels the
// farthest of its pixels, so that most questions are settled a block at a
// time. Surfaces only ever come nearer; a block touched since its value was
// taken is brought up to date when next asked.
class DepthCover {
public:
  static constexpr int block = 8;

  DepthCover(int w, int h)
      : width(w),
        height(h),
        blocks_wide((w + block - 1) / block),
        surface(static_cast<size_t>(w) * static_cast<size_t>(h), none),
        far(static_cast<size_t>(blocks_wide) * static_cast<size_t>((h + block - 1) / block), none),
        stale(far.size(), 0) {}

  float* Row(int j) { return &surface[static_cast<size_t>(j) * static_cast<size_t>(width)]; }
  float At(int i, int j) const { return surface[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)]; }

  // The farthest surface of block (bi, bj); up to date unless stale.
  float Far(int bi, int bj) const { return far[Block(bi, bj)]; }

  float Refresh(int bi, int bj) {
    const size_t b = Block(bi, bj);
    if (stale[b]) {
      float f = std::numeric_limits<float>::infinity();
      for (int j = bj * block; j < std::min(height, (bj + 1) * block); ++j)
        for (int i = bi * block; i < std::min(width, (bi + 1) * block); ++i) f = std::min(f, At(i, j));
      far[b] = f;
      stale[b] = 0;
    }
    return far[b];
  }

  // True when every block over the pixels [i0, i1] x [j0, j1] is nearer
  // than `depth` at all of its pixels.
  bool BlocksNearer(int i0, int i1, int j0, int j1, float depth) {
    for (int bj = j0 / block; bj <= j1 / block; ++bj)
      for (int bi = i0 / block; bi <= i1 / block; ++bi)
        if (!(Refresh(bi, bj) > depth)) return false;
    return true;
  }

  // The pixels [i0, i1] x [j0, j1] have been written.
  void Touch(int i0, int i1, int j0, int j1) {
    for (int bj = j0 / block; bj <= j1 / block; ++bj)
      for (int bi = i0 / block; bi <= i1 / block; ++bi) stale[Block(bi, bj)] = 1;
  }

  // Brings every block up to date, after which the cover is only read.
  void RefreshAll() {
    for (int bj = 0; bj * block < height; ++bj)
      for (int bi = 0; bi < blocks_wide; ++bi) Refresh(bi, bj);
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
bool Span(float lo, float hi, int n, int& a, int& b) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
  a = static_cast<int>(std::clamp(std::ceil(lo - 0.5f), 0.0f, static_cast<float>(n)));
  b = static_cast<int>(std::clamp(std::floor(hi - 0.5f), -1.0f, static_cast<float>(n - 1)));
  return a <= b;
}

}  // namespace

bool CDisplay::UploadList(GlBuffer& buffer, GlTexture& texture, const std::vector<GLint>& list) {
  while (glGetError() != GL_NO_ERROR) {
  }
  if (buffer == 0) glGenBuffers(1, buffer.replace());
  glBindBuffer(GL_TEXTURE_BUFFER, buffer);
  glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(std::max<size_t>(list.size() * sizeof(GLint), 16)),
               list.empty() ? nullptr : list.data(), GL_STREAM_DRAW);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  if (glGetError() != GL_NO_ERROR) return false;
  if (texture == 0) glGenTextures(1, texture.replace());
  glBindTexture(GL_TEXTURE_BUFFER, texture);
  glTexBuffer(GL_TEXTURE_BUFFER, GL_R32I, buffer);
  glBindTexture(GL_TEXTURE_BUFFER, 0);
  return glGetError() == GL_NO_ERROR;
}

void CDisplay::ListVisible() {
  // In a dense block some tens of atoms lie under each pixel and the GPU
  // would ray-cast every one. Here the spheres' depths are first drawn on
  // the CPU, each a little smaller and farther than the GPU can draw it; an
  // atom that, a little larger and nearer, is still behind at every pixel it
  // can cover fails the GPU's depth test everywhere and is left out, and so
  // is a bond whose tube is behind at every pixel of its quad. Everything
  // else is kept in its order, so the picture and the pick pass stay exactly
  // as with every copy drawn.
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  const mat4 mv = track.View * track.Model;
  const bool want_bonds = is_bond_eval && is_show_bond && bonds_uploaded && drawn_bonds > 0;
  std::vector<float> key(glm::value_ptr(mv), glm::value_ptr(mv) + 16);
  key.insert(key.end(), glm::value_ptr(Projection), glm::value_ptr(Projection) + 16);
  key.insert(key.end(), {static_cast<float>(vp[2]), static_cast<float>(vp[3]), atom_scale,
                         static_cast<float>(uploads), want_bonds ? 1.0f : 0.0f});
  if (key == list_key) return;
  list_key = key;
  atoms_listed = bonds_listed = false;

  const size_t atoms = std::min(atom_texels.size(), drawn_atoms);
  const size_t images = std::min(image_offsets.size(), drawn_images);
  const mat4& P = Projection;
  // Only an orthographic projection without skew maps a sphere to a disc.
  const bool ortho = P[0][1] == 0.0f && P[1][0] == 0.0f && P[0][3] == 0.0f && P[1][3] == 0.0f &&
                     P[2][3] == 0.0f && P[3][3] == 1.0f;
  if (atoms == 0 || images == 0 || vp[2] <= 0 || vp[3] <= 0 || !ortho || P[2][2] == 0.0f) return;
  if (atoms * images > static_cast<size_t>(INT_MAX / 6)) return;

  // Camera space to window pixels, relative to the viewport's corner; pixel
  // (i, j) is sampled at its centre (i + 0.5, j + 0.5).
  const int W = vp[2], H = vp[3];
  const float sx = P[0][0] * 0.5f * static_cast<float>(W), tx = (P[3][0] + 1.0f) * 0.5f * static_cast<float>(W);
  const float sy = P[1][1] * 0.5f * static_cast<float>(H), ty = (P[3][1] + 1.0f) * 0.5f * static_cast<float>(H);
  const float ax = std::abs(sx), ay = std::abs(sy);
  if (!(std::min(ax, ay) > 0.0f) || !std::isfinite(ax + ay)) return;
  const float inv_ax = 1.0f / ax, inv_ay = 1.0f / ay;
  // A twentieth of a pixel of slack in where the GPU finds a disc's rim, and
  // a few steps of a 24-bit depth buffer in depth: within these an atom is
  // kept, whatever it hides or not.
  const float slack = 0.05f / std::min(ax, ay);
  const float eps = 8.0f * (2.0f / std::abs(P[2][2])) / 16777216.0f;

  float radius[periodic_table_atoms];
  for (size_t e = 0; e < periodic_table_atoms; ++e) radius[e] = atom_rgbs[e].w * atom_scale;  // as the programs do
  const glm::mat3 turn(mv);
  const vec3 shift(mv[3]);

  std::vector<GLint> list;
  try {
    // The atoms nearest first, by the front of each sphere in depth bins.
    std::vector<GLint> order;
    {
      std::vector<float> fronts;
      for (size_t m = 0; m < images; ++m) {
        const vec3 origin = turn * image_offsets[m] + shift;
        for (size_t n = 0; n < atoms; ++n) {
          const vec4& a = atom_texels[n];
          const int code = static_cast<int>(a.w);
          if (code < 0 || !(radius[code & 127] > 0.0f)) continue;
          const float front = turn[0][2] * a.x + turn[1][2] * a.y + turn[2][2] * a.z + origin.z + radius[code & 127];
          if (!std::isfinite(front)) continue;
          order.push_back(static_cast<GLint>(m * atoms + n));
          fronts.push_back(front);
        }
      }
      if (!order.empty()) {
        const auto [lo_it, hi_it] = std::minmax_element(fronts.begin(), fronts.end());
        const float lo = *lo_it, range = *hi_it - lo;
        const size_t bins = 4096;
        const float to_bin = range > 0.0f ? (static_cast<float>(bins) - 1.0f) / range : 0.0f;
        std::vector<size_t> start(bins + 1, 0);
        std::vector<unsigned short> bin(order.size());
        for (size_t k = 0; k < order.size(); ++k) {
          bin[k] = static_cast<unsigned short>(bins - 1 - std::min(static_cast<size_t>((fronts[k] - lo) * to_bin), bins - 1));
          ++start[bin[k] + 1u];
        }
        for (size_t b = 0; b < bins; ++b) start[b + 1] += start[b];
        std::vector<GLint> sorted(order.size());
        for (size_t k = 0; k < order.size(); ++k) sorted[start[bin[k]]++] = order[k];
        order.swap(sorted);
      }
    }

    // Each atom against the surfaces of those kept before it, each shrunk by
    // the slack. An atom whose surface, disc grown, is behind at every pixel
    // is hidden; a kept one adds its surface. Whatever a later nearer atom
    // of the same bin would hide is kept: never too few.
    DepthCover cover(W, H);
    for (const GLint copy : order) {
      const size_t m = static_cast<size_t>(copy) / atoms, n = static_cast<size_t>(copy) % atoms;
      const vec4& a = atom_texels[n];
      const float r = radius[static_cast<int>(a.w) & 127];
      const vec3 c = turn * (vec3(a) + image_offsets[m]) + shift;
      const float px = sx * c.x + tx, py = sy * c.y + ty;
      const float reach = r + slack;
      int i0, i1, j0, j1;
      if (!Span(px - reach * ax, px + reach * ax, W, i0, i1) || !Span(py - reach * ay, py + reach * ay, H, j0, j1))
        continue;
      // Nearer blocks all round settle most hidden atoms at once.
      if (cover.BlocksNearer(i0, i1, j0, j1, c.z + reach + eps)) continue;
      const float out2 = reach * reach;
      bool seen = false;
      for (int j = j0; j <= j1 && !seen; ++j) {
        const float dy = (static_cast<float>(j) + 0.5f - py) * inv_ay;
        const float left = out2 - dy * dy;
        if (!(left >= 0.0f)) continue;
        const float* row = cover.Row(j);
        for (int i = i0; i <= i1; ++i) {
          const float dx = (static_cast<float>(i) + 0.5f - px) * inv_ax;
          const float h2 = left - dx * dx;
          if (!(h2 >= 0.0f)) continue;
          const float need = row[i] - eps - c.z;
          if (need <= 0.0f || h2 >= need * need) {
            seen = true;
            break;
          }
        }
      }
      if (!seen) continue;
      list.push_back(copy);
      // (r - slack)^2 - d^2 bounds the true r^2 - d^2 from below wherever
      // the pixel is inside the shrunk disc.
      const float in2 = (r - slack) * (r - slack);
      for (int j = j0; j <= j1; ++j) {
        const float dy = (static_cast<float>(j) + 0.5f - py) * inv_ay;
        const float left = in2 - dy * dy;
        if (!(left > 0.0f)) continue;
        float* row = cover.Row(j);
        for (int i = i0; i <= i1; ++i) {
          const float dx = (static_cast<float>(i) + 0.5f - px) * inv_ax;
          const float h2 = left - dx * dx;
          if (h2 > 0.0f) row[i] = std::max(row[i], c.z + std::sqrt(h2));
        }
      }
      cover.Touch(i0, i1, j0, j1);
    }
    order = {};
    // Drawn in their own order, so that atoms at equal depth resolve as
    // with every copy drawn.
    std::sort(list.begin(), list.end());
    listed_atoms = list.size();
    atoms_listed = UploadList(atom_list_buffer, atom_list_texture, list);
    list = {};

    const size_t bonds = std::min(drawn_bonds, m_bond_indices.size());
    if (want_bonds && bonds * images <= static_cast<size_t>(INT_MAX / 6)) {
      cover.RefreshAll();  // read only from here on, by two threads
      // Pixels of a bond's quad are within `reach` of the stretch of its
      // axis between the two spheres (the vertex stage draws no more); the
      // tube seen at such a pixel is no nearer than the axis there, taken
      // over the axis points within `reach` of the pixel, plus the radius.
      const float reach = bond_radius * std::max(ax, ay) + 1.0f;
      const int block = DepthCover::block;
      auto scan = [&](size_t begin, size_t end, std::vector<GLint>& out) {
        for (size_t copy = begin; copy < end; ++copy) {
          const size_t m = copy / bonds, k = copy % bonds;
          const uvec2 ends = m_bond_indices[k];
          if (ends.x >= atoms || ends.y >= atoms) {
            out.push_back(static_cast<GLint>(copy));  // not in the atom buffer: left to the GPU
            continue;
          }
          const vec4& a = atom_texels[ends.x];
          const vec4& b = atom_texels[ends.y];
          if (a.w < 0.0f || b.w < 0.0f) continue;  // the bond program skips these too
          const vec3 origin = turn * image_offsets[m] + shift;
          const vec3 e0 = turn * vec3(a) + origin, e1 = turn * vec3(b) + origin;
          // The stretch between the spheres, as the vertex stage finds it.
          const vec3 axis = e1 - e0;
          const float len = glm::length(axis);
          const float r0 = radius[static_cast<int>(a.w) & 127], r1 = radius[static_cast<int>(b.w) & 127];
          const float h0 = 0.99f * std::sqrt(std::max(r0 * r0 - bond_radius * bond_radius, 0.0f));
          const float h1 = len - 0.99f * std::sqrt(std::max(r1 * r1 - bond_radius * bond_radius, 0.0f));
          if (!(len > 0.0f) || !(h0 < h1)) continue;  // not drawn
          const vec3 f = e0 + axis * (h0 / len), g = e0 + axis * (h1 / len);
          const float fx = sx * f.x + tx, fy = sy * f.y + ty, gx = sx * g.x + tx, gy = sy * g.y + ty;
          int i0, i1, j0, j1;
          if (!Span(std::min(fx, gx) - reach, std::max(fx, gx) + reach, W, i0, i1) ||
              !Span(std::min(fy, gy) - reach, std::max(fy, gy) + reach, H, j0, j1))
            continue;
          const float front = std::max(f.z, g.z) + bond_radius;
          const float dx = gx - fx, dy = gy - fy, l2 = dx * dx + dy * dy;
          const float inv_l2 = l2 > 0.0f ? 1.0f / l2 : 0.0f;
          const float widen = l2 > 0.0f ? reach / std::sqrt(l2) : 1.0f;
          const float dz = g.z - f.z;
          bool seen = false;
          for (int bj = j0 / block; bj <= j1 / block && !seen; ++bj)
            for (int bi = i0 / block; bi <= i1 / block && !seen; ++bi) {
              if (cover.Far(bi, bj) > front + eps) continue;  // nearer than the whole tube
              for (int j = std::max(j0, bj * block); j <= std::min(j1, bj * block + block - 1) && !seen; ++j) {
                const float py = static_cast<float>(j) + 0.5f - fy;
                for (int i = std::max(i0, bi * block); i <= std::min(i1, bi * block + block - 1); ++i) {
                  const float px = static_cast<float>(i) + 0.5f - fx;
                  const float t = (px * dx + py * dy) * inv_l2;
                  const float c = std::clamp(t, 0.0f, 1.0f);
                  const float ox = px - c * dx, oy = py - c * dy;
                  if (ox * ox + oy * oy > reach * reach) continue;  // outside the quad
                  const float near = f.z + bond_radius +
                                     std::max(dz * std::clamp(t - widen, 0.0f, 1.0f), dz * std::clamp(t + widen, 0.0f, 1.0f));
                  if (!(cover.At(i, j) > near + eps)) {
                    seen = true;
                    break;
                  }
                }
              }
            }
          if (seen) out.push_back(static_cast<GLint>(copy));
        }
      };
      // Two halves at once, joined in order; the rasteriser's threads are
      // idle until the draw.
      const size_t total = bonds * images, half = total / 2;
      std::vector<GLint> second;
      bool second_ok = true;
      std::thread other;
      try {
        other = std::thread([&] {
          try {
            scan(half, total, second);
          } catch (const std::bad_alloc&) {
            second_ok = false;
          }
        });
      } catch (const std::system_error&) {
        scan(half, total, second);  // no thread to be had: one after the other
      }
      try {
        scan(0, half, list);
      } catch (const std::bad_alloc&) {
        if (other.joinable()) other.join();
        throw;
      }
      if (other.joinable()) other.join();
      if (!second_ok) throw std::bad_alloc();
      list.insert(list.end(), second.begin(), second.end());
      listed_bonds = list.size();
      bonds_listed = UploadList(bond_list_buffer, bond_list_texture, list);
    }
  } catch (const std::bad_alloc&) {
    atoms_listed = bonds_listed = false;  // every copy is drawn instead
  }
}
