// The renderer: construction of programs and meshes, the cell box, the scene
// pass with its periodic images, view setters, and the file entry points.
#include "cdisplay.h"

#include <algorithm>
#include <cmath>
#include <limits>  // for the empty bounds of FitView

#include <glm/gtc/matrix_transform.hpp>  // for ortho, rotate, translate
#include <glm/gtc/type_ptr.hpp>          // for value_ptr

#include "elements.h"
#include "image_limits.h"
#include "shaders/arrow.h"
#include "shaders/atom.h"
#include "shaders/bond.h"
#include "shaders/font.h"
#include "shaders/pick.h"

namespace {

// 2 pi in float precision, widened for the ring trigonometry.
const double two_pi_f = static_cast<double>(6.2831854820251465f);

// Deeper subdivision only multiplies vertices (level 8 is already 1.3 million)
// and would overflow the 32-bit vertex count from level 14 on.
const unsigned int max_sphere_level = 8;

void SetUniform(GLuint program, const char* name, const mat4& m) {
  glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, glm::value_ptr(m));
}
void SetUniform(GLuint program, const char* name, const vec3& v) {
  glUniform3f(glGetUniformLocation(program, name), v.x, v.y, v.z);
}
void SetUniform(GLuint program, const char* name, float f) {
  glUniform1f(glGetUniformLocation(program, name), f);
}

// One vertex array with one buffer of vec3 positions as attribute 0.
void UploadMesh(GlVertexArray& vao, GlBuffer& vbo, const std::vector<vec3>& points) {
  glGenVertexArrays(1, vao.replace());
  glBindVertexArray(vao);
  glGenBuffers(1, vbo.replace());
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(vec3)),
               points.data(), GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(vec3), nullptr);
  glEnableVertexAttribArray(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Tube ring: `count` points alternating between z0 (even) and z1 (odd).
std::vector<vec3> Ring(unsigned int count, double radius, float z0, float z1) {
  const double step = two_pi_f / (count - 2);
  std::vector<vec3> ring(count);
  for (unsigned int i = 0; i < count; ++i)
    ring[i] = vec3(static_cast<float>(radius * std::cos(i * step)),
                   static_cast<float>(radius * std::sin(i * step)), i % 2 == 0 ? z0 : z1);
  return ring;
}

vec3 Normalised(const vec3& v) { return v * (1.0f / std::sqrt(glm::dot(v, v))); }

}  // namespace

CDisplay::CDisplay() {
  is_box_visible = false;
  picker.is_picking = false;
  picker.is_atom_selected = false;
  // Labels follow the label content from the start, as the Settings window
  // derives them: symbols are on by default, so labels are too.
  is_show_label = is_show_symbol || is_show_index;
  palette.set_color(0);
  CreateCylinder(20);
  CreateArrow(20);
  CreateSphere(2);
  SetCylinderBuffer();
  SetArrowBuffer();
  SetSphereBuffer();
  AtomShader.SetShader(atom_vs, atom_frag);
  BondShader.SetShader(bond_vs, bond_frag);
  FontShader.SetShader(font_vs, font_frag);
  PickShader.SetShader(pick_vs, pick_frag);
  ArrowShader.SetShader(arrow_vs, arrow_frag);
  LoadFont();
  track.SetRotationMatrix();
  start_rotation = track.last_rotation;
}

// ---- structure files ----

bool CDisplay::ReadFile(std::string d, std::string f) {
  // A failed read changes nothing here, so the old structure stays on screen.
  if (!ReadStructureFile(d, f, input_format)) return false;
  FitImagesToAtoms(*this);
  CreateCube();
  RebuildPalette();
  is_visible = true;
  is_box_visible = is_periodic;
  ResetSelected();
  return true;
}

bool CDisplay::SaveFile(std::string f, bool with_images) {
  return SaveStructureFile(f, f, input_format, with_images);
}

// ---- meshes ----

