/*
 * Checks the rules for fetching a cover image from a web address: which addresses and redirects
 * are accepted, and the limits on type, size and time. Each fetch uses a policy whose resolver
 * answers from the fixture's `answers` table, while the session's routing carries connections for
 * the public addresses to a local HTTPS server. Lookups are logged in `asked` and requests on the
 * server, so a test can also show what was not looked up or sent. An outcome is either the bytes
 * or an exception, which errorOf() turns into a typed error. The last test leaves the fixture
 * aside and uses the shared client.
 */
#include "NetworkFixture.h"

#include <atomic>
#include <map>
#include <mutex>

#include "app/Network/BrowserArtFetch.h"
#include "platform/net/URLError.h"
#include "platform/runtime/CallbackAwaiter.h"
#include "support/HTTPTestSessions.h"

namespace browserartfetchtests_test {

using namespace tolvin;
using namespace nettest;
using platform::URLError;

// Public addresses a test resolver hands out; the test routing moves them to the local server.
const std::string kPublic = "93.184.216.34";
const std::string kPublic6 = "2606:4700::1111";
const std::string kElsewhere = "93.184.216.35";

class BrowserArtFetchTest : public NetworkTest {
protected:
    BrowserArtFetchTest() {
        // The base constructor has already started the server, so its port and certificate can be
        // read here. The list of host names stays empty and the public addresses are given
        // instead, so a connection is rerouted by the address it was resolved to.
        platform::HTTPTestRouting routing{server.caCertificatePEM(), {}, "127.0.0.1", server.port(), {kPublic, kPublic6}};
        session = platform::HTTPTestSessions::make(net::browserArtConfiguration("3.1"), routing);
    }

    // Answers from `answers`, one list per call for a host; the last list repeats.
    BrowserArtPolicy policy() {
        // The resolver holds `this`, so a policy must not outlive the fixture. The lock covers
        // both the log and the table, as a lookup may run on another thread than the test body.
        return BrowserArtPolicy([this](const std::string& host) {
            std::lock_guard l(m);
            asked.push_back(host);
            std::vector<IPAddress> out;
            auto it = answers.find(host);
            // A host that is not in the table gets an empty list, which the policy reports as
            // unresolved.
            if (it == answers.end() || it->second.empty()) return out;
            auto& calls = it->second;
            const auto& texts = calls.size() > 1 ? calls.front() : calls.back();
            for (const auto& t : texts) out.push_back(*IPAddress::literal(t));
            if (calls.size() > 1) calls.erase(calls.begin());
            return out;
        });
    }

    // Wraps the callback form in a task and runs it on the main loop until it ends. The policy is
    // new for each call, but `answers` and `asked` belong to the fixture, so a list used up by one
    // fetch stays used up for the next.
    std::variant<platform::Data, std::exception_ptr> fetch(const std::string& address) {
        auto task = platform::awaitCallback<platform::Data>(
            [this, u = url(address), p = policy()](platform::CallbackAwaiter<platform::Data>::Deliver deliver) {
                return net::startBrowserArtFetch(session, u, p, std::move(deliver));
            });
        return run(std::move(task));
    }

    // Adds the content type, which a plain text reply lacks; the untyped case below relies on
    // that.
    static TestResponse image(std::string body, const char* type = "image/png") {
        auto r = TestResponse::text(std::move(body));
        r.headers.emplace_back("Content-Type", type);
        return r;
    }

    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> askedSoFar() {
        std::lock_guard l(m);
        return asked;
    }

