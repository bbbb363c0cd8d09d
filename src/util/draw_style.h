// The sizes and colours a structure is drawn with wherever it is drawn: the
// OpenGL renderer's programs and the scene description both take them from
// here, so that every picture of the same view agrees.
#pragma once

#include <glm/glm.hpp>

// Radius of every bond, in model units, whatever the atom scale.
constexpr float draw_bond_radius = 0.1f;
// The atom scale of the small-atom view (ball and stick); 1 is the full size.
constexpr float draw_small_atom_scale = 0.6f;
// Colours, red, green and blue. The picked atom's red is beyond 1 on
// purpose: lit, it stays orange where a lit 1 would fade to pink.
constexpr glm::vec3 draw_bond_colour{0.9f, 0.9f, 0.9f};
constexpr glm::vec3 draw_picked_colour{1.5f, 0.75f, 0.45f};
constexpr glm::vec3 draw_selected_colour{1.0f, 0.5f, 0.5f};
constexpr glm::vec3 draw_box_colour{1.0f, 0.0f, 0.0f};
