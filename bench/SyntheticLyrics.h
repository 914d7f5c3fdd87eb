#pragma once
// What the lyrics benchmarks feed a scene: a song of timed lines of common words, and a player
// that never reads anything.
#include <cstdio>
#include <optional>
#include <string>

#include "app/Lyrics/NowPlayingReadings.h"

namespace benchsupport {

// `lines` lines three seconds apart from 0:01, of `wordsPerLine` words each.
inline std::string syntheticSong(int lines, int wordsPerLine) {
    const char* words[] = {"coffee", "window", "rain", "city", "light", "morning", "dancing", "kitchen",
                           "radio", "quiet", "river", "summer", "heart", "fire", "night", "golden"};
    std::string lrc;
    for (int line = 0; line < lines; ++line) {
        const int t = 1 + line * 3;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[%02d:%02d.00]", t / 60, t % 60);
        lrc += stamp;
        for (int w = 0; w < wordsPerLine; ++w) {
            lrc += words[(line * 7 + w * 3) % 16];
            lrc += w == wordsPerLine - 1 ? "\n" : " ";
        }
    }
    return lrc;
}

class QuietPlayer : public tolvin::NowPlayingReadings {
public:
    std::optional<tolvin::PlaybackSnapshot> current() const override { return std::nullopt; }
    void setOnReading(Hook) override {}
};

}  // namespace benchsupport
