// The Tools and Activity windows: cell vectors, periodic images, centring,
// element census and picked atom; the Tools window adds the history and,
// for a structure without a cell, the edit that sets one from the box; the
// Activity window adds the atom editor with its periodic-table element
// picker.
#include "imgui_vorn.h"

#include <algorithm>

#include <imgui_internal.h>  // for PushItemFlag, ImGuiItemFlags_Disabled

#include "elements.h"
#include "image_limits.h"

void PushDisabled(bool disabled) {
  if (!disabled) return;
  ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
}

void PopDisabled(bool disabled) {
  if (!disabled) return;
  ImGui::PopItemFlag();
  ImGui::PopStyleVar();
}

namespace {

// The cell and its image counters: only a structure with a cell has
// images to repeat.
void CellSection(CImguiVorn& v) {
  if (!v.is_periodic) {
    ImGui::TextDisabled("No cell: not periodic");
    return;
  }
  ImGui::Text("Cell vectors");
  ImGui::PushItemWidth(150);
  for (int k = 0; k < 3; k++) {
    for (int i = 0; i < 3; i++) {
      if (i > 0) ImGui::SameLine();
      ImGui::TextColored(ImVec4(1, 1, 0, 1), "%.3f", v.m_cell_box[k][i]);
    }
  }
  ImGui::PopItemWidth();

  ImGui::Text("Periodic images");
  ImGui::PushItemWidth(100);
  static const char* const labels[3] = {"x", "y", "z"};
  // The counters show the images in force, whoever set them last.
  int images[3] = {v.v_pbc.x, v.v_pbc.y, v.v_pbc.z};
  int changed = -1;
  for (int k = 0; k < 3; k++)
    if (ImGui::InputInt(labels[k], &images[k], 1, 10)) changed = k;
  ImGui::PopItemWidth();
  if (changed >= 0) {
    for (int k = 0; k < 3; k++)
      if (images[k] <= 0) images[k] = 1;
    FitImageCounts(images, v.GetTotalAtoms(), changed);
    v.SetPbcImages(images[0], images[1], images[2]);
    v.UpdateView();
    v.FitView();  // the whole supercell in sight
  }
  // The bounds stay in sight, so a count that will not go higher is no surprise.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled("1 to %d each; images x atoms at most %llu", max_images_per_axis, max_image_atoms);
  ImGui::PopTextWrapPos();
}

// What both windows show.
void StructureBody(CImguiVorn& v) {
  CellSection(v);

  if (ImGui::Checkbox("Center structure", &v.is_centered)) v.UpdateView();
  // The time a frame takes to draw, averaged over the last frames and taken
  // once a second: a figure that changed every frame would be unreadable.
  // An idle window draws nothing, so the figure is what a frame costs.
  static double shown_at = -1.0;
  static double ms = 0.0;
  const double now = ImGui::GetTime();
  if (shown_at < 0.0 || now - shown_at >= 1.0) {
    ms = v.frame_ms;
    shown_at = now;
  }
  static double traced_ms = 0.0;
  static float traced_scale = 1.0f;
  if (shown_at == now) {
    traced_ms = v.traced.FrameMs();
    traced_scale = v.traced.Scale();
  }
  if (ms > 0.0) ImGui::Text("%.1f ms/frame (%.0f fps)", ms, 1000.0 / ms);
  // The traced pictures come at their own pace, beside the window's frames.
  if (v.is_traced_frame && traced_ms > 0.0)
    ImGui::Text("traced: %.0f ms, %.0f%% size", traced_ms, 100.0 * traced_scale);

  ImGui::Text("Total Atoms: %u", v.GetTotalAtoms());
  if (v.LeftOutCount() > 0) ImGui::Text("  %zu hidden (altlocs)", v.LeftOutCount());
  ImGui::Text("Bonds: %u", v.i_number_of_bonds);
  if (!v.m_wrap_bonds.empty()) ImGui::Text("  + %zu across cell faces", v.m_wrap_bonds.size());
  if (const unsigned int unknown = v.CountUnknownAtoms(); unknown > 0)
    ImGui::TextColored(ImVec4(1, 0.6f, 0.2f, 1), "%u atom%s of unknown element (X)", unknown, unknown == 1 ? "" : "s");
  if (!v.read_note.empty()) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ImVec4(1, 0.6f, 0.2f, 1), "%s", v.read_note.c_str());
    ImGui::PopTextWrapPos();
  }
  // What the picture leaves out (labels of a large structure, buffers the
  // GPU had no room for).
  if (!v.render_note.empty()) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ImVec4(1, 0.6f, 0.2f, 1), "%s", v.render_note.c_str());
    ImGui::PopTextWrapPos();
  }
  const size_t elements = std::min(v.v_table_index.size(), v.v_table_atoms.size());
  for (size_t i = 0; i < elements; i++) {
    const unsigned int e = v.v_table_index[i];
    ImGui::Text(" %3s", e < periodic_table_atoms ? symbol[e].c_str() : "?");
    ImGui::SameLine();
    ImGui::Text(": %u", v.v_table_atoms[i]);
  }
  if (!v.selection.HasPicked()) {
    // Two lines as for a picked atom: the editor below keeps its place when
    // a click picks one.
    ImGui::TextUnformatted("No atom selected");
    ImGui::NewLine();
    return;
  }
  ImGui::Text("Selected atom : No. %i", v.selection.Picked());
  ImGui::Text("Symbol [%s], Z [%u]", v.PickedSymbol().c_str(), v.PickedZ());
}

}  // namespace

