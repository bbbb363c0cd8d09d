// What a picture of the structure shows, independent of how it is drawn:
// spheres for the atoms, cylinders for the bonds, triangle meshes and lines,
// each with its colour and, where it can be picked, what it stands for. Made
// by BuildScene from the model and the view settings that decide the picture;
// a renderer (OpenGL, or a ray tracer) draws it. No GL in here.
//
// Everything is in drawing coordinates (the model's DrawPosition: positions
// in floats less the drawing shift) with each periodic image's offset added,
// in the arithmetic the OpenGL programs do, so that both agree to the bit.
// The sets are structures of arrays: one flat array per property, index i of
// each belonging to item i, so that a ray tracer can hand them on as buffers
// and a rebuild into the same Scene allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "cmodel.h"

// A colour of 8 bits a channel, alpha 255 opaque.
struct Rgba8 {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba8& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Rgba8& o) const { return !(*this == o); }
};
// Red, green and blue in 0..1 (clamped), and alpha, to 8 bits, rounded.
Rgba8 ToRgba8(const glm::vec3& rgb, float alpha = 1.0f);

// The atoms: one sphere per atom drawn in each image, image by image in the
// order of Scene::images, atoms in index order within each; sphere i is
// therefore copy i of the OpenGL renderer, counted as it counts them when
// every atom is drawn.
struct SphereSet {
  std::vector<glm::vec4> centre_radius;  // centre x, y, z; radius
  std::vector<Rgba8> colour;             // the element's, or the selection's
  std::vector<uint32_t> atom;            // the model's atom index
  std::vector<uint32_t> image;           // index into Scene::images
  size_t size() const { return atom.size(); }
};

// Where a cylinder comes from.
enum class CylinderKind : uint8_t {
  bond = 0,      // a bond of the model's list, between two atoms of one image
  across_cell,   // a bond across the cell faces, whole between two images drawn
  half_to_face,  // half of a bond across the cell faces: from its atom to the face
};

// The bonds: cylinders between two ends, coloured half and half (the half at
// ends[2i] in colour[2i], the other in colour[2i + 1]). First the model's
// bonds, image by image in the order of Scene::images and bond by bond in the
// bond list's order; then the bonds across the cell faces, in the order of
// the model's m_wrap_bonds, each over the images. A cylinder runs from atom
// centre to atom centre (or to the cell face): where it enters a sphere is
// the renderer's business.
struct CylinderSet {
  // Two per cylinder: x, y, z and the radius at that end (a bond's are the
  // same), laid out as the ray tracer's curve vertices are.
  std::vector<glm::vec4> ends;
  std::vector<Rgba8> colour;  // two per cylinder
  // The bond: an index into the model's bond list (kind bond) or into
  // m_wrap_bonds (the others); and the image of its first end, an index into
  // Scene::images (for half_to_face the image of the atom it starts from).
  std::vector<uint32_t> bond;
  std::vector<uint32_t> image;
  std::vector<CylinderKind> kind;
  size_t size() const { return bond.size(); }
};

// A triangle mesh: per vertex a position, a normal and a colour with alpha;
// three indices a triangle. None are made yet (cartoons, polyhedra and
// isosurfaces will be).
struct TriangleMesh {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<Rgba8> colours;
  std::vector<uint32_t> indices;
};

// Lines of one pixel's width whatever the zoom: the cell box's edges.
struct LineSet {
  std::vector<glm::vec3> ends;  // two per line
  std::vector<Rgba8> colour;    // one per line
  size_t size() const { return colour.size(); }
};

// The view settings that decide the picture beyond the model itself (the
// model holds the periodic images, the bonds and the bonds across the cell
// faces, the alternate locations shown, the selection and the drawing shift).
struct SceneView {
  // Factor on every atom radius (1, or draw_small_atom_scale).
  float atom_scale = 1.0f;
  // Bonds drawn, when the model has found them.
  bool show_bonds = false;
  // The cell box drawn (the model's is_box_visible, as the renderer shows it).
  bool show_box = false;
};

struct Scene {
  SphereSet spheres;
  CylinderSet cylinders;
  std::vector<TriangleMesh> meshes;
  LineSet lines;
  // The periodic images drawn, outer loop along a, inner along c: each one's
  // cell steps and its offset in drawing coordinates.
  std::vector<glm::ivec3> images;
  std::vector<glm::vec3> image_offsets;
  // Empties every set, keeping the memory for the next build.
  void Clear();
};

// The scene of `model` as `view` shows it, into `scene` (whose memory is
// reused). The atoms left out are those of no element and those of an
// alternate location not shown, as the renderer leaves them out, and those at
// a position that is not finite. False, with the reason in `why` and `scene`
// as it was, for an atom scale that is not a positive finite number, for more
// atom copies than repeated periodic images may draw (max_image_atoms; one
// image of any number of atoms is drawn), or when
// there is no memory for the scene.
bool BuildScene(const CModel& model, const SceneView& view, Scene& scene, std::string& why);

// The spheres' colours again from `model`'s selection and elements, every
// other array as it is: what a change of the selection alone needs.
void ColourSpheres(const CModel& model, SphereSet& spheres);
