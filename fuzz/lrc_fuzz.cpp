// libFuzzer target for the LRC parser. Any input must parse without a crash,
// sanitizer report or unsound result: times finite and never negative, synced
// lines in rising order, the per-frame queries well defined, and the quick
// classification the same as the parse's.
// fuzz-libs: tolvin_core_Lyrics
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "FuzzTarget.h"
#include "core/Lyrics/LRC.h"
#include "core/Lyrics/ScriptWord.h"
#include "core/Lyrics/LyricsTimeline.h"

namespace lrc_fuzz {

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

VANTOR_FUZZ_TARGET(lrc_fuzz) {
    // The first eight bytes, when present, pick the duration (any bit pattern,
    // NaN and infinities included).
    std::optional<double> duration;
    if (size >= 8) {
        double d;
        std::memcpy(&d, data, sizeof d);
        duration = d;
        data += 8;
        size -= 8;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tolvin::Lyrics lyrics = tolvin::LRC::parse(text, duration);

    check(std::isfinite(lyrics.fileOffset));
    for (std::size_t i = 0; i < lyrics.lines.size(); ++i) {
        const tolvin::LyricLine& line = lyrics.lines[i];
        check(std::isfinite(line.start) && std::isfinite(line.end));
        check(line.start >= 0 && line.end >= line.start);
        check(!line.text.empty());
        if (i > 0 && lyrics.kind == tolvin::LyricsKind::synced) check(line.start > lyrics.lines[i - 1].start);
        for (const tolvin::LyricWord& w : line.words) {
            check(std::isfinite(w.start) && std::isfinite(w.end));
            check(!w.text.empty());
        }
        if (lyrics.kind == tolvin::LyricsKind::synced) check(!line.words.empty());
    }
    if (lyrics.kind == tolvin::LyricsKind::instrumental) check(lyrics.lines.empty());

    // The quick classification agrees with the whole parse.
    const tolvin::LRC::Shape shape = tolvin::LRC::classify(text);
    check((shape == tolvin::LRC::Shape::timed) == (lyrics.kind == tolvin::LyricsKind::synced));
    if (shape == tolvin::LRC::Shape::instrumental) check(lyrics.kind == tolvin::LyricsKind::instrumental);

    const tolvin::LyricsTimeline timeline(tolvin::WordStage::script(lyrics));
    for (double t : {-1.0, 0.0, 0.5, 12.34, 1e9, lyrics.lines.empty() ? 0.0 : lyrics.lines.back().start}) {
        const auto index = lyrics.lineIndex(t);
        if (index) check(*index >= 0 && static_cast<std::size_t>(*index) < lyrics.lines.size());
        const tolvin::LyricsPosition p = lyrics.position(t);
        check(p.lineProgress >= 0 && p.lineProgress <= 1 && p.wordProgress >= 0 && p.wordProgress <= 1);
        if (const auto w = timeline.lastStarted(t)) check(static_cast<std::size_t>(*w) < timeline.words().size());
        if (const auto l = timeline.line(t, 0.5)) check(static_cast<std::size_t>(*l) < timeline.lines().size());
    }
    return 0;
}

}  // namespace lrc_fuzz
