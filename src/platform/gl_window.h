// The program's window: a GLFW window with a current OpenGL 3.3 core
// context, made the same way by the viewer, `vorn render` and the tests.
#pragma once

struct GLFWwindow;

// Title of the main window until a file is opened.
const char vorn_window_title[] = "Vorn";

// Creates the 1280 x 720 window with a current OpenGL 3.3 core context and
// vertical sync. Null (after "Failed to initialize OpenGL context" on
// standard output) when there is no window or the context is too old.
GLFWwindow* VornCreateWindow();
