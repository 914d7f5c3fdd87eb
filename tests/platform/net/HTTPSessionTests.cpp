#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "platform/net/HTTPSession.h"
#include "support/HttpsTestServer.h"
#include "support/HTTPTestSessions.h"

namespace httpsessiontests_test {

using platform::HTTPRequest;
using platform::HTTPResponse;
using platform::HTTPSession;
using platform::HTTPTestSessions;
using platform::HTTPTransfer;
using platform::TransportURL;
using platform::URLError;
using testsupport::HttpsTestServer;
using testsupport::TestResponse;

namespace {

// A clock the test moves by hand; the session reads it from its own thread.
struct ManualClock {
    std::atomic<double> seconds{1000};
    std::function<double()> reader() {
        return [this] { return seconds.load(); };
    }
};

struct Outcome {
    std::optional<HTTPResponse> response;
    std::string body;
    std::optional<URLError> error;
};

// Runs one transfer and collects what the handlers saw.
class Collector {
public:
    HTTPTransfer::Handlers handlers(std::size_t stopAfter = SIZE_MAX) {
        return {
            [this](const HTTPResponse& r) {
                std::lock_guard l(m_);
                out_.response = r;
                return true;
            },
            [this, stopAfter](const std::uint8_t* p, std::size_t n) {
                std::lock_guard l(m_);
                out_.body.append(reinterpret_cast<const char*>(p), n);
                return out_.body.size() < stopAfter;
            },
            [this](std::optional<URLError> e) {
                std::lock_guard l(m_);
                out_.error = std::move(e);
                done_ = true;
                cv_.notify_all();
            },
        };
    }
    // Waits (in real time, bounded) for the completion; the outcome, not the time, is checked.
    Outcome wait(std::chrono::seconds bound = std::chrono::seconds(20)) {
        std::unique_lock l(m_);
        cv_.wait_for(l, bound, [&] { return done_; });
        EXPECT_TRUE(done_) << "transfer never completed";
        return out_;
    }
    bool done() {
        std::lock_guard l(m_);
        return done_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    Outcome out_;
    bool done_ = false;
};

class HTTPSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        session = makeSession(server.caCertificatePEM(), {"api.allowed.test", "img.allowed.test"});
    }
    std::shared_ptr<HTTPSession> makeSession(std::string ca, std::vector<std::string> hosts, double timeout = 10) {
        platform::HTTPSessionConfiguration config;
        config.userAgent = "Vantor/9.9";
        config.requestTimeout = timeout;
        config.clock = clock.reader();
        return HTTPTestSessions::make(config, {std::move(ca), std::move(hosts), "127.0.0.1", server.port()});
    }
    HTTPRequest get(const std::string& url) { return HTTPRequest{*TransportURL::parse(url), "GET", {}, {}}; }

