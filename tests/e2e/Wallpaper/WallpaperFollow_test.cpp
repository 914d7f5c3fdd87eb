// The wallpaper controller on a real desktop: Xvfb with openbox on two RandR monitors, the root
// picture back end, the renderer on lavapipe, and mpv with its MPRIS plugin playing two songs
// from two folders, each beside a cover.png of its own colour (red, then blue). The gradient
// cover is applied on both monitors, the next song is followed once its cover arrives, a monitor
// resized is painted again alone, and undo brings the earlier grey back. Screenshots go to
// screenshots/wallpaper-control/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/App/Preferences.h"
#include "app/Media/NowPlayingService.h"
#include "app/Wallpaper/WallpaperController.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gpu/Device.h"
#include "platform/graphics/Image.h"
#include "platform/mpris/Bus.h"
#include "platform/mpris/MprisWorkspace.h"
#include "platform/runtime/RunLoop.h"
#include "platform/scripting/ScriptEngine.h"
#include "platform/windows/X11WindowServer.h"
#include "platform/workspace/Workspace.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/PipedChild.h"
#include "support/PrivateSessionBus.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

namespace wallpaper_follow_test {

using namespace tolvin;
namespace fs = std::filesystem;
using Controller = WallpaperController;

// mpv is started with --no-config, so the plugin is named to it by this path through --script;
// SetUp skips the test when the path does not exist.
constexpr const char* mprisPlugin = "/usr/lib/mpv-mpris/mpris.so";

// The GPU renderer, counting the sizes it is asked for.
struct CountingRenderer final : Controller::Renderer {
    // Empty until SetUp fills it in. Both render methods dereference it without a check, so it has
    // to be set before the controller asks for a picture.
    std::shared_ptr<Controller::Renderer> gpu;
    // One entry per renderFile call, in call order; `asked` grows in step, so sizes[i] and
    // asked[i] describe the same request.
    std::vector<std::pair<int, int>> sizes;
    std::vector<double> asked;  // continuous seconds
    // Size and time are noted before the co_await, so `asked` holds the moment rendering began
    // rather than when the file was ready, and a render that fails is still counted.
    platform::Task<fs::path> renderFile(WallpaperJob job, int width, int height, fs::path url) override {
        sizes.emplace_back(width, height);
        asked.push_back(platform::systemClock()->continuous());
        co_return co_await gpu->renderFile(std::move(job), width, height, std::move(url));
    }
    // Passed on without a record: the counts the test compares cover only pictures rendered to
    // files.
    platform::Task<platform::ImageRef> render(WallpaperJob job, int width, int height) override {
        co_return co_await gpu->render(std::move(job), width, height);
    }
};

// The mean colour of a rectangle of a shot.
struct Mean {
    double r = 0, g = 0, b = 0;
};
// Samples every eighth pixel both ways over the full height, with x1 exclusive: a 640 wide half of
// an 800 high shot gives 80 x 100 = 8000 samples. The columns are not clamped to the shot, so x1
// must not exceed its width.
Mean mean(const testsupport::Shot& shot, int x0, int x1) {
    Mean m;
    int n = 0;
    for (int y = 0; y < shot.height; y += 8)
        for (int x = x0; x < x1; x += 8) {
            // Pixels are packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
            // 0x1A2640 reads as 26, 38, 64.
            const auto c = shot.at(x, y);
            m.r += (c >> 16) & 0xff;
            m.g += (c >> 8) & 0xff;
            m.b += c & 0xff;
            ++n;
        }
    // An empty column range leaves n at 0; the mean then stays black instead of dividing by zero.
    if (n) m = {m.r / n, m.g / n, m.b / n};
    return m;
}
// Red has to lead blue by more than 40 of 255. The red cover's own fill (0.9 against 0.1) leads by
// about 204, which leaves room for a gradient to darken or mix it, while an even grey has a lead
// of 0 and fails this and bluish() alike.
bool reddish(const Mean& m) { return m.r > m.b + 40; }
bool bluish(const Mean& m) { return m.b > m.r + 40; }
// The earlier picture is filled with 0.5, about 128 a channel; each mean must lie strictly between
// 120 and 136.
bool grey(const Mean& m) { return std::abs(m.r - 128) < 8 && std::abs(m.g - 128) < 8 && std::abs(m.b - 128) < 8; }

// Holds the real services the controller works with and wires them together. The controller reads
// songs and covers from `nowPlaying`, paints through `setter` and renders through `renderer`; the
// test then watches the last by its counts and the screen by its shots. The window server, the
// script engine and the workspace are process-wide, so TearDown puts them back.
class WallpaperFollow : public ::testing::Test {
protected:
    // A skip or a failed assertion returns from here at once, and TearDown still runs, so members
    // set further down may be empty by then.
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xrandr", "mpv", "sox"})
            if (!testsupport::onPath(tool)) GTEST_SKIP() << tool << " missing (scripts/packages.txt installs it)";
        if (!fs::exists(mprisPlugin)) GTEST_SKIP() << "mpv-mpris is needed";
        ASSERT_TRUE(bus.ok());
        // Read before the MPRIS back end is installed, so that TearDown can put back what was
        // there before this test.
        previousEngine = platform::defaultScriptEngine();
        previousWorkspace = platform::Workspace::shared();

