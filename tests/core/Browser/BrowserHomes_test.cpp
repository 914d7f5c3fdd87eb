/*
 * Checks how a browser's native messaging manifest is judged and where each browser keeps it.
 * Manifest bytes, an expected helper path and an executable test go into
 * HostManifestCheck::health, and the verdict that comes back feeds summary(), needsRepair() and
 * shouldWrite(). The browser table is tested apart from that, through its lookups and the manifest
 * path each row builds. Paths are passed as text and the executable test is a lambda, so the files
 * named here need not exist.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/Browser/BrowserBridgeTrust.h"
#include "core/Browser/BrowserHomes.h"

namespace browser_homes_test {

using namespace tolvin;

const std::string hostPath = "/opt/Vantor.app/Contents/Helpers/VantorBrowserHost";
// Counts as executable in the verdict test but differs from hostPath, which turns the verdict from
// current to elsewhere.
const std::string otherCopy = "/home/u/Downloads/Vantor.app/Contents/Helpers/VantorBrowserHost";
const std::string origin = "chrome-extension://" + std::string(BrowserBridgeTrust::chromeExtensionID) + "/";

// Copies char by char, so bytes that are not valid UTF-8, such as the \xff case below, reach the
// checker unchanged.
platform::Data bytes(const std::string& text) { return platform::Data(text.begin(), text.end()); }

// Goes through the real manifest writer, so the case that expects "current" fails if writer and
// checker stop agreeing.
platform::Data manifestFor(const std::string& path) {
    return BrowserBridgeTrust::chromeHostManifest(path, {std::string(BrowserBridgeTrust::chromeExtensionID)});
}

TEST(HostManifestCheck, Verdicts) {
    // The path under /opt/Gone.app is absent here, so its manifest is stale even though it names
    // exactly the expected helper. The socat path is present and therefore fails for a different
    // reason.
    const std::set<std::string> executables = {hostPath, otherCopy, "/usr/bin/socat"};
    const auto isExecutable = [&](const std::string& p) { return executables.count(p) > 0; };
    // Ends with a comma so that a path member can follow; the "no path" case drops that last
    // character and closes the object to stay valid JSON.
    const std::string head = R"({"name":"app.vantor.browser","type":"stdio","allowed_origins":[")" + origin + R"("],)";
    struct Case {
        const char* what;
        std::optional<platform::Data> bytes;
        std::string expected;  // the verdict's summary
        // Cases with three values take hostPath; a fourth value replaces the helper path the check
        // is told to expect.
        std::string expectedHost = hostPath;
    };
    // The sparse cases pin the order of the checks: an empty object lacks every field yet reports
    // the name, and the socket case lacks origins and path yet reports the type. One entry that is
    // not text spoils the origins list even beside the right origin, while extra text origins,
    // member order and unknown members do no harm.
    const Case cases[] = {
        {"written by us", manifestFor(hostPath), "current"},
        {"no file", std::nullopt, "missing"},
        {"host deleted", manifestFor("/opt/Gone.app/Contents/Helpers/VantorBrowserHost"), "stale (helper missing)",
         "/opt/Gone.app/Contents/Helpers/VantorBrowserHost"},
        {"another copy", manifestFor(otherCopy), "elsewhere (" + otherCopy + ")"},
        {"another program", manifestFor("/usr/bin/socat"), "stale (not Vantor's helper)"},
        {"relative path", bytes(head + R"("path":"Contents/Helpers/VantorBrowserHost"})"), "stale (no helper path)"},
        {"number path", bytes(head + R"("path":5})"), "stale (no helper path)"},
        {"no path", bytes(head.substr(0, head.size() - 1) + "}"), "stale (no helper path)"},
        {"empty object", bytes("{}"), "stale (wrong name)"},
        {"not JSON", bytes("{\"name\":"), "stale (unreadable)"},
        {"a list", bytes("[1]"), "stale (unreadable)"},
        {"invalid UTF-8", bytes("{\"name\":\"\xff\"}"), "stale (unreadable)"},
        {"empty file", bytes(""), "stale (unreadable)"},
        {"other name", bytes(R"({"name":"app.vantor","type":"stdio"})"), "stale (wrong name)"},
        {"name not text", bytes(R"({"name":["app.vantor.browser"]})"), "stale (wrong name)"},
        {"other type", bytes(R"({"name":"app.vantor.browser","type":"socket"})"), "stale (wrong type)"},
        {"other extension", bytes(R"({"name":"app.vantor.browser","type":"stdio","allowed_origins":["chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"],"path":")" + hostPath + "\"}"),
         "stale (extension not allowed)"},
        {"origins with a number", bytes(R"({"name":"app.vantor.browser","type":"stdio","allowed_origins":[")" + origin + R"(",1],"path":")" + hostPath + "\"}"),
         "stale (extension not allowed)"},
        {"origins not a list", bytes(R"({"name":"app.vantor.browser","type":"stdio","allowed_origins":")" + origin + R"(","path":")" + hostPath + "\"}"),
         "stale (extension not allowed)"},
        {"more origins, other order, spacing", bytes("{ \"path\" : \"" + hostPath + "\",\n\"allowed_origins\":[\"chrome-extension://x/\", \"" + origin +
                                                     "\"], \"type\":\"stdio\", \"name\":\"app.vantor.browser\", \"extra\": {}}"),
         "current"},
        {"no host of our own", manifestFor(otherCopy), "elsewhere (" + otherCopy + ")", ""},
        {"no host of our own, ours named", manifestFor(hostPath), "elsewhere (" + hostPath + ")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto verdict = HostManifestCheck::health(c.bytes, c.expectedHost, isExecutable);
        EXPECT_EQ(verdict.summary(), c.expected);
        // A missing manifest needs no repair but is still written by the next check, so the two
        // answers differ for that verdict alone.
        EXPECT_EQ(verdict.needsRepair(), c.expected != "current" && c.expected != "missing");
        EXPECT_EQ(HostManifestCheck::shouldWrite(verdict, true, false), c.expected != "current");
        // A false second argument or a true third one stops the write whatever the verdict.
        EXPECT_FALSE(HostManifestCheck::shouldWrite(verdict, false, false));
        EXPECT_FALSE(HostManifestCheck::shouldWrite(verdict, true, true));
    }
    EXPECT_EQ(HostManifestCheck::health(manifestFor(otherCopy), hostPath, isExecutable),
              HostManifestHealth::elsewhere(otherCopy));
}

TEST(BrowserHomes, RowsAndLookups) {
    const auto& all = BrowserHomes::all();
    ASSERT_EQ(all.size(), 10u);
    std::vector<std::string> ids;
    for (const auto& h : all) ids.push_back(h.id);
    // Comparing whole vectors makes the order of the rows part of the check.
    EXPECT_EQ(ids, (std::vector<std::string>{"chrome", "chrome-beta", "chrome-dev", "chrome-canary", "dia", "arc", "edge",
                                             "brave", "vivaldi", "chromium"}));
    // Lookups return null instead of a near match: this lower-case spelling finds nothing, nor
    // does the chromium directory without its file name below.
    EXPECT_EQ(BrowserHomes::home("com.google.chrome"), nullptr);
    // Ends the test on null, because the next line dereferences the result.
    ASSERT_NE(BrowserHomes::home("company.thebrowser.Browser"), nullptr);
    EXPECT_EQ(BrowserHomes::home("company.thebrowser.Browser")->name, "Arc");
    EXPECT_EQ(BrowserHomes::homeWithID("brave")->name, "Brave");
    EXPECT_EQ(BrowserHomes::homeWithID("nope"), nullptr);
    EXPECT_EQ(BrowserHomes::homeWithExecutable("/usr/lib/chromium/chromium")->id, "chromium");
    EXPECT_EQ(BrowserHomes::homeWithExecutable("/usr/lib/chromium"), nullptr);
    // Browsers without a build here can never be installed.
    for (const char* id : {"chrome-canary", "dia", "arc"}) EXPECT_FALSE(BrowserHomes::homeWithID(id)->hasDesktopValues()) << id;

    const auto* chrome = BrowserHomes::homeWithID("chrome");
    // The caller passes the configuration root and the row adds its own directory, which may be
    // several levels deep, as Brave's is.
    EXPECT_EQ(chrome->manifestURL("/home/u/.config"),
              std::filesystem::path("/home/u/.config/google-chrome/NativeMessagingHosts/app.vantor.browser.json"));
    EXPECT_EQ(BrowserHomes::homeWithID("brave")->manifestURL("/c"),
              std::filesystem::path("/c/BraveSoftware/Brave-Browser/NativeMessagingHosts/app.vantor.browser.json"));
}

TEST(HostManifestHealth, Summaries) {
    EXPECT_EQ(HostManifestHealth::stale("wrong type").summary(), "stale (wrong type)");
    EXPECT_EQ(HostManifestHealth::elsewhere("/x").summary(), "elsewhere (/x)");
    EXPECT_EQ(HostManifestHealth::missing().summary(), "missing");
    EXPECT_EQ(HostManifestHealth::current().summary(), "current");
    // Equality covers the reason, so two stale verdicts can differ.
    EXPECT_NE(HostManifestHealth::stale("a"), HostManifestHealth::stale("b"));
}

}  // namespace browser_homes_test
