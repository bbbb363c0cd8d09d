// The renderer: construction of programs and meshes, the cell box, the GPU
// buffers of atoms, bonds and images, the scene pass, view setters, and the
// file entry points.
#include "cdisplay.h"

#include <malloc.h>  // for mallopt

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>     // for memcpy
#include <functional>  // for hash
#include <new>         // for bad_alloc
#include <string>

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

// A software rasteriser bins every triangle of a frame before it draws
// them, some hundreds of bytes each: hundreds of megabytes for the bonds of
// a large block. There the chunks are paced: each is flushed as soon as it
// is binned, so that the rasteriser draws it while the next ones are
// binned, and the chunks before it are waited for so that no more than
// `chunks_binned` are binned at once. A GPU keeps its queue.
bool PacesChunks() {
  static const bool software = [] {
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string renderer = name != nullptr ? name : "";
    return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
           renderer.find("SWR") != std::string::npos;
  }();
  return software;
}

// Copies (atoms or bonds of one image) per draw call. Paced, four chunks of
// 4096 copies bin some ten megabytes, as two of 8192 would; these let the
// rasteriser start sooner on a frame's last draws, and still smaller ones
// cost more in flushes than they gain.
size_t DrawChunk() { return PacesChunks() ? size_t(1) << 12 : size_t(1) << 15; }
constexpr size_t chunks_binned = 4;

// Texture units of the scene's buffer textures.
const GLint atoms_unit = 0, images_unit = 1, bonds_unit = 2, list_unit = 3;

void SetUniform(GLuint program, const char* name, const mat4& m) {
  glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, glm::value_ptr(m));
}
void SetUniform(GLuint program, const char* name, const vec3& v) {
  glUniform3f(glGetUniformLocation(program, name), v.x, v.y, v.z);
}
void SetUniform(GLuint program, const char* name, const vec4& v) {
  glUniform4fv(glGetUniformLocation(program, name), 1, glm::value_ptr(v));
}
void SetUniform(GLuint program, const char* name, float f) { glUniform1f(glGetUniformLocation(program, name), f); }

// One vertex array with one buffer of vec3 positions as attribute 0.
void UploadMesh(GlVertexArray& vao, GlBuffer& vbo, const std::vector<vec3>& points) {
  glGenVertexArrays(1, vao.replace());
  glBindVertexArray(vao);
  glGenBuffers(1, vbo.replace());
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(vec3)), points.data(), GL_STATIC_DRAW);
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
    ring[i] = vec3(static_cast<float>(radius * std::cos(i * step)), static_cast<float>(radius * std::sin(i * step)),
                   i % 2 == 0 ? z0 : z1);
  return ring;
}

// Points the program's copy list at `list`, or tells it to draw every copy.
// The list's sampler always gets its own unit: left at unit 0 it would share
// it with the float atom buffer, and a draw with two sampler types on one
// unit fails.
void BindList(GLuint program, const GlTexture* list) {
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(list_unit));
  glBindTexture(GL_TEXTURE_BUFFER, list != nullptr ? static_cast<GLuint>(*list) : 0u);
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(glGetUniformLocation(program, "Visible"), list_unit);
  glUniform1i(glGetUniformLocation(program, "Listed"), list != nullptr ? 1 : 0);
}

GLint MaxTexels() {
  GLint texels = 0;
  glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &texels);
  return texels;
}

// The driver allocates and frees large vertex buffers for every draw; glibc
// would hand each back to the system and fault it in again the next frame,
// which costs about half of a frame of a large structure. Freed memory up to
// a bound is kept for reuse instead.
void KeepFreedMemory() {
  static const bool once = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    return true;
  }();
  (void)once;
}

}  // namespace

