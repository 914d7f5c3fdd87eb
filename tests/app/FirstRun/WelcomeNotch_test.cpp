// The welcome from the notch on a headless server and the virtual clock: its panel and steps,
// every way out through the settings window, reduce motion, no screen, and what it looks like.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/FirstRun/TourState.h"
#include "app/FirstRun/WelcomeNotch.h"
#include "app/SettingsKit/SettingsLookStore.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsPagesArea.h"
#include "app/Settings/SettingsWindowController.h"
#include "platform/application/Application.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/KeyCodes.h"
#include "support/TempDir.h"

namespace welcome_notch_test {

using namespace tolvin;
namespace ui = platform::ui;
namespace fs = std::filesystem;
using platform::HeadlessWindowServer;
using platform::VirtualNotch;
using Exit = WelcomeNotchController::Exit;
using Phase = WelcomeNotchController::Phase;

// Creates the folder on each call, which does nothing when it exists, so a picture can be written
// whichever test runs first.
fs::path shots() {
    auto dir = fs::path(VANTOR_BINARY_DIR) / "renders" / "first-run";
    fs::create_directories(dir);
    return dir;
}

// Gives each test its own headless server, clock and defaults. The declaration order matters: the
// look store and the tour are built on the defaults, and the settings controller, which is handed
// their addresses, comes after them so that it is destroyed first.
class WelcomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sizes expected below derive from this screen: 1512 x 982 points with a notch of 185
        // x 32.
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 120, VirtualNotch{185, 32}));
        platform::WindowServer::install(server);
        platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);
    }
    void TearDown() override {
        // Panels go first, then the controller. The clock then runs a second more while the server
        // is still installed, so that whatever is due finds one, and the server is removed last.
        WelcomeNotchController::closeAll();
        controller.reset();
        ui::setSystemReducesMotion(false);
        time.advance(1);
        platform::WindowServer::install(nullptr);
    }

    std::shared_ptr<SettingsWindowController> settings() {
        // Made on first use and shared until the test resets it. The server is read at that
        // moment, so a test that swaps in another one has to do so before its first call.
        if (!controller) {
            SettingsWindowController::Environment env;
            env.defaults = defaults;
            env.windowServer = server;
            env.lookStore = &looks;
            env.tour = &tour;
            // A fixed answer, so that a double click on the title bar does not depend on the
            // desktop's settings.
            env.doubleClickAction = [] { return TitlebarDoubleClick::fill; };
            controller = SettingsWindowController::make([] { return SettingsView{}; }, env);
        }
        return controller;
    }
    // Shows a bare welcome whose exits are counted.
    std::shared_ptr<WelcomeNotchController> bare(bool reduceMotion = false) {
        // Needs a screen to be present, because the result of screen() is dereferenced unchecked.
        WelcomeNotchController::show(*WelcomeNotchController::screen(), reduceMotion, [this](Exit e) { exits.push_back(e); });
        return WelcomeNotchController::current();
    }
    void settle(double seconds) {
        // Moves the clock in frames of a sixtieth of a second instead of one jump. Rounding in the
        // sum can add a frame, so this suits waits and not exact limits.
        for (double t = 0; t < seconds; t += 1.0 / 60) time.advance(1.0 / 60);
        server->displayAll();
    }
    // A key that was never written counts as not finished.
    bool finished() { return defaults->boolValue(SettingsNavigator::setupFinishedKey).value_or(false); }

    platform::VirtualTime time;
    testsupport::TempXDG xdg;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("welcome.test");
    SettingsLookStore looks{defaults};
    TourState tour{defaults};
    std::shared_ptr<SettingsWindowController> controller;
    std::vector<Exit> exits;
};

