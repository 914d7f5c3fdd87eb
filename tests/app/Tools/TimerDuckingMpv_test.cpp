// The alarm lowering a real player: mpv with its MPRIS plugin on a private session bus, playing
// as the local player, its volume read and written by the service's own volume scripts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "app/Tools/TimerService.h"
#include "platform/mpris/Bus.h"
#include "platform/mpris/MprisScriptEngine.h"
#include "platform/runtime/VirtualTime.h"
#include "support/ChildProcess.h"
#include "support/PipedChild.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

namespace tolvin::timer_ducking_mpv_test {

using namespace std::chrono_literals;

constexpr const char* mprisPlugin = "/usr/lib/mpv-mpris/mpris.so";
constexpr const char* mpvName = "org.mpris.MediaPlayer2.mpv";

class QuietSounds final : public ToolSoundOutput {
public:
    void playTick() override {}
    void startAlarm() override {}
    void stopAlarm() override {}
};

// A property of mpv's player object as it answers on the bus.
std::optional<double> mpvVolume(const std::string& address) {
    auto bus = platform::mpris::openBus(address);
    if (!bus) return std::nullopt;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    double value = 0;
    const int r = sd_bus_get_property_trivial(bus.get(), mpvName, "/org/mpris/MediaPlayer2",
                                              "org.mpris.MediaPlayer2.Player", "Volume", &error, 'd', &value);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return value;
}

// Runs the main loop (where the volume scripts' answers come back) until `done`, which may read
// the player: its changes do not come through this loop, so `done` is asked every 20 ms too.
bool pumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until)
        if (platform::RunLoop::main().runUntil(done, 0.02)) return true;
    return done();
}

class TimerDuckingMpv : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::onPath("mpv") || !testsupport::onPath("sox") || !std::filesystem::exists(mprisPlugin))
            GTEST_SKIP() << "mpv, mpv-mpris and sox are needed";
        ASSERT_TRUE(bus.ok());
        const auto song = dir.path() / "song.flac";
        const auto env = testsupport::environmentWith({"HOME=" + dir.path().string()});
        ASSERT_EQ(testsupport::runChild({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", song.string(), "synth", "5",
                                         "sine", "440"},
                                        env),
                  0);
        // No configuration, no sound, no window; the song repeats for the whole test.
        mpv = testsupport::spawnChild({"mpv", "--no-config", "--script=" + std::string(mprisPlugin), "--ao=null",
                                       "--vo=null", "--no-video", "--loop-file=inf", "--no-terminal", "--volume=80",
                                       song.string()},
                                      env, {(dir.path() / "mpv.log").string(), false, true});
        ASSERT_GT(mpv, 0);
        // mpv takes its bus name once its plugin has loaded; nothing tells this process when.
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (!mpvVolume(bus.address()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(mpvVolume(bus.address())) << "mpv did not come onto the bus";
        ASSERT_NEAR(*mpvVolume(bus.address()), 0.8, 1e-9);

        timer = TimerService::make(defaults);
        timer->sounds = std::make_shared<QuietSounds>();
        auto engine = std::make_shared<platform::MprisScriptEngine>();
        timer->volume = std::make_shared<ScriptPlayerVolume>(std::make_shared<AppleScriptRunner>(engine));
        timer->playingApps = [] { return std::vector<PlayerApp>{PlayerApp::music}; };
        timer->start();
    }
    void TearDown() override {
        timer.reset();
        if (mpv > 0) testsupport::endChild(mpv);
    }
    // Ends a one-second countdown on the virtual clock.
    void ring() {
        timer->setWheels(TimerDuration(1.0));
        timer->send(TimerEvent::start());
        vt.advance(1.1);
        ASSERT_TRUE(timer->machine.get().isRinging());
    }
    bool atVolume(double v) const {
        auto now = mpvVolume(bus.address());
        return now && std::fabs(*now - v) < 1e-6;
    }
    AlarmDucking storedDucking() const { return AlarmDucking::decode(defaults->data(TimerService::duckingKey)); }

    testsupport::TempDir dir;
    testsupport::PrivateSessionBus bus;
    pid_t mpv = -1;
    platform::VirtualTime vt;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("timer.mpv.test");
    std::shared_ptr<TimerService> timer;
};

TEST_F(TimerDuckingMpv, ARingLowersMpvToAQuarterAndTheStopGivesItBack) {
    ring();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pumpUntil([&] { return timer->musicLowered.get(); }));
    // The level is written after it was read: wait for the player to say so.
    ASSERT_TRUE(pumpUntil([&] { return atVolume(0.2); })) << mpvVolume(bus.address()).value_or(-1);
    EXPECT_EQ(storedDucking().saved, (PlayerLevels{{std::string(bundleIdentifier(PlayerApp::music)), 80}}));

    timer->send(TimerEvent::dismiss());
    EXPECT_FALSE(timer->musicLowered.get());
    ASSERT_TRUE(pumpUntil([&] { return atVolume(0.8); })) << mpvVolume(bus.address()).value_or(-1);
    EXPECT_FALSE(storedDucking().isDucked());
}

TEST_F(TimerDuckingMpv, QuittingWhileRingingGivesTheLevelBackBeforeReturning) {
    ring();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pumpUntil([&] { return atVolume(0.2); }));
    timer->stop();  // no loop runs after this
    EXPECT_TRUE(atVolume(0.8)) << mpvVolume(bus.address()).value_or(-1);
}

}  // namespace tolvin::timer_ducking_mpv_test
