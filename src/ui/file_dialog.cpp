// The file chooser's dialog: folder listing and path helpers, and the
// dialog window drawn with the GUI toolkit.
#include "file_dialog.h"
#include "shown_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>  // for getenv
#include <cstring>  // for memcpy
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace vornfs {

namespace {

std::string Lower(const std::string& s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool NameLess(const Entry& a, const Entry& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  const std::string la = Lower(a.name), lb = Lower(b.name);
  if (la != lb) return la < lb;
  return a.name < b.name;
}

}  // namespace

bool ListFolder(const std::string& dir, bool show_hidden, std::vector<Entry>& out, std::string& error) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    error = "Cannot read folder " + dir + ": " + ec.message();
    return false;
  }
  std::vector<Entry> list;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    Entry e;
    e.name = it->path().filename().string();
    if (!show_hidden && !e.name.empty() && e.name[0] == '.') continue;
    std::error_code ec2;
    e.is_dir = it->is_directory(ec2);  // follows links; a dangling link is a file
    list.push_back(std::move(e));
  }
  if (ec) {
    error = "Cannot read folder " + dir + ": " + ec.message();
    return false;
  }
  std::sort(list.begin(), list.end(), NameLess);
  out.swap(list);
  error.clear();
  return true;
}

bool MatchesFilter(const std::string& name, const std::string& filter) {
  if (filter.empty()) return true;
  return Lower(name).find(Lower(filter)) != std::string::npos;
}

