#pragma once
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/system/DynamicSymbols.h"

namespace tolvin::PrivateSymbols {

struct Framework {
    std::string prefix;
    std::string path;
};

// Which private framework a function name belongs to, by its prefix, in look-up order.
const std::vector<Framework>& frameworks();

// Forces the lock-screen space functions to read as missing.
inline const std::string forceProbeFailKey = "lockSpace.forceProbeFail";

// The probe of the application's feature registry: the standard user defaults
// and the system's dynamic loader.
bool exists(const std::string& symbol);
bool exists(const std::string& symbol, const platform::UserDefaults& defaults,
            const platform::SymbolResolver& resolver);

}  // namespace tolvin::PrivateSymbols
