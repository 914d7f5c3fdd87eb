// libFuzzer target for the lyrics services' answers: an LRCLIB get or search body and a
// NetEase search or lyric body, each decoded into records as the fetcher does, the records
// turned into lyrics and through the cache's JSON form. A body may only be refused with
// LyricsDecodingError; every record that comes out must be sound.
// fuzz-libs: tolvin_core_Lyrics
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "FuzzTarget.h"
#include "core/Lyrics/LyricsCoding.h"
#include "core/Lyrics/LyricsSources.h"
#include "core/Lyrics/NetEase.h"
#include "platform/foundation/Data.h"

namespace lyrics_bodies_fuzz {

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void checkRecord(const tolvin::LyricsRecord& record) {
    if (record.duration) check(!std::isnan(*record.duration));
    for (double d : {0.0, 1.0, 240.0}) {
        const tolvin::Lyrics lyrics = record.lyrics(d);
        for (const auto& line : lyrics.lines) check(std::isfinite(line.start) && std::isfinite(line.end));
    }
    nlohmann::json j = record;
    const std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    check(tolvin::decodeLyricsRecord(nlohmann::json::parse(text)) == record);
}

template <typename F>
void refusedOrSound(F&& decode) {
    try {
        decode();
    } catch (const tolvin::LyricsDecodingError&) {
    }
}

}  // namespace

VANTOR_FUZZ_TARGET(lyrics_bodies_fuzz) {
    if (size == 0) return 0;
    // The first byte picks the answer kind; the rest is the body.
    const int kind = data[0] % 4;
    const platform::Data body(data + 1, data + size);
    switch (kind) {
    case 0:
        refusedOrSound([&] {
            const auto item = tolvin::LRCLib::decodeGet(body);
            checkRecord(item.record());
            (void)item.candidate();
        });
        break;
    case 1:
        refusedOrSound([&] {
            for (const auto& item : tolvin::LRCLib::decodeSearch(body)) {
                checkRecord(item.record());
                (void)item.candidate();
            }
        });
        break;
    case 2:
        refusedOrSound([&] {
            for (const auto& c : tolvin::NetEase::decodeSearch(body)) {
                check(!c.duration || std::isfinite(*c.duration));
            }
        });
        break;
    default: {
        tolvin::LyricsCandidate candidate;
        candidate.id = "1";
        candidate.title = "Song";
        candidate.artist = "Artist";
        candidate.duration = 200;
        refusedOrSound([&] { checkRecord(tolvin::NetEase::decodeLyric(body, candidate)); });
        break;
    }
    }
    return 0;
}

}  // namespace lyrics_bodies_fuzz
