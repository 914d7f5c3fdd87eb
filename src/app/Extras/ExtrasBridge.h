#pragma once
// The application's services that the extras reach without being handed them: for now the
// feature switches. Empty until launching finishes, then set for the rest of the run, so a
// service asked before that (a scene drawn during start-up) treats its feature as off.
#include <memory>

#include "core/Features/FeatureRegistry.h"

namespace tolvin {

class ExtrasBridge {
public:
    explicit ExtrasBridge(std::shared_ptr<FeatureRegistry> features) : features(std::move(features)) {}

    const std::shared_ptr<FeatureRegistry> features;

    // The published bridge, or none before launching finished.
    static std::shared_ptr<ExtrasBridge> shared();
    // Called once by the application delegate when launching finishes.
    static void publish(std::shared_ptr<ExtrasBridge> bridge);
    // Back to the start-up state, for tests that begin before launch.
    static void withdraw();

    // Whether the bridge is published and the feature is active there.
    static bool isActive(const FeatureID& feature);
};

}  // namespace tolvin
