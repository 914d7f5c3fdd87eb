// A real local player nobody here wrote (mpv with its MPRIS plugin, sound off) changing songs
// under the built application: a file loaded in place of the playing one keeps mpv's playlist
// slot as its track id, and a playlist moves to its next slot. Either way the application takes a
// new song: a peek with the song's tags, the new cover (each song's folder has its own), and the
// island drawing that cover and no longer the old one. Screenshots go to localplayer-e2e/.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "AppUnderXvfb.h"
#include "Mpv.h"
#include "platform/graphics/Image.h"
#include "platform/mpris/Bus.h"
#include "support/ChildProcess.h"
#include "support/Screenshot.h"

namespace localplayersongs_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;
using e2e::Region;
namespace fs = std::filesystem;


// The two covers, and how their pixels (and their tints) are told apart on screen.
constexpr platform::Color redCover{0.9, 0.05, 0.05};
constexpr platform::Color blueCover{0.05, 0.1, 0.9};
bool reddish(std::uint32_t c) { return ((c >> 16) & 0xFF) > 150 && ((c >> 8) & 0xFF) < 90 && (c & 0xFF) < 90; }
bool bluish(std::uint32_t c) { return ((c >> 16) & 0xFF) < 90 && ((c >> 8) & 0xFF) < 90 && (c & 0xFF) > 150; }

using e2e::KillAtEnd;
using e2e::mpvCommand;
using e2e::playbackStatus;

