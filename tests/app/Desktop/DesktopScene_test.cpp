// The desktop scene on the headless window server, on the virtual clock: the open-desktop test
// over the window list, the panel's gestures and pass-through, the controller's placement and
// menu, the cover drag-out with its ghost, the small player and the settings section.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Desktop/CoverDragOut.h"
#include "app/Desktop/DesktopPlayer.h"
#include "app/Desktop/DesktopSceneController.h"
#include "app/Desktop/DesktopSettingsSection.h"
#include "app/Desktop/PaintStyleSettingsRows.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Wallpaper/WallpaperTransition.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/WindowListLayer.h"

namespace desktop_scene_test {

using namespace tolvin;
using platform::Event;
using platform::EventType;
using platform::HeadlessWindowServer;
namespace MouseButtons = platform::MouseButtons;

// Drives the desktop scene from the outside, with pointer, key and menu events on the headless
// server, and checks what the controller then shows and stores. A drop or a start makes the panel,
// its gestures lead to the player, the menu or a new place, and the place goes into the defaults,
// from which a second controller restores it. The drag-out ends in a drop callback that the
// controller takes while the feature is on. Much of the work is posted to the main loop, so tests
// call runPending(), or advance the clock for animations and delays, before they look. The
// settings views read the same controller and wallpapers and are laid out again after a change.
constexpr std::uint32_t leftID = 1, rightID = 2;

// The scene's pictures are the view's and the renderer's tests: here the views step their motion
// on the virtual frame clock without drawing (no renderer), which keeps these tests cheap.
void useBundleShaders() {
    // The function-local static makes the lambda run on the first call only; later calls change
    // nothing.
    static const bool set = [] {
        ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" / "Resources");
        return true;
    }();
    (void)set;
}

// Stands in for the music source. The closures hold a pointer to this object and read the
// observables when called, so a test changes playback with set() and the Fake must outlive
// whatever uses source().
struct Fake {
    platform::Observable<std::optional<PlaybackSnapshot>> current;
    platform::Observable<platform::ImageRef> artwork;
    platform::Observable<std::optional<std::string>> artworkTrack;
    std::vector<PlayerCommand> sent;
    DesktopNowPlaying source() {
        DesktopNowPlaying np;
        np.current = [this] { return current.get(); };
        np.artwork = [this] { return artwork.get(); };
        np.artworkTrack = [this] { return artworkTrack.get(); };
        np.artworkPending = [] { return false; };
        np.tint = [] { return platform::Color(0.8, 0.3, 0.2); };
        np.send = [this](const PlayerCommand& c) { sent.push_back(c); };
        return np;
    }
};

struct Scene : ::testing::Test {
    platform::VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<FrameScheduler> scheduler;
    // Flags are kept in memory, so each test begins with a fresh set and turns on the features it
    // needs.
    std::shared_ptr<FeatureRegistry> features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    // Shared by the controllers made in one test, which is what lets a second one stand for a
    // restart.
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("test.desktop.scene");
    Fake np;
    // Read through closures when asked, so a test can switch it in the middle.
    bool reduce = false;
    std::shared_ptr<DesktopSceneController> controller;
    std::vector<Event> desktopEvents;  // what reached the desktop (no window of ours)
    platform::ObserverToken desktopWatch;

    void SetUp() override {
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, leftID, "Left", 60));
        server->addScreen(HeadlessWindowServer::makeScreen({1440, 0, 1512, 982}, rightID, "Right", 60));
        platform::WindowServer::install(server);
        FrameScheduler::Environment env;
        env.server = server;
        // A store apart from the scene's own defaults, so the scheduler's settings and the saved
        // place do not mix.
        env.defaults = platform::UserDefaults::ephemeral("test.desktop.scene.frames");
        env.clock = vt.sharedClock();
        env.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        scheduler = FrameScheduler::make(env);
        useBundleShaders();
        // Switched on before the controller is made, as a user with the scene enabled would have
        // it.
        features->setEnabled(FeatureCatalog::desktopScene, true);
        desktopWatch = server->addGlobalMonitor(platform::anyEventMask, [this](const Event& e) { desktopEvents.push_back(e); });
        controller = make();
    }
    void TearDown() override {
        // Goes first, while the server is still installed and the clock can still turn.
        controller.reset();
        // The drag-out is one object for the whole process; a callback left on it would reach into
        // the next test.
        CoverDragOut::shared().onDrop = nullptr;
        vt.advance(0.1);
        platform::WindowServer::install(nullptr);
    }
    // Builds a controller on the fixture's defaults, features and player source. Called twice in a
    // test, the second controller finds what the first one stored.
    std::shared_ptr<DesktopSceneController> make(std::shared_ptr<DesktopWallpapers> wallpapers = nullptr) {
        DesktopSceneController::Environment env;
        env.server = server;
        env.defaults = defaults;
        env.reduceMotion = [this] { return reduce; };
        env.view.scheduler = scheduler;
        env.view.clock = vt.sharedClock();
        // A null renderer: the views step their motion but have nothing to draw with.
        env.view.renderer = [] { return std::shared_ptr<DesktopSceneRenderer>(); };
        return DesktopSceneController::make(features, np.source(), std::move(wallpapers), env);
    }
    // Needs a window, so it is for use after a drop or a restore, not before.
    Rect frame() const { return controller->window()->frame(); }
    Point centre() const { return {frame().midX(), frame().midY()}; }
    // Empty when nothing is stored under the key, which is how tests tell a removed scene from one
    // that is merely switched off.
    std::optional<DesktopPlacement> stored() const { return DesktopPlacement::decode(defaults->string(DesktopPlacement::key)); }
    void placeAt(Point p) {
        controller->start();
        // A failure here leaves placeAt() alone; the calling test goes on.
        ASSERT_TRUE(controller->drop(p));
        vt.runPending();
    }
    // The player object can remain after its panel has closed, so both are checked.
    bool playerOpen() const { return controller->player() && controller->player()->panel(); }
};

