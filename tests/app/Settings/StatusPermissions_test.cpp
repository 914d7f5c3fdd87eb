// The Now Playing page's overviews and the General page's permissions card: what "What's on" lists
// and where each row leads, the shortcut tiles' values, the try-it tiles' states, the permission
// rows across hearing and calendar access, and renders of each in both schemes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/SettingsKit/DefaultsSwitches.h"
#include "app/Settings/PermissionsSection.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/ShortcutGrid.h"
#include "app/Settings/StatusSection.h"
#include "app/SettingsKit/FeatureCards.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"

namespace statuspermissions_test {

using namespace tolvin;
using namespace platform;
using namespace platform::ui;

// Pictures go under the build folder. The path is only put together here, so a test that writes to
// it has to create the folder first, as the render test does.
const std::string renders = std::string(VANTOR_BINARY_DIR) + "/renders/settings";

// The page is set before any view is built, so the first layout already sees it. Tests compare
// nav->page() with this starting page to tell whether a click led anywhere.
std::shared_ptr<SettingsNavigator> navigator(SettingsPage page) {
    auto nav = SettingsNavigator::make(SettingsSearchIndex::standard(), UserDefaults::ephemeral("status.test.nav"));
    nav->setPage(page);
    return nav;
}

// A settings-like backdrop around one section, in one scheme.
std::unique_ptr<ViewHost> host(std::function<View()> content, const std::shared_ptr<SettingsNavigator>& nav,
                               ColorScheme scheme = ColorScheme::light, Size size = {520, 900}) {
    // The builder keeps its own copies of content, nav and scheme, but whatever content captures
    // by reference must outlive the host. nav may be null: the environment then holds no
    // navigator, which is how the tests check that rows and tiles cope without one.
    auto h = std::make_unique<ViewHost>(
        [content, nav, scheme] {
            return settingsControls(content()
                                        .padding(20)
                                        .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::top()})
                                        .background(scheme == ColorScheme::dark ? Color(0.11, 0.11, 0.12) : Color(0.93, 0.93, 0.94)))
                .environment(settingsNavigatorKey, nav);
        },
        size, 2.0);
    // The scheme is needed twice: in the environment, for views that pick their own colours, and
    // in the backdrop above. Layout runs before the host is returned, so callers can use find and
    // click straight away.
    Environment env;
    env.colorScheme = scheme;
    h->setEnvironment(env);
    h->layout();
    return h;
}

// Compares the whole label, not a part of it. It serves for marks such as the attention dot, which
// the tests look up by accessibility label and not by drawn text.
bool hasLabel(ViewHost& h, const std::string& label) {
    for (const auto& e : h.elements())
        if (e.label == label) return true;
    return false;
}

// The facts in these tests are plain structs that tell nobody when they change. Marking the layout
// as stale first makes the content closure read them again.
void refresh(ViewHost& h) {
    h.setNeedsLayout();
    h.layout();
}

// Joins each title to its state, so one comparison covers which rows exist, their order and
// whether each is on.
std::vector<std::string> titles(const std::vector<StatusEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.title + (r.on ? " On" : " Off"));
    return out;
}

// Gives every service a value, so no row is left out. A false here means a row that reads Off,
// which is different from a value never set: that drops the row, as the bare facts in the first
// test show.
StatusFacts everything() {
    StatusFacts f;
    f.showsLyrics = f.lockAvailable = f.wordsWhenLocked = f.lyricsOnDesktop = f.everyDisplay = f.openAtLogin = true;
    f.translation = false;
    f.glow = false;
    f.desktopScenes = true;
    f.scenes = false;
    f.equalizer = true;
    f.calendar = false;
    f.weather = true;
    f.diary = false;
    f.browser = true;
    return f;
}

