// The swirl, watercolour and chrome passes: the record (PaintUniforms, shaders/Wallpaper.h) at
// buffer 0 of every pass, textures 0, 1, 2... as each pass names them. Paint pixels are the
// working size, output pixels the picture's; y grows downwards. Half-float working pictures hold
// colour in 0...1 and, in alpha, how much of the cover lies there.
#include "Kernel.glsl"

struct PaintUniforms {
    vec4 size;      // width, height, paint width, paint height
    vec4 cover;     // cover x, cover y, cover side, feather (paint pixels)
    vec4 art;       // art width, art height, scale, seed
    vec4 pass;      // grain, band's first row, run, vignette
    vec4 style[8];  // the style's block
    vec4 tail;      // cover aspect, 0, 0, 0
};

layout(std430, binding = KERNEL_BUFFER(0)) readonly buffer Uniforms { PaintUniforms u; };

ivec2 paintSize() { return ivec2(u.size.zw); }
ivec2 outputSize() { return ivec2(u.size.xy); }
float styleAt(int i) { return u.style[i >> 2][i & 3]; }
int run() { return int(u.pass.z + 0.5); }
// The thread's pixel: the grid covers one band, whose first row the record carries.
ivec2 bandPixel() { return ivec2(gl_GlobalInvocationID.xy) + ivec2(0, int(u.pass.y)); }
bool outside(ivec2 p, ivec2 size) { return p.x >= size.x || p.y >= size.y; }
// Output pixel to paint texture coordinates, for filtered reads.
vec2 paintUV(vec2 outputPoint) { return outputPoint / (u.art.z * vec2(paintSize())); }

float paintHash(vec2 p) {
    vec3 p3 = fract(vec3(p.xyx) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}
// Three independent values in 0...1 from one point.
vec3 paintHash3(vec2 p) {
    vec3 p3 = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973));
    p3 += dot(p3, p3.yxz + 33.33);
    return fract((p3.xxy + p3.yzz) * p3.zyx);
}
float seedSalt() { return mod(u.art.w, 9973.0); }
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
// Smooth value noise in about -1...1.
float valueNoise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float s = seedSalt();
    float a = paintHash(i + s), b = paintHash(i + vec2(1, 0) + s);
    float c = paintHash(i + vec2(0, 1) + s), d = paintHash(i + vec2(1, 1) + s);
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y) * 2.0 - 1.0;
}
float fbm(vec2 p) { return valueNoise(p) * 0.6 + valueNoise(p * 2.03 + 17.1) * 0.3 + valueNoise(p * 4.1 - 5.3) * 0.1; }

// Corners darkened by the record's vignette, and the grain added.
vec3 finish(vec3 c, ivec2 p) {
    vec2 q = (vec2(p) + 0.5) / vec2(outputSize()) - 0.5;
    c *= 1.0 - u.pass.w * 2.2 * dot(q, q);
    c += (paintHash(vec2(p) + seedSalt()) - 0.5) * 2.0 * u.pass.x;
    return clamp(c, 0.0, 1.0);
}

vec2 fillCoordinates(vec2 uv, float aspect, float texAspect) {
    if (texAspect > aspect) return vec2(0.5 + (uv.x - 0.5) * aspect / texAspect, uv.y);
    return vec2(uv.x, 0.5 + (uv.y - 0.5) * texAspect / aspect);
}

// The picture to paint at a paint pixel: under the cover square the art (its middle square),
// around it the blurred aura filling the canvas, blended over the feather; under fill the art's
// middle at the canvas's proportions. Alpha is how much of the cover lies here (1 inside).
vec4 sourcePicture(texture2D art, texture2D aura, sampler filtering, ivec2 p) {
    ivec2 size = paintSize();
    vec2 at = vec2(p) + 0.5;
    float artAspect = max(u.art.x, 1.0) / max(u.art.y, 1.0);
    float side = max(u.cover.z, 1.0);
    float coverAspect = u.tail.x;
    vec2 region = coverAspect > 0.0 ? vec2(side * coverAspect, side) : vec2(side);
    vec2 local = (at - u.cover.xy) / region;
    // The art's level that matches a paint pixel, so a large art does not alias.
    float lod = max(log2(max(u.art.x, u.art.y) / max(region.x, region.y)), 0.0);
    vec3 picture = textureLod(sampler2D(art, filtering),
                              fillCoordinates(clamp(local, 0.0, 1.0), region.x / region.y, artAspect), lod).rgb;
    float mask = 1.0;
    if (coverAspect <= 0.0) {
        vec2 beyond = max(max(u.cover.xy - at, at - (u.cover.xy + region)), 0.0);
        mask = 1.0 - smoothstep(0.0, max(u.cover.w, 1.0), length(beyond));
        vec2 uv = at / vec2(size);
        vec3 ground = textureLod(sampler2D(aura, filtering), fillCoordinates(uv, float(size.x) / float(size.y), 1.0), 0.0).rgb;
        picture = mix(ground * 0.92, picture, mask * mask);
    }
    return vec4(picture, mask);
}

// One axis of a Gaussian of the given sigma at a paint pixel: along x on run 0, y on run 1. Two
// taps a read (a linear read between texels k and k + 1 weighed as the kernel weighs them). The
// kernel ends at 2.5 sigma or 16 texels, whichever is nearer: wider ones cost more than they show.
// A `sparse` kernel reads every other pair, for a smooth input and a wide sigma: half the reads.
vec4 gaussianAxis(texture2D input_, sampler filtering, ivec2 p, float sigma, int run_, bool sparse) {
    ivec2 size = paintSize();
    sigma = max(sigma, 0.5);
    int reach = int(min(ceil(2.5 * sigma), 16.0));
    vec2 axis = run_ == 0 ? vec2(1, 0) : vec2(0, 1);
    vec2 texel = 1.0 / vec2(size);
    vec2 centre = (vec2(p) + 0.5) * texel;
    vec4 sum = vec4(0.0);
    float total = 0.0;
    int step_ = sparse ? 4 : 2;
    for (int k = -reach; k <= reach; k += step_) {
        float w1 = exp(-0.5 * float(k * k) / (sigma * sigma));
        float w2 = k + 1 <= reach ? exp(-0.5 * float((k + 1) * (k + 1)) / (sigma * sigma)) : 0.0;
        float at = float(k) + w2 / (w1 + w2);
        sum += (w1 + w2) * textureLod(sampler2D(input_, filtering), centre + axis * at * texel, 0.0);
        total += w1 + w2;
    }
    return sum / total;
}
