#pragma once
// The island's tools: owns the one timer service and starts it when the timer feature is on.
// (The notes join it later.) Main thread only.
#include <memory>

#include "app/Tools/TimerService.h"
#include "core/Features/FeatureRegistry.h"

namespace tolvin {

class ToolsHub {
public:
    static std::shared_ptr<ToolsHub> make(std::shared_ptr<FeatureRegistry> features,
                                          std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standard());

    const std::shared_ptr<TimerService>& timer() const { return timer_; }
    bool isTimerActive() const;
    // Starts the timer when its feature is active.
    void start();
    // At quit: the timer's half of giving the players back their volume.
    void stop();

private:
    ToolsHub(std::shared_ptr<FeatureRegistry> features, std::shared_ptr<TimerService> timer)
        : features_(std::move(features)), timer_(std::move(timer)) {}
    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<TimerService> timer_;
};

}  // namespace tolvin
