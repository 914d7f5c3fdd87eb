// The settings window through the headless server: the controller (frame kept across runs,
// activation policy, close keys, the delayed title), the chrome's zones, moves, resizes and
// double clicks, the pages area (lazy pages, prebuild, fade, visibility), the sidebar and its
// search, anchors, feature cards and folded sections, and the window drawn in light and dark.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/FirstRun/TourState.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/SettingsKit/AdvancedSections.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsLookStore.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsWindowController.h"
#include "platform/application/Application.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/KeyCodes.h"
#include "support/Ink.h"
#include "support/TempDir.h"

namespace settingswindow_test {

using namespace tolvin;
using namespace platform;
using namespace platform::ui;
using Edges = SettingsWindowPlacement::Edges;
using Kind = SettingsChromeZone::Kind;

namespace {

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/test-output";

// This program's own home and configuration folders, set before any test runs: what the switches
// and looks write through the standard defaults never reaches the user's ~/.config/vantor. Kept
// to the end, when the defaults flush; a later test run sweeps the folder.
class IsolatedHome : public ::testing::Environment {
public:
    void SetUp() override {
        static auto* xdg = new testsupport::TempXDG();
        (void)xdg;
    }
};
[[maybe_unused]] const auto* const kIsolatedHome = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_shared<HeadlessWindowServer>();
        // 1440 x 900 with a 25-point bar: a visible frame of 1440 x 875.
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Built-in Display", 60, std::nullopt, 1, 25));
        WindowServer::install(server);
        server->movePointer({700, 450});
        Application::shared().setActivationPolicy(ActivationPolicy::accessory);
    }
    void TearDown() override {
        controller.reset();
        vt.advance(1);
        WindowServer::install(nullptr);
    }

    std::shared_ptr<SettingsWindowController> make(TitlebarDoubleClick action = TitlebarDoubleClick::fill) {
        SettingsWindowController::Environment env;
        env.defaults = defaults;
        env.windowServer = server;
        env.lookStore = &looks;
        env.tour = &tour;
        env.doubleClickAction = [this, action] {
            ++doubleClickReads;
            return action;
        };
        // A copy with lyrics: the Lyrics and Lock Screen pages show their own sections.
        return SettingsWindowController::make(
            [] {
                SettingsView view;
                view.showsLyrics = true;
                return view;
            },
            env);
    }
    std::shared_ptr<SettingsWindowController> presented(TitlebarDoubleClick action = TitlebarDoubleClick::fill) {
        controller = make(action);
        controller->present(true);
        settle(0.5);
        return controller;
    }
    void settle(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60) vt.advance(1.0 / 60);
        server->displayAll();
    }
    Window& window() { return *controller->window(); }
    ViewHost& host() { return *controller->host(); }
    // Window point (y down) -> screen point (y up).
    Point onScreen(Point p) { return {window().frame().minX() + p.x, window().frame().maxY() - p.y}; }
    void dragInWindow(Point from, Point by) {
        const Point a = onScreen(from);
        server->drag(a, {a.x + by.x, a.y + by.y}, 6);
        settle(0.05);
    }
    void doubleClickInWindow(Point p) {
        server->click(onScreen(p));
        vt.advance(0.05);
        server->click(onScreen(p));
        settle(0.5);
    }
    void key(std::uint16_t code, std::uint32_t modifiers = 0, std::string characters = {}) {
        server->keyDown(code, modifiers, std::move(characters));
        settle(0.05);
    }
    bool visible(const std::string& id) { return host().find(id).has_value(); }

    VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral("settings.window.test");
    SettingsLookStore looks{defaults};
    TourState tour{defaults};
    std::shared_ptr<SettingsWindowController> controller;
    int doubleClickReads = 0;
};

}  // namespace

TEST_F(SettingsWindowTest, FirstWindowIsCentredAndItsFrameComesBackAfterARestart) {
    EXPECT_EQ(make()->window(), nullptr);  // nothing made before the first present
    presented();
    ASSERT_TRUE(controller->window());
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(window().isKeyWindow());
    EXPECT_TRUE(window().isManaged());
    // 980 x 700 centred in the visible frame 0..875.
    EXPECT_EQ(window().frame(), Rect(230, 87, 980, 700));
    EXPECT_EQ(window().title(), "Now Playing");
    EXPECT_EQ(defaults->string(SettingsWindowController::frameKey), "230 87 980 700 0 0 1440 900 ");

    // Moved, then the application quits and starts again.
    window().setFrame({100, 60, 900, 640});
    EXPECT_EQ(defaults->string(SettingsWindowController::frameKey), "100 60 900 640 0 0 1440 900 ");
    controller->close();
    controller.reset();
    defaults->set(SettingsWindowController::olderFrameKey, PlistValue("1 2 3 4"));
    presented();
    EXPECT_EQ(window().frame(), Rect(100, 60, 900, 640));
    EXPECT_FALSE(defaults->string(SettingsWindowController::olderFrameKey));
}

TEST_F(SettingsWindowTest, LeavingSetupStopsTheTourAndClosingDuringItCountsItSeen) {
    presented();
    auto& nav = *controller->navigator();
    nav.setSetupStep(OnboardingStep::done);
    tour.setStep(TourStep::island);
    controller->finishSetup(true);
    EXPECT_FALSE(tour.isRunning());
    EXPECT_FALSE(tour.seen());

    // Closed in setup with no stop set: the tour stays unseen.
    nav.setSetupStep(OnboardingStep::done);
    controller->close();
    EXPECT_FALSE(tour.seen());
    EXPECT_EQ(defaults->boolValue(TourStepKeys::seenKey), std::nullopt);

    controller->present(true);
    nav.setSetupStep(OnboardingStep::done);
    tour.setStep(TourStep::lyrics);
    controller->close();
    EXPECT_FALSE(tour.isRunning());
    EXPECT_TRUE(tour.seen());
    EXPECT_EQ(defaults->boolValue(TourStepKeys::seenKey), true);
    EXPECT_EQ(defaults->boolValue(SettingsNavigator::setupFinishedKey), true);
    EXPECT_EQ(nav.setupStep(), std::nullopt);
}

