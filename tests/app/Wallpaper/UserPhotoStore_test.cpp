/*
 * Exercises photo import at two levels against real files in a temporary directory. The lower
 * level calls the import function directly, covering what it refuses and what the stored copy
 * looks like. The upper level drives the store's coroutine on the main run loop and checks that
 * its photo list, its index file and the image files stay in step. The second fixture derives from
 * the first, so both work on the same folder, which the code under test has to create itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/Wallpaper/PhotoDecoder.h"
#include "app/Wallpaper/UserPhotoStore.h"
#include "platform/foundation/FileManager.h"
#include "platform/runtime/RunLoop.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace userphotostore_test {

using namespace tolvin;
using namespace imagefixtures;
namespace fs = std::filesystem;

const std::string kID = "0a1b2c3d-0000-4000-8000-00000000abcd";

// The temporary stream closes at the end of its statement, so the bytes are on disk before the
// path is handed to an import.
fs::path writeBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
}

// Gives 0 when stat fails, so a missing file also fails the comparisons with 0700 and 0600.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class PhotoImport : public ::testing::Test {
protected:
    // Declared before folder, whose initializer reads it.
    testsupport::TempDir dir;
    fs::path folder = dir / "Photos";
    // Turns a thrown UserPhotoError into a value; an empty result means the import went through.
    // Exceptions of other types pass on and fail the test.
    std::optional<UserPhotoError> refusal(const fs::path& source) {
        try {
            UserPhotoImport::makeCopy(source, folder, kID, platform::Date::now(), 100);
        } catch (const UserPhotoError& e) {
            return e;
        }
        return std::nullopt;
    }
};

TEST_F(PhotoImport, RefusesWhatIsNoPhotoForAWallpaper) {
    using Kind = UserPhotoError::Kind;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        UserPhotoError expected;
    };
    const std::string text = "just words";
    // Type and size are judged from content: notes.jpg holds plain text despite its extension. The
    // two 15000 x 15000 cases claim 225,000,000 pixels though neither side reaches 20001, and
    // 10240 x 6840 claims 70,041,600.
    const Case cases[] = {
        {"panorama.png", encodePNG(*Image::filled(400, 63, Color::red())), UserPhotoError(Kind::tooSmall)},
        {"wide.png", pngHeaderOnly(20001, 100), UserPhotoError(Kind::tooLarge)},
        {"square.png", pngHeaderOnly(15000, 15000), UserPhotoError(Kind::tooLarge)},
        {"square.heic", heicClaiming(15000, 15000), UserPhotoError(Kind::tooLarge)},
        {"seventy.heic", heicClaiming(10240, 6840), UserPhotoError(Kind::tooLarge)},
        {"anim.gif", gifHeader(640, 480), UserPhotoError(Kind::unsupportedType, "com.compuserve.gif")},
        {"notes.jpg", std::vector<std::uint8_t>(text.begin(), text.end()), UserPhotoError(Kind::notAnImage)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = refusal(writeBytes(dir / c.name, c.bytes));
        // Must stop here when nothing was refused, since the next lines dereference e.
        ASSERT_TRUE(e);
        EXPECT_EQ(*e, c.expected);
        EXPECT_EQ(std::string(e->what()), UserPhotoError::message(c.expected.kind()));
    }
    EXPECT_EQ(refusal(dir / "absent.png"), UserPhotoError(Kind::notAnImage));
    // Checked after all the refusals, so one of them creating the folder early would show.
    EXPECT_FALSE(fs::exists(folder)) << "nothing is made for a refused file";
    EXPECT_EQ(UserPhotoError::message(Kind::couldNotSave), "The photo couldn't be saved on this computer.");
}

TEST_F(PhotoImport, StoresAnUprightScaledHeicCopyWithTheSourcesFingerprint) {
    // Stored red on the left, blue on the right; EXIF 6 turns it upright with red on top.
    const auto jpeg = withOrientation(encodeJPEG(*twoTone(240, 160, Color::red(), Color::blue()), 0.95), 6, true);
    const fs::path source = writeBytes(dir / "Portrait.JPG", jpeg);
    const auto info = PhotoDecoder::info(jpeg);
    EXPECT_EQ(info.type, "public.jpeg");
    // The pixels are stored as 240 x 160; orientation 6 is a quarter turn, so the reported size
    // has its sides swapped.
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 240);

    // The limit of 120 applies to the longer upright side: 240 becomes 120, a factor of 0.5, and
    // 160 becomes 80.
    const UserPhoto photo = UserPhotoImport::makeCopy(source, folder, kID, platform::Date::fromSeconds1970(5), 120);
    EXPECT_EQ(photo.fileName, kID + ".heic");
    EXPECT_EQ(photo.name, "Portrait");
    EXPECT_EQ(photo.width, 80);
    EXPECT_EQ(photo.height, 120);
    // Taken over the source's bytes, not the HEIC copy's, so the same file can be recognised when
    // it is imported again.
    EXPECT_EQ(photo.fingerprint, UserPhotoLibrary::fingerprint(jpeg));
    EXPECT_TRUE(photo.hasValidFile());
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / photo.fileName), 0600u);

    // The copy is a HEIC by its bytes, upright, and decodes for any target.
    auto copy = platform::loadImage(folder / photo.fileName);
    ASSERT_TRUE(copy) << copy.message;
    EXPECT_EQ(platform::sniffImageFormat(platform::FileManager::defaultManager()->readFile(folder / photo.fileName)),
              platform::ImageFormat::heic);
    // One probe near the top and one near the bottom, away from the colour edge at row 60; 0.8
    // leaves room for two lossy encodings.
    EXPECT_GT(copy.image->pixel(40, 10).r, 0.8);
    EXPECT_GT(copy.image->pixel(40, 110).b, 0.8);
    // A 160 x 100 target has the ratio 1.6, so the 80 wide copy is cropped to 80 / 1.6 = 50 rows;
    // at 50 across that is 31.25 rows, giving 31.
    const auto art = PhotoDecoder::artwork(folder / photo.fileName, 160, 100, 50);
    ASSERT_TRUE(art);
    EXPECT_EQ(art->width(), 50);
    EXPECT_EQ(art->height(), 31);  // the 80 x 50 crop of the 80 x 120 copy, decoded 50 across

    // A PNG under the largest side keeps its size.
    const UserPhoto small = UserPhotoImport::makeCopy(
        writeBytes(dir / "small.png", encodePNG(*Image::filled(90, 70, Color::green()))), folder, kID, {}, 120);
    EXPECT_EQ(small.width, 90);
    EXPECT_EQ(small.height, 70);
}

class PhotoStore : public PhotoImport {
protected:
    std::shared_ptr<UserPhotoStore> store = UserPhotoStore::make();
    void SetUp() override { store->base = dir.path(); }

    // Runs one import to its end on the main run loop. The task captures result and done by
    // reference, so this frame must stay alive until done is set. A refused import and a timeout
    // both return nothing, but the timeout also records a failure.
    std::optional<UserPhoto> add(const fs::path& source) {
        std::optional<UserPhoto> result;
        bool done = false;
        auto h = platform::spawn([&]() -> platform::Task<void> {
            result = co_await store->add(source);
            done = true;
        });
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return done; }, 60));
        return result;
    }
};

TEST_F(PhotoStore, ImportsReplaceTheSameFileAndReportFailures) {
    const fs::path source = writeBytes(dir / "sunset.png", encodePNG(*twoTone(128, 96, Color::red(), Color::blue())));
    const auto first = add(source);
    ASSERT_TRUE(first);
    EXPECT_EQ(store->photos.get(), std::vector<UserPhoto>{*first});
    // The same bytes again: the entry gets a new id and takes the old one's place, and the old
    // image file is deleted.
    const auto second = add(source);
    ASSERT_TRUE(second);
    EXPECT_NE(second->id, first->id);
    EXPECT_EQ(store->photos.get(), std::vector<UserPhoto>{*second});
    EXPECT_FALSE(fs::exists(folder / first->fileName));
    EXPECT_EQ(store->url(second->id), folder / second->fileName);
    EXPECT_EQ(modeOf(folder / "photos.json"), 0600u);
    EXPECT_FALSE(store->isImporting.get());

    // A failure leaves the library and its index as they were.
    const std::string before = testsupport::TempDir::read(folder / "photos.json");
    EXPECT_FALSE(add(writeBytes(dir / "anim.gif", gifHeader(300, 300))));
    EXPECT_EQ(store->error.get(), "Use a HEIC, JPEG or PNG photo.");
    EXPECT_EQ(testsupport::TempDir::read(folder / "photos.json"), before);

    // One import at a time; the library reloaded from disk is the same.
    bool firstDone = false;
    // refused starts out filled, so finding it empty later proves that the second task ran and was
    // turned away.
    std::optional<UserPhoto> running, refused{UserPhoto{}};
    // Has to be spawned before the other task, so that this import is the one in progress when the
    // second asks.
    auto a = platform::spawn([&]() -> platform::Task<void> {
        running = co_await store->add(source);
        firstDone = true;
    });
    auto b = platform::spawn([&]() -> platform::Task<void> { refused = co_await store->add(source); });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return firstDone; }, 60));
    EXPECT_TRUE(running);
    EXPECT_FALSE(refused);
    // The GIF's message from above is gone, and turning away the overlapping import left none of
    // its own.
    EXPECT_FALSE(store->error.get());

    // The import just finished had replaced the earlier entry for this source, so a single removal
    // empties the list.
    store->remove(running->id);
    EXPECT_TRUE(store->photos.get().empty());
    EXPECT_FALSE(fs::exists(folder / running->fileName));
    // A second store over the same directory knows only what is on disk, so an entry left behind
    // in the index would reappear here.
    auto reloaded = UserPhotoStore::make();
    reloaded->base = dir.path();
    reloaded->load();
    EXPECT_TRUE(reloaded->photos.get().empty());
}

}  // namespace userphotostore_test