// Compares two points within a millionth, as centres come out of divisions and sums. The copies
// evaluate each argument once, and the loop makes the macro a single statement.
#define EXPECT_AT(actual, expected)                          \
    do {                                                      \
        const Point a_ = (actual), e_ = (expected);           \
        EXPECT_NEAR(a_.x, e_.x, 1e-6);                        \
        EXPECT_NEAR(a_.y, e_.y, 1e-6);                        \
    } while (0)

// --- The open-desktop test ----------------------------------------------------------------------

TEST_F(Scene, OpenDesktopReadsTheWindowListLayers) {
    // Global points (y up) on the left screen, whose visible frame ends 24 points below its top.
    server->addForeignWindow({100, 100, 200, 200}, 777, 1, platform::WindowListLayer::desktop);  // a desktop program
    // The windows stand side by side, 200 wide with gaps of 100, so that a row's point touches one
    // of them at most.
    server->addForeignWindow({400, 100, 200, 200}, 777, 1, 20);                                 // a dock
    server->addForeignWindow({700, 100, 200, 200}, 777, 1, 3);                                  // kept above
    server->addForeignWindow({1000, 100, 200, 200}, 777, 0.005, 0);                             // nearly clear
    server->addForeignWindow({100, 500, 200, 200}, 777, 1, 0);                                  // an ordinary window
    // The menu bar row works by height: the visible frame ends at 900 - 24 = 876, and 890 lies
    // above it. The last point has a negative x, left of both screens.
    struct Row {
        const char* what;
        Point p;
        bool open;
    } rows[] = {
        {"over a desktop program's window", {150, 150}, true},
        {"over a dock", {450, 150}, true},
        {"over a window kept above", {750, 150}, false},
        {"over a nearly clear window", {1050, 150}, true},
        {"over an ordinary window", {150, 550}, false},
        {"on the bare desktop", {600, 600}, true},
        {"in the menu bar", {600, 890}, false},
        {"on the second screen", {2000, 400}, true},
        {"off every screen", {-50, 400}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(DesktopSceneController::isOpenDesktop(r.p), r.open);
    }
    // Our own windows never cover the desktop for a drop.
    auto ours = server->makeWindow({500, 500, 300, 300});
    // Covers x and y from 500 to 800. The point (600, 600) was already open in the table, so this
    // window is the only thing that has changed.
    ours->orderFront();
    EXPECT_TRUE(DesktopSceneController::isOpenDesktop({600, 600}));
}

// --- The panel's gestures -----------------------------------------------------------------------

TEST_F(Scene, TheMarginLetsThePointerThroughAndTheObjectTakesIt) {
    placeAt({700, 450});
    auto panel = controller->window();
    EXPECT_EQ(panel->level(), platform::WindowLevel::desktopIcon + 1);
    const Point margin{frame().minX() + 4, frame().minY() + 4};
    // The move comes before the click because it is what makes the panel let events through.
    server->movePointer(margin);
    EXPECT_TRUE(panel->ignoresMouseEvents());
    // A panel that ignores the mouse gets no moves of its own, so monitors watch for the pointer's
    // return to the object while it passes events on.
    EXPECT_EQ(controller->hostView()->passMonitorCount(), 2u);
    // Forgets the moves made so far, so that what is found below came from the click.
    desktopEvents.clear();
    server->click(margin);
    vt.runPending();
    EXPECT_FALSE(playerOpen());
    ASSERT_FALSE(desktopEvents.empty());
    EXPECT_EQ(desktopEvents.back().windowNumber, 0) << "the click reached the desktop";
    // Back over the object the pass monitors turn the panel solid again.
    server->movePointer(centre());
    EXPECT_FALSE(panel->ignoresMouseEvents());
    EXPECT_EQ(controller->hostView()->passMonitorCount(), 0u);
}

TEST_F(Scene, APressReleasedWithinThreePointsOpensThePlayerAndALongerDragMovesAndSaves) {
    placeAt({700, 450});
    const Rect before = frame();
    server->movePointer(centre());
    server->pressButton(MouseButtons::left);
    // About 2.2 points from the press, under the limit of three, so it still counts as a click.
    server->movePointer({centre().x + 2, centre().y + 1});
    server->releaseButton(MouseButtons::left);
    vt.runPending();
    EXPECT_TRUE(playerOpen());
    EXPECT_EQ(frame(), before);
    // A second click closes it again (the scene's toggle).
    server->click(centre());
    vt.runPending();
    EXPECT_FALSE(playerOpen());

    const Point from = centre();
    server->movePointer(from);
    server->pressButton(MouseButtons::left);
    // Exactly three points is already a drag, and the window moves by the full distance, with none
    // of it lost to the threshold.
    server->movePointer({from.x + 3, from.y});
    EXPECT_EQ(frame().minX(), before.minX() + 3) << "three points start the drag";
    // The offset is taken from the press, not added to the last move: the frame ends 120 right and
    // 60 below where it began.
    server->movePointer({from.x + 120, from.y - 60});
    server->releaseButton(MouseButtons::left);
    vt.runPending();
    EXPECT_FALSE(playerOpen());
    EXPECT_EQ(frame().origin, (Point{before.minX() + 120, before.minY() - 60}));
    auto saved = stored();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->screen, std::optional<std::string>("Left"));
    const Rect visible = server->screens()[0].visibleFrame;
    // The place is saved as the centre's share of the visible frame, not in points, so it can be
    // carried to a screen of another size.
    EXPECT_NEAR(saved->x, (centre().x - visible.minX()) / visible.width(), 1e-9);

    // Dragged partly off the screen's left edge: on release it slides back inside and is saved there.
    const Point grip = centre();
    server->movePointer(grip);
    server->pressButton(MouseButtons::left);
    // Moves the pointer by the window's own left edge plus 60, which puts that edge at x -60.
    server->movePointer({grip.x - frame().minX() - 60, grip.y});
    server->releaseButton(MouseButtons::left);
    vt.runPending();
    // The slide back is animated, so the frame is read only once it has had time to finish.
    vt.advance(platform::Window::animationDuration + 0.05);
    EXPECT_EQ(frame().minX(), visible.minX());
    // The saved place is that of the window after the slide, not of the point where the button was
    // let go.
    EXPECT_NEAR(stored()->x, (centre().x - visible.minX()) / visible.width(), 1e-9);
}

