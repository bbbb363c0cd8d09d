// Keyboard shortcuts: Ctrl opens and closes the windows and sets the fixed
// views; plain keys toggle what is drawn, reset the scene, pan, and delete
// the selected atoms.
#include "imgui_vorn.h"

#include <algorithm>  // for min

#include <GLFW/glfw3.h>  // for the key codes

namespace {

// One arrow press moves the view by this fraction of its width; held, the
// arrows pan this many widths a second after the first press's pause.
const float pan_step = 0.05f;
const float pan_rate = 0.5f;
const float pan_hold_delay = 0.35f;

const struct {
  int key;
  vec2 direction;
} arrow_keys[] = {{GLFW_KEY_RIGHT, {1.0f, 0.0f}},
                  {GLFW_KEY_LEFT, {-1.0f, 0.0f}},
                  {GLFW_KEY_UP, {0.0f, 1.0f}},
                  {GLFW_KEY_DOWN, {0.0f, -1.0f}}};

// Width of the view in drawing units as the last frame drew it.
float ViewWidth(const CImguiVorn& v) { return v.target_width > 0.0f ? 2.0f * v.target_width : 1.0f; }

}  // namespace

void CImguiVorn::KeyboardHandler(bool ctrl) {
  // While a text field has the keyboard every key is the field's: letters
  // are typed, Delete erases, Ctrl+A selects the text, Escape leaves it.
  if (ImGui::GetIO().WantTextInput) return;
  // While a question waits for its answer, nothing may change under it.
  if (pending != Pending::none) return;
  if (key_pressed == GLFW_KEY_DELETE) {
    DeleteSelection();
    return;
  }

  if (ctrl) {
    switch (key_pressed) {
      case GLFW_KEY_A: show_activity_window = !show_activity_window; break;
      case GLFW_KEY_F: show_file_chooser = !show_file_chooser; break;
      case GLFW_KEY_H: show_about_vorn = !show_about_vorn; break;
      case GLFW_KEY_S:
        // Ctrl+Shift+S: Save As, through the file chooser that draws its dialog.
        if (key_shift) {
          if (is_visible) {
            show_file_chooser = true;
            is_save_as_requested = true;
          }
        } else {
          show_settings_window = !show_settings_window;
        }
        break;
      case GLFW_KEY_T: show_tools_window = !show_tools_window; break;
      // Save Image, through the file chooser that draws its dialog.
      case GLFW_KEY_P:
        if (is_visible) {
          show_file_chooser = true;
          is_save_image_requested = true;
        }
        break;
      case GLFW_KEY_X: SetAxisView(0); break;
      // With Shift: Redo and Undo (Ctrl+Z alone is the view along z).
      case GLFW_KEY_Y:
        if (key_shift)
          RedoEdit();
        else
          SetAxisView(1);
        break;
      case GLFW_KEY_Z:
        if (key_shift)
          UndoEdit();
        else
          SetAxisView(2);
        break;
      default: break;
    }
    return;
  }

  switch (key_pressed) {
    case GLFW_KEY_B:
      is_show_bond = !is_show_bond;
      SetAtomScale(is_show_bond);
      break;
    case GLFW_KEY_C: is_box_visible = !is_box_visible; break;
    // Labels are drawn while either is on, also with the Settings window
    // closed: turning both off must not leave bare indices on screen.
    case GLFW_KEY_I:
      is_show_index = !is_show_index;
      is_show_label = is_show_index || is_show_symbol;
      break;
    case GLFW_KEY_S:
      is_show_symbol = !is_show_symbol;
      is_show_label = is_show_index || is_show_symbol;
      break;
    case GLFW_KEY_ESCAPE:
      // With the pie menu open, Escape only closes the menu.
      if (is_select_pie) {
        ClosePieMenu();
        break;
      }
      ResetScene();
      axis_position = -initial_axis_position;
      ResetSelected();
      break;
    case GLFW_KEY_HOME: ResetView(); break;
    case GLFW_KEY_COMMA: StepFrame(-1); break;
    case GLFW_KEY_PERIOD: StepFrame(1); break;
    default:
      // Arrows wait while a widget has the keyboard (a slider being dragged).
      for (const auto& a : arrow_keys)
        if (key_pressed == a.key && !ImGui::IsAnyItemActive())
          view_offset += a.direction * (pan_step * ViewWidth(*this));
      break;
  }
}

void CImguiVorn::PanWithHeldArrows(float seconds) {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.WantTextInput || ImGui::IsAnyItemActive() || !(seconds > 0.0f)) return;
  // A frame after a stall (a file being read) must not jump the view.
  seconds = std::min(seconds, 0.25f);
  for (const auto& a : arrow_keys) {
    // The duration is how long the key has been down before this frame.
    const float held = io.KeysDownDuration[a.key];
    if (held > pan_hold_delay) view_offset += a.direction * (pan_rate * ViewWidth(*this) * seconds);
  }
}
