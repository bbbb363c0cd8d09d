// Questions before something could be lost: unsaved edits before another
// file is opened, the file is reloaded or the window closes, periodic
// images before a save writes over the file, and another file that Save As
// would replace.
#include "imgui_vorn.h"
#include "shown_text.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <GLFW/glfw3.h>

#include "file_dialog.h"  // for CopyPath
#include "format_table.h"
#include "gl_window.h"  // for vorn_window_title

namespace {

// Holds back actions that could lose work until the user has answered a modal question. A Request
// function keeps the paths its action needs, then acts at once or, through AskFirst, leaves the
// action named in `pending`. ConfirmWindow, run every frame, shows the question that belongs to
// `pending`, clears it on an answer and carries out the action. Agreeing to replace a file can
// lead to a second question, about periodic images, which is why `pending` is cleared before the
// action runs and not after.
const char kUnsavedTitle[] = "Unsaved edits";
const char kImagesTitle[] = "Save periodic images?";
const char kOverwriteTitle[] = "Replace file?";

// True when `a` and `b` name the same file (through links too).
bool SameFile(const std::string& a, const std::string& b) {
  // With an error code passed, equivalent returns false instead of throwing when a path cannot be
  // looked up, so such names count as different files unless they are spelled the same.
  std::error_code ec;
  return a == b || std::filesystem::equivalent(a, b, ec);
}

}  // namespace

// Hands `ask` back so that callers can write "if not asked, act now". When `ask` is false
// `pending` is left alone, so a question already waiting is not dropped.
bool CImguiVorn::AskFirst(bool ask, Pending what) {
  if (ask) pending = what;
  return ask;
}

void CImguiVorn::RequestOpen(const std::string& path, const std::string& dir) {
  file_note.clear();
  pending_path = path;
  pending_dir = dir;
  if (!AskFirst(HasUnsavedEdits(), Pending::open)) OpenFile(path, dir);
}

void CImguiVorn::RequestReload() {
  if (!AskFirst(HasUnsavedEdits(), Pending::reload)) ReloadFile();
}

void CImguiVorn::RequestSave() {
  // A trajectory is never written in place: its frame goes to a new file.
  if (IsTrajectory()) {
    // FileChooser reads this request and clears it on its next run, opening the Save As dialog
    // from there, so the save happens in a later frame.
    show_file_chooser = true;
    is_save_as_requested = true;
    return;
  }
  if (!AskFirst(u_total_cells > 1 && WritesImages(file_format), Pending::save)) SaveCurrentFile(false);
}

void CImguiVorn::RequestSaveAs(const std::string& path, FileFormat fmt) {
  pending_path = path;
  pending_format = fmt;
  std::error_code ec;
  // Writing over the current file raises no question, even when the path reaches it through a
  // link, since that file is the save target already.
  const bool other_file = std::filesystem::exists(path, ec) && !SameFile(path, filePath);
  // Only one question can wait at a time, so replacing is settled first; ConfirmWindow repeats the
  // images test once the user has chosen Replace.
  if (AskFirst(other_file, Pending::overwrite)) return;
  if (!AskFirst(u_total_cells > 1 && WritesImages(SaveAsFormatFor(path, fmt)), Pending::save_as))
    SaveFileAs(path, fmt, false);
}

void CImguiVorn::RequestClose() {
  if (!AskFirst(HasUnsavedEdits(), Pending::close)) CloseStructure();
}

// Changes the title buffer but not the window: ConfirmWindow passes the title on itself, and
// FileChooser reports the close through its return value.
void CImguiVorn::CloseStructure() {
  trajectory.Reset("", FrameKind::single);
  playback.is_playing = false;
  playback.error.clear();
  ClearStructure();
  SetPbcImages(1, 1, 1);
  // With nothing visible HasUnsavedEdits is false, so edits of the closed structure raise no
  // question at the next open or quit.
  is_visible = false;
  is_box_visible = false;
  filePath[0] = '\0';
  dirPath[0] = '\0';
  vornfs::CopyPath(win_title, sizeof(win_title), vorn_window_title);
  file_error.clear();
}

// After Discard the edits still count as unsaved, so without `quit_confirmed` the same question
// would come up again on the next call.
bool CImguiVorn::RequestQuit() { return quit_confirmed || !AskFirst(HasUnsavedEdits(), Pending::quit); }

