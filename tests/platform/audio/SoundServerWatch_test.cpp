// The sound server's socket watched with inotify on the main loop.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/audio/SoundServerWatch.h"
#include "platform/runtime/RunLoop.h"
#include "support/TempDir.h"

namespace sound_server_watch_test {

using platform::SoundServerWatch;

// A listening Unix socket at `path`, as a server makes it; closed (the file stays) on destruction.
class Listener {
public:
    explicit Listener(const std::filesystem::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0;
    }
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

bool waitFor(const std::function<bool()>& condition) { return platform::RunLoop::main().runUntil(condition, 5); }

// Speaks when the socket is made, also when the folders on the way to it come later or go and
// come back, and each time a server makes it anew; other files in the folder say nothing.
TEST(SoundServerWatch, SpeaksEachTimeTheSocketIsMadeWhereverItsFoldersComeFrom) {
    testsupport::TempDir dir;
    const auto folder = dir / "run" / "pulse";
    const auto socket = folder / "native";
    auto watch = SoundServerWatch::make(socket);
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->watchedFolder(), dir.path());
    EXPECT_FALSE(watch->socketExists());
    int heard = 0;
    auto token = watch->observe([&] { ++heard; });

    int expected = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "pid") << "1\n";
        ASSERT_TRUE(waitFor([&] { return watch->watchedFolder() == folder; }));
        EXPECT_EQ(heard, expected);
        {
            Listener server(socket);
            ASSERT_TRUE(server.ok());
            ASSERT_TRUE(waitFor([&] { return heard == expected + 1; }));
            EXPECT_TRUE(watch->socketExists());
        }
        // A server that went leaves its socket; the next removes it and makes its own.
        std::filesystem::remove(socket);
        {
            Listener server(socket);
            ASSERT_TRUE(waitFor([&] { return heard == expected + 2; }));
        }
        expected += 2;
        // The runtime folder goes (the session ended): the watch climbs back up.
        std::filesystem::remove_all(dir / "run");
        ASSERT_TRUE(waitFor([&] { return watch->watchedFolder() == dir.path(); }));
        EXPECT_EQ(heard, expected);
    }
}

TEST(SoundServerWatch, SocketOfAServerAddressOrOfTheEnvironment) {
    const struct {
        const char* server;
        std::optional<std::filesystem::path> socket;
    } addresses[] = {
        {"unix:/run/user/5/pulse/native", "/run/user/5/pulse/native"},
        {"/tmp/x/native", "/tmp/x/native"},
        {"{3f2a}unix:/tmp/a//native tcp:host", "/tmp/a/native"},
        {"tcp:localhost:4713", std::nullopt},
        {"unix:native", std::nullopt},
        {"{unclosed unix:/a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : addresses) {
        SCOPED_TRACE(row.server);
        EXPECT_EQ(SoundServerWatch::socketPath(std::string(row.server)), row.socket);
    }

    // Absent: the environment's, in the client library's order.
    const char* names[] = {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR"};
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : names)
        saved[name] = std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;
    const struct {
        const char* server;
        const char* runtimePath;
        const char* runtimeDir;
        std::optional<std::filesystem::path> socket;
    } environments[] = {
        {nullptr, nullptr, "/run/user/5", "/run/user/5/pulse/native"},
        {nullptr, "/run/user/5/alt", "/run/user/5", "/run/user/5/alt/native"},
        {"unix:/srv/pulse", nullptr, "/run/user/5", "/srv/pulse"},
        {"tcp:host", nullptr, "/run/user/5", std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt},
        {nullptr, nullptr, "relative", std::nullopt},
    };
    for (const auto& row : environments) {
        SCOPED_TRACE(row.socket ? row.socket->string() : "none");
        const char* values[] = {row.server, row.runtimePath, row.runtimeDir};
        for (int i = 0; i < 3; ++i) {
            if (values[i]) ::setenv(names[i], values[i], 1);
            else ::unsetenv(names[i]);
        }
        EXPECT_EQ(SoundServerWatch::socketPath(std::nullopt), row.socket);
    }
    for (const auto& [name, value] : saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
}

}  // namespace sound_server_watch_test