    ManualClock clock;
    HttpsTestServer server{{"api.allowed.test", "img.allowed.test"}};
    std::shared_ptr<HTTPSession> session;
};

TEST_F(HTTPSessionTest, FetchesBodyStatusHeadersAndDeclaredLength) {
    TestResponse r = TestResponse::text("hello world");
    r.headers.emplace_back("Last-Modified", "Sat, 12 Dec 2026 10:00:00 GMT");
    server.route("/hello", r);
    Collector c;
    session->start(get("https://api.allowed.test/hello?x=1"), c.handlers());
    auto out = c.wait();
    ASSERT_FALSE(out.error) << out.error->what();
    ASSERT_TRUE(out.response);
    EXPECT_EQ(out.response->statusCode, 200);
    EXPECT_EQ(out.body, "hello world");
    EXPECT_EQ(out.response->expectedContentLength, 11);
    EXPECT_EQ(out.response->value("last-modified"), "Sat, 12 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(out.response->url, "https://api.allowed.test/hello?x=1");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/hello?x=1");
    EXPECT_EQ(reqs[0].header("User-Agent"), "Vantor/9.9");
    EXPECT_EQ(reqs[0].header("Host"), "api.allowed.test");
    EXPECT_FALSE(reqs[0].header("Cookie"));
}

TEST_F(HTTPSessionTest, DeclaredLengthIsAbsentForChunkedAndCloseDelimitedBodies) {
    server.route("/chunked", TestResponse::generated(70000, TestResponse::Framing::chunked));
    server.route("/close", TestResponse::generated(70000, TestResponse::Framing::untilClose));
    for (auto path : {"/chunked", "/close"}) {
        Collector c;
        session->start(get(std::string("https://api.allowed.test") + path), c.handlers());
        auto out = c.wait();
        ASSERT_FALSE(out.error) << path << ": " << out.error->what();
        EXPECT_EQ(out.response->expectedContentLength, -1) << path;
        ASSERT_EQ(out.body.size(), 70000u) << path;
        EXPECT_EQ(static_cast<std::uint8_t>(out.body[69999]), TestResponse::patternByte(69999));
    }
}

TEST_F(HTTPSessionTest, PostSendsMethodBodyAndHeadersButNeverReservedOrBrokenFields) {
    server.route("/post", TestResponse::text("{}"));
    HTTPRequest rq = get("https://api.allowed.test/post");
    rq.method = "POST";
    rq.body = std::vector<std::uint8_t>{'{', '"', 'a', '"', ':', '1', '}'};
    rq.headers = {{"Content-Type", "application/json"},
                  {"Host", "evil.test"},
                  {"X-Split", "a\r\nInjected: yes"},
                  {"If-Modified-Since", "Sat, 12 Dec 2026 10:00:00 GMT"}};
    Collector c;
    session->start(std::move(rq), c.handlers());
    auto out = c.wait();
    ASSERT_FALSE(out.error) << out.error->what();
    auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, R"({"a":1})");
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.header("Host"), "api.allowed.test");
    EXPECT_FALSE(req.header("Injected"));
    EXPECT_FALSE(req.header("X-Split"));
    EXPECT_EQ(req.header("If-Modified-Since"), "Sat, 12 Dec 2026 10:00:00 GMT");
}

TEST_F(HTTPSessionTest, RedirectsAreReportedNotFollowed) {
    server.route("/moved", TestResponse::redirect(302, "https://img.allowed.test/there"));
    server.route("/there", TestResponse::text("there"));
    Collector c;
    session->start(get("https://api.allowed.test/moved"), c.handlers());
    auto out = c.wait();
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.response->statusCode, 302);
    EXPECT_EQ(out.response->value("Location"), "https://img.allowed.test/there");
    EXPECT_EQ(server.requestCount("/there"), 0u);
}

TEST_F(HTTPSessionTest, NotModifiedHasNoBody) {
    server.route("/cond", TestResponse::text("", 304));
    Collector c;
    session->start(get("https://api.allowed.test/cond"), c.handlers());
    auto out = c.wait();
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.response->statusCode, 304);
    EXPECT_TRUE(out.body.empty());
}

TEST_F(HTTPSessionTest, ShortBodyAgainstDeclaredLengthIsALostConnection) {
    TestResponse lie = TestResponse::text("only ten b");
    lie.declaredLength = 5000;
    server.route("/lie", lie);
    Collector c;
    session->start(get("https://api.allowed.test/lie"), c.handlers());
    auto out = c.wait();
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code(), URLError::Code::networkConnectionLost);
    EXPECT_EQ(out.response->expectedContentLength, 5000);
}

TEST_F(HTTPSessionTest, LongBodyAgainstDeclaredLengthIsCutAtTheDeclaredLength) {
    TestResponse lie = TestResponse::text(std::string(5000, 'z'));
    lie.declaredLength = 100;
    server.route("/lie", lie);
    Collector c;
    session->start(get("https://api.allowed.test/lie"), c.handlers());
    auto out = c.wait();
    EXPECT_EQ(out.body.size(), 100u);
}

