#include "app/Features/AppFeatureRegistry.h"

#include <cstdio>
#include <cstdlib>

#include "app/Features/DefaultsFlagStore.h"
#include "app/Features/PrivateSymbols.h"
#include "core/Features/FeatureCatalog.h"

namespace tolvin {

std::shared_ptr<FeatureRegistry> makeRegistryOrStop(std::vector<FeatureDescriptor> catalogue,
                                                    std::shared_ptr<FeatureFlagStore> store,
                                                    FeatureRegistry::SymbolProbe probe) {
    try {
        return std::make_shared<FeatureRegistry>(std::move(catalogue), std::move(store), std::move(probe));
    } catch (const FeatureRegistryError& error) {
        const std::string message = std::string(invalidCatalogMessage) + error.description();
        std::fprintf(stderr, "Fatal error: %s\n", message.c_str());
        std::fflush(stderr);
        std::abort();
    }
}

std::shared_ptr<FeatureRegistry> FeatureRegistry::makeApp() {
    return makeRegistryOrStop(FeatureCatalog::all(),
                              std::make_shared<DefaultsFlagStore>(platform::UserDefaults::standard()),
                              [](const std::string& symbol) { return PrivateSymbols::exists(symbol); });
}

}  // namespace tolvin
