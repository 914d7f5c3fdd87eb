// Power (UPower on a private system bus with python3-dbusmock), brightness (a sysfs folder of our
// own) and Focus (a stand-in for the gsettings monitor) watchers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/System/SystemWatchers.h"
#include "platform/runtime/VirtualTime.h"
#include "support/ChildProcess.h"
#include "support/SystemServiceMock.h"
#include "support/TempDir.h"
#include "support/doubles/FakeBatteryMonitor.h"
#include "support/doubles/FakeNotificationInhibition.h"
#include "support/doubles/FakePowerSources.h"

namespace watchers_test {

using namespace tolvin;

namespace {

// Changes the state behind the power, brightness and focus watchers and checks which changes
// become events. Two clocks are in play: anything that comes over the bus or from a child process
// is awaited on the real main loop, while sampling and relaunch delays follow a VirtualTime that
// moves only when a test advances it. The focus tests therefore wait for the child to end before
// they advance the clock, as the relaunch delay counts from that end. The first state a watcher
// sees is its baseline and raises no event.
bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
    return platform::RunLoop::main().runUntil(condition, seconds);
}

// Gives late messages a fixed time to arrive before a check that nothing more came, where there is
// no condition to wait for.
void settle() { platform::RunLoop::main().runFor(0.3); }

class UPowerWatch : public testsupport::SystemServiceMock {
protected:
    void SetUp() override {
        startService("upower", "org.freedesktop.UPower");
        // A skip or a fatal failure only returns from startService(), so without this check the
        // calls below would go on with a mock that may not be running.
        if (IsSkipped() || HasFatalFailure()) return;
        setDisplay("{'Type': <uint32 2>, 'IsPresent': <true>, 'Percentage': <50.0>, 'State': <uint32 2>}");
        setDaemon("{'OnBattery': <true>}");
    }
    // Only the properties named in the text change. The tests rely on this when they send a new
    // State alone and still expect the earlier percentage. A failed assertion here leaves this
    // helper only, not the calling test.
    void setDisplay(const std::string& properties) {
        ASSERT_EQ(mock->call("/org/freedesktop/UPower/devices/DisplayDevice", "org.freedesktop.DBus.Mock.UpdateProperties",
                             {"org.freedesktop.UPower.Device", properties}),
                  0);
    }
    void setDaemon(const std::string& properties) {
        ASSERT_EQ(mock->call("/org/freedesktop/UPower", "org.freedesktop.DBus.Mock.UpdateProperties",
                             {"org.freedesktop.UPower", properties}),
                  0);
    }
};

}  // namespace

