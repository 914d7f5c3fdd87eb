// `Vantor intent` against the built application under Xvfb (openbox and xcompmgr), with mpv and
// its MPRIS plugin playing two songs on the private bus: each action reaches the player, the glow
// or the stage and prints what the application answered; the launcher's "Next Track" action, run
// as a launcher runs its Exec line, skips the song and posts its answer to the notification
// server; with the actions switched off every one fails; with no application the command ends
// with status 2 and leaves nothing listening.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppUnderXvfb.h"
#include "Mpv.h"
#include "support/ChildProcess.h"
#include "support/DbusMock.h"
#include "support/Desktop.h"
#include "support/Screenshot.h"

namespace intents_e2e_test {

namespace {

using namespace std::chrono_literals;
using e2e::KillAtEnd;
using e2e::readFile;
using e2e::waitFor;
namespace fs = std::filesystem;

struct Answer {
    int status = -1;
    std::string out, err;
};

// The argument vector of a desktop entry's Exec value: quoted arguments lose their quotes, and
// in them a backslash keeps the next of " ` $ \ literally; %% is a percent sign.
std::vector<std::string> execArguments(const std::string& exec) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) current += exec[++i];
            else if (c == '"') quoted = false;
            else current += c;
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ' ') {
            if (any || !current.empty()) args.push_back(current);
            current.clear();
            any = false;
        } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            current += exec[++i];
        } else {
            current += c;
        }
    }
    if (any || !current.empty()) args.push_back(current);
    return args;
}

// The Exec value of a group of the built desktop entry.
std::string execOf(const std::string& entry, const std::string& group) {
    const auto at = entry.find("[" + group + "]");
    if (at == std::string::npos) return {};
    const auto exec = entry.find("\nExec=", at);
    if (exec == std::string::npos) return {};
    const auto end = entry.find('\n', exec + 1);
    return entry.substr(exec + 6, end - exec - 6);
}

class Intents : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* tool : {"openbox", "xcompmgr", "mpv", "sox"})
            if (!testsupport::onPath(tool)) GTEST_SKIP() << tool << " is needed";
        if (!fs::exists(e2e::mpvMprisPlugin)) GTEST_SKIP() << "mpv-mpris is needed";
        startDesktop();
        if (HasFatalFailure()) return;
        settings(true);
    }
    // The user's settings before a launch: the actions on or off, the glow calm (it needs no sound).
    void settings(bool actions) { writeDefaults({{"feature.appIntents.enabled", actions}, {"glow.mode", "calm"}}); }

    fs::path song(const std::string& file, const std::string& title) {
        const auto path = dir.path() / file;
        EXPECT_EQ(testsupport::runChild({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "--comment", "TITLE=" + title,
                                         "--add-comment", "ARTIST=Band", path.string(), "synth", "60", "sine", "440"},
                                        environment()),
                  0);
        return path;
    }

    // The command as a user runs it: its status, what it printed and what it said on stderr.
    Answer intent(const std::vector<std::string>& words) {
        std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>\"$INTENT_ERR\"", e2e::kAppPath.string(), "intent"};
        argv.insert(argv.end(), words.begin(), words.end());
        return run(argv);
    }
    Answer run(const std::vector<std::string>& argv) {
        auto env = environment();
        const auto err = dir.path() / "intent.err";
        env.push_back("INTENT_ERR=" + err.string());
        testsupport::ChildOutput out;
        out.path = (dir.path() / "intent.out").string();
        const auto started = std::chrono::steady_clock::now();
        Answer a;
        a.status = testsupport::runChild(argv, env, out);
        wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        a.out = readFile(out.path);
        a.err = readFile(err);
        return a;
    }
    fs::path log() const { return dir.path() / "vantor.log"; }
    // Whether the application's current song, asked with the command, is `title`.
    bool playing(const std::string& title) {
        lastSong = intent({"current", "song"});
        return lastSong.status == 0 && lastSong.out.rfind(title + " by", 0) == 0;
    }
    bool glowShown() { return e2e::windowNamed(dpy, "Glow").has_value(); }

    double wallSeconds = 0;
    Answer lastSong;
};

}  // namespace

