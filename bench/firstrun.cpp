// The first run's frames at scale 2 on one core: a frame while the welcome grows out of the notch
// (goal: under 4 ms), the frame that shows the next setup step (goal: under 8 ms), and the
// welcome at rest, which asks for no frames and draws nothing.
#include <benchmark/benchmark.h>
#include "DamageFrames.h"
#include "OneCore.h"

#include "app/Settings/OnboardingView.h"
#include "app/FirstRun/WelcomeNotch.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "support/TempDir.h"

namespace bench_firstrun {

namespace {

using namespace tolvin;
namespace ui = platform::ui;
using bench::CountingFrames;

using bench::pinToOneCore;

struct Welcome : bench::DrawnHost {
    std::shared_ptr<WelcomeNotchModel> model = std::make_shared<WelcomeNotchModel>(
        WelcomeGrowth::layout({0, 0, 1512, 982}, {185, 32}, WelcomeGrowth::panelSize, WelcomeGrowth::shadowMargin), true, false);
    Welcome() {
        auto m = model;
        make([m] { return WelcomeNotchView(m, [](WelcomeNotchController::Exit) {}); }, model->growth().window.size);
    }
};

void BM_WelcomeGrowingFrame(benchmark::State& state) {
    pinToOneCore();
    Welcome rig;
    bench::sheetGrowingFrames(state, rig, 0.78);
}
BENCHMARK(BM_WelcomeGrowingFrame)->Unit(benchmark::kMillisecond);

void BM_WelcomeAtRest(benchmark::State& state) {
    pinToOneCore();
    Welcome rig;
    bench::sheetAtRest(state, rig, 0.78);
}
BENCHMARK(BM_WelcomeAtRest)->Unit(benchmark::kMicrosecond);

// The frame after Continue: the new step built, laid out and drawn (the permissions and done
// steps, back and forth, so no lyrics preview enters the measure).
void BM_SetupStepChange(benchmark::State& state) {
    pinToOneCore();
    testsupport::TempXDG xdg;
    bench::DrawnHost rig;
    auto nav = SettingsNavigator::make(SettingsSearchIndex::standard(), platform::UserDefaults::ephemeral("bench.setup"));
    nav->setSetupStep(OnboardingStep::permissions);
    rig.make([nav] { return OnboardingView(nav, std::nullopt, [](bool) {}); }, Size{760, 560});
    bool there = false;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 60; ++i) rig.frame();  // the last change settled
        state.ResumeTiming();
        ui::withAnimation(ui::Animation::spring(0.36, 1.0),
                          [&] { nav->setSetupStep(there ? OnboardingStep::permissions : OnboardingStep::done); });
        there = !there;
        rig.frame();
    }
}
BENCHMARK(BM_SetupStepChange)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_firstrun
