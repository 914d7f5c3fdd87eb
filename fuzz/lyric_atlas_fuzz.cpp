// libFuzzer target for the word atlas: any bytes become a short list of short sung words (ASCII
// and stray bytes as they come, the other bytes standing for characters of a fixed set over many
// scripts; see `repertoire`), which go through key making (words, their pictures, the kinetic phrases), measuring and
// packing. Every measured box is finite and not negative; the packing places only keys that
// fit, never overlapping and inside the atlas; and when the packed cells cover a small enough
// area the atlas is built, with every key in a cell inside it and, at density 1, its measured box.
// fuzz-libs: tolvin_core_Lyrics platform_graphics platform_runtime
// fuzz-sources: src/app/Lyrics/GlyphAtlasBuild.cpp
#include <sched.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "app/Lyrics/GlyphAtlasBuild.h"
#include "core/Lyrics/StyleScenes.h"

namespace lyric_atlas_fuzz {

// Fontconfig keeps its font lists for the life of the process (held by Pango's per-thread font
// map); only allocations made inside fontconfig itself are ignored by the leak checker.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

constexpr int kMaxWords = 16;
constexpr std::size_t kMaxWordBytes = 32;
constexpr double kRasterBudget = 2048.0 * 12;

// The characters a word's bytes from 0xA0 up stand for: a fixed set over many scripts, emoji,
// marks and joiners. Any code point at all made the text layer load a new fallback font for
// nearly every input (the process grew by hundreds of megabytes), and each load made the leak
// checker scan the whole heap: a few inputs a second. ASCII and the bytes 0x80 to 0x9F stay as
// they come, so words still hold invalid UTF-8 and the names the icons and emoji are keyed by.
const std::vector<std::string>& repertoire() {
    static const std::vector<std::string> chars = [] {
        std::vector<std::string> out;
        auto utf8 = [](char32_t c) {
            std::string s;
            if (c < 0x80) s += char(c);
            else if (c < 0x800) s += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
            else if (c < 0x10000) s += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
            else
                s += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                      char(0x80 | (c & 0x3F))};
            return s;
        };
        const std::pair<char32_t, int> runs[] = {
            {0x00E0, 16}, {0x03B1, 8}, {0x0430, 8}, {0x05D0, 4}, {0x0627, 4}, {0x0915, 4}, {0x093F, 1},
            {0x0E01, 3},  {0xAC00, 4}, {0x3042, 4}, {0x4E00, 8}, {0x0561, 4}, {0x10D0, 4}, {0x1200, 5},
        };
        for (const auto& [first, count] : runs)
            for (int i = 0; i < count; ++i) out.push_back(utf8(first + char32_t(i)));
        for (char32_t c : {0x2764, 0x1F3B5, 0x1F44D, 0x1F3FD, 0x1F525, 0x2728, 0x1F602, 0x1F1FA, 0x1F1F8, 0x0301,
                           0x0308, 0x200D, 0xFE0F, 0x200F, 0x200B, 0xFFFD, 0xF8FF, 0x00A0, 0x2028})
            out.push_back(utf8(c));
        return out;
    }();
    return chars;
}

std::string word(const std::string& raw) {
    std::string out;
    for (unsigned char b : raw) {
        if (b < 0xA0) out += char(b);
        else out += repertoire()[(b - 0xA0) % repertoire().size()];
    }
    return out;
}

