// The frame loop's steps: the toolkit's start and end, the windows and the
// scene of one frame, and the structure named at start.
#include "frame_loop.h"

#include <cstdio>
#include <cstdlib>   // for getenv, strtol
#include <unistd.h>  // for getcwd

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "cformat.h"
#include "file_dialog.h"
#include "format_table.h"
#include "image_limits.h"
#include "imgui_vorn.h"
#include "text_io.h"

void VornInitToolkit(GLFWwindow* window, const char* glsl_version) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.ConfigWindowsMoveFromTitleBarOnly = true;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init(glsl_version);
  ImGui::StyleColorsDark();
  // Drop-down lists and menus opaque: the structure behind must not show
  // through their text.
  ImGui::GetStyle().Colors[ImGuiCol_PopupBg].w = 1.0f;
  VornInstallKeyCallback(window);
}

void VornDrawWindows(GLFWwindow* window, CImguiVorn* view, const char* glsl_version) {
  if (view->is_select_pie) view->PieMenu(true);
  if (view->show_file_chooser) {
    if (view->FileChooser(true)) glfwSetWindowTitle(window, view->win_title);
  }
  if (view->show_settings_window) view->SettingsWindow(true);
  if (view->show_tools_window) view->ToolsWindow(true);
  if (view->show_activity_window) view->ActivityWindow(true);
  if (view->show_about_vorn) view->AboutWindow(glsl_version);
  view->ConfirmWindow(window);
  view->FilmWindow();
  view->ImageWindow();
}

void VornDrawScene(CImguiVorn* view) {
  const vec4& c = view->background_color;
  glClearColor(c.x, c.y, c.z, c.w);
  glClearDepth(1.0);
  ClearColourAndDepth();
  // A minimised window has no pixels to draw the scene into.
  if (view->is_visible && view->display_w > 0 && view->display_h > 0) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    view->DrawScene(view->display_w, view->display_h);
  }
}

void VornFrame(GLFWwindow* window, CImguiVorn* view, const char* glsl_version, const VornInput& inject) {
  glfwPollEvents();
  const double start = glfwGetTime();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  if (inject) inject(ImGui::GetIO());
  ImGui::NewFrame();

  glfwGetFramebufferSize(window, &view->display_w, &view->display_h);
  glfwGetWindowSize(window, &view->window_size.x, &view->window_size.y);
  glViewport(0, 0, view->display_w, view->display_h);

  VornRoutePointer(view);
  VornScanKeys(view);
  view->UpdateFrames();
  view->UpdateFilm();
  view->UpdateImage();
  VornDrawWindows(window, view, glsl_version);

  VornDrawScene(view);
  // Over the scene just drawn, under the windows.
  view->DrawMeasurementOverlay();

  glUseProgram(0);
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);
  // A running mean over the last twenty frames or so.
  const double ms = (glfwGetTime() - start) * 1000.0;
  view->frame_ms = view->frame_ms > 0.0 ? view->frame_ms + (ms - view->frame_ms) / 20.0 : ms;
}

void VornShutdownToolkit(CImguiVorn* view) {
  // The indexer wakes the loop through GLFW, which is about to go.
  view->trajectory.StopIndexing();
  view->DeleteAllResources();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
}

bool VornOpenFromEnvironment(GLFWwindow* window, CImguiVorn* view) {
  const char* path = std::getenv("VORN_OPEN");
  if (!path || !*path) return true;
  const char* fmt = std::getenv("VORN_FORMAT");
  if (fmt && *fmt) {
    char* end = nullptr;
    const long n = std::strtol(fmt, &end, 10);
    FileFormat number =
        *end == '\0' ? (n < 0 || n > 99 ? FileFormat::unknown : FormatFromStored(n)) : FormatFromOption(fmt);
    if (number == FileFormat::unknown) {
      std::string numbers, names;
      for (const FormatRow& r : FormatTable()) {
        numbers += std::to_string(StoredFormat(r.format)) + " (" + r.label + "), ";
        names += std::string(r.option) + ", ";
      }
      std::fprintf(stderr, "VORN_FORMAT must be %s99 (told from the file) or one of %sauto, not \"%s\"\n",
                   numbers.c_str(), names.c_str(), fmt);
      return false;
    }
    view->input_format = number;
  }
  char cwd[vornfs::path_capacity];
  const std::string full = vornfs::ResolvePath(path, getcwd(cwd, sizeof(cwd)) ? cwd : "/");
  if (!view->OpenFile(full, vornfs::ParentFolder(full))) {
    std::fprintf(stderr, "%s\n", view->file_error.c_str());
    return false;
  }
  glfwSetWindowTitle(window, view->win_title);

  const char* images = std::getenv("VORN_IMAGES");
  if (images && *images) {
    int n[3] = {0, 0, 0};
    if (!vornio::ParseIntegerList(images, ',', 1, max_images_per_axis, n, 3)) {
      std::fprintf(stderr, "VORN_IMAGES must be three counts from 1 to %d such as 2,2,1, not \"%s\"\n",
                   max_images_per_axis, images);
      return false;
    }
    if (!view->is_periodic) {
      std::fprintf(stderr, "VORN_IMAGES needs a periodic structure\n");
      return false;
    }
    FitImageCounts(n, view->GetTotalAtoms());
    view->SetPbcImages(n[0], n[1], n[2]);
    view->UpdateView();
    view->FitView();  // every image in sight, as when the counters change
  }
  return true;
}

bool VornOpenFromCommandLine(GLFWwindow* window, CImguiVorn* view, const std::string& path, FileFormat fmt) {
  view->input_format = fmt;
  char cwd[vornfs::path_capacity];
  const std::string full = vornfs::ResolvePath(path, getcwd(cwd, sizeof(cwd)) ? cwd : "/");
  if (!view->OpenFile(full, vornfs::ParentFolder(full))) {
    std::fprintf(stderr, "%s\n", view->file_error.c_str());
    view->show_file_chooser = true;  // where the reason is shown
    return false;
  }
  glfwSetWindowTitle(window, view->win_title);
  return true;
}
