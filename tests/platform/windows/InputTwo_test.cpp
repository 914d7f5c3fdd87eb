// Keys, text fields, menus, popovers, tooltips, drops and pasteboards through the headless server.
#include <gtest/gtest.h>

#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/PopupChrome.h"
#include "platform/windows/UriList.h"

namespace inputtwo_test {

using namespace platform;
using namespace platform::ui;

namespace {

// Tests share a server with one screen and a clock they move by hand, so delays and click
// intervals pass only when a test advances them.
class WindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_shared<HeadlessWindowServer>();
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in Display", 120));
        WindowServer::install(server);
    }
    void TearDown() override { WindowServer::install(nullptr); }

    // The host keeps the body and can run it again on a later layout. Locals that it captures by
    // reference must therefore be declared before the window and outlive it.
    std::shared_ptr<Window> window(Rect frame, ViewHost::Body body, WindowOptions options = {StyleMask::titled | StyleMask::closable, false, "Settings"}) {
        auto w = server->makeWindow(frame, options);
        w->setContentHost(std::make_shared<ViewHost>(std::move(body)));
        w->makeKeyAndOrderFront();
        server->activate();  // a first click would only activate the application
        return w;
    }

    VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server;
};

}  // namespace

// The window layer counts a series of presses on the event, for every content alike.
TEST_F(WindowInput, PressesCloseInTimeAndPlaceCountAsOneSeries) {
    struct Press {
        double after;  // seconds since the previous press
        Point at;
        std::uint32_t button;
        int count;  // the press's clickCount; its release carries the same
    };
    struct Case {
        const char* what;
        std::vector<Press> presses;
    };
    const Point at{150, 150};
    // `near` is 3 points off on each axis. `far` is one point past the slop along x, so it stays
    // outside if the constant changes.
    const Point near{153, 147}, far{150 + ClickCounter::slop + 1, 150};
    // Both waits are taken from the counter's own interval, 0.05 seconds to either side, so the
    // cases keep testing the limit if it is changed.
    const double quick = ClickCounter::interval - 0.05, slow = ClickCounter::interval + 0.05;
    // Every case opens with a one-second wait and expects a count of 1, so it does not continue
    // the series of the case before. In "too slow" the late press starts a series of its own, and
    // the quick one after it counts 2. In "another button" the right press breaks the series, so
    // the left press that follows is 1 again.
    const std::vector<Case> cases{
        {"double and triple", {{1, at, MouseButtons::left, 1}, {quick, at, MouseButtons::left, 2}, {quick, at, MouseButtons::left, 3}}},
        {"within the slop", {{1, at, MouseButtons::left, 1}, {quick, near, MouseButtons::left, 2}}},
        {"too slow", {{1, at, MouseButtons::left, 1}, {slow, at, MouseButtons::left, 1}, {quick, at, MouseButtons::left, 2}}},
        {"too far", {{1, at, MouseButtons::left, 1}, {quick, far, MouseButtons::left, 1}}},
        {"another button", {{1, at, MouseButtons::left, 1}, {quick, at, MouseButtons::right, 1}, {quick, at, MouseButtons::left, 1}}},
    };
    auto w = window({100, 100, 200, 100}, [] { return ColorView(Color::gray()); });
    std::vector<std::pair<EventType, int>> seen;
    w->setEventHandler([&](const Event& e) {
        // Only presses and releases are kept, so other events that a click may bring do not upset
        // the exact comparison.
        if (e.type == EventType::leftMouseDown || e.type == EventType::leftMouseUp ||
            e.type == EventType::rightMouseDown || e.type == EventType::rightMouseUp)
            seen.emplace_back(e.type, e.clickCount);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& p : c.presses) {
            vt.advance(p.after);
            // Cleared for each press, so `seen` holds just one press and its release, and both
            // must carry the same count.
            seen.clear();
            server->click(p.at, p.button);
            const bool left = p.button == MouseButtons::left;
            const std::vector<std::pair<EventType, int>> expected{
                {left ? EventType::leftMouseDown : EventType::rightMouseDown, p.count},
                {left ? EventType::leftMouseUp : EventType::rightMouseUp, p.count}};
            EXPECT_EQ(seen, expected);
        }
    }
}

