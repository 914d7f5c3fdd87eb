/*
 * Starts a program with three pipes in place of its standard streams and lets the caller write to
 * it, read from it and wait for its exit. The reading methods turn their limit into one deadline
 * and call a shared poll-and-read step until their buffer holds what they want; bytes beyond that
 * stay buffered for the next call. The exit status is collected once and remembered, which also
 * tells the destructor whether there is still a child to kill. A separate helper builds an
 * environment list to pass in.
 */
#include "support/PipedChild.h"

#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace testsupport {

PipedChild::PipedChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the pipes' original descriptors out of the child. If it inherited the
    // write end of its own input, it would never see end of input after closeInput(). An early
    // return here leaves pid_ and the descriptors at -1.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 copies do not carry the close-on-exec flag, so descriptors 0, 1 and 2 survive the exec
    // while the originals close.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args, envp;
    // The pointers refer to the caller's strings, which outlive the spawn call; both arrays must
    // end in a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent now gives up the child's ends. While it held a write end of output or error,
    // reading that pipe would never reach its end.
    trackChild(pid_);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
}

PipedChild::~PipedChild() {
    closeInput();
    // A reaped child is left alone, since its pid may already belong to another process. Otherwise
    // SIGKILL cannot be ignored, so the wait after it needs no limit.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    untrackChild(pid_);
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

bool PipedChild::write(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const char*>(bytes);
    while (size) {
        // A pipe may take only part of the bytes, so the loop carries on from where the last write
        // stopped.
        const ssize_t n = ::write(in_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void PipedChild::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

// One wait and one read of up to 64 KiB. True means try again, and after an interrupting signal
// that can be with nothing added; false means the deadline, the end of the stream or an error.
// Callers therefore check their buffer again after each true.
bool PipedChild::fill(int fd, std::string& buffer, std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) return true;
    if (r <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> PipedChild::readOutput(std::size_t size, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // On failure the bytes read so far stay in the buffer for a later call. With 10 bytes buffered
    // and a size of 4, no read happens and 6 remain.
    while (outBuffer_.size() < size)
        if (!fill(out_, outBuffer_, end)) return std::nullopt;
    std::string out = outBuffer_.substr(0, size);
    outBuffer_.erase(0, size);
    return out;
}

std::optional<std::string> PipedChild::readErrorLine(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The buffer is searched before reading, as one read may have brought several lines. A
        // last line without a newline is never returned here, but readErrorToEnd() hands it over.
        if (const auto nl = errBuffer_.find('\n'); nl != std::string::npos) {
            std::string line = errBuffer_.substr(0, nl + 1);
            errBuffer_.erase(0, nl + 1);
            return line;
        }
        if (!fill(err_, errBuffer_, end)) return std::nullopt;
    }
}

std::string PipedChild::readErrorToEnd(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Ends at the deadline as well as at the end of the stream, so the text may be partial.
    while (fill(err_, errBuffer_, end)) {
    }
    std::string out;
    out.swap(errBuffer_);
    return out;
}

int PipedChild::wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    // A child can be reaped only once, so later calls answer from the stored status.
    if (reaped_) return status_;
    // A pidfd becomes readable when the child exits: wait on that, never on a clock.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) return -1;
    pollfd p{pidfd, POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, static_cast<int>(limit.count()));
    while (r < 0 && errno == EINTR);
    ::close(pidfd);
    // After a timeout the child still runs, and wait() may be called again.
    if (r <= 0) return -1;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    reaped_ = true;
    // A child ended by SIGKILL, signal 9, gives 137; one that exits with 3 gives 3.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& o : overrides) {
            const auto eq = o.find('=');
            // The comparison includes the equals sign: for "HOME=/x" it covers the 5 characters
            // "HOME=", so HOMEDIR is not taken for HOME.
            if (std::strncmp(*e, o.c_str(), eq + 1) == 0) replaced = true;
        }
        if (!replaced) env.emplace_back(*e);
    }
    for (const auto& o : overrides) env.push_back(o);
    return env;
}

}  // namespace testsupport