TEST_F(HTTPSessionTest, CancellingAStalledTransferEndsItAsCancelled) {
    for (auto stall : {TestResponse::Stall::beforeHeaders, TestResponse::Stall::afterHeaders, TestResponse::Stall::midBody}) {
        TestResponse r = TestResponse::generated(1 << 20);
        r.stall = stall;
        server.route("/stall", r);
        Collector c;
        auto t = session->start(get("https://api.allowed.test/stall"), c.handlers());
        // Wait until the server is really parked, so the cancel meets a live transfer.
        for (int i = 0; i < 2000 && server.stalledConnections() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(server.stalledConnections(), 1);
        t->cancel();
        auto out = c.wait(std::chrono::seconds(5));
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code(), URLError::Code::cancelled);
        for (int i = 0; i < 2000 && server.stalledConnections() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(server.stalledConnections(), 0) << "the connection was not closed";
    }
}

TEST_F(HTTPSessionTest, ReceiverCanStopATransfer) {
    server.route("/big", TestResponse::generated(4 << 20));
    Collector c;
    session->start(get("https://api.allowed.test/big"), c.handlers(1000));
    auto out = c.wait();
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code(), URLError::Code::cancelled);
    EXPECT_LT(out.body.size(), 4u << 20);
}

TEST_F(HTTPSessionTest, IdleTransferTimesOutOnTheSessionClock) {
    // Stalled before the headers: nothing reaches the client once the clock has moved.
    TestResponse r = TestResponse::generated(1000);
    r.stall = TestResponse::Stall::beforeHeaders;
    server.route("/stall", r);
    Collector c;
    session->start(get("https://api.allowed.test/stall"), c.handlers());
    for (int i = 0; i < 2000 && server.stalledConnections() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    clock.seconds = clock.seconds + 9;
    // A second transfer completes only after the session thread has looked at the first
    // one with the clock already moved: if 9 s were enough, it would be over by then.
    server.route("/quick", TestResponse::text("ok"));
    Collector quick;
    session->start(get("https://api.allowed.test/quick"), quick.handlers());
    ASSERT_FALSE(quick.wait().error);
    EXPECT_FALSE(c.done()) << "timed out before the limit";
    clock.seconds = clock.seconds + 2;
    auto out = c.wait();
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code(), URLError::Code::timedOut);
}

TEST_F(HTTPSessionTest, SessionMayBeDroppedByItsOwnHandler) {
    server.route("/x", TestResponse::text("x"));
    auto own = makeSession(server.caCertificatePEM(), {"api.allowed.test"});
    std::weak_ptr<HTTPSession> weak = own;
    Collector c;
    auto handlers = c.handlers();
    auto finish = handlers.onComplete;
    auto holder = std::make_shared<std::shared_ptr<HTTPSession>>(std::move(own));
    handlers.onComplete = [holder, finish](std::optional<URLError> e) {
        holder->reset();  // the last reference goes here, on the session's own thread
        finish(std::move(e));
    };
    (*holder)->start(get("https://api.allowed.test/x"), std::move(handlers));
    holder.reset();
    auto out = c.wait();
    EXPECT_FALSE(out.error);
    for (int i = 0; i < 1000 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(weak.expired());
}

TEST_F(HTTPSessionTest, DroppingASessionCancelsWhatIsRunning) {
    TestResponse r = TestResponse::generated(1000);
    r.stall = TestResponse::Stall::beforeHeaders;
    server.route("/stall", r);
    auto own = makeSession(server.caCertificatePEM(), {"api.allowed.test"});
    Collector c;
    auto t = own->start(get("https://api.allowed.test/stall"), c.handlers());
    for (int i = 0; i < 2000 && server.stalledConnections() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    own.reset();
    auto out = c.wait();
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code(), URLError::Code::cancelled);
    t->cancel();  // harmless once the session is gone
}

TEST_F(HTTPSessionTest, TransportFailuresHaveStableCodes) {
    // Certificate from a CA the client does not trust.
    {
        auto untrusting = makeSession(HttpsTestServer::unrelatedCAPEM(), {"api.allowed.test"});
        server.route("/x", TestResponse::text("x"));
        Collector c;
        untrusting->start(get("https://api.allowed.test/x"), c.handlers());
        auto out = c.wait();
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code(), URLError::Code::serverCertificateUntrusted) << out.error->what();
    }
    // A host routed to the server but absent from its certificate.
    {
        auto s = makeSession(server.caCertificatePEM(), {"other.allowed.test"});
        Collector c;
        s->start(get("https://other.allowed.test/x"), c.handlers());
        auto out = c.wait();
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code(), URLError::Code::serverCertificateUntrusted) << out.error->what();
    }
    // Nothing listens on the port.
    {
        HttpsTestServer closed({"api.allowed.test"});
        closed.start();
        int port = closed.port();
        closed.stop();
        platform::HTTPSessionConfiguration config;
        auto s = HTTPTestSessions::make(config, {server.caCertificatePEM(), {"api.allowed.test"}, "127.0.0.1", port});
        Collector c;
        s->start(get("https://api.allowed.test/x"), c.handlers());
        auto out = c.wait();
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code(), URLError::Code::cannotConnectToHost) << out.error->what();
    }
}

