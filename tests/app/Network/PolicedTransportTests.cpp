/*
 * Runs a policed transport against routes scripted on a test server and checks what a caller gets
 * back: replies, typed errors and the files left on disk. Tests register a route, start a send or
 * download through the fixture's helpers, and receive either the result or the exception as one
 * variant, from which errorOf picks the expected error type. A status such as 404 is an ordinary
 * reply for send but an error for download. The last two tests spawn the coroutine themselves,
 * because they must act while the transfer is still hanging: one cancels it, the other moves the
 * clock.
 */
#include <filesystem>
#include <fstream>

#include "NetworkFixture.h"
#include "platform/net/URLError.h"
#include "support/TempDir.h"

namespace policedtransporttests_test {

using namespace tolvin;
using namespace nettest;
using platform::URLError;

namespace {

// googletest constructs a new fixture for each test, so the transport and the temporary folder
// never carry over from one test to the next.
class PolicedTransportTest : public NetworkTest {
protected:
    // Base classes are constructed before members, so policy() and routed() can already be called
    // here. Shared ownership lets the coroutine tests keep their own reference.
    std::shared_ptr<PolicedTransport> transport = PolicedTransport::make(policy(), "1.2.3", std::nullopt, routed());
    testsupport::TempDir dir;

    HTTPCall get(const std::string& address) { return HTTPCall{url(address), "GET", std::nullopt, {}}; }
    // Runs the task to its end and hands back a thrown exception as a value, so a test can compare
    // a failure without a try block.
    std::variant<HTTPReply, std::exception_ptr> send(HTTPCall call, DownloadKind kind) {
        return run(transport->send(std::move(call), kind));
    }
    // A successful download has no value to return, hence std::monostate; what it produced is read
    // from the file.
    std::variant<std::monostate, std::exception_ptr> download(const std::string& address, DownloadKind kind,
                                                              std::int64_t limit, const std::filesystem::path& file) {
        return run(transport->download(url(address), kind, limit, file));
    }
};

TEST_F(PolicedTransportTest, SessionIsMadeFromThePolicy) {
    const auto& config = transport->session()->configuration();
    // The version passed to make becomes the part after the slash.
    EXPECT_EQ(config.userAgent, "Vantor/1.2.3");
    EXPECT_EQ(config.requestTimeout, 10.0);
    EXPECT_EQ(config.resourceTimeout, 30.0);
    // The third argument replaces the resource timeout: std::nullopt gave 30 above, 600.0 is taken
    // as it is.
    auto longer = PolicedTransport::make(policy(), "1", 600.0, routed());
    EXPECT_EQ(longer->session()->configuration().resourceTimeout, 600.0);
}

TEST_F(PolicedTransportTest, SendReturnsAnyStatusWithItsBody) {
    server.route("/ok", TestResponse::text("fine"));
    server.route("/missing", TestResponse::text("no such thing", 404));
    auto ok = send(get("https://api.allowed.test/ok"), DownloadKind::json);
    // The streamed text is evaluated only when the assertion fails. That matters, since std::get
    // for the exception would itself throw on a variant that holds a reply.
    ASSERT_TRUE(std::holds_alternative<HTTPReply>(ok)) << describe(std::get<std::exception_ptr>(ok));
    EXPECT_EQ(std::get<HTTPReply>(ok), (HTTPReply{200, platform::Data{'f', 'i', 'n', 'e'}}));
    // A 404 must arrive as a reply with its body intact, leaving the caller to judge the status.
    auto missing = send(get("https://api.allowed.test/missing"), DownloadKind::json);
    ASSERT_TRUE(std::holds_alternative<HTTPReply>(missing));
    EXPECT_EQ(std::get<HTTPReply>(missing).status, 404);
    EXPECT_EQ(text(std::get<HTTPReply>(missing).body), "no such thing");
    // Checks the header the server received, where the first test checks only the session's
    // configuration.
    EXPECT_EQ(server.requests().at(0).header("User-Agent"), "Vantor/1.2.3");
}

TEST_F(PolicedTransportTest, PostJSONGoesOutAsWritten) {
    server.route("/publish", TestResponse::text("{\"ok\":true}", 201));
    std::string json = R"({"track":"Song"})";
    auto r = send(HTTPCall::postJSON(url("https://api.allowed.test/publish"), platform::Data(json.begin(), json.end())),
                  DownloadKind::json);
    ASSERT_TRUE(std::holds_alternative<HTTPReply>(r)) << describe(std::get<std::exception_ptr>(r));
    EXPECT_EQ(std::get<HTTPReply>(r).status, 201);
    auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    // The body is compared byte for byte, so reformatting the JSON on its way out would fail here.
    EXPECT_EQ(req.body, json);
    // The test sets neither header itself; both come with a call built by postJSON.
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.header("Accept"), "application/json");
}

TEST_F(PolicedTransportTest, SendBodyLimitHoldsWhateverTheFraming) {
    const auto limit = byteLimit(DownloadKind::lyrics);
    // Sizes sit on both sides of the boundary: exactly the limit passes, one byte more fails. With
    // chunked or until-close framing no length is announced, so the excess can be noticed only by
    // counting what arrives. The last case is 67108864 bytes, 128 times the lyrics limit of
    // 524288.
    struct Case {
        const char* name;
        std::int64_t length;
        TestResponse::Framing framing;
        bool ok;
    } cases[] = {
        {"declared, at the limit", limit, TestResponse::Framing::contentLength, true},
        {"declared, one over", limit + 1, TestResponse::Framing::contentLength, false},
        {"chunked, at the limit", limit, TestResponse::Framing::chunked, true},
        {"chunked, one over", limit + 1, TestResponse::Framing::chunked, false},
        {"until close, one over", limit + 1, TestResponse::Framing::untilClose, false},
        {"chunked, far over", 64 << 20, TestResponse::Framing::chunked, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is registered again for each case, so the newest route has to be the one
        // that answers.
        server.route("/body", TestResponse::generated(static_cast<std::uint64_t>(c.length), c.framing));
        auto r = send(get("https://api.allowed.test/body"), DownloadKind::lyrics);
        if (c.ok) {
            ASSERT_TRUE(std::holds_alternative<HTTPReply>(r)) << describe(std::get<std::exception_ptr>(r));
            // Comparing with the generated pattern also catches lost or reordered bytes, which a
            // size check would miss.
            EXPECT_EQ(text(std::get<HTTPReply>(r).body), pattern(static_cast<std::size_t>(c.length)));
        } else {
            // The error carries the limit that was exceeded, not the size of the body.
            EXPECT_EQ(errorOf<HostPolicyError>(r), HostPolicyError::tooLarge(limit));
        }
    }
}

TEST_F(PolicedTransportTest, DeclaredLengthOverTheLimitFailsBeforeTheBody) {
    // The body never comes: only the declared length can end this request in time.
    TestResponse r = TestResponse::generated(600000);
    r.stall = TestResponse::Stall::afterHeaders;
    server.route("/big", r);
    // The limit is written out here instead of being taken from byteLimit, so a change to the
    // lyrics limit shows up as a failure. The declared 600000 bytes are 75712 over it.
    EXPECT_EQ(errorOf<HostPolicyError>(send(get("https://api.allowed.test/big"), DownloadKind::lyrics)),
              HostPolicyError::tooLarge(524288));
}

TEST_F(PolicedTransportTest, LyingContentLength) {
    TestResponse shorter = TestResponse::text(std::string(5000, 'z'));
    shorter.declaredLength = 100;  // more bytes follow than declared: they are never read
    server.route("/more", shorter);
    auto r = send(get("https://api.allowed.test/more"), DownloadKind::lyrics);
    ASSERT_TRUE(std::holds_alternative<HTTPReply>(r)) << describe(std::get<std::exception_ptr>(r));
    // The declared length wins: 100 of the 5000 bytes form the body, and the request still counts
    // as a success.
    EXPECT_EQ(std::get<HTTPReply>(r).body.size(), 100u);

    TestResponse longer = TestResponse::text("short");
    longer.declaredLength = 4000;  // the connection ends early
    server.route("/less", longer);
    // Only 5 of the 4000 promised bytes come, so a cut-off body must surface as an error and not
    // as a short reply.
    auto e = errorOf<URLError>(send(get("https://api.allowed.test/less"), DownloadKind::lyrics));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), URLError::Code::networkConnectionLost);
}

