/*
 * Turns word widths into centred rows, gives the state of the highlight block at a moment, picks a
 * readable block and ink colour, and works out how far the bands of a torn word are pushed aside.
 * Nothing is kept between calls, so a frame can be rebuilt from its time alone. The progress from
 * block feeds shear; a tear goes from seed through offsets to shift, and the number of offsets
 * decides its duration.
 */
#include "core/Lyrics/MarkerLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Lyrics/LayoutMath.h"
#include "core/Lyrics/LyricsScatter.h"
#include "core/Lyrics/SeededRandom.h"

namespace tolvin {

namespace {

}  // namespace

std::vector<std::vector<int>> MarkerLayout::wrap(const std::vector<double>& widths, double space, double limit) {
    // The 1e-9 must stay equal to the one in set's rowCount, or the rows made here could differ
    // from the rows counted there.
    return layout_math::greedyRows(widths, space, limit, 1e-9);
}

MarkerLayout::Setting MarkerLayout::set(const std::vector<double>& widths, double space, double room,
                                        double rowHeight) {
    Setting out;
    if (widths.empty()) return out;
    double scale = 1;
    std::vector<double> scaled = widths;
    // The searches count rows (as wrap makes them) without making them.
    const auto rowCount = [](const std::vector<double>& w, double gap, double limit) {
        return layout_math::greedyRowCount(w, gap, limit, 1e-9);
    };
    std::size_t count = rowCount(widths, space, room);
    // Shrinks by 8% a step until three rows are enough. Twenty steps bring scale to about 0.189,
    // which ends the loop even if the words still need more rows.
    while (count >= 4 && scale > 0.2) {
        scale *= 0.92;
        for (std::size_t i = 0; i < widths.size(); ++i) scaled[i] = widths[i] * scale;
        count = rowCount(scaled, space * scale, room);
    }
    const double gap = space * scale;
    const int r = static_cast<int>(count);
    const int n = static_cast<int>(widths.size());
    // Four or more words take at least two rows even when one would hold them: five words with r =
    // 1 get target 2, three words stay at 1.
    const int target = n >= stackFrom ? std::clamp(r, 2, maxRows) : std::clamp(r, 1, maxRows);
    double lo = *std::max_element(scaled.begin(), scaled.end());
    double hi = room;
    if (static_cast<int>(rowCount(scaled, gap, lo)) <= target) hi = lo;
    // Bisects for the narrowest limit that still gives target rows or fewer. hi is the side that
    // fits, unless the shrinking gave up above three rows, and is the one used below. A span of
    // 800 is down to 0.39 after eleven halvings, under the 0.5 where the search stops.
    for (int step = 0; step < 24; ++step) {
        if (!(hi - lo > 0.5)) continue;
        const double mid = (hi + lo) / 2;
        if (static_cast<int>(rowCount(scaled, gap, mid)) > target)
            lo = mid;
        else
            hi = mid;
    }
    const auto rows = wrap(scaled, gap, hi);
    const int R = static_cast<int>(rows.size());
    out.places.resize(widths.size());
    for (int j = 0; j < R; ++j) {
        const auto& row = rows[static_cast<std::size_t>(j)];
        double sum = 0;
        for (int i : row) sum += scaled[static_cast<std::size_t>(i)];
        // Centres the row on 0: widths 30 and 50 with a gap of 10 start at -45, so the word
        // centres fall at -30 and 20.
        double left = -(gap * static_cast<double>(row.size() - 1) + sum) / 2;
        for (int i : row) {
            const double w = scaled[static_cast<std::size_t>(i)];
            // Rows are centred on 0 too: three sit at -1, 0 and 1 row heights, two at -0.5 and
            // 0.5.
            out.places[static_cast<std::size_t>(i)] = {j, left + w / 2, scale * rowHeight * (j - (R - 1) / 2.0), w};
            left += gap + w;
        }
    }
    out.scale = scale;
    out.rows = R;
    return out;
}

std::optional<MarkerLayout::Block> MarkerLayout::block(const LyricsTimeline& timeline, int line, double t,
                                                       bool motion) {
    if (line < 0 || static_cast<std::size_t>(line) >= timeline.lines().size() || timeline.words().empty())
        return std::nullopt;
    if (!std::isfinite(t)) return std::nullopt;
    const auto n = timeline.lastStarted(t);
    if (!n || timeline.line(*n) != line) return std::nullopt;
    const int first = timeline.lineStarts()[static_cast<std::size_t>(line)];
    Block b;
    b.word = *n - first;
    b.age = t - (timeline.words()[static_cast<std::size_t>(*n)].start - LyricsTimeline::onset);
    const double v = timeline.lineVisibility(line, t);
    if (!motion) {
        b.opacity = v;
        return b;
    }
    const double p = layout_math::smoothstep(layout_math::clamp01(b.age / glide));
    // A line's first word has no neighbour to slide from, so the block fades in on the spot
    // instead.
    if (b.word > 0) {
        if (p < 1) b.from = b.word - 1;
        b.progress = p;
        b.opacity = v;
    } else {
        b.progress = 1;
        b.opacity = v * p;
    }
    // Starts 0.072 s in, 60% of the way through the glide, and ends at 0.172 s, after the block
    // has arrived.
    b.drop = layout_math::smoothstep(layout_math::clamp01((b.age - 0.072) / 0.1));
    return b;
}

double MarkerLayout::shear(double progress, double direction) {
    if (!(progress > 0 && progress < 1)) return 0;
    const double s = std::sin(std::numbers::pi * progress) * lean;
    return direction < 0 ? -s : s;
}

double MarkerLayout::opacity(int word, std::optional<int> current) {
    if (!current) return upcomingOpacity;
    if (word < *current) return pastOpacity;
    return word == *current ? 1 : upcomingOpacity;
}

double MarkerLayout::luminance(const Colour& colour) {
    const auto linear = [](double c) {
        c = layout_math::clamp01(c);
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour[0]) + 0.7152 * linear(colour[1]) + 0.0722 * linear(colour[2]);
}

double MarkerLayout::contrast(const Colour& a, const Colour& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::pair<MarkerLayout::Colour, MarkerLayout::Colour> MarkerLayout::paint(std::span<const Colour> candidates,
                                                                          bool onDark) {
    Colour block = candidates.empty() ? Colour{0.5, 0.5, 0.5} : candidates.front();
    Colour ink, target;
    if (onDark) {
        // Dims the three channels by one factor to keep the hue: {1, 0.5, 0} becomes {0.7, 0.35,
        // 0}.
        const double m = std::max({block[0], block[1], block[2]});
        if (m > blockPeak)
            for (double& c : block) c *= blockPeak / m;
        ink = {0.06, 0.06, 0.07};
        target = {0.7, 0.7, 0.7};
    } else {
        ink = {1, 1, 1};
        target = {0, 0, 0};
    }
    // Moves the colour towards target in steps of 0.05 until its contrast with the ink reaches
    // 4.6. k is held at 1, so the last try is the target itself, and that one is returned whatever
    // its contrast.
    for (double k = 0;; k = std::min(k + 0.05, 1.0)) {
        Colour shaded;
        for (int i = 0; i < 3; ++i) shaded[i] = block[i] + (target[i] - block[i]) * k;
        if (contrast(shaded, ink) >= 4.6 || k >= 1) return {shaded, ink};
    }
}

bool SliceTear::applies(double points, bool motion, bool enabled) { return motion && enabled && points >= minimumPoints; }

std::uint64_t SliceTear::seed(std::string_view key, double start) {
    // Converting a double outside the 64-bit range is undefined, so clamp to the largest
    // doubles inside it; every ordinary start gives the same milliseconds as before.
    constexpr double lowest = -9223372036854775808.0;    // -2^63, exact
    constexpr double highest = 9223372036854774784.0;    // the largest double below 2^63
    double ms = std::round(start * 1000);
    // clamp would let NaN through to the integer cast, so it is replaced first.
    if (std::isnan(ms)) ms = 0;
    ms = std::clamp(ms, lowest, highest);
    return LyricsScatter::id(key) ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(ms));
}

std::vector<double> SliceTear::offsets(std::uint64_t seed) {
    std::vector<double> out;
    offsets(seed, out);
    return out;
}

// The draws come in a fixed order: band count, first side, then flip and size per band. Reordering
// them would change the tear a seed gives.
void SliceTear::offsets(std::uint64_t seed, std::vector<double>& out) {
    SeededRandom rng(seed);
    const int count = minimumBands + static_cast<int>(rng.next() % 5);
    double sign = rng.unit() < 0.5 ? -1 : 1;
    out.clear();
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (rng.unit() < 0.75) sign = -sign;
        out.push_back(sign * reach * (least + (1 - least) * rng.unit()));
    }
}

// The last band starts (bands - 1) * stagger late and then needs settle: six bands take 0.255 s,
// ten take 0.315 s.
double SliceTear::duration(int bands) { return std::max(bands - 1, 0) * stagger + settle; }

bool SliceTear::isActive(double age, int bands) { return age >= 0 && age < duration(bands); }

double SliceTear::shift(const std::vector<double>& offsets, int band, double age) {
    if (band < 0 || static_cast<std::size_t>(band) >= offsets.size()) return 0;
    // Before a band's turn p is 0 and it keeps its full push; halfway through settling one eighth
    // is left.
    const double p = layout_math::clamp01((age - stagger * band) / settle);
    return offsets[static_cast<std::size_t>(band)] * std::pow(1 - p, 3);
}

double SliceTear::splitWidth(double age) { return age >= 0 && age < splitTime ? split : 0; }

}  // namespace tolvin