TEST_F(Intents, EachActionReachesTheRunningApplicationAndTheLauncherActionsNotify) {
    const auto first = song("song1.flac", "First Song");
    const auto second = song("song2.flac", "Second Song");
    const auto third = song("song3.flac", "Third Song");
    ASSERT_FALSE(HasFailure());
    const pid_t mpv = testsupport::spawnChild({"mpv", "--no-config", "--script=" + std::string(e2e::mpvMprisPlugin), "--ao=null",
                                               "--vo=null", "--no-video", "--loop-file=no", "--no-terminal",
                                               first.string(), second.string(), third.string()},
                                              environment(), {(dir.path() / "mpv.log").string(), false, true});
    ASSERT_GT(mpv, 0);
    KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return e2e::playbackStatus(bus.address()) == "Playing"; }, 15s)) << readFile(dir.path() / "mpv.log");

    // Nothing runs yet: status 2, and the command itself never takes the instance's place.
    const auto none = intent({"next"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "Vantor is not running.\n");
    EXPECT_FALSE(fs::exists(dir.path() / "run" / "vantor" / "app.vantor.mac.sock"));

    const pid_t app = launchAndWait(log());
    ASSERT_GT(app, 0);
    ASSERT_TRUE(waitFor([&] { return playing("First Song"); }, 20s)) << readFile(log());

    const auto next = intent({"next"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "Skipped to the next track in Music.\n");
    RecordProperty("intent_next_wall_s", std::to_string(wallSeconds));
    EXPECT_TRUE(waitFor([&] { return playing("Second Song"); }, 20s)) << lastSong.out << lastSong.err;
    EXPECT_EQ(lastSong.out, "Second Song by Band (playing in Music)\n");

    EXPECT_EQ(intent({"glow", "on"}).out, "Diduv is on.\n");
    EXPECT_TRUE(waitFor([&] { return glowShown(); }, 20s)) << readFile(log());
    EXPECT_EQ(intent({"glow-off"}).out, "Diduv is off.\n");
    EXPECT_TRUE(waitFor([&] { return !glowShown(); }, 20s)) << "the glow windows stayed";

    const auto stage = intent({"show", "lyrics"});
    EXPECT_EQ(stage.status, 0) << stage.err;
    EXPECT_EQ(stage.out.rfind("Showing the lyrics stage.", 0), 0u) << stage.out;
    EXPECT_TRUE(waitFor([&] { return e2e::managedWindow(dpy, "Lyrics").has_value(); }, 20s)) << readFile(log());
    // The picture is the stage's own tests' business; this one is kept to be looked at: the first
    // whose middle is no longer the bare desktop, else the last.
    const auto bare = [](std::uint32_t c) { return (c & 0xFFFFFF) == 0x808080; };
    auto shot = shotWhen([&](const testsupport::Shot& s) {
        return e2e::countPixels(s, {s.width / 4, s.height / 3, s.width / 2, s.height / 3}, bare) < s.width * s.height / 12;
    });
    if (!shot) shot = shotWhen([](const testsupport::Shot&) { return true; });
    if (shot) EXPECT_TRUE(e2e::saveShot(*shot, "intents-e2e", "show-lyrics"));
    EXPECT_EQ(intent({"dance"}).status, 64);

    // The launcher's "Next Track", its Exec line read as a launcher reads it, with a notification
    // server on the bus: the song moves on and the answer is a notification, not a printed line.
    testsupport::DbusMock notifications(bus.address(), "notification_daemon", "org.freedesktop.Notifications");
    ASSERT_TRUE(notifications.ok());
    const auto argv = execArguments(execOf(readFile(fs::path(VANTOR_BUNDLE_DIR) / "Contents/Resources/vantor.desktop"),
                                           "Desktop Action next"));
    ASSERT_EQ(argv, (std::vector<std::string>{e2e::kAppPath.string(), "intent", "--notify", "next"}));
    const auto launched = run(argv);
    EXPECT_EQ(launched.status, 0);
    EXPECT_EQ(launched.out, "");
    EXPECT_TRUE(waitFor([&] { return playing("Third Song"); }, 20s)) << lastSong.out;
    std::string calls;
    notifications.call("/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock.GetCalls", {}, &calls);
    EXPECT_NE(calls.find("Skipped to the next track in Music."), std::string::npos) << calls;

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(testsupport::waitExit(app, 20s), 0) << readFile(log());
    forget(app);

    // Switched off in the settings: every action fails with the one sentence.
    settings(false);
    // A log of its own: the first run's "launch finished" must not count for this one.
    const pid_t off = launchAndWait(dir.path() / "vantor-off.log");
    ASSERT_GT(off, 0);
    for (const char* action : {"play-pause", "next", "previous", "show-lyrics", "toggle-glow", "glow-on", "glow-off",
                               "current-song"}) {
        const auto refused = intent({action});
        EXPECT_EQ(refused.status, 1) << action;
        EXPECT_EQ(refused.err, "Shortcuts actions are turned off in Vantor's settings.\n") << action;
    }
    ASSERT_EQ(::kill(off, SIGTERM), 0);
    EXPECT_EQ(testsupport::waitExit(off, 20s), 0);
    forget(off);
    EXPECT_EQ(intent({"current-song"}).status, 2);
}

}  // namespace intents_e2e_test