TEST(URLErrorTest, CurlResultsMapToTheStableTable) {
    struct Case {
        int curl;
        int os;
        int code;
    } cases[] = {
        {28, 0, -1001},   // operation timed out
        {6, 0, -1003},    // could not resolve host
        {7, 0, -1004},    // could not connect
        {7, 101, -1009},  // could not connect: network unreachable
        {35, 0, -1200},   // TLS handshake failed
        {60, 0, -1202},   // peer certificate did not verify
        {42, 0, -999},    // aborted by callback
        {18, 0, -1005},   // partial body
        {56, 0, -1005},   // receive error
        {1, 0, -1002},    // unsupported protocol
        {47, 0, -1007},   // too many redirects
        {8, 0, -1011},    // weird server reply
        {27, 0, -1},      // out of memory: no special meaning
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(URLError::fromCurl(c.curl, c.os)), c.code) << "curl code " << c.curl;
    EXPECT_STREQ(URLError(URLError::Code::timedOut).what(), "URLError -1001");
}

// Guarded requests: the caller pins the addresses and admits each socket; a test routing moves an
// admitted public address to the local server, the way a real connection would reach it.
class GuardedRequestTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }
    std::shared_ptr<HTTPSession> routedSession(std::vector<std::string> moved) {
        platform::HTTPSessionConfiguration config;
        config.clock = clock.reader();
        platform::HTTPTestRouting routing{server.caCertificatePEM(), {}, "127.0.0.1", server.port(), std::move(moved)};
        return HTTPTestSessions::make(config, routing);
    }
    HTTPRequest guarded(std::vector<std::string> pinned) {
        HTTPRequest r{*TransportURL::parse("https://img.allowed.test/a.png"), "GET", {}, {}};
        r.pinnedAddresses = std::move(pinned);
        r.admitAddress = [this](const std::string& address) {
            std::lock_guard l(m);
            admitted.push_back(address);
            return address.rfind("127.", 0) != 0 && address != "::1";
        };
        return r;
    }
    std::vector<std::string> admittedSoFar() {
        std::lock_guard l(m);
        return admitted;
    }

    ManualClock clock;
    HttpsTestServer server{{"img.allowed.test"}};
    std::mutex m;
    std::vector<std::string> admitted;
};