void CDisplay::CreateSphere(unsigned int res) {
  const unsigned int rows = 1u << std::min(res % 32, max_sphere_level);
  v_sphere.clear();
  v_sphere.reserve(static_cast<size_t>(20) * (rows * rows + 2 * rows));
  const float frows = static_cast<float>(rows);
  for (const triangle& face : icosahedron) {
    const vec3& k0 = face.pt[0];
    const vec3& k1 = face.pt[1];
    const vec3& k2 = face.pt[2];
    for (unsigned int i = 0; i < rows; ++i) {
      const float near_t = i / frows;
      const float far_t = (i + 1) / frows;
      const vec3 p0 = k1 + (k0 - k1) * near_t;
      const vec3 q0 = k1 + (k2 - k1) * near_t;
      const vec3 p1 = k1 + (k0 - k1) * far_t;
      const vec3 q1 = k1 + (k2 - k1) * far_t;
      for (unsigned int k = 0; k <= i + 1; ++k) {
        v_sphere.push_back(Normalised(p1 + (q1 - p1) * (k / static_cast<float>(i + 1))));
        if (k <= i) {
          const vec3 n = i == 0 ? p0 : p0 + (q0 - p0) * (k / static_cast<float>(i));
          v_sphere.push_back(Normalised(n));
        }
      }
    }
  }
  nvtx = static_cast<GLint>(v_sphere.size());
}

void CDisplay::CreateCylinder(unsigned int res) {
  const unsigned int count = std::max(res, 20u);
  cylinder_vertex = static_cast<GLint>(count);
  v_cylinder = Ring(count, 1.0, -1.0f, 1.0f);
}

void CDisplay::CreateArrow(unsigned int res) {
  const unsigned int count = std::max(res, 20u);
  arrow_vertex = static_cast<GLint>(count);
  v_arrow = Ring(count, 1.0, 0.0f, 1.0f);
  v_cone = Ring(count, 2.0, 1.0f, 1.0f);
  v_cone[0] = vec3(0.0f, 0.0f, 1.2f);
}

void CDisplay::SetSphereBuffer() { UploadMesh(VAOM, VBOM, v_sphere); }
void CDisplay::SetCylinderBuffer() { UploadMesh(VAOB, VBOB, v_cylinder); }
void CDisplay::SetArrowBuffer() {
  UploadMesh(VAOA, VBOA, v_arrow);
  UploadMesh(VAOT, VBOT, v_cone);
}

void CDisplay::CreateCube() {
  v_supercell.resize(16);
  for (int k = 0; k < 16; ++k) {
    const dvec3 c(cube_strip2[k]);
    v_supercell[k] = vec3(c.x * m_cell_box[0] + c.y * m_cell_box[1] + c.z * m_cell_box[2]);
  }
  // UploadMesh releases the previous box's objects before making new ones.
  UploadMesh(VAOC, VBOC, v_supercell);
}

void CDisplay::DeleteCube() {
  VAOC.reset();
  VBOC.reset();
}
void CDisplay::DeleteCylinder() {
  VAOB.reset();
  VBOB.reset();
}
void CDisplay::DeleteArrow() {
  VAOA.reset();
  VBOA.reset();
  VAOT.reset();
  VBOT.reset();
}
void CDisplay::DeleteSphere() {
  VAOM.reset();
  VBOM.reset();
}

void CDisplay::DeleteAllResources() {
  DeleteCube();
  DeleteCylinder();
  DeleteArrow();
  DeleteSphere();
  VAOF.reset();
  VBOF.reset();
  for (auto& entry : Characters) entry.second.TextureID.reset();
  AtomShader.Program.reset();
  BondShader.Program.reset();
  FontShader.Program.reset();
  PickShader.Program.reset();
  ArrowShader.Program.reset();
}

// ---- view setters ----

void CDisplay::SetZoom(float f) {
  view_zoom += f;
  // Written so that a NaN step also lands on the floor.
  if (!(static_cast<double>(view_zoom) >= 0.1)) view_zoom = 0.1f;
}

void CDisplay::ResetScene() {
  view_zoom = 1.0f;
  view_offset = vec2(0.0f);
  ResetAxes();
}

