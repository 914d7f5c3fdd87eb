#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "core/Rendering/CoverageRect.h"
#include "core/Rendering/FrameRole.h"
#include "core/Rendering/SaveBattery.h"

namespace tolvin {

// How battery saving and covering windows lower frame rates. Pure functions.
namespace EnergyPolicy {
inline constexpr int savingFPS = 30;
inline constexpr int coveredFPS = 10;
inline constexpr int coveredSavingFPS = 5;
inline constexpr int backdropFPS = 30;
inline constexpr int backdropSavingFPS = 15;
inline constexpr double refreshInterval = 1.0;

bool isSaving(SaveBattery choice, bool onBattery, bool lowPower);
// The cap of one subscriber; absent is uncapped.
std::optional<int> cap(std::optional<int> base, FrameRole role, bool saving, bool covered);
bool shouldDraw(bool forced, bool changed, bool moved, std::optional<double> sinceLastDraw, bool saving);
// Whether the windows cover every sample point of a columns x rows grid over `rect`.
// Negative grid sizes count as zero.
bool isCovered(const CoverageRect& rect, const std::vector<CoverageRect>& windows, int columns, int rows);
bool hides(std::int64_t layer, double alpha, std::int32_t ownerPID, std::int32_t ourPID);
inline bool analysesAudio(bool tapRunning, bool demo) { return tapRunning || demo; }
}  // namespace EnergyPolicy

}  // namespace tolvin
