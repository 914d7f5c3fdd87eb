/*
 * Exercises the store that keeps one equalizer restore record in a file, inside a temporary
 * folder. What is written must read back equal, with private modes and no stray files beside it;
 * what cannot be taken as a record must read as nullopt and leave its path free. The long test is
 * one sequence on one path, so each stage starts from what the stage before left there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/Audio/EQRestoreStore.h"
#include "support/TempDir.h"

namespace tolvin::eq_restore_store_test {

namespace fs = std::filesystem;

// Third field of both records written below; the JSON that has to be refused as foreign carries a
// different sink.
const std::string ours = "dev.tolvin.eq.3F2504E0-4F89-11D3-9A0C-0305E82C3301";

// lstat reports on a symlink itself, not on its target. The mask keeps setuid, setgid and sticky
// next to the permission bits, so a stray one of those breaks the comparison with 0700 or 0600
// too.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(EQRestoreStore, WritesPrivatelyAndAtomicallyAndSetsAsideWhatItCannotTrust) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "data" / "Vantor" / "Equalizer" / "route.json";
    EQRestoreStore store(file);
    EXPECT_EQ(store.read(), std::nullopt);  // nothing there yet

    const EQRestoreRecord record{"speakers", 12, ours};
    store.write(record);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(store.read(), record);
    EXPECT_EQ(store.read(), record);  // reading leaves it in place

    // Replaces an existing file this time, with a record whose first field is empty.
    const EQRestoreRecord next{std::nullopt, 13, ours};
    store.write(next);
    EXPECT_EQ(store.read(), next);
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename(), "route.json") << "a temporary file stayed behind";

    store.clear();
    EXPECT_FALSE(fs::exists(file));
    store.clear();  // twice is fine

    // A malformed record and then a foreign one: each is renamed, kept for a look, never read.
    dir.write("data/Vantor/Equalizer/route.json", "{\"version\":1,");
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(testsupport::TempDir::read(fs::path(file.string() + ".bad-1")), "{\"version\":1,");
    dir.write("data/Vantor/Equalizer/route.json",
              "{\"version\":1,\"savedDefault\":null,\"module\":0,\"sink\":\"alsa_output.usb\"}");
    EXPECT_EQ(store.read(), std::nullopt);
    // The number goes up, so the second refused file does not overwrite the first.
    EXPECT_TRUE(fs::exists(file.string() + ".bad-2"));
    EXPECT_FALSE(fs::exists(file));

    // A symlink in the record's place is not followed.
    const auto elsewhere = dir.write("elsewhere.json", record.encoded());
    fs::create_symlink(elsewhere, file);
    EXPECT_EQ(store.read(), std::nullopt);
    // symlink_status looks at the link itself, so a link left dangling would still count as
    // present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_TRUE(fs::exists(elsewhere));

    // An oversized file is not read whole.
    dir.write("data/Vantor/Equalizer/route.json", std::string(EQRestoreStore::maxBytes + 1, ' '));
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
}

TEST(EQRestoreStore, StandardPlaceIsUnderTheDataFolder) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "share").string());
    const auto store = EQRestoreStore::standard();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->file(), dir.path() / "share" / "Vantor" / "Equalizer" / "route.json");
}

}  // namespace tolvin::eq_restore_store_test
