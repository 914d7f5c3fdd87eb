/*
 * Launches real child programs and checks how their exit, output and input come back to the main
 * thread. Most tests start a process, attach handlers or input, then turn the main run loop until
 * the exit handler has been called; nothing is delivered while the loop stands still, so handlers
 * added after the launch miss nothing. The fixture's timers are virtual while child exits are real
 * events. The runAndCapture tests use no fixture, so their timeouts pass in real time.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/foundation/Logger.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/VirtualTime.h"
#include "support/TempDir.h"

namespace processtest {

using namespace platform;

namespace {

std::string text(const Data& d) { return std::string(d.begin(), d.end()); }

class ProcessTest : public ::testing::Test {
protected:
    VirtualTime vt;  // timers are virtual; process exits are real events on the loop

    // Adds an exit handler and turns the main loop until it is called. If 20 seconds pass first,
    // the expectation fails and a default Termination is returned, so the caller's checks still
    // run.
    Process::Termination runToEnd(const std::shared_ptr<Process>& p) {
        std::optional<Process::Termination> got;
        p->onExit([&](const Process::Termination& t) {
            EXPECT_TRUE(isMainThread());
            got = t;
        });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return got.has_value(); }, 20.0));
        return got.value_or(Process::Termination{});
    }
};

TEST_F(ProcessTest, ExitStatusReachesTheMainLoop) {
    struct Case {
        std::string exe;
        std::vector<std::string> args;
        bool exited;
        int status;
    };
    // In the last case the shell kills itself: exited is false, and status then holds the signal
    // number, not an exit code.
    const Case cases[] = {
        {"/bin/true", {}, true, 0},
        {"/bin/false", {}, true, 1},
        {"/bin/sh", {"-c", "exit 3"}, true, 3},
        {"/bin/sh", {"-c", "kill -9 $$"}, false, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe + (c.args.empty() ? "" : " " + c.args.back()));
        auto p = Process::launch({.executable = c.exe, .arguments = c.args});
        EXPECT_GT(p->pid(), 0);
        auto t = runToEnd(p);
        EXPECT_EQ(t.exited, c.exited);
        EXPECT_EQ(t.status, c.status);
        EXPECT_FALSE(p->isRunning());
        // After reaping, the pid may belong to another process, so the call must refuse to signal
        // it.
        EXPECT_FALSE(p->terminate());  // already reaped
    }
}

TEST_F(ProcessTest, PipedOutputIsCompleteWhenTheExitIsReported) {
    // The lines come to 16,890 bytes, which a usual Linux pipe can hold, so the shell may exit
    // with output still unread; the exit must be reported only once the pipes are drained.
    Process::Options o{.executable = "/bin/sh",
                       .arguments = {"-c", "i=0; while [ $i -lt 2000 ]; do echo line$i; i=$((i+1)); done; echo oops >&2"}};
    o.standardOutput = Process::Stdio::pipe;
    o.standardError = Process::Stdio::pipe;
    auto t = runToEnd(Process::launch(o));
    EXPECT_TRUE(t.succeeded());
    std::string out = text(t.standardOutput);
    EXPECT_EQ(out.substr(0, 6), "line0\n");
    EXPECT_NE(out.find("line1999\n"), std::string::npos);
    EXPECT_EQ(text(t.standardError), "oops\n");
}

TEST_F(ProcessTest, ArgumentsReachTheProgramVerbatimNeverThroughAShell) {
    // printf repeats its format for each argument left, so every argument comes out followed by a
    // bar. A shell on the way would have expanded $(id) and the star.
    Process::Options o{.executable = "/usr/bin/printf", .arguments = {"%s|", "a b", "$(id)", "; rm -rf x", "*"}};
    o.standardOutput = Process::Stdio::pipe;
    auto t = runToEnd(Process::launch(o));
    EXPECT_EQ(text(t.standardOutput), "a b|$(id)|; rm -rf x|*|");
}

TEST_F(ProcessTest, StandardInputIsWrittenWithoutBlockingAndClosed) {
    Process::Options o{.executable = "/bin/cat"};
    o.standardInput = Process::Stdio::pipe;
    o.standardOutput = Process::Stdio::pipe;
    auto p = Process::launch(o);
    std::string big(300000, 'x');  // more than a pipe holds: must be written as cat drains it
    p->write(Data(big.begin(), big.end()));
    p->write(dataFromString("end"));
    // cat ends only at end of input. The close is asked for while much of the data may still be
    // queued, so it must take effect after the last byte; the size check counts 300,003.
    p->closeStandardInput();
    auto t = runToEnd(p);
    EXPECT_TRUE(t.succeeded());
    EXPECT_EQ(t.standardOutput.size(), big.size() + 3);
    EXPECT_EQ(text(Data(t.standardOutput.end() - 3, t.standardOutput.end())), "end");
}

TEST_F(ProcessTest, StreamHandlerReceivesOutputAsItComes) {
    Process::Options o{.executable = "/bin/sh", .arguments = {"-c", "echo one; echo two"}};
    o.standardOutput = Process::Stdio::pipe;
    auto p = Process::launch(o);
    std::string streamed;
    // A chunk can end anywhere in the text, so the pieces are joined before they are compared.
    p->onStandardOutput([&](const Data& chunk) { streamed += text(chunk); });
    auto t = runToEnd(p);
    EXPECT_EQ(streamed, "one\ntwo\n");
    EXPECT_TRUE(t.standardOutput.empty());  // taken by the handler, not kept
}

TEST_F(ProcessTest, TerminateEndsALongRunningProcess) {
    auto p = Process::launch({.executable = "/bin/sleep", .arguments = {"30"}});
    EXPECT_TRUE(p->isRunning());
    EXPECT_TRUE(p->terminate());
    auto t = runToEnd(p);
    EXPECT_FALSE(t.exited);
    EXPECT_EQ(t.status, SIGTERM);

    auto q = Process::launch({.executable = "/bin/sleep", .arguments = {"30"}});
    EXPECT_TRUE(terminateProcess(q->pid(), SIGKILL));
    EXPECT_EQ(runToEnd(q).status, SIGKILL);
    // For kill(), pid 0 means the caller's whole process group and -1 nearly every process it may
    // signal, so neither may be passed on.
    EXPECT_FALSE(terminateProcess(0));
    EXPECT_FALSE(terminateProcess(-1));
}

TEST_F(ProcessTest, ProcessKeepsItselfAliveUntilReaped) {
    std::optional<Process::Termination> got;
    pid_t pid;
    {
        auto p = Process::launch({.executable = "/bin/sh", .arguments = {"-c", "exit 5"}});
        pid = p->pid();
        // The last reference here goes at the end of this scope, with the exit still to be
        // reported; the handler's result lives outside it.
        p->onExit([&](const Process::Termination& t) { got = t; });
    }
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return got.has_value(); }, 20.0));
    EXPECT_EQ(got->status, 5);
    EXPECT_FALSE(terminateProcess(pid));  // reaped: no such process
}

TEST_F(ProcessTest, AThrowingHandlerIsLoggedAndTheRestStillRuns) {
    LogCapture capture;
    Process::Options o{.executable = "/bin/sh", .arguments = {"-c", "echo hi"}};
    o.standardOutput = Process::Stdio::pipe;
    auto p = Process::launch(o);
    p->onStandardOutput([](const Data&) { throw std::runtime_error("handler boom"); });
    // Registered before the handler that runToEnd adds, so its exception comes first and must not
    // stop that one.
    p->onExit([](const Process::Termination&) { throw std::runtime_error("exit boom"); });
    auto t = runToEnd(p);  // the second exit handler still runs
    EXPECT_TRUE(t.succeeded());
    EXPECT_TRUE(capture.contains("handler boom"));
    EXPECT_TRUE(capture.contains("exit boom"));
    EXPECT_EQ(RunLoop::main().sourceCount(), 0u);  // nothing left watching the dead process
}

TEST_F(ProcessTest, MissingExecutableIsAnErrorNotAChild) {
    try {
        Process::launch({.executable = "/nonexistent/tool"});
        // Reached only if launch returned: a program that can't be started must throw in the
        // parent, carrying the errno value.
        FAIL() << "launched";
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.errorNumber, ENOENT);
    }
    EXPECT_THROW(Process::launch({.executable = ""}), ProcessError);
    EXPECT_THROW(runAndCapture("/nonexistent/tool", {}), ProcessError);
}

TEST_F(ProcessTest, EnvironmentAndWorkingDirectory) {
    testsupport::TempDir dir;
    Process::Options o{.executable = "/bin/sh", .arguments = {"-c", "printf '%s:%s:%s' \"$VANTOR_A\" \"${HOME-unset}\" \"$(pwd)\""}};
    o.standardOutput = Process::Stdio::pipe;
    o.workingDirectory = dir.path().string();
    // An empty optional removes the variable. The shell's ${HOME-unset} prints the word only for a
    // variable that is not set at all, so an empty HOME would fail the test.
    o.environment = {{"VANTOR_A", "set"}, {"HOME", std::nullopt}};
    auto t = runToEnd(Process::launch(o));
    // The temporary directory's path may contain symbolic links that pwd shows resolved, so the
    // expected path is resolved too.
    EXPECT_EQ(text(t.standardOutput), "set:unset:" + std::filesystem::canonical(dir.path()).string());
}

TEST(RunAndCapture, CapturesBothStreamsAndFeedsInput) {
    auto r = runAndCapture("/bin/sh", {"-c", "cat; echo err >&2; exit 2"}, dataFromString("piped in\n"));
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(text(r.standardOutput), "piped in\n");
    EXPECT_EQ(text(r.standardError), "err\n");
    EXPECT_TRUE(runAndCapture("/bin/true", {}).succeeded());
}

TEST(RunAndCapture, TimeoutKillsTheChildEvenAfterItClosedItsPipes) {
    auto r = runAndCapture("/bin/sleep", {"30"}, {}, 0.2);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.status, SIGKILL);
    // The shell closes both its outputs and then becomes sleep, so the pipes reach their end at
    // once while the child lives on; the time limit must also cover the wait for its exit.
    auto closed = runAndCapture("/bin/sh", {"-c", "exec >&- 2>&-; exec sleep 30"}, {}, 0.2);
    EXPECT_TRUE(closed.timedOut);
}

TEST(RunAndCapture, ChildThatStopsReadingDoesNotKillUsWithSigpipe) {
    // A megabyte is more than a pipe holds by default, and true reads none of it, so the write
    // meets a closed pipe. Left at its default action, SIGPIPE would end the test program.
    std::string big(1 << 20, 'y');
    auto r = runAndCapture("/bin/true", {}, Data(big.begin(), big.end()));
    EXPECT_TRUE(r.succeeded());
}

}  // namespace

}  // namespace processtest