void CDisplay::OrientToStructure() {
  const size_t atoms = DrawableAtoms();
  start_rotation = PrincipalAxesRotation(
      std::vector<vec3>(v_float_raw_xyz.begin(), v_float_raw_xyz.begin() + static_cast<std::ptrdiff_t>(atoms)));
  ResetView();
}

void CDisplay::ResetView() {
  track.SetRotation(start_rotation);
  ResetZoomAndPan();
}

void CDisplay::ResetZoomAndPan() {
  view_zoom = 1.0f;
  view_offset = vec2(0.0f);
  // Zoom 1 frames the cell itself; repeated cells need the fit.
  if (m_pbc[0][1] - m_pbc[0][0] > 1 || m_pbc[1][1] - m_pbc[1][0] > 1 || m_pbc[2][1] - m_pbc[2][0] > 1) FitView();
}

void CDisplay::FitView() {
  // The fit depends on the window's shape; before the first frame it waits
  // for DrawScene to know it.
  if (view_width <= 0 || view_height <= 0) {
    is_fit_pending = true;
    return;
  }
  is_fit_pending = false;
  const float base = std::max({v_box_size.x, v_box_size.y, v_box_size.z});
  if (!(base > 0.0f) || !std::isfinite(base)) return;  // nothing drawn

  // Screen-plane bounds of what is drawn in the current orientation. The
  // camera only moves along z, so the model rotation alone places x and y;
  // and a rotation is linear, so every image's atoms span the atoms' bounds
  // shifted by the offsets' bounds.
  const glm::mat3 turn(track.Model);
  const float big = std::numeric_limits<float>::max();
  vec2 lo(big), hi(-big);
  const size_t atoms = DrawableAtoms();
  for (size_t n = 0; n < atoms; ++n) {
    const unsigned int e = v_atom_index[n];
    if (e >= periodic_table_atoms) continue;
    const vec3 p = turn * v_float_raw_xyz[n];
    const float r = std::abs(atom_rgbs[e].w * atom_scale);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(r)) continue;
    lo = glm::min(lo, vec2(p) - r);
    hi = glm::max(hi, vec2(p) + r);
  }
  if (lo.x > hi.x) {  // no atom to fit: the plain view
    view_zoom = 1.0f;
    view_offset = vec2(0.0f);
    return;
  }
  vec2 off_lo(big), off_hi(-big);
  for (const vec3& off : ImageOffsets()) {
    const vec2 q(turn * off);
    off_lo = glm::min(off_lo, q);
    off_hi = glm::max(off_hi, q);
  }
  if (off_lo.x <= off_hi.x && std::isfinite(off_lo.x + off_lo.y + off_hi.x + off_hi.y)) {
    lo += off_lo;
    hi += off_hi;
  }
  if (is_box_visible)
    for (const vec3& corner : v_supercell) {
      const vec2 q(turn * corner);
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
      lo = glm::min(lo, q);
      hi = glm::max(hi, q);
    }

  // A little room around the edges; a single point still gets some width.
  const vec2 centre = 0.5f * (lo + hi);
  const vec2 half = glm::max(0.5f * (hi - lo) * 1.08f, vec2(0.05f * base));
  // DrawScene: the longer side spans +-A, the shorter +-A q, and the pan
  // along the shorter side is scaled by q as well.
  const float w = static_cast<float>(view_width), h = static_cast<float>(view_height);
  float A;
  if (w <= h) {
    const float q = w / h;
    A = std::max(half.x / q, half.y);
    view_offset = vec2(-centre.x / q, -centre.y);
  } else {
    const float q = h / w;
    A = std::max(half.x, half.y / q);
    view_offset = vec2(-centre.x, -centre.y / q);
  }
  view_zoom = A / base;
  if (!std::isfinite(view_zoom) || !std::isfinite(view_offset.x) || !std::isfinite(view_offset.y)) {
    view_zoom = 1.0f;
    view_offset = vec2(0.0f);
  }
}

void CDisplay::SetAxisView(int axis) { track.SetRotation(AxisViewRotation(axis)); }

// ---- scene ----

size_t CDisplay::DrawableAtoms() const {
  return std::min({v_real_xyz.size(), v_float_raw_xyz.size(), v_atom_index.size()});
}