TEST(StatusRows, EveryAreaInOrderAndWhatAMissingServiceLeavesOut) {
    // The full list has fourteen rows, and its order matters to the checks by index further down.
    EXPECT_EQ(titles(statusRows(everything())),
              (std::vector<std::string>{"Island On", "Words when your computer locks On", "Lyrics on the desktop On",
                                        "Lyrics translation Off", "Island on every display On", "Diduv Off", "Desktop scenes On",
                                        "Scenes Off", "Equalizer On", "Calendar Off", "Weather On", "Listening Log Off",
                                        "Browser video On", "Open at login On"}));
    // This computer's lock screen cannot show the player: its row goes, the other lyrics rows stay.
    auto noLock = everything();
    // Only this one fact changes, so fourteen rows become thirteen and the row after the missing
    // one moves up to index 1.
    noLock.lockAvailable = false;
    const auto rows = statusRows(noLock);
    EXPECT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[1].title, "Lyrics on the desktop");
    // Lyrics absent from this copy: none of the three lyrics rows; nothing but the fixed rows without services.
    StatusFacts bare;
    // The lock screen is set as available here so that the lock row can only be missing because
    // the lyrics are.
    bare.lockAvailable = true;
    EXPECT_EQ(titles(statusRows(bare)), (std::vector<std::string>{"Island On", "Island on every display Off", "Open at login Off"}));

    // Where each row leads.
    const struct {
        // An empty anchor means the row opens the page without asking for a place on it.
        std::string title;
        SettingsPage page;
        std::optional<std::string> anchor;
    } places[] = {{"Island", SettingsPage::island, std::nullopt},
                  {"Words when your computer locks", SettingsPage::lyrics, "lyrics.where"},
                  {"Lyrics translation", SettingsPage::lyrics, "lyrics.translation"},
                  {"Island on every display", SettingsPage::island, "island.displays"},
                  {"Diduv", SettingsPage::glow, "glow.beat"},
                  {"Scenes", SettingsPage::desktop, "desktop.wallpapers"},
                  {"Equalizer", SettingsPage::nowPlaying, "now.equalizer"},
                  {"Listening Log", SettingsPage::nowPlaying, "now.diary"},
                  {"Browser video", SettingsPage::island, "island.browser"},
                  {"Open at login", SettingsPage::general, "general.login"}};
    const auto all = statusRows(everything());
    for (const auto& p : places) {
        SCOPED_TRACE(p.title);
        auto it = std::find_if(all.begin(), all.end(), [&](const StatusEntry& r) { return r.title == p.title; });
        // Stops the test before the iterator is used if a title is gone, since reading through the
        // end iterator would be undefined.
        ASSERT_NE(it, all.end());
        EXPECT_EQ(it->page, p.page);
        EXPECT_EQ(it->anchor, p.anchor);
        // Every anchor is one the search index knows, so the jump lands.
        if (p.anchor) {
            const auto& entries = SettingsSearchIndex::standard().entries();
            EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const SettingsSearchEntry& e) { return e.anchor == *p.anchor; }))
                << *p.anchor;
        }
    }
    // Index 5 is Diduv because Island, the three lyrics rows and the every-display row come before
    // it. The spoken form has a comma and a lower-case state, unlike the strings that titles()
    // builds.
    EXPECT_EQ(all[5].spoken(), "Diduv, off");
}

TEST(StatusRows, EveryDisplayNeedsTheSwitchAndAChoiceThatUsesIt) {
    const struct {
        // With the switch on, every and picked count as every display, while main and notched do
        // not. With it off the answer is false even for every, so the choice alone is never
        // enough.
        bool on;
        DisplayChoice choice;
        bool every;
    } cases[] = {{true, DisplayChoice::every, true},   {true, DisplayChoice::picked, true}, {true, DisplayChoice::main, false},
                 {true, DisplayChoice::notched, false}, {false, DisplayChoice::every, false}, {false, DisplayChoice::picked, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.choice)) + (c.on ? " on" : " off"));
        EXPECT_EQ(everyDisplayOn(c.on, c.choice), c.every);
    }
}

