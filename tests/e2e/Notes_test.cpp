// The note on the island's tools page in the built application under Xvfb, typed with xdotool as
// a user types: the island stays open while typing, the file holds the text after the save delay,
// and a SIGTERM right after a keystroke still writes it. Screenshots under build/release/tools-e2e/.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "AppUnderXvfb.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ChildProcess.h"

namespace notes_e2e_test {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;
namespace fs = std::filesystem;

class NotesApp : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The tools page starts hidden; this user shows it beside now playing alone.
        platform::UserDefaults::Options o;
        o.domain = "app.vantor.mac";
        o.directory = dir.path() / "config" / "vantor";
        auto defaults = platform::UserDefaults::make(o);
        defaults->set("shownPages", platform::PlistValue::strings({"tools"}));
        defaults->set("hiddenPages", platform::PlistValue::strings({"lyrics", "shelf", "timer", "calendar", "weather"}));
        ASSERT_TRUE(defaults->synchronize());
    }
    std::string log() const { return readFile(dir.path() / "vantor.log"); }
    fs::path notes() const { return dir.path() / "data" / "Vantor" / "Notes"; }
    // The text of the one note file, empty while there is none.
    std::string noteText() const {
        if (!fs::is_directory(notes())) return {};
        for (const auto& entry : fs::directory_iterator(notes())) return readFile(entry.path());
        return {};
    }
    void shoot(const std::string& name) {
        if (auto shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd")) e2e::saveShot(*shot, "tools-e2e", name);
    }
};

TEST_F(NotesApp, TypingANoteKeepsTheIslandOpenAndReachesItsFile) {
    const pid_t app = launchAndWait(dir.path() / "vantor.log");
    ASSERT_GT(app, 0);
    const std::string text = log();
    int x = 0, y = 0, w = 0, h = 0;
    const auto at = text.find("placed at ");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "placed at %d %d %d %d", &x, &y, &w, &h), 4);
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy));
    // The panel's top is the screen's; points below are from its top centre.
    const int mid = x + w / 2;

    const std::size_t mark = appEvents.count();
    ASSERT_EQ(click(screenW / 2, 10), 0);
    ASSERT_TRUE(awaitEvent("island.opened", 10s, mark)) << log();
    // The switcher takes clicks once the island has grown open.
    ASSERT_TRUE(awaitEvent("island.settled", 10s, mark, [](const nlohmann::json& e) { return e.value("mode", "") == "open"; }))
        << appEvents.dump();
    // The page switcher's second button: the tools page. It slides in; its note field takes the
    // click once the page stands in place.
    const std::size_t switched = appEvents.count();
    ASSERT_EQ(click(mid - 195, 27), 0);
    ASSERT_TRUE(awaitEvent("island.page.shown", 10s, switched, [](const nlohmann::json& e) { return e.value("page", "") == "tools"; }))
        << log() << appEvents.dump();
    ASSERT_EQ(click(mid + 30, 100), 0);
    ASSERT_EQ(xdotool({"type", "--delay", "40", "Buy oat milk"}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_EQ(xdotool({"type", "--delay", "40", "call Ana"}), 0);
    // The pointer leaves: the island waits while the last keystroke is recent.
    ASSERT_EQ(xdotool({"mousemove", std::to_string(screenW / 2), "500"}), 0);
    EXPECT_TRUE(waitFor([&] { return noteText() == "Buy oat milk\ncall Ana"; }, 10s)) << noteText() << "\n" << log();
    shoot("typed");
    EXPECT_EQ(log().find("closed, hot rectangle"), std::string::npos) << "closed while typing";

    // One more key and at once the end: the quit writes it.
    ASSERT_EQ(xdotool({"mousemove", std::to_string(mid + 30), "100"}), 0);
    ASSERT_EQ(xdotool({"type", "!"}), 0);
    ASSERT_EQ(::kill(app, SIGTERM), 0);
    const auto stepped = [](const char* step) { return [step](const nlohmann::json& e) { return e.value("step", "") == step; }; };
    EXPECT_TRUE(awaitEvent("step", 20s, switched, stepped("stop sequence finished"))) << log();
    EXPECT_EQ(noteText(), "Buy oat milk\ncall Ana!");
    EXPECT_TRUE(awaitEvent("step", 0s, switched, stepped("stop: notes flushed")));
}

}  // namespace notes_e2e_test