bool FillBoundBuffer(size_t bytes, const std::function<void(void*)>& fill) {
  if (bytes == 0) return true;
  void* out = glMapBufferRange(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(bytes),
                               GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  if (out == nullptr) return false;
  fill(out);
  return glUnmapBuffer(GL_TEXTURE_BUFFER) == GL_TRUE;
}

bool ReplaceTextureBuffer(GlBuffer& buffer, GlTexture& texture, GLenum format, size_t bytes,
                          const std::function<void(void*)>& fill) {
  while (glGetError() != GL_NO_ERROR) {
  }
  GlBuffer fresh;
  glGenBuffers(1, fresh.replace());
  glBindBuffer(GL_TEXTURE_BUFFER, fresh);
  // Never empty: a buffer texture over no storage is incomplete.
  glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(std::max<size_t>(bytes, 16)), nullptr, GL_STATIC_DRAW);
  const bool filled = glGetError() == GL_NO_ERROR && FillBoundBuffer(bytes, fill);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  if (!filled || glGetError() != GL_NO_ERROR) return false;
  buffer = std::move(fresh);
  if (texture == 0) glGenTextures(1, texture.replace());
  glBindTexture(GL_TEXTURE_BUFFER, texture);
  glTexBuffer(GL_TEXTURE_BUFFER, format, buffer);
  glBindTexture(GL_TEXTURE_BUFFER, 0);
  return true;
}

bool ReplaceTextureBuffer(GlBuffer& buffer, GlTexture& texture, GLenum format, const void* data, size_t bytes) {
  return ReplaceTextureBuffer(buffer, texture, format, bytes, [&](void* out) { std::memcpy(out, data, bytes); });
}

CDisplay::CDisplay() {
  KeepFreedMemory();
  is_box_visible = false;
  picker.is_picking = false;
  // Labels follow the label content from the start, as the Settings window
  // derives them: symbols are on by default, so labels are too.
  is_show_label = is_show_symbol || is_show_index;
  palette.set_color(0);
  CreateArrow(20);
  SetArrowBuffer();
  // Atoms and bonds take every vertex from buffer textures: their vertex
  // arrays have no attributes, only the index list that makes each copy's
  // four corners two triangles (the driver shades a shared corner once).
  const size_t chunk = DrawChunk();
  std::vector<GLuint> corners(6 * chunk);
  for (size_t q = 0; q < chunk; ++q) {
    const GLuint v = static_cast<GLuint>(4 * q);
    const GLuint quad[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
    std::copy(quad, quad + 6, corners.begin() + static_cast<std::ptrdiff_t>(6 * q));
  }
  glGenBuffers(1, quad_corners.replace());
  glBindBuffer(GL_ARRAY_BUFFER, quad_corners);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(GLuint)), corners.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  for (GlVertexArray* vao : {&VAOM, &VAOB}) {
    glGenVertexArrays(1, vao->replace());
    glBindVertexArray(*vao);  // a name becomes a vertex array when first bound
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quad_corners);
  }
  glBindVertexArray(0);
  AtomShader.SetShader(atom_vs, atom_frag.c_str());
  BondShader.SetShader(bond_vs, bond_frag.c_str());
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
  return true;
}

// Save writes the structure in its own format, whatever Input Format shows.
bool CDisplay::SaveFile(std::string f, bool with_images) {
  return SaveStructureFile(f, f, FileFormat::automatic, with_images);
}

// ---- meshes ----

void CDisplay::CreateArrow(unsigned int res) {
  const unsigned int count = std::max(res, 20u);
  arrow_vertex = static_cast<GLint>(count);
  v_arrow = Ring(count, 1.0, 0.0f, 1.0f);
  v_cone = Ring(count, 2.0, 1.0f, 1.0f);
  v_cone[0] = vec3(0.0f, 0.0f, 1.2f);
}

void CDisplay::SetArrowBuffer() {
  UploadMesh(VAOA, VBOA, v_arrow);
  UploadMesh(VAOT, VBOT, v_cone);
}

void CDisplay::CreateCube() {
  box_offset = vec3(BoxOrigin()) - draw_shift;
  v_supercell = BoxStrip(*this);
  // UploadMesh releases the previous box's objects before making new ones.
  UploadMesh(VAOC, VBOC, v_supercell);
}

