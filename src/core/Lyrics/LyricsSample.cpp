/*
 * Writes eight evenly spaced lines as LRC text, parses them once into the lyrics for previews, and
 * folds a running time into the song's length so that it can loop.
 */
#include "core/Lyrics/LyricsSample.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/Lyrics/LRC.h"

namespace tolvin {

const Lyrics& LyricsSample::lyrics() {
    static const Lyrics value = [] {
        static constexpr const char* lines[] = {
            "Coffee on the window while the rain comes down",
            "Every little star is falling on the town",
            "Hold my heart and drive into the summer night",
            "Sing it to the moon until the morning light",
            "Call me on the phone when the city sleeps",
            "Every song we wrote is a key the ocean keeps",
            "Dance across the bridge with the fire in our eyes",
            "Draw me one more star across the sleeping skies",
        };
        std::string text;
        for (int i = 0; i < 8; ++i) {
            // Lines start 4.2 seconds apart from 0.4 to 29.8. As 8 * 4.2 is the duration, the
            // first line follows the last at the same spacing when the song loops.
            const double a = i * 4.2 + 0.4;
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "[%02d:%05.2f]", static_cast<int>(a) / 60, std::fmod(a, 60.0));
            if (i > 0) text.push_back('\n');
            text += stamp;
            text += lines[i];
        }
        return LRC::parse(text, duration);
    }();
    return value;
}

double LyricsSample::time(double t) {
    if (!std::isfinite(t)) return 0;
    double r = std::fmod(t, duration);
    // fmod keeps the sign of t, so -1 gives -1 and becomes 32.6.
    if (r < 0) r += duration;
    // A tiny negative remainder plus the duration can round to the duration itself, which lies
    // outside the range.
    return r < duration ? r : 0;
}

}  // namespace tolvin