    std::shared_ptr<platform::HTTPSession> session;
    std::mutex m;
    // One name answers with IPv4 and one with IPv6. Tests add or replace entries before they
    // fetch; the entries must be address literals, as the resolver dereferences the parsed result.
    std::map<std::string, std::vector<std::vector<std::string>>> answers{{"img.allowed.test", {{kPublic}}},
                                                                         {"api.allowed.test", {{kPublic6}}}};
    std::vector<std::string> asked;
};

TEST_F(BrowserArtFetchTest, FetchesThePublicImageWithoutCookiesOrCredentialsEveryTime) {
    server.route("/cover.png", image("PNGBYTES"));
    for (int i = 0; i < 2; ++i) {
        auto got = fetch("https://img.allowed.test/cover.png");
        ASSERT_TRUE(std::holds_alternative<platform::Data>(got)) << describe(std::get<std::exception_ptr>(got));
        EXPECT_EQ(text(std::get<platform::Data>(got)), "PNGBYTES");
    }
    // A second fetch arrives again: nothing is cached.
    ASSERT_EQ(server.requestCount("/cover.png"), 2u);
    for (const auto& req : server.requests()) {
        EXPECT_EQ(req.header("Accept"), "image/avif,image/webp,image/png,image/jpeg,image/*;q=0.8");
        EXPECT_EQ(req.header("User-Agent"), "Vantor/3.1");
        // The connection goes to a resolved address, yet the server must still see the name that
        // was asked for.
        EXPECT_EQ(req.header("Host"), "img.allowed.test");
        EXPECT_FALSE(req.header("Cookie"));
        EXPECT_FALSE(req.header("Authorization"));
    }
    // An IPv6 answer is pinned and reached alike.
    server.route("/v6.png", image("V6"));
    auto got = fetch("https://api.allowed.test/v6.png");
    ASSERT_TRUE(std::holds_alternative<platform::Data>(got)) << describe(std::get<std::exception_ptr>(got));
    EXPECT_EQ(text(std::get<platform::Data>(got)), "V6");
}

TEST_F(BrowserArtFetchTest, ANameThatRebindsIsResolvedOnceAndReachedAtTheCheckedAddress) {
    // The first answer is public, every later one private: a second lookup at connect time
    // would reach 10.0.0.5.
    answers["img.allowed.test"] = {{kPublic}, {"10.0.0.5"}};
    server.route("/cover.png", image("PNGBYTES"));
    auto got = fetch("https://img.allowed.test/cover.png");
    ASSERT_TRUE(std::holds_alternative<platform::Data>(got)) << describe(std::get<std::exception_ptr>(got));
    // One logged lookup and one connection mean that the address the policy checked is the one
    // that was reached. A second lookup would add another entry here.
    EXPECT_EQ(askedSoFar(), std::vector<std::string>{"img.allowed.test"});
    EXPECT_EQ(server.acceptedConnections(), 1u);
}

TEST_F(BrowserArtFetchTest, RefusalsAndFailures) {
    answers["inside.allowed.test"] = {{"10.0.0.5"}};
    // One private address among the answers is enough to refuse the name, and the error carries
    // that address, not the public one.
    answers["mixed.allowed.test"] = {{kPublic, "192.168.1.1"}};
    server.route("/to-inside", TestResponse::redirect(302, "https://inside.allowed.test/cover.png"));
    server.route("/to-http", TestResponse::redirect(301, "http://img.allowed.test/cover.png"));
    server.route("/to-user", TestResponse::redirect(301, "https://me@img.allowed.test/cover.png"));
    server.route("/no-location", TestResponse::text("moved", 302));
    server.route("/missing", TestResponse::text("no", 404));
    server.route("/page", image("<html></html>", "text/html; charset=utf-8"));
    server.route("/svg", image("<svg/>", "image/svg+xml"));
    server.route("/untyped", TestResponse::text("bytes"));
    // Builds a chain hop0 to hop4 with relative locations. Starting at hop0 takes four redirects,
    // one too many; starting at hop1 takes three and reaches the image.
    for (int i = 0; i < 4; ++i)
        server.route("/hop" + std::to_string(i), TestResponse::redirect(302, "/hop" + std::to_string(i + 1)));
    server.route("/hop4", image("END"));

    // A row sets either the refusal or the status; the loop reads the status only when there is no
    // refusal.
    struct Case {
        const char* url;
        std::optional<BrowserArtError> refusal;
        std::optional<int> status;  // HTTPClientError::status instead
    };
    // The rows run from refusals of the first address, through refused redirects and plain
    // statuses, to content types. A port or a user name in the address is reported as a bad host
    // by the bare host name, and a content type is reported without its parameters: "text/html;
    // charset=utf-8" becomes "text/html".
    const Case cases[] = {
        {"http://img.allowed.test/cover.png", BrowserArtError::notHTTPS(), {}},
        {"https://img.allowed.test:8443/cover.png", BrowserArtError::badHost("img.allowed.test"), {}},
        {"https://user:pw@img.allowed.test/cover.png", BrowserArtError::badHost("img.allowed.test"), {}},
        {"https://127.0.0.1/cover.png", BrowserArtError::privateAddress("127.0.0.1"), {}},
        {"https://localhost/cover.png", BrowserArtError::badHost("localhost"), {}},
        {"https://mixed.allowed.test/cover.png", BrowserArtError::privateAddress("192.168.1.1"), {}},
        {"https://gone.allowed.test/cover.png", BrowserArtError::unresolved("gone.allowed.test"), {}},
        // A refused redirect ends the fetch with the refusal, not with the 3xx.
        {"https://img.allowed.test/to-inside", BrowserArtError::privateAddress("10.0.0.5"), {}},
        {"https://img.allowed.test/to-http", BrowserArtError::notHTTPS(), {}},
        {"https://img.allowed.test/to-user", BrowserArtError::badHost("img.allowed.test"), {}},
        {"https://img.allowed.test/hop0", BrowserArtError::tooManyRedirects(), {}},
        {"https://img.allowed.test/no-location", std::nullopt, 302},
        {"https://img.allowed.test/missing", std::nullopt, 404},
        {"https://img.allowed.test/page", BrowserArtError::notImage("text/html"), {}},
        {"https://img.allowed.test/svg", BrowserArtError::notImage("image/svg+xml"), {}},
        {"https://img.allowed.test/untyped", BrowserArtError::notImage(""), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto got = fetch(c.url);
        ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(got)) << "fetched";
        if (c.refusal) {
            // errorOf() gives an empty optional for an exception of another type, so a wrong kind
            // of error fails here too.
            EXPECT_EQ(errorOf<BrowserArtError>(got), c.refusal) << describe(std::get<std::exception_ptr>(got));
        } else {
            auto e = errorOf<HTTPClientError>(got);
            ASSERT_TRUE(e) << describe(std::get<std::exception_ptr>(got));
            EXPECT_EQ(*e, HTTPClientError::status(*c.status));
        }
    }
    // Nothing was sent for a refused first address or a refused hop.
    EXPECT_EQ(server.requestCount("/cover.png"), 0u);
    // The fourth redirect is refused before its target is asked for, so the end of the chain has
    // seen no request yet. This must be checked before the fetch from hop1, which does reach it.
    EXPECT_EQ(server.requestCount("/hop4"), 0u);
    // Three redirects are followed.
    auto got = fetch("https://img.allowed.test/hop1");
    ASSERT_TRUE(std::holds_alternative<platform::Data>(got)) << describe(std::get<std::exception_ptr>(got));
    EXPECT_EQ(text(std::get<platform::Data>(got)), "END");
}

TEST_F(BrowserArtFetchTest, SizeLimits) {
    // The head announces 9000000 bytes, above the limit of 8388608, and the body is held back. A
    // client that waited for the body would not get its answer from it.
    auto declared = image("short");
    declared.declaredLength = 9000000;
    declared.stall = TestResponse::Stall::afterHeaders;
    server.route("/declared", declared);
    // Chunked framing announces no length, so one byte too many can be noticed only by counting
    // what arrives.
    auto over = TestResponse::generated(BrowserArtPolicy::byteLimit + 1, TestResponse::Framing::chunked);
    over.headers.emplace_back("Content-Type", "image/jpeg");
    server.route("/over", over);
    // Exactly the limit is accepted, so the bound is inclusive. The body ends when the connection
    // closes, again with no length given.
    auto exact = TestResponse::generated(BrowserArtPolicy::byteLimit, TestResponse::Framing::untilClose);
    exact.headers.emplace_back("Content-Type", "image/webp");
    server.route("/exact", exact);

    // Refused on the head, before any body byte (the server would stall after it).
    EXPECT_EQ(errorOf<BrowserArtError>(fetch("https://img.allowed.test/declared")), BrowserArtError::tooLarge(8388608));
    EXPECT_EQ(errorOf<BrowserArtError>(fetch("https://img.allowed.test/over")), BrowserArtError::tooLarge(8388608));
    auto got = fetch("https://img.allowed.test/exact");
    ASSERT_TRUE(std::holds_alternative<platform::Data>(got)) << describe(std::get<std::exception_ptr>(got));
    const auto& body = std::get<platform::Data>(got);
    ASSERT_EQ(body.size(), 8388608u);
    // The last index is 8388608 - 1; comparing that byte shows that the end of the body came
    // through and not just the right count.
    EXPECT_EQ(body.back(), TestResponse::patternByte(8388607));
    // Gives the server time to see the held /declared connection go away before teardown. The wait
    // is bounded and asserts nothing itself.
    waitForNoStall();
}

TEST_F(BrowserArtFetchTest, TimesOutOnTheVirtualClock) {
    auto r = image("late");
    r.stall = TestResponse::Stall::beforeHeaders;
    server.route("/slow", r);
    // fetch() cannot be used here: it returns only when the task has ended, and the clock has to
    // be advanced while the request is still pending.
    std::optional<std::variant<platform::Data, std::exception_ptr>> result;
    platform::spawn([&]() -> platform::Task<void> {
        auto task = platform::awaitCallback<platform::Data>(
            [this, u = url("https://img.allowed.test/slow"), p = policy()](platform::CallbackAwaiter<platform::Data>::Deliver d) {
                return net::startBrowserArtFetch(session, u, p, std::move(d));
            });
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            result.emplace(std::current_exception());
        }
    });
    // The request must be parked at the server before the clock moves, so that the jump falls
    // within its waiting time.
    waitForStall();
    // Half a second past the limit, so the deadline has clearly gone by.
    time.advance(BrowserArtPolicy::timeout + 0.5);
    platform::RunLoop::main().runUntil([&] { return result.has_value(); }, 20.0);
    ASSERT_TRUE(result);
    auto e = errorOf<URLError>(*result);
    ASSERT_TRUE(e);
    // A time-out arrives as the network layer's own error and not as a BrowserArtError.
    EXPECT_EQ(e->code(), URLError::Code::timedOut);
    waitForNoStall();
}

