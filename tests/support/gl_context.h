// GoogleTest fixture with a real OpenGL 3.3 core context: one GLFW window per
// test suite, created as the application creates its own, entry points
// resolved by libepoxy. Tests draw into the back buffer and read pixels back
// before any swap. Needs an X display (xvfb-run).
#pragma once

#include <cstdio>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "gl_window.h"

class GlContextTest : public ::testing::Test {
public:
  // The size VornCreateWindow asks for.
  static constexpr int window_width = 1280;
  static constexpr int window_height = 720;

  static void SetUpTestSuite() {
    glfwSetErrorCallback(
        [](int error, const char* description) { std::fprintf(stderr, "Error %d: %s\n", error, description); });
    if (!glfwInit()) return;
    // The application's own window and context, hints and all.
    window = VornCreateWindow();
    // Tests read the back buffer before any swap; no need to wait for vsync.
    if (window != nullptr) glfwSwapInterval(0);
  }

  static void TearDownTestSuite() {
    if (window != nullptr) glfwDestroyWindow(window);
    window = nullptr;
    glfwTerminate();
  }

  void SetUp() override {
    ASSERT_NE(window, nullptr) << "no GL window (is an X display available?)";
    glfwMakeContextCurrent(window);
    ASSERT_GE(epoxy_gl_version(), 33);
    while (glGetError() != GL_NO_ERROR) {
    }
  }

  // The frame loop's state for a scene frame, over the whole w x h viewport.
  static void BeginFrame(int w, int h, const glm::vec4& clear) {
    glViewport(0, 0, w, h);
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
  }

  // Pixel of the back buffer, x to the right and y up from the bottom-left.
  static glm::u8vec3 ReadPixel(int x, int y) {
    glm::u8vec3 p(0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, &p[0]);
    return p;
  }

  static glm::ivec2 FramebufferSize() {
    glm::ivec2 s(0);
    glfwGetFramebufferSize(window, &s.x, &s.y);
    return s;
  }

  static inline GLFWwindow* window = nullptr;
};