TEST_F(SettingsWindowTest, SavedFramesThatCannotComeBackGiveTheFirstFrame) {
    struct Case {
        const char* saved;
        Rect expected;
    } cases[] = {
        {"5000 4000 900 600 5000 4000 1440 900", Rect(230, 87, 980, 700)},  // a screen that has gone
        {"nan 1 2", Rect(230, 87, 980, 700)},                              // not a frame
        {"", Rect(230, 87, 980, 700)},
        {"300 100 800 560 0 0 1440 900", Rect(300, 100, 800, 560)},
    };
    for (const auto& c : cases) {
        defaults->set(SettingsWindowController::frameKey, PlistValue(std::string(c.saved)));
        presented();
        EXPECT_EQ(window().frame(), c.expected) << c.saved;
        controller->close();
        controller.reset();
    }
}

TEST_F(SettingsWindowTest, TheApplicationIsRegularWhileTheWindowShows) {
    auto& app = Application::shared();
    controller = make();
    const bool first = !SettingsWindowController::appIconApplied();
    controller->present(true);
    if (first) {
        EXPECT_EQ(app.activationPolicy(), ActivationPolicy::accessory);  // two commits later
    }
    settle(0.1);
    EXPECT_EQ(app.activationPolicy(), ActivationPolicy::regular);
    EXPECT_TRUE(SettingsWindowController::appIconApplied());

    key(KeyCode::w, ModifierFlags::control, "w");
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(app.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_FALSE(controller->navigator()->windowShown.get());

    // Later presentations turn regular at once and keep the built pages.
    const auto built = controller->pages()->built().size();
    controller->present(true);
    EXPECT_EQ(app.activationPolicy(), ActivationPolicy::regular);
    EXPECT_TRUE(window().isVisible());
    EXPECT_GE(controller->pages()->built().size(), built);
}

// Ctrl+M iconifies even from the search field, which would read it as a carriage return;
// presenting brings the window back.
TEST_F(SettingsWindowTest, CtrlMIconifiesFromTheSearchField) {
    presented();
    key(KeyCode::f, ModifierFlags::control, "f");
    ASSERT_EQ(host().focusedElement().value_or(ElementInfo{}).identifier, settingsSearchIdentifier);
    key(KeyCode::m, ModifierFlags::control, "\r");
    EXPECT_TRUE(window().isMiniaturized());
    EXPECT_EQ(controller->navigator()->query(), "");
    controller->present(true);
    EXPECT_FALSE(window().isMiniaturized());
    EXPECT_TRUE(window().isVisible());
}

TEST_F(SettingsWindowTest, EscapeClearsTheQueryFirstThenCloses) {
    presented();
    auto nav = controller->navigator();
    key(KeyCode::f, ModifierFlags::control, "f");
    ASSERT_EQ(host().focusedElement().value_or(ElementInfo{}).identifier, settingsSearchIdentifier);
    server->typeText("glow");
    settle(0.05);
    EXPECT_EQ(nav->query(), "glow");
    key(KeyCode::escape);
    EXPECT_EQ(nav->query(), "");
    EXPECT_TRUE(window().isVisible());
    key(KeyCode::escape);
    EXPECT_FALSE(window().isVisible());
    // The window manager's close goes the same way.
    controller->present(true);
    settle(0.1);
    window().performClose();
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(window().isClosed());
}

TEST_F(SettingsWindowTest, TheTitleFollowsOnlyTheLastOfQuickChanges) {
    presented();
    auto nav = controller->navigator();
    nav->go(SettingsPage::island);
    vt.advance(0.05);
    nav->go(SettingsPage::lyrics);
    vt.advance(0.05);
    nav->go(SettingsPage::glow);
    vt.advance(0.1);
    EXPECT_EQ(window().title(), "Now Playing");
    vt.advance(0.06);
    EXPECT_EQ(window().title(), "Diduv");
}

TEST(SettingsChrome, ZonesOfTheWindow) {
    auto chrome = SettingsWindowChrome::make({});
    chrome->moveArea = {192, 46};
    const Size bounds{980, 700};
    using Z = std::optional<SettingsChromeZone>;
    struct Case {
        Point p;
        Z zone;
    } cases[] = {
        {{3, 350}, SettingsChromeZone{Kind::resize, Edges::left()}},
        {{3, 690}, SettingsChromeZone{Kind::resize, Edges::left() | Edges::bottom()}},  // within the 18-point corner
        {{977, 350}, SettingsChromeZone{Kind::resize, Edges::right()}},
        {{490, 3}, SettingsChromeZone{Kind::resize, Edges::top()}},
        {{490, 8}, SettingsChromeZone{Kind::move, {}}},   // the top strip below the band
        {{490, 13}, std::nullopt},
        {{100, 40}, SettingsChromeZone{Kind::move, {}}},  // above the sidebar
        {{100, 47}, std::nullopt},                        // the sidebar below it
        {{193, 30}, std::nullopt},
        {{-1, 30}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(chrome->zone(c.p, bounds), c.zone) << c.p.x << "," << c.p.y;
    chrome->moveArea = {0, 0};  // setup: only the strip drags
    EXPECT_EQ(chrome->zone({100, 40}, bounds), std::nullopt);
    EXPECT_EQ(SettingsWindowChrome::cursor(Edges::left()), Cursor::resizeLeft);
    EXPECT_EQ(SettingsWindowChrome::cursor(Edges::top() | Edges::right()), Cursor::resizeTopRight);
    EXPECT_EQ(SettingsWindowChrome::cursor(Edges::bottom()), Cursor::resizeDown);
}

TEST(SettingsChrome, DesktopDoubleClickSetting) {
    struct Case {
        std::optional<std::string_view> setting;
        TitlebarDoubleClick action;
    } cases[] = {
        {std::nullopt, TitlebarDoubleClick::fill},
        {"'toggle-maximize'\n", TitlebarDoubleClick::fill},
        {"'minimize'\n", TitlebarDoubleClick::minimize},
        {"'none'", TitlebarDoubleClick::none},
        {"'lower'", TitlebarDoubleClick::fill},
        {"", TitlebarDoubleClick::fill},
    };
    for (const auto& c : cases) EXPECT_EQ(titlebarDoubleClickFrom(c.setting), c.action) << c.setting.value_or("(none)");
}

TEST_F(SettingsWindowTest, TheChromeMovesResizesAndFills) {
    presented();
    const Rect start = window().frame();
    // A drag on the strip along the top moves the window.
    dragInWindow({500, 8}, {-120, 40});
    EXPECT_EQ(window().frame(), Rect(start.minX() - 120, start.minY() + 40, start.size.width, start.size.height));
    // The left edge dragged far to the right stops at the minimum width with the right edge fixed.
    const Rect moved = window().frame();
    server->movePointer(onScreen({2, 350}));
    settle(0.05);
    EXPECT_EQ(window().cursor(), Cursor::resizeLeft);
    dragInWindow({2, 350}, {600, 0});
    EXPECT_EQ(window().frame().size.width, 760);
    EXPECT_EQ(window().frame().maxX(), moved.maxX());
    // The bottom-right corner grows both ways.
    const Rect small = window().frame();
    dragInWindow({small.size.width - 2, small.size.height - 2}, {50, -30});
    EXPECT_EQ(window().frame().size, Size(small.size.width + 50, small.size.height + 30));
    EXPECT_EQ(window().frame().maxY(), small.maxY());

    // A double click on the strip fills the visible frame; a second one goes back.
    const Rect before = window().frame();
    doubleClickInWindow({100, 30});  // the area above the sidebar is a drag zone too
    EXPECT_EQ(window().frame(), Rect(0, 0, 1440, 875));
    EXPECT_EQ(doubleClickReads, 1);
    doubleClickInWindow({400, 8});
    EXPECT_EQ(window().frame(), before);
    // Resizing a filled window ends the filled state: the next double click fills again.
    doubleClickInWindow({400, 8});
    dragInWindow({2, 350}, {100, 0});
    EXPECT_FALSE(controller->chrome()->unzoomedFrame());
    doubleClickInWindow({400, 8});
    EXPECT_EQ(window().frame(), Rect(0, 0, 1440, 875));
    // The saved frame follows.
    EXPECT_EQ(defaults->string(SettingsWindowController::frameKey), "0 0 1440 875 0 0 1440 900 ");
}

TEST_F(SettingsWindowTest, DoubleClickFollowsTheDesktopSetting) {
    presented(TitlebarDoubleClick::minimize);
    const Rect before = window().frame();
    doubleClickInWindow({500, 8});
    EXPECT_TRUE(window().isMiniaturized());
    EXPECT_EQ(window().frame(), before);
    controller->present(true);
    EXPECT_FALSE(window().isMiniaturized());
    EXPECT_TRUE(window().isVisible());
    controller->close();
    controller.reset();

    presented(TitlebarDoubleClick::none);
    doubleClickInWindow({500, 8});
    EXPECT_FALSE(window().isMiniaturized());
    EXPECT_EQ(window().frame(), before);
}

TEST_F(SettingsWindowTest, ADragOnAnEmptyPartOfThePageMovesTheWindow) {
    presented();
    const Rect start = window().frame();
    dragInWindow({700, 30}, {30, -20});  // beside the page title
    EXPECT_EQ(window().frame().origin, Point(start.minX() + 30, start.minY() - 20));
}

TEST_F(SettingsWindowTest, PagesAreBuiltWhenShownAndInTheBackgroundWhileVisible) {
    controller = make();
    controller->navigator()->go(SettingsPage::lyrics);  // before any window: the navigator only
    controller->present(true);
    auto pages = controller->pages();
    EXPECT_FALSE(pages->current());
    vt.runPending();  // the first commit shows the navigator's page
    EXPECT_EQ(pages->current(), SettingsPage::lyrics);
    EXPECT_EQ(pages->built(), std::vector<SettingsPage>{SettingsPage::lyrics});
    // Faded in over 0.18 s.
    vt.advance(0.09);
    EXPECT_GT(pages->fade(), 0.2);
    EXPECT_LT(pages->fade(), 0.99);
    vt.advance(0.1);
    EXPECT_DOUBLE_EQ(pages->fade(), 1.0);

    // The prebuild starts 0.4 s after loading and waits while a button is down.
    server->movePointer(onScreen({600, 400}));
    server->pressButton(MouseButtons::left);
    vt.advance(0.6);
    EXPECT_EQ(pages->built().size(), 1u);
    server->releaseButton(MouseButtons::left);
    vt.advance(0.26);
    EXPECT_GE(pages->built().size(), 2u);
    EXPECT_TRUE(pages->isBuilt(SettingsPage::nowPlaying));  // the first unbuilt page comes first
    // Hidden windows build nothing.
    controller->close();
    vt.advance(1);
    const auto whileClosed = pages->built().size();
    vt.advance(1);
    EXPECT_EQ(pages->built().size(), whileClosed);
    controller->present(true);
    settle(1.0);
    EXPECT_EQ(pages->built().size(), allSettingsPages.size());
    EXPECT_EQ(pages->current(), SettingsPage::lyrics);
    // Only the shown page takes input and is seen.
    EXPECT_EQ(host().find("settings.hero.lyrics").value_or(ElementInfo{}).identifier, "settings.hero.lyrics");
}

// The node an assistive tool presses for the shown page's folded "Advanced" part.
std::optional<AccessibilityNode> advancedHeader(ViewHost& host) {
    for (const auto& n : host.accessibilityTree())
        if (n.info.label == "Advanced" && n.canPress) return n;
    return std::nullopt;
}

TEST_F(SettingsWindowTest, AnOpenedPartStaysOpenWhilePagesAreBuiltBehindIt) {
    // Pages built in the background go below the shown one; the shown page keeps its place in
    // the tree, so what the user opened on it (and the identity a screen reader holds) stays.
    controller = make();
    controller->navigator()->go(SettingsPage::lockScreen);
    controller->present(true);
    vt.runPending();
    settle(0.25);  // faded in; the prebuild starts at 0.4 s
    ASSERT_EQ(controller->pages()->built(), std::vector<SettingsPage>{SettingsPage::lockScreen});
    const auto closed = advancedHeader(host());
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->info.value, "Hidden");
    ASSERT_TRUE(host().performAccessibilityAction(closed->id, AccessibilityAction::press, ""));
    settle(0.3);
    ASSERT_LT(controller->pages()->built().size(), allSettingsPages.size());
    const auto opened = advancedHeader(host());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->info.value, "Shown");
    EXPECT_EQ(opened->id, closed->id);

    settle(1.0);
    ASSERT_EQ(controller->pages()->built().size(), allSettingsPages.size());
    EXPECT_EQ(controller->pages()->built().back(), SettingsPage::lockScreen);
    const auto after = advancedHeader(host());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->info.value, "Shown") << "the part closed when pages were built below it";
    EXPECT_EQ(after->id, closed->id) << "the header's identity changed under the assistive tool";
}

