/*
 * Computes frame rates and delivery decisions from the arguments alone. Caps and link rates come
 * out as at least 1. Optional inputs have a meaning when empty: a subscriber without a cap follows
 * the policy cap, and one never served gets its tick at once.
 */
#include "core/Rendering/FramePolicy.h"

#include <algorithm>

namespace tolvin::FramePolicy {

int maxFPS(int displayMax, bool onBattery, bool lowPower) {
    int limit = lowPower ? 30 : (onBattery ? 60 : displayMax);
    return std::max(std::min(displayMax, limit), 1);
}

int linkFPS(int policyCap, const std::vector<std::optional<int>>& subscriberCaps) {
    if (subscriberCaps.empty()) return std::max(policyCap, 1);
    int best = 1;
    for (const auto& c : subscriberCaps) best = std::max(best, std::max(c.value_or(policyCap), 1));
    return std::max(std::min(best, policyCap), 1);
}

bool shouldDeliver(double now, std::optional<double> lastDelivered, std::optional<int> cap) {
    if (!cap || !lastDelivered) return true;
    // With a cap of 30 the wait is 0.0333 - 0.002 s, so a slightly early tick still counts.
    return now - *lastDelivered >= 1.0 / std::max(*cap, 1) - deliverySlack;
}

FrameRateRange linkRange(int fps, bool floating) {
    if (fps <= 0) return {1, 1, 1};
    float f = static_cast<float>(fps);
    if (floating) return {std::min(f, 30.0f), f, f};
    return {f, f, f};
}

bool wantsFrames(bool isVisible, std::optional<platform::Date> lastActivity, platform::Date now) {
    if (!isVisible || !lastActivity) return false;
    return now.secondsSince1970 - lastActivity->secondsSince1970 < silenceTimeout;
}

}  // namespace tolvin::FramePolicy
