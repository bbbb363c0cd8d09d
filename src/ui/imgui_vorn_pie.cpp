// The pie menu of a right click on the scene: the ring of the scene's
// actions, drawn by the pie widget, and what each slot does.
#include "imgui_vorn.h"

#include <string>
#include <vector>

#include <imgui_internal.h>  // for ClosePopupToLevel

#include "menupie.h"

namespace {
const char pie_popup_id[] = "##piepopup";
}  // namespace

void CImguiVorn::PieMenu(bool) {
  static int selected = -1;
  std::vector<std::string> items = PieSceneItems(selection.HasPicked(), PickedSymbol(), selection.Picked());
  const int items_count = static_cast<int>(items.size());
  // Opened near an edge, the ring moves in; the pointer routing's centre
  // follows, so that it names where the menu is.
  const ImVec2 window = ImGui::GetIO().DisplaySize;
  PieKeepInside(pposx, pposy, window.x, window.y);
  const ImVec2 pie_menu_center(pposx, pposy);

  ImGui::OpenPopup(pie_popup_id);
  const int ret = PiePopupSelectMenu(pie_menu_center, pie_popup_id, items, items_count, &selected, &is_select_pie);
  if (ret < 0 || !is_visible) return;
  switch (ret) {
    case 0:
      is_show_symbol = !is_show_symbol;
      is_show_label = is_show_index || is_show_symbol;
      break;
    case 1:
      is_show_index = !is_show_index;
      is_show_label = is_show_index || is_show_symbol;
      break;
    case 2:
      is_show_bond = !is_show_bond;
      SetAtomScale(is_show_bond);
      break;
    case 3:
      // The editor acts on the picked atom; with none there is nothing to
      // unlock it for.
      if (selection.HasPicked()) is_atom_lock = false;
      break;
    case 4:
      // The same atoms as the Delete key: the selection, the picked atom
      // with it.
      DeleteSelection();
      break;
    default: break;
  }
}

void CImguiVorn::ClosePieMenu() {
  is_select_pie = false;
  // The toolkit's popup closes with it (if the toolkit's own Escape has not
  // closed it already): a popup left open, though no longer drawn, would
  // keep the next click from the scene.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (!g.CurrentWindow) return;
  const ImGuiID id = ImGui::GetID(pie_popup_id);
  for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
    if (g.OpenPopupStack[level].PopupId == id) {
      ImGui::ClosePopupToLevel(level, true);
      return;
    }
  }
}
