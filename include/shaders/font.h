// Label glyphs: one textured quad per character at depth S; the glyph's
// coverage (red channel) becomes alpha.
#pragma once

inline constexpr const char font_vs[] = R"(#version 330 core
layout(location = 0) in vec4 vertex;

uniform mat4 MVP;
uniform float S;

out vec2 TexCoords;

void main() {
    gl_Position = MVP * vec4(vertex.xy, S, 1.0);
    TexCoords = vertex.zw;
}
)";

inline constexpr const char font_frag[] = R"(#version 330 core
in vec2 TexCoords;
out vec4 color;

uniform sampler2D text;
uniform vec3 textColor;

void main() {
    vec4 sampled = vec4(1.0, 1.0, 1.0, texture(text, TexCoords).r);
    color = vec4(textColor, 1.0) * sampled;
}
)";
