// The Lyrics page's section in a small host over its own stores: the labels and states the rows
// show, the gallery and its jumps, the fine-tune rows per style and backdrop, the display rows,
// what each control stores, and the live preview's frames following the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/App/Preferences.h"
#include "app/LockStage/LockSettings.h"
#include "app/Lyrics/LyricsGalleryViews.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/LyricsStageSettings.h"
#include "app/Lyrics/SceneHostView.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/Settings/LyricsSettingsSection.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/Extras/TranslationSettingsCard.h"
#include "core/Settings/SettingsSearch.h"
#include "app/Headphones/HeadphoneModelView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ColorWell.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/Screen.h"
#include "support/PresentedColour.h"

namespace lyricssettingssection_test {

using namespace tolvin;
using namespace platform;
using namespace platform::ui;

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/settings";

// Keeps the stills back: these tests look at rows, not pictures.
struct ClosedGate final : LyricsStillGate {
    // Shut for the whole test: a waiter that loops on isOpen is never let through.
    bool isOpen() override { return false; }
    Task<> untilChanged() override {
        // The wait far outlasts the few seconds the tests advance; returning at once would make a
        // waiting loop spin without end.
        co_await platform::sleepFor(1e6);
    }
};

// Makes one display entry without a real screen. The name is moved into info first, so
// localizedName is copied from info.name and not from the moved-from argument.
LyricsScreens::Entry display(std::string id, std::string name, bool builtIn = false, bool fake = false) {
    LyricsScreens::Entry e;
    e.info.id = std::move(id);
    e.info.name = std::move(name);
    e.info.isFake = fake;
    e.screen.localizedName = e.info.name;
    e.screen.isBuiltIn = builtIn;
    return e;
}

// The stores share one ephemeral UserDefaults, and the page's views get them through the
// environment that show sets up. A test changes a store or presses a control, lets turn deliver
// the change, and then reads the host's elements.
class LyricsPage : public ::testing::Test {
protected:
    // Builds a new host around body, replacing the one before; the stores live on, so a second
    // call shows the same choices in another scheme. With stills set no gate enters the
    // environment; otherwise ClosedGate does.
    void show(std::function<View()> body, Size size = {640, 900}, ColorScheme scheme = ColorScheme::dark, bool reduceMotion = false,
              bool stills = false) {
        const LyricsPageStores s{&look, &effects, &presets, &placement, &lock};
        std::shared_ptr<LyricsStillGate> gate = stills ? nullptr : std::make_shared<ClosedGate>();
        host = std::make_unique<ViewHost>(
            [=, this] {
                // The builder outlives show, so it holds copies of body, scheme, the store
                // pointers and the gate rather than references to show's locals.
                View v = settingsControls(body()
                                              .padding(20)
                                              .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::top()})
                                              .background(scheme == ColorScheme::dark ? Color(0.11, 0.11, 0.12) : Color(0.95, 0.95, 0.96)))
                             .environment(lyricsPageStoresKey, s)
                             .environment(settingsNavigatorKey, navigator);
                return gate ? v.environment(lyricsStillGateKey, gate) : v;
            },
            size, 2.0);
        Environment env;
        env.colorScheme = scheme;
        env.reduceMotion = reduceMotion;
        host->setEnvironment(env);
        host->layout();
    }
    void turn() {
        // Pending work goes first: a store change reaches the views through it, and a layout
        // before it would show the old rows.
        vt.runPending();
        host->layout();
    }
    // A tile is clicked in its middle; a switch row is pressed as an assistive tool would (the
    // node that speaks for the switch inside the identified row).
    bool press(const std::string& id) {
        auto e = host->find(id);
        // A missing or disabled control gives false, so one ASSERT_TRUE round press checks both
        // and the pointer is not sent at a dead row.
        if (!e || !e->isEnabled) return false;
        // A row whose own role is none only carries the identifier. Its switch is then sought
        // among the accessibility nodes by role and by exactly the same frame, and false comes
        // back when none matches.
        if (e->role != AccessibilityRole::none) {
            host->click(e->frame.center());
        } else {
            std::optional<std::uint64_t> node;
            for (const auto& n : host->accessibilityTree())
                if (n.info.role == AccessibilityRole::toggle && n.info.frame == e->frame) node = n.id;
            if (!node || !host->performAccessibilityAction(*node, AccessibilityAction::press, "")) return false;
        }
        turn();
        return true;
    }
    void click(const std::string& id) {
        auto e = host->find(id);
        ASSERT_TRUE(e) << id;
        host->click(e->frame.center());
        turn();
    }
    std::vector<std::string> labelsWithPrefix(const std::string& prefix) {
        std::vector<std::string> out;
        // rfind with position 0 tests only the start of the identifier. The final dot in
        // lyrics.style. matters: it keeps lyrics.styles.more out of the count. Labels come in the
        // host's element order, which the gallery tests compare.
        for (const auto& e : host->elements())
            if (e.identifier.rfind(prefix, 0) == 0) out.push_back(e.label);
        return out;
    }
    void setLook(const std::function<void(LyricsStyleSettings&)>& change) {
        // The change is made on a copy and handed back whole, so several fields set together reach
        // the store in one write.
        LyricsStyleSettings s = look.settings();
        change(s);
        look.setSettings(s);
    }
    int lookWrites() { return writes; }

    // Order matters here: presets is built on look and effects, and host comes after the stores,
    // so on the way out the views go before what they point to.
    VirtualTime vt;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral("lyrpage.section");
    LyricsLookStore look{defaults};
    LyricsEffectsStore effects{defaults};
    LyricsPresetStore presets{defaults, look, effects};
    LyricsPlacement placement{defaults};
    LockSettings lock{defaults};
    LyricsStageSettings stage{defaults};
    std::shared_ptr<Preferences> prefs = std::make_shared<Preferences>(defaults);
    std::shared_ptr<SettingsNavigator> navigator;
    std::vector<LyricsScreens::Entry> screens{display("uuid:A", "Built-in Display", true)};
    std::unique_ptr<ViewHost> host;
    int writes = 0;
};

