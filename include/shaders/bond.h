// Lit bonds: the unit tube scaled per axis by S (radius, radius, half length).
#pragma once

#include "shaders/atom.h"  // for the shared lit fragment stage

inline constexpr const char bond_vs[] = R"(#version 330 core
layout(location = 0) in vec3 position;

uniform mat4 MVP;
uniform mat4 M;
uniform mat4 V;
uniform mat4 P;
uniform vec3 S;
uniform vec3 C;

out vec3 ourColor;
out vec3 Position_worldspace;
out vec3 Normal_cameraspace;
out vec3 EyeDirection_cameraspace;
out vec3 LightDirection_cameraspace;

void main() {
    gl_Position = MVP * vec4(S * position, 1.0);
    Position_worldspace = (M * vec4(position, 1.0)).xyz;
    vec3 vertexPosition_cameraspace = (V * M * vec4(position, 1.0)).xyz;
    EyeDirection_cameraspace = vec3(0.0, 0.0, 0.0) - vertexPosition_cameraspace;
    vec3 LightPosition_cameraspace = (V * vec4(4.0, 4.0, 4.0, 1.0)).xyz;
    LightDirection_cameraspace = LightPosition_cameraspace + EyeDirection_cameraspace;
    Normal_cameraspace = (V * M * vec4(position, 0.0)).xyz;
    ourColor = C;
}
)";

inline constexpr const char* bond_frag = atom_frag;
