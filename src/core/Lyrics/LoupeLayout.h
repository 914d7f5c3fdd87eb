#pragma once
// The loupe look: lyric lines on a turning drum, the facing line magnified, the others
// curving away smaller, flatter, fainter and softer until they pass the horizon.
#include <optional>
#include <vector>

namespace tolvin {

struct LoupeLayout {
    static constexpr double step = 0.36;     // radians between neighbouring lines
    static constexpr double horizon = 1.45;  // radians past which a line is hidden
    static constexpr double magnify = 0.55;
    static constexpr double reach = 0.3;     // radians of the magnification

    struct Row {
        int line = 0;
        double angle = 0;  // negative above the facing line
        double y = 0;      // sin(angle), in drum radii, down
        double scale = 1;
        double squash = 1;
        double opacity = 1;
        double blur = 0;  // 0...1
        bool operator==(const Row&) const = default;
    };

    // Visible rows in line order; none for a scroll that is not finite.
    static std::vector<Row> rows(double scroll, int lineCount);
    // The same into `into` (replaced), for a caller that keeps its storage.
    static void rows(double scroll, int lineCount, std::vector<Row>& into);
    static std::optional<Row> row(int line, double scroll);
    // Text size for a drum radius.
    static double points(double radius);
};

}  // namespace tolvin
