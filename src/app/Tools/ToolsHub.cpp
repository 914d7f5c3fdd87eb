#include "app/Tools/ToolsHub.h"

#include "core/Features/FeatureCatalog.h"

namespace tolvin {

std::shared_ptr<ToolsHub> ToolsHub::make(std::shared_ptr<FeatureRegistry> features,
                                         std::shared_ptr<platform::UserDefaults> defaults) {
    return std::shared_ptr<ToolsHub>(new ToolsHub(std::move(features), TimerService::make(std::move(defaults))));
}

bool ToolsHub::isTimerActive() const { return features_ && features_->isActive(FeatureCatalog::timer); }

void ToolsHub::start() {
    if (isTimerActive()) timer_->start();
}

void ToolsHub::stop() { timer_->stop(); }

}  // namespace tolvin
