// Dialogs through the headless server: a managed window's dialog is a window of its own,
// transient for it, centred on it and holding the keyboard while the window behind takes
// nothing; it closes with its window. A panel, which no window manager parents, draws its
// dialog inside. Screens at scale 1 and 2 go to the build folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/KeyCodes.h"

namespace dialogs_test {

using namespace platform;
using namespace platform::ui;

namespace {

struct Content {
    // Empty until the component's body has run once, so the window must be drawn before a test
    // dereferences it.
    std::optional<State<bool>> flag;
    int taps = 0, dismissals = 0;
    std::vector<std::string> ran;
    enum class Kind { alert, sheet } kind = Kind::alert;

    // The closures keep `this`, so the object has to stay at one address while a host uses it. The
    // fixture renews it by assigning to its member, which keeps the address.
    View body() {
        return Component([this] {
            auto shown = state<bool>(false);
            // Hands the state to the test, which can then show the dialog from outside the view
            // and read back whether it is still shown.
            flag = shown;
            View page = VStack(12, {
                Button("Behind", [this] { ++taps; }).accessibilityIdentifier("content.button"),
                ColorView(Color(0.35, 0.55, 0.8)).frame(160, 26).focusable().accessibilityIdentifier("content.field"),
            })
                            .padding(16)
                            .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::topLeading()})
                            .background(ShapeStyle(Color::white(0.95)));
            // The dismiss callback counts on its own, apart from `ran`, so a test can tell a sheet
            // that merely went away from one whose button was pressed. The alert below has no such
            // callback and leaves `dismissals` at 0.
            if (kind == Kind::sheet)
                return page.sheet(shown.binding(), [this] { ++dismissals; }, [this, b = shown.binding()] {
                    return VStack(HorizontalAlignment::leading, 10,
                                  {Text("Set up Face Unlock").font(Font::system(15, FontWeight::bold)),
                                   Text("Look at the camera and turn your head slowly."),
                                   HStack(8, {Spacer(), Button("Done", [this, b] {
                                                  // The button does not close the sheet by itself: it
                                                  // records its run and then clears the binding, which
                                                  // takes the sheet down.
                                                  ran.push_back("done");
                                                  b.set(false);
                                              })})})
                        .padding(22)
                        .frame(Frame{.width = 360});
                });
            // Each button records a different word, so `ran` shows which role a key or click
            // reached: Return should give "keep", Escape "cancel".
            return page.alert("Delete the saved faces?", shown.binding(),
                              {{"Delete", DialogButtonRole::destructive, [this] { ran.push_back("delete"); }},
                               {"Keep", DialogButtonRole::defaultAction, [this] { ran.push_back("keep"); }},
                               {"Cancel", DialogButtonRole::cancel, [this] { ran.push_back("cancel"); }}},
                              "The faces and the password are removed from this computer.");
        });
    }
};

