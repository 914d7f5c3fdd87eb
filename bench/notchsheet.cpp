// A notch sheet's frames at scale 2 on one core: a frame while the offer sheet grows out of the
// notch (goal: under 4 ms), and a sheet at rest, which asks for no frames and draws nothing.
#include <benchmark/benchmark.h>
#include "DamageFrames.h"
#include "OneCore.h"

#include "app/Update/NotchSheetViews.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/FrameClock.h"
#include "platform/ui/ViewHost.h"

namespace bench_notchsheet {

namespace {

using namespace tolvin;
namespace ui = platform::ui;

using bench::CountingFrames;

// The offer sheet's frame and content, drawn as its window draws it: the damaged area only, into
// a kept canvas.
struct Rig : bench::DrawnHost {
    std::shared_ptr<NotchSheetModel> model =
        std::make_shared<NotchSheetModel>(WelcomeGrowth::layout({0, 0, 1512, 982}, {185, 32}, {400, 262}, {28, 36}), true, false);

    Rig() {
        auto content = NotchSheetLayout(
            "arrow.down.circle", "Vantor 2.1 is ready",
            "Lyrics follow the song more closely, the island opens faster and the settings remember their place.", ui::View(),
            ui::HStack(8, {NotchSheetButton("Later", false, ui::Command::cancel, true, [] {}, "later"),
                           NotchSheetButton("Install and Relaunch", true, ui::Command::confirm, true, [] {}, "install")}));
        auto m = model;
        make([m, content] { return NotchSheetFrame(m, content); }, model->growth().window.size);
    }
};

void BM_NotchSheetGrowingFrame(benchmark::State& state) {
    bench::pinToOneCore();
    Rig rig;
    bench::sheetGrowingFrames(state, rig, 0.82);
}
BENCHMARK(BM_NotchSheetGrowingFrame)->Unit(benchmark::kMillisecond);

void BM_NotchSheetAtRest(benchmark::State& state) {
    bench::pinToOneCore();
    Rig rig;
    bench::sheetAtRest(state, rig, 0.82);
}
BENCHMARK(BM_NotchSheetAtRest)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace bench_notchsheet