TEST_F(WindowInput, TypingTabAndTheClipboardReachFieldsInTheKeyWindow) {
    std::string name, city;
    auto w = window({100, 100, 300, 80}, [&] {
        return VStack(0, {TextField(name, [&](const std::string& t) { name = t; }, {.identifier = "name"}),
                          TextField(city, [&](const std::string& t) { city = t; }, {.identifier = "city"})});
    });
    // Nothing has focus yet: the first Tab goes to the name field and the next one to the city
    // field.
    server->keyDown(KeyCode::tab);
    server->typeText("Ada");
    server->keyDown(KeyCode::tab);
    server->typeText("London");
    EXPECT_EQ(name, "Ada");
    EXPECT_EQ(city, "London");
    auto general = server->pasteboard(PasteboardName::general);
    // Read before Ctrl+A, so the expected step of one also shows that selecting everything does
    // not write to the general pasteboard.
    auto before = general->changeCount();
    server->keyDown(KeyCode::a, ModifierFlags::control);
    server->keyDown(KeyCode::c, ModifierFlags::control);
    EXPECT_EQ(general->string(), "London");
    EXPECT_EQ(general->changeCount(), before + 1);
    EXPECT_EQ(server->pasteboard(PasteboardName::selection)->string(), "London");
    // Tab wraps from the last field back to the first. The paste is then added after "Ada", so
    // coming back by Tab must leave the caret at the end with nothing selected.
    server->keyDown(KeyCode::tab);
    server->keyDown(KeyCode::v, ModifierFlags::control);
    EXPECT_EQ(name, "AdaLondon");
    // Ctrl+W closes a closable window when its content does not take it.
    server->keyDown(KeyCode::w, ModifierFlags::control);
    EXPECT_TRUE(w->isClosed());
}

TEST_F(WindowInput, ANoteFieldMakesItsPanelKeyOnlyWhenThePanelAcceptsTheKeyboard) {
    bool acceptsKeyboard = false;
    std::string note;
    auto panel = server->makeWindow({600, 900, 200, 40}, {StyleMask::nonactivatingPanel, true, "Island"});
    // The handler reads the flag when it is asked, so changing the local later changes the answer
    // without setting the handler again.
    panel->setCanBecomeKeyHandler([&] { return acceptsKeyboard; });
    panel->setContentHost(std::make_shared<ViewHost>([&] { return TextField(note, [&](const std::string& t) { note = t; }); }));
    panel->orderFront();
    server->click({650, 920});
    EXPECT_FALSE(panel->isKeyWindow());
    server->typeText("x");
    EXPECT_EQ(note, "");  // typing goes to another program
    acceptsKeyboard = true;
    // Drops whatever focus the first click left in the field, so the second click has to focus it
    // anew, now that the panel may become key.
    panel->contentHost()->clearFocus();
    server->click({650, 920});
    EXPECT_TRUE(panel->isKeyWindow());
    server->typeText("hi");
    EXPECT_EQ(note, "hi");
}

TEST_F(WindowInput, RightClickOpensTheContextMenuAndAnItemIsChosen) {
    std::string chosen;
    auto menu = std::make_shared<Menu>();
    // The "c" is the item's key, which the menu shows as the hint "Ctrl+C" looked up below.
    menu->addItem(MenuItem::make("Copy", [&] { chosen = "Copy"; }, "c"));
    menu->addItem(MenuItem::make("Reveal", [&] { chosen = "Reveal"; }));
    auto w = window({100, 100, 200, 100}, [&] { return ColorView(Color::gray()).contextMenu([&] { return menu; }); });
    server->click({150, 150}, MouseButtons::right);
    // Reads the open menu's window at each call, so the same lambda serves the second menu too. It
    // must not be called when no menu is open.
    ASSERT_TRUE(server->openMenuWindow());
    // The menu's body, inside the room its window keeps for the shadow.
    auto body = [&] { return popupBodyFrame(server->openMenuWindow()->frame(), popupMargins(PopupLook::menu())); };
    // The click was at (150, 150) and y grows upwards, so a body whose left edge and top are both
    // 150 hangs down from the pointer.
    EXPECT_EQ(body().minX(), 150);  // at the pointer
    EXPECT_EQ(body().maxY(), 150);
    auto hint = server->openMenuWindow()->contentHost()->findText("Ctrl+C");
    EXPECT_TRUE(hint);
    EXPECT_TRUE(server->chooseMenuItem({"Reveal"}));
    EXPECT_EQ(chosen, "Reveal");
    // Under a view; a press elsewhere closes it.
    server->popUpMenu(menu, *w, Rect{10, 20, 50, 30});
    EXPECT_EQ(body().maxY(), 100 + 100 - 50);
    server->click({1000, 500});
    EXPECT_FALSE(server->openMenu());
}

