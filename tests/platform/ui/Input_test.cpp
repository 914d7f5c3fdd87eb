// Keys, focus, commands, text fields, context menus, tooltips, cursors, drops and drags in a host.

#include <gtest/gtest.h>

#include "platform/runtime/Observable.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/State.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/Menu.h"

namespace input_test {

using namespace platform;
using namespace platform::ui;

namespace {

// With chars left empty the press types nothing: a handler that looks at characters, such as the
// ones in the Tab test, declines it. Tests give chars only when a press should also carry text.
KeyPress key(std::uint16_t code, std::uint32_t mods = 0, std::string chars = {}) { return {code, mods, std::move(chars)}; }

// Sends one press per byte, so it suits ASCII only: a two-byte character would arrive as two
// broken halves. The text goes to whatever holds the focus, so a test has to focus or click a
// field first.
void type(ViewHost& host, const std::string& text) {
    for (char c : text) host.keyDown(key(0xffff, 0, std::string(1, c)));
}

// Records what a host asks of its window.
struct FakeWindow : HostWindow {
    Point origin{100, 500};
    std::vector<Cursor> cursors;
    std::vector<std::string> tooltips;
    int hidden = 0;
    std::shared_ptr<platform::Menu> menu;
    Point menuAt{};
    std::string clipboard, selection;
    int keyboardRequests = 0;
    // Keys of the popovers now open. Presenting does not look for duplicates, so a host that
    // presented the same popover twice would leave two entries, which is what the popover test
    // counts on to prove it happens once.
    std::vector<std::uint64_t> popovers;
    // View y grows downwards and screen y upwards, so x is added and y subtracted. With the origin
    // at (100, 500), view point (80, 15) becomes (180, 485).
    Point screenPoint(Point p) const override { return {origin.x + p.x, origin.y - p.y}; }
    void setCursor(Cursor c) override { cursors.push_back(c); }
    std::vector<ColorScheme> tooltipSchemes;
    void showTooltip(const std::string& t, Point, ColorScheme scheme) override {
        tooltips.push_back(t);
        tooltipSchemes.push_back(scheme);
    }
    void hideTooltip() override { ++hidden; }
    void popUpMenu(std::shared_ptr<platform::Menu> m, Point at) override {
        menu = std::move(m);
        menuAt = at;
    }
    // Keeps the key alone; the content, the anchor and the dismissal callback are dropped, so a
    // popover here can be closed only by the host.
    void presentPopover(std::uint64_t k, const View&, Rect, std::function<void()>) override { popovers.push_back(k); }
    void dismissPopover(std::uint64_t k) override { std::erase(popovers, k); }
    std::string clipboardText() override { return clipboard; }
    void setClipboardText(const std::string& t) override { clipboard = t; }
    void setSelectionText(const std::string& t) override { selection = t; }
    std::vector<DragItem> drags;
    void beginDrag(const DragItem& item, Point) override { drags.push_back(item); }
    void requestKeyboard() override { ++keyboardRequests; }
};

class Input : public ::testing::Test {
protected:
    // The clock that tests move by hand. As a fixture member it is new for each test, and it is
    // built before and destroyed after any host made in the test body.
    VirtualTime time;
};

}  // namespace

TEST_F(Input, TabLoopsThroughFocusableViewsAndKeysReachTheFocusedOne) {
    std::vector<std::string> keys;
    std::vector<std::string> focusLog;
    // The id is captured by value because the handlers outlive this call, while the two logs are
    // captured by reference and so are declared before the host that calls into them.
    auto field = [&](const std::string& id) {
        return ColorView(Color::gray())
            .frame(40, 20)
            .focusable()
            .onKeyPress([&keys, id](const KeyPress& k) {
                // Tab and F5 carry no characters here. Declining them leaves Tab free to move the
                // focus and lets F5 end up reported as not handled.
                if (k.characters.empty()) return false;
                keys.push_back(id + ":" + k.characters);
                return true;
            })
            .onFocusChange([&focusLog, id](bool f) { focusLog.push_back(id + (f ? "+" : "-")); })
            .accessibilityIdentifier(id);
    };
    // Four rows of 20 points fill the 80: a at 0, the red view at 20, b at 40, c at 60. The red
    // one is not focusable, so Tab steps from a straight to b, and the later click at y 50 lands
    // in b.
    ViewHost host(VStack(0, {field("a"), ColorView(Color::red()).frame(40, 20), field("b"), field("c")}), {40, 80});
    EXPECT_FALSE(host.focusedElement());
    EXPECT_TRUE(host.keyDown(key(KeyCode::tab)));
    EXPECT_EQ(host.focusedElement()->identifier, "a");
    host.keyDown(key(KeyCode::tab));
    host.keyDown(key(KeyCode::tab));
    EXPECT_EQ(host.focusedElement()->identifier, "c");
    host.keyDown(key(KeyCode::tab));  // loops
    EXPECT_EQ(host.focusedElement()->identifier, "a");
    host.keyDown(key(KeyCode::tab, ModifierFlags::shift));  // and back
    EXPECT_EQ(host.focusedElement()->identifier, "c");
    EXPECT_TRUE(host.keyDown(key(KeyCode::x, 0, "x")));
    EXPECT_EQ(keys, std::vector<std::string>{"c:x"});
    // Each move logs the loss before the gain, so two fields never appear focused at once. The
    // last entry has no matching loss because c still holds the focus.
    EXPECT_EQ(focusLog, (std::vector<std::string>{"a+", "a-", "b+", "b-", "c+", "c-", "a+", "a-", "c+"}));
    // A click focuses what it lands on; a key nobody takes is not handled.
    host.click({20, 50});
    EXPECT_EQ(host.focusedElement()->identifier, "b");
    EXPECT_FALSE(host.keyDown(key(KeyCode::f5)));
    EXPECT_TRUE(host.focus("c"));
    EXPECT_FALSE(host.focus("nothing"));
    host.clearFocus();
    EXPECT_FALSE(host.focusedElement());
}

TEST_F(Input, ArrowsMoveTheFocusedControlAndCommandsFindTheirViews) {
    int value = 5;
    int cancelled = 0, confirmed = 0, found = 0;
    // Passed as a function, so the host can run it again to build the tree. It captures the
    // counters by reference, and they must outlive the host.
    auto body = [&] {
        return VStack(0, {
            ColorView(Color::gray())
                .frame(100, 20)
                .focusable()
                .onMoveCommand([&](MoveDirection d) { value += d == MoveDirection::right ? 1 : d == MoveDirection::left ? -1 : 0; })
                .accessibilityIdentifier("slider"),
            ColorView(Color::gray()).frame(100, 20).onSubmitCommand([&] { ++confirmed; }),
        })
            .onExitCommand([&] { ++cancelled; })
            .onCommand(Command::find, [&] { ++found; });
    };
    ViewHost host(body, {100, 40});
    host.focus("slider");
    host.keyDown(key(KeyCode::rightArrow));
    host.keyDown(key(KeyCode::rightArrow));
    host.keyDown(key(KeyCode::leftArrow));
    // Two steps right and one left: 5 + 1 + 1 - 1 = 6. The handler adds nothing for up or down.
    EXPECT_EQ(value, 6);
    EXPECT_TRUE(host.keyDown(key(KeyCode::escape)));
    // The submit handler sits on the slider's sibling, not on the slider or a view around it, so
    // Return has to be looked up beyond the focused view's own ancestors. Escape, just before,
    // finds its handler on the enclosing stack.
    EXPECT_TRUE(host.keyDown(key(KeyCode::returnKey)));
    EXPECT_TRUE(host.keyDown(key(KeyCode::f, ModifierFlags::control)));  // Ctrl is the command key
    EXPECT_FALSE(host.keyDown(key(KeyCode::f, ModifierFlags::option)));
    EXPECT_FALSE(host.keyDown(key(KeyCode::w, ModifierFlags::control)));  // nothing closes here
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(found, 1);
    // A disabled control takes no arrows.
    ViewHost off(ColorView(Color::gray()).frame(10, 10).focusable().onMoveCommand([&](MoveDirection) { ++value; }).disabled(),
                 {10, 10});
    // Tab first offers the disabled view the focus. The value staying at 6 after the arrow then
    // shows that neither step let its move handler run.
    off.keyDown(key(KeyCode::tab));
    off.keyDown(key(KeyCode::rightArrow));
    EXPECT_EQ(value, 6);
}

TEST_F(Input, AFocusableComponentInsideAnotherTakesItsOwnArrowsAndTabOrder) {
    // As a window's sidebar: a focusable component holding a field, inside a component whose
    // element has key and command handlers of its own, beside another focusable control.
    std::vector<std::string> moves;
    int outerKeys = 0;
    // The field fills y 0 to 20 and the gray view 20 to 60, with the other component below at 60
    // to 80. That leaves room in the pane to click without hitting the field.
    const View pane = Component([&] {
                          return VStack(0, {TextField("", [](const std::string&) {}, {.identifier = "field"}).frame(100, 20),
                                            ColorView(Color::gray()).frame(100, 40)});
                      })
                          .focusable()
                          .onMoveCommand([&](MoveDirection d) { moves.push_back(d == MoveDirection::down ? "pane:down" : "pane:up"); })
                          .accessibilityIdentifier("pane");
    const View other = Component([&] {
                           return ColorView(Color::gray()).frame(100, 20);
                       })
                           .focusable()
                           .onMoveCommand([&](MoveDirection) { moves.push_back("other"); })
                           .accessibilityIdentifier("other");
    ViewHost host(Component([&] { return VStack(0, {pane, other}); })
                      .onKeyPress([&](const KeyPress&) {
                          ++outerKeys;
                          // Counting and then declining lets the press travel on, so the focused
                          // pane still gets its arrow. Returning true would stop the moves from
                          // being recorded.
                          return false;
                      })
                      .onCommand(Command::find, [] {}),
                  {100, 80});
    host.click({50, 40});  // the pane's empty part
    ASSERT_TRUE(host.focusedElement());
    EXPECT_EQ(host.focusedElement()->identifier, "pane");
    EXPECT_TRUE(host.keyDown(key(KeyCode::downArrow)));
    EXPECT_TRUE(host.keyDown(key(KeyCode::upArrow)));
    EXPECT_EQ(moves, (std::vector<std::string>{"pane:down", "pane:up"}));
    EXPECT_EQ(outerKeys, 2);  // the ancestors still heard them first
    // Tab goes through all three in drawing order and loops.
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        host.keyDown(key(KeyCode::tab));
        order.push_back(host.focusedElement().value_or(ElementInfo{}).identifier);
    }
    // The walk starts with the focus on the pane. A container comes before what it holds, so the
    // full order is pane, field, other, and the third Tab wraps back to the pane.
    EXPECT_EQ(order, (std::vector<std::string>{"field", "other", "pane", "field"}));
    // The loop ended on the field, so one more Tab lands on the other component, and the arrow
    // after it must go there and not to the pane.
    host.keyDown(key(KeyCode::tab));
    host.keyDown(key(KeyCode::downArrow));
    EXPECT_EQ(moves.back(), "other");
}