        // Two songs in two folders, each beside its cover.
        const auto env = testsupport::environmentWith({"HOME=" + dir.path().string()});
        // Null outputs let mpv play without a sound device or a window, and the endless playlist
        // loop keeps a song playing however long the test takes.
        std::vector<std::string> argv{"mpv",          "--no-config",       "--script=" + std::string(mprisPlugin),
                                      "--ao=null",    "--vo=null",         "--no-video",
                                      "--no-terminal", "--loop-playlist=inf"};
        // The order here is the playlist order: red plays first and one Next reaches blue. The
        // folder name also becomes the song's TITLE, which is what playingTitle() returns.
        for (const auto& [folder, colour] : {std::pair{"red", platform::Color(0.9, 0.1, 0.1, 1)},
                                             std::pair{"blue", platform::Color(0.1, 0.15, 0.9, 1)}}) {
            const auto where = dir.path() / "music" / folder;
            fs::create_directories(where);
            const auto song = where / "song.flac";
            ASSERT_EQ(testsupport::runChild({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "--comment",
                                             std::string("TITLE=") + folder, "--add-comment", "ARTIST=Band", song.string(),
                                             "synth", "60", "sine", "440"},
                                            env),
                      0);
            // The temporary stream closes at the end of its statement, so each cover is complete
            // on disk before mpv starts and a song can be announced.
            const auto png = platform::encodePNG(*platform::Image::filled(64, 64, colour));
            std::ofstream(where / "cover.png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
            argv.push_back(song.string());
        }
        mpv = testsupport::spawnChild(argv, env, {(dir.path() / "mpv.log").string(), false, true});
        ASSERT_GT(mpv, 0);

        xvfb = std::make_unique<testsupport::Xvfb>();
        ASSERT_TRUE(xvfb->ok());
        wm = std::make_unique<testsupport::WindowManager>(*xvfb);
        ASSERT_TRUE(wm->ok());
        // The geometry is pixels/millimetres for width and height, then the offset; 640 pixels
        // over 169 mm is 96 dpi. The star makes Left the primary monitor. Left takes the output,
        // and Right is defined with none, so one X screen is split into two halves that meet at x
        // = 640.
        ASSERT_EQ(xvfb->run({"xrandr", "--setmonitor", "*Left", "640/169x800/212+0+0", "screen"}), 0);
        ASSERT_EQ(xvfb->run({"xrandr", "--setmonitor", "Right", "640/169x800/212+640+0", "none"}), 0);
        windows = platform::X11WindowServer::connect(xvfb->display().c_str());
        ASSERT_TRUE(windows);
        platform::WindowServer::install(windows);
        // The change of monitors is taken in as the run loop turns, so the loop runs until both
        // are listed, for at most 10 seconds. The setter is made only after that.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return windows->screens().size() == 2; }, 10));

        players = platform::installMprisBackEnd();
        nowPlaying = NowPlayingService::make(std::make_shared<Preferences>(platform::UserDefaults::ephemeral("wallpaper.e2e")));
        nowPlaying->start();

        setter = std::make_shared<SystemWallpaperSetter>(SystemWallpaperSetter::Options{
            .currentDesktop = "", .previousFolder = dir.path() / "Vantor" / "Wallpapers" / "Previous", .display = xvfb->display()});
        ASSERT_EQ(setter->backend(), SystemWallpaperSetter::Backend::rootPicture);
        // The earlier picture: grey on both monitors.
        const auto earlier = dir.path() / "earlier.png";
        ASSERT_TRUE(platform::writePNG(*platform::Image::filled(64, 64, platform::Color(0.5, 0.5, 0.5, 1)), earlier.string()));
        // Set through the same setter before the controller exists, so this grey is the picture
        // that undo has to bring back.
        for (const auto& id : setter->screenIDs()) setter->set(WallpaperState{platform::URL::fileURL(earlier.string())}, id);

        features->setEnabled(FeatureCatalog::wallpapers, true);
        // A missing device or library ends in a null renderer, and the assertion below stops the
        // setup there, before CountingRenderer could dereference it.
        renderer->gpu = [] {
            auto device = platform::gpu::Device::make();
            auto library = device ? device->makeLibrary(fs::path(VANTOR_BUNDLE_DIR) / "Contents" / "Resources" / "default.metallib")
                                  : nullptr;
            auto gpu = WallpaperRenderer::make(device, library);
            return gpu ? Controller::renderer(gpu) : nullptr;
        }();
        ASSERT_TRUE(renderer->gpu);
        Controller::Environment cenv;
        cenv.setter = setter;
        // The service's reading, noting when each song's cover first came.
        cenv.cover = [this] {
            Controller::CoverReading reading;
            if (const auto& current = nowPlaying->current()) reading.track = current->track;
            // The artwork carries its own track id beside the current track, so a reading can show
            // a new song whose cover has not come yet.
            reading.artworkTrack = nowPlaying->artworkTrack();
            reading.artwork = nowPlaying->artwork();
            // Only the first sighting of a track's cover is stored; later readings, or the song
            // coming round again, leave the time alone. It is the time of the reading that saw the
            // cover, not of its arrival in the service.
            if (reading.artwork && reading.artworkTrack && !coverCame.count(*reading.artworkTrack))
                coverCame[*reading.artworkTrack] = platform::systemClock()->continuous();
            return reading;
        };
        cenv.defaults = platform::UserDefaults::ephemeral("wallpaper.e2e.controller");
        cenv.support = dir.path();
        // Hands over the fixture's own renderer, so the test can read the sizes and times of the
        // controller's requests.
        cenv.makeRenderer = [this] { return renderer; };
        cenv.desktopReferences = [] { return std::set<platform::URL>{}; };
        controller = Controller::make(features, nowPlaying, UserPhotoStore::make(), std::move(cenv));
        fs::create_directories(shots());
    }

