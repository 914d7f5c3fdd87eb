// The wallpaper paintings: one triangle over the target (wallpaper_vertex), each painting a
// fragment function over the record (WallpaperUniforms, shaders/Wallpaper.h) with the aura at
// texture 0 and the art at texture 1 (unbound: a 1 x 1 zero texture). Every picture is opaque.
#include "Bindings.glsl"

struct WallpaperUniforms {
    vec4 frame;       // width, height, art width, art height
    vec4 params;      // seed, colour count (0...6), grain, 0
    vec4 colours[6];  // sRGB, alpha 1
};

layout(std430, binding = FRAGMENT_BUFFER(0)) readonly buffer Uniforms { WallpaperUniforms u; };
layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D aura;
layout(binding = FRAGMENT_TEXTURE(1)) uniform texture2D art;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;  // unbound: trilinear clamp

layout(location = 0) out vec4 outColour;

// The pixel's centre, row 0 at the top.
vec2 pixel() { return gl_FragCoord.xy; }
vec2 pictureSize() { return max(u.frame.xy, vec2(1.0)); }
// Coordinates with the shorter side 0...1 and the picture centred on 0.
vec2 centred() { return (pixel() - 0.5 * pictureSize()) / min(pictureSize().x, pictureSize().y); }

int colourCount() { return int(clamp(u.params.y, 0.0, 6.0)); }

// A small number per seed that moves every field by a different amount.
vec2 seedOffset(float salt) {
    float s = mod(u.params.x, 9973.0) + salt * 17.0;
    return vec2(fract(s * 0.6180339) * 97.0, fract(s * 0.7548776) * 89.0);
}

// Colour i of the palette; without colours a neutral ramp from dark blue-grey to light.
vec3 colourAt(int i) {
    int n = colourCount();
    if (n == 0) return mix(vec3(0.12, 0.13, 0.16), vec3(0.78, 0.79, 0.82), float(i % 6) / 5.0);
    return u.colours[i % n].rgb;
}

// Smoothly along the palette: t in 0...1 runs from the first colour to the last.
vec3 paletteRamp(float t) {
    int n = max(colourCount(), 2);
    float x = clamp(t, 0.0, 1.0) * float(n - 1);
    int i = int(floor(x));
    float f = smoothstep(0.0, 1.0, x - float(i));
    return mix(colourAt(i), colourAt(min(i + 1, n - 1)), f);
}

float hash12(vec2 p) {
    vec3 p3 = fract(vec3(p.xyx) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

float valueNoise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 w = f * f * (3.0 - 2.0 * f);
    float a = hash12(i), b = hash12(i + vec2(1, 0)), c = hash12(i + vec2(0, 1)), d = hash12(i + vec2(1, 1));
    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

float fbm(vec2 p) {
    float s = 0.0, a = 0.5;
    for (int i = 0; i < 4; ++i) {
        s += a * valueNoise(p);
        p = mat2(1.6, 1.2, -1.2, 1.6) * p;
        a *= 0.5;
    }
    return s;
}

// Film grain of the job's strength, fixed per pixel and seed, then opaque.
vec4 finish(vec3 c) {
    float g = hash12(pixel() + seedOffset(3.0) * 13.0) - 0.5;
    c += g * 2.0 * u.params.z;
    return vec4(clamp(c, 0.0, 1.0), 1.0);
}

// Where `uv` (0...1 over a picture of `aspect`) reads a texture of `texAspect` so that it fills
// the picture, cropping the middle.
vec2 fillCoordinates(vec2 uv, float aspect, float texAspect) {
    if (texAspect > aspect) return vec2(0.5 + (uv.x - 0.5) * aspect / texAspect, uv.y);
    return vec2(uv.x, 0.5 + (uv.y - 0.5) * texAspect / aspect);
}