TEST_F(PolicedTransportTest, FirstAddressIsCheckedBeforeAnythingIsSent) {
    // A wrong scheme is reported with the whole address, a refused host with the host name alone.
    EXPECT_EQ(errorOf<HostPolicyError>(send(get("http://api.allowed.test/x"), DownloadKind::json)),
              HostPolicyError::notHTTPS("http://api.allowed.test/x"));
    EXPECT_EQ(errorOf<HostPolicyError>(send(get("https://refused.test/x"), DownloadKind::json)),
              HostPolicyError::hostNotAllowed("refused.test"));
    // The allowed name is merely the beginning of this host, so a prefix comparison would wrongly
    // accept it.
    EXPECT_EQ(errorOf<HostPolicyError>(send(get("https://api.allowed.test.refused.test/x"), DownloadKind::json)),
              HostPolicyError::hostNotAllowed("api.allowed.test.refused.test"));
    // What stands before the @ is user information; the host to be checked is the part after it.
    EXPECT_EQ(errorOf<HostPolicyError>(send(get("https://api.allowed.test@refused.test/x"), DownloadKind::json)),
              HostPolicyError::hostNotAllowed("refused.test"));
    auto file = dir / "never";
    EXPECT_EQ(errorOf<HostPolicyError>(download("https://refused.test/a.zip", DownloadKind::archive, 1000, file)),
              HostPolicyError::hostNotAllowed("refused.test"));
    EXPECT_FALSE(std::filesystem::exists(file));
    // Holds for the sends and the download alike: the refusal comes before any request reaches the
    // server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PolicedTransportTest, RedirectsAreFollowedOnlyToAllowedHTTPSAddresses) {
    server.route("/there", TestResponse::text("arrived"));
    server.route("/to-allowed", TestResponse::redirect(302, "https://img.allowed.test/there"));
    // A relative location is resolved against the address that sent it, here api.allowed.test, and
    // so stays on an allowed host.
    server.route("/relative", TestResponse::redirect(301, "/there"));
    server.route("/to-refused", TestResponse::redirect(302, "https://refused.test/there"));
    server.route("/to-http", TestResponse::redirect(301, "http://img.allowed.test/there"));
    // The space makes the host invalid, so there is no usable next address to follow.
    server.route("/to-junk", TestResponse::redirect(302, "https://bad host/"));
    server.route("/loop", TestResponse::redirect(302, "/loop"));

    for (auto path : {"/to-allowed", "/relative"}) {
        auto r = send(get(std::string("https://api.allowed.test") + path), DownloadKind::json);
        ASSERT_TRUE(std::holds_alternative<HTTPReply>(r)) << path << ": " << describe(std::get<std::exception_ptr>(r));
        EXPECT_EQ(std::get<HTTPReply>(r), (HTTPReply{200, {'a', 'r', 'r', 'i', 'v', 'e', 'd'}})) << path;
    }
    // A redirect that may not be followed ends the chain, and the redirect response itself becomes
    // the result: send returns its status and body, download reports the status as an error. The
    // first entry spells out std::pair because the list's element type is deduced from it.
    for (auto [path, status] : {std::pair{"/to-refused", 302}, {"/to-http", 301}, {"/to-junk", 302}}) {
        auto r = send(get(std::string("https://api.allowed.test") + path), DownloadKind::json);
        ASSERT_TRUE(std::holds_alternative<HTTPReply>(r)) << path;
        EXPECT_EQ(std::get<HTTPReply>(r).status, status) << path;
        EXPECT_EQ(text(std::get<HTTPReply>(r).body), "moved") << path;
        EXPECT_EQ(errorOf<HTTPTransportError>(
                      download(std::string("https://api.allowed.test") + path, DownloadKind::image, 1 << 20, dir / "f")),
                  HTTPTransportError::status(status))
            << path;
    }
    // Looks at the requests that really arrived, since a reply with the right status alone would
    // not show that the refused host was left alone.
    for (const auto& req : server.requests()) EXPECT_NE(req.header("Host"), "refused.test");

    auto loop = errorOf<URLError>(send(get("https://api.allowed.test/loop"), DownloadKind::json));
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->code(), URLError::Code::httpTooManyRedirects);
    // The route points to itself, so 17 requests are the first one plus 16 followed redirects
    // before the transport gives up.
    EXPECT_EQ(server.requestCount("/loop"), 17u);
}

