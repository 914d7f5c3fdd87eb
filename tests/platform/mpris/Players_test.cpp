// What a player's properties say in the scripts' terms, including properties of unexpected
// types, as another program may send them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/mpris/Players.h"

namespace players_test {

using namespace platform::mpris;

namespace {

BusValue text(std::string s) {
    BusValue v;
    v.kind = BusValue::Kind::text;
    v.text = std::move(s);
    return v;
}
BusValue signedValue(std::int64_t i) {
    BusValue v;
    v.kind = BusValue::Kind::signedInteger;
    v.signedValue = i;
    return v;
}
BusValue unsignedValue(std::uint64_t u) {
    BusValue v;
    v.kind = BusValue::Kind::unsignedInteger;
    v.unsignedValue = u;
    return v;
}
BusValue real(double d) {
    BusValue v;
    v.kind = BusValue::Kind::real;
    v.real = d;
    return v;
}
BusValue texts(std::vector<std::string> list) {
    BusValue v;
    v.kind = BusValue::Kind::textList;
    v.texts = std::move(list);
    return v;
}
BusValue dictionary(BusDictionary d) {
    BusValue v;
    v.kind = BusValue::Kind::dictionary;
    v.dictionary = std::move(d);
    return v;
}

}  // namespace

TEST(MprisPlayers, TrackIdentifiers) {
    const std::pair<const char*, const char*> cases[] = {
        {"/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC", "spotify:track:4uLU6hMCjMI75M1A2tKUQC"},
        {"/com/spotify/episode/abc", "spotify:episode:abc"},
        {"/com/spotify/track/a/b", "/com/spotify/track/a/b"},
        {"/com/spotify/track", "/com/spotify/track"},
        {"/org/mpris/MediaPlayer2/TrackList/NoTrack", ""},
        {"/org/example/7", "/org/example/7"},
        {"spotify:track:x", "spotify:track:x"},
    };
    for (const auto& [path, id] : cases) EXPECT_EQ(scriptTrackID(path), id) << path;
}

// A local player's song identity, read from its metadata as the bus gives it. A player that names
// its playlist slot ("/0") keeps the slot when a new file replaces the old one, so the slot alone
// would make every song in it one song (one peek, one cover, one lyrics nudge).
TEST(MprisPlayers, LocalSongIdentity) {
    struct Case {
        const char* name;
        const char* trackid;  // null: no mpris:trackid
        const char* url;      // null: no xesam:url
        const char* title;
        const char* artist;
        std::string expected;
    };
    const std::string noTrack = noTrackPath;
    const Case cases[] = {
        {"a path naming the song is enough", "/org/example/track/7", "file:///m/a.flac", "A", "X", "/org/example/track/7"},
        {"a slot is joined by the address", "/0", "file:///m/a.flac", "A", "X", "/0|file:///m/a.flac"},
        {"the same slot with another file", "/0", "file:///m/b.flac", "A", "X", "/0|file:///m/b.flac"},
        {"a slot without address: title and artist", "/0", nullptr, "A", "X", "/0|A|X"},
        {"the slot of a player without playlist", "/noplaylist", "file:///m/a.flac", "", "", "/noplaylist|file:///m/a.flac"},
        {"a slot and nothing else", "/3", nullptr, "", "", "/3"},
        {"no track: the address", noTrack.c_str(), "https://radio.example/live", "A", "X", "https://radio.example/live"},
        {"no track, no address: title and artist", noTrack.c_str(), nullptr, "A", "X", "A|X"},
        {"no track id at all", nullptr, "file:///m/a.flac", "A", "", "file:///m/a.flac"},
        {"nothing to tell it by", nullptr, nullptr, "", "", ""},
        {"a track id that is no path", "spotify:track:x", "file:///m/a.flac", "A", "X", "file:///m/a.flac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BusDictionary md{{"xesam:title", text(c.title)}, {"xesam:artist", texts({c.artist})}};
        if (c.trackid) md["mpris:trackid"] = text(c.trackid);
        if (c.url) md["xesam:url"] = text(c.url);
        EXPECT_EQ(localTrackID(readingFromProperties({{"Metadata", dictionary(md)}})), c.expected);
    }
    // Late tags under one address and slot keep the identity; a new address in the slot does not.
    auto id = [](const char* url, const char* title) {
        return localTrackID(readingFromProperties({{"Metadata", dictionary({{"mpris:trackid", text("/0")},
                                                                             {"xesam:url", text(url)},
                                                                             {"xesam:title", text(title)}})}}));
    };
    EXPECT_EQ(id("file:///m/song2.flac", "song2.flac"), id("file:///m/song2.flac", "Second Song"));
    EXPECT_NE(id("file:///m/song1.flac", "Same"), id("file:///m/song2.flac", "Same"));
    for (const char* path : {"/0", "/noplaylist", "/12"}) EXPECT_TRUE(isSlotTrackPath(path)) << path;
    for (const char* path : {"/", "", "/org/mpris/MediaPlayer2/TrackList/NoTrack", "/com/spotify/track/a", "0"})
        EXPECT_FALSE(isSlotTrackPath(path)) << path;
}

TEST(MprisPlayers, PropertiesOfUnexpectedTypesFallBack) {
    struct Case {
        std::string name;
        BusDictionary properties;
        PlayerReading expected;
    };
    auto reading = [](auto edit) {
        PlayerReading r;
        edit(r);
        return r;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"nothing at all", {}, PlayerReading{}},
        {"unknown status word is stopped", {{"PlaybackStatus", text("Buffering")}}, PlayerReading{}},
        {"status of the wrong type", {{"PlaybackStatus", signedValue(1)}}, PlayerReading{}},
        {"paused", {{"PlaybackStatus", text("Paused")}}, reading([](auto& r) { r.state = "paused"; })},
        {"metadata of the wrong type", {{"Metadata", text("x")}}, PlayerReading{}},
        {"length as unsigned, huge",
         {{"Metadata", dictionary({{"mpris:length", unsignedValue(std::numeric_limits<std::uint64_t>::max())}})}},
         reading([](auto& r) { r.durationMilliseconds = std::numeric_limits<std::int64_t>::max() / 1000; })},
        {"length as real", {{"Metadata", dictionary({{"mpris:length", real(2.5e6)}})}},
         reading([](auto& r) { r.durationMilliseconds = 2500; })},
        {"length not a number", {{"Metadata", dictionary({{"mpris:length", real(nan)}})}}, PlayerReading{}},
        {"length as text", {{"Metadata", dictionary({{"mpris:length", text("200")}})}}, PlayerReading{}},
        {"one artist as text", {{"Metadata", dictionary({{"xesam:artist", text("Solo")}})}},
         reading([](auto& r) { r.artist = "Solo"; })},
        {"empty artists skipped", {{"Metadata", dictionary({{"xesam:artist", texts({"", "A", "", "B"})}})}},
         reading([](auto& r) { r.artist = "A, B"; })},
        {"track id as text has no path for SetPosition",
         {{"Metadata", dictionary({{"mpris:trackid", text("spotify:track:x")}})}},
         reading([](auto& r) { r.trackID = "spotify:track:x"; })},
        {"position negative or not a number",
         {{"Position", signedValue(-5)}}, PlayerReading{}},
        {"position real", {{"Position", real(1.25e6)}}, reading([](auto& r) { r.positionSeconds = 1.25; })},
        {"loop status unknown word", {{"LoopStatus", text("Sometimes")}}, PlayerReading{}},
        {"shuffle of the wrong type", {{"Shuffle", text("true")}}, PlayerReading{}},
    };
    for (const auto& c : cases) {
        const auto r = readingFromProperties(c.properties);
        EXPECT_EQ(r.state, c.expected.state) << c.name;
        EXPECT_EQ(r.trackID, c.expected.trackID) << c.name;
        EXPECT_EQ(r.artist, c.expected.artist) << c.name;
        EXPECT_EQ(r.durationMilliseconds, c.expected.durationMilliseconds) << c.name;
        EXPECT_EQ(r.positionSeconds, c.expected.positionSeconds) << c.name;
        EXPECT_EQ(r.loopStatus, c.expected.loopStatus) << c.name;
        EXPECT_EQ(r.shuffle, c.expected.shuffle) << c.name;
        EXPECT_EQ(r.trackPath, c.expected.trackPath) << c.name;
    }
    // A path-shaped track id is kept for SetPosition.
    const auto withPath =
        readingFromProperties({{"Metadata", dictionary({{"mpris:trackid", text("/com/spotify/track/a")}})}});
    EXPECT_EQ(withPath.trackPath, "/com/spotify/track/a");
}

}  // namespace players_test
