// The version record of the About window: this program's version (the
// project version of the build), and the
// versions of the GUI toolkit, GLFW and GLM it runs with.
#pragma once

class CInfo {
public:
  int major;
  int minor;
  int rev;
  char user_version[64];
  char imgui_version[64];
  char glm_version[64];
  char glfw_version[64];

  CInfo() {}
  ~CInfo() {}
  void init();
};
