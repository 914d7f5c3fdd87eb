/*
 * Tests the table of browser tabs that feeds the player, and the choice between a browser reading
 * and an app reading. Messages are applied with a connection number, an optional browser id and a
 * time; each tab is stored under "connection/tab". From there current() picks one tab, snapshot()
 * turns it into a playback reading, and entry() leads from a reading back to its tab so that a
 * command reaches the right place. Time is an argument throughout, so ages are exact and no test
 * waits.
 */
#include <gtest/gtest.h>

#include "core/Browser/BrowserTabs.h"
#include "core/Media/BrowserMerge.h"

namespace browser_tabs_test {

using namespace tolvin;
using platform::Date;

// A fixed moment; the tests add or subtract seconds from it.
const Date t0 = Date::fromSeconds1970(1'800'000'000);

// Builds real JSON and decodes it, so titles and artists pass the same checks as live input. The
// text is inserted unescaped and must not contain quotes or backslashes.
BrowserMessage state(const std::string& tab, bool playing, const std::string& title = "Song", bool muted = false,
                     const std::string& artist = "Band", double position = 10, double duration = 200) {
    return BrowserMessage::decode(R"({"v":1,"type":"state","tab":")" + tab +
                                  R"(","url":"https://www.youtube.com/watch?v=x","title":")" + title + R"(","artist":")" +
                                  artist + R"(","position":)" + std::to_string(position) + R"(,"duration":)" +
                                  std::to_string(duration) + R"(,"playing":)" + (playing ? "true" : "false") +
                                  R"(,"muted":)" + (muted ? "true" : "false") + "}");
}
BrowserMessage gone(const std::string& tab) { return BrowserMessage::decode(R"({"v":1,"type":"gone","tab":")" + tab + "\"}"); }
BrowserMessage hello() { return BrowserMessage::decode(R"({"v":1,"type":"hello","agent":"a","version":"1"})"); }

// Returns the key by value, so the result does not depend on a pointer into the table.
std::optional<std::string> currentKey(const BrowserTabs& tabs, Date now) {
    const auto* e = tabs.current(now);
    return e ? std::optional(e->key()) : std::nullopt;
}

TEST(BrowserTabs, ApplyKeepsTheBrowserAndForgetsGoneTabs) {
    BrowserTabs tabs;
    tabs.apply(state("7", true), 1, "com.google.Chrome", t0);
    // Carries no browser id: the one from the first report has to survive while title and time are
    // replaced.
    tabs.apply(state("7", false, "Other"), 1, std::nullopt, t0 + 1);
    ASSERT_EQ(tabs.size(), 1u);
    const auto& e = tabs.entries().at("1/7");
    EXPECT_EQ(e.browserBundleID, "com.google.Chrome");
    EXPECT_EQ(e.receivedAt, t0 + 1);
    EXPECT_EQ(e.lastPlayingAt, t0);  // paused now: the last audible moment stays
    EXPECT_EQ(e.cleaned.title, "Other");

    // A copy, not a reference, since a reference would compare the table with itself.
    const auto before = tabs.entries();
    tabs.apply(gone("8"), 1, std::nullopt, t0 + 2);
    tabs.apply(gone("7"), 2, std::nullopt, t0 + 2);  // same tab id on another connection
    tabs.apply(hello(), 1, std::nullopt, t0 + 2);
    EXPECT_EQ(tabs.entries(), before);
    // The matching connection and tab together remove the entry.
    tabs.apply(gone("7"), 1, std::nullopt, t0 + 2);
    EXPECT_TRUE(tabs.isEmpty());
}

