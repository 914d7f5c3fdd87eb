// The settings window on the headless server at scale 2: opening it the first time up to its first
// drawn frame, switching pages up to the next drawn frame, and one keystroke in the search field up
// to the redrawn results; the tree an assistive tool reads.
#include <benchmark/benchmark.h>

#include "app/SettingsKit/SettingsLookStore.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsWindowController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/Window.h"

namespace bench_settingswindow {

using namespace tolvin;

namespace {

struct Stage {
    platform::VirtualTime vt;
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("bench.settings.window");
    SettingsLookStore looks{defaults};
    Stage() {
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in Display", 120));
        platform::WindowServer::install(server);
    }
    ~Stage() { platform::WindowServer::install(nullptr); }
    std::shared_ptr<SettingsWindowController> make() {
        SettingsWindowController::Environment env;
        env.defaults = defaults;
        env.windowServer = server;
        env.lookStore = &looks;
        env.doubleClickAction = [] { return TitlebarDoubleClick::fill; };
        return SettingsWindowController::make([] { return SettingsView{}; }, env);
    }
    // Everything due now, then a drawn frame.
    void frame() {
        vt.runPending();
        server->displayAll();
    }
};

void firstOpenToFirstFrame(benchmark::State& state) {
    Stage stage;
    for (auto _ : state) {
        auto controller = stage.make();
        controller->present(true);
        stage.frame();
        benchmark::DoNotOptimize(controller->window()->contentImage());
        state.PauseTiming();
        controller->close();
        controller.reset();
        stage.vt.advance(0.5);
        state.ResumeTiming();
    }
}

void switchPage(benchmark::State& state) {
    Stage stage;
    auto controller = stage.make();
    controller->present(true);
    stage.frame();
    stage.vt.advance(1.0);  // every page prebuilt, as after the window has been open a moment
    stage.frame();
    auto nav = controller->navigator();
    std::size_t i = 0;
    for (auto _ : state) {
        nav->go(allSettingsPages[++i % allSettingsPages.size()]);
        stage.frame();
        state.PauseTiming();
        stage.vt.advance(0.3);  // the fade ends
        stage.frame();
        state.ResumeTiming();
    }
}

void searchKeystroke(benchmark::State& state) {
    Stage stage;
    auto controller = stage.make();
    controller->present(true);
    stage.frame();
    stage.vt.advance(1.0);
    stage.frame();
    controller->focusSearch();
    const std::string letters = "lock";
    std::size_t i = 0;
    for (auto _ : state) {
        const char c = letters[i++ % letters.size()];
        stage.server->typeText(std::string(1, c));
        stage.frame();
        state.PauseTiming();
        if (controller->navigator()->query().size() >= 6) {
            controller->navigator()->setQuery("");
            stage.frame();
        }
        state.ResumeTiming();
    }
}

}  // namespace

// The tree an assistive tool reads from the open window (the longest page, Lyrics), as the bridge
// builds it once per layout while a tool asks. Goal: at most 5 ms.
void accessibilityTree(benchmark::State& state) {
    Stage stage;
    auto controller = stage.make();
    controller->present(true);
    stage.frame();
    controller->navigator()->go(SettingsPage::lyrics);
    stage.vt.advance(1.0);
    stage.frame();
    std::size_t nodes = 0;
    for (auto _ : state) {
        auto tree = controller->host()->accessibilityTree();
        nodes = tree.size();
        benchmark::DoNotOptimize(tree);
    }
    state.counters["nodes"] = double(nodes);
}

BENCHMARK(firstOpenToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(switchPage)->Unit(benchmark::kMillisecond);
BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(accessibilityTree)->Unit(benchmark::kMillisecond);

}  // namespace bench_settingswindow
