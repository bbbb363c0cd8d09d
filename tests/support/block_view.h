// Test and benchmark helper: a copper fcc block with its bonds, seen
// through a window, ready for the band listing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "atom_bricks.h"
#include "elements.h"
#include "model_atoms.h"
#include "visible_scan.h"

class BlockView {
public:
  static constexpr unsigned int copper = 28;

  // n x n x n cells, copper spheres of `atom_radius`, bonds of `bond_radius`.
  BlockView(int n, float atom_radius, float bond_radius) {
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    AddFccBlock(n, 3.61, copper, xyz, idx);
    LoadAtoms(model, xyz, idx);
    atoms = model.v_real_xyz.size();
    bricks.Build(model.Positions(), model.v_atom_index.data(), atoms, model.m_bond_indices);
    std::fill(radius, radius + periodic_table_atoms, 0.0f);
    radius[copper] = atom_radius;
    for (size_t k = 0; k < atoms; ++k) centre += model.DrawPosition(k) / static_cast<float>(atoms);
    view.bond_radius = bond_radius;
    view.radius = radius;
    view.image_offsets = &origin;
    view.bricks = &bricks;
    view.xyz = model.Positions();
    view.element = model.v_atom_index.data();
    view.bond_list = &model.m_bond_indices;
    view.atoms = atoms;
    view.bonds = model.m_bond_indices.size();
    view.want_bonds = true;
    view.order = &order;
  }

  // The block turned by `a` about x and then `b` about y, its centre in the
  // middle of a width x height window at `scale` pixels a unit; every brick
  // nearest first.
  const BandScan& Turned(float a, float b, int width, int height, float scale) {
    glm::mat4 turn = glm::rotate(glm::mat4(1.0f), a, glm::vec3(1.0f, 0.0f, 0.0f));
    turn = glm::rotate(turn, b, glm::vec3(0.0f, 1.0f, 0.0f));
    view.turn = glm::mat3(turn);
    view.shift = glm::vec3(0.0f, 0.0f, -200.0f) - view.turn * centre;
    view.sx = view.sy = scale;
    view.tx = 0.5f * static_cast<float>(width);
    view.ty = 0.5f * static_cast<float>(height);
    view.width = width;
    view.height = height;
    view.slack = 0.05f / scale;
    view.atom_slack = 0.001f / scale;
    view.band_px = 0.02f;
    view.eps = 5e-5f;
    view.min_length = 2.0f / scale;
    view.brick_extra = std::max(radius[copper], view.bond_radius) + view.slack;
    view.cluster = bricks.LongestBond() * 1.0001f + view.brick_extra;
    order.resize(bricks.Count());
    for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    auto front = [&](uint32_t k) {
      const glm::vec4& s = bricks.Bound(k);
      return (view.turn * glm::vec3(s) + view.shift).z + s.w;
    };
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return front(x) > front(y); });
    return view;
  }

  CModel model;
  size_t atoms = 0;
  AtomBricks bricks;
  float radius[periodic_table_atoms];
  glm::vec3 centre{0.0f};
  glm::vec3 origin{0.0f};  // the one image's offset
  std::vector<uint32_t> order;
  BandScan view;
};
