// Runs the real application object on a real GL context frame by frame, with
// synthetic pointer, wheel, key and text input, and finds widgets on screen
// by hovering over them.
#pragma once

#include <cfloat>
#include <cstdlib>
#include <set>
#include <string>

#include "imgui_vorn.h"  // first: brings the GL header before GLFW's

#include <imgui_internal.h>  // for FindWindowByName, ImGuiWindow, HoveredId

#include "gl_context.h"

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
    ImGui::GetIO().IniFilename = nullptr;  // no layout file: every test starts from first use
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
  void Key(int glfw_key) {
    held_keys.insert(glfw_key);
    Frame();
    held_keys.erase(glfw_key);
    Frame();
  }

  // A frame that only lays the windows out with the pointer at `p`, for
  // finding widgets; nothing is drawn, nothing reaches the scene.
  ImGuiID HoveredAt(ImVec2 p) {
    // No back-end: their queries of the window system would dominate a sweep.
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = p;
    for (bool& b : io.MouseDown) b = false;
    ImGui::NewFrame();
    VornDrawWindows(window, view, vorn_glsl_version);
    const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
    ImGui::EndFrame();
    return id;
  }

  static ImGuiWindow* FindWindow(const std::string& name) { return ImGui::FindWindowByName(name.c_str()); }

  // The child window `child` of `parent`, as the toolkit names it.
  static ImGuiWindow* FindChild(ImGuiWindow* parent, const char* child) {
    if (!parent) return nullptr;
    char name[512];
    ImFormatString(name, sizeof(name), "%s/%s_%08X", parent->Name, child, parent->GetID(child));
    return ImGui::FindWindowByName(name);
  }

  // The centre of the widget `label` (inside PushID(push_id) when >= 0) of
  // `w`, found by sweeping the pointer over the window. False when no point
  // of the window hovers it.
  bool Locate(ImGuiWindow* w, const char* label, ImVec2& centre, int push_id = -1) {
    if (!w) return false;
    // A window that just appeared is measured in a hidden frame first; its
    // place on screen is known one frame later.
    HoveredAt(ImVec2(-FLT_MAX, -FLT_MAX));
    ImGuiID seed = w->ID;
    if (push_id >= 0) seed = ImHashData(&push_id, sizeof(push_id), seed);
    const ImGuiID id = ImHashStr(label, 0, seed);
    const ImRect r = w->Rect();
    for (float y = r.Min.y + 1; y < r.Max.y; y += 5) {
      for (float x = r.Min.x + 1; x < r.Max.x; x += 6) {
        if (HoveredAt(ImVec2(x, y)) != id) continue;
        float x1 = x, y1 = y;
        while (x1 + 2 < r.Max.x && HoveredAt(ImVec2(x1 + 2, y)) == id) x1 += 2;
        while (y1 + 2 < r.Max.y && HoveredAt(ImVec2(x, y1 + 2)) == id) y1 += 2;
        centre = ImVec2((x + x1) * 0.5f, (y + y1) * 0.5f);
        return true;
      }
    }
    return false;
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
