/*
 * Exercises an on-disk lyrics cache that keeps one file per normalised song key, with real files
 * in a temporary folder. Entries are written through the cache, or put in its place as raw bytes,
 * and then read back with an explicit time, so expiry is tested without waiting. A read that can't
 * use a file reports nothing and leaves the file there, while a write that fails throws. The tests
 * also check file modes, since the cache keeps its own folders and files private to the user but
 * must not change folders reached through a symlink.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/Lyrics/LyricsCache.h"
#include "support/TempDir.h"

namespace lyricscache_test {

using namespace tolvin;
namespace fs = std::filesystem;

namespace {

// The mask keeps the permission bits and drops the file type. The zeroed struct means a failed
// stat gives 0, which matches none of the modes expected here.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// The temporary folder is declared before the cache, because the cache's path is built from it.
class LyricsCacheTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    LyricsCache cache{dir.path() / "support" / "Vantor" / "Lyrics"};
    const platform::Date t0{1'800'000'000};
    const LyricsQuery query{"Song (Live)", "Artist A feat. B", "Album", 215};
    const LyricsRecord record{LyricsSource::lrclib, "42", "Song", "Artist A", 215.0, "[00:01.00]la", std::nullopt,
                              false};

    // Puts bytes where the cache would look for this query without going through its write. The
    // stream is a temporary, so it is flushed and closed at the end of the statement and a read
    // right after sees the whole contents.
    void writeRaw(const LyricsQuery& q, const std::string& contents) {
        fs::create_directories(cache.directory);
        std::ofstream(cache.fileURL(q), std::ios::binary) << contents;
    }
};

}  // namespace

TEST_F(LyricsCacheTest, WriteCreatesPrivateFoldersAndReadsBack) {
    cache.write(LyricsCacheEntry(query, record, t0));
    // The key is lower case and leaves out "(Live)" and "feat. B". The duration takes part in a
    // coarser form: 215 here and 216.4 further down both give 216.
    const fs::path file = cache.directory / LyricsCacheEntry::fileName("artist a|song|216");
    EXPECT_EQ(cache.fileURL(query), file);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(modeOf(cache.directory), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(fs::directory_iterator(cache.directory)->path(), file);  // no temporary left behind

    const auto entry = cache.read(query, t0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->record, record);
    EXPECT_EQ(entry->query, query);

    // Another raw title with the same key shares the file.
    const LyricsQuery same{"Song [Live]", "artist a", "", 216.4};
    EXPECT_EQ(cache.fileURL(same), file);
    EXPECT_EQ(cache.read(same, t0)->record, record);

    cache.remove(same);
    EXPECT_FALSE(fs::exists(file));
    cache.remove(same);  // missing: ignored
}

// An entry is good while its age is below the lifetime and stale once it equals it. A found record
// lasts 7,776,000 seconds, which is 90 days; an entry without a record lasts 86,400, one day.
TEST_F(LyricsCacheTest, LifetimesAtTheirBoundaries) {
    cache.write(LyricsCacheEntry(query, record, t0));
    EXPECT_TRUE(cache.read(query, t0 + 7'776'000 - 1));
    EXPECT_FALSE(cache.read(query, t0 + 7'776'000));

    // Replaces the entry with a record, since the query and so the file are the same.
    cache.write(LyricsCacheEntry(query, std::nullopt, t0));
    const auto negative = cache.read(query, t0 + 86'399);
    // An entry without a record is still an entry: it remembers that there were no lyrics, unlike
    // an empty result, which says nothing is known.
    ASSERT_TRUE(negative);
    EXPECT_FALSE(negative->record);
    EXPECT_FALSE(cache.read(query, t0 + 86'400));
    EXPECT_FALSE(cache.read(query, t0 + 86'401));

    // Lifetimes belong to the value.
    LyricsCache shortLived = cache;
    // The copy points at the same folder and finds the same file, but judges it by its own limit:
    // an age of 10 against a lifetime of 10 is already stale.
    shortLived.negativeLifetime = 10;
    EXPECT_FALSE(shortLived.read(query, t0 + 10));
}

TEST_F(LyricsCacheTest, EntrySavedInTheFutureIsStaleBeyondTheSkew) {
    cache.write(LyricsCacheEntry(query, record, t0));
    // The clock was set back: now lies before savedAt.
    EXPECT_TRUE(cache.read(query, t0 - LyricsCacheEntry::futureSkew));
    // The skew itself is still accepted, as the line above shows; one second more is not.
    EXPECT_FALSE(cache.read(query, t0 - LyricsCacheEntry::futureSkew - 1));
    EXPECT_FALSE(cache.read(query, t0 - 30 * 86'400.0));
    EXPECT_TRUE(fs::exists(cache.fileURL(query)));  // never deleted by a read
}

TEST_F(LyricsCacheTest, CorruptForeignAndOtherVersionFilesReadAsAbsentAndStay) {
    // There is no record in this text, so it reads as an entry without one.
    const std::string good = R"J({"query":{"album":"Album","artist":"Artist A feat. B","duration":215,"title":"Song (Live)"},)J"
                             R"J("savedAt":"2027-01-15T08:00:00Z","version":1})J";
    const platform::Date then = *platform::Date::fromISO8601("2027-01-15T08:00:00Z");
    writeRaw(query, good);
    // Shows that the good text is accepted at this time, so each bad variant below is refused for
    // what was changed in it.
    EXPECT_TRUE(cache.read(query, then));

    // In order: an empty file, one cut in half, another version number, a date in another format,
    // a different song's query, and bytes that aren't text. The last needs its explicit length,
    // because the string would otherwise end at the first zero byte.
    const std::vector<std::string> bad = {
        "",
        good.substr(0, good.size() / 2),
        R"J({"query":{"album":"Album","artist":"Artist A feat. B","duration":215,"title":"Song (Live)"},)J"
        R"J("savedAt":"2027-01-15T08:00:00Z","version":2})J",
        R"J({"query":{"album":"Album","artist":"Artist A feat. B","duration":215,"title":"Song (Live)"},)J"
        R"J("savedAt":"15 Jan 2027","version":1})J",
        // Another key whose file this is (a collision or a stray file).
        R"J({"query":{"album":"","artist":"Someone Else","duration":100,"title":"Other"},)J"
        R"J("savedAt":"2027-01-15T08:00:00Z","version":1})J",
        std::string("\0\0\0\xff\xfe", 5),
    };
    for (const auto& contents : bad) {
        writeRaw(query, contents);
        EXPECT_FALSE(cache.read(query, then)) << contents;
        EXPECT_TRUE(fs::exists(cache.fileURL(query)));
    }
    // A huge foreign file is not read into memory.
    {
        // Trailing spaces are allowed in JSON, so the content stays valid and only the size, which
        // is over the limit by the length of the good text, can have it refused. The enclosing
        // block closes the stream before the read.
        std::ofstream out(cache.fileURL(query), std::ios::binary);
        out << good;
        out << std::string(LyricsCache::maxFileBytes, ' ');
    }
    EXPECT_FALSE(cache.read(query, then));
    // A later write replaces whatever was there.
    cache.write(LyricsCacheEntry(query, record, then));
    EXPECT_TRUE(cache.read(query, then));
}

TEST_F(LyricsCacheTest, WriteFailuresThrowAndMissingFilesReadAsAbsent) {
    EXPECT_FALSE(cache.read(query, t0));
    // Only the parent is made, so that a regular file can take the name of the cache's folder.
    fs::create_directories(cache.directory.parent_path());
    std::ofstream(cache.directory) << "a file where the folder belongs";
    EXPECT_ANY_THROW(cache.write(LyricsCacheEntry(query, record, t0)));
    // JSON has no way to write infinity, so this entry can't be encoded.
    LyricsCacheEntry unwritable(LyricsQuery{"S", "A", "", std::numeric_limits<double>::infinity()}, std::nullopt, t0);
    LyricsCache elsewhere{dir.path() / "other"};
    EXPECT_ANY_THROW(elsewhere.write(unwritable));
    // The failed write leaves neither an entry nor a temporary file in the folder.
    EXPECT_TRUE(fs::is_empty(dir.path() / "other"));
}

TEST(LyricsCacheLocation, StandardDirectoryIsUnderApplicationSupport) {
    // Points the data folder at a temporary place, so the result doesn't depend on the user's own.
    testsupport::TempXDG xdg;
    EXPECT_EQ(LyricsCache::standardDirectory(), xdg.data() / "Vantor" / "Lyrics");
    EXPECT_FALSE(fs::exists(xdg.data() / "Vantor"));  // nothing created in advance
}

// Folders left by an older build or another program with wider modes are narrowed on the next
// write; a symlink in a folder's place is not followed.
TEST_F(LyricsCacheTest, FoldersThatExistedWithWiderModesAreNarrowed) {
    const fs::path app = cache.directory.parent_path();
    // The folders must exist before the write, so that it meets modes it didn't set itself.
    fs::create_directories(cache.directory);
    ::chmod(app.c_str(), 0755);
    ::chmod(cache.directory.c_str(), 0777);
    ::chmod(app.parent_path().c_str(), 0755);
    cache.write(LyricsCacheEntry(query, record, t0));
    EXPECT_EQ(modeOf(app), 0700u);
    EXPECT_EQ(modeOf(cache.directory), 0700u);
    EXPECT_EQ(modeOf(app.parent_path()), 0755u);  // not the cache's own

    // "Lyrics" is a symlink to a shared folder: that folder keeps its mode.
    const fs::path shared = dir.path() / "shared";
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 0755);
    // Here only the last folder is a link. Its parent is a real folder and is still narrowed to
    // 0700.
    LyricsCache linked(dir.path() / "other" / "Vantor" / "Lyrics");
    fs::create_directories(linked.directory.parent_path());
    fs::create_directory_symlink(shared, linked.directory);
    linked.write(LyricsCacheEntry(query, record, t0));
    EXPECT_EQ(modeOf(shared), 0755u);
    EXPECT_EQ(modeOf(linked.directory.parent_path()), 0700u);

    // The application's folder itself a symlink: neither it nor anything under it is changed.
    const fs::path real = dir.path() / "real";
    fs::create_directories(real / "Lyrics");
    ::chmod(real.c_str(), 0755);
    ::chmod((real / "Lyrics").c_str(), 0755);
    LyricsCache through(dir.path() / "third" / "Vantor" / "Lyrics");
    // Makes only "third", leaving the name "Vantor" free for the link.
    fs::create_directories(through.directory.parent_path().parent_path());
    fs::create_directory_symlink(real, through.directory.parent_path());
    through.write(LyricsCacheEntry(query, record, t0));
    EXPECT_EQ(modeOf(real), 0755u);
    EXPECT_EQ(modeOf(real / "Lyrics"), 0755u);
    // The write still goes through the link and can be read back; only the change of modes is held
    // back.
    EXPECT_TRUE(through.read(query, t0));
}

}  // namespace lyricscache_test
