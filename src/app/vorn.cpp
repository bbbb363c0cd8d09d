// Entry point: the command line first (the subcommands and --help return
// before the window system is touched), then the window, the GUI toolkit,
// the application object and the frame loop.
#include "imgui_vorn.h"  // first: it brings the GL header GLFW must follow

#include <cstdio>
#include <cstdlib>  // for getenv
#include <iostream>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "cli.h"
#include "cli_render.h"
#include "frame_loop.h"
#include "gl_window.h"

static void glfw_error_callback(int error, const char* description) {
  std::fprintf(stderr, "Error %d: %s\n", error, description);
}

int main(int argc, char** argv) {
  // The one subcommand that draws: it needs the window system, so it lives
  // beside the viewer rather than in the command-line library.
  if (argc > 1 && std::string(argv[1]) == "render")
    return VornRender(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
  ViewerOptions options;
  const int status = VornCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, std::cout, std::cerr);
  if (status >= 0) return status;

  const char* glsl_version = vorn_glsl_version;
  glfwSetErrorCallback(glfw_error_callback);
  if (!glfwInit()) return 1;

  GLFWwindow* window = VornCreateWindow();
  if (!window) return -1;

  VornInitToolkit(window, glsl_version);
  ImGuiIO& io = ImGui::GetIO();

  // The renderer inside needs the current context.
  CImguiVorn* view = new CImguiVorn();
  // Scripts and tests keep their settings out of the real home folders: the
  // root stands in for /home.
  if (const char* root = std::getenv("VORN_SETTINGS_ROOT"); root && *root) view->settings_root = root;
  view->ReadSettings();
  io.IniFilename = view->config[0] != '\0' ? view->config : nullptr;
  VornInstallDropCallback(window, view);
  // A file named on the command line is opened as the file chooser would
  // open it: a failure is shown there and the program starts all the same.
  if (!options.file.empty())
    VornOpenFromCommandLine(window, view, options.file, options.format);
  else
    VornOpenFromEnvironment(window, view);

  for (;;) {
    // Closing with unsaved edits asks first; the answer closes the window.
    if (glfwWindowShouldClose(window)) {
      if (view->RequestQuit()) break;
      glfwSetWindowShouldClose(window, GLFW_FALSE);
    }
    VornFrame(window, view, glsl_version);
    VornWaitForWork(window, view);
  }

  view->WriteSettings();
  VornShutdownToolkit(view);  // GL objects go while the context still exists
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
