#include <gtest/gtest.h>

#include "platform/foundation/URL.h"

namespace urltest {

using platform::percentDecode;
using platform::percentEncode;
using platform::PercentEncodeSet;
using platform::URL;
using platform::URLQueryItem;

namespace {

struct ParseCase {
    const char* text;
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    std::string absolute;
};

TEST(URL, ParsesComponentsTable) {
    const ParseCase cases[] = {
        {"https://Example.COM:8443/a%20b/c?x=1&y#frag", "https", "example.com", 8443, "/a b/c", "x=1&y", "frag",
         "https://example.com:8443/a%20b/c?x=1&y#frag"},
        {"HTTP://host", "http", "host", std::nullopt, "", std::nullopt, std::nullopt, "http://host"},
        {"file:///tmp/a%20b", "file", "", std::nullopt, "/tmp/a b", std::nullopt, std::nullopt, "file:///tmp/a%20b"},
        {"mailto:someone@example.com", "mailto", std::nullopt, std::nullopt, "someone@example.com", std::nullopt,
         std::nullopt, "mailto:someone@example.com"},
        {"http://[::1]:80/", "http", "::1", 80, "/", std::nullopt, std::nullopt, "http://[::1]:80/"},
        {"http://h:/p", "http", "h", std::nullopt, "/p", std::nullopt, std::nullopt, "http://h/p"},
        {"../x?y", std::nullopt, std::nullopt, std::nullopt, "../x", "y", std::nullopt, "../x?y"},
        {"//cdn.example/x", std::nullopt, "cdn.example", std::nullopt, "/x", std::nullopt, std::nullopt,
         "//cdn.example/x"},
        {"https://h/p?", "https", "h", std::nullopt, "/p", "", std::nullopt, "https://h/p?"},
        {"chrome-extension://abc/", "chrome-extension", "abc", std::nullopt, "/", std::nullopt, std::nullopt,
         "chrome-extension://abc/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto u = URL::parse(c.text);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->scheme(), c.scheme);
        EXPECT_EQ(u->host(), c.host);
        EXPECT_EQ(u->port() ? std::optional<int>(*u->port()) : std::nullopt, c.port);
        EXPECT_EQ(u->path(), c.path);
        EXPECT_EQ(u->query(), c.query);
        EXPECT_EQ(u->fragment(), c.fragment);
        EXPECT_EQ(u->absoluteString(), c.absolute);
    }
}

// An address handed on as written: its text keeps the scheme's and host's case, while the
// components still answer in lower case (host checks compare those).
TEST(URL, AsWrittenKeepsTheCaseOfSchemeAndHostInItsTextOnly) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
    };
    const Case cases[] = {
        {"HTTPS://Acme.Zoom.US:8443/J/1?Pwd=X#F", "https", "acme.zoom.us"},
        {"Http://Me:Pw@Host.Example/", "http", "host.example"},
        {"http://[FE80::1]/x", "http", "fe80::1"},
        {"https://plain.example/", "https", "plain.example"},
        {"Mailto:A@B.example", "mailto", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto written = URL::parseAsWritten(c.text);
        const auto strict = URL::parse(c.text);
        ASSERT_TRUE(written && strict);
        EXPECT_EQ(written->absoluteString(), c.text);
        EXPECT_EQ(written->scheme(), c.scheme);
        EXPECT_EQ(written->host().value_or(""), c.host);
        EXPECT_EQ(written->path(), strict->path());
        EXPECT_EQ(written->query(), strict->query());
    }
    for (const char* bad : {"", "http://exa mple.com", "http://host/%zz"}) EXPECT_FALSE(URL::parseAsWritten(bad)) << bad;
    // Every other caller keeps the lower-cased text.
    EXPECT_EQ(URL::parse("HTTPS://Acme.Zoom.US/j/1")->absoluteString(), "https://acme.zoom.us/j/1");

    // Derived addresses keep what they did not replace.
    const auto base = *URL::parseAsWritten("HTTPS://Host.Example/a/b");
    EXPECT_EQ(base.appendingPathComponent("c").absoluteString(), "HTTPS://Host.Example/a/b/c");
    EXPECT_EQ(base.resolving("../x")->absoluteString(), "HTTPS://Host.Example/x");
    EXPECT_EQ(base.resolving("//Other.Example/y")->absoluteString(), "HTTPS://other.example/y");
    EXPECT_EQ(base.withHost("New.Example").absoluteString(), "HTTPS://new.example/a/b");
    EXPECT_EQ(base.withScheme("HTTP").absoluteString(), "http://Host.Example/a/b");
}

TEST(URL, RejectsWhatIsNotAURL) {
    for (const char* bad : {"", "http://exa mple.com", "http://host:99999/", "http://host:12a/", "http://[::1/",
                            "http://a@b@c/", "http://host/%zz", "http://host/%4", "http://host/\xC3\xA9",
                            "1http://x", "http://host/a\nb", "http://host/a#b#c", "http://ho[st/", "x y", "http://%65vil.example/",
                            "http://good.example%00.evil.example/"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(URL::parse(bad));
    }
}

TEST(URL, UserInfoIsDecodedAndKeptApartFromHost) {
    auto u = URL::parse("http://user:pa%40ss@host.example/");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->user(), "user");
    EXPECT_EQ(u->password(), "pa@ss");
    EXPECT_EQ(u->host(), "host.example");
}

TEST(URL, ResolvesReferencesAsTheStandardSays) {
    auto base = URL::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
    };
    for (const auto& [rel, expected] : cases) {
        SCOPED_TRACE(rel);
        auto r = base->resolving(rel);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->absoluteString(), expected);
    }
    EXPECT_FALSE(base->resolving("http://bad host/"));
}

