/*
 * Checks how sheets hanging from a display's notch choose their screen, size their panel, open,
 * fold away and take the keyboard. The fixture installs a headless window server and a virtual
 * clock, so frames and animation steps can be compared as exact values while the tests move time
 * themselves. Sheets are opened through static calls on NotchSheetController, which keeps one
 * current sheet and a list of closing ones; the model gives a sheet's state and the panel its
 * window. Because that state is shared by the whole process, the sheets are closed before the
 * server is uninstalled.
 */
#include <gtest/gtest.h>

#include "app/Update/NotchSheet.h"
#include "app/Update/NotchSheetViews.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/KeyCodes.h"

namespace notch_sheet_test {

using namespace tolvin;
namespace ui = platform::ui;
using platform::HeadlessWindowServer;
using platform::VirtualNotch;

// Sheets on a headless server and the virtual clock; each test starts with no sheet.
class NotchSheetTest : public ::testing::Test {
protected:
    // The notched screen is added before the server is installed, so the first sheet already finds
    // it. Its 1512 by 982 size and 185 by 32 notch are the base for the frames expected in most
    // tests that use this screen.
    void SetUp() override {
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 120, VirtualNotch{185, 32}));
        platform::WindowServer::install(server);
    }
    // Order matters: the sheets go first, while the server their panels were made on is still
    // installed. The reduced-motion setting is system-wide and would otherwise carry over into the
    // next test.
    void TearDown() override {
        NotchSheetController::closeAll();
        ui::setSystemReducesMotion(false);
        platform::WindowServer::install(nullptr);
    }

    // Shows a sheet whose content counts its dismiss actions; returns the controller.
    std::shared_ptr<NotchSheetController> show(const std::string& id, Size size = {400, 262}) {
        // Keeps each Dismiss, so dismisses.back() closes the newest sheet and older entries can
        // still be called after their sheets are gone. The controller is fetched through
        // current(), which with no screen would be the sheet shown before.
        NotchSheetController::show(id, size, [this](NotchSheetController::Dismiss dismiss) {
            dismisses.push_back(dismiss);
            return ui::ColorView(platform::Color(0.2, 0.6, 1.0)).accessibility({.identifier = "content"});
        });
        return NotchSheetController::current();
    }

    // Declared first and so destroyed last: the clock outlives the server and the stored dismiss
    // actions.
    platform::VirtualTime time;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::vector<NotchSheetController::Dismiss> dismisses;
};

// Passes the screen list in directly, so no server is needed. A notched screen wins wherever it
// stands in the list, otherwise the first one is taken: {1, 2, notched 3} gives 3, {1, 2} gives 1,
// and an empty list gives no value.
TEST(NotchSheetScreen, NotchedFirstThenPrimaryThenNone) {
    const auto plain = HeadlessWindowServer::makeScreen({0, 0, 1920, 1080}, 1, "Plain");
    const auto second = HeadlessWindowServer::makeScreen({1920, 0, 1280, 800}, 2, "Second");
    const auto notched = HeadlessWindowServer::makeScreen({-1512, 0, 1512, 982}, 3, "Notched", 120, VirtualNotch{185, 32});
    struct Case {
        const char* name;
        std::vector<platform::Screen> screens;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"no screen", {}, std::nullopt},
        {"one plain", {plain}, 1u},
        {"primary of two plain", {plain, second}, 1u},
        {"notched though not primary", {plain, second, notched}, 3u},
        {"notched primary", {notched, plain}, 3u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = NotchSheetController::screen(c.screens);
        ASSERT_EQ(chosen.has_value(), c.expected.has_value());
        if (chosen) EXPECT_EQ(chosen->displayNumber, c.expected);
    }
}

