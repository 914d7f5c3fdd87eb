#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// Tracked children, one word each so that a signal handler reads a slot whole: the pid in the
// high half, its pidfd in the low one; 0 is free. Only what a handler may call touches them there.
constexpr int kSlots = 256;
std::atomic<std::uint64_t> slots[kSlots];
std::atomic<pid_t> owner{0};
std::atomic<bool> ending{false};
std::mutex trackLock;  // between trackers only; never taken in the handler

std::uint64_t pack(pid_t pid, int fd) { return (std::uint64_t(std::uint32_t(pid)) << 32) | std::uint32_t(fd); }
pid_t pidOf(std::uint64_t v) { return pid_t(std::uint32_t(v >> 32)); }
int fdOf(std::uint64_t v) { return int(std::uint32_t(v)); }

long millisecondsSince(const timespec& start) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
}

// Waits until every pidfd in `fds` reads as ended (and is set to -1) or `limit` ms passed; how
// many are left.
int waitForEnds(pollfd* fds, int n, long limit) {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int running = 0;
        for (int i = 0; i < n; ++i) {
            if (fds[i].fd < 0) continue;
            pollfd one{fds[i].fd, POLLIN, 0};
            if (::poll(&one, 1, 0) == 1) fds[i].fd = -1;
            else ++running;
        }
        const long waited = millisecondsSince(start);
        if (running == 0 || waited >= limit) return running;
        ::poll(fds, nfds_t(n), int(limit - waited));
    }
}

void endChildrenThenDie(int sig) {
    const int savedErrno = errno;
    if (::getpid() == owner.load() && !ending.exchange(true)) {
        pollfd left[kSlots];
        int n = 0;
        for (int i = kSlots - 1; i >= 0; --i) {
            const std::uint64_t v = slots[i].load();
            if (v && ::syscall(SYS_pidfd_send_signal, fdOf(v), SIGTERM, nullptr, 0) == 0) left[n++] = {fdOf(v), POLLIN, 0};
        }
        // A pidfd reads as ready once its process has ended. Those left after the grace are
        // killed, and their end waited for too (briefly: SIGKILL cannot be refused).
        if (waitForEnds(left, n, childrenGrace.count()) > 0) {
            for (int i = 0; i < n; ++i)
                if (left[i].fd >= 0) ::syscall(SYS_pidfd_send_signal, left[i].fd, SIGKILL, nullptr, 0);
            waitForEnds(left, n, 1000);
        }
    }
    // The default again: raised once more, the signal ends the program as it would have.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(sig, &standard, nullptr);
    errno = savedErrno;
    ::raise(sig);
}

// A forked copy of this program (a death test, a helper) has children of its own, not ours.
void forgetInForkedChild() {
    for (auto& slot : slots) {
        const std::uint64_t v = slot.exchange(0);
        if (v) ::close(fdOf(v));
    }
    owner.store(::getpid());
    ending.store(false);
}

void installOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        owner.store(::getpid());
        ::pthread_atfork(nullptr, nullptr, &forgetInForkedChild);
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            // One ignored (nohup) or handled by the test itself stays so.
            struct sigaction current {};
            if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction handler {};
            handler.sa_handler = &endChildrenThenDie;
            sigemptyset(&handler.sa_mask);
            for (int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&handler.sa_mask, other);
            ::sigaction(sig, &handler, nullptr);
        }
    });
}

}  // namespace

void trackChild(pid_t pid) {
    if (pid <= 0) return;
    installOnce();
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return;
    std::lock_guard lock(trackLock);
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& slot : slots) {
            if (slot.load() != 0) continue;
            slot.store(pack(pid, fd));
            return;
        }
        // Full: free the slots of children that ended and were reaped without being untracked.
        for (auto& slot : slots) {
            std::uint64_t v = slot.load();
            pollfd p{fdOf(v), POLLIN, 0};
            if (v && ::poll(&p, 1, 0) == 1 && slot.compare_exchange_strong(v, 0)) ::close(fdOf(v));
        }
    }
    ::close(fd);
}

void untrackChild(pid_t pid) {
    if (pid <= 0) return;
    std::lock_guard lock(trackLock);
    for (auto& slot : slots) {
        std::uint64_t v = slot.load();
        if (v && pidOf(v) == pid && slot.compare_exchange_strong(v, 0)) ::close(fdOf(v));
    }
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

pid_t spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, const ChildOutput& output) {
    if (argv.empty()) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.path.c_str(),
                                     O_WRONLY | O_CREAT | (output.append ? O_APPEND : O_TRUNC), 0600);
    if (output.errorsToo)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Through a copy above 3, so the child's 3 never keeps a close-on-exec flag.
    int passed = output.passFd >= 0 ? ::fcntl(output.passFd, F_DUPFD_CLOEXEC, 10) : -1;
    if (passed >= 0) posix_spawn_file_actions_adddup2(&actions, passed, 3);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (passed >= 0) ::close(passed);
    trackChild(pid);
    return pid;
}

std::vector<std::string> environmentWithDisplay(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}

int waitExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) untrackChild(pid);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 || std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, const ChildOutput& output,
             std::chrono::milliseconds timeout) {
    const pid_t pid = spawnChild(argv, env, output);
    if (pid < 0) return -1;
    const int status = waitExit(pid, timeout);
    if (status < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        untrackChild(pid);
    }
    return status;
}

void endChild(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (waitExit(pid, grace) < 0) {
        kill(pid, SIGKILL);
        waitExit(pid, grace);
    }
}

}  // namespace testsupport
