#pragma once
#include <optional>
#include <vector>

#include "platform/foundation/Date.h"

namespace tolvin {

// A display link's preferred frame-rate range.
struct FrameRateRange {
    float minimum = 0, maximum = 0, preferred = 0;
    friend bool operator==(const FrameRateRange&, const FrameRateRange&) = default;
};

// How fast display links run and which subscriber gets which tick. Pure functions.
namespace FramePolicy {
// A subscriber still wants frames this long after its last sign of activity.
inline constexpr double silenceTimeout = 3.0;
inline constexpr int ornamentFPS = 60;
// Slack when pacing a subscriber below the link's rate.
inline constexpr double deliverySlack = 0.002;

// The cap of one display's link: 30 in Low Power Mode, 60 on battery, else the display's maximum.
int maxFPS(int displayMax, bool onBattery, bool lowPower);
// The rate a link runs at: its fastest subscriber's need, within the display's cap.
int linkFPS(int policyCap, const std::vector<std::optional<int>>& subscriberCaps);
bool shouldDeliver(double now, std::optional<double> lastDelivered, std::optional<int> cap);
FrameRateRange linkRange(int fps, bool floating);
bool wantsFrames(bool isVisible, std::optional<platform::Date> lastActivity, platform::Date now);
}  // namespace FramePolicy

}  // namespace tolvin
