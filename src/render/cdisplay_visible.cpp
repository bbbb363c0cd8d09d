// Which atoms and bonds can show: before the GPU ray-casts every copy, the
// CPU draws the spheres' and tubes' depths into its own buffer and leaves
// out what is certainly hidden behind them, so that a frame costs what can
// be seen rather than what exists. The listing itself is in
// visible_scan.cpp; here the window is split in bands, listed on two
// threads, and each band's lists go to the GPU and are drawn.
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
#include "visible_scan.h"

namespace {

using glm::mat4;
using glm::vec3;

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
// Sets view's slacks and margins from the rest of it; false for numbers
// beyond a float's range, where every copy is drawn.
bool SetMargins(BandScan& view, size_t images, float largest, float depth_scale) {
  const AtomBricks& bricks = *view.bricks;
  const float ax = std::abs(view.sx), ay = std::abs(view.sy);
  float furthest_image = 0.0f;
  for (size_t m = 0; m < images; ++m) furthest_image = std::max(furthest_image, glm::length(view.image_offsets[m]));
  // How far the atoms, their images and the view's shift reach from the origin.
  const float extent = bricks.Reach() + furthest_image + glm::length(view.shift);
  const float px_per_unit = std::max(ax, ay);
  const float window = static_cast<float>(view.width + view.height) + std::abs(view.tx) + std::abs(view.ty);
  const float rounding_px =
      4.0f * (8.0f * px_per_unit * extent + 12.0f * window + 6.0f * px_per_unit * largest) / 16777216.0f;
  if (!std::isfinite(rounding_px)) return false;
  view.atom_slack = std::max(rounding_px, 0.001f) / std::min(ax, ay);
  view.slack = std::max(rounding_px, 0.05f) / std::min(ax, ay);
  view.band_px = std::max(rounding_px, 0.02f);
  view.eps = 8.0f * (2.0f / std::abs(depth_scale)) / 16777216.0f;
  view.brick_extra = std::max(largest, view.want_bonds ? view.bond_radius : 0.0f) + view.slack;  // the larger slack
  // An atom with its bonds, as a brick: the bonds' far ends lie within
  // the longest of them, give or take their rounding.
  view.cluster = bricks.LongestBond() * 1.0001f + view.brick_extra;
  return true;
}

// Every brick copy of the view's images, nearest first by the front of its
// sphere; widens [left_px, right_px] to the window columns of the bricks'
// middles.
std::vector<uint32_t> BricksNearestFirst(const BandScan& view, size_t images, float& left_px, float& right_px) {
  const AtomBricks& bricks = *view.bricks;
  const glm::mat3 turn = view.turn;
  const vec3 shift = view.shift;
  const float sx = view.sx, tx = view.tx, brick_extra = view.brick_extra;
  float left = left_px, right = right_px;
  const size_t count = bricks.Count();
  std::vector<float> fronts(count * images);
  for (size_t m = 0; m < images; ++m) {
    const vec3 origin = turn * view.image_offsets[m] + shift;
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
  left_px = left;
  right_px = right;
  return NearestFirst(fronts);
}

// The copies of `second` not in `first`, both in order: what the second
// band adds to the copies drawn.
template <typename List, typename Copy>
size_t CopiesNotIn(const List& first, const List& second, Copy copy) {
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
}
}  // namespace

float CDisplay::MinBondLength() const {
  return 2.0f * target_width / static_cast<float>(std::max({view_width, view_height, 1}));
}

bool CDisplay::MapToPixels(const GLint viewport[4], PixelMap& map) const {
  const mat4& P = Projection;
  // Only an orthographic projection without skew maps a sphere to a disc.
  const bool ortho =
      P[0][1] == 0.0f && P[1][0] == 0.0f && P[0][3] == 0.0f && P[1][3] == 0.0f && P[2][3] == 0.0f && P[3][3] == 1.0f;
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
  if (listing.bricks_shapes != shapes) {
    listing.bricks.Build(Positions(), DrawnIndex().data(), atoms, m_bond_indices);
    listing.bricks_shapes = shapes;
  }
  float largest = 0.0f;
  for (size_t e = 0; e < periodic_table_atoms; ++e) {
    radius[e] = atom_rgbs[e].w * atom_scale;  // as the programs do
    if (listing.bricks.Elements()[e]) largest = std::max(largest, radius[e]);
  }
  return largest;
}

void CDisplay::DrawVisible() {
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  const mat4 mv = track.View * track.Model;
  const bool want_bonds = is_bond_eval && is_show_bond && drawn_counts.bonds > 0;
  std::vector<float> key(glm::value_ptr(mv), glm::value_ptr(mv) + 16);
  key.insert(key.end(), glm::value_ptr(Projection), glm::value_ptr(Projection) + 16);
  key.insert(key.end(), {static_cast<float>(vp[2]), static_cast<float>(vp[3]), atom_scale, MinBondLength(),
                         static_cast<float>(uploads), want_bonds ? 1.0f : 0.0f, listing.enabled ? 1.0f : 0.0f});

  // Atoms and bonds are opaque: blending them would only cost time.
  const GLboolean blend = glIsEnabled(GL_BLEND);
  glDisable(GL_BLEND);
  // Band k's copies with the scissor on its columns, every copy where its
  // lists are not ready; with k < 0 every copy over the whole viewport.
  const SavedScissor saved;
  const GLint* box = saved.box;
  auto draw = [&](int k) {
    const VisibleListing::Band* band = k >= 0 ? &listing.bands[k] : nullptr;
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
  if (key == listing.key && listing.bands[0].atoms.ready) {
    draw(0);
    draw(1);
    drawn = 2;
  } else if (key != listing.key) {
    listing.key = key;
    for (VisibleListing::Band& band : listing.bands) band.atoms.ready = band.bonds.ready = false;
    listing.listed_atoms = listing.listed_bonds = 0;
    if (listing.enabled)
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
  const size_t atoms = atoms_listable ? drawn_counts.atoms : 0;
  const size_t images = std::min(image_offsets.size(), drawn_counts.images);
  const size_t bonds = std::min(drawn_counts.bonds, m_bond_indices.size());
  PixelMap map;
  if (atoms == 0 || images == 0 || !MapToPixels(vp, map) || map.width > 32767 || map.height > 32767) return;
  if (atoms * images > static_cast<size_t>(INT_MAX / 6) || bonds * images > static_cast<size_t>(INT_MAX / 6)) return;
  const int W = map.width;

  try {
    float radius[periodic_table_atoms];
    BandScan view;
    if (!PrepareScan(map, mv, atoms, bonds, want_bonds, radius, view)) return;

    // Every brick of every image, nearest first by the front of its sphere;
    // and the middle of what is on screen, where the work is split.
    float left = static_cast<float>(W), right = 0.0f;
    const std::vector<uint32_t> order = BricksNearestFirst(view, images, left, right);
    view.order = &order;
    // The first band's share of what is on screen, as the threads last kept
    // pace: its thread draws it while the other still lists the second. A
    // small structure is listed whole on this thread, quicker than sharing
    // the work out.
    const bool small = (atoms + (want_bonds ? bonds : 0)) * images < 2000;
    const float at = left < right ? left + listing.band_share * (right - left) : 0.5f * static_cast<float>(W);
    const int split = small ? W : static_cast<int>(std::clamp(at, 1.0f, static_cast<float>(W)));
    listing.bands[0].x0 = 0;
    listing.bands[0].x1 = split - 1;
    listing.bands[1].x0 = split;
    listing.bands[1].x1 = W - 1;
    ListBands(view, images, small, ready);
  } catch (const std::bad_alloc&) {
    // What is not listed yet is drawn whole.
  }
}

bool CDisplay::PrepareScan(const PixelMap& map, const mat4& mv, size_t atoms, size_t bonds, bool want_bonds,
                           float radius[], BandScan& view) {
  const float largest = ReadyBricks(atoms, radius);
  view.sx = map.sx;
  view.tx = map.tx;
  view.sy = map.sy;
  view.ty = map.ty;
  view.width = map.width;
  view.height = map.height;
  view.bond_radius = bond_radius;
  view.min_length = MinBondLength();
  view.radius = radius;
  view.turn = glm::mat3(mv);
  view.shift = vec3(mv[3]);
  view.image_offsets = image_offsets.data();
  view.bricks = &listing.bricks;
  // The atoms as the atom buffer holds them.
  view.xyz = Positions();
  view.element = DrawnIndex().data();
  view.bond_list = &m_bond_indices;
  view.atoms = atoms;
  view.bonds = bonds;
  view.want_bonds = want_bonds;
  const size_t images = std::min(image_offsets.size(), drawn_counts.images);
  return SetMargins(view, images, largest, Projection[2][2]);
}

void CDisplay::ListBands(const BandScan& view, size_t images, bool small, const std::function<void(int)>& ready) {
  const GLint whole_bond = WholeBondShare();
  // The copies that can show in band k's pixel columns, the two halves of
  // the window each on a thread of its own, each with its own cover: a
  // copy shows if it shows in either.
  auto scan = [&](int k) {
    ScanBand(view, listing.bands[k].x0, listing.bands[k].x1, listing.bands[k].found_atoms,
             listing.bands[k].found_bonds);
  };
  auto finish = [&](int k) {
    FinishBand(k, view, images, whole_bond);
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
    listing.band_share = std::clamp(
        listing.band_share * std::clamp(static_cast<float>(std::sqrt(other_ms / first_ms)), 0.8f, 1.25f), 0.1f, 0.9f);
}

void CDisplay::FinishBand(int k, const BandScan& view, size_t images, GLint whole_bond) {
  static_assert(sizeof(std::pair<GLint, GLint>) == 2 * sizeof(GLint), "listed atoms upload as two integers");
  static_assert(sizeof(glm::ivec4) == 4 * sizeof(GLint), "listed bonds upload as four integers");
  // A band's lists in their copies' own order, so that copies at equal
  // depth resolve as with every copy drawn (the found lists are left so
  // ordered). A bond copy's entry carries what the bond program would
  // otherwise read from the bond pairs: image, first atom, second atom,
  // share.
  const size_t bonds = view.bonds;
  VisibleListing::Band& band = listing.bands[k];
  std::vector<std::pair<GLint, GLint>>& atom_list = band.found_atoms;
  std::sort(atom_list.begin(), atom_list.end());
  band.atoms.count = atom_list.size();
  band.atoms.ready = ReplaceTextureBuffer(band.atoms.buffer, band.atoms.texture, GL_RG32I, atom_list.data(),
                                          atom_list.size() * sizeof(atom_list[0]));
  listing.listed_atoms +=
      k == 0 ? atom_list.size()
             : CopiesNotIn(listing.bands[0].found_atoms, atom_list, [](const auto& x) { return x.first; });
  if (!view.want_bonds) return;
  std::vector<glm::ivec4>& bond_list = band.found_bonds;
  for (size_t m = 0; m < images; ++m)
    for (uint32_t b = listing.bricks.StrayBegin();
         b < std::min(listing.bricks.StrayEnd(), static_cast<uint32_t>(bonds)); ++b)
      bond_list.emplace_back(static_cast<GLint>(m * bonds + b), static_cast<GLint>(m_bond_indices.First(b)),
                             static_cast<GLint>(m_bond_indices.Second(b)), whole_bond);
  auto by_copy = [](const glm::ivec4& x, const glm::ivec4& y) { return x.x < y.x; };
  std::sort(bond_list.begin(), bond_list.end(), by_copy);
  band.bonds.count = bond_list.size();
  band.bonds.ready = ReplaceTextureBuffer(
      band.bonds.buffer, band.bonds.texture, GL_RGBA32I, bond_list.size() * sizeof(glm::ivec4), [&](void* out) {
        glm::ivec4* entry = static_cast<glm::ivec4*>(out);
        for (const glm::ivec4& x : bond_list)
          *entry++ = glm::ivec4(static_cast<GLint>(static_cast<size_t>(x.x) / bonds), x.y, x.z, x.w);
      });
  listing.listed_bonds +=
      k == 0 ? bond_list.size()
             : CopiesNotIn(listing.bands[0].found_bonds, bond_list, [](const glm::ivec4& x) { return x.x; });
}

bool CDisplay::ListAtPixel(int x, int y) {
  // A click reads one pixel of a pass that draws atoms only: every copy
  // whose disc can cover that pixel, hidden or not, since bonds and labels
  // hide no atom from a click.
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  const size_t atoms = atoms_listable ? drawn_counts.atoms : 0;
  const size_t images = std::min(image_offsets.size(), drawn_counts.images);
  PixelMap map;
  if (!listing.enabled || atoms == 0 || images == 0 || !MapToPixels(vp, map)) return false;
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
      for (size_t b = 0; b < listing.bricks.Count(); ++b) {
        const glm::vec4& s = listing.bricks.Bound(b);
        const vec3 c = turn * vec3(s) + origin;
        if (std::isfinite(c.x + c.y + s.w) && !covers(c, s.w + largest + slack)) continue;
        for (uint32_t k = listing.bricks.AtomsBegin(b); k < listing.bricks.AtomsEnd(b); ++k) {
          const uint32_t n = listing.bricks.Atom(k);
          const float r = radius[v_atom_index[n]];
          if (r > 0.0f && covers(turn * DrawPosition(n) + origin, r + slack))
            list.emplace_back(static_cast<GLint>(m * atoms + n), whole);
        }
      }
    }
    std::sort(list.begin(), list.end());
    listing.pick.count = list.size();
    listing.pick.ready = ReplaceTextureBuffer(listing.pick.buffer, listing.pick.texture, GL_RG32I, list.data(),
                                              list.size() * sizeof(list[0]));
    return listing.pick.ready;
  } catch (const std::bad_alloc&) {
    return false;  // every copy is drawn instead
  }
}
