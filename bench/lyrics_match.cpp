// Choosing the playing song among 500 search hits: scoring alone, and the whole path from an
// LRCLIB search body (decode, candidates with their synced-text check, best).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/Lyrics/LyricsMatch.h"
#include "core/Lyrics/LyricsSources.h"

namespace bench_lyrics_match {

using namespace tolvin;

namespace {

// The loops below index this table with i % 10 and kArtists with i % 6, so both literals must
// change with the table sizes. The pairing repeats every 30 hits: "Paper Lanterns" by "Mira Vale"
// comes at i = 0, 30, ... 480, which is 17 of the 500.
const char* const kTitles[] = {"Paper Lanterns", "Paper Lanterns (Live)", "Lanterns of Paper", "Paper Planes",
                               "Night Market", "Paper Lanterns - Remastered 2011", "Zo\u00eb's Lantern",
                               "\u7eb8\u706f\u7b3c", "Paper Lanterns [Acoustic Version]", "Lantern Song"};
const char* const kArtists[] = {"Mira Vale", "Mira Vale & The Tides", "Other Artist", "Vale, Mira",
                                "\u6b4c\u624b\u7532\u3001\u6b4c\u624b\u4e59", "Mira Vale feat. Someone"};

std::vector<LyricsCandidate> candidates(int n) {
    std::vector<LyricsCandidate> out;
    for (int i = 0; i < n; ++i) {
        LyricsCandidate c;
        c.id = std::to_string(1000 + i);
        c.title = kTitles[i % 10];
        c.artist = kArtists[i % 6];
        c.album = "Album " + std::to_string(i % 7);
        // Every ninth hit keeps its duration unset, so scoring also meets hits without one. The
        // rest span 200 to 239.
        if (i % 9 != 0) c.duration = 200.0 + (i % 40);
        // Multiples of 3 have no synced text. The exact title and artist pairs fall on multiples
        // of 30, so here none of them has it.
        c.hasSynced = i % 3 != 0;
        c.hasPlain = true;
        out.push_back(std::move(c));
    }
    return out;
}

// The pieces are joined without JSON escaping, which holds only while the titles and artists
// contain no quote or backslash.
std::string searchBody(int n) {
    std::string body = "[";
    for (int i = 0; i < n; ++i) {
        if (i) body += ',';
        body += R"({"id":)" + std::to_string(1000 + i) + R"(,"trackName":")" + kTitles[i % 10] + R"(","artistName":")" +
                kArtists[i % 6] + R"(","albumName":"Album","duration":)" + std::to_string(200 + i % 40) +
                R"(,"instrumental":false,"plainLyrics":"Lanterns rise\nOver the river\nAnd the night goes on",)"
                R"("syncedLyrics":")";
        // The doubled backslash leaves a two-character \n escape in the JSON, as the raw string
        // above does. Seconds run from 10 to 49, so each stamp keeps two digits and stays below a
        // minute.
        for (int l = 0; l < 40; ++l) body += "[00:" + std::to_string(10 + l) + ".00]Lanterns rise over the river\\n";
        body += "\"}";
    }
    return body + "]";
}

const LyricsQuery kQuery("Paper Lanterns", "Mira Vale", "Night Market", 215);

void BM_Best500(benchmark::State& state) {
    // Built before the loop, so only the scoring is timed.
    const auto cands = candidates(500);
    for (auto _ : state) benchmark::DoNotOptimize(LyricsMatch::best(cands, kQuery));
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_Best500)->Unit(benchmark::kMillisecond);

void BM_SearchBodyToBest500(benchmark::State& state) {
    const std::string text = searchBody(500);
    const platform::Data body(text.begin(), text.end());
    for (auto _ : state) {
        // Decoding, making the candidates and choosing are all inside the timed loop; the body
        // itself is made once outside it.
        const auto items = LRCLib::decodeSearch(body);
        std::vector<LyricsCandidate> cands;
        cands.reserve(items.size());
        for (const auto& item : items) cands.push_back(item.candidate());
        benchmark::DoNotOptimize(LyricsMatch::best(cands, kQuery));
    }
    state.SetItemsProcessed(state.iterations() * 500);
    state.counters["bodyKiB"] = static_cast<double>(body.size()) / 1024;
}
BENCHMARK(BM_SearchBodyToBest500)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_lyrics_match