TEST_F(UPowerWatch, ChargingStartsAndStopsAndLevelChangesAloneRaiseNothing) {
    auto battery = platform::BatteryMonitor::upower(bus->address());
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->backendName(), "upower");
    // The first reading arrives over the bus after the monitor is made. It has to be there before
    // the watcher starts, so that it becomes the baseline.
    ASSERT_TRUE(waitFor([&] { return battery->current().has_value(); }));
    EXPECT_DOUBLE_EQ(battery->current()->percentage, 50);
    EXPECT_FALSE(battery->current()->onExternalPower);

    auto watcher = PowerWatcher::make(battery);
    std::vector<ChargingEvent> events;
    watcher->onEvent = [&](const ChargingEvent& e) { events.push_back(e); };
    watcher->start();
    settle();
    EXPECT_TRUE(events.empty());  // the reading at start is the baseline

    // Charging state and adapter state sit on two bus objects, so one plugging-in arrives as two
    // separate changes. The settle() after the first event gives a second one time to show up, and
    // there must be none.
    setDisplay("{'State': <uint32 1>}");  // charging ...
    setDaemon("{'OnBattery': <false>}");   // ... on the adapter
    ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
    settle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], ChargingEvent::pluggedIn(0.5, true));

    // The new level raises nothing now but is kept: the unplugged event below carries 0.55.
    setDisplay("{'Percentage': <55.0>}");
    settle();
    EXPECT_EQ(events.size(), 1u);

    setDisplay("{'State': <uint32 2>}");
    setDaemon("{'OnBattery': <true>}");
    ASSERT_TRUE(waitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1], ChargingEvent::unplugged(0.55));

    // UPower going away leaves no reading and no event.
    mock->stop();
    ASSERT_TRUE(waitFor([&] { return !battery->current().has_value(); }));
    settle();
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(UPowerWatch, WhileUPowerHasNoOwnerTheFallbackAnswers) {
    auto fallback = std::make_shared<platform::FakeBatteryMonitor>();
    // 30 differs from the 50 that the mock serves, so the percentage alone tells which of the two
    // is answering.
    fallback->status = platform::BatteryStatus{true, 30, false, true};
    auto battery = platform::BatteryMonitor::upower(bus->address(), fallback);
    ASSERT_TRUE(battery);
    ASSERT_TRUE(waitFor([&] { return battery->current() && battery->current()->percentage == 50; }));
    int notified = 0;
    auto token = battery->observe([&] { ++notified; });
    mock->stop();
    ASSERT_TRUE(waitFor([&] { return battery->current() && battery->current()->percentage == 30; }));
    fallback->set(platform::BatteryStatus{true, 31, false, false});
    // At least one call for the move to the fallback and one for its change to 31. The exact
    // number is left open, since losing the service may notify more than once.
    EXPECT_GE(notified, 2);
    // The battery monitor observes the fallback through a single registration and has to give it
    // up when destroyed, because the fallback is shared and lives on.
    EXPECT_EQ(fallback->observerCount(), 1u);
    battery.reset();
    EXPECT_EQ(fallback->observerCount(), 0u);
}

TEST(PowerWatcher, RemovesItsSourceWhenItGoesAwayAndIgnoresMachinesWithoutABattery) {
    auto battery = std::make_shared<platform::FakeBatteryMonitor>();
    std::vector<ChargingEvent> events;
    {
        auto watcher = PowerWatcher::make(battery);
        watcher->onEvent = [&](const ChargingEvent& e) { events.push_back(e); };
        watcher->start();
        watcher->start();
        EXPECT_EQ(battery->observerCount(), 1u);
        battery->set(platform::BatteryStatus{true, 80, false, false});  // baseline
        // The gap must not wipe the baseline. The state before it was unplugged, so the plugged-in
        // reading after it still counts as a change; with a wiped baseline it would pass silently.
        battery->set(std::nullopt);                                     // no battery: nothing
        battery->set(platform::BatteryStatus{true, 80, false, true});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], ChargingEvent::pluggedIn(0.8, false));
    }
    // stop() was never called: destroying the watcher is enough to remove its observer.
    EXPECT_EQ(battery->observerCount(), 0u);
    battery->set(platform::BatteryStatus{true, 80, false, false});
    EXPECT_EQ(events.size(), 1u);
}

TEST(BatteryMonitor, FallsBackToTheSysfsPowerSources) {
    auto sources = std::make_shared<platform::FakePowerSources>();
    sources->snapshot = platform::FakePowerSources::mains(0.6);
    auto battery = platform::BatteryMonitor::sysfs(sources);
    auto status = battery->current();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->onExternalPower);
    // The source's fraction 0.6 becomes 60 here: a battery status counts from 0 to 100, while
    // charging events carry a fraction.
    EXPECT_NEAR(status->percentage, 60, 1e-9);
}

// MARK: brightness

namespace {

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next tick reads it.
void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

}  // namespace

