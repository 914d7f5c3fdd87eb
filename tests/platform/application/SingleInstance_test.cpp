#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/application/SingleInstance.h"
#include "platform/runtime/RunLoop.h"
#include "support/TempDir.h"

namespace singleinstance_test {

using platform::SingleInstance;

namespace {

// Runs the main loop in short slices until `done` (work on other threads does not wake it).
bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        platform::RunLoop::main().runFor(0.01);
    }
    return true;
}

// Runs the main loop until the request made on another thread has its answer.
std::optional<std::string> ask(const std::filesystem::path& socket, const std::string& line) {
    auto answer = std::async(std::launch::async, [&] { return SingleInstance::request(socket, line, 5); });
    waitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return answer.get();
}

}  // namespace

TEST(SingleInstance, ASecondLaunchReachesTheFirst) {
    testsupport::TempDir dir;
    const auto folder = dir.path() / "vantor";
    auto first = SingleInstance::make("app.vantor.mac", folder);
    int reopened = 0;
    ASSERT_EQ(first->claim([&] { ++reopened; }), SingleInstance::Outcome::primary);
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The second launch blocks in claim() while the first answers on its loop.
    auto second = std::async(std::launch::async, [&] {
        return SingleInstance::make("app.vantor.mac", folder)->claim([] {});
    });
    waitFor([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready && reopened == 1; });
    EXPECT_EQ(second.get(), SingleInstance::Outcome::reachedOther);
    EXPECT_EQ(reopened, 1);

    // Anything but the one request is answered and changes nothing; an over-long line is cut off.
    EXPECT_EQ(ask(first->socketPath(), "quit"), std::string("unknown"));
    EXPECT_EQ(ask(first->socketPath(), std::string(500, 'x')), std::nullopt);
    platform::RunLoop::main().runFor(0.05);
    EXPECT_EQ(reopened, 1);
}

TEST(SingleInstance, VerbsAreServedOnTheLoopWithAnswersOfUpTo4KiB) {
    testsupport::TempDir dir;
    auto instance = SingleInstance::make("app.vantor.mac", dir.path() / "vantor");
    int reopened = 0;
    ASSERT_EQ(instance->claim([&] { ++reopened; }), SingleInstance::Outcome::primary);
    std::vector<std::string> heard;
    const std::thread::id loopThread = std::this_thread::get_id();
    instance->handle("intent", [&](std::string_view argument) {
        EXPECT_EQ(std::this_thread::get_id(), loopThread);
        heard.emplace_back(argument);
        if (argument == "long") return std::string(SingleInstance::maxAnswer, 'a');
        if (argument == "too-long") return std::string(SingleInstance::maxAnswer + 1, 'a');
        if (argument == "two-lines") return std::string("a\nb");
        return "{\"ok\": true, \"message\": \"" + std::string(argument) + "\"}";
    });
    const auto socket = instance->socketPath();
    EXPECT_EQ(ask(socket, "intent next"), std::string(R"({"ok": true, "message": "next"})"));
    EXPECT_EQ(ask(socket, "intent"), std::string(R"({"ok": true, "message": ""})"));
    EXPECT_EQ(ask(socket, "intent long"), std::string(SingleInstance::maxAnswer, 'a'));
    // An answer that breaks the line protocol is never sent as it stands.
    EXPECT_EQ(ask(socket, "intent too-long"), std::string("error"));
    EXPECT_EQ(ask(socket, "intent two-lines"), std::string("error"));
    // A verb without a handler, and "reopen" with an argument, are unknown; "reopen" is still served.
    EXPECT_EQ(ask(socket, "intents next"), std::string("unknown"));
    EXPECT_EQ(ask(socket, "reopen now"), std::string("unknown"));
    EXPECT_EQ(ask(socket, "reopen"), std::string("ok"));
    // A request keeps its 64-byte line: 63 characters and the line feed, and not one more.
    EXPECT_EQ(ask(socket, "intent " + std::string(SingleInstance::maxRequest - 7, 'x')),
              "{\"ok\": true, \"message\": \"" + std::string(SingleInstance::maxRequest - 7, 'x') + "\"}");
    EXPECT_EQ(ask(socket, "intent " + std::string(SingleInstance::maxRequest - 6, 'x')), std::nullopt);
    waitFor([&] { return reopened == 1; });
    EXPECT_EQ(heard, (std::vector<std::string>{"next", "", "long", "too-long", "two-lines",
                                               std::string(SingleInstance::maxRequest - 7, 'x')}));
}

