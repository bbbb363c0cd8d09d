// Label glyphs: one textured quad per character, laid out in screen pixels
// around an anchor point that the label frame (MVP) carries to the front of
// its atom; the glyph's coverage (red channel) becomes alpha.
#pragma once

inline constexpr const char font_vs[] = R"(#version 330 core
layout(location = 0) in vec4 vertex;  // pixels from the anchor, texture coordinates

uniform mat4 MVP;
uniform float S;        // how far toward the viewer the anchor sits
uniform vec2 Viewport;  // framebuffer size in pixels

out vec2 TexCoords;

void main() {
    vec4 anchor = MVP * vec4(0.0, 0.0, S, 1.0);
    // The anchor on a whole pixel, so that glyphs are not smeared across two.
    vec2 px = floor((anchor.xy / anchor.w * 0.5 + 0.5) * Viewport + 0.5) + vertex.xy;
    gl_Position = vec4(((px / Viewport) * 2.0 - 1.0) * anchor.w, anchor.z, anchor.w);
    TexCoords = vertex.zw;
}
)";

inline constexpr const char font_frag[] = R"(#version 330 core
in vec2 TexCoords;
out vec4 color;

uniform sampler2D text;
uniform vec3 textColor;

void main() {
    float alpha = texture(text, TexCoords).r;
    // The empty part of a quad must not hide what lies behind it (another
    // label) through the depth buffer.
    if (alpha < 0.02) discard;
    color = vec4(textColor, alpha);
}
)";
