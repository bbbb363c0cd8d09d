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
  // Colours the palette hands out: indices 0 to _lvls after a rebuild. Each
  // colour follows from its index alone, so none is stored: a table of a
  // million atoms would cost 12 MB that the pick pass never reads.
  size_t index_colours = 0;

  void set_color(unsigned int u) {
    _ipalette = u;
    w0 = 6.0;
  }

  void update_palette_index() {
    xdelta1 = x0 = zmax / w0;
    xdelta2 = x1 = 2.0 * x0;
    x2 = 3.0 * x0;
    x3 = 4.0 * x0;
    x4 = 5.0 * x0;
    x5 = 6.0 * x0;
    ydelta1 = 255.0;
    index_colours = static_cast<size_t>(_lvls) + 1;
    // The counter one past the last colour, as counting the colours up
    // from black leaves it.
    id_rgb = ByteCounter(index_colours);
  }

  size_t IndexColours() const { return index_colours; }

  // Colour c counts c up from black in the red byte, carrying into green
  // and then blue. An index beyond the palette gets white, the background
  // of the pick pass, so it can never be mistaken for an atom.
  glm::vec3 get_index(unsigned int c) const { return c < index_colours ? ByteCounter(c) / 255.0f : glm::vec3(1.0f); }

  unsigned int get_index_rgb(int r, int g, int b) const {
    return (b > 0 ? static_cast<unsigned int>(b) * 65536u : 0u) + (g > 0 ? static_cast<unsigned int>(g) * 256u : 0u) +
           (r > 0 ? static_cast<unsigned int>(r) : 0u);
  }

private:
  // Red byte, green byte, then the count of 65536s in blue.
  static glm::vec3 ByteCounter(size_t c) {
    // NOLINTNEXTLINE(bugprone-integer-division): whole 65536s are the blue channel's count
    return glm::vec3(static_cast<float>(c % 256), static_cast<float>((c / 256) % 256), static_cast<float>(c / 65536));
  }
};
