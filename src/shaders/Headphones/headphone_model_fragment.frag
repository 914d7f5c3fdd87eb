#version 450
#extension GL_GOOGLE_include_directive : require
#include "HeadphoneModel.glsl"

layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Lighting { HeadphoneLightingUniforms l; };
layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 0) out vec4 colour;

void main() {
    vec3 n = normalize(worldNormal);
    vec3 v = normalize(l.camera.xyz - worldPosition);
    // Both sides of a surface are lit as its front.
    if (dot(n, v) < 0.0) n = -n;
    vec3 c = l.diffuse.rgb * l.ambient.rgb;
    for (int k = 0; k < 2; ++k) {
        vec3 toLight = normalize(l.toLight[k].xyz);
        float diffuse = max(dot(n, toLight), 0.0);
        float specular = diffuse > 0.0 ? pow(max(dot(n, normalize(toLight + v)), 0.0), l.specular.w) : 0.0;
        c += (l.diffuse.rgb * diffuse + l.specular.rgb * specular) * l.lightColour[k].rgb;
    }
    float a = l.diffuse.a;
    colour = vec4(min(c, vec3(1.0)) * a, a);
}
