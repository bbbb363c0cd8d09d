// Window and OpenGL context creation with GLFW; entry points are resolved
// by libepoxy on first use.
#include "gl_window.h"

#include <cstdio>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

GLFWwindow* VornCreateWindow() {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_RED_BITS, 8);
  glfwWindowHint(GLFW_GREEN_BITS, 8);
  glfwWindowHint(GLFW_BLUE_BITS, 8);
  glfwWindowHint(GLFW_ALPHA_BITS, 8);
  glfwWindowHint(GLFW_DEPTH_BITS, 24);
  glfwWindowHint(GLFW_REFRESH_RATE, GLFW_DONT_CARE);
  GLFWwindow* window = glfwCreateWindow(1280, 720, vorn_window_title, nullptr, nullptr);
  if (window) {
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    // Epoxy resolves entry points on first use; what can fail is the context
    // itself, so check that it really is OpenGL 3.3 or newer.
    if (epoxy_is_desktop_gl() && epoxy_gl_version() >= 33) return window;
    glfwDestroyWindow(window);
  }
  std::printf("Failed to initialize OpenGL context\n");
  std::fflush(stdout);
  return nullptr;
}
