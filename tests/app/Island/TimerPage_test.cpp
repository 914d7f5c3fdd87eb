// The timer page in a panel of the headless window server at scale 2, on the virtual clock, over
// a started timer service whose sounds and volume control are stand-ins.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Island/TimerPage.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/TempDir.h"

namespace timerpage_test {

using namespace tolvin;
using namespace platform::ui;
using platform::Color;
using platform::Point;
using platform::Rect;

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/timer";

// Counts the ticks so a test can check that the wheels tick once for each row they move. The alarm
// calls do nothing, so a ringing timer stays silent.
class CountingSounds final : public ToolSoundOutput {
public:
    void playTick() override { ++ticks; }
    void startAlarm() override {}
    void stopAlarm() override {}
    int ticks = 0;
};

// Answers at once and reports no levels, so the service never waits for a player and has no music
// to turn down.
class SilentVolume final : public PlayerVolumeControl {
public:
    void levels(std::vector<PlayerApp>, std::function<void(PlayerLevels)> done) override { done({}); }
    void set(PlayerLevels, std::function<void()> done) override {
        if (done) done();
    }
    void setNow(const PlayerLevels&) override {}
};


// Shows the page in one window, over a real timer service, once small and once large. Tests change
// the timer through the service or by clicking and scrolling, move the virtual clock, lay out
// again, and then look elements up by identifier or text. Without the new layout they would still
// see the old elements.
class TimerPageView : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(kOut);
        large = GetParam();
        panel = large ? Rect{400, 500, 640, 230} : Rect{400, 600, 460, 110};
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Built-in", 60, std::nullopt, 2));
        platform::WindowServer::install(server);
        // Each test gets a fresh store, and some rely on it: they expect the wheels to begin at
        // five minutes.
        timer = TimerService::make(platform::UserDefaults::ephemeral("timer.page.test"));
        timer->sounds = sounds;
        timer->volume = std::make_shared<SilentVolume>();
        timer->start();
        window = server->makeWindow(panel, {platform::StyleMask::borderless, true, "Timer"});
        window->setContentHost(std::make_shared<ViewHost>(
            [this] { return TimerPage(timer, large).padding(12).background(Color(0, 0, 0, 1)); }));
        window->orderFront();
        server->activate();
        host().layout();
    }
    // The window goes while its server is still installed. Clearing the shared server afterwards
    // keeps it from reaching the next test.
    void TearDown() override {
        window.reset();
        platform::WindowServer::install(nullptr);
    }
    ViewHost& host() { return *window->contentHost(); }
    // The view counts y down from the panel's top, the screen counts it up from the bottom. In the
    // large panel, whose top is at 500 + 230 = 730, the view's point (10, 20) becomes (410, 710).
    Point global(Point p) const { return {panel.minX() + p.x, panel.maxY() - p.y}; }
    Point centreOf(const ElementInfo& e) const { return {e.frame.midX(), e.frame.midY()}; }
    // A running countdown loses a full second here, which the expected times below take into
    // account.
    void settle() {
        vt.advance(1.0);
        host().layout();
    }
    // The picture has two pixels to a point, so the large panel's 640 points give 1280 pixels and
    // the small one's 460 give 920. The size in the file name keeps the two runs from overwriting
    // each other.
    void savePNG(const std::string& name) {
        server->displayAll();
        auto shot = server->captureWindow(*window);
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->width(), int(panel.width() * 2));
        EXPECT_TRUE(platform::writeSnapshotPNG(*shot, kOut + "/" + name + (large ? "-large.png" : "-small.png")));
    }
    TimerDuration wheels() { return timer->machine.get().state.wheels; }

    bool large = false;
    Rect panel;
    // Declared ahead of the server, service and window so that the virtual clock exists before
    // them and is destroyed after them.
    platform::VirtualTime vt;
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<CountingSounds> sounds = std::make_shared<CountingSounds>();
    std::shared_ptr<TimerService> timer;
    std::shared_ptr<platform::Window> window;
};

TEST_P(TimerPageView, WheelsAtZeroDisableStartButKeepThePresets) {
    timer->setWheels(TimerDuration(0.0));
    settle();
    auto start = host().find("timer.button.play.fill");
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->isEnabled);
    // A click on the disabled button must be ignored, so the timer stays idle.
    host().click(centreOf(*start));
    EXPECT_TRUE(timer->machine.get().isIdle());
    for (const char* unit : {"h", "m", "s"}) EXPECT_TRUE(host().find(std::string("timer.wheel.") + unit)) << unit;
    savePNG("wheels-zero");
    // The number in a preset's identifier is in minutes: 5 sets the wheels to 300 seconds.
    auto preset = host().find("timer.preset.5");
    ASSERT_TRUE(preset);
    host().click(centreOf(*preset));
    EXPECT_EQ(wheels(), TimerDuration(300.0));
    settle();
    EXPECT_TRUE(host().find("timer.button.play.fill")->isEnabled);
}

