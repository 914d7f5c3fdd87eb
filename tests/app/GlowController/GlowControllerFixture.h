/*
 * Wires a real GlowController to members of the test fixture. Nearly every hook captures the
 * fixture and reads its member when called, so a test changes players, locked, playing, artwork or
 * renderer and then moves virtual time for the controller to see it. SetUp builds only the
 * scheduler; a test adds its screens, calls make() and then starts the controller itself. Panels
 * and taps write into studio and taps, which live in the fixture and so can still be read after
 * the controller has dropped the objects that wrote them. Work for the tap queue stays put until
 * runTaps().
 */
#pragma once
// The glow controller on a headless window server and the virtual clock: fake panels that record
// each frame's record, a scripted engine, taps that log what they were asked, the tap queue run by
// hand. Shared by the controller's tests and the settings page's tests against it.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>

#include "app/Glow/GlowController.h"
#include "app/LockStage/LockWindowController.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/doubles/FakePowerSources.h"

namespace glow_controller_fixture {

using namespace tolvin;
using platform::FakePowerSources;
using platform::HeadlessWindowServer;

// Numbers start at 1 because addScreen derives a screen's position from number - 1.
constexpr std::uint32_t kBuiltIn = 1, kExternal = 2, kThird = 3;

// What the fake panels saw: one record per drawn frame, per display.
struct Studio {
    // Reading a display with [] adds it at 0, which matters to a test that compares whole maps:
    // look up only displays that have drawn, or use at().
    std::map<std::uint32_t, int> drawn;
    std::map<std::uint32_t, GlowUniforms> last;
    // While set, draw returns before it asks for a record, so a refused frame changes neither the
    // counts nor last and does not reach onFrame.
    bool refuseDrawables = false;
    int made = 0;
    // Each drawn frame's record with the time it was drawn (and shown: nothing waits for a refresh).
    std::function<void(double drawnAt, const GlowUniforms&)> onFrame;
};

// Holds the studio by reference, so the studio must outlive each panel; TearDown drops the
// controller while the fixture's members still exist.
class FakePanel final : public GlowController::Panel {
public:
    FakePanel(std::shared_ptr<platform::Window> w, std::uint32_t display, Studio& studio)
        : window_(std::move(w)), display_(display), studio_(studio) {}
    const std::shared_ptr<platform::Window>& window() const override { return window_; }
    // The record is built once per drawn frame and stored before onFrame runs. Inside onFrame,
    // last is therefore already the new frame while drawn still holds the count before it.
    Drawn draw(double now, const std::function<GlowUniforms()>& record) override {
        if (studio_.refuseDrawables) return Drawn::noDrawable;
        studio_.last[display_] = record();
        if (studio_.onFrame) studio_.onFrame(now, studio_.last[display_]);
        ++studio_.drawn[display_];
        return Drawn::drawn;
    }

private:
    std::shared_ptr<platform::Window> window_;
    std::uint32_t display_;
    Studio& studio_;
};

// The engine's signal is scripted by the test; every call is recorded.
class FakeEngine final : public GlowController::Engine {
public:
    // When set, this wins over fixed and runs again on each signal() call, so a script that reads
    // the virtual clock gives a signal that changes with time.
    std::function<GlowSignal()> script;
    GlowSignal fixed;
    // Rates and tempos are cut to whole numbers to keep the entries easy to compare: a start at
    // 44100.0 is logged as "start 44100", a demo without a tempo as "demo off".
    std::vector<std::string> calls;
    std::shared_ptr<RingBuffer> ring() const override { return nullptr; }
    GlowSignal signal() const override { return script ? script() : fixed; }
    void start(double rate) override { calls.push_back("start " + std::to_string(int(rate))); }
    void pause() override { calls.push_back("pause"); }
    void stop() override { calls.push_back("stop"); }
    void demo(std::optional<double> bpm) override { calls.push_back(bpm ? "demo " + std::to_string(int(*bpm)) : "demo off"); }
};

// started and wholeComputer grow together, one entry each per successful start, so the same index
// in both describes the same tap.
struct TapLog {
    std::vector<std::vector<std::uint32_t>> started;
    std::vector<bool> wholeComputer;
    int stopped = 0;
    // Stays in force until the test resets it: each start in the meantime throws this text, as a
    // failing tap would.
    std::optional<std::string> failWith;
};

class FakeTap final : public GlowController::Tap {
public:
    explicit FakeTap(TapLog& log) : log_(log) {}
    // Throws before anything is logged, so a failed start leaves no entry in started.
    void start(const std::vector<std::uint32_t>& processes, bool whole) override {
        if (log_.failWith) throw std::runtime_error(*log_.failWith);
        log_.started.push_back(processes);
        log_.wholeComputer.push_back(whole);
    }
    // Counts each call, even on a tap whose start threw; tests compare against a count taken
    // earlier, not against an absolute number.
    void stop() override { ++log_.stopped; }
    double sampleRate() const override { return 44100; }

private:
    TapLog& log_;
};

class GlowControllerTest : public testing::Test {
protected:
    platform::VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<FakePowerSources> power = std::make_shared<FakePowerSources>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("test.glow");
    std::shared_ptr<FrameScheduler> scheduler;
    std::shared_ptr<FeatureRegistry> features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    std::shared_ptr<LockWindowController> lockStage;
    Studio studio;
    TapLog taps;
    // Work handed over by the controller waits here, so a test can act between the request for a
    // tap and its start, for example to overtake it with retry().
    std::deque<std::function<void()>> tapQueue;
    // Null until the controller asks for an engine, and left alone when engineMaker supplies one.
    // Sharing ownership keeps the call log readable after the controller lets its engine go.
    std::shared_ptr<FakeEngine> engine;
    std::function<void()> engineBeat;  // what the engine calls on the main loop when it finds a beat
    int enginesMade = 0;
    std::vector<AudioProcess> players;
    bool locked = false, playing = false;
    GlowRenderer::Availability renderer = GlowRenderer::Availability::ready;
    platform::ImageRef artwork;
    int coversProcessed = 0;
    BeatDiduv feed;
    std::shared_ptr<GlowController> glow;
    // In place of the scripted engine and the logging taps, when set.
    GlowController::EngineMaker engineMaker;
    GlowController::TapMaker tapMaker;

