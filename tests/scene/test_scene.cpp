// The scene built from real structures: one sphere per drawn atom and image at
// its drawing position plus the image's offset, with the element's radius and
// colour; the model's bonds in every image; the bonds across the cell faces
// each end once per image; the box's twelve edges; alternate locations not
// shown left out; the selection's colours; bad settings refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cmodel.h"
#include "draw_style.h"
#include "image_limits.h"
#include "elements.h"
#include "scene.h"

namespace {

const std::string data = VORN_TEST_DATA;

struct Fixture {
  const char* path;
  FileFormat format;
  int images_a;  // periodic images along a (1 for a structure without a cell)
  bool bonded;   // bonds within the cell (rock salt's ions are too far apart)
};

const Fixture fixtures[] = {
    {"/cif/nacl_ase.cif", FileFormat::cif, 2, false},      {"/cif/rutile_symmetrized.cif", FileFormat::cif, 2, true},
    {"/cif/triclinic_ase.cif", FileFormat::cif, 3, false}, {"/xyz/water.xyz", FileFormat::xyz, 1, true},
    {"/xyz/caffeine.xyz", FileFormat::xyz, 1, true},       {"/pdb/3al1.pdb", FileFormat::pdb, 1, true},
};

// A model read as the viewer reads it, bonds across the cell faces searched.
void Read(CModel& m, const Fixture& f) {
  m.is_bond_wrap = true;
  ASSERT_TRUE(m.ReadStructureFile(data, data + f.path, f.format)) << f.path << ": " << m.last_error;
  if (m.is_periodic) m.SetPbcImages(f.images_a, 1, 1);
  m.is_box_visible = m.is_periodic;
}

SceneView BallAndStick(const CModel& m) {
  SceneView v;
  v.atom_scale = draw_small_atom_scale;
  v.show_bonds = true;
  v.show_box = m.is_box_visible;
  return v;
}

Rgba8 Hex(unsigned int rgb) {
  return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
}

std::string Name(const Rgba8& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

TEST(Scene, AtomsAndBondsOfEveryImageWhereTheRendererDrawsThem) {
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.path);
    CModel m;
    Read(m, f);
    if (HasFatalFailure()) return;
    Scene s;
    std::string why;
    ASSERT_TRUE(BuildScene(m, BallAndStick(m), s, why)) << why;

    // The images, outer loop along a, inner along c, each offset the sum
    // of its cell steps.
    ASSERT_EQ(s.images.size(), static_cast<size_t>(m.u_total_cells));
    ASSERT_EQ(s.image_offsets.size(), s.images.size());
    size_t image = 0;
    for (int i = m.m_pbc[0][0]; i < m.m_pbc[0][1]; ++i)
      for (int j = m.m_pbc[1][0]; j < m.m_pbc[1][1]; ++j)
        for (int k = m.m_pbc[2][0]; k < m.m_pbc[2][1]; ++k, ++image) {
          EXPECT_EQ(s.images[image], glm::ivec3(i, j, k));
          EXPECT_EQ(s.image_offsets[image], static_cast<float>(i) * glm::vec3(m.m_cell_box[0]) +
                                                static_cast<float>(j) * glm::vec3(m.m_cell_box[1]) +
                                                static_cast<float>(k) * glm::vec3(m.m_cell_box[2]));
        }

    // Every shown atom once per image, in index order, nothing left out
    // drawn.
    std::vector<uint32_t> shown;
    for (size_t n = 0; n < m.v_real_xyz.size(); ++n)
      if (!m.IsLeftOut(n)) shown.push_back(static_cast<uint32_t>(n));
    ASSERT_EQ(shown.size(), m.ShownAtomCount());
    if (f.format == FileFormat::pdb) {
      EXPECT_GT(m.LeftOutCount(), 0u);  // 3al1's second conformations
    }
    ASSERT_EQ(s.spheres.size(), shown.size() * s.images.size());
    ASSERT_EQ(s.spheres.centre_radius.size(), s.spheres.size());
    ASSERT_EQ(s.spheres.colour.size(), s.spheres.size());
    ASSERT_EQ(s.spheres.image.size(), s.spheres.size());
    for (size_t q = 0; q < s.spheres.size(); ++q) {
      const uint32_t atom = s.spheres.atom[q], im = s.spheres.image[q];
      ASSERT_EQ(atom, shown[q % shown.size()]) << "sphere " << q;
      ASSERT_EQ(im, q / shown.size()) << "sphere " << q;
      const unsigned int e = m.v_atom_index[atom];
      const glm::vec4 expected(m.DrawPosition(atom) + s.image_offsets[im], atom_rgbs[e].w * draw_small_atom_scale);
      ASSERT_EQ(s.spheres.centre_radius[q], expected) << "sphere " << q;
      const Rgba8 colour = ToRgba8(glm::vec3(atom_rgbs[e]));
      ASSERT_EQ(s.spheres.colour[q], colour) << "sphere " << q;
    }

    // The model's bonds in every image, between the atoms' drawn centres.
    const size_t bonds = std::min<size_t>(m.i_number_of_bonds, m.m_bond_indices.size());
    EXPECT_EQ(bonds > 0, f.bonded);
    size_t in_cell = 0;
    for (size_t q = 0; q < s.cylinders.size(); ++q) {
      if (s.cylinders.kind[q] != CylinderKind::bond) continue;
      ASSERT_EQ(q, in_cell) << "the model's bonds come first";
      const glm::uvec2 pair = m.m_bond_indices[s.cylinders.bond[q]];
      ASSERT_EQ(s.cylinders.bond[q], q % bonds);
      const glm::vec3 offset = s.image_offsets[s.cylinders.image[q]];
      ASSERT_EQ(s.cylinders.ends[2 * q], glm::vec4(m.DrawPosition(pair.x) + offset, draw_bond_radius)) << "bond " << q;
      ASSERT_EQ(s.cylinders.ends[2 * q + 1], glm::vec4(m.DrawPosition(pair.y) + offset, draw_bond_radius))
          << "bond " << q;
      ASSERT_EQ(s.cylinders.colour[2 * q], ToRgba8(draw_bond_colour));
      ++in_cell;
    }
    EXPECT_EQ(in_cell, bonds * s.images.size());
    if (!m.is_periodic) {
      EXPECT_EQ(s.cylinders.size(), in_cell);
    }

    // The box: twelve edges, four along each cell vector, from the cell's
    // origin less the drawing shift.
    if (!m.is_periodic) {
      EXPECT_EQ(s.lines.size(), 0u);
      continue;
    }
    ASSERT_EQ(s.lines.size(), 12u);
    const glm::vec3 origin = glm::vec3(m.BoxOrigin()) - m.draw_shift;
    int along[3] = {0, 0, 0};
    bool from_origin = false;
    for (size_t l = 0; l < 12; ++l) {
      const glm::vec3 d = s.lines.ends[2 * l + 1] - s.lines.ends[2 * l];
      for (int k = 0; k < 3; ++k)
        if (glm::length(d - glm::vec3(m.m_cell_box[k])) < 1e-4f) ++along[k];
      from_origin = from_origin || s.lines.ends[2 * l] == origin;
      EXPECT_EQ(s.lines.colour[l], ToRgba8(draw_box_colour));
    }
    EXPECT_TRUE(from_origin);
    EXPECT_EQ(along[0], 4);
    EXPECT_EQ(along[1], 4);
    EXPECT_EQ(along[2], 4);
  }
}

