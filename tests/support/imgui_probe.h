// Finds toolkit widgets on screen by hovering: runs layout-only frames with
// the pointer at sample points until the widget's id is the hovered one.
#pragma once

#include <cfloat>
#include <functional>

#include <imgui.h>
#include <imgui_internal.h>  // for ImGuiWindow, ImHashStr, HoveredId

namespace probe {

// One frame that only lays out what `draw` draws, with the pointer at `p`
// and no button down; nothing is rendered. Returns the hovered widget.
inline ImGuiID HoveredAt(ImVec2 p, const std::function<void()>& draw) {
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60.0f;
  io.MousePos = p;
  for (bool& b : io.MouseDown) b = false;
  ImGui::NewFrame();
  draw();
  const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
  ImGui::EndFrame();
  return id;
}

// The window `child` opened with BeginChild inside `parent`, as the toolkit names it.
inline ImGuiWindow* FindChild(ImGuiWindow* parent, const char* child) {
  if (!parent) return nullptr;
  char name[512];
  ImFormatString(name, sizeof(name), "%s/%s_%08X", parent->Name, child, parent->GetID(child));
  return ImGui::FindWindowByName(name);
}

// The centre of widget `label` of window `w` (inside PushID(push_id) when
// push_id >= 0), found by sweeping the pointer over the window. False when
// no point of the window hovers it.
inline bool Locate(ImGuiWindow* w, const char* label, ImVec2& centre, const std::function<void()>& draw,
                   int push_id = -1) {
  if (!w) return false;
  // A window that just appeared is measured in a hidden frame first; its
  // place on screen is known one frame later.
  HoveredAt(ImVec2(-FLT_MAX, -FLT_MAX), draw);
  ImGuiID seed = w->ID;
  if (push_id >= 0) seed = ImHashData(&push_id, sizeof(push_id), seed);
  const ImGuiID id = ImHashStr(label, 0, seed);
  const ImRect r = w->Rect();
  for (float y = r.Min.y + 1; y < r.Max.y; y += 5) {
    for (float x = r.Min.x + 1; x < r.Max.x; x += 6) {
      if (HoveredAt(ImVec2(x, y), draw) != id) continue;
      float x1 = x, y1 = y;
      while (x1 + 2 < r.Max.x && HoveredAt(ImVec2(x1 + 2, y), draw) == id) x1 += 2;
      while (y1 + 2 < r.Max.y && HoveredAt(ImVec2(x, y1 + 2), draw) == id) y1 += 2;
      centre = ImVec2((x + x1) * 0.5f, (y + y1) * 0.5f);
      return true;
    }
  }
  return false;
}

}  // namespace probe