std::vector<vec3> CDisplay::ImageOffsets() const {
  const vec3 a(m_cell_box[0]), b(m_cell_box[1]), c(m_cell_box[2]);
  std::vector<vec3> offsets;
  for (int i = m_pbc[0][0]; i < m_pbc[0][1]; ++i)
    for (int j = m_pbc[1][0]; j < m_pbc[1][1]; ++j)
      for (int k = m_pbc[2][0]; k < m_pbc[2][1]; ++k)
        offsets.push_back(static_cast<float>(i) * a + static_cast<float>(j) * b +
                          static_cast<float>(k) * c);
  return offsets;
}

float CDisplay::SceneDepth() const {
  // The camera sits 4 units out (CTrack::View); the scene reaches from the
  // origin at most half the padded atom box plus the farthest image.
  float reach = 0.5f * glm::length(v_box_size);
  float farthest = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float a = std::abs(static_cast<float>(m_pbc[k][0])), b = std::abs(static_cast<float>(m_pbc[k][1] - 1));
    farthest += std::max(a, b) * glm::length(vec3(m_cell_box[k]));
  }
  reach += farthest + 0.5f * glm::length(vec3(m_cell_box[0] + m_cell_box[1] + m_cell_box[2]));
  const float depth = 4.0f + reach + 1.0f;
  return std::isfinite(depth) ? depth : 0.0f;
}

vec3 CDisplay::AtomColor(unsigned int n, bool picking) const {
  if (picking) return palette.get_index(n);
  // The picked atom orange, the other selected atoms pink.
  if (picker.is_atom_selected && static_cast<int>(n) == picked_atom) return vec3(1.5f, 0.75f, 0.45f);
  const bool sel = n < selected_index.size() && selected_index[n];
  if (!sel) return vec3(atom_rgbs[v_atom_index[n]]);
  return vec3(1.0f, 0.5f, 0.5f);
}

void CDisplay::DrawScene(int w, int h) {
  // A minimised window has an empty framebuffer; there is nothing to map the
  // scene into, so the frame is skipped.
  if (w <= 0 || h <= 0) return;
  view_width = w;
  view_height = h;
  if (is_fit_pending) FitView();
  const float A = std::max({v_box_size.x, v_box_size.y, v_box_size.z}) * view_zoom;
  if (!(A > 0.0f) || !std::isfinite(A)) return;
  target_width = A;
  fix_side = A / 20.0f;
  track.SetViewSize(w, h);

  const float ox = view_offset.x, oy = view_offset.y;
  // Deep enough for every image whatever the zoom: zoomed far out, 10 A
  // alone would clip the structure away in depth.
  const float depth = std::max(10.0f * A, SceneDepth());
  const float znear = -depth, zfar = depth;
  if (w <= h) {
    const float q = static_cast<float>(w) / static_cast<float>(h);
    Projection = glm::ortho((-A - ox) * q, (A - ox) * q, -A - oy, A - oy, znear, zfar);
    FixView = glm::ortho(-A * q, A * q, -A, A, znear, zfar);
  } else {
    const float q = static_cast<float>(h) / static_cast<float>(w);
    Projection = glm::ortho(-A - ox, A - ox, (-A - oy) * q, (A - oy) * q, znear, zfar);
    FixView = glm::ortho(-A, A, -A * q, A * q, znear, zfar);
  }

  if (picker.is_picking) {
    glUseProgram(PickShader.Program);
    DrawAtoms(PickShader.Program, true);
  }
  // The box lines are drawn flat: lit like a sphere, whose normal is the
  // vertex direction, most of their length came out nearly black.
  if (is_box_visible) {
    glUseProgram(PickShader.Program);
    DrawBox(PickShader.Program);
  }
  glUseProgram(AtomShader.Program);
  DrawAtoms(AtomShader.Program, picker.is_picking);
  glUseProgram(BondShader.Program);
  if (is_bond_eval && is_show_bond) DrawBonds(BondShader.Program);
  if (is_show_label) {
    glUseProgram(FontShader.Program);
    RenderText();
  }
  glUseProgram(ArrowShader.Program);
  ShowAxes(ArrowShader.Program);
  glBindVertexArray(0);
}

