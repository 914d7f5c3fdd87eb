#pragma once
// One entry point's share of a linked SPIR-V module (not part of the layer's interface).
//
// A linked library holds every shader of the program; a driver given the whole module for one
// pipeline stage reads all of it (every function body, every variable) before it compiles the one
// it was asked for. The share keeps the module's header, types, constants and global variables as
// they are, the one entry point with its execution modes, and only the functions it calls, directly
// or not; names and decorations of what went are left out. The functions kept are word for word
// the library's, so the stage compiles to the same code.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::gpu::detail {

// A module read once, from which each entry point's share is cut.
class ModuleIndex {
public:
    explicit ModuleIndex(std::vector<std::uint32_t> words);
    // The module reduced to `entryPoint`, as below.
    std::optional<std::vector<std::uint32_t>> subset(std::string_view entryPoint) const;

private:
    struct Instruction {
        std::uint32_t at;
        std::uint16_t count, op;
    };
    struct Function {
        std::uint32_t id;
        std::size_t first, last;  // instruction indices, OpFunction to OpFunctionEnd
        std::vector<std::uint32_t> calls;
    };
    std::vector<std::uint32_t> words_;
    std::vector<Instruction> list_;
    std::vector<Function> functions_;
    std::unordered_map<std::uint32_t, std::size_t> functionAt_;
    std::vector<std::pair<std::string, std::uint32_t>> entries_;
    bool usable_ = false;
};

// The module reduced to `entryPoint` (an OpEntryPoint's name), or none when the module has no such
// entry point or holds something the reduction does not handle (decoration groups, malformed
// instructions); the caller then gives the driver the whole module.
std::optional<std::vector<std::uint32_t>> entryPointSubset(const std::vector<std::uint32_t>& words,
                                                           std::string_view entryPoint);

}  // namespace platform::gpu::detail
