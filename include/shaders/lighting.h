// The lighting every lit surface of the scene shares: one white point light
// at (4, 4, 4), ambient, diffuse and a soft highlight. A surface point is lit
// from its camera-space normal alone, as the unit mesh vertex with that
// normal would be: the light falls the same on every atom whatever its size
// or place, as it always has.
#pragma once

// GLSL text spliced into the fragment stages that light a surface; they
// declare `uniform mat4 V` (the view matrix).
inline constexpr const char lighting_glsl[] = R"(
vec3 Lit(vec3 diffuse, vec3 normal_cameraspace) {
    const vec3 LightPosition_worldspace = vec3(4.0, 4.0, 4.0);
    const vec3 LightColor = vec3(0.6, 0.6, 0.6);
    const float LightPower = 50.0;
    const vec3 MaterialSpecularColor = vec3(0.3, 0.3, 0.3);
    vec3 MaterialAmbientColor = vec3(0.2, 0.2, 0.2) * diffuse;

    // The view is rigid: the unit vertex with this normal sits at
    // normal + t in camera space, and distances are the same in both
    // spaces, so the light's distance is the length of the light direction.
    vec3 EyeDirection_cameraspace = -(normal_cameraspace + V[3].xyz);
    vec3 LightDirection_cameraspace = (V * vec4(LightPosition_worldspace, 1.0)).xyz + EyeDirection_cameraspace;
    float distance2 = dot(LightDirection_cameraspace, LightDirection_cameraspace);

    vec3 n = normalize(normal_cameraspace);
    vec3 l = LightDirection_cameraspace * inversesqrt(distance2);
    float cosTheta = clamp(dot(n, l), 0.0, 1.0);
    vec3 E = normalize(EyeDirection_cameraspace);
    vec3 R = reflect(-l, n);
    float cosAlpha = clamp(dot(E, R), 0.0, 1.0);
    float alpha2 = cosAlpha * cosAlpha;
    float falloff = LightPower / distance2;

    return MaterialAmbientColor
        + diffuse * LightColor * (cosTheta * falloff)
        + MaterialSpecularColor * LightColor * (alpha2 * alpha2 * cosAlpha * falloff);
}
)";