TEST(TextEditingRules, MovesEditsAndLimits) {
    TextEditing t;
    t.setText("hello wide world");
    // setText leaves the caret at the end, and positions count bytes: the string is 16 long. In
    // the moves below, the first argument extends the selection and the second goes by words.
    EXPECT_EQ(t.caret(), 16u);
    t.moveLeft(false, true);
    EXPECT_EQ(t.caret(), 11u);  // start of "world"
    t.moveLeft(true, true);
    // The caret goes from 11 back to the word start at 6 while the anchor stays at 11, so the
    // selection covers bytes 6 to 11, trailing space included.
    EXPECT_EQ(t.selectedText(), "wide ");
    t.moveLeft();  // collapses to the selection's start
    EXPECT_EQ(t.caret(), 6u);
    EXPECT_FALSE(t.hasSelection());
    t.moveRight(false, true);
    // Going right by a word stops at the end of "wide", not at the start of the next word.
    // Deleting backward by a word from 10 then removes bytes 6 to 10 and leaves the spaces on both
    // sides, hence the double space.
    EXPECT_EQ(t.caret(), 10u);
    EXPECT_TRUE(t.deleteBackward(true));
    EXPECT_EQ(t.text(), "hello  world");

    // Characters, not bytes: "é" and "♪" are one step each; a caret never splits them.
    t.setText("caf\xC3\xA9\xE2\x99\xAA");
    t.moveLeft();
    // The bytes are c, a, f at 0 to 2, é at 3 and 4, ♪ at 5 to 7. One step left from the end at 8
    // crosses all three bytes of the note.
    EXPECT_EQ(t.caret(), 5u);
    t.setCaret(4);  // inside "é": back to its start
    EXPECT_EQ(t.caret(), 3u);
    EXPECT_TRUE(t.deleteForward());
    EXPECT_EQ(t.text(), "caf\xE2\x99\xAA");

    // Controls and bad UTF-8 never enter (a tab is a space); limits count characters; a filter
    // applies.
    t.setText("");
    // The literal is split after \x01 because a hex escape would otherwise swallow the c. The tab
    // becomes a space, \x01 is dropped, and the stray \xFF turns into U+FFFD, whose UTF-8 form is
    // EF BF BD.
    EXPECT_TRUE(t.insert("a\tb\x01" "c\xFF"));
    EXPECT_EQ(t.text(), "a bc\xEF\xBF\xBD");
    t.selectAll();
    // The selection is replaced, so its characters do not count against the limit. Three é and the
    // x make 4 characters in 7 bytes, and "yz" is cut. The next insert finds no room left and
    // reports false.
    EXPECT_TRUE(t.insert("\xC3\xA9\xC3\xA9\xC3\xA9xyz", 4));
    EXPECT_EQ(t.text(), "\xC3\xA9\xC3\xA9\xC3\xA9x");
    EXPECT_FALSE(t.insert("more", 4));
    t.setText("");
    // The filter is asked per character and drops only the ones it refuses: the digits on both
    // sides of "ab" stay. nullopt means no length limit.
    t.insert("12ab34", std::nullopt, [](char32_t c) { return c >= '0' && c <= '9'; });
    EXPECT_EQ(t.text(), "1234");
    t.selectWord(1);
    EXPECT_EQ(t.selectedText(), "1234");
}

