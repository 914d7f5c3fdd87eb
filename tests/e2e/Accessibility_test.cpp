// The built application under Xvfb on a private session bus with the accessibility bus
// (at-spi-bus-launcher): pyatspi, as a screen reader would, finds the application and its
// settings window, sees the whole tree, walks to a sidebar row by its label, presses it and sees
// the state and its event, and finds the row where X11 shows the window; the window's tree matches
// its checked-in outline, no window holds an unnamed control, a symbol's name or a doubled node, and
// a switch flips through the tool. A click on a row and Tabs in the island reach the tool as focus
// events; the island's position slider reads seconds, steps ten at a time and follows playback.
// A screenshot after the presses goes to test-output/.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <optional>
#include <string>

#include "AppUnderXvfb.h"
#include "AssistiveTool.h"
#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"

namespace accessibility_e2e_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;
using Json = nlohmann::json;
namespace fs = std::filesystem;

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
        if (launchAndWait(dir.path() / "vantor.log") <= 0) return std::nullopt;
        return openSettingsWindow();
    }

    std::unique_ptr<testsupport::AccessibilityBus> a11y;
};

bool has(const Json& list, const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); }

// The frame's subtree as role, name and actions, one node a line, indented by depth.
std::string frameOutline(const Json& nodes) {
    std::string out;
    bool inside = false;
    for (const auto& n : nodes) {
        const int depth = n.at("depth");
        if (depth == 1) inside = n.at("role") == "frame";
        if (!inside) continue;
        out += std::string(std::size_t(2 * (depth - 1)), ' ') + n.at("role").get<std::string>() + " \"" + n.at("name").get<std::string>() + "\"";
        if (n.contains("actions")) {
            std::string acts;
            for (const auto& a : n.at("actions")) acts += (acts.empty() ? "" : " ") + a.get<std::string>();
            out += " [" + acts + "]";
        }
        out += "\n";
    }
    return out;
}

// The subtree of the top-level window named `window` as role, name and actions, like frameOutline.
std::string windowOutline(const Json& nodes, const std::string& window) {
    std::string out;
    bool inside = false;
    for (const auto& n : nodes) {
        const int depth = n.at("depth");
        if (depth == 1) inside = n.at("name") == window;
        if (!inside) continue;
        out += std::string(std::size_t(2 * (depth - 1)), ' ') + n.at("role").get<std::string>() + " \"" + n.at("name").get<std::string>() + "\"";
        if (n.contains("actions")) {
            std::string acts;
            for (const auto& a : n.at("actions")) acts += (acts.empty() ? "" : " ") + a.get<std::string>();
            out += " [" + acts + "]";
        }
        out += "\n";
    }
    return out;
}

bool nodeHas(const Json& nodes, const std::string& role, const std::string& name, const std::string& state = {}) {
    for (const auto& n : nodes)
        if (n.at("role") == role && n.at("name") == name && (state.empty() || has(n.at("states"), state))) return true;
    return false;
}

}  // namespace

