/*
 * Starts a private X server as a child process and runs X programs against it. The constructor
 * spawns the server with a pipe, reads the display number the server writes there, and only then
 * sets pid_ and display_; on any failure both keep their defaults, so ok() stays false. run()
 * passes that display to each program through its environment, and xdotool() rewrites pointer
 * moves before handing over to run(). The destructor stops and reaps the server.
 */
#include "support/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace testsupport {

Xvfb::Xvfb(const std::vector<std::string>& extraArguments) {
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);  // the write end stays open in the child
    std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                                  "-nolisten", "tcp", "-noreset"};
    argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
    const pid_t pid = spawnChild(argv, environmentWithDisplay(""));
    // Our copy of the write end must go, or the pipe would never report its end when the server
    // dies before writing a number.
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
        // The number may come in pieces, so reading goes on until the newline that ends it.
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    // Nothing was read: the server exited early or stayed silent until the deadline. It is ended
    // and reaped here because the destructor skips it while pid_ is -1.
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        untrackChild(pid);
        return;
    }
    pid_ = pid;
    display_ = ":" + number;
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        untrackChild(pid_);
    }
}

int Xvfb::run(const std::vector<std::string>& argv, const ChildOutput& output) const {
    return runChild(argv, environmentWithDisplay(display_), output);
}

namespace {
bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    for (std::size_t i = s[0] == '-' ? 1 : 0; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    // A lone minus sign passes the loop, which has no digit to look at, but std::stoi would throw
    // on it.
    return s != "-";
}
}  // namespace

int Xvfb::xdotool(const std::vector<std::string>& args, const ChildOutput& output) const {
    // xdotool's `mousemove X Y` warps the pointer, which a mouse never does: programs that follow
    // the device's own (raw) motion see nothing. The last pixel of the way is a relative move
    // through XTest instead, which comes as a device's motion does.
    std::vector<std::string> argv{"xdotool"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        argv.push_back(args[i]);
        if (args[i] != "mousemove" || i + 2 >= args.size() || !isNumber(args[i + 1]) || !isNumber(args[i + 2])) continue;
        const int x = std::stoi(args[i + 1]);
        // The warp stops one pixel short and the relative move covers the rest: 300 becomes a warp
        // to 299 and then +1. For 0 or less the approach is from the right, so 0 becomes a warp to
        // 1 and then -1, which keeps the warp on the screen at the left edge.
        const int step = x > 0 ? 1 : -1;
        argv.push_back(std::to_string(x - step));
        argv.push_back(args[i + 2]);
        argv.insert(argv.end(), {"mousemove_relative", "--", std::to_string(step), "0"});
        // Skips the two coordinates, already written out above.
        i += 2;
    }
    return run(argv, output);
}

}  // namespace testsupport
