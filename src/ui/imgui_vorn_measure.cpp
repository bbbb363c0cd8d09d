// Measurements of the selected atoms: the value in the Activity window and a
// thin dashed line through the atoms with the value beside it, drawn over
// the scene in the toolkit's background layer.
#include "imgui_vorn.h"

#include <cmath>

#include "cmeasure.h"

namespace {

const ImU32 line_colour = IM_COL32(255, 230, 90, 255);
const float dash = 6.0f, gap = 4.0f, thickness = 1.5f;

void DashedLine(ImDrawList* list, ImVec2 a, ImVec2 b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  const float ux = dx / length, uy = dy / length;
  for (float s = 0.0f; s < length; s += dash + gap) {
    const float e = std::min(s + dash, length);
    list->AddLine(ImVec2(a.x + ux * s, a.y + uy * s), ImVec2(a.x + ux * e, a.y + uy * e), line_colour, thickness);
  }
}

ImVec2 Middle(ImVec2 a, ImVec2 b) { return ImVec2(0.5f * (a.x + b.x), 0.5f * (a.y + b.y)); }

}  // namespace

void CImguiVorn::MeasurementBody() {
  std::vector<dvec3> real;
  std::vector<vec3> drawn;
  SelectedPositions(real, drawn);
  const Measurement m = Measure(real, is_periodic, m_cell_box);
  if (m.kind == Measurement::Kind::none) return;
  ImGui::Separator();
  std::string atoms;
  for (const CSelection::Copy& c : selection.Order()) {
    if (!selection.Contains(c.atom)) continue;
    atoms += (atoms.empty() ? "" : "-") + std::to_string(c.atom);
    if (c.image != ivec3(0))
      atoms +=
          "(" + std::to_string(c.image.x) + "," + std::to_string(c.image.y) + "," + std::to_string(c.image.z) + ")";
  }
  ImGui::TextUnformatted(atoms.c_str());
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextColored(ImVec4(1.0f, 0.9f, 0.35f, 1.0f), "%s", m.Text().c_str());
  ImGui::PopTextWrapPos();
}

void CImguiVorn::DrawMeasurementOverlay() {
  if (!is_visible || display_w <= 0 || display_h <= 0) return;
  std::vector<dvec3> real;
  std::vector<vec3> drawn;
  SelectedPositions(real, drawn);
  const Measurement m = Measure(real, is_periodic, m_cell_box);
  if (m.kind == Measurement::Kind::none) return;
  // The scene's projection, in the toolkit's window units.
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const mat4 to_clip = Projection * track.View * track.Model;
  std::vector<ImVec2> points;
  for (const vec3& p : drawn) {
    const vec4 c = to_clip * vec4(p, 1.0f);
    if (!(c.w != 0.0f)) return;
    points.push_back(ImVec2((c.x / c.w + 1.0f) * 0.5f * size.x, (1.0f - c.y / c.w) * 0.5f * size.y));
  }
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  for (size_t i = 0; i + 1 < points.size(); ++i) DashedLine(list, points[i], points[i + 1]);
  const std::string text = m.ShortText();
  if (text.empty()) return;
  // Beside the middle of the line, the vertex of the angle, or the middle
  // bond of the dihedral.
  ImVec2 at = points.size() == 3 ? points[1] : Middle(points[points.size() / 2 - 1], points[points.size() / 2]);
  at.x += 8.0f;
  at.y -= ImGui::GetFontSize() + 4.0f;
  const ImVec2 extent = ImGui::CalcTextSize(text.c_str());
  list->AddRectFilled(ImVec2(at.x - 3, at.y - 2), ImVec2(at.x + extent.x + 3, at.y + extent.y + 2),
                      IM_COL32(0, 0, 0, 170), 3.0f);
  list->AddText(at, line_colour, text.c_str());
}
