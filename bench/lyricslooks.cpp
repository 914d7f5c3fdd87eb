// The lyrics looks' pure values: the constellation layout of a whole song (done once per
// song and size), and the per-frame queries (word stage frame, camera target and step,
// beat bars, tint fade), which must not allocate once warm. Then the other looks' layouts
// over the same 120-line song: each whole-song pass, and their per-frame queries swept
// over the song at 60 frames a second.
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/Lyrics/BeatBars.h"
#include "core/Lyrics/CascadeLayout.h"
#include "core/Lyrics/ChipLayout.h"
#include "core/Lyrics/DepthMask.h"
#include "core/Lyrics/DustField.h"
#include "core/Lyrics/KineticType.h"
#include "core/Lyrics/LoupeLayout.h"
#include "core/Lyrics/LyricsColours.h"
#include "core/Lyrics/MarkerLayout.h"
#include "core/Lyrics/ScriptWord.h"
#include "core/Lyrics/SplitLayout.h"
#include "core/Lyrics/StarExtras.h"
#include "core/Lyrics/StarLayout.h"

namespace bench_lyricslooks {

using benchsupport::allocationCount;

namespace {

using namespace tolvin;

// kAvoid is the strip of kSafe from y = 0 to 48 across its full width, so it takes part of the
// layout's room and doesn't lie outside it.
const platform::Rect kSafe{0, 0, 1280, 720};
const platform::Rect kAvoid{0, 0, 1280, 48};

// A song of `count` lines, 4 to 9 words each, with widths like measured words at 28 pt.
std::vector<std::vector<ConstellationWord>> makeLines(int count) {
    static const char* words[] = {"love", "night", "summer", "heart", "the", "and", "beautiful", "little",
                                  "rhythm", "forever", "don't", "we're", "dancing", "light", "rain", "home"};
    // The fixed seed makes every call with the same count return the same lines, so Song, Looks
    // and the layout benchmark all work on the same words.
    std::uint64_t z = 12345;
    auto next = [&] {
        z = z * 6364136223846793005ull + 1442695040888963407ull;
        // The multiplication wraps modulo 2^64, and the low bits of such a generator repeat after
        // a few steps. Shifting by 33 keeps the high 31 bits, which matters because the callers
        // take small remainders such as % 16.
        return static_cast<unsigned>(z >> 33);
    };
    std::vector<std::vector<ConstellationWord>> lines;
    for (int i = 0; i < count; ++i) {
        std::vector<ConstellationWord> line;
        const int n = 4 + static_cast<int>(next() % 6);
        for (int k = 0; k < n; ++k) {
            const std::string w = words[next() % 16];
            // The width is 14.5 per byte, which equals per character because the vocabulary is
            // plain ASCII: "love" gets 58 and "beautiful" 130.5.
            line.push_back({w, {14.5 * static_cast<double>(w.size()), 34}});
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

struct Song {
    // Members are initialised in the order they are declared: stage reads layout, and length reads
    // stage, so the three must stay in this order.
    StarLayout layout{makeLines(120), kSafe, kAvoid, StarLayout::seedFor("bench song"), {}};
    WordStage stage = [this] {
        std::vector<ScriptWord> words;
        double t = 8;
        for (const auto& w : layout.words) {
            words.push_back({w.text, t, t + 0.32, 0, true});
            t += 0.42;
        }
        return WordStage(std::move(words), layout);
    }();
    double length = stage.words.back().end + 8;
};

// Built on the first call and shared by the benchmarks after that, so whichever calls it first
// pays for the layout.
const Song& song() {
    static const Song s;
    return s;
}

void BM_ConstellationLayout120Lines(benchmark::State& state) {
    const auto lines = makeLines(120);
    std::size_t words = 0;
    for (const auto& l : lines) words += l.size();
    for (auto _ : state) {
        StarLayout l(lines, kSafe, kAvoid, StarLayout::seedFor("bench song"));
        benchmark::DoNotOptimize(l);
    }
    state.counters["words"] = static_cast<double>(words);
    // Read from the shared song, which is built from the same lines, rectangles and seed, so that
    // the timed loop needn't keep a layout.
    state.counters["pages"] = static_cast<double>(song().layout.pages.size());
}
BENCHMARK(BM_ConstellationLayout120Lines)->Unit(benchmark::kMillisecond);

void BM_ConstellationLinks120Lines(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(StarExtras::links(song().layout));
}
BENCHMARK(BM_ConstellationLinks120Lines)->Unit(benchmark::kMicrosecond);

// Runs a per-frame query over times sweeping the song at 60 frames a second.
template <class F>
void frameLoop(benchmark::State& state, F&& query) {
    // This also builds the shared song before timing starts, if nothing has built it yet.
    const double length = song().length;
    double t = 0;
    query(t);  // warm: a reused frame gets its size once
    // Taken after the warming call, so the first sizing of a reused frame isn't counted.
    const std::uint64_t before = allocationCount();
    for (auto _ : state) {
        query(t);
        t += 1.0 / 60;
        // Starting again at 0 lets a run of any number of iterations stay within the song. Queries
        // that keep state, such as the camera, carry it across the jump back.
        if (t > length) t = 0;
    }
    // kAvgIterations divides the total by the iterations, so the figure is allocations per query.
    // The right side is evaluated before the counter's map entry is created, which keeps that
    // entry out of the count.
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocationCount() - before), benchmark::Counter::kAvgIterations);
}

void BM_WordStageFrame(benchmark::State& s) {
    // Declared outside the query so that each call refills the same frame and its storage can be
    // reused.
    WordStage::Frame frame;
    frameLoop(s, [&](double t) {
        song().stage.frame(t, frame);
        benchmark::DoNotOptimize(frame);
    });
}
BENCHMARK(BM_WordStageFrame);

void BM_CameraTargetAndStep(benchmark::State& s) {
    WordStage::Frame frame;
    // One frame at 30 s supplies the focus for the whole run, so the stage's own cost stays out of
    // this figure.
    song().stage.frame(30, frame);
    CameraPath camera({0, 0}, 4.2);
    int page = 0;
    frameLoop(s, [&](double) {
        const auto target = CameraPath::target(page, frame.focus, song().layout);
        camera.step(target, 1.0 / 60);
        benchmark::DoNotOptimize(camera);
        // Moving to another page on every call keeps the target changing, so the camera doesn't
        // settle on one place.
        page = (page + 1) % static_cast<int>(song().layout.pages.size());
    });
}
BENCHMARK(BM_CameraTargetAndStep);

// One whole constellation frame's timing: the stage frame, the camera and the motion of
// every star of the visible pages.
void BM_ConstellationFrameTiming(benchmark::State& s) {
    WordStage::Frame frame;
    CameraPath camera({0, 0}, 4.2);
    const StarLayout& layout = song().layout;
    frameLoop(s, [&](double t) {
        song().stage.frame(t, frame);
        camera.step(CameraPath::target(frame.page, frame.focus, layout), 1.0 / 60);
        double sum = 0;
        const int last = static_cast<int>(layout.pages.size()) - 1;
        // Covers up to four pages, two before the current one to one after, clamped to the pages
        // that exist: page 5 gives 3 to 6, page 0 gives 0 and 1.
        for (int p = std::max(frame.page - 2, 0); p <= std::min(frame.page + 1, last); ++p) {
            const auto& page = layout.pages[static_cast<std::size_t>(p)];
            // The range is half open and counts over the whole song, so i indexes
            // layout.placements directly without a page offset.
            for (int i = page.words.lowerBound; i < page.words.upperBound; ++i) {
                const auto o = ConstellationMotion::offset(i, page.words.count(), layout.placements[static_cast<std::size_t>(i)].star,
                                                           page.bounds.center(), p, layout.seed, frame.pages[static_cast<std::size_t>(p)],
                                                           true, 288);
                // Summing the results and handing the sum to DoNotOptimize below keeps the
                // compiler from dropping the offset calls.
                sum += o.dx + o.scale;
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(camera);
    });
}
BENCHMARK(BM_ConstellationFrameTiming);

void BM_BeatBarsStep(benchmark::State& s) {
    BeatBars bars(BeatBars::maxCount, 77);
    BeatDiduv pulse;
    frameLoop(s, [&](double t) {
        // Beats fall in the first half of each second, and every frame in that half reports the
        // same beat time. At t = 1.3, t * 2 is 2.6, which truncates to an even 2, so the beat is
        // at 1.0; at t = 1.7 it truncates to 3 and no beat is sent.
        if (static_cast<int>(t * 2) % 2 == 0) pulse.beat(std::floor(t * 2) / 2, 0.8);
        bars.step(1.0 / 60, BeatBars::Drive(pulse, t));
        benchmark::DoNotOptimize(bars.levels.data());
    });
}
BENCHMARK(BM_BeatBarsStep);

void BM_TintFadeColours(benchmark::State& s) {
    const LyricsColours a(std::nullopt, LyricsBackdrop::cover, true);
    const LyricsColours b(std::nullopt, LyricsBackdrop::white, true);
    TintFade fade;
    frameLoop(s, [&](double t) {
        // Restarting the fade once it has run out keeps the query on a running fade instead of
        // timing finished ones.
        if (!fade.isRunning(t)) fade.start(a, t);
        benchmark::DoNotOptimize(fade.colours(b, t));
    });
}
BENCHMARK(BM_TintFadeColours);

void BM_LyricsColoursFromCover(benchmark::State& state) {
    // Unlike the fade case above, which passes no palette, this one gives a cover palette. It is
    // built outside the loop, so only deriving the colours is timed.
    const CoverPalette p(PaletteColor(0.2, 0.1, 0.3), PaletteColor(0.9, 0.3, 0.2), PaletteColor(0.2, 0.5, 0.9),
                         PaletteColor::white, 21, 0);
    for (auto _ : state) benchmark::DoNotOptimize(LyricsColours(p, LyricsBackdrop::cover, true));
}
BENCHMARK(BM_LyricsColoursFromCover);


// The 120-line song as timed words on their own lines, and each line's word widths.
struct Looks {
    // One entry per line in the timeline's order, so widths[i] belongs to the words whose line
    // index is i.
    std::vector<std::vector<double>> widths;
    // Starts empty and is replaced at the end of the constructor, once all the lines have their
    // times.
    LyricsTimeline timeline{{}};
    double length = 0;
    Looks() {
        std::vector<std::vector<ScriptWord>> lines;
        double t = 8;
        int index = 0;
        for (const auto& line : makeLines(120)) {
            std::vector<ScriptWord> words;
            std::vector<double> w;
            for (const auto& word : line) {
                // The same word timing as in Song, but each word carries its own line index here.
                words.push_back({word.text, t, t + 0.32, index, true});
                w.push_back(word.size.width);
                t += 0.42;
            }
            // Comes on top of the 0.1 s left after the last word, so lines are 1.6 s apart. A
            // first line of four words starts at 8 and ends at 9.58; the second starts at 11.18.
            t += 1.5;
            lines.push_back(std::move(words));
            widths.push_back(std::move(w));
            ++index;
        }
        timeline = LyricsTimeline(std::move(lines));
        // t already includes the pause after the last line, so the length runs 5.6 s past the end
        // of the last word.
        length = t + 4;
    }
};

const Looks& looks() {
    static const Looks l;
    return l;
}

void BM_KineticPhrases120Lines(benchmark::State& state) {
    // Fetching the words here builds the shared looks before the loop, outside the timing.
    const auto& words = looks().timeline.words();
    for (auto _ : state) {
        for (const WordRange& p : KineticType::phrases(words))
            benchmark::DoNotOptimize(KineticType::atlasKey(KineticType::text(p, words), KineticType::variant(p, words)));
    }
    // Found again after the loop, so the count adds nothing to the timed work.
    state.counters["phrases"] = static_cast<double>(KineticType::phrases(words).size());
}
BENCHMARK(BM_KineticPhrases120Lines)->Unit(benchmark::kMicrosecond);

void BM_KineticFrame(benchmark::State& s) {
    const auto& tl = looks().timeline;
    const auto layout = KineticStack::layout(720, 200, true);
    // The loop is written out because frameLoop wraps at Song's length, while this timeline has
    // pauses between lines and a length of its own. The other sweeps over looks() do the same.
    double t = 0;
    for (auto _ : s) {
        // lastStarted can come back empty, and the first word starts only at 8 s. Word 0 then
        // stands in, so that phrase gets a valid index.
        const int w = tl.lastStarted(t).value_or(0);
        const WordRange p = KineticType::phrase(w, tl.words());
        benchmark::DoNotOptimize(KineticType::text(p, tl.words()));
        benchmark::DoNotOptimize(KineticType::variant(p, tl.words()));
        // The arguments are fixed, so this part costs the same wherever the sweep is; only the
        // phrase, text and variant follow the time.
        benchmark::DoNotOptimize(KineticStack::neighbours(0.1, true, layout, {300, 500}, 2, 1));
        t += 1.0 / 60;
        if (t > looks().length) t = 0;
    }
}
BENCHMARK(BM_KineticFrame);

void BM_SplitWrap120Lines(benchmark::State& state) {
    const SplitLayout split({1280, 720});
    std::vector<int> rows;
    for (auto _ : state) {
        // clear() keeps the vector's capacity, so from the second iteration on, refilling the same
        // number of rows needs no new storage.
        rows.clear();
        for (const auto& w : looks().widths)
            rows.push_back(SplitLayout::rowCount(SplitLayout::balancedWrap(w, split.textRect.width(), 0.3 * split.fontSize)));
        // The offsets need every line's row count, so they are worked out once per pass, after all
        // 120 lines are wrapped.
        benchmark::DoNotOptimize(split.offsets(rows, 0, 60.5));
    }
}
BENCHMARK(BM_SplitWrap120Lines)->Unit(benchmark::kMicrosecond);

void BM_ChipsFlow120Lines(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& w : looks().widths) benchmark::DoNotOptimize(ChipLayout::flow(w, 300, 8));
}
BENCHMARK(BM_ChipsFlow120Lines)->Unit(benchmark::kMicrosecond);

void BM_ChipPalette(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ChipPalette({0.5, 0.5, 0.5}, {0.45, 0.46, 0.5}, true));
}
BENCHMARK(BM_ChipPalette);

void BM_CascadeFrame(benchmark::State& s) {
    double t = 0;
    for (auto _ : s) {
        // After the first call, looks() costs only a check that its static is built, so calling it
        // inside the loop adds little.
        benchmark::DoNotOptimize(CascadeLayout::rungs(looks().timeline, t, true));
        t += 1.0 / 60;
        if (t > looks().length) t = 0;
    }
}
BENCHMARK(BM_CascadeFrame);

void BM_MarkerSet120Lines(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& w : looks().widths) benchmark::DoNotOptimize(MarkerLayout::set(w, 8, 400, 40));
}
BENCHMARK(BM_MarkerSet120Lines)->Unit(benchmark::kMicrosecond);

void BM_MarkerBlockFrame(benchmark::State& s) {
    const auto& tl = looks().timeline;
    double t = 0;
    for (auto _ : s) {
        benchmark::DoNotOptimize(MarkerLayout::block(tl, tl.line(t, 0).value_or(0), t, true));
        t += 1.0 / 60;
        if (t > looks().length) t = 0;
    }
}
BENCHMARK(BM_MarkerBlockFrame);

void BM_SliceTear120Lines(benchmark::State& state) {
    const auto& words = looks().timeline.words();
    // The seed takes the start time as well as the text, so repeats of a word don't hand it the
    // same input.
    for (auto _ : state)
        for (const auto& w : words) benchmark::DoNotOptimize(SliceTear::offsets(SliceTear::seed(w.text, w.start)));
}
BENCHMARK(BM_SliceTear120Lines)->Unit(benchmark::kMicrosecond);

void BM_LoupeFrame(benchmark::State& s) {
    double scroll = 0;
    for (auto _ : s) {
        benchmark::DoNotOptimize(LoupeLayout::rows(scroll, 120));
        // Steps of a hundredth of a row make most positions fractional, as in a scroll under way.
        // About 12,000 iterations pass over the 120 rows before it starts again.
        scroll += 0.01;
        if (scroll > 120) scroll = 0;
    }
}
BENCHMARK(BM_LoupeFrame);

// Once per cover: a 1024 x 1024 mask with a round subject.
void BM_DepthMaskMake(benchmark::State& state) {
    std::vector<float> mask(1024 * 1024);
    // Stored row by row, so a pixel is at y * 1024 + x. The subject is a disc of radius 300 around
    // (512, 600), which lies wholly inside the image and covers about 27% of it.
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x)
            mask[static_cast<std::size_t>(y * 1024 + x)] = (x - 512) * (x - 512) + (y - 600) * (y - 600) < 300 * 300 ? 1.f : 0.f;
    for (auto _ : state) benchmark::DoNotOptimize(DepthMask::make(mask, 1024, 1024));
}
BENCHMARK(BM_DepthMaskMake)->Unit(benchmark::kMillisecond);

// Every line's particle targets at a 2560 x 1600 budget, from one 1200 x 90 line image
// striped like glyph strokes.
void BM_DustTargets120Lines(benchmark::State& state) {
    DustField::Coverage c{1200, 90, std::vector<std::uint8_t>(1200 * 90)};
    // Ten blank rows are left above and below. Across, x / 6 makes columns 6 pixels wide and every
    // third is inked: x = 0 to 5, 18 to 23 and so on. That is 402 of the 1200 columns over 70
    // rows, or 28,140 inked pixels.
    for (int y = 10; y < 80; ++y)
        for (int x = 0; x < 1200; ++x) c.bytes[static_cast<std::size_t>(y * 1200 + x)] = (x / 6) % 3 == 0 ? 255 : 0;
    const DustField::Region region{0, 0, 1200, 90};
    // Worked out once from the ink and the budget, then shared by all lines, because each of them
    // uses this one image.
    const double spacing = DustField::spacing(DustField::inkArea(c, region, 2), DustField::budget(2560 * 1600));
    std::size_t particles = 0;
    for (auto _ : state) {
        // Reset on each iteration so that the counter below reports one pass over the 120 lines,
        // not a total that grows with the iterations.
        particles = 0;
        // The image is the same for each line; only the seed, made from the song's name and the
        // line number, differs.
        for (int line = 0; line < 120; ++line)
            particles += DustField::targets(c, region, spacing, DustField::seed("bench song", line)).size();
        benchmark::DoNotOptimize(particles);
    }
    state.counters["particles/line"] = static_cast<double>(particles) / 120;
}
BENCHMARK(BM_DustTargets120Lines)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_lyricslooks
