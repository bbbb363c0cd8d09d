// Bonds as screen-facing quads over the open tube between the two atoms'
// centres, the tube ray-cast in the fragment stage with its true depth. Each
// bond is two atom indices; the ends come from the atom buffer. A listed
// draw reads the image, both atoms and the quad's share from each entry of
// the list; drawing every copy, one draw covers every bond of every periodic
// image from the bond buffer (copy % BondCount is the bond, copy / BondCount
// the image). Bonds across the cell faces come with their ends given instead
// (Explicit): each copy is one drawn piece, a whole bond or a half ending at
// a face.
#pragma once

#include <string>

#include "shaders/lighting.h"

inline constexpr const char bond_vs[] = R"(#version 330 core
uniform usamplerBuffer Bonds;  // the two atoms of each bond, read when every copy is drawn
uniform samplerBuffer Atoms;   // drawing position; negative w: not drawn
uniform samplerBuffer Images;
uniform int BondCount;
uniform isamplerBuffer Visible; // the copies to draw, when Listed: image, atom, atom, quad's share
uniform bool Listed;
uniform int First;
uniform mat4 MV;
uniform mat4 P;
uniform vec4 Viewport;         // x, y, width, height in pixels
uniform float Radius;
uniform float MinLength;       // shorter on screen than this: not drawn
uniform vec4 Elements[110];    // colour, radius
uniform float Scale;           // factor on every atom radius
uniform bool Explicit;         // the ends given in Ends instead, two texels a bond
uniform samplerBuffer Ends;    // position; element, or 1000 for an end at no atom

// What the fragment stage needs of the bond, the same for all its pixels:
// the first end and the length, the unit axis and |u.xy|^2.
flat out vec4 end0_len;
flat out vec4 unit;

const vec2 corners[4] = vec2[4](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));

void main() {
    int slot = First + gl_VertexID / 4;
    int share = 0;
    vec4 a, b;
    vec3 offset = vec3(0.0);
    if (Explicit) {
        a = texelFetch(Ends, 2 * slot);
        b = texelFetch(Ends, 2 * slot + 1);
    } else {
        ivec3 bond;  // image, first atom, second atom
        if (Listed) {
            ivec4 listed = texelFetch(Visible, slot);
            bond = listed.xyz;
            share = listed.w;
        } else {
            bond = ivec3(slot / BondCount, ivec2(texelFetch(Bonds, slot % BondCount).xy));
        }
        a = texelFetch(Atoms, bond.y);
        b = texelFetch(Atoms, bond.z);
        offset = texelFetch(Images, bond.x).xyz;
    }
    vec3 end0 = (MV * vec4(a.xyz + offset, 1.0)).xyz;
    vec3 end1 = (MV * vec4(b.xyz + offset, 1.0)).xyz;
    vec3 axis = end1 - end0;
    float l = length(axis.xy);
    if (a.w < 0.0 || b.w < 0.0 || l < MinLength) {
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);  // beyond the far plane: nothing drawn
        return;
    }
    // Inside an atom's sphere the tube is behind the sphere's front, which
    // is drawn: the quad covers only the stretch between the spheres, the
    // points where the tube's wall leaves them, kept a little inside.
    float len = length(axis);
    vec3 u = axis * (1.0 / len);
    end0_len = vec4(end0, len);
    unit = vec4(u, dot(u.xy, u.xy));
    float r0 = a.w >= 1000.0 ? 0.0 : Elements[int(a.w) & 127].w * Scale;
    float r1 = b.w >= 1000.0 ? 0.0 : Elements[int(b.w) & 127].w * Scale;
    float h0 = 0.99 * sqrt(max(r0 * r0 - Radius * Radius, 0.0));
    float h1 = len - 0.99 * sqrt(max(r1 * r1 - Radius * Radius, 0.0));
    if (!(h0 < h1)) {
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);  // the spheres overlap over the whole tube
        return;
    }
    vec3 from = end0 + axis * (h0 / len), to = end0 + axis * (h1 / len);
    // Along the bond on screen from one end to the other, widened by the
    // radius all round so that the tube's slanted rims fit.
    vec2 along = axis.xy / l;
    vec2 side = vec2(-along.y, along.x);
    vec2 c = corners[gl_VertexID % 4];
    // Of the quad only the share along the bond where it can show is
    // drawn: from and to in 65535 steps.
    float low = 0.0, high = 1.0;
    if (Listed) {
        low = float(share & 65535) / 65535.0;
        high = float((share >> 16) & 65535) / 65535.0;
    }
    vec2 base = mix(from.xy - along * Radius, to.xy + along * Radius, c.x < 0.0 ? low : high);
    // A sixty-fourth of a pixel wider than the tube each side: where the
    // rasteriser puts the quad's long edges, whole or cut short, never
    // decides a pixel; the fragment stage alone does.
    float wider = Radius + (1.0 / 64.0) / min(abs(P[0][0] * Viewport.z), abs(P[1][1] * Viewport.w)) * 2.0;
    // At the front of the whole tube: the fragment stage casts onto all of
    // it, and no hit comes nearer than this.
    gl_Position = P * vec4(base + side * (c.y * wider), max(end0.z, end1.z) + Radius, 1.0);
}
)";