TEST_F(Scene, RightClickShowsTheMenuOnTheObjectAndReachesTheDesktopOnTheMargin) {
    placeAt({700, 450});
    server->movePointer(centre());
    server->click(centre(), MouseButtons::right);
    ASSERT_TRUE(server->openMenu());
    EXPECT_EQ(server->openMenu()->titles(),
              (std::vector<std::string>{"Vinyl", "Jacket", "Halo", "-", "Show Player", "-", "Remove from Desktop"}));
    // Vinyl is ticked because nothing was stored and it is the style the scene starts with.
    EXPECT_TRUE(server->openMenu()->items[0]->isChecked);
    EXPECT_TRUE(server->chooseMenuItem({"Halo"}));
    EXPECT_EQ(controller->style.peek(), DesktopSceneStyle::aura);
    // The style has a key of its own in the defaults, apart from the saved place.
    EXPECT_EQ(defaults->string(DesktopSceneStyles::styleKey), std::optional<std::string>("aura"));

    // Taken afresh after the change to Halo, since that style has a window of another size.
    const Point margin{frame().minX() + 3, frame().maxY() - 3};
    server->movePointer(margin);
    desktopEvents.clear();
    server->click(margin, MouseButtons::right);
    EXPECT_FALSE(server->openMenu());
    ASSERT_FALSE(desktopEvents.empty());
    // The list was cleared after the move, so the first event in it is the press itself, passed
    // through with the right button.
    EXPECT_EQ(desktopEvents.front().type, EventType::rightMouseDown);
}

// What an assistive tool finds in the panel: one button over the whole scene, named from the style
// it opened with, whose press is a click (the player opens, and a second press closes it).
TEST_F(Scene, ThePanelIsOneButtonForAssistiveToolsWhosePressIsAClick) {
    placeAt({700, 450});
    auto host = controller->window()->contentHost();
    ASSERT_TRUE(host);
    std::vector<platform::ui::AccessibilityNode> buttons;
    for (const auto& n : host->accessibilityTree())
        if (n.info.role == platform::ui::AccessibilityRole::button) buttons.push_back(n);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].info.label, "Desktop vinyl");
    EXPECT_EQ(buttons[0].info.hint, DesktopSceneHostView::accessibilityHelp);
    // In the content's own coordinates: it starts at zero and is as large as the window.
    EXPECT_EQ(buttons[0].info.frame, Rect({0, 0}, frame().size));
    ASSERT_TRUE(buttons[0].canPress);
    // Goes through the accessibility tree and not the pointer, so it works without the pointer
    // being over the object.
    ASSERT_TRUE(host->performAccessibilityAction(buttons[0].id, platform::ui::AccessibilityAction::press, {}));
    vt.runPending();
    EXPECT_TRUE(playerOpen());
    ASSERT_TRUE(host->performAccessibilityAction(buttons[0].id, platform::ui::AccessibilityAction::press, {}));
    vt.runPending();
    EXPECT_FALSE(playerOpen());
    // A click on the object still opens it once: the content takes no pointer gesture of its own.
    server->click(centre());
    // The click toggles the player. Were the content to handle it as well, two toggles would leave
    // the player closed.
    vt.runPending();
    EXPECT_TRUE(playerOpen());
    // Removed, the panel keeps nothing of the scene.
    const auto panel = controller->window();
    controller->remove();
    vt.advance(1);
    EXPECT_FALSE(panel->contentHost());
}

// --- The controller -----------------------------------------------------------------------------

