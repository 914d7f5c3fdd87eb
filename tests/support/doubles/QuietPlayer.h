#pragma once
// A now-playing source that never reads anything: the lyrics service under test is fed its track,
// lyrics and clock by hand.
#include <optional>

#include "app/Lyrics/NowPlayingReadings.h"

namespace testsupport {

class QuietPlayer : public tolvin::NowPlayingReadings {
public:
    std::optional<tolvin::PlaybackSnapshot> current() const override { return std::nullopt; }
    void setOnReading(Hook) override {}
};

}  // namespace testsupport
