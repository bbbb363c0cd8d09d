// Building the scene from the model: the drawn atoms once, then copied into
// every image; the bonds likewise; the bonds across the cell faces as the
// renderer cuts them; the box's edges. Every array is reserved to its bound
// before anything is written, so that a failure leaves the scene as it was
// and a rebuild of the same structure allocates nothing.
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <new>  // for bad_alloc

#include "cell_face.h"
#include "draw_style.h"
#include "elements.h"
#include "image_limits.h"

namespace {

uint8_t Channel(float v) {
  // Written so that a NaN lands on 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

bool Finite(const glm::vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

template <typename T>
void Reserve(std::vector<T>& v, size_t n) {
  v.reserve(n);
}

void ReserveSpheres(SphereSet& s, size_t n) {
  Reserve(s.centre_radius, n);
  Reserve(s.colour, n);
  Reserve(s.atom, n);
  Reserve(s.image, n);
}

void ReserveCylinders(CylinderSet& c, size_t n) {
  Reserve(c.ends, 2 * n);
  Reserve(c.colour, 2 * n);
  Reserve(c.bond, n);
  Reserve(c.image, n);
  Reserve(c.kind, n);
}

void AddCylinder(CylinderSet& c, const glm::vec3& a, const glm::vec3& b, Rgba8 colour, uint32_t bond, uint32_t image,
                 CylinderKind kind) {
  c.ends.emplace_back(a, draw_bond_radius);
  c.ends.emplace_back(b, draw_bond_radius);
  c.colour.push_back(colour);
  c.colour.push_back(colour);
  c.bond.push_back(bond);
  c.image.push_back(image);
  c.kind.push_back(kind);
}

// The bonds across the cell faces, as the renderer draws them: whole from
// atom x in image o to atom y in image o + s when that image is drawn, else
// as a half from x to the face of x's cell; and from y's side a half to its
// face when image o - s is not drawn.
void AddBondsAcrossCell(const CModel& m, size_t atoms, const std::vector<glm::ivec3>& images, Rgba8 colour,
                        CylinderSet& out) {
  const glm::dmat3 to_fraction = glm::inverse(m.m_cell_box);
  const glm::ivec3 first(m.m_pbc[0][0], m.m_pbc[1][0], m.m_pbc[2][0]);
  const glm::ivec3 bound(m.m_pbc[0][1], m.m_pbc[1][1], m.m_pbc[2][1]);
  auto drawn = [&](const glm::ivec3& o) {
    return glm::all(glm::greaterThanEqual(o, first)) && glm::all(glm::lessThan(o, bound));
  };
  for (size_t b = 0; b < m.m_wrap_bonds.size(); ++b) {
    const unsigned int x = m.m_wrap_bonds[b].x, y = m.m_wrap_bonds[b].y;
    if (x >= atoms || y >= atoms || m.IsLeftOut(x) || m.IsLeftOut(y)) continue;
    const glm::ivec3 s = m.m_wrap_shifts[b];
    const glm::vec3 shift(m.m_cell_box * glm::dvec3(s));
    const glm::dvec3 fx = to_fraction * m.v_real_xyz[x], fy = to_fraction * m.v_real_xyz[y];
    const float tx = static_cast<float>(StayInCell(fx, fy + glm::dvec3(s)));
    const float ty = static_cast<float>(StayInCell(fy, fx - glm::dvec3(s)));
    const glm::vec3 px = m.DrawPosition(x), py = m.DrawPosition(y);
    if (!Finite(px) || !Finite(py)) continue;
    const uint32_t id = static_cast<uint32_t>(b);
    for (size_t i = 0; i < images.size(); ++i) {
      const glm::ivec3& o = images[i];
      // The offset as the renderer makes it for these pieces, in double.
      const glm::vec3 offset(m.m_cell_box * glm::dvec3(o));
      const uint32_t image = static_cast<uint32_t>(i);
      if (drawn(o + s))
        AddCylinder(out, px + offset, py + shift + offset, colour, id, image, CylinderKind::across_cell);
      else
        AddCylinder(out, px + offset, px + offset + tx * (py + shift - px), colour, id, image,
                    CylinderKind::half_to_face);
      if (!drawn(o - s))
        AddCylinder(out, py + offset, py + offset + ty * (px - shift - py), colour, id, image,
                    CylinderKind::half_to_face);
    }
  }
}

}  // namespace

Rgba8 ToRgba8(const glm::vec3& rgb, float alpha) {
  return {Channel(rgb.r), Channel(rgb.g), Channel(rgb.b), Channel(alpha)};
}

void Scene::Clear() {
  spheres.centre_radius.clear();
  spheres.colour.clear();
  spheres.atom.clear();
  spheres.image.clear();
  cylinders.ends.clear();
  cylinders.colour.clear();
  cylinders.bond.clear();
  cylinders.image.clear();
  cylinders.kind.clear();
  meshes.clear();
  lines.ends.clear();
  lines.colour.clear();
  images.clear();
  image_offsets.clear();
}

void ColourSpheres(const CModel& m, SphereSet& s) {
  const int picked = m.selection.Picked();
  const Rgba8 picked_colour = ToRgba8(draw_picked_colour), selected_colour = ToRgba8(draw_selected_colour);
  const std::vector<unsigned int>& drawn = m.DrawnIndex();
  for (size_t k = 0; k < s.atom.size(); ++k) {
    const uint32_t n = s.atom[k];
    const unsigned int e = n < drawn.size() ? drawn[n] : periodic_table_atoms;
    s.colour[k] = static_cast<int>(n) == picked ? picked_colour
                  : m.selection.Contains(n)     ? selected_colour
                  : e < periodic_table_atoms    ? ToRgba8(glm::vec3(atom_rgbs[e]))
                                                : Rgba8{};
  }
}

bool BuildScene(const CModel& m, const SceneView& view, Scene& scene, std::string& why) {
  if (!(view.atom_scale > 0.0f) || !std::isfinite(view.atom_scale)) {
    why = "The atom scale must be a positive number.";
    return false;
  }
  const size_t atoms = std::min(m.v_real_xyz.size(), m.v_atom_index.size());
  const unsigned long long images = static_cast<unsigned long long>(std::max(m.m_pbc[0][1] - m.m_pbc[0][0], 0)) *
                                    static_cast<unsigned long long>(std::max(m.m_pbc[1][1] - m.m_pbc[1][0], 0)) *
                                    static_cast<unsigned long long>(std::max(m.m_pbc[2][1] - m.m_pbc[2][0], 0));
  // The bound is the periodic images': one image of the atoms read is drawn
  // however many they are, as the renderer draws them.
  if (images > 1 && static_cast<unsigned long long>(atoms) * images > max_image_atoms) {
    why = "Too many atom copies for a scene (" + std::to_string(atoms) + " atoms in " + std::to_string(images) +
          " images; at most " + std::to_string(max_image_atoms) + ").";
    return false;
  }
  const bool bonds = view.show_bonds && m.is_bond_eval;
  const size_t listed_bonds = bonds ? std::min<size_t>(m.i_number_of_bonds, m.m_bond_indices.size()) : 0;
  const bool across = bonds && !m.m_wrap_bonds.empty() && m.m_wrap_shifts.size() == m.m_wrap_bonds.size();
  const size_t pieces = across ? 2 * m.m_wrap_bonds.size() : 0;
  const size_t n_images = static_cast<size_t>(images);
  // The drawn atoms, counted first so that the arrays get their exact size.
  const std::vector<unsigned int>& drawn = m.DrawnIndex();
  size_t shown = 0;
  for (size_t n = 0; n < atoms; ++n)
    if (drawn[n] < periodic_table_atoms && Finite(m.DrawPosition(n))) ++shown;
  try {
    ReserveSpheres(scene.spheres, shown * n_images);
    ReserveCylinders(scene.cylinders, (listed_bonds + pieces) * n_images);
    Reserve(scene.lines.ends, 24);
    Reserve(scene.lines.colour, 12);
    Reserve(scene.images, n_images);
    Reserve(scene.image_offsets, n_images);
  } catch (const std::bad_alloc&) {
    why = "Out of memory for the scene (" + std::to_string(shown * n_images) + " spheres, " +
          std::to_string((listed_bonds + pieces) * n_images) + " cylinders).";
    return false;
  }
  scene.Clear();

  // The images, outer loop along a, inner along c, offset as the renderer
  // makes them (each step in floats).
  const glm::vec3 a(m.m_cell_box[0]), b(m.m_cell_box[1]), c(m.m_cell_box[2]);
  for (int i = m.m_pbc[0][0]; i < m.m_pbc[0][1]; ++i)
    for (int j = m.m_pbc[1][0]; j < m.m_pbc[1][1]; ++j)
      for (int k = m.m_pbc[2][0]; k < m.m_pbc[2][1]; ++k) {
        scene.images.emplace_back(i, j, k);
        scene.image_offsets.push_back(static_cast<float>(i) * a + static_cast<float>(j) * b +
                                      static_cast<float>(k) * c);
      }

  // The atoms of the first image, then every further image copied from it
  // with its offset added.
  SphereSet& s = scene.spheres;
  if (n_images > 0) {
    const glm::vec3 first_offset = scene.image_offsets[0];
    for (size_t n = 0; n < atoms; ++n) {
      const unsigned int e = drawn[n];
      if (e >= periodic_table_atoms) continue;
      const glm::vec3 p = m.DrawPosition(n);
      if (!Finite(p)) continue;
      s.centre_radius.emplace_back(p + first_offset, atom_rgbs[e].w * view.atom_scale);
      s.colour.emplace_back();
      s.atom.push_back(static_cast<uint32_t>(n));
      s.image.push_back(0);
    }
    for (size_t i = 1; i < n_images; ++i) {
      const glm::vec3 offset = scene.image_offsets[i];
      for (size_t k = 0; k < shown; ++k) {
        const glm::vec4 q = s.centre_radius[k];
        s.centre_radius.emplace_back(m.DrawPosition(s.atom[k]) + offset, q.w);
      }
      s.colour.insert(s.colour.end(), shown, Rgba8{});
      s.atom.insert(s.atom.end(), s.atom.begin(), s.atom.begin() + static_cast<std::ptrdiff_t>(shown));
      s.image.insert(s.image.end(), shown, static_cast<uint32_t>(i));
    }
    ColourSpheres(m, s);
  }

  // The model's bonds whose atoms are both drawn, in every image; each end
  // made from its atom and the image's offset, as the bond program does.
  CylinderSet& cy = scene.cylinders;
  const Rgba8 bond_colour = ToRgba8(draw_bond_colour);
  for (size_t i = 0; i < n_images && listed_bonds > 0; ++i) {
    const glm::vec3 offset = scene.image_offsets[i];
    size_t k = 0;
    m.m_bond_indices.ForEach([&](uint32_t x, uint32_t y) {
      const size_t bond = k++;
      if (bond >= listed_bonds || x >= atoms || y >= atoms) return;
      if (drawn[x] >= periodic_table_atoms || drawn[y] >= periodic_table_atoms) return;
      const glm::vec3 px = m.DrawPosition(x), py = m.DrawPosition(y);
      if (!Finite(px) || !Finite(py)) return;
      AddCylinder(cy, px + offset, py + offset, bond_colour, static_cast<uint32_t>(bond), static_cast<uint32_t>(i),
                  CylinderKind::bond);
    });
  }
  if (across) AddBondsAcrossCell(m, atoms, scene.images, bond_colour, cy);

  // The box: its twelve edges from its origin less the drawing shift.
  if (view.show_box && atoms > 0) {
    const glm::vec3 origin = glm::vec3(m.BoxOrigin()) - m.draw_shift;
    glm::vec3 corner[8];
    for (int q = 0; q < 8; ++q) {
      const glm::dvec3 f(q & 1, (q >> 1) & 1, (q >> 2) & 1);
      corner[q] = origin + glm::vec3(f.x * m.m_cell_box[0] + f.y * m.m_cell_box[1] + f.z * m.m_cell_box[2]);
    }
    const Rgba8 box_colour = ToRgba8(draw_box_colour);
    for (int q = 0; q < 8; ++q)
      for (int bit = 1; bit < 8; bit <<= 1)
        if ((q & bit) == 0) {
          scene.lines.ends.push_back(corner[q]);
          scene.lines.ends.push_back(corner[q | bit]);
          scene.lines.colour.push_back(box_colour);
        }
  }
  return true;
}
