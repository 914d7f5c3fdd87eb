#include "app/Features/PrivateSymbols.h"

#include <algorithm>

#include "core/Features/FeatureCatalog.h"

namespace tolvin::PrivateSymbols {

const std::vector<Framework>& frameworks() {
    static const std::vector<Framework> list = {
        {"DisplayServices", "/System/Library/PrivateFrameworks/DisplayServices.framework/DisplayServices"},
        {"SLS", "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight"},
        {"CGS", "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight"},
    };
    return list;
}

bool exists(const std::string& symbol, const platform::UserDefaults& defaults,
            const platform::SymbolResolver& resolver) {
    if (defaults.boolValue(forceProbeFailKey).value_or(false)) {
        const auto& lock = FeatureCatalog::lockSpaceSymbols();
        if (std::find(lock.begin(), lock.end(), symbol) != lock.end()) return false;
    }
    std::optional<std::string> library;
    for (const auto& framework : frameworks()) {
        if (symbol.starts_with(framework.prefix)) {
            library = framework.path;
            break;
        }
    }
    // Without a matching framework, or when it cannot be opened, the resolver
    // searches the process's global scope.
    return resolver && resolver(library, symbol);
}

bool exists(const std::string& symbol) {
    return exists(symbol, *platform::UserDefaults::standard(), platform::DynamicSymbols::systemResolver());
}

}  // namespace tolvin::PrivateSymbols