VANTOR_FUZZ_TARGET(lyric_atlas_fuzz) {
    using namespace tolvin;
    using fuzzinput::check;
    // The fonts for the whole repertoire, loaded once up front in every face: one word holding
    // every character, measured. The text layer keeps its fonts per thread, so the worker pool
    // that measuring and rasterising fan out over would load them again on each of its threads,
    // and each load costs a scan of the whole heap by the leak checker. A fuzz run is one process
    // a core anyway: it keeps to the core it started on, and so the pool to one thread.
    static const bool warm = [] {
        if (const int cpu = ::sched_getcpu(); cpu >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            (void)::sched_setaffinity(0, sizeof one, &one);
        }
        std::string all;
        for (const auto& c : repertoire()) all += c;
        for (int f = 0; f < 4; ++f) (void)glyph_atlas::measure(wordKeys(std::set<std::string>{all}), GlyphAtlas::Face(f), LyricsFont::system);
        return true;
    }();
    (void)warm;
    fuzzinput::Reader in(data, size);
    const auto face = GlyphAtlas::Face(in.byte() % 4);
    std::vector<std::vector<ScriptWord>> lines(1);
    std::set<std::string> texts;
    // A few short words: each is measured (and maybe rasterised) through the text layer, which
    // costs far more than anything checked here, so more words only slow the search down.
    for (int i = 0; !in.empty() && i < kMaxWords; ++i) {
        std::string text = in.text();
        if (text.size() > kMaxWordBytes) text.resize(kMaxWordBytes);
        text = word(text);
        if (in.byte() % 8 == 0) lines.emplace_back();
        texts.insert(text);
        lines.back().push_back({text, double(i), double(i) + 0.3, int(lines.size()) - 1, true});
    }
    if (lines.back().empty()) lines.pop_back();
    LyricsTimeline timeline(lines);
    AtlasKeySet keys = wordKeys(texts);
    for (const auto& t : texts) {
        if (auto k = AtlasKey::iconFor(t)) keys.insert(*k);
        if (auto k = AtlasKey::emojiFor(t)) keys.insert(*k);
    }
    for (const auto& k : StyleScenes::extraWords(LyricsStyle::kinetic, timeline)) keys.insert(k);

    const auto sizes = glyph_atlas::measure(keys, face, LyricsFont::system);
    const auto order = GlyphAtlas::packingOrder(keys);
    check(order.size() == sizes.size());
    std::vector<std::optional<GlyphAtlas::PixelSize>> pixels;
    for (const auto& k : order) {
        const Size s = sizes.at(k);
        check(std::isfinite(s.width) && std::isfinite(s.height) && s.width >= 0 && s.height >= 0);
        pixels.push_back(GlyphAtlas::bitmapSize(s));
    }
    const auto packing = GlyphAtlas::pack(pixels);
    check(packing.height >= 64 && packing.height <= 8192);
    double area = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& c = packing.cells[i];
        if (!c) continue;
        check(c->minX() >= 0 && c->maxX() <= 2048 && c->minY() >= 0 && c->maxY() <= packing.height);
        for (std::size_t j = 0; j < i; ++j)
            if (packing.cells[j])
                check(c->maxX() <= packing.cells[j]->minX() || packing.cells[j]->maxX() <= c->minX() ||
                      c->maxY() <= packing.cells[j]->minY() || packing.cells[j]->maxY() <= c->minY());
        area += c->width() * c->height();
    }
    // Rasterising within a pixel budget.
    if (area > kRasterBudget) return 0;
    glyph_atlas::BuildReport report;
    const GlyphAtlas atlas = glyph_atlas::build(keys, face, LyricsFont::system, &report);
    check(atlas.height >= 64 && atlas.height <= 8192 && atlas.pixels.size() == std::size_t(2048) * std::size_t(atlas.height));
    check(atlas.density >= GlyphAtlas::minDensity && atlas.density <= GlyphAtlas::preferredDensity(face));
    // Every key has a cell (a key too wide for a row is held smaller), inside the atlas.
    check(report.rasterised == int(atlas.entries.size()) && report.leftOut == 0);
    for (const auto& k : order) {
        const auto it = atlas.entries.find(k);
        check(it != atlas.entries.end());
        const GlyphAtlas::Entry& e = it->second;
        check(e.scale > 0 && e.scale <= 1 && e.cell.minX() >= 0 && e.cell.maxX() <= 2048 && e.cell.minY() >= 0 &&
              e.cell.maxY() <= atlas.height);
        check(std::isfinite(e.text.width) && std::isfinite(e.text.height) && e.text.width >= 0 && e.text.height >= 0);
        // Drawn at density 1, the boxes are the measured ones.
        if (atlas.density == 1) check(e.text == sizes.at(k));
    }
    return 0;
}

}  // namespace lyric_atlas_fuzz