TEST(BrowserArtClient, TheSharedClientRefusesBeforeAnyRequestAndResolvesTheSystemWay) {
    platform::VirtualTime time;
    std::optional<std::exception_ptr> error;
    platform::spawn([&]() -> platform::Task<void> {
        try {
            // The plain http scheme is refused at once, so this test needs no server.
            auto u = *platform::URL::parse("http://img.allowed.test/cover.png");
            co_await HTTPClient::shared()->browserArtwork(u);
        } catch (...) {
            error = std::current_exception();
        }
    });
    platform::RunLoop::main().runUntil([&] { return error.has_value(); }, 20.0);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(*error);
    } catch (const BrowserArtError& e) {
        EXPECT_EQ(e, BrowserArtError::notHTTPS());
    } catch (...) {
        ADD_FAILURE() << "another error";
    }
    const auto& config = HTTPClient::browserArtSession()->configuration();
    EXPECT_EQ(config.requestTimeout, 5.0);
    EXPECT_EQ(config.resourceTimeout, 5.0);
    // A prefix test: rfind with start 0 can match only at the beginning. The version behind the
    // slash is left open.
    EXPECT_EQ(config.userAgent.rfind("Vantor/", 0), 0u);
    // Literals resolve to themselves without a name server.
    EXPECT_EQ(HTTPClient::resolveAddresses("127.0.0.1"), std::vector<IPAddress>{*IPAddress::literal("127.0.0.1")});
    EXPECT_EQ(HTTPClient::resolveAddresses("::1"), std::vector<IPAddress>{*IPAddress::literal("::1")});
    // An empty name gives an empty list and not an exception.
    EXPECT_TRUE(HTTPClient::resolveAddresses("").empty());
}

}  // namespace browserartfetchtests_test
