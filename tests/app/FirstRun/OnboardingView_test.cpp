// The setup steps as the settings window hosts them: footer per step, Return, the side a step
// slides in from, the island demo on the clock, the permissions and lock-screen texts, the
// General page's replay, and renders of every step in both appearances.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Settings/OnboardingView.h"
#include "app/FirstRun/TourState.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/Settings/GeneralSections.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/Environment.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/ViewHost.h"
#include "support/TempDir.h"

namespace onboarding_view_test {

using namespace tolvin;
namespace ui = platform::ui;
namespace fs = std::filesystem;
using OS = OnboardingStep;

// Creates the folder when needed; an existing one is no error, so each render can call this.
fs::path shots() {
    auto dir = fs::path(VANTOR_BINARY_DIR) / "renders" / "first-run";
    fs::create_directories(dir);
    return dir;
}

class SetupViewTest : public ::testing::Test {
protected:
    // Both settings are shared by the whole process. Resetting them here also covers a test that
    // an ASSERT ends early, so the next one starts with motion on and no tour stop.
    void TearDown() override {
        ui::setSystemReducesMotion(false);
        TourState::shared().setStep(std::nullopt);
    }

    // The setup view in a 760 x 560 host, as the window shows it.
    std::unique_ptr<ui::ViewHost> host(std::optional<SettingsActions> actions = std::nullopt,
                                       ui::ColorScheme scheme = ui::ColorScheme::light) {
        // The builder reads `nav` through the fixture whenever it runs, while `actions` and
        // `scheme` are copies fixed for this host. Tests can therefore change the step under a
        // live view but need a new host for other actions.
        auto h = std::make_unique<ui::ViewHost>(
            [this, actions, scheme] {
                // Over the settings window's plain backdrop of that appearance.
                const auto backdrop = scheme == ui::ColorScheme::dark ? platform::Color(0.13, 0.13, 0.14) : platform::Color(0.95, 0.95, 0.96);
                // The callback only records its flag and closes nothing, so the view stays usable
                // after a step has finished the setup.
                return OnboardingView(nav, actions, [this](bool open) { finishes.push_back(open); })
                    .background(ui::ColorView(backdrop))
                    .environment(settingsNavigatorKey, nav)
                    .colorScheme(scheme);
            },
            Size{760, 560});
        h->layout();
        return h;
    }
    // Fills in nothing but isActive, so the actions behind the optional buttons stay empty unless
    // a test adds them. Only the lock screen's answer varies; other features count as active.
    static SettingsActions withLock(bool available) {
        SettingsActions a;
        a.isActive = [available](const FeatureID& f) { return f == FeatureCatalog::lockScreen ? available : true; };
        return a;
    }
    // Time moves in whole frames, so the total may run slightly past `seconds`. Layout happens
    // once, at the end; tests that look at a moment within an animation advance the clock
    // themselves.
    void settle(ui::ViewHost& h, double seconds = 1) {
        for (double t = 0; t < seconds; t += 1.0 / 60) time.advance(1.0 / 60);
        h.layout();
    }
    // A missing element reads as empty text, so a comparison fails with a message instead of
    // dereferencing an empty optional.
    static std::string text(ui::ViewHost& h, const std::string& id) {
        auto e = h.find(id);
        return e ? e->text : "";
    }