TEST_F(Scene, ADropOnTheSecondScreenIsRestoredThereSettledAfterARestart) {
    placeAt({2000, 500});
    auto saved = stored();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->screen, std::optional<std::string>("Right"));
    EXPECT_AT(centre(), (Point{2000, 500}));
    // Checked before the clock moves on, while the entrance has hardly begun.
    EXPECT_LT(controller->sceneView()->motion().appear.value, 0.5) << "a drop springs in";
    // The number identifies the window, so the same number after the second drop means it was
    // moved and not replaced.
    const auto number = controller->window()->windowNumber();
    // A second drop moves the one scene.
    ASSERT_TRUE(controller->drop({2200, 300}));
    EXPECT_EQ(controller->window()->windowNumber(), number);
    EXPECT_AT(centre(), (Point{2200, 300}));

    // Destroyed before the next one is made, so that the two never run side by side, as after a
    // real restart.
    controller.reset();
    controller = make();
    controller->start();
    ASSERT_TRUE(controller->window());
    EXPECT_AT(centre(), (Point{2200, 300}));
    // A restored scene starts with the full value on its first look, with no time advanced.
    EXPECT_EQ(controller->sceneView()->motion().appear.value, 1) << "restored without an entrance";
}

TEST_F(Scene, ScreensComingAndGoingMoveTheSceneWithoutRewritingItsPlace) {
    placeAt({2000, 500});
    const auto saved = stored();
    server->removeScreen(rightID);
    vt.runPending();
    const Rect left = server->screens()[0].visibleFrame;
    // The stored share is applied to the remaining screen. If the visible frames span the full
    // widths, (2000 - 1440) / 1512 is about 0.37, which puts the centre near x 533.
    EXPECT_NEAR(centre().x, left.minX() + saved->x * left.width(), 1);
    EXPECT_EQ(stored(), saved);
    server->addScreen(HeadlessWindowServer::makeScreen({1440, 0, 1512, 982}, rightID, "Right", 60));
    vt.runPending();
    EXPECT_AT(centre(), (Point{2000, 500}));
}

TEST_F(Scene, StyleChangesKeepTheCentreAndClampIntoTheScreen) {
    placeAt({700, 450});
    controller->setStyle(DesktopSceneStyle::aura);
    EXPECT_EQ(frame().size, DesktopSceneStyles::windowSize(DesktopSceneStyle::aura));
    EXPECT_AT(centre(), (Point{700, 450}));
    // Near the corner the larger window is kept inside the visible frame.
    ASSERT_TRUE(controller->drop({20, 20}));
    const Rect visible = server->screens()[0].visibleFrame;
    // The intersection equals the frame only if the whole window lies inside the visible part of
    // the screen.
    EXPECT_EQ(visible.intersection(frame()), frame()) << frame().minX() << " " << frame().minY();
    EXPECT_EQ(stored()->style, DesktopSceneStyle::aura);
}

TEST_F(Scene, SwitchingOffAndOnAndRemovingFollowTheStoredPlace) {
    placeAt({700, 450});
    // Off closes the window and gives up the drop callback, but keeps the stored place, which is
    // what On uses to bring the scene back.
    controller->setEnabled(false);
    EXPECT_FALSE(controller->isShowing.peek());
    EXPECT_FALSE(CoverDragOut::shared().onDrop);
    EXPECT_TRUE(stored());
    controller->setEnabled(true);
    EXPECT_TRUE(controller->isShowing.peek());
    EXPECT_AT(centre(), (Point{700, 450}));

    controller->remove();
    // Removing forgets the place at once, before the scene has finished leaving.
    EXPECT_FALSE(stored());
    // Steps up to two seconds in frame-sized ticks and stops as soon as the scene has closed, so
    // the length of the exit is not fixed here.
    for (int i = 0; i < 120 && controller->isShowing.peek(); ++i) vt.advance(1.0 / 60);
    EXPECT_FALSE(controller->isShowing.peek()) << "the scene leaves, then closes";
    controller.reset();
    controller = make();
    controller->start();
    // With no stored place there is nothing for start() to restore.
    EXPECT_FALSE(controller->window());
}

TEST_F(Scene, TheMenuOffersTheWallpapersOnlyWithTheirFeature) {
    auto wp = std::make_shared<DesktopWallpapers>();
    wp->features = features;
    // The closures read these when called, so changing a flag takes effect the next time the menu
    // is built.
    bool applying = false, canUndo = false;
    std::vector<CoverWallpaperKind> applied;
    wp->isApplying = [&] { return applying; };
    wp->canUndo = [&] { return canUndo; };
    wp->applyCover = [&](CoverWallpaperKind k) { applied.push_back(k); };
    controller = make(wp);
    placeAt({700, 450});
    features->setEnabled(FeatureCatalog::wallpapers, false);
    // The same seven entries as in the right-click test, separators included.
    EXPECT_EQ(controller->menu()->titles().size(), 7u);
    features->setEnabled(FeatureCatalog::wallpapers, true);
    auto menu = controller->menu();
    EXPECT_EQ(menu->titles(), (std::vector<std::string>{"Vinyl", "Jacket", "Halo", "-", "Show Player", "-", "Use Cover as Wallpaper",
                                                        "Use Cover Aura as Wallpaper", "Use Cover Gradient as Wallpaper",
                                                        "Use Cover as Oil Painting", "Use Cover as Corvane Swirl", "Use Cover as Watercolour",
                                                        "Use Cover as Holographic Chrome", "Undo Wallpaper", "Scenes\u2026", "-",
                                                        "Remove from Desktop"}))
;
    EXPECT_FALSE(menu->itemWithTitle("Use Cover Aura as Wallpaper")->isEnabled) << "no cover playing";
    np.artwork.set(platform::Image::filled(4, 4, platform::Color(0.5, 0.2, 0.1)));
    canUndo = true;
    // A menu keeps the enabled states it was built with, so it is asked for again after the cover
    // and the undo flag have changed.
    menu = controller->menu();
    EXPECT_TRUE(platform::Menu::perform(*menu->itemWithTitle("Use Cover Aura as Wallpaper")));
    EXPECT_EQ(applied, std::vector<CoverWallpaperKind>{CoverWallpaperKind::aura});
    EXPECT_TRUE(menu->itemWithTitle("Undo Wallpaper")->isEnabled);
    applying = true;
    // Undo is refused while a wallpaper is being applied, even though there is something to undo.
    EXPECT_FALSE(controller->menu()->itemWithTitle("Undo Wallpaper")->isEnabled);
}