class Dialogs : public ::testing::Test {
public:
    // Tests that loop over cases call this once per case, and each call replaces the server with a
    // fresh one. It has to come before `open`, which makes its window on that server.
    void start(double scale = 1) {
        server = std::make_shared<HeadlessWindowServer>();
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1200, 800}, 1, "Display", 60, std::nullopt, scale));
        WindowServer::install(server);
        server->activate();
    }
    // Lets go of the window while its server is still installed. A test that has already done both
    // steps for its last case leaves nothing for this to do.
    void TearDown() override {
        parent.reset();
        WindowServer::install(nullptr);
    }
    // The closing `displayAll` draws the content for the first time, which fills `content.flag`.
    // `present` relies on that, so it can only follow this call.
    std::shared_ptr<Window> open(WindowOptions options, Rect frame = {200, 150, 640, 420}) {
        parent = server->makeWindow(frame, options);
        parent->setContentHost(std::make_shared<ViewHost>([this] { return content.body(); }));
        parent->makeKeyAndOrderFront();
        server->displayAll();
        return parent;
    }
    // Titled and not a panel, which is what gives the dialog a window of its own; the panel test
    // passes other options and gets its dialog inside.
    static WindowOptions managed() { return {StyleMask::titled | StyleMask::closable | StyleMask::miniaturizable, false, "Settings"}; }
    // Shows the dialog and lets the windows draw.
    void present() {
        content.flag->set(true);
        settle();
    }
    void settle() {
        // Running the loop and drawing alternate three times, so work queued by one drawing pass
        // is run in the next round and its result is drawn too.
        for (int i = 0; i < 3; ++i) {
            RunLoop::main().runFor(0);
            server->displayAll();
        }
    }
    // Takes the first dialog window, which is enough because these tests show one at a time. Null
    // means that no dialog has a window, not that none is shown: a panel's dialog has none.
    std::shared_ptr<Window> dialog() {
        auto all = server->dialogWindows();
        return all.empty() ? nullptr : all.front();
    }
    // A new server whose managed window shows a sheet: its window, for a table's next case.
    std::shared_ptr<Window> freshSheet() {
        start();
        // The content is renewed before the window opens, because the body reads `kind` when it
        // builds and the old `flag` belongs to the previous host. Counts start again from zero for
        // the case.
        content = Content{};
        content.kind = Content::Kind::sheet;
        open(managed());
        present();
        return dialog();
    }
    // A host point of `w` on the screen (y up).
    static Point onScreen(const Window& w, Point p) { return {w.frame().minX() + p.x, w.frame().maxY() - p.y}; }
    // Host points grow downwards and screen points upwards, so y is taken from the window's top.
    // In a window at {200, 150, 640, 420} the top is 570, and a text centred at (20, 30) is at
    // (220, 540) on the screen. A missing text fails the test but still returns the origin, so the
    // test runs on.
    Point screenPointOf(const Window& w, std::string_view text) {
        auto e = w.contentHost()->findText(text);
        EXPECT_TRUE(e) << text;
        return e ? onScreen(w, {e->frame.midX(), e->frame.midY()}) : Point{};
    }

    // Declared first, so it is destroyed last, after the server and the windows that were used
    // under its clock.
    VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server;
    std::shared_ptr<Window> parent;
    Content content;
};

}  // namespace

TEST_F(Dialogs, AManagedWindowsDialogIsATransientWindowCentredOnItThatHoldsTheKeyboard) {
    start();
    open(managed());
    present();
    // This pointer keeps the window object alive after it closes, so `isClosed` can still be asked
    // at the end.
    auto d = dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->transientFor(), parent->windowNumber());
    EXPECT_TRUE(d->isManaged());
    EXPECT_FALSE(parent->contentHost()->isDrawingDialogOverContent()) << "not drawn twice";
    EXPECT_NEAR(d->frame().midX(), parent->frame().midX(), 1);
    EXPECT_NEAR(d->frame().midY(), parent->frame().midY(), 1);
    EXPECT_TRUE(d->isKeyWindow());
    EXPECT_EQ(server->orderedWindows().front(), d);
    EXPECT_TRUE(d->contentHost()->findText("Delete the saved faces?"));

    // Return in the dialog takes its default button; the dialog goes and the keyboard returns.
    server->keyDown(KeyCode::returnKey);
    settle();
    EXPECT_EQ(content.ran, std::vector<std::string>{"keep"});
    EXPECT_FALSE(dialog());
    EXPECT_TRUE(d->isClosed());
    EXPECT_TRUE(parent->isKeyWindow());
}

