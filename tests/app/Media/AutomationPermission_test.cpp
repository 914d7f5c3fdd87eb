/*
 * Checks how raw automation permission codes become an AutomationStatus, and how a status request
 * travels through a script engine and back. Most request tests go through one blocking helper,
 * which starts the callback form and runs the main loop until the answer lands; another awaits the
 * task form instead. Fake engines and workspaces supply the codes and record what was asked or
 * opened, so no real player or settings pane is needed.
 */
#include <gtest/gtest.h>

#include "app/Media/AutomationPermission.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "support/doubles/FakeScriptEngine.h"
#include "support/doubles/FakeWorkspace.h"

namespace automationpermission_test {

using namespace tolvin;
using platform::FakeScriptEngine;

namespace {

// Turns the callback request into a plain return value. The callback is expected on the main
// thread, so the helper runs that thread's loop rather than blocking it, and gives up after 20
// seconds.
AutomationStatus ask(PlayerApp app, bool prompt, std::shared_ptr<platform::ScriptEngine> engine) {
    std::optional<AutomationStatus> got;
    AutomationPermission::requestStatus(app, prompt, [&](AutomationStatus s) {
        EXPECT_TRUE(platform::isMainThread());
        got = s;
    }, std::move(engine));
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return got.has_value(); }, 20));
    // With no answer, the result is a code that no test here expects, so a timeout also fails the
    // caller's comparison.
    return got.value_or(AutomationStatus::unknown(12345));
}

}  // namespace

TEST(AutomationStatus, CodesAndLabels) {
    struct Case { std::int32_t code; AutomationStatus status; const char* label; };
    // A code with no status of its own keeps its number, which the label shows: 7 becomes "Unknown
    // (7)".
    const Case cases[] = {
        {0, AutomationStatus::granted(), "Allowed"},
        {-1743, AutomationStatus::denied(), "Not allowed"},
        {-1744, AutomationStatus::notDetermined(), "Not asked yet"},
        {-600, AutomationStatus::notRunning(), "Open the app to check"},
        {-1708, AutomationStatus::unknown(-1708), "Unknown (-1708)"},
        {-1, AutomationStatus::unknown(-1), "Unknown (-1)"},
        {7, AutomationStatus::unknown(7), "Unknown (7)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AutomationStatus::fromCode(c.code), c.status) << c.code;
        EXPECT_EQ(c.status.label(), c.label);
    }
    // Unknown statuses compare by code, and unknown(0) stays distinct from granted although
    // fromCode(0) gives granted.
    EXPECT_NE(AutomationStatus::unknown(1), AutomationStatus::unknown(2));
    EXPECT_NE(AutomationStatus::unknown(0), AutomationStatus::granted());
}

TEST(AutomationPermission, AnswersFromTheEngine) {
    auto engine = std::make_shared<FakeScriptEngine>();
    FakeScriptEngine::Player p;
    p.permission = platform::automationNeedsConsent;
    engine->setPlayer("com.apple.Music", p);
    p.permission = platform::automationRefused;
    engine->setPlayer("com.spotify.client", p);

    // Without a prompt, missing consent is only reported; the same player asked with a prompt
    // below turns to granted.
    EXPECT_EQ(ask(PlayerApp::music, false, engine), AutomationStatus::notDetermined());
    EXPECT_EQ(ask(PlayerApp::spotify, true, engine), AutomationStatus::denied());
    EXPECT_EQ(ask(PlayerApp::music, true, engine), AutomationStatus::granted());  // the fake user says yes
    // The browser's pseudo identifier is asked about too and mapped by the same table.
    EXPECT_EQ(ask(PlayerApp::browser, false, engine), AutomationStatus::notRunning());
    engine->setUnknownTargetPermission(-1708);
    EXPECT_EQ(ask(PlayerApp::browser, false, engine), AutomationStatus::unknown(-1708));
    // p still carries the refusal set for Spotify, so this shows that not running wins over a
    // stored refusal.
    p.running = false;
    engine->setPlayer("com.apple.Music", p);
    EXPECT_EQ(ask(PlayerApp::music, true, engine), AutomationStatus::notRunning());

    const auto requests = engine->permissionRequests();
    // One entry per ask above, in call order, including the one for the stopped player; index 3 is
    // the first browser request.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0], (std::pair<std::string, bool>{"com.apple.Music", false}));
    EXPECT_EQ(requests[1], (std::pair<std::string, bool>{"com.spotify.client", true}));
    EXPECT_EQ(requests[3], (std::pair<std::string, bool>{"dev.tolvin.browser", false}));
}

TEST(AutomationPermission, WithoutABackEndTheTargetCannotBeDescribed) {
    EXPECT_EQ(ask(PlayerApp::music, true, std::make_shared<platform::UnavailableScriptEngine>()),
              AutomationStatus::unknown(-1));
}

TEST(AutomationPermission, TaskForm) {
    auto engine = std::make_shared<FakeScriptEngine>();
    engine->setPlayer("com.spotify.client", FakeScriptEngine::Player{});
    std::optional<AutomationStatus> got;
    auto handle = platform::spawn([&]() -> platform::Task<> {
        got = co_await AutomationPermission::status(PlayerApp::spotify, false, engine);
    });
    // Stops the test here if the task never finished, since got is dereferenced next.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return got.has_value(); }, 20));
    EXPECT_EQ(*got, AutomationStatus::granted());
}

TEST(AutomationPermission, OpensTheAutomationSettingsAddressThroughTheWorkspace) {
    auto fake = std::make_shared<platform::FakeWorkspace>();
    EXPECT_EQ(AutomationPermission::openSystemSettings(fake), platform::OpenResult::opened);
    // Comparing the whole list also catches an address opened twice.
    EXPECT_EQ(fake->opened(),
              std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"});
    // This system has no such pane: unavailable, never a success.
    auto system = std::make_shared<platform::SystemWorkspace>("/nonexistent/opener");
    EXPECT_EQ(AutomationPermission::openSystemSettings(system), platform::OpenResult::unavailable);
}

}  // namespace automationpermission_test
