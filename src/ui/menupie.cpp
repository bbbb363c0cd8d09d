// The radial selector the pie menu is drawn with.
#include "menupie.h"

#include <algorithm>
#include <cfloat>  // for FLT_MAX

#include <imgui.h>

int PiePopupSelectMenu(const ImVec2& center, const char* popup_id, std::vector<std::string>& items, int items_count,
                       int* p_selected, bool* sw) {
  int ret = -1;
  // The popup's own window only carries the draw list; it is kept transparent
  // and off screen while the pie is drawn around the click.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::SetNextWindowPos(ImVec2(-100, -100), 0, ImVec2(0, 0));
  if (ImGui::BeginPopup(popup_id, 0)) {
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    const ImVec2 drag_delta(pointer.x - center.x, pointer.y - center.y);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->PushClipRectFullScreen();

    // Never more slots than labels.
    items_count = std::min(items_count, static_cast<int>(items.size()));

    // The ring behind the slots; with fewer items than a full ring holds it
    // stops after the last one, rather than leaving empty slots.
    if (items_count >= ITEMS_MIN) {
      draw_list->PathArcTo(center, (RADIUS_MIN + RADIUS_MAX) * 0.5f, 0.0f, pie_two_pi * 0.99f, 32);
      draw_list->PathStroke(IM_COL32(0, 0, 0, 255), ImDrawFlags_Closed, RADIUS_MAX - RADIUS_MIN);
    } else if (items_count > 0) {
      const float span = PieArcSpan(items_count);
      draw_list->PathArcTo(center, (RADIUS_MIN + RADIUS_MAX) * 0.5f, -0.5f * span,
                           span * (static_cast<float>(items_count) - 0.5f), 32 * items_count / ITEMS_MIN + 1);
      draw_list->PathStroke(IM_COL32(0, 0, 0, 255), 0, RADIUS_MAX - RADIUS_MIN);
    }
    int item_hovered = -1;
    if (items_count > 0) {
      const float item_arc_span = PieArcSpan(items_count);
      const int arc_segments = static_cast<int>(32 * item_arc_span / pie_two_pi) + 1;
      const float inner_spacing = PieInnerSpacing(style.ItemInnerSpacing.x);
      item_hovered = PieHoveredSlot(drag_delta.x, drag_delta.y, items_count, inner_spacing);
      for (int n = 0; n < items_count; n++) {
        const float fn = static_cast<float>(n);
        const float item_inner_ang_min = item_arc_span * (fn - 0.5f + inner_spacing);
        const float item_inner_ang_max = item_arc_span * (fn + 0.5f - inner_spacing);
        const float item_outer_ang_min = item_arc_span * (fn - 0.5f + inner_spacing * (RADIUS_MIN / RADIUS_MAX));
        const float item_outer_ang_max = item_arc_span * (fn + 0.5f - inner_spacing * (RADIUS_MIN / RADIUS_MAX));
        const bool hovered = item_hovered == n;
        const bool selected = p_selected && *p_selected == n;

        draw_list->PathArcTo(center, RADIUS_MAX - style.ItemInnerSpacing.x, item_outer_ang_min, item_outer_ang_max,
                             arc_segments);
        draw_list->PathArcTo(center, RADIUS_MIN + style.ItemInnerSpacing.x, item_inner_ang_max, item_inner_ang_min,
                             arc_segments);
        draw_list->PathFillConvex(hovered    ? IM_COL32(100, 100, 150, 255)
                                  : selected ? IM_COL32(120, 120, 140, 255)
                                             : IM_COL32(70, 70, 70, 255));

        const char* label = items[n].c_str();
        const ImVec2 text_size = ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, label);
        const float a = (item_inner_ang_min + item_inner_ang_max) * 0.5f;
        const float r = (RADIUS_MIN + RADIUS_MAX) * 0.5f;
        const ImVec2 text_pos(center.x + std::cos(a) * r - text_size.x * 0.5f,
                              center.y + std::sin(a) * r - text_size.y * 0.5f);
        draw_list->AddText(text_pos, IM_COL32(255, 255, 255, 255), label);
      }
    }
    draw_list->PopClipRect();

    if (ImGui::IsMouseClicked(0, false)) {
      ImGui::CloseCurrentPopup();
      if (sw) *sw = false;
      // A click beyond the ring only closes the menu; one inside it chooses,
      // and a click on no slot clears the last choice.
      if (PieClickChooses(drag_delta.x, drag_delta.y)) {
        ret = item_hovered;
        if (p_selected) *p_selected = item_hovered;
      }
    }
    ImGui::EndPopup();
  } else if (sw) {
    // Closed by the toolkit (another popup opened over it, say): the caller
    // must not go on believing the menu is open.
    *sw = false;
  }
  ImGui::PopStyleColor(2);
  return ret;
}
