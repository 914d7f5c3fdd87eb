#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/socket/UnixSocket.h"
#include "support/TempDir.h"

namespace unix_socket_test {

using namespace platform;
namespace fs = std::filesystem;

int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A path of exactly `bytes` bytes inside `dir` (which must be shorter).
std::string pathOfLength(const fs::path& dir, std::size_t bytes) {
    std::string p = dir.string() + "/";
    p += std::string(bytes - p.size(), 's');
    return p;
}

SocketFailure failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SocketFailure& e) {
        return e;
    }
    ADD_FAILURE() << "no failure";
    return SocketFailure::inUse();
}

TEST(UnixSocket, PathLengthLimit) {
    testsupport::TempDir dir;
    const int before = openDescriptors();
    const auto p103 = pathOfLength(dir.path(), 103);
    const int fd = UnixSocket::listen(p103, 4);
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(failureOf([&] { UnixSocket::listen(pathOfLength(dir.path(), 104), 4); }), SocketFailure::pathTooLong());
    EXPECT_EQ(failureOf([&] { UnixSocket::connect(pathOfLength(dir.path(), 104)); }), SocketFailure::pathTooLong());
    EXPECT_EQ(failureOf([&] { UnixSocket::connect(dir / "none.sock"); }), SocketFailure::system("connect", ENOENT));
    EXPECT_EQ(openDescriptors(), before);  // nothing leaked on the way out
}

TEST(UnixSocket, ListenerFileModeAndStaleFile) {
    testsupport::TempDir dir;
    const auto path = (dir / "a.sock").string();
    const mode_t old = ::umask(0);  // the file is 0600 whatever the umask
    const int first = UnixSocket::listen(path, 4);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(::fcntl(first, F_GETFD) & FD_CLOEXEC, 0);
    // The listener goes away and leaves its file: the next listener replaces it.
    ::close(first);
    const int second = UnixSocket::listen(path, 4);
    const int client = UnixSocket::connect(path);
    EXPECT_GE(::accept(second, nullptr, nullptr), 0);
    ::close(client);
    ::close(second);
    // A file that is not a socket is never removed.
    const auto plain = dir.write("plain", "x");
    EXPECT_EQ(failureOf([&] { UnixSocket::listen(plain, 4); }).call, "bind");
    EXPECT_EQ(testsupport::TempDir::read(plain), "x");
}

TEST(UnixSocket, SecondProcessFindsItInUse) {
    testsupport::TempDir dir;
    const auto path = (dir / "a.sock").string();
    const int listener = UnixSocket::listen(path, 4);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char result = 'x';
        try {
            UnixSocket::listen(path, 4);
            result = 'l';
        } catch (const SocketFailure& f) {
            result = f.kind == SocketFailure::Kind::inUse ? 'u' : 'f';
        }
        (void)!::write(pipeFds[1], &result, 1);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char result = 0;
    EXPECT_EQ(::read(pipeFds[0], &result, 1), 1);
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(result, 'u');
    // The first listener still takes connections (the probe's own is there first).
    const int client = UnixSocket::connect(path);
    EXPECT_GE(::accept(listener, nullptr, nullptr), 0);
    EXPECT_GE(::accept(listener, nullptr, nullptr), 0);
    ::close(client);
    ::close(listener);
}

TEST(UnixSocket, WritesAndPeers) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_TRUE(UnixSocket::writeAll(pair[0], nullptr, 0));
    const platform::Data data(100000, 7);  // more than the socket buffer takes at once
    std::thread drain([&] {
        std::vector<char> b(65536);
        std::size_t total = 0;
        while (total < data.size()) {
            const auto n = ::read(pair[1], b.data(), b.size());
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
        }
    });
    EXPECT_TRUE(UnixSocket::writeAll(pair[0], data));
    drain.join();
    EXPECT_EQ(UnixSocket::peerPID(pair[0]), ::getpid());
    const auto token = UnixSocket::peerAuditToken(pair[0]);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->pid(), ::getpid());
    EXPECT_TRUE(token->alive());
    // A closed peer: false, and no SIGPIPE ends the test program.
    ::close(pair[1]);
    EXPECT_FALSE(UnixSocket::writeAll(pair[0], data));
    ::close(pair[0]);
    // Not a socket.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    EXPECT_FALSE(UnixSocket::peerPID(p[0]));
    EXPECT_FALSE(UnixSocket::peerAuditToken(p[0]));
    EXPECT_TRUE(UnixSocket::writeAll(p[1], platform::Data{1, 2, 3}));  // pipes are written with write()
    ::close(p[0]);
    ::close(p[1]);
}

TEST(UnixSocket, ParentFromStatLines) {
    struct Case { std::string line; std::optional<pid_t> parent; };
    const Case cases[] = {
        {"42 (bash) S 41 42 42 0 -1", 41},
        {"42 (a) b) c) S 41 42", 41},
        {"42 (x (y)) R 7 1", 7},
        {"42 (init) S 1 0", std::nullopt},
        {"2 (kthreadd) S 0 0", std::nullopt},
        {"42 (x) S", std::nullopt},
        {"42 (x) S -5 1", std::nullopt},
        {"42 (x) S 99999999999 1", std::nullopt},
        {"42 (x) S 12x 1", std::nullopt},
        {"42 x S 41", std::nullopt},
        {"", std::nullopt},
        {"42 (x)S 41", 41},
        {"42 (x) S 41\n", 41},
    };
    for (const auto& c : cases) EXPECT_EQ(UnixSocket::parentPIDFromStat(c.line), c.parent) << c.line;
    if (::getppid() >= 2) EXPECT_EQ(UnixSocket::parentPID(::getpid()), ::getppid());
    EXPECT_FALSE(UnixSocket::parentPID(1));
    EXPECT_FALSE(UnixSocket::parentPID(-1));
}

}  // namespace unix_socket_test