void CDisplay::FollowBoxOrigin() {
  if (VAOC != 0 && vec3(BoxOrigin()) - draw_shift != box_offset) CreateCube();
}

void CDisplay::DeleteCube() {
  VAOC.reset();
  VBOC.reset();
}
void CDisplay::DeleteArrow() {
  VAOA.reset();
  VBOA.reset();
  VAOT.reset();
  VBOT.reset();
}

void CDisplay::DeleteAllResources() {
  // A program still current would only be flagged for deletion.
  glUseProgram(0);
  DeleteCube();
  DeleteArrow();
  for (GlVertexArray* a : {&VAOM, &VAOB, &labels.VAOF}) a->reset();
  for (GlBuffer* b : {&VBOM, &VBOB, &image_buffer, &labels.VBOF, &quad_corners}) b->reset();
  for (GlTexture* t : {&atom_texture, &bond_texture, &image_texture, &labels.glyph_atlas}) t->reset();
  ReleaseBonds();
  ForgetChunks(true);
  drawn_counts = DrawnCounts{};
  wrap_buffer.reset();
  wrap_texture.reset();
  wrap_key.clear();
  for (VisibleListing::Band& band : listing.bands) {
    band.atoms.Reset();
    band.bonds.Reset();
  }
  listing.pick.Reset();
  listing.listed_atoms = listing.listed_bonds = 0;
  atoms_listable = false;
  image_offsets.clear();
  listing.key.clear();
  labels.vertices = 0;
  // Nothing uploaded any more: a later frame would upload everything again.
  atoms_generation = bonds_generation = ~0ull;
  images_key.clear();
  labels.key.clear();
  AtomShader.Program.reset();
  BondShader.Program.reset();
  FontShader.Program.reset();
  PickShader.Program.reset();
  ArrowShader.Program.reset();
  traced.Release();
  is_traced_frame = false;
}

// ---- the ray tracer's scene ----

SceneView CDisplay::CurrentSceneView() const {
  SceneView v;
  v.atom_scale = atom_scale;
  v.show_bonds = is_show_bond;
  v.show_box = is_box_visible;
  return v;
}

std::vector<double> CDisplay::SceneKey() const {
  std::vector<double> key = {static_cast<double>(u_generation),
                             static_cast<double>(DrawableAtoms()),
                             static_cast<double>(i_number_of_bonds),
                             static_cast<double>(m_wrap_bonds.size()),
                             atom_scale,
                             is_show_bond ? 1.0 : 0.0,
                             is_bond_eval ? 1.0 : 0.0,
                             is_box_visible ? 1.0 : 0.0,
                             is_all_altlocs ? 1.0 : 0.0};
  for (int k = 0; k < 3; ++k) {
    key.push_back(m_pbc[k][0]);
    key.push_back(m_pbc[k][1]);
    for (int i = 0; i < 3; ++i) key.push_back(m_cell_box[k][i]);
    key.push_back(draw_shift[k]);
    key.push_back(BoxOrigin()[k]);
  }
  return key;
}

std::vector<double> CDisplay::ColourKey() const {
  return {static_cast<double>(selection.Key()), static_cast<double>(selection.Picked()),
          static_cast<double>(u_generation)};
}

size_t CDisplay::CopiesDrawn() const {
  const size_t images = static_cast<size_t>(std::max(m_pbc[0][1] - m_pbc[0][0], 0)) *
                        static_cast<size_t>(std::max(m_pbc[1][1] - m_pbc[1][0], 0)) *
                        static_cast<size_t>(std::max(m_pbc[2][1] - m_pbc[2][0], 0));
  const size_t bonds = is_bond_eval && is_show_bond ? std::min<size_t>(i_number_of_bonds, m_bond_indices.size()) : 0;
  return (DrawableAtoms() + bonds) * images;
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
  // The positions are worked out one at a time, not copied.
  start_rotation = PrincipalAxesRotation(DrawableAtoms(), [this](size_t n) { return DrawPosition(n); });
  ResetView();
}

