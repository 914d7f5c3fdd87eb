/*
 * Starts child programs and carries their input, output and exit status, in two ways. Process
 * works through the main run loop: launch() spawns the child and registers sources, output is
 * handed on or buffered as it arrives, and finish() gathers the status, publishes the termination
 * and then calls the exit handlers. runAndCapture() instead blocks its caller in a poll loop until
 * the child has ended or the timeout kills it. Both start from spawnChild(), which returns the
 * parent's pipe ends and throws ProcessError when the program cannot be started.
 */
#include "platform/runtime/Process.h"

#include "platform/foundation/Logger.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// Sole owner of a descriptor, with -1 for none. Moving empties the source, so a descriptor is
// closed once; declaring the moves also rules out copies.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        // Without this test a self-move would close the descriptor it is meant to keep.
        if (this != &o) {
            reset();
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

// The error comes in as an argument because posix_spawn returns its error instead of setting
// errno, and because clean-up calls may have changed errno by then.
[[noreturn]] void fail(const std::string& what, int err) {
    throw ProcessError(what + ": " + std::strerror(err), err);
}

// Keeps the other status flags. Used on the parent's pipe ends only; the child's end has flags of
// its own and still blocks as programs expect.
void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Writes without letting a closed pipe raise SIGPIPE in this process.
ssize_t writeNoSigpipe(int fd, const std::uint8_t* data, std::size_t size) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    // Blocked for this thread alone: the signal a failed write raises goes to the writing thread,
    // where it stays pending until it is taken below.
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    ssize_t n = ::write(fd, data, size);
    int err = errno;
    if (n < 0 && err == EPIPE) {
        timespec zero{};
        sigtimedwait(&pipeSet, nullptr, &zero);  // consume the SIGPIPE this write raised
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // Callers tell EAGAIN and EINTR from a closed pipe by errno, which the signal calls above may
    // have overwritten.
    errno = err;
    return n;
}

// What a start hands back. A stream that was not asked for as a pipe has an empty holder here.
struct Spawned {
    pid_t pid = -1;
    Fd in, out, err;  // parent ends
};

// Makes the pipes, then the argument and environment arrays, and starts the child by posix_spawn,
// or by fork and exec when it must end with its parent. `executable` is used as a path, without a
// search through PATH. In `environment` a value sets a variable and an empty optional removes it;
// variables not named there are inherited.
Spawned spawnChild(const std::string& executable, const std::vector<std::string>& arguments, Process::Stdio inMode,
                   Process::Stdio outMode, Process::Stdio errMode, const std::optional<std::string>& workingDirectory,
                   const std::map<std::string, std::optional<std::string>>& environment, bool endsWithParent = false) {
    if (executable.empty()) throw ProcessError("no executable given", EINVAL);
    Spawned s;
    Fd childIn, childOut, childErr;
    auto makePipe = [](Fd& parentEnd, Fd& childEnd, bool parentReads) {
        int p[2];
        // Close-on-exec keeps these ends out of other children. A write end inherited by an
        // unrelated program would hold the pipe open, and the reader would not see the end of the
        // stream when this child ends.
        if (pipe2(p, O_CLOEXEC) != 0) fail("cannot create a pipe", errno);
        parentEnd = Fd(parentReads ? p[0] : p[1]);
        childEnd = Fd(parentReads ? p[1] : p[0]);
    };
    if (inMode == Process::Stdio::pipe) makePipe(s.in, childIn, false);
    if (outMode == Process::Stdio::pipe) makePipe(s.out, childOut, true);
    if (errMode == Process::Stdio::pipe) makePipe(s.err, childErr, true);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Any mode other than pipe and discard adds no action, so the child keeps the parent's own
    // descriptor for that stream.
    auto wire = [&](Process::Stdio mode, Fd& childEnd, int target, int nullFlags) {
        if (mode == Process::Stdio::pipe) posix_spawn_file_actions_adddup2(&actions, childEnd.fd, target);
        else if (mode == Process::Stdio::discard)
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", nullFlags, 0);
    };
    wire(inMode, childIn, 0, O_RDONLY);
    wire(outMode, childOut, 1, O_WRONLY);
    wire(errMode, childErr, 2, O_WRONLY);
    if (workingDirectory) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Blocked and ignored signals survive exec. Without the empty mask and these defaults, a child
    // could start deaf to SIGTERM or SIGPIPE because of this process's own settings.
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argStore;
    argStore.push_back(executable);
    for (auto& a : arguments) argStore.push_back(a);
    // Pointers are taken only once argStore is complete: a later push_back could move the strings
    // and leave argv dangling. The environment below is built in the same two steps.
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        // Overridden names are left out here so that none appears twice. With A=1 and B=1
        // inherited and A set to 2, B to an empty optional, the child gets A=2 and no B.
        if (environment.count(name)) continue;
        envStore.push_back(std::move(entry));
    }
    for (auto& [name, value] : environment)
        if (value) envStore.push_back(name + "=" + *value);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    if (!endsWithParent) {
        int rc = posix_spawn(&s.pid, executable.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) fail("cannot start " + executable, rc);
        return s;  // the child ends close with their Fd holders
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);

    // The same set-up by hand, plus the kernel's parent-death signal, which spawning cannot ask
    // for. Between fork and exec only async-signal-safe calls; a failed exec reports its errno
    // through a pipe that a successful one closes.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) fail("cannot create a pipe", errno);
    Fd reportRead(report[0]), reportWrite(report[1]);
    // Noted before the fork: if the parent dies before the child arms its signal, the child gets a
    // new parent and the comparison below shows it.
    const pid_t parent = ::getpid();
    const int nullIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC), nullOut = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Ends the child without running exit handlers or flushing stdio buffers copied from the
        // parent, as exit() would.
        auto die = [&](int err) {
            (void)!::write(reportWrite.fd, &err, sizeof err);
            _exit(127);
        };
        // The kernel sends this signal when the thread that forked ends, not just the whole
        // process, so such a child must be launched from a thread that lives as long as the child
        // should.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) die(errno);
        if (::getppid() != parent) _exit(0);  // ended before the signal was armed
        auto place = [&](Process::Stdio mode, const Fd& childEnd, int target, int nullFd) {
            // -1 stands for a stream left as inherited: no dup2 is made and the parent's
            // descriptor stays in place.
            const int from = mode == Process::Stdio::pipe ? childEnd.fd : mode == Process::Stdio::discard ? nullFd : -1;
            if (from >= 0 && ::dup2(from, target) < 0) die(errno);
        };
        place(inMode, childIn, 0, nullIn);
        place(outMode, childOut, 1, nullOut);
        place(errMode, childErr, 2, nullOut);
        if (workingDirectory && ::chdir(workingDirectory->c_str()) != 0) die(errno);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM})
            ::sigaction(sig, &standard, nullptr);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(executable.c_str(), argv.data(), envp.data());
        die(errno);
    }
    // Saved at once, since the closes below may change errno.
    const int forkError = errno;
    if (nullIn >= 0) ::close(nullIn);
    if (nullOut >= 0) ::close(nullOut);
    if (pid < 0) fail("cannot start " + executable, forkError);
    // The parent's own copy of the write end must go first; while it is open the read below would
    // never see the end of the pipe after a successful exec.
    reportWrite = Fd();
    int err = 0;
    ssize_t n;
    do n = ::read(reportRead.fd, &err, sizeof err);
    while (n < 0 && errno == EINTR);
    // A full int means the set-up or exec failed in the child; a successful exec closes the pipe
    // and the read returns 0. The failed child is reaped here because no Process will exist to do
    // it.
    if (n == ssize_t(sizeof err)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        fail("cannot start " + executable, err);
    }
    s.pid = pid;
    return s;
}

