#pragma once
// Helper programs a test starts itself (Xvfb, xdotool, xwd, the built application): started with
// posix_spawn, waited for, and looked up on PATH.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// Whether `program` is an executable in one of the folders on PATH.
bool onPath(const std::string& program);

// Where a child's output goes. Standard input is always /dev/null.
struct ChildOutput {
    std::string path = "/dev/null";  // standard output, created 0600
    bool append = false;             // else emptied first
    bool errorsToo = false;          // standard error to the same file, else /dev/null
    int passFd = -1;                 // given to the child as its descriptor 3 when set
};

// Starts argv[0] (looked up on PATH unless it holds a slash) with exactly `env`; -1 when it
// could not be started.
pid_t spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const ChildOutput& output = {});

// This process's environment with DISPLAY set to `display` (left out when it is empty).
std::vector<std::string> environmentWithDisplay(const std::string& display);

// The exit status of `pid`, 128 + the signal when a signal ended it, or -1 when it has not ended
// within `timeout` (it is left running) or cannot be waited for.
int waitExit(pid_t pid, std::chrono::milliseconds timeout);

// Ends `pid`: SIGTERM, then SIGKILL when it is still there after `grace`; reaps it.
void endChild(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));

// Runs a program to its end: its exit status as above; one still running after `timeout` is
// killed and gives -1.
int runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const ChildOutput& output = {}, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The children a test program started go with it. Once a child is tracked, SIGTERM, SIGINT or
// SIGHUP (a time limit, ^C, a closed terminal) first sends SIGTERM to every tracked child still
// running, newest first, allows them `childrenGrace` together, kills those left, and then ends the
// program by the same signal. A child is held by a pidfd, so one reaped elsewhere and never
// untracked is never mistaken for a later process given its number. spawnChild, PipedChild and
// PrivateSessionBus track theirs; waitExit and the fixtures' own reaping untrack them.
inline constexpr std::chrono::milliseconds childrenGrace{2000};
void trackChild(pid_t pid);
void untrackChild(pid_t pid);

}  // namespace testsupport
