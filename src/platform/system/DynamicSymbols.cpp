/*
 * Asks the dynamic linker whether a symbol has a non-null address and hands back a bare yes or no,
 * without the address.
 */
#include "platform/system/DynamicSymbols.h"

#include <dlfcn.h>

namespace platform::DynamicSymbols {

bool exists(const std::optional<std::string>& libraryPath, const std::string& symbol) {
    // An embedded NUL would cut c_str() short and look up another name.
    if (symbol.empty() || symbol.find('\0') != std::string::npos) return false;
    void* handle = nullptr;
    if (libraryPath && !libraryPath->empty() && libraryPath->find('\0') == std::string::npos)
        handle = dlopen(libraryPath->c_str(), RTLD_LAZY | RTLD_LOCAL);
    dlerror();  // clear a stale error before the look-up
    bool found = dlsym(handle ? handle : RTLD_DEFAULT, symbol.c_str()) != nullptr;
    if (handle) dlclose(handle);
    return found;
}

SymbolResolver systemResolver() { return &exists; }

}  // namespace platform::DynamicSymbols
