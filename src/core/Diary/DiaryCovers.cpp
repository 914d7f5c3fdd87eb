/*
 * Derives a hash key for a cover, the set of keys to delete, and one colour for a sample of
 * pixels. For the colour, a single pass lets read() file each pixel under one of 24 hue bins, in a
 * vivid or a muted table. strongest() then looks for a winning hue among the vivid bins and,
 * failing that, in both tables together; average brightness gives a grey when neither search
 * succeeds.
 */
#include "core/Diary/DiaryCovers.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/text/Unicode.h"

namespace tolvin {

namespace DiaryCovers {

namespace {
std::string folded(std::string_view text) { return platform::unicode::lowercased(platform::unicode::trimWhiteSpace(text)); }
}  // namespace

// Artist and album are trimmed and lower-cased, so " Blue " and "blue" share a key; the track id
// is taken as it stands. The 0x1f byte between the parts keeps "ab" with "c" apart from "a" with
// "bc".
std::string key(std::string_view artist, std::string_view album, std::string_view trackID) {
    const std::string foldedAlbum = folded(album);
    std::string text;
    if (!foldedAlbum.empty()) {
        text = folded(artist);
        text += '\x1f';
        text += foldedAlbum;
    } else {
        text = "track\x1f";
        text += trackID;
    }
    std::uint64_t hash = 14695981039346656037ull;
    // Read as unsigned bytes, so that those above 127 are not sign-extended before the xor. The
    // multiplication is meant to wrap at 64 bits.
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Filled from the right, four bits at a time, so small hashes keep their leading zeros and the
    // length stays 16.
    for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = digits[hash & 15];
    return out;
}

std::set<std::string> prune(const std::vector<File>& files, const UseMap& use, std::int64_t byteLimit) {
    std::set<std::string> doomed;
    // Points into `files`, which stays unchanged for the whole call.
    struct Kept {
        const File* file;
        platform::Date lastUse;
    };
    std::vector<Kept> kept;
    std::int64_t total = 0;
    for (const File& f : files) {
        auto it = use.find(f.key);
        if (it == use.end()) {
            doomed.insert(f.key);
            continue;
        }
        kept.push_back({&f, it->second});
        // Sizes come from the file system; saturate rather than overflow.
        if (f.bytes > 0 && total > INT64_MAX - f.bytes) total = INT64_MAX;
        else total += f.bytes;
    }
    // The key settles equal dates, so the outcome does not depend on the order of `files`.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.lastUse != b.lastUse) return a.lastUse < b.lastUse;
        return a.file->key < b.file->key;
    });
    for (const Kept& k : kept) {
        // A total equal to the limit fits. With a limit of 100 and used files of 60, 50 and 30
        // bytes, oldest first, the total of 140 loses the 60 and the loop stops at 80.
        if (total <= byteLimit) break;
        doomed.insert(k.file->key);
        total -= k.file->bytes;
    }
    return doomed;
}

}  // namespace DiaryCovers

