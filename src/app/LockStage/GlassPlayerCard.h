#pragma once
// The lock stage's small player: the glass sheet (LockGlass), the card's contents drawn on it
// (GlassPlayerCard: cover button, title and subtitle, seek bar, three transport buttons) and the
// one-line hint under it. Every length is a multiple of k except the sheet's 1-point rim. The
// views are stateless values; the card never changes the reading itself, commands go to `send`
// and the new state comes back through the caller. Main thread.
#include <functional>
#include <optional>
#include <string>

#include "core/Lock/LockCardGlass.h"
#include "core/Media/PlaybackModel.h"
#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace tolvin {

struct GlassPlayerCardInput {
    std::optional<PlaybackSnapshot> snapshot;
    double k = 1;
    platform::Color text = platform::Color::white();
    platform::Color accent = platform::Color::white();
    std::string coverLabel;
    std::function<void(const PlayerCommand&)> send;
    std::function<void()> onCover;
    std::function<platform::ui::View()> thumbnail;
};

platform::ui::View GlassPlayerCard(GlassPlayerCardInput input);

// The two lines of the top row for a reading (no reading counts as no track).
struct GlassCardTexts {
    std::string title;
    std::string subtitle;
    bool operator==(const GlassCardTexts&) const = default;
};
GlassCardTexts glassCardTexts(const std::optional<PlaybackSnapshot>& snapshot);

// The sheet behind the card: veils, sheen, (liquid) inner glow, rim and shadow.
platform::ui::View LockGlass(double k, const LockGlassLook& look);

platform::ui::View GlassHint(const std::string& text, double k, platform::Color colour);

}  // namespace tolvin
