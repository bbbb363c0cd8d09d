// The copper fcc blocks the scene and ray tracer benchmarks draw, and the
// bytes a scene's arrays hold. A block is made once and kept while the same
// size is asked for, so that a run of cases on one size reads it once.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "cmodel.h"
#include "model_atoms.h"
#include "scene.h"

// A block of n x n x n conventional cells of copper, with its bonds found as
// a read finds them: 14 cells hold 10,976 atoms, 29 cells 97,556, 63 cells
// 1,000,188, 135 cells 9,841,500 and 136 cells 10,061,824.
inline CModel& CopperBlock(int cells) {
  static std::unique_ptr<CModel> m;
  static int made = 0;
  if (!m || made != cells) {
    m.reset();  // the last block's memory goes before the next is made
    m = std::make_unique<CModel>();
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    AddFccBlock(cells, 3.61, 28, xyz, idx);
    LoadAtoms(*m, xyz, idx);
    made = cells;
  }
  return *m;
}

template <typename T>
size_t VectorBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

inline size_t SceneBytes(const Scene& s) {
  size_t meshes = 0;
  for (const TriangleMesh& t : s.meshes)
    meshes += VectorBytes(t.positions) + VectorBytes(t.normals) + VectorBytes(t.colours) + VectorBytes(t.indices);
  return VectorBytes(s.spheres.centre_radius) + VectorBytes(s.spheres.colour) + VectorBytes(s.spheres.atom) +
         VectorBytes(s.spheres.image) + VectorBytes(s.cylinders.ends) + VectorBytes(s.cylinders.colour) +
         VectorBytes(s.cylinders.bond) + VectorBytes(s.cylinders.image) + VectorBytes(s.cylinders.kind) +
         VectorBytes(s.lines.ends) + VectorBytes(s.lines.colour) + meshes;
}
