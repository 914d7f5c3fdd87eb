/*
 * Exercises saving, listing, loading and removing cover thumbnails in a real temporary folder,
 * then the in-memory layer that answers image requests from those files. Covers are painted in
 * flat colours, so one pixel tells which part of the source survived cropping and scaling. The
 * second layer has to learn of a key through a scan or an adoption before it answers for it, and
 * the tests count disk reads to tell a cached answer from a fresh one. Its coroutines progress
 * while the main run loop is being run, so each test spawns its work and pumps that loop until a
 * local flag or result is set.
 */
#include "app/Diary/DiaryArtwork.h"
#include "app/Diary/DiaryCoverStore.h"

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

#include "platform/graphics/Canvas.h"
#include "platform/runtime/RunLoop.h"
#include "support/TempDir.h"
#include "support/DiaryArtworkProbe.h"

namespace tolvin {
namespace {

using platform::Color;
using platform::ImageRef;

// Vertical bands of colour, left to right, each `width` pixels wide.
ImageRef bands(std::vector<std::pair<int, Color>> parts, int height) {
    // The widths are summed first because the canvas needs its full size before the first band is
    // painted.
    int width = 0;
    for (auto& p : parts) width += p.first;
    platform::Canvas canvas(width, height, 1);
    int x = 0;
    for (auto& [w, c] : parts) {
        canvas.fillRect(platform::Rect{double(x), 0, double(w), double(height)}, c);
        x += w;
    }
    return canvas.makeImage();
}

// Saved covers go through JPEG, which is lossy, so each channel may be off by 0.03, about 7 steps
// of 255.
void expectColour(const platform::Image& image, int x, int y, Color want) {
    const Color got = image.pixel(x, y);
    EXPECT_NEAR(got.r, want.r, 0.03) << x << "," << y;
    EXPECT_NEAR(got.g, want.g, 0.03) << x << "," << y;
    EXPECT_NEAR(got.b, want.b, 0.03) << x << "," << y;
}

// Gives the permission bits alone, without the file type. The struct starts zeroed, so a path that
// cannot be looked up compares as 0 and fails the mode checks.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Runs a task to its end from ordinary test code. The result lands in a local optional, so a task
// that finishes with a null image still counts as finished. On a timeout the test is marked failed
// and a default T is returned, which is why T must be default constructible.
template <class T>
T await(platform::Task<T> task) {
    std::optional<T> out;
    platform::spawn([&out, t = std::move(task)]() mutable -> platform::Task<void> { out = co_await std::move(t); });
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return out.has_value(); }, 20));
    return out.value_or(T{});
}

// The same for a task without a result: with no value to store, a flag marks the end.
void await(platform::Task<void> task) {
    bool done = false;
    platform::spawn([&done, t = std::move(task)]() mutable -> platform::Task<void> {
        co_await std::move(t);
        done = true;
    });
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return done; }, 20));
}

const Color red = Color(1, 0, 0), blue = Color(0, 0, 1), green = Color(0, 1, 0);

TEST(DiaryCoverStore, SavesTheCentreSquareAndItsColour) {
    testsupport::TempDir dir;
    const DiaryCoverStore store(dir / "Vantor/Diary/Covers");
    {
        SCOPED_TRACE("600 x 300 gives its middle 300 x 300");
        // The middle square runs from x = 150 to 450, exactly the blue band. A crop shifted to
        // either side would bring red or green in at the edge columns 1 or 254.
        auto saved = store.save(*bands({{150, red}, {300, blue}, {150, green}}, 300), "wide");
        ASSERT_TRUE(saved.thumbnail);
        EXPECT_EQ(saved.thumbnail->width(), 256);
        EXPECT_EQ(saved.thumbnail->height(), 256);
        for (int x : {1, 128, 254}) expectColour(*saved.thumbnail, x, 128, blue);
        ASSERT_TRUE(saved.colour);
        // The stored colour is not the raw pixel: full blue, 1.0, comes back as 0.95.
        EXPECT_EQ(*saved.colour, CoverColour(0, 0, 0.95));
        const auto file = dir / "Vantor/Diary/Covers/wide.jpg";
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(modeOf(dir / "Vantor/Diary/Covers"), 0700u);
        // The parent folder did not exist either, so folders created on the way down must be
        // private as well.
        EXPECT_EQ(modeOf(dir / "Vantor"), 0700u);
        // The file is the thumbnail as a JPEG, read back at 192 pixels.
        auto back = store.load("wide", 192);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width(), 192);
        expectColour(*back, 96, 96, blue);
    }
    {
        SCOPED_TRACE("a small cover is scaled up to fill the square; saving again replaces it");
        // 40 pixels become 256, a factor of 6.4, so the seam at 20 moves to 128 and both sampled
        // points lie well inside their bands.
        auto saved = store.save(*bands({{20, red}, {20, green}}, 40), "wide");
        EXPECT_EQ(saved.thumbnail->width(), 256);
        expectColour(*saved.thumbnail, 10, 10, red);
        expectColour(*saved.thumbnail, 245, 245, green);
        // This pixel was blue after the first save, so red proves that the file itself was
        // replaced and not just the returned thumbnail.
        expectColour(*store.load("wide", 256), 10, 10, red);
        EXPECT_EQ(store.files().size(), 1u);
    }
    {
        SCOPED_TRACE("a transparent cover is saved without a colour");
        auto saved = store.save(*platform::Image::filled(64, 64, Color(0, 0, 0, 0)), "clear");
        EXPECT_FALSE(saved.colour);
        EXPECT_TRUE(std::filesystem::exists(dir / "Vantor/Diary/Covers/clear.jpg"));
    }
    // A thumbnail of size 0 gives nothing, even from a valid image.
    EXPECT_FALSE(DiaryCoverStore::thumbnail(*bands({{4, red}}, 4), 0));
}

