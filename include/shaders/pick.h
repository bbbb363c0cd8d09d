// Flat index colours for picking: no lighting, so colour C reaches the
// framebuffer unchanged. M and V are declared for the shared uniform set and
// dropped by the linker.
#pragma once

inline constexpr const char pick_vs[] = R"(#version 330 core
layout(location = 0) in vec3 position;

uniform mat4 MVP;
uniform mat4 M;
uniform mat4 V;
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