TEST(BrightnessMonitor, SamplesTheBacklightFourTimesASecondAndReportsChangesAboveTheThreshold) {
    testsupport::TempDir root;
    writeFile(root / "acpi_video0/max_brightness", "100\n");
    writeFile(root / "acpi_video0/brightness", "10\n");
    writeFile(root / "acpi_video0/type", "firmware\n");
    // The other candidate would read 500 / 1000 = 0.5, so the 0.1 expected below shows that the
    // firmware device was chosen.
    writeFile(root / "intel_backlight/max_brightness", "1000\n");
    writeFile(root / "intel_backlight/brightness", "500\n");
    writeFile(root / "intel_backlight/type", "raw\n");
    auto backlight = platform::Backlight::system(root.path());
    ASSERT_TRUE(backlight);
    EXPECT_DOUBLE_EQ(backlight->level().value_or(-1), 0.1);  // firmware before raw

    platform::VirtualTime vt;
    auto monitor = BrightnessMonitor::make(backlight);
    std::vector<double> reports;
    monitor->onChange = [&](double v) { reports.push_back(v); };
    monitor->start();
    vt.advance(1);
    EXPECT_TRUE(reports.empty());  // the first reading is a baseline

    writeFile(root / "acpi_video0/brightness", "40\n");
    vt.advance(0.25);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(reports[0], 0.4, 1e-6);

    // Small steps are never reported, however far they go: the baseline moves on every tick.
    writeFile(root / "acpi_video0/max_brightness", "1000\n");
    // Both files change between two ticks, so the level stays at 400 / 1000 = 0.4 and nothing is
    // reported. The larger maximum only allows finer steps.
    writeFile(root / "acpi_video0/brightness", "400\n");
    vt.advance(0.25);
    // Thirteen steps of 0.003 take the level from 0.4 to 0.439. Compared with the first value that
    // would be a clear change, but each step is measured against the tick before it.
    for (int v = 403; v <= 439; v += 3) {
        writeFile(root / "acpi_video0/brightness", std::to_string(v) + "\n");
        vt.advance(0.25);
    }
    EXPECT_EQ(reports.size(), 1u);
    // An unreadable value is skipped and leaves the baseline at 0.439. The next reading, 0.444, is
    // 0.005 away and is reported, so the threshold lies between 0.003 and 0.005.
    writeFile(root / "acpi_video0/brightness", "garbage\n");
    vt.advance(0.25);
    writeFile(root / "acpi_video0/brightness", "444\n");
    vt.advance(0.25);
    ASSERT_EQ(reports.size(), 2u);

    monitor->stop();
    writeFile(root / "acpi_video0/brightness", "900\n");
    vt.advance(1);
    EXPECT_EQ(reports.size(), 2u);
    // The level went to 0.9 while the monitor was stopped. Comparing that with the old 0.444 would
    // give a false report.
    monitor->start();  // a new baseline
    vt.advance(1);
    EXPECT_EQ(reports.size(), 2u);
}

TEST(BrightnessMonitor, IsUnavailableWithoutABacklight) {
    testsupport::TempDir root;
    EXPECT_FALSE(platform::Backlight::system(root.path()));
    EXPECT_FALSE(platform::Backlight::system(root / "absent"));
    auto monitor = BrightnessMonitor::make(nullptr);
    EXPECT_FALSE(monitor->isAvailable());
    // Without a backlight start() does nothing, and the monitor does not count as started.
    monitor->start();
    EXPECT_FALSE(monitor->isStarted());
}

// MARK: focus

