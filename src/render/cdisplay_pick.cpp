// Picking: the pick request of a click and the decoding of the index pixel
// the pick pass leaves under the cursor, handed to the model's selection;
// and the deletions, which change the pick colours.
#include "cdisplay.h"

#include <algorithm>

void CDisplay::SetPicking(int cx, int cy, bool ctrl, bool context) {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const glm::ivec2 framebuffer(viewport[2], viewport[3]);
  // The click comes in window units; when the frame loop has not said how
  // large the window is, they are taken as pixels.
  const glm::ivec2 window = window_size.x > 0 && window_size.y > 0 ? window_size : framebuffer;
  is_ctrl_on = ctrl;
  is_context_pick = context;
  const glm::ivec2 p = FramebufferPixel(cx, cy, window, framebuffer);
  picker.initPicking(p.x, p.y);
  picker.is_picking = true;
}

void CDisplay::ProcessPicking(bool) {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int x = picker.pcolor[0], y = picker.pcolor[1];
  // A pixel outside the framebuffer is never written by the read; it stays
  // white, which is "no atom".
  GLubyte rgb[3] = {255, 255, 255};
  if (x >= viewport[0] && y >= viewport[1] && x < viewport[0] + viewport[2] && y < viewport[1] + viewport[3]) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  }
  unsigned int index = palette.get_index_rgb(rgb[0], rgb[1], rgb[2]);
  // A copy number: atom index, and the image counted as ImageOffsets lists
  // them (along a outermost, c innermost).
  ivec3 image(0);
  if (index < 16777215u && PicksCopies() && drawn_counts.atoms > 0) {
    unsigned int copy_image = index / static_cast<unsigned int>(drawn_counts.atoms);
    index %= static_cast<unsigned int>(drawn_counts.atoms);
    const int nz = std::max(m_pbc[2][1] - m_pbc[2][0], 1), ny = std::max(m_pbc[1][1] - m_pbc[1][0], 1);
    image.z = m_pbc[2][0] + static_cast<int>(copy_image % static_cast<unsigned int>(nz));
    copy_image /= static_cast<unsigned int>(nz);
    image.y = m_pbc[1][0] + static_cast<int>(copy_image % static_cast<unsigned int>(ny));
    image.x = m_pbc[0][0] + static_cast<int>(copy_image / static_cast<unsigned int>(ny));
  }
  const bool hit = index < 16777215u && index < v_atom_index.size() && index < v_real_xyz.size() && !IsLeftOut(index);
  const bool ctrl = is_ctrl_on, context = is_context_pick;
  is_ctrl_on = is_context_pick = false;
  PickAtom(hit ? static_cast<int>(index) : -1, ctrl, context, hit ? image : ivec3(0));
}

bool CDisplay::PicksCopies() const {
  // White (2^24 - 1) is the background of the pick pass.
  return static_cast<unsigned long long>(drawn_counts.atoms) * drawn_counts.images < 16777215ull;
}

void CDisplay::DeleteAtom(unsigned int u) {
  if (u >= v_real_xyz.size()) return;
  DeleteAtomIndex(u);
  RebuildPalette();
}

void CDisplay::DeleteSelection() {
  if (CModel::DeleteSelection()) RebuildPalette();
}