namespace DiaryPalette {

namespace {

// Sums, not averages: that lets bins be added together, and the division by count comes last.
struct Bin {
    long count = 0;
    double red = 0, green = 0, blue = 0, saturation = 0, value = 0;
    void add(const Bin& o) {
        count += o.count;
        red += o.red;
        green += o.green;
        blue += o.blue;
        saturation += o.saturation;
        value += o.value;
    }
};
using Table = std::array<Bin, 24>;

std::optional<Bin> strongest(const Table& table, long visible) {
    std::optional<Bin> best;
    double bestScore = 0;
    for (int c = 0; c < 24; ++c) {
        Bin w;
        w.add(table[static_cast<std::size_t>((c + 23) % 24)]);
        w.add(table[static_cast<std::size_t>(c)]);
        w.add(table[static_cast<std::size_t>((c + 1) % 24)]);
        double score = 0;
        if (w.count > 0) {
            const double n = static_cast<double>(w.count);
            const double m = std::min(w.value / n / 0.6, 1.0);
            score = n * (0.35 + 0.65 * w.saturation / n) * (0.4 + 0.6 * m);
        }
        if (score > 0 && (!best || score > bestScore)) {
            best = w;
            bestScore = score;
        }
    }
    // The winning window needs at least 4 percent of the visible pixels: of 1000, 39 are too few
    // and 40 are enough.
    if (!best || static_cast<double>(best->count) < 0.04 * static_cast<double>(visible)) return std::nullopt;
    return best;
}

// One factor for all three channels keeps hue and saturation while the brightest is brought into
// 0.45 to 0.95: (0.2, 0.1, 0.1) is scaled by 2.25 to (0.45, 0.225, 0.225). Black has nothing to
// scale and stays.
CoverColour clamped(double r, double g, double b) {
    const double m = std::max({r, g, b});
    if (m > 0) {
        const double k = std::clamp(m, 0.45, 0.95) / m;
        r *= k;
        g *= k;
        b *= k;
    }
    return CoverColour(r, g, b);
}

// Brings the brightest channel into 0.45 to 0.82 and saturation up to at least 0.3, keeping the
// hue: (0.5, 0.45, 0.45) has saturation 0.1 and becomes (0.5, 0.35, 0.35). A pure grey is returned
// as it is, since c would be a zero divisor.
CoverColour lifted(double r, double g, double b) {
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx > 0 && mn < mx) {
        const double t = std::clamp(mx, 0.45, 0.82);
        const double c = mx - mn;
        const double s = std::max(c / mx, 0.3);
        auto channel = [&](double x) { return t * (1 - (mx - x) * s / c); };
        return CoverColour(channel(r), channel(g), channel(b));
    }
    return CoverColour(r, g, b);
}

struct Reading {
    // Bit 31 lies outside any packed 24-bit colour, so the first visible pixel never matches and
    // is read.
    std::uint32_t rgb = 1u << 31;
    double r = 0, g = 0, b = 0, luma = 0, saturation = 0, mx = 0;
    Bin* bin = nullptr;  // none: too dark or too grey to carry a hue
};

Reading read(std::span<const std::uint8_t> px, std::uint32_t rgb, const std::array<double, 256>& unit, Table& vivid,
             Table& muted) {
    // Reciprocals of 1 to 255: a sample of noise reads every pixel afresh, and two divisions a
    // pixel were most of its cost.
    static constexpr auto reciprocal = [] {
        std::array<double, 256> t{};
        for (int i = 1; i < 256; ++i) t[static_cast<std::size_t>(i)] = 1.0 / i;
        return t;
    }();
    Reading p;
    p.rgb = rgb;
    p.r = unit[px[0]], p.g = unit[px[1]], p.b = unit[px[2]];
    p.luma = 0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b;
    const int red = px[0], green = px[1], blue = px[2];
    const int mx = std::max({red, green, blue}), mn = std::min({red, green, blue});
    // Below 36 of 255 the brightest channel is under 0.14: too dark to carry a hue.
    if (mx < 36) return p;
    const int chroma = mx - mn;
    // The whole-number form of chroma / mx < 0.06. It also turns away a chroma of 0, which has no
    // reciprocal.
    if (chroma * 50 < mx * 3) return p;  // saturation under 0.06
    const double saturation = chroma * reciprocal[static_cast<std::size_t>(mx)];
    const double across = reciprocal[static_cast<std::size_t>(chroma)];
    double hue;  // in sixths of the circle
    // (200, 100, 50) gives 50 / 150 = 0.33, times 4 is 1.33, so bin 1. A red with more blue than
    // green comes out negative and is brought round by adding 6.
    if (mx == red) hue = (green - blue) * across;
    else if (mx == green) hue = (blue - red) * across + 2;
    else hue = (red - green) * across + 4;
    if (hue < 0) hue += 6;
    const int index = std::min(static_cast<int>(hue * 4), 23);
    p.bin = &(chroma * 50 >= mx * 9 ? vivid : muted)[static_cast<std::size_t>(index)];  // saturation 0.18 or more
    p.saturation = saturation;
    p.mx = unit[static_cast<std::size_t>(mx)];
    return p;
}

}  // namespace

std::optional<CoverColour> colour(std::span<const std::uint8_t> rgba) {
    Table vivid{}, muted{};
    long visible = 0;
    double luminance = 0;
    static const auto unit = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = i / 255.0;
        return t;
    }();
    // Covers hold runs of one colour: a pixel like the one before reuses its reading.
    Reading last;
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        if (rgba[i + 3] < 128) continue;
        ++visible;
        const std::uint32_t rgb = rgba[i] | (rgba[i + 1] << 8) | (rgba[i + 2] << 16);
        if (rgb != last.rgb) last = read(rgba.subspan(i, 3), rgb, unit, vivid, muted);
        // Dark and grey pixels have no bin but still count here and in `visible`, so they raise
        // the 4 percent bar and weigh on the final grey.
        luminance += last.luma;
        if (!last.bin) continue;
        Bin& bin = *last.bin;
        ++bin.count;
        bin.red += last.r;
        bin.green += last.g;
        bin.blue += last.b;
        bin.saturation += last.saturation;
        bin.value += last.mx;
    }
    if (visible == 0) return std::nullopt;
    if (auto w = strongest(vivid, visible)) {
        const double n = static_cast<double>(w->count);
        return clamped(w->red / n, w->green / n, w->blue / n);
    }
    // Vivid pixels too few on their own may still win with muted ones of the same hue: of 1000
    // visible, 30 and 30 pass together.
    for (std::size_t i = 0; i < 24; ++i) muted[i].add(vivid[i]);
    if (auto w = strongest(muted, visible)) {
        const double n = static_cast<double>(w->count);
        return lifted(w->red / n, w->green / n, w->blue / n);
    }
    // An all-black cover gives 0.35 and an all-white one 0.78.
    const double grey = std::clamp(luminance / static_cast<double>(visible), 0.35, 0.78);
    return CoverColour(grey, grey, grey);
}

}  // namespace DiaryPalette

}  // namespace tolvin
