/*
 * Checks the playback model: player names, states, snapshots, commands, the choice between
 * players, clock text and JSON. A snapshot pairs a position with the moment it was read, and later
 * positions are worked out from those two, so most snapshot tests compare dates as well as
 * positions. The selection test feeds several snapshots to the chooser and expects one of them, or
 * none. Two helpers build the tracks and snapshots, and the tests then change single fields.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Media/PlaybackModel.h"
#include "core/Media/TimeFormat.h"

using namespace tolvin;
using platform::Date;

namespace {

// The fixed title, artist and album make two calls with the same arguments equal, so a test can
// differ in just the id or the duration.
Track song(std::string id = "t1", double duration = 200) {
    Track t;
    t.id = std::move(id);
    t.title = "Title";
    t.artist = "Artist";
    t.album = "Album";
    t.duration = duration;
    return t;
}

// Leaving the track out gives a song, not an empty snapshot; a trackless reading needs an explicit
// nullopt.
PlaybackSnapshot reading(PlayerApp app, PlaybackState state, std::optional<Track> track = song(),
                         double position = 10, double at = 1000) {
    PlaybackSnapshot s;
    s.app = app;
    s.state = state;
    s.track = std::move(track);
    s.position = position;
    s.capturedAt = Date{at};
    return s;
}

}  // namespace

TEST(PlayerApp, RawValuesNamesAndCases) {
    EXPECT_EQ(rawValue(PlayerApp::spotify), "com.spotify.client");
    EXPECT_EQ(rawValue(PlayerApp::music), "com.apple.Music");
    EXPECT_EQ(rawValue(PlayerApp::browser), "dev.tolvin.browser");
    EXPECT_EQ(displayName(PlayerApp::browser), "Browser");
    EXPECT_EQ(displayName(PlayerApp::music), "Music");
    EXPECT_FALSE(isScriptable(PlayerApp::browser));
    EXPECT_TRUE(isScriptable(PlayerApp::spotify));
    // The browser is missing from the list of cases although it has a raw value and parses from
    // it. Code that loops over the list therefore does not reach it.
    EXPECT_EQ(PlayerApps::allCases(), (std::vector<PlayerApp>{PlayerApp::spotify, PlayerApp::music}));
    EXPECT_EQ(playerAppFromRawValue("com.apple.Music"), PlayerApp::music);
    // Raw values are matched with case, so a lower-case "music" is unknown.
    EXPECT_EQ(playerAppFromRawValue("com.apple.music"), std::nullopt);
    EXPECT_EQ(playerAppFromRawValue(""), std::nullopt);
    EXPECT_EQ(playerAppFromRawValue("dev.tolvin.browser"), PlayerApp::browser);
}

// Two parsers with different strictness: script words ignore case and fall back to stopped when
// unknown, while raw values must match exactly or give nullopt. Winding in either direction counts
// as playing. Spaces are not trimmed, so "playing " ends up as stopped.
TEST(PlaybackState, ScriptWordsAndRawValues) {
    struct Case { const char* word; PlaybackState state; };
    const Case cases[] = {
        {"playing", PlaybackState::playing}, {"PLAYING", PlaybackState::playing},
        {"fast forwarding", PlaybackState::playing}, {"Rewinding", PlaybackState::playing},
        {"paused", PlaybackState::paused}, {"Paused", PlaybackState::paused},
        {"stopped", PlaybackState::stopped}, {"", PlaybackState::stopped}, {"kPSP", PlaybackState::stopped},
        {"playing ", PlaybackState::stopped},
    };
    for (const auto& c : cases) EXPECT_EQ(playbackStateFromScriptValue(c.word), c.state) << c.word;
    EXPECT_EQ(playbackStateFromRawValue("paused"), PlaybackState::paused);
    EXPECT_EQ(playbackStateFromRawValue("Paused"), std::nullopt);
}

TEST(PlaybackSnapshot, IsPlayingNeedsATrack) {
    EXPECT_TRUE(reading(PlayerApp::music, PlaybackState::playing).isPlaying());
    EXPECT_FALSE(reading(PlayerApp::music, PlaybackState::playing, std::nullopt).isPlaying());
    EXPECT_FALSE(reading(PlayerApp::music, PlaybackState::paused).isPlaying());
}

// A playing position is the captured one plus the elapsed seconds, never less than zero, and is
// capped only by a positive duration. Starting at 190, 30 seconds later gives 220, cut to 200 for
// a 200-second track but left at 220 when the duration is 0 or -1.
TEST(PlaybackSnapshot, PositionAtTable) {
    struct Case { PlaybackState state; double duration; double pos; double captured; double at; double expected; };
    const double nan = std::nan("");
    const Case cases[] = {
        {PlaybackState::paused, 200, 50, 1000, 5000, 50},       // paused never advances
        {PlaybackState::stopped, 200, 50, 1000, 5000, 50},
        {PlaybackState::playing, 200, 50, 1000, 1010, 60},
        {PlaybackState::playing, 200, 50, 1000, 990, 50},       // earlier date: no elapsed time
        {PlaybackState::playing, 200, 190, 1000, 1030, 200},    // capped at the duration
        {PlaybackState::playing, 0, 190, 1000, 1030, 220},      // unknown length never caps
        {PlaybackState::playing, -1, 190, 1000, 1030, 220},
        {PlaybackState::playing, 200, 50, 1000, nan, 50},       // NaN elapsed counts as zero
    };
    for (const auto& c : cases) {
        auto s = reading(PlayerApp::spotify, c.state, song("x", c.duration), c.pos, c.captured);
        EXPECT_EQ(s.positionAt(Date{c.at}), c.expected) << c.pos << " @" << c.at;
    }
    // Without a track there is nothing to cap.
    EXPECT_EQ(reading(PlayerApp::spotify, PlaybackState::playing, std::nullopt, 190, 1000).positionAt(Date{1030}), 220);
}

// The first snapshot is projected to the second one's capture time and the two positions are
// compared. Here 10 plus 5 elapsed seconds predicts 15, so 16.5 is just within the tolerance of
// 1.5 and 16.6 is not. State, player and the track's details must match as well.
TEST(PlaybackSnapshot, IsContinued) {
    auto a = reading(PlayerApp::spotify, PlaybackState::playing, song(), 10, 1000);
    auto later = reading(PlayerApp::spotify, PlaybackState::playing, song(), 15, 1005);
    EXPECT_TRUE(a.isContinued(later, 1.5));
    later.position = 16.5;  // exactly the tolerance away
    EXPECT_TRUE(a.isContinued(later, 1.5));
    later.position = 16.6;
    EXPECT_FALSE(a.isContinued(later, 1.5));
    later.position = std::nan("");
    // NaN fails because a comparison with it is false, so a broken position counts as a break in
    // playback.
    EXPECT_FALSE(a.isContinued(later, 1.5));

    auto otherArt = later;
    // The copied snapshot still holds the NaN position. Resetting it to 15 leaves the artwork as
    // the only difference; without this the check would pass for the wrong reason. The copies
    // below do the same.
    otherArt.position = 15;
    otherArt.track->artworkURL = platform::URL::parse("https://example.com/a.jpg");
    EXPECT_FALSE(a.isContinued(otherArt, 1.5));
    auto otherDuration = later;
    otherDuration.position = 15;
    otherDuration.track->duration = 201;
    EXPECT_FALSE(a.isContinued(otherDuration, 1.5));

    auto paused = later;
    paused.position = 15;
    paused.state = PlaybackState::paused;
    EXPECT_FALSE(a.isContinued(paused, 1.5));
    auto music = later;
    music.position = 15;
    music.app = PlayerApp::music;
    EXPECT_FALSE(a.isContinued(music, 1.5));

    // Both trackless: only the positions count.
    auto n1 = reading(PlayerApp::spotify, PlaybackState::paused, std::nullopt, 3, 1000);
    // Paused positions do not advance, so the 100 seconds between the readings add nothing: 3
    // against 3.5 is within 1.5, and 3 against 5 is not.
    auto n2 = reading(PlayerApp::spotify, PlaybackState::paused, std::nullopt, 3.5, 1100);
    EXPECT_TRUE(n1.isContinued(n2, 1.5));
    n2.position = 5;
    EXPECT_FALSE(n1.isContinued(n2, 1.5));
    // One trackless, one not.
    EXPECT_FALSE(n1.isContinued(reading(PlayerApp::spotify, PlaybackState::paused, song(), 3, 1000), 1.5));
}

TEST(PlaybackSnapshot, ToggledAndUnsettledStart) {
    auto playing = reading(PlayerApp::music, PlaybackState::playing, song(), 10, 1000);
    playing.sourceBundleID = "x.y";
    playing.isProvisional = true;
    // Toggling first brings the position up to the given moment, 10 + 4 = 14, and then stamps that
    // moment as the capture time. Both must move together, or the seconds already played would be
    // lost or counted twice. The other fields are carried over.
    auto t = playing.toggled(Date{1004});
    EXPECT_EQ(t.state, PlaybackState::paused);
    EXPECT_EQ(t.position, 14);
    EXPECT_EQ(t.capturedAt, Date{1004});
    EXPECT_EQ(t.sourceBundleID, playing.sourceBundleID);
    EXPECT_TRUE(t.isProvisional);
    EXPECT_EQ(t.track, playing.track);

    auto stopped = reading(PlayerApp::music, PlaybackState::stopped, std::nullopt, 0, 1000);
    // A stopped player toggles to playing, and the 1000 seconds since capture are not added to its
    // position.
    EXPECT_EQ(stopped.toggled(Date{2000}).state, PlaybackState::playing);
    EXPECT_EQ(stopped.toggled(Date{2000}).position, 0);
    EXPECT_EQ(reading(PlayerApp::music, PlaybackState::paused).toggled(Date{1}).state, PlaybackState::playing);

    // The start is unsettled only below 0.05 seconds, with that limit excluded, and only while a
    // track is playing.
    EXPECT_TRUE(reading(PlayerApp::music, PlaybackState::playing, song(), 0.049).isAtUnsettledStart());
    EXPECT_FALSE(reading(PlayerApp::music, PlaybackState::playing, song(), 0.05).isAtUnsettledStart());
    EXPECT_FALSE(reading(PlayerApp::music, PlaybackState::paused, song(), 0).isAtUnsettledStart());
    EXPECT_FALSE(reading(PlayerApp::music, PlaybackState::playing, std::nullopt, 0).isAtUnsettledStart());
}

TEST(PlaybackModel, Equality) {
    auto a = reading(PlayerApp::music, PlaybackState::playing);
    auto b = a;
    EXPECT_EQ(a, b);
    b.sourceBundleID = "com.google.Chrome";
    EXPECT_NE(a, b);
    b = a;
    // Equality includes the capture time, so two readings of the same steady playback differ. Use
    // the continuation check to ask whether playback simply went on.
    b.capturedAt = Date{1000.0001};
    EXPECT_NE(a, b);
    b = a;
    b.track.reset();
    EXPECT_NE(a, b);
    a.track.reset();
    EXPECT_EQ(a, b);

    EXPECT_EQ(PlayerCommand::seek(3), PlayerCommand::seek(3));
    EXPECT_NE(PlayerCommand::seek(3), PlayerCommand::seek(3.0001));
    // Both commands carry true, so the kind of command has to be compared as well as its value.
    EXPECT_NE(PlayerCommand::setShuffle(true), PlayerCommand::setLiked(true));
    EXPECT_EQ(PlayerCommand::setRepeat(RepeatMode::one), PlayerCommand::setRepeat(RepeatMode::one));
    EXPECT_NE(PlayerCommand::setRepeat(RepeatMode::one), PlayerCommand::setRepeat(RepeatMode::all));
    EXPECT_EQ(PlayerCommand::nextTrack(), PlayerCommand::nextTrack());
}

// Candidates need a track and must not be stopped. If any is playing, only playing ones count, in
// the order preferred, last active, first listed. If all are paused, last active comes before
// preferred. With Music preferred and Spotify last active, two playing readings give Music and two
// paused ones give Spotify.
TEST(PlayerSelection, ChooseTable) {
    using S = PlaybackState;
    const auto P = PlayerApp::spotify, M = PlayerApp::music, B = PlayerApp::browser;
    const auto none = std::optional<PlayerApp>();
    struct Case {
        const char* name;
        std::vector<PlaybackSnapshot> readings;
        std::optional<PlayerApp> preferred, lastActive;
        std::optional<std::size_t> expected;  // index into readings
    };
    const std::vector<Case> cases{
        {"empty", {}, M, P, std::nullopt},
        {"all stopped or trackless",
         {reading(P, S::stopped), reading(M, S::playing, std::nullopt), reading(B, S::paused, std::nullopt)}, M, P,
         std::nullopt},
        {"both paused: last active wins over preferred", {reading(P, S::paused), reading(M, S::paused)}, M, P, 0},
        {"both playing: preferred wins", {reading(P, S::playing), reading(M, S::playing)}, M, P, 1},
        {"preferred only paused while another plays", {reading(M, S::paused), reading(P, S::playing)}, M, none, 1},
        {"playing, no hints: first playing", {reading(M, S::paused), reading(P, S::playing), reading(B, S::playing)},
         none, none, 1},
        {"playing: last active when preferred is not playing",
         {reading(P, S::playing), reading(B, S::playing), reading(M, S::paused)}, M, B, 1},
        {"paused, no hints: first candidate", {reading(P, S::stopped), reading(M, S::paused)}, none, none, 1},
        {"paused: preferred when last active has no candidate", {reading(P, S::paused), reading(M, S::paused)}, M, B,
         1},
        {"first reading of the matching player", {reading(M, S::playing, song("a")), reading(M, S::playing, song("b"))},
         M, none, 0},
        {"playing without track is not playing", {reading(M, S::playing, std::nullopt), reading(P, S::paused)}, M, none,
         1},
    };
    for (const auto& c : cases) {
        auto got = PlayerSelection::choose(c.readings, c.preferred, c.lastActive);
        if (!c.expected) {
            EXPECT_FALSE(got.has_value()) << c.name;
        } else {
            // The optional is dereferenced next, so an empty result must end the test here.
            ASSERT_TRUE(got.has_value()) << c.name;
            // Whole snapshots are compared, so songs "a" and "b" from the same player show which
            // reading was returned.
            EXPECT_EQ(*got, c.readings[*c.expected]) << c.name;
        }
    }
}

// Seconds are cut, not rounded, so 59.999 stays at 0:59. Hours appear from 3600 on, and minutes
// are then padded: 43389 is 12 hours and 189 seconds, or 12:03:09. Negative and non-finite values
// give 0:00, but huge finite ones stop at the largest signed 64-bit number of seconds, which ends
// in 30:07.
TEST(TimeFormat, ClockTable) {
    struct Case { double in; const char* out; };
    const Case cases[] = {
        {0, "0:00"}, {-5, "0:00"}, {0.999, "0:00"}, {7, "0:07"}, {59.999, "0:59"}, {60, "1:00"}, {245, "4:05"},
        {3599.5, "59:59"}, {3600, "1:00:00"}, {43389, "12:03:09"}, {86399, "23:59:59"}, {360000, "100:00:00"},
        {std::nan(""), "0:00"}, {INFINITY, "0:00"}, {-INFINITY, "0:00"}, {-0.0, "0:00"},
        {1e300, "2562047788015215:30:07"},  // saturates instead of overflowing
        {9.3e18, "2562047788015215:30:07"},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeFormat::clock(c.in), c.out) << c.in;
}

#include <nlohmann/json.hpp>

#include "core/Media/PlayerScripts.h"

namespace playbackmodel_test {

TEST(PlaybackModel, EncodedAsTheRawString) {
    // Without its own conversion the JSON library would store an enum as a number, so this pins
    // the stored form to the raw string.
    nlohmann::json j = PlayerApp::music;
    EXPECT_EQ(j, "com.apple.Music");
    EXPECT_EQ(nlohmann::json("dev.tolvin.browser").get<PlayerApp>(), PlayerApp::browser);
    EXPECT_THROW(nlohmann::json("com.apple.music").get<PlayerApp>(), std::invalid_argument);
    // A value of the wrong type throws the same exception as an unknown string, not the library's
    // own type error, so one handler covers both.
    EXPECT_THROW(nlohmann::json(3).get<PlayerApp>(), std::invalid_argument);
    // The ordered JSON type is tried too, since the conversions must work for both kinds of
    // document.
    nlohmann::ordered_json r = RepeatMode::one;
    EXPECT_EQ(r, "one");
    EXPECT_EQ(nlohmann::ordered_json("all").get<RepeatMode>(), RepeatMode::all);
    EXPECT_THROW(nlohmann::json("ALL").get<RepeatMode>(), std::invalid_argument);
    EXPECT_EQ(nlohmann::json(PlaybackState::paused), "paused");
    EXPECT_EQ(nlohmann::json("stopped").get<PlaybackState>(), PlaybackState::stopped);
}

}  // namespace playbackmodel_test