TEST_F(NotchSheetTest, ScreenFollowsTheVirtualNotch) {
    // Replaces the fixture's notched screen with two plain ones, so each later change of choice
    // comes from setVirtualNotch alone.
    server->replaceScreens({HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in"),
                            HeadlessWindowServer::makeScreen({1512, 0, 1920, 1080}, 2, "External")});
    EXPECT_EQ(NotchSheetController::screen()->displayNumber, 1u);  // the primary
    server->setVirtualNotch(2, VirtualNotch{200, 30});
    EXPECT_EQ(NotchSheetController::screen()->displayNumber, 2u);
    server->setVirtualNotch(1, VirtualNotch{185, 32});
    EXPECT_EQ(NotchSheetController::screen()->displayNumber, 1u);  // the first with one
    server->setVirtualNotch(1, std::nullopt);
    server->setVirtualNotch(2, std::nullopt);
    EXPECT_EQ(NotchSheetController::screen()->displayNumber, 1u);
    // The sheet on the external screen is not physical there only when no notch is drawn.
    server->setVirtualNotch(2, VirtualNotch{200, 30});
    NotchSheetController::show("update", {400, 262}, [](NotchSheetController::Dismiss) { return ui::View(); });
    EXPECT_TRUE(NotchSheetController::current()->model()->physical());
    // Centred on the external screen and flush with its top: x = 1512 + (1920 - 456) / 2 = 2244
    // and y = 1080 - 298 = 782. The notch is 30 high here instead of 32, yet the panel is still
    // 298 high for content of 262.
    EXPECT_EQ(NotchSheetController::current()->panel()->frame(), (Rect{2244, 782, 456, 298}));
}

// The clock is not advanced here: the panel is visible with room for the whole sheet as soon as
// show() returns, so the growth takes place inside the window.
TEST_F(NotchSheetTest, PanelHangsFromTheNotchAboveTheIsland) {
    auto sheet = show("update");
    ASSERT_TRUE(sheet);
    const auto& w = *sheet->panel();
    // The panel is 56 wider and 36 taller than the 400 by 262 content. x = (1512 - 456) / 2 = 528
    // and y = 982 - 298 = 684, so its top edge meets the top of the screen.
    EXPECT_EQ(w.frame(), (Rect{528, 684, 456, 298}));
    EXPECT_EQ(w.level(), 28);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isNonactivating());
    EXPECT_FALSE(w.isOpaque());
    EXPECT_FALSE(w.hasShadow());
    EXPECT_TRUE(w.acceptsFirstMouse());
    EXPECT_FALSE(w.canBecomeMain());
    EXPECT_TRUE(sheet->model()->physical());
    // The closed shape is exactly the notch, in the panel's own coordinates: x = (456 - 185) / 2 =
    // 135.5. Here y is 0 at the top, unlike the screen frames, whose y grows upwards.
    EXPECT_EQ(sheet->model()->growth().closed, (Rect{135.5, 0, 185, 32}));
}

TEST_F(NotchSheetTest, OpensInTwoStepsOnTheClock) {
    auto sheet = show("update");
    const auto& m = *sheet->model();
    // Samples on both sides of each step: the shape opens between 0.029 and 0.031, the content
    // appears between 0.189 and 0.191. Opacity stays at 1 throughout, since fading in belongs to
    // reduced motion.
    struct Step {
        double at;
        bool open, shown;
    } steps[] = {{0.0, false, false}, {0.029, false, false}, {0.031, true, false}, {0.189, true, false}, {0.191, true, true}};
    double now = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        // The table holds absolute times while advance() takes a difference: going from 0.031 to
        // 0.189 moves the clock by 0.158.
        time.advance(s.at - now);
        now = s.at;
        EXPECT_EQ(m.open(), s.open);
        EXPECT_EQ(m.contentShown(), s.shown);
        EXPECT_EQ(m.opacity(), 1.0);
    }
    EXPECT_EQ(m.openCurve(), ui::Animation::spring(0.42, 0.82));
    EXPECT_EQ(m.contentCurve(), ui::Animation::easeOut(0.2));
}

