#pragma once
// Keeps the display awake while a surface of ours is on stage and music plays; lets it sleep again
// after the music has been paused for a while, when the battery runs low, or as soon as the
// surface leaves the stage (the lock stage policy's rule, with the power source read at each update). One keeper per owner, each with its own reason text (shown to the
// user as the reason the display stays awake). Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Lock/LockStagePolicy.h"
#include "platform/foundation/Date.h"
#include "platform/power/PowerAssertion.h"
#include "platform/power/PowerSources.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Task.h"

namespace platform {
class Timer;
}

namespace tolvin {

class ScreenKeeper : public std::enable_shared_from_this<ScreenKeeper> {
public:
    static constexpr double batteryCheckInterval = 60;
    static constexpr double batteryCheckTolerance = 10;

    static constexpr const char* lockScreenReason = "Vantor is showing music on the lock screen";
    static constexpr const char* desktopLyricsReason = "Vantor is showing lyrics on the desktop";
    static constexpr const char* lyricsStageReason = "Vantor is showing the lyrics stage";

    static std::shared_ptr<ScreenKeeper> make(std::string reason,
                                              std::shared_ptr<platform::PowerAssertions> assertions = platform::PowerAssertions::system(),
                                              std::shared_ptr<platform::PowerSources> power = platform::PowerSources::system(),
                                              std::shared_ptr<platform::Clock> clock = platform::currentClock());
    ~ScreenKeeper();
    ScreenKeeper(const ScreenKeeper&) = delete;
    ScreenKeeper& operator=(const ScreenKeeper&) = delete;

    void update(bool onStage, bool isPlaying, std::optional<platform::Date> pausedSince);
    void release();

    bool isHolding() const { return isHolding_; }
    std::uint32_t assertion() const { return assertion_; }
    const std::string& reason() const { return reason_; }
    bool hasPendingDeadline() const { return deadline_ && !deadline_.isFinished() && !deadline_.isCancelled(); }
    bool hasBatteryCheck() const;

    struct Power {
        bool onBattery = false;
        std::optional<double> charge;
    };
    static Power power(const platform::PowerSources& sources);

private:
    ScreenKeeper(std::string reason, std::shared_ptr<platform::PowerAssertions> assertions,
                 std::shared_ptr<platform::PowerSources> power, std::shared_ptr<platform::Clock> clock);
    void hold();

    struct Inputs {
        bool onStage = false;
        bool isPlaying = false;
        std::optional<platform::Date> pausedSince;
    };

    std::uint32_t assertion_ = 0;
    bool isHolding_ = false;
    platform::TaskHandle deadline_;
    std::shared_ptr<platform::Timer> batteryCheck_;
    Inputs last_;
    std::string reason_;
    std::shared_ptr<platform::PowerAssertions> assertions_;
    std::shared_ptr<platform::PowerSources> power_;
    std::shared_ptr<platform::Clock> clock_;
};

}  // namespace tolvin
