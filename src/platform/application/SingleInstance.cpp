/*
 * Keeps one instance per user through a Unix-domain socket: claim() first asks whoever listens at
 * the path to reopen, and tries to bind the path itself when no "ok" comes back. The listening
 * side then works on the main loop, where accept() takes connections and serve() collects a line
 * from each, answers it and closes. ask() is the blocking client side and needs no instance. The
 * handler table, the connections and isLive are used from loop callbacks without a lock, so change
 * them on the main loop's thread.
 */
#include "platform/application/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Logger.h"
#include "platform/foundation/Paths.h"

namespace platform {

namespace {

constexpr std::size_t kMaxConnections = 8;

const Logger& log() {
    static const Logger logger("single-instance");
    return logger;
}

bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    // The path must leave room for a terminating zero, which the memset above has already written:
    // with the 108-byte sun_path of Linux, 107 bytes fit and 108 are refused.
    if (s.empty() || s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.data(), s.size());
    return true;
}

// The peer is a process of this same user.
bool peerIsOwnUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}

}  // namespace

struct SingleInstance::Connection {
    int fd = -1;
    std::shared_ptr<RunLoopSource> source;
    std::string buffer;
};

std::shared_ptr<SingleInstance> SingleInstance::make(std::string name, std::optional<std::filesystem::path> directory) {
    std::filesystem::path dir;
    if (directory) {
        dir = *directory;
    } else if (auto runtime = paths::appRuntimeDirectory()) {
        dir = *runtime;
    }
    return std::shared_ptr<SingleInstance>(new SingleInstance(std::move(name), std::move(dir)));
}

SingleInstance::SingleInstance(std::string name, std::filesystem::path directory)
    : name_(std::move(name)), directory_(std::move(directory)) {
    // Without a directory path_ stays empty, and claim() then reports unavailable instead of
    // binding a name in the working directory.
    if (!directory_.empty()) path_ = directory_ / (name_ + ".sock");
}

SingleInstance::~SingleInstance() {
    for (auto& c : connections_) {
        if (c->source) c->source->invalidate();
        ::close(c->fd);
    }
    if (source_) source_->invalidate();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        struct stat st{};
        if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == boundDevice_ && st.st_ino == boundInode_)
            ::unlink(path_.c_str());
    }
}

SingleInstance::Reply SingleInstance::ask(const std::filesystem::path& socket, const std::string& line,
                                          double timeoutSeconds) {
    const Reply none{Reply::Status::noInstance, {}}, silent{Reply::Status::noAnswer, {}};
    sockaddr_un addr;
    if (!fillAddress(socket, addr)) return none;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return none;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return none;
    if (!peerIsOwnUser(fd)) {
        log().error("refused an instance socket held by another user");
        return none;
    }
    const std::string message = line + "\n";
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size()))
        return none;
    std::string reply;
    // The limit covers the wait for the answer, not the connecting and sending before it. It is
    // fixed once, so an answer that arrives in pieces does not extend it: with 2 seconds allowed
    // and a first piece after 1.5, about 500 ms are left for the rest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // Equality is allowed because the line feed comes on top of the answer: a full answer of 4095
    // bytes is 4096 with its feed, so after 4095 bytes without one another read is still needed.
    while (reply.size() <= maxAnswer) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return silent;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) return silent;
        char buf[1024];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return silent;
        reply.append(buf, std::size_t(n));
        if (auto nl = reply.find('\n'); nl != std::string::npos) return {Reply::Status::answered, reply.substr(0, nl)};
    }
    return silent;
}

std::optional<std::string> SingleInstance::request(const std::filesystem::path& socket, const std::string& line,
                                                   double timeoutSeconds) {
    auto reply = ask(socket, line, timeoutSeconds);
    if (reply.status != Reply::Status::answered) return std::nullopt;
    return std::move(reply.line);
}