TEST(BrowserTabs, CurrentAndExpireOverTime) {
    struct Case {
        const char* what;
        bool playing;
        bool muted;
        double reportAge;        // seconds since the tab's only report (or its pause report)
        bool wasPlayingBefore;   // an audible report came `reportAge + 2` seconds ago first
        bool current;
        bool expires;
    };
    // A playing tab is current while its report is under 20 s old. A paused or muted one lives on
    // for under 15 s after it was last audible: a pause report 12 s old follows an audible one 14
    // s old and stays, while 13 s makes 15 s and goes. A tab that was never audible is not current
    // at all.
    const Case cases[] = {
        {"playing, 19 s old", true, false, 19, false, true, false},
        {"playing, 20 s old", true, false, 20, false, false, true},
        {"paused, never audible", false, false, 0, false, false, true},
        {"paused, audible 14 s ago", false, false, 12, true, true, false},
        {"paused, audible 15 s ago", false, false, 13, true, false, true},
        {"muted, never audible", true, true, 0, false, false, true},
        {"muted, audible 10 s ago", true, true, 8, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BrowserTabs tabs;
        // The audible report must be applied first, as it sets the last audible time that the
        // second report leaves alone.
        if (c.wasPlayingBefore) tabs.apply(state("1", true), 1, std::nullopt, t0 - c.reportAge - 2);
        tabs.apply(state("1", c.playing, "Song", c.muted), 1, std::nullopt, t0 - c.reportAge);
        EXPECT_EQ(tabs.current(t0) != nullptr, c.current);
        // A muted tab reads as paused even while its video runs.
        if (c.current) EXPECT_EQ(tabs.snapshot(t0)->state, c.playing && !c.muted ? PlaybackState::playing : PlaybackState::paused);
        // Comes after the current() check because expire() removes entries. It returns whether
        // anything was removed, hence false for the empty table below.
        EXPECT_EQ(tabs.expire(t0), c.expires);
        EXPECT_EQ(tabs.isEmpty(), c.expires);
    }
    BrowserTabs empty;
    EXPECT_FALSE(empty.expire(t0));
}

TEST(BrowserTabs, CurrentPrefersTheLastAudibleThenTheGreaterKey) {
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        BrowserTabs tabs;
        // Both insertion orders are run, so the winner cannot depend on which tab arrived first.
        const long first = order ? 10 : 2, second = order ? 2 : 10;
        tabs.apply(state("5", true), first, std::nullopt, t0);
        tabs.apply(state("5", true), second, std::nullopt, t0);
        EXPECT_EQ(currentKey(tabs, t0 + 1), "2/5");  // "2/5" > "10/5" as text
        // A later audible report outranks the greater key, which decides only on equal times.
        tabs.apply(state("5", true), 10, std::nullopt, t0 + 0.5);
        EXPECT_EQ(currentKey(tabs, t0 + 1), "10/5");
        // An audible tab beats one that paused later.
        tabs.apply(state("5", false), 2, std::nullopt, t0 + 0.9);
        EXPECT_EQ(currentKey(tabs, t0 + 1), "10/5");
    }
}

TEST(BrowserTabs, Snapshots) {
    BrowserTabs tabs;
    tabs.apply(state("3", true, "Blue (Official Video)", false, "", 42, 180), 4, "com.brave.Browser", t0);
    const auto s = tabs.snapshot(t0 + 1);
    ASSERT_TRUE(s && s->track);
    EXPECT_EQ(s->app, PlayerApp::browser);
    EXPECT_EQ(s->state, PlaybackState::playing);
    EXPECT_EQ(s->track->title, "Blue");
    EXPECT_EQ(s->track->artist, "YouTube");  // no artist: the site's name
    // The id is "browser:", the table key, a colon and the cleaned title.
    EXPECT_EQ(s->track->id, "browser:4/3:Blue");
    EXPECT_EQ(s->track->duration, 180);
    EXPECT_EQ(s->position, 42);
    // The snapshot is asked for at t0 + 1 but keeps the report's time, because position 42 was
    // true then.
    EXPECT_EQ(s->capturedAt, t0);
    EXPECT_FALSE(s->isProvisional);
    EXPECT_EQ(s->sourceBundleID, "com.brave.Browser");
    // Compares addresses: entry() returns the element in the table, not a copy.
    EXPECT_EQ(tabs.entry(*s), &tabs.entries().at("4/3"));

    PlaybackSnapshot spotify = *s;
    spotify.app = PlayerApp::spotify;
    EXPECT_EQ(tabs.entry(spotify), nullptr);
    PlaybackSnapshot noTrack = *s;
    noTrack.track.reset();
    EXPECT_EQ(tabs.entry(noTrack), nullptr);
    // Removes the tabs of that connection, so an older snapshot no longer finds one.
    tabs.dropConnection(4);
    EXPECT_EQ(tabs.entry(*s), nullptr);
}