TEST_F(Input, TextFieldTypesSelectsCopiesPastesSubmitsAndCancels) {
    std::string text;
    int submitted = 0, cancelled = 0;
    auto fake = std::make_shared<FakeWindow>();
    ViewHost host([&] {
        return VStack(0, {
            TextField(text, [&](const std::string& t) { text = t; },
                      {.placeholder = "Note", .onSubmit = [&] { ++submitted; }, .onCancel = [&] { ++cancelled; },
                       .maxLength = 12, .identifier = "note"}),
            TextField("", {}, {.identifier = "other"}),
        });
    },
                  {200, 60});
    // The window has to be attached before the click, or the keyboard request that comes with the
    // focus would not reach the fake.
    host.setHostWindow(fake);
    EXPECT_EQ(host.find("note")->label, "Note");
    host.click({20, 10});
    EXPECT_EQ(host.focusedElement()->identifier, "note");
    EXPECT_EQ(fake->keyboardRequests, 1);  // the field asked its window for the keyboard
    type(host, "hello world");
    EXPECT_EQ(text, "hello world");
    // Ctrl+Shift+Left extends by a word, from 11 back to 6. The selection text reaches the window
    // by itself, without a copy, and the clipboard changes only with the cut that follows.
    host.keyDown(key(KeyCode::leftArrow, ModifierFlags::control | ModifierFlags::shift));
    EXPECT_EQ(fake->selection, "world");  // offered as PRIMARY
    host.keyDown(key(KeyCode::x, ModifierFlags::control));
    EXPECT_EQ(fake->clipboard, "world");
    EXPECT_EQ(text, "hello ");
    host.keyDown(key(KeyCode::a, ModifierFlags::control));
    host.keyDown(key(KeyCode::c, ModifierFlags::control));
    EXPECT_EQ(fake->clipboard, "hello ");
    // Everything is still selected after the copy. End drops the selection, so the paste is added
    // after "hello " instead of replacing it.
    host.keyDown(key(KeyCode::end));
    // "hello " uses 6 of the 12 characters, so only the first 6 of the paste fit, which is
    // "there,". The line break lies in the part that is cut.
    fake->clipboard = "there, friend\nsecond line";
    host.keyDown(key(KeyCode::v, ModifierFlags::control));
    EXPECT_EQ(text, "hello there,");  // cut at the limit of 12
    host.keyDown(key(KeyCode::returnKey));
    host.keyDown(key(KeyCode::escape));
    EXPECT_EQ(submitted, 1);
    EXPECT_EQ(cancelled, 1);
    host.keyDown(key(KeyCode::tab));
    EXPECT_EQ(host.focusedElement()->identifier, "other");
    // This field was given an empty change callback, so typing here also shows that a field works
    // without one.
    type(host, "x");
    EXPECT_EQ(text, "hello there,");  // the other field has its own text

    // The caret follows a click on the Pango layout: at the start, then after "hello".
    host.focus("note");
    host.click({4, 10});
    host.keyDown(key(KeyCode::forwardDelete));
    type(host, ">");
    EXPECT_EQ(text, ">ello there,");
    // A drag across the text selects it.
    host.drag({2, 10}, {199, 10});
    host.keyDown(key(KeyCode::deleteKey));
    EXPECT_EQ(text, "");
}