TEST_F(Scene, AChangeAfterTheSceneClosedDoesNothing) {
    placeAt({700, 450});
    const int generation = controller->generation();
    controller->setEnabled(false);
    // Closing raises the generation by one, which sets work belonging to the closed scene apart
    // from that of a later one.
    EXPECT_EQ(controller->generation(), generation + 1);
    PlaybackSnapshot s;
    s.state = PlaybackState::playing;
    s.track = Track{"t1", "Song", "Artist", "Album", 200, std::nullopt};
    // Playback starts after the scene has closed: the change must not bring a window back.
    np.current.set(s);
    vt.runPending();
    EXPECT_FALSE(controller->window());
}

// --- The drag-out -------------------------------------------------------------------------------

struct DragOut : Scene {
    // An instance of its own, not the shared one the controller uses, so drops land in the list
    // below and place no scene.
    CoverDragOut drag;
    std::vector<Point> drops;
    void SetUp() override {
        Scene::SetUp();
        drag.server = server;
        drag.reduceMotion = [this] { return reduce; };
        // Covers x 570 to 870 and y 860 to 900, at the top of the left screen.
        drag.islandFrame = [] { return Rect(570, 860, 300, 40); };
        // Notes the point and reports the drop as accepted; the comma expression does both in one
        // return.
        drag.onDrop = [this](Point p) { return drops.push_back(p), true; };
    }
    // Presses at `from`, begins, and moves through `path` a tenth of a second apart unless told.
    void start(Point from, double side = 100) {
        // begin() is given no point, so the pointer must already be at the start and the button
        // down when it is called.
        server->movePointer(from);
        server->pressButton(MouseButtons::left);
        drag.begin(nullptr, side);
    }
};

