#pragma once
// The headphone model pass's records (Headphones/HeadphoneModel.glsl declares the same):
// per draw, bound as vertex bytes at index 3 of "headphone_model_vertex"; per material, bound as
// fragment bytes at index 0 of "headphone_model_fragment". Matrices are column-major.
#include "platform/gpu/Types.h"

namespace tolvin::shaders {

struct HeadphoneDrawUniforms {
    float viewProjection[16];
    float model[16];
    float normal[16];
};
static_assert(sizeof(HeadphoneDrawUniforms) == 192);

struct HeadphoneLightingUniforms {
    platform::gpu::shader::float4 diffuse;
    platform::gpu::shader::float4 specular;  // w: the Blinn exponent
    platform::gpu::shader::float4 ambient;
    platform::gpu::shader::float4 toLight[2];
    platform::gpu::shader::float4 lightColour[2];
    platform::gpu::shader::float4 camera;
};
static_assert(sizeof(HeadphoneLightingUniforms) == 128);

}  // namespace tolvin::shaders
