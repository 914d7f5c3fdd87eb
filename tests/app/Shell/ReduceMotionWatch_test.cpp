/*
 * Checks where the reduced-motion state comes from and where it goes, using a mock settings portal
 * on a private session bus. A watcher starts from the stored preference, gives way to the portal's
 * enable-animations value, and asks a fallback reader when no portal is there; a reader without an
 * answer leaves the preference in charge. The result reaches a process-wide switch, the view hosts
 * and, where one is passed in, a lyrics look store. The desktop's value says animations are on, so
 * it is the opposite of reduced motion. Answers arrive through the main run loop, so the tests
 * pump it before checking a change.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/Shell/ReduceMotionWatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/ViewHost.h"
#include "platform/ui/View.h"
#include "support/ChildProcess.h"
#include "support/DbusMock.h"
#include "support/PrivateSessionBus.h"

namespace desktopmotion_test {

using namespace tolvin;

namespace {

const std::string kPortalTemplate = std::string(VANTOR_SOURCE_DIR) + "/tests/app/Shell/fixtures/portal_settings.py";

bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    return platform::RunLoop::main().runUntil(done, seconds);
}

// Leaves the process-wide switch as it found it.
struct MotionFixture : ::testing::Test {
    // Runs after the test body has returned, so watchers held in its locals are released before
    // the switch is set back.
    void TearDown() override { platform::ui::setSystemReducesMotion(false); }
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("test.motion");
};

using ReduceMotionWatchTest = MotionFixture;

}  // namespace

TEST_F(ReduceMotionWatchTest, ThePortalsSettingAndItsChangesReachTheViewLayer) {
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    testsupport::DbusMock portal(bus.address(), kPortalTemplate, "org.freedesktop.portal.Desktop");
    ASSERT_TRUE(portal.ok());
    defaults->set(ReduceMotionWatch::preferenceKey, platform::PlistValue(true));  // the desktop wins over it

    int fallbacks = 0;
    // This reader says animations are off, and the stored preference also asks for less motion.
    // Only the portal's answer can therefore lead to the full motion expected below.
    auto motion = ReduceMotionWatch::make({.defaults = defaults, .busAddress = bus.address(), .fallbackRead = [&] {
                                           ++fallbacks;
                                           return std::optional<bool>(false);
                                       }});
    motion->start();
    EXPECT_TRUE(platform::ui::systemReducesMotion());  // the preference until the desktop answers
    ASSERT_TRUE(waitFor([&] { return motion->desktopEnablesAnimations().has_value(); }));
    EXPECT_EQ(motion->desktopEnablesAnimations(), true);
    EXPECT_FALSE(platform::ui::systemReducesMotion());
    EXPECT_EQ(fallbacks, 0);

    // A host made now starts without reduced motion and follows the desktop when it changes.
    platform::ui::ViewHost host(platform::ui::ColorView(platform::Color::black()), {10, 10});
    EXPECT_FALSE(host.environment().reduceMotion);
    // Changes the value inside the mock, which then signals it as a portal would. The 0 means the
    // call itself worked, not that the watcher has heard the change yet.
    EXPECT_EQ(portal.call("/org/freedesktop/portal/desktop", "dev.vantor.Test.SetEnableAnimations", {"false"}), 0);
    ASSERT_TRUE(waitFor([&] { return motion->reducesMotion(); }));
    EXPECT_TRUE(platform::ui::systemReducesMotion());
    EXPECT_TRUE(host.environment().reduceMotion);

    // The same signal from anyone but the portal is not the desktop speaking.
    testsupport::runChild({"gdbus", "emit", "--address", bus.address(), "--object-path", "/org/freedesktop/portal/desktop",
                           "--signal", "org.freedesktop.portal.Settings.SettingChanged", "org.gnome.desktop.interface",
                           "enable-animations", "<<true>>"},
                          {"PATH=/usr/bin:/bin"}, testsupport::ChildOutput{}, std::chrono::seconds(10));
    // The condition is never true, so this just runs the loop for 0.3 seconds and the result is
    // ignored. Something that must not happen offers no event to wait for.
    waitFor([] { return false; }, 0.3);
    // The foreign signal carried true. Had it been accepted, the desktop value would now be true
    // and reduced motion would be off.
    EXPECT_TRUE(motion->reducesMotion());
    EXPECT_EQ(motion->desktopEnablesAnimations(), false);

    // The same value from the portal itself does count, which shows the watcher was still
    // listening when it ignored the other sender.
    EXPECT_EQ(portal.call("/org/freedesktop/portal/desktop", "dev.vantor.Test.SetEnableAnimations", {"true"}), 0);
    ASSERT_TRUE(waitFor([&] { return !motion->reducesMotion(); }));
    EXPECT_FALSE(host.environment().reduceMotion);
}

TEST_F(ReduceMotionWatchTest, APortalThatComesBackIsReadAndFollowedAgain) {
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    // Held by pointer so the test can end this portal halfway through, while the bus and the
    // watcher live on.
    auto first = std::make_unique<testsupport::DbusMock>(bus.address(), kPortalTemplate, "org.freedesktop.portal.Desktop");
    ASSERT_TRUE(first->ok());
    bool fellBack = false;
    auto motion = ReduceMotionWatch::make({.defaults = defaults, .busAddress = bus.address(), .fallbackRead = [&] {
                                           fellBack = true;
                                           return std::optional<bool>();
                                       }});
    motion->start();
    ASSERT_TRUE(waitFor([&] { return motion->desktopEnablesAnimations().has_value(); }));
    // Moves away from the mock's starting value on purpose. The second portal starts with
    // animations on, so reading it must visibly flip the state; with equal values a missed read
    // would go unnoticed.
    EXPECT_EQ(first->call("/org/freedesktop/portal/desktop", "dev.vantor.Test.SetEnableAnimations", {"false"}), 0);
    ASSERT_TRUE(waitFor([&] { return motion->reducesMotion(); }));

    // The portal goes: what it last said stands, and nothing else is asked.
    first.reset();
    // A new one starts (animations on): it is read at once, and its changes are followed.
    testsupport::DbusMock second(bus.address(), kPortalTemplate, "org.freedesktop.portal.Desktop");
    ASSERT_TRUE(second.ok());
    // No change was requested from the second portal yet, so this flip can only come from the
    // watcher reading it on its own.
    ASSERT_TRUE(waitFor([&] { return !motion->reducesMotion(); }));
    EXPECT_EQ(second.call("/org/freedesktop/portal/desktop", "dev.vantor.Test.SetEnableAnimations", {"false"}), 0);
    ASSERT_TRUE(waitFor([&] { return motion->reducesMotion(); }));
    // Covers the whole test, including the gap between the two portals: losing a portal that has
    // already answered must not bring in the reader.
    EXPECT_FALSE(fellBack);
}

TEST_F(ReduceMotionWatchTest, WithoutAPortalTheReaderThenThePreferenceDecide) {
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    // One row per outcome. The two inputs have opposite senses: desktop true means animations are
    // on, preference true means less motion. In the second row both are true and the desktop wins,
    // so motion is not reduced.
    struct Case {
        std::optional<bool> desktop;  // what the fallback reader finds
        bool preference;
        bool reduces;
    } cases[] = {
        {false, false, true},
        {true, true, false},
        {std::nullopt, true, true},
        {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        // Prints -1 for a reader without an answer, to tell it from 0 and 1 in a failure message.
        SCOPED_TRACE(::testing::Message() << "desktop " << (c.desktop ? int(*c.desktop) : -1) << " preference " << c.preference);
        auto d = platform::UserDefaults::ephemeral("test.motion.case");
        d->set(ReduceMotionWatch::preferenceKey, platform::PlistValue(c.preference));
        // Declared before the watcher, whose reader refers to it, so it is still there when the
        // watcher is released at the end of each round.
        bool read = false;
        auto motion = ReduceMotionWatch::make({.defaults = d, .busAddress = bus.address(), .fallbackRead = [&, c] {
                                               read = true;
                                               return c.desktop;
                                           }});
        motion->start();
        // The flag is set inside the reader before it returns, so at this point the answer may not
        // have been applied yet.
        ASSERT_TRUE(waitFor([&] { return read; }));
        waitFor([] { return false; }, 0.1);  // the answer comes back through the main loop
        // Compares optionals, so the last two rows require that there is still no desktop value,
        // rather than a false one.
        EXPECT_EQ(motion->desktopEnablesAnimations(), c.desktop);
        EXPECT_EQ(motion->reducesMotion(), c.reduces);
        EXPECT_EQ(platform::ui::systemReducesMotion(), c.reduces);
    }

    // With no desktop answer the preference is followed while running.
    auto motion = ReduceMotionWatch::make({.defaults = defaults, .busAddress = "unix:path=/nonexistent/bus",
                                       .fallbackRead = [] { return std::optional<bool>(); }});
    motion->start();
    // Nothing has been stored in these defaults yet, so the starting state is full motion and the
    // change below is visible.
    EXPECT_FALSE(motion->reducesMotion());
    defaults->set(ReduceMotionWatch::preferenceKey, platform::PlistValue(true));
    EXPECT_TRUE(waitFor([&] { return motion->reducesMotion(); }, 2));
    EXPECT_TRUE(platform::ui::systemReducesMotion());
}

TEST_F(ReduceMotionWatchTest, TheLyricsLookHearsTheDesktopFromThePortalAndTheReader) {
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    testsupport::DbusMock portal(bus.address(), kPortalTemplate, "org.freedesktop.portal.Desktop");
    ASSERT_TRUE(portal.ok());
    // Our own lyrics preference asks for less motion; the desktop's answer replaces it.
    auto lookDefaults = platform::UserDefaults::ephemeral("test.motion.look");
    lookDefaults->set(LyricsLookStore::reduceMotionKey, platform::PlistValue(true));
    LyricsLookStore look(lookDefaults);
    ASSERT_FALSE(look.look().motion);

    // The watcher gets a plain pointer to the store. The store is declared first and so outlives
    // the watcher.
    auto motion = ReduceMotionWatch::make({.defaults = defaults, .busAddress = bus.address(),
                                       .fallbackRead = [] { return std::optional<bool>(); }, .lyricsLook = &look});
    motion->start();
    ASSERT_TRUE(waitFor([&] { return look.look().motion; })) << "the desktop's animations never reached the look";
    // Taken before the change so the two can be compared. The later check asks only for a higher
    // number, not for exactly one step.
    const int generation = look.accessibilityGeneration.peek();
    EXPECT_EQ(portal.call("/org/freedesktop/portal/desktop", "dev.vantor.Test.SetEnableAnimations", {"false"}), 0);
    ASSERT_TRUE(waitFor([&] { return !look.look().motion; }));
    EXPECT_GT(look.accessibilityGeneration.peek(), generation);
    EXPECT_TRUE(look.system().reduceMotion);

    // Without a portal, the reader's answer reaches it too.
    LyricsLookStore second(platform::UserDefaults::ephemeral("test.motion.look2"));
    // With no preference stored this store starts with motion on, so a later loss of motion has to
    // come from the reader's false.
    ASSERT_TRUE(second.look().motion);
    bool read = false;
    auto reader = ReduceMotionWatch::make({.defaults = defaults, .busAddress = "unix:path=/nonexistent/bus",
                                       .fallbackRead = [&] {
                                           read = true;
                                           return std::optional<bool>(false);
                                       },
                                       .lyricsLook = &second});
    // The first watcher is still running, but it was given the other store and cannot be what
    // changes this one.
    reader->start();
    EXPECT_TRUE(waitFor([&] { return !second.look().motion; }));
    EXPECT_TRUE(read);
}

}  // namespace desktopmotion_test
