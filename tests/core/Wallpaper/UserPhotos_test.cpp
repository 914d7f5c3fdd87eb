/*
 * Checks the styles, the size arithmetic and the on-disk library behind a user's own photos. The
 * library is an index, photos.json, beside the copies it names; loading reads the index, keeps
 * entries whose copy is present, and deletes files that no kept entry names. Inserting and
 * removing change both the list in memory and the copies, while the index changes only when the
 * library is saved. The folder tests therefore compare three things: the list, the files and the
 * index text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/Wallpaper/UserPhotos.h"
#include "support/TempDir.h"

namespace userphotos_test {

using namespace tolvin;
namespace fs = std::filesystem;

// Builds an entry that differs by n in id, name, date and file name. The default fingerprint
// repeats every six numbers, so photo(1) and photo(7) would count as the same picture; tests with
// many photos pass their own.
UserPhoto photo(int n, std::string fingerprint = {}) {
    // 36 characters of id, 8-4-4-4-12 with hyphens, and the closing null.
    char id[37];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", n, n);
    if (fingerprint.empty()) fingerprint = std::string(31, '0') + char('a' + n % 6);
    return {id, "photo " + std::to_string(n), platform::Date::fromSeconds1970(1'700'000'000 + n), 400, 300,
            std::string(id) + ".heic", fingerprint};
}

// The file closes at the end of the statement, so its byte is on disk before the next call looks
// at the folder.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Each style must survive the trip through both of its names, and its kind must share its raw
// value. A new style is covered as soon as allCases() returns it.
TEST(PhotoWallpaperStyle, NamesAndFunctions) {
    for (const auto style : PhotoWallpaperStyles::allCases()) {
        SCOPED_TRACE(std::string(rawValue(style)));
        EXPECT_EQ(PhotoWallpaperStyles::fromRawValue(rawValue(style)), style);
        EXPECT_EQ(PhotoWallpaperStyles::fromFunction(function(style)), style);
        EXPECT_EQ(rawValue(kind(style)), rawValue(style));
    }
    EXPECT_EQ(function(PhotoWallpaperStyle::swirl), "wallpaper_cover_swirl");
    EXPECT_EQ(title(PhotoWallpaperStyle::chrome), "Holographic Chrome");
    // The right prefix is not enough, a bare style name is not a function name, and raw values are
    // case-sensitive.
    EXPECT_FALSE(PhotoWallpaperStyles::fromFunction("wallpaper_cover_cover"));
    EXPECT_FALSE(PhotoWallpaperStyles::fromFunction("oil"));
    EXPECT_FALSE(PhotoWallpaperStyles::fromRawValue("Oil"));
}

// The longer side is brought down to the limit and the other follows in proportion, rounded to the
// nearest pixel: 6000 x 4000 becomes 3840 x 3840 * 4000 / 6000 = 2560. Smaller pictures are not
// enlarged, and neither side falls below 1, even for an empty picture or a limit of 0.
TEST(PhotoFit, StoredSize) {
    struct Case {
        int w, h, maxSide, ew, eh;
    };
    const Case cases[] = {
        {6000, 4000, 3840, 3840, 2560}, {3000, 2000, 3840, 3000, 2000}, {4000, 6000, 3840, 2560, 3840},
        {1, 1, 3840, 1, 1},             {0, 0, 3840, 1, 1},             {0, 0, 0, 1, 1},
        {3, 1, 2, 2, 1},                // 0.667 rounds to 1
        {5, 3, 2, 2, 1},                // 1.2 -> 1
        {7, 5, 2, 2, 1},                // 1.43 -> 1
        {3, 3, 2, 2, 2},                {20000, 100, 3840, 3840, 19},  // 19.2
        {1000, 1000, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " max " + std::to_string(c.maxSide));
        EXPECT_EQ(PhotoFit::storedSize(c.w, c.h, c.maxSide), (PhotoFit::PixelSize{c.ew, c.eh}));
    }
}

// The crop is the largest centred rectangle of the wanted shape. For 16:10 the full width of 4000
// allows a height of 2500, leaving (3000 - 2500) / 2 = 250 above; for 1:2 the height decides,
// giving a width of 1500 and a left edge at 1250.
TEST(PhotoFit, FillCropAndDecodeSide) {
    EXPECT_EQ(PhotoFit::fillCrop(4000, 3000, 16, 10), platform::Rect(0, 250, 4000, 2500));
    EXPECT_EQ(PhotoFit::fillCrop(4000, 3000, 1, 2), platform::Rect(1250, 0, 1500, 3000));
    EXPECT_EQ(PhotoFit::fillCrop(4000, 3000, 4, 3), platform::Rect(0, 0, 4000, 3000));
    // Sides of zero or less act as 1, so no shape divides by zero.
    EXPECT_EQ(PhotoFit::fillCrop(0, -5, 0, 0), platform::Rect(0, 0, 1, 1));
    // The crop of a 4000 x 3000 picture for 16:10 is 4000 wide: decoding 2000 across halves it.
    EXPECT_EQ(PhotoFit::decodeSide(4000, 3000, 1600, 1000, 2000), 2000);
    // A 1:2 crop is 3000 high: 1000 of it needs a third of the longer side, rounded up.
    EXPECT_EQ(PhotoFit::decodeSide(4000, 3000, 500, 1000, 1000), 1334);
    EXPECT_EQ(PhotoFit::decodeSide(400, 300, 1600, 1000, 5000), 400);  // never above the picture
    EXPECT_EQ(PhotoFit::decodeSide(0, 0, 0, 0, 0), 1);
}

TEST(UserPhotoLibrary, IndexRoundTripsInItsWrittenForm) {
    const std::vector<UserPhoto> photos = {photo(1), photo(2)};
    const std::string text = UserPhotoLibrary::encodeIndex(photos);
    // The index is written with sorted keys, four spaces before each and UTC times to the second.
    // The helper's base time is 22:13:20, so photo 1 reads 22:13:21.
    EXPECT_NE(text.find("\"added\": \"2023-11-14T22:13:21Z\",\n    \"fileName\""), std::string::npos) << text;
    EXPECT_LT(text.find("\"fingerprint\""), text.find("\"height\""));
    EXPECT_EQ(UserPhotoLibrary::decodeIndex(text), photos);

    // Any malformed entry makes the whole index unreadable.
    const char* bad[] = {
        "{}", "[{\"id\": 1}]",
        R"([{"added":"2023-11-14T22:13:21+01:00","fileName":"a.heic","fingerprint":"f","height":1,"id":"a","name":"n","width":1}])",
        R"([{"added":"2023-11-14T22:13:21Z","fileName":"a.heic","fingerprint":"f","height":1.5,"id":"a","name":"n","width":1}])",
        R"([{"added":"2023-11-14T22:13:21Z","fileName":"a.heic","fingerprint":"f","height":1,"id":"a","width":1}])",
        R"([{"added":"2023-11-14T22:13:21Z","fileName":"a.heic","fingerprint":"f","height":99999999999,"id":"a","name":"n","width":1}])",
    };
    // Refused are a missing field, a time with an offset instead of Z, a fractional height and one
    // too large for an int. Reading is all or nothing, so one such entry costs the whole list.
    for (const char* b : bad) EXPECT_FALSE(UserPhotoLibrary::decodeIndex(b)) << b;
}

TEST(UserPhotoLibrary, FingerprintAndName) {
    // The first 32 hexadecimal digits of the SHA-256 of the bytes, which is half of the full
    // digest.
    EXPECT_EQ(UserPhotoLibrary::fingerprint(platform::Data{'a', 'b', 'c'}), "ba7816bf8f01cfea414140de5dae2223");
    EXPECT_EQ(UserPhotoLibrary::displayName("/p/Beach day.tar.jpg"), "Beach day.tar");
    // A name that is just a leading dot and letters has no extension to strip, and an empty name
    // gets a stand-by title.
    EXPECT_EQ(UserPhotoLibrary::displayName("/p/.jpg"), ".jpg");
    EXPECT_EQ(UserPhotoLibrary::displayName("/p/"), "Photo");
    // 80 grapheme clusters, each a letter with a combining accent, or a family emoji.
    std::string long_;
    for (int i = 0; i < 90; ++i) long_ += i % 2 ? "e\xCC\x81" : "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";
    const std::string cut = UserPhotoLibrary::displayName("/p/" + long_ + ".png");
    std::string expected;
    // The 80 clusters kept here are 200 code points and 560 bytes, so a cut counted in either of
    // those units would give a different name.
    for (int i = 0; i < 80; ++i) expected += i % 2 ? "e\xCC\x81" : "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";
    EXPECT_EQ(cut, expected);
    // A byte that is not valid UTF-8 becomes U+FFFD. The literal is split because the b would
    // otherwise be read as part of the hexadecimal escape.
    EXPECT_EQ(UserPhotoLibrary::displayName("/p/a\xFF" "b.png"), "a\xEF\xBF\xBD" "b");
}

class PhotoFolder : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Must stay declared after dir, since members are initialised in that order and this one is
    // built from it.
    fs::path folder = dir / "Photos";
    void SetUp() override { fs::create_directories(folder); }
    void writeIndex(const std::string& text) { std::ofstream(folder / "photos.json") << text; }
    // Leaves the folder as a saved library would: one file for each entry, then an index naming
    // them.
    void withCopies(const std::vector<UserPhoto>& photos) {
        for (const auto& p : photos) touch(folder / p.fileName);
        writeIndex(UserPhotoLibrary::encodeIndex(photos));
    }
};

TEST_F(PhotoFolder, LoadKeepsListedCopiesAndSweepsTheRest) {
    UserPhoto a = photo(1), b = photo(2), sameID = photo(1, "ffff"), sameFingerprint = photo(3, a.fingerprint);
    // A different extension gives the repeated id a file of its own, so its removal can be told
    // apart from the fate of a's copy.
    sameID.fileName = sameID.id + ".jpg";
    std::vector<UserPhoto> listed = {a, b, sameID, sameFingerprint};
    for (int i = 10; i < 20; ++i) listed.push_back(photo(i, std::to_string(i)));
    withCopies(listed);
    const UserPhoto missing = photo(30, "m");
    // Added after the copies were made, and placed first to show that an entry without its file
    // does not use up one of the eight places.
    listed.insert(listed.begin(), missing);  // its copy is not there
    writeIndex(UserPhotoLibrary::encodeIndex(listed));
    touch(folder / ".x.heic.partial");
    touch(folder / "stray.jpg");

    const auto library = UserPhotoLibrary::load(folder);
    // Of the 15 entries one has no copy and two repeat an id or a fingerprint. The first eight of
    // the remaining twelve stay: a, b and photos 10 to 15.
    ASSERT_EQ(library.photos.size(), 8u);
    EXPECT_EQ(library.photos[0], a);
    EXPECT_EQ(library.photos[1], b);
    EXPECT_EQ(library.photos[2].id, photo(10).id);
    // Swept: the leftovers, the repeated entries' copies, the ones past eight. The index stays.
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename());
    std::set<std::string> expected = {"photos.json"};
    for (const auto& p : library.photos) expected.insert(p.fileName);
    EXPECT_EQ(left, expected);
    // Loading does not rewrite the index, so the entry without a copy is still listed there.
    EXPECT_NE(testsupport::TempDir::read(folder / "photos.json").find(missing.id), std::string::npos);
}

// Each load returns an empty library, but only a missing index means that no copy is wanted. If a
// read or parse failure swept as well, one damaged index would cost the user every photo.
TEST_F(PhotoFolder, OnlyAMissingIndexSweeps) {
    const UserPhoto a = photo(1);
    touch(folder / a.fileName);
    // Unreadable for another reason, or not an index: nothing is deleted.
    fs::create_directory(folder / "photos.json");  // EISDIR, also as root
    EXPECT_TRUE(UserPhotoLibrary::load(folder).photos.empty());
    EXPECT_TRUE(fs::exists(folder / a.fileName));
    fs::remove(folder / "photos.json");
    writeIndex(R"([{"id": "broken"}])");
    EXPECT_TRUE(UserPhotoLibrary::load(folder).photos.empty());
    EXPECT_TRUE(fs::exists(folder / a.fileName));
    // Root ignores file permissions and would read the index anyway, so this case needs an
    // ordinary user.
    if (::geteuid() != 0) {
        withCopies({a});
        ::chmod((folder / "photos.json").c_str(), 0);
        EXPECT_TRUE(UserPhotoLibrary::load(folder).photos.empty());
        EXPECT_TRUE(fs::exists(folder / a.fileName));
        ::chmod((folder / "photos.json").c_str(), 0600);
    }
    // Deleted by hand: every copy goes.
    fs::remove(folder / "photos.json");
    EXPECT_TRUE(UserPhotoLibrary::load(folder).photos.empty());
    EXPECT_FALSE(fs::exists(folder / a.fileName));
}

// File names in the index are used to delete copies, so an entry whose name contains a path must
// be ignored, both on loading and when the list is changed later.
TEST_F(PhotoFolder, AHostileIndexNamesNothingOutside) {
    const fs::path victim = dir / "victim.jpg";
    touch(victim);
    fs::create_directories(folder / "sub");
    touch(folder / "sub" / "keep.jpg");
    UserPhoto escape = photo(1), otherName = photo(2), upperID = photo(3);
    escape.fileName = "../victim.jpg";
    otherName.fileName = "sub/keep.jpg";
    // The copy exists and matches the id, so the upper-case digits are what sets this entry apart.
    upperID.id = "0000000A-0000-4000-8000-00000000000A";
    upperID.fileName = upperID.id + ".heic";
    touch(folder / upperID.fileName);
    writeIndex(UserPhotoLibrary::encodeIndex({escape, otherName, upperID}));

    auto library = UserPhotoLibrary::load(folder);
    EXPECT_TRUE(library.photos.empty());
    EXPECT_TRUE(fs::exists(victim));
    // Built by hand, such entries still delete nothing when removed or pushed out.
    library.photos = {escape, otherName};
    library.remove(escape.id);
    // The shared fingerprint makes this insert replace otherName, which takes the path that
    // deletes an older copy.
    library.insert(photo(5, otherName.fingerprint));
    EXPECT_TRUE(fs::exists(victim));
}

TEST_F(PhotoFolder, InsertReplacesTheSameFileAndKeepsEight) {
    // Load first and create the copies afterwards: with no index yet, loading would sweep them
    // away.
    auto library = UserPhotoLibrary::load(folder);
    for (int i = 1; i <= 8; ++i) {
        const UserPhoto p = photo(i, std::to_string(i));
        touch(folder / p.fileName);
        EXPECT_TRUE(library.insert(p).empty());
    }
    // The same content again: one entry, the newer, first; the older copy is gone.
    UserPhoto again = photo(20, "3");
    touch(folder / again.fileName);
    // insert() returns the entries it displaced. Replacing photo 3 keeps the count at eight, so
    // nothing else has to go.
    const auto dropped = library.insert(again);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].id, photo(3).id);
    EXPECT_FALSE(fs::exists(folder / photo(3).fileName));
    EXPECT_EQ(library.photos.front(), again);
    EXPECT_EQ(library.photos.size(), 8u);
    // A ninth drops the oldest.
    const UserPhoto ninth = photo(21, "21");
    touch(folder / ninth.fileName);
    // New entries go to the front, so photo 1 is last by now and is the one dropped. at() throws
    // if nothing was returned.
    EXPECT_EQ(library.insert(ninth).at(0).id, photo(1).id);
    EXPECT_FALSE(fs::exists(folder / photo(1).fileName));
    EXPECT_EQ(library.photos.size(), 8u);

    library.save();
    struct stat st {};
    ASSERT_EQ(::stat((folder / "photos.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The reloaded list matches in order as well as content, since the index keeps the order and
    // every listed copy is still there.
    EXPECT_EQ(UserPhotoLibrary::load(folder).photos, library.photos);
    // remove() hands back the entry and deletes its copy; a second call finds nothing and returns
    // empty.
    EXPECT_EQ(library.remove(ninth.id), ninth);
    EXPECT_FALSE(library.remove(ninth.id));
    EXPECT_FALSE(fs::exists(folder / ninth.fileName));
}

}  // namespace userphotos_test
