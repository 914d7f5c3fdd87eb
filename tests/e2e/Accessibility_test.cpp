// The built application under Xvfb on a private session bus with the accessibility bus
// (at-spi-bus-launcher): pyatspi, as a screen reader would, finds the application and its
// settings window, sees the whole tree, walks to a sidebar row by its label, presses it and sees
// the state and its event, and finds the row where X11 shows the window. A screenshot after the
// press goes to test-output/.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "AppUnderXvfb.h"
#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"

namespace accessibility_e2e_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;
using Json = nlohmann::json;

const std::set<std::string> kPageTitles = {"Now Playing", "Island", "Lock Screen", "Face Unlock", "Desktop",
                                           "Lyrics", "Diduv", "Headphones", "General"};

class AccessibleApp : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        a11y = std::make_unique<testsupport::AccessibilityBus>(bus.address(), display());
        if (!a11y->ok()) GTEST_SKIP() << "at-spi2-core is needed";
    }
    void TearDown() override {
        AppOnPrivateBus::TearDown();
        a11y.reset();
    }

    // Starts the application and opens its settings window (a second launch does); its title.
    std::optional<std::string> openSettings() {
        const auto log = dir.path() / "vantor.log";
        if (launchAndWait(log) <= 0) return std::nullopt;
        const pid_t second = launch(dir.path() / "second.log");
        if (second <= 0) return std::nullopt;
        std::optional<std::string> title;
        waitFor(
            [&] {
                for (const auto& w : e2e::viewableWindows(dpy))
                    if (kPageTitles.contains(w.name)) title = w.name;
                return title.has_value();
            },
            15s);
        // A second instance hands over and ends; one that does not is ended with the others.
        if (testsupport::waitExit(second, 10s) >= 0) forget(second);
        return title;
    }

    Json client(const std::vector<std::string>& arguments, const std::function<void()>& whileRunning = {},
                bool errorExpected = false) {
        const std::string output = (dir.path() / "client.json").string();
        const pid_t pid = a11y->startClient(arguments, output);
        EXPECT_GT(pid, 0);
        if (pid <= 0) return {};
        if (whileRunning) whileRunning();
        EXPECT_EQ(testsupport::waitExit(pid, 60s), 0);
        const std::string text = readFile(output);
        Json j = Json::parse(text, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << text;
        if (!errorExpected) {
            EXPECT_FALSE(j.contains("error")) << text;
        }
        return j;
    }
    // The whole tree as a tool walks it. A window still filling in may drop an object the walk
    // was about to visit (the bus then says "Unknown object", or the object's interfaces come
    // back empty and pyatspi says NotImplementedError); a tool then walks again, as this does (a
    // few times at most).
    Json dump(const std::string& application) {
        Json tree;
        for (int attempt = 0; attempt < 5; ++attempt) {
            tree = client({"dump", application}, {}, true);
            if (!tree.is_object() || !tree.contains("error")) break;
        }
        EXPECT_FALSE(tree.contains("error")) << tree.dump();
        return tree;
    }

    std::unique_ptr<testsupport::AccessibilityBus> a11y;
};

bool has(const Json& list, const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); }

}  // namespace

TEST_F(AccessibleApp, AToolWalksTheSettingsWindowToARowByItsLabelPressesItAndSeesTheStateAndItsEvent) {
    const auto title = openSettings();
    ASSERT_TRUE(title) << readFile(dir.path() / "vantor.log");
    const auto log = dir.path() / "vantor.log";
    ASSERT_TRUE(waitFor([&] { return readFile(log).find("registered with the accessibility registry") != std::string::npos; }, 20s))
        << readFile(log);

    // A tool that comes now sees the whole tree: the application, its settings window, and the
    // window's controls with their extents on the screen.
    const Json tree = dump("Vantor");
    ASSERT_TRUE(tree.contains("nodes")) << tree.dump();
    const Json& nodes = tree.at("nodes");
    ASSERT_GE(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].at("role"), "application");
    bool sawWindow = false, sawSidebarButton = false;
    for (const auto& n : nodes) {
        if (n.at("depth") == 1 && n.at("name") == *title && n.at("role") == "frame") sawWindow = true;
        if (n.at("name") == "Lyrics" && n.at("role") == "push button" && n.contains("actions") && has(n.at("actions"), "press"))
            sawSidebarButton = true;
    }
    EXPECT_TRUE(sawWindow) << tree.dump();
    EXPECT_TRUE(sawSidebarButton) << tree.dump();

    // The sidebar's "General" row by its label: not selected, pressed, then selected, with the
    // state's event; its place on the screen lies inside the window's.
    const Json steps = Json::array({
        {{"find", "General"}, {"role", "push button"}},
        {{"state", "General"}},
        {{"action", "press"}, {"on", "General"}},
        {{"awaitEvent", "object:state-changed:selected"}, {"source", "General"}},
        {{"state", "General"}},
        {{"extents", "General"}},
        {{"first", "frame"}, {"as", "window"}},
        {{"extents", "window"}},
    });
    const std::string script = (dir.path() / "steps.json").string();
    std::ofstream(script) << steps.dump();
    const std::string fifo = (dir.path() / "go").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int go = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(go, 0);
    const Json out = client({"act", "Vantor", fifo, script}, [&] {
        // The application has heard of the tool's listener before the tool acts.
        EXPECT_TRUE(waitFor([&] { return readFile(log).find("an assistive tool listens") != std::string::npos; }, 20s));
        EXPECT_EQ(write(go, "go\n", 3), 3);
    });
    close(go);
    ASSERT_TRUE(out.contains("steps")) << out.dump();
    const Json& s = out.at("steps");
    ASSERT_EQ(s.size(), steps.size()) << out.dump();
    ASSERT_TRUE(s[0].at("found")) << out.dump();
    EXPECT_FALSE(has(s[1].at("states"), "selected"));
    EXPECT_TRUE(s[2].at("ran"));
    EXPECT_TRUE(s[3].at("seen")) << out.at("events").dump();
    EXPECT_TRUE(has(s[4].at("states"), "selected"));
    ASSERT_TRUE(s[6].at("found")) << out.dump();
    const Json& row = s[5].at("extents");
    const Json& win = s[7].at("extents");
    EXPECT_GE(row[0].get<int>(), win[0].get<int>());
    EXPECT_GE(row[1].get<int>(), win[1].get<int>());
    EXPECT_LE(row[0].get<int>() + row[2].get<int>(), win[0].get<int>() + win[2].get<int>());
    EXPECT_LE(row[1].get<int>() + row[3].get<int>(), win[1].get<int>() + win[3].get<int>());
    EXPECT_GT(row[2].get<int>(), 0);
    // The window as X11 has it (titled by its page, which may follow the switch a little later).
    std::optional<e2e::WindowInfo> shown;
    for (const auto& w : e2e::viewableWindows(dpy))
        if (kPageTitles.contains(w.name)) shown = w;
    ASSERT_TRUE(shown);
    EXPECT_NEAR(win[0].get<int>(), shown->x, 1);
    EXPECT_NEAR(win[1].get<int>(), shown->y, 1);
    if (auto shot = shotWhen([](const testsupport::Shot&) { return true; }))
        e2e::saveShot(*shot, "test-output", "accessibility-e2e-after-press");
}

}  // namespace accessibility_e2e_test