TEST_F(WelcomeTest, GrowsFromTheNotchAndTakesTheKeyboard) {
    auto w = bare();
    ASSERT_TRUE(w);
    const auto& panel = *w->panel();
    // 185 x 32 on 1512 points: 436 x 332 hanging from the top at 756 - 218.
    EXPECT_EQ(panel.frame(), (Rect{538, 650, 436, 332}));
    EXPECT_EQ(panel.level(), 28);
    EXPECT_EQ(panel.title(), "Welcome to Vantor");
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.isKeyWindow());
    EXPECT_FALSE(panel.canBecomeMain());
    const auto& m = *w->model();
    EXPECT_TRUE(m.physical());
    // Inside the panel y starts at the top, and the closed card is centred: (436 - 185) / 2 =
    // 125.5.
    EXPECT_EQ(m.growth().closed, (Rect{125.5, 0, 185, 32}));
    // The samples stand just before and after two moments: at 0.03 s the card opens, and 0.16 s
    // later, at 0.19 s, its content appears. The phase stays at growing through both.
    struct Step {
        double at;
        bool open, shown;
        Phase phase;
    } steps[] = {{0.0, false, false, Phase::growing},
                 {0.029, false, false, Phase::growing},
                 {0.031, true, false, Phase::growing},
                 {0.189, true, false, Phase::growing},
                 {0.191, true, true, Phase::growing},
                 {2.0, true, true, Phase::shown}};
    double now = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        // The table holds times since the start and the clock takes differences, for example 0.031
        // - 0.029 = 0.002.
        time.advance(s.at - now);
        now = s.at;
        EXPECT_EQ(m.open(), s.open);
        EXPECT_EQ(m.contentShown(), s.shown);
        EXPECT_EQ(m.phase(), s.phase);
    }
    EXPECT_EQ(m.openCurve(), ui::Animation::spring(0.42, 0.78));
    // A second show of the welcome while one is up: the settings window's guard keeps it.
    settings()->showWelcome();
    EXPECT_EQ(WelcomeNotchController::current(), w);
}