TEST(SingleInstance, NoInstanceIsToldFromOneThatDoesNotAnswer) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "silent.sock";
    EXPECT_EQ(SingleInstance::ask(path, "intent next", 1).status, SingleInstance::Reply::Status::noInstance);
    // Listening, never answering: the connection is taken by the backlog and no line comes.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    const auto silent = SingleInstance::ask(path, "intent next", 0.05);
    EXPECT_EQ(silent.status, SingleInstance::Reply::Status::noAnswer);
    EXPECT_EQ(SingleInstance::request(path, "intent next", 0.05), std::nullopt);
    ::close(fd);
}

TEST(SingleInstance, AStaleSocketIsTakenOverAndTheSocketGoesWithTheInstance) {
    testsupport::TempDir dir;
    const auto folder = dir.path() / "vantor";
    {
        auto first = SingleInstance::make("app.vantor.mac", folder);
        ASSERT_EQ(first->claim({}), SingleInstance::Outcome::primary);
        EXPECT_TRUE(std::filesystem::exists(first->socketPath()));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "app.vantor.mac.sock"));

    // A socket file left by a crashed instance: nobody answers, so the new launch takes over.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (folder / "app.vantor.mac.sock").string();
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);  // bound, never listening, now dead
    auto next = SingleInstance::make("app.vantor.mac", folder);
    EXPECT_EQ(next->claim({}), SingleInstance::Outcome::primary);

    // No runtime folder: no guard, and the application runs all the same.
    auto none = SingleInstance::make("app.vantor.mac", std::filesystem::path());
    EXPECT_EQ(none->claim({}), SingleInstance::Outcome::unavailable);
    // A folder that is a symbolic link is not trusted.
    std::filesystem::create_directory_symlink(folder, dir.path() / "link");
    EXPECT_EQ(SingleInstance::make("x", dir.path() / "link")->claim({}), SingleInstance::Outcome::unavailable);
}

// An instance that can no longer show anything (its display is gone) refuses the reopen: the new
// launch takes the name, and the old instance, ending later, leaves the new one's socket alone.
TEST(SingleInstance, AnInstanceWithoutItsDisplayIsPassedOver) {
    testsupport::TempDir dir;
    const auto folder = dir.path() / "vantor";
    auto blind = SingleInstance::make("app.vantor.mac", folder);
    int blindReopened = 0;
    ASSERT_EQ(blind->claim([&] { ++blindReopened; }), SingleInstance::Outcome::primary);
    bool live = true;
    blind->isLive = [&] { return live; };
    EXPECT_EQ(ask(blind->socketPath(), "reopen"), std::string("ok"));
    live = false;
    EXPECT_EQ(ask(blind->socketPath(), "reopen"), std::string("gone"));

    // The next launch (another process) is answered "gone" and takes the name.
    const pid_t next = ::fork();
    if (next == 0) {
        auto fresh = SingleInstance::make("app.vantor.mac", folder);
        const auto outcome = fresh->claim({});
        ::_exit(outcome == SingleInstance::Outcome::primary ? 0 : 1);  // its socket file stays behind
    }
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(next, &status, WNOHANG) == next; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the launch took over";
    EXPECT_EQ(blindReopened, 1) << "only the reopen granted while it was live";

    // The old instance ends: the socket file at the path is the other's, and it stays.
    blind.reset();
    EXPECT_TRUE(std::filesystem::exists(folder / "app.vantor.mac.sock"));
}

// Another user: only root can play one (a child that drops to "nobody").
TEST(SingleInstance, PeersOfAnotherUserAreRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    testsupport::TempDir dir;
    const auto folder = dir.path() / "vantor";
    auto first = SingleInstance::make("app.vantor.mac", folder);
    int reopened = 0;
    ASSERT_EQ(first->claim([&] { ++reopened; }), SingleInstance::Outcome::primary);
    // Open the way on purpose so the other user can connect at all.
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    ::chmod(first->socketPath().c_str(), 0777);

    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        auto answer = SingleInstance::request(first->socketPath(), "reopen", 2);
        ::_exit(answer ? 1 : 0);  // refused: no answer
    }
    int status = 0;
    waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    platform::RunLoop::main().runFor(0.05);
    EXPECT_EQ(reopened, 0);

    // And a server of another user is not talked to.
    ::chmod(dir.path().c_str(), 0777);
    const auto foreign = dir.path() / "foreign.sock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t server = ::fork();
    if (server == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, foreign.c_str(), sizeof addr.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) ::_exit(4);
        (void)!::write(ready[1], "r", 1);
        int c = ::accept(fd, nullptr, nullptr);
        char buf[64];
        if (c >= 0 && ::read(c, buf, sizeof buf) > 0) (void)!::write(c, "ok\n", 3);
        ::sleep(1);
        ::_exit(0);
    }
    char r;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    EXPECT_EQ(SingleInstance::request(foreign, "reopen", 2), std::nullopt);
    ::kill(server, SIGKILL);
    ::waitpid(server, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace singleinstance_test
