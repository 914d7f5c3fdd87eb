/*
 * Drives an in-memory window server the way a user and an application would, and checks the result
 * through screen captures, recorded events, open menus and hot key calls. Each fixture test
 * installs its own server, adds windows or a status item to it, then feeds it pointer, key or
 * clock input. Window stacking and event delivery are checked straight after the call, while view
 * content and animated frames need the virtual clock to run first. Global and window frames have y
 * growing upwards, but images and view rows count y from the top, so the tests flip y whenever
 * they cross between the two.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Text.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/PopupChrome.h"

namespace windowserver_test {

using namespace platform;

namespace {

// Gives every test a fresh server with a single 1512 x 982 screen carrying a 200 x 32 notch. That
// screen has backing scale 2, so its capture is 3024 pixels wide. The sizes expected in the tests
// are worked out from these numbers; changing the screen here changes them all.
class HeadlessFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_shared<HeadlessWindowServer>();
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in Display", 120, VirtualNotch{200, 32}));
        WindowServer::install(server);
    }
    // Clears the installed server so that the next test does not find this one in its place. The
    // fixture's own pointer still holds the object until the members are destroyed.
    void TearDown() override { WindowServer::install(nullptr); }

    // Makes a non-activating panel filled with one colour and already ordered front, so a test can
    // tell from a captured pixel which window is on top. The frame is in global coordinates. The
    // renderer copies the colour because it is called after this function has returned.
    std::shared_ptr<Window> panel(Rect frame, int level, Color color) {
        auto w = server->makeWindow(frame, {StyleMask::nonactivatingPanel, true, ""});
        w->setLevel(level);
        w->setContentRenderer([color](Canvas& c, Size s) { c.fillRect({0, 0, s.width, s.height}, color); });
        w->orderFront();
        return w;
    }
    // Colour of the first screen's capture at a global point.
    Color screenColor(Point global) {
        // Takes a new capture on each call, so a check sees the stacking and alpha as they are at
        // that moment.
        auto img = server->captureScreen(0);
        const Screen& s = server->screens()[0];
        double scale = s.backingScaleFactor;
        // Moves the origin to the top left and scales to pixels. The point (750, 950) becomes
        // column 750 * 2 = 1500 and row (982 - 950) * 2 = 64. The point must lie on the first
        // screen, above its bottom edge: y = 0 would give row 1964, one past the last.
        return img->pixel(int((global.x - s.frame.minX()) * scale), int((s.frame.maxY() - global.y) * scale));
    }

    // Declared before the server, so it is built first and destroyed last: members go in reverse
    // order, and the clock outlives the server and its windows.
    VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server;
};

using Screens = HeadlessFixture;
using Windows = HeadlessFixture;
using Input = HeadlessFixture;
using StatusMenu = HeadlessFixture;
using HotKeys = HeadlessFixture;

TEST_F(Screens, NotchedAndPlainScreens) {
    const Screen& built = server->screens()[0];
    EXPECT_EQ(built.safeAreaTopInset, 32);
    ASSERT_TRUE(built.auxiliaryTopLeftArea && built.auxiliaryTopRightArea);
    // The notch is centred, which leaves (1512 - 200) / 2 = 656 on each side; the right area
    // therefore starts at 656 + 200 = 856.
    EXPECT_EQ(built.auxiliaryTopLeftArea->width(), 656);
    EXPECT_EQ(built.auxiliaryTopRightArea->minX(), 856);
    // With y growing upwards, the top edge of the side areas is the screen's own maxY.
    EXPECT_EQ(built.auxiliaryTopLeftArea->maxY(), 982);
    // The menu bar height is not taken from the notch: it is 24 here although the inset is 32.
    EXPECT_EQ(built.menuBarHeight(), 24);
    EXPECT_EQ(built.maximumFramesPerSecond, 120);
    EXPECT_EQ(built.displayUUID, "00000000-0000-4000-8000-000000000001");

    // Counts the posted screen changes. The count is compared right after each call, so the
    // notification has to arrive before the server call returns.
    int posted = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(screenParametersDidChangeNotification, {},
                                                                 [&](const Notification&) { ++posted; });
    server->addScreen(HeadlessWindowServer::makeScreen({1512, 0, 1920, 1080}, 2, "Studio", 60, std::nullopt, 1));
    EXPECT_EQ(posted, 1);
    const Screen& plain = server->screens()[1];
    EXPECT_EQ(plain.safeAreaTopInset, 0);
    EXPECT_FALSE(plain.auxiliaryTopLeftArea);

    // A drawn notch configured for the plain screen, then taken away again.
    server->setVirtualNotch(2, VirtualNotch{190, 30});
    EXPECT_EQ(posted, 2);
    // The list is read again after each change instead of going through the earlier reference,
    // which may not follow a replaced entry.
    EXPECT_EQ(server->screens()[1].safeAreaTopInset, 30);
    EXPECT_EQ(server->screens()[1].auxiliaryTopLeftArea->width(), (1920 - 190) / 2.0);
    server->setVirtualNotch(2, std::nullopt);
    EXPECT_FALSE(server->screens()[1].auxiliaryTopRightArea);
    // Setting the same list again is no change.
    server->replaceScreens({server->screens()[0], HeadlessWindowServer::makeScreen({1512, 0, 1920, 1080}, 2, "Studio", 60, std::nullopt, 1)});
    EXPECT_EQ(posted, 3);

    // A notch as wide as the screen is no notch.
    Screen narrow = HeadlessWindowServer::makeScreen({0, 0, 150, 100}, 3, "Tiny", 60, VirtualNotch{200, 32});
    // The requested notch is 200 wide on a screen of 150, so no inset is set aside. This screen is
    // only built, not added to the server.
    EXPECT_EQ(narrow.safeAreaTopInset, 0);
}

TEST_F(Windows, PanelsStackByLevelThenOrder) {
    // The frames overlap on purpose. The two panels share x from 700 to 900 above y = 900, and the
    // normal window lies behind both from x = 650 to 1050 and down to y = 850. One point can
    // therefore show any of the three colours, depending on the order.
    auto low = panel({600, 900, 300, 82}, 26, Color(0, 0, 1));
    auto high = panel({700, 900, 300, 82}, 27, Color(1, 0, 0));
    auto normal = server->makeWindow({650, 850, 400, 132}, {StyleMask::titled, false, "Doc"});
    normal->setContentRenderer([](Canvas& c, Size s) { c.fillRect({0, 0, s.width, s.height}, Color(0, 1, 0)); });
    normal->orderFront();  // newest, but the lowest level

    // The list runs from front to back: the level decides first, and the order of the orderFront
    // calls counts only within one level.
    auto order = server->orderedWindows();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], high);
    EXPECT_EQ(order[1], low);
    EXPECT_EQ(order[2], normal);
    EXPECT_TRUE(screenColor({750, 950}).isClose(Color(1, 0, 0)));  // high over low
    EXPECT_TRUE(screenColor({650, 950}).isClose(Color(0, 0, 1)));  // only low
    EXPECT_TRUE(screenColor({660, 860}).isClose(Color(0, 1, 0)));  // only the normal window

    // Level 3 is below the other panel's 26, so the blue panel now covers the shared area.
    high->setLevel(3);
    EXPECT_TRUE(screenColor({750, 950}).isClose(Color(0, 0, 1)));
    // Within one level the one ordered front last wins; orderBack sends it behind.
    high->setLevel(26);
    EXPECT_TRUE(screenColor({750, 950}).isClose(Color(1, 0, 0)));
    high->orderBack();
    EXPECT_TRUE(screenColor({750, 950}).isClose(Color(0, 0, 1)));
    // Taking the blue panel away shows red and not green: orderBack sent the red panel behind its
    // own level only, still above the normal window.
    low->orderOut();
    EXPECT_TRUE(screenColor({750, 950}).isClose(Color(1, 0, 0)));
    EXPECT_EQ(server->orderedWindows().size(), 2u);

    // The capture as a PNG file reads back with the same pixels.
    std::string png = ::testing::TempDir() + "/vantor-screen-" + std::to_string(::getpid()) + ".png";
    ASSERT_TRUE(server->writeScreenPNG(0, png));
    auto loaded = loadImage(png);
    // Deleted as soon as it is read, before an assertion below can end the test and leave the file
    // behind.
    std::remove(png.c_str());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.image->width(), 1512 * 2);
    EXPECT_TRUE(loaded.image->pixel(750 * 2, (982 - 950) * 2).isClose(Color(1, 0, 0)));
    // Only one screen exists, so index 5 has to be reported as a failure by the return value.
    EXPECT_FALSE(server->writeScreenPNG(5, png));

    // Window alpha is composed: half red over the green window.
    high->setAlphaValue(0.5);
    Color half = screenColor({950, 950});
    EXPECT_NEAR(half.r, 0.5, 0.03);
    EXPECT_NEAR(half.g, 0.5, 0.03);
}

TEST_F(Windows, ContentFromTheViewLayerRedrawsOnChange) {
    auto w = server->makeWindow({100, 100, 200, 100}, {StyleMask::nonactivatingPanel, true, ""});
    Color color(1, 0, 0);
    // The builder reads the variable by reference, so each rebuild picks up its current value. The
    // variable must live as long as the host may still rebuild.
    auto host = std::make_shared<ui::ViewHost>([&color] { return ui::ColorView(color); });
    w->setContentHost(host);
    w->orderFront();
    // The view content is drawn by pending work on the virtual clock, so there is no image to rely
    // on before this call.
    vt.runPending();
    ASSERT_TRUE(w->contentImage());
    EXPECT_EQ(w->contentImage()->width(), 400);  // backing scale 2
    EXPECT_TRUE(w->contentImage()->pixel(10, 10).isClose(Color(1, 0, 0)));
    color = Color(0, 0, 1);
    // Assigning a plain variable tells the host nothing; this call is what asks for the rebuild
    // that the next runPending carries out.
    host->setNeedsLayout();
    vt.runPending();
    EXPECT_TRUE(w->contentImage()->pixel(10, 10).isClose(Color(0, 0, 1)));
}

TEST_F(Windows, AnimatedFrameMovesOnTheClockAndOcclusionFollows) {
    auto w = panel({0, 0, 100, 100}, 0, Color(1, 1, 1));
    int changes = 0;
    w->setOcclusionHandler([&] { ++changes; });
    EXPECT_TRUE(w->occlusionVisible());
    // The last argument asks for animation, so the frame does not jump. It is strictly between 0
    // and 200 after 0.1 s and exactly at the target once 0.3 s have passed in all.
    w->setFrame({200, 0, 100, 100}, true, true);
    vt.advance(0.1);
    EXPECT_GT(w->frame().minX(), 0);
    EXPECT_LT(w->frame().minX(), 200);
    vt.advance(0.2);
    EXPECT_EQ(w->frame(), (Rect{200, 0, 100, 100}));

    // An opaque window above covering it hides it; a translucent one does not.
    auto cover = server->makeWindow({150, -10, 200, 200}, {StyleMask::titled, false, "Cover"});
    cover->orderFront();
    EXPECT_FALSE(w->occlusionVisible());
    cover->setAlphaValue(0.9);
    EXPECT_TRUE(w->occlusionVisible());
    cover->close();
    // Without the animation flag the frame changes at once, so the clock need not run before the
    // check.
    w->setFrame({5000, 5000, 10, 10});  // off every screen
    EXPECT_FALSE(w->occlusionVisible());
    // The three changes are hidden by the cover, shown when the cover turns translucent, and
    // hidden when moved off the screen. Closing the translucent cover adds none, because the panel
    // was visible already.
    EXPECT_EQ(changes, 3);
    w->orderOut();
    EXPECT_FALSE(w->occlusionVisible());
}

TEST_F(Input, MonitorsSeeTheirOwnSideOfEachEvent) {
    auto p = panel({656, 950, 200, 32}, 27, Color(0, 0, 0));
    std::vector<EventType> global, local, content;
    // The global monitor receives what lands outside our windows and the local one what lands on
    // them, so one event reaches one of the two lists and not both. The tokens are kept in
    // variables because cancelling one ends its delivery.
    auto g = server->addGlobalMonitor(EventType::mouseMoved | EventType::leftMouseDown | EventType::leftMouseUp,
                                      [&](const Event& e) { global.push_back(e.type); });
    auto l = server->addLocalMonitor(EventType::mouseMoved | EventType::leftMouseDown | EventType::leftMouseUp,
                                     [&](const Event& e) -> std::optional<Event> {
                                         local.push_back(e.type);
                                         // While a monitor runs, the server must already report
                                         // the event being delivered as the current one.
                                         EXPECT_EQ(server->currentEvent()->type, e.type);
                                         // Returning the event passes it on to the window; the
                                         // content list below depends on that.
                                         return e;
                                     });
    p->setEventHandler([&](const Event& e) { content.push_back(e.type); });

    server->movePointer({100, 100});  // nothing of ours there
    server->movePointer({700, 960});  // over the panel
    EXPECT_EQ(global, (std::vector<EventType>{EventType::mouseMoved}));
    EXPECT_EQ(local, (std::vector<EventType>{EventType::mouseMoved}));
    EXPECT_EQ(server->mouseLocation(), (Point{700, 960}));

    // Click-through: the same click passes to the global side once the panel ignores the mouse.
    p->setIgnoresMouseEvents(true);
    server->click({700, 960});
    // One move from the start plus the down and up of this click make 3. The pointer was already
    // at (700, 960), so the click adds no move of its own.
    EXPECT_EQ(global.size(), 3u);
    EXPECT_EQ(global.back(), EventType::leftMouseUp);
    p->setIgnoresMouseEvents(false);
    server->click({700, 960});
    EXPECT_EQ(local.back(), EventType::leftMouseUp);
    // The content list has one move from before and the later down and up. The click made while
    // the panel ignored the mouse left nothing in it.
    EXPECT_EQ(content, (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown, EventType::leftMouseUp}));

    // A cancelled token stops delivery; a scroll is outside both masks.
    g.cancel();
    server->movePointer({10, 10});
    server->scroll(0, 1);
    EXPECT_EQ(global.size(), 3u);
}

TEST_F(Input, LocalMonitorMaySwallowAndScrollCarriesPhases) {
    auto p = panel({656, 950, 200, 32}, 27, Color(0, 0, 0));
    std::vector<Event> seen;
    p->setEventHandler([&](const Event& e) { seen.push_back(e); });
    // An empty optional stops the event before it reaches the window. The mask holds only the left
    // button down, so the move and the up still pass.
    auto swallow = server->addLocalMonitor(eventMask(EventType::leftMouseDown), [](const Event&) { return std::optional<Event>{}; });
    std::vector<Event> scrolls;
    auto l = server->addLocalMonitor(eventMask(EventType::scrollWheel), [&](const Event& e) -> std::optional<Event> {
        scrolls.push_back(e);
        return e;
    });
    server->click({700, 960});
    ASSERT_EQ(seen.size(), 2u);  // moved and up; the down was swallowed
    EXPECT_EQ(seen[1].type, EventType::leftMouseUp);
    // The window location is counted from the panel's top left corner: x is 700 - 656 = 44, and y
    // is 982 - 960 = 22, as the panel's top edge is at 950 + 32 = 982.
    EXPECT_EQ(seen[1].locationInWindow, (Point{44, 22}));
    EXPECT_EQ(seen[1].windowNumber, p->windowNumber());

    // A scroll takes no position; it goes where the pointer was left, which is over the panel
    // after the click, so the local monitor sees it. The next call leaves the phase and flags out
    // and must get no phase and coarse deltas.
    server->scroll(-3.5, 0, EventPhase::began, EventPhase::none, true, true);
    server->scroll(0, 1);  // a wheel notch
    ASSERT_EQ(scrolls.size(), 2u);
    EXPECT_EQ(scrolls[0].phase, EventPhase::began);
    EXPECT_TRUE(scrolls[0].hasPreciseScrollingDeltas);
    EXPECT_TRUE(scrolls[0].isDirectionInvertedFromDevice);
    EXPECT_EQ(scrolls[0].scrollingDeltaX, -3.5);
    EXPECT_EQ(scrolls[1].phase, EventPhase::none);
    EXPECT_FALSE(scrolls[1].hasPreciseScrollingDeltas);
}

TEST_F(Input, DragsStayWithTheWindowTheyStartedIn) {
    auto p = panel({656, 950, 200, 32}, 27, Color(0, 0, 0));
    std::vector<EventType> content, global;
    p->setEventHandler([&](const Event& e) { content.push_back(e.type); });
    auto g = server->addGlobalMonitor(anyEventMask, [&](const Event& e) { global.push_back(e.type); });
    // The drag starts on the panel and ends far outside it, in two steps. Both drag events and the
    // final up still go to the panel, and the global monitor hears nothing, although the pointer
    // ends over empty screen.
    server->drag({700, 960}, {300, 300}, 2);
    EXPECT_EQ(content.back(), EventType::leftMouseUp);
    EXPECT_EQ(std::count(content.begin(), content.end(), EventType::leftMouseDragged), 2);
    EXPECT_TRUE(global.empty());
    EXPECT_EQ(server->pressedMouseButtons(), 0u);
    // This press happens at (300, 300), where the last drag ended and no window of ours lies. The
    // gesture therefore belongs to the outside, and moving with the button held reaches the global
    // monitor as a drag.
    server->pressButton(MouseButtons::left);
    EXPECT_EQ(server->pressedMouseButtons(), MouseButtons::left);
    server->movePointer({310, 300});
    EXPECT_EQ(global.back(), EventType::leftMouseDragged);
    server->releaseButton(MouseButtons::left);
}

TEST_F(Input, FirstMouseOnlyWhereTheWindowAcceptsIt) {
    auto doc = server->makeWindow({100, 100, 200, 200}, {StyleMask::titled, false, "Doc"});
    doc->orderFront();
    int docDowns = 0;
    // The comparison adds 1 for a left button down and 0 for everything else.
    doc->setEventHandler([&](const Event& e) { docDowns += e.type == EventType::leftMouseDown; });
    EXPECT_FALSE(server->isApplicationActive());
    server->click({150, 150});  // activates, not delivered
    EXPECT_TRUE(server->isApplicationActive());
    EXPECT_EQ(docDowns, 0);
    server->click({150, 150});
    EXPECT_EQ(docDowns, 1);

    // The clicks above made the application active. It has to be inactive again, or the last check
    // could not show that the panel's click leaves it so.
    server->deactivate();
    auto p = panel({656, 950, 200, 32}, 27, Color(0, 0, 0));
    int panelDowns = 0;
    p->setEventHandler([&](const Event& e) { panelDowns += e.type == EventType::leftMouseDown; });
    server->click({700, 960});  // a non-activating panel acts at once and leaves us inactive
    EXPECT_EQ(panelDowns, 1);
    EXPECT_FALSE(server->isApplicationActive());

    // Key window: only windows that can become key.
    p->makeKeyAndOrderFront();
    // With no handler set, the panel refuses to become key, so the call only orders it front.
    EXPECT_FALSE(p->isKeyWindow());
    bool accepts = true;
    p->setCanBecomeKeyHandler([&] { return accepts; });
    p->makeKeyAndOrderFront();
    EXPECT_TRUE(p->isKeyWindow());
    std::vector<std::uint16_t> keys;
    p->setEventHandler([&](const Event& e) {
        if (e.type == EventType::keyDown) keys.push_back(e.keyCode);
    });
    // Keys carry no position: they go to the key window, wherever the pointer is.
    server->keyDown(KeyCode::a, 0, "a");
    EXPECT_EQ(keys, (std::vector<std::uint16_t>{KeyCode::a}));
    EXPECT_FALSE(p->canBecomeMain());
}

TEST_F(StatusMenu, OpensRebuiltAndRunsTheChosenItem) {
    auto item = server->makeStatusItem();
    item->symbolName = "rectangle.topthird.inset.filled";
    item->accessibilityDescription = "Vantor";
    item->menu = std::make_shared<Menu>();
    int rebuilds = 0;
    std::vector<std::string> ran;
    // Called at each opening, before the rows are shown. It has to empty the menu first, or the
    // rows of the last opening would stay and appear twice. The items write to the test's own list
    // by reference, which shows what was run.
    item->menu->menuNeedsUpdate = [&](Menu& m) {
        ++rebuilds;
        m.removeAllItems();
        auto title = MenuItem::make("Nothing playing");
        title->isEnabled = false;
        m.addItem(title);
        m.addItem(MenuItem::separator());
        auto repeat = MenuItem::make("Repeat");
        repeat->submenu = std::make_shared<Menu>();
        repeat->submenu->addItem(MenuItem::make("Off", [&] { ran.push_back("Off"); }));
        auto all = MenuItem::make("All", [&] { ran.push_back("All"); });
        all->isChecked = true;
        repeat->submenu->addItem(all);
        m.addItem(repeat);
        m.addItem(MenuItem::make("Settings\u2026", [&] { ran.push_back("Settings"); }, ","));
    };
    item->performClick();
    EXPECT_EQ(rebuilds, 1);
    ASSERT_TRUE(server->openMenu());
    EXPECT_TRUE(item->isMenuOpen());
    // A separator appears in the titles as a dash.
    EXPECT_EQ(server->openMenu()->titles(), (std::vector<std::string>{"Nothing playing", "-", "Repeat", "Settings\u2026"}));
    // Choosing a disabled item reports false and runs nothing, yet it closes the menu, so the menu
    // has to be opened again for the next step.
    EXPECT_FALSE(server->chooseMenuItem({"Nothing playing"}));  // disabled
    EXPECT_FALSE(server->openMenu());
    item->performClick();
    EXPECT_EQ(rebuilds, 2);
    // The titles are a path: the row in the open menu first, then the row in its submenu.
    EXPECT_TRUE(server->chooseMenuItem({"Repeat", "All"}));
    EXPECT_EQ(ran, (std::vector<std::string>{"All"}));
    EXPECT_FALSE(item->isMenuOpen());

    // The menu window is real: clicking its "Settings…" row chooses it.
    item->performClick();
    auto win = server->openMenuWindow();
    ASSERT_TRUE(win);
    vt.runPending();
    // Rows are found by the prefix "menu." followed by their title. They exist only after the
    // pending layout has run.
    auto row = win->contentHost()->find("menu.Settings\u2026");
    ASSERT_TRUE(row);
    Rect f = win->frame();
    // The row's frame counts y from the top of the window, so its middle is subtracted from the
    // window's top edge to get a global point.
    server->click({f.minX() + row->frame.midX(), f.maxY() - row->frame.midY()});
    vt.runPending();
    EXPECT_EQ(ran.back(), "Settings");
    EXPECT_FALSE(server->openMenu());

    // A submenu row shows the submenu in the same place; its row chooses.
    auto clickRow = [&](const std::string& title) {
        // The window is fetched again for each click, since opening a submenu changes what is
        // shown. An assertion that fails in here leaves only this lambda, and the test goes on
        // after the call.
        auto w = server->openMenuWindow();
        ASSERT_TRUE(w);
        vt.runPending();
        auto r = w->contentHost()->find("menu." + title);
        ASSERT_TRUE(r) << title;
        server->click({w->frame().minX() + r->frame.midX(), w->frame().maxY() - r->frame.midY()});
        vt.runPending();
    };
    item->performClick();
    clickRow("Repeat");
    // Choosing a row that has a submenu must not close the menu; the next click needs it open.
    ASSERT_TRUE(server->openMenu());
    clickRow("Off");
    EXPECT_EQ(ran.back(), "Off");
    EXPECT_FALSE(server->openMenuWindow());
    // A click elsewhere closes an open menu.
    item->performClick();
    server->click({5, 5});
    EXPECT_FALSE(server->openMenu());
    EXPECT_FALSE(item->isMenuOpen());
}

TEST_F(StatusMenu, TheEnabledRowUnderThePointerIsHighlighted) {
    auto item = server->makeStatusItem();
    item->menu = std::make_shared<Menu>();
    item->menu->menuNeedsUpdate = [](Menu& m) {
        m.removeAllItems();
        auto title = MenuItem::make("Nothing playing");
        title->isEnabled = false;
        m.addItem(title);
        m.addItem(MenuItem::separator());
        m.addItem(MenuItem::make("Settings\u2026", [] {}, ","));
        m.addItem(MenuItem::make("Quit Vantor", [] {}, "q"));
    };
    item->performClick();
    auto win = server->openMenuWindow();
    ASSERT_TRUE(win);
    vt.runPending();
    auto* host = win->contentHost().get();
    // Gives the host the window's size, so that the row frames and sampled colours match what the
    // window shows.
    host->setSize(win->frame().size);
    const Rect f = win->frame();
    auto global = [&](const std::string& title) {
        auto r = host->find("menu." + title);
        EXPECT_TRUE(r) << title;
        // Turns the middle of a row into a global point by flipping y. A missing row is reported
        // as a failure and yields the zero point.
        return r ? Point{f.minX() + r->frame.midX(), f.maxY() - r->frame.midY()} : Point{};
    };
    // Sampled left of the texts, inside the row.
    auto lit = [&](const std::string& title) {
        auto r = host->find("menu." + title);
        const Color c = host->colorAt({r->frame.minX() + 4, r->frame.midY()});
        // The highlight is told by its blue: strong blue with little red. A grey or white row has
        // about as much red as blue and fails one of the two limits.
        return c.b > 0.7 && c.r < 0.4;
    };
    EXPECT_FALSE(lit("Settings\u2026"));
    server->movePointer(global("Settings\u2026"));
    vt.runPending();
    EXPECT_TRUE(lit("Settings\u2026"));
    EXPECT_FALSE(lit("Quit Vantor"));
    // Each row keeps its own hover flag: moving between rows rebuilds those two rows alone.
    const auto runs = host->bodyRunCount();
    server->movePointer(global("Quit Vantor"));
    vt.runPending();
    EXPECT_FALSE(lit("Settings\u2026"));
    EXPECT_TRUE(lit("Quit Vantor"));
    EXPECT_EQ(host->bodyRunCount() - runs, 2u);
    // A disabled row never lights; leaving the menu leaves nothing lit.
    server->movePointer(global("Nothing playing"));
    vt.runPending();
    EXPECT_FALSE(lit("Nothing playing"));
    EXPECT_FALSE(lit("Quit Vantor"));
    // Both moves happen before the clock runs, so entering and leaving are settled in one pass and
    // no light may remain from the first.
    server->movePointer(global("Quit Vantor"));
    server->movePointer({f.minX() - 50, f.minY() - 50});
    vt.runPending();
    EXPECT_FALSE(lit("Quit Vantor"));
}

// The menu by keys alone, with no window of ours holding the focus: each row in a table is a
// key and the row lit after it (or what ran).
TEST_F(StatusMenu, KeysMoveTheLightChooseOpenSubmenusAndJumpByLetter) {
    auto item = server->makeStatusItem();
    item->menu = std::make_shared<Menu>();
    std::vector<std::string> ran;
    item->menu->menuNeedsUpdate = [&](Menu& m) {
        m.removeAllItems();
        auto title = MenuItem::make("Nothing playing");
        title->isEnabled = false;
        m.addItem(title);
        m.addItem(MenuItem::separator());
        auto repeat = MenuItem::make("Repeat");
        repeat->submenu = std::make_shared<Menu>();
        repeat->submenu->addItem(MenuItem::make("Off", [&] { ran.push_back("Off"); }));
        repeat->submenu->addItem(MenuItem::make("All", [&] { ran.push_back("All"); }));
        m.addItem(repeat);
        m.addItem(MenuItem::make("Settings\u2026", [&] { ran.push_back("Settings"); }, ","));
        m.addItem(MenuItem::make("Show Lyrics", [&] { ran.push_back("Show Lyrics"); }));
        m.addItem(MenuItem::make("Quit Vantor", [&] { ran.push_back("Quit"); }, "q"));
    };
    // One key press with the text it types, and the title of the row expected to be lit
    // afterwards; an empty title means no row is lit.
    struct Step {
        std::uint16_t key;
        std::string typed, lit;
    };
    auto play = [&](const std::vector<Step>& steps) {
        for (const auto& s : steps) {
            // Adds the key and the expected row to any failure message, since all steps share the
            // same check.
            SCOPED_TRACE("key " + std::to_string(s.key) + " " + s.typed + " -> " + s.lit);
            server->keyDown(s.key, 0, s.typed);
            vt.runPending();
            EXPECT_EQ(server->litMenuRow(), s.lit);
        }
    };
    item->performClick();
    ASSERT_TRUE(server->openMenuWindow());
    // Opening by a click lights no row; the light comes with the first key.
    EXPECT_EQ(server->litMenuRow(), "");
    // The steps form one run, each starting from the light the step before left. With "Settings…"
    // lit, S goes on to "Show Lyrics", and the next S wraps back to "Settings…". The run ends
    // inside the submenu with "All" lit, which the checks below rely on.
    play({
        {KeyCode::downArrow, "", "Repeat"},      // the disabled title and the separator are passed
        {KeyCode::downArrow, "", "Settings\u2026"},
        {KeyCode::upArrow, "", "Repeat"},
        {KeyCode::upArrow, "", "Quit Vantor"},   // wraps round
        {KeyCode::downArrow, "", "Repeat"},
        {KeyCode::s, "s", "Settings\u2026"},      // a letter, in either case
        {KeyCode::s, "S", "Show Lyrics"},        // again: the next row with it
        {KeyCode::s, "s", "Settings\u2026"},
        {KeyCode::x, "x", "Settings\u2026"},      // no row starts with it: the light stays
        {KeyCode::home, "", "Repeat"},
        {KeyCode::end, "", "Quit Vantor"},
        {KeyCode::r, "r", "Repeat"},
        {KeyCode::rightArrow, "", "Off"},        // the submenu, its first row lit
        {KeyCode::downArrow, "", "All"},
        {KeyCode::leftArrow, "", "Repeat"},      // back, the row it came from lit
        {KeyCode::returnKey, "", "Off"},         // Return on a submenu row opens it too
        {KeyCode::downArrow, "", "All"},
    });
    // The lit row shows it: the only row drawn in the highlight colour.
    {
        // Fetched here and not earlier, because the submenu is what is open now.
        auto w = server->openMenuWindow();
        auto* host = w->contentHost().get();
        host->setSize(w->frame().size);
        auto lit = [&](const std::string& title) {
            auto r = host->find("menu." + title);
            if (!r) return false;
            const Color c = host->colorAt({r->frame.minX() + 4, r->frame.midY()});
            return c.b > 0.7 && c.r < 0.4;
        };
        EXPECT_TRUE(lit("All"));
        EXPECT_FALSE(lit("Off"));
        // Unlike the temporary capture in the stacking test, this picture stays in the build
        // directory, where it can be looked at.
        EXPECT_TRUE(server->writeScreenPNG(0, std::string(VANTOR_BINARY_DIR) + "/menu-by-keys.png"));
    }
    server->keyDown(KeyCode::returnKey);
    EXPECT_EQ(ran, (std::vector<std::string>{"All"}));
    EXPECT_FALSE(server->openMenu());
    EXPECT_FALSE(item->isMenuOpen());

    // Down twice and Return from a fresh menu; Space chooses as Return does.
    item->performClick();
    // Down passes the two rows that cannot be chosen and lights "Repeat", then "Settings…", which
    // Return runs. The clock does not run between the keys: they act on the menu at once, without
    // waiting for a redraw.
    server->keyDown(KeyCode::downArrow);
    server->keyDown(KeyCode::downArrow);
    server->keyDown(KeyCode::returnKey);
    item->performClick();
    play({{KeyCode::q, "q", "Quit Vantor"}});
    server->keyDown(KeyCode::space, 0, " ");
    EXPECT_EQ(ran, (std::vector<std::string>{"All", "Settings", "Quit"}));

    // Escape closes without running anything; the keys then reach the key window again.
    auto w = server->makeWindow({100, 100, 200, 100}, {StyleMask::titled, false, "Settings"});
    w->setCanBecomeKeyHandler([] { return true; });
    w->makeKeyAndOrderFront();
    std::vector<std::uint16_t> keys;
    w->setEventHandler([&](const Event& e) {
        if (e.type == EventType::keyDown) keys.push_back(e.keyCode);
    });
    item->performClick();
    server->keyDown(KeyCode::downArrow);
    server->keyDown(KeyCode::escape);
    EXPECT_FALSE(server->openMenu());
    EXPECT_TRUE(keys.empty());
    server->keyDown(KeyCode::downArrow);
    EXPECT_EQ(keys, (std::vector<std::uint16_t>{KeyCode::downArrow}));
    // Still the three choices made before; Escape added none.
    EXPECT_EQ(ran.size(), 3u);

    // A menu with nothing to choose: the keys change nothing and break nothing.
    auto empty = std::make_shared<Menu>();
    auto off = MenuItem::make("Nothing playing");
    off->isEnabled = false;
    empty->addItem(off);
    // A menu can also be opened at a point without a status item. This one has no update handler,
    // so it shows the items added beforehand.
    server->popUpMenu(empty, Point{300, 300});
    play({{KeyCode::downArrow, "", ""}, {KeyCode::returnKey, "", ""}, {KeyCode::n, "n", ""}, {KeyCode::leftArrow, "", ""}});
    server->keyDown(KeyCode::escape);
    EXPECT_FALSE(server->openMenu());
}

// Command is shown as Ctrl when it stands without control, and control alone is shown as Ctrl as
// well. When both are set they must stay apart, so the label has Ctrl and Super. Letters are shown
// in upper case, and keys without a visible sign get a name, such as Enter for a carriage return.
// No key, or one that cannot be shown, gives an empty label even with modifiers set.
TEST(MenuItemKeyLabel, LinuxModifierNamesThenTheKey) {
    struct Case {
        std::string key;
        std::uint32_t modifiers;
        std::string label;
    } cases[] = {
        {"q", ModifierFlags::command, "Ctrl+Q"},
        {",", ModifierFlags::command, "Ctrl+,"},
        {"l", ModifierFlags::control | ModifierFlags::option | ModifierFlags::command, "Ctrl+Alt+Super+L"},
        {"z", ModifierFlags::shift | ModifierFlags::command, "Ctrl+Shift+Z"},
        {"q", ModifierFlags::control, "Ctrl+Q"},
        {"\r", 0, "Enter"},
        {"\x1b", ModifierFlags::command, "Ctrl+Esc"},
        {" ", ModifierFlags::option, "Alt+Space"},
        {"\x01", ModifierFlags::command, ""},  // a control byte has no visible form
        {"", ModifierFlags::command, ""},
    };
    for (const auto& c : cases) {
        auto item = MenuItem::make("Item", {}, c.key);
        item->keyEquivalentModifiers = c.modifiers;
        // The key is printed as a number, because some of the cases are control characters that
        // would not be readable in the message.
        EXPECT_EQ(item->keyEquivalentLabel(), c.label) << "key " << int(c.key.empty() ? 0 : c.key[0]);
    }
}

// The menu itself: its window is larger by the room its shadow takes.
Rect menuBody(const Window& win) { return popupBodyFrame(win.frame(), popupMargins(PopupLook::menu())); }

// Each text of the open menu is laid out at its full width (not truncated) and the window
// holds every row.
void expectMenuTextsWhole(Window& win, const Menu& menu) {
    // The assertions in here end only this helper, so a caller goes on with its own checks after a
    // failure.
    auto* host = win.contentHost().get();
    ASSERT_TRUE(host);
    host->setSize(win.frame().size);
    for (const auto& mi : menu.items) {
        if (mi->isSeparator()) continue;
        for (const std::string& text : {mi->title, mi->keyEquivalentLabel()}) {
            // An item without a key hint has an empty label, and there is no such text to look
            // for.
            if (text.empty()) continue;
            auto e = host->findText(text);
            ASSERT_TRUE(e) << text;
            TextOptions o;
            // The font and the single line have to be the same as those the menu draws with, or
            // the measured widths would say nothing about its rows.
            o.font = Font::system(13);
            o.lineLimit = 1;
            TextLayout laid(text, o, e->frame.size);
            EXPECT_FALSE(laid.metrics().truncated) << text << " in " << e->frame.width();
            // The 0.01 allows for rounding in the layout sums.
            EXPECT_GE(e->frame.width() + 0.01, measureText(text, o.font).width) << text;
            // The text has to end inside the menu's body, so the shadow's trailing margin is taken
            // off the window width.
            EXPECT_LE(e->frame.maxX(), win.frame().width() - popupMargins(PopupLook::menu()).trailing) << text;
        }
    }
}

TEST_F(StatusMenu, MenuIsAsWideAsItsWidestRowAndStaysOnScreen) {
    auto item = server->makeStatusItem();
    item->menu = std::make_shared<Menu>();
    // The update handler reads this variable by reference. A new title shows only after the menu
    // is closed and opened again.
    std::string title = "Nothing playing";
    item->menu->menuNeedsUpdate = [&](Menu& m) {
        m.removeAllItems();
        auto now = MenuItem::make(title);
        now->isEnabled = false;
        m.addItem(now);
        m.addItem(MenuItem::separator());
        auto stage = MenuItem::make("Show Lyrics Stage", [] {}, "l");
        stage->keyEquivalentModifiers = ModifierFlags::control | ModifierFlags::option | ModifierFlags::command;
        m.addItem(stage);
        auto open = MenuItem::make("Open Island On", [] {});
        open->submenu = std::make_shared<Menu>();
        open->submenu->addItem(MenuItem::make("Queue", [] {}));
        m.addItem(open);
        auto repeat = MenuItem::make("Repeat", [] {});
        repeat->isChecked = true;
        m.addItem(repeat);
        m.addItem(MenuItem::make("Settings\u2026", [] {}, ","));
        m.addItem(MenuItem::make("Quit Vantor", [] {}, "q"));
    };
    const Rect visible = server->screens()[0].visibleFrame;
    // Opens the menu and checks that its body lies within the visible frame; the shadow around it
    // is left out and may reach past the edge. It gives back the window even if it is null, so
    // each caller asserts it. The previous menu is closed before every new call.
    auto open = [&] {
        item->performClick();
        vt.runPending();
        auto win = server->openMenuWindow();
        EXPECT_TRUE(win);
        if (win) {
            EXPECT_TRUE(visible.contains(menuBody(*win).origin)) << menuBody(*win).minX() << "," << menuBody(*win).minY();
            EXPECT_LE(menuBody(*win).maxX(), visible.maxX());
            EXPECT_LE(menuBody(*win).maxY(), visible.maxY());
        }
        return win;
    };

    // Short rows: the usual minimum width, nothing cut short.
    auto win = open();
    ASSERT_TRUE(win);
    EXPECT_GE(menuBody(*win).width(), 180);
    expectMenuTextsWhole(*win, *item->menu);
    // A submenu of short rows draws its rows (and the body behind them) across the minimum width
    // too, not at their own width in the middle of a wider window.
    {
        auto* host = win->contentHost().get();
        host->setSize(win->frame().size);
        auto row = host->find("menu.Open Island On");
        ASSERT_TRUE(row);
        server->click({win->frame().minX() + row->frame.midX(), win->frame().maxY() - row->frame.midY()});
        vt.runPending();
        auto sub = server->openMenuWindow();
        ASSERT_TRUE(sub);
        EXPECT_GE(menuBody(*sub).width(), 180);
        auto* subHost = sub->contentHost().get();
        subHost->setSize(sub->frame().size);
        auto queue = subHost->find("menu.Queue");
        ASSERT_TRUE(queue);
        // The row itself must be at least the minimum of 180 wide, and the next check places its
        // left edge at the body's edge. A row centred at its own width would fail both.
        EXPECT_GE(queue->frame.width(), 180 - 0.01);
        EXPECT_NEAR(queue->frame.minX(), popupMargins(PopupLook::menu()).leading, 0.5);
        // Looked at: the submenu's body and its row's light span the whole width.
        subHost->writePNG(std::string(VANTOR_BINARY_DIR) + "/menu-submenu.png");
        // Goes back from the submenu to a fresh top menu, whose widest row is measured next.
        item->closeMenu();
        win = open();
        ASSERT_TRUE(win);
    }
    // The widest row: check column, title, gap and key hint, inside the row padding.
    Font font = Font::system(13);
    // The fixed parts come to 2 * 10 + 14 + 6 + 24 = 64, to which the measured widths of the title
    // and of its key hint are added. It is a lower bound, since the body may be wider.
    EXPECT_GE(menuBody(*win).width(), 2 * 10 + 14 + 6 + measureText("Show Lyrics Stage", font).width + 24 +
                                        measureText("Ctrl+Alt+Super+L", font).width);
    item->closeMenu();

    // A long title widens the menu, which moves left to stay on the screen.
    title = "Playing: A Remarkably Long Song Title (Extended Live Version) \u2014 The Band With The Longest Name";
    win = open();
    ASSERT_TRUE(win);
    EXPECT_GT(menuBody(*win).width(), measureText(title, font).width);
    EXPECT_LT(menuBody(*win).minX(), visible.maxX() - 260);
    expectMenuTextsWhole(*win, *item->menu);
    item->closeMenu();

    // Too long for any screen: as wide as the screen allows, the title truncated, the key hints whole.
    title = std::string(400, 'W');
    win = open();
    ASSERT_TRUE(win);
    EXPECT_LE(menuBody(*win).width(), visible.width());
    // Together with the check above, this holds the body between the visible width less 10 and the
    // full visible width.
    EXPECT_GE(menuBody(*win).width(), visible.width() - 10);
    auto* host = win->contentHost().get();
    host->setSize(win->frame().size);
    // The element is found by the complete title although it is drawn shortened; the shortening
    // shows only in its frame, which is narrower than the measured text.
    auto t = host->findText(title);
    ASSERT_TRUE(t);
    EXPECT_LT(t->frame.width(), measureText(title, font).width);
    // The item for this hint sets no modifiers, so the label comes from the default ones.
    auto key = host->findText("Ctrl+Q");
    ASSERT_TRUE(key);
    EXPECT_GE(key->frame.width() + 0.01, measureText("Ctrl+Q", font).width);
    EXPECT_LE(key->frame.maxX(), win->frame().width() - popupMargins(PopupLook::menu()).trailing);
}

TEST_F(HotKeys, RegisterRefuseDispatchAndPassOn) {
    const HotKeyID nudgeBack{fourCharCode("TVLN"), 1};
    const HotKeyID stage{fourCharCode("TVLS"), 1};
    auto r1 = server->registerHotKey(nudgeBack, KeyCode::leftArrow, ModifierFlags::option);
    ASSERT_TRUE(r1);
    // The combination is what must be unique: another id does not help when the same key and
    // modifiers are already registered.
    auto dup = server->registerHotKey(stage, KeyCode::leftArrow, ModifierFlags::option);
    EXPECT_FALSE(dup);
    EXPECT_EQ(dup.error, HotKeyError::taken);
    // Marks the combination as in use without any registration of ours, so the refusal below does
    // not come from a duplicate within the test.
    server->occupyHotKey(KeyCode::l, ModifierFlags::control | ModifierFlags::option | ModifierFlags::command);
    auto taken = server->registerHotKey(stage, KeyCode::l, ModifierFlags::control | ModifierFlags::option | ModifierFlags::command);
    EXPECT_FALSE(taken);
    // The same key with one modifier fewer is another combination and is still free.
    auto r2 = server->registerHotKey(stage, KeyCode::l, ModifierFlags::control | ModifierFlags::option);
    ASSERT_TRUE(r2);

    std::vector<std::string> calls;
    // A handler returns true when the hot key was its own. Handlers are asked in the order they
    // were added, and the first true ends the round.
    auto h1 = server->addHotKeyHandler([&](const HotKeyID& id) {
        calls.push_back("lyrics");
        return id.signature == fourCharCode("TVLN");
    });
    auto h2 = server->addHotKeyHandler([&](const HotKeyID& id) {
        calls.push_back("stage");
        return id == stage;
    });
    server->pressHotKey(KeyCode::leftArrow, ModifierFlags::option);
    // The first handler knows the signature and returns true, so the second is not asked.
    EXPECT_EQ(calls, (std::vector<std::string>{"lyrics"}));
    server->pressHotKey(KeyCode::l, ModifierFlags::control | ModifierFlags::option);
    // The list was not cleared, so the first entry is from the earlier press. This time the first
    // handler returns false and the second one takes the key.
    EXPECT_EQ(calls, (std::vector<std::string>{"lyrics", "lyrics", "stage"}));
    server->unregisterHotKey(*r1.value);
    calls.clear();
    server->pressHotKey(KeyCode::leftArrow, ModifierFlags::option);
    EXPECT_TRUE(calls.empty());
    // This is the registration refused at the start of the test. It now succeeds, although the
    // same id is still in use for the other combination.
    EXPECT_TRUE(server->registerHotKey(stage, KeyCode::leftArrow, ModifierFlags::option));  // free again
}

}  // namespace

}  // namespace windowserver_test