TEST_F(PolicedTransportTest, RedirectMethodRules) {
    server.route("/end", TestResponse::text("end"));
    for (int status : {301, 302, 303, 307, 308}) {
        server.route("/r" + std::to_string(status), TestResponse::redirect(status, "/end"));
    }
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        std::string body = "{}";
        // The server's request list keeps growing through the loop, so each pass counts from where
        // it started.
        auto before = server.requests().size();
        auto r = send(HTTPCall::postJSON(url("https://api.allowed.test/r" + std::to_string(status)),
                                         platform::Data(body.begin(), body.end())),
                      DownloadKind::json);
        ASSERT_TRUE(std::holds_alternative<HTTPReply>(r));
        auto reqs = server.requests();
        // One request for the original POST and one for the followed address; the assertion also
        // guards the use of back() below.
        ASSERT_EQ(reqs.size(), before + 2);
        const auto& followed = reqs.back();
        // 307 and 308 repeat the POST with its body, while 301, 302 and 303 go on as a GET with an
        // empty body. The Accept header survives in both cases.
        bool keeps = status == 307 || status == 308;
        EXPECT_EQ(followed.method, keeps ? "POST" : "GET");
        EXPECT_EQ(followed.body, keeps ? body : "");
        EXPECT_EQ(followed.header("Accept"), "application/json");
    }
}

