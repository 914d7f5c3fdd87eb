// libFuzzer target for the word atlas: any bytes become a list of sung words (of any bytes),
// which go through key making (words, their pictures, the kinetic phrases), measuring and
// packing. Every measured box is finite and not negative; the packing places only keys that
// fit, never overlapping and inside the atlas; and when the packed cells cover a small enough
// area the atlas is built and must match the packing and the measurements.
// fuzz-libs: tolvin_core_Lyrics platform_graphics platform_runtime
// fuzz-sources: src/app/Lyrics/GlyphAtlasBuild.cpp
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "app/Lyrics/GlyphAtlasBuild.h"
#include "core/Lyrics/StyleScenes.h"

namespace lyric_atlas_fuzz {

// Fontconfig keeps its font lists for the life of the process (held by Pango's per-thread font
// map); only allocations made inside fontconfig itself are ignored by the leak checker.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

VANTOR_FUZZ_TARGET(lyric_atlas_fuzz) {
    using namespace tolvin;
    using fuzzinput::check;
    fuzzinput::Reader in(data, size);
    const auto face = GlyphAtlas::Face(in.byte() % 4);
    std::vector<std::vector<ScriptWord>> lines(1);
    std::set<std::string> texts;
    for (int i = 0; !in.empty() && i < 64; ++i) {
        std::string text = in.text();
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
    if (area > 2048.0 * 256) return 0;
    glyph_atlas::BuildReport report;
    const GlyphAtlas atlas = glyph_atlas::build(keys, face, LyricsFont::system, &report);
    check(atlas.height == packing.height && atlas.pixels.size() == std::size_t(2048) * std::size_t(atlas.height));
    check(report.rasterised == int(atlas.entries.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto it = atlas.entries.find(order[i]);
        check((it != atlas.entries.end()) == packing.cells[i].has_value());
        if (it != atlas.entries.end()) check(it->second.cell == *packing.cells[i] && it->second.text == sizes.at(order[i]));
    }
    return 0;
}

}  // namespace lyric_atlas_fuzz
