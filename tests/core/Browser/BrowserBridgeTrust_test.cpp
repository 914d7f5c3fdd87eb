/*
 * Checks the pieces that tie a browser extension, its native host program and the app together:
 * code-signing requirement strings, the extension ID, the manifest naming the allowed extensions,
 * and the path of the socket. Malformed input is not repaired or escaped; it gives no result or is
 * left out. The socket test points XDG_RUNTIME_DIR at temporary folders and looks at the folder on
 * disk as well as the returned path, because asking for the path also creates the folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/Browser/BrowserBridgeTrust.h"
#include "platform/security/Crypto.h"
#include "support/TempDir.h"

namespace browser_bridge_trust_test {

using namespace tolvin;
namespace fs = std::filesystem;

TEST(BrowserBridgeTrust, Requirements) {
    const std::string hash = "0123456789abcdef0123456789abcdef01234567";
    struct Case { std::string id; std::optional<std::string> team; std::optional<std::string> hash; std::optional<std::string> expected; };
    // A non-empty team decides the form; an empty or absent one leaves it to the hash, which is
    // written in lower case. The ID is placed inside quotes, so one containing a quote, a space,
    // an underscore or a non-ASCII letter is refused.
    const Case cases[] = {
        {"app.vantor.mac.browser-host", "ABCDE12345", std::nullopt,
         R"(identifier "app.vantor.mac.browser-host" and anchor apple generic and certificate leaf[subject.OU] = "ABCDE12345")"},
        {"app.vantor.mac.browser-host", "", hash, R"(identifier "app.vantor.mac.browser-host" and cdhash H")" + hash + "\""},
        {"app.vantor.mac", std::nullopt, "0123456789ABCDEF0123456789ABCDEF01234567", R"(identifier "app.vantor.mac" and cdhash H")" + hash + "\""},
        {"app vantor", "T", std::nullopt, std::nullopt},
        {"app\"x", "T", std::nullopt, std::nullopt},
        {"app_x", "T", std::nullopt, std::nullopt},
        {"appé", "T", std::nullopt, std::nullopt},
        {"", "T", std::nullopt, std::nullopt},
        {"a", "AB-CD", hash, std::nullopt},  // no fallback to the hash
        {"a", std::nullopt, hash.substr(1), std::nullopt},
        {"a", std::nullopt, hash + "0", std::nullopt},
        {"a", std::nullopt, hash.substr(1) + "g", std::nullopt},
        {"a", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(BrowserBridgeTrust::requirement(c.id, c.team, c.hash), c.expected) << c.id;
}

TEST(BrowserBridgeTrust, PathsAndIDs) {
    EXPECT_EQ(BrowserBridgeTrust::socketPath("/run/u/vantor"), "/run/u/vantor/app.vantor.browser.sock");
    // A trailing slash on the folder must not be doubled in the path.
    EXPECT_EQ(BrowserBridgeTrust::socketPath("/run/u/vantor/"), "/run/u/vantor/app.vantor.browser.sock");
    // An ID is 32 letters from a to p, so "p" is the last one allowed and the "q" below fails
    // despite the right length.
    EXPECT_TRUE(BrowserBridgeTrust::isExtensionID(std::string(32, 'p')));
    EXPECT_FALSE(BrowserBridgeTrust::isExtensionID(std::string(31, 'a')));
    EXPECT_FALSE(BrowserBridgeTrust::isExtensionID(std::string(33, 'a')));
    EXPECT_FALSE(BrowserBridgeTrust::isExtensionID(std::string(31, 'a') + "q"));
    EXPECT_TRUE(BrowserBridgeTrust::isExtensionID(BrowserBridgeTrust::chromeExtensionID));
}

TEST(BrowserBridgeTrust, ExtensionIDComesFromTheCommittedKey) {
    // VANTOR_SOURCE_DIR has to be defined by the build as a string literal, since it is joined to
    // the path at compile time.
    const std::string pem = testsupport::TempDir::read(VANTOR_SOURCE_DIR "/src/programs/browser_host/ExtensionPublicKey.pem");
    std::string body;
    std::istringstream lines(pem);
    // Skips the BEGIN and END lines and joins the rest, so the Base64 decoder gets one unbroken
    // string.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("-----", 0) != 0) body += line;
    const auto der = platform::base64Decode(body);
    ASSERT_TRUE(der);
    const auto digest = platform::security::sha256(*der);
    std::string id;
    // Chrome derives the ID from the first 16 bytes of the SHA-256 of the DER key. Each half byte,
    // high half first, becomes a letter from a to p: 0x1f gives "bp". Sixteen bytes thus make 32
    // letters, and a changed key needs a changed constant.
    for (std::size_t i = 0; i < 16; ++i) {
        id.push_back(static_cast<char>('a' + (digest[i] >> 4)));
        id.push_back(static_cast<char>('a' + (digest[i] & 15)));
    }
    EXPECT_EQ(id, BrowserBridgeTrust::chromeExtensionID);
}

TEST(BrowserBridgeTrust, HostManifest) {
    const std::string good = std::string(BrowserBridgeTrust::chromeExtensionID);
    // Only one of the four IDs is well formed, and the others are dropped without failing the
    // call. The text is compared byte for byte, so key order, spacing and unescaped slashes all
    // count.
    const auto data = BrowserBridgeTrust::chromeHostManifest(
        "/opt/Vantor.app/Contents/Helpers/VantorBrowserHost",
        {std::string(31, 'a'), good, std::string(33, 'a'), std::string(31, 'a') + "q"});
    EXPECT_EQ(std::string(data.begin(), data.end()),
              "{\n"
              "  \"allowed_origins\" : [\n"
              "    \"chrome-extension://" + good + "/\"\n"
              "  ],\n"
              "  \"description\" : \"Vantor browser media bridge\",\n"
              "  \"name\" : \"app.vantor.browser\",\n"
              "  \"path\" : \"/opt/Vantor.app/Contents/Helpers/VantorBrowserHost\",\n"
              "  \"type\" : \"stdio\"\n"
              "}");
    // With no valid ID left the list is written empty, so the manifest allows no extension at all.
    const auto none = BrowserBridgeTrust::chromeHostManifest("/h", {"x"});
    EXPECT_NE(std::string(none.begin(), none.end()).find("\"allowed_origins\" : [],"), std::string::npos)
        << std::string(none.begin(), none.end());
}

TEST(BrowserBridgeTrust, SocketInThePrivateRuntimeFolder) {
    testsupport::TempDir dir;
    {
        testsupport::ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_FALSE(BrowserBridgeTrust::defaultSocketPath());
    }
    {
        // A relative folder is refused like an unset one, as it would depend on the current
        // directory.
        testsupport::ScopedEnv relative("XDG_RUNTIME_DIR", "run");
        EXPECT_FALSE(BrowserBridgeTrust::defaultSocketPath());
    }
    for (const std::string& runtime : {dir.path().string(), dir.path().string() + "/"}) {
        testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ(BrowserBridgeTrust::defaultSocketPath(), (dir.path() / "vantor/app.vantor.browser.sock").string());
    }
    struct stat st {};
    // The folder did not exist before, so the call above created it, open to its owner only.
    ASSERT_EQ(::stat((dir / "vantor").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Loose modes are tightened; a link or someone else's folder is refused.
    ::chmod((dir / "vantor").c_str(), 0755);
    {
        testsupport::ScopedEnv env("XDG_RUNTIME_DIR", dir.path().string());
        EXPECT_TRUE(BrowserBridgeTrust::defaultSocketPath());
        ASSERT_EQ(::stat((dir / "vantor").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    testsupport::TempDir other;
    fs::create_directory(other / "real");
    // The link leads to an ordinary folder made by this same process, so a check that followed
    // links would accept it. The refusal has to come from looking at the link itself.
    fs::create_directory_symlink(other / "real", other / "vantor");
    {
        testsupport::ScopedEnv env("XDG_RUNTIME_DIR", other.path().string());
        EXPECT_FALSE(BrowserBridgeTrust::defaultSocketPath());
    }
    // Giving a folder to another user takes root, so this case runs only then.
    if (::geteuid() == 0) {
        testsupport::TempDir foreign;
        fs::create_directory(foreign / "vantor");
        ASSERT_EQ(::chown((foreign / "vantor").c_str(), 65534, 65534), 0);
        testsupport::ScopedEnv env("XDG_RUNTIME_DIR", foreign.path().string());
        EXPECT_FALSE(BrowserBridgeTrust::defaultSocketPath());
    }
}

}  // namespace browser_bridge_trust_test
