// The pending pick request: which framebuffer pixel to read back in the next
// scene pass, and whether the last pick hit an atom.
#pragma once

#include <glm/glm.hpp>

class CPicker {
public:
  bool is_picking = false;
  bool is_atom_selected = false;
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
  bool isAtomSelected() const { return is_atom_selected; }
  void isAtomSelected(bool b) { is_atom_selected = b; }
};
