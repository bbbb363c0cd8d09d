// The application object: its construction, the frame loop's steps (pointer
// routing, key scan, windows, scene) and the file chooser window.
#include "imgui_vorn.h"
#include "shown_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>  // for getenv, strtol
#include <cstring>
#include <filesystem>
#include <unistd.h>  // for getcwd

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>  // for PushItemFlag, ImGuiItemFlags_Disabled

#include "cformat.h"
#include "file_dialog.h"
#include "format_table.h"
#include "gl_window.h"  // for vorn_window_title
#include "image_limits.h"

CImguiVorn::CImguiVorn() : CDisplay(), inicfg(), version() {
  key_pressed = 0;
  iposx = iposy = 0.0f;
  eposx = eposy = 0.0f;
  pposx = pposy = 0.0f;
  SetClearColor(0.07f, 0.34f, 0.47f, 1.0f);
  is_mouse = false;
  is_select_pie = false;
  is_atom_lock = true;
  show_settings_window = true;
  show_file_chooser = true;
  show_tools_window = false;
  show_activity_window = true;
  show_about_vorn = false;
  dirPath[0] = '\0';
  filePath[0] = '\0';
  config[0] = '\0';
  vornfs::CopyPath(win_title, sizeof(win_title), vorn_window_title);
  version.init();
  axis_slider = initial_axis_position;
  // The format is told from the file until the user picks one.
  input_format = FileFormat::automatic;
}

CImguiVorn::~CImguiVorn() {}

namespace {

// "Vorn " + path, cut to the title buffer without splitting a UTF-8
// character (the window system refuses broken titles).
void SetTitle(char* title, std::size_t size, const char* path) {
  const std::string text = "Vorn " + vornio::ShownText(path);
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(title, text.data(), n);
  title[n] = '\0';
  if (n == text.size()) return;  // nothing was cut
  std::size_t start = n;         // first byte of the last character
  while (start > 0 && (static_cast<unsigned char>(title[start - 1]) & 0xC0) == 0x80) --start;
  if (start > 0) {
    const unsigned char lead = static_cast<unsigned char>(title[start - 1]);
    const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (n - (start - 1) < len) title[start - 1] = '\0';
  }
}

// A FIFO or device would block or never end in a reader; only plain files
// (or a path the reader itself will report missing) go on.
bool ReadableKind(const std::string& path, std::string& why) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
    why = std::filesystem::is_directory(st) ? "is a folder" : "not a regular file";
    return false;
  }
  return true;
}

}  // namespace

bool CImguiVorn::OpenFile(const std::string& path, const std::string& dir) {
  if (path.size() >= sizeof(filePath) || dir.size() >= sizeof(dirPath)) {
    file_error = "Path too long";
    return false;
  }
  // The paths change only with a successful read: they are the target of the
  // next save, which must never write the structure on screen over the file
  // that failed to load.
  std::string why;
  if (!ReadableKind(path, why)) {
    file_error = "Cannot open " + path + ": " + why;
    return false;
  }
  if (!ReadFile(dir, path)) {
    file_error = "Cannot open " + path + ": " + (last_error.empty() ? "unreadable file" : last_error);
    return false;
  }
  vornfs::CopyPath(filePath, sizeof(filePath), path);
  vornfs::CopyPath(dirPath, sizeof(dirPath), dir);
  SetTitle(win_title, sizeof(win_title), filePath);
  // Images are a view of the structure on screen; another file starts with
  // its own cell and its own view (Reload keeps both).
  SetPbcImages(1, 1, 1);
  OrientToStructure();
  file_error.clear();
  cell_error.clear();
  playback.wanted_frame = static_cast<size_t>(-1);
  StartFrameIndex();
  return true;
}

