// The pending pick request: which framebuffer pixel to read back in the next
// scene pass.
#pragma once

#include <cmath>

#include <glm/glm.hpp>

// The framebuffer pixel (x from the left, y from the bottom row) under the
// window point (cx, cy), which counts screen units from the top-left. On a
// HiDPI screen the framebuffer has more pixels than the window has units.
inline glm::ivec2 FramebufferPixel(double cx, double cy, glm::ivec2 window, glm::ivec2 framebuffer) {
  const double sx = window.x > 0 ? static_cast<double>(framebuffer.x) / window.x : 1.0;
  const double sy = window.y > 0 ? static_cast<double>(framebuffer.y) / window.y : 1.0;
  return glm::ivec2(static_cast<int>(std::floor(cx * sx)), framebuffer.y - 1 - static_cast<int>(std::floor(cy * sy)));
}

class CPicker {
public:
  bool is_picking = false;
  int pcolor[2] = {0, 0};  // x, then y counted from the bottom row
  glm::vec4 CColor{0.0f};

  void initPicking(int cx, int cy) {
    pcolor[0] = cx;
    pcolor[1] = cy;
    is_picking = true;
  }
  void processPicking(bool) {}
  bool isPicking() const { return is_picking; }
  void isPicking(bool b) { is_picking = b; }
};