void CImguiVorn::ToolsWindow(bool) {
  // Beside the Activity window, not on top of it.
  ImGui::SetNextWindowPos(ImVec2(880, 0), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(200, 570), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Tools (ctrl+t)", &show_tools_window, 0) && is_visible) {
    HistoryButtons();
    if (!is_periodic) CellFromBoxSection();
    StructureBody(*this);
  }
  ImGui::End();
}

void CImguiVorn::CellFromBoxSection() {
  // While a question waits for its answer, nothing may change under it.
  const bool blocked = pending != Pending::none;
  ImGui::PushItemWidth(100);
  ImGui::InputDouble("vacuum", &cell_vacuum, 1.0, 5.0, "%.1f A");
  ImGui::PopItemWidth();
  PushDisabled(blocked);
  if (ImGui::Button("Set cell from box") && !blocked) {
    if (SetCellFromBox(cell_vacuum))
      cell_error.clear();
    else
      cell_error = last_error;
  }
  PopDisabled(blocked);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("A cell of the atoms' extent plus the vacuum on every side;\nthe atoms move to its middle");
  if (!cell_error.empty()) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ImVec4(1, 0.6f, 0.2f, 1), "%s", cell_error.c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::Separator();
}

void CImguiVorn::ActivityWindow(bool) {
  ImGui::SetNextWindowPos(ImVec2(1080, 0), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(200, 570), ImGuiCond_FirstUseEver);
  if (!ImGui::Begin("Activity (ctrl+a)", &show_activity_window, 0) || !is_visible) {
    ImGui::End();
    return;
  }
  FramesSection();
  StructureBody(*this);

  // The editor changes the picked atom, so it works only while one is
  // picked, whatever unlocked it.
  const int picked_atom = selection.Picked();
  const bool picked = picked_atom >= 0 && static_cast<unsigned int>(picked_atom) < GetTotalAtoms();
  const bool locked = is_atom_lock || !picked;
  PushDisabled(locked);
  if (ImGui::Button("Symbol:")) ImGui::OpenPopup("select");
  ImGui::SameLine();
  const std::string picked_symbol = PickedSymbol();
  ImGui::TextUnformatted(picked ? picked_symbol.c_str() : "<None>");
  if (ImGui::BeginPopup("select")) {
    ImGui::Text("Select atom");
    ImGui::Separator();
    for (unsigned int e = 0; e < periodic_table_atoms; e++) {
      ImGui::SetCursorPos(ImVec2(ptable_position[e].x, ptable_position[e].y));
      if (ImGui::Button(symbol[e].c_str(), ImVec2(30, 20))) {
        if (!locked) UpdateAtomType(e);
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndPopup();
  }
  ImGui::PushItemWidth(150);
  // The fields edit a copy of the picked atom's position; the model takes
  // it, or refuses it (not finite) and the next frame shows its own again.
  vec3 picked_xyz = PickedPosition();
  bool moved = ImGui::InputFloat3("XYZ", &picked_xyz.x, "%.3f");
  moved |= ImGui::InputFloat("X", &picked_xyz.x, 0.1f);
  moved |= ImGui::InputFloat("Y", &picked_xyz.y, 0.1f);
  moved |= ImGui::InputFloat("Z", &picked_xyz.z, 0.1f);
  ImGui::PopItemWidth();
  if (moved && !locked) SetNewCoordinates(static_cast<unsigned int>(picked_atom), picked_xyz);
  PopDisabled(locked);

  PushDisabled(!picked);
  if (ImGui::Button("Edit") && picked) is_atom_lock = false;
  PopDisabled(!picked);

  // Below the editor, so that it stays in place as the selection grows.
  const std::vector<unsigned int> selected = SelectedAtoms();
  ImGui::Text("Selected atoms: %zu", selected.size());
  const size_t shown = std::min<size_t>(selected.size(), 10);
  for (size_t i = 0; i < shown; i++) {
    const unsigned int n = selected[i];
    const unsigned int e = v_atom_index[n];
    const dvec3& p = v_real_xyz[n];
    ImGui::Text(" %u %s %.3f %.3f %.3f", n, e < periodic_table_atoms ? symbol[e].c_str() : "?", p.x, p.y, p.z);
  }
  if (selected.size() > shown) ImGui::TextDisabled(" ... and %zu more", selected.size() - shown);
  MeasurementBody();
  ImGui::End();
}