void CDisplay::ResetView() {
  track.SetRotation(start_rotation);
  ResetZoomAndPan();
}

void CDisplay::ResetZoomAndPan() {
  view_zoom = 1.0f;
  view_offset = vec2(0.0f);
  // Zoom 1 frames the cell itself; repeated cells need the fit, and so does
  // a structure whose turn reaches past the window at zoom 1 (a cube seen
  // along a diagonal is taller than a wide window).
  const bool repeated = m_pbc[0][1] - m_pbc[0][0] > 1 || m_pbc[1][1] - m_pbc[1][0] > 1 || m_pbc[2][1] - m_pbc[2][0] > 1;
  FitView(!repeated);
}

void CDisplay::FitView(bool out_only) {
  // The fit depends on the window's shape; before the first frame it waits
  // for DrawScene to know it.
  if (view_width <= 0 || view_height <= 0) {
    is_fit_pending = true;
    is_fit_out_only = out_only;
    return;
  }
  is_fit_pending = false;
  FollowBoxOrigin();
  static const std::vector<vec3> no_box;
  FitZoomAndPan(*this, glm::mat3(track.Model), atom_scale, is_box_visible ? v_supercell : no_box, view_width,
                view_height, out_only, view_zoom, view_offset);
}

void CDisplay::SetAxisView(int axis) { track.SetRotation(AxisViewRotation(axis)); }

// ---- scene ----

size_t CDisplay::DrawableAtoms() const { return std::min(v_real_xyz.size(), v_atom_index.size()); }

std::vector<vec3> CDisplay::ImageOffsets() const { return ::ImageOffsets(*this); }

bool CDisplay::UploadAtoms(size_t atoms) {
  // One texel per atom: its drawing position, and its element with the
  // selection state above it (1 selected, 2 picked); -1 for an atom of no
  // known element or of a conformation not shown, which is not drawn (nor
  // picked, nor bonded by the bond program). Written straight into the buffer.
  const int picked = selection.Picked();
  const std::vector<unsigned int>& drawn = DrawnIndex();
  auto fill = [&](void* out) {
    vec4* texels = static_cast<vec4*>(out);
    for (size_t n = 0; n < atoms; ++n) {
      const unsigned int e = drawn[n];
      float code = -1.0f;
      if (e < periodic_table_atoms) {
        const int state = static_cast<int>(n) == picked ? 2 : selection.Contains(n) ? 1 : 0;
        code = static_cast<float>(static_cast<int>(e) + 128 * state);
      }
      texels[n] = vec4(DrawPosition(n), code);
    }
  };
  const size_t bytes = atoms * sizeof(vec4);
  if (atoms > 0 && atoms == drawn_counts.atoms && VBOM != 0) {
    // As many atoms as the buffer holds (the selection changed, an atom
    // moved): the texels go into that buffer, so that the driver never
    // holds the old and the new ones at once. A refused mapping changes
    // nothing, as a refused new buffer does.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindBuffer(GL_TEXTURE_BUFFER, VBOM);
    const bool filled = FillBoundBuffer(bytes, fill);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    if (!filled || glGetError() != GL_NO_ERROR) return false;
  } else if (!ReplaceTextureBuffer(VBOM, atom_texture, GL_RGBA32F, bytes, fill)) {
    return false;
  }
  atoms_listable = true;
  ++uploads;
  return true;
}

bool CDisplay::UploadBonds() {
  if (bonds_uploaded) return true;
  // Tried once per change of the bonds: a refusal would only be repeated.
  if (bond_upload_tried || drawn_counts.bonds > m_bond_indices.size()) return false;
  bond_upload_tried = true;
  // The pairs are written straight into the new buffer from the list.
  const size_t count = drawn_counts.bonds;
  bonds_uploaded = ReplaceTextureBuffer(VBOB, bond_texture, GL_RG32UI, count * 2 * sizeof(GLuint), [&](void* out) {
    GLuint* pair = static_cast<GLuint*>(out);
    size_t k = 0;
    m_bond_indices.ForEach([&](uint32_t first, uint32_t second) {
      if (k++ >= count) return;
      *pair++ = first;
      *pair++ = second;
    });
  });
  return bonds_uploaded;
}