namespace {
struct Preview : SettingsPageVisibilityAware {
    SettingsPage page;
    std::vector<bool> told;
    explicit Preview(SettingsPage p) : page(p) {}
    SettingsPage settingsPage() const override { return page; }
    void settingsPageVisibilityChanged() override { told.push_back(SettingsPageVisibility::isOnShowingPage(*this)); }
};
}  // namespace

TEST_F(SettingsWindowTest, PreviewsAreToldWhenTheirPageShowsOrHides) {
    presented();
    auto preview = std::make_shared<Preview>(SettingsPage::lockScreen);
    auto other = std::make_shared<Preview>(SettingsPage::desktop);
    SettingsPageVisibility::add(preview);
    SettingsPageVisibility::add(other);
    auto nav = controller->navigator();
    nav->go(SettingsPage::lockScreen);
    nav->go(SettingsPage::lockScreen);  // already shown: nothing
    nav->go(SettingsPage::island);
    EXPECT_EQ(preview->told, (std::vector<bool>{true, false}));
    EXPECT_TRUE(other->told.empty());
    // The page's own preview registers too.
    const auto withOther = SettingsPageVisibility::awareCount();
    other.reset();
    EXPECT_EQ(SettingsPageVisibility::awareCount(), withOther - 1);
}

TEST_F(SettingsWindowTest, PagesSwitchWithoutFadeUnderReduceMotion) {
    presented();
    setSystemReducesMotion(true);
    controller->navigator()->go(SettingsPage::general);
    EXPECT_DOUBLE_EQ(controller->pages()->fade(), 1.0);
    setSystemReducesMotion(false);
}

