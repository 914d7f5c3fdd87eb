/*
 * Exercises the rule that decides which addresses may be fetched: HTTPS comes first, then a fixed
 * set of hosts, then a byte limit for each kind of download. Most tests share one constant policy;
 * an address string is parsed, handed to the policy, and a thrown error is turned into an optional
 * so that table rows can be compared as plain values. Later tests build the product's policy from
 * the host of the update manifest, so they also cover how that address is read from settings and
 * what replaces it when it is unusable. The end compares the small value types of the HTTP layer.
 */
#include <gtest/gtest.h>

#include "core/Network/HTTPTransport.h"
#include "core/Network/HostPolicy.h"
#include "core/Update/ProductHostPolicy.h"
#include "core/Update/UpdateConfig.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempDir.h"

namespace hostpolicytests_test {

using namespace tolvin;
using platform::URL;

namespace {

// Pass only strings that parse. EXPECT_TRUE records a failure but does not leave the function, and
// the dereference after it needs a value.
URL url(const std::string& s) {
    auto u = URL::parse(s);
    EXPECT_TRUE(u) << s;
    return *u;
}

// An empty result means the policy accepted the address. Only HostPolicyError is caught, so an
// exception of another type leaves this helper and fails the calling test instead of looking like
// a refusal.
std::optional<HostPolicyError> failure(const HostPolicy& p, const std::string& address) {
    try {
        p.check(url(address));
        return std::nullopt;
    } catch (const HostPolicyError& e) {
        return e;
    }
}

// The capitals in the second host are there to be folded: the check table reaches it through an
// address in small letters.
const HostPolicy kPolicy({"lrclib.net", "IS1-SSL.mzstatic.com", "api.met.no"}, 10.0);

TEST(HostPolicyTest, InitLowersHostNames) {
    EXPECT_EQ(kPolicy.allowedHosts, (std::set<std::string>{"lrclib.net", "is1-ssl.mzstatic.com", "api.met.no"}));
    EXPECT_EQ(kPolicy.timeout, 10.0);
}

TEST(HostPolicyTest, CheckTable) {
    struct Case {
        const char* address;
        std::optional<HostPolicyError> expected;
    } cases[] = {
        {"https://lrclib.net/api/get?track_name=x", std::nullopt},
        {"HTTPS://LRCLIB.NET/api", std::nullopt},                 // scheme and host in capitals
        {"https://lrclib.net:8443/api", std::nullopt},            // a port does not matter
        {"https://is1-ssl.mzstatic.com/image/a.jpg", std::nullopt},
        {"http://lrclib.net/api", HostPolicyError::notHTTPS("http://lrclib.net/api")},
        {"ftp://lrclib.net/x", HostPolicyError::notHTTPS("ftp://lrclib.net/x")},
        {"/relative/only", HostPolicyError::notHTTPS("/relative/only")},  // no scheme at all
        {"http://evil.test/", HostPolicyError::notHTTPS("http://evil.test/")},  // scheme is tested first
        {"https://www.lrclib.net/api", HostPolicyError::hostNotAllowed("www.lrclib.net")},
        {"https://is6-ssl.mzstatic.com/a.jpg", HostPolicyError::hostNotAllowed("is6-ssl.mzstatic.com")},
        {"https://lrclib.net.evil.test/", HostPolicyError::hostNotAllowed("lrclib.net.evil.test")},
        {"https://evil.test/lrclib.net", HostPolicyError::hostNotAllowed("evil.test")},
        {"https:/only/a/path", HostPolicyError::hostNotAllowed("https:/only/a/path")},
        {"https:///path", HostPolicyError::hostNotAllowed("https:///path")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto got = failure(kPolicy, c.address);
        EXPECT_EQ(got.has_value(), c.expected.has_value());
        // Reads the two optionals only when both hold a value; a row where just one does has
        // already been reported by the line above.
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << got->what();
        }
        // The yes-or-no form has to agree with the throwing form on every row, so a new rule must
        // reach both.
        EXPECT_EQ(kPolicy.allows(url(c.address)), !c.expected.has_value());
    }
}

TEST(HostPolicyTest, CheckOnPartsFromAnotherParser) {
    // This overload takes scheme, host and address as separate strings. It must fold capitals
    // itself, and the third string is the one that ends up in the error text.
    EXPECT_NO_THROW(kPolicy.check("HTTPS", "LrcLib.net", "https://LrcLib.net/"));
    EXPECT_EQ(failure(kPolicy, "https://lrclib.net/"), std::nullopt);
    try {
        // An empty host is treated as no host at all, so the error carries the address and not an
        // empty name.
        kPolicy.check("https", "", "https:///x");
        // Reached only when check did not throw; FAIL also returns from the test at this point.
        FAIL();
    } catch (const HostPolicyError& e) {
        EXPECT_EQ(e, HostPolicyError::hostNotAllowed("https:///x"));
    }
    try {
        kPolicy.check("", "lrclib.net", "lrclib.net/x");
        FAIL();
    } catch (const HostPolicyError& e) {
        EXPECT_EQ(e, HostPolicyError::notHTTPS("lrclib.net/x"));
    }
}

TEST(HostPolicyTest, ByteLimits) {
    struct Case {
        DownloadKind kind;
        const char* raw;
        // In bytes and inclusive: 512 * 1024 = 524288 for lyrics, 8 * 1048576 = 8388608 for
        // images, 1048576 for JSON and 300 * 1048576 = 314572800 for archives.
        std::int64_t limit;
    } cases[] = {
        {DownloadKind::lyrics, "lyrics", 524288},
        {DownloadKind::image, "image", 8388608},
        {DownloadKind::json, "json", 1048576},
        {DownloadKind::archive, "archive", 314572800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.kind), c.raw);
        EXPECT_EQ(downloadKindFromRawValue(c.raw), c.kind);
        EXPECT_EQ(byteLimit(c.kind), c.limit);
        EXPECT_NO_THROW(kPolicy.checkReceived(c.limit, c.kind));
        EXPECT_NO_THROW(kPolicy.checkReceived(0, c.kind));
        // A declared length of -1 passes for each kind, which leaves the count of received bytes
        // to hold the limit for such a reply.
        EXPECT_NO_THROW(kPolicy.checkDeclaredLength(-1, c.kind));
        EXPECT_NO_THROW(kPolicy.checkDeclaredLength(c.limit, c.kind));
        // One byte too many, 524289 for lyrics, and the largest 64-bit value, which would expose
        // arithmetic that overflows before the comparison.
        for (auto over : {c.limit + 1, std::numeric_limits<std::int64_t>::max()}) {
            try {
                kPolicy.checkReceived(over, c.kind);
                ADD_FAILURE() << "no throw for " << over;
            } catch (const HostPolicyError& e) {
                // The error carries the limit and not the size that broke it, so both oversized
                // values give equal errors.
                EXPECT_EQ(e, HostPolicyError::tooLarge(c.limit));
            }
            EXPECT_THROW(kPolicy.checkDeclaredLength(over, c.kind), HostPolicyError);
        }
    }
    // Raw names match exactly, capitals included, and an unknown name gives an empty result, not a
    // default kind.
    EXPECT_EQ(downloadKindFromRawValue("Lyrics"), std::nullopt);
    EXPECT_EQ(downloadKindFromRawValue(""), std::nullopt);
}

TEST(HostPolicyTest, UserAgent) {
    EXPECT_EQ(HostPolicy::userAgent("0"), "Vantor/0");
    EXPECT_EQ(HostPolicy::userAgent("2.4.1"), "Vantor/2.4.1");
}

TEST(HostPolicyTest, ProductPolicyHasTheServicesAndTheUpdateHost) {
    auto p = HostPolicy::product(url("https://Releases.Example.test/v/manifest.json").host());
    EXPECT_EQ(p.timeout, 10.0);
    // Nine services plus the manifest host. The host goes in with capitals and has to come out in
    // small letters, or the lookup below would miss it.
    EXPECT_EQ(p.allowedHosts.size(), 10u);
    for (auto host : {"lrclib.net", "music.163.com", "api.met.no", "i.scdn.co", "is1-ssl.mzstatic.com",
                      "is2-ssl.mzstatic.com", "is3-ssl.mzstatic.com", "is4-ssl.mzstatic.com", "is5-ssl.mzstatic.com",
                      "releases.example.test"})
        EXPECT_TRUE(p.allowedHosts.count(host)) << host;

    auto shipped = HostPolicy::product(UpdateConfig::shippedManifestURL().host());
    EXPECT_TRUE(shipped.allowedHosts.count(*UpdateConfig::shippedManifestURL().host()));

    // No manifest host: the services alone.
    EXPECT_EQ(HostPolicy::product(std::nullopt).allowedHosts.size(), 9u);
    // An empty host must add nothing. Were it inserted as it is, the set would hold ten names, one
    // of them empty.
    EXPECT_EQ(HostPolicy::product(std::string()).allowedHosts.size(), 9u);
}

TEST(HostPolicyTest, ProductHostPolicyIsThePolicyOfTheStandardConfiguration) {
    testsupport::TempXDG xdg;  // the standard defaults are read from here, once
    const auto& p = productHostPolicy();
    // Equal addresses show that repeated calls hand out one shared object, which is why the
    // temporary directory has to exist before the first call.
    EXPECT_EQ(&p, &productHostPolicy());
    EXPECT_EQ(p, HostPolicy::product(UpdateConfig::standard().manifestURL.host()));
    // Nothing is stored in the fresh directory, so the standard configuration falls back to the
    // shipped address.
    EXPECT_EQ(UpdateConfig::standard().manifestURL, UpdateConfig::shippedManifestURL());
    EXPECT_TRUE(p.allows(url("https://lrclib.net/api/get")));
    EXPECT_TRUE(p.allows(url("https://is5-ssl.mzstatic.com/image/thumb/a.jpg")));
    EXPECT_TRUE(p.allows(UpdateConfig::shippedManifestURL()));
    EXPECT_FALSE(p.allows(url("https://is6-ssl.mzstatic.com/image/thumb/a.jpg")));
    EXPECT_FALSE(p.allows(url("http://api.met.no/weatherapi/locationforecast/2.0/compact")));
}

TEST(UpdateConfigTest, ManifestAddressSettingFallsBackWhenUnusable) {
    auto defaults = platform::UserDefaults::ephemeral();
    // With no value stored, load gives the shipped address; the same result stands for a refused
    // value further down.
    EXPECT_EQ(UpdateConfig::load(*defaults).manifestURL, UpdateConfig::shippedManifestURL());
    EXPECT_EQ(UpdateConfig::shippedManifestURL().scheme(), "https");

    defaults->set(UpdateConfig::manifestURLKey, std::string("https://mirror.example.test/m.json"));
    EXPECT_EQ(UpdateConfig::load(*defaults).manifestURL.absoluteString(), "https://mirror.example.test/m.json");

    // In turn: wrong scheme, no scheme, no host, plain words, and a number where a string is
    // needed. Each one replaces the value stored before it.
    for (platform::PlistValue bad : {platform::PlistValue(std::string("http://mirror.example.test/m.json")),
                                     platform::PlistValue(std::string("/m.json")),
                                     platform::PlistValue(std::string("https:///m.json")),
                                     platform::PlistValue(std::string("not a url")),
                                     platform::PlistValue(std::int64_t{42})}) {
        defaults->set(UpdateConfig::manifestURLKey, bad);
        // The fallback is the shipped address and not the mirror that was accepted earlier, so
        // load keeps no memory of a former good value.
        EXPECT_EQ(UpdateConfig::load(*defaults).manifestURL, UpdateConfig::shippedManifestURL());
    }
}

TEST(HTTPCallTest, PostJSON) {
    auto call = HTTPCall::postJSON(url("https://lrclib.net/api/publish"), platform::Data{'{', '}'});
    EXPECT_EQ(call.method, "POST");
    EXPECT_EQ(call.body, (platform::Data{'{', '}'}));
    EXPECT_EQ(call.headers, (std::map<std::string, std::string>{{"Content-Type", "application/json"},
                                                                {"Accept", "application/json"}}));
    // The fields are filled by position: address, method, body, headers. An empty optional means
    // there is no body, which differs from a body of zero bytes.
    HTTPCall get{url("https://lrclib.net/"), "GET", std::nullopt, {}};
    EXPECT_EQ(get.method, "GET");
    EXPECT_FALSE(get.body);
    // Replies with the same status still differ when their bodies do.
    EXPECT_FALSE((HTTPReply{404, {}}) == (HTTPReply{404, {'x'}}));
    EXPECT_EQ(HTTPTransportError::status(500), HTTPTransportError::status(500));
    EXPECT_FALSE(HTTPTransportError::status(500) == HTTPTransportError::notHTTP());
}

}  // namespace

}  // namespace hostpolicytests_test