TEST(ShortcutValues, EachTileReadsItsAreaInAWordOrTwo) {
    using namespace ShortcutValues;
    const struct {
        // The order of the questions matters. Missing lyrics or an unavailable lock screen wins
        // over the switch, and the switch wins over the words setting: with both available, on
        // false and words true, the tile reads "Off".
        bool lyrics, available, on, words;
        const char* value;
    } locks[] = {
        {false, true, true, true, "Not in this copy"},  {true, false, true, true, "Not in this copy"},
        {true, true, false, true, "Off"},               {true, true, true, true, "Words when locked"},
        {true, true, true, false, "On"},
    };
    for (const auto& l : locks) {
        SCOPED_TRACE(l.value);
        EXPECT_EQ(lock(l.lyrics, l.available, l.on, l.words), l.value);
    }
    // No value means the feature is absent, while a value with its switch off reads "Off" whatever
    // its mode: Glow{false, beat} does not mention the beat.
    EXPECT_EQ(glow(std::nullopt), "Not in this copy");
    EXPECT_EQ(glow(Glow{false, GlowMode::beat}), "Off");
    EXPECT_EQ(glow(Glow{true, GlowMode::beat}), "On the beat");
    EXPECT_EQ(glow(Glow{true, GlowMode::calm}), "Calm");
    // Unlike the glow, an island without a look is not reported as absent: it falls back to "On".
    EXPECT_EQ(island(std::nullopt), "On");
    EXPECT_EQ(island(IslandLook::liquid), "Liquid Glass");
    EXPECT_EQ(island(IslandLook::frosted), "Frosted");

    const struct {
        // The value is a list joined by commas in a fixed order: lyrics, then the scene style,
        // then "Scenes". "Lyrics" needs both flags. With no part left, the tile reads "Off". The
        // style's shown name is not its enum name: turntable reads "Vinyl" and aura reads "Halo".
        bool lyrics, desktopLyrics;
        std::optional<Desktop> desktop;
        const char* value;
    } desktops[] = {
        {true, false, std::nullopt, "Off"},
        {true, true, std::nullopt, "Lyrics"},
        {false, true, std::nullopt, "Off"},  // lyrics absent: never "Lyrics"
        {true, true, Desktop{DesktopSceneStyle::turntable, true}, "Lyrics, Vinyl, Scenes"},
        {true, false, Desktop{std::nullopt, true}, "Scenes"},
        {true, true, Desktop{std::nullopt, true}, "Lyrics, Scenes"},
        {true, false, Desktop{DesktopSceneStyle::aura, false}, "Halo"},
        {true, false, Desktop{}, "Off"},
    };
    for (const auto& d : desktops) {
        SCOPED_TRACE(d.value);
        EXPECT_EQ(desktop(d.lyrics, d.desktopLyrics, d.desktop), d.value);
    }
}

TEST(StatusSection, RowsSayOnOrOffAndOpenTheirPlace) {
    // Declared first, so it is destroyed last and outlives the navigator and the hosts.
    VirtualTime vt;
    auto nav = navigator(SettingsPage::nowPlaying);
    auto facts = everything();
    // The list is given a closure and not a copy of the facts, so it can read them anew. The facts
    // are declared before the host because the host refers to them until it is destroyed.
    auto h = host([&facts] { return StatusList([&facts] { return facts; }); }, nav);
    // A row's identifier is its title after "now.status.", spaces included, so renaming a row
    // changes the identifier as well.
    auto diduv = h->find("now.status.Diduv");
    ASSERT_TRUE(diduv);
    EXPECT_EQ(diduv->label, "Diduv, off");
    EXPECT_EQ(diduv->hint, "Opens its settings");
    h->click(diduv->frame.center());
    EXPECT_EQ(nav->page(), SettingsPage::glow);
    // One click sets two things: the page, and the anchor to scroll to once that page is shown.
    EXPECT_EQ(nav->pendingScroll.get(), std::optional<std::string>("glow.beat"));

    auto island = h->find("now.status.Island");
    ASSERT_TRUE(island);
    h->click(island->frame.center());
    EXPECT_EQ(nav->page(), SettingsPage::island);

    // Without a navigator a click does nothing.
    auto lone = host([&facts] { return StatusList([&facts] { return facts; }); }, nullptr);
    auto row = lone->find("now.status.Open at login");
    ASSERT_TRUE(row);
    // There is nothing to compare after this click: the test passes if it returns without a crash.
    lone->click(row->frame.center());
    // Moves the virtual clock on while both hosts still exist, so that work a click may have put
    // off gets its turn before they are destroyed.
    vt.advance(2);
}

