// The nudge hot keys end to end: the X11 window server on Xvfb grabs option+Left and
// option+Right, xdotool presses them, and the nudge store moves the track by 0.1 s steps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Lyrics/LyricsNudgeHotKeys.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/X11WindowServer.h"

extern char** environ;

using namespace tolvin;

namespace {

pid_t spawnWithDisplay(const std::vector<std::string>& argv, const std::string& display) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int xdotool(const std::string& keys, const std::string& display) {
    const pid_t pid = spawnWithDisplay({"/usr/bin/xdotool", "key", keys}, display);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Xvfb on a display number it picks itself (-displayfd), stopped at the end.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const pid_t pid = spawnWithDisplay({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                            "1280x800x24", "-nolisten", "tcp", "-noreset"},
                                           "");
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline && poll(&p, 1, 100) >= 0) {
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<std::size_t>(n));
            if (number.find('\n') != std::string::npos) break;
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (number.empty()) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            return;
        }
        pid_ = pid;
        display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return pid_ > 0; }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace

TEST(LyricsNudgeHotKeysX11, OptionArrowsPressedWithXdotoolNudgeByTenths) {
    if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool missing (scripts/packages.txt installs them)";
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    auto server = platform::X11WindowServer::connect(xvfb.display().c_str());
    ASSERT_TRUE(server);

    LyricsNudgeStore store(platform::UserDefaults::ephemeral("test.nudges.x11"));
    {
        LyricsNudgeHotKeys keys([server] { return server; }, &store);
        keys.acquire([] { return std::optional<std::string>("spotify:track:1"); });
        ASSERT_EQ(keys.registeredCount(), 2u);
        server->sync();
        auto offset = [&] { return store.nudges.get().offset("spotify:track:1"); };

        for (int i = 1; i <= 3; ++i) {
            ASSERT_EQ(xdotool("alt+Right", xvfb.display()), 0);
            EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return std::abs(offset() - 0.1 * i) < 1e-9; }, 5.0))
                << "after " << i << " presses the offset is " << offset();
        }
        ASSERT_EQ(xdotool("alt+Left", xvfb.display()), 0);
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return std::abs(offset() - 0.2) < 1e-9; }, 5.0));

        // Released: the keys go back to other programs and do nothing here.
        keys.release();
        server->sync();
        ASSERT_EQ(xdotool("alt+Right", xvfb.display()), 0);
        platform::RunLoop::main().runFor(0.3);
        EXPECT_NEAR(offset(), 0.2, 1e-9);
        EXPECT_EQ(server->hotKeyCount(), 0u);
    }
    server.reset();
}
