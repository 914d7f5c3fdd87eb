#version 450
#extension GL_GOOGLE_include_directive : require
// As the half compose, with the cover's subject (the mask's first channel) in front of the words.
#include "Compose.glsl"

void main() {
    vec2 pixel = uv * u.outputSize;
    vec4 c = composite(texture(sampler2D(halfBackdrop, filtering), uv), pixel);
    vec2 coverAt = coverUV(pixel);
    float subject = texture(sampler2D(subjectMask, filtering), coverAt).r * clamp(u.depth.x, 0.0, 1.0);
    vec3 front = mix(texture(sampler2D(sharpCover, filtering), coverAt).rgb, u.tone.rgb, clamp(u.tone.a, 0.0, 1.0) * 0.5);
    colour = vec4(mix(c.rgb, front, subject), mix(c.a, 1.0, subject));
}
