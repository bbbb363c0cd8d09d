// The vector and matrix types of the whole program (GLM's), by their short
// names, and the integer triples and pairs of periodic images.
#pragma once

#include <glm/glm.hpp>

using glm::dmat3;
using glm::dvec3;
using glm::ivec3;
using glm::mat3;
using glm::mat4;
using glm::uvec2;
using glm::vec2;
using glm::vec3;
using glm::vec4;
typedef glm::ivec3 tvec3;
typedef glm::mat<3, 2, int, glm::defaultp> tmat3x2;
