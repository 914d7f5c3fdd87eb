/*
 * Runs the app's HTTP client against a local HTTPS server and checks what it sends, which statuses
 * count as answers, how large a body may be, which redirects are followed and how a cancel ends a
 * request. Most tests set up a route, call fetch() and read the outcome through ok() for a
 * response or errorOf() for an exception. A bad status comes back as HTTPClientError, while a
 * refused address or an overlong body comes back as HostPolicyError. The two cancel tests start
 * the request themselves, because they must act while it is still pending.
 */
#include "NetworkFixture.h"
#include "platform/net/URLError.h"

namespace httpclienttests_test {

using namespace tolvin;
using namespace nettest;
using platform::URLError;

namespace {

class HTTPClientTest : public NetworkTest {
protected:
    // policy() and routed() belong to the base, whose constructor has already started the server.
    // The session factory holds the fixture's `this`; as a derived member, the fixture's reference
    // to the client is released before the base's server is destroyed.
    std::shared_ptr<HTTPClient> client = HTTPClient::make(policy(), "3.1", routed());

    // Blocks until the request ends. The kind matters even for small bodies, since the size limit
    // depends on it.
    std::variant<HTTPClient::Response, std::exception_ptr> fetch(const std::string& address, DownloadKind kind,
                                                                 std::map<std::string, std::string> headers = {}) {
        return run(client->response(url(address), kind, std::move(headers)));
    }
    static HTTPClient::Response ok(const std::variant<HTTPClient::Response, std::exception_ptr>& r) {
        if (!std::holds_alternative<HTTPClient::Response>(r)) {
            // Records the failure and hands back an empty response, so the test goes on and its
            // later expectations still report.
            ADD_FAILURE() << describe(std::get<std::exception_ptr>(r));
            return {};
        }
        return std::get<HTTPClient::Response>(r);
    }
};

TEST_F(HTTPClientTest, SessionsAndTransportAreMadeFromThePolicy) {
    EXPECT_EQ(client->policy(), policy());
    ASSERT_TRUE(client->transport());
    EXPECT_EQ(client->transport()->policy(), policy());
    const auto& config = client->transport()->session()->configuration();
    EXPECT_EQ(config.resourceTimeout, 600.0);
    // This is the 10.0 that the fixture's policy() passes in; the 600 seconds for the whole
    // transfer are set apart from it.
    EXPECT_EQ(config.requestTimeout, 10.0);
    EXPECT_EQ(config.userAgent, "Vantor/3.1");
}

TEST_F(HTTPClientTest, FetchReturnsBodyAndResponseWithTheProductUserAgent) {
    TestResponse r = TestResponse::text(R"({"syncedLyrics":"[00:01.00]la"})");
    r.headers.emplace_back("Last-Modified", "Sat, 12 Dec 2026 10:00:00 GMT");
    // The route is registered by path alone, while the request and the URL in the response keep
    // their query.
    server.route("/api/get", r);
    auto got = ok(fetch("https://api.allowed.test/api/get?track_name=Song&artist_name=A", DownloadKind::lyrics,
                         {{"Accept", "application/json"}}));
    EXPECT_EQ(text(got.data), R"({"syncedLyrics":"[00:01.00]la"})");
    EXPECT_EQ(got.response.statusCode, 200);
    EXPECT_EQ(got.response.value("Last-Modified"), "Sat, 12 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(got.response.url, "https://api.allowed.test/api/get?track_name=Song&artist_name=A");
    auto req = server.requests().at(0);
    EXPECT_EQ(req.header("User-Agent"), "Vantor/3.1");
    EXPECT_EQ(req.header("Accept"), "application/json");
    EXPECT_FALSE(req.header("Cookie"));
}

TEST_F(HTTPClientTest, NotModifiedIsAnAnswerOnlyToAConditionalRequest) {
    // A 304 has no body, so it helps only a caller that already holds a copy. The client
    // recognises such a caller by the If-Modified-Since header it passed.
    server.route("/forecast", TestResponse::text("", 304));
    auto got = ok(fetch("https://api.allowed.test/forecast", DownloadKind::json,
                         {{"If-Modified-Since", "Sat, 12 Dec 2026 10:00:00 GMT"}}));
    EXPECT_EQ(got.response.statusCode, 304);
    EXPECT_TRUE(got.data.empty());
    EXPECT_EQ(server.requests().back().header("If-Modified-Since"), "Sat, 12 Dec 2026 10:00:00 GMT");

    // The same route without the header: the same 304 is now an error.
    EXPECT_EQ(errorOf<HTTPClientError>(fetch("https://api.allowed.test/forecast", DownloadKind::json)),
              HTTPClientError::status(304));
    // The key is compared exactly as written.
    EXPECT_EQ(errorOf<HTTPClientError>(fetch("https://api.allowed.test/forecast", DownloadKind::json,
                                             {{"if-modified-since", "Sat, 12 Dec 2026 10:00:00 GMT"}})),
              HTTPClientError::status(304));
}

TEST_F(HTTPClientTest, EveryOtherStatusOutside2xxFails) {
    for (int status : {404, 410, 429, 500, 503}) {
        // Registering the path again replaces its reply, so each pass meets its own status.
        server.route("/s", TestResponse::text("no", status));
        EXPECT_EQ(errorOf<HTTPClientError>(fetch("https://api.allowed.test/s", DownloadKind::json)),
                  HTTPClientError::status(status));
    }
    // Success is not limited to 200: a 201 is handed back with its body.
    server.route("/created", TestResponse::text("made", 201));
    EXPECT_EQ(text(ok(fetch("https://api.allowed.test/created", DownloadKind::json)).data), "made");
}

TEST_F(HTTPClientTest, LimitsHoldDeclaredOrNot) {
    const std::int64_t limit = 524288;
    // A body of exactly the lyrics limit passes; one more byte fails below. The error carries the
    // limit, not the size that was received.
    server.route("/exact", TestResponse::generated(limit));
    EXPECT_EQ(ok(fetch("https://api.allowed.test/exact", DownloadKind::lyrics)).data.size(), 524288u);

    server.route("/over", TestResponse::generated(limit + 1));
    EXPECT_EQ(errorOf<HostPolicyError>(fetch("https://api.allowed.test/over", DownloadKind::lyrics)),
              HostPolicyError::tooLarge(limit));

    // Declared too long, body never sent: refused on the declaration alone.
    TestResponse declared = TestResponse::generated(600000);
    // With the body held back, only the announced 600000 bytes can lead to the refusal.
    declared.stall = TestResponse::Stall::afterHeaders;
    server.route("/declared", declared);
    EXPECT_EQ(errorOf<HostPolicyError>(fetch("https://api.allowed.test/declared", DownloadKind::lyrics)),
              HostPolicyError::tooLarge(limit));

    // No declared length: cut off at the limit, however long the body runs.
    server.route("/endless", TestResponse::generated(256 << 20, TestResponse::Framing::chunked));
    EXPECT_EQ(errorOf<HostPolicyError>(fetch("https://api.allowed.test/endless", DownloadKind::lyrics)),
              HostPolicyError::tooLarge(limit));
    // No length is announced here either, and the body is only one byte too long, so the count
    // must be exact.
    server.route("/until-close", TestResponse::generated(limit + 1, TestResponse::Framing::untilClose));
    EXPECT_EQ(errorOf<HostPolicyError>(fetch("https://api.allowed.test/until-close", DownloadKind::lyrics)),
              HostPolicyError::tooLarge(limit));
}

TEST_F(HTTPClientTest, RedirectsUnderThePolicy) {
    server.route("/cover.jpg", TestResponse::text("jpeg"));
    server.route("/to-img", TestResponse::redirect(302, "https://img.allowed.test/cover.jpg"));
    server.route("/to-http", TestResponse::redirect(301, "http://img.allowed.test/cover.jpg"));
    server.route("/to-refused", TestResponse::redirect(307, "https://refused.test/cover.jpg"));

    auto followed = ok(fetch("https://api.allowed.test/to-img", DownloadKind::image));
    EXPECT_EQ(text(followed.data), "jpeg");
    // The response names the address that finally answered, not the one first asked for.
    EXPECT_EQ(followed.response.url, "https://img.allowed.test/cover.jpg");
    EXPECT_EQ(server.requests().back().header("Host"), "img.allowed.test");

    // A redirect that the policy refuses is not followed, and the caller gets the redirect's own
    // status as the error.
    EXPECT_EQ(errorOf<HTTPClientError>(fetch("https://api.allowed.test/to-http", DownloadKind::image)),
              HTTPClientError::status(301));
    EXPECT_EQ(errorOf<HTTPClientError>(fetch("https://api.allowed.test/to-refused", DownloadKind::image)),
              HTTPClientError::status(307));
    // The test routing and the certificate both cover refused.test, so a followed redirect would
    // have reached this server. Its absence from the log shows that the client held back.
    for (const auto& req : server.requests()) EXPECT_NE(req.header("Host"), "refused.test");

    // A first address that is refused gives a policy error instead of a status: the scheme error
    // carries the whole address, the host error only the host.
    EXPECT_EQ(errorOf<HostPolicyError>(fetch("http://api.allowed.test/cover.jpg", DownloadKind::image)),
              HostPolicyError::notHTTPS("http://api.allowed.test/cover.jpg"));
    EXPECT_EQ(errorOf<HostPolicyError>(fetch("https://refused.test/cover.jpg", DownloadKind::image)),
              HostPolicyError::hostNotAllowed("refused.test"));
}

TEST_F(HTTPClientTest, CancelledFetchEndsAndHangsUp) {
    TestResponse r = TestResponse::generated(1000);
    r.stall = TestResponse::Stall::beforeHeaders;
    server.route("/slow", r);
    std::optional<std::string> outcome;
    // The outcome is kept as text, so finishing, cancelling and any other standard exception can
    // be told apart in one comparison.
    auto handle = platform::spawn([&, c = client]() -> platform::Task<void> {
        auto address = url("https://api.allowed.test/slow");
        try {
            co_await c->response(std::move(address), DownloadKind::lyrics);
            outcome = "finished";
        } catch (const platform::CancellationError&) {
            outcome = "cancelled";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
    });
    // Cancelling only after the server has parked the connection makes sure that a request in
    // flight is ended, not one that has yet to start.
    waitForStall();
    handle.cancel();
    platform::RunLoop::main().runUntil([&] { return outcome.has_value(); }, 20.0);
    EXPECT_EQ(outcome, "cancelled");
    waitForNoStall();
    // The wait above gives up quietly after its last pass, so the count is checked here.
    EXPECT_EQ(server.stalledConnections(), 0);
}

TEST_F(HTTPClientTest, CallbackFormCancelReportsCancelled) {
    TestResponse r = TestResponse::generated(1000);
    r.stall = TestResponse::Stall::afterHeaders;
    server.route("/slow", r);
    // The callback may run on another thread, so `result` is written and read under this mutex.
    std::mutex m;
    std::optional<std::exception_ptr> result;
    auto cancel = client->response(url("https://api.allowed.test/slow"), DownloadKind::lyrics, {},
                                   [&](std::optional<HTTPClient::Response>, std::exception_ptr e) {
                                       std::lock_guard l(m);
                                       // Even a null exception fills the optional, so `result`
                                       // tells that the callback has run, whatever the outcome.
                                       result = e;
                                   });
    waitForStall();
    cancel();
    // Polls for a bounded number of passes and does not run the main loop, so the callback has to
    // arrive without it.
    for (int i = 0; i < 4000; ++i) {
        std::lock_guard l(m);
        if (result) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard l(m);
    ASSERT_TRUE(result);
    // errorOf() expects a variant that can hold an exception, so the pointer is wrapped in one;
    // the int is just a filler. The callback form reports a cancel as a URLError, while the
    // awaited form above throws CancellationError.
    auto e = errorOf<URLError>(std::variant<int, std::exception_ptr>(*result));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), URLError::Code::cancelled);
}

TEST(HTTPClientVersionTest, BundleVersionIsTheShortVersionStringOrZero) {
    using platform::PlistValue;
    EXPECT_EQ(HTTPClient::bundleVersion({}), "0");
    EXPECT_EQ(HTTPClient::bundleVersion({{"CFBundleShortVersionString", PlistValue(std::string("2.4"))}}), "2.4");
    // Only a string value counts: the integer 2 gives "0", the same as a missing key, and not "2".
    EXPECT_EQ(HTTPClient::bundleVersion({{"CFBundleShortVersionString", PlistValue(std::int64_t{2})}}), "0");
    EXPECT_EQ(HostPolicy::userAgent(HTTPClient::bundleVersion({})), "Vantor/0");
}

}  // namespace

}  // namespace httpclienttests_test
