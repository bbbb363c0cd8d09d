// Pointer and key input of the frame loop: a left click picks, a left drag
// turns the structure, the wheel zooms, a right click opens the pie menu;
// key presses come from the window system's events, queued until the frame
// handles them. With no input and nothing moving the loop sleeps until the
// next event instead of drawing the same frame again.
#include "frame_loop.h"

#include "imgui_vorn.h"  // first among the program's headers: it brings the GL header GLFW must follow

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

// When the window system last reported anything, and the frames drawn since.
double last_event = 0.0;
int frames_since_event = 0;

void NoteEvent() {
  last_event = glfwGetTime();
  frames_since_event = 0;
}

void KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods) {
  NoteEvent();
  ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
  // Repeats are left out: a held key acts once, and the arrows pan while
  // held by themselves.
  if (action == GLFW_PRESS) VornQueueKey(key, mods);
}

// The application object dropped files go to (one window, one object).
CImguiVorn* drop_target = nullptr;

void DropCallback(GLFWwindow* window, int count, const char** paths) {
  NoteEvent();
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
  // Every other event the window gets is noted too, then handed on to the
  // toolkit as its own callbacks would be.
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
    NoteEvent();
    ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
  });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double x, double y) {
    NoteEvent();
    ImGui_ImplGlfw_ScrollCallback(w, x, y);
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int c) {
    NoteEvent();
    ImGui_ImplGlfw_CharCallback(w, c);
  });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
    NoteEvent();
    ImGui_ImplGlfw_WindowFocusCallback(w, focused);
  });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
    NoteEvent();
    ImGui_ImplGlfw_CursorEnterCallback(w, entered);
  });
  glfwSetCursorPosCallback(window, [](GLFWwindow*, double, double) { NoteEvent(); });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int, int) { NoteEvent(); });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { NoteEvent(); });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow*, int) { NoteEvent(); });
  glfwSetWindowCloseCallback(window, [](GLFWwindow*) { NoteEvent(); });
  NoteEvent();  // the first frames are drawn
}

VornWait VornWaitDecision(const VornWaitState& s) {
  // After input the toolkit needs a few frames to settle (hover, popups
  // opening, a press and its release), and a file opened in a frame shows
  // in the next: frames go on for a moment after the last event. An open
  // pie menu (s.pie_open) is no reason by itself to draw: the pointer's
  // moves over it are events.
  const int settle_frames = 4;
  const double settle_seconds = 0.5;
  // A held key pans, a held button drags: every frame.
  if (s.held || s.closing) return VornWait::none;
  // Playback sleeps only until its next frame is due.
  if (s.animating) return VornWait::next_frame;
  if (s.frames_since_event < settle_frames || s.seconds_since_event < settle_seconds) return VornWait::none;
  // The traced picture of a still view is refined frame by frame until its
  // samples are in; its scene's build is looked at ten times a second.
  if (s.refining || s.filming) return VornWait::none;
  if (s.tracing) return VornWait::progress;
  // The progress of the frame index is shown ten times a second; its end
  // wakes the loop at once.
  if (s.indexing) return VornWait::progress;
  return VornWait::event;
}

void VornWaitForWork(GLFWwindow* window, CImguiVorn* view) {
  ++frames_since_event;
  for (;;) {
    const ImGuiIO& io = ImGui::GetIO();
    VornWaitState s;
    for (const bool down : io.MouseDown) s.held = s.held || down;
    for (const bool down : io.KeysDown) s.held = s.held || down;
    s.closing = glfwWindowShouldClose(window) != 0;
    s.animating = view->IsAnimating();
    s.indexing = view->IsIndexingFrames();
    s.pie_open = view->is_select_pie;
    s.tracing = view->traced.Building();
    s.refining = view->is_traced_frame && view->traced.Refining();
    s.filming = view->film.writer != nullptr || !view->traced_image_path.empty();
    s.frames_since_event = frames_since_event;
    s.seconds_since_event = glfwGetTime() - last_event;
    switch (VornWaitDecision(s)) {
      case VornWait::none: return;
      case VornWait::next_frame: {
        const double wait = view->SecondsToNextFrame();
        if (wait > 0.001) glfwWaitEventsTimeout(wait);
        return;
      }
      case VornWait::progress: glfwWaitEventsTimeout(0.1); return;
      case VornWait::event:
        // Nothing to draw until the window system has news; the timeout
        // only bounds how long a missed wake-up could last.
        glfwWaitEventsTimeout(1.0);
        break;
    }
  }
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
  if (count > 1) view->file_note = std::to_string(count) + " files dropped; only the first was opened: " + path;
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
