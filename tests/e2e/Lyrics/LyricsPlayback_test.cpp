// Synced lyrics from a real player to the screen. mpv with its MPRIS plugin plays a tagged file on a
// private session bus; the now-playing service reads it; the lyrics service asks the local HTTPS
// server (standing in for the lyrics sites) with the file's tags; a lyrics scene in a window on Xvfb
// draws through the renderer on lavapipe, ticked by a host that asks only while the scene wants
// frames. The words on screen change as mpv plays, a seek sent to mpv shows the words of its new
// place, and once paused and settled no more frames are drawn. Screenshots go to
// screenshots/lyrics-playback/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/App/Preferences.h"
#include "app/Lyrics/LyricsAtlasShare.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsNudgeStore.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Media/NowPlayingService.h"
#include "app/Network/HTTPClient.h"
#include "app/Rendering/ShaderLibrary.h"
#include "app/Shell/NowPlayingServiceReadings.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Network/HostPolicy.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/mpris/Bus.h"
#include "platform/mpris/MprisWorkspace.h"
#include "platform/net/HTTPSession.h"
#include "platform/runtime/RunLoop.h"
#include "platform/scripting/ScriptEngine.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/X11WindowServer.h"
#include "platform/workspace/Workspace.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/HttpsTestServer.h"
#include "support/PipedChild.h"
#include "support/PrivateSessionBus.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"
#include "support/LyricsSceneProbe.h"
#include "support/HTTPTestSessions.h"

namespace lyrics_playback_test {

using namespace tolvin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* mprisPlugin = "/usr/lib/mpv-mpris/mpris.so";
constexpr const char* mpvName = "org.mpris.MediaPlayer2.mpv";

// The song's synced lines, as the lyrics site's JSON carries them: one every 4 s from 0.5 s, each
// of other words, so no line fades for a long gap and any two shots 4 s apart differ.
std::string syncedLyrics() {
    const char* lines[] = {"coffee on the window",  "every light is on",    "somewhere far away",
                           "the river keeps going",  "golden hour again",    "dancing in the kitchen",
                           "radio plays our song",   "quiet summer morning", "paper lanterns rise",
                           "over the night market",  "we were never lost",   "hold the city still",
                           "rain on the rooftops",   "one more time"};
    std::string out;
    for (int i = 0; i < 14; ++i) {
        const double t = 0.5 + 4 * i;
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "[%02d:%05.2f]", int(t) / 60, t - 60 * (int(t) / 60));
        out += stamp;
        out += lines[i];
        out += "\\n";
    }
    return out + "[00:58.00]";
}
// When line i starts.
constexpr double lineStart(int i) { return 0.5 + 4 * i; }

// A property of mpv's player object as it answers on the bus.
std::string mpvStatus(const std::string& address) {
    auto bus = platform::mpris::openBus(address);
    if (!bus) return "";
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    const int r = sd_bus_get_property_string(bus.get(), mpvName, "/org/mpris/MediaPlayer2",
                                             "org.mpris.MediaPlayer2.Player", "PlaybackStatus", &error, &value);
    sd_bus_error_free(&error);
    std::string out = r >= 0 && value ? value : "";
    free(value);
    return out;
}
std::optional<double> mpvPosition(const std::string& address) {
    auto bus = platform::mpris::openBus(address);
    if (!bus) return std::nullopt;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::int64_t micro = 0;
    const int r = sd_bus_get_property_trivial(bus.get(), mpvName, "/org/mpris/MediaPlayer2",
                                              "org.mpris.MediaPlayer2.Player", "Position", &error, 'x', &micro);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return double(micro) / 1e6;
}

class LyricsPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox"})
            if (!fs::exists(tool)) GTEST_SKIP() << tool << " missing (scripts/packages.txt installs it)";
        if (!testsupport::onPath("mpv") || !testsupport::onPath("sox") || !fs::exists(mprisPlugin))
            GTEST_SKIP() << "mpv, mpv-mpris and sox are needed";
        ASSERT_TRUE(bus.ok());
        previousEngine = platform::defaultScriptEngine();
        previousWorkspace = platform::Workspace::shared();

        // A one-minute tagged song; mpv holds it paused at the start until the scene is up.
        const auto song = dir.path() / "lanterns.flac";
        const auto env = testsupport::environmentWith({"HOME=" + dir.path().string()});
        ASSERT_EQ(testsupport::runChild({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "--comment", "TITLE=Lanterns",
                                         "--add-comment", "ARTIST=Mira", "--add-comment", "ALBUM=Night", song.string(),
                                         "synth", "60", "sine", "440"},
                                        env),
                  0);
        mpv = testsupport::spawnChild({"mpv", "--no-config", "--script=" + std::string(mprisPlugin), "--ao=null",
                                       "--vo=null", "--no-video", "--loop-file=inf", "--no-terminal", "--pause",
                                       song.string()},
                                      env, {(dir.path() / "mpv.log").string(), false, true});
        ASSERT_GT(mpv, 0);

        // The lyrics site answers only a request carrying the file's tags and length.
        server.route("/api/get", [](const testsupport::TestRequest& r) {
            const bool tagged = r.target.find("track_name=Lanterns") != std::string::npos &&
                                r.target.find("artist_name=Mira") != std::string::npos &&
                                r.target.find("album_name=Night") != std::string::npos &&
                                r.target.find("duration=60") != std::string::npos;
            if (!tagged) return testsupport::TestResponse::text("{}", 404);
            return testsupport::TestResponse::text(
                std::string(R"({"id":41,"trackName":"Lanterns","artistName":"Mira","albumName":"Night",)"
                            R"("duration":60.0,"instrumental":false,"plainLyrics":"","syncedLyrics":")") +
                syncedLyrics() + "\"}");
        });
        server.start();

        xvfb = std::make_unique<testsupport::Xvfb>();
        ASSERT_TRUE(xvfb->ok());
        wm = std::make_unique<testsupport::WindowManager>(*xvfb);
        ASSERT_TRUE(wm->ok());
        windows = platform::X11WindowServer::connect(xvfb->display().c_str());
        ASSERT_TRUE(windows);
        platform::WindowServer::install(windows);
        ShaderLibrary::testing::setResourcesDirectory(fs::path(VANTOR_BUNDLE_DIR) / "Contents" / "Resources");
        ASSERT_TRUE(LyricsRenderer::prepareNow());

        // The services as the application makes them, with the HTTP client sent to the local server.
        players = platform::installMprisBackEnd();
        nowPlaying = NowPlayingService::make(std::make_shared<Preferences>(platform::UserDefaults::ephemeral("lyrics.e2e")));
        const std::vector<std::string> hosts{ServiceHosts::lrclib, ServiceHosts::netease};
        auto http = HTTPClient::make(HostPolicy({hosts.begin(), hosts.end()}, 10.0), "1.0",
                                     [this, hosts](platform::HTTPSessionConfiguration config) {
                                         return platform::HTTPTestSessions::make(
                                             std::move(config),
                                             {server.caCertificatePEM(), hosts, "127.0.0.1", server.port()});
                                     });
        lyrics = LyricsService::make(std::make_shared<NowPlayingServiceReadings>(nowPlaying), http,
                                     LyricsCache(dir.path() / "cache"));
        nowPlaying->start();
        lyrics->start();
    }

    void TearDown() override {
        scene.reset();
        if (window) window->close();
        window.reset();
        view.reset();
        platform::RunLoop::main().runUntil([] { return LyricsAtlasShare::running() == 0; }, 60);
        platform::RunLoop::main().runUntil([] { return false; }, 0);
        if (lyrics) lyrics->stop();
        if (nowPlaying) nowPlaying->stop();
        lyrics.reset();
        nowPlaying.reset();
        players = {};
        if (previousWorkspace) platform::Workspace::setShared(previousWorkspace);
        platform::setDefaultScriptEngine(previousEngine);
        if (windows) platform::WindowServer::install(nullptr);
        windows.reset();
        ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
        wm.reset();
        xvfb.reset();
        if (mpv > 0) testsupport::endChild(mpv);
        server.stop();
    }

    // One turn of the host: the main loop for a 60 Hz frame's time (the players' replies, the
    // windows' paints), then a frame when the scene asks for one.
    void tick() {
        windows->displayAll();
        windows->sync();
        platform::RunLoop::main().runFor(1.0 / 60);
        if (!scene || !scene->wantsFrames()) return;
        ++asked;
        const double t = platform::systemClock()->mediaTime();
        scene->drawFrame({t, t, 60});
        view->layer()->waitForPresentations();
        lastFramePosition = lyrics->clock().position(t);
    }
    // Ticks until `done` holds; false after a minute.
    bool hostUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            tick();
        }
        return true;
    }
    double position() const { return lyrics->clock().position(platform::systemClock()->mediaTime()); }

    void showScene() {
        auto looks = this->looks.settings();
        looks.setStyle(LyricsStyle::lines);
        looks.setBackdrop(LyricsBackdrop::black);
        this->looks.setSettings(looks);
        LyricsScene::Environment env;
        env.clock = platform::systemClock();
        env.looks = &this->looks;
        env.effects = &effects;
        env.nudges = &nudges;
        env.saving = [] { return false; };
        scene = LyricsScene::make(lyrics, nullptr, FeatureCatalog::desktopLyrics, false, env);
        view = std::make_shared<ConstellationView>(platform::systemClock(), ShaderLibrary::device());
        view->setFrameSize({400, 200});
        view->setScale(1.0, 1.0);
        window = windows->makeWindow({200, 300, 400, 200}, {platform::StyleMask::nonactivatingPanel, true, "Lyrics"});
        auto shown = view;
        window->setContentHost(std::make_shared<platform::ui::ViewHost>([shown] { return shown->view(); }));
        window->orderFront();
        view->setWindow(window);
        scene->attach(view);
    }

    // The screen once the window shows the latest frame (no frame is drawn meanwhile), saved as a
    // PNG; the window's pixels, lit or not.
    std::vector<bool> screen(const std::string& name) {
        const auto folder = fs::path(VANTOR_BINARY_DIR) / "screenshots" / "lyrics-playback";
        fs::create_directories(folder);
        window->contentHost()->setNeedsLayout();
        std::optional<testsupport::Shot> shot;
        for (int i = 0; i < 10; ++i) {
            windows->displayAll();
            windows->sync();
            platform::RunLoop::main().runFor(0.02);
        }
        // The window paints on its own turn: read the screen until it shows the black backdrop.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        do {
            shot = testsupport::screenshot(*xvfb, folder / (name + ".xwd"));
            if (shot && (shot->at(205, 305) & 0xffffff) != 0xffffff) break;
            windows->displayAll();
            windows->sync();
            platform::RunLoop::main().runFor(0.02);
        } while (std::chrono::steady_clock::now() < deadline);
        if (!shot) {
            ADD_FAILURE() << "no screenshot";
            return {};
        }
        std::vector<std::uint8_t> rgba(std::size_t(shot->width) * std::size_t(shot->height) * 4);
        for (std::size_t i = 0; i < shot->rgb.size(); ++i) {
            rgba[i * 4] = std::uint8_t(shot->rgb[i] >> 16);
            rgba[i * 4 + 1] = std::uint8_t(shot->rgb[i] >> 8);
            rgba[i * 4 + 2] = std::uint8_t(shot->rgb[i]);
            rgba[i * 4 + 3] = 255;
        }
        platform::writeSnapshotPNG(*platform::Image::make(shot->width, shot->height, std::move(rgba)),
                                   (folder / (name + ".png")).string());
        std::vector<bool> lit;
        for (int y = 300; y < 500; ++y)
            for (int x = 200; x < 600; ++x) lit.push_back(((shot->at(x, y) >> 8) & 0xff) > 120);
        return lit;
    }
    static int litCount(const std::vector<bool>& a) { return int(std::count(a.begin(), a.end(), true)); }
    static int differing(const std::vector<bool>& a, const std::vector<bool>& b) {
        if (a.size() != b.size()) return 0;
        int n = 0;
        for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    }

    testsupport::TempDir dir;
    testsupport::PrivateSessionBus bus;
    testsupport::HttpsTestServer server{{ServiceHosts::lrclib, ServiceHosts::netease}};
    pid_t mpv = -1;
    std::unique_ptr<testsupport::Xvfb> xvfb;
    std::unique_ptr<testsupport::WindowManager> wm;
    std::shared_ptr<platform::X11WindowServer> windows;
    std::shared_ptr<platform::ScriptEngine> previousEngine;
    std::shared_ptr<platform::Workspace> previousWorkspace;
    platform::MprisBackEnd players;
    std::shared_ptr<NowPlayingService> nowPlaying;
    std::shared_ptr<LyricsService> lyrics;
    LyricsLookStore looks{platform::UserDefaults::ephemeral("lyrics.e2e.looks")};
    LyricsEffectsStore effects{platform::UserDefaults::ephemeral("lyrics.e2e.effects")};
    LyricsNudgeStore nudges{platform::UserDefaults::ephemeral("lyrics.e2e.nudges")};
    std::shared_ptr<LyricsScene> scene;
    std::shared_ptr<ConstellationView> view;
    std::shared_ptr<platform::Window> window;
    int asked = 0;
    double lastFramePosition = -1;
};

