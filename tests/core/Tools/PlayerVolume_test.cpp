/*
 * Compares the scripts that read and set a player's volume word for word, then follows the
 * lowering of players for an alarm and their return afterwards. The saved levels are the state
 * that links the ducking calls: begin fills them and returns the lower levels to set, and end
 * returns them and empties the record. The same record is written to JSON and read back, and input
 * that cannot be read gives a record that is not ducked.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/Tools/PlayerVolume.h"

namespace tolvin::player_volume_test {

// The running check comes first because telling an application that is not running to do something
// would launch it. The -1 it returns lies outside the 0 to 100 volume range, so it cannot be
// mistaken for a level.
TEST(PlayerVolumeScripts, ExactTexts) {
    struct Row {
        PlayerScript script;
        std::string text;
        ScriptOperation op;
        std::vector<std::string> args;
    };
    // A written level is held to 0 to 100 before it goes into the script, so 130 becomes 100 and
    // -4 becomes 0. The held value, not the requested one, must appear in the set command, in the
    // final return and in the argument list.
    const Row rows[] = {
        {PlayerVolumeScripts::read(PlayerApp::music),
         "if application id \"com.apple.Music\" is not running then return -1\n"
         "with timeout of 2 seconds\n"
         "    tell application id \"com.apple.Music\" to return sound volume\n"
         "end timeout",
         ScriptOperation::soundVolume, {}},
        {PlayerVolumeScripts::read(PlayerApp::browser),
         "if application id \"dev.tolvin.browser\" is not running then return -1\n"
         "with timeout of 2 seconds\n"
         "    tell application id \"dev.tolvin.browser\" to return sound volume\n"
         "end timeout",
         ScriptOperation::soundVolume, {}},
        {PlayerVolumeScripts::write(PlayerApp::spotify, 20),
         "if application id \"com.spotify.client\" is not running then return -1\n"
         "with timeout of 2 seconds\n"
         "    tell application id \"com.spotify.client\" to set sound volume to 20\n"
         "end timeout\n"
         "return 20",
         ScriptOperation::setSoundVolume, {"20"}},
        {PlayerVolumeScripts::write(PlayerApp::music, 130),
         "if application id \"com.apple.Music\" is not running then return -1\n"
         "with timeout of 2 seconds\n"
         "    tell application id \"com.apple.Music\" to set sound volume to 100\n"
         "end timeout\n"
         "return 100",
         ScriptOperation::setSoundVolume, {"100"}},
        {PlayerVolumeScripts::write(PlayerApp::spotify, -4),
         "if application id \"com.spotify.client\" is not running then return -1\n"
         "with timeout of 2 seconds\n"
         "    tell application id \"com.spotify.client\" to set sound volume to 0\n"
         "end timeout\n"
         "return 0",
         ScriptOperation::setSoundVolume, {"0"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.script.text, r.text);
        EXPECT_EQ(r.script.operation, r.op);
        EXPECT_EQ(r.script.arguments, r.args);
    }
    EXPECT_EQ(PlayerVolumeScripts::read(PlayerApp::spotify).target, "com.spotify.client");
}

TEST(AlarmDucking, DuckedLevels) {
    // The level is held to 0 to 100, then divided by four with halves rounded up: 50 gives 12.5
    // and so 13, 2 gives 0.5 and so 1, 1 gives 0.25 and so 0. INT64_MAX gives 25 like 100 does, so
    // the arithmetic must not overflow.
    const std::pair<std::int64_t, std::int64_t> rows[] = {{100, 25}, {80, 20}, {50, 13}, {10, 3}, {2, 1},
                                                          {1, 0},    {0, 0},   {150, 25}, {-5, 0}, {INT64_MAX, 25}};
    for (auto [level, want] : rows) {
        SCOPED_TRACE(level);
        EXPECT_EQ(AlarmDucking::ducked(level), want);
    }
}

TEST(AlarmDucking, BeginAndEnd) {
    AlarmDucking d;
    EXPECT_FALSE(d.isDucked());
    // A player already at 0 has nothing to lower, so it is left out of both the returned and the
    // saved levels.
    EXPECT_EQ(d.begin({{"com.spotify.client", 80}, {"com.apple.Music", 0}}), (PlayerLevels{{"com.spotify.client", 20}}));
    EXPECT_EQ(d.saved, (PlayerLevels{{"com.spotify.client", 80}}));
    // A second alarm never replaces the levels from before the first.
    EXPECT_EQ(d.begin({{"com.spotify.client", 20}}), PlayerLevels{});
    // Had the second begin saved its 20, end would bring the player back to 20 instead of 80.
    EXPECT_EQ(d.saved, (PlayerLevels{{"com.spotify.client", 80}}));
    EXPECT_EQ(d.end(), (PlayerLevels{{"com.spotify.client", 80}}));
    EXPECT_FALSE(d.isDucked());
    // The first end emptied the record, so a repeated end restores nothing and cannot undo a
    // volume the user has set since.
    EXPECT_EQ(d.end(), PlayerLevels{});
    // Only zero levels: nothing is lowered and nothing saved.
    EXPECT_EQ(d.begin({{"com.spotify.client", 0}}), PlayerLevels{});
    EXPECT_FALSE(d.isDucked());
}

TEST(AlarmDucking, JSON) {
    AlarmDucking d(PlayerLevels{{"com.apple.Music", 60}});
    auto bytes = d.encoded();
    ASSERT_TRUE(bytes);
    // Both sides are parsed before comparing, so spacing and key order do not matter.
    EXPECT_EQ(nlohmann::json::parse(bytes->begin(), bytes->end()),
              nlohmann::json::parse(R"({"saved":{"com.apple.Music":60}})"));
    EXPECT_EQ(AlarmDucking::decode(bytes), d);
    // One bad level rejects the whole record, and numbers are not rounded or wrapped: 6.5 is no
    // whole level, and 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer.
    const char* notDucked[] = {"garbage", "{}", R"({"saved":[]})", R"({"saved":{"a":"60"}})", R"({"saved":{"a":6.5}})",
                               R"({"saved":{"a":18446744073709551615}})", "[]"};
    for (const char* text : notDucked) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(AlarmDucking::decode(platform::dataFromString(text)).isDucked());
    }
    EXPECT_FALSE(AlarmDucking::decode(std::nullopt).isDucked());
    // Stored levels are not range-checked on reading.
    EXPECT_EQ(AlarmDucking::decode(platform::dataFromString(R"({"saved":{"a":300}})")).saved, (PlayerLevels{{"a", 300}}));
}

}  // namespace tolvin::player_volume_test
