#pragma once
// The built-in song that previews play when no real song is at hand.
#include <string_view>

#include "core/Lyrics/Lyrics.h"

namespace tolvin {

struct LyricsSample {
    static constexpr std::string_view key = "tolvin-settings-sample";
    static constexpr double duration = 33.6;

    // Eight synced lines, built once.
    static const Lyrics& lyrics();
    // t looped into [0, duration).
    static double time(double t);
};

}  // namespace tolvin
