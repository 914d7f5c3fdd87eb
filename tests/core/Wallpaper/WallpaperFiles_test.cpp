/*
 * Checks three pure pieces of the wallpaper code, none of which touches a disk or a screen here.
 * The first reads a picture's pixel size back from its file name, and a name without a size fits
 * every display. The second lets one job run and one wait, with ranks deciding which job may hold
 * the waiting place. The third decides for each display whether to keep, reuse, render or leave
 * its picture, given a record of what was applied and a test for which files exist.
 */
#include <gtest/gtest.h>

#include "core/Wallpaper/WallpaperFiles.h"

namespace wallpaperfiles_test {

using namespace tolvin;
using platform::URL;

// Parses the text as a URL instead of building it from a path, so that an escape such as %35
// reaches the size reader still encoded.
URL file(const std::string& name) { return *URL::parse("file:///w/" + name); }

TEST(WallpaperFileName, SizesReadFromTheName) {
    EXPECT_EQ(WallpaperFileName::make("photo-oil-4F2A", 2560, 1440, "0a1b2c3d"), "photo-oil-4F2A-2560x1440-0a1b2c3d");
    using Size = std::optional<std::pair<int, int>>;
    // The size must be the part before the last one, so a name that ends in its size has none.
    // Empty parts and a doubled x are skipped over, but signs, a capital X, a zero side or a third
    // number are refused. Each side may reach 2147483647, the largest int; one more is refused and
    // does not wrap.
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
    // Width and height must match in order, so a turned display needs another file.
    EXPECT_FALSE(WallpaperFileName::fits(file("a-800x600-t.png"), 600, 800));
}

// submit() returns the job when the caller should start it now, and nothing when another is
// running. finish() must follow each job, because until then later submissions can only wait.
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
    // The waiting job is handed over directly, so the state stays running. Only a finish() with
    // nothing waiting makes it idle again.
    EXPECT_EQ(work.finish(), std::optional<std::string>("apply 3"));
    EXPECT_TRUE(work.isRunning());
    EXPECT_EQ(work.finish(), std::nullopt);
    EXPECT_FALSE(work.isRunning());
    EXPECT_EQ(work.submit("refresh", Rank::refresh), std::optional<std::string>("refresh"));
}

}  // namespace wallpaperfiles_test

namespace wallpaperrefresh_test {

using namespace tolvin;
using platform::URL;
using A = WallpaperDisplayAction;

URL file(const std::string& path) { return URL::fileURL(path); }

// No such files exist; the size of each picture comes from its name alone.
const std::string wp = "/s/Vantor/Wallpapers/";

TEST(WallpaperRefresh, WhatEachDisplayNeedsAfterAChange) {
    WallpaperUndoRecord record;
    record.applied = {{"L", file(wp + "oil-1920x1080-a.png")}, {"R", file(wp + "oil-2560x1440-b.png")}};
    record.previous = {{"L", {file("/p/before-l.jpg")}}, {"R", {file("/p/before-r.jpg")}}};
    // Stands for the disk. The ownership check below holds it by reference, so erasing a path
    // later changes what the following plans see.
    std::set<std::string> onDisk = {wp + "oil-1920x1080-a.png", wp + "oil-2560x1440-b.png"};
    WallpaperOwnership ownership(WallpaperOwnership::foldersIn("/s"),
                                 [&](const URL& u) { return onDisk.count(u.standardized().path()) > 0; });
    const CoverWallpaperFollow follow;
    auto plan = [&](std::vector<WallpaperDisplay> displays, bool canRender = true) {
        return WallpaperRefresh::plan(record, displays, follow, canRender, ownership);
    };

    // Without a record nothing was applied, so no display gets an entry.
    EXPECT_TRUE(WallpaperRefresh::plan(std::nullopt, {{"L", file("/x"), 1, 1}}, follow, true, ownership).empty());
    // Not named in the record: no entry; no picture: left; its own file at its size: up to date.
    EXPECT_EQ(plan({{"X", file("/x"), 1, 1}, {"L", std::nullopt, 1920, 1080}, {"R", file(wp + "oil-2560x1440-b.png"), 2560, 1440}}),
              (std::map<std::string, A>{{"L", A::leave()}, {"R", A::upToDate()}}));
    // The left display now at 2560×1440: the right one's file is shared; without it, rendered or left.
    EXPECT_EQ(plan({{"L", file(wp + "oil-1920x1080-a.png"), 2560, 1440}}),
              (std::map<std::string, A>{{"L", A::set(file(wp + "oil-2560x1440-b.png"))}}));
    onDisk.erase(wp + "oil-2560x1440-b.png");
    // The remaining file is 1920 x 1080 and does not fit 2560 x 1440, so a new picture is needed.
    EXPECT_EQ(plan({{"L", file(wp + "oil-1920x1080-a.png"), 2560, 1440}}), (std::map<std::string, A>{{"L", A::render()}}));
    EXPECT_EQ(plan({{"L", file(wp + "oil-1920x1080-a.png"), 2560, 1440}}, false), (std::map<std::string, A>{{"L", A::leave()}}));
    // A foreign picture the user chose stays; the picture from before comes back to the applied file.
    EXPECT_EQ(plan({{"L", file("/home/u/cat.png"), 1920, 1080}}), (std::map<std::string, A>{{"L", A::leave()}}));
    // The path matches the recorded earlier picture only once the "." part is removed. The applied
    // file still fits 1920 x 1080, so it can go back without rendering.
    EXPECT_EQ(plan({{"L", file("/p/./before-l.jpg"), 1920, 1080}}),
              (std::map<std::string, A>{{"L", A::set(file(wp + "oil-1920x1080-a.png"))}}));
    // Nothing usable and nothing to render: the applied file still exists, so it goes back.
    EXPECT_EQ(plan({{"L", file("/p/before-l.jpg"), 800, 600}}, false),
              (std::map<std::string, A>{{"L", A::set(file(wp + "oil-1920x1080-a.png"))}}));
}

}  // namespace wallpaperrefresh_test