// The arc moves between the seconds as often as its end moves a pixel: a one-minute countdown
// redraws it within half a second, an hour-long one only at the next second, a paused one never.
TEST_P(TimerPageView, TheArcMovesAsOftenAsItsEndMovesAPixel) {
    struct Case {
        const char* name;
        double seconds;
        bool pause;
        bool redrawnWithinHalfASecond;
    };
    for (const Case& c : {Case{"one minute", 60, false, true}, Case{"one hour", 3600, false, false},
                          Case{"paused", 60, true, false}}) {
        SCOPED_TRACE(c.name);
        // Ends the previous case's countdown, so each case starts from an idle timer.
        timer->send(TimerEvent::cancel());
        timer->setWheels(TimerDuration(c.seconds));
        timer->send(TimerEvent::start());
        if (c.pause) timer->send(TimerEvent::pause());
        // Uses up the first second and the redraws that starting or pausing causes. The half
        // second measured next lies between two whole seconds, where only the arc could ask for a
        // layout.
        settle();
        const auto layouts = host().layoutCount();
        vt.advance(0.5);
        host().layout();
        EXPECT_EQ(host().layoutCount() > layouts, c.redrawnWithinHalfASecond);
        // Even the fast arc is redrawn at chosen moments, not by asking for every frame.
        EXPECT_FALSE(host().isRequestingFrames());
    }
}

TEST_P(TimerPageView, CountdownRunningAndPaused) {
    timer->setWheels(TimerDuration(3725.0));
    timer->send(TimerEvent::start());
    settle();  // one second gone: 1:02:04 left; ceiling shows 1:02:04
    // Adds one second, not one minute: 3724 + 1 = 3725 seconds, shown as 1:02:05.
    timer->send(TimerEvent::add(1));
    host().layout();
    ASSERT_TRUE(host().findText("1:02:05"));
    EXPECT_EQ(host().find("timer.countdown")->label, "1 hour 2 minutes 5 seconds left");
    ASSERT_TRUE(host().find("timer.button.pause.fill"));
    savePNG("countdown-running");
    timer->send(TimerEvent::pause());
    // A second passes while paused, yet the label below still has 5 seconds, so the countdown
    // really stands still.
    settle();
    EXPECT_TRUE(host().findText("Paused"));
    EXPECT_EQ(host().find("timer.countdown")->label, "1 hour 2 minutes 5 seconds left, paused");
    ASSERT_TRUE(host().find("timer.button.play.fill"));
    savePNG("countdown-paused");
    // Each button sends its event.
    host().click(centreOf(*host().find("timer.button.play.fill")));
    EXPECT_TRUE(timer->machine.get().isRunning());
    host().layout();
    host().click(centreOf(*host().find("timer.button.xmark")));
    EXPECT_TRUE(timer->machine.get().isIdle());
}

TEST_P(TimerPageView, TheEndIsAShortTimeInTheUsersLocale) {
    struct Row {
        const char* locale;
        const char* zone;
        const char* text;  // the countdown started at 2026-01-01 00:00:00 UTC ends 1 h 2 min 5 s later
    };
    // The end is 01:02:05 UTC, shown without seconds. Berlin is an hour ahead (02:02), New York
    // five hours behind (20:02 the evening before) and Tokyo nine ahead (10:02). The English text
    // has a narrow no-break space before PM.
    const Row rows[] = {
        {"de_DE.UTF-8", "Europe/Berlin", "Ends 02:02"},
        {"en_US.UTF-8", "America/New_York", "Ends 8:02\u202fPM"},
        {"ja_JP.UTF-8", "Asia/Tokyo", "Ends 10:02"},
    };
    // The expected texts hold only for this start. The clock is not advanced in the loop, so each
    // row starts at the same instant.
    ASSERT_EQ(vt.date(), platform::Date{platform::VirtualClock::defaultStartDate});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.locale);
        // Set before the layout, since the time is put into words when the page is built.
        testsupport::ScopedEnv all("LC_ALL", r.locale), zone("TZ", r.zone);
        timer->setWheels(TimerDuration(3725.0));
        timer->send(TimerEvent::start());
        host().layout();
        EXPECT_TRUE(host().findText(r.text));
        timer->send(TimerEvent::cancel());
    }
}

// 3600 - 0.8 leaves 3599.2 seconds, which rounds up to 3600. Rounding down would show 59:59 as
// soon as the countdown began.
TEST_P(TimerPageView, SecondsRoundUp) {
    timer->setWheels(TimerDuration(3600.0));
    timer->send(TimerEvent::start());
    vt.advance(0.8);  // 59:59.2 left
    host().layout();
    EXPECT_TRUE(host().findText("1:00:00"));
}

