// The oil paint passes: the record (OilPaintUniforms, shaders/Wallpaper.h) at buffer 0 of every
// pass, textures 0, 1 and 2 as each pass names them. Paint pixels are the working size, output
// pixels the picture's; y grows downwards. Half-float working pictures hold colour in 0...1.
#include "Kernel.glsl"

struct OilPaintUniforms {
    vec4 size;     // width, height, paint width, paint height
    vec4 cover;    // cover x, cover y, cover side, feather (paint pixels)
    vec4 art;      // art width, art height, radius, background radius
    vec4 kernel;   // tensor sigma, alpha, hardness, sharpness
    vec4 stroke;   // zeta, eta, stroke width, bristle width (output pixels)
    vec4 light;    // impasto, light x, y, z
    vec4 surface;  // ambient, gloss, canvas period, canvas depth
    vec4 colour;   // richness, flow, seed, scale
    vec4 pass;     // grain, band's first row, vignette, blur axis
    vec4 shape;    // stroke aspect, background stroke width, stroke colour, cover aspect
};

layout(std430, binding = KERNEL_BUFFER(0)) readonly buffer Uniforms { OilPaintUniforms u; };

ivec2 paintSize() { return ivec2(u.size.zw); }
ivec2 outputSize() { return ivec2(u.size.xy); }
// The thread's pixel: the grid covers one band, whose first row the record carries.
ivec2 bandPixel() { return ivec2(gl_GlobalInvocationID.xy) + ivec2(0, int(u.pass.y)); }

float oilHash(vec2 p) {
    vec3 p3 = fract(vec3(p.xyx) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}
float seedSalt() { return mod(u.colour.z, 9973.0); }
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
