#pragma once
// The seek bar: a filled groove between the elapsed and remaining time, dragged or clicked to
// move the song. Nothing is sent while the pointer moves; a completed drag or click sends one
// position, clamped a second short of the end. Main thread.
#include <functional>
#include <memory>
#include <optional>

#include "core/Media/PlaybackModel.h"
#include "core/Media/SeekBar.h"
#include "platform/foundation/Date.h"
#include "platform/ui/View.h"

namespace tolvin {

struct SeekBarLook {
    double barHeight = 4;
    double activeBarHeight = 6;
    double hitHeight = 12;
    platform::Font font = platform::Font::system(10, platform::FontWeight::medium);
    platform::Color tint = platform::Color::white();
    platform::Color groove = platform::Color(1, 1, 1, 0.16);
    platform::Color label = platform::Color(1, 1, 1, 0.5);
    bool beside = false;
    double spacing = 2;
    double labelWidth = 0;

    // The island's player pages (tint: the now-playing tint colour).
    static SeekBarLook island(platform::Color tint);
    // The lock screen's glass card at scale k.
    static SeekBarLook glassCard(double k, platform::Color accent, platform::Color text);
};

using SeekHandler = std::function<void(double position)>;

// `now` is the date the labels and fill are shown for (the host ticks it; see nextSeekBarTick).
// The bar keeps its own drag and hover state in the view host; while active (hovered or
// dragged, and the song can seek) it thickens and shows its knob, eased over 0.12 s.
platform::ui::View SeekBarView(const std::optional<PlaybackSnapshot>& snapshot, const SeekBarLook& look,
                               SeekHandler onSeek, platform::Date now);

// When the labels next change: on the next whole second of song time while playing; none
// otherwise (the view is then redrawn only when its inputs change). A tick during a drag
// rebuilds the same dragged labels.
std::optional<platform::Date> nextSeekBarTick(const std::optional<PlaybackSnapshot>& snapshot, platform::Date now);

// The accessibility increment (forward) or decrement: ten seconds from the position at `now`.
void seekAdjust(const SeekBar& bar, const std::optional<PlaybackSnapshot>& snapshot, const SeekHandler& onSeek,
                bool forward, platform::Date now);

}  // namespace tolvin