    // Takes things down from user to used: the controller goes first because its callbacks read
    // `nowPlaying` through the fixture, the service stops before the back end is released, and the
    // window manager goes before its X server. The checks cover a setup that ended early.
    void TearDown() override {
        controller.reset();
        if (nowPlaying) nowPlaying->stop();
        nowPlaying.reset();
        players = {};
        if (previousWorkspace) platform::Workspace::setShared(previousWorkspace);
        platform::setDefaultScriptEngine(previousEngine);
        // The installed server is cleared before the fixture lets go of its own reference.
        if (windows) platform::WindowServer::install(nullptr);
        windows.reset();
        wm.reset();
        xvfb.reset();
        if (mpv > 0) testsupport::endChild(mpv);
    }

    // Kept in the build folder rather than in `dir`, so the pictures outlast the test.
    static fs::path shots() { return fs::path(VANTOR_BINARY_DIR) / "screenshots" / "wallpaper-control"; }
    // Runs the loop until `done`, woken by what the services wait on.
    bool until(const std::function<bool()>& done, double seconds = 60) {
        return platform::RunLoop::main().runUntil(done, seconds);
    }
    // The screen as the user sees it, kept as NAME.png.
    std::optional<testsupport::Shot> shot(const std::string& name) {
        const fs::path xwd = shots() / (name + ".xwd");
        auto shot = testsupport::screenshot(*xvfb, xwd);
        if (!shot) return shot;
        // Each packed pixel becomes four bytes in the order red, green, blue, alpha: 0x1A2640 is
        // written as 26, 38, 64, 255.
        std::vector<std::uint8_t> px(shot->rgb.size() * 4);
        for (std::size_t i = 0; i < shot->rgb.size(); ++i) {
            px[i * 4] = std::uint8_t(shot->rgb[i] >> 16);
            px[i * 4 + 1] = std::uint8_t(shot->rgb[i] >> 8);
            px[i * 4 + 2] = std::uint8_t(shot->rgb[i]);
            px[i * 4 + 3] = 255;
        }
        EXPECT_TRUE(platform::writeSnapshotPNG(*platform::Image::make(shot->width, shot->height, std::move(px)),
                                               (shots() / (name + ".png")).string()));
        fs::remove(xwd);
        return shot;
    }
    // Empty both when nothing is current and when the current player has no track; comparing that
    // with a title is simply false, so waits can use it directly.
    std::optional<std::string> playingTitle() {
        const auto& current = nowPlaying->current();
        return current && current->track ? std::optional(current->track->title) : std::nullopt;
    }
    // Calls Next on mpv's MPRIS name over a connection of its own. True means the call was
    // answered without an error, not that the service has seen the new song, so the caller has to
    // wait for that.
    bool next() {
        auto connection = platform::mpris::openBus(bus.address());
        if (!connection) return false;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(connection.get(), "org.mpris.MediaPlayer2.mpv", "/org/mpris/MediaPlayer2",
                                         "org.mpris.MediaPlayer2.Player", "Next", &error, nullptr, "");
        // A failed call can leave allocated text in the error, which is released on both outcomes.
        sd_bus_error_free(&error);
        return r >= 0;
    }

