// Where the atoms are drawn: each exact position in floats, less a shift
// (the structure's centre while it is centred). Worked out on every read,
// so that the model keeps the exact positions only; the same arithmetic
// wherever it is done, so that the CPU and the GPU agree to the bit.
#pragma once

#include <cstddef>

#include <glm/glm.hpp>

struct DrawPositions {
  const glm::dvec3* real = nullptr;
  glm::vec3 shift{0.0f};
  glm::vec3 operator[](size_t k) const { return glm::vec3(real[k]) - shift; }
};
