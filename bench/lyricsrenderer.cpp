// The lyrics renderer on the device: a whole frame (pools, bloom, compose) at two sizes, offscreen
// and as a view presents it at 60 per second, the main thread's share of a frame, and the first
// frame of a process. Run pinned to two cores
// with LP_NUM_THREADS=2; for the first frame, once with an empty and once with a filled
// MESA_SHADER_CACHE_DIR.
#include <benchmark/benchmark.h>

#include <optional>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <future>
#include <sstream>

#include "AllocationCounter.h"
#include "ShaderLibraryPath.h"
#include "app/Lyrics/AtlasTextures.h"
#include "app/Lyrics/GlyphAtlasBuild.h"
#include "app/Rendering/LyricsRenderer.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Lyrics/DustBank.h"
#include "core/Lyrics/LyricsColours.h"
#include "core/Lyrics/SceneFrames.h"
#include "core/Lyrics/StyleScenes.h"
#include "platform/gpu/Layer.h"

namespace bench_lyricsrenderer {

namespace {

namespace gpu = platform::gpu;
using namespace tolvin;

struct Setup {
    std::unique_ptr<LyricsRenderer> renderer;
    std::shared_ptr<gpu::Texture> output;
    std::vector<SceneInstance> instances;
    FrameLook look;
    StyleFrame frame;
    std::vector<SceneInstance> pools;
    // The frame's quads at another moment of the song.
    std::vector<SceneInstance> at(double time) {
        frame.time = time;
        StyleMotion motion;
        auto out = StyleScenes::instances(frame, motion, 0);
        out.insert(out.end(), pools.begin(), pools.end());
        return out;
    }
};

std::shared_ptr<gpu::Texture> solid(LyricsRenderer& r, int side) {
    LyricsRenderer::Pixels p{side, side, {}};
    p.bytes.resize(std::size_t(side) * std::size_t(side) * 4);
    for (std::size_t i = 0; i < p.bytes.size(); i += 4) {
        p.bytes[i] = std::uint8_t(i / 4 % 251);
        p.bytes[i + 1] = 90;
        p.bytes[i + 2] = std::uint8_t(i / 4 / std::size_t(side) % 253);
        p.bytes[i + 3] = 255;
    }
    return r.texture(p);
}

// The look a lyrics scene gives a frame over the cover in a view of `width` x `height` pixels at
// scale 2 whose words fill it: the neutral colours (no cover palette), the soft edge toward the
// scene's sides, the words' box. Lens, flowing colours, glass, depth and the frame's glow stay off,
// as the default settings leave them.
FrameLook sceneLook(int width, int height, float time, std::span<const SceneInstance> instances) {
    const LyricsColours c(std::nullopt, LyricsBackdrop::cover, true);
    const auto rgb = [](const PaletteColor& p, double w) { return GpuFloat4{float(p.r), float(p.g), float(p.b), float(w)}; };
    constexpr float scale = 2;
    FrameLook look;
    look.mode = 0;
    look.tone = rgb(c.tone, c.scrim);
    look.accent = rgb(c.accent, c.glows ? 0.9 : 0.3);
    look.secondary = rgb(c.secondary, 0);
    look.clockBand = {0.3f, 0, 0, 0};  // the band's floor, without a cover palette
    look.coverGain = 1.2f;
    look.time = time;
    look.pointScale = scale;
    look.scene = {0, 0, float(width), float(height)};
    const float points = std::min(float(width), float(height)) / scale;  // the view's shorter side
    look.sceneFade = scale * points * 0.12f * 0.8f;
    look.words = SceneFrames::wordsInView(instances, {0, 0});
    return look;
}

// The flowing colours of a cover of sixteen dim, warm colours, as the flowing benchmarks draw them.
FlowLook sixteenColourFlow() {
    FlowLook flow;
    for (int i = 0; i < 16; ++i) flow.colours.push_back(FlowGradient::Lab{0.3 + 0.03 * i, 0.1 - 0.01 * i, 0.05});
    return flow;
}

// A lines frame of a real atlas with two pool lights behind the line, on the cover.
Setup setup(int width, int height, bool warm = true) {
    ShaderLibrary::testing::setResourcesDirectory(shaderLibraryPath().parent_path());
    Setup s;
    if (!LyricsRenderer::prepareNow()) return s;
    s.renderer = LyricsRenderer::make();
    auto device = ShaderLibrary::device();
    std::vector<ScriptWord> line{{"Every", 0, 0.4, 0, true},   {"night", 0.4, 0.8, 0, true},
                                 {"in", 0.8, 1.0, 0, true},     {"my", 1.0, 1.2, 0, true},
                                 {"dreams", 1.2, 1.8, 0, true}};
    std::set<std::string> words;
    for (const auto& w : line) words.insert(w.text);
    auto atlas = std::make_shared<GlyphAtlas>(glyph_atlas::build(wordKeys(words), GlyphAtlas::Face::text,
                                                                 LyricsFont::system));
    s.renderer->setAtlas(atlas_textures::make(*device, *atlas), 10);
    s.renderer->setCover(solid(*s.renderer, 1024), solid(*s.renderer, 512), false);
    StyleFrame f;
    f.atlas = atlas;
    f.timeline = std::make_shared<const LyricsTimeline>(std::vector<std::vector<ScriptWord>>{line});
    f.size = {float(width), float(height)};
    f.scale = 2;
    f.look.style = LyricsStyle::lines;
    f.time = 1.1;
    StyleMotion motion;
    s.instances = StyleScenes::instances(f, motion, 0);
    for (float x : {0.35f, 0.65f}) {
        SceneInstance pool;
        const float r = float(height) * 0.12f;
        pool.frame = {float(width) * x, float(height) * 0.5f, r * 2.6f, r * 2.6f};
        pool.basis = {1, 0, SceneKind::pool, 0.8f};
        pool.color = {0.9f, 0.6f, 0.3f, 1};
        pool.a = {r, 0, 0, 0};
        s.instances.push_back(pool);
        s.pools.push_back(pool);
    }
    s.frame = f;
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, width, height);
    d.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
    s.output = device->makeTexture(d);
    s.look = sceneLook(width, height, f.time, s.instances);
    // One frame first: the driver compiles a pipeline's code at its first draw.
    std::promise<void> done;
    auto finished = done.get_future();
    if (warm && s.renderer->render(s.instances, s.look, s.output, nullptr, std::nullopt, false, [&done] { done.set_value(); }))
        finished.wait();
    return s;
}

void waitFor(std::future<void>& f) { f.wait(); }

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The CPU time of the process's other threads (the driver's queue and raster threads) over the
// timed loop, in milliseconds a frame: the device's work, which other programs sharing the cores
// stretch in wall time but not here.
struct DeviceTime {
    double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), own = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    void report(benchmark::State& state) const {
        const double others = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process) - (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - own);
        state.counters["deviceCpuMs"] = benchmark::Counter(others * 1000, benchmark::Counter::kAvgIterations);
    }
};

