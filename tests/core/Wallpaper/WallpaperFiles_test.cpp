#include <gtest/gtest.h>

#include "core/Wallpaper/WallpaperFiles.h"

namespace wallpaperfiles_test {

using namespace tolvin;
using platform::URL;

URL file(const std::string& name) { return *URL::parse("file:///w/" + name); }

TEST(WallpaperFileName, SizesReadFromTheName) {
    EXPECT_EQ(WallpaperFileName::make("photo-oil-4F2A", 2560, 1440, "0a1b2c3d"), "photo-oil-4F2A-2560x1440-0a1b2c3d");
    using Size = std::optional<std::pair<int, int>>;
    const std::vector<std::pair<std::string, Size>> rows = {
        {"photo-oil-4F2A-2560x1440-0a1b2c3d.heic", std::make_pair(2560, 1440)},
        {"photo-oil-4F2A-2560x1440-0a1b2c3d.png", std::make_pair(2560, 1440)},
        {"photo-oil-4F2A-2560x1440-0a1b2c3d", std::make_pair(2560, 1440)},
        {"sky--1920xx1080--ab.png", std::make_pair(1920, 1080)},
        {"sky-1920x1080.png", std::nullopt},
        {"sky-1920X1080-ab.png", std::nullopt},
        {"sky-0x1080-ab.png", std::nullopt},
        {"sky-1920x1080x2-ab.png", std::nullopt},
        {"sky-" + std::string(30, '9') + "x1080-ab.png", std::nullopt},
        {"sky-2147483647x1-ab.png", std::make_pair(2147483647, 1)},
        {"sky-2147483648x1-ab.png", std::nullopt},
        {"sky-+5x7-ab.png", std::nullopt},
        {"sky-5x-7-ab.png", std::nullopt},
        {"sky-%35x7-ab.png", std::make_pair(5, 7)},  // the name is read decoded
    };
    for (const auto& [name, size] : rows) EXPECT_EQ(WallpaperFileName::size(file(name)), size) << name;
    EXPECT_TRUE(WallpaperFileName::fits(file("photo.heic"), 1, 1));
    EXPECT_TRUE(WallpaperFileName::fits(file("a-800x600-t.png"), 800, 600));
    EXPECT_FALSE(WallpaperFileName::fits(file("a-800x600-t.png"), 600, 800));
}

TEST(WallpaperWork, OneRunsAndOneWaitsByRank) {
    using Work = WallpaperWork<std::string>;
    using Rank = Work::Rank;
    Work work;
    EXPECT_FALSE(work.isRunning());
    EXPECT_EQ(work.submit("apply 1", Rank::apply), std::optional<std::string>("apply 1"));
    EXPECT_TRUE(work.isRunning());
    EXPECT_EQ(work.submit("follow", Rank::follow), std::nullopt);
    EXPECT_EQ(work.submit("refresh", Rank::refresh), std::nullopt);  // dropped: the follow outranks it
    EXPECT_EQ(work.waiting()->second, "follow");
    EXPECT_EQ(work.submit("apply 2", Rank::apply), std::nullopt);  // replaces the follow
    EXPECT_EQ(work.submit("apply 3", Rank::apply), std::nullopt);  // the same rank replaces too
    EXPECT_EQ(work.finish(), std::optional<std::string>("apply 3"));
    EXPECT_TRUE(work.isRunning());
    EXPECT_EQ(work.finish(), std::nullopt);
    EXPECT_FALSE(work.isRunning());
    EXPECT_EQ(work.submit("refresh", Rank::refresh), std::optional<std::string>("refresh"));
}

}  // namespace wallpaperfiles_test