TEST(Scene, ElementColoursAreTheTableBytes) {
  // The tables hold each colour as its bytes over 255: back to the bytes.
  EXPECT_EQ(ToRgba8(glm::vec3(atom_rgbs[7])), Hex(0xFF0D0D)) << Name(ToRgba8(glm::vec3(atom_rgbs[7])));
  EXPECT_EQ(ToRgba8(glm::vec3(atom_rgbs[10])), Hex(0xAB5CF2));
  for (unsigned int e = 0; e < periodic_table_atoms; ++e) {
    const Rgba8 c = ToRgba8(glm::vec3(atom_rgbs[e]));
    EXPECT_EQ(glm::vec3(c.r, c.g, c.b) / 255.0f, glm::vec3(atom_rgbs[e])) << "element " << e << " " << Name(c);
  }
  // Beyond 0..1 clamped (the picked atom's red is 1.5), NaN as 0.
  EXPECT_EQ(ToRgba8(draw_picked_colour), (Rgba8{255, 191, 115, 255})) << Name(ToRgba8(draw_picked_colour));
  EXPECT_EQ(ToRgba8(glm::vec3(-1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f), 0.5f), (Rgba8{0, 0, 255, 128}));
}

TEST(Scene, BondsAcrossTheCellFacesGiveEachEndOncePerImage) {
  CModel m;
  Read(m, fixtures[1]);  // rutile: titanium bonded to oxygen across the faces
  if (HasFatalFailure()) return;
  ASSERT_FALSE(m.m_wrap_bonds.empty());
  m.SetPbcImages(2, 2, 2);  // its bonds across the faces all have a step along a or b
  Scene s;
  std::string why;
  ASSERT_TRUE(BuildScene(m, BallAndStick(m), s, why)) << why;
  const glm::dmat3 to_fraction = glm::inverse(m.m_cell_box);
  // Per bond across the faces, each image's x end and y end are drawn once:
  // in a whole cylinder or in a half of their own.
  std::vector<size_t> ends(m.m_wrap_bonds.size(), 0);
  size_t wholes = 0, halves = 0;
  for (size_t q = 0; q < s.cylinders.size(); ++q) {
    const CylinderKind kind = s.cylinders.kind[q];
    if (kind == CylinderKind::bond) continue;
    const uint32_t b = s.cylinders.bond[q];
    ASSERT_LT(b, m.m_wrap_bonds.size());
    const glm::vec3 a(s.cylinders.ends[2 * q]), z(s.cylinders.ends[2 * q + 1]);
    const glm::vec3 px = m.DrawPosition(m.m_wrap_bonds[b].x), py = m.DrawPosition(m.m_wrap_bonds[b].y);
    const glm::vec3 span = py + glm::vec3(m.m_cell_box * glm::dvec3(m.m_wrap_shifts[b])) - px;
    if (kind == CylinderKind::across_cell) {
      ++wholes;
      ends[b] += 2;
      EXPECT_NEAR(glm::length(z - a), glm::length(span), 1e-4f) << "whole " << q;
    } else {
      ++halves;
      ++ends[b];
      // It starts at an atom and ends on a face of that atom's cell (at
      // the far atom's image when that lies on the face itself).
      EXPECT_LE(glm::length(z - a), glm::length(span) + 1e-4f) << "half " << q;
      const glm::dvec3 f = to_fraction * (glm::dvec3(z) + glm::dvec3(m.draw_shift));
      bool on_face = false;
      for (int k = 0; k < 3; ++k) on_face = on_face || std::abs(f[k] - std::round(f[k])) < 1e-4;
      EXPECT_TRUE(on_face) << "half " << q << " ends at " << f.x << ", " << f.y << ", " << f.z;
    }
  }
  EXPECT_GT(wholes, 0u);  // between two images drawn
  EXPECT_GT(halves, 0u);
  for (size_t b = 0; b < ends.size(); ++b) EXPECT_EQ(ends[b], 2 * s.images.size()) << "bond " << b;
}