// A dismissal must cancel the opening steps still pending. At 0.01 neither has run; at 0.1 the
// shape is open, but the content, due near 0.19, must never appear. Either way the sheet moves
// from current() to closing() at once and leaves that list when its folding ends.
TEST_F(NotchSheetTest, EarlyDismissalsSkipTheStepsNotRunYet) {
    struct Case {
        const char* name;
        double dismissAt;
        bool everOpen, everShown;
    } cases[] = {{"within 30 ms", 0.01, false, false}, {"before the content", 0.1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = show("update");
        auto model = sheet->model();
        bool everOpen = false, everShown = false;
        time.advance(c.dismissAt);
        // Read before the dismissal, because dismissing clears open(); the loop alone would miss
        // that the shape had been open.
        everOpen = model->open();
        ASSERT_FALSE(dismisses.empty());
        dismisses.back()();
        EXPECT_TRUE(model->closing());
        EXPECT_FALSE(NotchSheetController::current());
        ASSERT_EQ(NotchSheetController::closing().size(), 1u);
        // Steps of 10 ms over one second, so a late step that opened the sheet for a moment would
        // be seen, not just the final state.
        for (int i = 0; i < 100; ++i) {
            time.advance(0.01);
            everOpen = everOpen || model->open();
            everShown = everShown || model->contentShown();
        }
        EXPECT_EQ(everOpen, c.everOpen);
        EXPECT_EQ(everShown, c.everShown);
        EXPECT_TRUE(NotchSheetController::closing().empty());
        EXPECT_FALSE(sheet->panel()->isVisible());
        sheet.reset();
    }
}

TEST_F(NotchSheetTest, DismissalFoldsBackThenOrdersOut) {
    auto sheet = show("update-check", {400, 216});
    time.advance(0.5);
    // With the local reference dropped, the controller's own bookkeeping has to keep the folding
    // sheet alive, and the weak pointer shows when it lets go.
    std::weak_ptr<NotchSheetController> weak = sheet;
    sheet.reset();
    dismisses.back()();
    dismisses.back()();  // a second dismissal does nothing
    auto held = weak.lock();
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->model()->open());
    EXPECT_FALSE(held->model()->contentShown());
    EXPECT_EQ(held->model()->openCurve(), ui::Animation::spring(0.34, 1.0));
    EXPECT_EQ(held->model()->contentCurve(), ui::Animation::easeOut(0.12));
    EXPECT_TRUE(held->panel()->isVisible());  // still folding
    // Held on its own so that visibility can be read after the controller has gone. The weak
    // pointer expires although dismisses still holds the action, so the action must not own the
    // controller.
    auto panel = held->panel();
    held.reset();
    time.advance(2);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(weak.expired());  // released once the list let go
    dismisses.front()();          // an action outliving its sheet does nothing
}

// Replacement has two paths. A current sheet that is still open is ordered out without passing
// through closing(); one that was dismissed first keeps its place in closing() and overlaps the
// new sheet until its folding ends.
TEST_F(NotchSheetTest, ANewerSheetReplacesAtOnceAndLeavesAClosingOneBe) {
    auto check = show("update-check", {400, 216});
    time.advance(0.5);
    auto offer = show("update");
    EXPECT_FALSE(check->panel()->isVisible());  // no folding animation
    EXPECT_TRUE(check->model()->closing());
    EXPECT_TRUE(NotchSheetController::closing().empty());
    EXPECT_EQ(NotchSheetController::current(), offer);
    // The same id replaces the same way.
    auto again = show("update");
    EXPECT_FALSE(offer->panel()->isVisible());
    EXPECT_EQ(NotchSheetController::current()->id(), "update");
    // A sheet already folding away finishes its own animation while the next one grows.
    time.advance(0.5);
    dismisses.back()();
    auto next = show("update-check", {400, 216});
    ASSERT_EQ(NotchSheetController::closing().size(), 1u);
    EXPECT_EQ(NotchSheetController::closing().front(), again);
    EXPECT_TRUE(again->panel()->isVisible());
    time.advance(2);
    EXPECT_TRUE(NotchSheetController::closing().empty());
    EXPECT_FALSE(again->panel()->isVisible());
    EXPECT_TRUE(next->panel()->isVisible());
}

