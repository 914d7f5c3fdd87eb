#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "core/Update/RelaunchScript.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "UpdateBundles.h"

namespace relaunch_script_run_test {

using namespace update_bundles;
using tolvin::PendingInstall;
using tolvin::RelaunchScript::make;

// A process that has ended (gone, or a zombie nobody has reaped yet).
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close == std::string::npos || line.compare(close + 2, 1, "Z") == 0;
}

// The process ids of the starts of one copy, each appended once it runs; waits (bounded, for a
// broken script) until there are `count` of them.
std::vector<pid_t> startsOf(const fs::path& file, std::size_t count = 1) {
    std::vector<pid_t> pids;
    for (int i = 0; i < 2000; ++i) {
        pids.clear();
        std::ifstream in(file);
        for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
        if (pids.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pids;
}
std::optional<pid_t> pidFrom(const fs::path& file) {
    auto pids = startsOf(file);
    if (pids.empty()) return std::nullopt;
    return pids.front();
}

// Two copies of a test application under a folder whose name may hold a quote: the installed
// one (2.1, just placed) and the backup (2.0). Each copy, once started, writes its process id
// to $PIDS/<version>.pid, the marker when $MARKER names one, and then waits.
class RelaunchScriptRun : public ::testing::TestWithParam<std::string> {
protected:
    RelaunchScriptRun() {
        apps = dir.path() / GetParam();
        fs::create_directories(apps);
        pids = dir.path() / "pids";
        fs::create_directories(pids);
        pending = {"2.1", apps / "Vantor.app", apps / ".Vantor-previous.app", dir.path() / "launched-2.1"};
        for (const auto& [app, version] : {std::pair{pending.installed, "2.1"}, std::pair{pending.backup, "2.0"}})
            makeBundle(app, version, "app.vantor.mac",
                       std::string("#!/bin/sh\necho $$ >> \"$PIDS/") + version + ".pid\"\n"
                       "if [ -n \"$MARKER\" ]; then printf ok > \"$MARKER\"; fi\nexec /bin/sleep 1000\n");
    }
    ~RelaunchScriptRun() override {
        for (const char* version : {"2.1", "2.0"})
            if (std::ifstream in(pids / (std::string(version) + ".pid")); in)
                for (pid_t pid = 0; in >> pid;)
                    if (pid > 0 && !ended(pid)) ::kill(pid, SIGKILL);
    }

    // Runs the script for a process that is still there when it starts, then ends that
    // process; returns the script's exit status.
    int runScript(bool marker, bool stuckBackup = false) {
        const pid_t old = testsupport::spawnChild({"/bin/sleep", "1000"}, {});
        const fs::path script = dir.path() / "relaunch.sh";
        writeFile(script, make(old, pending, 2, "/usr/bin/setsid"));
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "PIDS=" + pids.string()};
        if (marker) env.push_back("MARKER=" + pending.marker.string());
        // A stuck backup: in a mount namespace of its own the backup is a mount point, which no
        // rename can move.
        std::vector<std::string> argv{"/bin/sh", script.string()};
        if (stuckBackup) {
            env.push_back("BACKUP=" + pending.backup.string());
            env.push_back("SCRIPT=" + script.string());
            argv = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                    "/bin/mount --make-rprivate / && /bin/mount --bind \"$BACKUP\" \"$BACKUP\" && exec /bin/sh \"$SCRIPT\""};
        }
        const pid_t sh = testsupport::spawnChild(argv, env);
        testsupport::endChild(old);
        return testsupport::waitExit(sh, std::chrono::seconds(60));
    }

    testsupport::TempDir dir;
    fs::path apps, pids;
    PendingInstall pending;
};

TEST_P(RelaunchScriptRun, AMarkerEndsItWithNothingMoved) {
    EXPECT_EQ(runScript(true), 0);
    EXPECT_EQ(readFile(pending.marker), "ok");
    EXPECT_EQ(readFile(pending.installed / "Contents/Resources/notes.txt"), "version 2.1\n");
    EXPECT_TRUE(fs::exists(pending.backup));
    const auto started = pidFrom(pids / "2.1.pid");
    ASSERT_TRUE(started);
    EXPECT_FALSE(ended(*started)) << "the new copy keeps running";
}

TEST_P(RelaunchScriptRun, NoMarkerRollsBackAndEndsOnlyTheCopyItStarted) {
    // A process whose command line holds the installed program's path, which a match by
    // pattern would have killed.
    const std::string program = (pending.installed / "Contents/MacOS/Vantor").string();
    const pid_t decoy = testsupport::spawnChild({"/usr/bin/tail", "-f", "/dev/null", program}, {});
    ASSERT_GT(decoy, 0);

    EXPECT_EQ(runScript(false), 0);
    const auto started = pidFrom(pids / "2.1.pid");
    ASSERT_TRUE(started);
    EXPECT_TRUE(ended(*started));
    EXPECT_FALSE(ended(decoy)) << "the decoy lives";
    testsupport::endChild(decoy);

    // The backup is back in place and was started; nothing else is left beside it.
    EXPECT_EQ(readFile(pending.installed / "Contents/Resources/notes.txt"), "version 2.0\n");
    EXPECT_FALSE(fs::exists(pending.backup));
    EXPECT_FALSE(fs::exists(apps / ".Vantor-failed.app"));
    EXPECT_TRUE(pidFrom(pids / "2.0.pid"));
}

TEST_P(RelaunchScriptRun, AStuckBackupPutsTheNewCopyBack) {
    // Only where this user may make a mount namespace.
    if (testsupport::runChild({"/usr/bin/unshare", "-m", "/bin/mount", "--make-rprivate", "/"}, {}) != 0)
        GTEST_SKIP() << "no mount namespace for this user";
    EXPECT_EQ(runScript(false, true), 0);
    // The rollback ran: the first start was ended, and the copy in place was started again.
    const auto starts = startsOf(pids / "2.1.pid", 2);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_TRUE(ended(starts[0]));
    EXPECT_FALSE(fs::exists(pids / "2.0.pid"));
    EXPECT_EQ(readFile(pending.installed / "Contents/Resources/notes.txt"), "version 2.1\n");
    EXPECT_EQ(readFile(pending.backup / "Contents/Resources/notes.txt"), "version 2.0\n");
    EXPECT_FALSE(fs::exists(apps / ".Vantor-failed.app"));
}

INSTANTIATE_TEST_SUITE_P(Paths, RelaunchScriptRun, ::testing::Values("Applications", "It's Applications"),
                         [](const auto& info) { return info.index == 0 ? std::string("plain") : std::string("quote"); });

}  // namespace relaunch_script_run_test
