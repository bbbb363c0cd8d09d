// The pie menu: a ring-shaped popup selector drawn on the toolkit's draw list,
// and the ring geometry that maps a pointer offset to a slot (no toolkit
// needed for that part, so it is tested on its own).
#pragma once

#include <cmath>
#include <string>
#include <vector>

struct ImVec2;

// Ring radii in pixels; the pointer must be RADIUS_INTERACT_MIN away from
// the centre to light a slot. Fewer items than ITEMS_MIN still get slots of
// 1/ITEMS_MIN of the ring.
constexpr float RADIUS_MIN = 30.0f;
constexpr float RADIUS_MAX = 120.0f;
constexpr float RADIUS_INTERACT_MIN = 20.0f;
constexpr int ITEMS_MIN = 6;

constexpr float pie_two_pi = 6.2831853071795864f;

// Angle of the ring one slot spans.
inline float PieArcSpan(int items_count) {
  return pie_two_pi / static_cast<float>(items_count > ITEMS_MIN ? items_count : ITEMS_MIN);
}

// Pointer angle for an offset (dx, dy) from the centre, growing from +x
// toward +y (clockwise on screen), in [-span/2, 2 pi - span/2): the angles
// just above the +x axis belong to slot 0, not to the last slot.
inline float PieDragAngle(float dx, float dy, float item_arc_span) {
  float a = std::atan2(dy, dx);
  if (a < -0.5f * item_arc_span) a += pie_two_pi;
  return a;
}

// Half the gap between two slots, as a fraction of a slot, from the style's
// inner item spacing.
inline float PieInnerSpacing(float item_inner_spacing_x) { return item_inner_spacing_x / RADIUS_MIN / 2.0f; }

// The slot under the pointer at offset (dx, dy), or -1 near the centre and
// in the gaps between slots. Beyond the outer radius a slot still lights,
// but a click there chooses nothing (PieClickChooses).
inline int PieHoveredSlot(float dx, float dy, int items_count, float inner_spacing) {
  if (items_count <= 0) return -1;
  if (dx * dx + dy * dy < RADIUS_INTERACT_MIN * RADIUS_INTERACT_MIN) return -1;
  const float span = PieArcSpan(items_count);
  const float a = PieDragAngle(dx, dy, span);
  for (int n = 0; n < items_count; ++n) {
    const float lo = span * (static_cast<float>(n) - 0.5f + inner_spacing);
    const float hi = span * (static_cast<float>(n) + 0.5f - inner_spacing);
    if (lo <= a && a < hi) return n;
  }
  return -1;
}

// Whether a click at offset (dx, dy) lands within the ring's outer edge.
inline bool PieClickChooses(float dx, float dy) { return dx * dx + dy * dy < RADIUS_MAX * RADIUS_MAX; }

// The scene menu's slots in order: the five commands, then, while an atom
// is picked, a sixth that names it ("O-123": symbol and atom number). With
// none picked there is no sixth slot, only the gap where it would be.
inline std::vector<std::string> PieSceneItems(bool atom_picked, const std::string& element_symbol, int picked_atom) {
  std::vector<std::string> items = {"Symbol", "Index", "Bonds", "Edit", "Delete"};
  if (atom_picked) items.push_back(element_symbol + "-" + std::to_string(static_cast<unsigned int>(picked_atom)));
  return items;
}

// The centre (x, y) moved just enough that the whole ring lies inside a
// w x h window; a window too small for the ring gets it in its middle.
inline void PieKeepInside(float& x, float& y, float w, float h) {
  auto inside = [](float& c, float size) {
    if (!std::isfinite(c) || !std::isfinite(size) || size < 2.0f * RADIUS_MAX)
      c = std::isfinite(size) && size > 0.0f ? 0.5f * size : 0.0f;
    else
      c = std::fmin(std::fmax(c, RADIUS_MAX), size - RADIUS_MAX);
  };
  inside(x, w);
  inside(y, h);
}

// Draws the open popup `popup_id` as a pie around `center` and returns the
// slot clicked this frame, or -1. *p_selected (may be null) is the slot
// drawn as the last choice and receives a new choice; *sw is cleared when
// the popup closes.
int PiePopupSelectMenu(const ImVec2& center, const char* popup_id, std::vector<std::string>& items, int items_count,
                       int* p_selected, bool* sw);