// Composed once at start-up: the stage with the shared lighting spliced in.
inline const std::string bond_frag = std::string(R"(#version 330 core
#extension GL_ARB_conservative_depth : enable
#ifdef GL_ARB_conservative_depth
// No point of the tube under the quad comes nearer than the quad itself.
layout(depth_greater) out float gl_FragDepth;
#endif
flat in vec4 end0_len;
flat in vec4 unit;

uniform mat4 V;
uniform vec4 PixelToCamera;    // camera x, y of a window pixel: xy * PixelToCamera.xy + PixelToCamera.zw
uniform vec2 ZDepth;           // window depth of camera-space z: ZDepth.x * z + ZDepth.y
uniform float Radius;
uniform vec3 C;

out vec4 outColor;
)") + lighting_glsl + R"(
void main() {
    // The ray (x, y, end0.z + t) against the tube |q - (q.u) u| = Radius,
    // q = (d, t) measured from end0, d on screen: with s = d.u and
    // A = 1 - u.z^2 = |u.xy|^2 the quadratic in t is
    //   A t^2 - 2 u.z s t + |d|^2 - s^2 - Radius^2 = 0,
    // whose discriminant over 4 is A Radius^2 - w^2, w = d x u.xy (the
    // pixel's distance from the axis on screen times |u.xy|). On the wall
    // t = (u.z s +- root) / A and h = q.u = (s +- u.z root) / A.
    // The pixel's camera-space x and y, from the pixel itself: the same
    // whatever part of the quad is drawn.
    vec2 across = gl_FragCoord.xy * PixelToCamera.xy + PixelToCamera.zw;
    vec3 end0 = end0_len.xyz;
    float len = end0_len.w;
    vec3 u = unit.xyz;
    vec2 d = across - end0.xy;
    float A = unit.w;
    float s = dot(d, u.xy);
    float w = d.x * u.y - d.y * u.x;
    float D = A * (Radius * Radius) - w * w;
    if (A < 1e-6 || D < 0.0) discard;
    float root = sqrt(D);
    float ia = 1.0 / A;
    // The near wall first; where it lies beyond an end of the open tube the
    // far wall shows through, seen from inside.
    float h = (s + u.z * root) * ia;
    float side = h < 0.0 || h > len ? -1.0 : 1.0;
    h = (s + side * (u.z * root)) * ia;
    if (h < 0.0 || h > len) discard;
    float t = (u.z * s + side * root) * ia;
    gl_FragDepth = ZDepth.x * (end0.z + t) + ZDepth.y;
    // (q - h u) / Radius, turned towards the eye: its z part, t - h u.z,
    // is side * root.
    vec3 n = vec3(side * (d - h * u.xy), root) * (1.0 / Radius);
    outColor = vec4(Lit(C, n), 1.0);
}
)";
