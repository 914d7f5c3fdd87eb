#pragma once
// The chips look: one rounded chip per word of the current line, flowed into centred rows
// of even width, a spring pop while a word is sung, and chip colours whose ink always reads.
#include <vector>

#include "core/Lock/PaletteColor.h"

namespace tolvin {

struct ChipLayout {
    struct Placement {
        double x = 0;  // chip centre from the block's centre line
        int row = 0;
        bool operator==(const Placement&) const = default;
    };

    static constexpr double popRise = 0.1;

    // One placement per width, rows as even as the widths allow, each row centred on 0.
    static std::vector<Placement> flow(const std::vector<double>& widths, double maxWidth, double gap);
    static int rowCount(const std::vector<Placement>& placements);
    // Seconds since the word started and since it ended, negative for not yet.
    static double pop(double sinceStart, double sinceEnd);

    // Rows of word indices; a chip wider than maxWidth sits alone.
    static std::vector<std::vector<int>> greedy(const std::vector<double>& widths, double maxWidth, double gap);
    static std::vector<Placement> place(const std::vector<std::vector<int>>& rows, const std::vector<double>& widths,
                                        double gap);
};

struct ChipPalette {
    static constexpr double minimumContrast = 4.5;
    static constexpr double peak = 0.86;

    PaletteColor idle;
    PaletteColor sung;
    PaletteColor active;
    PaletteColor idleInk;
    PaletteColor sungInk;
    PaletteColor activeInk;

    ChipPalette(const PaletteColor& accent, const PaletteColor& secondary, bool dark);

    struct Legible {
        PaletteColor fill;
        PaletteColor ink;
        bool operator==(const Legible&) const = default;
    };
    static Legible legible(const PaletteColor& fill, bool calm);
    // No channel above `peak`.
    static PaletteColor calm(const PaletteColor& colour);

    bool operator==(const ChipPalette&) const = default;
};

}  // namespace tolvin
