// The lyrics stage's view: a chrome fade (the strip alone rebuilds; the picture is never placed
// again) and a live-resize layout at 1280 x 800, both through the window's content host at scale 2
// on the headless server. The GPU picture is not drawn here (no renderer): these are the view's
// own costs around it.
#include <benchmark/benchmark.h>

#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsStageController.h"
#include "app/Lyrics/LyricsStageView.h"
#include "app/Rendering/FrameScheduler.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/Window.h"

namespace {

using namespace tolvin;

struct Bench {
    platform::VirtualTime vt;
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    LyricsStageSettings settings{platform::UserDefaults::ephemeral("bench.stage.settings")};
    LyricsStageHotKey hotKey{[this] { return std::static_pointer_cast<platform::WindowServer>(server); }};
    LyricsLookStore looks{platform::UserDefaults::ephemeral("bench.stage.looks")};
    std::shared_ptr<LyricsStageController> stage;

    Bench() {
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1920, 1080}, 1, "Screen", 60));
        platform::WindowServer::install(server);
        FrameScheduler::Environment f;
        f.server = server;
        f.defaults = platform::UserDefaults::ephemeral("bench.stage.frames");
        f.clock = vt.sharedClock();
        f.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        LyricsStageController::Environment e;
        e.server = server;
        e.settings = &settings;
        e.hotKey = &hotKey;
        e.looks = &looks;
        e.clock = vt.sharedClock();
        e.scheduler = FrameScheduler::make(f);
        e.scene.clock = vt.sharedClock();
        e.scene.looks = &looks;
        e.scene.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
        stage = LyricsStageController::make(nullptr, nullptr, nullptr, nullptr, e);
        settings.saveFrame({100, 100, 1280, 800});
        stage->perform(LyricsStageAction::open(LyricsStagePresentation::window));
        vt.runPending();
    }
    ~Bench() {
        stage.reset();
        platform::WindowServer::install(nullptr);
    }
    // One frame as the window draws it: layout, then the damage repainted.
    void frame(platform::Canvas& canvas) {
        auto host = stage->stageView()->contentHost();
        for (const auto& r : host->takeDamageRects()) host->draw(canvas, r);
    }
};

void BM_StageChromeFadeFrame(benchmark::State& state) {
    Bench b;
    auto view = b.stage->stageView();
    auto host = view->contentHost();
    platform::Canvas canvas({1280, 800}, 2);
    b.frame(canvas);
    const auto placed = view->host()->layoutCount();
    bool visible = false;
    for (auto _ : state) {
        view->setChrome(visible);
        visible = !visible;
        b.vt.advance(1.0 / 60);
        b.frame(canvas);
    }
    state.counters["picture_layouts"] = double(view->host()->layoutCount() - placed);
}
BENCHMARK(BM_StageChromeFadeFrame)->Unit(benchmark::kMicrosecond);

void BM_StageLiveResizeLayout1280x800(benchmark::State& state) {
    Bench b;
    auto view = b.stage->stageView();
    platform::Canvas canvas({1281, 800}, 2);
    int i = 0;
    // During a live resize the picture keeps its size: only the view around it is laid out.
    view->host()->holdsLayout = true;
    for (auto _ : state) {
        view->layout({1280.0 + (i++ & 1), 800});
        b.frame(canvas);
    }
}
BENCHMARK(BM_StageLiveResizeLayout1280x800)->Unit(benchmark::kMicrosecond);

// The same through the window: new sizes as the window manager sends them during a drag (a burst,
// so the picture's size is held), each with the window's own backing image at the new size.
void BM_StageLiveResizeWindowFrame1280x800(benchmark::State& state) {
    Bench b;
    auto view = b.stage->stageView();
    auto window = b.stage->window();
    platform::Canvas canvas({1281, 800}, 2);
    const platform::Rect at = window->frame();
    int i = 0;
    for (auto _ : state) {
        window->setFrame(platform::Rect(at.minX(), at.minY(), 1280.0 + (i++ & 1), 800));
        b.vt.advance(1.0 / 60);
        b.frame(canvas);
    }
    state.counters["held"] = view->inLiveResize() ? 1 : 0;
}
BENCHMARK(BM_StageLiveResizeWindowFrame1280x800)->Unit(benchmark::kMicrosecond);

}  // namespace


