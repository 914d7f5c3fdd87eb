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
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = digits[hash & 15];
    return out;
}

std::set<std::string> prune(const std::vector<File>& files, const UseMap& use, std::int64_t byteLimit) {
    std::set<std::string> doomed;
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
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.lastUse != b.lastUse) return a.lastUse < b.lastUse;
        return a.file->key < b.file->key;
    });
    for (const Kept& k : kept) {
        if (total <= byteLimit) break;
        doomed.insert(k.file->key);
        total -= k.file->bytes;
    }
    return doomed;
}

}  // namespace DiaryCovers

namespace DiaryPalette {

namespace {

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
using Table = std::span<const Bin, 24>;

std::optional<Bin> strongest(Table table, long visible) {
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
    if (!best || static_cast<double>(best->count) < 0.04 * static_cast<double>(visible)) return std::nullopt;
    return best;
}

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

// The vivid hues' 24 bins, the muted ones', and one past them where pixels without a hue go
// unread, so that every pixel is counted the same way.
constexpr std::size_t vividBins = 0, mutedBins = 24, noBin = 48;
using Bins = std::array<Bin, 49>;

struct Reading {
    std::uint32_t rgb = 1u << 31;
    double r = 0, g = 0, b = 0, luma = 0, saturation = 0, mx = 0;
    std::size_t bin = noBin;
};

// One pixel's reading, without a branch on its colour: a sample of noise takes every turn of
// such branches by chance, and their mispredictions were most of its cost.
Reading read(const std::uint8_t* px, std::uint32_t rgb, const std::array<double, 256>& unit) {
    // Reciprocals of 1 to 255 (and 0 for 0): two divisions a pixel were the rest.
    static constexpr auto reciprocal = [] {
        std::array<double, 256> t{};
        for (int i = 1; i < 256; ++i) t[static_cast<std::size_t>(i)] = 1.0 / i;
        return t;
    }();
    Reading p;
    p.rgb = rgb;
    const int red = px[0], green = px[1], blue = px[2];
    p.r = unit[static_cast<std::size_t>(red)], p.g = unit[static_cast<std::size_t>(green)], p.b = unit[static_cast<std::size_t>(blue)];
    p.luma = 0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b;
    const int mx = std::max({red, green, blue}), mn = std::min({red, green, blue});
    const int chroma = mx - mn;
    // Below 36 of 255 the brightest channel is under 0.14, too dark to carry a hue; under 0.06
    // saturation, too grey.
    const bool hued = (mx >= 36) & (chroma * 50 >= mx * 3);
    // The hue in sixths of the circle, from the brightest channel (adding 0 changes nothing).
    const int across = mx == red ? green - blue : mx == green ? blue - red : red - green;
    const int sixth = mx == red ? 0 : mx == green ? 2 : 4;
    double hue = across * reciprocal[static_cast<std::size_t>(chroma)] + sixth;
    hue += hue < 0 ? 6.0 : 0.0;
    const auto index = static_cast<std::size_t>(std::min(static_cast<int>(hue * 4), 23));
    const std::size_t table = chroma * 50 >= mx * 9 ? vividBins : mutedBins;  // saturation 0.18 or more
    p.bin = hued ? table + index : noBin;
    p.saturation = chroma * reciprocal[static_cast<std::size_t>(mx)];
    p.mx = unit[static_cast<std::size_t>(mx)];
    return p;
}

}  // namespace

std::optional<CoverColour> colour(std::span<const std::uint8_t> rgba) {
    Bins bins{};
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
        if (rgb != last.rgb) last = read(&rgba[i], rgb, unit);
        luminance += last.luma;
        Bin& bin = bins[last.bin];
        ++bin.count;
        bin.red += last.r;
        bin.green += last.g;
        bin.blue += last.b;
        bin.saturation += last.saturation;
        bin.value += last.mx;
    }
    if (visible == 0) return std::nullopt;
    const Table vivid(bins.data() + vividBins, 24);
    if (auto w = strongest(vivid, visible)) {
        const double n = static_cast<double>(w->count);
        return clamped(w->red / n, w->green / n, w->blue / n);
    }
    for (std::size_t i = 0; i < 24; ++i) bins[mutedBins + i].add(bins[vividBins + i]);
    if (auto w = strongest(Table(bins.data() + mutedBins, 24), visible)) {
        const double n = static_cast<double>(w->count);
        return lifted(w->red / n, w->green / n, w->blue / n);
    }
    const double grey = std::clamp(luminance / static_cast<double>(visible), 0.35, 0.78);
    return CoverColour(grey, grey, grey);
}

}  // namespace DiaryPalette

}  // namespace tolvin
