// Index colours for picking: colour k encodes atom index k in the red, green
// and blue bytes, so one pixel read back names the atom under the cursor.
#pragma once

#include <vector>

#include <glm/glm.hpp>

class CPalette {
public:
  unsigned int xcells = 0, ycells = 0;
  double xdelta1 = 0, ydelta1 = 0, xdelta2 = 0, ydelta2 = 0;
  double y0 = 0, y1 = 0, x0 = 0, x1 = 0, x2 = 0, x3 = 0, x4 = 0, x5 = 0;
  double dz = 0;
  unsigned int _lvls = 0;
  unsigned int _ipalette = 0;
  double w0 = 6.0;
  double zmin = 0, zmax = 0;
  glm::vec3 rgb{0.0f};
  glm::vec3 id_rgb{0.0f};
  double cf1 = 0, cf2 = 0;
  std::vector<glm::vec3> _color_palette;
  std::vector<glm::vec3> _index_palette;

  void set_color(unsigned int u) {
    _ipalette = u;
    w0 = 6.0;
  }

  void update_palette_index() {
    _index_palette.clear();
    xdelta1 = x0 = zmax / w0;
    xdelta2 = x1 = 2.0 * x0;
    x2 = 3.0 * x0;
    x3 = 4.0 * x0;
    x4 = 5.0 * x0;
    x5 = 6.0 * x0;
    ydelta1 = 255.0;
    _index_palette.resize(static_cast<size_t>(_lvls) + 1);
    id_rgb = glm::vec3(0.0f);
    for (auto& c : _index_palette) {
      c = id_rgb / 255.0f;
      id_rgb.x += 1.0f;
      if (id_rgb.x > 255.0f) {
        id_rgb.x = 0.0f;
        id_rgb.y += 1.0f;
      }
      if (id_rgb.y > 255.0f) {
        id_rgb.y = 0.0f;
        id_rgb.z += 1.0f;
      }
    }
  }

  // An index beyond the palette gets white, the background of the pick pass,
  // so it can never be mistaken for an atom.
  glm::vec3 get_index(unsigned int c) const {
    return c < _index_palette.size() ? _index_palette[c] : glm::vec3(1.0f);
  }

  unsigned int get_index_rgb(int r, int g, int b) const {
    return (b > 0 ? static_cast<unsigned int>(b) * 65536u : 0u) +
           (g > 0 ? static_cast<unsigned int>(g) * 256u : 0u) +
           (r > 0 ? static_cast<unsigned int>(r) : 0u);
  }
};
