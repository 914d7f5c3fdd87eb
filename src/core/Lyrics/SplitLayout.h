#pragma once
// The split look's geometry for one view size: the cover with its caption on the left, the
// lyric column on the right (or the column alone, centred, on a small view), the type
// sizes, the wrapping of a line into rows, where each line stands for a scroll position,
// and how lines fade and soften away from the current one. Points, y down.
#include <vector>

#include "platform/foundation/Geometry.h"

namespace tolvin {

struct SplitLayout {
    static constexpr double minimumCoverWidth = 520;
    static constexpr double minimumCoverSide = 110;
    static constexpr double maximumCoverSide = 540;

    struct Placement {
        double x = 0;  // word centre from the row's left edge
        int row = 0;
        bool operator==(const Placement&) const = default;
    };

    platform::Size size;
    bool showsCover = false;
    platform::Rect coverRect;
    platform::Rect captionRect;
    platform::Rect textRect;
    double fontSize = 0;
    double rowHeight = 0;
    double lineGap = 0;
    double anchorY = 0;
    double titleSize = 0;
    double artistSize = 0;
    double timeSize = 0;
    double barHeight = 0;

    SplitLayout() = default;
    // Negative or non-finite components count as 0.
    explicit SplitLayout(platform::Size size);

    // Caption offsets down from captionRect's top.
    double titleTop() const { return 0; }
    double artistTop() const { return 1.25 * titleSize; }
    double barTop() const { return 1.25 * titleSize + 1.25 * artistSize + 0.8 * titleSize; }
    double timeTop() const { return barTop() + barHeight + 0.5 * timeSize; }

    // From one line's first row to the next line's; no rows counts as one.
    double pitch(int rows) const;
    // One offset from anchorY per line of the run; `first` is the run's first line index.
    std::vector<double> offsets(const std::vector<int>& rows, int first, double scroll) const;
    // The same into `into` (replaced), for a caller that keeps its storage.
    void offsets(const std::vector<int>& rows, int first, double scroll, std::vector<double>& into) const;
    static double opacity(double distance);
    double blur(double distance) const;
    static double emphasis(double distance);
    double edgeFade(double y) const;

    static std::vector<Placement> wrap(const std::vector<double>& widths, double maxWidth, double gap);
    static std::vector<Placement> balancedWrap(const std::vector<double>& widths, double maxWidth, double gap);
    static int rowCount(const std::vector<Placement>& placements);

    bool operator==(const SplitLayout&) const = default;
};

}  // namespace tolvin