TEST_F(SettingsWindowTest, SearchListsResultsAndReturnJumpsToAnAnchorThatGlows) {
    presented();
    auto nav = controller->navigator();
    EXPECT_TRUE(visible("settings.sidebar.now-playing"));
    // The face unlock row says it is not ready yet.
    EXPECT_TRUE(host().findText("Soon"));
    key(KeyCode::f, ModifierFlags::control, "f");
    server->typeText(" ");
    settle(0.05);
    EXPECT_FALSE(visible("settings.sidebar.now-playing"));  // a space is a query
    key(KeyCode::deleteKey);
    EXPECT_TRUE(visible("settings.sidebar.now-playing"));
    server->typeText("qqqzzz");
    settle(0.05);
    EXPECT_TRUE(visible("settings.sidebar.noResults"));
    for (int i = 0; i < 6; ++i) key(KeyCode::deleteKey);
    server->typeText("face unlock");
    settle(0.05);
    ASSERT_FALSE(nav->results.get().empty());
    EXPECT_EQ(nav->selectedResult.get(), std::optional<std::size_t>(0));
    const std::string first = nav->results.get()[0].id();
    auto row = host().find("settings.result." + first);
    ASSERT_TRUE(row);
    EXPECT_TRUE(hasTrait(row->traits, AccessibilityTrait::selected));
    if (nav->results.get().size() > 1) {
        key(KeyCode::downArrow);
        EXPECT_EQ(nav->selectedResult.get(), std::optional<std::size_t>(1));
        key(KeyCode::upArrow);
    }
    EXPECT_EQ(nav->selectedResult.get(), std::optional<std::size_t>(0));
    ASSERT_EQ(nav->results.get()[0].anchor, "face.switch");
    server->keyDown(KeyCode::returnKey);
    EXPECT_TRUE(nav->isShowing(SettingsPage::faceUnlock));
    EXPECT_EQ(nav->pendingScroll.get(), std::optional<std::string>("face.switch"));
    EXPECT_EQ(nav->highlighted.get(), std::optional<std::string>("face.switch"));
    settle(0.2);
    EXPECT_EQ(nav->pendingScroll.get(), std::nullopt);  // scrolled after 0.03 s
    // The hero glows blue just outside its card.
    auto hero = host().find("settings.hero.face-unlock");
    ASSERT_TRUE(hero);
    const Point inCard{hero->frame.minX() + 4, hero->frame.midY()};
    const Color ring = host().colorAt(inCard);
    settle(2.4);  // the highlight ends 1.6 s after the jump and fades out over 0.6 s
    const Color after = host().colorAt(inCard);
    EXPECT_GT((ring.b - ring.r) - (after.b - after.r), 0.03) << ring.b << " " << after.b;
}

