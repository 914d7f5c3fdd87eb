// Test folders left by a program that never ran its destructors (killed by a time limit) are
// swept by the next program; folders of live programs, and folders that are not ours, stay.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A child that makes a test folder, fills it and ends without unwinding, as SIGKILL would.
fs::path folderOfAKilledProgram() {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        testsupport::TempDir dir;
        fs::create_directories(dir.path() / "deep" / "er");
        std::ofstream(dir.path() / "deep" / "er" / "file") << "left";
        fs::permissions(dir.path() / "deep", fs::perms::owner_read | fs::perms::owner_exec);  // read-only
        const std::string p = dir.path().string();
        (void)!::write(fds[1], p.data(), p.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string path;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) path.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return path;
}

TEST(TempDir, FoldersOfEndedProgramsAreSweptAndOthersStay) {
    testsupport::TempDir outer;
    // The sweep looks at the system temp dir: point it at a private one for this test.
    testsupport::ScopedEnv tmpdir("TMPDIR", outer.path().string());
    const fs::path left = folderOfAKilledProgram();
    ASSERT_FALSE(left.empty());
    ASSERT_EQ(left.parent_path(), outer.path());
    ASSERT_TRUE(fs::exists(left / "deep" / "er" / "file"));

    const fs::path mine = outer.path() / ("vantor-test-" + std::to_string(::getpid()) + "-live01");
    const fs::path parents = outer.path() / ("vantor-test-" + std::to_string(::getppid()) + "-live02");
    const fs::path unnamed = outer.path() / "vantor-test-Ab12Cd";   // no creator in the name
    const fs::path foreign = outer.path() / "someone-else-1";
    const fs::path notANumber = outer.path() / "vantor-test-12x4-abcdef";
    for (const auto& p : {mine, parents, unnamed, foreign, notANumber}) fs::create_directories(p);

    testsupport::TempDir::sweepLeftovers(outer.path());
    EXPECT_FALSE(fs::exists(left)) << "a killed program's folder, read-only parts and all";
    for (const auto& p : {mine, parents, unnamed, foreign, notANumber}) {
        SCOPED_TRACE(p.filename().string());
        EXPECT_TRUE(fs::exists(p));
    }
}

}  // namespace
