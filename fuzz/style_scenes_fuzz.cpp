// libFuzzer target for every style builder and the slice tear: any bytes
// become a timeline (times of any bit pattern: NaN, infinite, huge, out of order; empty and long
// words) and a few frames (time, clock, size, scale, text scale, motion, tear; sizes and scales
// finite only within what a screen has, or NaN or infinite), and every
// lane of every instance drawn must be finite, every tear must name an instance.
// fuzz-libs: tolvin_core_Lyrics
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Lyrics/StyleScenes.h"

namespace style_scenes_fuzz {

namespace {

bool finite(const tolvin::GpuFloat4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// A size as a screen could have it: any bit pattern, but finite values folded into
// (-limit, limit), where the builders' work stays the size of a display's. NaN and the
// infinities stay, as bad input.
template <typename T>
T bounded(T v, T limit) {
    return std::isfinite(v) ? std::fmod(v, limit) : v;
}

}  // namespace

VANTOR_FUZZ_TARGET(style_scenes_fuzz) {
    using namespace tolvin;
    using fuzzinput::check;
    fuzzinput::Reader in(data, size);
    std::vector<std::vector<ScriptWord>> lines(1);
    auto atlas = std::make_shared<GlyphAtlas>();
    atlas->face = GlyphAtlas::Face(in.byte() % 4);
    const int wordCount = in.byte() % 48;
    for (int i = 0; i < wordCount && !in.empty(); ++i) {
        std::string text = in.byte() % 16 == 0 ? std::string(std::size_t(in.byte()) * 8, 'w') : in.text();
        const double start = in.value<double>(), end = in.value<double>();
        if (in.byte() % 6 == 0) lines.emplace_back();
        lines.back().push_back({text, start, end, int(lines.size()) - 1, true});
        if (in.byte() % 3)
            atlas->entries[AtlasKey::word(text)] = {Rect(0, 0, double(in.byte()) + 24, 90),
                                                    Size(double(bounded(in.value<float>(), 4096.0f)), 66)};
    }
    if (lines.back().empty()) lines.pop_back();
    // Measured boxes are finite and not negative by construction; keep to that.
    for (auto& [k, e] : atlas->entries)
        if (!std::isfinite(e.text.width) || e.text.width < 0 || e.text.width > 1e6) e.text.width = 10;
    atlas->entries[AtlasKey::word("\xE2\x80\xBA")] = {Rect(0, 0, 60, 90), Size(36, 66)};

    StyleFrame f;
    f.atlas = atlas;
    f.timeline = std::make_shared<const LyricsTimeline>(lines);
    StyleMotion motion;
    for (int frame = 0; frame < 4 && !in.empty(); ++frame) {
        const auto& styles = lyrics_style::allCases();
        f.look.style = styles[in.byte() % styles.size()];
        f.look.plate = in.byte() % 2;
        f.look.glyphs = LyricsGlyphs(in.byte() % 3);
        f.stage.bars = in.byte() % 2;
        f.stage.clockAtTop = in.byte() % 2;
        if (in.byte() % 4 == 0) f.stage.beat = BeatBars::Drive(in.value<double>(), in.value<double>(), in.value<double>(), 0, 0);
        f.look.motion = in.byte() % 2;
        f.look.sliceTear = in.byte() % 2;
        f.look.coverInWords = in.byte() % 2;
        f.look.textScale = bounded(in.value<double>(), 16.0);
        f.time = in.value<double>();
        f.clock = in.value<float>();
        f.size = {bounded(in.value<float>(), 8192.0f), bounded(in.value<float>(), 8192.0f)};
        f.scale = bounded(in.value<float>(), 8.0f);
        f.colours.glows = in.byte() % 2;
        if (in.byte() % 4 == 0) f.glyphSlots.insert(in.text());
        auto list = StyleScenes::instances(f, motion, in.value<double>());
        for (const auto& t : motion.tears) check(t.index >= 0 && std::size_t(t.index) < list.size());
        SliceTearScene::apply(list, motion.tears, f);
        for (const auto& q : list)
            check(finite(q.frame) && finite(q.basis) && finite(q.color) && finite(q.a) && finite(q.b) && finite(q.c));
    }
    return 0;
}

}  // namespace style_scenes_fuzz