TEST_F(Input, TooltipShowsAfterTheDelayAndHidesOnPress) {
    auto fake = std::make_shared<FakeWindow>();
    ViewHost host(HStack(0, {ColorView(Color::red()).frame(50, 20).help("Settings"), ColorView(Color::blue()).frame(50, 20)}),
                  {100, 20});
    host.setHostWindow(fake);
    host.pointerMoved({10, 10});
    // Stops 0.05 short of the delay, and the next advance of 0.1 ends 0.05 past it. Moving the
    // clock shows nothing by itself: the tooltip appears when processTimers runs.
    time.advance(ViewHost::kTooltipDelay - 0.05);
    host.processTimers();
    EXPECT_EQ(host.shownTooltip(), "");
    time.advance(0.1);
    host.processTimers();
    EXPECT_EQ(host.shownTooltip(), "Settings");
    EXPECT_EQ(fake->tooltips, std::vector<std::string>{"Settings"});
    host.pointerDown({10, 10});
    host.pointerUp({10, 10});
    EXPECT_EQ(host.shownTooltip(), "");
    // Moving on to a view without help before the delay shows nothing.
    host.pointerMoved({12, 10});
    time.advance(0.2);
    host.pointerMoved({70, 10});
    time.advance(1);
    host.processTimers();
    // The one entry is "Settings" from before. Had leaving the red view not dropped its waiting
    // tooltip, the full second that passed would have added another.
    EXPECT_EQ(fake->tooltips.size(), 1u);
}

