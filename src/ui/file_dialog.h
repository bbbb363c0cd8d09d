// The file dialog of the file chooser: a window that lists one folder
// (folders first), offers the known folders, folder creation, a name filter
// and a typed path, and reports the file the user confirms.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

namespace vornfs {

// Paths handed out by the dialog fit buffers of this size (with the null).
const std::size_t path_capacity = 16384;

// Colour of error lines in the dialog and the windows that use it.
const ImVec4 error_color{1.0f, 0.4f, 0.4f, 1.0f};

struct Entry {
  std::string name;
  bool is_dir = false;
};

// Lists `dir`: folders first, then everything else, each group sorted by name
// (case-insensitive, ties by byte order). Names starting with '.' only with
// `show_hidden`. Symbolic links count as what they point to. False, with the
// reason in `error` and `out` untouched, when the folder cannot be read.
bool ListFolder(const std::string& dir, bool show_hidden, std::vector<Entry>& out, std::string& error);

// Case-insensitive substring test; an empty filter matches every name.
bool MatchesFilter(const std::string& name, const std::string& filter);

// Extension list such as ".xyz;.pdb" (separators ';' ',' or blanks, case-
// insensitive). A null or empty list matches every name.
bool MatchesExtensions(const std::string& name, const char* extensions);

// What the user typed, as an absolute normalised path: "~" stands for the home
// folder, a relative path is taken from `current_dir`; no trailing '/'.
std::string ResolvePath(const std::string& typed, const std::string& current_dir);

// The folder holding `path` ("/" for "/" itself).
std::string ParentFolder(const std::string& path);

// Copies `src` with its null into `dst` of `size` bytes only if it fits
// whole; otherwise `dst` keeps its old text and the result is false.
bool CopyPath(char* dst, std::size_t size, const std::string& src);

// A folder name the dialog may create inside the current folder: not empty,
// not "." or "..", no '/', no control characters.
bool IsValidFolderName(const std::string& name);

}  // namespace vornfs

class CFileDialog {
public:
  explicit CFileDialog(bool no_known_folders = false, bool no_create_folder = false, bool no_filter = false);

  // Call every frame. A true trigger opens the dialog at `directory` (a folder,
  // or a file whose folder is used; empty means the current folder). While
  // open the dialog is drawn as its own window. Returns the full path of the
  // file confirmed this frame, else "". Cancelling returns only "".
  // `extensions` limits the files listed (null for all); a null title, a
  // negative size or position picks the dialog's own.
  const char* chooseFileDialog(bool dialogTriggerButton, const char* directory = nullptr,
                               const char* extensions = nullptr, const char* windowTitle = nullptr,
                               const ImVec2& windowSize = ImVec2(-1, -1), const ImVec2& windowPos = ImVec2(-1, -1),
                               float windowAlpha = 0.875f);

  // The last confirmed file, kept after that frame; "" before the first.
  const char* getChosenPath() const { return chosen_path.c_str(); }
  // The folder the dialog showed when the file was confirmed.
  const char* getLastDirectory() const { return last_directory.c_str(); }

  // In save mode a name that does not exist yet is confirmed too, when its
  // folder exists; the dialog opens with the given file's name filled in.
  void SetSaveMode(bool on) { save_mode = on; }
  // Widgets of the caller's drawn in one row above the path field (Save As
  // puts its format there); none when empty.
  void SetExtraRow(std::function<void()> row) { extra_row = std::move(row); }

  bool IsOpen() const { return is_open; }
  const std::string& CurrentFolder() const { return current_dir; }
  const std::vector<vornfs::Entry>& Entries() const { return entries; }
  const std::string& Message() const { return message; }

private:
  void Open(const char* directory);
  bool ChangeFolder(const std::string& dir);
  void Refresh();
  // Acts on a typed or clicked path: a folder is entered, an existing file is
  // confirmed (true), anything else leaves a message.
  bool Submit(const std::string& text);
  void CreateFolder();
  void SetPathField(const std::string& s);

  bool no_known_folders;
  bool no_create_folder;
  bool no_filter;
  bool save_mode = false;
  std::function<void()> extra_row;

  bool is_open = false;
  bool show_hidden = false;
  std::string current_dir;
  std::string chosen_path;
  std::string last_directory;
  std::string message;
  std::string start_dir;  // the working folder when the program started
  std::vector<vornfs::Entry> entries;
  int selected = -1;
  char path_field[vornfs::path_capacity] = "";
  char filter_field[256] = "";
  char folder_field[256] = "";
};
