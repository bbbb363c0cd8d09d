// Settings persistence (the per-user folder, the toolkit's layout file,
// the background colour, the wheel direction, bonds across cell faces and
// whether every alternate location is shown in vorndata.ini) and the Settings and About windows.
#include "imgui_vorn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>  // for getenv
#include <string>

#include <cstring>  // for strerror

#include <pwd.h>       // for getpwuid
#include <sys/stat.h>  // for mkdir, stat
#include <unistd.h>    // for getuid

#include "file_dialog.h"  // for IsValidFolderName
#include "format_table.h"

namespace {

const float default_red = 0.07f;
const float default_green = 0.34f;
const float default_blue = 0.47f;

// Formats into dst[size]; false when the text would not fit whole.
template <class... Args>
bool FormatPath(char* dst, size_t size, const char* format, Args... args) {
  const int n = std::snprintf(dst, size, format, args...);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    dst[0] = '\0';
    return false;
  }
  return true;
}

// Creates `dir` and every missing folder above it, one mkdir call each. A
// folder that already exists is fine. On failure `why` names the folder that
// could not be made and the reason.
bool MakeDirectories(const std::string& dir, std::string& why) {
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      why = part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos || slash + 1 >= dir.size()) return true;
  }
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The user's home folder: HOME, else the password database's entry.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  return "";
}

void Note(const std::string& text) { std::fprintf(stderr, "vorn: settings: %s\n", text.c_str()); }

}  // namespace

void CImguiVorn::ReadSettings() {
  config[0] = '\0';
  inicfg = CInit();  // nothing read and no file to save to, until one is found

  // The folder of the settings, and that of earlier versions (read when
  // the new one has no settings yet). With settings_root set, the user's
  // home is settings_root/USER whatever HOME and XDG_CONFIG_HOME say.
  const char* user = std::getenv("USER");
  const bool plain_user = user && vornfs::IsValidFolderName(user);
  std::string folder, old_folder;
  if (!settings_root.empty()) {
    if (!plain_user) {
      Note(user == nullptr || user[0] == '\0' ? std::string("USER is not set")
                                              : "USER \"" + std::string(user) + "\" is not a plain user name");
      Note("default settings, nothing will be saved");
      return;
    }
    folder = settings_root + "/" + user + "/.config/vorn/";
  } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    folder = std::string(xdg) + "/vorn/";
  } else if (const std::string home = HomeFolder(); !home.empty()) {
    folder = home + "/.config/vorn/";
  } else {
    Note("no home folder (HOME is not set and the user has none); default settings, nothing will be saved");
    return;
  }
  if (plain_user)
    old_folder = (settings_root.empty() ? std::string("/home") : settings_root) + "/" + user + "/.vorn-org/";

  const std::string layout = folder + "vorn.ini", data = folder + "vorndata.ini";
  // Both paths within the size the layout's has to fit.
  if (data.size() >= sizeof(config) || !FormatPath(config, sizeof(config), "%s", layout.c_str())) {
    config[0] = '\0';
    Note("the settings path " + data + " is too long; default settings, nothing will be saved");
    return;
  }
  std::string why;
  if (!MakeDirectories(folder, why)) Note("cannot make the folder " + why);  // the save at exit says so again

  // The file read: the new one, or once, before it exists, the old one.
  std::string source = data;
  if (!Exists(data) && !old_folder.empty() && Exists(old_folder + "vorndata.ini")) {
    source = old_folder + "vorndata.ini";
    Note("read from " + source + "; they will be saved to " + data);
  }
  if (!Exists(layout) && !old_folder.empty() && Exists(old_folder + "vorn.ini") && ImGui::GetCurrentContext())
    ImGui::LoadIniSettingsFromDisk((old_folder + "vorn.ini").c_str());

  errno = 0;
  inicfg.InitFile(source);
  const int error = inicfg.ParseError();
  const int open_errno = errno;
  inicfg._init = data;
  if (error < 0) {
    // A missing file is the first start; one that is there but unreadable matters.
    if (Exists(source)) Note("cannot read " + source + ": " + std::strerror(open_errno ? open_errno : EIO));
    return;
  }
  if (error > 0) Note(source + " line " + std::to_string(error) + " is not understood; the rest is read");
  background_color.x = inicfg.GetFloat("settings", "bgr", default_red);
  background_color.y = inicfg.GetFloat("settings", "bgg", default_green);
  background_color.z = inicfg.GetFloat("settings", "bgb", default_blue);
  // Written as a number like the colours; a hand-edited true or false
  // reads too.
  is_wheel_zoom_in =
      inicfg.GetBoolean("settings", "wheel_zoom_in", inicfg.GetFloat("settings", "wheel_zoom_in", 0.0f) != 0.0f);
  is_bond_wrap = inicfg.GetFloat("settings", "bonds_across_cell", 0.0f) != 0.0f;
  ShowAllAltlocs(inicfg.GetFloat("settings", "all_altlocs", 0.0f) != 0.0f);
  // The renderer and the ray tracer's refinements; a number out of range
  // falls back on the default.
  TracedViewSettings& t = traced.settings;
  const float renderer = inicfg.GetFloat("settings", "renderer", 0.0f);
  t.renderer = renderer == 1.0f   ? RendererChoice::opengl
               : renderer == 2.0f ? RendererChoice::raytrace
                                  : RendererChoice::automatic;
  t.shadows = inicfg.GetFloat("settings", "trace_shadows", 1.0f) != 0.0f;
  const float ao = inicfg.GetFloat("settings", "trace_ao_samples", 16.0f);
  t.ao_samples = ao >= 0.0f && ao <= static_cast<float>(max_view_ao_samples) ? static_cast<int>(ao) : 16;
  t.outline = inicfg.GetFloat("settings", "trace_outline", 0.0f) != 0.0f;
  const float threads = inicfg.GetFloat("settings", "trace_threads", 0.0f);
  t.threads = threads >= 0.0f && threads <= 1024.0f ? static_cast<int>(threads) : 0;
  // Earlier versions kept the Input Format here; a format forced by hand
  // in one session must not make the next one misread its files, so any
  // such entry is dropped and the format starts at Auto.
  inicfg.Remove("settings", "input_format");
  input_format = FileFormat::automatic;
}

