/*
 * Drives the quick switcher for the lyrics look through a headless window and a virtual clock,
 * after testing the small field it builds on. Clicks go to screen positions, the view host turns
 * them into actions, and the results are read from the switcher, the stores and the accessibility
 * tree. A click on a tile writes to the look or preset store and closes the panel. Because time
 * moves only when a test advances it, the views must be given time to settle after each change
 * before they are looked up again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/Lyrics/LookField.h"
#include "app/Lyrics/LyricsQuickSwitcher.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"

namespace lyricsquickswitcher_test {

using namespace tolvin;
using platform::Color;
using platform::HeadlessWindowServer;
using platform::Point;
using platform::Size;
using platform::Window;
namespace ui = platform::ui;

namespace {

// Counts announcements of the look store's settings (each write of a new look).
struct LookWrites {
    // The callback below captures this, and the store is held by reference, so a LookWrites must
    // stay in place and must not outlive the store it counts.
    LyricsLookStore& look;
    int count = 0;
    explicit LookWrites(LyricsLookStore& l) : look(l) { arm(); }
    // A tracking ends with the change it reports, so the callback arms the next one itself.
    // Without that, the count would stop at 1.
    void arm() {
        platform::withObservationTracking([&] { (void)look.settings(); }, [this] {
            ++count;
            arm();
        });
    }
};

struct Stores {
    std::shared_ptr<platform::UserDefaults> defaults;
    LyricsLookStore look;
    LyricsEffectsStore effects;
    LyricsPresetStore presets;
    explicit Stores(const std::string& domain)
        : defaults(platform::UserDefaults::ephemeral(domain)), look(defaults), effects(defaults), presets(defaults, look, effects) {}
    // Copies the whole settings, changes the style and sets them again, so the other values of the
    // look stay as they were.
    void setStyle(LyricsStyle s) {
        LyricsStyleSettings v = look.settings();
        v.setStyle(s);
        look.setSettings(v);
    }
};

}  // namespace

// A field shows its own new value at once, while the other fields on the same store catch up on
// the next turn. Whether it writes depends on the value in the store as well as on its own.
TEST(LookField, WritesTheStoreOnlyWhenItHoldsAnotherValueAndFollowsChangesMadeElsewhere) {
    platform::VirtualTime vt;
    Stores s("test.lookfield.1");
    s.setStyle(LyricsStyle::constellation);
    auto a = LookField<LyricsStyle>::make(LookKeys::style(), s.look);
    auto b = LookField<LyricsStyle>::make(LookKeys::style(), s.look);
    auto backdrop = LookField<LyricsBackdrop>::make(LookKeys::backdrop(), s.look);
    // Lets the fields finish their first turn before anything is counted, so the counts below come
    // from the calls to set.
    vt.runPending();
    LookWrites writes(s.look);
    int heardA = 0, heardB = 0, heardBackdrop = 0;
    auto ta = a->observable().subscribe([&] { ++heardA; });
    auto tb = b->observable().subscribe([&] { ++heardB; });
    auto tc = backdrop->observable().subscribe([&] { ++heardBackdrop; });

    a->set(LyricsStyle::constellation);
    EXPECT_EQ(heardA, 0);
    EXPECT_EQ(writes.count, 0) << "the value both hold writes nothing";

    a->set(LyricsStyle::kinetic);
    EXPECT_EQ(a->value(), LyricsStyle::kinetic) << "at once";
    EXPECT_EQ(heardA, 1);
    EXPECT_EQ(s.look.untrackedSettings().style(), LyricsStyle::kinetic);
    EXPECT_EQ(writes.count, 1);
    EXPECT_TRUE(s.defaults->object(LyricsLookStore::defaultsKey)) << "saved";
    EXPECT_EQ(b->value(), LyricsStyle::constellation) << "the other field follows on the next turn";
    // This turn carries the new style to the second field. The backdrop field sees the same store
    // change, but its own value is equal, so it stays silent.
    vt.runPending();
    EXPECT_EQ(b->value(), LyricsStyle::kinetic);
    EXPECT_EQ(heardB, 1);
    EXPECT_EQ(heardBackdrop, 0) << "a field whose own value stayed hears nothing";

    // A stale field writes the store even though it shows the value already, and vice versa.
    s.setStyle(LyricsStyle::dust);
    // No turn has run since the store moved to dust, so b still shows kinetic. A field that
    // compared the new value only with its own would skip the write here and leave the store at
    // dust, losing the user's choice.
    b->set(LyricsStyle::kinetic);
    EXPECT_EQ(s.look.untrackedSettings().style(), LyricsStyle::kinetic);
    vt.runPending();
    EXPECT_EQ(a->value(), LyricsStyle::kinetic);
}

// The field dies at the end of the block while its first turn is still queued. The weak pointer
// shows that the queued work does not keep it alive, and the style change afterwards must find no
// field to update.
TEST(LookField, AFieldReleasedBeforeItsFirstTurnEndsQuietly) {
    platform::VirtualTime vt;
    Stores s("test.lookfield.2");
    std::weak_ptr<LookField<LyricsStyle>> weak;
    {
        auto f = LookField<LyricsStyle>::make(LookKeys::style(), s.look);
        weak = f;
    }
    vt.runPending();
    EXPECT_TRUE(weak.expired());
    s.setStyle(LyricsStyle::kinetic);
    vt.runPending();
}

namespace {

// A window showing lyrics (a line button over empty space) wrapped in the switcher's host.
class SwitcherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_shared<HeadlessWindowServer>();
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in Display", 60));
        platform::WindowServer::install(server);
    }
    // The window is closed while its server is still installed, and the server is taken away after
    // that.
    void TearDown() override {
        if (window) window->close();
        window.reset();
        platform::WindowServer::install(nullptr);
        // An empty job on a serial queue runs after all jobs queued before it, so once this
        // returns, no earlier render is still using the fixture. The members can then be
        // destroyed.
        queue.sync([] {});
    }

    // Called each time the content is built, so flags changed by a test take effect at the next
    // build. Without an offer both card callbacks stay unset, which is how the panel knows to
    // leave the button out.
    LyricsSwitcherServices services() {
        LyricsSwitcherServices s{&switcher, &stores.presets, &stills};
        if (cardOffered) {
            s.canMakeCard = [this] { return cardPossible; };
            s.makeCard = [this] { ++cardsMade; };
        }
        return s;
    }

    // The size picks the layout: 480 by 170 for the compact panel with tabs, 720 by 280 for the
    // large one with both rows.
    void open(bool large, bool reduceMotion = false) {
        Size size = large ? Size{720, 280} : Size{480, 170};
        window = server->makeWindow({100, 300, size.width, size.height},
                                    {platform::StyleMask::titled | platform::StyleMask::closable, false, "Lyrics"});
        auto host = std::make_shared<ui::ViewHost>([this, large] {
            // Returns plain text with no switcher host around it, so a page without lyrics has
            // nothing that could catch a click or offer the action.
            if (!showLyrics) return ui::Text("No lyrics");
            // The stack is stretched over the whole page, so the space beside and below the line
            // belongs to the lyrics as well and a right click there must open the panel.
            ui::View lyrics = ui::VStack(ui::HorizontalAlignment::leading, 0,
                                         {ui::Button(ui::Text("line one").frame(120, 24), [this] { ++lineClicks; })
                                              .accessibilityIdentifier("line"),
                                          ui::Spacer()})
                                  .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity,
                                                   .alignment = ui::Alignment::topLeading()});
            return LyricsQuickSwitcherHost(lyrics, large, services());
        });
        // Set before the host goes into the window, so the reduced motion setting already holds
        // when the views are first shown.
        ui::Environment env;
        env.reduceMotion = reduceMotion;
        host->setEnvironment(env);
        window->setContentHost(host);
        window->makeKeyAndOrderFront();
        server->activate();
        server->displayAll();
    }
    ui::ViewHost& host() { return *window->contentHost(); }
    // View points count down from the top left, screen points count up from the bottom left. With
    // a window frame that begins at x 100 and ends at y 470, the view point (400, 120) becomes
    // (500, 350) on the screen.
    Point onScreen(Point p) { return {window->frame().minX() + p.x, window->frame().maxY() - p.y}; }
    // A missing id is recorded as a failure and gives the point (0, 0), so the test goes on
    // without reading an empty result.
    Point centre(const std::string& id) {
        auto e = host().find(id);
        EXPECT_TRUE(e) << id;
        if (!e) return {};
        return onScreen({e->frame.midX(), e->frame.midY()});
    }
    bool shows(const std::string& id) { return host().find(id).has_value(); }
    void click(const std::string& id, std::uint32_t button = platform::MouseButtons::left, std::uint32_t mods = 0) {
        server->click(centre(id), button, mods);
        settle();
    }
    // Moves the clock in steps of one sixtieth of a second, about 18 for the default, so frame by
    // frame work sees a regular tick. The default of 0.3 s is longer than the 0.16 s fade, so the
    // panel is at rest afterwards.
    void settle(double seconds = 0.3) {
        for (double t = 0; t < seconds; t += 1.0 / 60) vt.advance(1.0 / 60);
        server->displayAll();
    }
    // A failed ASSERT leaves this helper but not the test that called it, so the later
    // expectations still run and may fail as a consequence.
    void openSwitcher() {
        click("line", platform::MouseButtons::right);
        ASSERT_TRUE(switcher.isOpen());
        ASSERT_TRUE(shows("island.lyrics.switcher"));
    }

    platform::VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server;
    std::shared_ptr<Window> window;
    // The running test's name is part of the domain, so tests do not share stored looks.
    Stores stores{"test.quickswitcher." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    LyricsQuickSwitcher switcher;
    // Declared before the still cache, which takes its address, so the queue is built earlier and
    // destroyed later than the cache.
    platform::SerialQueue queue{"test.quickswitcher.stills"};
    // Answers each request with a plain filled image of the asked size, so the tiles get a picture
    // without the real lyrics being drawn.
    LyricsStillCache stills{[](const LyricsStillCache::Key& k) { return platform::Image::filled(k.width, k.height, Color(0, 0, 1)); },
                            &queue};
    bool showLyrics = true;
    bool cardOffered = false, cardPossible = false;
    int lineClicks = 0, cardsMade = 0;
};

}  // namespace

// Opening the panel must not cost the lyrics their normal clicks: the plain click counts one line
// click and opens nothing, while the right click and the control-click open the panel and leave
// the line's own action alone.
TEST_F(SwitcherWindow, OnlySecondaryClicksAndLongPressesOpenIt) {
    open(false);
    struct Case {
        const char* label;
        std::function<void()> act;
        bool opens;
        int lineClicks;
    };
    const Point line = centre("line");
    // In the compact page of 480 by 170 this point is well clear of the line button, which is 120
    // by 24 at the top left.
    const Point empty = onScreen({400, 120});
    std::vector<Case> cases{
        {"plain click on a line", [&] { server->click(line); }, false, 1},
        {"scroll and hover", [&] {
             server->movePointer(empty);
             server->scroll(0, -3);
         }, false, 0},
        {"right click on a line", [&] { server->click(line, platform::MouseButtons::right); }, true, 0},
        {"right click on empty lyrics", [&] { server->click(empty, platform::MouseButtons::right); }, true, 0},
        {"control-click on a line", [&] { server->click(line, platform::MouseButtons::left, platform::ModifierFlags::control); }, true, 0},
        {"press held half a second", [&] {
             // Held for 0.55 s, the press opens the panel; the last case lets go after 0.3 s and
             // must not. The limit therefore has to lie between the two.
             server->movePointer(empty);
             server->pressButton(platform::MouseButtons::left);
             vt.advance(0.55);
             server->releaseButton(platform::MouseButtons::left);
         }, true, 0},
        {"press that moves away", [&] {
             // The pointer moves 30 points and the press then lasts 0.6 s, longer than the one
             // that opens. What cancels it is the movement and not the time.
             server->movePointer(empty);
             server->pressButton(platform::MouseButtons::left);
             server->movePointer({empty.x - 30, empty.y});
             vt.advance(0.6);
             server->releaseButton(platform::MouseButtons::left);
         }, false, 0},
        {"press released early", [&] {
             server->movePointer(empty);
             server->pressButton(platform::MouseButtons::left);
             vt.advance(0.3);
             server->releaseButton(platform::MouseButtons::left);
         }, false, 0},
    };
    for (const auto& c : cases) {
        // Each case must begin with the panel closed and off the screen, since an open one would
        // cover the line and take the next click.
        switcher.close();
        settle();
        lineClicks = 0;
        c.act();
        settle();
        EXPECT_EQ(switcher.isOpen(), c.opens) << c.label;
        EXPECT_EQ(shows("island.lyrics.switcher"), c.opens) << c.label;
        EXPECT_EQ(lineClicks, c.lineClicks) << c.label;
        EXPECT_FALSE(server->openMenu()) << c.label << ": no contextual menu";
    }
}

// Three requests to open, from two right clicks and one direct call, give a single notification,
// because the state changes just once.
TEST_F(SwitcherWindow, OpeningTwiceNotifiesOnceAndLeavingTheScreenClosesIt) {
    open(false);
    int heard = 0;
    auto token = switcher.openState().subscribe([&] { ++heard; });
    openSwitcher();
    click("line", platform::MouseButtons::right);  // the panel covers the line now: still open
    switcher.setOpen(true);
    EXPECT_EQ(heard, 1);

    showLyrics = false;  // another page, or the island closing
    // The flag is a plain member that the views do not observe, so the host has to be told to
    // build its content again before the change can show.
    host().setNeedsLayout();
    settle();
    EXPECT_FALSE(switcher.isOpen());
    showLyrics = true;
    host().setNeedsLayout();
    settle();
    // The open state was cleared when the lyrics went away, so bringing them back must not bring
    // back a panel nobody asked for.
    EXPECT_FALSE(shows("island.lyrics.switcher")) << "the lyrics come back without the panel";
}

TEST_F(SwitcherWindow, TheNamedAccessibilityActionOpensItWhereLyricsShow) {
    open(false);
    ASSERT_TRUE(shows("island.lyrics.catcher"));
    EXPECT_EQ(host().find("island.lyrics.catcher")->actionNames, (std::vector<std::string>{"Change the lyrics look"}));
    // A name that is not offered is refused and leaves the switcher closed, so actions are matched
    // by their exact name.
    EXPECT_FALSE(host().performAccessibilityAction("island.lyrics.catcher", "Show the lyrics look"));
    EXPECT_FALSE(switcher.isOpen());
    EXPECT_TRUE(host().performAccessibilityAction("island.lyrics.catcher", "Change the lyrics look"));
    settle();
    EXPECT_TRUE(switcher.isOpen());
    EXPECT_TRUE(shows("island.lyrics.switcher"));
    EXPECT_EQ(lineClicks, 0);

    // The notice shown without lyrics offers nothing.
    switcher.close();
    showLyrics = false;
    host().setNeedsLayout();
    settle();
    // The element carrying the action is gone together with the lyrics, so the call returns false
    // and changes nothing.
    EXPECT_FALSE(host().performAccessibilityAction("island.lyrics.catcher", "Change the lyrics look"));
    EXPECT_FALSE(switcher.isOpen());
}

TEST_F(SwitcherWindow, WithoutLyricsNothingOpensIt) {
    showLyrics = false;
    open(false);
    // (240, 85) is the middle of the compact page. Both gestures open the panel where lyrics show,
    // so the missing lyrics are what makes the difference here.
    server->click(onScreen({240, 85}), platform::MouseButtons::right);
    server->click(onScreen({240, 85}), platform::MouseButtons::left, platform::ModifierFlags::control);
    settle();
    EXPECT_FALSE(switcher.isOpen());
}

TEST_F(SwitcherWindow, ThePanelFadesInOverTheCurveOrAtOnceUnderReduceMotion) {
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "full motion");
        open(false, reduce);
        // Clicks through the server directly, because the click helper would settle for 0.3 s and
        // the fade would be over before it could be seen.
        server->click(centre("line"), platform::MouseButtons::right);
        server->displayAll();
        // No time has passed since the click. With full motion the host must be asking for frames
        // to run the fade; with reduced motion the panel is already in its final state.
        EXPECT_EQ(host().isRequestingFrames(), !reduce);
        vt.advance(0.2);
        server->displayAll();
        EXPECT_FALSE(host().isRequestingFrames()) << "settled within the 0.16 s curve";
        // The switcher is shared by both passes, so it has to be closed and its window released
        // before the next pass opens another one.
        switcher.close();
        settle();
        window->close();
        window.reset();
    }
}

// The panel starts on the presets, and the styles are not in the tree until their tab is picked.
// Closing forgets the tab: after a new opening the presets show again.
TEST_F(SwitcherWindow, CompactPanelOpensOnLooksAndSwitchesToStyles) {
    open(false);
    openSwitcher();
    auto looks = host().find("island.lyrics.switcher.tab.presets");
    ASSERT_TRUE(looks);
    EXPECT_TRUE(ui::hasTrait(looks->traits, ui::AccessibilityTrait::selected));
    for (const auto& p : LyricsPreset::all()) EXPECT_TRUE(shows("island.lyrics.switcher.preset." + p.id)) << p.id;
    EXPECT_FALSE(shows("island.lyrics.switcher.more.presets")) << "all six presets fit";
    EXPECT_FALSE(shows("island.lyrics.switcher.style.constellation"));
    EXPECT_FALSE(shows("island.lyrics.switcher.card")) << "no card button until cards exist";

    click("island.lyrics.switcher.tab.styles");
    EXPECT_TRUE(switcher.isOpen());
    EXPECT_TRUE(shows("island.lyrics.switcher.style.constellation"));
    // Unlike the presets, the styles do not all fit in the compact row, so a further tile stands
    // in for the rest.
    EXPECT_TRUE(shows("island.lyrics.switcher.more.styles"));

    click("island.lyrics.switcher.close");
    EXPECT_FALSE(switcher.isOpen());
    EXPECT_FALSE(shows("island.lyrics.switcher"));
    openSwitcher();
    EXPECT_TRUE(shows("island.lyrics.switcher.preset." + LyricsPreset::all().front().id)) << "Looks again";
}

TEST_F(SwitcherWindow, StyleRowKeepsTheCurrentStyleAndItsTileWritesOnlyTheStyle) {
    stores.setStyle(LyricsStyle::kinetic);
    // Taken after the style was set to kinetic, as the base for the comparison at the end.
    LyricsStyleSettings before = stores.look.settings();
    open(false);
    openSwitcher();
    click("island.lyrics.switcher.tab.styles");
    std::vector<std::string> shown;
    // The lookup runs in the order of all styles, which need not be the order on the screen.
    // Sorting by the left edge gives the order the user sees, and that is compared with the
    // gallery's choice.
    std::vector<std::pair<double, std::string>> byX;
    for (auto s : lyrics_style::allCases())
        if (auto e = host().find("island.lyrics.switcher.style." + lyrics_style::rawValue(s)))
            byX.push_back({e->frame.minX(), lyrics_style::rawValue(s)});
    std::sort(byX.begin(), byX.end());
    for (auto& [x, id] : byX) shown.push_back(id);
    std::vector<std::string> expected;
    for (auto s : LyricsGallery::switcherStyles(LyricsStyle::kinetic, 6)) expected.push_back(lyrics_style::rawValue(s));
    EXPECT_EQ(shown, expected);
    // Stops the test here if the row is not full, because the lines below read its first and last
    // tile.
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown.back(), "kinetic");
    EXPECT_TRUE(host().findText("+6")) << "twelve styles, six shown";
    auto kinetic = host().find("island.lyrics.switcher.style.kinetic");
    ASSERT_TRUE(kinetic);

    // The current style: nothing written, still closes.
    LookWrites writes(stores.look);
    // Choosing the style already in use still counts as an answer, so the panel closes, but the
    // look store must announce no change.
    click("island.lyrics.switcher.style.kinetic");
    EXPECT_FALSE(switcher.isOpen());
    EXPECT_EQ(writes.count, 0);

    openSwitcher();
    click("island.lyrics.switcher.tab.styles");
    const std::string other = shown.front();
    click("island.lyrics.switcher.style." + other);
    EXPECT_FALSE(switcher.isOpen());
    EXPECT_EQ(lyrics_style::rawValue(stores.look.settings().style()), other);
    // The old settings with nothing but the style replaced. Comparing whole settings catches any
    // other value that the tile might have changed.
    LyricsStyleSettings expectedLook = before;
    expectedLook.setStyle(stores.look.settings().style());
    EXPECT_EQ(stores.look.settings(), expectedLook) << "backdrop and fine-tuning stay";
}

TEST_F(SwitcherWindow, PresetTilesApplyAndMarkTheCurrentPreset) {
    open(false);
    openSwitcher();
    // Takes the second preset, so a tile that applied the first one whatever was clicked would
    // fail.
    const auto& p = LyricsPreset::all()[1];
    click("island.lyrics.switcher.preset." + p.id);
    EXPECT_FALSE(switcher.isOpen());
    EXPECT_EQ(stores.presets.appliedID(), p.id);
    EXPECT_EQ(stores.look.settings().style(), p.style);

    openSwitcher();
    settle();
    auto tile = host().find("island.lyrics.switcher.preset." + p.id);
    ASSERT_TRUE(tile);
    // The label of the tile while its preset is applied unchanged, kept so that the modified label
    // can be shown to differ from it.
    const std::string plain = tile->label;

    // The look changed since: still that preset, marked modified.
    LyricsStyleSettings v = stores.look.settings();
    // Picks whichever end is further away, so the lens moves by at least 0.4 whatever the preset
    // holds: 0.5 becomes 0.9, and 0.6 becomes 0.1. The edit can therefore never equal the preset's
    // own value.
    v.setLens(v.lens() > 0.5 ? 0.1 : 0.9);
    stores.look.setSettings(v);
    settle();
    tile = host().find("island.lyrics.switcher.preset." + p.id);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->label, LyricsTileLook::accessibilityLabel(p.title, true));
    EXPECT_NE(tile->label, plain);
}

TEST_F(SwitcherWindow, MoreTilesCloseAndLeadToTheSettingsAnchor) {
    open(false);
    openSwitcher();
    click("island.lyrics.switcher.tab.styles");
    click("island.lyrics.switcher.more.styles");
    // No settings callback is set during this first pass, so the tile must cope without one and
    // still close the panel.
    EXPECT_FALSE(switcher.isOpen()) << "before settings are wired, it only closes";

    std::vector<std::string> anchors;
    // Records the anchors in the order they arrive. Comparing the whole list afterwards also shows
    // that one click asks for the settings exactly once.
    switcher.openSettings = [&](const std::string& a) { anchors.push_back(a); };
    openSwitcher();
    click("island.lyrics.switcher.tab.styles");
    click("island.lyrics.switcher.more.styles");
    EXPECT_FALSE(switcher.isOpen());
    EXPECT_EQ(anchors, (std::vector<std::string>{"lyrics.styles"}));
}

// With room for both rows the tabs are left out, so presets and styles are looked up without
// switching between them.
TEST_F(SwitcherWindow, LargePanelShowsBothRowsWithoutTabs) {
    open(true);
    openSwitcher();
    EXPECT_FALSE(shows("island.lyrics.switcher.tab.presets"));
    EXPECT_TRUE(host().findText("Lyrics look"));
    EXPECT_TRUE(host().findText("Looks"));
    EXPECT_TRUE(host().findText("Style"));
    for (const auto& p : LyricsPreset::all()) EXPECT_TRUE(shows("island.lyrics.switcher.preset." + p.id)) << p.id;
    EXPECT_FALSE(shows("island.lyrics.switcher.more.presets"));
    auto style = host().find("island.lyrics.switcher.style.constellation");
    auto presetTile = host().find("island.lyrics.switcher.preset." + LyricsPreset::all().front().id);
    ASSERT_TRUE(style && presetTile);
    EXPECT_GT(style->frame.width(), presetTile->frame.width()) << "larger style tiles";

    // An empty part of the panel takes the click; the lyrics beneath never see it.
    auto panel = host().find("island.lyrics.switcher");
    ASSERT_TRUE(panel);
    // A point 20 in from the right edge of the panel and 12 up from its bottom edge, since view y
    // grows downwards. The panel must take the click without closing and without passing it on to
    // the line.
    server->click(onScreen({panel->frame.maxX() - 20, panel->frame.maxY() - 12}));
    settle();
    EXPECT_TRUE(switcher.isOpen());
    EXPECT_EQ(lineClicks, 0);
}

// Offering a card and being able to make one are separate: the first decides whether the button is
// there, the second whether it is enabled.
TEST_F(SwitcherWindow, CardButtonShowsOnlyWhenOfferedAndIsDisabledWhileNoCardCanBeMade) {
    cardOffered = true;
    open(true);
    openSwitcher();
    auto card = host().find("island.lyrics.switcher.card");
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->isEnabled);
    // A click on the disabled button must do neither of its two jobs: no card is made and the
    // panel stays open.
    click("island.lyrics.switcher.card");
    EXPECT_EQ(cardsMade, 0);
    EXPECT_TRUE(switcher.isOpen());

    cardPossible = true;
    // The answer about making a card is asked for while the views are built, so the button is
    // enabled after a new layout and not when the flag changes.
    host().setNeedsLayout();
    settle();
    click("island.lyrics.switcher.card");
    EXPECT_EQ(cardsMade, 1);
    EXPECT_FALSE(switcher.isOpen());
}

}  // namespace lyricsquickswitcher_test