// --- Tables --------------------------------------------------------------------------------------

TEST(LyricsPageLabels, SliderSizeAndResetTables) {
    // Labels round to whole percents, and a result of zero reads Off: 0.004 is 0.4 percent and
    // becomes 0, while 0.005 is 0.5 percent and becomes 1. A value that is not a number also reads
    // Off.
    struct Slider {
        double value;
        const char* label;
    } sliders[] = {{0, "Off"}, {0.004, "Off"}, {0.005, "1 %"}, {0.5, "50 %"}, {1, "100 %"}, {std::nan(""), "Off"}};
    for (const auto& c : sliders) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(LookSlider::label(c.value), c.label);
    }
    // Reset goes by the rounded percent, not by exact equality: 1.004 reads 100 % and has nothing
    // to reset, 1.006 reads 101 % and has. The first argument of resetDisabled is the value of a
    // drag under way, and having one keeps reset enabled even over a stored 1.0.
    struct Size {
        double stored;
        const char* label;
        bool resetDisabled;
    } sizes[] = {{0.7, "70 %", false}, {1.004, "100 %", true}, {1.0, "100 %", true}, {1.5, "150 %", false}, {1.006, "101 %", false}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(LyricsTextSize::label(c.stored), c.label);
        EXPECT_EQ(LyricsTextSize::resetDisabled(std::nullopt, c.stored), c.resetDisabled);
        EXPECT_FALSE(LyricsTextSize::resetDisabled(1.2, c.stored)) << "a drag under way can always be reset";
    }
}

