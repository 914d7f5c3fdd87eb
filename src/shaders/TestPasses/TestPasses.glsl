// Records of the layer's test passes; their C++ side is TestPasses.h.
#include "Bindings.glsl"

struct TestPatternUniforms {
    vec2 viewport;
    float band;
    float cell;
    vec4 left;
    vec4 right;
    vec4 checker;
};

struct TestQuad {
    vec4 rect;
    vec4 tint;
    vec4 uv;
};

struct TestQuadUniforms {
    vec2 viewport;
    vec2 reserved;
};

struct TestLevelUniforms {
    float lod;
    float reserved[3];
};

struct TestFillUniforms {
    float blue;
    float gain;
    float reserved[2];
};