void CDisplay::DrawAtoms(GLuint Program, bool b) {
  glBindVertexArray(VAOM);
  SetUniform(Program, "M", track.Model);
  SetUniform(Program, "V", track.View);
  if (b) {
    // Index colours go onto white, which decodes to "no atom".
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  const GLint mvp_loc = glGetUniformLocation(Program, "MVP");
  const GLint s_loc = glGetUniformLocation(Program, "S");
  const GLint c_loc = glGetUniformLocation(Program, "C");
  const mat4 scene = Projection * track.View * track.Model;
  const size_t atoms = DrawableAtoms();
  for (const vec3& off : ImageOffsets()) {
    const mat4 image = glm::translate(scene, off);
    for (size_t n = 0; n < atoms; ++n) {
      const unsigned int e = v_atom_index[n];
      if (e >= periodic_table_atoms) continue;
      mvp = glm::translate(image, v_float_raw_xyz[n]);
      glUniformMatrix4fv(mvp_loc, 1, GL_FALSE, glm::value_ptr(mvp));
      glUniform1f(s_loc, atom_rgbs[e].w * atom_scale);
      const vec3 c = AtomColor(static_cast<unsigned int>(n), b);
      glUniform3f(c_loc, c.x, c.y, c.z);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, nvtx);
    }
  }
  if (b) {
    ProcessPicking(true);
    glClearColor(CColor.r, CColor.g, CColor.b, CColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    picker.is_picking = false;
  }
}

void CDisplay::DrawBonds(GLuint Program) {
  if (!is_bond_eval || !is_show_bond) return;
  glBindVertexArray(0);
  glBindVertexArray(VAOB);
  SetUniform(Program, "V", track.View);
  const GLint mvp_loc = glGetUniformLocation(Program, "MVP");
  const GLint m_loc = glGetUniformLocation(Program, "M");
  const GLint s_loc = glGetUniformLocation(Program, "S");
  SetUniform(Program, "C", vec3(0.9f, 0.9f, 0.9f));
  const mat4 scene = Projection * track.View * track.Model;
  const size_t bonds = std::min({static_cast<size_t>(i_number_of_bonds), v_bond_position_xyz.size(),
                                 m_bond_ang.size(), v_bond_length.size()});
  for (const vec3& off : ImageOffsets()) {
    for (size_t n = 0; n < bonds; ++n) {
      const mat4 R =
          glm::rotate(glm::mat4(1.0f), m_bond_ang[n].x, vec3(0.0f, 0.0f, 1.0f)) *
          glm::rotate(glm::mat4(1.0f), m_bond_ang[n].y, vec3(0.0f, 1.0f, 0.0f));
      const mat4 M = track.Model * R;
      glUniformMatrix4fv(m_loc, 1, GL_FALSE, glm::value_ptr(M));
      mvp = glm::translate(scene, off + v_bond_position_xyz[n]) * R;
      glUniformMatrix4fv(mvp_loc, 1, GL_FALSE, glm::value_ptr(mvp));
      glUniform3f(s_loc, 0.1f, 0.1f, 0.5f * v_bond_length[n]);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, cylinder_vertex);
    }
  }
}

void CDisplay::DrawBox(GLuint Program) {
  if (VAOC == 0) return;  // no structure loaded yet
  mvp = Projection * track.Model;
  SetUniform(Program, "MVP", mvp);
  SetUniform(Program, "M", track.Model);
  SetUniform(Program, "V", track.View);
  SetUniform(Program, "S", 1.0f);
  glBindVertexArray(VAOC);
  SetUniform(Program, "C", vec3(1.0f, 0.0f, 0.0f));
  glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(v_supercell.size()));
}

// ---- selection state the scene depends on ----

void CDisplay::RebuildPalette() {
  const size_t atoms = v_real_xyz.size();
  palette.zmin = 0.0;
  palette._lvls = static_cast<unsigned int>(atoms);
  palette.zmax = static_cast<double>(atoms);
  palette.update_palette_index();
}

