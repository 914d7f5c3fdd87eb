#pragma once
// Which cover the desktop scene shows and how one gives way to the next: a cover hold keyed and
// itemised by the track identifier, with the scene's colours of the shown and of the outgoing
// cover so that they crossfade with the pictures. No clock: every timed call takes `now`
// (seconds of the monotonic media clock).
#include <optional>
#include <string>

#include "core/Desktop/DesktopScene.h"
#include "core/Lock/CoverHold.h"

namespace tolvin {

struct DesktopSceneCover {
    using Hold = CoverHold<std::string>;
    using Input = Hold::Input;
    using Change = Hold::Change;

    // Marks a frame without artwork; it is drawn with the neutral palette, never in this tone.
    static const PaletteColor sceneTone;

    Hold hold;
    DesktopScenePalette palette = DesktopScenePalette::neutral();
    std::optional<DesktopScenePalette> outgoingPalette;

    static Input input(const std::optional<std::string>& trackID, const std::optional<std::string>& artworkTrack,
                       bool hasArtwork, bool pending);
    Change receive(const Input& input, double now);
    Change expire(double now);
    std::optional<double> expiresAt() const { return hold.expiresAt(); }
    void show(const DesktopScenePalette& newPalette, Change change, double now);
    // What to draw now: the outgoing colours blended into the current ones while fading.
    DesktopScenePalette paletteAt(double at) const;
    bool showsArt() const { return hold.current() && !hold.current()->tone; }
    bool outgoingHadArt() const { return hold.outgoing() && !hold.outgoing()->tone; }
    bool isFading() const { return hold.outgoing().has_value(); }
    double mix(double at) const { return hold.progress(at); }
    bool settle(double now);

    bool operator==(const DesktopSceneCover&) const = default;
};

}  // namespace tolvin