TEST_F(WindowInput, PopoverClosesOnEscapeAndOnAClickOutside) {
    // A plain bool and not a view state, so changing it does not tell the host anything; the
    // second half of the test has to ask for a layout itself.
    bool shown = true;
    int dismissed = 0;
    auto w = window({100, 300, 300, 200}, [&] {
        return ColorView(Color::gray())
            .frame(40, 20)
            .popover(shown, [&] { shown = false; ++dismissed; }, [] { return Text("Details").accessibilityIdentifier("pop"); });
    });
    server->displayAll();
    ASSERT_EQ(server->popoverWindows().size(), 1u);
    auto pop = server->popoverWindows()[0];
    EXPECT_LT(pop->frame().maxY(), w->frame().maxY());  // below its anchor
    EXPECT_GT(pop->level(), w->level());
    EXPECT_TRUE(pop->contentHost()->find("pop"));
    server->keyDown(KeyCode::escape);
    EXPECT_TRUE(server->popoverWindows().empty());
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(shown);

    shown = true;
    w->contentHost()->setNeedsLayout();
    server->displayAll();
    ASSERT_EQ(server->popoverWindows().size(), 1u);
    // The frame is read again because this is a new popover window, not the one that Escape
    // closed.
    Rect pf = server->popoverWindows()[0]->frame();
    server->click({pf.midX(), pf.midY()});  // inside: stays
    EXPECT_EQ(server->popoverWindows().size(), 1u);
    // This point is outside both the popover and its window, and the dismissal count goes from 1
    // to 2 because the click inside added none.
    server->click({1200, 100});
    EXPECT_TRUE(server->popoverWindows().empty());
    EXPECT_EQ(dismissed, 2);
}

TEST_F(WindowInput, TooltipWindowAppearsAfterTheDelay) {
    auto w = window({100, 100, 200, 100}, [] { return ColorView(Color::gray()).help("Open settings"); });
    server->movePointer({150, 150});
    // Half the delay must show nothing. The next step adds a full delay, so one and a half have
    // passed since the pointer came to rest.
    vt.advance(ViewHost::kTooltipDelay / 2);
    RunLoop::main().runFor(0);
    EXPECT_FALSE(server->tooltipWindow());
    vt.advance(ViewHost::kTooltipDelay);
    RunLoop::main().runFor(0);
    ASSERT_TRUE(server->tooltipWindow());
    EXPECT_EQ(server->tooltipText(), "Open settings");
    // The tooltip lets the mouse through, so it cannot take a click meant for the view under it.
    EXPECT_TRUE(server->tooltipWindow()->ignoresMouseEvents());
    server->click({150, 150});
    EXPECT_FALSE(server->tooltipWindow());
}

