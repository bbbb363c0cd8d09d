// Atom labels drawn from a FreeType glyph cache, and the axes gizmo: the two
// passes of the scene that keep their own place and size on screen.
#include "cdisplay.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>  // for memcpy
#include <new>      // for bad_alloc
#include <utility>  // for move

#include <ft2build.h>
#include FT_FREETYPE_H
#include <glm/gtc/matrix_transform.hpp>  // for rotate, translate
#include <glm/gtc/type_ptr.hpp>          // for value_ptr

#include "elements.h"  // for symbol, atom_rgbs, ContrastingText

namespace {

// The label fonts, best first.
const std::vector<std::string> label_fonts = {
    "/usr/share/fonts/truetype/roboto/hinted/Roboto-Medium.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
};

// Tried when none of the above is installed: DejaVu comes with
// fonts-dejavu-core, which nearly every Debian desktop pulls in.
const std::vector<std::string> fallback_fonts = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

// Glyph bitmaps are rasterised at this height in pixels.
const FT_UInt glyph_pixels = 48;

// The glyph atlas: this wide, and this many empty pixels between glyphs.
const int atlas_width = 1024;
const int atlas_gap = 2;

// Labels float this much beyond their atom's drawn radius, so that the
// sphere's front never ties with them in depth.
const float label_lift = 1.02f;

// The colours the atom shader gives the picked and the other selected atoms
// in place of their element's (shaders/atom.h).
const glm::vec3 picked_colour(1.5f, 0.75f, 0.45f);
const glm::vec3 selected_colour(1.0f, 0.5f, 0.5f);

// A label vertex: anchor, glyph, text colour.
const GLuint label_vertex_vec4s = 3;

// pi/2 in float precision: the fixed rotations of the gizmo arrows.
const float half_pi = 1.5707964f;

// Opens the first face of `paths` that loads, silently: standard output is
// the command line's, and only a failure is worth a word on standard error.
bool OpenFirstFace(FT_Library ft, const std::vector<std::string>& paths, FT_Face* face) {
  for (const std::string& path : paths) {
    if (FT_New_Face(ft, path.c_str(), 0, face) == 0) return true;
  }
  return false;
}

// The six vertices of each glyph of `text`, each after the atom's `anchor`
// (position and radius): the offset in screen pixels from it (glyph pixels
// times k) and the atlas coordinates, then the text colour.
void AppendLabel(const std::string& text, const glm::vec4& anchor, const glm::vec4& colour, float k,
                 const std::map<char, Character>& chars, std::vector<glm::vec4>& vertices) {
  // Centred on the atom: the pen starts half the advance to the left, and
  // the baseline sits so that the ink's top and bottom straddle the centre.
  int advance = 0, top = 0, bottom = 0;
  for (const char c : text) {
    const auto it = chars.find(c);
    if (it == chars.end()) continue;
    advance += static_cast<int>(it->second.Advance >> 6);
    top = std::max(top, it->second.Bearing.y);
    bottom = std::min(bottom, it->second.Bearing.y - it->second.Size.y);
  }
  float x = -0.5f * advance * k;
  const float baseline = -0.5f * (top + bottom) * k;
  for (const char c : text) {
    const auto it = chars.find(c);
    if (it == chars.end()) continue;  // nothing cached for this code
    const Character& ch = it->second;
    const float x0 = x + ch.Bearing.x * k, y0 = baseline - (ch.Size.y - ch.Bearing.y) * k;
    const float x1 = x0 + ch.Size.x * k, y1 = y0 + ch.Size.y * k;
    const glm::vec4& t = ch.Atlas;  // v0 is the bitmap's top row
    const glm::vec4 corners[6] = {{x0, y1, t.x, t.y}, {x0, y0, t.x, t.w}, {x1, y0, t.z, t.w},
                                  {x0, y1, t.x, t.y}, {x1, y0, t.z, t.w}, {x1, y1, t.z, t.y}};
    for (const glm::vec4& corner : corners) {
      vertices.push_back(anchor);
      vertices.push_back(corner);
      vertices.push_back(colour);
    }
    x += (ch.Advance >> 6) * k;  // whole glyph pixels
  }
}

// The label vertices into a new vertex array and buffer; false when the GPU
// had no room for them.
bool UploadLabelVertices(const std::vector<glm::vec4>& vertices, GlVertexArray& vao, GlBuffer& vbo) {
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenVertexArrays(1, vao.replace());
  glGenBuffers(1, vbo.replace());
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(glm::vec4)), vertices.data(),
               GL_STATIC_DRAW);
  const GLsizei stride = label_vertex_vec4s * sizeof(glm::vec4);
  for (GLuint a = 0; a < label_vertex_vec4s; ++a) {
    glVertexAttribPointer(a, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(a * sizeof(glm::vec4)));
    glEnableVertexAttribArray(a);
  }
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return glGetError() == GL_NO_ERROR;
}

}  // namespace

void CDisplay::LoadFont() { LoadFont(label_fonts, fallback_fonts); }