void CDisplay::ReleaseBonds() {
  VBOB.reset();
  bond_texture.reset();
  bonds_uploaded = bond_upload_tried = false;
}

bool CDisplay::UploadImages() {
  std::vector<vec4> texels;
  std::vector<vec3> offsets;
  try {
    offsets = ImageOffsets();
    for (const vec3& off : offsets) texels.push_back(vec4(off, 0.0f));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!ReplaceTextureBuffer(image_buffer, image_texture, GL_RGBA32F, texels.data(), texels.size() * sizeof(vec4)))
    return false;
  image_offsets = std::move(offsets);
  ++uploads;
  return true;
}

void CDisplay::UpdateSceneBuffers() {
  const size_t limit = static_cast<size_t>(std::max(MaxTexels(), 0));
  const size_t atoms = DrawableAtoms();
  const size_t selection_key = selection.Key();
  auto refuse = [&](const char* what, size_t count) {
    gpu_note = "Too many " + std::string(what) + " to draw (" + std::to_string(count) + "; the GPU takes " +
               std::to_string(limit) + "): the picture shows what was there before.";
  };
  auto out_of_memory = [&](const char* what) {
    gpu_note = "Out of GPU memory for the " + std::string(what) + ": the picture shows what was there before.";
  };
  // Each change is tried once; a failure keeps the old buffers, and with
  // them the previous picture, until the next change.
  if (atoms_generation != u_generation || atoms_count != atoms || atoms_selection != selection_key) {
    if (atoms_generation != u_generation || atoms_count != atoms) ++shapes;  // not a selection alone
    atoms_generation = u_generation;
    atoms_count = atoms;
    atoms_selection = selection_key;
    // Until the buffer holds these atoms, the lists are not made from the model.
    atoms_listable = false;
    if (atoms > limit)
      refuse("atoms", atoms);
    else if (UploadAtoms(atoms)) {
      drawn_counts.atoms = atoms;
      gpu_note.clear();
    } else
      out_of_memory("atoms");
  }
  if (bonds_generation != u_generation) {
    // The bonds are listed from the model's own pairs; the GPU gets the
    // pairs themselves only for a frame that draws every copy (DrawBonds),
    // and what it holds now is stale.
    ++shapes;
    ++uploads;
    bonds_generation = u_generation;
    ReleaseBonds();
    bond_note.clear();
    const size_t bonds = std::min<size_t>(i_number_of_bonds, m_bond_indices.size());
    drawn_counts.bonds = bonds <= limit ? bonds : 0;
    if (bonds > limit)
      bond_note = "Too many bonds to draw (" + std::to_string(bonds) + "; the GPU takes " + std::to_string(limit) +
                  "): they are not drawn.";
  }
  std::vector<float> key;
  for (int k = 0; k < 3; ++k) {
    key.push_back(static_cast<float>(m_pbc[k][0]));
    key.push_back(static_cast<float>(m_pbc[k][1]));
    for (int i = 0; i < 3; ++i) key.push_back(static_cast<float>(m_cell_box[k][i]));
  }
  if (key != images_key) {
    images_key = key;
    const size_t images = static_cast<size_t>(std::max(m_pbc[0][1] - m_pbc[0][0], 0)) *
                          static_cast<size_t>(std::max(m_pbc[1][1] - m_pbc[1][0], 0)) *
                          static_cast<size_t>(std::max(m_pbc[2][1] - m_pbc[2][0], 0));
    if (images > limit)
      refuse("periodic images", images);
    else if (UploadImages())
      drawn_counts.images = images;
    else
      out_of_memory("periodic images");
  }
}

