#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/Lyrics/LyricsNudgeStore.h"

namespace lyricsnudgestore_test {

using namespace tolvin;

namespace {

void store(platform::UserDefaults& defaults, const std::string& json) {
    defaults.set(LyricsNudgeStore::defaultsKey, platform::PlistValue(platform::Data(json.begin(), json.end())));
}

std::string stored(platform::UserDefaults& defaults) {
    const auto bytes = defaults.data(LyricsNudgeStore::defaultsKey);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

// An entry the reader cannot take (beyond double range, not UTF-8) costs only itself, and the
// store writes the cleaned form back so the bad entry is not read again.
TEST(LyricsNudgeStore, OneUnreadableEntryAmongGoodOnesIsDroppedAndTheCleanedFormWrittenBack) {
    auto defaults = platform::UserDefaults::ephemeral("test.nudgestore.clean");
    store(*defaults, "{\"version\":1,\"entries\":[{\"id\":\"a\",\"offset\":0.5},{\"id\":\"b\",\"offset\":1e400},"
                     "{\"id\":\"\xC3\x28\",\"offset\":1},{\"id\":\"c\",\"offset\":-1.2}]}");
    LyricsNudgeStore nudges(defaults);
    EXPECT_NEAR(nudges.nudges.get().offset("a"), 0.5, 1e-12);
    EXPECT_NEAR(nudges.nudges.get().offset("c"), -1.2, 1e-12);
    EXPECT_EQ(nudges.nudges.get().order(), (std::vector<std::string>{"a", "c"}));

    const auto written = nlohmann::json::parse(stored(*defaults));
    ASSERT_EQ(written["entries"].size(), 2u);
    EXPECT_EQ(written["entries"][0]["id"], "a");
    EXPECT_EQ(written["entries"][1]["id"], "c");
    EXPECT_EQ(LyricsNudges(defaults->data(LyricsNudgeStore::defaultsKey)), nudges.nudges.get());
}

TEST(LyricsNudgeStore, AStoredFormThatNeedsNoCleaningIsLeftAsItIs) {
    auto defaults = platform::UserDefaults::ephemeral("test.nudgestore.keep");
    // Another writer's spacing and key order: read as it is, not rewritten.
    const std::string json = R"({ "entries" : [ {"offset": 1.5, "id": "x"} ], "version": 1 })";
    store(*defaults, json);
    LyricsNudgeStore nudges(defaults);
    EXPECT_NEAR(nudges.nudges.get().offset("x"), 1.5, 1e-12);
    EXPECT_EQ(stored(*defaults), json);

    // Unreadable as a whole: nothing is taken, and nothing is written over it.
    auto garbage = platform::UserDefaults::ephemeral("test.nudgestore.garbage");
    store(*garbage, "{nope");
    EXPECT_EQ(LyricsNudgeStore(garbage).nudges.get(), LyricsNudges());
    EXPECT_EQ(stored(*garbage), "{nope");
}

}  // namespace lyricsnudgestore_test
