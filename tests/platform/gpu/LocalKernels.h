#pragma once
// The tests' own shader functions (shaders/ here): vertices straight from a buffer and a colour
// straight from the vertex.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gpu/Device.h"

namespace gpu_test {

using namespace platform::gpu::shader;

// Buffer 0 of "local_buffer_vertex", one per vertex.
struct LocalVertex {
    float4 position;  // clip space
    float4 color;
};
static_assert(sizeof(LocalVertex) == 32);

inline std::shared_ptr<platform::gpu::Library> localLibrary(platform::gpu::Device& device) {
    std::string error;
    auto lib = device.makeLibrary(VANTOR_LOCAL_SHADERS, &error);
    EXPECT_TRUE(lib) << error;
    return lib;
}

}  // namespace gpu_test
