/*
 * Checks the shelf's list of files against real files in a temporary folder: how it is saved,
 * reloaded, pruned and recovered, and then how thumbnails are decoded and cached. The shelf cases
 * change a store and then open another on the same path, so the comparison shows what reached the
 * disk and not what the first store holds in memory. The list runs newest first, with the files of
 * one add keeping their order. The thumbnail case uses a shared cache instead, and turns the main
 * run loop until a spawned task has delivered its image.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/Shelf/ShelfStore.h"
#include "platform/runtime/VirtualTime.h"
#include "support/TempDir.h"

namespace shelfstore_test {

using namespace tolvin;
using platform::URL;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string rather than an error, so a missing file shows
// up only as a text mismatch.
std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Shelf : public ::testing::Test {
protected:
    // The name may contain folders, as in "locked/inside.txt", since the parents are made first.
    // The stream is a temporary that closes at the end of its statement, so the text is written
    // out before the path is returned.
    fs::path file(const std::string& name, const std::string& text = "x") {
        const auto p = dir / "files" / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
        return p;
    }
    std::vector<std::string> names(const ShelfStore& store) const {
        std::vector<std::string> out;
        for (const auto& i : store.items.peek()) out.push_back(i.displayName());
        return out;
    }
    // The store's folder must exist, or the directory iterator throws. Searching from position 0
    // only makes this a prefix test.
    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(storeURL.parent_path()))
            if (e.path().filename().string().rfind("shelf.json.corrupt-", 0) == 0) out.push_back(e.path());
        return out;
    }
    testsupport::TempDir dir;
    // Has to stay below dir, which its initialiser uses: members are built in declaration order.
    // The folders in this path are not created here, so the first save has to make them.
    fs::path storeURL = dir / "data" / "Vantor" / "shelf.json";
};

}  // namespace

TEST_F(Shelf, AddingRemovingAndClearingAreSavedPrivately) {
    auto store = ShelfStore::make(storeURL);
    std::vector<URL> added;
    store->onAdd = [&](const std::vector<URL>& urls) { added = urls; };
    store->add({*URL::parse("https://example.com/a")});
    EXPECT_FALSE(fs::exists(storeURL));  // nothing but web addresses: nothing happens

    const auto a = file("a.txt"), b = file("b.txt");
    store->add({URL::fileURL(a), *URL::parse("https://example.com/x"), URL::fileURL(b)});
    EXPECT_EQ(names(*store), (std::vector<std::string>{"a.txt", "b.txt"}));
    // Three URLs went in and two came out: the web address is filtered before the callback sees
    // the list.
    EXPECT_EQ(added.size(), 2u);
    struct stat st{};
    ASSERT_EQ(::stat(storeURL.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(storeURL.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A copy, so the old entry and its id outlive the second add. Removing it later must leave two
    // entries, because b.txt is by then on the shelf under a new id.
    const auto oldB = store->items.peek()[1];
    store->add({URL::fileURL(b)});  // already there: moves to the front as a new entry
    EXPECT_EQ(names(*store), (std::vector<std::string>{"b.txt", "a.txt"}));
    EXPECT_NE(store->items.peek()[0].id, oldB.id);

    auto reloaded = ShelfStore::make(storeURL);
    EXPECT_EQ(names(*reloaded), names(*store));

    store->remove(oldB);  // not on the shelf any more: still written
    EXPECT_EQ(store->items.peek().size(), 2u);
    store->remove(store->items.peek()[0]);
    EXPECT_EQ(names(*ShelfStore::make(storeURL)), std::vector<std::string>{"a.txt"});

    store->clear();
    EXPECT_TRUE(ShelfStore::make(storeURL)->items.peek().empty());
    // With the file gone, a needless write by the next clear would show as the file coming back.
    fs::remove(storeURL);
    store->clear();  // already empty: nothing written
    EXPECT_FALSE(fs::exists(storeURL));
    EXPECT_FALSE(store->lastError.peek());
}

TEST_F(Shelf, MissingFilesAreDroppedReplacedOnesNoticedAndUnreadableOnesKept) {
    const auto gone = file("gone.txt"), replaced = file("replaced.txt"), kept = file("kept.txt");
    // A path the system cannot look at now (a symlink loop), not one it says is gone.
    fs::create_symlink(dir / "files" / "loop2", dir / "files" / "loop1");
    // Each link names the other, so following either one never ends and fails with ELOOP rather
    // than ENOENT.
    fs::create_symlink(dir / "files" / "loop1", dir / "files" / "loop2");
    auto store = ShelfStore::make(storeURL);
    std::vector<std::string> replacedNames;
    store->onReplaced = [&](const ShelfItem& i) { replacedNames.push_back(i.displayName()); };
    store->add({URL::fileURL(gone), URL::fileURL(replaced), URL::fileURL(kept), URL::fileURL(dir / "files" / "loop1")});
    const auto before = readText(storeURL);

    store->dropMissingFiles();  // nothing changed: nothing written
    EXPECT_EQ(readText(storeURL), before);

    fs::remove(gone);
    // Replaced the way editors save: a new file renamed over the old name.
    std::ofstream(dir / "files" / "new") << "another file";
    fs::rename(dir / "files" / "new", replaced);
    store->dropMissingFiles();
    EXPECT_EQ(names(*store), (std::vector<std::string>{"replaced.txt", "kept.txt", "loop1"}));
    // The list collects over both passes, so a single name also proves that the first pass
    // reported nothing.
    EXPECT_EQ(replacedNames, std::vector<std::string>{"replaced.txt"});
    EXPECT_NE(readText(storeURL), before);
    EXPECT_EQ(names(*ShelfStore::make(storeURL)), names(*store));

    // Root passes folder permission checks, so the mode set below would not block it.
    if (::geteuid() != 0) {
        // A folder we may not search: EACCES, so the entry stays.
        const auto locked = file("locked/inside.txt");
        store->add({URL::fileURL(locked)});
        ::chmod(locked.parent_path().c_str(), 0);
        store->dropMissingFiles();
        ::chmod(locked.parent_path().c_str(), 0700);
        EXPECT_EQ(store->items.peek().front().displayName(), "inside.txt");
    }
}

TEST_F(Shelf, ACorruptFileIsSetAsideAndNotLost) {
    fs::create_directories(storeURL.parent_path());
    std::ofstream(storeURL) << "{\"items\": [ not json";
    auto store = ShelfStore::make(storeURL);
    EXPECT_TRUE(store->items.peek().empty());
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), "{\"items\": [ not json");
    // The damaged file was moved, not copied, which leaves the path free for the next save.
    EXPECT_FALSE(fs::exists(storeURL));

    store->add({URL::fileURL(file("a.txt"))});
    EXPECT_EQ(names(*ShelfStore::make(storeURL)), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(asideFiles().size(), 1u);
}

// A save killed mid-write leaves its temporary file beside a whole shelf.json: opening the
// shelf removes it and reads the shelf; a neighbour's file of another name stays.
TEST_F(Shelf, OpeningSweepsTheTemporaryFileOfAKilledSave) {
    {
        auto store = ShelfStore::make(storeURL);
        store->add({URL::fileURL(file("a.txt"))});
    }
    const auto folder = storeURL.parent_path();
    // Broken JSON on purpose: if this were read in place of shelf.json, a.txt would not be listed.
    std::ofstream(folder / ".shelf.json.tmp-k1Lled") << "{\"items\": [";
    std::ofstream(folder / ".notes.json.tmp-k1Lled") << "other";
    auto store = ShelfStore::make(storeURL);
    EXPECT_EQ(names(*store), std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(fs::exists(folder / ".shelf.json.tmp-k1Lled"));
    EXPECT_TRUE(fs::exists(folder / ".notes.json.tmp-k1Lled"));
}

TEST_F(Shelf, AnUnreadableFileIsTriedAgainAndNeverOverwritten) {
    // A shelf saved earlier.
    {
        auto first = ShelfStore::make(storeURL);
        first->add({URL::fileURL(file("saved.txt"))});
    }
    const auto saved = readText(storeURL);
    // Now it cannot be read: a folder stands where the file was (EISDIR, like EACCES or EIO).
    fs::rename(storeURL, dir / "saved.json");
    fs::create_directory(storeURL);
    auto store = ShelfStore::make(storeURL);
    EXPECT_TRUE(store->isWriteBlocked());
    store->add({URL::fileURL(file("new.txt"))});
    EXPECT_TRUE(fs::is_directory(storeURL));  // not replaced
    EXPECT_TRUE(store->lastError.peek());
    store->add({URL::fileURL(file("kept-in-memory.txt"))});
    // Newest first, memory holds kept-in-memory.txt and then new.txt, so the back is new.txt. That
    // is why it is absent from the merged list at the end.
    store->remove(store->items.peek().back());
    EXPECT_TRUE(fs::is_directory(storeURL));

    // Readable again: the next change starts from what is stored.
    fs::remove(storeURL);
    fs::rename(dir / "saved.json", storeURL);
    // This same store recovers within the add; it does not have to be opened again.
    store->add({URL::fileURL(file("after.txt"))});
    EXPECT_FALSE(store->isWriteBlocked());
    // What was added while the file could not be read joins the stored shelf.
    EXPECT_EQ(names(*store), (std::vector<std::string>{"after.txt", "kept-in-memory.txt", "saved.txt"}));
    EXPECT_FALSE(store->lastError.peek());
    EXPECT_EQ(names(*ShelfStore::make(storeURL)), names(*store));
    EXPECT_NE(saved, readText(storeURL));
}

TEST(ThumbnailCache, DecodesThroughTheImageLayerAndCachesByURL) {
    platform::VirtualTime vt;
    testsupport::TempDir dir;
    const auto png = dir / "pic.png";
    {
        auto image = platform::Image::make(64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 255));
        ASSERT_TRUE(image);
        ASSERT_TRUE(platform::writePNG(*image, png.string()));
    }
    auto& cache = ThumbnailCache::shared();
    platform::ImageRef first, second;
    // The result is written through a reference when the task resumes, so the image variable must
    // outlive the task. The address and size are captured by value.
    auto run = [&](platform::URL url, double size, platform::ImageRef& into) {
        return platform::spawn([&cache, url, size, &into]() -> platform::Task<> {
            auto task = cache.thumbnail(url, size, 1);
            into = co_await task;
        });
    };
    run(URL::fileURL(png), 16, first);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return first != nullptr; }, 10));
    // The picture on disk is 64 wide, so a width of 16 shows it was scaled down to the requested
    // size.
    EXPECT_EQ(first->width(), 16);
    run(URL::fileURL(png), 40, second);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return second != nullptr; }, 10));
    EXPECT_EQ(second, first);  // the cache ignores the size
    // The shared cache outlives this test, so the entry for the temporary picture is taken out
    // again.
    cache.forget(URL::fileURL(png));

    platform::ImageRef icon;
    run(URL::fileURL(dir / "not-an-image.txt"), 16, icon);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return icon != nullptr; }, 10));
    // The file was never created, yet an image still arrives, and it is cached under the file's
    // address like a decoded one.
    EXPECT_EQ(cache.cache.count(URL::fileURL(dir / "not-an-image.txt").absoluteString()), 1u);
}

}  // namespace shelfstore_test