// Encode, commit and wait for the GPU: one whole frame, bloom recomputed (offscreen frames
// always recompute it).
void BM_LyricsFrame(benchmark::State& state) {
    Setup s = setup(int(state.range(0)), int(state.range(1)));
    if (!s.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    const DeviceTime device;
    for (auto _ : state) {
        std::promise<void> done;
        auto finished = done.get_future();
        s.renderer->render(s.instances, s.look, s.output, nullptr, std::nullopt, false, [&done] { done.set_value(); });
        waitFor(finished);
    }
    device.report(state);
}
BENCHMARK(BM_LyricsFrame)->Args({1280, 800})->Args({2560, 1600})->Unit(benchmark::kMillisecond)->UseRealTime();

// A view's frames at 60 per second, each into a drawable presented 1/60 s after the last: the
// bloom is recomputed on every other frame, as on screen.
void BM_LyricsViewFrame(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    Setup s = setup(width, height);
    if (!s.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    auto layer = std::make_shared<gpu::DrawableLayer>(ShaderLibrary::device());
    layer->setDrawableSize(width, height);
    double at = 0;
    const DeviceTime device;
    for (auto _ : state) {
        auto drawable = layer->nextDrawable();
        if (!drawable) {
            state.SkipWithError("no drawable");
            break;
        }
        std::promise<void> done;
        auto finished = done.get_future();
        s.renderer->render(s.instances, s.look, drawable->texture(), drawable, at, false, [&done] { done.set_value(); });
        at += 1.0 / 60;
        drawable.reset();
        waitFor(finished);
        layer->waitForPresentations();
    }
    device.report(state);
}
BENCHMARK(BM_LyricsViewFrame)->Args({1280, 800})->Args({2560, 1600})->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames drawn one after the other, `step` seconds apart, each on the picture the one before left
// (with `onPicture`; otherwise each whole) and read back as a window's surface does; `drawnShare`
// is the part of the output composed, a frame on average (the parts' areas where the renderer
// drew in parts).
void drawOnThePictureBefore(benchmark::State& state, Setup& s, const std::vector<std::vector<SceneInstance>>& frames,
                            const FrameLook& look, double step, bool onPicture) {
    const int width = int(state.range(0)), height = int(state.range(1));
    auto layer = std::make_shared<gpu::DrawableLayer>(ShaderLibrary::device());
    layer->setDrawableSize(width, height);
    layer->setPresentationHandler([](const gpu::PresentedFrame&) {});
    double at = 0, drawn = 0;
    std::size_t i = 0;
    const DeviceTime device;
    for (auto _ : state) {
        auto drawable = layer->nextDrawable();
        if (!drawable) {
            state.SkipWithError("no drawable");
            break;
        }
        std::promise<void> done;
        auto finished = done.get_future();
        s.renderer->render(frames[i++ % frames.size()], look, drawable->texture(), drawable, at, false,
                           [&done] { done.set_value(); }, onPicture ? layer.get() : nullptr);
        const auto part = s.renderer->lastChanged();
        double share = part ? double((*part)[2]) * (*part)[3] : double(width) * height;
        if (part && !s.renderer->lastChangedParts().empty()) {
            share = 0;
            for (const auto& p : s.renderer->lastChangedParts()) share += double(p.width) * p.height;
        }
        drawn += share / (double(width) * height);
        at += step;
        drawable.reset();
        waitFor(finished);
        layer->waitForPresentations();
    }
    device.report(state);
    state.counters["drawnShare"] = benchmark::Counter(drawn, benchmark::Counter::kAvgIterations);
}

// A view's frames at 60 per second while a word is sung (its wipe moves, nothing else), each on the
// picture the frame before left (a surface keeps it): only what changed is drawn and read back.
// `drawnShare` is the part of the output composed, on average. The third argument 0 draws every
// frame whole, as before frames went on their picture.
void BM_LyricsViewFrameWordSung(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    Setup s = setup(width, height);
    if (!s.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    std::vector<std::vector<SceneInstance>> frames;
    for (int i = 0; i < 24; ++i) frames.push_back(s.at(1.0 + i / 60.0));
    drawOnThePictureBefore(state, s, frames, s.look, 1.0 / 60, state.range(2) != 0);
}
BENCHMARK(BM_LyricsViewFrameWordSung)
    ->Args({1280, 800, 1})
    ->Args({1280, 800, 0})
    ->Args({2560, 1600, 1})
    ->Args({2560, 1600, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A view's frames over a line change in the lines look, 30 a second, each on the picture the frame
// before left: the column eases up by a line for about half a second and the lines' light eases
// with it, the lines two or more away from the sung one too dim to bloom. The third argument 0
// counts every word as light wherever it lies, as before dim words changed the bloom only where
// they meet brighter light; the fourth 0 shades the words with the form that weighs every kind of
// quad, as before the words had one of their own; the fifth 0 clears the scene's parts with the
// pools' read of an empty texture, as before they had a clear of their own. `drawnShare` is the
// part of the output composed, a frame on average.
void BM_LyricsViewFrameEased(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    LyricsRenderer::useDimWords(state.range(2) != 0);
    LyricsRenderer::useWordsShading(state.range(3) != 0);
    LyricsRenderer::useSceneClear(state.range(4) != 0);
    Setup s = setup(width, height);
    if (!s.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    // Seven lines of the same words, one every two seconds.
    const auto& one = s.frame.timeline->lines().front();
    std::vector<std::vector<ScriptWord>> song;
    for (int i = 0; i < 7; ++i) {
        song.emplace_back();
        for (const auto& w : one) song.back().push_back({w.text, w.start + 2 * i, w.end + 2 * i, i, true});
    }
    StyleFrame f = s.frame;
    f.timeline = std::make_shared<const LyricsTimeline>(song);
    StyleMotion motion;
    f.time = 3.5;
    StyleScenes::instances(f, motion, 0);
    std::vector<std::vector<SceneInstance>> frames;
    for (int i = 0; i < 30; ++i) {
        f.time = 3.6 + i / 30.0;
        frames.push_back(StyleScenes::instances(f, motion, 1 / 30.0));
    }
    drawOnThePictureBefore(state, s, frames, s.look, 1.0 / 30, true);
    LyricsRenderer::useDimWords(true);
    LyricsRenderer::useWordsShading(true);
    LyricsRenderer::useSceneClear(true);
}
BENCHMARK(BM_LyricsViewFrameEased)
    ->Args({1280, 800, 1, 1, 1})
    ->Args({1280, 800, 1, 1, 0})
    ->Args({1280, 800, 1, 0, 1})
    ->Args({1280, 800, 0, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A view's frames while only the flowing colours move (a still line over them), each on the
// picture the frame before left and presented at the backdrop's rate after it, so that every
// frame draws the backdrop again: what a stage over the flowing colours costs between words. The
// third argument 0 draws the flowing colours at half of each side, as before they went to a quarter;
// the fourth 0 draws the whole backdrop and composes the whole output at each frame, as before the
// cells that moved by a step were drawn alone. `drawnShare` is the part of the output composed and
// `cellsDrawn` the cells drawn again, a frame on average.
void BM_LyricsViewFrameFlowing(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    LyricsRenderer::useQuarterFlowingBackdrop(state.range(2) != 0);
    LyricsRenderer::useFlowCells(state.range(3) != 0);
    Setup s = setup(width, height);
    if (!s.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    FlowLook flow = sixteenColourFlow();
    FrameLook look = s.look;
    auto layer = std::make_shared<gpu::DrawableLayer>(ShaderLibrary::device());
    layer->setDrawableSize(width, height);
    layer->setPresentationHandler([](const gpu::PresentedFrame&) {});
    double at = 0, drawn = 0;
    const DeviceTime device;
    for (auto _ : state) {
        auto drawable = layer->nextDrawable();
        if (!drawable) {
            state.SkipWithError("no drawable");
            break;
        }
        flow.frame = FlowGradient::frame(at, false);
        look.flow = flow;
        std::promise<void> done;
        auto finished = done.get_future();
        s.renderer->render(s.instances, look, drawable->texture(), drawable, at, false, [&done] { done.set_value(); },
                           layer.get());
        const auto part = s.renderer->lastChanged();
        double share = part ? double((*part)[2]) * (*part)[3] : double(width) * height;
        if (part && !s.renderer->lastChangedParts().empty()) {
            share = 0;
            for (const auto& p : s.renderer->lastChangedParts()) share += double(p.width) * p.height;
        }
        drawn += share / (double(width) * height);
        at += 1.0 / LyricsRenderer::backdropRate;
        drawable.reset();
        waitFor(finished);
        layer->waitForPresentations();
    }
    device.report(state);
    state.counters["backdropsKept"] = double(s.renderer->backdropsKept());
    state.counters["drawnShare"] = benchmark::Counter(drawn, benchmark::Counter::kAvgIterations);
    state.counters["cellsDrawn"] =
        benchmark::Counter(double(s.renderer->flowCellsDrawn()), benchmark::Counter::kAvgIterations);
    LyricsRenderer::useQuarterFlowingBackdrop(true);
    LyricsRenderer::useFlowCells(true);
}
BENCHMARK(BM_LyricsViewFrameFlowing)
    ->Args({1280, 800, 1, 1})
    ->Args({1280, 800, 1, 0})
    ->Args({1280, 800, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The main thread's share of a flowing frame's question: whether the flowing colours, a tenth of a
// second on, moved the picture by a step (the grid's corners computed and compared with each cell's
// as drawn), with the heap allocations it makes.
void BM_LyricsFlowShowsAStep(benchmark::State& state) {
    Setup s = setup(1280, 800);
    if (!s.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    FlowLook flow = sixteenColourFlow();
    FrameLook look = s.look;
    flow.frame = FlowGradient::frame(0, false);
    look.flow = flow;
    const int picture = 0;
    std::promise<void> done;
    auto finished = done.get_future();
    s.renderer->render(s.instances, look, s.output, nullptr, std::nullopt, false, [&done] { done.set_value(); },
                       &picture);
    waitFor(finished);
    double at = 0;
    std::uint64_t own = 0, moved = 0;
    for (auto _ : state) {
        at += 1.0 / LyricsRenderer::backdropRate;
        state.PauseTiming();
        look.flow->frame = FlowGradient::frame(at, false);
        state.ResumeTiming();
        const std::uint64_t before = benchsupport::threadAllocationCount();
        moved += s.renderer->flowShowsAStep(look, 1280, 800) ? 1 : 0;
        own += benchsupport::threadAllocationCount() - before;
    }
    state.counters["mainAllocs"] = benchmark::Counter(double(own), benchmark::Counter::kAvgIterations);
    state.counters["moved"] = benchmark::Counter(double(moved), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LyricsFlowShowsAStep)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Two seconds of a dust stage as the scene draws them at 60 ticks a second, each frame on the
// picture the one before left and read back as a view's surface does: one while a line is sung and
// the next words gather, one while the line before drifts off. A tick is drawn when a quad other
// than the dust changed (a word lighting up), or when only the dust's clock moved and the clock
// shown is a thirtieth of a second old. The argument 1 keeps the dust's clock shown in the frames
// of a word's change between the dust's steps (a form tried, docs/cost.md, the seventeenth pass),
// 0 draws it anew in every frame, as the scene does. Device time a run of both seconds; `frames`
// and `dustSteps` (frames that moved the dust) a run.
//
// Gives each dust line of `to` whose quad differs from its quad in `from` only in its clock lanes
// the clock of `from`; true when one was held.
bool holdDustClocks(std::span<const SceneInstance> from, std::span<SceneInstance> to) {
    bool held = false;
    for (SceneInstance& b : to) {
        if (b.basis.z != SceneKind::dust) continue;
        const auto a = std::find_if(from.begin(), from.end(), [&b](const SceneInstance& q) {
            return q.basis.z == SceneKind::dust && q.b.w == b.b.w;
        });
        if (a == from.end()) continue;
        SceneInstance x = b;
        x.color.w = a->color.w;
        x.a.w = a->a.w;
        if (std::memcmp(&x, &*a, sizeof x) != 0) continue;
        held = held || !(b.color.w == a->color.w && b.a.w == a->a.w);
        b = x;
    }
    return held;
}

// Draws `next` on the layer's next drawable over the picture the renderer kept, waits until it is
// shown, and gives the output pixels the frame changed (composed, read back and sent to the
// window); nothing without a drawable.
std::optional<double> drawOver(LyricsRenderer& renderer, const std::shared_ptr<gpu::DrawableLayer>& layer,
                               const std::vector<SceneInstance>& next, int width, int height, double t) {
    auto drawable = layer->nextDrawable();
    if (!drawable) return std::nullopt;
    FrameLook look = sceneLook(width, height, float(t), next);
    std::promise<void> done;
    auto finished = done.get_future();
    renderer.render(next, look, drawable->texture(), drawable, t, false, [&done] { done.set_value(); }, layer.get());
    drawable.reset();
    waitFor(finished);
    layer->waitForPresentations();
    const auto parts = renderer.lastChangedParts();
    if (!parts.empty()) {
        double pixels = 0;
        for (const auto& r : parts) pixels += double(r.width) * r.height;
        return pixels;
    }
    const auto box = renderer.lastChanged();
    return box ? double((*box)[2]) * (*box)[3] : double(width) * height;
}

void BM_LyricsDustSeconds(benchmark::State& state) {
    const bool hold = state.range(0) != 0;
    // The second argument: a drifting line's change told particle by particle (1) or as the box
    // round where its particles can be (0).
    LyricsRenderer::useDustParticleParts(state.range(1) != 0);
    const int width = 1280, height = 800;
    Setup s = setup(width, height);
    if (!s.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    const std::vector<std::vector<std::string>> song = {{"Under", "the", "city", "lights", "tonight"},
                                                        {"We", "were", "dancing", "in", "the", "rain"},
                                                        {"Every", "single", "heartbeat", "calling"},
                                                        {"Hold", "me", "closer", "never", "let", "go"},
                                                        {"Golden", "hours", "fading", "slow"}};
    std::vector<std::vector<ScriptWord>> script;
    std::set<std::string> words;
    for (std::size_t l = 0; l < song.size(); ++l) {
        auto& line = script.emplace_back();
        for (std::size_t w = 0; w < song[l].size(); ++w) {
            const double start = 4.0 * double(l) + 0.6 * double(w);
            line.push_back({song[l][w], start, start + 0.5, int(l), true});
            words.insert(song[l][w]);
        }
    }
    auto atlas =
        std::make_shared<GlyphAtlas>(glyph_atlas::build(wordKeys(words), GlyphAtlas::Face::text, LyricsFont::system));
    s.renderer->setAtlas(atlas_textures::make(*ShaderLibrary::device(), *atlas), 10);
    StyleFrame f;
    f.atlas = atlas;
    f.timeline = std::make_shared<const LyricsTimeline>(script);
    f.size = {float(width), float(height)};
    f.scale = 1;
    f.look.style = LyricsStyle::dust;
    auto layer = std::make_shared<gpu::DrawableLayer>(ShaderLibrary::device());
    layer->setDrawableSize(width, height);
    layer->setPresentationHandler([](const gpu::PresentedFrame&) {});
    std::vector<SceneInstance> shown, next;
    double frames = 0, steps = 0, shownPixels = 0;
    const DeviceTime device;
    for (auto _ : state) {
        for (const double from : {12.5, 15.6}) {
            shown.clear();
            double dustAt = -1;
            for (int tick = 0; tick < 60; ++tick) {
                const double t = from + tick / 60.0;
                f.time = t;
                StyleMotion motion;
                StyleScenes::instances(f, motion, 0, next);
                bool dustMoved = false;
                const bool first = shown.empty();
                if (!first && SceneFrames::samePicture(shown, next, &dustMoved, &DustBank::shared()) &&
                    (!dustMoved || t - dustAt < 1.0 / 30 - 0.002))
                    continue;
                const bool held = !first && hold && t - dustAt < 1.0 / 30 - 0.002 && holdDustClocks(shown, next);
                if (!held) dustAt = t, ++steps;
                const auto drawn = drawOver(*s.renderer, layer, next, width, height, t);
                if (!drawn) {
                    state.SkipWithError("no drawable");
                    return;
                }
                shownPixels += *drawn;
                shown.swap(next);
                ++frames;
            }
        }
    }
    device.report(state);
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    state.counters["dustSteps"] = benchmark::Counter(steps, benchmark::Counter::kAvgIterations);
    state.counters["shownShare"] = frames > 0 ? shownPixels / (frames * width * height) : 0;
    LyricsRenderer::useDustParticleParts(true);
}
BENCHMARK(BM_LyricsDustSeconds)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Seconds of the kinetic look as the stage draws it at 60 ticks a second (1280 x 800, scale 1, the
// beat bars on, a beat every half second), each tick drawn when its picture differs from the one
// shown, on the picture the one before left: the phrases' entries, their words sung (the filled
// copy's reveal edge moving) and the bars moving with the beat. Counters a frame: the device's
// processor time (`deviceMsFrame`), the share of the scene target its scene pass drew again
// (`sceneShare`) and of the output composed (`shownShare`), the quads that differ from the frame
// shown (`changedQuads`), of them the bars (`changedBars`) and the words whose reveal edge alone
// moved (`revealOnly`). The first argument 1 lets a phrase's spring come to rest and draws a word
// whose reveal edge alone moved again only between its edges, 0 neither; the second 1 shades runs
// of one kind (the bars, the words) with their kind's form, 0 all with the form for mixed kinds;
// the third is the seconds a line of the song takes (4 as the measured stage's song; 8 sings its
// phrases half as fast).
void BM_LyricsKineticSeconds(benchmark::State& state) {
    LyricsRenderer::useRevealBands(state.range(0) != 0);
    StyleScenes::useSettledTails(state.range(0) != 0);
    LyricsRenderer::useKindShading(state.range(1) != 0);
    const double lineSeconds = double(state.range(2));
    const int width = 1280, height = 800;
    Setup s = setup(width, height);
    if (!s.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    // The measured stage's song: a line every `lineSeconds`, its words spread evenly over it.
    const std::vector<std::string> lines = {"the night is long and the road is wide", "we sing until the morning light",
                                            "stars above the sleeping town", "hold on, the song goes round and round"};
    std::vector<std::vector<ScriptWord>> script;
    for (std::size_t l = 0; l < 8; ++l) {
        std::vector<std::string> words;
        std::istringstream in(lines[l % lines.size()]);
        for (std::string w; in >> w;) words.push_back(w);
        auto& line = script.emplace_back();
        const double start = 0.5 + lineSeconds * double(l), each = (lineSeconds - 0.2) / double(words.size());
        for (std::size_t w = 0; w < words.size(); ++w)
            line.push_back({words[w], start + each * double(w), start + each * double(w + 1), int(l), true});
    }
    StyleFrame f;
    f.timeline = std::make_shared<const LyricsTimeline>(script);
    auto atlas = std::make_shared<GlyphAtlas>(
        glyph_atlas::build(KineticScene::atlasKeys(*f.timeline), GlyphAtlas::Face::kinetic, LyricsFont::system));
    s.renderer->setAtlas(atlas_textures::make(*ShaderLibrary::device(), *atlas), 10);
    f.atlas = atlas;
    f.size = {float(width), float(height)};
    f.scale = 1;
    f.colours = SceneColours(LyricsColours(std::nullopt, LyricsBackdrop::cover, true));
    f.look.style = LyricsStyle::kinetic;
    f.stage.bars = true;
    auto layer = std::make_shared<gpu::DrawableLayer>(ShaderLibrary::device());
    layer->setDrawableSize(width, height);
    layer->setPresentationHandler([](const gpu::PresentedFrame&) {});
    std::vector<SceneInstance> shown, next;
    double frames = 0, scenePixels = 0, shownPixels = 0, changed = 0, bars = 0, revealOnly = 0;
    const DeviceTime device;
    for (auto _ : state) {
        shown.clear();
        StyleMotion motion;
        // Eight seconds from the second line on.
        for (int tick = 0; tick < 480; ++tick) {
            const double t = lineSeconds + 0.4 + tick / 60.0;
            const double lastBeat = std::floor(t * 2) / 2;
            f.time = t;
            f.stage.beat = BeatBars::Drive(std::exp(-(t - lastBeat) * 8), 0.6, 1, lastBeat, t);
            StyleScenes::instances(f, motion, 1.0 / 60, next);
            if (!shown.empty() && SceneFrames::samePicture(shown, next, nullptr, &DustBank::shared())) continue;
            for (std::size_t i = 0; i < next.size(); ++i) {
                if (i < shown.size() && std::memcmp(&shown[i], &next[i], sizeof(SceneInstance)) == 0) continue;
                ++changed;
                if (std::lround(next[i].basis.z) == SceneKind::box) ++bars;
                if (i < shown.size()) {
                    SceneInstance x = shown[i];
                    x.c.w = next[i].c.w;
                    revealOnly += std::memcmp(&x, &next[i], sizeof x) == 0 ? 1 : 0;
                }
            }
            const auto drawn = drawOver(*s.renderer, layer, next, width, height, t);
            if (!drawn) {
                state.SkipWithError("no drawable");
                return;
            }
            shownPixels += *drawn;
            shown.swap(next);
            ++frames;
            scenePixels += s.renderer->lastScenePixels();
        }
    }
    device.report(state);
    const double n = std::max(frames, 1.0), whole = double(width) * height;
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    state.counters["deviceMsFrame"] = state.counters["deviceCpuMs"].value * double(state.iterations()) / n;
    state.counters["sceneShare"] = scenePixels / (n * whole);
    state.counters["shownShare"] = shownPixels / (n * whole);
    state.counters["changedQuads"] = changed / n;
    state.counters["changedBars"] = bars / n;
    state.counters["revealOnly"] = revealOnly / n;
    LyricsRenderer::useRevealBands(true);
    StyleScenes::useSettledTails(true);
    LyricsRenderer::useKindShading(true);
}
BENCHMARK(BM_LyricsKineticSeconds)
    ->Args({1, 1, 4})
    ->Args({1, 0, 4})
    ->Args({0, 0, 4})
    ->Args({1, 1, 8})
    ->Args({0, 0, 8})
    ->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main thread's share: the render call alone (the GPU's work waited for outside the timing),
// with the heap allocations it makes.
void BM_LyricsEncode(benchmark::State& state) {
    Setup s = setup(1280, 800);
    if (!s.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    std::uint64_t allocations = 0, own = 0;
    for (auto _ : state) {
        std::promise<void> done;
        auto finished = done.get_future();
        std::function<void()> completion = [&done] { done.set_value(); };
        const std::uint64_t before = benchsupport::allocationCount(), ownBefore = benchsupport::threadAllocationCount();
        s.renderer->render(s.instances, s.look, s.output, nullptr, std::nullopt, false, std::move(completion));
        allocations += benchsupport::allocationCount() - before;
        own += benchsupport::threadAllocationCount() - ownBefore;
        state.PauseTiming();
        waitFor(finished);
        state.ResumeTiming();
    }
    // All threads (the queue starts on the frame while the call returns), and the main thread's.
    state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    state.counters["mainAllocs"] = benchmark::Counter(double(own), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LyricsEncode)->Iterations(120)->Unit(benchmark::kMicrosecond);

// The pipelines built off the thread and warmed, then one frame: the first frame of a process.
void BM_LyricsFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        ShaderLibrary::testing::setResourcesDirectory(shaderLibraryPath().parent_path());
        std::promise<void> ready;
        LyricsRenderer::prewarm();
        LyricsRenderer::whenReady([&ready](bool) { ready.set_value(); });
        ready.get_future().wait();
        state.PauseTiming();  // the atlas and the cover are not the renderer's
        Setup s = setup(1280, 800, false);
        state.ResumeTiming();
        std::promise<void> done;
        auto finished = done.get_future();
        s.renderer->render(s.instances, s.look, s.output, nullptr, std::nullopt, false, [&done] { done.set_value(); });
        waitFor(finished);
    }
}
BENCHMARK(BM_LyricsFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace bench_lyricsrenderer
