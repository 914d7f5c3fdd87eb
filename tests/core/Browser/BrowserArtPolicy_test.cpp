/*
 * Checks the rules that decide whether an image URL may be fetched and its response accepted. A
 * URL becomes a Target; checkShape judges scheme and host without a lookup, check goes on to
 * require that each address of the host is public, and checkRedirect adds a limit on hops. Further
 * static checks cover the connected address, the size and the MIME type. A refusal is a thrown
 * BrowserArtError, which refusal() turns into an optional so that tables can list passes and
 * failures alike. Host names are looked up in an in-memory table instead of DNS.
 */
#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

#include "core/Browser/BrowserArtPolicy.h"

namespace browser_art_policy_test {

using namespace tolvin;
using Kind = BrowserArtError::Kind;

// A bad literal is recorded as a failure and the test goes on with an empty address, instead of
// dereferencing an empty optional.
IPAddress lit(const char* text) {
    auto a = IPAddress::literal(text);
    EXPECT_TRUE(a) << text;
    return a.value_or(IPAddress{});
}

// A resolver answering from a table, counting its calls.
struct TableResolver {
    std::map<std::string, std::vector<std::string>> table;
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();
    // The policy gets a copy of the table but shares the list of asked hosts. An entry added later
    // is therefore seen only by a policy made afterwards, while lookups from all policies made
    // here end up in one list.
    BrowserArtPolicy policy() const {
        return BrowserArtPolicy([table = table, asked = asked](const std::string& host) {
            asked->push_back(host);
            std::vector<IPAddress> out;
            if (auto it = table.find(host); it != table.end())
                for (const auto& a : it->second) out.push_back(*IPAddress::literal(a));
            // A host missing from the table gives an empty list, which check() reports as
            // unresolved.
            return out;
        });
    }
};

BrowserArtPolicy::Target target(const char* url) {
    auto parsed = platform::URL::parse(url);
    EXPECT_TRUE(parsed) << url;
    return BrowserArtPolicy::Target::of(parsed.value_or(platform::URL()));
}

// The error a call throws, or none.
template <class F>
std::optional<BrowserArtError> refusal(F&& f) {
    // Only the policy's own error is turned into a value; any other exception passes through and
    // fails the test.
    try {
        f();
    } catch (const BrowserArtError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(IPAddress, Literals) {
    struct Case { const char* text; std::optional<const char*> description; };
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.1"},
        {"::1", "0:0:0:0:0:0:0:1"},
        {"::ffff:10.0.0.1", "0:0:0:0:0:ffff:a00:1"},
        {"[::ffff:7f00:1]", "0:0:0:0:0:ffff:7f00:1"},
        {"fe80::1%eth0", "fe80:0:0:0:0:0:0:1"},
        {"[fe80::1%25en0]", "fe80:0:0:0:0:0:0:1"},
        {"2001:DB8::ABCD", "2001:db8:0:0:0:0:0:abcd"},
        {"[fe80::1", std::nullopt},       // no closing bracket
        {"fe80::1]", std::nullopt},
        {"10.0.1", std::nullopt},         // three parts
        {"10.0.0.1:443", std::nullopt},   // with a port
        {"example.com", std::nullopt},
        {"", std::nullopt},
        {"0x7f.1", std::nullopt},
        {"1.2.3.256", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto a = IPAddress::literal(c.text);
        ASSERT_EQ(a.has_value(), c.description.has_value());
        if (a) {
            EXPECT_EQ(a->description(), *c.description);
        }
    }
    // The zone is left out of equality as well as out of the text.
    EXPECT_EQ(lit("[fe80::1%lo]"), lit("fe80::1"));
    // The view is eight characters long and includes the NUL. A parser working on C strings would
    // stop there and accept 1.2.3.4.
    EXPECT_FALSE(IPAddress::literal(std::string_view("1.2.3.4\0", 8)));
}

TEST(IPAddress, PublicRanges) {
    struct Case { const char* address; bool isPublic; };
    const Case cases[] = {
        {"0.1.2.3", false},         {"10.255.0.1", false},       {"100.63.255.255", true},
        {"100.64.0.0", false},      {"100.127.255.255", false},  {"100.128.0.0", true},
        {"127.0.0.1", false},       {"169.254.169.254", false},  {"169.253.1.1", true},
        {"172.15.0.1", true},       {"172.16.0.1", false},       {"172.31.255.255", false},
        {"172.32.0.1", true},       {"192.0.0.8", false},        {"192.0.1.1", true},
        {"192.0.2.1", false},       {"192.88.99.1", false},      {"192.88.98.1", true},
        {"192.168.1.10", false},    {"198.18.0.1", false},       {"198.19.255.1", false},
        {"198.20.0.1", true},       {"198.51.100.7", false},     {"203.0.113.9", false},
        {"203.0.114.9", true},      {"223.255.255.255", true},   {"224.0.0.1", false},
        {"255.255.255.255", false}, {"8.8.8.8", true},
        {"::", false},              {"::1", false},              {"::10.0.0.1", false},
        {"::ffff:8.8.8.8", true},   {"::ffff:127.0.0.1", false}, {"64:ff9b::8.8.8.8", true},
        {"64:ff9b::a00:1", false},  {"64:ff9c::1", true},        {"100::1", false},
        {"100:0:0:1::1", true},     {"2001:db8::1", false},      {"2001:db9::1", true},
        {"2002:c0a8:0101::1", false}, {"2002:0808:0808::1", true}, {"fc00::1", false},
        {"fdff::1", false},         {"fe80::1", false},          {"fec0::1", false},
        {"fe7f::1", true},          {"ff02::1", false},          {"2606:4700::1111", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(lit(c.address).isPublic(), c.isPublic);
    }
    // Values of the wrong length are never public.
    EXPECT_FALSE((IPAddress{IPAddress::Kind::v4, {8, 8, 8}}).isPublic());
    EXPECT_FALSE((IPAddress{IPAddress::Kind::v6, std::vector<std::uint8_t>(4, 8)}).isPublic());
    EXPECT_FALSE((IPAddress{IPAddress::Kind::v6, {}}).isPublic());
}

TEST(IPAddress, EqualityAndHash) {
    // The repeated address collapses, which needs equal addresses to hash alike. The mapped form
    // stays a separate key although it carries the same IPv4 address.
    std::unordered_set<IPAddress> set{lit("8.8.8.8"), lit("::ffff:8.8.8.8"), lit("8.8.8.8")};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_NE(lit("8.8.8.8"), lit("::ffff:8.8.8.8"));
}

TEST(BrowserArtPolicy, CheckTable) {
    TableResolver resolver;
    // The mixed hosts list their public address first, so a check that stopped after one address
    // would pass them.
    resolver.table = {
        {"img.example.com", {"93.184.216.34"}},
        {"mixed.example.com", {"93.184.216.34", "10.0.0.5"}},
        {"cdn.lan.example.com", {"2606:4700::1111"}},
        {"v6.example.com", {"2606:4700::1111", "fd00::1"}},
    };
    const auto policy = resolver.policy();
    struct Case {
        const char* url;
        std::optional<BrowserArtError> error;  // none: passes
    };
    // The order of the checks shows in the errors. printer.local is not in the table, yet it is a
    // bad host and not unresolved, because names are judged before they are looked up. An explicit
    // port 443 passes, while 8443 does not. Host errors carry the lower-cased name, and
    // private-address errors carry the offending address, so mixed.example.com is reported as
    // 10.0.0.5.
    const Case cases[] = {
        {"https://img.example.com/a.jpg", std::nullopt},
        {"HTTPS://IMG.EXAMPLE.COM/a.jpg", std::nullopt},
        {"https://img.example.com:443/a.jpg", std::nullopt},
        {"https://cdn.lan.example.com/a.png", std::nullopt},  // ".lan" only in the middle
        {"https://8.8.8.8/a.png", std::nullopt},
        {"https://[::ffff:8.8.8.8]/a.png", std::nullopt},
        {"http://img.example.com/a.jpg", BrowserArtError::notHTTPS()},
        {"ftp://img.example.com/a.jpg", BrowserArtError::notHTTPS()},
        {"/relative/a.jpg", BrowserArtError::notHTTPS()},
        {"https:///a.jpg", BrowserArtError::badHost("")},
        {"https://img.example.com:8443/a.jpg", BrowserArtError::badHost("img.example.com")},
        {"https://user@img.example.com/a.jpg", BrowserArtError::badHost("img.example.com")},
        {"https://user:pw@img.example.com/a.jpg", BrowserArtError::badHost("img.example.com")},
        {"https://localhost/a.jpg", BrowserArtError::badHost("localhost")},
        {"https://printer.local/a.jpg", BrowserArtError::badHost("printer.local")},
        {"https://router.home.arpa/a.jpg", BrowserArtError::badHost("router.home.arpa")},
        {"https://Box.Internal/a.jpg", BrowserArtError::badHost("box.internal")},
        {"https://app.localhost/a.jpg", BrowserArtError::badHost("app.localhost")},
        {"https://nas.lan/a.jpg", BrowserArtError::badHost("nas.lan")},
        {"https://my.home/a.jpg", BrowserArtError::badHost("my.home")},
        {"https://intranet/a.jpg", BrowserArtError::badHost("intranet")},
        {"https://192.168.1.10/a.jpg", BrowserArtError::privateAddress("192.168.1.10")},
        {"https://[::ffff:7f00:1]/a.jpg", BrowserArtError::privateAddress("0:0:0:0:0:ffff:7f00:1")},
        {"https://169.254.169.254/latest", BrowserArtError::privateAddress("169.254.169.254")},
        {"https://mixed.example.com/a.jpg", BrowserArtError::privateAddress("10.0.0.5")},
        {"https://v6.example.com/a.jpg", BrowserArtError::privateAddress("fd00:0:0:0:0:0:0:1")},
        {"https://Nowhere.Example.com/a.jpg", BrowserArtError::unresolved("nowhere.example.com")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(refusal([&] { policy.check(target(c.url)); }), c.error);
    }
}

TEST(BrowserArtPolicy, ShapeNeverResolvesAndLiteralsSkipTheResolver) {
    TableResolver resolver;
    const auto policy = resolver.policy();
    // checkShape accepts a private literal because it does not judge address ranges; check()
    // refuses this same URL. Passing the shape check alone says nothing about where a host leads.
    EXPECT_EQ(refusal([&] { policy.checkShape(target("https://192.168.1.10/a.jpg")); }), std::nullopt);
    EXPECT_EQ(refusal([&] { policy.checkShape(target("https://unknown.example.com/a.jpg")); }), std::nullopt);
    EXPECT_EQ(refusal([&] { policy.check(target("https://1.1.1.1/a.jpg")); }), std::nullopt);
    // None of the three calls reached the resolver: two looked only at the shape, and the third
    // had its address in the URL.
    EXPECT_TRUE(resolver.asked->empty());
    // The addresses checked are handed back, in the resolver's order, so a fetch can pin them.
    resolver.table["two.example.com"] = {"2606:4700::1111", "1.1.1.1"};
    auto addresses = resolver.policy().check(target("https://TWO.example.com/a.jpg"));
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0], lit("2606:4700::1111"));
    EXPECT_EQ(addresses[1], lit("1.1.1.1"));
    // The host is lower-cased before the lookup; the table itself is case-sensitive and would not
    // find "TWO".
    EXPECT_EQ(resolver.asked->back(), "two.example.com");
}

TEST(BrowserArtPolicy, Redirects) {
    TableResolver resolver;
    resolver.table = {{"a.example.com", {"93.184.216.34"}}, {"inside.example.com", {"10.0.0.5"}}};
    const auto policy = resolver.policy();
    for (int n : {0, 1, 2}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(refusal([&] { policy.checkRedirect(target("https://a.example.com/x"), n); }), std::nullopt);
    }
    // Counting from 0, the values 0, 1 and 2 allow three redirects, and 3 is the first refused.
    EXPECT_EQ(refusal([&] { policy.checkRedirect(target("https://a.example.com/x"), 3); }),
              BrowserArtError::tooManyRedirects());
    // A redirect target goes through the full check, lookup included, so a public first host
    // cannot lead on to a private one.
    EXPECT_EQ(refusal([&] { policy.checkRedirect(target("https://inside.example.com/x"), 0); }),
              BrowserArtError::privateAddress("10.0.0.5"));
}

TEST(BrowserArtPolicy, ConnectedLengthsAndTypes) {
    // Only an address that can be parsed and is not public is refused; a missing or unreadable one
    // passes. This check therefore adds to check() and does not replace it.
    struct Connected { std::optional<std::string> address; std::optional<BrowserArtError> error; };
    const Connected connected[] = {
        {std::nullopt, std::nullopt},
        {"not an address", std::nullopt},
        {"93.184.216.34", std::nullopt},
        {"127.0.0.1", BrowserArtError::privateAddress("127.0.0.1")},
        {"::ffff:192.168.0.1", BrowserArtError::privateAddress("0:0:0:0:0:ffff:c0a8:1")},
    };
    for (const auto& c : connected) {
        SCOPED_TRACE(c.address.value_or("(none)"));
        EXPECT_EQ(refusal([&] { BrowserArtPolicy::checkConnected(c.address); }), c.error);
    }

    // 8388608 is 8 * 1024 * 1024 bytes. The limit is inclusive, so one byte more is the first size
    // refused.
    const auto tooLarge = BrowserArtError::tooLarge(8388608);
    struct Length { std::int64_t value; bool passes; };
    for (const auto& c : {Length{-1, true}, Length{0, true}, Length{8388608, true}, Length{8388609, false},
                          Length{9000000, false}, Length{INT64_MAX, false}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(refusal([&] { BrowserArtPolicy::checkDeclaredLength(c.value); }),
                  c.passes ? std::nullopt : std::optional(tooLarge));
        // A declared length of -1 passes, which leaves the limit to the count of bytes received.
        // That count cannot be negative, so -1 is tried only as a declared length.
        if (c.value >= 0) {
            EXPECT_EQ(refusal([&] { BrowserArtPolicy::checkReceived(c.value); }),
                      c.passes ? std::nullopt : std::optional(tooLarge));
        }
    }
    EXPECT_EQ(tooLarge.limit(), 8388608);

    struct Type { std::optional<std::string> type; std::optional<std::string> refusedAs; };
    // The type is the first non-empty piece between semicolons, with spaces and tabs trimmed and
    // case ignored. Acceptance goes by a list and not by the "image/" prefix, so SVG is refused. A
    // missing type is treated as an empty one, and the error carries the type as read, without its
    // parameters.
    const Type types[] = {
        {"image/jpeg", std::nullopt},
        {"image/jpg", std::nullopt},
        {"IMAGE/PNG; charset=binary", std::nullopt},
        {";; \timage/webp \t;q=1", std::nullopt},
        {"image/avif", std::nullopt},
        {"image/heic", std::nullopt},
        {"image/gif", std::nullopt},
        {"image/svg+xml", "image/svg+xml"},
        {"text/html; charset=utf-8", "text/html"},
        {"image/png\r\n", "image/png\r\n"},  // line breaks are not trimmed
        {"", ""},
        {";;;", ""},
        {std::nullopt, ""},
    };
    for (const auto& c : types) {
        SCOPED_TRACE(c.type.value_or("(none)"));
        auto error = refusal([&] { BrowserArtPolicy::checkMIME(c.type); });
        if (c.refusedAs) {
            EXPECT_EQ(error, BrowserArtError::notImage(*c.refusedAs));
        } else {
            EXPECT_EQ(error, std::nullopt);
        }
    }
}

TEST(BrowserArtPolicy, ErrorsCompareByCaseAndPayload) {
    EXPECT_EQ(BrowserArtError::badHost("a"), BrowserArtError::badHost("a"));
    // The payload is the same and only the kind differs, so comparing the host alone would call
    // these equal.
    EXPECT_NE(BrowserArtError::badHost("a"), BrowserArtError::unresolved("a"));
    EXPECT_NE(BrowserArtError::badHost("a"), BrowserArtError::badHost("b"));
    EXPECT_EQ(BrowserArtError::tooLarge(8388608).kind(), Kind::tooLarge);
}

}  // namespace browser_art_policy_test
