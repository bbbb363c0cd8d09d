// The Undo and Redo buttons of the Tools window.
#include "imgui_vorn.h"

#include <imgui_internal.h>  // for PushItemFlag, ImGuiItemFlags_Disabled

namespace {

// One history button: "Undo delete 3 atoms", inert when there is no such
// edit or a question waits for its answer.
bool HistoryButton(const char* verb, const CUndo::Edit* edit, bool blocked, const char* id) {
  const bool disabled = edit == nullptr || blocked;
  if (disabled) {
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
  }
  const std::string label = std::string(verb) + (edit ? " " + edit->Name() : std::string()) + id;
  const bool pressed = ImGui::Button(label.c_str());
  if (disabled) {
    ImGui::PopItemFlag();
    ImGui::PopStyleVar();
  }
  return pressed && !disabled;
}

}  // namespace

void CImguiVorn::HistoryButtons() {
  // While a question waits (unsaved edits before an open), nothing may
  // change under it.
  const bool blocked = pending != Pending::none;
  if (HistoryButton("Undo", history.NextUndo(), blocked, "##undo")) UndoEdit();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("ctrl+shift+z");
  if (HistoryButton("Redo", history.NextRedo(), blocked, "##redo")) RedoEdit();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("ctrl+shift+y");
  ImGui::Separator();
}
