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
    vec3 LightPosition_worldspace = vec3(4.0, 4.0, 4.0);
    vec3 LightColor = vec3(0.6, 0.6, 0.6);
    float LightPower = 50.0;
    vec3 MaterialAmbientColor = vec3(0.2, 0.2, 0.2) * diffuse;
    vec3 MaterialSpecularColor = vec3(0.3, 0.3, 0.3);

    // The unit vertex in world space, and the camera-space vectors of the
    // mesh passes this lighting comes from.
    vec3 Position_worldspace = transpose(mat3(V)) * normal_cameraspace;
    vec3 EyeDirection_cameraspace = -(V * vec4(Position_worldspace, 1.0)).xyz;
    vec3 LightDirection_cameraspace = (V * vec4(LightPosition_worldspace, 1.0)).xyz + EyeDirection_cameraspace;

    float distance = length(LightPosition_worldspace - Position_worldspace);
    vec3 n = normalize(normal_cameraspace);
    vec3 l = normalize(LightDirection_cameraspace);
    float cosTheta = clamp(dot(n, l), 0.0, 1.0);
    vec3 E = normalize(EyeDirection_cameraspace);
    vec3 R = reflect(-l, n);
    float cosAlpha = clamp(dot(E, R), 0.0, 1.0);

    return MaterialAmbientColor
        + diffuse * LightColor * LightPower * cosTheta / (distance * distance)
        + MaterialSpecularColor * LightColor * LightPower * pow(cosAlpha, 5.0) / (distance * distance);
}
)";