TEST_F(Dialogs, TheWindowBehindTakesNoPointerAndItsKeysGoToTheDialog) {
    start();
    open(managed());
    present();
    auto d = dialog();
    ASSERT_TRUE(d);
    // The button is still in the window's own content, so its text is found and the click lands
    // exactly where it would normally work.
    server->click(screenPointOf(*parent, "Behind"));
    settle();
    EXPECT_EQ(content.taps, 0);
    EXPECT_TRUE(d->isKeyWindow()) << "a press on the window brings its dialog forward";
    EXPECT_EQ(server->orderedWindows().front(), d);

    // Even when the window manager hands the keyboard to the window behind, its keys reach the dialog.
    parent->makeKey();
    server->keyDown(KeyCode::escape);
    settle();
    EXPECT_EQ(content.ran, std::vector<std::string>{"cancel"});
    EXPECT_FALSE(dialog());
    // The same click now counts, which shows that the earlier zero came from the dialog and not
    // from a point that missed the button.
    server->click(screenPointOf(*parent, "Behind"));
    EXPECT_EQ(content.taps, 1);
}

TEST_F(Dialogs, TabMovesAmongTheDialogsButtonsAndLeavesTheWindowsFocusAlone) {
    start();
    open(managed());
    // Focus is set before the dialog appears, so the check after the Tab presses has something to
    // lose if they leaked into the window.
    ASSERT_TRUE(parent->contentHost()->focus("content.field"));
    present();
    auto d = dialog();
    ASSERT_TRUE(d);
    std::set<std::string> visited;
    // Six presses are twice the number of buttons, and the set drops repeats. Focus that got stuck
    // would leave a name out, and focus that strayed would add another or leave no focused
    // element.
    for (int i = 0; i < 6; ++i) {
        server->keyDown(KeyCode::tab);
        auto f = d->contentHost()->focusedElement();
        ASSERT_TRUE(f);
        visited.insert(f->text);
    }
    EXPECT_EQ(visited, (std::set<std::string>{"Cancel", "Delete", "Keep"}));
    EXPECT_EQ(parent->contentHost()->focusedElement()->identifier, "content.field");
    server->click(screenPointOf(*d, "Delete"));
    settle();
    EXPECT_EQ(content.ran, std::vector<std::string>{"delete"});
}

