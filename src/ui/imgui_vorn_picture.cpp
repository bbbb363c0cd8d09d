// Save Image: the file chooser's button and Ctrl+P open a save dialog with
// the picture's size and background in a row above the path; the scene
// (without the windows) is then drawn off-screen, or traced by the ray
// tracer for the high quality, and written as PNG.
#include "imgui_vorn.h"

#include <algorithm>
#include <cctype>

#include "file_dialog.h"
#include "picture_file.h"
#include "shown_text.h"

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
  if (is_picture_high) {
    if (!traced_image_path.empty()) {
      file_error = "Cannot save image " + path + ": " + traced_image_path + " is still being traced";
      file_note.clear();
      return false;
    }
    TraceSettings trace;
    trace.samples_per_pixel = picture_samples;
    trace.shadows = true;
    trace.ao_samples = 16;
    trace.outline = true;
    if (!StartTracedPicture(picture_width, picture_height, is_picture_transparent, trace, why)) {
      file_error = "Cannot save image " + path + ": " + why;
      file_note.clear();
      return false;
    }
    traced_image_path = path;
    traced_image_size = glm::ivec2(picture_width, picture_height);
    file_error.clear();
    file_note = "Tracing image " + path + " ...";
    return true;
  }
  if (!SavePicture(path, picture_width, picture_height, is_picture_transparent, why)) {
    file_error = "Cannot save image " + path + ": " + why;
    file_note.clear();
    return false;
  }
  file_error.clear();
  file_note =
      "Image saved: " + path + " (" + std::to_string(picture_width) + " x " + std::to_string(picture_height) + ")";
  return true;
}

void CImguiVorn::UpdateImage() {
  if (traced_image_path.empty() || !traced.StillDone()) return;
  const std::string path = traced_image_path;
  const glm::ivec2 size = traced_image_size;
  traced_image_path.clear();
  std::vector<unsigned char> rgba;
  std::string why;
  const bool traced_ok = FinishTracedPicture(rgba, why);
  ReleaseTracedUnlessShown();
  if (!traced_ok || !SavePng(path, size.x, size.y, rgba, why)) {
    file_error = why == "cancelled" ? "Image cancelled: nothing was written" : "Cannot save image " + path + ": " + why;
    file_note.clear();
    return;
  }
  file_error.clear();
  file_note = "Image saved: " + path + " (" + std::to_string(size.x) + " x " + std::to_string(size.y) + ", ray traced)";
}

void CImguiVorn::ImageWindow() {
  if (traced_image_path.empty()) return;
  ImGui::SetNextWindowPos(ImVec2(static_cast<float>(display_w) * 0.5f - 160.0f, 140.0f), ImGuiCond_Appearing);
  ImGui::SetNextWindowSize(ImVec2(320.0f, 0.0f), ImGuiCond_Appearing);
  if (ImGui::Begin("Tracing image", nullptr, ImGuiWindowFlags_NoCollapse)) {
    ImGui::TextUnformatted(vornio::ShownText(traced_image_path).c_str());
    ImGui::ProgressBar(traced.StillProgress(), ImVec2(-1.0f, 0.0f));
    if (ImGui::Button("Cancel")) traced.CancelPicture();  // UpdateImage says so
  }
  ImGui::End();
}