TEST_F(Input, CursorsContextMenusAndScreenPointsGoToTheWindow) {
    auto fake = std::make_shared<FakeWindow>();
    auto menu = std::make_shared<platform::Menu>("Actions");
    std::optional<DragValue> dragged;
    DragGesture drag;
    drag.minimumDistance = 0;
    drag.onEnded = [&](const DragValue& v) { dragged = v; };
    ViewHost host(HStack(0, {ColorView(Color::red()).frame(50, 20).cursor(Cursor::pointingHand).contextMenu([&] { return menu; }),
                             ColorView(Color::blue()).frame(50, 20).cursor(Cursor::resizeLeftRight).gesture(drag)}),
                  {100, 20});
    host.setHostWindow(fake);
    host.pointerMoved({10, 10});
    host.pointerMoved({12, 10});
    host.pointerMoved({60, 10});
    // Three moves give two entries, since the second stays inside the first view and the cursor is
    // set only when it changes.
    EXPECT_EQ(fake->cursors, (std::vector<Cursor>{Cursor::pointingHand, Cursor::resizeLeftRight}));
    EXPECT_EQ(host.currentCursor(), Cursor::resizeLeftRight);
    EXPECT_TRUE(host.secondaryClick({10, 5}));
    // Compares pointers: the window receives the very menu the provider returned, not a copy.
    EXPECT_EQ(fake->menu, menu);
    EXPECT_EQ(fake->menuAt, Point(10, 5));
    EXPECT_FALSE(host.secondaryClick({60, 5}));  // no menu there
    host.drag({60, 5}, {80, 15});
    ASSERT_TRUE(dragged);
    // The location is in the view's own coordinates. The blue view starts at x 50, so the host's
    // 80 becomes 30. The screen points come from the window's screenPoint, the start (60, 5)
    // giving (160, 495).
    EXPECT_EQ(dragged->location, Point(30, 15));
    EXPECT_EQ(dragged->locationInScreen, Point(180, 485));
    EXPECT_EQ(dragged->startLocationInScreen, Point(160, 495));
}

TEST_F(Input, ADragOutRunsAlongsideAButtonAndAClickStillClicks) {
    int clicks = 0;
    std::vector<DragValue> moves;
    DragGesture out;
    out.minimumDistance = 6;
    out.onChanged = [&](const DragValue& v) { moves.push_back(v); };
    ViewHost host(Button(ColorView(Color::red()).frame(60, 60), [&] { ++clicks; }).simultaneousGesture(out), {60, 60});
    host.click({30, 30});
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(moves.empty());
    // The single move is past the minimum of 6, so it is reported once, and the button loses its
    // press: the click count stays at 1 although the pointer comes up inside it.
    host.drag({30, 30}, {37, 30}, 1);  // 7 points: the drag takes the press
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].translation, Point(7, 0));
    // A plain gesture on a button still waits for the button (it keeps the press).
    moves.clear();
    // The same gesture, attached plainly instead of simultaneously. The 20 points are well past
    // its minimum, so only the button's hold on the press can explain the silence.
    ViewHost plain(Button(ColorView(Color::red()).frame(60, 60), [&] { ++clicks; }).gesture(out), {60, 60});
    plain.drag({30, 30}, {50, 30}, 2);
    EXPECT_TRUE(moves.empty());
}

