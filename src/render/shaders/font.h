// Labels: every glyph of every label in one batch of quads. Each vertex
// carries its atom's drawing position and radius (the anchor, lifted toward
// the viewer to the front of the atom), its offset in screen pixels from the
// anchor, its place in the glyph atlas and the text colour (black or white,
// chosen against the atom's colour); the atlas's coverage (red channel)
// becomes alpha.
#pragma once

inline constexpr const char font_vs[] = R"(#version 330 core
layout(location = 0) in vec4 anchor;  // atom position, atom radius
layout(location = 1) in vec4 glyph;   // pixels from the anchor, atlas coordinates
layout(location = 2) in vec4 tint;    // text colour

uniform mat4 MV;
uniform mat4 P;
uniform float Lift;     // radius factor: how far toward the viewer the anchor sits
uniform vec2 Viewport;  // framebuffer size in pixels

out vec2 TexCoords;
out vec3 TextColour;

void main() {
    vec4 eye = MV * vec4(anchor.xyz, 1.0);
    eye.z += anchor.w * Lift;
    vec4 clip = P * eye;
    // The anchor on a whole pixel, so that glyphs are not smeared across two.
    vec2 px = floor((clip.xy / clip.w * 0.5 + 0.5) * Viewport + 0.5) + glyph.xy;
    gl_Position = vec4(((px / Viewport) * 2.0 - 1.0) * clip.w, clip.z, clip.w);
    TexCoords = glyph.zw;
    TextColour = tint.rgb;
}
)";

inline constexpr const char font_frag[] = R"(#version 330 core
in vec2 TexCoords;
in vec3 TextColour;
out vec4 color;

uniform sampler2D text;

void main() {
    float alpha = texture(text, TexCoords).r;
    // The empty part of a quad must not hide what lies behind it (another
    // label) through the depth buffer.
    if (alpha < 0.02) discard;
    color = vec4(TextColour, alpha);
}
)";
