/*
 * Opens and writes to Unix-domain stream sockets and finds out which process is at the other end.
 * listen() and connect() both begin with openSocket() and either return a descriptor, which the
 * caller then has to close, or throw a SocketFailure. listen() also uses connect() as a probe, to
 * tell a live listener from a leftover file. The process lookups and writeAll() report failure
 * through their result instead of throwing.
 */
#include "platform/socket/UnixSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>


namespace platform {

SocketFailure SocketFailure::system(std::string call, int error) {
    // Built first, because `call` is moved away in the next statement.
    const std::string what = call + ": " + std::strerror(error);
    return {Kind::system, std::move(call), error, what};
}
SocketFailure SocketFailure::pathTooLong() { return {Kind::pathTooLong, "", 0, "pathTooLong"}; }
SocketFailure SocketFailure::inUse() { return {Kind::inUse, "", 0, "inUse"}; }

namespace {

// The zeroed struct supplies the terminating NUL, so 103 bytes are accepted and 104 are not. A NUL
// inside the path is refused as well, since the kernel would stop there and use a different name.
std::optional<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() > UnixSocket::maxPathBytes || path.find('\0') != std::string::npos) return std::nullopt;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// close() may set errno itself, which would hide the error that led here.
void closeKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// A new stream socket (close-on-exec) and the address of `path`; throws, leaving nothing open,
// when either cannot be had.
std::pair<int, sockaddr_un> openSocket(const std::string& path) {
    // Setting close-on-exec at creation leaves no moment in which another thread's fork and exec
    // could inherit the socket.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw SocketFailure::system("socket", errno);
    const auto address = socketAddress(path);
    if (!address) {
        ::close(fd);
        throw SocketFailure::pathTooLong();
    }
    return {fd, *address};
}

}  // namespace

int UnixSocket::listen(const std::string& path, int backlog) {
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is not mistaken for the socket it points
    // to and is not unlinked.
    if (::lstat(path.c_str(), &st) == 0) {
        try {
            ::close(connect(path));
            throw SocketFailure::inUse();
        } catch (const SocketFailure& f) {
            // inUse is thrown inside this same try, so it has to be passed on. A refused
            // connection, as from a dead listener's file, goes on to the removal below.
            if (f.kind == SocketFailure::Kind::inUse) throw;
        }
        // Nobody accepts on it: a dead listener's file. Anything but a socket stays, and bind fails.
        if (S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
    }
    const auto [fd, address] = openSocket(path);
    // The file is born owner-only; the chmod after it keeps that if the umask was changed under us.
    const mode_t old = ::umask(077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved at once, as the calls that follow may change errno. The umask belongs to the whole
    // process, so it is put back before the result is even looked at.
    const int bindError = errno;
    ::umask(old);
    if (bound != 0) {
        ::close(fd);
        throw SocketFailure::system("bind", bindError);
    }
    ::chmod(path.c_str(), 0600);
    if (::listen(fd, backlog) != 0) {
        const int e = errno;
        ::close(fd);
        throw SocketFailure::system("listen", e);
    }
    configure(fd);
    return fd;
}

int UnixSocket::connect(const std::string& path) {
    const auto [fd, address] = openSocket(path);
    int r;
    do r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int e = errno;
        closeKeepingErrno(fd);
        throw SocketFailure::system("connect", e);
    }
    configure(fd);
    return fd;
}

void UnixSocket::configure(int fd) {
    // Linux has no per-socket SIGPIPE switch: writeAll sends with MSG_NOSIGNAL instead.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void UnixSocket::setNonBlocking(int fd) {
    // The present flags are read first so that adding O_NONBLOCK does not clear the others; if
    // they cannot be read, nothing is changed.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::optional<codesign::ProcessToken> UnixSocket::peerAuditToken(int fd) {
    return codesign::ProcessToken::ofPeer(fd);
}

// The kernel records these credentials when the connection is made, so the pid tells who made it,
// not who may hold the descriptor now.
std::optional<pid_t> UnixSocket::peerPID(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred || cred.pid <= 0)
        return std::nullopt;
    return cred.pid;
}

// For "42 (a) b) S 7 1" the last ")" leaves " S 7 1"; the state "S" is passed over and 7 is
// returned. With 1 in place of 7 the result is absent.
std::optional<pid_t> UnixSocket::parentPIDFromStat(std::string_view line) {
    // "pid (comm) state ppid …": comm may hold anything, ")" and spaces included.
    const auto close = line.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(close + 1);
    auto skipSpace = [&] {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    };
    skipSpace();
    if (rest.empty() || rest.front() == ' ') return std::nullopt;
    const auto stateEnd = rest.find(' ');
    if (stateEnd == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(stateEnd);
    skipSpace();
    long long value = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        value = value * 10 + (rest[digits] - '0');
        // Checked after each digit, so `value` stays far below what a long long holds, however
        // long the number is.
        if (value > 0x7FFFFFFF) return std::nullopt;
        ++digits;
    }
    // The number has to end at a space, a newline or the end of the text, so "7x" is refused, not
    // read as 7.
    if (digits == 0 || (digits < rest.size() && rest[digits] != ' ' && rest[digits] != '\n')) return std::nullopt;
    if (value < 2) return std::nullopt;
    return static_cast<pid_t>(value);
}

std::optional<pid_t> UnixSocket::parentPID(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string file = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // The parent is the fourth field, so one read of the start of the line is enough and the rest
    // may be cut off.
    char buffer[1024];
    ssize_t n;
    do n = ::read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    return parentPIDFromStat(std::string_view(buffer, static_cast<std::size_t>(n)));
}

// Starts with send and changes over to write for good on the first ENOTSOCK; no byte has gone out
// by then, so the same range is tried again. When the result is false, part of the data may
// already have been sent, and how much is not reported.
bool UnixSocket::writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    bool socket = true;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = socket ? ::send(fd, bytes + done, size - done, MSG_NOSIGNAL) : ::write(fd, bytes + done, size - done);
        if (n < 0 && socket && errno == ENOTSOCK) {
            socket = false;
            continue;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A call may take less than it was offered: if 6 of 10 bytes go, the next round sends the
        // 4 from offset 6.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace platform