class LocalPlayerSongs : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!testsupport::onPath("mpv") || !testsupport::onPath("sox") || !fs::exists(e2e::mpvMprisPlugin))
            GTEST_SKIP() << "mpv, mpv-mpris and sox are needed";
    }

    // A tagged song in a folder of its own, beside a cover of one colour.
    fs::path makeSong(const std::string& folder, const std::string& file, const std::string& title, platform::Color cover) {
        const auto where = dir.path() / "music" / folder;
        fs::create_directories(where);
        const auto song = where / file;
        EXPECT_EQ(testsupport::runChild({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "--comment", "TITLE=" + title,
                                         "--add-comment", "ARTIST=Band", song.string(), "synth", "10", "sine", "440"},
                                        environment()),
                  0);
        const auto png = platform::encodePNG(*platform::Image::filled(64, 64, cover));
        std::ofstream(where / "cover.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                  static_cast<std::streamsize>(png.size()));
        return song;
    }

    // mpv on the private bus with its JSON socket, sound off, each file repeating.
    pid_t startMpv(const std::vector<fs::path>& songs) {
        std::vector<std::string> argv{"mpv",          "--no-config", "--script=" + std::string(e2e::mpvMprisPlugin),
                                      "--ao=null",    "--vo=null",   "--no-video",
                                      "--loop-file=inf", "--no-terminal", "--input-ipc-server=" + socket().string()};
        for (const auto& s : songs) argv.push_back(s.string());
        return testsupport::spawnChild(argv, environment(), {(dir.path() / "mpv.log").string(), false, true});
    }
    fs::path socket() const { return dir.path() / "mpv.sock"; }

    // The application loaded the cover of the song in the file named `file`.
    static std::function<bool(const nlohmann::json&)> coverOf(std::string file) {
        return [file](const nlohmann::json& e) { return e.value("track", "").ends_with(file); };
    }

    // The island's strip at the top centre, where the closed, live and peeking island draw.
    Region islandStrip() const {
        const int mid = DisplayWidth(dpy, DefaultScreen(dpy)) / 2;
        return {mid - 220, 0, 440, 44};
    }
    int count(const testsupport::Shot& shot, bool (*match)(std::uint32_t)) const {
        return e2e::countPixels(shot, islandStrip(), match);
    }
    void save(const testsupport::Shot& shot, const std::string& name) {
        EXPECT_TRUE(e2e::saveShot(shot, "localplayer-e2e", name));
    }

    // Launches the application on the first song and waits for its red cover on the island.
    pid_t launchOnFirstSong() {
        const auto log = dir.path() / "vantor.log";
        const pid_t app = launchAndWait(log);
        if (app <= 0) return app;
        EXPECT_TRUE(awaitEvent("nowPlaying.cover", 20s, 0, coverOf("song1.flac"))) << appEvents.dump();
        auto first = shotWhen([&](const testsupport::Shot& s) { return count(s, reddish) > 100; });
        EXPECT_TRUE(first) << "the first song's cover is not on the island";
        if (first) save(*first, name("first"));
        return app;
    }

    // After `change`: a new song's peek with its tags, its cover loaded, and the island drawing
    // the blue cover and no longer the red one.
    void expectNewSong(const std::function<bool()>& change, const std::string& title) {
        const std::size_t mark = appEvents.count();
        ASSERT_TRUE(change());
        ASSERT_TRUE(awaitEvent("island.songPeek", 20s, mark)) << appEvents.dump();
        // The tags may come after the file name; the peek takes them either way.
        EXPECT_TRUE(awaitEvent("island.songPeek", 20s, mark, [&](const nlohmann::json& e) {
            return e.value("title", "") == title && e.value("artist", "") == "Band";
        })) << appEvents.dump();
        EXPECT_TRUE(awaitEvent("nowPlaying.cover", 20s, mark, coverOf("song2.flac"))) << appEvents.dump();
        auto second = shotWhen([&](const testsupport::Shot& s) { return count(s, bluish) > 100 && count(s, reddish) == 0; });
        if (!second)
            if (auto last = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd")) save(*last, name("second-missing"));
        ASSERT_TRUE(second) << "the island still draws the old cover, or not the new one";
        save(*second, name("second"));
    }

    std::string name(const std::string& what) const {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + what;
    }

    void quit(pid_t app) {
        ASSERT_EQ(::kill(app, SIGTERM), 0);
        EXPECT_EQ(testsupport::waitExit(app, 20s), 0) << readFile(dir.path() / "vantor.log");
        forget(app);
    }
};

TEST_F(LocalPlayerSongs, AFileLoadedInPlaceOfThePlayingOneIsANewSong) {
    const auto first = makeSong("a", "song1.flac", "First Song", redCover);
    const auto second = makeSong("b", "song2.flac", "Second Song", blueCover);
    if (HasFailure()) return;
    const pid_t mpv = startMpv({first});
    ASSERT_GT(mpv, 0);
    KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return playbackStatus(bus.address()) == "Playing"; }, 15s)) << readFile(dir.path() / "mpv.log");

    const pid_t app = launchOnFirstSong();
    ASSERT_GT(app, 0);
    if (HasFatalFailure()) return;
    // mpv keeps the slot ("/0") as the track id for the replacing file.
    expectNewSong([&] { return mpvCommand(socket(), R"({"command":["loadfile",")" + second.string() + R"(","replace"]})"); },
                  "Second Song");
    if (HasFatalFailure()) return;
    quit(app);
}

TEST_F(LocalPlayerSongs, TheNextSongOfAPlaylistIsANewSong) {
    const auto first = makeSong("a", "song1.flac", "First Song", redCover);
    const auto second = makeSong("b", "song2.flac", "Second Song", blueCover);
    if (HasFailure()) return;
    const pid_t mpv = startMpv({first, second});
    ASSERT_GT(mpv, 0);
    KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return playbackStatus(bus.address()) == "Playing"; }, 15s)) << readFile(dir.path() / "mpv.log");

    const pid_t app = launchOnFirstSong();
    ASSERT_GT(app, 0);
    if (HasFatalFailure()) return;
    expectNewSong([&] { return mpvCommand(socket(), R"({"command":["playlist-next"]})"); }, "Second Song");
    if (HasFatalFailure()) return;
    quit(app);
}

}  // namespace

}  // namespace localplayersongs_test