TEST_F(WelcomeTest, EndedEarlyItSkipsWhatHasNotHappened) {
    struct Case {
        // The three ends fall before the card opens at 0.03 s, between that and the content at
        // 0.19 s, and after both. At 0.12 s the card has opened but its content has not been
        // shown.
        const char* name;
        double endAt;
        bool everOpen, everShown;
    } cases[] = {{"within 30 ms", 0.02, false, false}, {"within 160 ms of the spring", 0.12, true, false}, {"shown", 1.0, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exits.clear();
        auto w = bare();
        auto model = w->model();
        // The flags gather what was seen at any moment. A look at the end alone would miss a card
        // that opened and closed again.
        bool everOpen = false, everShown = false;
        for (double t = 0; t < c.endAt; t += 0.005) {
            time.advance(0.005);
            everOpen |= model->open();
            everShown |= model->contentShown();
        }
        w->end(Exit::handedOver);
        // The second exit differs from the first, so a repeated report would show up in the list.
        w->end(Exit::skip);  // once only
        EXPECT_EQ(exits, std::vector<Exit>{Exit::handedOver});
        EXPECT_EQ(model->phase(), Phase::closing);
        // The controller stops being the current one at once, while the closing list keeps it
        // until its panel is gone.
        EXPECT_FALSE(WelcomeNotchController::current());
        EXPECT_FALSE(w->panel()->isKeyWindow());  // the keyboard goes back
        ASSERT_EQ(WelcomeNotchController::closing().size(), 1u);
        // Two more seconds cover the moments at which opening and showing would have been due. If
        // ending had left those steps pending, the flags would turn true here.
        for (int i = 0; i < 120; ++i) {
            time.advance(1.0 / 60);
            everOpen |= model->open();
            everShown |= model->contentShown();
        }
        EXPECT_EQ(everOpen, c.everOpen);
        EXPECT_EQ(everShown, c.everShown);
        EXPECT_EQ(model->phase(), Phase::closing);  // settle never leaves closing
        EXPECT_FALSE(w->panel()->isVisible());
        EXPECT_TRUE(WelcomeNotchController::closing().empty());
    }
}

TEST_F(WelcomeTest, ReduceMotionFadesTheOpenPanel) {
    auto w = bare(true);
    const auto& m = *w->model();
    // No clock has moved yet: the card starts out open with its content, and the opacity is all
    // that changes.
    EXPECT_TRUE(m.open());
    EXPECT_TRUE(m.contentShown());
    EXPECT_EQ(m.opacity(), 1.0);
    EXPECT_EQ(m.opacityCurve(), ui::Animation::easeOut(0.2));
    // 0.19 and then 0.21 s stand on either side of the 0.2 s fade in.
    time.advance(0.19);
    EXPECT_EQ(m.phase(), Phase::growing);
    time.advance(0.02);
    EXPECT_EQ(m.phase(), Phase::shown);
    w->end(Exit::dismissed);
    // This is the value the fade heads for, set at once; the panel itself stays visible until the
    // curve has run.
    EXPECT_EQ(m.opacity(), 0.0);
    EXPECT_EQ(m.opacityCurve(), ui::Animation::easeOut(0.18));
    EXPECT_TRUE(m.open());  // never springs
    // 0.17 and then 0.19 s stand on either side of the 0.18 s fade out.
    time.advance(0.17);
    EXPECT_TRUE(w->panel()->isVisible());
    time.advance(0.02);
    EXPECT_FALSE(w->panel()->isVisible());
}

TEST_F(WelcomeTest, ReturnSetsUpInTheSettingsWindowAtPermissions) {
    auto s = settings();
    s->showWelcome();
    auto w = WelcomeNotchController::current();
    ASSERT_TRUE(w);
    EXPECT_EQ(s->navigator()->setupStep(), OnboardingStep::welcome);
    EXPECT_FALSE(s->window());  // nothing opens behind it
    // By 0.4 s the content is up, which happens at 0.19 s, so Return meets a welcome that is
    // showing.
    settle(0.4);
    // The key is given to the server and not to the panel, so this also proves that the panel
    // holds the keyboard.
    server->keyDown(platform::KeyCode::returnKey);
    EXPECT_FALSE(WelcomeNotchController::current());
    EXPECT_EQ(s->navigator()->setupStep(), OnboardingStep::permissions);
    ASSERT_TRUE(s->window());
    EXPECT_TRUE(s->window()->isVisible());
    EXPECT_TRUE(s->window()->isKeyWindow());
    EXPECT_EQ(s->window()->title(), "Set Up Vantor");
    EXPECT_TRUE(s->hasSetupPane());
    // Setting up moves on to the next step; setup does not count as finished yet.
    EXPECT_FALSE(finished());
    settle(1);
    EXPECT_FALSE(w->panel()->isVisible());
}

TEST_F(WelcomeTest, SkipFinishesSetupAndShowsSettingsOnlyWhenTheyWereOpen) {
    for (bool visible : {false, true}) {
        SCOPED_TRACE(visible ? "window was visible" : "no window");
        // Each round needs setup unfinished and a new controller, or the second would begin where
        // the first left off.
        defaults->removeObject(SettingsNavigator::setupFinishedKey);
        controller.reset();
        auto s = settings();
        if (visible) {
            s->present(true);
            // Moves away from the first page, so that finding Now Playing after the skip shows
            // that the page was changed back.
            s->navigator()->go(SettingsPage::lyrics);
        }
        s->showWelcome();
        ASSERT_TRUE(WelcomeNotchController::current());
        if (visible) EXPECT_FALSE(s->window()->isVisible());  // ordered out under the panel
        settle(0.4);
        server->keyDown(platform::KeyCode::escape);
        EXPECT_FALSE(WelcomeNotchController::current());
        EXPECT_TRUE(finished());
        EXPECT_EQ(s->navigator()->setupStep(), std::nullopt);
        // Skipping also records the current release's news as seen.
        EXPECT_EQ(defaults->string(SettingsNavigator::whatsNewSeenKey), std::string(WhatsNew::release));
        if (visible) {
            EXPECT_TRUE(s->window()->isVisible());
            EXPECT_EQ(s->navigator()->page(), SettingsPage::nowPlaying);
        } else {
            // Either outcome will do: no window was made, or one exists and stays hidden.
            EXPECT_TRUE(!s->window() || !s->window()->isVisible());
        }
        // Lets the closing panel go before the next round puts up another.
        settle(0.4);
    }
}

// Every key window the server is told of; null is the keyboard handed back to the desktop.
class KeyRecordingServer : public HeadlessWindowServer {
public:
    // Kept in the order of the calls, repeats included. The pointers are only compared, so the
    // list does not keep a window alive.
    std::vector<platform::Window*> keys;

protected:
    void backendKeyWindowChanged(platform::Window* key) override { keys.push_back(key); }
};

// Replayed from the open settings window: the panel takes the keyboard before the window goes.
// Hiding the key window first hands the keyboard to the desktop, whose window manager can then
// keep it from the panel, and Return would reach nothing.
TEST_F(WelcomeTest, FromTheOpenWindowTheKeyboardGoesStraightToThePanel) {
    auto recording = std::make_shared<KeyRecordingServer>();
    recording->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 120, VirtualNotch{185, 32}));
    platform::WindowServer::install(recording);
    // Set before settings() is first called, because the controller takes its server from this
    // member.
    server = recording;
    auto s = settings();
    s->present(true);
    ASSERT_TRUE(s->window()->isKeyWindow());
    // Drops the entries made by opening the window, leaving just the handover to be judged.
    recording->keys.clear();
    // Setting the step is enough to raise the panel; showWelcome() is not needed when the window
    // is open.
    s->navigator()->setSetupStep(OnboardingStep::welcome);
    auto w = WelcomeNotchController::current();
    ASSERT_TRUE(w);
    EXPECT_FALSE(s->window()->isVisible());
    // Exactly one entry: a null before the panel would mean that the keyboard had gone to the
    // desktop in between.
    EXPECT_EQ(recording->keys, (std::vector<platform::Window*>{w->panel().get()}));
    settle(0.4);
    server->keyDown(platform::KeyCode::returnKey);
    EXPECT_EQ(s->navigator()->setupStep(), OnboardingStep::permissions);
    EXPECT_TRUE(s->window()->isKeyWindow());
}

