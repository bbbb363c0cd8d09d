// Save Image: the file chooser's button and Ctrl+P open a save dialog with
// the picture's size and background in a row above the path; the scene
// (without the windows) is then drawn off-screen, or traced by the ray
// tracer for the high quality, and written as PNG.
#include "imgui_vorn.h"

#include <algorithm>
#include <cctype>

#include "picture_file.h"
#include "file_dialog.h"

namespace {

bool EndsWithPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".png";
}

}  // namespace

std::string NameWithExtension(const char* structure, const char* extension) {
  std::string name = structure;
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) name.erase(dot);
  return name.empty() ? std::string() : name + extension;
}

std::string PicturePath(const std::string& chosen) {
  // A picture never replaces a file of another kind (the structure itself,
  // chosen by a slip): the name always ends in .png.
  return EndsWithPng(chosen) ? chosen : chosen + ".png";
}

void CImguiVorn::SaveImageDialog(bool open) {
  static CFileDialog dialog;
  if (open && is_visible) {
    // The window's size until another is chosen.
    if (picture_width <= 0 || picture_height <= 0) {
      picture_width = std::max(display_w, 1);
      picture_height = std::max(display_h, 1);
    }
  }
  dialog.SetSaveMode(true);
  dialog.SetExtraRow([this] {
    ImGui::SetNextItemWidth(70.0f);
    ImGui::InputInt("##picture_width", &picture_width, 0, 0);
    ImGui::SameLine();
    ImGui::TextUnformatted("x");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70.0f);
    ImGui::InputInt("##picture_height", &picture_height, 0, 0);
    ImGui::SameLine();
    if (ImGui::Button("Window size")) {
      picture_width = display_w;
      picture_height = display_h;
    }
    ImGui::SameLine();
    ImGui::Checkbox("Transparent", &is_picture_transparent);
    int quality = is_picture_high ? 1 : 0;
    ImGui::SetNextItemWidth(230.0f);
    if (ImGui::Combo("Quality", &quality, "Fast (OpenGL)\0High (ray traced: shadows, ambient occlusion, outlines)\0"))
      is_picture_high = quality == 1;
    if (is_picture_high) {
      ImGui::SameLine();
      ImGui::SetNextItemWidth(90.0f);
      ImGui::InputInt("rays a pixel", &picture_samples, 1, 4);
      picture_samples = std::clamp(picture_samples, 1, max_samples_per_pixel);
    }
  });
  const std::string suggested = NameWithExtension(filePath, ".png");
  const char* chosen = dialog.chooseFileDialog(open && is_visible, suggested.c_str(), nullptr,
                                               "Save Image##vornimagedialog", ImVec2(-1, -1), ImVec2(-1, -1), 1.0f);
  if (chosen[0] != '\0') SaveImage(PicturePath(dialog.getChosenPath()));
}

bool CImguiVorn::SaveImage(const std::string& path) {
  std::string why;
  bool saved;
  if (is_picture_high) {
    TraceSettings trace;
    trace.samples_per_pixel = picture_samples;
    trace.shadows = true;
    trace.ao_samples = 16;
    trace.outline = true;
    std::vector<unsigned char> rgba;
    saved = TracePicture(picture_width, picture_height, is_picture_transparent, trace, rgba, why) &&
            SavePng(path, picture_width, picture_height, rgba, why);
  } else {
    saved = SavePicture(path, picture_width, picture_height, is_picture_transparent, why);
  }
  if (!saved) {
    file_error = "Cannot save image " + path + ": " + why;
    file_note.clear();
    return false;
  }
  file_error.clear();
  file_note = "Image saved: " + path + " (" + std::to_string(picture_width) + " x " + std::to_string(picture_height) +
              (is_picture_high ? ", ray traced)" : ")");
  return true;
}