void CDisplay::LoadFont(const std::vector<std::string>& paths, const std::vector<std::string>& fallbacks) {
  labels.Characters.clear();
  labels.glyph_atlas.reset();
  labels.key.clear();

  FT_Library ft = nullptr;
  if (FT_Init_FreeType(&ft) != 0) {
    std::fprintf(stderr, "ERROR::FREETYPE: Could not init FreeType Library\n");
    ft = nullptr;
  }
  FT_Face face = nullptr;
  if (ft != nullptr && !OpenFirstFace(ft, paths, &face)) {
    std::fprintf(stderr, "ERROR::FREETYPE: Failed to load the following fonts\n");
    for (const std::string& path : paths) std::fprintf(stderr, "%s\n", path.c_str());
    if (!OpenFirstFace(ft, fallbacks, &face)) {
      face = nullptr;
      std::fprintf(stderr, "ERROR::FREETYPE: No font for the labels; atoms are drawn without them\n");
    }
  }

  if (face != nullptr) {
    FT_Set_Pixel_Sizes(face, 0, glyph_pixels);
    // All glyphs in one atlas, row by row, with a gap that keeps the
    // filtering of one glyph from picking up its neighbour.
    std::vector<unsigned char> atlas;
    int x = 0, y = 0, row = 0;
    for (unsigned int c = 0; c < 128; c++) {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) {
        std::fprintf(stderr, "ERROR::FREETYPE: Failed to load Glyph\n");
        continue;
      }
      const FT_GlyphSlot g = face->glyph;
      const int w = static_cast<int>(g->bitmap.width), h = static_cast<int>(g->bitmap.rows);
      if (x + w + atlas_gap > atlas_width) {
        x = 0;
        y += row + atlas_gap;
        row = 0;
      }
      atlas.resize(std::max(atlas.size(), static_cast<size_t>(atlas_width) * static_cast<size_t>(y + h + atlas_gap)),
                   0);
      for (int r = 0; r < h; ++r)
        std::memcpy(&atlas[static_cast<size_t>(y + r) * atlas_width + x], g->bitmap.buffer + r * g->bitmap.pitch,
                    static_cast<size_t>(w));
      Character ch;
      ch.Atlas = glm::vec4(x, y, x + w, y + h);  // in pixels until the height is known
      ch.Size = glm::ivec2(w, h);
      ch.Bearing = glm::ivec2(g->bitmap_left, g->bitmap_top);
      ch.Advance = static_cast<GLuint>(g->advance.x);
      labels.Characters.emplace(static_cast<char>(c), ch);
      x += w + atlas_gap;
      row = std::max(row, h);
    }
    FT_Done_Face(face);
    const int height = static_cast<int>(atlas.size() / atlas_width);
    if (height > 0) {
      for (auto& entry : labels.Characters) entry.second.Atlas /= glm::vec4(atlas_width, height, atlas_width, height);
      glGenTextures(1, labels.glyph_atlas.replace());
      glBindTexture(GL_TEXTURE_2D, labels.glyph_atlas);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // glyph rows are tightly packed bytes
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, atlas_width, height, 0, GL_RED, GL_UNSIGNED_BYTE, atlas.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glBindTexture(GL_TEXTURE_2D, 0);
    } else {
      labels.Characters.clear();
    }
  }
  if (ft != nullptr) FT_Done_FreeType(ft);

  glGenVertexArrays(1, labels.VAOF.replace());
  labels.VBOF.reset();
  labels.vertices = 0;
}

std::string CDisplay::LabelText(size_t n) const {
  char text[64];
  const unsigned int e = v_atom_index[n];
  const char* sym = e < periodic_table_atoms ? symbol[e].c_str() : "?";
  if (!is_show_symbol)
    std::snprintf(text, sizeof(text), "%zu", n);
  else if (is_show_index)
    std::snprintf(text, sizeof(text), "%s%zu", sym, n);
  else
    std::snprintf(text, sizeof(text), "%s", sym);
  return text;
}