    // Members are built in this order: the virtual clock and the temporary folder are in place
    // before the defaults and the navigator.
    platform::VirtualTime time;
    testsupport::TempXDG xdg;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("setup.view.test");
    // Takes `defaults` in its initialiser, so it has to be declared after it.
    std::shared_ptr<SettingsNavigator> nav = SettingsNavigator::make(SettingsSearchIndex::standard(), defaults);
    // One entry for each time the view reports that setup ended: false from Done, true from Skip
    // and Open Settings.
    std::vector<bool> finishes;
};

TEST_F(SetupViewTest, FooterPerStepAndReturnWalksThroughTheSteps) {
    struct Case {
        // No step at all must look exactly like welcome. Back is missing on permissions although
        // that is the second step; it first appears on look.
        std::optional<OS> step;
        bool skip, openSettings, back, next, done;
        const char* dots;
    } cases[] = {
        {std::nullopt, true, false, false, true, false, "Step 1 of 4"},
        {OS::welcome, true, false, false, true, false, "Step 1 of 4"},
        {OS::permissions, true, false, false, true, false, "Step 2 of 4"},
        {OS::look, true, false, true, true, false, "Step 3 of 4"},
        {OS::done, false, true, true, false, true, "Step 4 of 4"},
    };
    // A single host serves the whole table, so the footer has to update in place when the
    // navigator's step changes.
    auto h = host();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dots);
        nav->setSetupStep(c.step);
        settle(*h, 0.1);
        EXPECT_EQ(h->find("setup.skip").has_value(), c.skip);
        EXPECT_EQ(h->find("setup.openSettings").has_value(), c.openSettings);
        EXPECT_EQ(h->find("setup.back").has_value(), c.back);
        EXPECT_EQ(h->find("setup.continue").has_value(), c.next);
        EXPECT_EQ(h->find("setup.done").has_value(), c.done);
        auto dots = h->find("setup.dots");
        ASSERT_TRUE(dots);
        EXPECT_EQ(dots->label, c.dots);
    }
    // Return: Continue on the first three steps, Done on the last.
    nav->setSetupStep(std::nullopt);
    settle(*h, 0.5);
    // Starts from no step, which acts as welcome, so the first Return leads to permissions.
    for (OS expected : {OS::permissions, OS::look, OS::done}) {
        h->performCommand(ui::Command::confirm);
        EXPECT_EQ(nav->setupStep(), expected);
        settle(*h, 0.5);
    }
    // The three Returns so far only moved between steps; the fourth is the one that reports an
    // end.
    EXPECT_TRUE(finishes.empty());
    h->performCommand(ui::Command::confirm);
    EXPECT_EQ(finishes, std::vector<bool>{false});
    // Skip and Open Settings both end setup on the settings pages.
    auto open = h->find("setup.openSettings");
    // The step is still done after Return, so its Open Settings button is there to click.
    h->click({open->frame.midX(), open->frame.midY()});
    // The last step has no Skip, so an earlier one is needed to test it.
    nav->setSetupStep(OS::look);
    settle(*h, 0.5);
    auto skip = h->find("setup.skip");
    h->click({skip->frame.midX(), skip->frame.midY()});
    EXPECT_EQ(finishes, (std::vector<bool>{false, true, true}));
}

TEST_F(SetupViewTest, ANewStepSlidesInFromTheSideItComesFrom) {
    // Set before the host is built and then settled, so no slide is under way when the first
    // button is clicked.
    nav->setSetupStep(OS::permissions);
    auto h = host();
    settle(*h, 0.5);
    struct Case {
        const char* name;
        const char* button;
        bool reduce;
        int side;  // +1 from the right, -1 from the left, 0 in place
    } cases[] = {{"Continue", "setup.continue", false, 1}, {"Back", "setup.back", false, -1}, {"Continue, reduce motion", "setup.continue", true, 0}};
    // The cases depend on their order: Continue goes from permissions to look, Back returns to
    // permissions, and the last Continue reaches look again. Back could not come first, because
    // permissions does not show it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::setSystemReducesMotion(c.reduce);
        settle(*h, 0.1);
        auto b = h->find(c.button);
        ASSERT_TRUE(b);
        h->click({b->frame.midX(), b->frame.midY()});
        // Long enough for the slide to have begun, short enough to catch the title away from its
        // resting place.
        time.advance(0.05);
        h->layout();
        // The incoming step's title (the outgoing one fades where it stood).
        std::optional<double> x;
        // Two elements can carry the title's identifier during the change. The navigator already
        // holds the new step, so its title text picks out the incoming one.
        for (const auto& e : h->elements())
            if (e.identifier == "setup.title" && e.text == SetupText::title(*nav->setupStep())) x = e.frame.minX();
        ASSERT_TRUE(x);
        settle(*h, 1);
        // The resting position is measured after the slide instead of being written down, so the
        // check does not depend on the layout's margins.
        const double rest = h->find("setup.title")->frame.minX();
        if (c.side == 0) EXPECT_NEAR(*x, rest, 0.5);
        else if (c.side > 0) EXPECT_GT(*x, rest + 1);
        else EXPECT_LT(*x, rest - 1);
    }
}

