// The application object: model, renderer and GUI shell in one, with the
// window functions, the pointer state of the frame loop and the paths of the
// current file; plus the start-up, frame and shutdown steps of the program.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <imgui.h>

#include "cdisplay.h"
#include "film_file.h"
#include "cinfo.h"
#include "cinit.h"

struct GLFWwindow;

class CImguiVorn : public CDisplay {
public:
  CInit inicfg;
  CInfo version;
  char dirPath[16384];
  char filePath[16384];
  char win_title[256];
  char config[200];
  // Empty: the settings live in $XDG_CONFIG_HOME/vorn/ or ~/.config/vorn/.
  // Set (VORN_SETTINGS_ROOT; scripts and tests point it at a scratch folder):
  // it stands in for /home, so the settings are in
  // settings_root/USER/.config/vorn/ and earlier versions' in
  // settings_root/USER/.vorn-org/.
  std::string settings_root;
  int display_w = 0;
  // Milliseconds the recent frames took to draw, from their events to the
  // swap: the time the loop spent asleep between them is not in it.
  double frame_ms = 0.0;
  int display_h = 0;
  int key_pressed;
  // Shift was held with key_pressed (Ctrl+Shift+S).
  bool key_shift = false;
  float iposx, iposy;
  float eposx, eposy;
  float pposx, pposy;
  bool is_mouse;
  // The left button went down on the scene (not on a window) and is not
  // yet released: its release is a click or the end of a drag.
  bool is_scene_press = false;
  bool is_select_pie;
  bool is_atom_lock;
  bool show_settings_window;
  bool show_file_chooser;
  bool show_tools_window;
  bool show_activity_window;
  bool show_about_vorn;
  vec3 axis_slider;
  // Settings "Wheel up zooms in", as in other viewers; off: the wheel zooms
  // as it always has here.
  bool is_wheel_zoom_in = false;
  // Why the last open, reload or save from the file chooser failed; shown in
  // the chooser until the next successful open. Empty when all went well.
  std::string file_error;
  // What the user should know about the last open that is no failure (only
  // the first of several dropped files opened); shown in the chooser.
  std::string file_note;
  // The format Save As writes: a format number, or FileFormat::automatic for
  // the one the chosen name gives.
  FileFormat save_as_format = FileFormat::automatic;
  // Ctrl+Shift+S asked for the Save As dialog; the file chooser opens it.
  bool is_save_as_requested = false;
  // Save Image: Ctrl+P asked for its dialog; the size of the picture (0:
  // the window's, taken when the dialog opens) and its background.
  bool is_save_image_requested = false;
  int picture_width = 0;
  int picture_height = 0;
  bool is_picture_transparent = false;
  // High quality: traced by the ray tracer with shadows, ambient occlusion
  // and outlines, `picture_samples` rays a pixel; else drawn by OpenGL.
  bool is_picture_high = false;
  int picture_samples = 4;

  // Frames of a trajectory (imgui_vorn_frames.cpp).
  struct Playback {
    // Playing or not, its speed and loop, when (glfwGetTime) the next frame
    // is due; why the last frame asked for could not be shown.
    bool is_playing = false;
    bool is_loop = true;
    int fps = 10;
    double next_frame_time = 0.0;
    std::string error;
    // The frame to show once the index reaches it (after Reload); npos: none.
    size_t wanted_frame = static_cast<size_t>(-1);
    // The frame on screen was read from the index, not by the first read of
    // the file (which, for PDB, keeps every model's lines).
    bool is_from_index = false;
  };
  Playback playback;

  CImguiVorn();
  ~CImguiVorn();
  void ReadSettings();
  void WriteSettings();
  void SettingsWindow(bool);
  // The Settings window's renderer: Auto, OpenGL or the ray tracer, and
  // the ray tracer's shadows, ambient occlusion, outlines and threads.
  void RendererSettings();
  void ToolsWindow(bool);
  // Tools: the vacuum field and "Set cell from box", for a structure
  // without a cell; why the last try failed, until one succeeds or another
  // file is opened.
  void CellFromBoxSection();
  double cell_vacuum = default_vacuum;
  std::string cell_error;
  // Undo and Redo, each naming the edit it would take back or do again.
  void HistoryButtons();
  // The distance, angle or dihedral of the two to four atoms selected, in
  // the Activity window, and as a dashed line with its value over the scene.
  void MeasurementBody();
  void DrawMeasurementOverlay();
  // The Save Image dialog, drawn every frame by the file chooser; `open`
  // opens it. SaveImage writes the picture to `path`, leaving the outcome
  // in file_note or file_error.
  void SaveImageDialog(bool open);
  // A High picture is traced on the ray tracer's thread: SaveImage starts
  // it (true once started, the outcome to come in file_note or
  // file_error), UpdateImage writes it when done and ImageWindow shows its
  // progress with Cancel.
  bool SaveImage(const std::string& path);
  void UpdateImage();
  void ImageWindow();
  std::string traced_image_path;  // the High picture under way; empty: none
  glm::ivec2 traced_image_size{0, 0};
  // Save Film (imgui_vorn_film.cpp): the dialog of the frames, the turn and
  // the rate; then one picture a frame of the loop, shown in a window with
  // its progress and Cancel, the view and the frame on screen put back at
  // the end. StartFilm begins the film at `path` (false with file_error set).
  void SaveFilmDialog(bool open);
  bool StartFilm(const std::string& path);
  // The next picture of a film under way; FilmWindow its progress.
  void UpdateFilm();
  void FilmWindow();
  // Puts the film in place (`finish`) or cancels it, saying why in
  // file_error (empty: cancelled by the user), and puts the view back.
  void EndFilm(bool finish, std::string why);
  struct Film {
    std::unique_ptr<FilmWriter> writer;  // a film under way
    // The dialog's choices: trajectory frames first to last by step, a turn
    // in degrees, frames a second.
    int first = 0, last = 0, step = 1;
    bool frames = true;
    float turn = 0.0f;
    int fps = 30;
    // What the film shows picture by picture, how far it has come, and
    // what to put back.
    std::vector<size_t> shows;
    std::vector<float> degrees;
    size_t next = 0;
    // The high-quality picture of `next` is being traced.
    bool tracing = false;
    size_t restore_frame = 0;
    mat4 restore_turn{1.0f};
    std::string path;
  };
  Film film;
  void ActivityWindow(bool);
  void AboutWindow(const char* glsl_version);
  bool FileChooser(bool);
  void KeyboardHandler(bool ctrl);
  // Arrow keys held down pan smoothly, `seconds` being the frame's length.
  void PanWithHeldArrows(float seconds);
  void PieMenu(bool);
  // Closes the pie menu without choosing (Escape): the selection stays.
  void ClosePieMenu();

