// Runs the real application object on a real GL context frame by frame, with
// synthetic pointer, wheel, key and text input, and finds widgets on screen
// by hovering over them.
#pragma once

#include <cfloat>
#include <cstdlib>
#include <set>
#include <string>

#include "imgui_vorn.h"  // first: brings the GL header before GLFW's

#include "frame_loop.h"

#include "gl_context.h"
#include "imgui_probe.h"

class AppTest : public GlContextTest {
protected:
  CImguiVorn* view = nullptr;
  bool toolkit_up = false;

  // Input state, applied to every frame until changed.
  ImVec2 mouse{-FLT_MAX, -FLT_MAX};
  bool buttons[3] = {false, false, false};
  bool ctrl = false;
  std::set<int> held_keys;
  float wheel = 0.0f;  // one frame only
  std::string typed;   // one frame only

  void SetUp() override {
    GlContextTest::SetUp();
    if (HasFatalFailure()) return;
    glfwSetWindowSize(window, window_width, window_height);
    VornInitToolkit(window, vorn_glsl_version);
    toolkit_up = true;
    ImGui::GetIO().IniFilename = nullptr;         // no layout file: every test starts from first use
    ImGui::GetIO().MouseDoubleClickTime = 10.0f;  // frames here are not paced like a user
    view = new CImguiVorn();
    Frames(2);  // the windows exist from here on
  }

  void TearDown() override {
    if (toolkit_up) VornShutdownToolkit(view);
    delete view;
    view = nullptr;
  }

  void ApplyInput(ImGuiIO& io) {
    io.MousePos = mouse;
    for (int i = 0; i < 3; i++) io.MouseDown[i] = buttons[i];
    io.MouseWheel = wheel;
    io.KeyCtrl = ctrl;
    for (int k = 0; k < 512; k++) io.KeysDown[k] = held_keys.count(k) != 0;
    if (!typed.empty()) io.AddInputCharactersUTF8(typed.c_str());
  }

  void Frame() {
    VornFrame(window, view, vorn_glsl_version, [this](ImGuiIO& io) { ApplyInput(io); });
    wheel = 0.0f;
    typed.clear();
  }
  void Frames(int n) {
    for (int i = 0; i < n; i++) Frame();
  }

  void MoveTo(ImVec2 p) {
    mouse = p;
    Frame();
  }
  void Press(int button = 0) {
    buttons[button] = true;
    Frame();
  }
  void Release(int button = 0) {
    buttons[button] = false;
    Frame();
  }
  void Click(ImVec2 p, int button = 0) {
    MoveTo(p);
    Press(button);
    Release(button);
  }
  void DoubleClick(ImVec2 p) {
    Click(p);
    Click(p);
  }
  // Press at `from`, move in `steps` frames to `to`, and keep the button down.
  void DragTo(ImVec2 from, ImVec2 to, int steps = 8) {
    MoveTo(from);
    Press();
    for (int i = 1; i <= steps; i++) {
      const float t = static_cast<float>(i) / steps;
      MoveTo(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
    }
  }
  void Wheel(float steps) {
    wheel = steps;
    Frame();
  }
  void Type(const std::string& text) {
    typed = text;
    Frame();
  }
  // A press as the window system reports it, held for one frame.
  void Key(int glfw_key) {
    held_keys.insert(glfw_key);
    VornQueueKey(glfw_key, ctrl ? GLFW_MOD_CONTROL : 0);
    Frame();
    held_keys.erase(glfw_key);
    Frame();
  }

  // Lays out the windows of a frame without drawing; for finding widgets.
  void DrawWindowsOnly() { VornDrawWindows(window, view, vorn_glsl_version); }

  static ImGuiWindow* FindWindow(const std::string& title) { return ImGui::FindWindowByName(title.c_str()); }
  static ImGuiWindow* FindChild(ImGuiWindow* parent, const char* child) { return probe::FindChild(parent, child); }

  bool Locate(ImGuiWindow* w, const char* label, ImVec2& centre, int push_id = -1) {
    return probe::Locate(
        w, label, centre, [this] { DrawWindowsOnly(); }, push_id);
  }

  bool Locate(const std::string& window_name, const char* label, ImVec2& centre) {
    return Locate(FindWindow(window_name), label, centre);
  }

  // Clicks the widget, failing the test when it is not on screen.
  void ClickOn(const std::string& window_name, const char* label) {
    ImVec2 c;
    ASSERT_TRUE(Locate(window_name, label, c)) << label << " not found in " << window_name;
    Click(c);
  }
};
