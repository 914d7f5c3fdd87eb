/*
 * Checks the Chromium extension's manifest and scripts, read from the source tree, against what
 * the C++ side expects of them. The manifest tests tie its key to the bridge's extension ID and
 * its match patterns to BrowserSites, so a change on one side alone fails. The script tests first
 * search the text for banned and required strings, then run the scripts in node through a child
 * process.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "core/Browser/BrowserBridgeTrust.h"
#include "core/Browser/BrowserSites.h"
#include "platform/foundation/Data.h"
#include "platform/security/Crypto.h"
#include "support/TempDir.h"

namespace chromium_extension_test {

using namespace tolvin;

// The trailing slash is needed, because file names are appended to this directly.
const std::string folder = VANTOR_SOURCE_DIR "/src/programs/vantor/Resources/Extensions/Chromium/";

nlohmann::json manifest() { return nlohmann::json::parse(testsupport::TempDir::read(folder + "manifest.json")); }

TEST(ChromiumExtension, KeyGivesTheBridgesExtensionID) {
    const auto der = platform::base64Decode(manifest().at("key").get<std::string>());
    ASSERT_TRUE(der);
    const auto digest = platform::security::sha256(*der);
    std::string id;
    // Sixteen digest bytes make 32 letters, high half first, each half 0 to 15 mapped to a to p.
    // The byte 0x3f, for instance, gives "dp".
    for (std::size_t i = 0; i < 16; ++i) {
        id.push_back(static_cast<char>('a' + (digest[i] >> 4)));
        id.push_back(static_cast<char>('a' + (digest[i] & 15)));
    }
    EXPECT_EQ(id, BrowserBridgeTrust::chromeExtensionID);
}

TEST(ChromiumExtension, AsksOnlyForNativeMessagingAndReadsOnlyTheSites) {
    const auto m = manifest();
    EXPECT_EQ(m.at("manifest_version"), 3);
    // The whole array is compared, so one added permission fails the test.
    EXPECT_EQ(m.at("permissions"), nlohmann::json::array({"nativeMessaging"}));
    for (const char* absent : {"host_permissions", "optional_permissions", "optional_host_permissions",
                               "web_accessible_resources", "externally_connectable", "content_security_policy"})
        EXPECT_FALSE(m.contains(absent)) << absent;
    EXPECT_EQ(m.at("background"), nlohmann::json({{"service_worker", "background.js"}}));
    ASSERT_EQ(m.at("content_scripts").size(), 1u);
    const auto& scripts = m.at("content_scripts")[0];
    // This compares vectors, so the manifest must list the patterns in the same order as
    // matchPatterns().
    EXPECT_EQ(scripts.at("matches").get<std::vector<std::string>>(), BrowserSites::matchPatterns());
    EXPECT_EQ(scripts.at("js"), nlohmann::json::array({"content.js"}));
}

// The scripts name no address to fetch and no API beyond messaging, tabs and windows.
TEST(ChromiumExtension, ScriptsTouchNothingElse) {
    for (const char* file : {"content.js", "background.js"}) {
        SCOPED_TRACE(file);
        const std::string text = testsupport::TempDir::read(folder + file);
        ASSERT_FALSE(text.empty());
        // The search is over plain text, so a banned word inside a script comment fails too.
        for (const char* banned : {"fetch(", "XMLHttpRequest", "WebSocket", "sendBeacon", "EventSource", "cookies",
                                   "history", "chrome.storage", "eval(", "new Function", "importScripts", "http://"})
            EXPECT_EQ(text.find(banned), std::string::npos) << banned;
    }
    const std::string worker = testsupport::TempDir::read(folder + "background.js");
    EXPECT_NE(worker.find("connectNative(HOST)"), std::string::npos);
    EXPECT_NE(worker.find("\"app.vantor.browser\""), std::string::npos);
}

// The scripts' behaviour, run in node against stand-ins for the page and the browser
// (extension_scripts.js): states, the 10 s heartbeat while playing only, commands, gone, tab ids,
// focus and the reconnect delays.
TEST(ChromiumExtension, ScriptsBehaveInNode) {
    if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    const std::string command = "node " VANTOR_SOURCE_DIR "/tests/core/Browser/extension_scripts.js " + folder + " 2>&1";
    // The command ends in 2>&1, so node's error text lands in the same output and is shown on
    // failure. It also breaks the exact "ok" comparison below.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // The pipe has been read to its end before this, so the child cannot be stuck writing to a
    // full pipe while pclose waits for it. The result is a wait status, not an exit code, hence
    // the two macros.
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output, "ok\n");
}

}  // namespace chromium_extension_test
