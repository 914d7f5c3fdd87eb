#include "app/Update/AppMover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Update/InstallLocation.h"
#include "core/App/ProductIdentity.h"
#include "platform/foundation/FileManager.h"
#include "platform/system/AppService.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace tolvin::app_mover_test {
namespace {

// A bundle with a program and a link inside, as the real one has.
fs::path makeBundle(const fs::path& parent, const std::string& marker) {
    const fs::path app = parent / "Vantor.app";
    fs::create_directories(app / "Contents/MacOS");
    std::ofstream(app / "Contents/MacOS/Vantor") << "#!/bin/sh\n" << marker << "\n";
    fs::permissions(app / "Contents/MacOS/Vantor", fs::perms::owner_all);
    fs::create_symlink("MacOS/Vantor", app / "Contents/Program");
    return app;
}

std::string read(const fs::path& p) { return testsupport::TempDir::read(p); }

// Refuses to remove one path, as a read-only or busy source would.
class StubbornFiles : public platform::FileManager {
public:
    explicit StubbornFiles(fs::path keep) : keep_(std::move(keep)) {}
    void removeItem(const fs::path& path) const override {
        if (path == keep_) throw platform::FileError("remove", path, std::make_error_code(std::errc::device_or_resource_busy));
        FileManager::removeItem(path);
    }
    // Fails every copy halfway: something is written, then the copy gives up.
    bool failCopy = false;
    void copyItem(const fs::path& from, const fs::path& to) const override {
        if (!failCopy) return FileManager::copyItem(from, to);
        fs::create_directories(to / "Contents");
        throw platform::FileError("copy", from, std::make_error_code(std::errc::no_space_on_device));
    }

private:
    fs::path keep_;
};

struct Mover {
    testsupport::TempXDG xdg;
    std::vector<fs::path> relaunched;
    AppMover::Move setup(const fs::path& source, std::shared_ptr<const platform::FileManager> files = nullptr) {
        return {.source = source,
                .home = xdg.home(),
                .files = files ? files : platform::FileManager::defaultManager(),
                .pid = 42,
                .relaunch = [this](const fs::path& t, pid_t) { relaunched.push_back(t); return true; },
                .autostartDirectory = xdg.config() / "autostart"};
    }
    fs::path apps() const { return xdg.home() / "Applications"; }
};

TEST(AppMover, FromDownloadsIntoApplicationsWithTheOldCopyInTheTrash) {
    Mover m;
    const auto source = makeBundle(m.xdg.home() / "Downloads", "new");
    makeBundle(m.apps(), "old");
    // A login item that started the copy in Downloads.
    platform::AutostartEntry(ProductInfo::bundleID, ProductInfo::name, source / "Contents/MacOS/Vantor",
                             m.xdg.config() / "autostart").registerService();

    const auto outcome = AppMover::move(m.setup(source));
    EXPECT_FALSE(outcome.message);
    const auto target = m.apps() / "Vantor.app";
    EXPECT_EQ(outcome.target, target);
    EXPECT_TRUE(outcome.relaunched);
    EXPECT_EQ(m.relaunched, std::vector<fs::path>{target});
    EXPECT_FALSE(fs::exists(source));
    EXPECT_NE(read(target / "Contents/MacOS/Vantor").find("new"), std::string::npos);
    EXPECT_TRUE(InstallLocation::allows(target, m.xdg.home()));
    // The older copy is in the home Trash with its origin recorded.
    const auto trash = m.xdg.data() / "Trash";
    EXPECT_NE(read(trash / "files/Vantor.app/Contents/MacOS/Vantor").find("old"), std::string::npos);
    EXPECT_NE(read(trash / "info/Vantor.app.trashinfo").find("Path=" + target.string()), std::string::npos);
    // The login item now starts the moved copy.
    platform::AutostartEntry moved(ProductInfo::bundleID, ProductInfo::name, target / "Contents/MacOS/Vantor",
                                   m.xdg.config() / "autostart");
    EXPECT_EQ(moved.status(), platform::AppServiceStatus::enabled);
}

TEST(AppMover, AcrossFileSystemsThroughAHiddenFolder) {
    struct stat shm {}, home {};
    testsupport::TempXDG probe;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(probe.root().c_str(), &home) != 0 || shm.st_dev == home.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    std::optional<testsupport::TempDir> shmDir;
    {
        testsupport::ScopedEnv tmp("TMPDIR", "/dev/shm");
        shmDir.emplace();
    }
    const testsupport::TempDir& elsewhere = *shmDir;  // on tmpfs; the homes stay on the disk
    struct stat there {};
    ASSERT_EQ(::stat(elsewhere.path().c_str(), &there), 0);
    ASSERT_EQ(there.st_dev, shm.st_dev);
    {
        Mover m;
        const auto source = makeBundle(elsewhere.path() / "a", "across");
        const auto outcome = AppMover::move(m.setup(source));
        ASSERT_FALSE(outcome.message) << *outcome.message;
        EXPECT_FALSE(fs::exists(source));
        EXPECT_NE(read(m.apps() / "Vantor.app/Contents/MacOS/Vantor").find("across"), std::string::npos);
        EXPECT_EQ(fs::read_symlink(m.apps() / "Vantor.app/Contents/Program"), "MacOS/Vantor");
        EXPECT_EQ(platform::FileManager().contents(m.apps()), std::vector<fs::path>{m.apps() / "Vantor.app"});
    }
    {   // The old copy cannot be removed: still moved, still relaunched.
        Mover m;
        const auto source = makeBundle(elsewhere.path() / "b", "kept");
        const auto outcome = AppMover::move(m.setup(source, std::make_shared<StubbornFiles>(source)));
        EXPECT_FALSE(outcome.message);
        EXPECT_TRUE(outcome.relaunched);
        EXPECT_TRUE(fs::exists(source));
        EXPECT_TRUE(fs::exists(m.apps() / "Vantor.app/Contents/MacOS/Vantor"));
    }
    {   // A failed copy leaves nothing beside the target, and the source where it was.
        Mover m;
        const auto source = makeBundle(elsewhere.path() / "c", "stays");
        auto files = std::make_shared<StubbornFiles>(fs::path{});
        files->failCopy = true;
        const auto outcome = AppMover::move(m.setup(source, files));
        ASSERT_TRUE(outcome.message);
        EXPECT_EQ(outcome.message->rfind("Vantor could not move itself (", 0), 0u);
        EXPECT_NE(outcome.message->find("). Move it into ~/Applications with your file manager instead."),
                  std::string::npos);
        EXPECT_FALSE(outcome.relaunched);
        EXPECT_TRUE(m.relaunched.empty());
        EXPECT_TRUE(platform::FileManager().contents(m.apps()).empty());
        EXPECT_TRUE(fs::exists(source / "Contents/MacOS/Vantor"));
    }
}

TEST(AppMover, FailuresEndTheMoveWithAMessage) {
    Mover m;
    const auto source = makeBundle(m.xdg.home() / "Downloads", "x");
    {   // ~/Applications cannot be made: a file stands in its way.
        std::ofstream(m.apps()) << "not a folder";
        const auto outcome = AppMover::move(m.setup(source));
        ASSERT_TRUE(outcome.message);
        EXPECT_TRUE(m.relaunched.empty());
        EXPECT_TRUE(fs::exists(source));
        fs::remove(m.apps());
    }
    {   // Already there through a link: never trashes the running copy.
        fs::create_directories(m.apps());
        fs::create_symlink(source, m.apps() / "Vantor.app");
        const auto outcome = AppMover::move(m.setup(m.apps() / "Vantor.app"));
        EXPECT_TRUE(outcome.message);
        EXPECT_TRUE(fs::exists(source / "Contents/MacOS/Vantor"));
    }
}

// What `trash-list` (a second reader of the home Trash) lists under this home.
std::string trashList(const testsupport::TempXDG& xdg) {
    const std::string command = "HOME='" + xdg.home().string() + "' XDG_DATA_HOME='" + xdg.data().string() +
                                "' trash-list 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// From ~/Downloads, end to end: the older copy lands in the Trash where trash-cli finds it, the
// login item follows, and the real relaunch starts a real program inside ~/Applications once the
// process it waits for has ended. The program is a copy of bash whose start-up file (BASH_ENV)
// reports the kernel's idea of its executable.
TEST(AppMover, FromDownloadsTheRelaunchRunsInApplications) {
    if (!fs::exists("/bin/bash") || std::system("command -v trash-list >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs bash and trash-cli";
    testsupport::TempXDG xdg;
    const auto source = xdg.home() / "Downloads/Vantor.app";
    fs::create_directories(source / "Contents/MacOS");
    fs::copy_file("/bin/bash", source / "Contents/MacOS/Vantor");
    makeBundle(xdg.home() / "Applications", "old");
    platform::AutostartEntry(ProductInfo::bundleID, ProductInfo::name, source / "Contents/MacOS/Vantor", xdg.config() / "autostart")
        .registerService();

    const auto fifo = xdg.root() / "ran";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto report = xdg.root() / "report.sh";
    std::ofstream(report) << "printf '%s\\n' \"$(readlink /proc/$$/exe)\" > '" << fifo.string() << "'\n";
    testsupport::ScopedEnv bashEnv("BASH_ENV", report.string());

    // The process the relaunch waits for: it runs until the test ends it.
    const pid_t running = ::fork();
    if (running == 0) {
        for (;;) ::pause();
    }
    struct Ends {
        pid_t pid;
        void now() {
            if (pid > 0) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
            pid = 0;
        }
        ~Ends() { now(); }
    } ends{running};
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);

    const auto outcome = AppMover::move({.source = source,
                                         .home = xdg.home(),
                                         .files = platform::FileManager::defaultManager(),
                                         .pid = running,
                                         .relaunch = AppMover::relaunch,
                                         .autostartDirectory = xdg.config() / "autostart"});
    ASSERT_FALSE(outcome.message) << *outcome.message;
    ASSERT_TRUE(outcome.relaunched);
    const auto target = xdg.home() / "Applications/Vantor.app";
    EXPECT_NE(trashList(xdg).find(" " + target.string() + "\n"), std::string::npos) << trashList(xdg);
    platform::AutostartEntry moved(ProductInfo::bundleID, ProductInfo::name, target / "Contents/MacOS/Vantor",
                                   xdg.config() / "autostart");
    EXPECT_EQ(moved.status(), platform::AppServiceStatus::enabled);
    // Nothing has started while the old process runs.
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);

    ends.now();
    // A generous guard only: the wait ends on the write.
    ASSERT_EQ(::poll(&p, 1, 20000), 1);
    char buffer[512] = {};
    const auto n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    ASSERT_GT(n, 0);
    const fs::path exe = std::string(buffer, static_cast<std::size_t>(n - 1));
    EXPECT_EQ(exe, target / "Contents/MacOS/Vantor");
    EXPECT_TRUE(InstallLocation::allows(exe.parent_path().parent_path().parent_path(), xdg.home()));
}

// The real relaunch: it waits for the given process, then starts the program in the moved
// folder, which reports where it ran through a FIFO the test waits on.
TEST(AppMover, RelaunchStartsTheMovedCopy) {
    testsupport::TempXDG xdg;
    const auto fifo = xdg.root() / "ran";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto app = xdg.home() / "Applications/Vantor.app";
    fs::create_directories(app / "Contents/MacOS");
    std::ofstream(app / "Contents/MacOS/Vantor") << "#!/bin/sh\necho \"$0 $(cat /proc/$$/stat | cut -d' ' -f6) $$\" > '"
                                                << fifo.string() << "'\n";
    fs::permissions(app / "Contents/MacOS/Vantor", fs::perms::owner_all);
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);

    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(AppMover::relaunch(app, gone));
    // A generous guard only: the wait ends on the write.
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    ASSERT_EQ(::poll(&p, 1, 20000), 1);
    char buffer[512] = {};
    const auto n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    ASSERT_GT(n, 0);
    std::string line(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(line.rfind((app / "Contents/MacOS/Vantor").string() + " ", 0), 0u) << line;
    // Its own session: the session id is the script's own pid, not ours.
    std::istringstream words(line.substr(line.find(' ') + 1));
    pid_t session = 0, self = 0;
    words >> session >> self;
    EXPECT_NE(session, ::getsid(0));
}

}  // namespace
}  // namespace tolvin::app_mover_test
