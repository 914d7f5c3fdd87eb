// The timer's alarm is synthesised the first time it rings: the chime and its WAV bytes must be
// ready well within a frame (goal: under 3 ms on one core). A running countdown redraws its texts
// once a second and its arc as often as the arc's end moves a pixel (goal: a frame under 2 ms at
// scale 2); the wheels and a paused face ask for no frames.
#include <benchmark/benchmark.h>

#include <memory>

#include "DamageFrames.h"
#include "app/Island/TimerPage.h"
#include "app/Tools/TimerService.h"
#include "core/Tools/TimerMachine.h"
#include "core/Tools/ToneSynth.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/FrameClock.h"
#include "platform/ui/ViewHost.h"

namespace bench_timer {

using namespace tolvin;

namespace {

void BM_ChimeAsWav(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ToneSynth::wav(ToneSynth::chime(), ToneSynth::sampleRate));
}
BENCHMARK(BM_ChimeAsWav)->Unit(benchmark::kMillisecond);

void BM_TickAsWav(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ToneSynth::wav(ToneSynth::tick(), ToneSynth::sampleRate));
}
BENCHMARK(BM_TickAsWav)->Unit(benchmark::kMicrosecond);

// What the countdown reads each second.
void BM_CountdownTexts(benchmark::State& state) {
    const platform::Date t0{1'800'000'000};
    TimerMachine m(TimerState(TimerDuration(3725.0), TimerPhase::running(t0 + 3725, 3725)));
    double s = 0;
    for (auto _ : state) {
        s += 1;
        const double left = m.remaining(t0 + s);
        benchmark::DoNotOptimize(TimerFormat::clock(left));
        benchmark::DoNotOptimize(TimerFormat::spoken(left));
        benchmark::DoNotOptimize(m.fraction(t0 + s));
    }
}
BENCHMARK(BM_CountdownTexts);


// The timer page on the island, drawn the way the panel's window draws it: only the damaged area,
// into a kept canvas, at scale 2. Time is the virtual clock's; frames come only when asked.
namespace page {

using bench::CountingFrames;

class QuietSounds final : public ToolSoundOutput {
public:
    void playTick() override {}
    void startAlarm() override {}
    void stopAlarm() override {}
};

class NoPlayers final : public PlayerVolumeControl {
public:
    void levels(std::vector<PlayerApp>, std::function<void(PlayerLevels)> done) override { done({}); }
    void set(PlayerLevels, std::function<void()> done) override {
        if (done) done();
    }
    void setNow(const PlayerLevels&) override {}
};

struct Rig {
    platform::VirtualTime vt;
    std::shared_ptr<TimerService> timer = TimerService::make(platform::UserDefaults::ephemeral("timer.bench"));
    std::shared_ptr<CountingFrames> frames = std::make_shared<CountingFrames>();
    std::unique_ptr<platform::ui::ViewHost> host;
    std::unique_ptr<platform::Canvas> canvas;
    int needsDisplay = 0;
    double damaged = 0;  // points², summed

    explicit Rig(bool large) {
        timer->sounds = std::make_shared<QuietSounds>();
        timer->volume = std::make_shared<NoPlayers>();
        timer->start();
        std::weak_ptr<TimerService> weak = timer;
        const platform::Size size = large ? platform::Size{640, 230} : platform::Size{460, 110};
        host = std::make_unique<platform::ui::ViewHost>(
            [weak, large] { return TimerPage(weak.lock(), large).padding(12).background(platform::Color(0, 0, 0, 1)); },
            size, 2);
        host->setFrameClock(frames);
        host->setOnNeedsDisplay([this] { ++needsDisplay; });
        canvas = std::make_unique<platform::Canvas>(host->size(), host->scale());
    }
    ~Rig() {
        host.reset();
        timer->stop();
    }
    // What a window does when told to draw: the damage only.
    // Whether anything was drawn.
    bool draw() {
        const double area = bench::drawDamage(*host, *canvas);
        damaged += area;
        return area > 0;
    }
    // Lets animations end (the face's spring, the digits' change) with frames the test gives.
    void settle() {
        for (int i = 0; i < 120; ++i) {
            vt.advance(1.0 / 60);
            if (host->isRequestingFrames()) host->advanceFrame();
            draw();
        }
    }
};

// A running countdown of 25 minutes or one: each iteration is one second later, the face redrawn
// as the window would, with the arc's wakes and the digits' change played out. The arc of a short
// countdown moves many pixels a second and is drawn up to 60 times; a long one's once.
void BM_CountdownSecondFrame(benchmark::State& state) {
    Rig rig(state.range(0) % 2 == 1);
    const double length = state.range(0) >= 2 ? 60 : 25 * 60.0;
    rig.timer->setWheels(TimerDuration(length));
    rig.timer->send(TimerEvent::start());
    rig.settle();
    rig.damaged = 0;
    int framesDrawn = 0;
    for (auto _ : state) {
        // A second in sixtieths: what the clock's wakes and the frames motion asks for redraw.
        for (int i = 0; i < 60; ++i) {
            rig.vt.advance(1.0 / 60);
            if (rig.host->isRequestingFrames()) rig.host->advanceFrame();
            framesDrawn += rig.draw();
        }
        state.PauseTiming();
        if (!rig.timer->machine.get().isRunning()) {
            rig.timer->send(TimerEvent::cancel());
            rig.timer->setWheels(TimerDuration(length));
            rig.timer->send(TimerEvent::start());
            rig.settle();
        }
        state.ResumeTiming();
    }
    state.counters["frames_per_s"] = benchmark::Counter(framesDrawn, benchmark::Counter::kAvgIterations);
    state.counters["damage_pt2_per_s"] = benchmark::Counter(rig.damaged, benchmark::Counter::kAvgIterations);
    state.SetLabel(std::string(state.range(0) % 2 == 1 ? "large" : "small") + ", scale 2, " +
                   (length < 120 ? "one minute" : "25 minutes"));
}
BENCHMARK(BM_CountdownSecondFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The idle (wheels) and paused faces: ten virtual minutes, and neither a frame asked for nor a
// redraw after they settle.
void BM_StillFacesAskForNothing(benchmark::State& state) {
    Rig rig(false);
    const bool paused = state.range(0) == 1;
    if (paused) {
        rig.timer->setWheels(TimerDuration(25 * 60.0));
        rig.timer->send(TimerEvent::start());
        rig.settle();
        rig.timer->send(TimerEvent::pause());
    }
    rig.settle();
    const int frames = rig.frames->requests, redraws = rig.needsDisplay;
    const bool requesting = rig.host->isRequestingFrames();
    rig.damaged = 0;
    for (auto _ : state) {
        rig.vt.advance(600);
        rig.draw();
    }
    state.counters["frame_requests"] = double(rig.frames->requests - frames + (requesting ? 1 : 0));
    state.counters["redraws"] = double(rig.needsDisplay - redraws);
    state.counters["damage_pt2"] = rig.damaged;
    state.SetLabel(paused ? "paused" : "wheels");
    if (requesting || rig.frames->requests != frames) state.SkipWithError("a still face asks for frames");
}
BENCHMARK(BM_StillFacesAskForNothing)->Arg(0)->Arg(1)->Iterations(5);

}  // namespace page

}  // namespace

}  // namespace bench_timer