SingleInstance::Outcome SingleInstance::claim(std::function<void()> onReopen) {
    if (path_.empty()) {
        log().notice("no runtime folder ($XDG_RUNTIME_DIR): running without the single-instance guard");
        return Outcome::unavailable;
    }
    if (!paths::privateDirectory(directory_)) {
        log().error("the runtime folder is not private to this user: running without the single-instance guard");
        return Outcome::unavailable;
    }
    sockaddr_un addr;
    if (!fillAddress(path_, addr)) return Outcome::unavailable;

    // The second round is for a lost race: if another launch binds between the unlink and the bind
    // here, EADDRINUSE leads back to asking, and an "ok" from that launch gives reachedOther.
    // Losing twice gives unavailable.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto answer = request(path_, "reopen");
        if (answer == std::string("ok")) return Outcome::reachedOther;
        if (answer == std::string("gone"))
            log().notice("the running instance has lost its display: this launch takes over");
        // Nobody answers, or one that cannot show anything: what is left there is a stale socket.
        struct stat st{};
        if (::lstat(path_.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode)) return Outcome::unavailable;
            ::unlink(path_.c_str());
        }
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return Outcome::unavailable;
        // bind() creates the socket file under the umask, so 077 denies group and others access
        // from the start. The mask belongs to the whole process and is put back straight after.
        const mode_t old = ::umask(077);
        const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::umask(old);
        if (bound != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EADDRINUSE) continue;  // another launch won the race: ask it instead
            return Outcome::unavailable;
        }
        if (::listen(fd, 8) != 0) {
            ::close(fd);
            ::unlink(path_.c_str());
            return Outcome::unavailable;
        }
        listenFd_ = fd;
        struct stat file{};
        if (::lstat(path_.c_str(), &file) == 0) {
            boundDevice_ = file.st_dev;
            boundInode_ = file.st_ino;
        }
        onReopen_ = std::move(onReopen);
        source_ = RunLoop::main().addSource(listenFd_, FdEvents::readable, [this](std::uint32_t) { accept(); });
        return Outcome::primary;
    }
    return Outcome::unavailable;
}

void SingleInstance::handle(std::string verb, Handler handler) { handlers_[std::move(verb)] = std::move(handler); }

void SingleInstance::accept() {
    for (;;) {
        // The listening descriptor is non-blocking, so one wake-up takes the waiting connections
        // in turn and ends at the first failure, normally an empty queue.
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (!peerIsOwnUser(fd)) {
            log().error("refused a connection from another user");
            ::close(fd);
            continue;
        }
        if (connections_.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        serve(fd);
    }
}

void SingleInstance::serve(int fd) {
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    connections_.push_back(connection);
    // connections_ keeps the connection alive. A strong reference in the callback of the source it
    // owns could keep both from being freed.
    std::weak_ptr<Connection> weak = connection;
    // The source is invalidated before the descriptor is closed, so the loop is not left watching
    // a number the system may give to another file.
    auto finish = [this](const std::shared_ptr<Connection>& c) {
        if (c->source) c->source->invalidate();
        ::close(c->fd);
        connections_.erase(std::remove(connections_.begin(), connections_.end(), c), connections_.end());
    };
    connection->source = RunLoop::main().addSource(fd, FdEvents::readable, [this, weak, finish](std::uint32_t) {
        auto c = weak.lock();
        if (!c) return;
        // One byte more than the longest request makes room for its line feed: 63 bytes and the
        // feed fill the 64.
        char buf[maxRequest + 1];
        ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            finish(c);
            return;
        }
        c->buffer.append(buf, std::size_t(n));
        auto nl = c->buffer.find('\n');
        if (nl == std::string::npos) {
            // With 64 bytes and no line feed the request is already too long, so the connection
            // closes without an answer. With fewer, the buffer waits for the next piece.
            if (c->buffer.size() > maxRequest) finish(c);
            return;
        }
        const std::string line = c->buffer.substr(0, nl);
        // Only the bare word is the built-in request. "reopen now" splits into the verb "reopen"
        // and the argument "now" and goes to the handler table, which gives "unknown" if nothing
        // is registered for it.
        const bool asked = line == "reopen";
        const bool reopen = asked && (!isLive || isLive());
        std::string reply = reopen ? "ok" : asked ? "gone" : "unknown";
        const auto [verb, argument] = splitRequest(line);
        if (auto h = handlers_.find(verb); !asked && h != handlers_.end()) {
            const auto handler = h->second;  // the handler may change the table
            reply = handler(argument);
            if (reply.size() > maxAnswer || reply.find('\n') != std::string::npos) {
                log().error("an answer to \"", std::string(verb), "\" was not one line of at most 4 KiB");
                reply = "error";
            }
        }
        reply += '\n';
        (void)::send(c->fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        finish(c);
        if (reopen && onReopen_) {
            log().info("another launch asked this instance to reopen");
            // Posted rather than called, so the reply is sent and the connection closed before the
            // reopen work begins.
            auto handler = onReopen_;
            RunLoop::main().post(handler);
        }
    });
}

}  // namespace platform