TEST_F(WelcomeTest, SettingsOpenedMeanwhileTakeOverInSetup) {
    auto s = settings();
    s->showWelcome();
    auto w = WelcomeNotchController::current();
    // At 0.1 s the card is still growing, so the panel is interrupted on its way.
    time.advance(0.1);
    s->present(true);
    EXPECT_EQ(w->model()->phase(), Phase::closing);
    EXPECT_FALSE(WelcomeNotchController::current());
    // The panel goes but setup stays on the same step, which the window now shows in its own pane.
    EXPECT_EQ(s->navigator()->setupStep(), OnboardingStep::welcome);
    EXPECT_EQ(s->window()->title(), "Set Up Vantor");
    EXPECT_TRUE(s->hasSetupPane());
    EXPECT_FALSE(finished());
    // The welcome step shown again in the open window grows the panel anew.
    s->navigator()->setSetupStep(OnboardingStep::look);
    // With no step set the window returns to its ordinary pages.
    s->navigator()->setSetupStep(std::nullopt);
    EXPECT_FALSE(s->hasSetupPane());
    EXPECT_EQ(s->window()->title(), "Now Playing");  // the page's title again
    EXPECT_FALSE(finished());                         // leaving is not finishing
    s->navigator()->setSetupStep(OnboardingStep::welcome);
    EXPECT_TRUE(WelcomeNotchController::current());
    EXPECT_FALSE(s->window()->isVisible());
}

TEST_F(WelcomeTest, WithoutAScreenTheSetupOpensInTheWindow) {
    // Takes away the only screen, which leaves the welcome nowhere to hang from.
    server->replaceScreens({});
    EXPECT_FALSE(WelcomeNotchController::screen());
    // A tour is under way beforehand, so its end can be seen below.
    tour.setStep(TourStep::island);
    auto s = settings();
    s->showWelcome();
    EXPECT_FALSE(WelcomeNotchController::current());
    EXPECT_EQ(tour.step(), std::nullopt);  // any tour ends first
    EXPECT_EQ(s->navigator()->setupStep(), OnboardingStep::welcome);
    ASSERT_TRUE(s->window());
    EXPECT_TRUE(s->window()->isVisible());
    EXPECT_TRUE(s->hasSetupPane());
}

TEST_F(WelcomeTest, OnAScreenWithoutANotchTheClosedCardIsInvisible) {
    server->replaceScreens({HeadlessWindowServer::makeScreen({0, 0, 1920, 1080}, 1, "Plain", 60, std::nullopt, 1, 32)});
    auto w = bare();
    EXPECT_FALSE(w->model()->physical());
    // With no notch to measure, the closed card has a size of its own: 190 wide and 32 high.
    EXPECT_EQ(w->model()->growth().closed.size, (Size{190, 32}));
    auto& host = *w->panel()->contentHost();
    // Colours are read from the last render, so one is needed before each look.
    host.render();
    // Closed: nothing drawn where the notch would be.
    EXPECT_LT(host.colorAt({w->model()->growth().window.width() / 2, 10}).a, 0.02);
    settle(1);
    host.render();
    EXPECT_GT(host.colorAt({w->model()->growth().window.width() / 2, 10}).a, 0.98);
}