TEST(ShortcutGrid, TilesOpenTheirPagesAndReadTheirValues) {
    VirtualTime vt;
    auto nav = navigator(SettingsPage::nowPlaying);
    // No glow and no island looks in this copy; the lock screen cannot show the player here.
    ShortcutGrid grid{nullptr, nullptr, true, false};
    auto h = host([grid] { return grid.body(); }, nav);
    const struct {
        // The label is the tile's name, a comma and the value. Even a tile that reads "Not in this
        // copy" can be clicked and opens its page.
        const char* id;
        const char* label;
        SettingsPage page;
    } tiles[] = {{"now.shortcuts.lock-screen", "Lock Screen, Not in this copy", SettingsPage::lockScreen},
                 {"now.shortcuts.glow", "Diduv, Not in this copy", SettingsPage::glow},
                 {"now.shortcuts.island", "Island, On", SettingsPage::island}};
    for (const auto& t : tiles) {
        SCOPED_TRACE(t.id);
        auto tile = h->find(t.id);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->label, t.label);
        EXPECT_EQ(tile->hint, "Opens its page");
        h->click(tile->frame.center());
        // Each tile leads to a page other than the one the loop has just reached, from Now Playing
        // to Lock Screen, Glow and then Island, so a click that did nothing would fail here.
        EXPECT_EQ(nav->page(), t.page);
    }
    auto desktop = h->find("now.shortcuts.desktop");
    ASSERT_TRUE(desktop);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and accepts any value after it.
    EXPECT_EQ(desktop->label.rfind("Desktop, ", 0), 0u);
    // Without a navigator the tiles do nothing.
    auto lone = host([grid] { return grid.body(); }, nullptr);
    auto tile = lone->find("now.shortcuts.glow");
    ASSERT_TRUE(tile);
    lone->click(tile->frame.center());
}

TEST(TrySection, TilesWithoutTheirActionAreDisabledAtHalfOpacity) {
    VirtualTime vt;
    // The actions below hold these counters by reference, so even copies of the actions inside a
    // section count here.
    int island = 0, lock = 0, stage = 0, diary = 0;
    SettingsActions actions;
    actions.openIsland = [&] { ++island; };
    actions.previewLockScreen = [&] { ++lock; };
    actions.toggleLyricsStage = [&] { ++stage; };
    actions.openDiary = [&] { ++diary; };
    for (bool shows : {true, false}) {
        SCOPED_TRACE(shows ? "lock and stage shown" : "withheld");
        // Without this reset the second pass would find the island count at 2 and not 1.
        island = lock = stage = diary = 0;
        TrySection section{shows, shows, nullptr, actions};
        auto h = host([section] { return section.body(); }, nullptr);
        EXPECT_TRUE(h->findText("Each one shows a feature right away and changes no setting."));
        EXPECT_TRUE(h->findText("Ctrl+Alt+Super+L"));
        // No diary in this copy: the Listening Log tile says where to turn it on.
        EXPECT_TRUE(h->findText("Turn it on under Tools"));
        for (const char* id : {"now.try.island", "now.try.lock", "now.try.stage", "now.try.diary"}) {
            auto tile = h->find(id);
            ASSERT_TRUE(tile) << id;
            // All four tiles are clicked, disabled ones too. The counts afterwards show which
            // clicks got through.
            h->click(tile->frame.center());
        }
        EXPECT_EQ(island, 1);
        EXPECT_EQ(lock, shows ? 1 : 0);
        EXPECT_EQ(stage, shows ? 1 : 0);
        // The diary action is set in both passes, yet it never runs: without a diary object the
        // tile stays disabled.
        EXPECT_EQ(diary, 0);
        // These lookups are used unchecked because the loop above has already stopped the test if
        // an identifier was missing.
        EXPECT_EQ(h->find("now.try.lock")->isEnabled, shows);
        EXPECT_FALSE(h->find("now.try.diary")->isEnabled);
    }
    // The page router hands an empty set when the app gives none: every tile is disabled.
    TrySection empty{true, true, nullptr, {}};
    auto h = host([empty] { return empty.body(); }, nullptr);
    // Both flags are true here, and the island tile worked in both passes above, so the missing
    // action alone disables it.
    EXPECT_FALSE(h->find("now.try.island")->isEnabled);
}

// Facts and counters behind the permissions card.
struct Permissions {
    // The card reads this through a closure that holds the struct's address. Change it in place,
    // refresh the host, and keep the struct unmoved and alive for as long as the host.
    PermissionRows::Facts facts;
    int turnOffGlow = 0, allowGlow = 0, turnOffEqualizer = 0, turnOffCalendar = 0, allowCalendar = 0;
    std::vector<PlayerApp> players;
    View card() {
        // Each action only counts. None changes the facts, so a button stays in place after it is
        // pressed and a test must set the next state itself.
        PermissionActions a;
        a.turnOffGlow = [this] { ++turnOffGlow; };
        a.allowGlow = [this] { ++allowGlow; };
        a.turnOffEqualizer = [this] { ++turnOffEqualizer; };
        a.turnOffCalendar = [this] { ++turnOffCalendar; };
        a.allowCalendar = [this] { ++allowCalendar; };
        // A plain row takes the place of the real player row. It carries the purpose text and an
        // identifier with the player's name, so the tests can see which players the card asks for
        // and why.
        return PermissionsCard([this] { return facts; }, a, [this](PlayerApp app, const std::string& purpose) {
            players.push_back(app);
            return SettingsRow(std::string(displayName(app)), purpose, std::nullopt, View())
                .accessibilityIdentifier("player." + std::string(displayName(app)));
        });
    }
};

