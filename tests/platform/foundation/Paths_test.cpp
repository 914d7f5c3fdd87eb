/*
 * Checks how the platform's folders are worked out from the environment, and which of them are
 * created. Most tests set variables for one scope and compare the resulting paths; absolute values
 * are used, while unset, empty or relative ones lead to a fallback. Plain lookups leave the disk
 * alone, but the private and user temporary folders are made on demand, so those tests also look
 * at modes and put links, files and read-only folders in the way. The last test derives a bundle's
 * contents folder from a program's path.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Paths.h"
#include "support/TempDir.h"

namespace pathstest {

namespace fs = std::filesystem;
namespace paths = platform::paths;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::TempXDG;

// The expected fallback when HOME is no use: the home in the account database, or "/" if there is
// no entry or its path is not absolute. The entry lies in storage that later lookups may
// overwrite, so the path is copied out at once.
fs::path accountHome() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir && pw->pw_dir[0] == '/' ? fs::path(pw->pw_dir) : fs::path("/");
}

TEST(Paths, HomesFollowAbsoluteValuesOnly) {
    TempXDG xdg;
    EXPECT_EQ(paths::home(), xdg.home());
    EXPECT_EQ(paths::dataHome(), xdg.data());
    EXPECT_EQ(paths::configHome(), xdg.config());
    EXPECT_EQ(paths::cacheHome(), xdg.cache());
    EXPECT_EQ(paths::runtimeDirectory(), xdg.runtime());
    EXPECT_EQ(paths::appRuntimeDirectory(), xdg.runtime() / "vantor");

    // Unset, empty and relative XDG values all fall back to the home folder; the runtime folder
    // has no stand-in.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>(""),
                                                    std::optional<std::string>("relative/dir")}) {
        SCOPED_TRACE(value.value_or("(unset)"));
        // All four variables change together, so no folder can get its answer from another one
        // that is still set.
        ScopedEnv data("XDG_DATA_HOME", value), config("XDG_CONFIG_HOME", value), cache("XDG_CACHE_HOME", value),
            runtime("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(paths::dataHome(), xdg.home() / ".local/share");
        EXPECT_EQ(paths::configHome(), xdg.home() / ".config");
        EXPECT_EQ(paths::cacheHome(), xdg.home() / ".cache");
        EXPECT_EQ(paths::runtimeDirectory(), std::nullopt);
        EXPECT_EQ(paths::appRuntimeDirectory(), std::nullopt);
        EXPECT_FALSE(paths::bundleContents().has_value());
    }
    // HOME unset or relative: the account's home, for every folder under it.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("home")}) {
        // The XDG variables are cleared as well; otherwise their absolute values would win and
        // hide the fallback.
        ScopedEnv home("HOME", value), data("XDG_DATA_HOME", std::nullopt), config("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(paths::home(), accountHome());
        EXPECT_EQ(paths::dataHome(), accountHome() / ".local/share");
        EXPECT_EQ(paths::configHome(), accountHome() / ".config");
    }
    {
        // "tmp" is relative and would depend on the working directory, so it is passed over for
        // /tmp.
        ScopedEnv tmp("TMPDIR", std::string("tmp"));
        EXPECT_EQ(paths::temporaryDirectory(), fs::path("/tmp"));
    }
    ScopedEnv tmp("TMPDIR", xdg.root().string());
    EXPECT_EQ(paths::temporaryDirectory(), xdg.root());
}

TEST(Paths, TheUserTemporaryFolderIsPrivateAndNeverTheSharedOne) {
    TempXDG xdg;
    EXPECT_EQ(paths::userTemporaryDirectory(), xdg.runtime() / "vantor");
    struct stat st {};
    ASSERT_EQ(::stat((xdg.runtime() / "vantor").c_str(), &st), 0);
    // The call above has created the folder, and no one but its owner may enter it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    {
        // No runtime folder, or one that is not ours: a private folder in the cache instead.
        ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(paths::userTemporaryDirectory(), xdg.cache() / "vantor/tmp");
        ASSERT_EQ(::stat((xdg.cache() / "vantor/tmp").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    fs::create_directories(xdg.root() / "elsewhere");
    // Two traps share one target: "linked" is itself a link, and "linked-runtime" is a real folder
    // whose "vantor" is a link.
    fs::create_directory_symlink(xdg.root() / "elsewhere", xdg.root() / "linked");
    fs::create_directories(xdg.root() / "linked-runtime");
    fs::create_directory_symlink(xdg.root() / "elsewhere", xdg.root() / "linked-runtime/vantor");
    {
        ScopedEnv linked("XDG_RUNTIME_DIR", (xdg.root() / "linked-runtime").string());
        // The runtime folder is fine but its "vantor" leads elsewhere, so it is refused and the
        // cache folder is used.
        EXPECT_EQ(paths::userTemporaryDirectory(), xdg.cache() / "vantor/tmp");
    }
    {
        // Neither can be made private: nothing, not /tmp.
        ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt), cache("XDG_CACHE_HOME", (xdg.root() / "linked").string());
        // The cache path passes through "linked" into "elsewhere", where "vantor" is now a link
        // too. With no runtime folder either, no candidate is left.
        fs::create_directory_symlink(xdg.root() / "elsewhere", xdg.root() / "elsewhere/vantor");
        EXPECT_EQ(paths::userTemporaryDirectory(), std::nullopt);
    }
}

TEST(Paths, DataDirectoriesKeepOrderAndDropRelativeEntries) {
    TempXDG xdg;
    struct Case {
        std::optional<std::string> dirs;
        std::vector<fs::path> after;
    } cases[] = {
        {std::nullopt, {"/usr/local/share", "/usr/share"}},
        {"", {"/usr/local/share", "/usr/share"}},
        {"/opt/share::relative:/usr/share/", {"/opt/share", "/usr/share/"}},
    };
    for (const auto& c : cases) {
        ScopedEnv dirs("XDG_DATA_DIRS", c.dirs);
        // The user's own data folder comes first, before the system ones. An unset or empty
        // variable gives the two standard folders. In the last case the empty and the relative
        // entry disappear, while "/usr/share/" keeps its slash, which matters because paths with
        // and without it compare unequal.
        std::vector<fs::path> expected{xdg.data()};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(paths::dataDirectories(), expected) << c.dirs.value_or("(unset)");
    }
}

TEST(Paths, PrivateDirectoryIsMadeTightenedOrRefused) {
    TempDir dir;
    const auto mode = [](const fs::path& p) {
        struct stat st {};
        // lstat does not follow links, so a link put in a folder's place would show its own mode.
        // This has to be an EXPECT, since an ASSERT returns without a value and the lambda must
        // return the mode.
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        // The wider mask also catches the set-id and sticky bits, not just the nine permission
        // bits.
        return st.st_mode & 07777;
    };
    EXPECT_TRUE(paths::privateDirectory(dir / "made"));
    EXPECT_EQ(mode(dir / "made"), 0700u);
    fs::create_directory(dir / "loose");
    // Set explicitly, because the mode of a new folder depends on the umask.
    fs::permissions(dir / "loose", fs::perms(0755), fs::perm_options::replace);
    EXPECT_TRUE(paths::privateDirectory(dir / "loose"));
    EXPECT_EQ(mode(dir / "loose"), 0700u);

    // A link, a file, a folder under a file (unwritable for anyone) and no path at all are refused.
    fs::create_directory_symlink(dir / "made", dir / "link");
    dir.write("file", "x");
    for (const fs::path& p : {dir / "link", dir / "file", dir / "file/vantor", fs::path()})
        EXPECT_FALSE(paths::privateDirectory(p)) << p;
    // Root may write despite the permission bits, so the refusal can be tested only as another
    // user.
    if (::geteuid() != 0) {
        fs::create_directory(dir / "readonly");
        fs::permissions(dir / "readonly", fs::perms(0500), fs::perm_options::replace);
        EXPECT_FALSE(paths::privateDirectory(dir / "readonly/vantor"));
        fs::permissions(dir / "readonly", fs::perms(0700), fs::perm_options::replace);
    }
}

TEST(Paths, UnwritableHomesAreStillTheirPlaces) {
    // Working out a place never creates or checks it: an unwritable home keeps its folders, and
    // the writer meets the failure.
    TempDir dir;
    // With a file in the home's place nothing can be created below it, even by root, so the result
    // does not depend on who runs the test.
    dir.write("home", "a file, not a folder");
    ScopedEnv home("HOME", (dir / "home").string()), data("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(paths::dataHome(), dir / "home/.local/share");
    EXPECT_FALSE(fs::exists(dir / "home/.local"));
}

TEST(Paths, BundleContentsOnlyForAProgramInsideABundle) {
    struct Case {
        fs::path program;
        std::optional<fs::path> contents;
    } cases[] = {
        {"/Applications/Vantor.app/Contents/MacOS/Vantor", fs::path("/Applications/Vantor.app/Contents")},
        {"/opt/Vantor.app/Contents/Helpers/VantorBrowserHost", std::nullopt},
        {"/usr/bin/vantor", std::nullopt},
        {"MacOS/Vantor", std::nullopt},
        {"", std::nullopt},
    };
    // The contents folder is given for a program in Contents/MacOS of a .app folder. The same
    // bundle with Helpers gives nothing, and neither does the relative "MacOS/Vantor", which names
    // no bundle above it.
    for (const auto& c : cases) EXPECT_EQ(paths::bundleContents(c.program), c.contents) << c.program;
    // The test program is no bundle's executable.
    ASSERT_TRUE(paths::executable());
    // Without an argument the question is about the running program, so the check that its path is
    // known comes first; otherwise an unknown path could also explain the empty answer.
    EXPECT_EQ(paths::bundleContents(), std::nullopt);
    EXPECT_EQ(paths::bundleResources(), std::nullopt);
}

}  // namespace pathstest