TEST_F(Dialogs, ASheetClosesWithItsWindow) {
    struct Case {
        const char* name;
        std::function<void(Window&)> leave;
    } cases[] = {
        {"closed", [](Window& w) { w.close(); }},
        {"ordered out", [](Window& w) { w.orderOut(); }},
        {"iconified", [](Window& w) { w.miniaturize(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = freshSheet();
        ASSERT_TRUE(d);
        // The way out is applied to the window behind, never to the sheet, so the sheet's closing
        // has to follow from its parent's.
        c.leave(*parent);
        settle();
        EXPECT_TRUE(d->isClosed());
        EXPECT_FALSE(dialog());
        // The sheet must report its dismissal once and clear the binding, while `ran` stays empty
        // because nobody pressed Done.
        EXPECT_EQ(content.dismissals, 1);
        EXPECT_FALSE(content.flag->get());
        EXPECT_TRUE(content.ran.empty());
        // The fixture's own teardown runs only after the whole test, so each case clears up before
        // the next one installs a new server.
        parent.reset();
        WindowServer::install(nullptr);
    }
}

// The view that presented it goes with its host (the window shows other content): its dialog
// window must not stay behind, holding the window's input.
TEST_F(Dialogs, ADialogWindowGoesWithTheHostThatPresentedIt) {
    start();
    open(managed());
    present();
    auto d = dialog();
    ASSERT_TRUE(d);
    // Only the host is replaced, by one with an empty view; the window stays open, so nothing but
    // the loss of the presenting view can close the dialog.
    parent->setContentHost(std::make_shared<ViewHost>(View(), Size{640, 420}));
    settle();
    EXPECT_TRUE(d->isClosed());
    EXPECT_FALSE(server->dialogOf(*parent));
}

TEST_F(Dialogs, ASheetGoesWhenItsOwnWindowIsClosedOrItsButtonCloses) {
    struct Case {
        const char* name;
        // The fixture is passed in because these lambdas capture nothing and still need the server
        // and the point lookup.
        std::function<void(Dialogs&, Window&)> close;
        std::vector<std::string> ran;
    } cases[] = {
        {"the window manager's close", [](Dialogs&, Window& d) { d.performClose(); }, {}},
        {"Escape", [](Dialogs& t, Window&) { t.server->keyDown(KeyCode::escape); }, {}},
        {"its own button", [](Dialogs& t, Window& d) { t.server->click(t.screenPointOf(d, "Done")); }, {"done"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = freshSheet();
        ASSERT_TRUE(d);
        c.close(*this, *d);
        settle();
        EXPECT_TRUE(d->isClosed());
        // One dismissal is expected for every way out, including Done, which clears the binding
        // itself. Only Done also leaves a word in `ran`.
        EXPECT_EQ(content.dismissals, 1);
        EXPECT_EQ(content.ran, c.ran);
        EXPECT_FALSE(parent->contentHost()->isPresentingDialog());
        parent.reset();
        WindowServer::install(nullptr);
    }
}

// A panel (the island's kind of window) has no window manager to parent a dialog: it draws the
// dialog inside, where it takes the clicks while the panel's content takes none.
TEST_F(Dialogs, APanelDrawsItsDialogInsideAndOnlyTheDialogTakesClicks) {
    start();
    open({StyleMask::nonactivatingPanel, true, "Island"}, {300, 300, 520, 360});
    present();
    // No dialog window exists here, so the host has to be asked whether it is drawing one.
    EXPECT_FALSE(dialog());
    auto host = parent->contentHost();
    EXPECT_TRUE(host->isDrawingDialogOverContent());
    server->click(screenPointOf(*parent, "Behind"));
    settle();
    EXPECT_EQ(content.taps, 0);
    // "Delete" is looked up in the panel's own host, which works because the dialog is drawn
    // there. In a managed window it would have to be looked up in the dialog's host.
    server->click(screenPointOf(*parent, "Delete"));
    settle();
    EXPECT_EQ(content.ran, std::vector<std::string>{"delete"});
    EXPECT_FALSE(host->isPresentingDialog());
    server->click(screenPointOf(*parent, "Behind"));
    EXPECT_EQ(content.taps, 1);
}

TEST_F(Dialogs, TheScreenWithADialogAtScaleOneAndTwo) {
    const std::string out = std::string(VANTOR_BINARY_DIR) + "/test-output";
    std::filesystem::create_directories(out);
    for (double scale : {1.0, 2.0})
        for (auto kind : {Content::Kind::alert, Content::Kind::sheet}) {
            const std::string name = std::string(kind == Content::Kind::alert ? "window-alert" : "window-sheet") + "@" +
                                     std::to_string(int(scale)) + "x.png";
            SCOPED_TRACE(name);
            start(scale);
            content = Content{};
            content.kind = kind;
            open(managed());
            present();
            auto d = dialog();
            ASSERT_TRUE(d);
            ImageRef shot = server->captureScreen(0);
            ASSERT_TRUE(shot);
            const Screen& s = server->screens()[0];
            // Image rows run down from the top while screen points run up, and the image has
            // `scale` pixels to a point. On this 800-point screen at scale 2, the point (100, 700)
            // is read at pixel (200, 200).
            auto at = [&](Point p) { return shot->pixel(int(p.x * scale), int((s.frame.maxY() - p.y) * scale)); };
            // The card's middle shows its fill; the dialog window's corner (outside the card) shows the window behind.
            auto card = d->contentHost()->find("dialog.card");
            ASSERT_TRUE(card);
            // Four points below the card's top edge is within the sheet's 22-point padding, so the
            // pixel shows the fill and not a letter.
            const Point mid = onScreen(*d, {card->frame.midX(), card->frame.minY() + 4});
            // The page behind is white at 0.95, so the comparison is strict: a card that was not
            // drawn would not pass.
            EXPECT_GT(at(mid).r, 0.95);
            EXPECT_TRUE(at(onScreen(*d, {2, 2})).isClose(Color::white(0.95), 0.03));
            EXPECT_TRUE(server->writeScreenPNG(0, out + "/" + name));
            parent.reset();
            WindowServer::install(nullptr);
        }
}

}  // namespace dialogs_test