TEST_F(AccessibleApp, AToolWalksTheSettingsWindowToARowByItsLabelPressesItAndSeesTheStateAndItsEvent) {
    const auto title = openSettings();
    ASSERT_TRUE(title) << readFile(dir.path() / "vantor.log");
    const auto log = dir.path() / "vantor.log";
    ASSERT_TRUE(awaitEvent("a11y.registered", 20s)) << readFile(log);

    // A tool that comes now sees the whole tree: the application, its settings window, and the
    // window's controls with their extents on the screen.
    e2e::AssistiveTool tool(*a11y, dir.path(), log);
    const Json tree = tool.dump("Vantor");
    ASSERT_TRUE(tree.contains("nodes")) << tree.dump();
    const Json& nodes = tree.at("nodes");
    // The settings window as checked in: one node per control, named where it acts, nothing empty.
    EXPECT_EQ(frameOutline(nodes), readFile(fs::path(VANTOR_SOURCE_DIR) / "tests/e2e/accessibility-settings-tree.txt"));
    // Across every window: no control without a name, no symbol's own name, no node twice.
    const std::regex symbolName("^[a-z0-9]+(\\.[a-z0-9]+)+$");
    std::set<std::string> seen;
    for (const auto& n : nodes) {
        const std::string name = n.at("name");
        if (n.contains("actions")) EXPECT_FALSE(name.empty()) << n.dump();
        EXPECT_FALSE(std::regex_match(name, symbolName)) << n.dump();
        if (n.contains("extents")) EXPECT_TRUE(seen.insert(n.at("role").get<std::string>() + name + n.at("extents").dump()).second) << n.dump();
        if (n.at("depth") == 1 && n.at("role") == "window") EXPECT_FALSE(name.empty()) << n.dump();
    }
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
        // A switch on another page, pressed as a tool presses it: its checked state turns.
        {{"find", "Lyrics"}, {"role", "push button"}},
        {{"action", "press"}, {"on", "Lyrics"}},
        {{"awaitName", "Lyrics translation"}, {"role", "toggle button"}},
        {{"state", "Lyrics translation"}},
        {{"action", "press"}, {"on", "Lyrics translation"}},
        {{"awaitEvent", "object:state-changed:checked"}, {"source", "Lyrics translation"}},
        {{"state", "Lyrics translation"}},
    });
    const Json out = tool.act("Vantor", steps);
    ASSERT_TRUE(out.contains("steps")) << out.dump();
    const Json& s = out.at("steps");
    ASSERT_EQ(s.size(), steps.size()) << out.dump();
    ASSERT_TRUE(s[0].at("found")) << out.dump();
    EXPECT_FALSE(has(s[1].at("states"), "selected"));
    EXPECT_TRUE(s[2].at("ran"));
    EXPECT_TRUE(s[3].at("seen")) << out.at("events").dump();
    EXPECT_TRUE(has(s[4].at("states"), "selected"));
    ASSERT_TRUE(s[6].at("found")) << out.dump();
    ASSERT_TRUE(s[10].at("found")) << out.dump();
    EXPECT_TRUE(has(s[11].at("states"), "checked")) << out.dump();
    EXPECT_TRUE(s[13].at("seen")) << out.at("events").dump();
    EXPECT_FALSE(has(s[14].at("states"), "checked")) << out.dump();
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
        if (e2e::settingsPageTitles.contains(w.name)) shown = w;
    ASSERT_TRUE(shown);
    EXPECT_NEAR(win[0].get<int>(), shown->x, 1);
    EXPECT_NEAR(win[1].get<int>(), shown->y, 1);
    if (auto shot = shotWhen([](const testsupport::Shot&) { return true; }))
        e2e::saveShot(*shot, "test-output", "accessibility-e2e-after-press");
    // The Lyrics page is the largest tree there is: the island's walks below read a small page.
    const Json back = tool.act("Vantor", Json::array({{{"find", "General"}, {"role", "push button"}},
                                                      {{"action", "press"}, {"on", "General"}},
                                                      {{"awaitGone", "Lyrics translation"}, {"seconds", 30}}}));
    ASSERT_TRUE(back.at("steps")[2].at("gone")) << back.dump();
    // A click on a sidebar row focuses the sidebar: a tool hears the focus on the selected row.
    const std::string clickX = std::to_string(row[0].get<int>() + row[2].get<int>() / 2);
    const std::string clickY = std::to_string(row[1].get<int>() + row[3].get<int>() / 2);
    const Json clicked = tool.act("Vantor",
                                  Json::array({{{"awaitEvent", "focus:"}, {"source", "General"}},
                                               {{"awaitEvent", "object:state-changed:focused"}, {"source", "General"}, {"detail1", 1}},
                                               {{"find", "General"}, {"role", "push button"}},
                                               {{"state", "General"}}}),
                                  false, [&] { EXPECT_EQ(xdotool({"mousemove", clickX, clickY, "click", "1"}), 0); });
    EXPECT_TRUE(clicked.at("steps")[0].at("seen")) << clicked.at("events").dump();
    EXPECT_TRUE(clicked.at("steps")[1].at("seen")) << clicked.at("events").dump();
    EXPECT_TRUE(has(clicked.at("steps")[3].at("states"), "focused")) << clicked.dump();

    // The island by a tool and the keys alone. Each of its trees (closed, open, big) as checked in.
    // A tree unlike its outline is written to test-output/, to compare or check in once looked at.
    const auto islandTree = [&](const std::string& file) {
        const Json t = tool.dump("Vantor");
        const std::string outline = windowOutline(t.at("nodes"), "Vantor island");
        const std::string expected = readFile(fs::path(VANTOR_SOURCE_DIR) / "tests/e2e" / file);
        EXPECT_EQ(outline, expected) << file;
        if (outline != expected) {
            fs::create_directories("test-output");
            std::ofstream(fs::path("test-output") / file) << outline;
        }
        return t.at("nodes");
    };
    islandTree("accessibility-island-closed.txt");
    Json opened = tool.act("Vantor", Json::array({{{"find", "Open island"}, {"role", "push button"}},
                                                  {{"action", "press"}, {"on", "Open island"}},
                                                  {{"awaitName", "Bigger island"}, {"role", "push button"}}}));
    ASSERT_TRUE(opened.at("steps")[2].at("found")) << opened.dump();
    islandTree("accessibility-island-open.txt");
    // Tab to the second page's tab and Space: the page changes; Escape closes the island. Each
    // Tab moves the focus where a tool hears it: the stop gains `focused`, and a focus event.
    const Json tabbed = tool.act("Vantor", Json::array({{{"keys", Json::array({"Tab"})}},
                                                        {{"awaitEvent", "focus:"}},
                                                        {{"keys", Json::array({"Tab"})}},
                                                        {{"awaitEvent", "focus:"}, {"source", "Lyrics"}},
                                                        {{"awaitEvent", "object:state-changed:focused"}, {"detail1", 1}, {"count", 2}}}));
    ASSERT_TRUE(tabbed.at("steps")[3].at("seen")) << tabbed.at("events").dump();
    EXPECT_TRUE(tabbed.at("steps")[4].at("seen")) << tabbed.at("events").dump();
    std::vector<std::string> gained, announced;
    for (const auto& e : tabbed.at("events")) {
        const std::string type = e.at("type");
        if (type.starts_with("object:state-changed:focused") && e.at("detail1") == 1) gained.push_back(e.value("source", ""));
        if (type.starts_with("focus:")) announced.push_back(e.value("source", ""));
    }
    EXPECT_EQ(gained, announced) << tabbed.at("events").dump();
    ASSERT_EQ(gained.size(), 2u) << tabbed.at("events").dump();
    EXPECT_EQ(gained[1], "Lyrics");
    EXPECT_NE(gained[0], gained[1]);
    ASSERT_EQ(xdotool({"key", "space"}), 0);
    ASSERT_TRUE(waitFor([&] { return nodeHas(tool.dump("Vantor").at("nodes"), "push button", "Lyrics", "selected"); }, 10s))
        << windowOutline(tool.dump("Vantor").at("nodes"), "Vantor island");
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(waitFor([&] { return nodeHas(tool.dump("Vantor").at("nodes"), "push button", "Open island"); }, 10s));
    // The big island: opened, then made bigger through the tool.
    Json big = tool.act("Vantor", Json::array({{{"find", "Open island"}, {"role", "push button"}},
                                               {{"action", "press"}, {"on", "Open island"}},
                                               {{"awaitName", "Bigger island"}, {"role", "push button"}},
                                               {{"action", "press"}, {"on", "Bigger island"}},
                                               {{"awaitName", "Smaller island"}, {"role", "push button"}}}));
    ASSERT_TRUE(big.at("steps")[4].at("found")) << big.dump();
    islandTree("accessibility-island-big.txt");
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(waitFor([&] { return nodeHas(tool.dump("Vantor").at("nodes"), "push button", "Open island"); }, 10s));

    // A song playing, 13 s into 40: the open and big islands name the song's controls where they
    // act, and the seek bar reads seconds.
    platform::MprisTestPlayer::State song;
    song.tracks = {{"/com/spotify/track/1", "Harbour Lights", {"Mira"}, "Night Ferry", 40'000'000, ""}};
    song.positionMicroseconds = 13'000'000;
    song.advances = true;
    auto player = startPlayer(song);
    ASSERT_TRUE(player);
    Json playing = tool.act("Vantor", Json::array({{{"awaitName", "Open island"}, {"role", "push button"}, {"seconds", 20}},
                                                   {{"action", "press"}, {"on", "Open island"}},
                                                   {{"awaitName", "Pause"}, {"role", "push button"}, {"seconds", 20}},
                                                   {{"find", "Playback position"}},
                                                   {{"value", "Playback position"}},
                                                   {{"actions", "Playback position"}},
                                                   {{"awaitEvent", "object:property-change:accessible-value"},
                                                    {"source", "Playback position"},
                                                    {"count", 4}},
                                                   {{"value", "Playback position"}}}));
    ASSERT_TRUE(playing.at("steps")[2].at("found")) << playing.dump();
    ASSERT_TRUE(playing.at("steps")[3].at("found")) << playing.dump();
    // Seconds of the song: 0 to its 40, ten seconds a step, as the increment and decrement move it.
    const Json& position = playing.at("steps")[4];
    EXPECT_NEAR(position.value("current", 0.0), 13, 3) << position.dump();
    EXPECT_EQ(position.value("minimum", -1.0), 0) << position.dump();
    EXPECT_EQ(position.value("maximum", 0.0), 40) << position.dump();
    EXPECT_EQ(position.value("increment", 0.0), 10) << position.dump();
    EXPECT_EQ(playing.at("steps")[5].at("names"), Json::array({"increment", "decrement"})) << playing.dump();
    // It follows playback in whole seconds, never twice for one second of the song.
    ASSERT_TRUE(playing.at("steps")[6].at("seen")) << playing.at("events").dump();
    std::vector<double> heard;
    const std::string slider = playing.at("steps")[3].value("path", "");
    for (const auto& e : playing.at("events"))
        if (e.at("type") == "value" && e.value("path", "") == slider) heard.push_back(e.value("value", -1.0));
    // The numbers come on a connection of their own, at times behind the events counted above:
    // one more event (a second later) lets the third number in.
    ASSERT_GE(heard.size(), 3u) << playing.at("events").dump();
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i], std::floor(heard[i])) << i;
        if (i > 0) EXPECT_GT(heard[i], heard[i - 1]) << playing.at("events").dump();
    }
    const double later = playing.at("steps")[7].value("current", 0.0);
    EXPECT_GE(later, heard.back());
    EXPECT_LE(later, 40);
    islandTree("accessibility-island-open-playing.txt");
    // The big island's slider, stepped by the tool: the player is asked to go ten seconds on.
    const double before = playing.at("steps")[7].value("current", 0.0);
    const std::size_t callsBefore = player->calls().size();
    Json bigPlaying = tool.act("Vantor", Json::array({{{"find", "Bigger island"}, {"role", "push button"}},
                                                      {{"action", "press"}, {"on", "Bigger island"}},
                                                      {{"awaitName", "Smaller island"}, {"role", "push button"}},
                                                      {{"find", "Playback position"}, {"role", "slider"}},
                                                      {{"action", "increment"}, {"on", "Playback position"}}}));
    ASSERT_TRUE(bigPlaying.at("steps")[2].at("found")) << bigPlaying.dump();
    EXPECT_TRUE(bigPlaying.at("steps")[4].at("ran")) << bigPlaying.dump();
    ASSERT_TRUE(player->waitForCalls(callsBefore + 1, 10));
    std::string seek;
    for (const auto& c : player->calls())
        if (c.starts_with("SetPosition /com/spotify/track/1 ")) seek = c;
    ASSERT_FALSE(seek.empty()) << ::testing::PrintToString(player->calls());
    const double to = std::stod(seek.substr(seek.rfind(' ') + 1)) / 1e6;
    EXPECT_GE(to, before + 10);
    EXPECT_LE(to, before + 10 + 8) << "from " << before;
    islandTree("accessibility-island-big-playing.txt");
    // Closed again, the live island of the song.
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(waitFor([&] { return nodeHas(tool.dump("Vantor").at("nodes"), "push button", "Open island"); }, 10s));
    islandTree("accessibility-island-closed-playing.txt");
}

}  // namespace accessibility_e2e_test
