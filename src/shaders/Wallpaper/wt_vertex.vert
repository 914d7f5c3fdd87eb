#version 450
#extension GL_GOOGLE_include_directive : require
// One triangle that covers the target: no vertex buffer. It hands the frame's record (the
// fragment bytes at index 0, and the blend of two blur levels at index 1) to wt_fragment and
// wt_level as flat inputs.
#include "WallpaperTransition.glsl"

layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Uniforms { WallpaperTransitionUniforms u; };
layout(std430, binding = FRAGMENT_BUFFER(1)) readonly buffer Blend { WallpaperTransitionBlend blend; };
layout(location = 0) flat out vec4 timing;
layout(location = 1) flat out vec4 scales;
layout(location = 2) flat out vec4 inkSeed;
layout(location = 3) flat out ivec2 modes;
layout(location = 4) flat out float upper;

void main() {
    float x = gl_VertexIndex == 1 ? 3.0 : -1.0;
    float y = gl_VertexIndex == 2 ? 3.0 : -1.0;
    gl_Position = vec4(x, y, 0.0, 1.0);
    timing = vec4(u.progress, u.alpha, u.size);
    scales = vec4(u.fromScale, u.toScale);
    inkSeed = vec4(u.ink, u.seed, u.detail);
    modes = ivec2(u.effect, u.simple);
    upper = blend.upper;
}