TEST_F(WelcomeTest, PanelRenders) {
    auto w = bare();
    auto& host = *w->panel()->contentHost();
    // At 0.1 s the card has been opening since 0.03 s and its content is not due until 0.19 s.
    time.advance(0.1);
    host.render();
    host.writePNG((shots() / "welcome-growing.png").string());
    const Rect open = w->model()->growth().open;
    // Mid-spring the card is wider than the notch and not yet at its open width.
    const double mid = open.midX();
    EXPECT_GT(host.colorAt({mid, 5}).a, 0.98);
    settle(1);
    host.render();
    host.writePNG((shots() / "welcome-open.png").string());
    auto title = host.find("welcome.title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text, "Hello from the notch");
    EXPECT_TRUE(host.findText("Hover the top of your screen to see what's playing, word by word."));
    auto setUp = host.find("welcome.setUp"), skip = host.find("welcome.skip");
    ASSERT_TRUE(setUp && skip);
    // The plain button stands to the left of the prominent one, and they do not overlap.
    EXPECT_LT(skip->frame.maxX(), setUp->frame.minX());
    // The button's lower edge lies 22 points above the card's, give or take one.
    EXPECT_NEAR(setUp->frame.maxY(), open.maxY() - 22, 1);
    // The prominent button is white, the card black at its top band.
    const auto c = host.colorAt({setUp->frame.midX(), setUp->frame.minY() + 3});
    EXPECT_GT(c.r, 0.9);
    EXPECT_LT(host.colorAt({open.minX() + 40, 12}).r, 0.05);
    // Clicking the plain button skips.
    host.click({skip->frame.midX(), skip->frame.midY()});
    EXPECT_EQ(exits, std::vector<Exit>{Exit::skip});
}

// A preview on one page, counting what it is told.
struct PagePreview final : SettingsPageVisibilityAware {
    explicit PagePreview(SettingsPage p) : page(p) {}
    SettingsPage settingsPage() const override { return page; }
    // Counts the calls without asking what changed; showing() gives the state when a test wants
    // it.
    void settingsPageVisibilityChanged() override { ++told; }
    bool showing() const { return SettingsPageVisibility::isOnShowingPage(*this); }
    SettingsPage page;
    int told = 0;
};

TEST_F(WelcomeTest, PreviewsRestInSetupButTheLookStepsPlays) {
    auto s = settings();
    s->present(true);
    settle(0.3);
    auto nowPlaying = std::make_shared<PagePreview>(SettingsPage::nowPlaying);
    auto lyrics = std::make_shared<PagePreview>(SettingsPage::lyrics);
    // Added once the window is up and settled, so the counts cover just the changes made below.
    SettingsPageVisibility::add(nowPlaying);
    SettingsPageVisibility::add(lyrics);
    ASSERT_TRUE(nowPlaying->showing());
    s->navigator()->setSetupStep(OnboardingStep::permissions);
    settle(0.1);
    EXPECT_FALSE(nowPlaying->showing());  // hidden under the setup
    // Going from shown to hidden is told once.
    EXPECT_EQ(nowPlaying->told, 1);
    EXPECT_FALSE(lyrics->showing());
    s->navigator()->setSetupStep(OnboardingStep::look);
    settle(0.1);
    EXPECT_TRUE(lyrics->showing());  // the step's sample song
    // A lower bound, as further calls along the way would do no harm.
    EXPECT_GE(lyrics->told, 1);
    s->navigator()->setSetupStep(OnboardingStep::done);
    settle(0.1);
    // The lyrics sample belongs to the look step, so moving on puts it to rest again.
    EXPECT_FALSE(lyrics->showing());
    // Leaving from the look step: the page shows again, and the step's going does not hide it.
    s->navigator()->setSetupStep(OnboardingStep::look);
    settle(0.1);
    // Leaves from the look step itself, so the sample song goes and the page comes back in one
    // change. The two checks below make sure that neither undoes the other.
    s->finishSetup(true);
    settle(0.1);
    EXPECT_TRUE(nowPlaying->showing());
    EXPECT_FALSE(lyrics->showing());
}

}  // namespace welcome_notch_test