void CDisplay::SetSceneUniforms(GLuint program) {
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  glUniform4f(glGetUniformLocation(program, "Viewport"), static_cast<float>(vp[0]), static_cast<float>(vp[1]),
              static_cast<float>(vp[2]), static_cast<float>(vp[3]));
  SetUniform(program, "MV", track.View * track.Model);
  SetUniform(program, "P", Projection);
  SetUniform(program, "V", track.View);
  // What the fragment stages would otherwise work out for every pixel from
  // the view and projection alone: the lighting's terms (shaders/lighting.h)
  // and, the projection being orthographic (clip w = 1, clip z from camera z
  // alone), the window depth as a factor and an offset on camera-space z.
  const vec3 shift(track.View[3]);
  const vec3 light = vec3(track.View * vec4(light_position[0], light_position[1], light_position[2], 1.0f)) - shift;
  SetUniform(program, "Light", light);
  SetUniform(program, "LightTerms",
             vec3(glm::dot(light, light) + 1.0f, glm::dot(shift, shift) + 1.0f, glm::dot(shift, light)));
  glUniform2f(glGetUniformLocation(program, "ZDepth"), 0.5f * Projection[2][2], 0.5f * Projection[3][2] + 0.5f);
  // And a window pixel's camera x and y: (xy - origin) / size * 2 - 1 is
  // its place in clip space, which the projection maps from camera space
  // by P[0][0], P[1][1] and P[3].
  const vec2 per(2.0f / (static_cast<float>(vp[2]) * Projection[0][0]),
                 2.0f / (static_cast<float>(vp[3]) * Projection[1][1]));
  const vec2 from = (-2.0f * vec2(vp[0], vp[1]) / vec2(vp[2], vp[3]) - 1.0f - vec2(Projection[3])) /
                    vec2(Projection[0][0], Projection[1][1]);
  SetUniform(program, "PixelToCamera", vec4(per, from));
  const struct {
    const char* name;
    GLint unit;
    const GlTexture& texture;
  } buffers[] = {
      {"Atoms", atoms_unit, atom_texture}, {"Images", images_unit, image_texture}, {"Bonds", bonds_unit, bond_texture}};
  for (const auto& b : buffers) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(b.unit));
    glBindTexture(GL_TEXTURE_BUFFER, b.texture);
    glUniform1i(glGetUniformLocation(program, b.name), b.unit);
  }
  glActiveTexture(GL_TEXTURE0);
}

void CDisplay::SetElementUniforms(GLuint program) {
  // Element colours and radii, as the shaders index them.
  static const std::vector<vec4> elements(atom_rgbs, atom_rgbs + periodic_table_atoms);
  glUniform4fv(glGetUniformLocation(program, "Elements"), static_cast<GLsizei>(elements.size()),
               glm::value_ptr(elements[0]));
  SetUniform(program, "Scale", atom_scale);
  // The selection's colours (the atom program's; the bond program has none).
  SetUniform(program, "PickedColour", draw_picked_colour);
  SetUniform(program, "SelectedColour", draw_selected_colour);
}

void CDisplay::DrawInstances(GLuint program, size_t count) {
  // Copies are numbered in GLint, and each takes six indices.
  count = std::min(count, static_cast<size_t>(INT_MAX / 6));
  const GLint first_loc = glGetUniformLocation(program, "First");
  const size_t chunk = DrawChunk();
  for (size_t first = 0; first < count; first += chunk) {
    const size_t n = std::min(chunk, count - first);
    glUniform1i(first_loc, static_cast<GLint>(first));
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * n), GL_UNSIGNED_INT, nullptr);
    if (PacesChunks()) PaceChunk();
  }
}

