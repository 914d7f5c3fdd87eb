/*
 * Works out whether to save power, what frame rate a subscriber may have, whether a frame is due
 * and whether windows cover a rectangle. The functions keep no state, so the caller passes in the
 * saving and covered flags and the time since the last draw.
 */
#include "core/Rendering/EnergyPolicy.h"

#include <algorithm>

namespace tolvin::EnergyPolicy {

bool isSaving(SaveBattery choice, bool onBattery, bool lowPower) {
    switch (choice) {
        case SaveBattery::always: return true;
        case SaveBattery::never: return false;
        case SaveBattery::automatic: break;
    }
    return onBattery || lowPower;
}

std::optional<int> cap(std::optional<int> base, FrameRole role, bool saving, bool covered) {
    if (role == FrameRole::interactive) return base;
    if (role == FrameRole::desktop && covered) {
        int c = saving ? coveredSavingFPS : coveredFPS;
        // A cap only lowers the rate: a base of 5 stays 5 when covered, while 60 or no cap becomes
        // 10.
        if (!base || *base > c) return c;
        return base;
    }
    if (saving) {
        if (!base || *base > savingFPS) return savingFPS;
        return base;
    }
    return base;
}

bool shouldDraw(bool forced, bool changed, bool moved, std::optional<double> sinceLastDraw, bool saving) {
    if (forced || changed || !sinceLastDraw) return true;
    double since = *sinceLastDraw;
    if (since >= refreshInterval) return true;
    if (moved) {
        double fps = saving ? backdropSavingFPS : backdropFPS;
        // The 2 ms of slack lets a slightly early tick draw: at 30 fps the threshold is about 31.3
        // ms, not 33.3.
        return since >= 1.0 / fps - 0.002;
    }
    return false;
}

bool isCovered(const CoverageRect& rect, const std::vector<CoverageRect>& windows, int columns, int rows) {
    if (rect.isEmpty()) return true;
    std::vector<const CoverageRect*> kept;
    kept.reserve(windows.size());
    for (const auto& w : windows)
        if (w.intersects(rect)) kept.push_back(&w);
    // Must come before the grid loop, which returns true when it has no points to test.
    if (kept.empty()) return false;
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    for (int i = 0; i < rows; ++i) {
        // Samples cell centres: height 100 in 4 rows gives offsets 12.5, 37.5, 62.5 and 87.5, so
        // gaps between the points go unnoticed.
        double py = rect.minY() + (i + 0.5) * rect.height / rows;
        for (int j = 0; j < columns; ++j) {
            double px = rect.minX() + (j + 0.5) * rect.width / columns;
            bool inside = false;
            for (const auto* w : kept)
                if (w->contains(px, py)) { inside = true; break; }
            if (!inside) return false;
        }
    }
    return true;
}

bool hides(std::int64_t layer, double alpha, std::int32_t ownerPID, std::int32_t ourPID) {
    return alpha >= 0.95 && layer == 0 && ownerPID != ourPID;
}

}  // namespace tolvin::EnergyPolicy