TEST_F(LyricsPlayback, WordsFollowMpvThroughPlaySeekAndPause) {
    // The song is read from mpv and its synced lyrics come from the server.
    ASSERT_TRUE(hostUntil([&] { return mpvStatus(bus.address()) == "Paused"; })) << "mpv did not come onto the bus";
    ASSERT_TRUE(hostUntil([&] { return lyrics->state.get() == LyricsService::State::synced(); }))
        << "state " << int(lyrics->state.get().kind) << ", requests " << server.requestCount("/api/get");
    ASSERT_TRUE(lyrics->track.get());
    EXPECT_EQ(lyrics->track.get()->title, "Lanterns");
    EXPECT_EQ(lyrics->track.get()->artist, "Mira");

    showScene();
    ASSERT_TRUE(hostUntil([&] { return window->isVisible() && scene->prepared() && !inspect(scene).preparing(); }));

    // Play from the start: the first line, then, as mpv plays on, the second.
    nowPlaying->send(PlayerCommand::playPause());
    ASSERT_TRUE(hostUntil([&] { return mpvStatus(bus.address()) == "Playing" && lyrics->clock().isPlaying(); }));
    ASSERT_TRUE(hostUntil([&] { return lastFramePosition >= lineStart(0) + 1; }));
    const auto first = screen("1-first-line");
    ASSERT_LT(lastFramePosition, lineStart(1)) << "the first line had passed before the screenshot";
    EXPECT_GT(litCount(first), 200) << "words on the screen";
    ASSERT_TRUE(hostUntil([&] { return lastFramePosition >= lineStart(1) + 1; }));
    const auto second = screen("2-second-line");
    ASSERT_LT(lastFramePosition, lineStart(2));
    EXPECT_GT(litCount(second), 200);
    EXPECT_GT(differing(first, second), 200) << "the words changed as mpv played";

    // A seek sent to mpv over MPRIS: mpv is there, and so are the words of that place.
    nowPlaying->send(PlayerCommand::seek(lineStart(10)));
    ASSERT_TRUE(hostUntil([&] {
        const auto at = mpvPosition(bus.address());
        return at && *at >= lineStart(10) - 0.5 && lastFramePosition >= lineStart(10) + 1;
    })) << "mpv at " << mpvPosition(bus.address()).value_or(-1) << ", lyrics at " << position();
    const auto third = screen("3-after-seek");
    ASSERT_LT(lastFramePosition, lineStart(11));
    EXPECT_GT(litCount(third), 200);
    EXPECT_GT(differing(second, third), 200) << "other words after the seek";

    // Paused: once the scene has settled it asks for no frames, and none are presented.
    nowPlaying->send(PlayerCommand::playPause());
    ASSERT_TRUE(hostUntil([&] { return mpvStatus(bus.address()) == "Paused" && !lyrics->clock().isPlaying(); }));
    ASSERT_TRUE(hostUntil([&] { return !scene->wantsFrames(); })) << "a paused scene kept asking for frames";
    const int askedSettled = asked;
    const std::uint64_t presented = view->surface()->frameCount();
    for (int i = 0; i < 120; ++i) tick();
    EXPECT_EQ(asked, askedSettled) << "a settled paused scene asks for no frames";
    EXPECT_EQ(view->surface()->frameCount(), presented);
    EXPECT_FALSE(lyrics->clock().isPlaying());
    const auto paused = screen("4-paused");
    EXPECT_LT(differing(third, paused), 200) << "the paused screen keeps the words";
}

}  // namespace lyrics_playback_test
