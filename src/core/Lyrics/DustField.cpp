/*
 * Places dust particles on the inked pixels of a glyph image and times how a line of them comes
 * and goes. A drawable's budget and the measured ink area give the spacing, which sets the grid
 * that targets walks, with seed and unit supplying repeatable jitter. DustTiming works apart from
 * this, as plain functions of the clock that switch between moving particles and a simple fade.
 * Nothing is stored between calls, so equal inputs give equal points and phases.
 */
#include "core/Lyrics/DustField.h"

#include <algorithm>
#include <cmath>

#include "core/Lyrics/LayoutMath.h"
#include "core/Lyrics/LyricsScatter.h"
#include "core/Lyrics/SeededRandom.h"

namespace tolvin {

namespace {

// Grid cells beyond this many are not visited: a spacing far below the minimum over a huge
// region would otherwise ask for billions of cells.
constexpr double kMaxCells = 1 << 22;

}  // namespace

bool DustField::Coverage::ink(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    // The bounds test above has already shown the width to be positive, so the division below is
    // defined; dividing also avoids overflow in width times height.
    const std::size_t w = static_cast<std::size_t>(width);
    if (bytes.size() / w < static_cast<std::size_t>(height)) return false;
    return bytes[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] >= inkThreshold;
}

int DustField::budget(long long pixels) {
    // Proportional to the pixel count within 500 to 3400: 2048000 pixels, half the reference, get
    // 1700 particles.
    const double share = static_cast<double>(std::max(pixels, 0ll)) / referencePixels * referenceBudget;
    return static_cast<int>(std::clamp(std::round(share), double(minimumBudget), double(referenceBudget)));
}

double DustField::inkArea(const Coverage& coverage, const Region& region, int stride) {
    const long long s = std::max(stride, 1);
    // Only the part of the region inside the image can hold ink; the first visited pixel
    // inside keeps the stride's phase from the region's corner.
    const long long x0 = region.x, y0 = region.y;
    const long long xEnd = std::min<long long>(x0 + region.width, coverage.width);
    const long long yEnd = std::min<long long>(y0 + region.height, coverage.height);
    // Moves a negative start up by whole strides to the first position inside. From -5 with stride
    // 3 it gives 1, the same place that stepping -5, -2, 1 would reach.
    const auto firstInside = [&](long long from) { return from >= 0 ? from : from + ((-from + s - 1) / s) * s; };
    long long count = 0;
    for (long long y = firstInside(y0); y < yEnd; y += s)
        for (long long x = firstInside(x0); x < xEnd; x += s)
            if (coverage.ink(static_cast<int>(x), static_cast<int>(y))) ++count;
    // Each hit stands for a whole stride-by-stride square, so the estimate stays in pixels
    // whatever the stride.
    return static_cast<double>(count) * static_cast<double>(s * s);
}

double DustField::spacing(double inkArea, int budget) {
    if (!(inkArea > 0) || budget < 1) return minimumSpacing;
    // The side of a square cell holding one particle's share of ink: an area of 85000 with a
    // budget of 3400 gives 25 pixels each, so 5 apart.
    return std::max(std::sqrt(inkArea / budget), minimumSpacing);  // an infinite area stays infinite
}

float DustField::unit(std::uint64_t seed, int index, int lane) {
    // Widening through a signed 64-bit type keeps negative indices and lanes distinct, and the
    // unsigned sum wraps harmlessly.
    const std::uint64_t z = seed + static_cast<std::uint64_t>(static_cast<std::int64_t>(index)) * SeededRandom::gamma +
                            static_cast<std::uint64_t>(static_cast<std::int64_t>(lane)) * SeededRandom::firstMultiplier;
    // Keeps the top 24 bits, which a float holds exactly, so the largest result is just below 1
    // and cannot round up to it.
    return static_cast<float>(SplitMixTwoRounds::mix(z) >> 40) * 0x1.0p-24f;
}

std::vector<DustField::Point> DustField::targets(const Coverage& coverage, const Region& region, double spacing,
                                                 std::uint64_t seed) {
    std::vector<Point> out;
    if (region.width <= 0 || region.height <= 0 || !(spacing > 0) || !std::isfinite(spacing)) return out;
    const double columnsWanted = std::max(std::ceil(region.width / spacing), 1.0);
    const double rowsWanted = std::max(std::ceil(region.height / spacing), 1.0);
    // Compared as doubles before the casts, since a tiny spacing could give counts too large for
    // an integer. The limit also keeps the cell number m within an int.
    if (columnsWanted * rowsWanted > kMaxCells) return out;
    const long long columns = static_cast<long long>(columnsWanted);
    const long long rows = static_cast<long long>(rowsWanted);
    const double right = static_cast<double>(region.x) + region.width;
    const double bottom = static_cast<double>(region.y) + region.height;
    const double cx = static_cast<double>(region.x) + region.width / 2.0;
    const double cy = static_cast<double>(region.y) + region.height / 2.0;
    for (long long row = 0; row < rows; ++row)
        for (long long column = 0; column < columns; ++column) {
            const int m = static_cast<int>(columns * row + column);
            // Up to four tries a cell, each with its own pair of lanes; the first on ink wins. A
            // miss uses up its try, so thin strokes may leave cells empty.
            for (int k = 0; k < 4; ++k) {
                const double x = spacing * (static_cast<double>(column) + unit(seed, m, 2 * k)) + region.x;
                // Rounding up lets the last column overhang: width 10 at spacing 4 makes three
                // columns reaching 12, and points from 10 on are dropped.
                if (!(x < right)) continue;
                const double y = spacing * (static_cast<double>(row) + unit(seed, m, 2 * k + 1)) + region.y;
                if (!(y < bottom)) continue;
                // Only a point over the image can be ink; checked first so the truncation fits an int.
                if (!(x > -1 && y > -1 && x < coverage.width && y < coverage.height)) continue;
                if (!coverage.ink(static_cast<int>(x), static_cast<int>(y))) continue;
                out.push_back({static_cast<float>(x - cx), static_cast<float>(y - cy)});
                break;
            }
        }
    return out;
}

std::uint64_t DustField::seed(std::string_view key, int index) {
    constexpr std::uint64_t prime = 0x100000001B3ull;
    // Multiplying by an odd number is reversible in 64 bits, so different indices under one key
    // always get different seeds.
    return (LyricsScatter::id(key) ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(index))) * prime;
}