// As in the app: every host takes its frames from the frame scheduler. A jump from the search
// into Now Playing's folded part opens it while the page fades in; the fade ends, the host lets
// go of its frames and the page is drawn with the part open.
TEST_F(SettingsWindowTest, AJumpIntoNowPlayingsFoldedPartFadesThePageInOnTheScheduler) {
    FrameScheduler::Environment fenv;
    fenv.server = server;
    fenv.defaults = UserDefaults::ephemeral("settings.window.frames");
    fenv.clock = vt.sharedClock();
    fenv.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
    auto scheduler = FrameScheduler::make(fenv);
    setDefaultFrameClock(scheduler->frameClock());
    struct Restore {
        ~Restore() { setDefaultFrameClock(nullptr); }
    } restore;

    looks.setLook(SettingsLook::white);
    controller = make();
    auto nav = controller->navigator();
    nav->go(SettingsPage::general);
    controller->present(true);
    settle(1.5);  // every page built in the background, as a user meets them
    for (const char* query : {"equalizer", "what's on"}) {
        SCOPED_TRACE(query);
        nav->go(SettingsPage::general);
        settle(0.5);
        key(KeyCode::f, ModifierFlags::control, "f");
        key(KeyCode::a, ModifierFlags::control, "a");
        server->typeText(query);
        settle(0.05);
        ASSERT_FALSE(nav->results.get().empty());
        server->keyDown(KeyCode::returnKey);
        EXPECT_TRUE(nav->isShowing(SettingsPage::nowPlaying));
        settle(0.5);
        EXPECT_DOUBLE_EQ(controller->pages()->fade(), 1.0) << "the fade stopped";
        EXPECT_FALSE(host().isRequestingFrames()) << "frames still asked for after the fade";
        EXPECT_EQ(nav->pendingScroll.get(), std::nullopt);
        EXPECT_TRUE(host().findText("Now Playing")) << "the page is blank";
        const auto advanced = advancedHeader(host());
        ASSERT_TRUE(advanced);
        EXPECT_EQ(advanced->info.value, "Shown");
    }
}

TEST_F(SettingsWindowTest, ArrowsInTheSidebarStepThroughThePages) {
    presented();
    auto nav = controller->navigator();
    struct Case {
        SettingsPage from;
        bool down;
        SettingsPage to;
    } cases[] = {
        {SettingsPage::nowPlaying, false, SettingsPage::nowPlaying},
        {SettingsPage::nowPlaying, true, SettingsPage::island},
        {SettingsPage::headphones, true, SettingsPage::general},
        {SettingsPage::general, true, SettingsPage::general},
        {SettingsPage::general, false, SettingsPage::headphones},
    };
    for (const auto& c : cases) {
        nav->go(c.from);
        sidebarMove(*nav, c.down);
        EXPECT_EQ(nav->page(), c.to);
    }
    nav->setQuery("lock");
    sidebarMove(*nav, true);
    EXPECT_EQ(nav->page(), SettingsPage::headphones);
    // A click on a row goes to its page.
    nav->setQuery("");
    settle(0.05);
    auto row = host().find("settings.sidebar.lyrics");
    ASSERT_TRUE(row);
    server->click(onScreen({row->frame.midX(), row->frame.midY()}));
    settle(0.05);
    EXPECT_EQ(nav->page(), SettingsPage::lyrics);
}

TEST_F(SettingsWindowTest, ArrowKeysReachTheSidebarFocusedByAClickOrByTab) {
    presented();
    auto nav = controller->navigator();
    auto row = host().find("settings.sidebar.lock-screen");
    ASSERT_TRUE(row);
    server->click(onScreen({row->frame.midX(), row->frame.midY()}));
    settle(0.05);
    ASSERT_EQ(nav->page(), SettingsPage::lockScreen);
    const std::pair<std::uint16_t, SettingsPage> steps[] = {
        {KeyCode::downArrow, SettingsPage::faceUnlock},
        {KeyCode::downArrow, SettingsPage::desktop},
        {KeyCode::upArrow, SettingsPage::faceUnlock},
    };
    for (const auto& [code, page] : steps) {
        key(code);
        EXPECT_EQ(nav->page(), page) << "after key " << code;
    }
    // Shift+Tab from the search field goes back to the sidebar, where the arrows step again.
    key(KeyCode::f, ModifierFlags::control, "f");
    ASSERT_EQ(host().focusedElement().value_or(ElementInfo{}).identifier, settingsSearchIdentifier);
    key(KeyCode::tab, ModifierFlags::shift);
    key(KeyCode::downArrow);
    EXPECT_EQ(nav->page(), SettingsPage::desktop);
}