    void SetUp() override {
        power->snapshot = FakePowerSources::mains();
        FrameScheduler::Environment env;
        env.server = server;
        env.power = power;
        env.defaults = defaults;
        env.clock = vt.sharedClock();
        env.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        env.ourPID = 4242;
        scheduler = FrameScheduler::make(env);
        vt.runPending();
    }
    // The controller is stopped and dropped here, before any member its hooks reach through this
    // is destroyed. It is null when a test never called make().
    void TearDown() override {
        if (glow) glow->stop();
        glow.reset();
    }

    // Screens are 1280 wide and stand side by side: number 1 starts at x = 0, number 2 at 1280,
    // number 3 at 2560. The number is unsigned, so 0 would wrap round. The pending work is run
    // here, so a caller can check the effect at once.
    void addScreen(std::uint32_t number, int hz = 60, bool builtIn = false,
                   std::optional<platform::VirtualNotch> notch = std::nullopt) {
        auto s = HeadlessWindowServer::makeScreen({double(number - 1) * 1280, 0, 1280, 800}, number,
                                                  "Screen " + std::to_string(number), hz, notch);
        s.isBuiltIn = builtIn;
        server->addScreen(s);
        vt.runPending();
    }

    // Builds the controller without starting it. The lock stage comes first because the controller
    // is handed it; withSpace false gives the lock space the path "/none", with which the tests
    // expect no surface on the lock screen.
    void make(bool withSpace = true) {
        lockStage = LockWindowController::make(LockMonitor::make(nullptr, vt.sharedClock()),
                                               std::make_shared<LockSpace>(defaults, withSpace ? SPACE_LIBRARY : "/none"));
        GlowController::Environment env;
        env.server = server;
        env.scheduler = scheduler;
        env.defaults = defaults;
        env.clock = vt.sharedClock();
        env.rendererAvailability = [this] { return renderer; };
        // The error string is left untouched because a fake panel can always be made. The level
        // follows the space asked for, which lets a test tell desktop windows from lock screen
        // ones.
        env.makePanel = [this](const platform::Screen& screen, GlowWindow::Space space, std::string*) {
            platform::WindowOptions options;
            auto w = server->makeWindow(screen.frame, options);
            w->setLevel(space == GlowWindow::Space::desktop ? GlowWindow::desktopLevel : GlowWindow::lockScreenLevel);
            ++studio.made;
            return std::make_unique<FakePanel>(w, screen.displayNumber.value_or(0), studio);
        };
        env.makeEngine = [this](std::function<void()> onSound,
                                std::function<void()> onBeat) -> std::shared_ptr<GlowController::Engine> {
            ++enginesMade;
            // Copied before the callback may be moved into engineMaker below; the other way round,
            // engineBeat could end up empty.
            engineBeat = onBeat;
            if (engineMaker) return engineMaker(std::move(onSound), std::move(onBeat));
            engine = std::make_shared<FakeEngine>();
            return engine;
        };
        env.makeTap = [this](std::shared_ptr<RingBuffer> ring) -> std::unique_ptr<GlowController::Tap> {
            if (tapMaker) return tapMaker(std::move(ring));
            return std::make_unique<FakeTap>(taps);
        };
        env.players = [this] { return players; };
        env.tapQueue = [this](std::function<void()> work) { tapQueue.push_back(std::move(work)); };
        env.isLocked = [this] { return locked; };
        env.isPlaying = [this] { return playing; };
        env.artwork = [this] { return artwork; };
        // Ignores the image and answers before returning, always with the same palette, so a
        // cover's colours are there as soon as it is processed.
        env.processCover = [this](platform::ImageRef, std::function<void(std::optional<CoverPalette>)> done) {
            ++coversProcessed;
            done(CoverPalette({PaletteColor(0.9, 0.1, 0.1), PaletteColor(0.8, 0.1, 0.2)}, std::nullopt, 0.55));
        };
        // The controller keeps this address, so a test that wants a fresh feed assigns to the
        // member in place.
        env.beatFeed = &feed;
        glow = GlowController::make(features, nullptr, lockStage, env);
    }
    void enable() { features->setEnabled(FeatureCatalog::beatGlow, true); }
    // Runs the tap queue's work and what it posts back, until neither has more.
    void runTaps() {
        // The outer loop is needed because work run on the main loop may queue more tap work. Each
        // piece is taken off the queue before it runs, since it may push onto the same queue. The
        // main loop runs at least once, even with an empty queue.
        do {
            while (!tapQueue.empty()) {
                auto work = std::move(tapQueue.front());
                tapQueue.pop_front();
                work();
            }
            vt.runPending();
        } while (!tapQueue.empty());
    }
    // In this mode the tests light the glow by setting playing alone, with no consent, tap or
    // beat.
    void calm() { glow->update([](GlowSettings& s) { s.mode = GlowMode::calm; }); }
    // Keeps the order of the surfaces. Two lists are equal only if they hold the same window
    // objects, which is how tests tell a kept window from a rebuilt one; the shared pointers also
    // let a dropped window be checked for visibility.
    std::vector<std::shared_ptr<platform::Window>> windows() const {
        std::vector<std::shared_ptr<platform::Window>> out;
        for (auto& s : glow->surfaces()) out.push_back(s.window);
        return out;
    }
};

}  // namespace glow_controller_fixture