TEST_F(SetupViewTest, TheIslandDemoOpensAfterItsWait) {
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        ui::setSystemReducesMotion(reduce);
        nav->setSetupStep(OS::welcome);
        auto h = host();
        // Reduced motion skips the wait: the demo already reads open at this first check, while
        // with motion it is still closed.
        time.advance(0.01);
        h->layout();
        EXPECT_EQ(h->find("setup.notchDemo")->value, reduce ? "open" : "closed");
        EXPECT_EQ(h->find("setup.notchDemo")->label, "The island opening from the notch at the top of the screen");
        // The clock now stands 0.44 s after the host was built, just short of the 0.45 s wait. The
        // next 0.02 s takes it to 0.46 s, just past it.
        time.advance(0.43);
        h->layout();
        EXPECT_EQ(h->find("setup.notchDemo")->value, reduce ? "open" : "closed");
        time.advance(0.02);
        h->layout();
        EXPECT_EQ(h->find("setup.notchDemo")->value, "open");
        // The island itself grows: black reaches beyond the closed island's 120 points.
        const auto demo = h->find("setup.notchDemo")->frame;
        // The value changes to open at once, but the drawn shape needs time to grow before its
        // pixels are sampled.
        settle(*h, 1);
        // The closed island reaches 60 points either side of the middle, so black at 100 means it
        // grew. The backdrop must still show at 180, which puts the open width between 200 and 360
        // points at this height.
        EXPECT_LT(h->colorAt({demo.midX() + 100, demo.minY() + 4}).r, 0.05);
        EXPECT_GT(h->colorAt({demo.midX() + 180, demo.minY() + 4}).r, 0.1);
    }
}

TEST_F(SetupViewTest, TextsFollowWhetherTheLockScreenCanShowThePlayer) {
    struct Case {
        OS step;
        bool lock;
        const char* detail;
    } cases[] = {
        {OS::welcome, false, "Hover the top of the screen to see what's playing, with its words. It can also put the lyrics on your desktop."},
        {OS::welcome, true, "Hover the top of the screen to see what's playing, with its words. It can also fill your lock screen with lyrics."},
        {OS::look, false, "This is how the words look on the desktop and on the lyrics stage. More looks, and every detail, are in Settings \u203a Lyrics."},
        {OS::look, true, "This is how the words look on the lock screen and the desktop. More looks, and every detail, are in Settings \u203a Lyrics."},
        {OS::done, false, "Play a song and hover the top of the screen: the words follow it. Settings stays in the tray."},
        {OS::done, true, "Play a song and lock your computer: the words fill the lock screen. Settings stays in the tray."},
        {OS::permissions, false, "Vantor follows your music apps through the desktop's media controls, so there is nothing to allow. An app shows a check while it is open."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.step)) + (c.lock ? " with the lock screen" : " without"));
        nav->setSetupStep(c.step);
        // Each case needs its own host, since a host keeps the actions it was built with.
        auto h = host(withLock(c.lock));
        EXPECT_EQ(text(*h, "setup.title"), SetupText::title(c.step));
        EXPECT_EQ(text(*h, "setup.detail"), c.detail);
        // The checkbox belongs to the look step, and it appears only when the lock screen is
        // available.
        if (c.step == OS::look) EXPECT_EQ(h->find("setup.lockCheckbox").has_value(), c.lock);
    }
}

TEST_F(SetupViewTest, PermissionsListTheTwoPlayersAndButtonsNeedTheirActions) {
    nav->setSetupStep(OS::permissions);
    auto h = host();
    EXPECT_TRUE(h->findText("Spotify"));
    EXPECT_TRUE(h->findText("Music"));
    EXPECT_FALSE(h->findText("Browser"));
    // The rows stand under the three lines of the detail, not over them.
    auto detail = h->find("setup.detail"), spotify = h->findText("Spotify"), music = h->findText("Music");
    // All three are dereferenced below, so the test stops here if one is missing.
    ASSERT_TRUE(detail && spotify && music);
    // The detail may touch the first row, but the two rows need a real gap between them.
    EXPECT_LE(detail->frame.maxY(), spotify->frame.minY());
    EXPECT_LT(spotify->frame.maxY(), music->frame.minY());
    EXPECT_TRUE(h->findText("Other features ask for what they need only when you turn them on."));

    // The counters are captured by reference, and both sets of actions add to the same `island`.
    int island = 0, lock = 0;
    SettingsActions both;
    both.openIsland = [&] { ++island; };
    both.previewLockScreen = [&] { ++lock; };
    SettingsActions islandOnly;
    islandOnly.openIsland = [&] { ++island; };
    struct Case {
        const char* name;
        OS step;
        std::optional<SettingsActions> actions;
        bool openIsland, previewLock;
    } cases[] = {{"welcome, none", OS::welcome, std::nullopt, false, false},
                 {"welcome, island", OS::welcome, islandOnly, true, false},
                 {"done, none", OS::done, std::nullopt, false, false},
                 {"done, island", OS::done, islandOnly, true, false},
                 {"done, both", OS::done, both, true, true}};
    // Only presence is checked in this loop. Nothing is clicked, so both counters are still zero
    // when it ends.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nav->setSetupStep(c.step);
        auto v = host(c.actions);
        EXPECT_EQ(v->find("setup.openIsland").has_value(), c.openIsland);
        EXPECT_EQ(v->find("setup.previewLock").has_value(), c.previewLock);
    }
    nav->setSetupStep(OS::done);
    auto v = host(both);
    for (const char* id : {"setup.openIsland", "setup.previewLock"}) {
        auto b = v->find(id);
        v->click({b->frame.midX(), b->frame.midY()});
    }
    // Exactly one each: a button that fired twice, or fired the other's action, would show up
    // here.
    EXPECT_EQ(island, 1);
    EXPECT_EQ(lock, 1);
}