void CDisplay::UpdateLabelBatch() {
  const size_t atoms = DrawableAtoms();
  // Labelling every atom of a large structure would cover the window in
  // text; then only the selected atoms (and the picked one) get a label.
  const bool selected_only = atoms > max_labelled_atoms;
  const std::vector<size_t> key = {static_cast<size_t>(u_generation),
                                   atoms,
                                   static_cast<size_t>(is_show_symbol) * 2 + (is_show_index ? 1 : 0),
                                   static_cast<size_t>(std::max(font_scale, 0.0f) * 1024.0f),
                                   labels.Characters.size(),
                                   labels.glyph_atlas.get(),
                                   selection.Key()};  // the text's colour follows the atom's
  if (key == labels.key) return;
  labels.key = key;
  labels.note = selected_only ? std::to_string(atoms) + " atoms: only the selected atoms are labelled (all " +
                                    "labels show up to " + std::to_string(max_labelled_atoms) + " atoms)."
                              : std::string();

  // Per vertex: the atom's position and radius, the offset in screen pixels
  // from it and the atlas coordinates, and the text colour, black or white,
  // whichever stands out more from the atom as drawn; six vertices per glyph.
  std::vector<glm::vec4> vertices;
  const float k = std::max(font_scale, 0.0f) / static_cast<float>(glyph_pixels);
  auto add_label = [&](size_t n) {
    const unsigned int e = v_atom_index[n];
    if (e >= periodic_table_atoms || IsLeftOut(n)) return;
    const bool picked = static_cast<int>(n) == selection.Picked();
    const glm::vec3 drawn = picked ? picked_colour : selection.Contains(n) ? selected_colour : glm::vec3(atom_rgbs[e]);
    AppendLabel(LabelText(n), glm::vec4(DrawPosition(n), atom_rgbs[e].w), glm::vec4(ContrastingText(drawn), 1.0f), k,
                labels.Characters, vertices);
  };
  try {
    if (!selected_only) {
      for (size_t n = 0; n < atoms; ++n) add_label(n);
    } else {
      for (size_t n = 0; n < atoms; ++n)
        if (selection.Contains(n) || static_cast<int>(n) == selection.Picked()) add_label(n);
    }
  } catch (const std::bad_alloc&) {
    labels.note = "Not enough memory for the labels.";
    return;
  }

  // A new buffer, so that when the GPU has no room the old labels stay.
  GlVertexArray vao;
  GlBuffer vbo;
  if (!UploadLabelVertices(vertices, vao, vbo)) {
    labels.note = "Out of GPU memory for the labels: they show as they were before.";
    return;
  }
  labels.VAOF = std::move(vao);
  labels.VBOF = std::move(vbo);
  labels.vertices = static_cast<GLsizei>(std::min<size_t>(vertices.size() / label_vertex_vec4s, INT_MAX));
}

void CDisplay::RenderText() {
  UpdateLabelBatch();
  if (labels.vertices == 0 || labels.glyph_atlas == 0) return;  // no font: atoms go unlabelled
  const GLuint program = FontShader.Program;
  const mat4 mv = track.View * track.Model;
  glUniformMatrix4fv(glGetUniformLocation(program, "MV"), 1, GL_FALSE, glm::value_ptr(mv));
  glUniformMatrix4fv(glGetUniformLocation(program, "P"), 1, GL_FALSE, glm::value_ptr(Projection));
  glUniform1f(glGetUniformLocation(program, "Lift"), atom_scale * label_lift);
  glUniform2f(glGetUniformLocation(program, "Viewport"), static_cast<float>(std::max(view_width, 1)),
              static_cast<float>(std::max(view_height, 1)));
  glUniform1i(glGetUniformLocation(program, "text"), 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, labels.glyph_atlas);
  glBindVertexArray(labels.VAOF);
  glDrawArrays(GL_TRIANGLES, 0, labels.vertices);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void CDisplay::ShowAxes(GLuint Program) {
  const GLint mvp_loc = glGetUniformLocation(Program, "MVP");
  const GLint m_loc = glGetUniformLocation(Program, "M");
  const GLint v_loc = glGetUniformLocation(Program, "V");
  const GLint p_loc = glGetUniformLocation(Program, "P");
  const GLint s_loc = glGetUniformLocation(Program, "S");
  const GLint c_loc = glGetUniformLocation(Program, "C");

  // Sized in units of the view's half-width, so zoom leaves it alone: the
  // shaft 0.1 thick and 2 long, the cone tip at 2.4.
  const double side = fix_side;
  const vec3 scale(static_cast<float>(0.1 * side), static_cast<float>(0.1 * side), static_cast<float>(2.0 * side));
  const mat4 I(1.0f);
  const mat4 turn[3] = {glm::rotate(I, half_pi, vec3(0.0f, 1.0f, 0.0f)),
                        glm::rotate(I, -half_pi, vec3(1.0f, 0.0f, 0.0f)),
                        glm::rotate(I, half_pi, vec3(0.0f, 0.0f, 1.0f))};
  const vec3 colour[3] = {vec3(0.9f, 0.0f, 0.0f), vec3(0.0f, 0.9f, 0.0f), vec3(0.0f, 0.0f, 0.9f)};
  // No pan: FixView, not Projection.
  const mat4 view = FixView * track.View * track.Model;

  const GLuint vao[2] = {VAOA, VAOT};
  const GLenum mode[2] = {GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
  for (int part = 0; part < 2; ++part) {  // shafts, then cones
    glBindVertexArray(0);
    glBindVertexArray(vao[part]);
    glUniformMatrix4fv(v_loc, 1, GL_FALSE, glm::value_ptr(track.View));
    glUniform3f(s_loc, scale.x, scale.y, scale.z);
    glUniform3f(p_loc, axis_position.x, axis_position.y, axis_position.z);
    for (int a = 0; a < 3; ++a) {
      const mat4 M = track.Model * turn[a];
      mvp = view * turn[a];
      glUniformMatrix4fv(m_loc, 1, GL_FALSE, glm::value_ptr(M));
      glUniformMatrix4fv(mvp_loc, 1, GL_FALSE, glm::value_ptr(mvp));
      glUniform3f(c_loc, colour[a].x, colour[a].y, colour[a].z);
      glDrawArrays(mode[part], 0, arrow_vertex);
    }
  }
  glBindVertexArray(0);
}
