// The animated change of desktop picture: one triangle (wt_vertex), the frame drawn by wt_fragment
// from the record WallpaperTransitionUniforms (shaders/Wallpaper.h) with the old picture at
// texture 0 and the new one at texture 1. Pictures and output are premultiplied BGRA.
#include "Bindings.glsl"

struct WallpaperTransitionUniforms {
    float progress;  // 0: the old picture, 1: the new one (eased)
    float alpha;     // coverage of the whole overlay
    int effect;      // 0 crossfade, 1 brush, 2 dissolve, 3 ink
    int simple;      // 1: the plain form
    vec2 size;       // target in pixels
    vec2 fromScale;  // the part of the old picture that fills the target
    vec2 reserved0;
    vec2 toScale;
    vec2 reserved1;
    vec2 ink;        // where ink starts, unit coordinates of the new picture, y down
    float seed;      // 0 <= seed < 64
    float detail;    // 3.5: strokes per shorter side of the brush, noise octave gain of the rest
};

// The fragment bytes at index 1: how much of the upper of the two blur levels shows, when the
// frame reads its pictures' levels as copies of the target's size (fragment textures 2 and 3).
struct WallpaperTransitionBlend {
    float upper;  // 0...1
    float reserved0;
    float reserved1;
    float reserved2;
};
