// The settings pages at scale 2: the Island page built and drawn with every section it holds, a
// switch between two built pages up to the redrawn frame, and one frame of the lock-screen preview
// card (the stage laid out at screen size, drawn at card size); the Now Playing page's first
// build, and the player card's once-a-second redraw of its time line while a song plays.
#include <benchmark/benchmark.h>

#include "app/App/LoginItem.h"
#include "app/App/Preferences.h"
#include "app/Island/IslandAppearance.h"
#include "app/Media/NowPlayingService.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/Settings/LockScreenPreview.h"
#include "app/Settings/PlayerCard.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsView.h"
#include "app/Shelf/ShelfStore.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/TempDir.h"
#include "DamageFrames.h"
#include "FakePlayerStart.h"

namespace bench_settingspages {

using namespace tolvin;

namespace {

struct Pages {
    platform::VirtualTime vt;
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("bench.settings.pages");
    testsupport::TempDir dir;
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(defaults);
    std::shared_ptr<IslandAppearance> appearance = std::make_shared<IslandAppearance>(defaults);
    std::shared_ptr<SettingsNavigator> nav = SettingsNavigator::make(SettingsSearchIndex::standard(), defaults);
    SettingsView view;

    Pages() {
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 2, "Built-in Display", 120));
        platform::WindowServer::install(server);
        appearance->setLooksActive(true);
        appearance->setWingsActive(true);
        view.preferences = preferences;
        view.appearance = appearance;
        view.shelf = ShelfStore::make(dir.path() / "shelf.json");
        view.nowPlaying = NowPlayingService::make(preferences);
        view.showsLyrics = true;
        nav->windowShown.set(true);
    }
    ~Pages() { platform::WindowServer::install(nullptr); }

    std::unique_ptr<platform::ui::ViewHost> host(SettingsPage page) {
        SettingsView copy = view;
        copy.fixedPage = page;
        auto n = nav;
        return std::make_unique<platform::ui::ViewHost>([copy, n] { return copy.body(n); }, platform::Size{720, 700}, 2.0);
    }
};

void islandPageBuiltAndDrawn(benchmark::State& state) {
    Pages pages;
    pages.nav->setPage(SettingsPage::island);
    platform::Canvas canvas(platform::Size{720, 700}, 2.0);
    for (auto _ : state) {
        auto host = pages.host(SettingsPage::island);
        host->layout();
        host->draw(canvas);
        benchmark::DoNotOptimize(host.get());
    }
}

void switchBetweenBuiltPages(benchmark::State& state) {
    Pages pages;
    auto island = pages.host(SettingsPage::island);
    auto general = pages.host(SettingsPage::general);
    platform::Canvas canvas(platform::Size{720, 700}, 2.0);
    bool toIsland = false;
    for (auto _ : state) {
        pages.nav->setPage(toIsland ? SettingsPage::island : SettingsPage::general);
        auto& shown = toIsland ? *island : *general;
        shown.layout();
        canvas.clear();
        shown.draw(canvas);
        toIsland = !toIsland;
    }
}

void lockPreviewFrameAtCardSize(benchmark::State& state) {
    Pages pages;
    pages.nav->setPage(SettingsPage::lockScreen);
    auto nowPlaying = pages.view.nowPlaying;
    auto nav = pages.nav;
    platform::ui::ViewHost host(
        [nowPlaying, nav] { return LockScreenPreviewCard(nowPlaying, {}).environment(settingsNavigatorKey, nav); },
        platform::Size{700, 340}, 2.0);
    host.layout();
    platform::Canvas canvas(platform::Size{700, 340}, 2.0);
    for (auto _ : state) {
        host.layout();
        canvas.clear();
        host.draw(canvas);
        pages.vt.advance(1.0 / 30);
    }
}

// The Now Playing page as the window builds it the first time it shows.
void nowPlayingPageFirstBuild(benchmark::State& state) {
    Pages pages;
    pages.nav->setPage(SettingsPage::nowPlaying);
    platform::Canvas canvas(platform::Size{720, 700}, 2.0);
    for (auto _ : state) {
        auto host = pages.host(SettingsPage::nowPlaying);
        host->layout();
        host->draw(canvas);
        benchmark::DoNotOptimize(host.get());
    }
}

// One second later: the time line's texts and fill built, laid out and drawn, nothing else.
void playerCardSecondTick(benchmark::State& state) {
    Pages pages;
    pages.nav->setPage(SettingsPage::nowPlaying);
    auto engine = std::make_shared<platform::FakeScriptEngine>();
    auto workspace = std::make_shared<platform::FakeWorkspace>();
    NowPlayingService::Environment env;
    env.engine = engine;
    env.workspace = workspace;
    env.distributed = std::make_shared<platform::InProcessDistributedNotificationCenter>();
    auto nowPlaying = NowPlayingService::make(pages.preferences, env);
    benchsupport::startFakePlayer(*engine, *workspace, *nowPlaying, pages.vt);
    // The reading stays as it is: no poll of the fake player, which never moves on, replaces it.
    nowPlaying->stop();
    auto nav = pages.nav;
    platform::ui::ViewHost host([nowPlaying, nav] { return PlayerCard(nowPlaying, nullptr, nav).environment(settingsNavigatorKey, nav); },
                                platform::Size{520, 200}, 2.0);
    platform::Canvas canvas(platform::Size{520, 200}, 2.0);
    host.layout();
    host.draw(canvas);
    (void)host.takeDamage();
    double area = 0;
    for (auto _ : state) {
        pages.vt.advance(1);  // fires the time line's wake
        host.layout();
        area = bench::drawDamage(host, canvas);
    }
    state.counters["damage_pt2"] = area;
}

}  // namespace

void islandPageBuiltOnly(benchmark::State& state) {
    Pages pages;
    pages.nav->setPage(SettingsPage::island);
    for (auto _ : state) {
        auto host = pages.host(SettingsPage::island);
        host->layout();
        benchmark::DoNotOptimize(host.get());
    }
}
BENCHMARK(islandPageBuiltOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(islandPageBuiltAndDrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(switchBetweenBuiltPages)->Unit(benchmark::kMillisecond);
BENCHMARK(lockPreviewFrameAtCardSize)->Unit(benchmark::kMillisecond);
BENCHMARK(nowPlayingPageFirstBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(playerCardSecondTick)->Unit(benchmark::kMicrosecond)->Iterations(150);  // within the 200 s song

}  // namespace bench_settingspages
