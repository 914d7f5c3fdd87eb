// The settings kit: look constants, cards and rows, and every control driven through a window of
// the headless server (mouse, keys, accessibility), plus the gallery sheet in light and dark.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/SettingsKit/SettingsKit.h"
#include "app/SettingsKit/SettingsThumbnails.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/KeyCodes.h"
#include "support/TempDir.h"

namespace settingskit_test {

using namespace tolvin;
using namespace platform;
using namespace platform::ui;

namespace {

// Lives under the build directory that VANTOR_BINARY_DIR names. Nothing creates the folder up
// front, so a test that writes here has to create it first, as the gallery test does.
const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/test-output";

// Compares channel by channel with an absolute tolerance, alpha included, so a right hue at the
// wrong opacity fails. The limit is strict, and a NaN channel compares false. The default 0.02 is
// about five steps of an 8-bit channel; pixel checks pass 0.05 to allow for blending.
bool near(Color a, Color b, double tol = 0.02) {
    return std::abs(a.r - b.r) < tol && std::abs(a.g - b.g) < tol && std::abs(a.b - b.b) < tol && std::abs(a.a - b.a) < tol;
}

// A value kept outside the view, as a model or a defaults switch keeps it.
template <typename T>
struct Model {
    T value;
    // Counts setter calls, not changes: writing the same value again still adds one. That lets a
    // test prove that a control wrote nothing even where the value would look untouched.
    int writes = 0;
    // Both closures capture this, so the model must outlive each view or window that holds the
    // binding, and must not be moved or copied elsewhere meanwhile. Tests declare the model before
    // the window for that reason.
    Binding<T> binding() {
        return Binding<T>([this] { return value; }, [this](T v) {
            value = v;
            ++writes;
        });
    }
};

// Gives each test a fresh headless server, installed as the process-wide window server, and a
// virtual clock. Tests build a window with window(), find controls with element(), send input in
// host coordinates through clickAt() or onScreen(), and let animations run with frames(). Input
// goes in through the server, so the window's own event routing is tested along with the control.
class KitWindow : public ::testing::Test {
protected:
    // The server gets its screen before it is installed, so whatever asks for the current window
    // server finds one with a display on it.
    void SetUp() override {
        server = std::make_shared<HeadlessWindowServer>();
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in Display", 120));
        WindowServer::install(server);
    }
    // Clears the global server so that the next test cannot reach this one's windows.
    void TearDown() override { WindowServer::install(nullptr); }

    // The host keeps the body and runs it again on later layouts, so whatever the body captures by
    // reference must live as long as the window. The environment is set before the host is
    // attached, which lets the first layout see reduceMotion already. The closing displayAll()
    // leaves the frames laid out, so callers can look up elements straight away.
    std::shared_ptr<Window> window(ViewHost::Body body, Size size = {420, 240}, bool reduceMotion = false) {
        auto w = server->makeWindow({100, 300, size.width, size.height}, {StyleMask::titled | StyleMask::closable, false, "Settings"});
        auto host = std::make_shared<ViewHost>(std::move(body));
        Environment env;
        env.reduceMotion = reduceMotion;
        host->setEnvironment(env);
        w->setContentHost(host);
        w->makeKeyAndOrderFront();
        server->activate();
        server->displayAll();
        return w;
    }
    // Host point -> screen point of a window (y up).
    Point onScreen(const std::shared_ptr<Window>& w, Point p) { return {w->frame().minX() + p.x, w->frame().maxY() - p.y}; }
    // Takes a host point (y down from the window's top) and draws afterwards, so colours and
    // frames read next already show the click's result.
    void clickAt(const std::shared_ptr<Window>& w, Point p) {
        server->click(onScreen(w, p));
        server->displayAll();
    }
    // A missing id fails the test but returns an empty ElementInfo, so the test goes on instead of
    // reading an empty optional. The result is a snapshot: after input that moves or changes the
    // control, look it up again.
    ElementInfo element(const std::shared_ptr<Window>& w, const std::string& id) {
        auto e = w->contentHost()->find(id);
        EXPECT_TRUE(e) << id;
        return e.value_or(ElementInfo{});
    }
    // Moves the virtual clock in steps of a sixtieth of a second, so an animation sees a run of
    // frames and not one long jump. frames(1.0 / 60) makes exactly one step; frames(0.6) makes
    // about 36. Drawing happens once, after the last step.
    void frames(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60) vt.advance(1.0 / 60);
        server->displayAll();
    }

    // A member, so it is in place before SetUp() makes the server, and it is destroyed after the
    // fixture's own reference to the server, since members go in reverse order.
    VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server;
};

}  // namespace

// Pins the look constants as literals, so a change of palette has to be made here too. Colours are
// compared through near(), alpha included; the control spring has to match exactly.
TEST(SettingsKitLook, InksTonesAndCardFillResolvePerScheme) {
    EXPECT_TRUE(near(SettingsInk::primary.resolve(ColorScheme::light), Color(0, 0, 0, 0.88)));
    EXPECT_TRUE(near(SettingsInk::primary.resolve(ColorScheme::dark), Color(1, 1, 1, 0.93)));
    EXPECT_TRUE(near(CardFill{}.resolve(ColorScheme::light), Color(1, 1, 1, 0.92)));
    EXPECT_TRUE(near(CardFill{}.resolve(ColorScheme::dark), Color(1, 1, 1, 0.075)));
    EXPECT_TRUE(near(SettingsInk::red.resolve(ColorScheme::light), Color(0.78, 0.13, 0.11)));
    EXPECT_TRUE(near(SettingsInk::red.resolve(ColorScheme::dark), Color(1.0, 0.42, 0.39)));
    EXPECT_EQ(SettingsMotion::control, Animation::spring(0.2, 0.88));
}

