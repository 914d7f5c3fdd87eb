#pragma once
// An island controller on a headless window server and the virtual clock, over a now-playing
// service with fake players, a shelf in a temporary folder and fake audio outputs.
#include <gtest/gtest.h>

#include "app/Features/AppFeatureRegistry.h"
#include "app/Features/DefaultsFlagStore.h"
#include "app/Island/IslandController.h"
#include "app/Media/NowPlayingFixture.h"
#include "app/Rendering/FrameScheduler.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/audio/AudioOutputs.h"
#include "platform/power/PowerSources.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/ChildProcess.h"
#include "support/PulseAudioServer.h"
#include "support/TempDir.h"
#include "support/doubles/FakeAudioOutputs.h"
#include "support/doubles/FakePowerSources.h"

namespace tolvin::testing {

class IslandFixture : public NowPlayingFixture {
protected:
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    testsupport::TempDir dir;
    std::shared_ptr<FeatureRegistry> features;
    std::shared_ptr<ShelfStore> shelf;
    std::shared_ptr<platform::FakeAudioOutputs> outputs = std::make_shared<platform::FakeAudioOutputs>();
    std::shared_ptr<AudioDevices> audio;
    std::shared_ptr<IslandController> island;

    void SetUp() override {
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Built-in"));
        platform::WindowServer::install(server);
        makeService();
        const auto& defaults = preferences->defaults();
        features = makeRegistryOrStop(FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults),
                                      [](const std::string&) { return true; });
        for (const auto* id : {&FeatureCatalog::peeks, &FeatureCatalog::islandPages, &FeatureCatalog::bigIsland,
                               &FeatureCatalog::lyrics, &FeatureCatalog::coverClicks, &FeatureCatalog::outputSwitcher,
                               &FeatureCatalog::playerExtras, &FeatureCatalog::shelf})
            features->setEnabled(*id, true);
        features->setEnabled(FeatureCatalog::idleWings, false);
        features->setEnabled(FeatureCatalog::sideVolume, false);
        // The shelf page is hidden until the user shows it; these tests show it.
        PageOrder order = preferences->pageOrder();
        order.setHidden(IslandPage::shelf, false);
        preferences->setPageOrder(order);
        shelf = ShelfStore::make(dir.path() / "shelf.json");
        audio = AudioDevices::make(outputs);
        IslandController::Environment env;
        env.defaults = defaults;
        env.windowServer = server;
        island = IslandController::make(preferences, service, shelf, nullptr, audio, features, env);
    }
    void TearDown() override {
        window.reset();
        island.reset();
        platform::WindowServer::install(nullptr);
    }

    // The fake Spotify playing a song, read by the now-playing service.
    void playSpotify() {
        run(kSpotify, playing());
        service->start();
        settle();
        ASSERT_TRUE(service->current() && service->current()->track);
    }
    // Two outputs: the built-in speakers (the default) and a Bluetooth headset named `headset`.
    void setOutputs(const std::string& headset = "Travel Headset") {
        platform::AudioSnapshot s;
        s.connected = true;
        s.sinks = {{1, "speakers", "Speakers", {{"device.form_factor", "internal"}}, 0.5, false},
                   {2, "headset", headset, {{"device.bus", "bluetooth"}}, 0.5, false}};
        s.defaultSinkName = "speakers";
        outputs->set(s);
        audio->start();
    }

    // A frame clock on the virtual clock and mains power, with no other program's windows.
    std::shared_ptr<FrameScheduler> virtualFrames(const std::string& defaultsDomain) {
        auto power = std::make_shared<platform::FakePowerSources>();
        power->snapshot = platform::FakePowerSources::mains();
        FrameScheduler::Environment fenv;
        fenv.server = server;
        fenv.power = power;
        fenv.defaults = platform::UserDefaults::ephemeral(defaultsDomain);
        fenv.clock = vt.sharedClock();
        fenv.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        fenv.ourPID = 4242;
        return FrameScheduler::make(fenv);
    }
    // The island again, animating on `frames`.
    void makeIsland(const std::shared_ptr<FrameScheduler>& frames) {
        IslandController::Environment env;
        env.defaults = preferences->defaults();
        env.windowServer = server;
        std::weak_ptr<FrameScheduler> weakFrames = frames;
        env.frames = [weakFrames] { return weakFrames.lock(); };
        island = IslandController::make(preferences, service, shelf, nullptr, audio, features, env);
    }