namespace {

// Supplies child scripts that leave a trace on disk: each run appends a line to a shared file
// before it prints anything. runs() thus counts the scripts that really executed, independently of
// the watcher's own launches().
class FocusChild : public ::testing::Test {
protected:
    // A stand-in for `gsettings monitor`: prints the given lines, then ends.
    std::string script(const std::string& lines) {
        const auto path = dir / ("monitor" + std::to_string(++scripts) + ".sh");
        // The lines land inside a single-quoted printf format. Callers therefore write \\n for a
        // line break, and a quote or percent sign in them would break the script.
        std::ofstream(path) << "#!/bin/sh\necho run >> " << (dir / "runs").string() << "\nprintf '" << lines << "'\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }
    int runs() const {
        // Before the first run the file does not exist, the read fails at once and the count is 0.
        std::ifstream in(dir / "runs");
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    testsupport::TempDir dir;
    int scripts = 0;
};

}  // namespace

TEST_F(FocusChild, MonitorLinesBecomeEventsAndTheChildIsRelaunchedWithAGrowingDelay) {
    platform::VirtualTime vt;
    FocusWatcher::Options options;
    // Banners off means Do Not Disturb is on. The three lines give two events: on, nothing for the
    // repeated "false", then off.
    options.executable = script("show-banners: false\\nshow-banners: false\\nshow-banners: true\\n");
    options.arguments = {};
    auto watcher = FocusWatcher::make(options);
    std::vector<FocusEvent> events;
    watcher->onEvent = [&](const FocusEvent& e) { events.push_back(e); };
    watcher->start();
    // Both conditions are needed, since the end of the child and the delivery of its lines are
    // separate steps. Advancing the clock too early would miss the relaunch timer.
    ASSERT_TRUE(waitFor([&] { return !watcher->hasChild() && events.size() == 2; }));
    EXPECT_EQ(events[0].kind, FocusEvent::Kind::on);
    EXPECT_EQ(events[0].mode.title(), "Do Not Disturb");
    EXPECT_EQ(events[1], FocusEvent::off());
    // Lines were delivered, so the relaunch waits the first delay, 2 s.
    EXPECT_EQ(runs(), 1);
    vt.advance(1.9);
    EXPECT_EQ(watcher->launches(), 1);
    vt.advance(0.1);
    EXPECT_EQ(watcher->launches(), 2);
    // The same lines again: on and off once more, the repeated "false" reporting nothing.
    ASSERT_TRUE(waitFor([&] { return runs() == 2 && !watcher->hasChild(); }));
    settle();
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(FocusChild, RelaunchDelaysDoubleUpToAMinuteAndStopCancelsTheWait) {
    platform::VirtualTime vt;
    FocusWatcher::Options options;
    // A line that is not about the setting does not reset the delay, so the waits keep growing.
    options.executable = script("other line\\n");
    options.arguments = {};
    auto watcher = FocusWatcher::make(options);
    watcher->start();
    const double expected[] = {2, 4, 8, 16, 32, 60, 60};
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(waitFor([&] { return !watcher->hasChild() && runs() == i + 1; })) << i;
        // While one wait is running, restartDelay() already gives the next one: during the first
        // wait of 2 s it reads 4, and during the wait of 32 s it reads 60, not 64.
        EXPECT_EQ(watcher->restartDelay(), std::min(2 * expected[i], 60.0)) << i;
        vt.advance(expected[i] - 0.01);
        EXPECT_FALSE(watcher->hasChild());
        vt.advance(0.01);
        // The first launch plus one for each finished wait: after the first pass, with i = 0, that
        // makes 2.
        EXPECT_EQ(watcher->launches(), i + 2) << i;
    }
    ASSERT_TRUE(waitFor([&] { return !watcher->hasChild(); }));
    watcher->stop();
    // Twice the longest delay, so a relaunch timer that survived stop() would fire here.
    vt.advance(120);
    EXPECT_EQ(watcher->launches(), 8);
    EXPECT_TRUE(watcher->isAvailable());
}

TEST(FocusWatcher, WithoutTheToolOrAServerPropertyItIsUnavailable) {
    platform::VirtualTime vt;
    FocusWatcher::Options options;
    options.executable = "/nonexistent/gsettings";
    auto inhibition = std::make_shared<platform::FakeNotificationInhibition>();
    options.inhibition = inhibition;
    auto watcher = FocusWatcher::make(options);
    std::vector<FocusEvent> events;
    watcher->onEvent = [&](const FocusEvent& e) { events.push_back(e); };
    watcher->start();
    EXPECT_FALSE(watcher->isAvailable());
    // A launch that fails is retried like a child that ended: the first wait is 2 s and the one
    // after it 4 s.
    EXPECT_EQ(watcher->restartDelay(), 4);

    inhibition->set(false);  // the server's first answer: the starting state, no event
    EXPECT_TRUE(watcher->isAvailable());
    EXPECT_TRUE(events.empty());
    inhibition->set(true);
    inhibition->set(false);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, FocusEvent::Kind::on);
    EXPECT_EQ(events[1], FocusEvent::off());
    watcher.reset();
    inhibition->set(true);  // the watcher's handler went with it
}

// A desktop without GNOME's notification settings: the real gsettings, with no schemas where it
// looks, exits at once. The watcher stops relaunching it and is unavailable unless the
// notification server answers; a later start looks again.
TEST_F(FocusChild, ADesktopWithoutTheSettingMakesTheWatcherUnavailableInsteadOfRelaunching) {
    if (!std::filesystem::exists(platform::gsettingsPath)) GTEST_SKIP() << "gsettings is not installed";
    platform::VirtualTime vt;
    std::filesystem::create_directory(dir / "no-schemas");
    FocusWatcher::Options options;
    // GLib looks for schemas in both places, so a GSETTINGS_SCHEMA_DIR from the surrounding
    // environment could bring the setting back.
    options.environment = {{"XDG_DATA_DIRS", (dir / "no-schemas").string()}, {"GSETTINGS_SCHEMA_DIR", std::nullopt}};
    auto inhibition = std::make_shared<platform::FakeNotificationInhibition>();
    options.inhibition = inhibition;
    auto watcher = FocusWatcher::make(options);
    watcher->start();
    ASSERT_TRUE(waitFor([&] { return !watcher->hasChild(); }));
    EXPECT_FALSE(watcher->isAvailable());
    // Ten times the longest delay, so a pending relaunch could not go unnoticed.
    vt.advance(600);
    EXPECT_EQ(watcher->launches(), 1);
    EXPECT_FALSE(watcher->hasChild());

    inhibition->set(false);  // the server answers: Do Not Disturb can still be followed
    EXPECT_TRUE(watcher->isAvailable());
    // Availability follows the server both ways: once its answer is withdrawn, nothing is left to
    // follow.
    inhibition->set(std::nullopt);
    EXPECT_FALSE(watcher->isAvailable());

    watcher->stop();
    watcher->start();
    ASSERT_TRUE(waitFor([&] { return !watcher->hasChild(); }));
    EXPECT_EQ(watcher->launches(), 2);
    EXPECT_FALSE(watcher->isAvailable());
}

// Only gsettings' own words for a missing schema or key, with its exit status 1, stop the
// relaunches; any other end of the monitor is waited out as before.
TEST_F(FocusChild, OnlyAMissingSchemaOrKeyStopsTheRelaunches) {
    platform::VirtualTime vt;
    struct Case {
        const char* said;
        int status;
        bool missing;
    };
    // The script's printf expands the octal escapes, and other rows have a question mark in the
    // same place, so recognising the message must not depend on the quotes. The same message with
    // status 2 does not count as missing: text and status have to agree.
    const Case cases[] = {
        {"No such schema \\342\\200\\234org.gnome.desktop.notifications\\342\\200\\235", 1, true},
        {"No such schema ?org.gnome.desktop.notifications?", 1, true},
        {"No schemas installed", 1, true},
        {"No such key ?show-banners?", 1, true},
        {"No such schema ?org.gnome.desktop.notifications?", 2, false},
        {"error: could not connect: Connection refused", 1, false},
        {"", 1, false},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        const auto path = dir / ("ends" + std::to_string(++scripts) + ".sh");
        // The message goes to standard error here, while script() prints its lines to standard
        // output.
        std::ofstream(path) << "#!/bin/sh\nprintf '" << c.said << "\\n' >&2\nexit " << c.status << "\n";
        ::chmod(path.c_str(), 0755);
        FocusWatcher::Options options;
        options.executable = path.string();
        options.arguments = {};
        auto watcher = FocusWatcher::make(options);
        watcher->start();
        ASSERT_TRUE(waitFor([&] { return !watcher->hasChild(); })) << c.said;
        EXPECT_EQ(watcher->isAvailable(), !c.missing) << c.said << " / " << c.status;
        // Just long enough for one relaunch: two launches if the watcher is still trying, one if
        // it gave up.
        vt.advance(FocusWatcher::firstRestartDelay);
        EXPECT_EQ(watcher->launches(), c.missing ? 1 : 2) << c.said << " / " << c.status;
        watcher->stop();
    }
}

}  // namespace watchers_test
