// The program's start-up, frame and shutdown steps around the application
// object: the toolkit's set-up, the input routing, one frame of the loop,
// the files named at start and the files dropped on the window.
#pragma once

#include <functional>
#include <string>

#include <imgui.h>

#include "file_format.h"

struct GLFWwindow;
class CImguiVorn;

// GLSL version of the toolkit's OpenGL back-end.
const char vorn_glsl_version[] = "#version 130";

// The toolkit: version check, context, IO flags, both back-ends, dark style.
void VornInitToolkit(GLFWwindow* window, const char* glsl_version);

// Synthetic input for tests: runs after the back-ends have read the real
// devices and before the toolkit starts the frame.
using VornInput = std::function<void(ImGuiIO&)>;

// Key presses reach the shortcuts through the window system's key events,
// queued by a key callback chained with the toolkit's and handled at the
// next frame: a press shorter than a frame is never lost and acts once.
void VornInstallKeyCallback(GLFWwindow* window);
// Queues a key press as the callback does (tests use it to type).
void VornQueueKey(int key, int mods);
// Between frames of the loop: returns at once while there is input to
// follow up (for a moment after each event, and while a key or button is
// held), otherwise sleeps until the window system has an event.
void VornWaitForWork(GLFWwindow* window, CImguiVorn* view);

// What VornWaitForWork does between two frames, from the state it sees.
struct VornWaitState {
  bool held = false;       // a key or mouse button is down
  bool closing = false;    // the window is asked to close
  bool animating = false;  // playback runs
  bool indexing = false;   // a trajectory's frame index is being built
  bool pie_open = false;   // the pie menu is open: its pointer moves are events
  bool tracing = false;    // the ray tracer builds its scene
  bool refining = false;   // the ray tracer has passes of a still view to add
  bool filming = false;    // a film is being made, a picture a frame
  int frames_since_event = 0;
  double seconds_since_event = 0.0;
};
enum class VornWait {
  none,        // draw the next frame at once
  next_frame,  // sleep until playback's next frame is due
  progress,    // sleep a tenth of a second (the indexing progress)
  event        // sleep until the window system has an event
};
VornWait VornWaitDecision(const VornWaitState& state);

// One frame of the loop: events, pointer routing, key scan, windows, scene,
// GUI, swap.
void VornFrame(GLFWwindow* window, CImguiVorn* view, const char* glsl_version, const VornInput& inject = {});

// The steps of a frame after the toolkit's NewFrame, split for tests that
// drive the toolkit themselves.
void VornRoutePointer(CImguiVorn* view);
void VornScanKeys(CImguiVorn* view);
void VornDrawWindows(GLFWwindow* window, CImguiVorn* view, const char* glsl_version);
// Clears to the background colour and draws the structure, if one is loaded,
// into the display_w x display_h framebuffer.
void VornDrawScene(CImguiVorn* view);

// Releases the renderer's GL objects and shuts the toolkit down; the window
// and its context must still exist.
void VornShutdownToolkit(CImguiVorn* view);

// Start-up scripting: VORN_OPEN names a structure file to open at start,
// VORN_FORMAT its format (a number: 0 XYZ, 1 VASP, 2 PDB, 6 CIF, 7 mmCIF, 8 XDATCAR,
// 99 told from the file; or a name: xyz, vasp, pdb, cif, mmcif, xdatcar, auto), VORN_IMAGES the
// periodic images to show ("2,2,1", kept within the image bounds). False when a file was
// named and could not be opened, or a setting is wrong (the reason is on
// standard error).
bool VornOpenFromEnvironment(GLFWwindow* window, CImguiVorn* view);

// Opens `path` (relative to the working folder) named on the command line in
// format `fmt` (FileFormat::automatic to tell it), as the file chooser would:
// a failure leaves its reason in the chooser, also on standard error.
bool VornOpenFromCommandLine(GLFWwindow* window, CImguiVorn* view, const std::string& path, FileFormat fmt);

// Files dropped on the window: the first opens as if chosen in the dialog
// (asking first about unsaved edits); more than one leaves a note.
void VornInstallDropCallback(GLFWwindow* window, CImguiVorn* view);
void VornDropFiles(GLFWwindow* window, CImguiVorn* view, int count, const char** paths);
