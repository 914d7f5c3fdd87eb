// The application on a display it cannot use (none named, nothing answering, an X server that
// refuses us) says which display and why, and ends with an error instead of running unseen on the
// headless window server; that one runs only when asked for by name.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AppUnderXvfb.h"
#include "support/ChildProcess.h"

namespace display_refused_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::readFile;

// Whether something accepts connections on the local socket of display :number (abstract or file).
bool displayAnswers(int number) {
    const std::string file = "/tmp/.X11-unix/X" + std::to_string(number);
    for (bool abstract : {true, false}) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + (abstract ? 1 : 0), file.data(), file.size());
        const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + file.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
        if (fd >= 0) ::close(fd);
        if (ok) return true;
    }
    return false;
}

// An Xauthority file with one cookie for any display: an X server given it refuses every client
// without that cookie.
void writeCookieFile(const fs::path& path) {
    auto field = [](std::string s) {
        std::string out{char(s.size() >> 8), char(s.size() & 0xFF)};
        return out + s;
    };
    const std::string family{char(0xFF), char(0xFF)};  // any address
    const std::string cookie = "0123456789abcdef";
    std::ofstream out(path, std::ios::binary);
    out << family << field("") << field("") << field("MIT-MAGIC-COOKIE-1") << field(cookie);
}

class DisplayRefused : public e2e::AppUnderXvfb {
protected:
    // The application with this environment but `display` as DISPLAY (none when empty) and
    // `windowServer` as VANTOR_WINDOW_SERVER (none when empty); logs to `log`.
    pid_t launchWith(const std::string& display, const std::string& windowServer, const fs::path& log) {
        std::vector<std::string> env = environment();
        std::erase_if(env, [](const std::string& e) { return e.rfind("DISPLAY=", 0) == 0; });
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        if (!windowServer.empty()) env.push_back("VANTOR_WINDOW_SERVER=" + windowServer);
        env.push_back("VANTOR_TEST_EVENTS_FD=3");
        const pid_t pid = testsupport::spawnChild({e2e::kAppPath.string()}, env, {log.string(), true, true, appEvents.childEnd()});
        if (pid > 0) apps.push_back(pid);
        return pid;
    }
};

TEST_F(DisplayRefused, AppSaysWhyAndExitsWithAnErrorOnADisplayItCannotUse) {
    // A display number nothing answers on: the state a dead server leaves.
    int dead = 600;
    while (dead < 700 && displayAnswers(dead)) ++dead;
    ASSERT_LT(dead, 700);
    // An X server that wants a cookie the application does not have.
    const auto cookies = dir.path() / "cookies";
    writeCookieFile(cookies);
    testsupport::Xvfb refusing({"-auth", cookies.string()});
    ASSERT_TRUE(refusing.ok());

    struct Case {
        std::string what, display, reason;
    };
    const std::vector<Case> cases{
        {"no display named", "", "no display is named"},
        {"a dead display", ":" + std::to_string(dead), "nothing answers on \":" + std::to_string(dead) + "\""},
        {"an X server refusing us", refusing.display(), "the X server on \"" + refusing.display() + "\" refused the connection"},
        {"not a display name", "no-display-here", "\"no-display-here\" is not an X display name"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const auto log = dir.path() / ("refused-" + std::to_string(i) + ".log");
        const pid_t app = launchWith(c.display, "", log);
        ASSERT_GT(app, 0);
        const int status = testsupport::waitExit(app, 30s);
        if (status >= 0) forget(app);
        EXPECT_EQ(status, 1);
        const std::string text = readFile(log);
        EXPECT_NE(text.find("the display could not be opened: " + c.reason), std::string::npos) << text;
        EXPECT_EQ(text.find("launch finished"), std::string::npos) << text;
    }
}

TEST_F(DisplayRefused, HeadlessServerRunsOnlyWhenNamed) {
    // Named, it runs without any display at all (and shows nothing).
    const auto log = dir.path() / "headless.log";
    const pid_t app = launchWith("", "headless", log);
    ASSERT_GT(app, 0);
    EXPECT_TRUE(awaitEvent("step", 30s, 0, [](const nlohmann::json& e) { return e.value("step", "") == "launch finished"; }))
        << readFile(log);
    EXPECT_EQ(readFile(log).find("could not be opened"), std::string::npos);
}

}  // namespace display_refused_test
