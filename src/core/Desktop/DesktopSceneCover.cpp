/*
 * Keeps a cover hold and the scene's palettes in step, so that picture and colours fade together.
 * input() sorts the track's state into ready, loading or missing. receive() and expire() pass on
 * to the hold and return a Change, which show() turns into a current and an outgoing palette.
 */
#include "core/Desktop/DesktopSceneCover.h"

namespace tolvin {

const PaletteColor DesktopSceneCover::sceneTone{0.2, 0.21, 0.25};

DesktopSceneCover::Input DesktopSceneCover::input(const std::optional<std::string>& trackID,
                                                  const std::optional<std::string>& artworkTrack, bool hasArtwork,
                                                  bool pending) {
    std::string item = trackID.value_or("");
    // Artwork counts only when it belongs to the current track: with trackID "b" and artworkTrack
    // "a" the result is loading or missing, even with hasArtwork set.
    if (hasArtwork && artworkTrack == trackID) return Input::ready(std::move(item));
    if (pending) return Input::loading(std::move(item));
    return Input::missing(std::move(item));
}

DesktopSceneCover::Change DesktopSceneCover::receive(const Input& input, double now) {
    // A cover the scene already has stays when its track's artwork is later reported gone.
    if (input.kind == Input::Kind::missing && showsArt() && hold.current()->key == input.item) return Change::none;
    return hold.receive(input.item, input, sceneTone, now);
}

DesktopSceneCover::Change DesktopSceneCover::expire(double now) { return hold.expire(now, sceneTone); }

void DesktopSceneCover::show(const DesktopScenePalette& newPalette, Change change, double) {
    switch (change) {
    case Change::none: return;
    case Change::instant:
        outgoingPalette.reset();
        palette = newPalette;
        return;
    case Change::crossfade:
        // A commit during a fade fades out from the last shown cover's colours.
        outgoingPalette = palette;
        palette = newPalette;
        return;
    }
}

DesktopScenePalette DesktopSceneCover::paletteAt(double at) const {
    if (outgoingPalette && isFading()) return outgoingPalette->mixed(palette, mix(at));
    return palette;
}

bool DesktopSceneCover::settle(double now) {
    // The hold decides when the fade is over; paletteAt() blends from the outgoing palette until
    // then.
    if (!hold.settle(now)) return false;
    outgoingPalette.reset();
    return true;
}

}  // namespace tolvin
