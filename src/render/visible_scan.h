// Which atom and bond copies can show in a band of a window's pixel
// columns: the CPU draws the spheres' and tubes' depths, nearest first, into
// a buffer of its own and leaves out what is certainly hidden behind them.
// No GL here: the renderer uploads what is found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "atom_bricks.h"
#include "bond_list.h"
#include "draw_positions.h"

// One view of the drawn atoms and bonds, as every band reads it.
struct BandScan {
  // Camera space to window pixels: (x sx + tx, y sy + ty) in a window of
  // width x height pixels.
  float sx = 0.0f, tx = 0.0f, sy = 0.0f, ty = 0.0f;
  int width = 0, height = 0;
  // Kept within these, whatever a copy hides or not: slack in where the GPU
  // finds a tube's and a sphere's rim (camera units), pixels more on a
  // tube's band on screen, and depth.
  float slack = 0.0f, atom_slack = 0.0f, band_px = 0.0f, eps = 0.0f;
  float bond_radius = 0.0f;
  float min_length = 0.0f;        // bonds shorter on screen are not drawn
  const float* radius = nullptr;  // each element's drawn radius
  // Model to camera space: turn, then the image's offset turned, then shift.
  glm::mat3 turn{1.0f};
  glm::vec3 shift{0.0f};
  const glm::vec3* image_offsets = nullptr;
  const AtomBricks* bricks = nullptr;
  DrawPositions xyz;
  const unsigned int* element = nullptr;
  const BondList* bond_list = nullptr;
  size_t atoms = 0;  // atoms drawn, in the atom buffer
  size_t bonds = 0;  // bonds drawn (a bond copy is image x bonds + bond)
  bool want_bonds = false;
  // Margins: of a brick's sphere, and of an atom whose bonds all lie
  // within the longest bond of it.
  float brick_extra = 0.0f, cluster = 0.0f;
  // Every brick copy (image x brick count + brick), nearest first.
  const std::vector<uint32_t>* order = nullptr;
};

// Which build lists: the fastest this processor runs, or the baseline's
// (the same lists, more slowly).
enum class ScanBuild { fastest, baseline };

// Lists the copies that can show in the pixel columns [x_lo, x_hi], in the
// order found: atoms as (copy, share of the quad), bonds as (copy, first
// atom, second atom, share of the length).
void ScanBand(const BandScan& scan, int x_lo, int x_hi, std::vector<std::pair<int, int>>& atoms,
              std::vector<glm::ivec4>& bonds, ScanBuild build = ScanBuild::fastest);

// The share that draws a bond's whole quad.
int WholeBondShare();