// With reduced motion the model starts open with its content shown before the clock moves, and
// opacity does the work. Dismissing therefore leaves open() and contentShown() true, the opposite
// of the folding path.
TEST_F(NotchSheetTest, ReducedMotionFadesAtFullSize) {
    ui::setSystemReducesMotion(true);
    auto sheet = show("update");
    const auto& m = *sheet->model();
    EXPECT_TRUE(m.reduceMotion());
    EXPECT_TRUE(m.open());
    EXPECT_TRUE(m.contentShown());
    EXPECT_EQ(m.opacityCurve(), ui::Animation::easeOut(0.2));
    EXPECT_FALSE(m.openCurve());  // the shape never animates
    time.advance(0.5);
    dismisses.back()();
    EXPECT_TRUE(m.open());
    EXPECT_TRUE(m.contentShown());
    EXPECT_EQ(m.opacity(), 0.0);
    EXPECT_EQ(m.opacityCurve(), ui::Animation::easeOut(0.18));
    EXPECT_TRUE(sheet->panel()->isVisible());
    // Brackets the 0.18 fade: the panel must still be there at 0.17 and be gone by 0.19, or the
    // fade would be cut short or leave an invisible window behind.
    time.advance(0.17);
    EXPECT_TRUE(sheet->panel()->isVisible());
    time.advance(0.02);
    EXPECT_FALSE(sheet->panel()->isVisible());
}

// show() must have a screen before it touches the present sheet; the other way round, the first
// sheet would close with nothing to take its place.
TEST_F(NotchSheetTest, NoScreenLeavesEverythingAsItWas) {
    auto first = show("update");
    server->replaceScreens({});
    NotchSheetController::show("update-check", {400, 216}, [](NotchSheetController::Dismiss) { return ui::View(); });
    EXPECT_EQ(NotchSheetController::current(), first);
    EXPECT_TRUE(first->panel()->isVisible());
    EXPECT_FALSE(first->model()->closing());
}

// The keyboard stays where the user types until the pointer comes to the card or clicks it.
TEST_F(NotchSheetTest, TakesTheKeyboardOnlyUnderThePointer) {
    platform::WindowOptions titled;
    titled.styleMask = platform::StyleMask::titled;
    auto editor = server->makeWindow({100, 100, 400, 300}, titled);
    int editorKeys = 0;
    editor->setEventHandler([&](const platform::Event& e) {
        if (e.type == platform::EventType::keyDown) ++editorKeys;
    });
    editor->makeKeyAndOrderFront();
    ASSERT_TRUE(editor->isKeyWindow());

    int confirmed = 0;
    NotchSheetController::show("update", {400, 262}, [&](NotchSheetController::Dismiss) {
        return ui::ColorView(platform::Color(0.2, 0.6, 1.0)).onCommand(ui::Command::confirm, [&] { ++confirmed; });
    });
    auto sheet = NotchSheetController::current();
    time.advance(0.5);
    EXPECT_TRUE(editor->isKeyWindow());
    EXPECT_FALSE(sheet->panel()->canBecomeKey());
    // The same key is sent again once the pointer is on the card. Here it must reach the editor,
    // as the sheet cannot become key yet; later it must reach the sheet and run its confirm
    // command.
    server->keyDown(platform::KeyCode::returnKey, 0, "\r");
    EXPECT_EQ(confirmed, 0);
    EXPECT_EQ(editorKeys, 1);

    const Rect f = sheet->panel()->frame();
    const Point card{f.midX(), f.maxY() - 100};
    // Starts outside so that the next move crosses into the card. With the panel at {528, 684,
    // 456, 298} the card point is (756, 882), while (756, 50) lies below the panel and outside the
    // editor.
    server->movePointer({f.midX(), 50});
    server->movePointer(card);
    time.runPending();
    EXPECT_TRUE(sheet->panel()->isKeyWindow());
    server->keyDown(platform::KeyCode::returnKey, 0, "\r");
    EXPECT_EQ(confirmed, 1);

    // Leaving gives the keyboard up; a click takes it again.
    server->movePointer({f.midX(), 50});
    time.runPending();
    EXPECT_FALSE(sheet->panel()->isKeyWindow());
    server->click(card);
    time.runPending();
    EXPECT_TRUE(sheet->panel()->isKeyWindow());
    // Going away gives it up too.
    sheet->dismiss(false);
    // Read straight after dismiss(), with neither clock nor loop run in between, so the keyboard
    // must be given up within that call.
    EXPECT_FALSE(sheet->panel()->isKeyWindow());
}

}  // namespace notch_sheet_test