TEST(Scene, SelectionColoursAndTheViewSettings) {
  CModel m;
  Read(m, fixtures[3]);  // water
  if (HasFatalFailure()) return;
  m.PickAtom(1, false, false);
  m.PickAtom(2, true, false);  // 1 stays selected, 2 is the picked one
  ASSERT_EQ(m.selection.Picked(), 2);
  Scene s;
  std::string why;
  SceneView view;
  ASSERT_TRUE(BuildScene(m, view, s, why)) << why;
  ASSERT_EQ(s.spheres.size(), m.v_real_xyz.size());
  EXPECT_EQ(s.spheres.colour[0], ToRgba8(glm::vec3(atom_rgbs[m.v_atom_index[0]])));
  EXPECT_EQ(s.spheres.colour[1], ToRgba8(draw_selected_colour));
  EXPECT_EQ(s.spheres.colour[2], ToRgba8(draw_picked_colour));
  EXPECT_EQ(s.spheres.centre_radius[0].w, atom_rgbs[m.v_atom_index[0]].w);  // full size
  // Bonds and box only when asked for.
  EXPECT_EQ(s.cylinders.size(), 0u);
  EXPECT_EQ(s.lines.size(), 0u);
  view.show_box = true;
  ASSERT_TRUE(BuildScene(m, view, s, why)) << why;
  EXPECT_EQ(s.lines.size(), 12u);  // the padded box of a structure without a cell
  EXPECT_TRUE(s.meshes.empty());
}

