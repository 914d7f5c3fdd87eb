#pragma once
// Unix-domain socket steps, shared by the application and the browser host program. Plain
// synchronous calls that keep no state; what a failure means is the caller's business.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/foundation/Data.h"
#include "platform/security/CodeSignature.h"

namespace platform {

struct SocketFailure : std::runtime_error {
    enum class Kind { system, pathTooLong, inUse };
    Kind kind;
    std::string call;  // "socket", "bind", "listen" or "connect"
    int error = 0;     // errno right after the failing call

    static SocketFailure system(std::string call, int error);
    static SocketFailure pathTooLong();
    static SocketFailure inUse();
    bool operator==(const SocketFailure& o) const { return kind == o.kind && call == o.call && error == o.error; }

private:
    SocketFailure(Kind k, std::string c, int e, const std::string& what)
        : std::runtime_error(what), kind(k), call(std::move(c)), error(e) {}
};

namespace UnixSocket {

inline constexpr std::size_t maxPathBytes = 103;

// A bound, listening socket (blocking, close-on-exec), its file 0600. A live listener on the path
// gives inUse and is left alone; a socket file nobody accepts on is removed first.
int listen(const std::string& path, int backlog);
int connect(const std::string& path);
void configure(int fd);
void setNonBlocking(int fd);

// The pinned peer of a connected socket (credentials and pidfd); absent when it cannot be had.
std::optional<codesign::ProcessToken> peerAuditToken(int fd);
std::optional<pid_t> peerPID(int fd);
// The parent from /proc/<pid>/stat; absent below 2 (no init, no kernel threads' parent 0).
std::optional<pid_t> parentPID(pid_t pid);
// The ppid field of a /proc/<pid>/stat line: the fourth field, read after the last ')'.
std::optional<pid_t> parentPIDFromStat(std::string_view statLine);

// Every byte, with send(…, MSG_NOSIGNAL) on sockets (write elsewhere); EINTR repeats; any other
// error (a send time-out included) gives false. Empty data is true without a call.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size);
inline bool writeAll(int fd, const Data& data) { return writeAll(fd, data.data(), data.size()); }

}  // namespace UnixSocket

}  // namespace platform
