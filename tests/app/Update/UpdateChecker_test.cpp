/*
 * Runs the update checker against a local test server and checks which outcome each kind of answer
 * leads to. The fixture signs manifests with a fresh key and puts the matching public key in the
 * config, so a refusal can be traced to the one thing a case changes. Requests pass through a
 * transport with the test policy, and outcome() turns the callbacks into a value by running the
 * main loop. Two tests do without that helper: one moves the clock past a stall, the other swaps
 * in a transport that only counts.
 */
#include <gtest/gtest.h>

#include "app/Network/NetworkFixture.h"
#include "core/Update/UpdateChecker.h"
#include "platform/security/Crypto.h"

namespace update_checker_test {

using namespace tolvin;
using platform::security::SigningKey;
using testsupport::TestResponse;

class UpdateCheckerTest : public nettest::NetworkTest {
protected:
    // The key is a member with its own initializer, so it exists before this body encodes its
    // public half for the config.
    UpdateCheckerTest() {
        transport = PolicedTransport::make(policy(), "2.0", std::nullopt, routed());
        config = UpdateConfig{url("https://api.allowed.test/updates/manifest.json"),
                              platform::base64Encode(platform::Data(key.publicKey().begin(), key.publicKey().end())),
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 86400, 86400};
    }

    // A release that passes as it stands: newer than the running 2.0, needing 2.31 where the
    // checks run on 2.36, and with its archive on the manifest's own host. The cases change one
    // field at a time.
    UpdateRelease release(std::string version = "2.1") const {
        return {"app.vantor.mac", std::move(version), "1", "2.31",
                url("https://api.allowed.test/updates/Vantor.zip"), std::string(64, '0'), 10, "notes", "today"};
    }
    std::string manifest(const UpdateRelease& r) const {
        auto data = UpdateManifest::sign(r, key);
        return std::string(data.begin(), data.end());
    }

    // Runs one check to its end on the main loop.
    UpdateCheckOutcome outcome(const UpdateConfig& c, SystemVersion system = {2, 36, 0},
                               std::exception_ptr* failedWith = nullptr) {
        // The outcome is posted so that it is set by the same loop that runUntil polls. Both
        // callbacks write to locals by reference, so the wait has to come before the return. If
        // nothing arrives within the 20 seconds the test is marked failed, and the value returned
        // is just a filler.
        std::optional<UpdateCheckOutcome> result;
        std::exception_ptr seen;
        UpdateChecker checker(c, transport);
        checker.outcome("app.vantor.mac", "2.0", system,
                        [&seen](std::exception_ptr e) { seen = e; },
                        [&result](UpdateCheckOutcome o) {
                            platform::RunLoop::main().post([&result, o] { result = o; });
                        });
        platform::RunLoop::main().runUntil([&] { return result.has_value(); }, 20.0);
        EXPECT_TRUE(result) << "the check did not end";
        if (failedWith) *failedWith = seen;
        return result.value_or(UpdateCheckOutcome::upToDate());
    }