// A popover or tooltip is part of its window: whichever way the window leaves the screen, they
// leave with it (a popover left behind could no longer be reached), and Escape closes the popover
// before the window's own content takes it (here it would close the window).
TEST_F(WindowInput, PopoversAndTooltipsLeaveWithTheirWindowAndEscapeClosesThePopoverFirst) {
    struct Way {
        const char* name;
        std::function<void(Window&)> leave;
    };
    const std::vector<Way> ways = {
        {"close", [](Window& w) { w.close(); }},
        {"order out", [](Window& w) { w.orderOut(); }},
        {"miniaturize", [](Window& w) { w.miniaturize(); }},
        {"Ctrl+W", [this](Window&) { server->keyDown(KeyCode::w, ModifierFlags::control); }},
        {"Escape twice", [this](Window&) {
             server->keyDown(KeyCode::escape);
             server->keyDown(KeyCode::escape);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        bool shown = true;
        int dismissed = 0;
        // Declared before it is assigned because the body's command handlers capture it by
        // reference. They use it only when a command arrives, by which time it is set, and a
        // reference does not make the window own itself.
        std::shared_ptr<Window> w;
        w = window({100, 300, 300, 200}, [&] {
            return VStack(0, {ColorView(Color::gray())
                                  .frame(40, 20)
                                  .popover(shown, [&] { shown = false; ++dismissed; }, [] { return Text("Details"); }),
                              ColorView(Color::gray()).frame(200, 100).help("About this").accessibilityIdentifier("tip")})
                .onCommand(Command::close, [&] { w->orderOut(); })
                .onCommand(Command::cancel, [&] { w->orderOut(); });
        }, {StyleMask::titled | StyleMask::closable | StyleMask::miniaturizable, false, "Settings"});
        // Another window's tooltip is not this window's to close.
        auto other = window({700, 300, 200, 100}, [] { return ColorView(Color::gray()).help("Elsewhere"); });
        // Making the other window gave it the keyboard, so it has to be handed back, or Ctrl+W and
        // Escape would go to the wrong window.
        w->makeKeyAndOrderFront();
        server->displayAll();
        ASSERT_EQ(server->popoverWindows().size(), 1u);
        // Held, like the tooltip below, so that each can still be asked whether it closed after
        // the server has dropped it.
        auto popover = server->popoverWindows()[0];
        Rect tip = w->contentHost()->find("tip")->frame;
        // The frame is in the host's coordinates with y downwards. The window's left edge is at
        // 100 and its top at 300 + 200 = 500, which gives the two offsets.
        server->movePointer({100 + tip.midX(), 500 - tip.midY()});
        vt.advance(ViewHost::kTooltipDelay * 2);
        RunLoop::main().runFor(0);
        ASSERT_EQ(server->tooltipText(), "About this");
        auto tooltip = server->tooltipWindow();

        if (std::string(way.name) == "Escape twice") {
            // The first Escape is the popover's; the window stays.
            server->keyDown(KeyCode::escape);
            EXPECT_TRUE(server->popoverWindows().empty());
            EXPECT_EQ(dismissed, 1);
            EXPECT_TRUE(w->isVisible());
            server->keyDown(KeyCode::escape);
        } else {
            way.leave(*w);
        }
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(server->popoverWindows().empty());
        EXPECT_TRUE(popover->isClosed());
        // However the window leaves, the popover's callback must run exactly once; a second run
        // would mean it was dismissed both by the key and by the window's leaving.
        EXPECT_EQ(dismissed, 1);
        EXPECT_FALSE(shown);
        EXPECT_FALSE(server->tooltipWindow());
        EXPECT_TRUE(tooltip->isClosed());

        // The middle of the other window, whose tooltip must survive when the first window is
        // closed and go when its own window does.
        server->movePointer({800, 350});
        vt.advance(ViewHost::kTooltipDelay * 2);
        RunLoop::main().runFor(0);
        ASSERT_EQ(server->tooltipText(), "Elsewhere");
        w->close();
        EXPECT_EQ(server->tooltipText(), "Elsewhere");
        other->close();
        EXPECT_FALSE(server->tooltipWindow());
    }
}

TEST_F(WindowInput, DropsFromOtherProgramsAreCheckedEntryByEntry) {
    std::vector<std::string> got;
    std::size_t others = 0;
    std::vector<bool> hover;
    DropTarget target;
    target.onTargeted = [&](bool t) { hover.push_back(t); };
    target.onDrop = [&](const DragItem& item, Point) {
        got = item.filePaths;
        others = item.otherAddresses;
        return true;
    };
    auto w = window({100, 100, 200, 100}, [&] { return ColorView(Color::gray()).onDrop(target); });
    auto drag = server->pasteboard(PasteboardName::drag);
    auto before = drag->changeCount();
    // Starts before the drag, so it catches the log lines written while the entries are checked.
    LogCapture capture;
    // Two entries pass: the first, with %20 decoded to a space, and the last, whose host is
    // localhost. Four are refused: a file on another host, an escape that is not hexadecimal, one
    // that decodes to a zero byte, and a web address.
    std::string list =
        "file:///home/u/a%20b.png\r\n"
        "file://elsewhere.example/etc/passwd\r\n"
        "file:///tmp/bad%zz\r\n"
        "file:///tmp/nul%00x\r\n"
        "https://example.com/x\r\n"
        "file://localhost/srv/ok.txt\r\n";
    // The first point is outside the window and the next two are inside. The target hears true
    // once on entry, nothing new for the move within it, and false at the end.
    EXPECT_TRUE(server->dragFromOutside(list, "", {{50, 50}, {150, 150}, {160, 150}}));
    EXPECT_EQ(got, (std::vector<std::string>{"/home/u/a b.png", "/srv/ok.txt"}));
    EXPECT_EQ(hover, (std::vector<bool>{true, false}));
    // The whole drag writes the pasteboard once, however many points it passes through.
    EXPECT_EQ(drag->changeCount(), before + 1);
    int refusals = 0;
    for (const auto& line : capture.lines()) refusals += line.message.find("refused dropped entry") != std::string::npos;
    EXPECT_EQ(refusals, 4);
    EXPECT_EQ(others, 4u);  // counted, never handed on
    // A web link alone is no file: this target does not take it.
    EXPECT_FALSE(server->dragFromOutside("https://example.com/x\r\n", "", {{150, 150}}));
    // Text is not what this target takes; our own drag out changes the drag pasteboard too.
    EXPECT_FALSE(server->dragFromOutside("", "words", {{150, 150}}));
    DragItem out;
    out.filePaths = {"/tmp/cover.png"};
    auto count = drag->changeCount();
    server->beginDrag(out, {150, 150});
    EXPECT_EQ(drag->changeCount(), count + 1);
    EXPECT_EQ(drag->filePaths(), out.filePaths);
}

TEST_F(WindowInput, ManagedWindowFramesRoundTripThroughTheirDescriptor) {
    auto w = window({120, 140, 640, 480}, [] { return ColorView(Color::gray()); },
                    {StyleMask::titled | StyleMask::resizable | StyleMask::fullSizeContentView, false, "Settings"});
    EXPECT_TRUE(w->isManaged());
    std::string saved = w->frameDescriptor();
    // The descriptor is x, y, width and height separated by spaces, which the refused strings
    // below break in turn.
    EXPECT_EQ(saved, "120 140 640 480");
    w->setFrame({0, 0, 300, 300});
    EXPECT_TRUE(w->setFrameFromDescriptor(saved));
    EXPECT_EQ(w->frame(), Rect(120, 140, 640, 480));
    // These cover an empty string, too few and too many numbers, a value that is not a number, a
    // zero width, a width far out of range, and plain letters. Each must be refused.
    for (const char* bad : {"", "1 2 3", "1 2 3 4 5", "nan 0 10 10", "0 0 0 10", "0 0 1e300 10", "a b c d"})
        EXPECT_FALSE(w->setFrameFromDescriptor(bad)) << bad;
    // A well-formed frame off the screen is accepted but moved, so the check asks only that some
    // part of it is visible, not where it ends up.
    EXPECT_TRUE(w->setFrameFromDescriptor("5000 5000 640 480"));  // on no screen: brought back
    EXPECT_FALSE(w->frame().intersection(server->screens()[0].visibleFrame).isEmpty());
    auto panel = server->makeWindow({0, 0, 10, 10}, {StyleMask::nonactivatingPanel, true, ""});
    EXPECT_FALSE(panel->isManaged());
}

}  // namespace inputtwo_test
