// Keyboard shortcuts: Ctrl opens and closes the windows and sets the fixed
// views; plain keys toggle what is drawn, reset the scene, pan, and delete
// the selected atoms.
#include "imgui_vorn.h"

#include <algorithm>  // for min
#include <vector>

#include <GLFW/glfw3.h>  // for the key codes

namespace {

// pi/2 in float precision: the fixed views of the Settings window's buttons.
const float half_pi = 1.5707964f;

}  // namespace

void CImguiVorn::KeyboardHandler(bool ctrl) {
  // While a text field has the keyboard every key is the field's: letters
  // are typed, Delete erases, Ctrl+A selects the text, Escape leaves it.
  if (ImGui::GetIO().WantTextInput) return;
  if (key_pressed == GLFW_KEY_DELETE) {
    if (!is_selected) return;
    // From the highest index down, so deleting one atom never shifts the
    // index of another that is still to go.
    const std::vector<bool> flags = selected_index;
    const size_t atoms = std::min(flags.size(), v_real_xyz.size());
    for (size_t i = atoms; i-- > 0;)
      if (flags[i]) DeleteAtom(static_cast<unsigned int>(i));
    ResetSelected();
    return;
  }

  if (ctrl) {
    switch (key_pressed) {
      case GLFW_KEY_A: show_activity_window = !show_activity_window; break;
      case GLFW_KEY_F: show_file_chooser = !show_file_chooser; break;
      case GLFW_KEY_H: show_about_vorn = !show_about_vorn; break;
      case GLFW_KEY_S: show_settings_window = !show_settings_window; break;
      case GLFW_KEY_T: show_tools_window = !show_tools_window; break;
      case GLFW_KEY_X: SetTrackRotation(half_pi, half_pi); break;
      case GLFW_KEY_Y: SetTrackRotation(half_pi, 0.0f); break;
      case GLFW_KEY_Z: SetTrackRotation(0.0f, half_pi); break;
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
      ResetScene();
      axis_position = -initial_axis_position;
      ResetSelected();
      break;
    // Arrows wait while a widget has the keyboard (a slider being dragged,
    // a text field being edited).
    case GLFW_KEY_RIGHT:
      if (!ImGui::IsAnyItemActive()) view_offset.x += 1.0f;
      break;
    case GLFW_KEY_LEFT:
      if (!ImGui::IsAnyItemActive()) view_offset.x -= 1.0f;
      break;
    case GLFW_KEY_DOWN:
      if (!ImGui::IsAnyItemActive()) view_offset.y -= 1.0f;
      break;
    case GLFW_KEY_UP:
      if (!ImGui::IsAnyItemActive()) view_offset.y += 1.0f;
      break;
    default: break;
  }
}