  // Frames. ShowFrame reads frame k (counted from 0) in place of the one on
  // screen, the view as it is; the selection stays while the atoms are the
  // same elements in the same order. False, playback stopped and the
  // reason in playback.error, when the frame cannot be read.
  bool ShowFrame(size_t k);
  // A step back or forward from the frame on screen (keys , and .).
  void StepFrame(long delta);
  // Indexes the frames of the file just read, in the background.
  void StartFrameIndex();
  // Once a frame of the loop: the next frame of playback when it is due,
  // the frame Reload asked for once it is indexed.
  void UpdateFrames();
  bool IsAnimating() const { return playback.is_playing; }
  bool IsIndexingFrames() const { return trajectory.IsIndexing(); }
  // Seconds until playback shows its next frame (0 when due or not playing).
  double SecondsToNextFrame() const;
  // The Frames section of the Activity window.
  void FramesSection();

  // The file chooser's actions, also used by start-up scripting. Each is
  // true on success; on failure file_error says why and the structure on
  // screen, its format and its save target are kept. A save writes the
  // structure once; `with_images` writes the periodic images as a supercell.
  bool OpenFile(const std::string& path, const std::string& dir);
  bool ReloadFile();
  bool SaveCurrentFile(bool with_images = false);
  // Writes the structure to `path` in `fmt` (FileFormat::automatic: from the
  // name, else the structure's own format); on success `path` becomes the
  // current file, which Save and Reload use from then on.
  bool SaveFileAs(const std::string& path, FileFormat fmt, bool with_images = false);
  // The format SaveFileAs writes for `path` and `fmt`.
  FileFormat SaveAsFormatFor(const std::string& path, FileFormat fmt) const;

  // What the user asked for that waits for an answer to a question: unsaved
  // edits before an open, reload or quit; images before a save.
  // Save As: another file would be overwritten; periodic images to write.
  enum class Pending { none, open, reload, quit, save, close, overwrite, save_as };
  Pending pending = Pending::none;
  std::string pending_path, pending_dir;
  FileFormat pending_format = FileFormat::automatic;
  // Set once the user let the window close with unsaved edits.
  bool quit_confirmed = false;

  bool HasUnsavedEdits() const { return is_visible && !is_updated; }
  // The same actions, asking first where something could be lost. Each
  // acts at once when there is nothing to ask.
  void RequestOpen(const std::string& path, const std::string& dir);
  void RequestReload();
  void RequestSave();
  // Save As to `path`: asks before replacing a file other than the current
  // one, and which to write when periodic images are shown.
  void RequestSaveAs(const std::string& path, FileFormat fmt);
  // "Close structure": the scene emptied, the window titled as at start.
  void RequestClose();
  void CloseStructure();
  // True when the window may close now; otherwise the question is asked and
  // the window closes once it is answered with Save or Discard.
  bool RequestQuit();
  // Leaves `what` waiting for an answer when `ask`; true when it did.
  bool AskFirst(bool ask, Pending what);
  // The open question, as a modal window; called every frame.
  void ConfirmWindow(GLFWwindow* window);
};

// Widgets drawn between the two calls are half-transparent and inert while
// `disabled`, as the file chooser draws its Save button.
void PushDisabled(bool disabled);
void PopDisabled(bool disabled);
// The path a picture chosen as `chosen` is written to: ".png" added when the
// name does not end in it.
std::string PicturePath(const std::string& chosen);
// The structure's own file name with `extension` (".png") in place of its
// own; empty for no structure.
std::string NameWithExtension(const char* structure, const char* extension);
