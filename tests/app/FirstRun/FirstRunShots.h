#pragma once
// Where the first-run view tests leave their pictures, and small colour tests.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <filesystem>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"

namespace firstrun_shots {

inline std::filesystem::path dir() {
    auto d = std::filesystem::path(VANTOR_BINARY_DIR) / "firstrun";
    std::filesystem::create_directories(d);
    return d;
}
inline std::string path(const std::string& name) { return (dir() / name).string(); }

inline bool near(const platform::Color& c, const platform::Color& want, double tolerance = 0.06) {
    return std::abs(c.r - want.r) < tolerance && std::abs(c.g - want.g) < tolerance &&
           std::abs(c.b - want.b) < tolerance && std::abs(c.a - want.a) < tolerance;
}
inline double luminance(const platform::Color& c) { return (c.r + c.g + c.b) / 3; }

// The mascot's laces.
inline constexpr platform::Color kLace{0.95, 0.42, 0.36};

// A point `distance` from `c` along `degrees` (clockwise from right, y down).
inline platform::Point along(platform::Point c, double degrees, double distance) {
    const double a = degrees * std::numbers::pi / 180;
    return {c.x + distance * std::cos(a), c.y + distance * std::sin(a)};
}

// Lets `seconds` pass as a window lives them: a layout every frame, so what changed between frames
// starts moving when it changed.
inline void live(platform::VirtualTime& vt, platform::ui::ViewHost& host, double seconds) {
    const double frame = 1.0 / 60;
    for (double t = 0; t < seconds - 1e-9; t += frame) {
        vt.advance(std::min(frame, seconds - t));
        host.layout();
    }
}

}  // namespace firstrun_shots
