// LRC parsing throughput and the per-frame lyrics queries.
//
// Allocations are counted with a replaced global operator new; the per-frame
// benchmarks report "allocs" per iteration, which must stay 0.
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "core/Lyrics/LRC.h"
#include "core/Lyrics/LyricsNudges.h"
#include "core/Lyrics/LyricsTimeline.h"
#include "core/Lyrics/PlaybackClock.h"

namespace bench_lyrics {

using benchsupport::allocationCount;

namespace {

using namespace tolvin;

// A deterministic song text: mostly English lines, some Chinese, some with
// word tags, a few metadata tags and blank stamped lines, about 45 bytes a line.
std::string makeLRC(int lines) {
    // The index is next() % 16 here and next() % 7 for the table below, so a change in either
    // table's length must be matched where it is read.
    static const char* words[] = {"love", "night", "summer", "heart", "the", "and", "beautiful", "little",
                                  "rhythm", "forever", "don't", "we're", "dancing", "light", "rain,", "home."};
    static const char* cjk[] = {"\xE4\xBD\xA0", "\xE5\xA5\xBD", "\xE4\xB8\x96", "\xE7\x95\x8C", "\xE6\x88\x91",
                                "\xE7\x88\xB1", "\xEF\xBC\x8C"};
    // The fixed seed gives the same text on every run, and a longer text begins with the same
    // lines as a shorter one.
    std::uint64_t z = 12345;
    auto next = [&] {
        // A linear congruential step; unsigned overflow wraps modulo 2^64, which is what it relies
        // on. The low bits of such a generator repeat after short periods, so only the top 31 are
        // returned.
        z = z * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>(z >> 33);
    };
    std::string out = "[ti:Benchmark]\n[ar:Someone]\n[offset:+120]\n";
    for (int i = 0; i < lines; ++i) {
        const double t = i * 3.1;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[%02d:%05.2f]", static_cast<int>(t) / 60, t - 60 * (static_cast<int>(t) / 60));
        out += stamp;
        // Out of ten equally likely values, one gives a blank line, one Chinese, one word tags,
        // and the other seven plain words.
        const unsigned kind = next() % 10;
        if (kind == 0) {
            // blank stamped line
        } else if (kind == 1) {
            for (int k = 0; k < 8; ++k) out += cjk[next() % 7];
        } else if (kind == 2) {
            for (int k = 0; k < 5; ++k) {
                char tag[32];
                // The five tags run from t to t + 1.6 s, so they end before the next line's stamp
                // at t + 3.1 s.
                std::snprintf(tag, sizeof tag, "<%02d:%05.2f>", static_cast<int>(t) / 60,
                              t - 60 * (static_cast<int>(t) / 60) + k * 0.4);
                out += tag;
                out += words[next() % 16];
                out += ' ';
            }
        } else {
            // Between 4 and 9 words.
            const int n = 4 + static_cast<int>(next() % 6);
            for (int k = 0; k < n; ++k) {
                if (k) out += ' ';
                out += words[next() % 16];
            }
        }
        out += '\n';
    }
    return out;
}

// Parse time for a body of N lines; the complexity fit shows linearity.
void BM_LRCParseLines(benchmark::State& state) {
    const std::string text = makeLRC(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Lyrics l = LRC::parse(text, 600);
        benchmark::DoNotOptimize(l);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    // N is the number of lines, not bytes, so the fitted coefficient is time per line.
    state.SetComplexityN(state.range(0));
    state.counters["KiB"] = static_cast<double>(text.size()) / 1024;
}
// Runs with 100, 1000 and 10000 lines.
BENCHMARK(BM_LRCParseLines)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The 512 KiB body: the largest a lyrics download may be.
void BM_LRCParse512KiB(benchmark::State& state) {
    std::string text;
    // Each round builds a whole new text, 500 lines longer, until one reaches 524,288 bytes.
    for (int lines = 8000; text.size() < 512 * 1024; lines += 500) text = makeLRC(lines);
    // The cut can fall inside a line or a multi-byte character, so the parser also meets a broken
    // last line.
    text.resize(512 * 1024);
    for (auto _ : state) {
        Lyrics l = LRC::parse(text, 600);
        benchmark::DoNotOptimize(l);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LRCParse512KiB)->Unit(benchmark::kMillisecond);

// A word-timed song, as downloaded word-synced lyrics are: every word after its own stamp,
// "<00:01.05>word <00:01.40>word" or, spaced, "<00:01.05> word <00:01.40> word".
std::string makeWordTimedLRC(std::size_t bytes, bool spaced) {
    static const char* words[] = {"love", "night", "summer", "heart", "the", "and", "beautiful", "little",
                                  "rhythm", "forever", "don't", "we're", "dancing", "light", "rain,", "home."};
    std::uint64_t z = 987654321;
    auto next = [&] {
        z = z * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>(z >> 33);
    };
    // One formatter for both kinds of stamp: the brackets passed in make it a line stamp or a word
    // stamp.
    auto stamp = [](char open, double t, char close) {
        char out[32];
        std::snprintf(out, sizeof out, "%c%02d:%05.2f%c", open, static_cast<int>(t) / 60,
                      t - 60 * (static_cast<int>(t) / 60), close);
        return std::string(out);
    };
    std::string out = "[ti:Benchmark]\n[ar:Someone]\n";
    double t = 0;
    while (out.size() < bytes) {
        out += stamp('[', t, ']');
        const int n = 4 + static_cast<int>(next() % 6);
        for (int k = 0; k < n; ++k) {
            // Each word starts 0.35 s after the one before. A four-word line starting at 0 has
            // words at 0, 0.35, 0.70 and 1.05, a closing stamp at 1.40, and the next line at 1.90.
            out += stamp('<', t, '>');
            if (spaced) out += ' ';
            out += words[next() % 16];
            // Unspaced, the last word touches the closing stamp; spaced, a blank follows every
            // word, the last one included.
            if (k + 1 < n || spaced) out += ' ';
            t += 0.35;
        }
        out += stamp('<', t, '>');
        out += '\n';
        t += 0.5;
    }
    // The loop stops only after a whole line, so it may overshoot; cutting gives exactly the asked
    // size, perhaps ending mid-line.
    out.resize(bytes);
    return out;
}

// The same 512 KiB budget, every word stamped; the argument says spaced.
void BM_LRCParseWordTimed512KiB(benchmark::State& state) {
    const std::string text = makeWordTimedLRC(512 * 1024, state.range(0) != 0);
    for (auto _ : state) {
        Lyrics l = LRC::parse(text, 600);
        benchmark::DoNotOptimize(l);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LRCParseWordTimed512KiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Members are initialised in the order declared, and both timeline and length read lyrics, so
// lyrics must stay first.
struct Song {
    Lyrics lyrics = LRC::parse(makeLRC(300), 0);
    LyricsTimeline timeline{WordStage::script(lyrics)};
    double length = lyrics.lines.back().end;
};

const Song& song() {
    // Built on the first call and then shared by the per-frame benchmarks, so parsing happens
    // once.
    static const Song s;
    return s;
}

// Runs a per-frame query over times sweeping the song and reports allocations.
template <class F>
void frameLoop(benchmark::State& state, F&& query) {
    // This first call to song() must come before the allocation count is read; otherwise building
    // the song would be charged to the query.
    const double length = song().length;
    double t = 0;
    const std::uint64_t before = allocationCount();
    for (auto _ : state) {
        query(t);
        // About one frame at 60 Hz. Past the end the sweep starts again at 0, so queries stay
        // within the song however many iterations run.
        t += 0.0167;
        if (t > length) t = 0;
    }
    // Divided by the iterations, so 500 allocations in 1000 frames show as 0.5.
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocationCount() - before),
                                                  benchmark::Counter::kAvgIterations);
}

void BM_LineIndex(benchmark::State& s) {
    frameLoop(s, [](double t) { benchmark::DoNotOptimize(song().lyrics.lineIndex(t)); });
}
void BM_Position(benchmark::State& s) {
    frameLoop(s, [](double t) { benchmark::DoNotOptimize(song().lyrics.position(t)); });
}
void BM_TimelineLastStarted(benchmark::State& s) {
    frameLoop(s, [](double t) { benchmark::DoNotOptimize(song().timeline.lastStarted(t)); });
}
void BM_TimelineLine(benchmark::State& s) {
    frameLoop(s, [](double t) { benchmark::DoNotOptimize(song().timeline.line(t, 0.3)); });
}
void BM_TimelineLineOfWord(benchmark::State& s) {
    frameLoop(s, [](double t) {
        // Empty when no word has started yet; word 0 then stands in. The time here covers both
        // lookups.
        const auto w = song().timeline.lastStarted(t);
        benchmark::DoNotOptimize(song().timeline.line(w.value_or(0)));
    });
}
void BM_TimelineVisibilityAndProgress(benchmark::State& s) {
    frameLoop(s, [](double t) {
        const LyricsTimeline& tl = song().timeline;
        const int line = tl.line(t, 0).value_or(0);
        double sum = tl.lineVisibility(line, t);
        // Adding every word's progress into one sum keeps each call's result in use, so the
        // compiler cannot drop any of them.
        for (const ScriptWord& w : tl.lines()[static_cast<std::size_t>(line)]) sum += LyricsTimeline::progress(w, t);
        benchmark::DoNotOptimize(sum);
    });
}
void BM_ClockLyricsTime(benchmark::State& s) {
    PlaybackClock clock;
    // Both updates run before frameLoop starts counting, so only lyricsTime is measured. The loop
    // adds 100 to t to stay on the same time base as these calls.
    clock.update("spotify|track", 10, true, 240, 100, false);
    clock.update("spotify|track", 10.4, true, 240, 100.3, false);
    frameLoop(s, [&](double t) { benchmark::DoNotOptimize(clock.lyricsTime(100 + t)); });
}
void BM_NudgeOffset(benchmark::State& s) {
    LyricsNudges nudges;
    for (int i = 0; i < 300; ++i) nudges.set("com.spotify.client|track" + std::to_string(i), 0.3);
    // The key is built once outside the loop, because it is too long for the usual small-string
    // buffer and making it per frame would add an allocation to the count. It is one of the 300
    // keys set above, so the lookup is for a stored name.
    const std::string key = "com.spotify.client|track150";
    frameLoop(s, [&](double) { benchmark::DoNotOptimize(nudges.offset(key)); });
}

BENCHMARK(BM_LineIndex);
BENCHMARK(BM_Position);
BENCHMARK(BM_TimelineLastStarted);
BENCHMARK(BM_TimelineLine);
BENCHMARK(BM_TimelineLineOfWord);
BENCHMARK(BM_TimelineVisibilityAndProgress);
BENCHMARK(BM_ClockLyricsTime);
BENCHMARK(BM_NudgeOffset);

}  // namespace

}  // namespace bench_lyrics