void CImguiVorn::WriteSettings() {
  if (inicfg._init.empty()) return;  // no usable settings path: nothing is saved
  if (!inicfg.SaveInit()) Note("not saved: " + inicfg._save_error);
}

void CImguiVorn::SettingsWindow(bool) {
  static float font_size = GetFontSize();

  ImGui::SetNextWindowPos(ImVec2(0, 455), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(300, 265), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Settings (ctrl+s)", &show_settings_window, 0)) {
    ImGui::SliderFloat("radius", &atom_scale, 0.0f, 2.0f, "%.3f");
    ImGui::SliderFloat("zoom", &view_zoom, 0.5f, 10.0f, "%.3f");
    // Label height in screen pixels.
    if (ImGui::SliderFloat("label size", &font_size, 6.0f, 48.0f, "%.0f px")) SetFont(font_size);
    if (ImGui::ColorEdit3("Background", &background_color.x, 0)) {
      inicfg.SetFloat("settings", "bgr", background_color.x);
      inicfg.SetFloat("settings", "bgg", background_color.y);
      inicfg.SetFloat("settings", "bgb", background_color.z);
    }
    // The control is the on-screen place; the arrow program subtracts it.
    if (ImGui::SliderFloat3("Axes", &axis_slider.x, -1.0f, 1.0f, "%.3f")) axis_position = -axis_slider;
    ImGui::SameLine();
    if (ImGui::Button("Reset")) {
      ResetScene();
      axis_slider = initial_axis_position;
    }
    // Each button names the plane seen face-on: its normal axis points at
    // the viewer.
    ImGui::Text("View");
    ImGui::SameLine();
    if (ImGui::Button("YZ")) SetAxisView(0);
    ImGui::SameLine();
    if (ImGui::Button("ZX")) SetAxisView(1);
    ImGui::SameLine();
    if (ImGui::Button("XY")) SetAxisView(2);
    ImGui::SameLine();
    if (ImGui::Button("Reset view")) ResetView();

    // The cell, or the box around a structure without one: a view, as the C
    // key toggles it. Tools > Set cell from box makes a box a cell.
    ImGui::Checkbox("Cell", &is_box_visible);
    ImGui::SameLine();
    if (ImGui::Checkbox("Bonds", &is_show_bond)) SetAtomScale(is_show_bond);
    ImGui::SameLine();
    ImGui::Checkbox("Symbol", &is_show_symbol);
    ImGui::SameLine();
    ImGui::Checkbox("Index", &is_show_index);
    is_show_label = is_show_index || is_show_symbol;
    if (ImGui::Checkbox("Wheel up zooms in", &is_wheel_zoom_in))
      inicfg.SetFloat("settings", "wheel_zoom_in", is_wheel_zoom_in ? 1.0f : 0.0f);
    ImGui::SameLine();
    // Off: of atoms with alternate locations one conformation is drawn.
    if (bool all = is_all_altlocs; ImGui::Checkbox("All altlocs", &all)) {
      inicfg.SetFloat("settings", "all_altlocs", all ? 1.0f : 0.0f);
      ShowAllAltlocs(all);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Every alternate location drawn (off: one conformation)");
    if (ImGui::Checkbox("Bonds across cell faces", &is_bond_wrap)) {
      inicfg.SetFloat("settings", "bonds_across_cell", is_bond_wrap ? 1.0f : 0.0f);
      ShowBondsAcrossCell(is_bond_wrap);
    }

    if (ImGui::Button("Close")) show_settings_window = false;
    // Below the fold of the window's first size: the renderer.
    if (ImGui::CollapsingHeader("Renderer")) RendererSettings();
  }
  ImGui::End();
}

void CImguiVorn::RendererSettings() {
  TracedViewSettings& t = traced.settings;
  int renderer = static_cast<int>(t.renderer);
  ImGui::SetNextItemWidth(130.0f);
  if (ImGui::Combo("Renderer", &renderer, "Auto\0OpenGL\0Ray tracer\0")) {
    t.renderer = static_cast<RendererChoice>(renderer);
    inicfg.SetFloat("settings", "renderer", static_cast<float>(renderer));
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Auto: the ray tracer for large structures on a software OpenGL, else OpenGL");
  ImGui::SameLine();
  ImGui::TextDisabled(is_traced_frame ? "(traced)" : "(OpenGL)");
  if (t.renderer == RendererChoice::opengl) return;
  // What the ray tracer adds once the view stops.
  if (ImGui::Checkbox("Shadows", &t.shadows)) inicfg.SetFloat("settings", "trace_shadows", t.shadows ? 1.0f : 0.0f);
  ImGui::SameLine();
  if (ImGui::Checkbox("Outlines", &t.outline)) inicfg.SetFloat("settings", "trace_outline", t.outline ? 1.0f : 0.0f);
  ImGui::SetNextItemWidth(130.0f);
  if (ImGui::SliderInt("Occlusion rays", &t.ao_samples, 0, max_view_ao_samples, "%d", ImGuiSliderFlags_AlwaysClamp))
    inicfg.SetFloat("settings", "trace_ao_samples", static_cast<float>(t.ao_samples));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Ambient occlusion rays a pixel, added pass by pass (0: none)");
  ImGui::SetNextItemWidth(130.0f);
  if (ImGui::SliderInt("Threads", &t.threads, 0, 256, t.threads == 0 ? "all cores" : "%d",
                       ImGuiSliderFlags_AlwaysClamp))
    inicfg.SetFloat("settings", "trace_threads", static_cast<float>(t.threads));
}

void CImguiVorn::AboutWindow(const char* glsl_version) {
  ImGui::SetNextWindowSize(ImVec2(300, 180), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("About Vorn (ctrl+h)", &show_about_vorn, 0)) {
    ImGui::Text(" Vorn %s", version.user_version);
    ImGui::Text(" OpenGL3.3, GLSL %s", glsl_version);
    ImGui::Text(" ImGUI %s, ", version.imgui_version);
    ImGui::Text(" GLFW %s, ", version.glfw_version);
    ImGui::Text(" GLM %s, ", version.glm_version);
  }
  ImGui::End();
}
