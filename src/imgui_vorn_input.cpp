// Pointer and key input of the frame loop: a left click picks, a left drag
// turns the structure, the wheel zooms, a right click opens the pie menu;
// key presses come from the window system's events, queued until the frame
// handles them.
#include "imgui_vorn.h"

#include <string>
#include <utility>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>

#include "file_dialog.h"  // for ResolvePath, ParentFolder

namespace {

// Presses (key, modifiers) since the last frame handled them.
std::vector<std::pair<int, int>>& KeyQueue() {
  static std::vector<std::pair<int, int>> queue;
  return queue;
}

void KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods) {
  ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
  // Repeats are left out: a held key acts once, and the arrows pan while
  // held by themselves.
  if (action == GLFW_PRESS) VornQueueKey(key, mods);
}

// The application object dropped files go to (one window, one object).
CImguiVorn* drop_target = nullptr;

void DropCallback(GLFWwindow* window, int count, const char** paths) {
  if (drop_target) VornDropFiles(window, drop_target, count, paths);
}

// A held mouse button must not turn into a pick or a rotation of whatever
// lies under a window the pointer moved over.
bool GuiHasPointer() {
  return ImGui::IsAnyItemActive() || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) ||
         ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow) ||
         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) ||
         ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
}

}  // namespace

void VornInstallKeyCallback(GLFWwindow* window) {
  KeyQueue().clear();
  glfwSetKeyCallback(window, KeyCallback);
}

void VornInstallDropCallback(GLFWwindow* window, CImguiVorn* view) {
  drop_target = view;
  glfwSetDropCallback(window, DropCallback);
}

void VornDropFiles(GLFWwindow* window, CImguiVorn* view, int count, const char** paths) {
  if (count < 1 || !paths || !paths[0] || !paths[0][0]) return;
  // A question already waiting keeps its place; the drop is not lost silently.
  if (view->pending != CImguiVorn::Pending::none) {
    view->file_note = "Answer the open question first, then drop the file again";
    return;
  }
  const std::string path = vornfs::ResolvePath(paths[0], "/");
  view->show_file_chooser = true;  // where the outcome is shown
  view->RequestOpen(path, vornfs::ParentFolder(path));
  if (view->pending == CImguiVorn::Pending::none && view->file_error.empty())
    glfwSetWindowTitle(window, view->win_title);
  if (count > 1)
    view->file_note = std::to_string(count) + " files dropped; only the first was opened: " + path;
}

void VornQueueKey(int key, int mods) {
  // A frame that never comes (a stalled loop) must not let the queue grow
  // without end.
  if (KeyQueue().size() < 256) KeyQueue().emplace_back(key, mods);
}

void VornRoutePointer(CImguiVorn* view) {
  ImGuiIO& io = ImGui::GetIO();
  if (view->is_select_pie || !ImGui::IsMousePosValid(nullptr)) {
    view->is_mouse = false;
    view->is_scene_press = false;
    return;
  }
  const ImVec2 p = io.MousePos;
  const bool gui = GuiHasPointer();
  if (view->is_scene_press) {
    if (ImGui::IsMouseReleased(0)) {
      // Pressed and released without dragging: a click, which picks.
      if (view->is_mouse)
        view->SetTrackLastRotation();
      else if (view->is_visible) {
        view->SetPicking((int)view->iposx, (int)view->iposy, io.KeyCtrl);
        view->is_atom_lock = true;
      }
      view->is_mouse = false;
      view->is_scene_press = false;
    } else if (ImGui::IsMouseDragging(0, -1.0f)) {
      view->eposx = p.x;
      view->eposy = p.y;
      view->SetTrackCurrentPosition(view->eposx, view->eposy);
      view->is_mouse = true;
    }
    return;  // other buttons wait until the drag or click is over
  }
  if (gui) return;
  if (ImGui::IsMouseClicked(1, false)) {
    view->pposx = p.x;
    view->pposy = p.y;
    if (view->is_visible) view->SetPicking((int)view->pposx, (int)view->pposy, false, true);
    view->is_select_pie = true;
  } else if (ImGui::IsMouseClicked(0, false)) {
    view->iposx = p.x;
    view->iposy = p.y;
    view->SetTrackLastPosition(view->iposx, view->iposy);
    view->is_scene_press = true;
  } else if (io.MouseWheel != 0.0f) {
    const double step = static_cast<double>(io.MouseWheel) * 0.1;
    view->SetZoom(static_cast<float>(view->is_wheel_zoom_in ? -step : step));
  }
}

void VornScanKeys(CImguiVorn* view) {
  std::vector<std::pair<int, int>> presses;
  presses.swap(KeyQueue());
  for (const auto& [key, mods] : presses) {
    view->key_pressed = key;
    view->key_shift = (mods & GLFW_MOD_SHIFT) != 0;
    view->KeyboardHandler((mods & GLFW_MOD_CONTROL) != 0);
  }
  view->key_pressed = 0;
  view->key_shift = false;
  view->PanWithHeldArrows(ImGui::GetIO().DeltaTime);
}