// An exit with code 3 gives true and 3; a death by SIGKILL gives false and 9. For any other status
// both outputs keep their values.
void decodeStatus(int status, bool& exited, int& code) {
    if (WIFEXITED(status)) {
        exited = true;
        code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exited = false;
        code = WTERMSIG(status);
    }
}

// Returns -1 on failure, also where the kernel lacks the call; launch() then falls back to a
// waiting thread.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

const Logger& processLog() {
    static const Logger log("runtime");
    return log;
}

// A caller's handler must not leave the process half torn down.
template <class F>
void guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        processLog().error(what, " ended by an exception: ", e.what());
    } catch (...) {
        processLog().error(what, " ended by an exception");
    }
}

// Reaps a child nobody watches any more, so it does not stay a zombie.
void reapInBackground(pid_t pid) {
    std::thread([pid] {
        pthread_setname_np(pthread_self(), "process-reap");
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

// The run-loop side of a Process: its descriptors, the sources that watch them, and the data under
// way in both directions.
struct Process::Impl {
    Options options;
    Fd in, out, err, pidfd;
    std::shared_ptr<RunLoopSource> inSource, outSource, errSource, exitSource;
    std::function<void(const Data&)> outHandler, errHandler;
    std::vector<std::function<void(const Termination&)>> exitHandlers;
    // Filled only while a stream has no handler, up to captureLimit bytes each, and moved into the
    // Termination at the end.
    Data outBuffer, errBuffer;
    // Bytes accepted by write() that the pipe has not taken yet.
    Data pendingInput;
    // Once set, write() ignores further data, and the pipe closes when pendingInput runs empty.
    bool closeInputWhenFlushed = false;
    // Set once by finish(), so a second report of the exit does nothing and the destructor knows
    // that no child is left to wait for.
    bool reaped = false;
};

std::shared_ptr<Process> Process::launch(Options options) {
    Spawned s = spawnChild(options.executable, options.arguments, options.standardInput, options.standardOutput,
                           options.standardError, options.workingDirectory, options.environment, options.endsWithParent);
    auto p = std::shared_ptr<Process>(new Process());
    p->pid_ = s.pid;
    p->impl_ = std::make_unique<Impl>();
    Impl& d = *p->impl_;
    d.options = std::move(options);
    d.in = std::move(s.in);
    d.out = std::move(s.out);
    d.err = std::move(s.err);
    RunLoop& loop = RunLoop::main();
    // Stream callbacks hold the process weakly, so watching output does not by itself keep it
    // alive; the exit watch below does that.
    std::weak_ptr<Process> weak = p;

    auto reader = [&](Fd& fd, std::shared_ptr<RunLoopSource>& source, bool isOut) {
        if (fd.fd < 0) return;
        setNonBlocking(fd.fd);
        source = loop.addSource(fd.fd, FdEvents::readable, [weak, isOut](std::uint32_t) {
            if (auto self = weak.lock()) self->readStream(isOut);
        });
    };
    reader(d.out, d.outSource, true);
    reader(d.err, d.errSource, false);
    if (d.in.fd >= 0) setNonBlocking(d.in.fd);

    // The child has not been waited for yet, so its pid still names it. The pidfd turns readable
    // when the child ends.
    int pfd = openPidfd(s.pid);
    if (pfd >= 0) {
        d.pidfd = Fd(pfd);
        // The exit source holds the process until it has been reaped.
        d.exitSource = loop.addSource(pfd, FdEvents::readable, [p](std::uint32_t) { p->reap(); });
    } else {
        // No pidfds here: one thread waits for the child and hands the status to the main loop.
        pid_t pid = s.pid;
        // The thread touches none of the process's state; it only posts the status, so finish()
        // runs on the main loop as it does with a pidfd.
        std::thread([pid, p] {
            pthread_setname_np(pthread_self(), "process-wait");
            int status = 0;
            pid_t r;
            while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            bool ok = r == pid;
            RunLoop::main().post([p, status, ok] { p->finish(ok, status); });
        }).detach();
    }
    return p;
}

Process::~Process() {
    if (!impl_) return;
    for (auto* s : {&impl_->inSource, &impl_->outSource, &impl_->errSource, &impl_->exitSource})
        if (*s) (*s)->invalidate();
    // The wait may last as long as the child runs, so it goes to a thread of its own rather than
    // holding up the destructor.
    if (!impl_->reaped && pid_ > 0) reapInBackground(pid_);
}

void Process::readStream(bool isOut) {
    Impl& d = *impl_;
    Fd& fd = isOut ? d.out : d.err;
    auto& source = isOut ? d.outSource : d.errSource;
    if (fd.fd < 0) return;
    std::uint8_t buf[65536];
    // At most 16 reads of 65536 bytes, 1 MiB, in one call, so a child that writes without pause
    // cannot hold the main loop.
    for (int rounds = 0; rounds < 16; ++rounds) {
        ssize_t n = ::read(fd.fd, buf, sizeof buf);
        if (n > 0) {
            Data chunk(buf, buf + n);
            auto& handler = isOut ? d.outHandler : d.errHandler;
            if (handler) {
                guarded("an output handler", [&] { handler(chunk); });
            } else {
                Data& keep = isOut ? d.outBuffer : d.errBuffer;
                // Past the limit, output is still read but dropped, so the child does not block on
                // a full pipe. With a limit of 100 and 90 bytes held, a chunk of 30 adds its first
                // 10.
                std::size_t room = d.options.captureLimit > keep.size() ? d.options.captureLimit - keep.size() : 0;
                keep.insert(keep.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(std::min(room, chunk.size())));
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // End of stream (or an error): stop watching it.
        if (source) source->invalidate();
        source.reset();
        // Closed only after the loop has stopped watching it, since the number may be reused by
        // the next descriptor opened.
        fd.reset();
        return;
    }
}

// Runs when the pidfd turns readable. WNOHANG keeps a false wake-up from blocking the main loop.
void Process::reap() {
    Impl& d = *impl_;
    if (d.reaped) return;
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return;  // spurious: still running
    // If waitpid failed, the exit is still reported, with the Termination's status fields left at
    // their defaults.
    finish(r == pid_, status);
}

void Process::finish(bool statusKnown, int status) {
    Impl& d = *impl_;
    if (d.reaped) return;
    d.reaped = true;
    // Invalidating the exit source below may drop the last other reference while this method is
    // still running.
    auto keepAlive = shared_from_this();
    // What the process wrote before it ended is in the pipes now: read it before reporting.
    while (d.out.fd >= 0) readStream(true);
    while (d.err.fd >= 0) readStream(false);
    Termination t;
    if (statusKnown) decodeStatus(status, t.exited, t.status);
    t.standardOutput = std::move(d.outBuffer);
    t.standardError = std::move(d.errBuffer);
    if (d.inSource) d.inSource->invalidate();
    d.inSource.reset();
    d.in.reset();
    d.pendingInput.clear();
    // Stored before the handlers run: from inside one, terminate() already returns false and
    // onExit() posts its handler to the loop.
    termination_ = std::move(t);
    if (d.exitSource) d.exitSource->invalidate();  // releases the loop's hold on this process
    d.exitSource.reset();
    d.pidfd.reset();
    // Taken out of the member first, so the list being walked cannot change under a handler.
    auto handlers = std::move(d.exitHandlers);
    d.exitHandlers.clear();
    for (auto& h : handlers) guarded("an exit handler", [&] { h(*termination_); });
}

void Process::onExit(std::function<void(const Termination&)> handler) {
    if (!handler) return;
    if (termination_) {
        // After the exit a handler still runs later, from the loop, never inside this call; the
        // captured reference keeps the termination alive until then.
        RunLoop::main().post([self = shared_from_this(), handler = std::move(handler)] { handler(*self->termination_); });
        return;
    }
    impl_->exitHandlers.push_back(std::move(handler));
}

void Process::onStandardOutput(std::function<void(const Data&)> handler) { impl_->outHandler = std::move(handler); }
void Process::onStandardError(std::function<void(const Data&)> handler) { impl_->errHandler = std::move(handler); }

// Writes what the pipe takes now and leaves the rest to a writable source. With 100000 bytes for
// an empty 65536-byte pipe, the first write takes 65536, the next meets EAGAIN, and the source
// sends the other 34464 as the child reads.
void Process::flushInput() {
    Impl& d = *impl_;
    while (d.in.fd >= 0 && !d.pendingInput.empty()) {
        ssize_t n = writeNoSigpipe(d.in.fd, d.pendingInput.data(), d.pendingInput.size());
        if (n > 0) {
            d.pendingInput.erase(d.pendingInput.begin(), d.pendingInput.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The child closed its end: nothing more can be delivered.
        d.pendingInput.clear();
        d.closeInputWhenFlushed = true;
        break;
    }
    if (d.pendingInput.empty()) {
        // A pipe with room is always writable, so a source kept without pending data would wake
        // the loop over and over.
        if (d.inSource) d.inSource->invalidate();
        d.inSource.reset();
        if (d.closeInputWhenFlushed) d.in.reset();
    } else if (!d.inSource && d.in.fd >= 0) {
        std::weak_ptr<Process> weak = weak_from_this();
        d.inSource = RunLoop::main().addSource(d.in.fd, FdEvents::writable, [weak](std::uint32_t) {
            if (auto self = weak.lock()) self->flushInput();
        });
    }
}

void Process::write(const Data& bytes) {
    Impl& d = *impl_;
    // Data is silently dropped when input is not a pipe, is already closed, or is due to close.
    if (d.in.fd < 0 || d.closeInputWhenFlushed || bytes.empty()) return;
    d.pendingInput.insert(d.pendingInput.end(), bytes.begin(), bytes.end());
    flushInput();
}

void Process::closeStandardInput() {
    Impl& d = *impl_;
    // Bytes already queued are still delivered; with none waiting, flushInput() closes the pipe at
    // once.
    d.closeInputWhenFlushed = true;
    flushInput();
}

// Returns whether the signal was sent, not whether the child ended; the end arrives through
// finish().
bool Process::terminate(int signal) {
    if (termination_ || pid_ <= 0) return false;
#ifdef SYS_pidfd_send_signal
    // A pidfd stays bound to this child, so the signal cannot reach another process that was given
    // the same pid.
    if (impl_->pidfd.fd >= 0) return syscall(SYS_pidfd_send_signal, impl_->pidfd.fd, signal, nullptr, 0) == 0;
#endif
    return ::kill(pid_, signal) == 0;
}

bool terminateProcess(pid_t pid, int signal) {
    if (pid <= 0) return false;  // 0 and negatives address process groups, never meant here
    return ::kill(pid, signal) == 0;
}

// Blocks the calling thread and needs no run loop. All three pipes are served by one poll, because
// writing all the input first could deadlock with a child that stops reading until its own output
// is taken.
CaptureResult runAndCapture(const std::string& executable, const std::vector<std::string>& arguments, const Data& input,
                            double timeout, const std::map<std::string, std::optional<std::string>>& environment) {
    Spawned s = spawnChild(executable, arguments, Process::Stdio::pipe, Process::Stdio::pipe, Process::Stdio::pipe,
                           std::nullopt, environment);
    CaptureResult result;
    setNonBlocking(s.in.fd);
    setNonBlocking(s.out.fd);
    setNonBlocking(s.err.fd);
    std::size_t written = 0;
    // Closed straight away so that a child reading its input sees the end at once.
    if (input.empty()) s.in.reset();
    using Steady = std::chrono::steady_clock;
    std::optional<Steady::time_point> deadline;
    // A timeout that is zero, negative, infinite or not a number sets no deadline.
    if (timeout > 0 && std::isfinite(timeout))
        deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(timeout));

    while (s.out.fd >= 0 || s.err.fd >= 0 || s.in.fd >= 0) {
        pollfd fds[3];
        int n = 0;
        // Closed streams get no entry, so positions shift: once the input is done, output is at 0,
        // errors at 1 and idxIn stays -1.
        int idxIn = -1, idxOut = -1, idxErr = -1;
        if (s.in.fd >= 0) { idxIn = n; fds[n++] = {s.in.fd, POLLOUT, 0}; }
        if (s.out.fd >= 0) { idxOut = n; fds[n++] = {s.out.fd, POLLIN, 0}; }
        if (s.err.fd >= 0) { idxErr = n; fds[n++] = {s.err.fd, POLLIN, 0}; }
        int waitMs = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Steady::now()).count();
            if (left <= 0) {
                ::kill(s.pid, SIGKILL);
                result.timedOut = true;
                break;
            }
            // The cast cut off the fraction, so one is added: 2.7 ms left gives 2, and poll waits
            // 3 instead of waking early and spinning. The cap keeps the value within an int.
            waitMs = static_cast<int>(std::min<long long>(left + 1, 1 << 30));
        }
        int r = ::poll(fds, static_cast<nfds_t>(n), waitMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        // An error flag counts too: when the child closes its input, the write fails with EPIPE
        // and the pipe is closed here, while output is still collected.
        if (idxIn >= 0 && fds[idxIn].revents) {
            ssize_t w = writeNoSigpipe(s.in.fd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written >= input.size()) s.in.reset();
        }
        auto drain = [](Fd& fd, Data& into) {
            std::uint8_t buf[65536];
            // One read a round is enough, as poll reports the stream again while data remains. End
            // of stream or a real error closes it, which lets the outer loop end.
            ssize_t got = ::read(fd.fd, buf, sizeof buf);
            if (got > 0) into.insert(into.end(), buf, buf + got);
            else if (got == 0 || (errno != EAGAIN && errno != EINTR)) fd.reset();
        };
        if (idxOut >= 0 && fds[idxOut].revents) drain(s.out, result.standardOutput);
        if (idxErr >= 0 && fds[idxErr].revents) drain(s.err, result.standardError);
    }
    int status = 0;
    pid_t r;
    for (;;) {
        // The pipes may close before the process ends: keep honouring the timeout.
        r = waitpid(s.pid, &status, deadline && !result.timedOut ? WNOHANG : 0);
        if (r < 0 && errno == EINTR) continue;
        // 0 comes back only from a WNOHANG wait, which needs a deadline, so reading the deadline
        // below is valid.
        if (r != 0) break;
        if (Steady::now() >= *deadline) {
            ::kill(s.pid, SIGKILL);
            result.timedOut = true;
            // With timedOut set, the next waitpid blocks until the killed child is reaped, so no
            // zombie stays behind.
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (r == s.pid) decodeStatus(status, result.exited, result.status);
    return result;
}

}  // namespace platform