TEST(LyricsPageLabels, PresetStateRestoreRow) {
    const LyricsPreset& first = LyricsPreset::all().front();
    // A restore row needs both a modified state and an id found among the presets; with
    // no-such-look there is no title to show and nothing to write back, so the row stays away.
    struct Case {
        const char* name;
        LyricsPresetState state;
        bool row;
    } cases[] = {{"matched", {LyricsPresetState::Kind::preset, first.id}, false},
                 {"modified", {LyricsPresetState::Kind::modified, first.id}, true},
                 {"custom", {LyricsPresetState::Kind::custom, ""}, false},
                 {"modified, gone", {LyricsPresetState::Kind::modified, "no-such-look"}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = LyricsPresetsSection::restore(c.state);
        ASSERT_EQ(r.has_value(), c.row);
        if (r) {
            EXPECT_EQ(r->note, first.title + ", changed");
            EXPECT_EQ(r->button, "Restore " + first.title);
        }
    }
}

TEST(LyricsPageLabels, GalleryJumpsAndFineTuneRows) {
    // Constellation is the current style throughout. Cascade is outside the five then shown, so a
    // jump to it opens the gallery; Lines is among them, Style names no one style, and the last
    // row has the right title under another anchor.
    struct Jump {
        const char* anchor;
        const char* title;
        bool opens;
    } jumps[] = {{"lyrics.styles", "Cascade look", true},
                 {"lyrics.styles", "Lines look", false},
                 {"lyrics.styles", "Style", false},
                 {"lyrics.presets", "Cascade look", false}};
    for (const auto& j : jumps) {
        SCOPED_TRACE(j.title);
        EXPECT_EQ(LyricsStyleGallery::opensFor(j.anchor, j.title, LyricsStyle::constellation), j.opens);
    }
    // Whole lists are compared, so order counts too. In these cases white swaps the frame glow for
    // the cover-colour pane, and only bigWords has the tear row.
    struct Rows {
        LyricsStyle style;
        LyricsBackdrop backdrop;
        std::vector<std::string> rows;
    } rows[] = {{LyricsStyle::loupe, LyricsBackdrop::white,
                 {"Lens", "Scatter", "Lean", "Glyphs beside the words", "Cover inside the words", "Cover-colour pane behind the words"}},
                {LyricsStyle::bigWords, LyricsBackdrop::black,
                 {"Lens", "Scatter", "Lean", "Glyphs beside the words", "Tear in large words", "Cover inside the words",
                  "Glow round the frame"}},
                {LyricsStyle::dust, LyricsBackdrop::cover,
                 {"Lens", "Scatter", "Lean", "Glyphs beside the words", "Cover inside the words", "Glow round the frame"}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(lyrics_style::rawValue(r.style));
        EXPECT_EQ(LyricsFineTuneSection::rows(r.style, r.backdrop), r.rows);
    }
}

TEST(LyricsPageLabels, WhereFootnoteAndTypefaceNames) {
    EXPECT_EQ(LyricsWhereSection::footnote(true),
              "On the lock screen, your computer locks straight into the words. Off, it shows the player first.");
    EXPECT_EQ(LyricsWhereSection::footnote(false), "This computer's lock screen cannot show Vantor; this sets where its preview opens.");
    // The rows name what the text layer draws: our three designs, and the named families or their stand-ins.
    struct Font {
        LyricsFont font;
        std::vector<std::string> names;
    } fonts[] = {{LyricsFont::system, {"Inter"}},
                 {LyricsFont::rounded, {"Comfortaa"}},
                 {LyricsFont::serif, {"Noto Serif"}},
                 {LyricsFont::avenir, {"Avenir Next", "URW Gothic"}},
                 {LyricsFont::gillSans, {"Gill Sans", "Gillius ADF"}},
                 {LyricsFont::baskerville, {"Baskerville", "Baskervald ADF Std"}},
                 {LyricsFont::typewriter, {"American Typewriter", "Nimbus Mono PS"}}};
    for (const auto& f : fonts) {
        SCOPED_TRACE(lyrics_font::rawValue(f.font));
        const std::string name = LyricsFontSamples::name(f.font);
        EXPECT_NE(std::find(f.names.begin(), f.names.end(), name), f.names.end()) << name;
        EXPECT_EQ(&LyricsFontSamples::font(f.font), &LyricsFontSamples::font(f.font)) << "built once";
    }
    // Channels outside 0 to 1 are brought to the nearer end, so 1.3 becomes 1 and -0.2 becomes 0.
    // A channel that is not a number has no nearest end, and the result is empty.
    auto stored = lyricsStorableColour(Color(1.3, -0.2, 0.5));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, PaletteColor(1, 0, 0.5));
    EXPECT_FALSE(lyricsStorableColour(Color(std::nan(""), 0, 0)));
}

TEST_F(LyricsPage, GalleryCollapsedAroundDustAndOpenedForAJump) {
    navigator = SettingsNavigator::make(SettingsSearchIndex::standard(), UserDefaults::ephemeral("lyrpage.nav"));
    setLook([](LyricsStyleSettings& s) { s.setStyle(LyricsStyle::dust); });
    show([] { return LyricsStyleGallery::body(); });
    // With Dust chosen the folded gallery ends on it; the tile after it counts the rest, as 12
    // styles less the 5 shown make +7.
    EXPECT_EQ(labelsWithPrefix("lyrics.style."), (std::vector<std::string>{"Stars", "Big words", "Lines", "Terminal", "Dust"}));
    EXPECT_TRUE(hasTrait(host->find("lyrics.style.dust")->traits, AccessibilityTrait::selected));
    ASSERT_TRUE(host->find("lyrics.styles.more"));
    EXPECT_TRUE(host->findText("+7"));
    EXPECT_EQ(host->find("lyrics.styles.more")->label, "More styles");

    // A jump to a style the five leave out opens the gallery; one to a shown style does not.
    setLook([](LyricsStyleSettings& s) { s.setStyle(LyricsStyle::constellation); });
    turn();
    navigator->go(SettingsPage::lyrics, std::string("lyrics.styles"));
    // The target is set before the jump count goes up, so a view woken by the count finds the new
    // target.
    navigator->lastJump.set(SettingsSearchEntry(SettingsPage::lyrics, "lyrics.styles", "Lines look", {}));
    navigator->jumps.set(navigator->jumps.peek() + 1);
    turn();
    EXPECT_EQ(labelsWithPrefix("lyrics.style.").size(), 5u) << "Lines is shown already";
    navigator->lastJump.set(SettingsSearchEntry(SettingsPage::lyrics, "lyrics.styles", "Cascade look", {}));
    navigator->jumps.set(navigator->jumps.peek() + 1);
    turn();
    EXPECT_EQ(labelsWithPrefix("lyrics.style.").size(), 12u);
    EXPECT_EQ(host->find("lyrics.styles.more")->label, "Fewer styles");
}

TEST_F(LyricsPage, MoreStylesUnderReduceMotionOpensAtOnce) {
    // The fourth argument turns reduce motion on, so pressing the button must show all 12 styles
    // without any virtual time passing.
    show([] { return LyricsStyleGallery::body(); }, {640, 900}, ColorScheme::dark, true);
    ASSERT_TRUE(press("lyrics.styles.more"));
    EXPECT_EQ(labelsWithPrefix("lyrics.style.").size(), 12u);
    EXPECT_FALSE(host->needsLayout()) << "nothing left to animate";
    // Choosing the last one and folding keeps it in fifth place.
    ASSERT_TRUE(press("lyrics.style.marker"));
    EXPECT_EQ(look.settings().style(), LyricsStyle::marker);
    ASSERT_TRUE(press("lyrics.styles.more"));
    EXPECT_EQ(labelsWithPrefix("lyrics.style.").back(), "Marker");
}

TEST_F(LyricsPage, FineTuneRowsFollowStyleAndBackdropAndKeepTheHiddenGlow) {
    show([] { return LyricsFineTuneSection::body(); });
    auto shown = [&](const char* title) { return host->findText(title).has_value(); };
    setLook([](LyricsStyleSettings& s) {
        s.setStyle(LyricsStyle::loupe);
        s.setBackdrop(LyricsBackdrop::white);
    });
    // The glow is switched on while the white backdrop hides its row; the row going away must not
    // clear the stored value.
    LyricsEffectsSettings glow = effects.settings();
    glow.frameGlow = true;
    effects.setSettings(glow);
    turn();
    EXPECT_TRUE(shown("Cover-colour pane behind the words"));
    EXPECT_FALSE(shown("Glow round the frame"));
    EXPECT_FALSE(shown("Tear in large words"));
    EXPECT_TRUE(effects.settings().frameGlow) << "hidden on Day, but kept";
    setLook([](LyricsStyleSettings& s) {
        s.setStyle(LyricsStyle::bigWords);
        s.setBackdrop(LyricsBackdrop::black);
    });
    turn();
    EXPECT_TRUE(shown("Tear in large words"));
    EXPECT_TRUE(shown("Glow round the frame"));
    EXPECT_FALSE(shown("Cover-colour pane behind the words"));

    // A lens step made elsewhere moves the slider and its label after one turn.
    setLook([](LyricsStyleSettings& s) { s.setLens(0.42); });
    turn();
    EXPECT_EQ(host->find("lyrics.slider.Lens.label")->text, "42 %");
    // Counted because the check inside the loop would never run if the slider were missing or
    // renamed.
    int sliders = 0;
    for (const auto& e : host->elements())
        if (e.role == AccessibilityRole::slider && e.label == "Lens") {
            ++sliders;
            EXPECT_EQ(e.value.substr(0, 4), "0.42");
        }
    EXPECT_EQ(sliders, 1);
}

TEST_F(LyricsPage, DisplayRowsForOneTwoAndFakeDisplays) {
    // Each call returns the list as it is then, so displays added later in the test are seen.
    auto source = [this] { return screens; };
    show([this, source] { return LyricsDisplayRows{placement, source}.body(); });
    EXPECT_FALSE(host->find("lyrics.where.displays.all")) << "one display, all on: no rows";

    // One display, all off: the switch and that display's, which cannot be hidden.
    LyricsDisplayChoice off;
    off.setAll(false, {screens[0].info});
    placement.setDisplays(off);
    turn();
    ASSERT_TRUE(host->find("lyrics.where.displays.all"));
    auto only = host->find("lyrics.where.displays.uuid:A");
    ASSERT_TRUE(only);
    EXPECT_FALSE(only->isEnabled);
    EXPECT_FALSE(host->find("lyrics.where.displays.note"));

    // A picked display that is gone: the note names the one the words fall back to.
    placement.setDisplays(LyricsDisplayChoice(false, {{"uuid:B", "Studio", true}}));
    turn();
    auto note = host->find("lyrics.where.displays.note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->label.empty() ? note->text : note->label, "Studio is not connected; the words show on Built-in Display meanwhile.");

    // Two displays and a fake one, all on: two switches, both on and enabled.
    placement.setDisplays(LyricsDisplayChoice::allDisplays());
    screens.push_back(display("uuid:B", "Studio"));
    screens.push_back(display("fake:1", "Mirror", false, true));
    // Adding to the list tells no one; the notification is what makes the open rows read it again.
    NotificationCenter::defaultCenter().post(screenParametersDidChangeNotification);
    turn();
    ASSERT_TRUE(host->find("lyrics.where.displays.uuid:B")) << "a display connected while the page is open";
    EXPECT_FALSE(host->find("lyrics.where.displays.fake:1"));
    EXPECT_TRUE(host->find("lyrics.where.displays.uuid:A")->isEnabled);
    EXPECT_TRUE(host->find("lyrics.where.displays.uuid:B")->isEnabled);

    // Turning one off leaves every-display mode, stores both, and locks the other.
    ASSERT_TRUE(press("lyrics.where.displays.uuid:B"));
    const LyricsDisplayChoice& c = placement.displays();
    EXPECT_FALSE(c.all);
    // B alone was pressed, yet A needs its own entry too once all is false, or nothing would say
    // that it is on. The fake display gets none.
    EXPECT_EQ(c.entries, (std::vector<LyricsDisplayChoice::Entry>{{"uuid:A", "Built-in Display", true}, {"uuid:B", "Studio", false}}));
    EXPECT_FALSE(host->find("lyrics.where.displays.uuid:A")->isEnabled);
    EXPECT_TRUE(defaults->object(LyricsPlacement::displaysKey));
}

TEST_F(LyricsPage, WhereRowsWriteTheirStores) {
    bool previewed = false;
    show([this, &previewed] {
        return LyricsWhereSection{prefs, [&previewed] { previewed = true; }, true, [this] { return screens; }}.body();
    });
    // The awake row depends on two switches. With lock and desktop both off it is absent; it comes
    // with the lock row, goes when that is turned off, and comes again with the desktop row.
    EXPECT_FALSE(host->find("lyrics.where.awake"));
    EXPECT_FALSE(host->find("lyrics.where.preview"));
    ASSERT_TRUE(press("lyrics.where.island"));
    // The island switch is stored the other way round: turning it off puts the lyrics page among
    // the hidden ones, and turning it on takes it out.
    EXPECT_TRUE(prefs->pageOrder().hidden.contains(IslandPage::lyrics));
    EXPECT_TRUE(defaults->object("hiddenPages"));
    ASSERT_TRUE(press("lyrics.where.island"));
    EXPECT_FALSE(prefs->pageOrder().hidden.contains(IslandPage::lyrics));

    ASSERT_TRUE(press("lyrics.where.lock"));
    EXPECT_EQ(lock.flowStart(), LockFlowStep::lyrics);
    EXPECT_TRUE(host->find("lyrics.where.awake"));
    ASSERT_TRUE(host->find("lyrics.where.preview"));
    host->click(host->findText("Preview")->frame.center());
    EXPECT_TRUE(previewed);
    ASSERT_TRUE(press("lyrics.where.lock"));
    EXPECT_EQ(lock.flowStart(), LockFlowStep::card);
    EXPECT_FALSE(host->find("lyrics.where.awake"));
    ASSERT_TRUE(press("lyrics.where.desktop"));
    EXPECT_TRUE(placement.desktop());
    EXPECT_TRUE(host->find("lyrics.where.awake"));
}

TEST_F(LyricsPage, PickersStoreTheirValues) {
    show([this] { return VStack(HorizontalAlignment::leading, 20, {LyricsStageCard(stage), LyricsMoreSection()}); });
    // Picks an item by its visible title. The element list shows that the picker exists, the
    // accessibility tree gives the node that can take a value; without a picker of that title the
    // result is false and the assertion round it fails.
    auto choose = [&](const std::string& title, const std::string& value) {
        for (const auto& e : host->elements())
            if (e.role == AccessibilityRole::popUpButton && e.label == title) {
                std::uint64_t id = 0;
                for (const auto& n : host->accessibilityTree())
                    if (n.info.role == AccessibilityRole::popUpButton && n.info.label == title) id = n.id;
                return host->performAccessibilityAction(id, AccessibilityAction::setValue, value);
            }
        return false;
    };
    EXPECT_TRUE(host->findText("Ctrl+Alt+Super+L"));
    ASSERT_TRUE(choose("Opens as", "Window"));
    EXPECT_EQ(defaults->string(LyricsStageSettings::presentationKey), "window");
    ASSERT_TRUE(choose("Opens as", "Full screen"));
    EXPECT_EQ(defaults->string(LyricsStageSettings::presentationKey), "full-screen");

    ASSERT_TRUE(choose("Desktop backdrop", "Night"));
    EXPECT_EQ(effects.settings().desktopBackdrop, LyricsBackdrop::black);
    ASSERT_TRUE(choose("Desktop backdrop", "Wallpaper"));
    // An empty optional stands for Wallpaper, which is no LyricsBackdrop of its own. Night was
    // stored just before, so the choice has a value to clear.
    EXPECT_FALSE(effects.settings().desktopBackdrop) << "Wallpaper stores no backdrop";
    // Without a navigator the lock screen button does nothing.
    click("lyrics.more.lockScreen");
}

TEST_F(LyricsPage, BothBackdropSetsSelectTogether) {
    show([] { return VStack(HorizontalAlignment::leading, 20, {LyricsBackdropSection(), LyricsAllBackdropsSection()}); });
    auto selected = [&](const std::string& id) { return hasTrait(host->find(id)->traits, AccessibilityTrait::selected); };
    EXPECT_TRUE(selected("lyrics.backdrop.cover") && selected("lyrics.backdrop.all.cover"));
    // The two sets have ids of their own but one look behind them: the choice is made first in the
    // set with all in its ids and then in the other, and each time the opposite set must follow.
    ASSERT_TRUE(press("lyrics.backdrop.all.white"));
    EXPECT_EQ(look.settings().backdrop(), LyricsBackdrop::white);
    turn();
    EXPECT_TRUE(selected("lyrics.backdrop.white") && selected("lyrics.backdrop.all.white"));
    EXPECT_FALSE(selected("lyrics.backdrop.cover"));
    ASSERT_TRUE(press("lyrics.backdrop.black"));
    turn();
    EXPECT_TRUE(selected("lyrics.backdrop.all.black"));
}

TEST_F(LyricsPage, ASizeDragWritesTheLookOnceOnRelease) {
    show([] { return LyricsTextSizeSection(); });
    int changes = 0;
    // Tracking reports one change and is then spent, so each report posts a new arming. It is
    // posted and not called in place, so the new tracking starts after the write that is being
    // reported.
    std::function<void()> arm = [&] {
        withObservationTracking([&] { (void)look.settings(); }, [&] {
            ++changes;
            RunLoop::main().post(arm);
        });
    };
    arm();
    auto slider = host->find("lyrics.size.slider");
    ASSERT_TRUE(slider);
    EXPECT_TRUE(host->find("lyrics.size.reset")->isEnabled == false);
    const Rect f = slider->frame;
    // The knob's centre travels between 8 points inside either end, over sizes from 0.7 to 1.5.
    // Size 1.0 lies at 0.3 / 0.8 = 0.375 of the way and 1.3 at 0.6 / 0.8 = 0.75, so the drag
    // starts on the knob and ends at 130 percent.
    const Point from{f.minX() + 8 + (f.width() - 16) * (1.0 - 0.7) / 0.8, f.midY()};
    const Point to{f.minX() + 8 + (f.width() - 16) * (1.3 - 0.7) / 0.8, f.midY()};
    host->drag(from, to, 30);
    turn();
    EXPECT_EQ(changes, 1) << "one write per drag";
    EXPECT_NEAR(look.settings().textScale(), 1.3, 0.02);
    EXPECT_EQ(host->find("lyrics.size.label")->text, LyricsTextSize::label(look.settings().textScale()));
    EXPECT_TRUE(host->find("lyrics.size.reset")->isEnabled);
    click("lyrics.size.reset");
    EXPECT_EQ(look.settings().textScale(), 1.0);
}

TEST_F(LyricsPage, APresetAppliedElsewhereMovesTheRowsAfterOneTurn) {
    show([] {
        return VStack(HorizontalAlignment::leading, 20,
                      {LyricsPresetsSection::body(), LyricsTypefaceSection(), LyricsTextSizeSection(), LyricsColoursSection()});
    });
    // A preset with its own typeface and size.
    const LyricsPreset* pick = nullptr;
    // The loop has no break, so the last preset with both a typeface and a size of its own is
    // taken; the line after it falls back to the last of all when none has both.
    for (const auto& p : LyricsPreset::all())
        if (p.font != LyricsFont::system && p.textScale != 1.0) pick = &p;
    if (!pick) pick = &LyricsPreset::all().back();
    // The text colour is set before the preset is applied, so the check below can tell a preset
    // that leaves colours alone from one that never had any to touch.
    setLook([](LyricsStyleSettings& s) { s.setCustomColours({PaletteColor(0, 0, 1), std::nullopt, std::nullopt}); });
    turn();
    presets.apply(*pick);
    turn();
    EXPECT_TRUE(hasTrait(host->find("lyrics.preset." + pick->id)->traits, AccessibilityTrait::selected));
    EXPECT_TRUE(hasTrait(host->find("lyrics.font." + lyrics_font::rawValue(pick->font))->traits, AccessibilityTrait::selected));
    EXPECT_EQ(host->find("lyrics.size.label")->text, LyricsTextSize::label(pick->textScale));
    EXPECT_EQ(host->find("lyrics.colours.text")->value, "#0000FF") << "the colours stay";
    // An automatic element stands beside a colour only while no colour has been picked: none for
    // text, which is blue, but one for highlight.
    EXPECT_FALSE(host->find("lyrics.colours.text.automatic"));
    EXPECT_TRUE(host->find("lyrics.colours.highlight.automatic"));
    EXPECT_FALSE(host->find("lyrics.preset.restore"));

    // Changed since: the restore row, whose button writes the preset back.
    setLook([](LyricsStyleSettings& s) { s.setLens(s.lens() > 0.5 ? 0.1 : 0.9); });
    turn();
    ASSERT_TRUE(host->find("lyrics.preset.restore"));
    EXPECT_TRUE(host->findText(pick->title + ", changed"));
    click("lyrics.preset.restore");
    turn();
    EXPECT_EQ(look.settings().lens(), pick->lens);
    EXPECT_FALSE(host->find("lyrics.preset.restore"));

    // Reset Colours: all three back to automatic, the wells on their warm fallbacks.
    ASSERT_TRUE(host->find("lyrics.colours.reset")->isEnabled);
    click("lyrics.colours.reset");
    turn();
    EXPECT_TRUE(look.settings().customColours().isEmpty());
    EXPECT_TRUE(host->find("lyrics.colours.text.automatic"));
    EXPECT_EQ(host->find("lyrics.colours.text")->value, colorWellHex(Color(0.96, 0.9, 0.78)));
    EXPECT_FALSE(host->find("lyrics.colours.reset")->isEnabled);
}

// --- Renders ---------------------------------------------------------------------------------------

TEST_F(LyricsPage, RendersLightAndDarkWithCustomiseOpen) {
    std::filesystem::create_directories(kOut);
    lock.setFlowStart(LockFlowStep::lyrics);  // "See it without locking" shows
    setLook([](LyricsStyleSettings& s) { s.setCustomColours({PaletteColor(0.1, 0.6, 0.9), std::nullopt, std::nullopt}); });
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const bool light = scheme == ColorScheme::light;
        SCOPED_TRACE(light ? "light" : "dark");
        show([this] { return LyricsSettingsSection{stage, prefs, true, [] {}, true, [this] { return screens; }}.body(); },
             {680, 2900}, scheme);
        auto header = host->findText("Customise");
        ASSERT_TRUE(header);
        host->click(header->frame.center());
        for (int i = 0; i < 3; ++i) {
            vt.advance(1);
            turn();
        }
        ASSERT_TRUE(host->find("lyrics.colours.text")) << "Customise opened";
        ASSERT_TRUE(host->find("lyrics.stage.keepOnTop"));
        // The selected style's ring, 3 points outside its picture, and the picked colour's well.
        const auto tile = host->find("lyrics.style.constellation");
        ASSERT_TRUE(tile);
        // One point in from the tile's left edge lies in the ring, since the picture begins 3
        // points in.
        const Color ring = host->colorAt({tile->frame.minX() + 1, tile->frame.minY() + 3 + 31.5});
        EXPECT_TRUE(ring.isClose(LyricsTileLook::ring, 0.08)) << ring.r << "," << ring.g << "," << ring.b;
        const auto well = host->find("lyrics.colours.text");
        const Color picked = host->colorAt(well->frame.center());
        EXPECT_TRUE(picked.isClose(Color(0.1, 0.6, 0.9), 0.08)) << picked.r << "," << picked.g << "," << picked.b;
        // Customise's last footnote (its first sentence shows) ends above the stage card's header.
        std::string brief = TranslationTexts::footnoteWhenNotTranslating;
        brief.pop_back();
        const auto footnote = host->findText(brief);
        const auto stageHeader = host->findText("LYRICS STAGE");
        ASSERT_TRUE(footnote && stageHeader);
        EXPECT_LT(footnote->frame.maxY(), stageHeader->frame.minY());
        // Every row symbol draws: across the middle of its place something stands out from the
        // tile (or the card) behind it. A name the symbols do not know leaves the place empty.
        const ImageRef page = host->render();
        ASSERT_TRUE(page);
        auto luminance = [&](double x, double y) {
            // The page is rendered at scale 2, so a position in points is doubled to find its
            // pixel: x 100 is column 200.
            const Color c = page->pixel(int(x * 2), int(y * 2));
            return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
        };
        auto inked = [&](Rect place) {
            // The corner of the place stands for the background, and the largest difference from
            // it along the middle row is the result. Steps of half a point are one pixel each, so
            // a thin stroke is not stepped over.
            const double back = luminance(place.minX() + 0.5, place.minY() + 0.5);
            double most = 0;
            for (double x = place.minX() + 1; x < place.maxX() - 1; x += 0.5)
                most = std::max(most, std::abs(luminance(x, place.midY()) - back));
            return most;
        };
        for (const char* title : {"In the island", "On the desktop, behind your windows", "See it without locking", "Opens as",
                                  "Keep the window on top"}) {
            SCOPED_TRACE(title);
            const auto text = host->findText(title);
            ASSERT_TRUE(text);
            // The 22-point tile sits 10 points before the title, in the middle of its row.
            const auto preview = host->find("lyrics.where.preview");
            // In the row with the Preview button the title does not mark the row's middle, so the
            // button's centre is used there.
            const double middle = std::string(title) == "See it without locking" && preview ? preview->frame.midY() : text->frame.midY();
            EXPECT_GT(inked({text->frame.minX() - 32, middle - 11, 22, 22}), 0.3);
        }
        const auto slider = host->find("lyrics.size.slider");
        ASSERT_TRUE(slider);
        // Each letter is sought in a strip 16 points wide, 10 points away from the slider: 16 + 10
        // = 26 to its left, and from 10 on its right.
        EXPECT_GT(inked({slider->frame.minX() - 26, slider->frame.minY(), 16, slider->frame.height()}), 0.2) << "the small A";
        EXPECT_GT(inked({slider->frame.maxX() + 10, slider->frame.minY(), 16, slider->frame.height()}), 0.2) << "the large A";
        host->writePNG(kOut + (light ? "/lyrics-page-light.png" : "/lyrics-page-dark.png"));
    }
}

// --- Preview --------------------------------------------------------------------------------------

class LyricsPreviewHost : public LyricsPage {
protected:
    void SetUp() override {
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Main", 60));
        WindowServer::install(server);
        FrameScheduler::Environment env;
        env.server = server;
        env.defaults = UserDefaults::ephemeral("lyrpage.frames");
        env.clock = vt.sharedClock();
        env.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        scheduler = FrameScheduler::make(env);
        window = server->makeWindow({100, 100, 700, 400}, {StyleMask::borderless, false, "Settings"});
        window->orderFront();
        // No settings window runs here to say which page shows, so the fixture says it before a
        // preview asks.
        SettingsPageVisibility::setShowingPage(SettingsPage::lyrics);
    }
    void TearDown() override {
        // The host goes first, by hand: it belongs to the base class, so left alone it would
        // outlive this class's window, scheduler and server.
        host.reset();
        SettingsPageVisibility::setShowingPage(std::nullopt);
        if (window) window->close();
        WindowServer::install(nullptr);
    }
    void showPreviews(int count) {
        // The trailing underscore names the program's own struct, which the fixture's name would
        // otherwise hide.
        LyricsPreviewHost_ previewHost;
        previewHost.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
        // made takes a share in each preview, so a test can go on looking at one, and must let go
        // of it to see it dropped.
        previewHost.made = [this](const std::shared_ptr<SceneHostView>& h) { made.push_back(h); };
        HeadphoneModelHost gpu;
        std::weak_ptr<Window> w = window;
        gpu.window = [w] { return w.lock(); };
        gpu.frames = [s = scheduler] { return s; };
        show([=] {
            std::vector<View> cards;
            for (int i = 0; i < count; ++i) cards.push_back(LyricsPreviewCard().id("preview." + std::to_string(i)));
            return VStack(HorizontalAlignment::leading, 20, std::move(cards))
                .environment(lyricsPreviewHostKey, previewHost)
                .environment(headphoneModelHostKey, gpu);
        });
        // The first preview of the process waits for the driver, started on a worker.
        RunLoop::main().runUntil(
            [&] {
                // Every check runs a turn, so work finished on the worker can reach the page. If
                // the limit of 30 is reached first, made stays short and the callers' size
                // assertion reports it.
                turn();
                return made.size() == std::size_t(count);
            },
            30);
    }
    void pageShows(std::optional<SettingsPage> page) {
        // The new page is set before the change is announced, so a listener that asks at once gets
        // the new answer.
        SettingsPageVisibility::setShowingPage(page);
        SettingsPageVisibility::changed(SettingsPage::lyrics);
    }
    using LyricsPreviewHost_ = tolvin::LyricsPreviewHost;

    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<FrameScheduler> scheduler;
    std::shared_ptr<Window> window;
    std::vector<std::shared_ptr<SceneHostView>> made;
};

TEST_F(LyricsPreviewHost, FramesOnlyWhileThePageShowsAndTheSameSceneAfter) {
    showPreviews(1);
    ASSERT_EQ(made.size(), 1u);
    auto h = made[0];
    ASSERT_TRUE(h->subscription()) << "subscribed while the Lyrics page shows";
    // The insets take 16 percent of the 120 points, which leaves 100.8 for the words.
    EXPECT_NEAR(h->contentRect().size.height, 120 * (1 - 0.16), 1e-9) << "the words sit inside the insets";
    // Kept to compare identity after the pause, as a new scene with the same content must not
    // pass.
    const auto scene = h->scene;

    pageShows(SettingsPage::general);
    EXPECT_FALSE(h->subscription());
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
    vt.advance(1);
    host->layout();
    pageShows(SettingsPage::lyrics);
    ASSERT_TRUE(h->subscription());
    EXPECT_EQ(h->scene, scene) << "the same scene goes on";
    EXPECT_EQ(made.size(), 1u) << "no new preview was made";
}

TEST_F(LyricsPreviewHost, TwoPreviewsHaveTheirOwnScenes) {
    showPreviews(2);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0]->scene, made[1]->scene);
    EXPECT_TRUE(made[0]->subscription() && made[1]->subscription());
    EXPECT_NE(made[0]->subscription(), made[1]->subscription());
    EXPECT_EQ(scheduler->subscriptionCount(), 2u);
    std::weak_ptr<SceneHostView> first = made[0];
    // Both holders have to let go, made and the view tree, before the weak pointer can expire;
    // another owner left over would keep the preview and its subscription alive.
    made.clear();
    host.reset();
    EXPECT_TRUE(first.expired()) << "dropped with the view";
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
}


// Each picture the preview's surface is handed shows on the page in the preview's place: looked
// at twice across a new picture, the place has changed.
TEST_F(LyricsPreviewHost, ItsPicturesReachThePage) {
    showPreviews(1);
    ASSERT_EQ(made.size(), 1u);
    const auto& layer = made[0]->surface()->layer();
    ASSERT_TRUE(layer && layer->device());
    const auto preview = host->find("lyrics.preview");
    ASSERT_TRUE(preview);
    // Pending work runs before the layout, so that a picture just handed over has reached the page
    // when the pixel is read.
    auto middle = [&] {
        vt.runPending();
        host->layout();
        return host->colorAt(preview->frame.center());
    };
    testsupport::presentColour(*layer, {1, 0, 0, 1});
    EXPECT_TRUE(middle().isClose(Color(1, 0, 0), 0.02));
    testsupport::presentColour(*layer, {0, 1, 0, 1});
    EXPECT_TRUE(middle().isClose(Color(0, 1, 0), 0.02));
    EXPECT_EQ(made[0]->pictureFrames(), 2u);
}

}  // namespace lyricssettingssection_test
