#pragma once
// How each file of the shader library lists its functions. A file ends with
//
//   static const tolvin::shaders::Registration registration{
//       tolvin::shaders::vertex("area_pass_vertex", areaPassVertex, 4),
//       tolvin::shaders::fragment("area_pass_fragment", areaPassFragment),
//   };
//
// and the library's one exported symbol (Registry.cpp) lists everything registered.
#include <initializer_list>
#include <vector>

#include "platform/gpu/ShaderABI.h"

namespace tolvin::shaders {

using namespace platform::gpu::shader;

std::vector<FunctionEntry>& registry();

struct Registration {
    Registration(std::initializer_list<FunctionEntry> entries) {
        for (const auto& e : entries) registry().push_back(e);
    }
};

inline FunctionEntry vertex(const char* name, VertexFunction fn, std::uint32_t varyings) {
    return FunctionEntry{name, FunctionKind::vertex, varyings, reinterpret_cast<void*>(fn)};
}
inline FunctionEntry fragment(const char* name, FragmentFunction fn) {
    return FunctionEntry{name, FunctionKind::fragment, 0, reinterpret_cast<void*>(fn)};
}
inline FunctionEntry kernel(const char* name, ComputeFunction fn) {
    return FunctionEntry{name, FunctionKind::kernel, 0, reinterpret_cast<void*>(fn)};
}

}  // namespace tolvin::shaders

extern "C" const platform::gpu::shader::ShaderLibraryTable* vantor_shader_library();