TEST(DiaryCoverStore, ListsReadsAndRemoves) {
    testsupport::TempDir dir;
    // A folder that does not exist behaves as an empty one: nothing listed, nothing loaded, and
    // removal passes quietly.
    const DiaryCoverStore missing(dir / "none");
    EXPECT_TRUE(missing.files().empty());
    EXPECT_FALSE(missing.load("k", 192));
    missing.remove({"k"});

    // Names decide what is listed: the lower-case .jpg ending is required and something must stand
    // before it. So X.JPG, notes.txt and .jpg are passed over, while a space in the name is fine.
    dir.write("Covers/a.jpg", std::string(10, 'x'));
    dir.write("Covers/weird name.jpg", "");
    dir.write("Covers/X.JPG", "x");
    dir.write("Covers/notes.txt", "x");
    dir.write("Covers/.jpg", "x");
    // The link's target does not exist. It is still listed, with size 0, so that it can be removed
    // by its key like any other entry.
    std::filesystem::create_symlink(dir / "Covers/gone", dir / "Covers/dangling.jpg");
    const DiaryCoverStore store(dir / "Covers");
    auto files = store.files();
    // Directory order is unspecified, so the list is sorted before it is compared.
    std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.key < b.key; });
    EXPECT_EQ(files, (std::vector<DiaryCovers::File>{{"a", 10}, {"dangling", 0}, {"weird name", 0}}));
    EXPECT_FALSE(store.load("a", 192));  // not an image
    // A key without a file, as "nothing" here, must not keep the others from being removed.
    store.remove({"a", "dangling", "nothing"});
    EXPECT_EQ(store.files(), (std::vector<DiaryCovers::File>{{"weird name", 0}}));
}

// Members are built in this order and destroyed in reverse: the store needs the folder's path, and
// the folder outlives both users.
struct Artwork : ::testing::Test {
    testsupport::TempDir dir;
    DiaryCoverStore store{dir / "Covers"};
    std::shared_ptr<DiaryArtwork> art = DiaryArtwork::make(store);

    // Writes through the fixture's own store, behind the back of art, which learns of the file at
    // its next scan.
    void put(const std::string& key, Color c = red) { store.save(*platform::Image::filled(8, 8, c), key); }
};

TEST_F(Artwork, AnswersOnlyKeysItKnowsOf) {
    put("k");
    EXPECT_FALSE(art->scanned());
    // The file is already on disk, yet before a scan the key is unknown: the answer is empty and
    // the disk is not touched.
    EXPECT_FALSE(await(art->image("k")));
    EXPECT_EQ(inspect(art).diskReads(), 0u);
    int notified = 0;
    auto token = art->available.subscribe([&] { ++notified; });
    await(art->scan());
    EXPECT_TRUE(art->scanned());
    // One call for the scan that found "k"; subscribing makes none by itself, or this would be 2.
    EXPECT_EQ(notified, 1);
    auto image = await(art->image("k"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 192);
    // Compares references, not pixels: the second request hands out the very same image, so the
    // read count stays at 1.
    EXPECT_EQ(await(art->image("k")), image);
    EXPECT_EQ(inspect(art).diskReads(), 1u);
    // Scanning again with the same files tells nobody.
    await(art->scan());
    EXPECT_EQ(notified, 1);

    // Pruned and rescanned: answered from memory while cached, never from disk.
    store.remove({"k"});
    await(art->scan());
    EXPECT_FALSE(art->available.peek().count("k"));
    EXPECT_EQ(await(art->image("k")), image);
}

TEST_F(Artwork, KeepsTheSixtyFourMostRecentlyUsed) {
    // Makes 65 files, k0 to k64, one more than the cache holds. Copies are enough, since just the
    // keys matter here.
    put("k0");
    for (int i = 1; i <= 64; ++i)
        std::filesystem::copy_file(dir / "Covers/k0.jpg", dir / ("Covers/k" + std::to_string(i) + ".jpg"));
    await(art->scan());
    // One task asks for them in turn.
    auto loadAll = [](std::shared_ptr<DiaryArtwork> art) -> platform::Task<int> {
        // The lambda captures nothing and takes art by value, so the coroutine's own frame keeps
        // the object alive across each suspension.
        int loaded = 0;
        for (int i = 0; i < 64; ++i)
            if (co_await art->image("k" + std::to_string(i))) ++loaded;
        co_return loaded;
    };
    EXPECT_EQ(await(loadAll(art)), 64);
    await(art->image("k0"));  // a hit moves it to the recent end
    EXPECT_EQ(inspect(art).diskReads(), 64u);
    // The 65th image pushes out the least recently used one. That would have been k0, but the hit
    // above moved it to the recent end, so k1 goes instead.
    ASSERT_TRUE(await(art->image("k64")));
    const auto keys = inspect(art).cachedKeys();
    EXPECT_EQ(keys.size(), 64u);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "k1"), 0);
    EXPECT_EQ(keys.back(), "k64");
    // k0 is still in memory, so the count stays at 65; k1 has to be read again, which makes 66.
    await(art->image("k0"));
    EXPECT_EQ(inspect(art).diskReads(), 65u);
    await(art->image("k1"));
    EXPECT_EQ(inspect(art).diskReads(), 66u);
}