bool CImguiVorn::ReloadFile() {
  if (!is_visible) return false;
  std::string why;
  if (!ReadableKind(filePath, why)) {
    file_error = std::string("Cannot reload ") + filePath + ": " + why;
    return false;
  }
  const size_t frame = current_frame;
  if (!ReadFile(dirPath, filePath)) {
    file_error =
        std::string("Cannot reload ") + filePath + ": " + (last_error.empty() ? "unreadable file" : last_error);
    return false;
  }
  file_error.clear();
  // The file may have grown or shrunk (a simulation still running): it is
  // indexed again, and the frame that was on screen comes back once the
  // index reaches it.
  StartFrameIndex();
  playback.wanted_frame = frame > 0 ? frame : static_cast<size_t>(-1);
  return true;
}

bool CImguiVorn::SaveCurrentFile(bool with_images) {
  if (!is_visible) return false;
  if (!SaveFile(filePath, with_images)) {
    file_error = std::string("Cannot save ") + filePath + ": " + (last_error.empty() ? "write failed" : last_error);
    return false;
  }
  file_error.clear();
  file_note = save_note;  // what the file got that the screen does not show
  return true;
}

FileFormat CImguiVorn::SaveAsFormatFor(const std::string& path, FileFormat fmt) const {
  if (fmt != FileFormat::automatic) return fmt;
  const FileFormat named = FormatFromName(path);
  // A ".cif" name keeps an mmCIF structure mmCIF; anything else gets CIF.
  if (named == FileFormat::cif && file_format == FileFormat::mmcif) return file_format;
  return named != FileFormat::unknown ? named : file_format;
}

bool CImguiVorn::SaveFileAs(const std::string& path, FileFormat fmt, bool with_images) {
  if (!is_visible) return false;
  if (path.size() >= sizeof(filePath)) {
    file_error = "Path too long";
    return false;
  }
  std::string why;
  if (!ReadableKind(path, why)) {
    file_error = "Cannot save " + path + ": " + why;
    return false;
  }
  const FileFormat target = SaveAsFormatFor(path, fmt);
  if (!SaveStructureAs(path, target, with_images)) {
    file_error = "Cannot save " + path + ": " + (last_error.empty() ? "write failed" : last_error);
    return false;
  }
  if (IsTrajectory()) {
    // The trajectory stays the file on screen, to go on stepping through;
    // the frame written is a file of its own.
    file_error.clear();
    file_note = "Frame " + std::to_string(current_frame) + " written to " + path;
    if (!save_note.empty()) file_note += "\n" + save_note;
    return true;
  }
  vornfs::CopyPath(filePath, sizeof(filePath), path);
  vornfs::CopyPath(dirPath, sizeof(dirPath), vornfs::ParentFolder(path));
  SetTitle(win_title, sizeof(win_title), filePath);
  // A forced reader would refuse the file just written in another format.
  if (input_format != FileFormat::automatic) input_format = target;
  file_error.clear();
  file_note = save_note;
  return true;
}