// Tab ids may hold ':'; "1" and "1:5" on one connection each keep their own commands, whatever
// order they entered the table in.
TEST(BrowserTabs, EntryFindsTheExactTab) {
    struct Tab { std::string id; std::string title; };
    // Keys can be the beginning of one another: "1/1" starts "1/1:5", which starts "1/1:55". Tab 1
    // titled "5:Beta" and tab 1:5 titled "Beta" both give the id "browser:1/1:5:Beta".
    const std::vector<std::vector<Tab>> orders = {
        {{"1", "Alpha"}, {"1:5", "Beta"}, {"1:55", "Gamma"}},
        {{"1:55", "Gamma"}, {"1:5", "Beta"}, {"1", "Alpha"}},
        {{"1:5", "Beta"}, {"1", "Alpha"}, {"1:55", "Gamma"}},
        // Title and tab id that make the same track id: the longer key still decides.
        {{"1", "5:Beta"}, {"1:5", "Beta"}},
        {{"1:5", "Beta"}, {"1", "5:Beta"}},
    };
    for (const auto& tabsInOrder : orders) {
        BrowserTabs tabs;
        for (const auto& t : tabsInOrder) tabs.apply(state(t.id, true, t.title), 1, std::nullopt, t0);
        for (const auto& t : tabsInOrder) {
            SCOPED_TRACE(t.id + " " + t.title);
            // The static form takes one entry directly, so each tab is tested and not just the
            // current one.
            const auto snapshot = BrowserTabs::snapshot(tabs.entries().at("1/" + t.id));
            const auto* found = tabs.entry(snapshot);
            ASSERT_NE(found, nullptr);
            // "5:Beta" on tab 1 makes tab 1:5's own track id too: that tab wins.
            EXPECT_EQ(found->state.tab, t.title == "5:Beta" ? "1:5" : t.id);
        }
    }
    // A snapshot whose title changed since still finds its tab by the longest key.
    BrowserTabs tabs;
    tabs.apply(state("1", true, "A"), 1, std::nullopt, t0);
    tabs.apply(state("1:5", true, "B"), 1, std::nullopt, t0);
    auto old = BrowserTabs::snapshot(tabs.entries().at("1/1:5"));
    // No entry has this title any more, so the key inside the id is all that can match. Both "1/1"
    // and "1/1:5" fit its start.
    old.track->id = "browser:1/1:5:Earlier";
    EXPECT_EQ(tabs.entry(old)->state.tab, "1:5");
}

TEST(BrowserMerge, Choices) {
    // The track is optional so that an app which is open with nothing loaded can be modelled.
    auto reading = [](PlayerApp app, PlaybackState state, bool track = true) {
        PlaybackSnapshot s;
        s.app = app;
        s.state = state;
        if (track) s.track = Track{"id", "t", "a", "", 100, std::nullopt};
        return s;
    };
    const auto appPlaying = reading(PlayerApp::spotify, PlaybackState::playing);
    const auto appPaused = reading(PlayerApp::spotify, PlaybackState::paused);
    const auto appStopped = reading(PlayerApp::spotify, PlaybackState::stopped);
    const auto appNoTrack = reading(PlayerApp::music, PlaybackState::paused, false);
    const auto browserPlaying = reading(PlayerApp::browser, PlaybackState::playing);
    const auto browserPaused = reading(PlayerApp::browser, PlaybackState::paused);
    using O = std::optional<PlaybackSnapshot>;
    struct Case { O app, browser, expected; };
    // The app wins over a paused browser only while it is playing; a playing browser beats even a
    // playing app. With one side absent the other is returned, and with neither the result is
    // empty.
    const Case cases[] = {
        {appPlaying, browserPlaying, browserPlaying}, {appPlaying, browserPaused, appPlaying},
        {appPaused, browserPaused, browserPaused},    {appStopped, browserPaused, browserPaused},
        {appNoTrack, browserPaused, browserPaused},   {std::nullopt, browserPaused, browserPaused},
        {appPlaying, std::nullopt, appPlaying},       {std::nullopt, std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(BrowserMerge::choose(cases[i].app, cases[i].browser), cases[i].expected) << i;
}

}  // namespace browser_tabs_test