// A failed ASSERT leaves only this helper, not the calling test, so the caller's later checks
// still run. The refresh afterwards lets them see what the click changed.
void press(ViewHost& h, const std::string& id) {
    auto e = h.find(id);
    ASSERT_TRUE(e) << id;
    h.click(e->frame.center());
    refresh(h);
}

TEST(PermissionsCard, HeaderRowsAndButtonsAcrossHearingAndAccess) {
    VirtualTime vt;
    auto nav = navigator(SettingsPage::general);
    Permissions p;
    auto h = host([&p] { return p.card(); }, nav);
    // Nothing waiting: the header without the dot; "Review" lists only the players, Spotify and Music.
    EXPECT_TRUE(h->findText("What Vantor may use"));
    EXPECT_FALSE(hasLabel(*h, "Needs attention"));
    EXPECT_TRUE(h->findText("Review"));
    EXPECT_FALSE(h->find("player.Spotify")) << "closed when made";
    press(*h, "general.permissions.review");
    EXPECT_TRUE(h->findText("Hide"));
    ASSERT_TRUE(h->find("player.Spotify"));
    EXPECT_TRUE(h->findText("To show and control what Spotify plays"));
    EXPECT_TRUE(h->find("player.Music"));
    EXPECT_FALSE(h->find("player.Browser")) << "the browser is never asked";
    // The rows are open at this point, so the glow's is missing because its facts say it is not
    // present, not because the card is folded.
    EXPECT_FALSE(h->find("general.permissions.glow"));

    // The glow on the beat, never asked: its own "Allow…", no red prefix.
    p.facts.glowPresent = p.facts.glowNeedsAudio = p.facts.glowNotAsked = true;
    // The card was opened before this, and the checks below find the glow's row without another
    // press: a refresh brings in new facts and keeps the card open.
    refresh(*h);
    EXPECT_TRUE(h->findText("A feature is waiting for one"));
    EXPECT_TRUE(hasLabel(*h, "Needs attention"));
    EXPECT_TRUE(h->findText("For Diduv to follow the beat. Nothing is recorded."));
    press(*h, "general.permissions.glow.allow");
    EXPECT_EQ(p.allowGlow, 1);
    ASSERT_TRUE(h->findText("Turn Off Diduv"));
    h->click(h->findText("Turn Off Diduv")->frame.center());
    EXPECT_EQ(p.turnOffGlow, 1);

    // It could not hear: the red prefix, and no button to a settings pane.
    p.facts.glowNotAsked = false;
    // The glow reaches "Nothing heard." by still needing audio after it has been asked, whereas
    // the equalizer has a flag of its own for that.
    p.facts.equalizerCannotHear = true;
    // The calendar is present and switched on while its access keeps the default, which the card
    // treats as not asked yet.
    p.facts.calendarPresent = p.facts.calendarEnabled = true;
    refresh(*h);
    EXPECT_TRUE(h->findText("Nothing heard. For Diduv to follow the beat. Nothing is recorded."));
    EXPECT_FALSE(h->find("general.permissions.glow.allow"));
    EXPECT_TRUE(h->findText("Nothing heard. For the Equalizer to shape your music. Nothing is recorded."));
    EXPECT_FALSE(h->findText("Open Settings"));
    EXPECT_FALSE(h->findText("Not allowed. For Diduv to follow the beat. Nothing is recorded."));
    // The calendar not asked yet: "Allow…" asks.
    EXPECT_TRUE(h->findText("To show today's events in the island."));
    press(*h, "general.permissions.calendar.allow");
    EXPECT_EQ(p.allowCalendar, 1);
    h->click(h->findText("Turn Off Equalizer")->frame.center());
    // No refresh is needed between these two clicks, because the counting actions leave the facts,
    // and so the rows, as they were.
    h->click(h->findText("Turn Off Calendar")->frame.center());
    EXPECT_EQ(p.turnOffEqualizer, 1);
    EXPECT_EQ(p.turnOffCalendar, 1);

    // "Hide" folds the rows again.
    press(*h, "general.permissions.review");
    EXPECT_FALSE(h->find("general.permissions.glow"));
    // The header still reports the waiting feature when folded: closing the card hides the rows
    // but settles nothing.
    EXPECT_TRUE(h->findText("A feature is waiting for one"));
}

