// Moving the application as a user would: a copy started from ~/Downloads offers the move on the
// Now Playing page beside the other two banners; "Move" puts it in ~/Applications, where it
// starts again, and the copy in Downloads is gone.
#include "AppUnderXvfb.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "AssistiveTool.h"
#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"

namespace movebanner_test {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// The processes whose program is `program`.
std::vector<pid_t> running(const fs::path& program) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        if (fs::read_symlink(entry.path() / "exe", linkError) == program) found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

class MoveBannerApp : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!testsupport::onPath("openbox")) GTEST_SKIP() << "openbox is needed";
        a11y = std::make_unique<testsupport::AccessibilityBus>(bus.address(), display());
        if (!a11y->ok()) GTEST_SKIP() << "at-spi2-core is needed";
        startDesktop(false);
        if (HasFatalFailure()) return;
        // Set up before, a newer release since, and settings carried over from the old name.
        writeDefaults(settings("black"));
        home = dir.path() / "home";
        const auto downloads = home / "Downloads" / "Vantor.app";
        fs::create_directories(downloads.parent_path());
        fs::copy(e2e::kAppPath.parent_path().parent_path().parent_path(), downloads, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        appPath = downloads / "Contents" / "MacOS" / "Vantor";
    }
    void TearDown() override {
        for (pid_t pid : running(moved())) ::kill(pid, SIGKILL);
        AppOnPrivateBus::TearDown();
        a11y.reset();
    }
    static Json settings(const std::string& look) {
        return {{"setup.finished", true}, {"welcomed", true}, {"whatsNew.seen", "2026.10"}, {"migration.tolvin.carriedOver", true},
                {"settings.look", look}};
    }
    // How many of the window's pixels are bright (the light look) in the middle of the screen.
    int brightMiddle(const testsupport::Shot& s) {
        return e2e::countPixels(s, {s.width / 4, s.height / 4, s.width / 2, s.height / 2}, e2e::isBright);
    }
    fs::path moved() const { return home / "Applications" / "Vantor.app" / "Contents" / "MacOS" / "Vantor"; }

    fs::path home;
    std::unique_ptr<testsupport::AccessibilityBus> a11y;
};

TEST_F(MoveBannerApp, MoveFromDownloadsRelaunchesFromApplications) {
    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    const auto title = openSettingsWindow();
    ASSERT_EQ(title, "Now Playing") << readFile(log);
    ASSERT_TRUE(awaitEvent("a11y.registered", 20s)) << readFile(log);

    // All three banners, each with its button; "Move" is pressed as a screen reader would.
    e2e::AssistiveTool tool(*a11y, dir.path(), log);
    const Json out = tool.act("Vantor", Json::array({{{"find", "Show"}, {"role", "push button"}},
                                                     {{"find", "Review"}, {"role", "push button"}},
                                                     {{"find", "Move"}, {"role", "push button"}}}));
    ASSERT_TRUE(out.contains("steps")) << out.dump();
    for (const auto& step : out.at("steps")) EXPECT_TRUE(step.value("found", false)) << step.dump();
    auto dark = testsupport::screenshot(*xvfb, dir.path() / "banners.xwd");
    ASSERT_TRUE(dark);
    EXPECT_TRUE(e2e::saveShot(*dark, "move-banner", "page-banners-dark"));
    // The light look picked on General, as a screen reader would; back on Now Playing.
    const Json picked = tool.act("Vantor", Json::array({{{"find", "General"}, {"role", "push button"}},
                                                        {{"action", "press"}, {"on", "General"}},
                                                        {{"awaitName", "Day"}, {"seconds", 10}},
                                                        {{"action", "press"}, {"on", "Day"}},
                                                        {{"find", "Now Playing"}, {"role", "push button"}},
                                                        {{"action", "press"}, {"on", "Now Playing"}}}));
    ASSERT_TRUE(picked.contains("steps")) << picked.dump();
    auto light = shotWhen([&](const testsupport::Shot& s) { return brightMiddle(s) > brightMiddle(*dark) + 20000; });
    ASSERT_TRUE(light) << readFile(log);
    EXPECT_TRUE(e2e::saveShot(*light, "move-banner", "page-banners-light"));

    // The application quits while the press is answered: the tool may be left without a reply.
    const Json pressed = tool.act("Vantor", Json::array({{{"find", "Move"}, {"role", "push button"}},
                                                         {{"action", "press"}, {"on", "Move"}}}),
                                  true);
    const Json& steps = pressed.contains("steps") ? pressed.at("steps") : pressed.value("progress", Json::object()).value("steps", Json::array());
    ASSERT_EQ(steps.size(), 2u) << pressed.dump();

    // The copy quits, the moved one runs from ~/Applications, and Downloads holds no copy.
    EXPECT_GE(testsupport::waitExit(app, 30s), 0) << readFile(log);
    forget(app);
    EXPECT_TRUE(waitFor([&] { return !running(moved()).empty(); }, 30s)) << readFile(log);
    EXPECT_FALSE(fs::exists(home / "Downloads" / "Vantor.app"));
    EXPECT_TRUE(fs::exists(moved()));
}

}  // namespace movebanner_test