TEST_F(Input, DropTargetsShowHoverAndTakeWhatTheyAccept) {
    std::vector<bool> targeted;
    std::vector<std::string> dropped;
    Point at{};
    DropTarget files;
    files.kinds = std::uint32_t(DropKind::files);
    files.onTargeted = [&](bool t) { targeted.push_back(t); };
    files.onDrop = [&](const DragItem& item, Point p) {
        dropped = item.filePaths;
        at = p;
        return true;
    };
    ViewHost host(HStack(0, {ColorView(Color::red()).frame(50, 20).onDrop(files), ColorView(Color::blue()).frame(50, 20)}),
                  {100, 20});
    DragItem text;
    text.text = "words";
    EXPECT_FALSE(host.dragMoved({10, 10}, text));  // text is not what it takes
    DragItem item;
    item.filePaths = {"/tmp/a.png"};
    EXPECT_TRUE(host.dragMoved({10, 10}, item));
    EXPECT_TRUE(host.dragMoved({12, 10}, item));
    EXPECT_FALSE(host.dragMoved({70, 10}, item));
    EXPECT_TRUE(host.dragMoved({20, 10}, item));
    EXPECT_TRUE(host.drop({20, 5}, item));
    // Entering reports true once, and the second move inside adds nothing. Leaving gives false,
    // coming back gives true, and the drop itself ends the hover with a last false. The refused
    // text drag left no trace.
    EXPECT_EQ(targeted, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(dropped, std::vector<std::string>{"/tmp/a.png"});
    EXPECT_EQ(at, Point(20, 5));
    EXPECT_FALSE(host.drop({70, 5}, item));
}

TEST(DropTargetKinds, AddressesTakeAnyAddressListFilesOnlyLocalFiles) {
    DragItem link;
    link.otherAddresses = 1;
    DragItem file;
    file.filePaths = {"/tmp/a.png"};
    DragItem words;
    words.text = "words";
    EXPECT_FALSE(link.isEmpty());
    // Only the first member, kinds, is set and the callbacks stay empty: accepts decides from the
    // item alone.
    const DropTarget files{std::uint32_t(DropKind::files)};
    const DropTarget addresses{std::uint32_t(DropKind::addresses)};
    const DropTarget text{std::uint32_t(DropKind::text)};
    EXPECT_FALSE(files.accepts(link));
    EXPECT_TRUE(files.accepts(file));
    // The item holds nothing but a count of addresses that are not local files. That is enough for
    // it not to be empty and for an address target to take it, but a files target needs actual
    // paths.
    EXPECT_TRUE(addresses.accepts(link));
    EXPECT_TRUE(addresses.accepts(file));
    EXPECT_FALSE(addresses.accepts(words));
    EXPECT_FALSE(text.accepts(link));
}

TEST_F(Input, PopoversFollowTheirPresentedFlag) {
    bool shown = false;
    auto fake = std::make_shared<FakeWindow>();
    ViewHost host([&] { return ColorView(Color::red()).frame(20, 20).popover(shown, [&] { shown = false; }, [] { return Text("Hi"); }); },
                  {20, 20});
    host.setHostWindow(fake);
    host.layout();
    EXPECT_TRUE(fake->popovers.empty());
    shown = true;
    // The flag is a plain bool that the host cannot observe, so the test must ask for a layout
    // itself. The body then runs again and reads the new value.
    host.setNeedsLayout();
    host.layout();
    EXPECT_EQ(fake->popovers.size(), 1u);
    host.setNeedsLayout();
    host.layout();
    EXPECT_EQ(fake->popovers.size(), 1u);  // presented once
    shown = false;
    host.setNeedsLayout();
    host.layout();
    EXPECT_TRUE(fake->popovers.empty());
}

TEST_F(Input, ADragSourceStartsItsDragOncePastTheSlop) {
    auto fake = std::make_shared<FakeWindow>();
    ViewHost host(ColorView(Color::red()).frame(60, 60).onDrag([] {
        DragItem item;
        item.filePaths = {"/tmp/cover.png"};
        return std::optional<DragItem>(item);
    }),
                  {60, 60});
    host.setHostWindow(fake);
    host.drag({30, 30}, {35, 30}, 2);  // within the slop: a click
    EXPECT_TRUE(fake->drags.empty());
    // 25 points in several moves, all but the first of them well beyond the slop, yet the window
    // is asked to begin a drag just once.
    host.drag({30, 30}, {55, 30}, 4);
    ASSERT_EQ(fake->drags.size(), 1u);
    EXPECT_EQ(fake->drags[0].filePaths, std::vector<std::string>{"/tmp/cover.png"});
}

TEST_F(Input, TextFieldSelectsWordsOnDoubleClickAndTheLineOnTripleClick) {
    std::string text = "hello brave world";
    auto fake = std::make_shared<FakeWindow>();
    ViewHost host([&] {
        return TextField(text, [&](const std::string& t) { text = t; }, {.identifier = "f", .style = TextFieldStyle::plain});
    },
                  {300, 30});
    host.setHostWindow(fake);
    Environment env;
    // The x of a caret standing after the given prefix: the plain field's left inset of 4 plus the
    // prefix's width. It holds because the host keeps the default font, the one a fresh
    // Environment has.
    auto xOf = [&](const char* prefix) { return 4 + measureText(prefix, env.font).width; };
    // Clears the clipboard first. Copying with nothing selected leaves it as it was, so without
    // this a bare caret would read as the previous copy.
    auto copied = [&] {
        fake->clipboard.clear();
        host.keyDown(key(KeyCode::c, ModifierFlags::control));
        return fake->clipboard;
    };
    Point inBrave{xOf("hello br"), 15};
    host.click(inBrave);
    EXPECT_EQ(copied(), "");  // one click: a caret
    // The clock has not moved, so this counts as the second click at the same spot. The copy in
    // between does not break the series.
    host.click(inBrave);
    EXPECT_EQ(copied(), "brave");
    host.click(inBrave);
    EXPECT_EQ(copied(), "hello brave world");
    // Too late, or too far, for a double click: a caret again.
    host.click(inBrave);
    time.advance(TextEditing::kMultiClickInterval + 0.1);
    host.click(inBrave);
    EXPECT_EQ(copied(), "");
    // No time has passed since the last click, so only the distance of 20 points can make this a
    // new single click.
    host.click({inBrave.x + 20, 15});
    EXPECT_EQ(copied(), "");
    // Double click and drag: by words.
    time.advance(1);
    host.pointerDown(inBrave);
    host.pointerUp(inBrave);
    // The second press selects "brave" and is held. The pointer then stops inside "world", after
    // "wo", and the selection grows to take that whole word.
    host.pointerDown(inBrave);
    host.pointerMoved({xOf("hello brave wo"), 15});
    host.pointerUp({xOf("hello brave wo"), 15});
    EXPECT_EQ(copied(), "brave world");
}

// A keystroke in a field redraws only the component that shows what it changed, and the
// window's kept picture, redrawn there alone, matches a whole fresh drawing.
TEST_F(Input, TypingInAFieldRebuildsAndRedrawsOnlyTheComponentShowingIt) {
    platform::Observable<std::string> query{std::string()};
    int sideRuns = 0, pageRuns = 0;
    View side = Component([&] {
        ++sideRuns;
        // Reading the observable while the component's body runs is what ties this component, and
        // not the page or the root, to the query.
        const std::string& q = query.get();
        return VStack(HorizontalAlignment::leading, 4,
                      {TextField(q, [&](const std::string& t) { query.set(t); }, {.placeholder = "Search", .identifier = "search"}),
                       Text(q.empty() ? std::string("Every page") : "Results for " + q), Spacer()})
            .padding(8);
    });
    View page = Component([&] {
        ++pageRuns;
        return VStack({Text("General"), ColorView(Color(0.2, 0.5, 0.8, 0.6)).frame(120, 60)}).frame(Frame{.maxWidth = kInfinity});
    });
    View backdrop = ZStack({ColorView(Color(0.11, 0.11, 0.12, 0.9)), ColorView(Color(0.3, 0.1, 0.2, 0.55))})
                        .clipShape(RoundedRectangle(24, RoundedCornerStyle::continuous));
    ViewHost host(ZStack({backdrop, HStack(VerticalAlignment::top, 0, {side.frame(160, 240), page})}), {480, 240}, 2);
    platform::Canvas kept(host.size(), host.scale());
    host.draw(kept);
    ASSERT_TRUE(host.focus("search"));
    // Focusing changes the picture, so it is drawn anew before the damage is emptied; what is
    // taken later then comes from typing alone. The clear matters because the backdrop is
    // translucent: drawn over itself it would come out denser.
    kept.clear();
    host.draw(kept);
    (void)host.takeDamage();
    const auto bodies = host.bodyRunCount();
    const int sideBefore = sideRuns, pageBefore = pageRuns;

    type(host, "lo");
    const Rect damage = host.takeDamage();
    EXPECT_EQ(query.get(), "lo");
    EXPECT_GT(sideRuns, sideBefore);
    // The host's count of all body runs grew by exactly the side's own runs, which rules out the
    // root and any other component as well.
    EXPECT_EQ(host.bodyRunCount() - bodies, std::uint64_t(sideRuns - sideBefore));  // the side's body alone
    EXPECT_EQ(pageRuns, pageBefore);
    EXPECT_FALSE(damage.isEmpty());
    EXPECT_LE(damage.maxX(), 165);  // the side column and the spill of its ink

    kept.save();
    // Rounded to whole pixels at the host's scale, so that no pixel along the edge is only half
    // erased. The clip keeps the clear inside the damage, and restoring lifts it before the
    // redraw.
    kept.clipToRect(damage.integral(host.scale()));
    kept.clear();
    kept.restore();
    host.draw(kept, damage);
    ImageRef partial = kept.makeImage(), whole = host.render();
    ASSERT_TRUE(partial && whole);
    // The comparison below walks the second buffer without checking its end, so the sizes must
    // match first. Equal bytes mean no translucent layer was painted twice and nothing outside the
    // damage was stale.
    ASSERT_EQ(partial->bytes().size(), whole->bytes().size());
    EXPECT_TRUE(std::equal(partial->bytes().begin(), partial->bytes().end(), whole->bytes().begin()));
    EXPECT_EQ(host.findText("Results for lo")->kind, "Text");

    // A field whose edit changes nothing a body tracks (a captured string) still shows it: the
    // whole tree is built again.
    std::string plain;
    ViewHost loose([&] { return VStack({TextField(plain, [&](const std::string& t) { plain = t; }, {.identifier = "f"}), Text("[" + plain + "]")}); },
                   {200, 60});
    ASSERT_TRUE(loose.focus("f"));
    type(loose, "ab");
    EXPECT_TRUE(loose.findText("[ab]"));
}

TEST(TextEditingRules, WordRangesAndThePreeditModel) {
    TextEditing e;
    e.setText("caf\xC3\xA9 au  lait!");
    // Ranges are byte offsets with the end excluded: é takes bytes 3 and 4, so the word ends at 5.
    // Runs of spaces and punctuation are ranges of their own, and position 15, past the last byte,
    // falls back to the run before it.
    EXPECT_EQ(e.wordRange(1), (std::pair<std::size_t, std::size_t>{0, 5}));   // "café", whole characters
    EXPECT_EQ(e.wordRange(4), (std::pair<std::size_t, std::size_t>{0, 5}));   // inside the two-byte é
    EXPECT_EQ(e.wordRange(8), (std::pair<std::size_t, std::size_t>{8, 10}));  // the run of spaces
    EXPECT_EQ(e.wordRange(14), (std::pair<std::size_t, std::size_t>{14, 15}));  // "!" at the end
    EXPECT_EQ(e.wordRange(15), (std::pair<std::size_t, std::size_t>{14, 15}));
    // \x01 and the line break are dropped and \xFF becomes U+FFFD. The pre-edit is kept apart from
    // the text, which stays as set.
    e.setPreedit("ni\x01\n\xFFhao");
    EXPECT_EQ(e.preedit(), "ni\xEF\xBF\xBDhao");  // no control characters, valid UTF-8
    EXPECT_EQ(e.text(), "caf\xC3\xA9 au  lait!");  // not typed yet
}

// Without an input method server on the test display, the composition arrives as key presses
// carrying pre-edit text, as an input method's callbacks would deliver it.
TEST_F(Input, TextFieldShowsTheCompositionUnderlinedAtTheCaretUntilItIsTyped) {
    std::string text = "ab";
    ViewHost host([&] {
        return TextField(text, [&](const std::string& t) { text = t; }, {.identifier = "f", .style = TextFieldStyle::plain});
    },
                  {200, 30});
    host.focus("f");
    ImageRef plain = host.render();
    KeyPress compose;
    compose.preedit = "xyz";
    EXPECT_TRUE(host.keyDown(compose));
    EXPECT_EQ(text, "ab");
    ImageRef composing = host.render();
    // The composition is drawn after "ab", with a line under it near the bottom of the text.
    Environment env;
    // The columns the composition should cover: from the caret after "ab" to where "abxyz" would
    // end, both counted from the field's inset of 4.
    double from = 4 + measureText("ab", env.font).width, to = 4 + measureText("abxyz", env.font).width;
    double lineH = std::ceil(measureText("Ag", env.font).height);
    int underline = -1;
    for (int y = 0; y < composing->height(); ++y) {
        int inked = 0;
        for (int x = int(from) + 1; x < int(to) - 1; ++x) inked += composing->pixel(x, y).a > 0.5;
        // A row counts as the underline when nearly all its columns are inked, which letters with
        // gaps between them do not manage. The search goes downwards and keeps the last such row;
        // -1 means there was none.
        if (inked >= int(to - from) - 3) underline = y;
    }
    EXPECT_GT(underline, int(15 - lineH / 2)) << "no underline under the composition";
    int changed = 0;
    for (int y = 0; y < plain->height(); ++y)
        for (int x = int(from); x < int(to); ++x) changed += plain->pixel(x, y).a != composing->pixel(x, y).a;
    EXPECT_GT(changed, 20);
    // Typed: the text takes it and the composition goes.
    host.keyDown(key(0xffff, 0, "xyz"));
    EXPECT_EQ(text, "abxyz");
    KeyPress end;
    // An empty pre-edit ends the composition. It must neither remove the text just typed nor add
    // the composition a second time.
    end.preedit = "";
    host.keyDown(end);
    EXPECT_EQ(text, "abxyz");
}

}  // namespace input_test