TEST_F(DragOut, ReleasesAreJudgedOnTheReleasePointAlone) {
    const std::int64_t other = server->addForeignWindow({900, 100, 300, 300}, 4242);
    (void)other;
    // The first point is 20 right and 20 up, about 28 points away and so too near. The second lies
    // inside the island's frame, the third inside the foreign window, and the fourth clear of
    // them.
    struct Row {
        const char* what;
        Point to;
        bool lands;
    } rows[] = {
        {"within 40 points of the start", {720, 520}, false},
        {"over the island", {700, 880}, false},
        {"over another program's window", {1000, 200}, false},
        {"over the desktop", {300, 300}, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        drops.clear();
        start({700, 500});
        // Lets the interval between drop tests pass, so that the next move is judged at once and
        // the ghost's look is up to date.
        vt.advance(0.2);
        server->movePointer(r.to);
        // Kept past the release, to follow the ghost through its exit after the drag is over.
        auto ghost = drag.ghost();
        ASSERT_TRUE(ghost);
        EXPECT_EQ(ghost->look().opacity == 1, r.lands) << "lit only over open desktop";
        server->releaseButton(MouseButtons::left);
        EXPECT_FALSE(drag.isDragging.peek());
        EXPECT_EQ(drops.size(), r.lands ? 1u : 0u);
        if (r.lands) EXPECT_EQ(drops[0], r.to);
        EXPECT_EQ(drag.monitorCount(), 0u);
        // Time for the ghost to finish: it goes where it was dropped, or flies back first when the
        // drop was refused.
        vt.advance(0.5);
        EXPECT_TRUE(ghost->isGone());
        EXPECT_FALSE(ghost->window()->isVisible());
        if (!r.lands) EXPECT_NEAR(ghost->window()->frame().midX(), 700, 1) << "flew back to the start";
    }
}

TEST_F(DragOut, TheDropTestRunsAtMostTenTimesASecond) {
    start({700, 500});
    vt.advance(0.2);
    // Counted from here, so tests made while the drag began do not matter.
    const int before = drag.dropTests();
    // Ten moves within a tenth of a second. The first is tested because 0.2 seconds have passed;
    // the other nine fall inside the interval and are skipped.
    for (int i = 0; i < 10; ++i) {
        server->movePointer({300.0 + i, 300});
        vt.advance(0.01);
    }
    EXPECT_EQ(drag.dropTests() - before, 1);
    vt.advance(0.2);
    server->movePointer({320, 300});
    EXPECT_EQ(drag.dropTests() - before, 2);
    server->releaseButton(MouseButtons::left);
    EXPECT_EQ(drag.dropTests() - before, 3) << "the release is tested afresh";
}

TEST_F(DragOut, GhostSidesReduceMotionAMissedReleaseAndTheClickGuard) {
    // A small cover of 40 is raised to 72 and a large one of 200 is held at 120. The panel is 80
    // points wider than the ghost in both cases: 72 + 80 = 152 and 120 + 80 = 200.
    for (auto [side, ghostSide, panel] : {std::tuple{40.0, 72.0, 152.0}, std::tuple{200.0, 120.0, 200.0}}) {
        start({700, 500}, side);
        EXPECT_EQ(drag.ghost()->side(), ghostSide);
        EXPECT_EQ(drag.ghost()->window()->frame().size, (Size{panel, panel}));
        EXPECT_EQ(drag.ghost()->window()->level(), CoverGhost::level);
        EXPECT_TRUE(drag.ghost()->window()->ignoresMouseEvents());
        server->releaseButton(MouseButtons::left);
    }
    reduce = true;
    start({700, 500});
    auto ghost = drag.ghost();
    EXPECT_TRUE(ghost->reduceMotion());
    server->movePointer({300, 300});  // a drag's moves wait a tenth of a second for the test
    vt.advance(0.2);
    // The test runs on a move, not by itself when the time is up, so one more move is needed after
    // the wait.
    server->movePointer({301, 300});
    EXPECT_EQ(ghost->look().opacity, 1);
    server->releaseButton(MouseButtons::left);
    // No time is advanced after the release: with reduced motion the ghost has no exit to play.
    EXPECT_FALSE(ghost->window()->isVisible()) << "gone at once";
    reduce = false;

    // The monitors missed the release: the next move finds the button up and ends the drag.
    drag.begin(nullptr, 100);
    EXPECT_TRUE(drag.isDragging.peek());
    drag.move({400, 400});
    EXPECT_FALSE(drag.isDragging.peek());
    const double ended = platform::currentClock()->mediaTime();
    // Clicks on the cover are ignored for a short while after a drag, so that the release is not
    // taken for one. The limit lies between 0.34 and 0.36 seconds.
    EXPECT_FALSE(drag.acceptsCoverClick(ended + 0.34));
    EXPECT_TRUE(drag.acceptsCoverClick(ended + 0.36));
}

TEST_F(DragOut, ADropOnTheDesktopPlacesTheSceneThere) {
    controller->start();
    auto& shared = CoverDragOut::shared();
    // The shared object is lent the test's server for this drag and gives it back below, as it
    // lives on after the test.
    shared.server = server;
    // Set by start(); without it a release over the desktop would have nobody to tell.
    ASSERT_TRUE(shared.onDrop);
    server->movePointer({700, 500});
    server->pressButton(MouseButtons::left);
    shared.begin(nullptr, 100);
    vt.advance(0.2);
    server->movePointer({400, 300});
    server->releaseButton(MouseButtons::left);
    shared.server = nullptr;
    ASSERT_TRUE(controller->window());
    EXPECT_AT(centre(), (Point{400, 300}));
}

// --- The player ---------------------------------------------------------------------------------

TEST(DesktopPlayerPlacement, AboveTheObjectElseBelowAndEightPointsInside) {
    // The left screen without its menu bar: 900 - 24 = 876 high.
    const Rect visible{0, 0, 1440, 876};
    // The panel is 354 by 184 and centred on the anchor, lapping 10 points over the margin. For
    // the halo, x is 500 + (392 - 354) / 2 = 519 and y is 692 - 76 + 10 = 626. Near the top it
    // would start at 840 and end at 1024, too high, so it goes below: 600 + 40 - 10 - 184 = 446.
    // At the right edge x stops at 1440 - 354 - 8 = 1078.
    struct Row {
        const char* what;
        Rect anchor;
        double margin;
        Rect panel;
    } rows[] = {
        {"a halo: bottom edge 66 below the window's top", {500, 300, 392, 392}, 76, {519, 626, 354, 184}},
        {"a record: 30 below", {500, 300, 380, 312}, 40, {513, 582, 354, 184}},
        {"near the top: below the object", {500, 600, 380, 270}, 40, {513, 446, 354, 184}},
        {"at the left edge", {-100, 300, 200, 200}, 40, {8, 470, 354, 184}},
        {"at the right edge", {1400, 300, 200, 200}, 40, {1078, 470, 354, 184}},
        {"at the bottom, no room either way", {500, -400, 380, 300}, 40, {513, 8, 354, 184}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(DesktopPlayer::placement(r.anchor, r.margin, visible), r.panel);
    }
}

TEST_F(Scene, EscapeClosesThePlayerOnlyInThePlayerOrTheScene) {
    placeAt({700, 450});
    controller->togglePlayer();
    vt.runPending();
    ASSERT_TRUE(playerOpen());
    auto player = controller->player();
    EXPECT_TRUE(player->state()->shown.peek());
    EXPECT_EQ(player->monitorCount(), 3u);
    // Another window of ours in front: its Escape passes.
    auto other = server->makeWindow({100, 100, 200, 200}, {platform::StyleMask::titled, false, "Other"});
    other->makeKeyAndOrderFront();
    int reached = 0;
    // The comparison adds 1 for a key press and 0 for other events.
    other->setEventHandler([&](const Event& e) { reached += e.type == EventType::keyDown; });
    server->keyDown(platform::KeyCode::escape);
    vt.runPending();
    EXPECT_TRUE(playerOpen());
    EXPECT_EQ(reached, 1);
    // Escape goes by the key window, so the player has to become key before the same press closes
    // it.
    player->panel()->makeKey();
    server->keyDown(platform::KeyCode::escape);
    vt.runPending();
    EXPECT_FALSE(playerOpen());
    EXPECT_EQ(player->monitorCount(), 0u);
    // Re-opened, it builds a new panel and comes in again.
    controller->togglePlayer();
    // The panel is built unshown and turned to shown on the next pass of the main loop, which
    // gives the entrance a state to start from.
    EXPECT_FALSE(player->state()->shown.peek());
    vt.runPending();
    EXPECT_TRUE(player->state()->shown.peek());
    // A click in another window of ours closes it.
    server->click({200, 200});
    vt.runPending();
    EXPECT_FALSE(playerOpen());
}

TEST_F(Scene, ACoverClickOpensTheLyricsOnceAndClosesAfterTheExit) {
    placeAt({700, 450});
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduce motion" : "full motion");
        reduce = reduced;
        controller->togglePlayer();
        vt.runPending();
        auto player = controller->player();
        EXPECT_FALSE(player->state()->lyrics.peek()) << "no lyrics stage handed in";
        int opened = 0;
        player->openLyrics = [&] { ++opened; };
        player->coverClicked();
        // The second click comes while the player is already leaving and must not open the lyrics
        // again.
        player->coverClicked();
        EXPECT_EQ(opened, 1);
        EXPECT_TRUE(player->state()->leaving.peek());
        // The monitors go as soon as the exit starts, though the panel itself stays until the
        // delay is over.
        EXPECT_EQ(player->monitorCount(), 0u);
        const double delay = reduced ? DesktopPlayer::reducedCloseDelay : DesktopPlayer::closeDelay;
        // Looks just before and just after the delay, a hundredth of a second either way, to pin
        // down when the panel goes.
        vt.advance(delay - 0.01);
        EXPECT_TRUE(player->panel());
        vt.advance(0.02);
        EXPECT_FALSE(player->panel());
    }
    // Closed and opened again in between: the new panel stays.
    reduce = false;
    auto player = controller->player();
    controller->togglePlayer();
    vt.runPending();
    // Replaces the closure from the loop, whose counter no longer exists.
    player->openLyrics = [] {};
    player->coverClicked();
    player->close();
    controller->togglePlayer();
    vt.runPending();
    // Gives the close put off by the cover click time to come due; it belongs to the earlier panel
    // and must leave the new one alone.
    vt.advance(0.6);
    EXPECT_TRUE(player->panel());
}

TEST_F(Scene, ThePlayersCardIsDrawnOnItsGlass) {
    PlaybackSnapshot s;
    s.state = PlaybackState::playing;
    s.track = Track{"t1", "Song", "Artist", "Album", 200, std::nullopt};
    np.current.set(s);
    // Low on the screen, which leaves room for the player above the object.
    placeAt({700, 300});
    controller->togglePlayer();
    vt.runPending();
    vt.advance(1);
    auto panel = controller->player()->panel();
    ASSERT_TRUE(panel);
    auto shot = server->captureWindow(*panel);
    ASSERT_TRUE(shot);
    // Pixels per point of the capture, so that the probes below can be given in points.
    const double scale = shot->width() / panel->frame().width();
    auto alphaAt = [&](double x, double y) { return shot->pixel(int(x * scale), int(y * scale)).a; };
    // Half of the panel's 354 points across, in the body of the card; the next probe sits close to
    // a corner.
    EXPECT_GT(alphaAt(177, 80), 0.5) << "the card's glass";
    EXPECT_LT(alphaAt(3, 180), 0.05) << "clear around it";
    auto host = panel->contentHost();
    ASSERT_TRUE(host->find("lock.card.title"));
    EXPECT_EQ(host->find("lock.card.title")->text, "Song");
    std::filesystem::create_directories(std::string(VANTOR_BINARY_DIR) + "/desktop-scene");
    EXPECT_TRUE(host->writePNG(std::string(VANTOR_BINARY_DIR) + "/desktop-scene/player.png"));
}

// --- The settings section -----------------------------------------------------------------------

TEST_F(Scene, TheSectionsButtonsFollowTheSceneAndTheWallpapers) {
    auto wp = std::make_shared<DesktopWallpapers>();
    wp->features = features;
    platform::Observable<bool> applying{false}, canUndo{false};
    wp->isApplying = [&] { return applying.get(); };
    wp->canUndo = [&] { return canUndo.get(); };
    features->setEnabled(FeatureCatalog::wallpapers, true);
    controller = make(wp);
    controller->start();
    std::filesystem::create_directories(std::string(VANTOR_BINARY_DIR) + "/desktop-scene");
    // The body is built from the controller by this closure, so a later layout shows the buttons
    // that fit its current state.
    platform::ui::ViewHost scenes([this] { return DesktopSettingsSection{controller, DesktopSettingsSection::Part::scenes}.body(); },
                                  {560, 600});
    // Nothing can be found or clicked before a layout has built the elements and given them
    // frames.
    scenes.layout();
    ASSERT_TRUE(scenes.find("settings.desktop.put"));
    EXPECT_FALSE(scenes.find("settings.desktop.remove"));
    scenes.click(scenes.find("settings.desktop.put")->frame.center());
    vt.runPending();
    EXPECT_TRUE(controller->isShowing.peek());
    scenes.layout();
    EXPECT_TRUE(scenes.find("settings.desktop.remove"));
    EXPECT_FALSE(scenes.find("settings.desktop.put"));
    // Picking Halo restyles the scene on the desktop at once.
    controller->setStyle(DesktopSceneStyle::aura);
    EXPECT_EQ(controller->sceneView()->style(), DesktopSceneStyle::aura);
    EXPECT_TRUE(scenes.writePNG(std::string(VANTOR_BINARY_DIR) + "/desktop-scene/section-scenes.png"));
    // Dark (on the window's dark backdrop): the hero glyph turns from a dark tile to a light one.
    platform::ui::ViewHost dark(
        [this] {
            return DesktopSettingsSection{controller, DesktopSettingsSection::Part::scenes}
                .body()
                .colorScheme(platform::ui::ColorScheme::dark)
                .background(platform::ui::ColorView(platform::Color(0.12, 0.12, 0.13)));
        },
        {560, 600});
    dark.layout();
    dark.layout();
    // The usual Rec. 709 weights, applied to the colour components as they are; enough to tell a
    // light tile from a dark one.
    const auto luminance = [](platform::Color c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
    const auto glyphProbe = [](platform::ui::ViewHost& host) {
        // The glyph has no text to search for, so it is reached from the title: 42 points left of
        // it and 8 off its middle line. Without a title the probe falls back to the corner.
        const auto title = host.findText("Desktop scenes");
        return title ? Point{title->frame.minX() - 42, title->frame.midY() + 8} : Point{0, 0};
    };
    EXPECT_GT(luminance(dark.colorAt(glyphProbe(dark))), 0.6) << "a light tile under dark";
    EXPECT_LT(luminance(scenes.colorAt(glyphProbe(scenes))), 0.4) << "a dark tile under light";
    EXPECT_TRUE(dark.writePNG(std::string(VANTOR_BINARY_DIR) + "/desktop-scene/section-scenes-dark.png"));

    platform::ui::ViewHost papers(
        [this] { return DesktopSettingsSection{controller, DesktopSettingsSection::Part::wallpapers}.body(); }, {560, 900});
    papers.layout();
    for (const char* id : {"settings.desktop.cover.cover", "settings.desktop.cover.aura", "settings.desktop.cover.gradient",
                           "settings.desktop.paint", "settings.desktop.undo"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(papers.find(id));
        // No cover is playing and there is nothing to undo, so these five are off.
        EXPECT_FALSE(papers.find(id)->isEnabled);
    }
    // A photo or the gallery needs no cover, so both can be used from the start.
    EXPECT_TRUE(papers.find("settings.desktop.photo")->isEnabled);
    EXPECT_TRUE(papers.find("settings.desktop.gallery")->isEnabled);
    np.artwork.set(platform::Image::filled(4, 4, platform::Color(0.5, 0.2, 0.1)));
    canUndo.set(true);
    papers.layout();
    EXPECT_TRUE(papers.find("settings.desktop.cover.aura")->isEnabled);
    EXPECT_TRUE(papers.find("settings.desktop.undo")->isEnabled);
    EXPECT_TRUE(papers.writePNG(std::string(VANTOR_BINARY_DIR) + "/desktop-scene/section-wallpapers.png"));
    applying.set(true);
    papers.layout();
    // Applying blocks even the entries that do not depend on a cover.
    EXPECT_FALSE(papers.find("settings.desktop.photo")->isEnabled);
    EXPECT_FALSE(papers.find("settings.desktop.undo")->isEnabled);
}

TEST(PaintStyleRows, OffWithoutACoverAndWhileApplyingAPressPaintsEveryScreen) {
    platform::VirtualTime vt;
    platform::Observable<bool> applying{false}, hasCover{false};
    std::vector<CoverWallpaperKind> painted;
    DesktopWallpapers wp;
    wp.isApplying = [&] { return applying.get(); };
    wp.applyCover = [&](CoverWallpaperKind kind) { painted.push_back(kind); };
    // Reads the cover flag inside the closure, so each rebuild of the rows sees its current value.
    platform::ui::ViewHost rows([&] { return PaintStyleSettingsRows(wp, hasCover.get()); }, {560, 300});
    const char* ids[] = {"settings.desktop.paint.swirl", "settings.desktop.paint.watercolour", "settings.desktop.paint.chrome"};
    // Lays the rows out first, then checks all three for the same state; a missing row ends the
    // helper, not the test.
    const auto enabled = [&](bool expected) {
        rows.layout();
        for (const char* id : ids) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(rows.find(id));
            EXPECT_EQ(rows.find(id)->isEnabled, expected);
        }
    };
    enabled(false);
    EXPECT_TRUE(rows.findText("Corvane swirl"));
    hasCover.set(true);
    enabled(true);
    for (const char* id : ids) rows.click(rows.find(id)->frame.center());
    vt.runPending();
    // One entry per row, in the order they were clicked, so no press painted twice or reached a
    // neighbour.
    EXPECT_EQ(painted, (std::vector{CoverWallpaperKind::swirl, CoverWallpaperKind::watercolour, CoverWallpaperKind::chrome}));
    applying.set(true);
    // The cover is still there: applying alone is enough to switch the rows off.
    enabled(false);
}

}  // namespace desktop_scene_test
