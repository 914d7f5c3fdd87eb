#pragma once
// A local HTTPS server standing in for LRCLIB and NetEase: its certificate
// names both services' hosts, and the client's sessions reach them at
// 127.0.0.1 and trust its CA. The main loop runs on a virtual clock, which
// also drives the sessions' time-outs and the NetEase delay.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "app/Lyrics/LyricsFetcher.h"
#include "core/Network/HostPolicy.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/VirtualTime.h"
#include "support/HttpsTestServer.h"
#include "support/TempDir.h"
#include "support/HTTPTestSessions.h"

namespace tolvin {
inline void PrintTo(const LyricsFetcher::Outcome& o, std::ostream* os) {
    static const char* names[] = {"found", "networkFailed", "notFound"};
    *os << names[static_cast<int>(o.kind)];
    if (o.record) *os << "(" << rawValue(o.record->source) << " " << o.record->sourceID << ")";
    if (!o.message.empty()) *os << "(" << o.message << ")";
}
}  // namespace tolvin

namespace lyricstest {

using testsupport::TestResponse;

inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VANTOR_SOURCE_DIR) + "/tests/app/Lyrics/fixtures/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LyricsServerTest : public ::testing::Test {
protected:
    static inline const std::string getPath = "/api/get";
    static inline const std::string searchPath = "/api/search";
    static inline const std::string neteaseSearchPath = "/api/search/get";
    static inline const std::string neteaseLyricPath = "/api/song/lyric/v1";

    LyricsServerTest() { server.start(); }
    void TearDown() override { server.stop(); }

    std::shared_ptr<tolvin::HTTPClient> makeClient() {
        const std::vector<std::string> hosts{tolvin::ServiceHosts::lrclib, tolvin::ServiceHosts::netease};
        tolvin::HostPolicy policy({hosts.begin(), hosts.end()}, 10.0);
        return tolvin::HTTPClient::make(policy, "1.0", [this, hosts](platform::HTTPSessionConfiguration config) {
            return platform::HTTPTestSessions::make(std::move(config),
                                                          {server.caCertificatePEM(), hosts, "127.0.0.1", server.port()});
        });
    }

    void serve(const std::string& path, const std::string& fixtureName, int status = 200) {
        server.route(path, TestResponse::text(fixture(fixtureName), status));
    }
    void serveStatus(const std::string& path, int status) { server.route(path, TestResponse::text("{}", status)); }
    void serveStalled(const std::string& path) {
        TestResponse r = TestResponse::text("[]");
        r.stall = TestResponse::Stall::beforeHeaders;
        server.route(path, r);
    }

    // Runs the main loop in real time (virtual time stands still) until the predicate holds.
    bool waitFor(const std::function<bool()>& predicate, double seconds = 20) {
        return platform::RunLoop::main().runUntil(predicate, seconds);
    }
    // For conditions that change on other threads without waking the loop: polls.
    bool poll(const std::function<bool()>& predicate, double seconds = 20) {
        for (int i = 0; i < seconds * 100 && !predicate(); ++i) platform::RunLoop::main().runUntil(predicate, 0.01);
        return predicate();
    }
    void waitForStall(int count = 1) {
        for (int i = 0; i < 4000 && server.stalledConnections() < count; ++i)
            platform::RunLoop::main().runUntil([] { return false; }, 0.005);
        ASSERT_GE(server.stalledConnections(), count);
    }
    // Runs the loop meanwhile: cancelled jobs end on it.
    void waitForNoStall() {
        // The count changes on the server's threads, which do not wake the loop: poll.
        for (int i = 0; i < 2000 && server.stalledConnections() > 0; ++i)
            platform::RunLoop::main().runUntil([this] { return server.stalledConnections() == 0; }, 0.01);
    }

    platform::VirtualTime time;
    testsupport::HttpsTestServer server{{tolvin::ServiceHosts::lrclib, tolvin::ServiceHosts::netease}};
    testsupport::TempDir dir;
};

}  // namespace lyricstest
