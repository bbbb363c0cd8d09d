// Atom labels drawn from a FreeType glyph cache, and the axes gizmo: the two
// passes of the scene that keep their own place and size on screen.
#include "cdisplay.h"

#include <algorithm>
#include <cstdio>
#include <utility>  // for move

#include <ft2build.h>
#include FT_FREETYPE_H
#include <glm/gtc/matrix_transform.hpp>  // for rotate, translate
#include <glm/gtc/type_ptr.hpp>          // for value_ptr

#include "elements.h"  // for symbol, atom_rgbs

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

// Labels float this much beyond their atom's drawn radius, so that the
// sphere's front never ties with them in depth.
const float label_lift = 1.02f;

// pi/2 in float precision: the fixed rotations of the gizmo arrows.
const float half_pi = 1.5707964f;

// Opens the first face of `paths` that loads and names it.
bool OpenFirstFace(FT_Library ft, const std::vector<std::string>& paths, FT_Face* face) {
  for (const std::string& path : paths) {
    if (FT_New_Face(ft, path.c_str(), 0, face) == 0) {
      std::printf("MESSAGE::FREETYPE: loaded font %s\n", path.c_str());
      return true;
    }
  }
  return false;
}

}  // namespace

void CDisplay::LoadFont() { LoadFont(label_fonts, fallback_fonts); }

void CDisplay::LoadFont(const std::vector<std::string>& paths, const std::vector<std::string>& fallbacks) {
  for (auto& entry : Characters) entry.second.TextureID.reset();
  Characters.clear();

  FT_Library ft = nullptr;
  if (FT_Init_FreeType(&ft) != 0) {
    std::printf("ERROR::FREETYPE: Could not init FreeType Library\n");
    ft = nullptr;
  }
  FT_Face face = nullptr;
  if (ft != nullptr && !OpenFirstFace(ft, paths, &face)) {
    std::printf("ERROR::FREETYPE: Failed to load the following fonts\n");
    for (const std::string& path : paths) std::printf("%s\n", path.c_str());
    if (!OpenFirstFace(ft, fallbacks, &face)) {
      face = nullptr;
      std::printf("ERROR::FREETYPE: No font for the labels; atoms are drawn without them\n");
    }
  }

  if (face != nullptr) {
    FT_Set_Pixel_Sizes(face, 0, glyph_pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // glyph rows are tightly packed bytes
    for (unsigned int c = 0; c < 128; c++) {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) {
        std::printf("ERROR::FREETYPE: Failed to load Glyph\n");
        continue;
      }
      const FT_GlyphSlot g = face->glyph;
      Character ch;
      glGenTextures(1, ch.TextureID.replace());
      glBindTexture(GL_TEXTURE_2D, ch.TextureID);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, static_cast<GLsizei>(g->bitmap.width),
                   static_cast<GLsizei>(g->bitmap.rows), 0, GL_RED, GL_UNSIGNED_BYTE, g->bitmap.buffer);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      ch.Size = glm::ivec2(static_cast<int>(g->bitmap.width), static_cast<int>(g->bitmap.rows));
      ch.Bearing = glm::ivec2(g->bitmap_left, g->bitmap_top);
      ch.Advance = static_cast<GLuint>(g->advance.x);
      Characters.emplace(static_cast<char>(c), std::move(ch));
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    FT_Done_Face(face);
  }
  if (ft != nullptr) FT_Done_FreeType(ft);

  glGenVertexArrays(1, VAOF.replace());
  glGenBuffers(1, VBOF.replace());
  glBindVertexArray(VAOF);
  glBindBuffer(GL_ARRAY_BUFFER, VBOF);
  glBufferData(GL_ARRAY_BUFFER, sizeof(GLfloat) * 6 * 4, nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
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

void CDisplay::RenderText() {
  if (Characters.empty()) return;  // no font: atoms go unlabelled
  const mat4 scene = Projection * track.View * track.Model;
  const size_t atoms = DrawableAtoms();
  for (size_t n = 0; n < atoms; ++n) {
    const unsigned int e = v_atom_index[n];
    if (e >= periodic_table_atoms) continue;
    mvp = glm::translate(scene, v_float_raw_xyz[n]);
    RenderText(FontShader.Program, atom_rgbs[e].w * atom_scale, LabelText(n));
  }
}

void CDisplay::RenderText(GLuint Program, float s, std::string text) {
  // Undoing the model rotation keeps the atom's place but turns the quads
  // back to face the viewer; their z then points at the viewer.
  mvp = mvp * glm::inverse(track.Model);
  glUniformMatrix4fv(glGetUniformLocation(Program, "MVP"), 1, GL_FALSE, glm::value_ptr(mvp));
  glUniform3f(glGetUniformLocation(Program, "textColor"), 1.0f, 1.0f, 0.0f);
  glUniform1f(glGetUniformLocation(Program, "S"), s * label_lift);
  glUniform2f(glGetUniformLocation(Program, "Viewport"), static_cast<float>(std::max(view_width, 1)),
              static_cast<float>(std::max(view_height, 1)));
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(VAOF);

  // Screen pixels per glyph pixel: the label is font_scale pixels high at
  // any zoom.
  const float k = std::max(font_scale, 0.0f) / static_cast<float>(glyph_pixels);
  // Centred on the atom: the pen starts half the advance to the left, and
  // the baseline sits so that the ink's top and bottom straddle the centre.
  int advance = 0, top = 0, bottom = 0;
  for (const char c : text) {
    const auto it = Characters.find(c);
    if (it == Characters.end() || it->second.TextureID == 0) continue;
    const Character& ch = it->second;
    advance += static_cast<int>(ch.Advance >> 6);
    top = std::max(top, ch.Bearing.y);
    bottom = std::min(bottom, ch.Bearing.y - ch.Size.y);
  }
  float x = -0.5f * advance * k;
  const float baseline = -0.5f * (top + bottom) * k;
  for (const char c : text) {
    const auto it = Characters.find(c);
    if (it == Characters.end() || it->second.TextureID == 0) continue;  // nothing cached for this code
    const Character& ch = it->second;
    const float xpos = x + ch.Bearing.x * k;
    const float ypos = baseline - (ch.Size.y - ch.Bearing.y) * k;
    const float w = ch.Size.x * k;
    const float h = ch.Size.y * k;
    // Two triangles; v = 0 is the bitmap's top row.
    const GLfloat vertices[6][4] = {
        {xpos, ypos + h, 0.0f, 0.0f}, {xpos, ypos, 0.0f, 1.0f},     {xpos + w, ypos, 1.0f, 1.0f},
        {xpos, ypos + h, 0.0f, 0.0f}, {xpos + w, ypos, 1.0f, 1.0f}, {xpos + w, ypos + h, 1.0f, 0.0f}};
    glBindTexture(GL_TEXTURE_2D, ch.TextureID);
    glBindBuffer(GL_ARRAY_BUFFER, VBOF);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(vertices), vertices);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    x += (ch.Advance >> 6) * k;  // whole glyph pixels
  }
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
