/*
 * Gathers the functions that static Registration objects list and exposes them through one
 * exported table.
 */
#include "shaders/Registry.h"

namespace tolvin::shaders {

// Being local to the function, the list exists before its first use, whatever order the files'
// static initialisers run in.
std::vector<FunctionEntry>& registry() {
    static std::vector<FunctionEntry> entries;
    return entries;
}

}  // namespace tolvin::shaders

extern "C" __attribute__((visibility("default"))) const platform::gpu::shader::ShaderLibraryTable*
vantor_shader_library() {
    using namespace platform::gpu::shader;
    // Built on the first call, and it borrows the vector's storage, so every registration must
    // have happened by then.
    static const ShaderLibraryTable table = [] {
        ShaderLibraryTable t;
        t.abiVersion = abiVersion;
        t.bindingsSize = sizeof(Bindings);
        t.fragmentInSize = sizeof(FragmentIn);
        t.vertexOutSize = sizeof(VertexOut);
        t.functions = tolvin::shaders::registry().data();
        t.functionCount = tolvin::shaders::registry().size();
        return t;
    }();
    return &table;
}
