/*
 * Runs LegacyMigration against real files under a temporary data folder and preferences held in
 * memory. The fixture seeds the old identity's folders and domain, builds a migration through
 * live(), and then checks the report, the new folders and the two marker keys. Tests of a whole
 * start use runOnce(), which reads and writes the done marker; tests of copying alone use run(),
 * which does not touch it. Seeding has to come before migration(), because the existing keys are
 * collected when the object is built.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/App/LegacyMigration.h"
#include "core/App/ProductIdentity.h"
#include "support/TempDir.h"

namespace legacymigration_test {

using namespace tolvin;
using platform::PlistValue;
namespace fs = std::filesystem;

namespace {

// A manager that cannot read some items, in front of the real files.
class PartlyUnreadableFileManager : public platform::FileManager {
public:
    // Both sets are looked up by exact path, so tests must insert paths spelled as the migration
    // will build them, here oldDir() / name.
    std::set<fs::path> unreadableItems;    // attributes cannot be read
    std::set<fs::path> unlistableFolders;  // listing fails
    // Reporting "absent" rather than throwing makes the migration pass over the item without
    // recording a failure.
    platform::ItemKind itemKind(const fs::path& path) const override {
        if (unreadableItems.count(path)) return platform::ItemKind::absent;
        return FileManager::itemKind(path);
    }
    // Throws the way a folder without read permission would, which works even when the tests run
    // as a user whom file modes do not stop.
    std::vector<fs::path> contents(const fs::path& path) const override {
        if (unlistableFolders.count(path))
            throw platform::FileError("contents", path, std::make_error_code(std::errc::permission_denied));
        return FileManager::contents(path);
    }
};

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next call looks at it.
    std::ofstream(p, std::ios::binary) << text;
}

// Returns an empty string for a file that cannot be opened, so the files compared through it are
// given non-empty text.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LegacyMigrationTest : public ::testing::Test {
protected:
    // live() receives no folder argument, yet its moves point below xdg.data(), so this object
    // must stay alive for as long as a test uses a migration.
    testsupport::TempXDG xdg;
    // The defaults live in memory (the previous identity's domain beside the
    // current one); the folders are real files.
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral(ProductInfo::bundleID);
    // Held by its concrete type so that a test can fill the sets, while live() receives the same
    // object as its file manager.
    std::shared_ptr<PartlyUnreadableFileManager> files = std::make_shared<PartlyUnreadableFileManager>();

    void setOldPreferences(const platform::PlistDictionary& values) {
        defaults->setPersistentDomain(values, LegacyProduct::bundleID);
    }
    fs::path oldDir() const { return xdg.data() / "Tolvin"; }
    fs::path newDir() const { return xdg.data() / "Vantor"; }
    // Builds a new object on each call, as a new start of the app would; two calls in one test
    // share only the defaults and the files.
    LegacyMigration migration() {
        auto m = LegacyMigration::live(ProductInfo::bundleID, defaults, files);
        EXPECT_TRUE(m.has_value());
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed live() is
        // recorded above and the test goes on with an empty migration.
        return m.value_or(LegacyMigration{});
    }
};

}  // namespace

TEST_F(LegacyMigrationTest, OnlyTheProductsBundleMigrates) {
    // The ID has to match exactly: an absent or empty one, the old product's own and one with a
    // ".beta" suffix give no migration.
    for (std::optional<std::string> id : {std::optional<std::string>(), std::optional<std::string>("dev.tolvin.mac"),
                                          std::optional<std::string>("app.vantor.mac.beta"),
                                          std::optional<std::string>("")})
        EXPECT_FALSE(LegacyMigration::live(id, defaults, files)) << id.value_or("<absent>");

    auto m = migration();
    ASSERT_EQ(m.folders.size(), 2u);
    EXPECT_EQ(m.folders[0], (LegacyMigration::FolderMove{xdg.data() / LegacyProduct::supportFolderName,
                                                          xdg.data() / ProductInfo::supportFolderName}));
    EXPECT_EQ(m.folders[1], (LegacyMigration::FolderMove{xdg.data() / LegacyProduct::storageID,
                                                          xdg.data() / ProductInfo::storageID}));
}

TEST_F(LegacyMigrationTest, FirstStartWithoutAPreviousIdentity) {
    auto report = migration().runOnce();
    ASSERT_TRUE(report);
    // A run that finds nothing still returns a report, with default values, and still sets the
    // done marker. An empty optional is kept for "already done".
    EXPECT_EQ(*report, LegacyMigration::Report{});
    EXPECT_FALSE(report->carriedOver());
    EXPECT_EQ(defaults->boolValue(LegacyMigration::doneKey), true);
    EXPECT_FALSE(defaults->kind(LegacyMigration::carriedOverKey));
    EXPECT_FALSE(fs::exists(newDir()));
}

TEST_F(LegacyMigrationTest, PreferencesNeverOverwriteAndSkipTheMarkers) {
    setOldPreferences({{"hoverDelay", PlistValue(0.3)},
                       {"player", PlistValue("spotify")},
                       {"pageOrder", PlistValue::strings({"lyrics", "nowPlaying"})},
                       {"count", PlistValue(7)},
                       {LegacyMigration::doneKey, PlistValue(true)},
                       {LegacyMigration::carriedOverKey, PlistValue(true)}});
    // Must precede migration() below, which takes its list of existing keys from the defaults at
    // that moment.
    defaults->set("player", "music");  // the current identity already chose

    auto m = migration();
    EXPECT_EQ(m.existingKeys, (std::set<std::string>{"player"}));
    auto report = m.runOnce();
    ASSERT_TRUE(report);
    // Six old entries, less "player" (already set here) and the two markers, leave hoverDelay,
    // pageOrder and count.
    EXPECT_EQ(report->preferences, 3);
    EXPECT_TRUE(report->carriedOver());
    EXPECT_EQ(defaults->string("player"), "music");
    EXPECT_EQ(defaults->doubleValue("hoverDelay"), 0.3);
    EXPECT_EQ(defaults->integer("count"), 7);  // same kind as stored
    EXPECT_EQ(defaults->stringArray("pageOrder"), (std::vector<std::string>{"lyrics", "nowPlaying"}));
    EXPECT_EQ(defaults->boolValue(LegacyMigration::carriedOverKey), true);
    // The previous domain stays as it was.
    EXPECT_EQ(defaults->persistentDomain(LegacyProduct::bundleID)->size(), 6u);
}

TEST_F(LegacyMigrationTest, SecondStartDoesNothing) {
    // Nothing old exists yet, so this run only sets the done marker. The old data added below
    // comes too late and must stay where it is.
    ASSERT_TRUE(migration().runOnce());
    write(oldDir() / "shelf.json", "{}");
    setOldPreferences({{"player", PlistValue("spotify")}});

    EXPECT_FALSE(migration().runOnce());
    EXPECT_FALSE(fs::exists(newDir() / "shelf.json"));
    EXPECT_FALSE(defaults->kind("player"));
    // Still unset because the first run carried nothing over and the second did not run.
    EXPECT_FALSE(defaults->kind(LegacyMigration::carriedOverKey));
}

TEST_F(LegacyMigrationTest, MergesIntoExistingFoldersFileByFile) {
    write(oldDir() / "shelf.json", "old shelf");
    write(oldDir() / ".hidden", "dot");
    write(oldDir() / "Photos" / "a.jpg", "old a");
    write(oldDir() / "Photos" / "b.jpg", "old b");
    write(newDir() / "shelf.json", "new shelf");
    write(newDir() / "Photos" / "a.jpg", "new a");
    write(xdg.data() / "dev.tolvin.mac" / "update" / "state.json", "u");

    auto report = migration().runOnce();
    ASSERT_TRUE(report);
    // Of the five old files, shelf.json and Photos/a.jpg already exist at the destination. They
    // are left out of the count and are not failures either.
    EXPECT_EQ(report->files, 3);  // .hidden, Photos/b.jpg, update/state.json
    EXPECT_TRUE(report->failures.empty());
    EXPECT_EQ(read(newDir() / "shelf.json"), "new shelf");
    EXPECT_EQ(read(newDir() / "Photos" / "a.jpg"), "new a");
    EXPECT_EQ(read(newDir() / "Photos" / "b.jpg"), "old b");
    EXPECT_EQ(read(newDir() / ".hidden"), "dot");
    EXPECT_EQ(read(xdg.data() / "app.vantor.mac" / "update" / "state.json"), "u");
    EXPECT_EQ(read(oldDir() / "shelf.json"), "old shelf");  // the source is left in place
    EXPECT_EQ(defaults->boolValue(LegacyMigration::carriedOverKey), true);
}

TEST_F(LegacyMigrationTest, CreatesADeepTreeAndEmptyFolders) {
    write(oldDir() / "a" / "b" / "c" / "deep.txt", "deep");
    write(oldDir() / "a" / "b" / "mid.txt", "mid");
    fs::create_directories(oldDir() / "empty");

    auto report = migration().run();
    // Folders are created but not counted: four are made here, and the report still says 2.
    EXPECT_EQ(report.files, 2);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(read(newDir() / "a" / "b" / "c" / "deep.txt"), "deep");
    EXPECT_TRUE(fs::is_directory(newDir() / "empty"));
    EXPECT_TRUE(fs::is_empty(newDir() / "empty"));
    // run() leaves the markers alone.
    EXPECT_FALSE(defaults->kind(LegacyMigration::doneKey));
}

TEST_F(LegacyMigrationTest, SymlinksAreCopiedAsLinksNeverFollowed) {
    write(xdg.root() / "outside" / "secret.txt", "secret");
    fs::create_directories(oldDir());
    fs::create_symlink(xdg.root() / "outside" / "secret.txt", oldDir() / "fileLink");
    fs::create_directory_symlink(xdg.root() / "outside", oldDir() / "folderLink");
    // A relative target that does not exist. Code that checked the target before copying would
    // drop or fail this link.
    fs::create_symlink("nowhere", oldDir() / "dangling");

    auto report = migration().run();
    // Each link counts as one file, including the one that points to a folder.
    EXPECT_EQ(report.files, 3);
    EXPECT_TRUE(report.failures.empty());
    for (auto name : {"fileLink", "folderLink", "dangling"}) {
        // is_symlink looks at the link itself; fs::exists would follow it and report the dangling
        // one as missing.
        EXPECT_TRUE(fs::is_symlink(newDir() / name)) << name;
        EXPECT_EQ(fs::read_symlink(newDir() / name), fs::read_symlink(oldDir() / name)) << name;
    }
    EXPECT_FALSE(fs::exists(newDir() / "secret.txt"));
}

TEST_F(LegacyMigrationTest, AFileWhereAFolderGoesFailsEachEntryAndGoesOn) {
    write(oldDir() / "Wallpapers" / "b.png", "b");
    write(oldDir() / "Wallpapers" / "a.png", "a");
    write(oldDir() / "Wallpapers" / "sub" / "c.png", "c");
    write(oldDir() / "zeta.txt", "z");
    // This file occupies the name the old Wallpapers folder needs, and existing items are never
    // replaced, so nothing from that folder can be placed.
    write(newDir() / "Wallpapers", "I am a file");

    auto report = migration().run();
    const auto base = (newDir() / "Wallpapers").string();
    // Entries are reported in name order although b.png was written before a.png. "sub" stands for
    // its whole tree: c.png gets no line of its own.
    EXPECT_EQ(report.failures, (std::vector<std::string>{base + "/a.png", base + "/b.png", base + "/sub"}));
    EXPECT_EQ(report.files, 1);
    EXPECT_EQ(read(newDir() / "zeta.txt"), "z");
    EXPECT_EQ(read(newDir() / "Wallpapers"), "I am a file");
}

TEST_F(LegacyMigrationTest, UnreadableEntriesAreSkippedAndStillMarkDone) {
    write(oldDir() / "a.txt", "a");
    write(oldDir() / "hidden-attrs.txt", "x");
    write(oldDir() / "Locked" / "inside.txt", "i");
    // A named pipe can be seen but is neither file, folder nor link, so it is reported as a
    // failure under its destination path, unlike the unreadable item, which leaves no trace in the
    // report.
    ASSERT_EQ(mkfifo((oldDir() / "pipe").c_str(), 0600), 0);
    files->unreadableItems.insert(oldDir() / "hidden-attrs.txt");
    files->unlistableFolders.insert(oldDir() / "Locked");

    auto report = migration().runOnce();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->files, 1);
    EXPECT_EQ(report->failures, (std::vector<std::string>{(newDir() / "pipe").string()}));
    EXPECT_FALSE(fs::exists(newDir() / "hidden-attrs.txt"));
    EXPECT_TRUE(fs::is_directory(newDir() / "Locked"));  // created, then counted as empty
    EXPECT_FALSE(fs::exists(newDir() / "Locked" / "inside.txt"));
    EXPECT_EQ(defaults->boolValue(LegacyMigration::doneKey), true);
    // Failures do not keep the migration open: the marker is set, so skipped items are not tried
    // again at the next start.
    EXPECT_FALSE(migration().runOnce());
}

}  // namespace legacymigration_test
