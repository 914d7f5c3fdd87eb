// The Lyrics page's fine-tune section as the settings window draws it at scale 2: one lens step
// made elsewhere reaches the slider's field on the next turn, and only the slider's own row is
// laid out again and drawn (the damaged area is reported). The stills stay held back.
#include <benchmark/benchmark.h>

#include "DamageFrames.h"
#include "app/Lyrics/LyricsGalleryViews.h"
#include "app/Settings/LyricsSettingsSection.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/VirtualTime.h"

namespace bench_lyricspage {

using namespace tolvin;

namespace {

struct Closed final : LyricsStillGate {
    bool isOpen() override { return false; }
    platform::Task<> untilChanged() override { co_await platform::sleepFor(1e6); }
};

void fineTuneStep(benchmark::State& state) {
    using namespace platform::ui;
    platform::VirtualTime vt;
    auto defaults = platform::UserDefaults::ephemeral("bench.lyricspage");
    LyricsLookStore look(defaults);
    LyricsEffectsStore effects(defaults);
    LyricsPresetStore presets(defaults, look, effects);
    const LyricsPageStores stores{&look, &effects, &presets, nullptr, nullptr};
    std::shared_ptr<LyricsStillGate> gate = std::make_shared<Closed>();
    ViewHost host(
        [&] {
            return settingsControls(LyricsFineTuneSection::body().padding(20))
                .environment(lyricsPageStoresKey, stores)
                .environment(lyricsStillGateKey, gate);
        },
        platform::Size{620, 560}, 2);
    host.setFrameClock(std::make_shared<bench::CountingFrames>());
    platform::Canvas canvas(platform::Size{620, 560}, 2);
    host.layout();
    vt.runPending();
    host.layout();
    bench::drawDamage(host, canvas);
    double area = 0;
    int step = 0;
    for (auto _ : state) {
        LyricsStyleSettings s = look.untrackedSettings();
        s.setLens((++step % 100) / 100.0);
        look.setSettings(s);
        vt.runPending();  // the field follows on the next turn
        host.layout();
        area = bench::drawDamageRects(host, canvas);
    }
    state.counters["damage_pt2"] = area;
}

}  // namespace

BENCHMARK(fineTuneStep)->Unit(benchmark::kMicrosecond);

}  // namespace bench_lyricspage