double DustTiming::appears(double lineStart, std::optional<double> previousBreak, bool motion) {
    if (motion || !previousBreak) return lineStart;
    return std::max(lineStart, *previousBreak + fade);
}

double DustTiming::breakAt(double lastStart, double lastEnd, std::optional<double> nextStart) {
    const double b = lastStart + minimumHold;
    const double at = std::max(lastEnd, b) + hold;
    if (!nextStart) return at;
    // The next line pulls the break forward to leave 0.6 s for gathering, but not below the
    // minimum hold. With a last word from 10 to 10.5 the break is 12.3 alone, 10.9 if the next
    // line starts at 11.5, and 10.35 if it starts at 10.2.
    return std::min(at, std::max(b, *nextStart - gather));
}

// With motion each word sharpens by itself, from 0.04 s before its start to 0.14 s after; without
// it the word's start is ignored and the line fades in as one.
double DustTiming::crispness(double wordStart, double lineStart, double t, bool motion) {
    if (motion) return layout_math::smoothstep(layout_math::clamp01((t - wordStart + 0.04) / crisp));
    return layout_math::smoothstep(layout_math::clamp01((t - lineStart) / fade));
}

double DustTiming::broken(double breakAt, double t, bool motion) {
    return layout_math::smoothstep(layout_math::clamp01((t - breakAt) / (motion ? 0.2 : fade)));
}

bool DustTiming::shows(double lineStart, double breakAt, double t, bool motion) {
    return lineStart <= t && t < breakAt + (motion ? drift : fade);
}

}  // namespace tolvin