namespace {

// A combo entry: what it shows and the format it stands for.
struct FormatItem {
  const char* label;
  FileFormat format;
};

// The Input Format combo: the formats read, in format-number order (the
// first three keep their places from before the list grew), then Auto.
const std::vector<FormatItem>& InputFormatItems() {
  static const std::vector<FormatItem> items = [] {
    std::vector<FormatItem> v;
    for (const FormatRow& r : FormatTable())
      if (r.reads) v.push_back({r.label, r.format});
    v.push_back({"Auto", FileFormat::automatic});
    return v;
  }();
  return items;
}

// The Save As combo: "From name" takes the format from the chosen name;
// then the formats any structure is written in.
const std::vector<FormatItem>& SaveFormatItems() {
  static const std::vector<FormatItem> items = [] {
    std::vector<FormatItem> v{{"From name", FileFormat::automatic}};
    for (const FormatRow& r : FormatTable())
      if (r.writes_fresh) v.push_back({r.label, r.format});
    return v;
  }();
  return items;
}

// A combo over `items`; true when the user picked one (then `value` holds
// its format).
bool FormatCombo(const char* label, const std::vector<FormatItem>& items, FileFormat& value) {
  size_t current = 0;
  for (size_t n = 0; n < items.size(); ++n)
    if (items[n].format == value) current = n;
  bool picked = false;
  if (ImGui::BeginCombo(label, items[current].label, 0)) {
    for (size_t n = 0; n < items.size(); ++n) {
      const bool is_selected = n == current;
      if (ImGui::Selectable(items[n].label, is_selected)) {
        value = items[n].format;
        picked = true;
      }
      if (is_selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  return picked;
}

}  // namespace

bool CImguiVorn::FileChooser(bool) {
  static CFileDialog dlg;
  static CFileDialog save_dlg;

  bool opened = false;
  bool open_pressed = false;
  bool save_as_pressed = is_save_as_requested;
  is_save_as_requested = false;
  bool save_image_pressed = is_save_image_requested;
  is_save_image_requested = false;
  bool save_film_pressed = false;
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(300, 155), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Choose File (ctrl+f)", &show_file_chooser, 0)) {
    const float combo_width = 150.0f;
    // The choice holds for this session only: the next start is at Auto.
    ImGui::SetNextItemWidth(combo_width);
    FormatCombo("Input Format", InputFormatItems(), input_format);

    open_pressed = ImGui::Button("Open");
    ImGui::SameLine();
    if (ImGui::Button("Reload")) RequestReload();
    ImGui::SameLine();
    const bool saved = is_updated;
    if (saved) {
      ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
      ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
    }
    if (ImGui::Button("Save") && !saved) RequestSave();
    if (saved) {
      ImGui::PopItemFlag();
      ImGui::PopStyleVar();
    }
    ImGui::SameLine();
    if (ImGui::Button("Save As") && is_visible) save_as_pressed = true;
    // The file on screen, which Save writes to.
    ImGui::Text("File: %s", vornio::ShownText(filePath).c_str());
    if (!file_note.empty()) {
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(vornio::ShownText(file_note).c_str());
      ImGui::PopTextWrapPos();
    }
    if (!file_error.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, vornfs::error_color);
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(vornio::ShownText(file_error).c_str());
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
    }
    if (ImGui::Button("Close")) show_file_chooser = false;
    if (is_visible) {
      ImGui::SameLine();
      if (ImGui::Button("Close structure")) {
        RequestClose();
        opened = !is_visible;  // the title goes back to the program's
      }
      ImGui::SameLine();
      if (ImGui::Button("Save Image") && is_visible) save_image_pressed = true;
      if (ImGui::Button("Save Film") && is_visible && !film.writer) save_film_pressed = true;
    }
    // Grow to show a reason that does not fit, so it is never hidden.
    const float needed = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y - ImGui::GetStyle().ItemSpacing.y;
    if ((!file_error.empty() || !file_note.empty()) && needed > ImGui::GetWindowHeight())
      ImGui::SetWindowSize(ImVec2(ImGui::GetWindowWidth(), needed));
  }
  ImGui::End();

  // Outside the window's body, so a collapsed chooser keeps its dialog.
  const char* chosen =
      dlg.chooseFileDialog(open_pressed, filePath, nullptr, nullptr, ImVec2(-1, -1), ImVec2(-1, -1), 1.0f);
  if (chosen[0] != '\0') {
    RequestOpen(dlg.getChosenPath(), dlg.getLastDirectory());
    opened = pending == Pending::none && file_error.empty();
  }
  save_dlg.SetSaveMode(true);
  save_dlg.SetExtraRow([this] {
    ImGui::SetNextItemWidth(150.0f);
    FormatCombo("Format", SaveFormatItems(), save_as_format);
  });
  const char* target = save_dlg.chooseFileDialog(save_as_pressed && is_visible, filePath, nullptr,
                                                 "Save As##vornsavedialog", ImVec2(-1, -1), ImVec2(-1, -1), 1.0f);
  if (target[0] != '\0') {
    RequestSaveAs(save_dlg.getChosenPath(), save_as_format);
    opened = pending == Pending::none && file_error.empty();
  }
  SaveImageDialog(save_image_pressed);
  SaveFilmDialog(save_film_pressed);
  return opened;
}
