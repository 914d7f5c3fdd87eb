// A test program stopped by a signal (a time limit's SIGTERM, ^C, a closed terminal) takes the
// programs it started with it, one that shrugs off SIGTERM too, and still ends by that signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PipedChild.h"

namespace {

// A copy of this program that starts children the ways the fixtures do, one of them deaf to
// SIGTERM (it says so once it is), reports their ids on `report` and waits to be stopped.
[[noreturn]] void programWithChildren(int report) {
    const auto env = testsupport::environmentWithDisplay("");
    std::vector<pid_t> started{testsupport::spawnChild({"sleep", "300"}, env)};
    testsupport::PipedChild deaf({"/bin/sh", "-c", "trap '' TERM; echo deaf; exec sleep 300"}, env);
    started.push_back(deaf.pid());
    if (deaf.readOutput(5) != "deaf\n") started.push_back(-1);
    std::string ids;
    for (pid_t p : started) ids += std::to_string(p) + "\n";
    (void)!::write(report, ids.data(), ids.size());
    ::close(report);
    for (;;) ::pause();
}

struct Stop {
    int signal;
    const char* name;
};

class ChildrenEnd : public ::testing::TestWithParam<Stop> {};

TEST_P(ChildrenEnd, WithTheProgramStoppedByASignal) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);  // else the children would hold the report open
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(fds[0]);
        programWithChildren(fds[1]);
    }
    ::close(fds[1]);
    std::string ids;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) ids.append(buf, std::size_t(n));
    ::close(fds[0]);

    // Each child held by a pidfd, which reads as ready once it has ended.
    std::vector<pid_t> children;
    std::vector<pollfd> ended;
    for (std::size_t at = 0, nl; (nl = ids.find('\n', at)) != std::string::npos; at = nl + 1) {
        children.push_back(pid_t(std::stoi(ids.substr(at, nl - at))));
        ended.push_back({int(::syscall(SYS_pidfd_open, children.back(), 0)), POLLIN, 0});
        ASSERT_GT(children.back(), 0);
        ASSERT_GE(ended.back().fd, 0);
    }
    ASSERT_EQ(children.size(), 2u) << ids;

    ASSERT_EQ(::kill(program, GetParam().signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << "status " << status;
    // The program waited for them before it ended: each has ended now, without waiting here.
    for (std::size_t i = 0; i < ended.size(); ++i) {
        pollfd one = ended[i];
        EXPECT_EQ(::poll(&one, 1, 0), 1) << "child " << i << " (" << children[i] << ") outlived the program";
        if (one.revents == 0) ::syscall(SYS_pidfd_send_signal, ended[i].fd, SIGKILL, nullptr, 0);
        ::close(ended[i].fd);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, ChildrenEnd,
                         ::testing::Values(Stop{SIGTERM, "SIGTERM"}, Stop{SIGINT, "SIGINT"}, Stop{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
