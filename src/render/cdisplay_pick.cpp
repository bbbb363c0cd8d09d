// Picking and selection: the pick request of a click, the decoding of the
// index pixel the pick pass leaves under the cursor, and the edits that go
// through the selection (deletion, change of element).
#include "cdisplay.h"

#include <algorithm>

#include "elements.h"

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
  if (x >= viewport[0] && y >= viewport[1] && x < viewport[0] + viewport[2] &&
      y < viewport[1] + viewport[3]) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  }
  unsigned int index = palette.get_index_rgb(rgb[0], rgb[1], rgb[2]);
  // A copy number: atom index, and the image counted as ImageOffsets lists
  // them (along a outermost, c innermost).
  ivec3 image(0);
  if (index < 16777215u && PicksCopies() && drawn_atoms > 0) {
    unsigned int copy_image = index / static_cast<unsigned int>(drawn_atoms);
    index %= static_cast<unsigned int>(drawn_atoms);
    const int nz = std::max(m_pbc[2][1] - m_pbc[2][0], 1), ny = std::max(m_pbc[1][1] - m_pbc[1][0], 1);
    image.z = m_pbc[2][0] + static_cast<int>(copy_image % static_cast<unsigned int>(nz));
    copy_image /= static_cast<unsigned int>(nz);
    image.y = m_pbc[1][0] + static_cast<int>(copy_image % static_cast<unsigned int>(ny));
    image.x = m_pbc[0][0] + static_cast<int>(copy_image / static_cast<unsigned int>(ny));
  }
  const bool hit = index < 16777215u && index < v_atom_index.size() && index < v_real_xyz.size();
  const bool ctrl = is_ctrl_on, context = is_context_pick;
  is_ctrl_on = is_context_pick = false;
  PickAtom(hit ? static_cast<int>(index) : -1, ctrl, context, hit ? image : ivec3(0));
}

bool CDisplay::PicksCopies() const {
  // White (2^24 - 1) is the background of the pick pass.
  return static_cast<unsigned long long>(drawn_atoms) * drawn_images < 16777215ull;
}

void CDisplay::PickAtom(int atom, bool ctrl, bool context, ivec3 image) {
  selected_index.resize(v_real_xyz.size(), false);
  if (atom < 0 || static_cast<size_t>(atom) >= v_real_xyz.size()) {
    // Empty space: a plain click clears the selection; Ctrl+click keeps it,
    // and the pie menu's click lets go of the picked atom only.
    if (context)
      ResetPicker();
    else if (!ctrl)
      ResetSelected();
    return;
  }
  const size_t n = static_cast<size_t>(atom);
  if (ctrl) {
    selected_index[n] = !selected_index[n];
    if (selected_index[n]) selection_order.push_back({static_cast<unsigned int>(n), image});
    if (!selected_index[n]) {
      selection_order.erase(std::remove_if(selection_order.begin(), selection_order.end(),
                                           [n](const SelectedCopy& c) { return c.atom == n; }),
                            selection_order.end());
      if (picked_atom == atom) ResetPicker();
      is_selected = std::find(selected_index.begin(), selected_index.end(), true) != selected_index.end();
      return;
    }
  } else if (!(context && selected_index[n])) {
    // A plain click makes the atom the selection; the pie menu's click on
    // an atom already selected keeps the others with it.
    selected_index.assign(v_real_xyz.size(), false);
    selected_index[n] = true;
    selection_order.assign(1, {static_cast<unsigned int>(n), image});
  }
  is_selected = true;
  picked_atom = atom;
  picker.is_atom_selected = true;
  const unsigned int e = v_atom_index[n];
  selected_zatom = e + 1;
  selected_symbol = e < periodic_table_atoms ? symbol[e] : std::string();
  selected_xyz = vec3(v_real_xyz[n]);
}

std::vector<unsigned int> CDisplay::SelectedAtoms() const {
  std::vector<unsigned int> atoms;
  const size_t n = std::min(selected_index.size(), v_real_xyz.size());
  for (size_t i = 0; i < n; ++i)
    if (selected_index[i]) atoms.push_back(static_cast<unsigned int>(i));
  return atoms;
}

void CDisplay::ResetSelected() {
  selected_index.assign(v_real_xyz.size(), false);
  selection_order.clear();
  is_selected = false;
  ResetPicker();
}

void CDisplay::ResetPicker() {
  picked_atom = -1;
  picker.is_atom_selected = false;
  // The editor shows and edits these values; with no atom picked they must
  // not keep describing one that may since have been deleted.
  selected_zatom = 0;
  selected_symbol.clear();
  selected_xyz = vec3(0.0f);
}

void CDisplay::DeleteAtom(unsigned int u) {
  if (u >= v_real_xyz.size()) return;
  DeleteAtomIndex(u);
  if (u < selected_index.size()) selected_index.erase(selected_index.begin() + u);
  std::vector<SelectedCopy> order;
  for (const SelectedCopy& c : selection_order)
    if (c.atom != u) order.push_back({c.atom > u ? c.atom - 1 : c.atom, c.image});
  selection_order.swap(order);
  selected_index.resize(v_real_xyz.size(), false);
  is_selected = false;
  for (bool flag : selected_index) is_selected = is_selected || flag;
  // The picked atom follows the renumbering, or goes with the atom.
  if (picked_atom == static_cast<int>(u))
    ResetPicker();
  else if (picked_atom > static_cast<int>(u))
    --picked_atom;
  RebuildPalette();
}

void CDisplay::DeleteSelection() {
  std::vector<bool> flags = selected_index;
  flags.resize(v_real_xyz.size(), false);
  if (picker.is_atom_selected && picked_atom >= 0 && static_cast<size_t>(picked_atom) < flags.size())
    flags[static_cast<size_t>(picked_atom)] = true;
  if (std::find(flags.begin(), flags.end(), true) == flags.end()) return;
  DeleteAtoms(flags);
  ResetSelected();
  RebuildPalette();
}

void CDisplay::UpdateAtomType(unsigned int u) {
  if (!picker.is_atom_selected || picked_atom < 0) return;
  const unsigned int atom = static_cast<unsigned int>(picked_atom);
  if (!SetElement(atom, u)) return;
  selected_zatom = v_atom_index[atom] + 1;
  selected_symbol = symbol[v_atom_index[atom]];
}