TEST(URL, FileURLsRoundTripPaths) {
    auto u = URL::fileURL("/tmp/a b#c%d");
    EXPECT_EQ(u.absoluteString(), "file:///tmp/a%20b%23c%25d");
    EXPECT_TRUE(u.isFileURL());
    EXPECT_EQ(u.filePath(), std::filesystem::path("/tmp/a b#c%d"));
    EXPECT_EQ(URL::fileURL("/tmp/dir", true).absoluteString(), "file:///tmp/dir/");

    auto rel = URL::fileURL("relative/x");
    ASSERT_TRUE(rel.filePath());
    EXPECT_TRUE(rel.filePath()->is_absolute());
    EXPECT_EQ(*rel.filePath(), std::filesystem::current_path() / "relative/x");

    EXPECT_EQ(URL::parse("file://localhost/x")->filePath(), std::filesystem::path("/x"));
    EXPECT_FALSE(URL::parse("file://elsewhere/x")->filePath());
    EXPECT_FALSE(URL::parse("https://h/x")->filePath());
    EXPECT_FALSE(URL::parse("file:///a%00b")->filePath());
    // File names are bytes: one that is not UTF-8 still round-trips.
    auto latin1 = URL::fileURL("/tmp/caf\xE9");
    EXPECT_EQ(latin1.absoluteString(), "file:///tmp/caf%E9");
    EXPECT_EQ(latin1.filePath(), std::filesystem::path("/tmp/caf\xE9"));
}

TEST(URL, ComposesPathsAndQueries) {
    EXPECT_EQ(URL::parse("https://h/a")->appendingPathComponent("b c").absoluteString(), "https://h/a/b%20c");
    EXPECT_EQ(URL::parse("https://h/a/")->appendingPathComponent("/b").absoluteString(), "https://h/a/b");
    EXPECT_EQ(URL::parse("https://h")->appendingPathComponent("x").absoluteString(), "https://h/x");
    EXPECT_EQ(URL::fileURL("/tmp").appendingPathComponent("dir", true).absoluteString(), "file:///tmp/dir/");
    EXPECT_EQ(URL::parse("https://h/a/b/")->deletingLastPathComponent().absoluteString(), "https://h/a/");
    EXPECT_EQ(URL::parse("https://h/a/b")->deletingLastPathComponent().absoluteString(), "https://h/a/");

    auto q = URL::parse("https://h/p")->appendingQueryItems({{"q", "a b&c=d+e/"}, {"flag", std::nullopt}, {"e", ""}});
    EXPECT_EQ(q.absoluteString(), "https://h/p?q=a%20b%26c%3Dd%2Be%2F&flag&e=");
    auto items = q.queryItems();
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, (std::vector<URLQueryItem>{{"q", "a b&c=d+e/"}, {"flag", std::nullopt}, {"e", ""}}));
    auto more = q.appendingQueryItems({{"n", "1"}});
    EXPECT_EQ(more.query(), "q=a%20b%26c%3Dd%2Be%2F&flag&e=&n=1");

    auto u = URL::parse("http://x/")->withScheme("HTTPS").withHost("Api.Example").withPort(444)
                 .withPercentEncodedPath("/v1/a b").withQuery("k=v w").withFragment(std::nullopt);
    EXPECT_EQ(u.absoluteString(), "https://api.example:444/v1/a%20b?k=v%20w");
    EXPECT_EQ(URL::parse("http://x/")->withHost("::1").absoluteString(), "http://[::1]/");
}

TEST(URL, PathPieces) {
    auto u = URL::parse("https://h/music/Cover%20Art.JPEG/");
    EXPECT_EQ(u->lastPathComponent(), "Cover Art.JPEG");
    EXPECT_EQ(u->pathExtension(), "JPEG");
    EXPECT_EQ(URL::parse("https://h/.hidden")->pathExtension(), "");
    EXPECT_EQ(URL::parse("https://h/")->lastPathComponent(), "");
}

TEST(PercentEncoding, EncodesAndDecodes) {
    EXPECT_EQ(percentEncode("a b/c?d&e=f+g~%", PercentEncodeSet::unreserved), "a%20b%2Fc%3Fd%26e%3Df%2Bg~%25");
    EXPECT_EQ(percentEncode("a b/c?d", PercentEncodeSet::path), "a%20b/c%3Fd");
    EXPECT_EQ(percentEncode("a b/c?d", PercentEncodeSet::query), "a%20b/c?d");
    EXPECT_EQ(percentEncode("\xE2\x82\xAC", PercentEncodeSet::unreserved), "%E2%82%AC");
    EXPECT_EQ(percentDecode("%E2%82%ac"), "\xE2\x82\xAC");
    EXPECT_EQ(percentDecode("a+b"), "a+b");
    EXPECT_FALSE(percentDecode("%zz"));
    EXPECT_FALSE(percentDecode("%4"));
    EXPECT_FALSE(percentDecode("%C3"));  // not UTF-8 once decoded
}

}  // namespace

}  // namespace urltest
