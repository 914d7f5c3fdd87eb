#include "app/Extras/ExtrasBridge.h"

namespace tolvin {

namespace {
std::shared_ptr<ExtrasBridge>& slot() {
    static std::shared_ptr<ExtrasBridge> bridge;
    return bridge;
}
}  // namespace

std::shared_ptr<ExtrasBridge> ExtrasBridge::shared() { return slot(); }

void ExtrasBridge::publish(std::shared_ptr<ExtrasBridge> bridge) { slot() = std::move(bridge); }

void ExtrasBridge::withdraw() { slot().reset(); }

bool ExtrasBridge::isActive(const FeatureID& feature) {
    const auto& bridge = slot();
    return bridge && bridge->features && bridge->features->isActive(feature);
}

}  // namespace tolvin