TEST_F(GuardedRequestTest, PinnedAddressIsAdmittedThenMovedAndReportedAsThePeer) {
    server.route("/a.png", TestResponse::text("png"));
    // Both families: an IPv6 pin goes to curl in brackets.
    for (std::string address : {"93.184.216.34", "2606:4700::1111"}) {
        SCOPED_TRACE(address);
        admitted.clear();
        auto session = routedSession({address});
        Collector c;
        session->start(guarded({address}), c.handlers());
        auto out = c.wait();
        ASSERT_FALSE(out.error) << out.error->what();
        EXPECT_EQ(out.body, "png");
        EXPECT_EQ(out.response->remoteAddress, address);
        EXPECT_EQ(admittedSoFar(), std::vector<std::string>{address});
    }
    EXPECT_EQ(server.requestCount("/a.png"), 2u);
    EXPECT_EQ(server.acceptedConnections(), 2u);
}

TEST_F(GuardedRequestTest, RefusedAddressNeverGetsASocket) {
    server.route("/a.png", TestResponse::text("png"));
    // Pinned straight at the server's loopback port and not moved: only the admission check
    // stands between the request and the server.
    auto session = routedSession({});
    auto request = guarded({"127.0.0.1"});
    request.url = *TransportURL::parse("https://img.allowed.test:" + std::to_string(server.port()) + "/a.png");
    Collector c;
    session->start(request, c.handlers());
    auto out = c.wait();
    ASSERT_TRUE(out.error);
    EXPECT_FALSE(out.response);
    EXPECT_EQ(admittedSoFar(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(server.acceptedConnections(), 0u);
}

TEST_F(GuardedRequestTest, UnguardedRequestReportsTheRealPeer) {
    server.route("/a.png", TestResponse::text("png"));
    auto session = routedSession({});
    HTTPRequest r{*TransportURL::parse("https://img.allowed.test/a.png"), "GET", {}, {}};
    r.pinnedAddresses = {"127.0.0.1"};
    auto url = *TransportURL::parse("https://img.allowed.test:" + std::to_string(server.port()) + "/a.png");
    r.url = url;
    Collector c;
    session->start(r, c.handlers());
    auto out = c.wait();
    ASSERT_FALSE(out.error) << out.error->what();
    EXPECT_EQ(out.response->remoteAddress, "127.0.0.1");
}

TEST(TransportURLTest, ParsesAsCurlContactsAndDropsCredentials) {
    auto u = TransportURL::parse("HTTPS://user:secret@Api.Allowed.Test:8443/a/b?q=1#frag");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme(), "https");
    EXPECT_EQ(u->host(), "Api.Allowed.Test");
    EXPECT_EQ(u->port(), 8443);
    EXPECT_EQ(u->string().find("secret"), std::string::npos);
    EXPECT_EQ(u->string().find("frag"), std::string::npos);

    // Look-alikes resolve to the host curl would really contact.
    EXPECT_EQ(TransportURL::parse("https://api.allowed.test:443@evil.test/")->host(), "evil.test");
    EXPECT_EQ(TransportURL::parse("https://%61pi.allowed.test/")->host(), "api.allowed.test");
    EXPECT_FALSE(TransportURL::parse("https://api.allowed.test/\r\nX: y"));
    EXPECT_FALSE(TransportURL::parse("https://a b/"));
    EXPECT_FALSE(TransportURL::parse("not a url"));
    EXPECT_FALSE(TransportURL::parse(""));

    auto base = *TransportURL::parse("https://api.allowed.test/dir/page?x=1");
    EXPECT_EQ(base.resolving("/root")->string(), "https://api.allowed.test/root");
    EXPECT_EQ(base.resolving("other")->string(), "https://api.allowed.test/dir/other");
    EXPECT_EQ(base.resolving("//img.allowed.test/c.jpg")->string(), "https://img.allowed.test/c.jpg");
    EXPECT_EQ(base.resolving("http://api.allowed.test/")->scheme(), "http");
    EXPECT_EQ(base.resolving("  /spaced path ")->string(), "https://api.allowed.test/spaced%20path");
}

}  // namespace

}  // namespace httpsessiontests_test
