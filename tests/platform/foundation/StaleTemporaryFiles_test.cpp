// Temporary files of atomic writes whose writer died: swept when a store opens, never while a
// live writer holds one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

extern char** environ;

namespace staletemporaryfiles_test {

using namespace platform;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "dev.test.store";
constexpr const char* kWriterFolder = "VANTOR_TEST_STORE_WRITER";
constexpr const char* kWriterLog = "VANTOR_TEST_STORE_WRITER_LOG";

std::shared_ptr<UserDefaults> openStore(const fs::path& folder) {
    UserDefaults::Options o;
    o.domain = kDomain;
    o.directory = folder;
    o.writeDelay = 3600;  // only synchronize() writes
    return UserDefaults::make(std::move(o));
}

std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

bool isTemporary(const std::string& name) { return name.rfind(std::string(".") + kDomain + ".json.tmp-", 0) == 0; }

std::set<std::string> temporaries(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& n : names(folder))
        if (isTemporary(n)) out.insert(n);
    return out;
}

// Waits (up to 10 s) for the writer to create a temporary file.
bool awaitTemporaryCreated(int watch) {
    for (;;) {
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        alignas(inotify_event) char buffer[8192];
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len > 0 && isTemporary(e->name)) return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

long lastConfirmed(const fs::path& log) {
    std::ifstream in(log);
    long last = 0;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) last = std::stol(line);
    return last;
}

}  // namespace

TEST(StaleTemporaryFiles, OnlyUnheldFilesNamedForTheStoreAreSwept) {
    TempDir dir;
    const auto file = dir.write("prefs.json", "{}");
    enum Kind { regular, folder, link };
    struct Entry {
        const char* name;
        Kind kind;
        bool held;  // a live writer's lock on it
        bool swept;
    };
    const Entry entries[] = {
        {".prefs.json.tmp-Ab3xY9", regular, false, true},
        {".prefs.json.tmp-000000", regular, false, true},
        {".prefs.json.tmp-Held01", regular, true, false},
        {".prefs.json.tmp-Ab3xY", regular, false, false},    // five letters
        {".prefs.json.tmp-Ab3xY90", regular, false, false},  // seven
        {".prefs.json.tmp-Ab-xY9", regular, false, false},
        {"prefs.json.tmp-Ab3xY9", regular, false, false},    // not hidden
        {".other.json.tmp-Ab3xY9", regular, false, false},   // another store's
        {".prefs.json.corrupt-Ab3xY9", regular, false, false},
        {".prefs.json.tmp-Dir001", folder, false, false},
        {".prefs.json.tmp-Lnk001", link, false, false},
    };
    std::vector<int> locks;
    for (const auto& e : entries) {
        const auto path = dir / e.name;
        if (e.kind == regular) dir.write(e.name, "partial");
        if (e.kind == folder) fs::create_directory(path);
        if (e.kind == link) fs::create_symlink(file, path);
        if (e.held) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
    }
    EXPECT_EQ(FileManager().removeStaleTemporaryFiles(file), 2u);
    for (const auto& e : entries) {
        std::error_code ec;
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / e.name, ec)), !e.swept) << e.name;
    }
    EXPECT_EQ(TempDir::read(file), "{}");
    for (int fd : locks) ::close(fd);
    // Once its writer is gone, the held one goes too.
    EXPECT_EQ(FileManager().removeStaleTemporaryFiles(file), 1u);
    EXPECT_EQ(FileManager().removeStaleTemporaryFiles(dir / "absent" / "prefs.json"), 0u);
}

// A writer that stores the domain over and over, noting each value that synchronize() stored.
// Started by the test below; skipped when run on its own.
TEST(StoreWriterChild, WritesUntilKilled) {
    const char* folder = std::getenv(kWriterFolder);
    const char* log = std::getenv(kWriterLog);
    if (!folder || !log) GTEST_SKIP() << "started by AWriterKilledMidWriteLeavesOnlyTheDomainFile";
    const int out = ::open(log, O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(out, 0);
    auto store = openStore(folder);
    for (long n = 1;; ++n) {
        store->set("n", PlistValue(static_cast<std::int64_t>(n)));
        store->set("text", PlistValue(std::string(4096, static_cast<char>('a' + n % 26))));
        if (!store->synchronize()) continue;
        const auto line = std::to_string(n) + "\n";
        ASSERT_EQ(::write(out, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
}

// The writer is stopped while its temporary file exists: a sweep then leaves the live writer's
// file alone. Killed there, it leaves the file behind; reopening the store sweeps it and reads
// the last values it synchronised.
TEST(StaleTemporaryFiles, AWriterKilledMidWriteLeavesOnlyTheDomainFile) {
    TempDir dir;
    const auto folder = dir / "store";
    fs::create_directory(folder);
    const auto log = dir.write("confirmed", "");
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kWriterFolder) + "=" + folder.string());
    env.push_back(std::string(kWriterLog) + "=" + log.string());
    const pid_t writer = testsupport::spawnChild({"/proc/self/exe", "--gtest_filter=StoreWriterChild.*"}, env);
    ASSERT_GT(writer, 0);

    bool caught = false;
    for (int round = 0; round < 500 && !caught; ++round) {
        if (!awaitTemporaryCreated(watch)) break;
        ASSERT_EQ(::kill(writer, SIGSTOP), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, WUNTRACED), writer);
        ASSERT_TRUE(WIFSTOPPED(status));
        const auto held = temporaries(folder);
        if (held.empty() || lastConfirmed(log) == 0) {  // between two writes, or before one was stored: go on
            ASSERT_EQ(::kill(writer, SIGCONT), 0);
            continue;
        }
        EXPECT_EQ(FileManager().removeStaleTemporaryFiles(folder / (std::string(kDomain) + ".json")), 0u);
        EXPECT_EQ(temporaries(folder), held);
        ::kill(writer, SIGKILL);
        ::waitpid(writer, &status, 0);
        caught = true;
    }
    ::close(watch);
    if (!caught) {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    }
    ASSERT_TRUE(caught) << "the writer was never seen mid-write";
    ASSERT_FALSE(temporaries(folder).empty());
    const long last = lastConfirmed(log);
    ASSERT_GT(last, 0);

    auto store = openStore(folder);
    EXPECT_EQ(names(folder), std::set<std::string>{std::string(kDomain) + ".json"});
    EXPECT_EQ(store->integer("n"), std::optional<std::int64_t>(last));
}

}  // namespace staletemporaryfiles_test