TEST(Scene, RefusedSettingsLeaveTheSceneAsItWas) {
  CModel m;
  Read(m, fixtures[0]);
  if (HasFatalFailure()) return;
  Scene s;
  std::string why;
  ASSERT_TRUE(BuildScene(m, BallAndStick(m), s, why)) << why;
  const std::vector<glm::vec4> before = s.spheres.centre_radius;
  const size_t cylinders = s.cylinders.size();
  for (float scale : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(scale);
    SceneView bad = BallAndStick(m);
    bad.atom_scale = scale;
    why.clear();
    EXPECT_FALSE(BuildScene(m, bad, s, why));
    EXPECT_NE(why.find("atom scale"), std::string::npos) << why;
    EXPECT_EQ(s.spheres.centre_radius, before);
    EXPECT_EQ(s.cylinders.size(), cylinders);
  }
  // More atom copies than the images may draw.
  m.m_pbc[0][1] = m.m_pbc[0][0] + 100000;
  m.m_pbc[1][1] = m.m_pbc[1][0] + 1000;
  why.clear();
  EXPECT_FALSE(BuildScene(m, BallAndStick(m), s, why));
  EXPECT_NE(why.find("Too many"), std::string::npos) << why;
  EXPECT_EQ(s.spheres.centre_radius, before);
  // One image of more atoms than that bound is drawn whole.
  CModel big;
  big.v_real_xyz.assign(max_image_atoms + 1, glm::dvec3(0.0));
  big.v_atom_index.assign(max_image_atoms + 1, 28u);  // copper
  big.UpdateView();
  SceneView plain;
  ASSERT_TRUE(BuildScene(big, plain, s, why)) << why;
  EXPECT_EQ(s.spheres.size(), max_image_atoms + 1);
}

TEST(Scene, RebuildReusesTheArraysAndLeavesOutAtomsNotDrawable) {
  CModel m;
  Read(m, fixtures[4]);  // caffeine
  if (HasFatalFailure()) return;
  Scene s;
  std::string why;
  ASSERT_TRUE(BuildScene(m, BallAndStick(m), s, why)) << why;
  const void* spheres = s.spheres.centre_radius.data();
  const void* ends = s.cylinders.ends.data();
  const size_t count = s.spheres.size();
  // An atom at no finite position, one of no element: neither drawn, nor
  // their bonds; the arrays already large enough are kept.
  m.v_real_xyz[0].x = std::numeric_limits<double>::quiet_NaN();
  m.v_atom_index[1] = CModel::left_out_element;
  ASSERT_TRUE(BuildScene(m, BallAndStick(m), s, why)) << why;
  EXPECT_EQ(s.spheres.centre_radius.data(), spheres);
  EXPECT_EQ(s.cylinders.ends.data(), ends);
  EXPECT_EQ(s.spheres.size(), count - 2);
  for (uint32_t atom : s.spheres.atom) EXPECT_GT(atom, 1u);
  for (size_t q = 0; q < s.cylinders.size(); ++q) {
    const glm::uvec2 pair = m.m_bond_indices[s.cylinders.bond[q]];
    EXPECT_GT(pair.x, 1u) << "bond " << q;
  }
}

}  // namespace
