// Atoms as screen-facing quads, the sphere ray-cast in the fragment stage
// with its true depth written. One draw covers every atom of every periodic
// image: vertex v belongs to copy v / 4 (the quad's two triangles share its
// corners through an index list), which is atom (copy mod AtomCount) of
// image (copy / AtomCount). The same program writes each copy's number (or,
// when there are too many copies for a colour, the atom's index) as its
// colour for picking.
#pragma once

#include <string>

#include "shaders/lighting.h"

inline constexpr const char atom_vs[] = R"(#version 330 core
uniform samplerBuffer Atoms;   // drawing position; element + 128 x state, negative: not drawn
uniform samplerBuffer Images;  // offset of each periodic image
uniform int AtomCount;
uniform isamplerBuffer Visible; // the copies to draw, when Listed, each with its quad's share
uniform bool Listed;
uniform int First;             // copy of the first vertex of this draw
uniform mat4 MV;
uniform mat4 P;
uniform vec4 Elements[110];    // colour, radius
uniform float Scale;           // factor on every radius
uniform bool Pick;
uniform bool PickCopy;         // the pick colour names the copy, not the atom
uniform vec3 PickedColour;     // the picked atom's colour
uniform vec3 SelectedColour;   // the other selected atoms' colour
uniform vec4 Viewport;         // x, y, width, height in pixels

// Where the sphere's centre falls in the window and the pixel to unit quad
// scale (the fragment stage finds its place on the sphere from its own
// pixel, the same whatever part of the quad is drawn), and the sphere in
// camera space; packed in whole vectors, which the rasteriser sets up
// fewer of.
flat out vec4 disc;    // centre in pixels, unit quad per pixel
flat out vec4 sphere;  // centre, radius
flat out vec3 colour;

const vec2 corners[4] = vec2[4](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));

void main() {
    int slot = First + gl_VertexID / 4;
    ivec2 listed = Listed ? texelFetch(Visible, slot).rg : ivec2(slot, 0);
    int copy = listed.x;
    int atom = copy % AtomCount;
    vec4 a = texelFetch(Atoms, atom);
    int code = int(a.w);
    int element = code & 127;
    float radius = code < 0 ? 0.0 : Elements[element].w * Scale;
    // Of the quad over the whole sphere only the share where the atom can
    // show is drawn: low and high corners along x and y in 255 steps.
    vec2 low = vec2(-1.0), high = vec2(1.0);
    if (Listed) {
        int s = listed.y;
        low = vec2(s & 255, (s >> 16) & 255) / 127.5 - 1.0;
        high = vec2((s >> 8) & 255, (s >> 24) & 255) / 127.5 - 1.0;
    }
    vec2 corner = mix(low, high, corners[gl_VertexID % 4] * 0.5 + 0.5);
    if (!(radius > 0.0)) {
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);  // beyond the far plane: nothing drawn
        return;
    }
    vec3 centre = (MV * vec4(a.xyz + texelFetch(Images, copy / AtomCount).xyz, 1.0)).xyz;
    sphere = vec4(centre, radius);
    // The quad at the sphere's front, so that it is never clipped before the
    // sphere is.
    gl_Position = P * vec4(centre + vec3(corner * radius, radius), 1.0);
    vec4 middle = P * vec4(centre, 1.0);
    disc = vec4(Viewport.xy + (middle.xy / middle.w * 0.5 + 0.5) * Viewport.zw,
                1.0 / (radius * vec2(P[0][0], P[1][1]) * 0.5 * Viewport.zw));
    int state = code >> 7;
    int id = PickCopy ? copy : atom;
    if (Pick)
        colour = vec3(id & 255, (id >> 8) & 255, (id >> 16) & 255) / 255.0;
    else if (state == 2)
        colour = PickedColour;
    else if (state == 1)
        colour = SelectedColour;
    else
        colour = Elements[element].rgb;
}
)";

// Composed once at start-up: the stage with the shared lighting spliced in.
inline const std::string atom_frag = std::string(R"(#version 330 core
#extension GL_ARB_conservative_depth : enable
#ifdef GL_ARB_conservative_depth
// The sphere never comes nearer than its quad, which sits at its front: a
// fragment whose quad is already hidden can be dropped before shading.
layout(depth_greater) out float gl_FragDepth;
#endif
flat in vec4 disc;    // centre in pixels, unit quad per pixel
flat in vec4 sphere;  // centre, radius
flat in vec3 colour;

uniform mat4 V;
uniform vec2 ZDepth;           // window depth of camera-space z: ZDepth.x * z + ZDepth.y
uniform bool Pick;

out vec4 outColor;
)") + lighting_glsl + R"(
void main() {
    vec2 corner = (gl_FragCoord.xy - disc.xy) * disc.zw;
    float d2 = dot(corner, corner);
    if (d2 > 1.0) discard;
    // The projection is orthographic: every ray runs along -z, so the front
    // of the sphere under this pixel is straight above the quad, and its
    // depth is affine in its z.
    vec3 n = vec3(corner, sqrt(1.0 - d2));
    gl_FragDepth = ZDepth.x * (sphere.z + sphere.w * n.z) + ZDepth.y;
    outColor = Pick ? vec4(colour, 1.0) : vec4(Lit(colour, n), 1.0);
}
)";
