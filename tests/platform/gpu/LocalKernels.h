#pragma once
// Kernels of the tests themselves: vertices straight from a buffer, a colour straight from the
// varyings, and one that throws. Registered as a library of their own.
#include <stdexcept>

#include "platform/gpu/ShaderABI.h"

namespace gpu_test {

using namespace platform::gpu::shader;

struct LocalVertex {
    float4 position;  // clip space
    float4 color;
};
static_assert(sizeof(LocalVertex) == 32);

inline void bufferVertex(const VertexIn& in, VertexOut& out) {
    const auto& v = elementAt<LocalVertex>(*in.bindings, 0, in.vertexID);
    out.position = v.position;
    out.varyings[0] = v.color.x;
    out.varyings[1] = v.color.y;
    out.varyings[2] = v.color.z;
    out.varyings[3] = v.color.w;
    out.flat[0] = in.vertexID;
}

inline float4 varyingColor(FragmentIn& in) {
    return {in.varyings[0], in.varyings[1], in.varyings[2], in.varyings[3]};
}

inline float4 throwingFragment(FragmentIn&) { throw std::runtime_error("kernel fault"); }

inline const ShaderLibraryTable& localKernels() {
    static const FunctionEntry entries[] = {
        {"local_buffer_vertex", FunctionKind::vertex, 4, reinterpret_cast<void*>(&bufferVertex)},
        {"local_color_fragment", FunctionKind::fragment, 0, reinterpret_cast<void*>(&varyingColor)},
        {"local_throwing_fragment", FunctionKind::fragment, 0, reinterpret_cast<void*>(&throwingFragment)},
    };
    static const ShaderLibraryTable table{abiVersion, sizeof(Bindings), sizeof(FragmentIn), sizeof(VertexOut), entries, 3};
    return table;
}

}  // namespace gpu_test