TEST(SettingsSidebar, HooksAddRowsAndStatusesNeverCut) {
    VirtualTime vt;
    auto defaults = UserDefaults::ephemeral("settings.sidebar.test");
    auto nav = SettingsNavigator::make(SettingsSearchIndex::standard(), defaults);
    SidebarHooks hooks;
    hooks.status = [](SettingsPage p) -> std::optional<std::string> {
        if (p == SettingsPage::island) return "A status far too long to fit beside the title of the row";
        if (p == SettingsPage::glow) return "Off";
        return std::nullopt;
    };
    hooks.alert = [](SettingsPage p) { return p == SettingsPage::island; };
    int diary = 0;
    hooks.openDiary = [&](const std::shared_ptr<SettingsNavigator>&) { ++diary; };
    ViewHost host([&] { return SettingsSidebar(nav, hooks); }, {192, 600});
    host.layout();
    EXPECT_TRUE(host.findText("Off"));
    EXPECT_FALSE(host.findText("A status far too long to fit beside the title of the row"));
    EXPECT_TRUE(host.findText("Listening Log"));
    EXPECT_FALSE(host.findText("Scenes"));
    auto island = host.find("settings.sidebar.island");
    ASSERT_TRUE(island);
    EXPECT_NE(island->label.find("needs attention"), std::string::npos);
    auto log = host.findText("Listening Log");
    host.click({log->frame.midX(), log->frame.midY()});
    EXPECT_EQ(diary, 1);
    // No row is selected while setup shows.
    EXPECT_TRUE(hasTrait(host.find("settings.sidebar.now-playing")->traits, AccessibilityTrait::selected));
    nav->setSetupStep(OnboardingStep::welcome);
    host.layout();
    EXPECT_FALSE(hasTrait(host.find("settings.sidebar.now-playing")->traits, AccessibilityTrait::selected));
    sidebarMove(*nav, true);
    EXPECT_EQ(nav->page(), SettingsPage::nowPlaying);
}

TEST(FeatureCards, OptionsShowWhileTheSwitchIsOnAndAnchorsGlowOnlyInTheWindow) {
    VirtualTime vt;
    bool on = false;
    Binding<bool> isOn([&] { return on; }, [&](bool v) { on = v; });
    auto card = [&](std::optional<Binding<bool>> b) {
        return FeatureCard("Equalizer", "Shapes the sound.", "slider.vertical.3", SettingsInk::blue, "now.equalizer", b,
                           std::nullopt, Text("the preview"), Text("the options"));
    };
    ViewHost host([&] { return card(isOn); }, {500, 400});
    host.layout();
    EXPECT_TRUE(host.findText("the preview"));
    EXPECT_FALSE(host.findText("the options"));
    on = true;
    ViewHost turnedOn([&] { return card(isOn); }, {500, 400});
    turnedOn.layout();
    EXPECT_TRUE(turnedOn.findText("the options"));

    // Off and without a preview there is nothing to hold: no empty card under the hero.
    on = false;
    auto bare = [&] {
        return FeatureCard("Equalizer", "Shapes the sound.", "slider.vertical.3", SettingsInk::blue, "now.equalizer", isOn,
                           std::nullopt, View(), Text("the options"));
    };
    ViewHost offBare(bare, {500, 400});
    ViewHost hero([&] { return SettingsHero("Equalizer", "Shapes the sound.", "slider.vertical.3", isOn, std::nullopt); }, {500, 400});
    EXPECT_EQ(offBare.sizeThatFits({500, std::nullopt}).height, hero.sizeThatFits({500, std::nullopt}).height);
    on = true;
    ViewHost onBare(bare, {500, 400});
    EXPECT_GT(onBare.sizeThatFits({500, std::nullopt}).height, hero.sizeThatFits({500, std::nullopt}).height + 20);

    ViewHost plain([&] { return card(std::nullopt); }, {500, 400});
    plain.layout();
    EXPECT_TRUE(plain.findText("the options"));
    EXPECT_TRUE(plain.findText("Shapes the sound."));  // the footnote

    // No navigator in the environment: never lit.
    auto nav = SettingsNavigator::make(SettingsSearchIndex::standard(), UserDefaults::ephemeral("cards.test"));
    nav->highlighted.set(std::string("now.equalizer"));
    ViewHost outside([&] { return settingsAnchor(ColorView(Color::clear()).frame(100, 40), "now.equalizer").padding(20); },
                     {200, 100});
    vt.advance(0.5);
    EXPECT_LT(outside.colorAt({70, 40}).a, 0.02);
    ViewHost inside([&] {
        return settingsAnchor(ColorView(Color::clear()).frame(100, 40), "now.equalizer").padding(20).environment(settingsNavigatorKey, nav);
    },
                    {200, 100});
    inside.layout();
    vt.advance(0.5);
    EXPECT_GT(inside.colorAt({70, 40}).a, 0.1);
}

