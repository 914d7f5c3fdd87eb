#include "platform/foundation/TestEvents.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::testEvents {

namespace {
std::atomic<int> gFd{-1};
std::mutex gWrite;
}  // namespace

void openFromEnvironment() {
    const char* text = std::getenv("VANTOR_TEST_EVENTS_FD");
    if (!text) return;
    const std::string_view s(text);
    int fd = -1;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), fd);
    ::unsetenv("VANTOR_TEST_EVENTS_FD");
    // Standard input, output and error are never taken, nor anything but a packet socket (what
    // a test's launcher makes; never a stray inherited connection).
    struct stat st {};
    int type = 0;
    socklen_t size = sizeof type;
    if (ec != std::errc() || end != s.data() + s.size() || fd <= 2 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) ||
        ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_SEQPACKET)
        return;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    gFd.store(fd, std::memory_order_release);
}

bool enabled() { return gFd.load(std::memory_order_acquire) >= 0; }

void emit(std::string_view name, const nlohmann::json& fields) {
    if (!enabled()) return;
    nlohmann::json line = fields.is_object() ? fields : nlohmann::json::object();
    line["event"] = std::string(name);
    line["pid"] = ::getpid();
    // Invalid UTF-8 from outside (a title) is replaced, never thrown on.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(gWrite);
    const int fd = gFd.load(std::memory_order_acquire);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < text.size()) {
        // No SIGPIPE when the test has gone: the send fails instead.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The test has stopped reading: the stream ends, the application goes on.
            ::close(fd);
            gFd.store(-1, std::memory_order_release);
            return;
        }
        done += std::size_t(n);
    }
}

}  // namespace platform::testEvents
