// The equalizer's settings at scale 2, drawn as a window draws (only the damaged rectangles): a frame of a
// drag on the editor's 1 kHz fader (the curve's 120 responses and the ten dots' computed again,
// laid out and drawn with that fader alone; goal: under 4 ms on one core), and the card's status
// row redrawn after the route changed (the default output switched, the model's route rebuilt on
// the other device and the row's new text drawn; goal: under 2 ms). The editor's drag is also measured
// inside the card, where the card's other parts must stay as drawn.
#include <gtest/gtest.h>  // the scripted backend's rig asserts with it
#include <benchmark/benchmark.h>

#include "DamageFrames.h"

#include <memory>
#include <vector>

#include "app/Equalizer/ScriptedBackend.h"
#include "app/Settings/EQEditor.h"
#include "app/Settings/EqualizerSettingsSection.h"
#include "app/SettingsKit/SettingsKit.h"
#include "core/Audio/EQSettings.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"

namespace bench_equalizer {

namespace {

using namespace tolvin;
namespace ui = platform::ui;
using bench::CountingFrames;

// Drags the 1 kHz fader up and down by 12 points a frame (each move a new half-decibel step), drawn
// as a window draws, from past the drag's first point and the knob's grow (in the card, also past the
// Custom chip taking the ring). Counts what each frame damaged and how many bodies it ran.
void dragFrames(benchmark::State& state, ui::ViewHost& host, platform::Canvas& canvas, platform::VirtualTime& time) {
    auto fader = host.find("eq.band.1k");
    if (!fader) {
        state.SkipWithError("no 1 kHz fader");
        return;
    }
    const platform::Point start = fader->frame.center();
    host.pointerMoved(start);
    host.pointerDown(start);
    host.pointerMoved({start.x, start.y + 2});
    time.advance(1);
    host.layout();
    bench::drawDamage(host, canvas);

    double area = 0;
    int i = 0;
    const auto bodiesBefore = host.bodyRunCount();
    for (auto _ : state) {
        const double dy = 12.0 * ((i++ % 8) - 4);
        host.pointerMoved({start.x, start.y + dy});
        area += bench::drawDamageRects(host, canvas);
    }
    host.pointerUp(start);
    state.counters["damage_pt2"] = benchmark::Counter(area, benchmark::Counter::kAvgIterations);
    state.counters["bodies"] = benchmark::Counter(double(host.bodyRunCount() - bodiesBefore), benchmark::Counter::kAvgIterations);
}

// The editor in the settings window's 420-point column, its gains kept as the model keeps them.
void BM_EQEditorDragFrame(benchmark::State& state) {
    platform::VirtualTime time;
    std::vector<double> gains = EQPreset::loudness.gains;
    platform::Observable<int> model{0};
    int sets = 0;
    ui::ViewHost host(
        [&] {
            // The model is read through the editor's source, as the card reads it.
            return EQEditor(
                       [&] {
                           (void)model.get();
                           return gains;
                       },
                       [&](double g, int b) {
                           gains[std::size_t(b)] = g;
                           ++sets;
                           model.set(sets);
                       },
                       [](int) {})
                .frame(ui::Frame{.width = 420})
                .background(platform::Color(0.93, 0.93, 0.95, 1));
        },
        platform::Size{420, 290}, 2);
    auto frames = std::make_shared<CountingFrames>();
    host.setFrameClock(frames);
    platform::Canvas canvas(host.size(), host.scale());
    host.layout();
    host.draw(canvas);
    dragFrames(state, host, canvas, time);
    state.counters["sets"] = benchmark::Counter(sets, benchmark::Counter::kAvgIterations);
    state.SetLabel("scale 2, 420 x 290 pt, goal < 4 ms");
}
BENCHMARK(BM_EQEditorDragFrame)->Unit(benchmark::kMillisecond);

// The settings section's card as the Now Playing page shows it, 560 points wide at scale 2, drawn
// once into a kept canvas, with frames only when a benchmark gives them.
struct CardFrames {
    eqtest::Rig rig;
    std::unique_ptr<ui::ViewHost> host;
    std::unique_ptr<platform::Canvas> canvas;
    explicit CardFrames(double height) {
        rig.startAndOpen();
        auto eq = rig.eq;
        host = std::make_unique<ui::ViewHost>(
            [eq] {
                return settingsControls(EqualizerSettingsSection{eq}.body().padding(20).frame(
                    ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity, .alignment = ui::Alignment::top()}));
            },
            platform::Size{560, height}, 2);
        host->setFrameClock(std::make_shared<CountingFrames>());
        canvas = std::make_unique<platform::Canvas>(host->size(), host->scale());
        host->layout();
        host->draw(*canvas);
    }
};

// The same drag inside the settings section's card (560 points wide, light, the editor opened by the
// Custom chip): the card's chips, hero, status row and preamp stay as built and drawn; only the curve
// and the dragged fader are built again and their area redrawn.
void BM_EQCardDragFrame(benchmark::State& state) {
    CardFrames card(760);
    eqtest::Rig& rig = card.rig;
    ui::ViewHost& host = *card.host;
    platform::Canvas& canvas = *card.canvas;
    auto chip = host.find("settings.equalizer.preset.custom");
    if (!chip) {
        state.SkipWithError("no Custom chip");
        return;
    }
    host.click(chip->frame.center());
    rig.time.advance(2);
    host.setNeedsLayout();
    host.layout();
    bench::drawDamage(host, canvas);
    dragFrames(state, host, canvas, rig.time);
    state.SetLabel("scale 2, 560 x 760 pt card");
}
BENCHMARK(BM_EQCardDragFrame)->Unit(benchmark::kMillisecond);

// The card on the Now Playing page, probing; each turn the default output switches between
// "Speakers" and "USB DAC", the model rebuilds the route there and the row reads the new device.
void BM_EQStatusRowAfterRouteChange(benchmark::State& state) {
    CardFrames card(420);
    eqtest::Rig& rig = card.rig;
    ui::ViewHost& host = *card.host;
    platform::Canvas& canvas = *card.canvas;

    double area = 0;
    int i = 0, misses = 0;
    for (auto _ : state) {
        const bool usb = (i++ % 2) == 0;
        rig.backend->defaultUID = usb ? "usb" : "speakers";
        if (rig.backend->onChange) rig.backend->onChange();
        rig.settle();
        rig.time.advance(rig.backend->buildSeconds);
        rig.settle();
        area += bench::drawDamage(host, canvas);
        auto row = host.find("settings.equalizer.status");
        if (!row || row->text.find(usb ? "USB DAC" : "Speakers") == std::string::npos) ++misses;
    }
    if (misses) state.SkipWithError("the row did not follow the route");
    state.counters["damage_pt2"] = benchmark::Counter(area, benchmark::Counter::kAvgIterations);
    state.SetLabel("scale 2, 560 x 420 pt, goal < 2 ms");
}
BENCHMARK(BM_EQStatusRowAfterRouteChange)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_equalizer
