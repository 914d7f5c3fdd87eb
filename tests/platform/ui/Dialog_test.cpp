// Alerts, confirmation dialogs and sheets drawn over a host's content (a host shown in no
// managed window): the keys they take, the input the content behind no longer gets, focus kept
// inside, dismissal, and their look at scale 1 and 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/runtime/VirtualTime.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"

namespace dialog_test {

using namespace platform;
using namespace platform::ui;

namespace {

// The third member is left empty, so a test drives the host by key code and modifiers alone.
KeyPress key(std::uint16_t code, std::uint32_t mods = 0) { return {code, mods, {}}; }

// A window of content (a button that counts its taps, a focusable field stand-in) whose flag
// presents the dialog that `decorate` adds.
struct Scene {
    // Empty until the closure in body() has run, so a test may dereference it only after show().
    std::optional<State<bool>> flag;
    int contentTaps = 0;
    // Labels in the order the actions ran. Tests compare the whole vector, so an action that ran
    // twice fails as surely as a wrong one.
    std::vector<std::string> ran;
    std::function<View(View, Binding<bool>, Scene&)> decorate;
    bool startShown = true;
    ColorScheme scheme = ColorScheme::light;

    // The closures here hold a pointer to this Scene, so it must stay at one address while a host
    // uses it. Tests therefore reset it by assigning Scene{} in place.
    View body() {
        return Component([this] {
            // startShown is only the state's initial value. Copying the handle into flag lets a
            // test read and change the same state that the dialog's binding uses.
            auto shown = state<bool>(startShown);
            flag = shown;
            // The content fills the window and its children sit in the top-left corner, where the
            // centred button of the pointer test stays clear of the card. The two background
            // greys, 0.12 and 0.93, are the levels the look test measures the dimming against.
            View content = VStack(12, {
                Button("Behind", [this] { ++contentTaps; }).accessibilityIdentifier("content.button"),
                ColorView(Color(0.3, 0.6, 0.3)).frame(120, 24).focusable().accessibilityIdentifier("content.field"),
            })
                               .padding(16)
                               .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::topLeading()})
                               .background(ShapeStyle(scheme == ColorScheme::dark ? Color::white(0.12) : Color::white(0.93)));
            // The scheme is applied outside decorate, so it covers the dialog as well as the
            // content.
            return decorate(content, shown.binding(), *this).colorScheme(scheme);
        });
    }
    // The label is captured by value because the action runs long after this call has returned.
    std::function<void()> record(std::string what) {
        return [this, what] { ran.push_back(what); };
    }
};

// The default button is neither first nor last. Return yielding "keep" therefore shows that the
// role decides, not the position.
View threeRoleAlert(View v, Binding<bool> b, Scene& s) {
    return v.alert("Delete the saved faces?", b,
                   {{"Delete", DialogButtonRole::destructive, s.record("delete")},
                    {"Keep", DialogButtonRole::defaultAction, s.record("keep")},
                    {"Cancel", DialogButtonRole::cancel, s.record("cancel")}},
                   "The faces and the password are removed from this computer. This cannot be undone.");
}

// Only the destructive button is passed in, so a Cancel found on screen must have been added by
// the dialog itself.
View confirmation(View v, Binding<bool> b, Scene& s) {
    return v.confirmationDialog("Remove all Face Unlock data?", b, {{"Remove", DialogButtonRole::destructive, s.record("remove")}},
                                "The saved faces, the saved password and the key are deleted. This cannot be undone.");
}

Point middle(const Rect& r) { return {r.midX(), r.midY()}; }

// Members are destroyed in reverse order: the host goes first, while the scene its closure reads
// and the time declared above it still exist.
class Dialogs : public ::testing::Test {
public:
    VirtualTime time;
    Scene scene;
    std::unique_ptr<ViewHost> host;

