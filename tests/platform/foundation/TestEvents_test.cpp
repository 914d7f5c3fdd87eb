// The test event stream: taken only from a packet socket named in the environment, one JSON
// object per record with the event's name and the writer's process, bad text replaced, and a
// reader that goes away ending the stream without a signal.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/TestEvents.h"
#include "support/TempDir.h"

namespace testevents_test {

namespace events = platform::testEvents;
using testsupport::ScopedEnv;

TEST(TestEvents, OnlyAPacketSocketNamedInTheEnvironmentCarriesThem) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    int stream[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, stream), 0);
    for (const std::string& value : {std::string("abc"), std::string("2"), std::string("3x"), std::to_string(pipeFds[1]),
                                     std::to_string(stream[1]), std::string("99999")}) {
        SCOPED_TRACE(value);
        ScopedEnv env("VANTOR_TEST_EVENTS_FD", value);
        events::openFromEnvironment();
        EXPECT_FALSE(events::enabled());
        EXPECT_EQ(std::getenv("VANTOR_TEST_EVENTS_FD"), nullptr);  // never handed on
    }
    events::emit("ignored");  // nothing open: nothing happens
    for (int fd : {pipeFds[0], pipeFds[1], stream[0], stream[1]}) ::close(fd);

    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    {
        ScopedEnv env("VANTOR_TEST_EVENTS_FD", std::to_string(fds[1]));
        events::openFromEnvironment();
    }
    ASSERT_TRUE(events::enabled());
    events::emit("island.opened", {{"page", "nowPlaying"}});
    events::emit("menu.rebuilt", {{"titles", {std::string("Song \xff")}}});
    char buffer[4096];
    ssize_t n = ::recv(fds[0], buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    auto first = nlohmann::json::parse(std::string(buffer, std::size_t(n)));
    EXPECT_EQ(first["event"], "island.opened");
    EXPECT_EQ(first["page"], "nowPlaying");
    EXPECT_EQ(first["pid"], ::getpid());
    EXPECT_EQ(buffer[n - 1], '\n');
    n = ::recv(fds[0], buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(nlohmann::json::parse(std::string(buffer, std::size_t(n)))["titles"][0], "Song \xEF\xBF\xBD");

    // The reader gone: the next event ends the stream, and the process lives on.
    ::close(fds[0]);
    events::emit("island.closed");
    EXPECT_FALSE(events::enabled());
}

}  // namespace testevents_test