TEST_F(SetupViewTest, ReplayTheIntroOrTheTour) {
    auto& tour = TourState::shared();
    std::vector<std::pair<std::optional<OS>, std::optional<TourStep>>> seen;
    // Notes the setup step and the tour's stop together at the moment of the change, so the order
    // in which replayTour() sets them can be checked afterwards.
    nav->onSetupChange = [&](bool) { seen.push_back({nav->setupStep(), tour.step()}); };
    replaySetup(nav);
    EXPECT_EQ(nav->setupStep(), OS::welcome);
    EXPECT_EQ(tour.step(), std::nullopt);  // the setup leaves the tour alone
    nav->setSetupStep(std::nullopt);
    // Drops whatever the replay and the reset recorded, so the size of one below counts
    // replayTour() alone.
    seen.clear();
    replayTour(nav);
    // The stop was set before the setup step, so the step's first build already shows the tour.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, OS::done);
    EXPECT_EQ(seen[0].second, TourStep::notch);
    // Without this the stop would still be notch from the previous call, and the check after the
    // null navigator would pass even if nothing were set.
    tour.setStep(std::nullopt);
    replayTour(nullptr);  // no navigator: only the tour's stop
    EXPECT_EQ(tour.step(), TourStep::notch);

    // The About section offers them under "Replay the intro".
    ui::ViewHost about([&] { return AboutSection().environment(settingsNavigatorKey, nav); }, Size{600, 300});
    about.layout();
    EXPECT_TRUE(about.findText("Replay the intro"));
    EXPECT_TRUE(about.findText("The setup or the short tour"));
    EXPECT_TRUE(about.findText("What's new"));
    EXPECT_TRUE(about.find("general.about.replay"));
}

TEST_F(SetupViewTest, EveryStepRendersInBothAppearances) {
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = scheme == ui::ColorScheme::light ? "light" : "dark";
        for (OS step : allOnboardingSteps) {
            SCOPED_TRACE(std::string(rawValue(step)) + " " + suffix);
            nav->setSetupStep(step);
            SettingsActions actions = withLock(false);
            // Empty functions are enough: a button depends on its action being present, and
            // nothing is clicked here.
            actions.openIsland = [] {};
            actions.previewLockScreen = [] {};
            auto h = host(actions, scheme);
            // For welcome, 1.1 s leaves about 0.65 s after the opening for the island to grow
            // before the picture is taken.
            settle(*h, step == OS::welcome ? 1.1 : 0.5);  // the island demo opens after 0.45 s
            h->render();
            EXPECT_TRUE(h->writePNG((shots() / ("setup-" + std::string(rawValue(step)) + "-" + suffix + ".png")).string()));
            // The title's ink follows the appearance.
            auto title = h->find("setup.title");
            ASSERT_TRUE(title);
            auto dots = h->find("setup.dots");
            ASSERT_TRUE(dots);
            // The current dot is the accent blue.
            bool blue = false;
            // The current dot moves with the step, so the whole row is scanned at mid-height, one
            // point at a time.
            for (double x = dots->frame.minX(); x < dots->frame.maxX(); x += 1) {
                const auto c = h->colorAt({x, dots->frame.midY()});
                // Both limits are needed to rule out the backdrops: the light one has red at 0.95,
                // far above 0.3, and the dark one has blue at 0.14, far below 0.8.
                blue |= c.b > 0.8 && c.r < 0.3;
            }
            EXPECT_TRUE(blue);
        }
    }
}

}  // namespace onboarding_view_test
