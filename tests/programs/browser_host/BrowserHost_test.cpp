#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/Browser/BrowserBridgeTrust.h"
#include "core/Browser/NativeMessageFramer.h"
#include "platform/security/CodeSignature.h"
#include "support/ChildProcess.h"
#include "support/PipedChild.h"
#include "support/TempDir.h"

namespace browser_host_test {

namespace fs = std::filesystem;
namespace cs = platform::codesign;
using testsupport::PipedChild;

const fs::path builtHost = VANTOR_BUNDLE_DIR "/Contents/Helpers/VantorBrowserHost";
const std::string origin = "chrome-extension://" + std::string(tolvin::BrowserBridgeTrust::chromeExtensionID) + "/";

std::string frame(const std::string& payload) {
    std::string out(4, '\0');
    const auto n = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + payload;
}

std::string hello() { return R"({"v":1,"type":"hello","agent":"test","version":"1"})"; }
std::string state(const std::string& tab, bool playing) {
    return R"({"v":1,"type":"state","tab":")" + tab + R"(","url":"https://www.youtube.com/watch?v=)" + tab +
           R"(","title":"Song )" + tab + R"(","playing":)" + (playing ? "true" : "false") + "}";
}

// Reads one frame's payload from a child's standard output.
std::optional<std::string> readFrame(PipedChild& child) {
    const auto header = child.readOutput(4);
    if (!header) return std::nullopt;
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>((*header)[static_cast<std::size_t>(i)]);
    return child.readOutput(n);
}

// A bundle like the application's: the built host in Helpers/, and socat standing in for the app
// in MacOS/ (a real program that listens), signed by the test's own key as "app.vantor.mac".
class BrowserHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::onPath("socat")) GTEST_SKIP() << "socat is not installed";
        ASSERT_TRUE(fs::exists(builtHost)) << "build vantor_browser_host first";
        bundle = dir / "Test.app";
        fs::create_directories(bundle / "Contents/MacOS");
        fs::create_directories(bundle / "Contents/Helpers");
        std::ofstream(bundle / "Contents/Info.plist")
            << "<plist><dict><key>CFBundleExecutable</key><string>Vantor</string></dict></plist>\n";
        fs::copy_file(builtHost, host());
        fs::copy_file("/usr/bin/socat", bundle / "Contents/MacOS/Vantor");
        fs::create_directories(dir / "runtime");
        ::chmod((dir / "runtime").c_str(), 0700);
        env = testsupport::environmentWith({"XDG_RUNTIME_DIR=" + (dir / "runtime").string(), "VANTOR_LOG_LEVEL=info"});
    }
    void sign() {
        cs::sign(bundle, &key, {{"Contents/MacOS/Vantor", "app.vantor.mac"},
                                {"Contents/Helpers/VantorBrowserHost", "app.vantor.mac.browser-host"}});
    }
    fs::path host() const { return bundle / "Contents/Helpers/VantorBrowserHost"; }
    std::string socketPath() const { return (dir / "runtime/vantor/app.vantor.browser.sock").string(); }

    // A socat listener on the app's socket, waited for by its own "listening on" line (the file
    // appears at bind, before the socket listens).
    std::unique_ptr<PipedChild> startListener(const fs::path& program, bool fork = false) {
        const fs::path folder = dir / "runtime/vantor";
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        auto listener = std::make_unique<PipedChild>(
            std::vector<std::string>{program.string(), "-d", "-d",
                                     "UNIX-LISTEN:" + socketPath() + ",unlink-early" + (fork ? ",fork" : ""), "STDIO"},
            env);
        for (;;) {
            const auto line = listener->readErrorLine();
            if (!line) {
                ADD_FAILURE() << "the listener did not start";
                break;
            }
            if (line->find("listening on") != std::string::npos) break;
        }
        return listener;
    }

    testsupport::TempDir dir;
    fs::path bundle;
    std::vector<std::string> env;
    platform::security::SigningKey key = platform::security::SigningKey::generate();
};