    testsupport::TempDir dir;
    testsupport::PrivateSessionBus bus;
    // Stays -1 until mpv is spawned, which tells TearDown there is no child to end.
    pid_t mpv = -1;
    std::unique_ptr<testsupport::Xvfb> xvfb;
    std::unique_ptr<testsupport::WindowManager> wm;
    std::shared_ptr<platform::X11WindowServer> windows;
    std::shared_ptr<platform::ScriptEngine> previousEngine;
    std::shared_ptr<platform::Workspace> previousWorkspace;
    platform::MprisBackEnd players;
    std::shared_ptr<NowPlayingService> nowPlaying;
    std::shared_ptr<FeatureRegistry> features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    std::shared_ptr<SystemWallpaperSetter> setter;
    std::shared_ptr<CountingRenderer> renderer = std::make_shared<CountingRenderer>();
    std::shared_ptr<Controller> controller;
    std::map<std::string, double> coverCame;  // track id -> continuous seconds
};

// The stages build on one another: renderer->sizes is never cleared, so it holds one entry after
// the apply, two after the follow and three after the resize.
TEST_F(WallpaperFollow, AppliesFollowsRefreshesAndUndoes) {
    controller->start();
    // The red song with its cover.
    ASSERT_TRUE(until([&] { return controller->coverSource() && playingTitle() == "red"; }));
    const auto before = shot("before");
    ASSERT_TRUE(before);
    // Starting the controller must not paint by itself: both halves still show the earlier grey.
    EXPECT_TRUE(grey(mean(*before, 0, 640)) && grey(mean(*before, 640, 1280)));

    controller->apply(WallpaperChoice::cover(CoverWallpaperKind::gradient), std::nullopt);
    ASSERT_TRUE(until([&] { return !controller->isApplying.get(); }));
    EXPECT_EQ(controller->message.get(), "Set on 2 screens");
    // Both monitors are 640 x 800, so a single render serves the two of them.
    EXPECT_EQ(renderer->sizes, (std::vector<std::pair<int, int>>{{640, 800}}));
    const auto applied = shot("applied-red");
    ASSERT_TRUE(applied);
    EXPECT_TRUE(reddish(mean(*applied, 0, 640)));
    EXPECT_TRUE(reddish(mean(*applied, 640, 1280)));

    // The blue song: followed once its cover has held for 2.5 s.
    ASSERT_TRUE(next());
    // The shown key carries the song's title between bars. Waiting for isApplying to fall as well
    // keeps the shot from being taken while the picture is still being set.
    ASSERT_TRUE(until([&] { return controller->follow().shownKey && controller->follow().shownKey->find("|blue|") != std::string::npos && !controller->isApplying.get(); }));
    ASSERT_EQ(renderer->sizes.size(), 2u);
    // 2.5 s after the blue cover came (give or take the turns of a loaded machine).
    const auto blue = std::find_if(coverCame.begin(), coverCame.end(), [&](const auto& c) { return controller->follow().shownKey->starts_with(c.first + "|"); });
    ASSERT_NE(blue, coverCame.end());
    RecordProperty("follow_seconds", std::to_string(renderer->asked[1] - blue->second));
    // Both times come from the same continuous clock. The lower bound allows 0.05 s under the 2.5
    // s hold; the upper one leaves a second for a slow machine.
    EXPECT_GE(renderer->asked[1] - blue->second, 2.45);
    EXPECT_LT(renderer->asked[1] - blue->second, 3.5);
    const auto followed = shot("followed-blue");
    ASSERT_TRUE(followed);
    EXPECT_TRUE(bluish(mean(*followed, 0, 640)));
    EXPECT_TRUE(bluish(mean(*followed, 640, 1280)));
    EXPECT_EQ(controller->message.get(), "Set on 2 screens");  // a follow says nothing new

    // The right monitor narrows: only it is painted again, at its new size.
    ASSERT_EQ(xvfb->run({"xrandr", "--delmonitor", "Right"}), 0);
    ASSERT_EQ(xvfb->run({"xrandr", "--setmonitor", "Right", "480/127x800/212+640+0", "none"}), 0);
    // A third render, and no fourth, shows that Left kept its picture.
    ASSERT_TRUE(until([&] { return renderer->sizes.size() == 3 && !controller->isApplying.get(); }));
    EXPECT_EQ(renderer->sizes.back(), std::make_pair(480, 800));
    const auto resized = shot("resized-right");
    ASSERT_TRUE(resized);
    EXPECT_TRUE(bluish(mean(*resized, 0, 640)));
    EXPECT_TRUE(bluish(mean(*resized, 640, 1120)));

    // Undo: the earlier grey on both.
    controller->undo();
    EXPECT_EQ(controller->message.get(), "Restored 2 screens");
    const auto undone = shot("undone");
    ASSERT_TRUE(undone);
    EXPECT_TRUE(grey(mean(*undone, 0, 640)));
    EXPECT_TRUE(grey(mean(*undone, 640, 1120)));
}

}  // namespace wallpaper_follow_test