void CImguiVorn::ConfirmWindow(GLFWwindow* window) {
  if (pending == Pending::none) return;
  const char* title = pending == Pending::save || pending == Pending::save_as ? kImagesTitle
                      : pending == Pending::overwrite                         ? kOverwriteTitle
                                                                              : kUnsavedTitle;
  // The popup is opened here, not in the Request functions, because ImGui ties a popup's id to the
  // window it is opened from, and it must match the BeginPopupModal below.
  if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowBgAlpha(1.0f);  // the structure behind must not show through the question
  // EndPopup may be called only when BeginPopupModal returned true, hence the early return;
  // `pending` stays set and the next frame tries again.
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;

  const Pending what = pending;
  // What `first` and `second` mean depends on the question: Replace alone for an overwrite,
  // structure or supercell for images, Save or Discard for unsaved edits.
  enum { waiting, first, second, cancel } answer = waiting;
  if (what == Pending::overwrite) {
    ImGui::Text("%s already exists.", vornio::ShownText(pending_path).c_str());
    ImGui::Text("Replace it with the structure on screen?");
    if (ImGui::Button("Replace")) answer = first;
  } else if (what == Pending::save || what == Pending::save_as) {
    const unsigned long long structure = GetTotalAtoms();
    ImGui::Text("The view shows %d x %d x %d periodic images.", v_pbc.x, v_pbc.y, v_pbc.z);
    ImGui::Text("Write to %s:", vornio::ShownText(what == Pending::save ? filePath : pending_path).c_str());
    const std::string one = "Structure only (" + std::to_string(structure) + " atoms)";
    const std::string all = "Supercell (" + std::to_string(ImageAtomCount()) + " atoms)";
    if (ImGui::Button(one.c_str())) answer = first;
    ImGui::SameLine();
    if (ImGui::Button(all.c_str())) answer = second;
  } else {
    ImGui::Text("The structure from %s has unsaved edits.", vornio::ShownText(filePath).c_str());
    if (what == Pending::open)
      ImGui::Text("Save them before opening %s?", vornio::ShownText(pending_path).c_str());
    else if (what == Pending::reload)
      ImGui::Text("Save them before reading the file again?");
    else if (what == Pending::close)
      ImGui::Text("Save them before closing the structure?");
    else
      ImGui::Text("Save them before closing?");
    if (ImGui::Button("Save")) answer = first;
    ImGui::SameLine();
    if (ImGui::Button("Discard")) answer = second;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) answer = cancel;

  if (answer != waiting) {
    // Cleared before the answer is acted on, because the overwrite branch may set
    // Pending::save_as, which a later reset would wipe out. The branches below therefore test the
    // copy in `what`.
    pending = Pending::none;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  if (answer == waiting || answer == cancel) return;

  if (what == Pending::save) {
    SaveCurrentFile(answer == second);
    return;
  }
  // The window title changes here only if the file is written at once; when images are asked
  // about, the save_as branch sets it in a later frame.
  if (what == Pending::overwrite) {
    // Replacing is agreed; images may still need an answer.
    if (!AskFirst(u_total_cells > 1 && WritesImages(SaveAsFormatFor(pending_path, pending_format)), Pending::save_as) &&
        SaveFileAs(pending_path, pending_format, false))
      glfwSetWindowTitle(window, win_title);
    return;
  }
  if (what == Pending::save_as) {
    if (SaveFileAs(pending_path, pending_format, answer == second)) glfwSetWindowTitle(window, win_title);
    return;
  }
  // A failed save keeps the edits and cancels what was to follow; its reason
  // stays in the file chooser.
  if (answer == first && !SaveCurrentFile(false)) {
    show_file_chooser = true;
    return;
  }
  // Reached after a successful Save or after Discard. Discarding needs no step of its own, as the
  // edits go when the file is read or the structure closed; if OpenFile fails, the old title
  // stays.
  switch (what) {
    case Pending::open:
      if (OpenFile(pending_path, pending_dir)) glfwSetWindowTitle(window, win_title);
      break;
    case Pending::reload: ReloadFile(); break;
    case Pending::close:
      CloseStructure();
      glfwSetWindowTitle(window, win_title);
      break;
    case Pending::quit:
      quit_confirmed = true;
      glfwSetWindowShouldClose(window, GLFW_TRUE);
      break;
    default: break;
  }
}