TEST_F(BrowserHost, Origins) {
    sign();
    struct Case { std::vector<std::string> args; int exit; std::string stderrLine; };
    const std::string bad = "chrome-extension://" + std::string(tolvin::BrowserBridgeTrust::chromeExtensionID);
    const Case cases[] = {
        {{}, 1, "VantorBrowserHost: refusing origin (none given)\n"},
        {{"--parent-window=0"}, 1, "VantorBrowserHost: refusing origin (none given)\n"},
        {{bad}, 1, "VantorBrowserHost: refusing origin " + bad + "\n"},
        {{origin + "x"}, 1, "VantorBrowserHost: refusing origin " + origin + "x\n"},
        {{bad + "/\n\x1b[2J"}, 1, "VantorBrowserHost: refusing origin " + bad + "/\\n\\x1b[2J\n"},
        {{origin}, 0, ""},
        {{"--parent-window=0", origin, bad}, 0, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {host().string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        PipedChild child(argv, env);
        ASSERT_GT(child.pid(), 0);
        child.closeInput();
        const std::string err = child.readErrorToEnd();
        EXPECT_EQ(child.wait(), c.exit) << err;
        if (c.exit == 1) {
            // The stderr line stands last; the log line before it carries the same escaped text.
            ASSERT_GE(err.size(), c.stderrLine.size()) << err;
            EXPECT_EQ(err.substr(err.size() - c.stderrLine.size()), c.stderrLine);
            EXPECT_NE(err.find(":browser-host] refusing origin"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

TEST_F(BrowserHost, RelaysBothWaysAndReplaysOnConnection) {
    sign();
    // Before the app runs, something else owns the socket: each message the host tries to pass on
    // is refused with one line on standard error, which tells the test it was read and kept.
    auto impostor = startListener("/usr/bin/socat", /*fork=*/true);
    PipedChild host({this->host().string(), origin}, env);
    ASSERT_TRUE(host.write(frame(hello()) + frame(state("1", false)) + frame(state("2", false)) +
                           frame(state("1", true)) + frame(R"({"v":1,"type":"nonsense"})") + frame("")));
    for (int refused = 0; refused < 4;) {
        const auto line = host.readErrorLine();
        ASSERT_TRUE(line);
        if (line->rfind("VantorBrowserHost: the socket's owner is not Vantor", 0) == 0) ++refused;
    }
    impostor.reset();
    // The app starts: the next message connects, after the hello and the kept paused tab 2
    // (tab 1 went on playing, so nothing of it is kept).
    auto app = startListener(bundle / "Contents/MacOS/Vantor");
    ASSERT_TRUE(host.write(frame(state("3", false))));
    EXPECT_EQ(readFrame(*app), hello());
    EXPECT_EQ(readFrame(*app), state("2", false));
    EXPECT_EQ(readFrame(*app), state("3", false));  // sent once, though it is also kept

    // Exactly 64 KiB from the browser passes.
    std::string big = hello();
    big.insert(1, std::string(65536 - big.size(), ' '));
    std::thread browser([&] { EXPECT_TRUE(host.write(frame(big))); });
    EXPECT_EQ(readFrame(*app), big);
    browser.join();

    // From the app: an empty frame is skipped, a frame over 64 KiB reaches the browser byte for byte.
    std::string command = R"({"action":"focus","tab":"3","type":"command","v":1,"pad":")" + std::string(200000, 'x') + "\"}";
    std::thread application([&] { EXPECT_TRUE(app->write(frame("") + frame(command))); });
    EXPECT_EQ(host.readOutput(4 + command.size()), frame(command));
    application.join();

    // The browser goes away: the socket is shut down and the host ends with 0.
    host.closeInput();
    EXPECT_EQ(host.wait(), 0);
    app->closeInput();
    EXPECT_EQ(app->wait(), 0);
}

TEST_F(BrowserHost, KeepsAtMost32PausedTabs) {
    sign();
    auto impostor = startListener("/usr/bin/socat", /*fork=*/true);
    PipedChild host({this->host().string(), origin}, env);
    std::string burst = frame(hello());
    for (int tab = 1; tab <= 33; ++tab) burst += frame(state(std::to_string(tab), false));
    ASSERT_TRUE(host.write(burst));
    for (int refused = 0; refused < 34;) {
        const auto line = host.readErrorLine();
        ASSERT_TRUE(line);
        if (line->rfind("VantorBrowserHost: the socket's owner is not Vantor", 0) == 0) ++refused;
    }
    impostor.reset();
    auto app = startListener(bundle / "Contents/MacOS/Vantor");
    ASSERT_TRUE(host.write(frame(state("34", true))));
    EXPECT_EQ(readFrame(*app), hello());
    for (int tab = 2; tab <= 33; ++tab) EXPECT_EQ(readFrame(*app), state(std::to_string(tab), false));  // the oldest went
    EXPECT_EQ(readFrame(*app), state("34", true));
    host.closeInput();
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(BrowserHost, BadFrameEndsTheHost) {
    sign();
    auto app = startListener(bundle / "Contents/MacOS/Vantor");
    PipedChild host({this->host().string(), origin}, env);
    const std::string tooLarge("\x01\x00\x01\x00", 4);  // 65537
    ASSERT_TRUE(host.write(frame(hello()) + tooLarge));
    const std::string err = host.readErrorToEnd();
    EXPECT_EQ(host.wait(), 1);
    EXPECT_NE(err.find("VantorBrowserHost: tooLarge(length: 65537, limit: 65536)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("bad frame from the browser: tooLarge(length: 65537, limit: 65536)"), std::string::npos) << err;
    // The hello that came in the same read was never sent: the app saw no connection at all.
    ::kill(app->pid(), SIGTERM);
    app->wait();
    const std::string appLog = app->readErrorToEnd();
    EXPECT_EQ(appLog.find("accepting connection"), std::string::npos) << appLog;
}

TEST_F(BrowserHost, RefusesAnOwnerThatIsNotVantor) {
    sign();
    // The system's socat owns the socket: not in a signed bundle.
    auto impostor = startListener("/usr/bin/socat", /*fork=*/true);
    PipedChild host({this->host().string(), origin}, env);
    const std::string refusal = "VantorBrowserHost: the socket's owner is not Vantor (" +
                                std::to_string(cs::status::notSigned) + ")\n";
    int logLines = 0;
    for (int message = 0; message < 3; ++message) {
        ASSERT_TRUE(host.write(frame(state(std::to_string(message + 1), false))));
        // One stderr line per message; the log line comes once, before the first.
        for (;;) {
            const auto line = host.readErrorLine();
            ASSERT_TRUE(line);
            if (line->find("refused the app (OSStatus -67062)") != std::string::npos) {
                ++logLines;
                continue;
            }
            EXPECT_EQ(*line, refusal);
            break;
        }
    }
    host.closeInput();
    const std::string rest = host.readErrorToEnd();
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(rest.find("refused the app"), std::string::npos) << rest;
    EXPECT_EQ(logLines, 1);
}

TEST_F(BrowserHost, UnsignedHostSendsNothing) {
    // Not signed at all: no requirement can be built for the app.
    PipedChild host({this->host().string(), origin}, env);
    ASSERT_TRUE(host.write(frame(hello())));
    host.closeInput();
    const std::string err = host.readErrorToEnd();
    EXPECT_EQ(host.wait(), 0);
    EXPECT_NE(err.find("no requirement for the app at " + fs::canonical(bundle).string() + ": nothing will be sent"),
              std::string::npos)
        << err;
}

}  // namespace browser_host_test