// llvmpipe can still be signalling a fence when a wait has already seen it
// signalled; deleting it then frees memory its rasteriser thread is about to
// write, which corrupts the heap (a crash some minutes into turning a
// structure). So a fence is deleted only once a later one has been waited
// for, or all work finished: every rasteriser thread is past it by then.
void CDisplay::PaceChunk() {
  chunks_in_flight.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  glFlush();
  while (chunks_in_flight.size() >= chunks_binned) {
    const GLsync before = chunks_in_flight.front();
    chunks_in_flight.pop_front();
    if (before == nullptr) continue;  // no fence to be had: nothing to wait for
    GLenum waited;
    do waited = glClientWaitSync(before, 0, 1000000000ull);
    while (waited == GL_TIMEOUT_EXPIRED);
    DeleteFences(chunks_passed);
    chunks_passed.push_back(before);
  }
}

void CDisplay::ForgetChunks(bool finish) {
  for (const GLsync fence : chunks_in_flight)
    if (fence != nullptr) chunks_passed.push_back(fence);
  chunks_in_flight.clear();
  // Frames of few copies wait for no fence: now and then all work is
  // finished and the fences left go with it.
  if (finish || chunks_passed.size() >= 64) {
    if (!chunks_passed.empty()) glFinish();
    DeleteFences(chunks_passed);
  }
}

void CDisplay::DeleteFences(std::vector<GLsync>& fences) {
  for (const GLsync fence : fences) glDeleteSync(fence);
  fences.clear();
}

void CDisplay::DrawScene(int w, int h) {
  // A minimised window has an empty framebuffer; there is nothing to map the
  // scene into, so the frame is skipped.
  if (w <= 0 || h <= 0) return;
  view_width = w;
  view_height = h;
  if (is_fit_pending) FitView(is_fit_out_only);
  const float A = std::max({v_box_size.x, v_box_size.y, v_box_size.z}) * view_zoom;
  if (!(A > 0.0f) || !std::isfinite(A)) return;
  target_width = A;
  fix_side = A / 20.0f;
  track.SetViewSize(w, h);

  OrthoProjections(A, view_offset, w, h, ViewDepth(*this, A), Projection, FixView);

  UpdateSceneBuffers();
  if (picker.is_picking) {
    // The traced frame on screen answers by its pixel's ray.
    int atom = -1;
    ivec3 image(0);
    if (is_traced_frame && traced.Pick(picker.pcolor[0], picker.pcolor[1], atom, image)) {
      const bool ctrl = is_ctrl_on, context = is_context_pick;
      is_ctrl_on = is_context_pick = false;
      picker.is_picking = false;
      PickAtom(atom, ctrl, context, image);
    } else {
      PickPass();
    }
    UpdateSceneBuffers();  // this frame already shows the new selection
  }
  const bool trace = !is_opengl_forced && traced.Wanted(PacesChunks(), CopiesDrawn(), is_trajectory_playing);
  is_traced_frame = trace && traced.DrawFrame(*this, CurrentSceneView(), SceneKey(), ColourKey(), track.Model,
                                              view_zoom, view_offset, w, h, vec3(background_color));
  // A very large structure waits for its traced picture: an OpenGL frame
  // of it would take longer than the build, and slow it.
  const bool wait = trace && !is_traced_frame && traced.Building() && CopiesDrawn() >= traced_wait_copies;
  if (!is_traced_frame && !wait) {
    // The box lines are drawn flat: lit like a sphere, whose normal is the
    // vertex direction, most of their length came out nearly black.
    if (is_box_visible) {
      glUseProgram(PickShader.Program);
      DrawBox(PickShader.Program);
    }
    DrawVisible();
    if (is_bond_eval && is_show_bond) {
      glUseProgram(BondShader.Program);
      DrawBondsAcrossCell(BondShader.Program);
    }
  }
  if (is_show_label) {
    glUseProgram(FontShader.Program);
    RenderText();
  } else {
    labels.note.clear();
  }
  glUseProgram(ArrowShader.Program);
  ShowAxes(ArrowShader.Program);
  glBindVertexArray(0);
  ForgetChunks(false);  // the swap waits for the last one
  render_note.clear();
  const std::string traced_note = trace ? traced.Note() : std::string();
  for (const std::string* note :
       std::initializer_list<const std::string*>{&gpu_note, &bond_note, &labels.note, &traced_note})
    if (!note->empty()) render_note += (render_note.empty() ? "" : "\n") + *note;
}