bool MatchesExtensions(const std::string& name, const char* extensions) {
  if (!extensions || !*extensions) return true;
  const std::string lname = Lower(name);
  const std::string list = Lower(extensions);
  std::size_t pos = 0;
  bool any = false;
  while (pos < list.size()) {
    std::size_t end = list.find_first_of(";, \t", pos);
    if (end == std::string::npos) end = list.size();
    const std::string ext = list.substr(pos, end - pos);
    pos = end + 1;
    if (ext.empty()) continue;
    any = true;
    if (lname.size() >= ext.size() && lname.compare(lname.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return !any;
}

std::string ResolvePath(const std::string& typed, const std::string& current_dir) {
  std::string text = typed;
  // Blanks around a pasted path are never meant.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t lead = 0;
  while (lead < text.size() && std::isspace(static_cast<unsigned char>(text[lead]))) ++lead;
  text.erase(0, lead);

  fs::path p;
  if (!text.empty() && text[0] == '~' && (text.size() == 1 || text[1] == '/')) {
    const char* home = std::getenv("HOME");
    p = fs::path(home && *home ? home : "/") / fs::path(text.size() > 2 ? text.substr(2) : "");
  } else if (!text.empty() && text[0] == '/') {
    p = text;
  } else {
    p = fs::path(current_dir.empty() ? "/" : current_dir) / text;
  }
  std::string r = p.lexically_normal().string();
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r.empty() ? "/" : r;
}

std::string ParentFolder(const std::string& path) {
  std::string r = fs::path(path).lexically_normal().parent_path().string();
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r.empty() ? "/" : r;
}

bool CopyPath(char* dst, std::size_t size, const std::string& src) {
  if (size == 0 || src.size() >= size) return false;
  std::memcpy(dst, src.c_str(), src.size() + 1);
  return true;
}

bool IsValidFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace vornfs

CFileDialog::CFileDialog(bool no_known, bool no_create, bool no_filt)
    : no_known_folders(no_known), no_create_folder(no_create), no_filter(no_filt) {
  std::error_code ec;
  start_dir = fs::current_path(ec).string();
  if (ec || start_dir.empty()) start_dir = "/";
}

void CFileDialog::SetPathField(const std::string& s) {
  if (!vornfs::CopyPath(path_field, sizeof(path_field), s)) message = "Path too long";
}

void CFileDialog::Refresh() {
  std::string error;
  if (!vornfs::ListFolder(current_dir, show_hidden, entries, error)) message = error;
  selected = -1;
}

bool CFileDialog::ChangeFolder(const std::string& dir) {
  std::vector<vornfs::Entry> list;
  std::string error;
  if (dir.size() >= vornfs::path_capacity) {
    message = "Path too long";
    return false;
  }
  if (!vornfs::ListFolder(dir, show_hidden, list, error)) {
    message = error;  // stay where we are
    return false;
  }
  current_dir = dir;
  entries.swap(list);
  selected = -1;
  message.clear();
  SetPathField(current_dir == "/" ? "/" : current_dir + "/");
  return true;
}

void CFileDialog::Open(const char* directory) {
  is_open = true;
  message.clear();
  filter_field[0] = '\0';
  folder_field[0] = '\0';
  std::error_code ec;
  std::string where = directory && *directory ? vornfs::ResolvePath(directory, start_dir) : std::string();
  if (!where.empty() && !fs::is_directory(where, ec)) where = vornfs::ParentFolder(where);
  const std::string given = directory && *directory ? vornfs::ResolvePath(directory, start_dir) : std::string();
  if (where.empty() || !ChangeFolder(where)) {
    const std::string keep = message;
    if (!ChangeFolder(start_dir)) ChangeFolder("/");
    if (!keep.empty()) message = keep;
  } else if (save_mode && where != given && !given.empty()) {
    SetPathField(given);  // the current file's name, to be edited
  }
}

bool CFileDialog::Submit(const std::string& text) {
  const std::string path = vornfs::ResolvePath(text, current_dir);
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found) {
    std::error_code ec2;
    if (save_mode && fs::is_directory(vornfs::ParentFolder(path), ec2) && path.size() < vornfs::path_capacity) {
      chosen_path = path;
      last_directory = vornfs::ParentFolder(path);
      message.clear();
      is_open = false;
      return true;
    }
    message = "No such file or folder: " + path;
    return false;
  }
  if (ec) {
    message = "Cannot open " + path + ": " + ec.message();
    return false;
  }
  if (fs::is_directory(st)) {
    ChangeFolder(path);
    return false;
  }
  if (!fs::is_regular_file(st)) {
    // A FIFO or device would leave the reader waiting or reading forever.
    message = "Not a regular file: " + path;
    return false;
  }
  if (path.size() >= vornfs::path_capacity) {
    message = "Path too long";
    return false;
  }
  chosen_path = path;
  last_directory = vornfs::ParentFolder(path);
  message.clear();
  is_open = false;
  return true;
}

void CFileDialog::CreateFolder() {
  const std::string name = folder_field;
  if (!vornfs::IsValidFolderName(name)) {
    message = "Not a folder name: \"" + name + "\"";
    return;
  }
  const std::string path = current_dir == "/" ? "/" + name : current_dir + "/" + name;
  std::error_code ec;
  if (fs::exists(path, ec)) {
    message = "Already exists: " + path;
    return;
  }
  if (!fs::create_directory(path, ec)) {
    message = "Cannot create " + path + ": " + (ec ? ec.message() : std::string("unknown reason"));
    return;
  }
  folder_field[0] = '\0';
  ChangeFolder(path);
}

const char* CFileDialog::chooseFileDialog(bool trigger, const char* directory, const char* extensions,
                                          const char* title, const ImVec2& size, const ImVec2& pos, float alpha) {
  static const char none[] = "";
  if (trigger) Open(directory);
  if (!is_open) return none;

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImVec2 wsize = (size.x > 0 && size.y > 0) ? size : ImVec2(620, 440);
  const ImVec2 wpos = (pos.x >= 0 && pos.y >= 0) ? pos
                                                 : ImVec2(std::max(0.0f, (display.x - wsize.x) * 0.5f),
                                                          std::max(0.0f, (display.y - wsize.y) * 0.5f));
  ImGui::SetNextWindowSize(wsize, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos(wpos, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowBgAlpha(alpha);
  bool keep_open = true;
  bool confirmed = false;
  if (ImGui::Begin(title ? title : "Open File##vornfiledialog", &keep_open, ImGuiWindowFlags_NoCollapse)) {
    if (!no_known_folders) {
      if (ImGui::Button("Home")) {
        const char* home = std::getenv("HOME");
        ChangeFolder(vornfs::ResolvePath(home && *home ? home : "/", "/"));
      }
      ImGui::SameLine();
      if (ImGui::Button("Root")) ChangeFolder("/");
      ImGui::SameLine();
      if (ImGui::Button("Current")) ChangeFolder(start_dir);
      ImGui::SameLine();
    }
    if (ImGui::Button("Up")) ChangeFolder(vornfs::ParentFolder(current_dir));
    ImGui::SameLine();
    ImGui::TextUnformatted(vornio::ShownText(current_dir).c_str());

    if (!no_filter) {
      ImGui::SetNextItemWidth(200);
      ImGui::InputText("Filter", filter_field, sizeof(filter_field));
      ImGui::SameLine();
    }
    if (ImGui::Checkbox("Hidden", &show_hidden)) Refresh();

    // Room below the list for the folder, path and button rows.
    const float rows = (no_create_folder ? 2.0f : 3.0f) + (message.empty() ? 0.0f : 1.0f) + (extra_row ? 1.0f : 0.0f);
    const float footer = rows * ImGui::GetFrameHeightWithSpacing();
    std::string enter;  // acted on after the list, which it may replace
    if (ImGui::BeginChild("entries", ImVec2(0, -footer), true)) {
      for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        const vornfs::Entry& e = entries[i];
        if (!e.is_dir && (!vornfs::MatchesExtensions(e.name, extensions) ||
                          (!no_filter && !vornfs::MatchesFilter(e.name, filter_field))))
          continue;
        ImGui::PushID(i);
        const std::string shown = vornio::ShownText(e.name);
        const std::string label = e.is_dir ? "[" + shown + "]" : shown;
        if (ImGui::Selectable(label.c_str(), selected == i, ImGuiSelectableFlags_AllowDoubleClick)) {
          selected = i;
          const std::string full = current_dir == "/" ? "/" + e.name : current_dir + "/" + e.name;
          if (ImGui::IsMouseDoubleClicked(0))
            enter = full;
          else
            SetPathField(full);
        }
        ImGui::PopID();
      }
    }
    ImGui::EndChild();
    if (!enter.empty()) confirmed = Submit(enter);

    if (!no_create_folder) {
      ImGui::SetNextItemWidth(200);
      const bool typed = ImGui::InputText("##newfolder", folder_field, sizeof(folder_field),
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
      ImGui::SameLine();
      if (ImGui::Button("Create Folder") || typed) CreateFolder();
    }

    if (extra_row) extra_row();
    ImGui::SetNextItemWidth(-120);
    const bool typed = ImGui::InputText("##path", path_field, sizeof(path_field),
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    ImGui::SameLine();
    const bool ok = ImGui::Button("OK");
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel");
    if ((typed || ok) && !confirmed) confirmed = Submit(path_field);
    if (cancel) keep_open = false;
    if (!message.empty()) ImGui::TextColored(vornfs::error_color, "%s", message.c_str());
  }
  ImGui::End();
  if (!keep_open) is_open = false;
  return confirmed ? chosen_path.c_str() : none;
}
