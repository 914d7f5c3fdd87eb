/*
 * Exercises the file manager on real files in temporary folders, from finding the standard places
 * to copying, moving, atomic writing and the Trash. Most tests prepare a small tree, call one
 * operation and then look at the disk with independent means such as lstat and read_symlink.
 * Refused operations get as much attention as successful ones: the error must be of the right
 * kind, existing items must be unchanged and no half-made files may remain. Symlinks are treated
 * as items of their own throughout.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/FileManager.h"
#include "support/TempDir.h"

namespace filemanagertest {

using namespace platform;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::TempXDG;
namespace fs = std::filesystem;

namespace {

// lstat looks at a link itself, not its target. The mask drops the file type and keeps the
// permission, set-id and sticky bits.
mode_t modeOf(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The text stored in the link, so relative and dangling targets come back just as they were
// written.
std::string linkTarget(const fs::path& p) { return fs::read_symlink(p).string(); }

TEST(FileManager, PlacesFollowTheXDGVariables) {
    TempXDG xdg;
    FileManager fm;
    EXPECT_EQ(fm.applicationSupportDirectory(), xdg.data());
    EXPECT_EQ(fm.cachesDirectory(), xdg.cache());
    EXPECT_EQ(fm.homeDirectory(), xdg.home());
    {
        // Unset or relative values fall back to the home folder.
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        // fm was made before these changes and still follows them, so the variables have to be
        // read at each call. The relative path is ignored, as the XDG rules ask.
        ScopedEnv cache("XDG_CACHE_HOME", std::string("relative/cache"));
        EXPECT_EQ(fm.applicationSupportDirectory(), xdg.home() / ".local/share");
        EXPECT_EQ(fm.cachesDirectory(), xdg.home() / ".cache");
    }
    ScopedEnv tmp("TMPDIR", xdg.root().string());
    EXPECT_EQ(fm.temporaryDirectory(), xdg.root());
}

TEST(FileManager, CreateDirectoryModesAndIntermediates) {
    TempDir dir;
    FileManager fm;
    auto deep = dir / "a/b/c";
    fm.createDirectory(deep, true, 0700);
    EXPECT_EQ(fm.itemKind(deep), ItemKind::directory);
    // The mode goes to the folders made on the way too, not just to the last one.
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
    EXPECT_EQ(modeOf(deep), 0700u);
    // Existing folder: fine with intermediates, an error without.
    EXPECT_NO_THROW(fm.createDirectory(deep, true, 0755));
    EXPECT_EQ(modeOf(deep), 0700u);  // not changed
    try {
        fm.createDirectory(deep, false);
        FAIL() << "expected FileError";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.isAlreadyExists());
        EXPECT_EQ(e.path(), deep);
    }
    // The mode is applied exactly, whatever the umask.
    mode_t old = ::umask(077);
    fm.createDirectory(dir / "shared", false, 0755);
    ::umask(old);
    EXPECT_EQ(modeOf(dir / "shared"), 0755u);
    // A file in the way.
    dir.write("file", "x");
    // Three different obstacles: a file where a parent should be, a file where the folder itself
    // should be, and a missing parent that we were not allowed to create.
    EXPECT_THROW(fm.createDirectory(dir / "file/sub", true), FileError);
    EXPECT_THROW(fm.createDirectory(dir / "file", true), FileError);
    EXPECT_THROW(fm.createDirectory(dir / "missing/sub", false), FileError);
}

TEST(FileManager, ItemKindDoesNotFollowSymlinks) {
    TempDir dir;
    FileManager fm;
    dir.write("f", "x");
    fs::create_directory(dir / "d");
    fs::create_symlink(dir / "d", dir / "linkToDir");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    ::mkfifo((dir / "fifo").c_str(), 0600);
    EXPECT_EQ(fm.itemKind(dir / "f"), ItemKind::regular);
    EXPECT_EQ(fm.itemKind(dir / "d"), ItemKind::directory);
    EXPECT_EQ(fm.itemKind(dir / "linkToDir"), ItemKind::symlink);
    EXPECT_EQ(fm.itemKind(dir / "dangling"), ItemKind::symlink);
    EXPECT_EQ(fm.itemKind(dir / "fifo"), ItemKind::other);
    EXPECT_EQ(fm.itemKind(dir / "missing"), ItemKind::absent);
    // Here lstat fails with ENOTDIR rather than ENOENT, and that counts as absent too.
    EXPECT_EQ(fm.itemKind(dir / "f/under-a-file"), ItemKind::absent);
    EXPECT_EQ(fm.itemKind(""), ItemKind::absent);
    // Unlike std::filesystem::exists, which follows the link and would say no.
    EXPECT_TRUE(fm.fileExists(dir / "dangling"));
}

TEST(FileManager, ContentsListHiddenEntriesSorted) {
    TempDir dir;
    FileManager fm;
    dir.write("b", "");
    dir.write(".hidden", "");
    dir.write("a/inner", "");
    fs::create_symlink("nowhere", dir / "c-link");
    auto list = fm.contents(dir.path());
    std::vector<std::string> names;
    for (const auto& p : list) names.push_back(p.filename().string());
    // Names sort with the dot before the letters. Only the folder's own entries are listed: a
    // appears, but a/inner does not.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a", "b", "c-link"}));
    EXPECT_EQ(list[0], dir / ".hidden");
    // A file or a missing folder is an error, so an empty list can only mean an empty folder.
    EXPECT_THROW(fm.contents(dir / "b"), FileError);
    EXPECT_THROW(fm.contents(dir / "missing"), FileError);
}

TEST(FileManager, CopyKeepsSymlinksAsSymlinks) {
    TempDir dir;
    FileManager fm;
    // This lies outside the tree to be copied, so a copy that followed links would carry its
    // contents along.
    auto secret = dir.write("outside/secret.txt", "do not copy me");
    auto src = dir / "src";
    dir.write("src/file.txt", "hello");
    // An unusual mode, so that a copy made with default permissions would show.
    fs::permissions(src / "file.txt", fs::perms(0640), fs::perm_options::replace);
    dir.write("src/.dot", "hidden");
    dir.write("src/sub/deeper/x", "x");
    fs::create_symlink(secret, src / "toFile");
    fs::create_symlink("../outside", src / "toDir");
    fs::create_symlink("missing-target", src / "dangling");

    fm.copyItem(src, dir / "dst");
    auto dst = dir / "dst";
    EXPECT_EQ(TempDir::read(dst / "file.txt"), "hello");
    EXPECT_EQ(modeOf(dst / "file.txt"), 0640u);
    EXPECT_EQ(TempDir::read(dst / ".dot"), "hidden");
    EXPECT_EQ(TempDir::read(dst / "sub/deeper/x"), "x");
    // One absolute, one relative and one dangling target. Each must come through letter for
    // letter; the relative one is not rewritten for its new place.
    for (auto [name, target] : {std::pair{"toFile", secret.string()}, {"toDir", std::string("../outside")},
                                {"dangling", std::string("missing-target")}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fm.itemKind(dst / name), ItemKind::symlink);
        EXPECT_EQ(linkTarget(dst / name), target);
    }
    // A symlink copied on its own is still a link.
    fm.copyItem(src / "toFile", dir / "single-link");
    EXPECT_EQ(fm.itemKind(dir / "single-link"), ItemKind::symlink);
    EXPECT_EQ(linkTarget(dir / "single-link"), secret.string());
}

TEST(FileManager, CopyRefusals) {
    TempDir dir;
    FileManager fm;
    dir.write("a", "new");
    dir.write("b", "old");
    try {
        fm.copyItem(dir / "a", dir / "b");
        FAIL();
    } catch (const FileError& e) {
        EXPECT_TRUE(e.isAlreadyExists());
    }
    // The refusal must come before the destination is opened for writing, or the old contents
    // would be lost.
    EXPECT_EQ(TempDir::read(dir / "b"), "old");
    EXPECT_THROW(fm.copyItem(dir / "missing", dir / "c"), FileError);
    EXPECT_THROW(fm.copyItem(dir / "a", dir / "no-parent/c"), FileError);

    // A FIFO inside a folder would block a copy forever: refused, and the partial copy is gone.
    dir.write("tree/file", "x");
    // The name sorts after "file", so a copy that goes in name order has already written something
    // when it meets the FIFO, and there is a partial copy to clear away.
    ASSERT_EQ(::mkfifo((dir / "tree/zz-fifo").c_str(), 0600), 0);
    try {
        fm.copyItem(dir / "tree", dir / "tree-copy");
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), std::errc::not_supported);
    }
    EXPECT_EQ(fm.itemKind(dir / "tree-copy"), ItemKind::absent);
}

TEST(FileManager, MoveAndRemove) {
    TempDir dir;
    FileManager fm;
    dir.write("a/x", "1");
    fm.moveItem(dir / "a", dir / "b");
    EXPECT_EQ(TempDir::read(dir / "b/x"), "1");
    EXPECT_EQ(fm.itemKind(dir / "a"), ItemKind::absent);
    dir.write("c", "keep");
    // The item in the way is kept and the move is refused.
    EXPECT_THROW(fm.moveItem(dir / "b", dir / "c"), FileError);
    EXPECT_EQ(TempDir::read(dir / "c"), "keep");
    EXPECT_THROW(fm.moveItem(dir / "missing", dir / "d"), FileError);

    // Removing a symlink leaves its target alone.
    fs::create_symlink(dir / "b", dir / "link");
    fm.removeItem(dir / "link");
    EXPECT_EQ(fm.itemKind(dir / "link"), ItemKind::absent);
    EXPECT_EQ(TempDir::read(dir / "b/x"), "1");
    fm.removeItem(dir / "b");
    EXPECT_EQ(fm.itemKind(dir / "b"), ItemKind::absent);
    // Removing something that is not there is an error the caller can recognise, not a silent
    // success.
    try {
        fm.removeItem(dir / "b");
        FAIL();
    } catch (const FileError& e) {
        EXPECT_TRUE(e.isNotFound());
    }
}

TEST(FileManager, AtomicWriteReplacesAndNeverWritesThroughLinks) {
    TempDir dir;
    FileManager fm;
    auto p = dir / "settings.json";
    fm.atomicWrite(p, dataFromString("one"));
    EXPECT_EQ(TempDir::read(p), "one");
    // Without a mode argument the file is private to its owner.
    EXPECT_EQ(modeOf(p), 0600u);
    fm.atomicWrite(p, dataFromString("two"), 0644);
    EXPECT_EQ(TempDir::read(p), "two");
    // The mode asked for wins over the one the replaced file had.
    EXPECT_EQ(modeOf(p), 0644u);

    auto victim = dir.write("victim", "untouched");
    fs::create_symlink(victim, dir / "link");
    // The new file takes the place of the link itself. Writing through it would have changed
    // victim, and the link would still be a link.
    fm.atomicWrite(dir / "link", dataFromString("new"));
    EXPECT_EQ(TempDir::read(victim), "untouched");
    EXPECT_EQ(fm.itemKind(dir / "link"), ItemKind::regular);
    EXPECT_EQ(TempDir::read(dir / "link"), "new");

    // No temporary files are left behind, also after a failure.
    EXPECT_THROW(fm.atomicWrite(dir / "missing/x", dataFromString("x")), FileError);
    // contents lists hidden entries too, so a temporary file whose name starts with a dot would be
    // caught.
    for (const auto& entry : fm.contents(dir.path()))
        EXPECT_EQ(entry.filename().string().find(".tmp-"), std::string::npos) << entry;
}

TEST(FileManager, ReadFile) {
    TempDir dir;
    FileManager fm;
    // The length is given because a string built from the bare literal would end at the zero byte.
    auto p = dir.write("f", std::string("a\0b", 3));
    EXPECT_EQ(fm.readFile(p), (Data{'a', 0, 'b'}));
    try {
        // The limit is 2 and the file has 3 bytes: it is refused as a whole, not cut short.
        fm.readFile(p, 2);
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), std::errc::file_too_large);
    }
    EXPECT_THROW(fm.readFile(dir / "missing"), FileError);
    EXPECT_THROW(fm.readFile(dir.path()), FileError);
    EXPECT_TRUE(fm.readFile(dir.write("empty", "")).empty());
}

// The home Trash: the item under files/, its record under info/, a second one of the same name
// beside it, and nothing left behind when the item cannot go.
TEST(FileManager, TrashItem) {
    TempXDG xdg;
    FileManager fm;
    // The space and the percent sign are there because both must be escaped in the record's Path
    // line.
    const fs::path docs = xdg.home() / "My Docs";
    fs::create_directories(docs);
    std::ofstream(docs / "a b%.txt") << "first";
    const auto trashed = fm.trashItem(docs / "a b%.txt");
    const fs::path trash = xdg.data() / "Trash";
    EXPECT_EQ(trashed, trash / "files" / "a b%.txt");
    EXPECT_EQ(TempDir::read(trashed), "first");
    EXPECT_FALSE(fs::exists(docs / "a b%.txt"));
    EXPECT_EQ(modeOf(trash / "files"), 0700u);
    EXPECT_EQ(modeOf(trash / "info"), 0700u);
    const std::string info = TempDir::read(trash / "info" / "a b%.txt.trashinfo");
    // rfind with position 0 tests for a prefix. A space becomes %20 and the percent sign itself
    // %25, while the slashes stay; the name under files/ is not escaped.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + (xdg.home() / "My%20Docs/a%20b%25.txt").string() + "\nDeletionDate=", 0), 0u)
        << info;
    EXPECT_EQ(info.size(), info.find("DeletionDate=") + 13 + 19 + 1);  // YYYY-MM-DDThh:mm:ss and a line break

    std::ofstream(docs / "a b%.txt") << "second";
    // The number goes before the extension, and the record takes the same new name, which is what
    // ties the two together.
    EXPECT_EQ(fm.trashItem(docs / "a b%.txt"), trash / "files" / "a b% 2.txt");
    EXPECT_TRUE(fs::exists(trash / "info" / "a b% 2.txt.trashinfo"));
    fs::create_directories(docs / "folder");
    EXPECT_EQ(fm.trashItem(docs / "folder"), trash / "files" / "folder");

    // Nothing there, or no Trash to go to: an error, and no record left.
    EXPECT_THROW(fm.trashItem(docs / "missing.txt"), FileError);
    std::ofstream(docs / "kept.txt") << "kept";
    // With a plain file in place of files/, the item cannot be moved, yet info/ still accepts
    // records. A record written before the move failed has to be taken back.
    fs::remove_all(trash / "files");
    std::ofstream(trash / "files") << "not a folder";
    EXPECT_THROW(fm.trashItem(docs / "kept.txt"), FileError);
    EXPECT_TRUE(fs::exists(docs / "kept.txt"));
    EXPECT_FALSE(fs::exists(trash / "info" / "kept.txt.trashinfo"));
}

// An item on another file system than the Trash is refused, so the caller can remove it.
TEST(FileManager, TrashRefusesAnotherFileSystem) {
    TempXDG xdg;
    struct stat a {}, b {};
    // Different st_dev values mean different file systems, between which rename cannot move a
    // file. Where both are the same there is nothing to test.
    if (::stat(xdg.root().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to try";
    // The process id keeps test runs going on at the same time from sharing a file.
    const fs::path other = fs::path("/dev/shm") / ("vantor-trash-" + std::to_string(::getpid()));
    std::ofstream(other) << "x";
    try {
        FileManager().trashItem(other);
        // ADD_FAILURE lets the test go on to the removal below, where FAIL would return and leave
        // the file behind in /dev/shm.
        ADD_FAILURE() << "trashed across file systems";
    } catch (const FileError& e) {
        // This exact code lets a caller tell "cannot be trashed from here" from other failures.
        EXPECT_EQ(e.code(), std::errc::cross_device_link);
    }
    EXPECT_TRUE(fs::exists(other));
    fs::remove(other);
    // is_empty throws for a missing folder, so info/ must have been made and hold no record.
    EXPECT_TRUE(fs::is_empty(xdg.data() / "Trash" / "info"));
}

}  // namespace

}  // namespace filemanagertest