TEST(SettingsKitLook, HelpKeysAndRowDecorNestAsTheirModifiersSay) {
    std::vector<std::optional<std::string>> seen;
    auto probe = [&] {
        return EnvironmentReader([&](const Environment& e) {
            // Records what a descendant at this place reads from the environment. The readings
            // land in the order the readers run, and the checks below index them in the order of
            // the VStack's children.
            seen.push_back(e.get(settingsHelpKey));
            return View();
        });
    };
    ViewHost host(
        [&] {
            return VStack({settingsHelpDefault(settingsHelp(probe(), "Outer"), "Default"),  // the outer key wins
                           settingsHelpDefault(settingsHelpHidden(probe()), "Default"),     // hidden stays hidden
                           settingsHelpDefault(probe(), "Default"), probe()});
        },
        {100, 100});
    host.layout();
    // Exactly four: one reading for each probe. A reader that ran twice would shift the indexes
    // below, so the test stops here in that case.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "Outer");
    // Hidden help reads as an empty string, which differs from the nullopt of a probe that no
    // modifier touched. Because the key counts as set, the default around it does not replace it.
    EXPECT_EQ(seen[1], "");
    EXPECT_EQ(seen[2], "Default");
    EXPECT_EQ(seen[3], std::nullopt);
}

TEST(SettingsKitSlider, ValuesFromThePointerSnapAndClamp) {
    // Each case is a fraction of the slider's travel, the range, an optional step and the value
    // expected. With step 0.25, a fraction of 0.374 is 1.496 steps and rounds to 1, giving 0.25;
    // 0.375 is 1.5 steps and rounds to 2, giving 0.5. In 0 to 10 by 3, the end is 3.33 steps,
    // which rounds to 3 and gives 9. Fractions outside 0 to 1 are clamped, and NaN lands on the
    // lower bound.
    struct Case {
        double fraction, lower, upper;
        std::optional<double> step;
        double expected;
    } cases[] = {
        {0.374, 0, 1, 0.25, 0.25}, {0.375, 0, 1, 0.25, 0.5},  // halves go away from zero
        {1.0, 0, 10, 3, 9},        {1.7, 0, 10, 3, 9},        // the last whole step below the end
        {-0.2, 2, 4, std::nullopt, 2}, {1.2, 2, 4, std::nullopt, 4},
        {0.5, 5, 5, 1, 5},         {0.5, 0, 1, 0, 0.5},        // equal bounds; a zero step is no step
        {NAN, 0, 1, std::nullopt, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(settingsSliderValue(c.fraction, c.lower, c.upper, c.step), c.expected) << c.fraction << " of " << c.lower << "…" << c.upper;
}

TEST(SettingsKitCards, RowsGetDividersAndTheirInsetFollowsTiles) {
    // Empty content draws nothing, not even the card.
    EXPECT_TRUE(SettingsCard({View(), Group({})}).isEmpty());
    // The padding puts the card's left edge at x = 10, which is the 10 in the probes below. The
    // white background keeps the translucent card fill white, so a divider is what darkens a pixel
    // in the gaps between rows.
    ViewHost host(
        [] {
            return SettingsCard({SettingsRow("Plain", std::nullopt, std::nullopt, View()).accessibilityIdentifier("r0"),
                                 SettingsRow("Tiled", std::nullopt, "star.fill", View()).accessibilityIdentifier("r1"),
                                 SettingsRow("Short", std::nullopt, std::nullopt, View()).accessibilityIdentifier("r2")})
                .padding(10)
                .background(Color::white());
        },
        {300, 200});
    auto r1 = host.find("r1")->frame;  // the row's content, inside the chrome's insets
    auto r2 = host.find("r2")->frame;
    EXPECT_GE(r2.minY() - r1.minY(), 44);  // padded rows are at least 44 high
    // A divider lies in the gap above each separated row; its start is 44 after a tiled row's
    // edge and 12 otherwise.
    auto dividerAt = [&](double x, double from, double to) {
        // Draws the host once and scans one column downwards in half-point steps, fine enough not
        // to step over a thin line. An opaque pixel with red below 0.97 counts as divider. Callers
        // start and stop one point clear of the row contents, so text cannot be taken for a line.
        const testsupport::HostPicture picture(host);
        for (double y = from; y <= to; y += 0.5)
            if (Color c = picture.colorAt({x, y}); c.a > 0.5 && c.r < 0.97) return true;
        return false;
    };
    auto r0 = host.find("r0")->frame;
    // The tiled row's divider starts at 10 + 44 = 54, so x = 50 must stay clear and x = 60 must
    // hit it. The untiled row's starts at 10 + 12 = 22, tested the same way at 18 and 26. Each
    // pair brackets the inset, so it may shift by a few points without failing here.
    EXPECT_FALSE(dividerAt(10 + 40, r0.maxY() + 1, r1.minY() - 1));
    EXPECT_TRUE(dividerAt(10 + 50, r0.maxY() + 1, r1.minY() - 1));
    EXPECT_FALSE(dividerAt(10 + 8, r1.maxY() + 1, r2.minY() - 1));
    EXPECT_TRUE(dividerAt(10 + 16, r1.maxY() + 1, r2.minY() - 1));
    EXPECT_FALSE(dividerAt(10 + 50, r0.minY() - 14, r0.minY() - 1));  // the first row has none
}

TEST(SettingsKitCards, SectionTitlesAreCapitalsAndHelpShowsOnlyWhereAnEntryExists) {
    // Takes a title from the catalog itself instead of a fixed string, so the test keeps working
    // when help entries are reworded. It needs a first entry with at least one title.
    const auto& entry = SettingsHelpCatalog::all().front();
    std::string helped = entry.titles.front();
    ViewHost host(
        [&] {
            return SettingsSection("Window look", "Applies to this window only.",
                                   {SettingsRow(helped, std::nullopt, std::nullopt, PillSwitch(helped, Binding<bool>::constant(true))),
                                    settingsHelpHidden(RowText(helped)), RowText("No such row title")});
        },
        {400, 300});
    // The header was given as "Window look"; the capitals are part of the text the host reports,
    // not only of how it is drawn.
    EXPECT_TRUE(host.findText("WINDOW LOOK"));
    int infoButtons = 0;
    // Counts info buttons by their label. The helped title appears three times in the section: on
    // the row, as the label of the switch inside that row, and in the hidden RowText. Only the
    // first may bring a button.
    for (const auto& e : host.elements())
        if (e.label == "About " + helped) ++infoButtons;
    EXPECT_EQ(infoButtons, 1);  // the row's own; none in the trailing switch, none when hidden
}

TEST_F(KitWindow, ASwitchFlipsByMouseAndSpaceWithTheSpringOrAtOnceUnderReduceMotion) {
    Model<bool> on{false};
    auto w = window([&] { return PillSwitch("Glow", on.binding()).accessibilityIdentifier("switch").padding(20); });
    auto sw = element(w, "switch");
    EXPECT_EQ(sw.role, AccessibilityRole::toggle);
    EXPECT_EQ(sw.label, "Glow");
    EXPECT_EQ(sw.value, "0");
    // The knob's centre rests 11 points in from either end of the track. Sampling both spots shows
    // where the knob is: one reads the knob's colour, the other the track's.
    Point knobOff{sw.frame.minX() + 11, sw.frame.midY()};
    Point knobOn{sw.frame.maxX() - 11, sw.frame.midY()};
    clickAt(w, sw.frame.center());
    EXPECT_TRUE(on.value);
    // One frame in, the knob is on its way: neither end is white yet.
    frames(1.0 / 60);
    auto host = w->contentHost();
    // The value has already flipped at this point, while the picture still lags behind it. A
    // switch that jumped to its end would fail here.
    EXPECT_FALSE(near(host->colorAt(knobOn), Color(0.95, 0.95, 1.0), 0.05));
    // Long enough for the 0.2 second control spring to come to rest, so the colours below are
    // final ones.
    frames(0.6);
    EXPECT_TRUE(near(host->colorAt(knobOn), SettingsInk::knob, 0.05));
    EXPECT_TRUE(near(host->colorAt(knobOff), SettingsInk::blue, 0.05));
    EXPECT_EQ(element(w, "switch").value, "1");
    // Focused (a click focuses), Space flips it back.
    server->keyDown(KeyCode::space);
    EXPECT_FALSE(on.value);
    // An assistive tool presses it.
    EXPECT_TRUE(host->performAccessibilityAction("switch", AccessibilityAction::press));
    EXPECT_TRUE(on.value);

    Model<bool> other{false};
    // The same control with reduceMotion on. This window opens at the same origin as the first and
    // overlaps it, so it has to be in front to get the click.
    auto w2 = window([&] { return PillSwitch("Glow", other.binding()).accessibilityIdentifier("switch").padding(20); }, {200, 100}, true);
    auto sw2 = element(w2, "switch");
    clickAt(w2, sw2.frame.center());
    server->displayAll();
    // No virtual time has passed since the click, so a knob that still animated would be at its
    // old end. The next check makes sure that no animation is left asking for frames.
    EXPECT_TRUE(near(w2->contentHost()->colorAt({sw2.frame.maxX() - 11, sw2.frame.midY()}), SettingsInk::knob, 0.05));  // at once
    EXPECT_FALSE(w2->contentHost()->isRequestingFrames());
}

TEST_F(KitWindow, ADisabledControlIsDimmedAndTakesNoInput) {
    Model<bool> on{false};
    Model<double> level{0.5};
    // disabled() sits on the stack and not on the controls, so this also covers the state reaching
    // the children through the environment.
    auto w = window([&] {
        return VStack({PillSwitch("Glow", on.binding()).accessibilityIdentifier("switch"),
                       SettingsSlider("Level", level.binding(), 0, 1).accessibilityIdentifier("slider").frame(Frame{.width = 150})})
            .disabled()
            .padding(20)
            .background(Color::white());
    });
    auto sw = element(w, "switch");
    EXPECT_FALSE(sw.isEnabled);
    clickAt(w, sw.frame.center());
    EXPECT_FALSE(on.value);
    auto sl = element(w, "slider");
    server->drag(onScreen(w, sl.frame.center()), onScreen(w, {sl.frame.maxX(), sl.frame.midY()}));
    // Checks the number of writes and not the value: the drag starts at the centre, where a live
    // slider would write 0.5, the value it already has.
    EXPECT_EQ(level.writes, 0);
    // The action is refused, and the caller is told so by the false result; a disabled control is
    // closed to assistive tools as well as to the mouse.
    EXPECT_FALSE(w->contentHost()->performAccessibilityAction("slider", AccessibilityAction::increment));
    // The off track (ink 0.22 over white) at 0.4: about 1 - 0.22 * 0.4.
    Color track = w->contentHost()->colorAt({sw.frame.maxX() - 6, sw.frame.midY()});  // the knob is at the other end
    // Works out to 0.912. An undimmed track would give 1 - 0.22 = 0.78, well outside the
    // tolerance, so the check does tell dimmed from normal.
    EXPECT_NEAR(track.r, 1 - 0.22 * 0.4, 0.03);
}

TEST_F(KitWindow, ASliderFollowsDragsClicksArrowsAndAssistiveAdjustments) {
    Model<double> level{0};
    // Count the calls of the editing callback, true at the start of a pointer gesture and false at
    // its end. The two must stay equal once a gesture is over.
    int begins = 0, ends = 0;
    auto w = window([&] {
        return SettingsSlider("Level", level.binding(), 0, 10, 3, [&](bool editing) { editing ? ++begins : ++ends; })
            .accessibilityIdentifier("slider")
            .frame(Frame{.width = 166})
            .padding(20);
    });
    auto sl = element(w, "slider");
    EXPECT_EQ(sl.role, AccessibilityRole::slider);
    EXPECT_EQ(sl.minValue, 0);
    EXPECT_EQ(sl.maxValue, 10);
    EXPECT_EQ(sl.step, 3);  // what an increment moves it by, as tools read it
    // The knob's centre travels from 8 points inside the left end to 8 points inside the right, so
    // a fraction f of the range lies at minX + 8 + u * f. At a width of 166 the travel is 150
    // points.
    double u = sl.frame.width() - 16;
    // A click without movement: one begin, one end, the value under the pointer (snapped).
    clickAt(w, {sl.frame.minX() + 8 + u * 0.5, sl.frame.midY()});
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    // The middle of the range is 5, or 1.67 steps of 3, which rounds to 2 steps.
    EXPECT_DOUBLE_EQ(level.value, 6);  // 5 snaps to the nearer multiple of 3
    // Dragging past the end writes the last step; the arrow then clamps to the bound.
    server->drag(onScreen(w, sl.frame.center()), onScreen(w, {sl.frame.maxX() + 40, sl.frame.midY()}));
    // The pointer ends 40 points beyond the slider, yet its fraction is held at 1: 10 is 3.33
    // steps, so the drag stops at 9 and not at the upper bound.
    EXPECT_DOUBLE_EQ(level.value, 9);
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(ends, 2);
    server->keyDown(KeyCode::rightArrow);
    // 9 + 3 would be 12, so the key stops at the bound. Keys can therefore reach 10, which a drag
    // with this step cannot.
    EXPECT_DOUBLE_EQ(level.value, 10);
    server->keyDown(KeyCode::leftArrow);
    EXPECT_DOUBLE_EQ(level.value, 7);  // keys move by the step, off the grid
    EXPECT_EQ(element(w, "slider").value, "7");
    EXPECT_TRUE(w->contentHost()->performAccessibilityAction("slider", AccessibilityAction::decrement));
    EXPECT_DOUBLE_EQ(level.value, 4);
    EXPECT_TRUE(w->contentHost()->performAccessibilityAction("slider", AccessibilityAction::setValue, "2.5"));
    // A value set by an assistive tool is taken as given: 2.5 is no multiple of 3 and is not
    // snapped.
    EXPECT_DOUBLE_EQ(level.value, 2.5);
    EXPECT_EQ(begins, 2);  // keys and assistive tools report no editing
}

TEST_F(KitWindow, ASliderDragWritesTheDefaultsFileABoundedNumberOfTimes) {
    testsupport::TempDir dir;
    // Atomic, so the count stays right whichever thread the store calls back on.
    std::atomic<int> fileWrites{0};
    UserDefaults::Options o;
    o.domain = "slider.test";
    o.directory = dir.path();
    // Changes made within this delay can share one file write, which is what keeps the write
    // counts below small while the drag sets the key some 200 times.
    o.writeDelay = 0.25;
    o.didWriteFile = [&](const std::filesystem::path&) { ++fileWrites; };
    auto defaults = UserDefaults::make(o);
    // The getter falls back to 0 because the key does not exist until the first write. Both
    // closures use the store by reference, so it has to outlive the window made below.
    Binding<double> level([&] { return defaults->doubleValue("level").value_or(0); },
                          [&](double v) { defaults->set("level", PlistValue(v)); });
    int sets = 0;
    auto token = defaults->addObserver([&](const std::string&) { ++sets; });
    auto w = window([&] { return SettingsSlider("Level", level, 0, 1).accessibilityIdentifier("slider").frame(Frame{.width = 216}).padding(20); });
    auto sl = element(w, "slider");
    EXPECT_EQ(sl.step, 0.05);  // no step of its own: a twentieth of the range, as the arrows move it
    // At a width of 216 the knob travels 200 points, so a move of 150 points ends at 150 / 200 =
    // 0.75. The last argument splits the drag into 200 moves.
    server->drag(onScreen(w, {sl.frame.minX() + 8, sl.frame.midY()}), onScreen(w, {sl.frame.minX() + 8 + 150, sl.frame.midY()}), 200);
    EXPECT_GE(sets, 200);  // the slider writes while it moves
    // The bound holds before the forced write; synchronize() may add one more, hence 4 at the end.
    EXPECT_LE(fileWrites.load(), 3);
    // Has to come before the file is read, since the last value may still be waiting for the delay
    // to pass.
    ASSERT_TRUE(defaults->synchronize());
    std::ifstream in(*defaults->filePath());
    auto json = nlohmann::json::parse(in);
    // Reads the file itself, not the store, so this proves that the drag's final value reached the
    // disk and not one from the middle of it.
    EXPECT_NEAR(json["values"]["level"].get<double>(), 0.75, 1e-9);
    EXPECT_LE(fileWrites.load(), 4);
}

TEST_F(KitWindow, TheSegmentedPillSlidesToTheClickedSegmentOrJumpsUnderReduceMotion) {
    for (bool reduce : {false, true}) {
        // Starts on the last segment so that the click on the first one sends the pill across the
        // whole control, which leaves room to catch it on the way.
        std::string mode = "glass";
        OptionList<std::string> options{{"album", "Cover"}, {"black", "Night"}, {"white", "Day"}, {"glass", "Frosted glass"}};
        Binding<std::string> selection([&] { return mode; }, [&](std::string v) { mode = v; });
        auto w = window([&] { return InlineSegmented("Look", options, selection).accessibilityIdentifier("seg").padding(20); }, {420, 100}, reduce);
        auto seg = element(w, "seg");
        EXPECT_EQ(seg.role, AccessibilityRole::segmentedControl);
        EXPECT_EQ(seg.value, "Frosted glass");
        auto s0 = element(w, "Look.segment.0"), s3 = element(w, "Look.segment.3");
        // Segments are as wide as their labels need, so the pill has to change its width as well
        // as its place. The width check after the slide relies on this difference.
        EXPECT_GT(s3.frame.width(), s0.frame.width() + 20);  // label widths differ
        EXPECT_TRUE(hasTrait(s3.traits, AccessibilityTrait::selected));
        EXPECT_NEAR(element(w, "Look.pill").frame.minX(), s3.frame.minX(), 0.5);
        clickAt(w, s0.frame.center());
        EXPECT_EQ(mode, "album");
        if (!reduce) {
            // Two frames in, the pill must have left the old segment and not yet reached the new
            // one. With reduceMotion this block is skipped, so the checks after it demand the
            // final place with no time passed.
            frames(2.0 / 60);
            double x = element(w, "Look.pill").frame.minX();
            EXPECT_GT(x, s0.frame.minX() + 1) << "still sliding";
            EXPECT_LT(x, s3.frame.minX() - 1);
            frames(0.8);
        }
        EXPECT_NEAR(element(w, "Look.pill").frame.minX(), s0.frame.minX(), 0.5);
        EXPECT_NEAR(element(w, "Look.pill").frame.width(), s0.frame.width(), 0.5);
        EXPECT_EQ(element(w, "seg").value, "Cover");
        // A selection set from outside shows at once.
        mode = "black";
        // mode is a plain string, changed here without going through the binding, so the host has
        // to be told to run its body again.
        w->contentHost()->setNeedsLayout();
        server->displayAll();
        EXPECT_NEAR(element(w, "Look.pill").frame.minX(), element(w, "Look.segment.1").frame.minX(), 0.5);
        // The action names the segment by its visible label, "Day", while the binding receives the
        // option's value, "white".
        EXPECT_TRUE(w->contentHost()->performAccessibilityAction("seg", AccessibilityAction::setValue, "Day"));
        EXPECT_EQ(mode, "white");
        // The window's body refers to mode, options and selection, which end with this pass of the
        // loop. It has to close here, or drawing in the next pass could run the body on variables
        // that are gone.
        w->close();
    }
}

TEST_F(KitWindow, APickerOpensItsPopUpMenuAndTheChosenItemIsWritten) {
    int speed = 2;
    OptionList<int> options{{1, "Slow"}, {2, "Normal"}, {3, "Fast"}};
    Binding<int> selection([&] { return speed; }, [&](int v) { speed = v; });
    auto w = window([&] {
        return settingsControls(SettingsPicker("Scroll speed", SettingsRowDecor{"gauge", std::nullopt}, options, selection)
                                    .accessibilityIdentifier("row"))
            .padding(20);
    });
    // The picker shows its current choice, so the text "Normal" leads to the part that opens the
    // menu; the row's title would not.
    auto picker = w->contentHost()->findText("Normal");
    ASSERT_TRUE(picker);
    clickAt(w, picker->frame.center());
    // The menu stays open after the click until an item is chosen, which gives the test time to
    // look at its titles and at the check mark on the current choice.
    ASSERT_TRUE(server->openMenu());
    auto menu = server->openMenu();
    EXPECT_EQ(menu->titles(), (std::vector<std::string>{"Slow", "Normal", "Fast"}));
    EXPECT_TRUE(menu->itemWithTitle("Normal")->isChecked);
    EXPECT_TRUE(server->chooseMenuItem({"Fast"}));
    EXPECT_EQ(speed, 3);
    w->contentHost()->setNeedsLayout();  // a plain variable: nothing observable told the window
    server->displayAll();
    EXPECT_TRUE(w->contentHost()->findText("Fast"));
    bool sawPopUp = false;
    for (const auto& e : w->contentHost()->elements())
        if (e.role == AccessibilityRole::popUpButton) {
            sawPopUp = true;
            // The pop-up is named by the row's title and carries the choice as its value, so a
            // screen reader says what the setting is as well as what it is set to.
            EXPECT_EQ(e.label, "Scroll speed");
            EXPECT_EQ(e.value, "Fast");
        }
    EXPECT_TRUE(sawPopUp);
}

// Reached by Tab, a picker and a segmented control move their choice with the arrows, stopping at
// the ends; Space on the picker opens its menu, which the keys then work.
TEST_F(KitWindow, ArrowsMoveAFocusedPickerOrSegmentedControlAndStopAtTheEnds) {
    int speed = 2;
    std::string look = "album";
    OptionList<int> speeds{{1, "Slow"}, {2, "Normal"}, {3, "Fast"}};
    OptionList<std::string> looks{{"album", "Cover"}, {"black", "Night"}, {"white", "Day"}};
    Binding<int> speedBinding([&] { return speed; }, [&](int v) { speed = v; });
    Binding<std::string> lookBinding([&] { return look; }, [&](std::string v) { look = v; });
    auto w = window([&] {
        return settingsControls(VStack(12, {SettingsPicker("Scroll speed", std::nullopt, speeds, speedBinding),
                                            InlineSegmented("Look", looks, lookBinding)}))
            .padding(20);
    });
    auto key = [&](std::uint16_t code, std::string typed = {}) {
        // The second argument is no modifier keys; typed is the text the key produces, given for
        // Tab, Space and Return and left empty for the arrows.
        server->keyDown(code, 0, std::move(typed));
        w->contentHost()->setNeedsLayout();  // plain variables: nothing observable told the window
        server->displayAll();
    };
    auto focused = [&] {
        for (const auto& n : w->contentHost()->accessibilityTree())
            if (n.isFocused) return n;
        // With nothing focused, an empty node comes back. Its empty label matches no control, so
        // the Tab loop below just goes on.
        return AccessibilityNode{};
    };
    // The picker's button, which shows the choice: the focus is announced as the picker, by its
    // title, with the choice as its value (not as a button named by the choice).
    for (int i = 0; i < 6 && focused().info.label != "Scroll speed"; ++i) key(KeyCode::tab, "\t");
    // The Tab loop gives up after six presses, so a control that cannot be reached fails here
    // instead of looping for ever.
    ASSERT_EQ(focused().info.label, "Scroll speed");
    EXPECT_EQ(focused().info.value, "Normal");
    // One key press and the speed expected after it. The steps run in sequence, each starting from
    // the result of the one before.
    struct Step {
        std::uint16_t key;
        int speed;
    };
    // From 2, Down goes to 3 and a second Down stays there; Up gives 2, Left gives 1, Up stays at
    // 1 and Right returns to 2. Down and Right go forward, Up and Left go back, and neither end
    // wraps round.
    for (const auto& s : std::vector<Step>{{KeyCode::downArrow, 3}, {KeyCode::downArrow, 3}, {KeyCode::upArrow, 2},
                                           {KeyCode::leftArrow, 1}, {KeyCode::upArrow, 1}, {KeyCode::rightArrow, 2}}) {
        key(s.key);
        EXPECT_EQ(speed, s.speed) << s.key;
    }
    EXPECT_TRUE(w->contentHost()->findText("Normal"));
    // Space opens the menu; Down and Return choose from it.
    key(KeyCode::space, " ");
    ASSERT_TRUE(server->openMenu());
    key(KeyCode::downArrow);
    key(KeyCode::downArrow);
    key(KeyCode::downArrow);
    // Checks the lit row before Return, so a wrong row shows up here and not only as a wrong speed
    // later.
    EXPECT_EQ(server->litMenuRow(), "Fast");
    key(KeyCode::returnKey, "\r");
    EXPECT_FALSE(server->openMenu());
    EXPECT_EQ(speed, 3);
    // On to the segmented control: Right and Left move its choice.
    for (int i = 0; i < 8 && look == "album"; ++i) {
        // How many stops lie between the two controls is left open, so each Tab is followed by a
        // Right to see whether the look moves. The speed is at its last option, 3, so a Right that
        // still lands on the picker changes nothing, and the final check on speed holds.
        key(KeyCode::tab, "\t");
        key(KeyCode::rightArrow);
    }
    EXPECT_EQ(look, "black");
    // Two presses from "black": the first reaches "white", the second has to stop there and not
    // wrap back to "album".
    key(KeyCode::rightArrow);
    key(KeyCode::rightArrow);
    EXPECT_EQ(look, "white");
    key(KeyCode::leftArrow);
    EXPECT_EQ(look, "black");
    EXPECT_EQ(speed, 3);
}

TEST_F(KitWindow, TheInfoButtonOpensTheHelpCardAndEscapeClosesIt) {
    // Looks for a help entry shown in at least two places, so that the spoken list below has a
    // separator to test. The test stops if the catalog has none.
    const SettingsHelp* withPlaces = nullptr;
    for (const auto& h : SettingsHelpCatalog::all())
        if (h.places.size() >= 2) {
            withPlaces = &h;
            break;
        }
    ASSERT_NE(withPlaces, nullptr);
    std::string title = withPlaces->titles.front();
    auto w = window([&] { return RowText(title).padding(20); });
    auto button = w->contentHost()->findText("About " + title);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->role, AccessibilityRole::button);
    // The button's hint carries the full help text, so assistive tools can read it without opening
    // the card.
    EXPECT_EQ(button->hint, withPlaces->text);
    clickAt(w, button->frame.center());
    // The card is a window of its own with its own content host, so its elements are looked up
    // there and not in the window that holds the button.
    ASSERT_EQ(server->popoverWindows().size(), 1u);
    auto card = server->popoverWindows()[0]->contentHost();
    EXPECT_NEAR(card->find("help.card")->frame.width(), 280, 0.5);
    std::string spoken = "Shows on ";
    // Builds the expected phrase, such as "Shows on A, B" for two places titled A and B. The call
    // is written tolvin::title because the local string title hides the function's name.
    for (std::size_t i = 0; i < withPlaces->places.size(); ++i) spoken += (i ? ", " : "") + std::string(tolvin::title(withPlaces->places[i]));
    EXPECT_EQ(card->find("help.places")->label, spoken);
    server->keyDown(KeyCode::escape);
    EXPECT_TRUE(server->popoverWindows().empty());
    server->displayAll();
    // Lets the closing settle before the button is used again. The button's old frame still
    // serves, since the popover does not change the window's layout.
    frames(0.5);
    clickAt(w, button->frame.center());  // opens again: the shown flag went back with Escape
    EXPECT_EQ(server->popoverWindows().size(), 1u);
    // A click on the button while the card is open closes it and must not open it afresh, so no
    // popover may be left after it.
    clickAt(w, button->frame.center());
    EXPECT_TRUE(server->popoverWindows().empty());
}

TEST_F(KitWindow, EveryControlReadsAsItsStandardControl) {
    Model<bool> on{true};
    Model<double> level{0.3};
    int taps = 0;
    std::string look = "black";
    OptionList<std::string> looks{{"black", "Night"}, {"white", "Day"}};
    Binding<std::string> lookBinding([&] { return look; }, [&](std::string v) { look = v; });
    auto w = window(
        [&] {
            return SettingsPageScroll("General", {SettingsSection("Controls", std::nullopt,
                                                                  {Toggle("Show lyrics", on.binding()),
                                                                   SettingsSlider("Level", level.binding(), 0, 1),
                                                                   SettingsSegmented("Window look", std::nullopt, looks, lookBinding),
                                                                   SettingsMenu("Options", {{"Bold", [] {}, true}, {"Reset", [] {}, std::nullopt}}),
                                                                   SettingsLinkRow("Permissions", "Camera and screen", "lock.fill", "2", [&] { ++taps; }),
                                                                   StyledButton("Reset", [&] { ++taps; })})});
        },
        {460, 520});
    std::map<AccessibilityRole, ElementInfo> byRole;
    // Keeps the first element found for each role, in the host's order. The page holds several
    // buttons, so that role is checked only for being there.
    for (const auto& e : w->contentHost()->elements())
        if (e.role != AccessibilityRole::none && !byRole.count(e.role)) byRole[e.role] = e;
    // The count is asserted before the lookup because operator[] on a map would add an empty
    // element for a missing role, and the failure would then read as a wrong label.
    ASSERT_TRUE(byRole.count(AccessibilityRole::toggle));
    EXPECT_EQ(byRole[AccessibilityRole::toggle].label, "Show lyrics");
    EXPECT_EQ(byRole[AccessibilityRole::toggle].value, "1");
    ASSERT_TRUE(byRole.count(AccessibilityRole::slider));
    EXPECT_EQ(byRole[AccessibilityRole::slider].value, "0.3");
    ASSERT_TRUE(byRole.count(AccessibilityRole::segmentedControl));
    EXPECT_EQ(byRole[AccessibilityRole::segmentedControl].value, "Night");
    ASSERT_TRUE(byRole.count(AccessibilityRole::menuButton));
    EXPECT_EQ(byRole[AccessibilityRole::menuButton].value, "Options");
    ASSERT_TRUE(byRole.count(AccessibilityRole::button));
    // The toggle row: only its pill flips the value, not its title.
    auto title = w->contentHost()->findText("Show lyrics");
    ASSERT_TRUE(title);
    // Here on starts true, so a title that acted as part of the switch would turn it off.
    clickAt(w, title->frame.center());
    EXPECT_TRUE(on.value);
    // The whole link row is one button.
    auto link = w->contentHost()->findText("Permissions, Camera and screen, 2");
    // The row joins its title, subtitle and value into one label, parted by commas, and is found
    // by that whole text.
    ASSERT_TRUE(link);
    EXPECT_TRUE(hasTrait(link->traits, AccessibilityTrait::button));
    // Aims near the row's right side, away from its title, to show that the free space of the row
    // takes the click too.
    clickAt(w, {link->frame.maxX() - 60, link->frame.midY()});
    EXPECT_EQ(taps, 1);
    // The page title is a header.
    EXPECT_TRUE(hasTrait(element(w, "settings.page.title").traits, AccessibilityTrait::header));
}

namespace {

// One control in one state, rendered on its own at scale 2.
ImageRef cell(const std::function<View()>& make, ColorScheme scheme, const std::string& stateName, Size size = {150, 56}) {
    // Each cell has its own clock, declared before the host so that it outlives it. The 30 steps
    // below make half a second, enough for the control spring to settle before the picture is
    // taken.
    VirtualTime vt;
    Environment env;
    env.colorScheme = scheme;
    // The content is 12 points smaller each way and the padding adds 6 on every side, so the cell
    // comes out at exactly the given size with a margin round the control.
    ViewHost host([&] { return settingsControls(make().accessibilityIdentifier("control")).frame(size.width - 12, size.height - 12).padding(6); },
                  size, 2);
    host.setEnvironment(env);
    auto c = host.find("control");
    // The press has to come before the clock runs, so that the pressed look has time to settle. A
    // control whose identifier is not found is drawn unpressed.
    if (stateName == "pressed" && c) host.pointerDown(c->frame.center());
    if (stateName == "focused") host.focus("control");
    for (int i = 0; i < 30; ++i) vt.advance(1.0 / 60);
    auto img = host.render();
    // Released only after the picture is taken, and outside the host, so that the gesture ends
    // without counting as a click on the control.
    if (stateName == "pressed" && c) host.pointerUp({-10, -10});
    return img;
}

View gallerySheet(ColorScheme scheme) {
    // Static because the bindings in the returned view are still used after this function ends. It
    // also lets the closures below work without captures. The light and dark sheets share these
    // values.
    static Model<bool> off{false}, on{true};
    static Model<double> low{0.2}, high{0.8};
    static std::string look = "white";
    static int speed = 2;
    OptionList<std::string> looks{{"album", "Cover"}, {"black", "Night"}, {"white", "Day"}};
    OptionList<int> speeds{{1, "Slow"}, {2, "Normal"}, {3, "Fast"}};
    Binding<std::string> lookB([] { return look; }, [](std::string v) { look = v; });
    Binding<int> speedB([] { return speed; }, [](int v) { speed = v; });
    // A row of the gallery: make builds the control in its plain or its second form. For a switch
    // that is off and on; for the button it is the normal and the destructive role; for the link
    // it is without and with a value.
    struct Control {
        std::string name;
        std::function<View(bool isOn)> make;
    };
    // The plain form of the segmented control and of the picker is bound to a constant that
    // matches no option ("none" and 0), so those cells show the look with nothing chosen.
    std::vector<Control> controls{
        {"Switch", [](bool o) { return PillSwitch("Glow", o ? on.binding() : off.binding()); }},
        {"Slider", [](bool o) { return SettingsSlider("Level", o ? high.binding() : low.binding(), 0, 1); }},
        {"Segmented", [=](bool o) { return InlineSegmented("Look", looks, o ? lookB : Binding<std::string>::constant("none")); }},
        {"Picker", [=](bool o) { return SettingsPicker("Speed", std::nullopt, speeds, o ? speedB : Binding<int>::constant(0)); }},
        {"Button", [](bool o) { return SettingsButton(Text(o ? "Remove" : "Reset"), [] {}, o ? std::optional(ButtonRole::destructive) : std::nullopt); }},
        {"Link", [](bool o) { return SettingsLinkRow("Shelf", std::nullopt, "tray", o ? std::optional<std::string>("On") : std::nullopt, [] {}); }},
    };
    std::vector<std::string> states{"off", "on", "disabled", "pressed", "focused"};
    std::vector<View> rows;
    // The empty first cell is as wide as the column of control names, which keeps the state names
    // above their columns.
    std::vector<View> head{Text("").frame(Frame{.width = 70})};
    for (const auto& s : states) head.push_back(Text(s).font(SettingsFont::header).foregroundStyle(SettingsInk::tertiary).frame(Frame{.width = 150}));
    rows.push_back(HStack(VerticalAlignment::center, 4, head));
    for (const auto& c : controls) {
        std::vector<View> row{Text(c.name).font(SettingsFont::rowTitle).foregroundStyle(SettingsInk::primary).frame(Frame{.width = 70, .alignment = Alignment::leading()})};
        for (const auto& s : states) {
            // Only the first column uses the plain form; disabled, pressed and focused are all
            // drawn on top of the second form.
            bool isOn = s != "off";
            // Refers to c by reference, which is fine because cell() finishes with it before the
            // loop moves on.
            auto make = [&c, isOn, s] {
                View v = c.make(isOn);
                return s == "disabled" ? v.disabled() : v;
            };
            // The sheet places finished pictures, not live controls. One host can hold only one
            // focus and one press, so each state has to be drawn in a host of its own.
            row.push_back(platform::ui::Image(cell(make, scheme, s)).frame(150, 56).background(CardFill{}, RoundedRectangle(8)));
        }
        rows.push_back(HStack(VerticalAlignment::center, 4, row));
    }
    // The row below uses this entry's title, so the sheet also shows a row with its info button,
    // beside the card that belongs to it.
    const SettingsHelp& help = SettingsHelpCatalog::all().front();
    rows.push_back(HStack(VerticalAlignment::top, 16,
                          {VStack(HorizontalAlignment::leading, 16,
                                  {SettingsHero("Lyrics", "Shows the words of the playing song in the island and on the desktop. Lines light up as they are sung.",
                                                "music.note", on.binding(), "new"),
                                   SettingsSection("Section", "A footnote under the card, short enough to show whole.",
                                                   {SettingsRow(help.titles.front(), "A subtitle below the title", "sparkles", PillSwitch("x", on.binding())),
                                                    settingsRow(Toggle("Toggle row", off.binding()), "bell", "Its decor subtitle"),
                                                    SettingsLinkRow("Link row", std::nullopt, std::nullopt, "Value", [] {}),
                                                    SettingsBadge("Beta")}),
                                   SettingsWideButton("Quit", "power", ButtonRole::destructive, [] {})})
                               .frame(Frame{.width = 420}),
                           SettingsHelpCard(help.titles.front(), help).background(InkStyle{0.04, 0.12}, RoundedRectangle(10))}));
    // The thumbnail pickers with their previews, and a lyrics-area row hosting an isolated control.
    static DesktopSceneStyle style = DesktopSceneStyle::sleeve;
    // Static for the same reason as the models above: the thumbnail pickers read and write these
    // through closures without captures.
    static LockFlowStep step = LockFlowStep::card;
    static LockBackground background = LockBackground::living;
    OptionList<DesktopSceneStyle> styles{{DesktopSceneStyle::turntable, "Turntable"}, {DesktopSceneStyle::sleeve, "Sleeve"}, {DesktopSceneStyle::aura, "Aura"}};
    OptionList<LockFlowStep> steps{{LockFlowStep::card, "Card"}, {LockFlowStep::cover, "Cover"}, {LockFlowStep::lyrics, "Lyrics"}};
    OptionList<LockBackground> backgrounds;
    // Takes the order and titles from the settings' own list, so the sheet follows it. The gallery
    // test looks for thumbnail 3, counted from 0, so the list needs at least four entries.
    for (auto b : LockBackgrounds::settingsOrder) backgrounds.push_back({b, std::string(LockBackgrounds::title(b))});
    auto picker = [](View p) { return p.frame(Frame{.width = 300}); };
    rows.push_back(HStack(VerticalAlignment::top, 16,
                          {picker(ThumbPicker<DesktopSceneStyle>("Desktop style", styles, Binding<DesktopSceneStyle>([] { return style; }, [](DesktopSceneStyle v) { style = v; }),
                                                                 [](const DesktopSceneStyle& v) { return DesktopStyleThumb(v); })),
                           picker(ThumbPicker<LockFlowStep>("Lock start", steps, Binding<LockFlowStep>([] { return step; }, [](LockFlowStep v) { step = v; }),
                                                            [](const LockFlowStep& v) { return LockStartThumb(v); }))}));
    // Wears the card's fill and shape by hand, since it is no SettingsCard. Its control is passed
    // as a closure that builds the switch, not as a finished view.
    View isolatedRow = HStack(VerticalAlignment::center, 12,
                              {Text("Isolated row").font(SettingsFont::rowTitle).foregroundStyle(SettingsInk::primary),
                               IsolatedControl([] { return PillSwitch("Isolated", on.binding()); }).accessibilityIdentifier("isolated")})
                           .padding(Padding{.horizontal = 14, .vertical = 8})
                           .background(CardFill{}, SettingsCardShape::shape());
    rows.push_back(HStack(VerticalAlignment::center, 16,
                          {ThumbPicker<LockBackground>("Lock background", backgrounds,
                                                       Binding<LockBackground>([] { return background; }, [](LockBackground v) { background = v; }),
                                                       [](const LockBackground& v) { return LockBackgroundThumb(v); })
                               .frame(Frame{.width = 400}),
                           isolatedRow}));
    // colorScheme() is outermost so that everything inside resolves its inks for the sheet's
    // scheme. The cells are pictures already and do not follow it; they got the scheme in their
    // own environment.
    return settingsControls(VStack(HorizontalAlignment::leading, 8, std::move(rows)))
        .padding(16)
        .background(scheme == ColorScheme::light ? Color(0.94, 0.94, 0.95) : Color(0.12, 0.12, 0.13))
        .colorScheme(scheme);
}

}  // namespace

TEST(SettingsHeroLayout, TheSummaryTakesTheCardsFreeWidthBeforeItWraps) {
    // One sentence (the brief line shows it whole) and no trailing control: the words may use
    // everything between the tile and the spacer's 8 points.
    const std::string summary = "Shows the words of the playing song in the island and on the desktop while it plays";
    // The size of the summary on one line, the measure for both checks in the loop: nearly this
    // wide and less than one and a half times this high means that it did not wrap.
    const Size natural = platform::measureText(summary, SettingsFont::heroSubtitle);
    for (const double width : {natural.width + 150, natural.width * 1.4, 900.0}) {
        SCOPED_TRACE(width);
        // The fixed parts add up to 94 points, so a card 150 points wider than the text leaves 56
        // to spare, the tightest case by design. The assertion after it makes sure that the text
        // does fit, or else the wrap check would mean nothing.
        const double free = width - 2 * 14 - 34 - 12 - 12 - 8;
        ASSERT_LT(natural.width, free);
        ViewHost host([&] { return SettingsHero("Lyrics", summary, "music.note", std::nullopt); }, {width, 200});
        const auto text = host.findText(summary);
        ASSERT_TRUE(text);
        EXPECT_GE(text->frame.width(), natural.width - 1);
        EXPECT_LT(text->frame.height(), natural.height * 1.5) << "the summary wrapped";
    }
    // A longer one wraps at the card's end, not at half of it.
    const std::string longer = summary + " and when the desktop shows, with words that light up as they are sung";
    ViewHost host([&] { return SettingsHero("Lyrics", longer, "music.note", std::nullopt); }, {600, 200});
    const auto text = host.findText(longer);
    ASSERT_TRUE(text);
    // The free width is 600 - 94 = 506 and 0.85 of that is about 430. Wrapped lines break between
    // words and seldom fill the width, hence the slack; text held to half the card would stay near
    // 300 and fail.
    EXPECT_GT(text->frame.width(), 0.85 * (600 - 2 * 14 - 34 - 12 - 12 - 8));
}

TEST(SettingsKitGallery, RendersEveryControlInEachStateInLightAndDark) {
    std::filesystem::create_directories(kOut);
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        // The width is the 70 point name column, five cells of 150 with 4 of spacing before each,
        // and 16 of padding on both sides: 872. The first term of the height is the header and six
        // controls at 56 plus 8 of spacing; the rest is room for the larger samples below them.
        // Adding a control or a state means changing these numbers.
        Size size{70 + 5 * 154 + 32, 7 * 64 + 420 + 2 * 96};
        ViewHost host([scheme] { return gallerySheet(scheme); }, size, 2);
        std::string path = kOut + (scheme == ColorScheme::light ? "/settings-kit-light.png" : "/settings-kit-dark.png");
        ASSERT_TRUE(host.writePNG(path));
        // Reads the file back to show that it is a PNG that decodes, at twice the size in points:
        // 1744 pixels wide. The pixels are not compared with a stored picture; the sheet is there
        // to be looked at.
        auto loaded = loadImage(path);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded.image->width(), int(std::ceil(size.width * 2)));
        EXPECT_TRUE(host.findText("LYRICS") || host.findText("Lyrics"));
        EXPECT_TRUE(host.find("help.card"));
        // Thumbnails count from 0, so these ids name the third option of the first two pickers and
        // the fourth background. Finding them shows that the pickers built their options that far
        // and did not stop at the first.
        for (const char* id : {"Desktop style.thumb.2", "Lock start.thumb.2", "Lock background.thumb.3", "isolated"}) EXPECT_TRUE(host.find(id)) << id;
    }
}

}  // namespace settingskit_test
