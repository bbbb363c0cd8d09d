// Drawing the bonds across the cell faces. Each such bond joins an atom to an
// image of another; it is drawn from each end as a half that stops at the
// face of the cell its atom lies in, or, when the image at the other end is
// drawn too, once as a whole.
#include "cdisplay.h"

#include <algorithm>
#include <new>  // for bad_alloc

#include "cell_face.h"
#include "elements.h"

namespace {

// End code of a piece that stops at a cell face rather than at an atom.
constexpr float face_end = 1000.0f;

}  // namespace

std::vector<vec4> CDisplay::BondPiecesAcrossCell() const {
  std::vector<vec4> ends;
  const size_t atoms = DrawableAtoms();
  if (m_wrap_bonds.empty() || m_wrap_shifts.size() != m_wrap_bonds.size()) return ends;
  const dmat3 to_fraction = glm::inverse(m_cell_box);
  const tvec3 first(m_pbc[0][0], m_pbc[1][0], m_pbc[2][0]), bound(m_pbc[0][1], m_pbc[1][1], m_pbc[2][1]);
  auto drawn = [&](const tvec3& o) {
    return o.x >= first.x && o.y >= first.y && o.z >= first.z && o.x < bound.x && o.y < bound.y && o.z < bound.z;
  };
  for (size_t b = 0; b < m_wrap_bonds.size(); ++b) {
    const unsigned int x = m_wrap_bonds[b].x, y = m_wrap_bonds[b].y;
    if (x >= atoms || y >= atoms) continue;
    const tvec3 s = m_wrap_shifts[b];
    const vec3 shift(m_cell_box * dvec3(s));
    const dvec3 fx = to_fraction * v_real_xyz[x], fy = to_fraction * v_real_xyz[y];
    // Each half in the cell its own atom lies in.
    const float tx = static_cast<float>(StayInCell(fx, fy + dvec3(s)));
    const float ty = static_cast<float>(StayInCell(fy, fx - dvec3(s)));
    const vec3 px = DrawPosition(x), py = DrawPosition(y);
    const float ex = static_cast<float>(v_atom_index[x]), ey = static_cast<float>(v_atom_index[y]);
    for (int i = first.x; i < bound.x; ++i)
      for (int j = first.y; j < bound.y; ++j)
        for (int k = first.z; k < bound.z; ++k) {
          const tvec3 o(i, j, k);
          const vec3 offset(m_cell_box * dvec3(o));
          if (drawn(o + s)) {
            // Whole, once: from x in this image to y in the image s away.
            ends.push_back(vec4(px + offset, ex));
            ends.push_back(vec4(py + shift + offset, ey));
          } else {
            ends.push_back(vec4(px + offset, ex));
            ends.push_back(vec4(px + offset + tx * (py + shift - px), face_end));
          }
          if (!drawn(o - s)) {
            ends.push_back(vec4(py + offset, ey));
            ends.push_back(vec4(py + offset + ty * (px - shift - py), face_end));
          }
        }
  }
  return ends;
}

void CDisplay::ShowBondsAcrossCell(bool on) {
  is_bond_wrap = on;
  SearchBondsAcrossCell();
  ++u_generation;
}

void CDisplay::DrawBondsAcrossCell(GLuint Program) {
  if (m_wrap_bonds.empty() || drawn_counts.images == 0) {
    drawn_counts.wrap_pieces = 0;
    return;
  }
  // Made again when the atoms, the bonds, the images or the cell change.
  std::vector<double> key = {static_cast<double>(u_generation), static_cast<double>(m_wrap_bonds.size())};
  for (int k = 0; k < 3; ++k) {
    key.push_back(m_pbc[k][0]);
    key.push_back(m_pbc[k][1]);
    for (int i = 0; i < 3; ++i) key.push_back(m_cell_box[k][i]);
  }
  if (key != wrap_key) {
    wrap_key = key;
    drawn_counts.wrap_pieces = 0;
    try {
      const std::vector<vec4> ends = BondPiecesAcrossCell();
      if (ReplaceTextureBuffer(wrap_buffer, wrap_texture, GL_RGBA32F, ends.data(), ends.size() * sizeof(vec4)))
        drawn_counts.wrap_pieces = ends.size() / 2;
    } catch (const std::bad_alloc&) {
      drawn_counts.wrap_pieces = 0;
    }
  }
  if (drawn_counts.wrap_pieces == 0) return;
  // The bond program reading the ends from the pieces.
  SetBondUniforms(Program);
  const GLint ends_unit = 4;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(ends_unit));
  glBindTexture(GL_TEXTURE_BUFFER, wrap_texture);
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(glGetUniformLocation(Program, "Ends"), ends_unit);
  glUniform1i(glGetUniformLocation(Program, "Explicit"), 1);
  glUniform1i(glGetUniformLocation(Program, "Listed"), 0);
  DrawInstances(Program, drawn_counts.wrap_pieces);
  glUniform1i(glGetUniformLocation(Program, "Explicit"), 0);
}