TEST(FeatureCards, SymbolTilesSwitchAtThirtyPoints) {
    auto placed = [](View v) { return v.frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::topLeading()}); };
    ViewHost small([&] { return placed(SymbolTile("music.note", 29)); }, {100, 100});
    ViewHost large([&] { return placed(SymbolTile("music.note", 30)); }, {100, 100});
    ViewHost row([&] { return placed(RowTile("music.note", 29)); }, {100, 100});
    // A hero glyph is a black tile at 0.82 under light; below 30 points it is the row tile.
    const Color glyph = large.colorAt({3, 15});
    EXPECT_LT(glyph.r, 0.3);
    EXPECT_GT(glyph.a, 0.7);
    const Color a = small.colorAt({3, 15}), b = row.colorAt({3, 15});
    EXPECT_NEAR(a.r, b.r, 0.01);
    EXPECT_NEAR(a.a, b.a, 0.01);
    ViewHost darkGlyph([&] { return placed(HeroGlyph("music.note", 40)).colorScheme(ColorScheme::dark); }, {100, 100});
    EXPECT_GT(darkGlyph.colorAt({3, 20}).r, 0.7);
}

TEST(AdvancedSections, AJumpOpensTheFoldedSectionThatHoldsItsAnchor) {
    VirtualTime vt;
    auto nav = SettingsNavigator::make(SettingsSearchIndex::standard(), UserDefaults::ephemeral("advanced.test"));
    const auto anchors = advancedAnchors(SettingsPage::island);
    ASSERT_FALSE(anchors.empty());
    nav->go(SettingsPage::island);
    ViewHost host([&] {
        return AdvancedSection(SettingsPage::island, "Advanced", std::string("island.more"), [] { return Text("folded rows"); })
            .environment(settingsNavigatorKey, nav);
    },
                  {400, 300});
    host.layout();
    EXPECT_FALSE(host.findText("folded rows"));
    EXPECT_EQ(host.find("island.more").value_or(ElementInfo{}).value, "Hidden");
    // An anchor no folded section holds changes nothing.
    nav->go(SettingsPage::island, std::string("island.basics"));
    vt.runPending();
    host.layout();
    EXPECT_FALSE(host.findText("folded rows"));
    nav->go(SettingsPage::island, *anchors.begin());
    vt.runPending();
    host.layout();
    vt.runPending();
    host.layout();
    EXPECT_TRUE(host.findText("folded rows"));
    // The header closes it again.
    auto header = host.find("island.more");
    host.click({header->frame.midX(), header->frame.midY()});
    vt.advance(0.5);
    host.layout();
    EXPECT_FALSE(host.findText("folded rows"));
}

TEST(AdvancedSections, NotesBannersAndDots) {
    ViewHost host([] {
        return VStack({CardNote(std::string(300, 'x').replace(0, 4, "Long"), CardNoteTone::problem),
                       SettingsBanner("bell", std::string(200, 'y'), std::nullopt, "Open", [] {}, [] {}), AlertDot()});
    },
                  {400, 400});
    host.layout();
    auto note = host.findText(std::string(300, 'x').replace(0, 4, "Long"));
    ASSERT_TRUE(note);
    EXPECT_GT(note->frame.size.height, 30);  // wrapped, whole
    auto banner = host.findText(std::string(200, 'y'));
    ASSERT_TRUE(banner);
    EXPECT_LT(banner->frame.size.height, 20);  // one line, cut at the end
    EXPECT_LT(banner->frame.maxX(), 400);
    EXPECT_TRUE(host.find("settings.banner.close"));
    bool dot = false;
    for (const auto& e : host.elements()) dot = dot || e.label == "Needs attention";
    EXPECT_TRUE(dot);
}

TEST_F(SettingsWindowTest, WindowInLightAndDark) {
    std::filesystem::create_directories(kOut);
    presented();
    controller->navigator()->go(SettingsPage::general);
    settle(1.0);
    looks.setLook(SettingsLook::white);
    settle(0.8);
    auto sidebar = host().find("settings.sidebar.general");
    ASSERT_TRUE(sidebar);
    const Color lightBack = host().colorAt({100, 650});
    host().writePNG(kOut + "/settings-window-light.png");
    looks.setLook(SettingsLook::black);
    settle(0.8);
    const Color darkBack = host().colorAt({100, 650});
    host().writePNG(kOut + "/settings-window-dark.png");
    EXPECT_GT(lightBack.r, 0.6);
    EXPECT_LT(darkBack.r, 0.3);
    EXPECT_TRUE(host().findText("General"));
    EXPECT_TRUE(host().find("settings.general.look"));
}

std::pair<int, int> darkAndLightInk(ViewHost& host, const Rect& r) { return testsupport::darkAndLightInk(host, r, 0.2, 0.8); }

TEST_F(SettingsWindowTest, SwitchingToDayRedrawsTheTextOfTheSidebarAndThePageAtOnce) {
    presented();
    looks.setLook(SettingsLook::black);
    settle(0.8);
    // Texts of kept views: a sidebar row's title, the header's name and the shown page's title.
    std::vector<Rect> frames;
    for (const char* text : {"Lyrics", "Vantor", "Now Playing"}) {
        auto e = host().findText(text);
        ASSERT_TRUE(e) << text;
        frames.push_back(e->frame);
    }
    for (const Rect& f : frames) {
        const int light = darkAndLightInk(host(), f).second;
        EXPECT_GT(light, 10) << "night ink at " << f.minX() << "," << f.minY();
    }
    looks.setLook(SettingsLook::white);
    settle(0.8);  // the backdrop's own ease, not a page switch
    std::filesystem::create_directories(kOut);
    host().writePNG(kOut + "/settings-window-day-without-page-switch.png");
    for (const Rect& f : frames) {
        const int dark = darkAndLightInk(host(), f).first;
        // The day backdrop is light itself: only dark ink tells the text was drawn again.
        EXPECT_GT(dark, 10) << "white text left at " << f.minX() << "," << f.minY();
    }
}

