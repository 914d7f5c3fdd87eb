#pragma once
// Child processes: an executable and its arguments (argv, never a command line for a shell),
// standard streams piped, discarded or inherited, the exit status delivered on the main loop.
//
//   platform::Process::Options o{.executable = "/usr/bin/desktop-file-validate", .arguments = {path}};
//   o.standardOutput = platform::Process::Stdio::pipe;
//   auto p = platform::Process::launch(o);              // throws ProcessError when it cannot start
//   p->onExit([](const platform::Process::Termination& t) { … t.status, t.standardOutput … });
//
// The exit is watched with a pidfd as a run-loop source (no SIGCHLD handler is installed). Output
// of piped streams is read on the main loop as it comes; onExit runs after the process was reaped
// and what it wrote was read. A running Process keeps itself alive until it has been reaped.
// runAndCapture() is the synchronous form for tools and tests, usable on any thread.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/runtime/RunLoop.h"

namespace platform {

class ProcessError : public std::runtime_error {
public:
    ProcessError(const std::string& what, int errorNumber) : std::runtime_error(what), errorNumber(errorNumber) {}
    int errorNumber;  // errno of the failed step (ENOENT: no such executable)
};

class Process : public std::enable_shared_from_this<Process> {
public:
    enum class Stdio { inherit, pipe, discard };

    struct Options {
        std::string executable;                    // a path; never searched in PATH, never a shell
        std::vector<std::string> arguments{};      // argv[1...]; argv[0] is the executable
        Stdio standardInput = Stdio::discard;
        Stdio standardOutput = Stdio::discard;
        Stdio standardError = Stdio::inherit;
        std::optional<std::string> workingDirectory{};
        // Variables set (or, with nullopt, removed) on top of this process's environment.
        std::map<std::string, std::optional<std::string>> environment{};
        // Piped output kept for Termination beyond which the rest is dropped (per stream).
        std::size_t captureLimit = 16 * 1024 * 1024;
        // The child gets SIGTERM when this process ends, however it ends (a crash, SIGKILL): for
        // watchers that mean nothing without us. The kernel ties this to the launching thread, so
        // launch such a child from the main thread.
        bool endsWithParent = false;
    };

    struct Termination {
        bool exited = false;        // ended by exit(); otherwise by a signal
        int status = -1;            // exit code, or the signal number
        Data standardOutput;        // what a piped stdout wrote (when no stream handler took it)
        Data standardError;
        bool succeeded() const { return exited && status == 0; }
    };

    // Starts the process. Throws ProcessError when the executable cannot be started.
    static std::shared_ptr<Process> launch(Options options);
    ~Process();

    pid_t pid() const { return pid_; }
    bool isRunning() const { return !termination_.has_value(); }
    const std::optional<Termination>& termination() const { return termination_; }

    // Main loop: called once, after the process ended (at once, posted, if it already had).
    void onExit(std::function<void(const Termination&)> handler);
    // Main loop: piped output as it arrives; a stream with a handler is not kept in Termination.
    void onStandardOutput(std::function<void(const Data&)> handler);
    void onStandardError(std::function<void(const Data&)> handler);

    // Piped stdin: queues bytes (written without blocking the loop) / closes once they are out.
    void write(const Data& bytes);
    void closeStandardInput();

    // Sends SIGTERM (or `signal`) through the pidfd; false when already reaped or refused.
    bool terminate(int signal = 15);

    struct Impl;

private:
    Process() = default;
    void readStream(bool standardOutput);
    void reap();
    void finish(bool statusKnown, int status);
    void flushInput();
    pid_t pid_ = -1;
    std::optional<Termination> termination_;
    std::unique_ptr<Impl> impl_;
};

// Sends `signal` to process `pid` (any process we may signal). False when it failed (no such
// process, not permitted, pid <= 0).
bool terminateProcess(pid_t pid, int signal = 15);

struct CaptureResult {
    bool exited = false;
    int status = -1;  // exit code or signal number
    bool timedOut = false;  // killed (SIGKILL) after the timeout
    Data standardOutput;
    Data standardError;
    bool succeeded() const { return exited && status == 0 && !timedOut; }
};

// Runs a process to its end and captures both output streams, feeding `input` to its stdin
// (closed after). `timeout` in real seconds (<= 0: none). Blocks the calling thread; does not
// use the run loop. Throws ProcessError when it cannot start.
CaptureResult runAndCapture(const std::string& executable, const std::vector<std::string>& arguments,
                            const Data& input = {}, double timeout = 0,
                            const std::map<std::string, std::optional<std::string>>& environment = {});

}  // namespace platform