    // decorate has to be set before the host exists, since body() calls it. The layout at the end
    // runs the first build, after which frames can be looked up and scene.flag is filled. Each
    // call makes a new host, so no dialog state carries over from an earlier one.
    void show(std::function<View(View, Binding<bool>, Scene&)> decorate, Size size = {480, 360}, double scale = 1) {
        scene.decorate = std::move(decorate);
        host = std::make_unique<ViewHost>([this] { return scene.body(); }, size, scale);
        host->layout();
    }
    // A missing text records a failure but does not stop the test; the caller goes on with a
    // default Rect, so later failures may only follow from the first.
    Rect frameOf(std::string_view text) {
        auto e = host->findText(text);
        EXPECT_TRUE(e) << text;
        return e ? e->frame : Rect();
    }
    // Only the centre of the rectangle is tested, and the answer is also false when no card is
    // shown. Assert that a dialog is present before reading a false as "outside the card".
    bool inCard(const Rect& r) {
        auto card = host->find("dialog.card");
        return card && card->frame.contains(Point{r.midX(), r.midY()});
    }
};

TEST_F(Dialogs, ReturnTakesTheDefaultButtonAndEscapeTheCancelOne) {
    struct Case {
        const char* name;
        std::uint16_t keyCode;
        std::vector<std::string> ran;
    } cases[] = {
        {"Return", KeyCode::returnKey, {"keep"}},
        {"keypad Enter", KeyCode::keypadEnter, {"keep"}},
        {"Escape", KeyCode::escape, {"cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the labels recorded by the previous case, which would otherwise make the
        // comparison of ran fail.
        scene = Scene{};
        show(threeRoleAlert);
        ASSERT_TRUE(host->isDrawingDialogOverContent());
        EXPECT_TRUE(host->keyDown(key(c.keyCode)));
        // The key changes the state; the layout pass then rebuilds the tree without the card, so
        // the lookups below must follow it.
        host->layout();
        EXPECT_EQ(scene.ran, c.ran);
        EXPECT_FALSE(scene.flag->get()) << "a button closes the dialog";
        EXPECT_FALSE(host->isPresentingDialog());
        EXPECT_FALSE(host->find("dialog.card"));
    }
}

// Three alerts in turn: a plain button listed after a destructive one, no plain button at all, and
// no buttons at all.
TEST_F(Dialogs, AnAlertWithoutADefaultMakesItsFirstPlainButtonOneButNeverADestructiveOne) {
    show([](View v, Binding<bool> b, Scene& s) {
        return v.alert("Turn on Face Unlock?", b,
                       {{"Erase", DialogButtonRole::destructive, s.record("erase")},
                        {"Turn On", DialogButtonRole::normal, s.record("on")},
                        {"Cancel", DialogButtonRole::cancel, s.record("cancel")}});
    });
    host->keyDown(key(KeyCode::returnKey));
    // Checked without a layout in between: the action runs inside keyDown, not at the next pass.
    EXPECT_EQ(scene.ran, std::vector<std::string>{"on"});

    scene = Scene{};
    show([](View v, Binding<bool> b, Scene& s) {
        return v.alert("Erase?", b, {{"Erase", DialogButtonRole::destructive, s.record("erase")},
                                     {"Cancel", DialogButtonRole::cancel, s.record("cancel")}});
    });
    // False means that nothing took the key. With only destructive and cancel roles there is no
    // default, so the alert has to stay open.
    EXPECT_FALSE(host->keyDown(key(KeyCode::returnKey)));
    host->layout();
    EXPECT_TRUE(scene.ran.empty());
    EXPECT_TRUE(host->isPresentingDialog());

    scene = Scene{};
    show([](View v, Binding<bool> b, Scene&) { return v.alert("Saved", b, {}); });
    EXPECT_TRUE(host->findText("OK")) << "an alert without buttons gets one to close it";
    host->keyDown(key(KeyCode::returnKey));
    host->layout();
    EXPECT_FALSE(host->isPresentingDialog());
}

TEST_F(Dialogs, ButtonsCloseTheDialogBeforeTheirActionRuns) {
    // An action that presents the dialog again finds it closed, so it opens anew.
    bool reopened = false;
    show([&reopened](View v, Binding<bool> b, Scene&) {
        // The order matters because both steps write the same flag. If the dialog cleared it after
        // the action, the set(true) here would be overwritten and the alert would stay closed.
        return v.alert("Again?", b, {{"Again", DialogButtonRole::defaultAction, [b, &reopened] {
                                          reopened = !b.get();
                                          b.set(true);
                                      }}});
    });
    host->click(middle(frameOf("Again")));
    host->layout();
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(host->isPresentingDialog());
}

TEST_F(Dialogs, TheContentBehindTakesNoPointerAndNoKeys) {
    show(threeRoleAlert);
    const Rect behind = frameOf("Behind");
    // The card does not cover the content's button: the layer under the card takes the press.
    ASSERT_FALSE(inCard(behind));
    host->click(middle(behind));
    EXPECT_EQ(scene.contentTaps, 0);
    // Something must still be hit at that point, just not the button: the press is absorbed rather
    // than falling through.
    auto hit = host->hitTest(middle(behind));
    ASSERT_TRUE(hit);
    EXPECT_NE(hit->identifier, "content.button");
    EXPECT_FALSE(host->focus("content.field")) << "the content cannot take the keyboard";

    host->click(middle(frameOf("Delete")));
    host->layout();
    EXPECT_EQ(scene.ran, std::vector<std::string>{"delete"});
    // The frame is looked up afresh after the layout that removed the dialog. The count of exactly
    // 1 also shows that the earlier press was dropped, not delivered late.
    host->click(middle(frameOf("Behind")));
    EXPECT_EQ(scene.contentTaps, 1) << "the content takes input again once the dialog is gone";
}

TEST_F(Dialogs, TabMovesAmongTheDialogsButtonsOnlyAndSpacePressesTheFocusedOne) {
    // The dialog starts hidden so that the content can take focus first; once it is up, focus() on
    // the content fails.
    scene.startShown = false;
    show(threeRoleAlert);
    ASSERT_TRUE(host->focus("content.field"));
    scene.flag->set(true);
    host->layout();
    ASSERT_TRUE(host->isPresentingDialog());
    std::set<std::string> visited;
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // Steps 2 and 5 go backwards. Counted from the starting button, the offsets are 1, 2, 1,
        // 2, 3, 2, 3, which reach all three buttons of the ring, passing its end whichever button
        // comes first.
        ASSERT_TRUE(host->keyDown(key(KeyCode::tab, i % 3 == 2 ? ModifierFlags::shift : 0)));
        auto f = host->focusedElement();
        ASSERT_TRUE(f);
        EXPECT_TRUE(inCard(f->frame)) << "focus left the dialog";
        visited.insert(f->text);
    }
    EXPECT_EQ(visited, (std::set<std::string>{"Cancel", "Delete", "Keep"}));

    // Space presses the focused button (here Delete, whatever Return would take).
    while (host->focusedElement()->text != "Delete") host->keyDown(key(KeyCode::tab));
    EXPECT_TRUE(host->keyDown(key(KeyCode::space)));
    host->layout();
    EXPECT_EQ(scene.ran, std::vector<std::string>{"delete"});
    // This is the field focused before the dialog opened; the layout after closing must hand the
    // focus back without a call to focus().
    auto back = host->focusedElement();
    ASSERT_TRUE(back) << "the content's focus comes back";
    EXPECT_EQ(back->identifier, "content.field");
}

TEST_F(Dialogs, AConfirmationDialogAddsItsOwnCancelAndTakesNoReturn) {
    show(confirmation);
    EXPECT_TRUE(host->findText("Remove all Face Unlock data?"));
    const Rect remove = frameOf("Remove"), cancel = frameOf("Cancel");
    // y grows downwards, so a top edge below the other's bottom edge means a separate, lower row.
    EXPECT_GT(cancel.minY(), remove.maxY()) << "the cancel button comes last";
    EXPECT_FALSE(host->keyDown(key(KeyCode::returnKey))) << "Return never takes a destructive action";
    host->layout();
    EXPECT_TRUE(host->isPresentingDialog());
    EXPECT_TRUE(host->keyDown(key(KeyCode::escape)));
    host->layout();
    // Escape goes through the added Cancel, which has no recorded action, so the dialog closes and
    // ran stays empty.
    EXPECT_TRUE(scene.ran.empty());
    EXPECT_FALSE(scene.flag->get());

    scene = Scene{};
    show([](View v, Binding<bool> b, Scene& s) {
        return v.confirmationDialog("Quiet title", b, {{"Remove", DialogButtonRole::destructive, s.record("remove")}}, "",
                                    DialogTitleVisibility::hidden);
    });
    EXPECT_FALSE(host->findText("Quiet title"));
    host->click(middle(frameOf("Remove")));
    host->layout();
    EXPECT_EQ(scene.ran, std::vector<std::string>{"remove"});
}

TEST_F(Dialogs, ASheetsDismissalRunsOnceHoweverItCloses) {
    struct Case {
        const char* name;
        // Takes the fixture as an argument, so each way of closing acts on the host and scene
        // current in its own round.
        std::function<void(Dialogs&)> close;
    } cases[] = {
        {"Escape", [](Dialogs& t) { t.host->keyDown(key(KeyCode::escape)); }},
        {"the caller's flag", [](Dialogs& t) { t.scene.flag->set(false); }},
        {"a button inside", [](Dialogs& t) { t.host->click(middle(t.frameOf("Done"))); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene = Scene{};
        int dismissals = 0;
        show([&dismissals](View v, Binding<bool> b, Scene&) {
            return v.sheet(b, [&dismissals] { ++dismissals; }, [b] {
                return VStack(10, {Text("Set up Face Unlock"), Button("Done", [b] { b.set(false); })}).padding(24);
            });
        });
        ASSERT_TRUE(host->findText("Set up Face Unlock"));
        c.close(*this);
        host->layout();
        // The second pass would expose a dismissal that is reported again at every layout while
        // the flag is false.
        host->layout();
        EXPECT_FALSE(host->findText("Set up Face Unlock"));
        EXPECT_EQ(dismissals, 1);
        EXPECT_FALSE(scene.flag->get());
    }
}

TEST_F(Dialogs, ASheetsOwnCancelHandlerComesBeforeTheSheetsEscape) {
    int cancelled = 0;
    show([&cancelled](View v, Binding<bool> b, Scene&) {
        // The handler only counts and leaves the binding alone. The sheet staying open therefore
        // shows that the inner handler used up the Escape.
        return v.sheet(b, {}, [&cancelled] { return Text("Busy").padding(30).onExitCommand([&cancelled] { ++cancelled; }); });
    });
    host->keyDown(key(KeyCode::escape));
    host->layout();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(host->isPresentingDialog());
}

// The default differs from the value set in the test, so reading "kit" proves that the value was
// inherited.
const EnvironmentKey<std::string> kStyleKey{"plain"};

// A dialog hangs on whatever view presents it: a disabled button, a one-line label. It takes
// the caller's own values (a sheet's content its styles) but not that view's enablement or text.
TEST_F(Dialogs, ADialogTakesThePresentersOwnValuesButNotItsEnablementOrTextLook) {
    show([](View v, Binding<bool> b, Scene& s) {
        // The modifiers after sheet() wrap the presenter together with its sheet. All three would
        // reach the sheet by plain inheritance, so the test tells apart what is passed on (the
        // style) from what is reset (the line limit and the disabling).
        return v
            .sheet(b, {}, [&s] {
                return EnvironmentReader([&s](const Environment& e) {
                    return VStack(8, {Text("style: " + e.get(kStyleKey)),
                                      Button("Done", s.record("done")),
                                      Text("A long line that wraps in the sheet rather than ending after its first few words.")
                                          .frame(Frame{.width = 160})
                                          .accessibilityIdentifier("long")})
                        .padding(20);
                });
            })
            .lineLimit(1)
            .disabled(true)
            .environment(kStyleKey, std::string("kit"));
    });
    EXPECT_TRUE(host->findText("style: kit"));
    host->click(middle(frameOf("Done")));
    EXPECT_EQ(scene.ran, std::vector<std::string>{"done"}) << "the sheet is not disabled with its presenter";
    auto longText = host->find("long");
    ASSERT_TRUE(longText);
    // At a width of 160 the sentence needs several lines, so a height above 30 tells wrapped text
    // from a single cut-off line.
    EXPECT_GT(longText->frame.height(), 30) << "the presenter's line limit does not reach the sheet";
}

// The look: a rounded card with a shadow over a dimmed content, the default button filled with
// the accent colour, the destructive one in red ink. Written at scale 1 and 2 for a person to see.
TEST_F(Dialogs, TheCardsLookAtScaleOneAndTwo) {
    const std::string out = std::string(VANTOR_BINARY_DIR) + "/test-output";
    std::filesystem::create_directories(out);
    struct Case {
        const char* file;
        std::function<View(View, Binding<bool>, Scene&)> decorate;
        ColorScheme scheme;
        // Turns on the button colour checks, which look for "Keep" and "Delete" and so only suit
        // the three-role alert.
        bool threeRoles = false;
    } cases[] = {
        {"dialog-alert", threeRoleAlert, ColorScheme::light, true},
        {"dialog-alert-dark", threeRoleAlert, ColorScheme::dark, true},
        {"dialog-confirmation", confirmation, ColorScheme::light},
        {"dialog-sheet",
         [](View v, Binding<bool> b, Scene&) {
             return v.sheet(b, {}, [] {
                 return VStack(HorizontalAlignment::leading, 8, {Text("Set up Face Unlock").font(Font::system(15, FontWeight::bold)),
                                                                 Text("Look at the camera and turn your head slowly.")})
                     .padding(24)
                     .frame(Frame{.width = 320, .height = 160, .alignment = Alignment::topLeading()});
             });
         },
         ColorScheme::light},
    };
    for (const auto& c : cases)
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(c.file) + " @" + std::to_string(int(scale)));
            scene = Scene{};
            scene.scheme = c.scheme;
            show(c.decorate, {480, 360}, scale);
            auto card = host->find("dialog.card");
            ASSERT_TRUE(card);
            const Rect f = card->frame;
            ImageRef img = host->render();
            ASSERT_TRUE(img);
            // Takes points and reads pixels, truncating: {8, 8} is pixel 8, 8 at scale 1 and 16,
            // 16 at scale 2. The same sample positions thus serve both scales.
            auto at = [&](Point p) { return img->pixel(int(p.x * scale), int(p.y * scale)); };
            const Color fill = at({f.midX(), f.minY() + 6});
            // Inside the content's 16-point padding, so this reads the bare background. Undimmed
            // it would be 0.93 or 0.12, and both limits below fail at those values.
            const Color outside = at({8, 8});
            const Color corner = at({f.minX() + 1, f.minY() + 1});
            const Color below = at({f.midX(), f.maxY() + 5});
            // The far sample is the reference without shadow. It is clamped to stay in the image:
            // with a card ending at 310 in a 360-high window, 370 becomes 358.
            const Color farBelow = at({f.midX(), std::min(host->size().height - 2, f.maxY() + 60)});
            const bool dark = c.scheme == ColorScheme::dark;
            EXPECT_TRUE(dark ? fill.r < 0.3 : fill.r > 0.95) << "the card's own fill";
            EXPECT_LT(outside.r, dark ? 0.12 : 0.8) << "the content is dimmed";
            EXPECT_TRUE(corner.isClose(outside, 0.08)) << "rounded corners show what lies behind";
            // On a dark content the card stands out by its border; the shadow shows on a light one.
            if (!dark) EXPECT_LT(below.r + 0.03, farBelow.r) << "a shadow under the card";
            if (c.threeRoles) {
                const Rect keep = frameOf("Keep");
                Color accent = dialogAccentColor(c.scheme);
                // The frame found is the label's, so 4 points left of it and 9 above its middle
                // lands on the button's fill, away from the glyphs.
                EXPECT_TRUE(at({keep.minX() - 4, keep.midY() - 9}).isClose(accent, 0.04)) << "accent-filled default";
                // Red ink among the destructive button's pixels.
                const Rect del = frameOf("Delete");
                int red = 0;
                // Half-point steps visit every pixel at scale 2. At scale 1 a pixel can be counted
                // up to four times, so as few as three red ones pass the limit of 10.
                for (double x = del.minX(); x < del.maxX(); x += 0.5)
                    for (double y = del.minY(); y < del.maxY(); y += 0.5) {
                        Color p = at({x, y});
                        red += p.r > 0.6 && p.g < 0.45 && p.b < 0.45;
                    }
                EXPECT_GT(red, 10) << "destructive in red";
            }
            host->writePNG(out + "/" + c.file + "@" + std::to_string(int(scale)) + "x.png");
        }
}

}  // namespace

}  // namespace dialog_test
