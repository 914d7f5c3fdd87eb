/*
 * Exercises a watcher that reloads a defaults domain when its file changes on disk and tells
 * observers which keys differ. The fixture records every key heard; a test changes the file
 * through shell commands or the file system, then lets the run loop pick up the event and moves
 * virtual time past the reload's pause. Both steps are needed: the event arrives in real time, but
 * the pause passes only in loop time. Tests clear the record after their own sets, since those are
 * heard too.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "platform/foundation/Logger.h"
#include "platform/runtime/DefaultsWatch.h"
#include "platform/runtime/VirtualTime.h"
#include "support/TempDir.h"

namespace defaultswatchtest {

using namespace platform;

namespace {

struct DefaultsWatchTest : ::testing::Test {
    // Declared first and so destroyed last, after the defaults whose file lives in it.
    testsupport::TempDir dir;
    VirtualTime vt;
    std::shared_ptr<UserDefaults> defaults;
    std::vector<std::string> heard;
    // Declared after the vector its observer appends to, so it is destroyed before that vector.
    ObserverToken token;

    void SetUp() override {
        UserDefaults::Options o;
        o.domain = "watch.test";
        o.directory = dir.path();
        o.writeDelay = 3600;  // only synchronize() writes
        defaults = UserDefaults::make(o);
        token = defaults->addObserver([this](const std::string& key) { heard.push_back(key); });
    }
    std::filesystem::path file() const { return *defaults->filePath(); }

    // Another program replaces the domain file, the way a defaults writer does (temp, then rename).
    void replaceFromAnotherProcess(const std::string& values) {
        // Written in the same directory, so the mv is a rename within one file system and a reader
        // sees either the old file or the whole new one.
        std::string tmp = (dir.path() / "other.tmp").string();
        std::ofstream(tmp) << R"({"version": 1, "values": )" << values << "}\n";
        std::string cmd = "mv '" + tmp + "' '" + file().string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Real inotify events arrive in real time; the reload then waits for the pause in loop time.
    void settle(const std::shared_ptr<DefaultsWatch>& watch) {
        RunLoop::main().runUntil([&] { return watch->reloadPending(); }, 5.0);
        // Longer than the reload's pause, which the burst test places between 0.04 and 0.06 s.
        vt.advance(0.1);
    }
};

}  // namespace

TEST_F(DefaultsWatchTest, AnotherProcessesWriteReachesObserversOnlyForChangedKeys) {
    defaults->set("a", PlistValue(true));
    defaults->set("b", PlistValue(std::int64_t(1)));
    ASSERT_TRUE(defaults->synchronize());
    auto watch = DefaultsWatch::start(defaults);
    ASSERT_NE(watch, nullptr);
    // Drops the keys heard from the two sets above, leaving only what the reload reports.
    heard.clear();

    replaceFromAnotherProcess(R"({"a": false, "b": 1, "c": "x"})");
    settle(watch);
    // Compared as a set, so the order of the keys doesn't matter; b kept its value 1 and must be
    // missing.
    EXPECT_EQ(std::set<std::string>(heard.begin(), heard.end()), (std::set<std::string>{"a", "c"}));
    EXPECT_EQ(defaults->boolValue("a"), false);
    EXPECT_EQ(defaults->string("c"), "x");

    // A removed key goes; our own write after that is not heard as an outside change.
    heard.clear();
    replaceFromAnotherProcess(R"({"a": false, "b": 1})");
    settle(watch);
    EXPECT_EQ(heard, std::vector<std::string>{"c"});
    EXPECT_EQ(defaults->object("c"), std::nullopt);
    heard.clear();
    defaults->set("d", PlistValue(2.5));
    ASSERT_TRUE(defaults->synchronize());
    // Gives the loop a turn to take in any event from our own write, and the advance then outlasts
    // the pause, so a wrong reload would show up in heard.
    RunLoop::main().runFor(0.01);
    vt.advance(0.1);
    EXPECT_EQ(heard, std::vector<std::string>{"d"});  // only our own set
}

TEST_F(DefaultsWatchTest, ABurstOfWritesIsOneReload) {
    auto watch = DefaultsWatch::start(defaults);
    ASSERT_NE(watch, nullptr);
    replaceFromAnotherProcess(R"({"k": 1})");
    replaceFromAnotherProcess(R"({"k": 2})");
    replaceFromAnotherProcess(R"({"k": 3})");
    RunLoop::main().runUntil([&] { return watch->reloadPending(); }, 5.0);
    vt.advance(0.04);
    EXPECT_TRUE(heard.empty());  // still inside the pause
    // The total is now 0.06 s, past the pause: three writes give one notice, and the value is that
    // of the last one.
    vt.advance(0.02);
    EXPECT_EQ(heard, std::vector<std::string>{"k"});
    EXPECT_EQ(defaults->integer("k"), 3);
}

TEST_F(DefaultsWatchTest, LocalChangesNotInTheFileSurviveAnOutsideWrite) {
    defaults->set("shared", PlistValue(std::int64_t(1)));
    ASSERT_TRUE(defaults->synchronize());
    auto watch = DefaultsWatch::start(defaults);
    // With a write delay of an hour this key exists only in memory, so its absence from the
    // outside file must not be taken for a removal.
    defaults->set("mine", PlistValue("pending"));  // not on disk yet
    heard.clear();
    replaceFromAnotherProcess(R"({"shared": 5})");
    settle(watch);
    EXPECT_EQ(heard, std::vector<std::string>{"shared"});
    EXPECT_EQ(defaults->string("mine"), "pending");
    ASSERT_TRUE(defaults->synchronize());
    // The written domain holds both sides: shared from the other program and mine from here.
    EXPECT_EQ(defaults->persistentDomain("watch.test")->size(), 2u);
}

TEST_F(DefaultsWatchTest, AHalfWrittenOrCorruptFileChangesNothingAndIsLeftInPlace) {
    defaults->set("keep", PlistValue(true));
    ASSERT_TRUE(defaults->synchronize());
    auto watch = DefaultsWatch::start(defaults);
    heard.clear();
    LogCapture capture;
    // The redirection truncates and writes the real file in place, with no rename, and the JSON
    // stops in the middle of a key.
    std::string cmd = "printf '{\"version\": 1, \"values\": {\"keep\": {\"bo' > '" + file().string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    settle(watch);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(defaults->boolValue("keep"), true);
    EXPECT_TRUE(std::filesystem::exists(file()));
    EXPECT_TRUE(capture.contains("could not be read"));
    // When the writer finishes, the next event brings the values in.
    replaceFromAnotherProcess(R"({"keep": false})");
    settle(watch);
    EXPECT_EQ(heard, std::vector<std::string>{"keep"});
}

TEST_F(DefaultsWatchTest, ADeletedFileEmptiesTheDomainAndOtherFilesAreIgnored) {
    defaults->set("x", PlistValue(true));
    ASSERT_TRUE(defaults->synchronize());
    auto watch = DefaultsWatch::start(defaults);
    heard.clear();
    // A file of another domain in the watched directory; it must not even start a reload.
    std::ofstream(dir.path() / "other.domain.json") << "{}";
    RunLoop::main().runFor(0.01);
    vt.advance(0.1);
    EXPECT_FALSE(watch->reloadPending());
    std::filesystem::remove(file());
    settle(watch);
    EXPECT_EQ(heard, std::vector<std::string>{"x"});
    EXPECT_EQ(defaults->object("x"), std::nullopt);
    // Ephemeral defaults give the watcher no file to follow, so start returns null.
    EXPECT_EQ(DefaultsWatch::start(UserDefaults::ephemeral()), nullptr);
}

}  // namespace defaultswatchtest
