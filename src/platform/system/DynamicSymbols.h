#pragma once
// Looking up functions of libraries that are loaded at run time by path (private system
// frameworks elsewhere). On Linux those libraries do not exist, so a look-up of one of their
// functions answers false and the feature that needs it reports itself unavailable.
#include <functional>
#include <optional>
#include <string>

namespace platform {

// Answers whether `symbol` resolves: in the library at `libraryPath` (opened lazily and closed
// again, nothing is kept), or, when no path is given or the library cannot be opened, in the
// process's global scope.
using SymbolResolver = std::function<bool(const std::optional<std::string>& libraryPath, const std::string& symbol)>;

namespace DynamicSymbols {
bool exists(const std::optional<std::string>& libraryPath, const std::string& symbol);
// The resolver above, for callers that take an injectable one.
SymbolResolver systemResolver();
}  // namespace DynamicSymbols

}  // namespace platform