TEST_F(Artwork, TwoWaitersShareOneRead) {
    put("k");
    dir.write("Covers/bad.jpg", "not a jpeg");
    await(art->scan());
    // Both requests are spawned before the loop is pumped, so the second can join the first one's
    // read. The slot is captured by value because the loop variable changes between the two.
    ImageRef first, second;
    int done = 0;
    for (ImageRef* slot : {&first, &second})
        platform::spawn([&, slot]() -> platform::Task<void> {
            *slot = co_await art->image("k");
            ++done;
        });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done == 2; }, 20));
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(inspect(art).diskReads(), 1u);
    // An unreadable file is read again at every request.
    EXPECT_FALSE(await(art->image("bad")));
    EXPECT_FALSE(await(art->image("bad")));
    // One read for "k" and two for "bad": a failed read leaves nothing in the cache.
    EXPECT_EQ(inspect(art).diskReads(), 3u);
}

TEST_F(Artwork, AdoptsNewCovers) {
    // A null image is refused without making its key available.
    EXPECT_FALSE(await(art->adopt(nullptr, "none")));
    EXPECT_TRUE(art->available.peek().empty());

    auto colour = await(art->adopt(bands({{300, blue}}, 200), "new"));
    EXPECT_EQ(colour, CoverColour(0, 0, 0.95));
    EXPECT_TRUE(art->available.peek().count("new"));
    auto image = await(art->image("new"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 192);
    // No scan has run in this test. Adopting makes the key available and caches the image at 192
    // pixels, so the request needs no disk read.
    EXPECT_EQ(inspect(art).diskReads(), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir / "Covers/new.jpg"));

    // Saved and available, but with no colour to give.
    EXPECT_FALSE(await(art->adopt(platform::Image::filled(8, 8, Color(0, 0, 0, 0)), "clear")));
    EXPECT_TRUE(art->available.peek().count("clear"));

    // A folder that cannot be made: nothing changes.
    testsupport::TempDir other;
    other.write("file", "x");
    // "file" is a regular file, so no folder can be created beneath it and the save fails. The key
    // must then reach neither the available set nor the cache.
    auto blocked = DiaryArtwork::make(DiaryCoverStore(other / "file/Covers"));
    EXPECT_FALSE(await(blocked->adopt(bands({{8, red}}, 8), "k")));
    EXPECT_TRUE(blocked->available.peek().empty());
    EXPECT_TRUE(inspect(blocked).cachedKeys().empty());
}

TEST_F(Artwork, AnAdoptionDuringAScanStays) {
    std::promise<void> listed, release;
    auto released = release.get_future().share();
    // Holds the scan between listing the folder and using the result. The wait blocks the thread
    // running the hook while the main loop goes on, which leaves room for the adoption below.
    inspect(art).setAfterListing([&listed, released] {
        listed.set_value();
        released.wait();
    });
    bool scanDone = false;
    platform::spawn([&]() -> platform::Task<void> {
        co_await art->scan();
        scanDone = true;
    });
    // The listing has looked at the empty folder before the cover is written.
    auto looked = listed.get_future();
    // Polls with a zero wait, because blocking here would stop the loop that has to carry the scan
    // forward.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return looked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20));
    EXPECT_TRUE(await(art->adopt(bands({{8, red}}, 8), "new")));
    release.set_value();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return scanDone; }, 20));
    // The listing was taken while the folder was empty. Had the scan simply replaced the set with
    // it, "new" would be lost.
    EXPECT_EQ(art->available.peek(), std::set<std::string>{"new"});
}

}  // namespace
}  // namespace tolvin
