#version 450
#extension GL_GOOGLE_include_directive : require
// Polished metal at the output size. The blurred height (its relief entry 0, output pixels) gives
// a normal, rippled a little (15); the eye stands at the camera's distance (11) above the middle;
// the reflected ray sees a studio of soft boxes (12) in strips (13) over a horizon (14). A thin
// film (5, 6, 16) colours the reflection (7); the picture tints it (8) and shows through (9), so
// the cover still reads; exposure (10), hollows darkened (17), colour level (18), warmth (19).
// Four reads a pixel.
#include "Paint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D source;
layout(binding = KERNEL_TEXTURE(1)) uniform texture2D shape;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba8, binding = KERNEL_IMAGE(2)) writeonly uniform image2D picture;

vec3 studio(vec3 r) {
    float horizon = styleAt(14);
    // The horizon lies low: the metal mostly sees the bright studio, its slopes the floor.
    float up = (0.3 - r.y) * horizon;
    vec3 sky = mix(vec3(0.55, 0.6, 0.68), vec3(0.95, 0.97, 1.0), smoothstep(0.0, 0.8, up));
    vec3 floor_ = mix(vec3(0.06, 0.06, 0.07), vec3(0.2, 0.19, 0.18), smoothstep(-0.8, 0.0, up));
    vec3 c = mix(floor_, sky, smoothstep(-0.1, 0.1, up));
    float around = atan(r.x, max(r.z, 1e-3));
    float strips = 0.5 + 0.5 * cos(around * styleAt(13) * 3.14159);
    return c + pow(strips, max(styleAt(12), 0.5)) * 0.6 * smoothstep(-0.2, 0.3, up);
}

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    if (outside(p, outputSize())) return;
    vec2 at = vec2(p) + 0.5;
    vec2 texel = 1.0 / vec2(paintSize());
    vec2 uv = paintUV(at);
    vec4 s = textureLod(sampler2D(shape, filtering), uv, 0.0);
    float sx = textureLod(sampler2D(shape, filtering), uv + vec2(texel.x, 0.0), 0.0).x;
    float sy = textureLod(sampler2D(shape, filtering), uv + vec2(0.0, texel.y), 0.0).x;
    vec3 art = textureLod(sampler2D(source, filtering), uv, 0.0).rgb;

    // Slopes in output pixels: a paint texel spans `scale` of them.
    float relief = styleAt(0) / max(u.art.z, 1e-3);
    vec2 slope = vec2(sx - s.x, sy - s.x) * relief;
    vec2 wave = at / (u.size.y * 0.09);
    slope += styleAt(15) * 0.15 * vec2(fbm(wave), fbm(wave + 9.0));
    vec3 n = normalize(vec3(-slope, 1.0));
    vec3 eye = vec3(0.5 * u.size.xy, max(styleAt(11), 1.0));
    vec3 view = normalize(vec3(at, 0.0) - eye);
    vec3 r = reflect(view, n);
    vec3 env = studio(r);  // up the picture is -y, towards the eye +z

    float film = styleAt(5) + styleAt(6) * (0.5 + 0.5 * sin(6.2831853 * (s.x * styleAt(16) + 0.25 * r.x)));
    vec3 rainbow = 0.5 + 0.5 * cos(6.2831853 * (2.0 * film / vec3(650.0, 530.0, 440.0)));
    float fresnel = pow(1.0 - max(-dot(view, n), 0.0), 3.0);
    vec3 metal = env * mix(vec3(1.0), rainbow * 1.3, clamp(styleAt(7), 0.0, 1.0) * (0.5 + 0.5 * fresnel));
    vec3 hue = art / max(max(art.r, max(art.g, art.b)), 0.05);
    metal *= mix(vec3(1.0), hue, clamp(styleAt(8), 0.0, 1.0));
    vec3 c = mix(metal, art * (0.6 + 0.6 * env.g), clamp(styleAt(9), 0.0, 1.0) * 0.5);
    c *= styleAt(10);
    c *= 1.0 - styleAt(17) * (1.0 - smoothstep(0.0, 0.35, s.x));
    c = max(mix(vec3(luma(c)), c, styleAt(18)), 0.0);
    c *= vec3(1.0 + 0.08 * styleAt(19), 1.0, 1.0 - 0.08 * styleAt(19));
    imageStore(picture, p, vec4(finish(c, p), 1.0));
}
