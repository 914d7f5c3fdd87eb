#pragma once
#include <memory>
#include <vector>

#include "core/Features/FeatureRegistry.h"

namespace tolvin {

// The message a broken catalogue stops the program with, before the error's text.
inline constexpr const char* invalidCatalogMessage = "Feature catalog is invalid: ";

// Builds a registry and stops the program when the catalogue is broken: that
// is a programming error, never a state to run in. FeatureRegistry::makeApp()
// is this over the shipped catalogue, the standard defaults and the private
// symbol probe.
std::shared_ptr<FeatureRegistry> makeRegistryOrStop(std::vector<FeatureDescriptor> catalogue,
                                                    std::shared_ptr<FeatureFlagStore> store,
                                                    FeatureRegistry::SymbolProbe probe);

}  // namespace tolvin