TEST(PermissionsCard, AJumpToItsAnchorOpensIt) {
    for (bool onGeneral : {true, false}) {
        SCOPED_TRACE(onGeneral ? "on General" : "another page");
        VirtualTime vt;
        auto nav = navigator(onGeneral ? SettingsPage::general : SettingsPage::island);
        Permissions p;
        auto h = host([&p] { return p.card(); }, nav);
        ASSERT_FALSE(h->find("player.Spotify"));
        // The request is set directly, without changing the page, so the two passes differ only in
        // the page the navigator is on. The card must already be laid out and closed, so that
        // opening it can only come from the jump.
        nav->pendingScroll.set(std::string("general.permissions"));
        refresh(*h);
        // The first refresh lets the card meet the request, this runs whatever it put off, and the
        // second refresh lays out the rows that may have opened.
        vt.runPending();
        refresh(*h);
        // On another page the same anchor must leave the card closed, so the expected result is
        // simply the pass's own flag.
        EXPECT_EQ(h->find("player.Spotify").has_value(), onGeneral);
    }
}

TEST(SettingsRenders, StatusShortcutsTryAndPermissionsLightAndDark) {
    VirtualTime vt;
    // Creates missing parent folders as well, and an existing folder is no error, so repeated runs
    // work.
    std::filesystem::create_directories(renders);
    auto facts = everything();
    facts.lockAvailable = false;
    SettingsActions actions;
    actions.openIsland = [] {};
    // Only some actions are given, so the picture shows enabled and disabled tiles side by side.
    actions.previewLockScreen = [] {};
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        const std::string suffix = scheme == ColorScheme::dark ? "-dark.png" : "-light.png";
        ShortcutGrid grid{nullptr, nullptr, true, false};
        TrySection tries{true, false, nullptr, actions};
        // The grid and the tiles are copied into the closure because they end with this pass. The
        // facts live outside the loop and can be held by reference.
        auto dashboard = host(
            [&facts, grid, tries] {
                return VStack(HorizontalAlignment::leading, 20,
                              {grid.body(), StatusList([&facts] { return facts; }), tries.body()});
            },
            nullptr, scheme, {520, 920});
        // Each scheme writes two files, such as now-status-light.png, so a full run leaves four
        // pictures.
        EXPECT_TRUE(dashboard->writePNG(renders + "/now-status" + suffix));

        Permissions p;
        // glowNotAsked stays false while audio is needed, which gives the red prefix looked for
        // below.
        p.facts.glowPresent = p.facts.glowNeedsAudio = true;
        p.facts.calendarPresent = p.facts.calendarEnabled = true;
        auto card = host([&p] { return p.card(); }, nullptr, scheme, {520, 330});
        // The card starts folded, so without this press neither the picture nor the text search
        // would include the rows.
        press(*card, "general.permissions.review");
        EXPECT_TRUE(card->writePNG(renders + "/general-permissions" + suffix));
        // The purpose with the prefix is drawn in the kit's red.
        auto text = card->findText("Nothing heard. For Diduv to follow the beat. Nothing is recorded.");
        ASSERT_TRUE(text);
        const auto image = card->render();
        ASSERT_TRUE(image);
        bool red = false;
        // Frames are in points and the host draws at scale 2, so coordinates are doubled: a text
        // starting at 30 starts at pixel 60. Change the factor along with the scale in host().
        // Both loops stop at the first red pixel.
        for (int x = int(text->frame.minX() * 2); x < int(text->frame.maxX() * 2) && !red; ++x)
            for (int y = int(text->frame.minY() * 2); y < int(text->frame.maxY() * 2) && !red; ++y) {
                const Color c = image->pixel(x, y);
                // Red must lead both other channels by more than 0.3. Grey text has equal channels
                // and gives 0, and the dark backdrop's 0.11, 0.11, 0.12 gives 0 and about -0.01,
                // so neither can pass for red. One pixel is enough, as the soft edges of letters
                // are paler.
                red = c.r - c.g > 0.3 && c.r - c.b > 0.3;
            }
        EXPECT_TRUE(red);
    }
}

}  // namespace statuspermissions_test