TEST_F(PolicedTransportTest, DownloadWritesTheBodyInPiecesUpToTheCap) {
    // 524288 bytes, passed below as the cap too, so a body that exactly fills the cap must succeed
    // with either framing.
    const std::size_t size = 262144 * 2;
    server.route("/exact", TestResponse::generated(size));
    server.route("/exact-chunked", TestResponse::generated(size, TestResponse::Framing::chunked));
    for (auto path : {"/exact", "/exact-chunked"}) {
        // Both passes use the same path, so the second download also has to replace an existing
        // file.
        auto file = dir / "archive.zip";
        auto r = download(std::string("https://api.allowed.test") + path, DownloadKind::archive,
                          static_cast<std::int64_t>(size), file);
        ASSERT_FALSE(std::holds_alternative<std::exception_ptr>(r)) << describe(std::get<std::exception_ptr>(r));
        EXPECT_EQ(testsupport::TempDir::read(file), pattern(size)) << path;
        // The mask keeps just the read, write and execute bits. The equality then demands owner
        // read and write and nothing for group or others.
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

TEST_F(PolicedTransportTest, DownloadOverTheCap) {
    // The steps below share this path and their order matters: the first needs it absent, the
    // later ones find a file left by the step before.
    auto file = dir / "archive.zip";
    // Declared: refused before any file exists.
    server.route("/declared", TestResponse::generated(1001));
    EXPECT_EQ(errorOf<HostPolicyError>(download("https://api.allowed.test/declared", DownloadKind::archive, 1000, file)),
              HostPolicyError::tooLarge(1000));
    EXPECT_FALSE(std::filesystem::exists(file));

    // Undeclared: the file exists and nothing reached it.
    server.route("/undeclared", TestResponse::generated(1001, TestResponse::Framing::chunked));
    EXPECT_EQ(
        errorOf<HostPolicyError>(download("https://api.allowed.test/undeclared", DownloadKind::archive, 1000, file)),
        HostPolicyError::tooLarge(1000));
    // Asserted first because file_size throws for a missing file.
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);

    // A large undeclared body: at most the cap on disk, whole pieces only.
    const std::int64_t cap = 262144 * 3 + 5;
    // The cap comes to 786437 bytes, five more than three times 262144, so it does not fall on a
    // multiple of that size.
    server.route("/endless", TestResponse::generated(64 << 20, TestResponse::Framing::chunked));
    EXPECT_EQ(errorOf<HostPolicyError>(download("https://api.allowed.test/endless", DownloadKind::archive, cap, file)),
              HostPolicyError::tooLarge(cap));
    EXPECT_LE(static_cast<std::int64_t>(std::filesystem::file_size(file)), cap);

    // The kind's own limit applies when it is the smaller one.
    server.route("/image", TestResponse::generated(static_cast<std::uint64_t>(byteLimit(DownloadKind::image)) + 1));
    // The caller allows 1099511627776 bytes, yet the error names the image limit, the smaller of
    // the two. The LL suffix is needed because a shift by 40 does not fit an int.
    EXPECT_EQ(
        errorOf<HostPolicyError>(download("https://api.allowed.test/image", DownloadKind::image, 1LL << 40, file)),
        HostPolicyError::tooLarge(byteLimit(DownloadKind::image)));
}

TEST_F(PolicedTransportTest, DownloadFailsOnStatusWithoutTouchingTheFile) {
    // The file starts with known content, so truncating it before the status is checked would be
    // noticed.
    auto file = dir.write("keep.bin", "previous");
    server.route("/gone", TestResponse::text("gone", 410));
    EXPECT_EQ(errorOf<HTTPTransportError>(download("https://api.allowed.test/gone", DownloadKind::image, 100, file)),
              HTTPTransportError::status(410));
    EXPECT_EQ(testsupport::TempDir::read(file), "previous");
}

TEST_F(PolicedTransportTest, DownloadReplacesALinkInsteadOfWritingThroughIt) {
    auto victim = dir.write("victim.txt", "precious");
    auto target = dir / "download.bin";
    // The download path is now a link to the victim file; opening it plainly for writing would
    // overwrite the victim.
    std::filesystem::create_symlink(victim, target);
    server.route("/file", TestResponse::text("payload"));
    auto r = download("https://api.allowed.test/file", DownloadKind::image, 100, target);
    ASSERT_FALSE(std::holds_alternative<std::exception_ptr>(r)) << describe(std::get<std::exception_ptr>(r));
    EXPECT_EQ(testsupport::TempDir::read(victim), "precious");
    // The path must have become a file of its own: the link is gone, the payload is there and the
    // link's former target is unchanged.
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(testsupport::TempDir::read(target), "payload");

    // A folder in the way is an error, not a crash.
    std::filesystem::create_directory(dir / "folder");
    auto e = errorOf<URLError>(download("https://api.allowed.test/file", DownloadKind::image, 100, dir / "folder"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), URLError::Code::cannotCreateFile);
}

TEST_F(PolicedTransportTest, CancellingTheTaskAbortsTheTransfer) {
    // Covers a cancel at three points of a transfer: before any header, between headers and body,
    // and partway through the body.
    for (auto [stall, size] : std::vector<std::pair<TestResponse::Stall, std::size_t>>{
             {TestResponse::Stall::beforeHeaders, 100000},
             {TestResponse::Stall::afterHeaders, 1000},
             {TestResponse::Stall::midBody, 100000}}) {
        TestResponse r = TestResponse::generated(size);
        r.stall = stall;
        server.route("/stall", r);
        std::optional<std::string> outcome;
        // The coroutine holds its own share of the transport but refers to outcome by reference,
        // so this pass must not end before outcome is set.
        auto handle = platform::spawn([&, t = transport]() -> platform::Task<void> {
            // Named, not a temporary inside the co_await: g++ 12 mishandles the latter.
            HTTPCall call{url("https://api.allowed.test/stall"), "GET", std::nullopt, {}};
            try {
                co_await t->send(std::move(call), DownloadKind::json);
                // Reached only if send returns normally, which would mean the cancel had no
                // effect.
                outcome = "finished";
            } catch (const platform::CancellationError&) {
                outcome = "cancelled";
            } catch (const std::exception& e) {
                outcome = e.what();
            }
        });
        // Cancelling has to wait until the server is holding the request; otherwise the task might
        // be cancelled before its transfer had begun.
        waitForStall();
        handle.cancel();
        // The bound turns a hang into a failed check: outcome is then still empty and does not
        // equal the expected text.
        platform::RunLoop::main().runUntil([&] { return outcome.has_value(); }, 20.0);
        EXPECT_EQ(outcome, "cancelled");
        // The transfer itself ended: the server sees the client hang up.
        waitForNoStall();
        // Besides proving the hang-up, this shows that no stalled connection is left over for the
        // next pass.
        EXPECT_EQ(server.stalledConnections(), 0);
    }
}

TEST_F(PolicedTransportTest, StalledResponseTimesOutOnTheLoopClock) {
    // Stalled before the headers, so no byte reaches the client after the clock moves (a
    // late header would count as activity and restart the wait).
    TestResponse r = TestResponse::generated(1000);
    r.stall = TestResponse::Stall::beforeHeaders;
    server.route("/stall", r);
    // The outer optional tells "not finished yet" apart from the two ways of finishing, a reply or
    // an exception.
    std::optional<std::variant<HTTPReply, std::exception_ptr>> result;
    platform::spawn([&, t = transport]() -> platform::Task<void> {
        HTTPCall call{url("https://api.allowed.test/stall"), "GET", std::nullopt, {}};
        try {
            result.emplace(co_await t->send(std::move(call), DownloadKind::json));
        } catch (...) {
            // Keeping the exception pointer preserves the concrete type, which errorOf needs
            // further down.
            result.emplace(std::current_exception());
        }
    });
    waitForStall();
    // Just past the request timeout of 10.0 and well short of the resource timeout of 30.0, so it
    // is the request timeout that fires. The clock moves only after the stall, when the request is
    // already under way.
    time.advance(10.5);
    platform::RunLoop::main().runUntil([&] { return result.has_value(); }, 20.0);
    // Guards the dereference below in case the loop gave up before the task finished.
    ASSERT_TRUE(result);
    auto e = errorOf<URLError>(*result);
    ASSERT_TRUE(e) << describe(std::get<std::exception_ptr>(*result));
    EXPECT_EQ(e->code(), URLError::Code::timedOut);
}

}  // namespace

}  // namespace policedtransporttests_test
