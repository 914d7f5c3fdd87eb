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
