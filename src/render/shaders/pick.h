// Flat colour C, no lighting: the cell box lines, whose directions would
// leave most of a lit line nearly black. (Picking is done by the atom
// program itself.)
#pragma once

inline constexpr const char pick_vs[] = R"(#version 330 core
layout(location = 0) in vec3 position;

uniform mat4 MVP;
uniform float S;
uniform vec3 C;

out vec3 ourColor;

void main() {
    gl_Position = MVP * vec4(S * position, 1.0);
    ourColor = C;
}
)";

inline constexpr const char pick_frag[] = R"(#version 330 core
in vec3 ourColor;
out vec4 outColor;

void main() {
    outColor = vec4(ourColor, 1.0);
}
)";
