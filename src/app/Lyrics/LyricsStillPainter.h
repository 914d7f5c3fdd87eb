#pragma once
// Small still pictures of the lyric looks for the gallery: each style drawn on a backdrop (or a
// backdrop alone) with the same sample lyric, on a 108 x 64 design canvas scaled to fit the
// image and centred. Shares nothing: any thread may paint, several at once.
#include <cstdint>

#include "core/Lyrics/LyricsGallery.h"
#include "core/Lyrics/LyricsLook.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"

namespace tolvin {

// What a drawing task carries back to the main thread.
struct LyricsStill {
    platform::ImageRef image;
};

namespace LyricsStillPainter {

inline constexpr double designWidth = 108, designHeight = 64;
// Larger images are refused (no picture) rather than allocated.
inline constexpr int maxSide = 8192;

enum class Face { regular, bold, heavyItalic, italic, mono, rounded };

// The five colours of a still, chosen by the backdrop.
struct Ink {
    platform::Color text, dim, faint, accent, onAccent;
    explicit Ink(LyricsBackdrop backdrop);
};

// No picture for a side of 0 or less, or above maxSide.
platform::ImageRef style(LyricsStyle style, LyricsBackdrop on, int width, int height);
platform::ImageRef backdrop(LyricsBackdrop backdrop, int width, int height);
// The preset's style on the preset's backdrop.
platform::ImageRef preset(const LyricsPreset& preset, int width, int height);

// The face at a size (a family that is not installed falls back to the system's).
platform::Font font(Face face, double size);
// Where the design canvas lands in an image: scale and the left and top margins.
struct Placement {
    double scale = 0, x = 0, y = 0;
};
Placement placement(int width, int height);
// The dust motes' pseudo-random numbers, in [0, 1).
double moteUnit(std::uint64_t z);

}  // namespace LyricsStillPainter

}  // namespace tolvin
