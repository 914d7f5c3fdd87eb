/*
 * Describes the status menu as data: a StatusMenuState goes into StatusMenuPlan::build(), which
 * returns the items in order with their titles, checks, keys and actions. The table test flattens
 * the items with titles(), where a separator reads as "-", and compares the whole list, so order
 * and separators count too. The later tests look up single items with find() to examine what a
 * title list cannot show, then cover the optional sections.
 */
#include <gtest/gtest.h>

#include "core/App/StatusMenuPlan.h"

namespace statusmenuplan_test {

using namespace tolvin;
using Kind = StatusMenuAction::Kind;

namespace {

// The defaults give the "Song — Band" status line that the expected titles repeat.
PlaybackSnapshot snapshot(PlayerApp app, PlaybackState state, std::string title = "Song", std::string artist = "Band") {
    PlaybackSnapshot s;
    s.app = app;
    s.state = state;
    s.track = Track{"t1", std::move(title), std::move(artist), "", 200, std::nullopt};
    return s;
}

// Searches the top level only and returns a pointer into items, so the vector must outlive it.
// Calls on a temporary build() result may therefore only test for null.
const StatusMenuItem* find(const std::vector<StatusMenuItem>& items, const std::string& title) {
    for (const auto& i : items)
        if (!i.isSeparator && i.title == title) return &i;
    return nullptr;
}

// Until the updater exists its entry stays out.
const std::vector<std::string> tail = {"-", "Settings…", "About Vantor", "-", "Quit Vantor"};

// Appends the fixed end of the menu, so each case spells out only the part that depends on its
// state. The tail begins with a separator, so head must not end with one.
std::vector<std::string> with(std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

TEST(StatusMenuPlan, PlayingPausedAndNothing) {
    std::vector<StatusMenuState::Page> pages{{IslandPage::nowPlaying, "Now Playing", "music.note"},
                                             {IslandPage::calendar, "Calendar", "calendar"}};
    struct Case {
        const char* name;
        StatusMenuState state;
        std::vector<std::string> titles;
    };
    // Switches menuBarExtras on for each case and leaves islandPages unset without an island,
    // which differs from an empty page list.
    auto state = [&](std::optional<PlaybackSnapshot> current, bool extrasFeature, bool island) {
        StatusMenuState s;
        s.current = std::move(current);
        s.menuBarExtras = true;
        s.playerExtras = extrasFeature;
        if (island) s.islandPages = pages;
        return s;
    };
    // Starts from a state with a playing track, extras and island pages, so the missing controls
    // and island entry can come only from the switch turned off below.
    StatusMenuState off = state(snapshot(PlayerApp::spotify, PlaybackState::playing), true, true);
    off.menuBarExtras = false;
    StatusMenuState big = state(std::nullopt, true, true);
    big.bigIsland = true;
    const Case cases[] = {
        {"nothing playing, island entries still there", state(std::nullopt, true, true),
         with({"Nothing playing", "-", "Open Island On"})},
        {"nothing playing, no island yet", state(std::nullopt, true, false), with({"Nothing playing"})},
        {"paused Spotify", state(snapshot(PlayerApp::spotify, PlaybackState::paused), true, false),
         with({"Paused: Song — Band", "-", "Play", "Next Track", "Previous Track", "Shuffle", "Repeat"})},
        {"playing Music without the extras feature", state(snapshot(PlayerApp::music, PlaybackState::playing), false, true),
         with({"Playing: Song — Band", "-", "Pause", "Next Track", "Previous Track", "-", "Open Island On"})},
        {"playing Music with extras", state(snapshot(PlayerApp::music, PlaybackState::playing), true, false),
         with({"Playing: Song — Band", "-", "Pause", "Next Track", "Previous Track", "Shuffle", "Repeat",
               "Add to Favourites"})},
        {"Music through players that keep no favourites: no like entry",
         [&] {
             auto s = state(snapshot(PlayerApp::music, PlaybackState::playing), true, false);
             // Only the last argument, the one for favourites, is false: Shuffle and Repeat stay
             // and the favourites entry goes, even though the player is Music.
             s.capabilities = PlayerCapabilities(true, {RepeatMode::off, RepeatMode::all, RepeatMode::one}, false);
             return s;
         }(),
         with({"Playing: Song — Band", "-", "Pause", "Next Track", "Previous Track", "Shuffle", "Repeat"})},
        {"a browser tab: no extras it cannot do", state(snapshot(PlayerApp::browser, PlaybackState::playing), true, false),
         with({"Playing: Song — Band", "-", "Pause", "Next Track", "Previous Track"})},
        {"stopped without a track reads as nothing",
         [&] {
             auto s = state(std::nullopt, true, false);
             // Only the app is filled in. A snapshot that is present but has no track must read
             // like no snapshot at all, without playback controls.
             PlaybackSnapshot stopped;
             stopped.app = PlayerApp::spotify;
             s.current = stopped;
             return s;
         }(),
         with({"Nothing playing"})},
        {"menu-bar extras off", off, with({"Playing: Song — Band"})},
        {"big island", big, with({"Nothing playing", "-", "Open Big Island", "Open Island On"})},
    };
    for (const auto& c : cases) {
        auto items = StatusMenuPlan::build(c.state);
        EXPECT_EQ(StatusMenuPlan::titles(items), c.titles) << c.name;
        // Has to stop the test, because front() on an empty vector is undefined.
        ASSERT_FALSE(items.empty());
        // The first item is the status line, which is text and cannot be chosen. Everything after
        // it is enabled, separators included.
        EXPECT_FALSE(items.front().enabled) << c.name;
        for (std::size_t i = 1; i < items.size(); ++i) EXPECT_TRUE(items[i].enabled) << c.name;
    }
}

TEST(StatusMenuPlan, ActionsChecksAndKeys) {
    StatusMenuState s;
    s.current = snapshot(PlayerApp::music, PlaybackState::playing);
    s.menuBarExtras = true;
    s.playerExtras = true;
    // Shuffle on, repeat one and liked: each value is one that a default state would not show, so
    // the checks below prove that it was read.
    s.extras = PlayerExtras{true, RepeatMode::one, true};
    s.islandPages = std::vector<StatusMenuState::Page>{{IslandPage::shelf, "Shelf", "tray"}};
    s.updater = true;
    auto items = StatusMenuPlan::build(s);

    // Play and pause share one toggle command, so only the title depends on the playback state.
    EXPECT_EQ(find(items, "Pause")->action, (StatusMenuAction{Kind::send, PlayerCommand::playPause(), {}}));
    const auto* shuffle = find(items, "Shuffle");
    EXPECT_TRUE(shuffle->checked);
    // The command carries the opposite of the current state: shuffle is on, so choosing the
    // checked entry sends false. Its kind also differs from the plain send used for Pause.
    EXPECT_EQ(shuffle->action, (StatusMenuAction{Kind::sendIfExtras, PlayerCommand::setShuffle(false), {}}));
    const auto* repeat = find(items, "Repeat");
    ASSERT_EQ(repeat->submenu.size(), 3u);
    EXPECT_EQ(StatusMenuPlan::titles(repeat->submenu), (std::vector<std::string>{"Off", "All", "One Song"}));
    // The checked entry follows extras.repeat: with RepeatMode::one that is index 2, "One Song",
    // and "Off" must lose its check.
    EXPECT_FALSE(repeat->submenu[0].checked);
    EXPECT_TRUE(repeat->submenu[2].checked);
    // Entry 1 sets its own mode, whatever the current one is; nothing here steps through the
    // modes.
    EXPECT_EQ(repeat->submenu[1].action.command, PlayerCommand::setRepeat(RepeatMode::all));
    const auto* like = find(items, "Remove from Favourites");
    ASSERT_TRUE(like);
    // The track is liked, so the title offers removal and the command sends false. An unliked
    // track shows "Add to Favourites", as in the table above.
    EXPECT_EQ(like->action, (StatusMenuAction{Kind::sendExtra, PlayerCommand::setLiked(false), {}}));
    const auto* openOn = find(items, "Open Island On");
    ASSERT_EQ(openOn->submenu.size(), 1u);
    // The submenu entry carries the page to open in its action, and the symbol comes unchanged
    // from the state's page list.
    EXPECT_EQ(openOn->submenu[0].action.page, IslandPage::shelf);
    EXPECT_EQ(openOn->submenu[0].symbol, "tray");

    EXPECT_EQ(find(items, "Settings…")->keyEquivalent, ",");
    EXPECT_EQ(find(items, "Quit Vantor")->keyEquivalent, "q");
    EXPECT_EQ(find(items, "Quit Vantor")->action.kind, Kind::quit);
    EXPECT_EQ(find(items, "Check for Updates…")->action.kind, Kind::checkForUpdates);
}

TEST(StatusMenuPlan, UpdaterEntryOnlyWhenThereIsAnUpdater) {
    StatusMenuState s;
    EXPECT_FALSE(find(StatusMenuPlan::build(s), StatusMenuPlan::updateTitle));
    s.updater = true;
    // Written out in full because with() would append the tail without the updater. The new entry
    // goes between About and the last separator.
    EXPECT_EQ(StatusMenuPlan::titles(StatusMenuPlan::build(s)),
              (std::vector<std::string>{"Nothing playing", "-", "Settings…", "About Vantor", "Check for Updates…", "-",
                                        "Quit Vantor"}));
}

TEST(StatusMenuPlan, LyricsStageAndCardSections) {
    StatusMenuState s;
    // This field has three states: true offers to close the stage, false offers to show it, and
    // unset removes the section.
    s.lyricsStageOpen = true;
    s.canOpenLyricCard = true;
    auto items = StatusMenuPlan::build(s);
    EXPECT_EQ(StatusMenuPlan::titles(items), with({"Nothing playing", "-", "Close Lyrics Stage", "Make Lyric Card…"}));
    const auto* stage = find(items, "Close Lyrics Stage");
    EXPECT_EQ(stage->keyEquivalent, "l");
    // The modifiers are bit flags joined with |, and equality also rules out a further flag such
    // as shift.
    EXPECT_EQ(stage->modifiers, StatusMenuItem::control | StatusMenuItem::option | StatusMenuItem::command);
    s.lyricsStageOpen = false;
    EXPECT_TRUE(find(StatusMenuPlan::build(s), "Show Lyrics Stage"));
    // Without the stage section exactly one separator stands before the card.
    s.lyricsStageOpen.reset();
    EXPECT_EQ(StatusMenuPlan::titles(StatusMenuPlan::build(s)), with({"Nothing playing", "-", "Make Lyric Card…"}));
}

}  // namespace statusmenuplan_test