void CDisplay::PickPass() {
  // Only the pixel under the cursor is drawn, so the index colours never
  // reach the rest of the frame and the pass costs no fill.
  GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  const SavedScissor saved;
  glEnable(GL_SCISSOR_TEST);
  glScissor(picker.pcolor[0], picker.pcolor[1], 1, 1);
  // Index colours go onto white, which decodes to "no atom".
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  ClearColourAndDepth();
  glUseProgram(AtomShader.Program);
  // The copies that can cover the pixel (listed first: the upload takes
  // the active texture unit).
  const bool listed = ListAtPixel(picker.pcolor[0], picker.pcolor[1]);
  DrawAtoms(AtomShader.Program, true, listed ? &listing.pick : nullptr);
  ProcessPicking(true);
  // The pixel back to the background of the frame.
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  ClearColourAndDepth();
  picker.is_picking = false;
}

void CDisplay::DrawAtoms(GLuint Program, bool pick, const CopyList* list) {
  if (drawn_counts.atoms == 0 || drawn_counts.images == 0) return;
  const bool listed = list != nullptr && list->ready;
  glBindVertexArray(VAOM);
  SetSceneUniforms(Program);
  SetElementUniforms(Program);
  glUniform1i(glGetUniformLocation(Program, "Pick"), pick ? 1 : 0);
  glUniform1i(glGetUniformLocation(Program, "PickCopy"), PicksCopies() ? 1 : 0);
  glUniform1i(glGetUniformLocation(Program, "AtomCount"), static_cast<GLint>(drawn_counts.atoms));
  BindList(Program, listed ? &list->texture : nullptr);
  DrawInstances(Program, listed ? list->count : drawn_counts.atoms * drawn_counts.images);
}

void CDisplay::DrawBonds(GLuint Program, const CopyList* list) {
  if (!is_bond_eval || !is_show_bond || drawn_counts.bonds == 0 || drawn_counts.images == 0 || drawn_counts.atoms == 0)
    return;
  // The list names each bond's atoms itself; drawing every copy reads them
  // from the pairs, uploaded now if this is the first such frame since the
  // bonds changed (before the uniforms: the upload takes the active unit).
  const bool listed = list != nullptr && list->ready;
  if (listed) {
    bond_note.clear();
  } else if (!UploadBonds()) {
    bond_note = "Out of GPU memory for the bonds: this view leaves them out.";
    return;
  }
  SetBondUniforms(Program);
  glUniform1i(glGetUniformLocation(Program, "BondCount"), static_cast<GLint>(drawn_counts.bonds));
  glUniform1i(glGetUniformLocation(Program, "Explicit"), 0);
  BindList(Program, listed ? &list->texture : nullptr);
  DrawInstances(Program, listed ? list->count : drawn_counts.bonds * drawn_counts.images);
}

void CDisplay::SetBondUniforms(GLuint Program) {
  glBindVertexArray(VAOB);
  SetSceneUniforms(Program);
  SetElementUniforms(Program);
  SetUniform(Program, "Radius", bond_radius);
  SetUniform(Program, "C", draw_bond_colour);
  // A bond shorter on screen than a pixel points at the viewer and hides
  // behind its atoms: not drawn.
  SetUniform(Program, "MinLength", MinBondLength());
}

void CDisplay::DrawBox(GLuint Program) {
  if (VAOC == 0) return;  // no structure loaded yet
  FollowBoxOrigin();
  mvp = Projection * track.Model;
  SetUniform(Program, "MVP", mvp);
  SetUniform(Program, "S", 1.0f);
  glBindVertexArray(VAOC);
  SetUniform(Program, "C", draw_box_colour);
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