    // A window of the server showing `body` on black, key and in front, drawn once.
    std::shared_ptr<platform::Window> window;
    void show(std::function<platform::ui::View()> body, Size size) {
        namespace ui = platform::ui;
        window = server->makeWindow({100, 300, size.width, size.height});
        auto content = std::make_shared<ui::ViewHost>([body] { return ui::ZStack({ui::ColorView(platform::Color::black()), body()}); });
        window->setContentHost(content);
        window->makeKeyAndOrderFront();
        server->activate();
        server->displayAll();
        vt.runPending();
    }
    platform::ui::ViewHost& host() { return *window->contentHost(); }
    // A point of the window's content (y down) on the screen.
    Point onScreen(Point p) const { return {window->frame().minX() + p.x, window->frame().maxY() - p.y}; }
    platform::ui::ElementInfo element(const std::string& id) {
        server->displayAll();
        auto e = host().find(id);
        EXPECT_TRUE(e) << id;
        return e.value_or(platform::ui::ElementInfo{});
    }

    // The island's audio over a private PulseAudio daemon with `sinks`, the first one the default.
    // Skips the test where pulseaudio is not installed; the caller returns on IsSkipped().
    std::unique_ptr<testsupport::PulseAudioServer> pulse;
    std::shared_ptr<platform::AudioOutputs> pulseSource;
    void usePulse(const std::vector<testsupport::PulseAudioServer::Sink>& sinks) {
        if (!testsupport::onPath("pulseaudio") || !testsupport::onPath("pactl")) GTEST_SKIP() << "pulseaudio is not installed";
        pulse = std::make_unique<testsupport::PulseAudioServer>(sinks);
        ASSERT_TRUE(pulse->ok());
        ASSERT_EQ(pulse->pactl({"set-default-sink", sinks.front().name}), 0);
        pulseSource = platform::AudioOutputs::pulse(pulse->server());
        ASSERT_TRUE(waitFor([&] {
            const auto s = pulseSource->snapshot();
            return s.sinks.size() == sinks.size() && s.defaultSinkName;
        }));
        audio = AudioDevices::make(pulseSource);
        audio->start();
    }
    static bool waitFor(const std::function<bool()>& condition) { return platform::RunLoop::main().runUntil(condition, 10); }

    // Three screens: the main one (menu bar) first, a built-in one with a notch to its right, and
    // a small one to its left.
    void useThreeScreens() {
        using platform::HeadlessWindowServer;
        server->replaceScreens({HeadlessWindowServer::makeScreen({0, 0, 1920, 1080}, 1, "Desk"),
                                HeadlessWindowServer::makeScreen({1920, 0, 1512, 982}, 2, "Built-in", 120,
                                                                 platform::VirtualNotch{200, 32}),
                                HeadlessWindowServer::makeScreen({-1280, 0, 1280, 800}, 3, "Side")});
    }

    // Points of the screen: the middle of the island's top and far away from it.
    Point onIsland() const { return {720, 895}; }
    Point away() const { return {100, 300}; }

    void moveTo(Point p) {
        server->movePointer(p);
        vt.runPending();
    }
    // A snapshot of a song, as the now-playing service hands it to its hook.
    static PlaybackSnapshot song(std::string title, bool playing = true) {
        PlaybackSnapshot s;
        s.state = playing ? PlaybackState::playing : PlaybackState::paused;
        Track t;
        t.id = title;
        t.title = std::move(title);
        t.artist = "Band";
        t.duration = 200;
        s.track = t;
        return s;
    }
};

}  // namespace tolvin::testing
