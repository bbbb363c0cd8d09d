// The lighting every lit surface of the scene shares: one white point light
// at (4, 4, 4), ambient, diffuse and a soft highlight. A surface point is lit
// from its camera-space normal alone, as the unit mesh vertex with that
// normal would be: the light falls the same on every atom whatever its size
// or place, as it always has.
#pragma once

// The light's place in world space.
inline constexpr float light_position[3] = {4.0f, 4.0f, 4.0f};

// GLSL text spliced into the fragment stages that light a surface; they
// declare `uniform mat4 V` (the view matrix). The terms that hang on the view
// alone come in as uniforms, worked out once a frame on the processor:
//   Light      = (V * light).xyz - V[3].xyz, the light seen from the point
//                the unit normals start from;
//   LightTerms = (|Light|^2 + 1, |V[3].xyz|^2 + 1, V[3].xyz . Light).
inline constexpr const char lighting_glsl[] = R"(
uniform vec3 Light;
uniform vec3 LightTerms;

// The normal must be of unit length.
vec3 Lit(vec3 diffuse, vec3 n) {
    // With t = V[3].xyz, the unit vertex with normal n sits at n + t in
    // camera space (the view is rigid, so distances are the same in both
    // spaces). From there the eye lies along e = -(n + t) and the light along
    // l = Light - n; every dot product below is one of n.Light and n.t.
    vec3 t = V[3].xyz;
    float nl = dot(n, Light);
    float nt = dot(n, t);
    float distance2 = LightTerms.x - 2.0 * nl;         // |l|^2
    float inv_l = inversesqrt(distance2);
    float inv_e = inversesqrt(LightTerms.y + 2.0 * nt);  // 1 / |e|
    float n_l = nl - 1.0;                                // n.l
    // Both cosines are of two unit vectors: only the floor needs a clamp.
    float cosTheta = max(n_l * inv_l, 0.0);
    // The eye direction against the light reflected about n:
    // (e.(2 (n.l) n - l)) / (|e| |l|), with e.n = -(1 + nt) and
    // e.l = -(n_l + t.Light - nt).
    float cosAlpha = max((LightTerms.z - nt - n_l * (1.0 + 2.0 * nt)) * (inv_l * inv_e), 0.0);
    float alpha2 = cosAlpha * cosAlpha;
    float falloff = inv_l * inv_l;  // LightPower 50 folded into the factors below

    // Ambient 0.2; diffuse light 0.6 x power 50; highlight 0.3 x 0.6 x 50.
    return diffuse * (0.2 + 30.0 * cosTheta * falloff)
        + vec3(9.0 * alpha2 * alpha2 * cosAlpha * falloff);
}
)";
