#pragma once
// Setting one lyric line as a compact block of up to three centred rows (marker, depth and
// dust looks), the marker's highlighter that slides from word to word behind the one being
// sung, and the slice tear: a big word arriving cut into sideways-pushed bands that snap
// back into place.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Lyrics/LyricsTimeline.h"

namespace tolvin {

struct MarkerLayout {
    static constexpr double glide = 0.12;
    static constexpr double lean = 0.0524077792830412;  // tan 3 degrees
    static constexpr double pastOpacity = 0.6;
    static constexpr double upcomingOpacity = 0.8;
    static constexpr double pad = 0.3;  // word gap in ems
    static constexpr int maxRows = 3;
    static constexpr int stackFrom = 4;
    static constexpr double blockPeak = 0.7;

    struct Place {
        int row = 0;
        double x = 0;  // centre from the block's centre line
        double y = 0;  // centre from the block's vertical centre, down
        double width = 0;
        bool operator==(const Place&) const = default;
    };

    struct Setting {
        std::vector<Place> places;
        double scale = 1;
        int rows = 0;
        bool operator==(const Setting&) const = default;
    };

    struct Block {
        int word = 0;              // within its line
        std::optional<int> from;   // the word the block still slides from
        double progress = 1;
        double opacity = 0;
        double drop = 1;
        double age = 0;
        bool operator==(const Block&) const = default;
    };

    using Colour = std::array<double, 3>;

    static Setting set(const std::vector<double>& widths, double space, double room, double rowHeight);
    static std::vector<std::vector<int>> wrap(const std::vector<double>& widths, double space, double limit);
    // None unless the word being sung is on `line`.
    static std::optional<Block> block(const LyricsTimeline& timeline, int line, double t, bool motion);
    static double shear(double progress, double direction);
    static double opacity(int word, std::optional<int> current);
    // The block colour and its ink.
    static std::pair<Colour, Colour> paint(std::span<const Colour> candidates, bool onDark);
    static double luminance(const Colour& colour);
    static double contrast(const Colour& a, const Colour& b);
};

struct SliceTear {
    static constexpr double minimumPoints = 28;
    static constexpr int minimumBands = 6;
    static constexpr int maximumBands = 10;
    static constexpr double reach = 0.3;
    static constexpr double least = 0.35;
    static constexpr double settle = 0.18;
    static constexpr double stagger = 0.015;
    static constexpr double split = 2;
    static constexpr double splitTime = 1.0 / 30;

    static bool applies(double points, bool motion, bool enabled);
    // FNV-1a 64 of the key xor the start in whole milliseconds. A start that is not finite or
    // beyond the 64-bit range is clamped first (NaN counts as 0).
    static std::uint64_t seed(std::string_view key, double start);
    // 6 to 10 band offsets as fractions of the word's width.
    static std::vector<double> offsets(std::uint64_t seed);
    // The same into `into` (replaced), for a caller that keeps its storage.
    static void offsets(std::uint64_t seed, std::vector<double>& into);
    static double duration(int bands);
    static bool isActive(double age, int bands);
    static double shift(const std::vector<double>& offsets, int band, double age);
    static double splitWidth(double age);
};

}  // namespace tolvin