    SigningKey key = SigningKey::generate();
    std::shared_ptr<PolicedTransport> transport;
    UpdateConfig config;
};

// Each altered manifest is signed with the right key, so it must be refused for its contents; the
// foreign one has the right contents under the wrong key. Outcomes fall into groups: a bad status,
// a redirect or an oversized body is a server failure, while a manifest that arrives but cannot be
// accepted is untrusted.
TEST_F(UpdateCheckerTest, AnswersAgainstARealServer) {
    using O = UpdateCheckOutcome;
    using F = UpdateCheckFailure;
    auto offHost = release();
    offHost.url = url("https://img.allowed.test/updates/Vantor.zip");
    auto plainHTTP = release();
    plainHTTP.url = url("http://api.allowed.test/updates/Vantor.zip");
    auto otherBundle = release();
    otherBundle.bundleID = "app.other";
    auto needsNewer = release();
    // Against system 2.36, a minimum of 2.99 is too new and the answer is up to date, not a
    // failure; a minimum of 2.36 itself is still met.
    needsNewer.minimumSystem = "2.99";
    auto sameSystem = release();
    sameSystem.minimumSystem = "2.36";
    // Signed correctly, yet refused: a version with slashes and dots could lead outside the
    // intended folder once it becomes part of a path.
    auto escaping = release("9/../../x");
    const SigningKey stranger = SigningKey::generate();
    auto foreign = UpdateManifest::sign(release(), stranger);

    // The 500 case carries a valid manifest, so the status must decide before the body is looked
    // at. The size case is one byte over 1024 * 1024 = 1,048,576.
    struct Case {
        const char* name;
        TestResponse response;
        O want;
    } cases[] = {
        {"newer", TestResponse::text(manifest(release())), O::available(release())},
        {"equal", TestResponse::text(manifest(release("2.0"))), O::upToDate()},
        {"older", TestResponse::text(manifest(release("1.9.9"))), O::upToDate()},
        {"needs a newer C library", TestResponse::text(manifest(needsNewer)), O::upToDate()},
        {"the same C library", TestResponse::text(manifest(sameSystem)), O::available(sameSystem)},
        {"404", TestResponse::text("missing", 404), O::failed(F::server)},
        {"500", TestResponse::text(manifest(release()), 500), O::failed(F::server)},
        {"204", TestResponse::text("", 204), O::failed(F::server)},
        {"unfollowed redirect", TestResponse::redirect(302, "https://refused.test/m.json"), O::failed(F::server)},
        {"1,048,577 bytes", TestResponse::generated(1048577), O::failed(F::server)},
        {"archive on another host", TestResponse::text(manifest(offHost)), O::failed(F::untrusted)},
        {"archive over http", TestResponse::text(manifest(plainHTTP)), O::failed(F::untrusted)},
        {"another bundle id", TestResponse::text(manifest(otherBundle)), O::failed(F::untrusted)},
        {"a version that reaches paths", TestResponse::text(manifest(escaping)), O::failed(F::untrusted)},
        {"another key", TestResponse::text(std::string(foreign.begin(), foreign.end())), O::failed(F::untrusted)},
        {"not a manifest", TestResponse::text("<html></html>"), O::failed(F::untrusted)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/updates/manifest.json", c.response);
        std::exception_ptr failed;
        EXPECT_EQ(outcome(config, {2, 36, 0}, &failed), c.want);
        // The error callback must fire for the failed outcomes and stay silent for the others; an
        // older release is an answer, not an error.
        EXPECT_EQ(failed != nullptr, c.want.kind == O::Kind::failed) << describe(failed);
    }
    // One request for each case: a failure is not retried and no case is answered without asking.
    EXPECT_EQ(server.requestCount("/updates/manifest.json"), std::size(cases));
}

// One address has a host the policy refuses, the other an allowed host over plain http. Both end
// as offline, not as a server failure, and the server must not see a single request.
TEST_F(UpdateCheckerTest, RefusedAddressesAreOffline) {
    for (const char* address : {"https://refused.test/updates/manifest.json", "http://api.allowed.test/updates/manifest.json"}) {
        SCOPED_TRACE(address);
        auto c = config;
        c.manifestURL = url(address);
        EXPECT_EQ(outcome(c), UpdateCheckOutcome::failed(UpdateCheckFailure::offline));
    }
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(UpdateCheckerTest, AStallEndsOfflineOnTheLoopClock) {
    TestResponse stalled = TestResponse::text(manifest(release()));
    stalled.stall = TestResponse::Stall::beforeHeaders;
    server.route("/updates/manifest.json", stalled);
    std::optional<UpdateCheckOutcome> result;
    // The checker is a temporary, gone at the end of this statement, so a check under way must not
    // depend on the object that started it.
    UpdateChecker(config, transport).outcome("app.vantor.mac", "2.0", {2, 36, 0}, {}, [&result](UpdateCheckOutcome o) {
        platform::RunLoop::main().post([&result, o] { result = o; });
    });
    // The request has to be hanging in the server before the clock moves; advancing earlier could
    // pass the time limit before there was anything to time out.
    waitForStall();
    time.advance(10.5);
    platform::RunLoop::main().runUntil([&] { return result.has_value(); }, 20.0);
    EXPECT_EQ(result, UpdateCheckOutcome::failed(UpdateCheckFailure::offline));
}

// A transport that counts its calls and never answers.
struct CountingTransport final : HTTPTransport {
    int calls = 0;
    // The completion is dropped and the returned cancel does nothing, so a check that got this far
    // would never end.
    Cancel send(HTTPCall, DownloadKind, SendCompletion) override {
        ++calls;
        return [] {};
    }
    Cancel download(platform::URL, DownloadKind, std::int64_t, std::filesystem::path, DownloadCompletion) override {
        ++calls;
        return [] {};
    }
};

// Tries the placeholder in the public key first, then in the team id; either one is enough to stop
// the check. The result is read without running the loop, so it must be delivered before outcome()
// returns, and the error callback stays silent, unlike for the other failures.
TEST_F(UpdateCheckerTest, APlaceholderNeverReachesTheTransport) {
    auto counting = std::make_shared<CountingTransport>();
    for (int which = 0; which < 2; ++which) {
        auto c = config;
        (which ? c.teamID : c.publicKey) = "TODO";
        std::optional<UpdateCheckOutcome> result;
        bool failedCalled = false;
        UpdateChecker(c, counting).outcome("app.vantor.mac", "2.0", {2, 36, 0},
                                           [&](std::exception_ptr) { failedCalled = true; },
                                           [&](UpdateCheckOutcome o) { result = o; });
        EXPECT_EQ(result, UpdateCheckOutcome::failed(UpdateCheckFailure::notSetUp));
        EXPECT_FALSE(failedCalled);
    }
    EXPECT_EQ(counting->calls, 0);
}

}  // namespace update_checker_test