TEST_P(TimerPageView, RingingFaceWithBothHints) {
    timer->setWheels(TimerDuration(1.0));
    timer->send(TimerEvent::start());
    vt.advance(1.1);
    host().layout();
    ASSERT_TRUE(timer->machine.get().isRinging());
    ASSERT_TRUE(host().findText("Time's up"));
    EXPECT_EQ(host().find("timer.ringing.hint")->label, "Stop the alarm, or add a minute");
    EXPECT_EQ(host().find("timer.ringing")->label, "Timer finished");
    savePNG("ringing");
    // Set by hand, because the silent volume control reports no levels and so nothing would be
    // lowered here.
    timer->musicLowered.set(true);
    host().layout();
    EXPECT_EQ(host().find("timer.ringing.hint")->label, "Music is turned down until you stop the alarm");
    savePNG("ringing-lowered");
    // Adding time to a ringing timer sets it running again instead of returning it to idle.
    host().click(centreOf(*host().find("timer.button.plus")));
    EXPECT_TRUE(timer->machine.get().isRunning());
}

TEST_P(TimerPageView, WheelsPickWhatTheyScrollTo) {
    ASSERT_EQ(wheels(), TimerDuration(300.0));
    auto minutes = host().find("timer.wheel.m");
    ASSERT_TRUE(minutes);
    const Point at = {minutes->frame.midX() - 4, minutes->frame.midY()};
    for (int i = 0; i < 3; ++i) {
        host().scrollWheel(at, 0, 5);  // a small turn still moves a whole row
        host().layout();
    }
    EXPECT_EQ(wheels(), TimerDuration(480.0));  // 05 -> 06 -> 07 -> 08
    // One tick for each row passed, not for each unit of scrolling.
    EXPECT_EQ(sounds->ticks, 3);
    // A mouse wheel's notch, through the window, moves one row whatever the rows' height.
    server->movePointer(global(at));
    for (int i = 0; i < 2; ++i) {
        // The server's sign is the reverse of the host's: -1 here raises the value, as +5 did
        // above.
        server->scroll(0, -1);
        host().layout();
    }
    EXPECT_EQ(wheels(), TimerDuration(600.0));  // 08 -> 09 -> 10
    EXPECT_EQ(sounds->ticks, 5);
    // A preset replaces all three wheels.
    timer->setWheels(TimerDuration(4230.0));
    host().layout();
    // The wheels stood at 1:10:30. Exactly 1500 seconds afterwards means that no hour or second
    // was left over.
    host().click(centreOf(*host().find("timer.preset.25")));
    EXPECT_EQ(wheels(), TimerDuration(1500.0));
    // The wheels stop at their ends.
    timer->setWheels(TimerDuration(23 * 3600.0));
    host().layout();
    // At the end of a wheel the action still reports success, but the value stays put: 23 does not
    // wrap round to 0.
    EXPECT_TRUE(host().performAccessibilityAction("timer.wheel.h", AccessibilityAction::increment));
    EXPECT_EQ(wheels().hours, 23);
    EXPECT_TRUE(host().performAccessibilityAction("timer.wheel.s", AccessibilityAction::decrement));
    EXPECT_EQ(wheels().seconds, 0);
    // The minutes wheel is not at an end, so it still moves while the other two are held at their
    // limits.
    EXPECT_TRUE(host().performAccessibilityAction("timer.wheel.m", AccessibilityAction::increment));
    EXPECT_EQ(wheels(), TimerDuration(23 * 3600.0 + 60));
}

TEST_P(TimerPageView, WheelsShowTheRowsAroundTheirValueAndBuildNoOthers) {
    ASSERT_EQ(wheels(), TimerDuration(300.0));
    EXPECT_TRUE(host().findText("04"));
    EXPECT_TRUE(host().findText("06"));
    // These rows exist on the wheels but lie far from 0, 5 and 0, so the page must not have built
    // them.
    for (const char* far : {"12", "23", "40", "59"}) EXPECT_FALSE(host().findText(far)) << far;
    // Far along every wheel: the rows come into view with the wheels, the first ones go.
    timer->setWheels(TimerDuration(23 * 3600.0 + 40 * 60 + 59));
    host().layout();
    // The wheels now stand at 23, 40 and 59. Hours and seconds are at their last row and have a
    // neighbour on one side only (22 and 58), while minutes have both 39 and 41.
    for (const char* near : {"22", "23", "39", "40", "41", "58", "59"}) EXPECT_TRUE(host().findText(near)) << near;
    for (const char* gone : {"04", "06", "12"}) EXPECT_FALSE(host().findText(gone)) << gone;
    savePNG("wheels-far");
}

// Runs every test above once with false and once with true, and ends its name in "small" or
// "large" to match.
INSTANTIATE_TEST_SUITE_P(Sizes, TimerPageView, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "large" : "small"; });

}  // namespace timerpage_test
