#pragma once
// How a lock stage is presented: over a real lock, as a stand-in lock, or as the settings
// preview. The raw values are stored, so they never change; the match is exact.
#include <optional>
#include <string_view>

namespace tolvin {

enum class LockStageMode { lock, fake, preview };

constexpr std::string_view rawValue(LockStageMode mode) {
    switch (mode) {
    case LockStageMode::lock: return "lock";
    case LockStageMode::fake: return "fake";
    case LockStageMode::preview: return "preview";
    }
    return "lock";
}

constexpr std::optional<LockStageMode> lockStageModeFromRawValue(std::string_view raw) {
    for (LockStageMode m : {LockStageMode::lock, LockStageMode::fake, LockStageMode::preview})
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

}  // namespace tolvin