// Tab walks the sidebar, then every control of the shown page in reading order and round again;
// a ring marks the focused button; Space flips the focused switch; Shift+Tab goes back.
TEST_F(SettingsWindowTest, TabWalksTheShownPageAndSpacePressesWhatItReached) {
    presented();
    controller->navigator()->go(SettingsPage::lyrics);
    settle(0.5);
    auto toggle = [&] {
        for (const auto& n : host().accessibilityTree())
            if (n.info.label == "Flowing colours" && n.info.role == AccessibilityRole::toggle) return n;
        return AccessibilityNode{};
    };
    const std::string before = toggle().info.value;
    ASSERT_FALSE(before.empty());
    // From a fresh window: the sidebar, its search field, the page's info button, then on through
    // the look's tiles to the backdrop card's first info button and its switch, each further
    // right or down than the one before on the page.
    const char* firstStops[] = {"settings.sidebar", "settings.search", ""};
    std::vector<Rect> frames;
    for (const char* id : firstStops) {
        key(KeyCode::tab);
        auto f = host().focusedElement();
        ASSERT_TRUE(f) << id;
        EXPECT_EQ(f->identifier, id);
        frames.push_back(f->frame);
    }
    for (int i = 0; i < 80 && !toggle().isFocused; ++i) {
        key(KeyCode::tab);
        auto f = host().focusedElement();
        ASSERT_TRUE(f);
        frames.push_back(f->frame);
    }
    // The row's info button speaks for the row too; its switch is the next stop.
    key(KeyCode::tab);
    frames.push_back(host().focusedElement().value_or(ElementInfo{}).frame);
    ASSERT_GE(frames.size(), 5u);
    const Rect sw = frames.back();
    const Rect info = frames[frames.size() - 2];
    EXPECT_GT(info.minY(), frames[2].minY());
    EXPECT_GT(sw.minX(), info.maxX());
    EXPECT_TRUE(toggle().isFocused);  // the tree shows the focus on the node that speaks for the switch
    // The ring is drawn in the switch's frame while it has the focus.
    const Point edge{sw.minX() + 1.5, sw.midY()};
    const Color ringed = host().colorAt(edge);
    std::filesystem::create_directories(kOut);
    host().writePNG(kOut + "/settings-focus-ring.png");
    key(KeyCode::space);
    EXPECT_NE(toggle().info.value, before);
    // One stop on, the ring has left the switch.
    key(KeyCode::tab);
    settle(0.5);
    EXPECT_FALSE(host().colorAt(edge).isClose(ringed, 0.02)) << "the ring stays after the focus left";
    // On round the page to the sidebar again, only through the shown page's controls.
    int presses = 0;
    for (; presses < 200; ++presses) {
        key(KeyCode::tab);
        auto f = host().focusedElement();
        ASSERT_TRUE(f);
        if (f->identifier == "settings.sidebar") break;
        EXPECT_GT(f->frame.minX(), settingsSidebarWidth) << f->label;
    }
    EXPECT_LT(presses, 200);
    // Round again to the switch, as many stops as the first time; Space puts the setting back.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) key(KeyCode::tab);
    EXPECT_TRUE(toggle().isFocused);
    key(KeyCode::space);
    EXPECT_EQ(toggle().info.value, before);
    key(KeyCode::escape);  // no popover open: the window closes
    EXPECT_FALSE(window().isVisible());
}

// On every page, each Tab stop shows as one focused node in the accessibility tree, and that node
// is the control a screen reader should announce: it has a name and an action (a picker's inner
// button or a row's wrapper never takes the focus in its place).
TEST_F(SettingsWindowTest, EveryTabStopIsReportedOnItsNamedControl) {
    presented();
    for (SettingsPage page : allSettingsPages) {
        SCOPED_TRACE(std::string(rawValue(page)));
        controller->navigator()->go(page);
        settle(0.5);
        std::optional<Rect> first;
        for (int i = 0; i < 80; ++i) {
            key(KeyCode::tab);
            auto f = host().focusedElement();
            ASSERT_TRUE(f);
            if (first && f->frame == *first) break;
            if (!first) first = f->frame;
            std::vector<AccessibilityNode> focused;
            for (const auto& n : host().accessibilityTree())
                if (n.isFocused) focused.push_back(n);
            ASSERT_EQ(focused.size(), 1u) << "stop " << i << " at " << f->identifier << " " << f->label;
            const auto& n = focused.front();
            const bool acts = n.canPress || n.canIncrement || n.canDecrement || n.canSetValue || n.info.kind == "TextField";
            EXPECT_TRUE(!n.info.label.empty() && acts)
                << "stop " << i << ": focus on \"" << n.info.label << "\" (" << n.info.kind << ", id " << n.info.identifier
                << ") for the view " << f->identifier << " \"" << f->label << "\"";
        }
        // A picker is one node: the button it draws with is not a control of its own inside it.
        const auto tree = host().accessibilityTree();
        for (const auto& n : tree)
            if (n.parent != AccessibilityNode::none && n.canPress &&
                (tree[n.parent].info.role == AccessibilityRole::popUpButton || tree[n.parent].info.role == AccessibilityRole::menuButton))
                ADD_FAILURE() << "a pressable node inside \"" << tree[n.parent].info.label << "\": \"" << n.info.label << "\"";
    }
}

}  // namespace settingswindow_test
