/*
 * Checks how the desktop picture becomes a small image with a 24 x 24 grid of colour samples, how
 * results are cached by picture, modification time and screen size, and which paths are refused.
 * The fixture moves HOME into a temporary directory and makes the picture provider return a
 * member, so a test picks its picture by assigning it. Loads answer through a callback that needs
 * the main run loop to turn, and a global load counter tells a cached answer from a fresh one. The
 * last test swaps the provider for a live watch on the desktop settings.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/TempDir.h"
#include "app/Lock/StageWallpaper.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Process.h"
#include <map>
#include "platform/runtime/RunLoop.h"
#include "platform/workspace/DesktopPicture.h"
#include "support/LockSeams.h"

namespace stagewallpapertests_test {

namespace fs = std::filesystem;
using platform::Color;
using tolvin::StageWallpaper;

// The wallpaper cache, the load counter and the provider are global, so the fixture resets them on
// both sides of a test.
class Wallpaper : public ::testing::Test {
protected:
    void SetUp() override {
        tolvin::LockSeams::resetWallpaper();
        oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        // With HOME inside the temporary directory, paths such as home/Downloads and
        // home/Documents count as the user's own folders, and the real ones are not touched.
        setenv("HOME", (dir / "home").c_str(), 1);
        fs::create_directories(dir / "home/Downloads");
        // The lambda reads the member at each call, so a test may assign a new picture at any
        // time. It holds a pointer to the fixture, which is why TearDown has to remove it.
        tolvin::LockSeams::setWallpaperPicture([this] { return picture; });
    }
    void TearDown() override {
        tolvin::LockSeams::setWallpaperPicture(nullptr);
        tolvin::LockSeams::resetWallpaper();
        setenv("HOME", oldHome.c_str(), 1);
    }
    std::optional<StageWallpaper::Loaded> loadNow(StageWallpaper::Screen screen) {
        // The outer optional says whether the callback ran, the inner one whether it brought a
        // picture. Without the two levels a load that answers with nothing would look like one
        // that never answered.
        std::optional<std::optional<StageWallpaper::Loaded>> got;
        StageWallpaper::load(screen, [&](const auto& r) { got = r; });
        // A timeout is recorded as a failure here, so a caller that expects an empty result cannot
        // pass merely because no answer came.
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return got.has_value(); }, 30));
        return got ? *got : std::nullopt;
    }
    fs::path writeImage(const std::string& name, Color top, Color bottom) {
        auto image = platform::Image::filled(400, 300, top);
        std::vector<std::uint8_t> px(400 * 300 * 4);
        // Rows 0 to 149 take the top colour and rows 150 to 299 the bottom one, so the border lies
        // exactly at half height and stays in the middle when the picture is cropped evenly.
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) (y < 150 ? top : bottom).toPremultipliedRGBA8(&px[(y * 400 + x) * 4]);
        const fs::path p = dir / name;
        EXPECT_TRUE(platform::writePNG(*platform::Image::make(400, 300, std::move(px)), p.string()));
        return p;
    }

    testsupport::TempDir dir;
    std::string oldHome;
    std::optional<fs::path> picture;
    StageWallpaper::Screen screen{{1440, 900}};
};

TEST_F(Wallpaper, LoadThenCachedSharedAndNewKeys) {
    picture = writeImage("wall.png", Color(0.9, 0.1, 0.1), Color(0.1, 0.1, 0.9));
    EXPECT_FALSE(StageWallpaper::cached(screen));
    // Two overlapping loads share one.
    std::optional<StageWallpaper::Loaded> a, b;
    int answers = 0;
    StageWallpaper::load(screen, [&](const auto& r) { a = r; ++answers; });
    // Started before the run loop has turned, so the first load is still pending and the second
    // must join it. Both callbacks still run, hence two answers for one load.
    StageWallpaper::load(screen, [&](const auto& r) { b = r; ++answers; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answers == 2; }, 30));
    EXPECT_EQ(tolvin::LockSeams::wallpaperLoads(), 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_LE(std::max(a->image->width(), a->image->height()), 256);
    // 576 is 24 x 24, one sample for each cell of the grid.
    EXPECT_EQ(a->samples.size(), 576u);
    EXPECT_EQ(StageWallpaper::cached(screen), a);
    // Again: from the cache, no new load.
    EXPECT_EQ(loadNow(screen), a);
    EXPECT_EQ(tolvin::LockSeams::wallpaperLoads(), 1);

    // A 1440 x 900 screen fills rows 4.5 to 19.5: red above the middle, blue below, the mean
    // colour in the top and bottom rows.
    // Row by row: what each of the 24 rows holds, the same across all 24 columns. Rows 4 and 19
    // are shared by the picture's edge and the mean; they are left out.
    const auto& s = a->samples;
    // Samples are stored row by row. A grid 24 cells wide over 1440 points has cells of 60, so the
    // 900 points of height fill 15 rows, and centring them leaves 4.5 rows above and below.
    auto at = [&](int row, int col) { return s[std::size_t(row) * 24 + col]; };
    const auto mean = at(0, 0);
    // Equal parts of 0.9 and 0.1 average to about 0.5 in both red and blue. A sample taken from
    // one half only would have 0.1 in one of the channels and fail.
    EXPECT_GT(mean.r, 0.2);
    EXPECT_GT(mean.b, 0.2);
    enum class Row { mean, red, blue, edge };
    // Gives rows 0 to 3 and 20 to 23 to the mean, 5 to 11 to red and 12 to 18 to blue.
    auto rowOf = [](int r) {
        if (r == 4 || r == 19) return Row::edge;
        if (r < 4 || r > 19) return Row::mean;
        return r < 12 ? Row::red : Row::blue;
    };
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 24; ++c) {
            const auto p = at(r, c);
            switch (rowOf(r)) {
                case Row::mean:
                    EXPECT_NEAR(p.r, mean.r, 0.02) << "row " << r << ", column " << c;
                    EXPECT_NEAR(p.b, mean.b, 0.02) << "row " << r << ", column " << c;
                    break;
                case Row::red: EXPECT_GT(p.r, p.b + 0.3) << "row " << r << ", column " << c; break;
                case Row::blue: EXPECT_GT(p.b, p.r + 0.3) << "row " << r << ", column " << c; break;
                case Row::edge: break;
            }
        }

    // A new modification time is a new key, so a new load.
    struct timespec times[2] = {{1000, 0}, {1000, 0}};
    // Only the file's times change, not its bytes or path, so the cache miss that follows can come
    // from the modification time alone.
    ASSERT_EQ(::utimensat(AT_FDCWD, picture->c_str(), times, 0), 0);
    EXPECT_FALSE(StageWallpaper::cached(screen));
    auto c = loadNow(screen);
    ASSERT_TRUE(c);
    EXPECT_NE(c->id, a->id);
    EXPECT_EQ(tolvin::LockSeams::wallpaperLoads(), 2);
}

// A failed decode is a result worth keeping: the second request answers from the cache and the
// counter stays at 1, so a broken picture is not read again each time.
TEST_F(Wallpaper, UndecodableIsCachedAsNothing) {
    picture = dir.write("broken.png", "not a picture");
    EXPECT_FALSE(loadNow(screen));
    EXPECT_FALSE(loadNow(screen));
    EXPECT_EQ(tolvin::LockSeams::wallpaperLoads(), 1);
}

TEST_F(Wallpaper, ProtectedPlacesAndFifosGiveNothingAtOnce) {
    const fs::path downloads = dir / "home/Downloads/fifo";
    // Opening a FIFO for reading normally waits for a writer, and none exists here. The counter of
    // 0 shows that the path is turned down before a load starts.
    ASSERT_EQ(::mkfifo(downloads.c_str(), 0600), 0);
    picture = downloads;
    EXPECT_FALSE(loadNow(screen));
    EXPECT_EQ(tolvin::LockSeams::wallpaperLoads(), 0);  // never read
    EXPECT_FALSE(StageWallpaper::readable("/media/usb/a.png"));
    EXPECT_FALSE(StageWallpaper::readable("/run/media/me/disk/a.png"));
    EXPECT_FALSE(StageWallpaper::readable("/mnt/a.png"));
    EXPECT_FALSE(StageWallpaper::readable((dir / "home/Documents/a.png").string()));
    // The Pictures folder was never created, so this answer rests on the path alone and not on the
    // file being there.
    EXPECT_TRUE(StageWallpaper::readable((dir / "home/Pictures/a.png").string()));
    EXPECT_FALSE(StageWallpaper::readable("relative.png"));
    // Elsewhere a FIFO is opened without blocking and refused: the load answers.
    const fs::path elsewhere = dir / "fifo";
    ASSERT_EQ(::mkfifo(elsewhere.c_str(), 0600), 0);
    picture = elsewhere;
    EXPECT_FALSE(loadNow(screen));
}

TEST_F(Wallpaper, KeyForm) {
    // A missing modification time is written as 0.0 and the screen size is cut to whole points,
    // 1440.7 to 1440.
    EXPECT_EQ(StageWallpaper::key("/a b.png", std::nullopt, {1440.7, 900.2}), "/a b.png|0.0|1440x900");
    EXPECT_EQ(StageWallpaper::key("/a.png", 12.5, {10, 20}), "/a.png|12.5|10x20");
    EXPECT_EQ(StageWallpaper::key("/a.png", 3, {10, 20}), "/a.png|3.0|10x20");
    // The time keeps all the digits needed to read the same double back, so nearby times give
    // different keys. A width that is not a number becomes 0.
    EXPECT_EQ(StageWallpaper::key("/a.png", 0.1 + 0.2, {std::nan(""), 20}), "/a.png|0.30000000000000004|0x20");
}

}  // namespace stagewallpapertests_test

namespace stagewallpapertests_test {

// A new picture-uri reported by the monitor gives a new key, hence a new load.
TEST_F(Wallpaper, FollowsTheMonitor) {
    if (!fs::exists("/usr/bin/gsettings")) GTEST_SKIP() << "gsettings is not installed";
    // The keyfile backend with its own config directory keeps both the gsettings calls and the
    // watch away from the settings of the user running the tests.
    const std::map<std::string, std::optional<std::string>> env{{"GSETTINGS_BACKEND", "keyfile"},
                                                                {"XDG_CONFIG_HOME", (dir / "config").string()}};
    auto set = [&](const std::string& value) {
        return platform::runAndCapture("/usr/bin/gsettings", {"set", "org.gnome.desktop.background", "picture-uri", value},
                                       {}, 10, env)
            .succeeded();
    };
    const fs::path first = writeImage("first.png", Color(0.9, 0.1, 0.1), Color(0.9, 0.1, 0.1));
    const fs::path second = writeImage("second.png", Color(0.1, 0.9, 0.1), Color(0.1, 0.9, 0.1));
    ASSERT_TRUE(set("file://" + first.string()));
    auto watch = platform::DesktopPictureWatch::make({.environment = env});
    watch->start();
    EXPECT_EQ(watch->current(), first);
    // The lambda shares ownership of the watch, so it stays alive until the provider is replaced
    // in TearDown.
    tolvin::LockSeams::setWallpaperPicture([watch] { return watch->current(); });
    auto a = loadNow(screen);
    ASSERT_TRUE(a);

    int heard = 0;
    auto token = watch->observe([&] { ++heard; });
    // The monitor child may not be listening yet when the first change is made: change again
    // (a few times at most) until it reports one.
    bool seen = false;
    for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
        ASSERT_TRUE(set("file://" + second.string()));
        seen = platform::RunLoop::main().runUntil([&] { return watch->current() == second; }, 4);
        // Going back to the first picture makes the next attempt a real change again; setting the
        // second one twice would give the monitor nothing to report.
        if (!seen) ASSERT_TRUE(set("file://" + first.string()));
    }
    ASSERT_TRUE(seen);
    EXPECT_GE(heard, 1);
    EXPECT_FALSE(StageWallpaper::cached(screen));
    auto b = loadNow(screen);
    ASSERT_TRUE(b);
    EXPECT_NE(a->id, b->id);
    // Index 300 is row 12, column 12 (12 x 24 + 12), in the middle of the grid and so inside the
    // picture, which is green all over.
    EXPECT_GT(b->samples[300].g, b->samples[300].r);
    watch->stop();
}

}  // namespace stagewallpapertests_test
