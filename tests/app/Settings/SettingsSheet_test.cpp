// A sheet over the settings window, as a page presents one: a window of its own, transient for
// the settings window and centred on it, drawn with the kit's rows, at scale 1 and 2. Closing the
// settings window closes the sheet.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/SettingsKit/SettingsKit.h"
#include "app/SettingsKit/SettingsLookStore.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsWindowController.h"
#include "platform/application/Application.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"

namespace settingssheet_test {

using namespace tolvin;
using namespace platform;
using namespace platform::ui;

namespace {

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/test-output";

// Runs the real window controller on a headless server under virtual time. start() builds a new
// server and controller for one scale, settle() lets time pass and then draws, and setupSheet()
// builds the request that the test presents. Each start() needs the controller released and the
// server uninstalled before the next one.
class SettingsSheet : public ::testing::Test {
protected:
    void start(double scale) {
        server = std::make_shared<HeadlessWindowServer>();
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Built-in Display", 60, std::nullopt, scale, 25));
        WindowServer::install(server);
        server->movePointer({700, 450});
        Application::shared().setActivationPolicy(ActivationPolicy::accessory);
        SettingsWindowController::Environment env;
        env.defaults = defaults;
        env.windowServer = server;
        env.lookStore = &looks;
        env.doubleClickAction = [] { return TitlebarDoubleClick::fill; };
        controller = SettingsWindowController::make([] { return SettingsView{}; }, env);
        controller->present(true);
        settle(0.6);
    }
    // Runs even when a fatal assertion leaves the test early, and resetting an already empty
    // controller does nothing. The extra second lets work still pending after the controller is
    // gone run while a server is installed.
    void TearDown() override {
        controller.reset();
        vt.advance(1);
        WindowServer::install(nullptr);
    }
    // Moves the clock in frames of 1/60 s, about 18 of them for 0.3 s, instead of one jump. The
    // windows are drawn once, after the last step.
    void settle(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60) vt.advance(1.0 / 60);
        server->displayAll();
    }
    // What a page's `.sheet(...)` hands the window: the setup steps in the kit's rows.
    std::shared_ptr<DialogRequest> setupSheet() {
        auto r = std::make_shared<DialogRequest>();
        r->kind = DialogKind::sheet;
        r->isPresented = true;
        // Reads and writes the fixture's own flag through its address, so the request must not be
        // used after the fixture is gone.
        r->isPresentedBinding = Binding<bool>([this] { return shown; }, [this](bool v) { shown = v; });
        r->onDismiss = [this] { ++dismissals; };
        // What the modifier takes from the page it sits on: the window's look and the kit's styles.
        auto env = std::make_shared<Environment>();
        env->colorScheme = r->colorScheme = settingsColorScheme(looks.look());
        r->environment = env;
        r->content = [] {
            return settingsControls(VStack(HorizontalAlignment::leading, 14,
                          {Text("Set up Face Unlock").font(Font::system(17, FontWeight::bold)),
                           SettingsSection("Setup", std::string("Each step is saved as soon as it is done."),
                                           {SettingsRow("Face set up", std::string("Look at the camera"), std::string("faceid"), GrantedCheck()),
                                            SettingsRow("Login password saved", std::string("Typed at the lock screen"),
                                                        std::string("key"), StyledButton("Save Password", [] {}))}),
                           HStack(8, {Spacer(), StyledButton("Not Now", [] {}), StyledButton("Continue", [] {})})})
                .padding(22)
                .frame(Frame{.width = 460}));
        };
        return r;
    }

    VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral("settings.sheet.test");
    // Built from defaults, so it has to be declared after it. The controller is given a plain
    // pointer to this store, and being declared later it is destroyed first.
    SettingsLookStore looks{defaults};
    std::shared_ptr<SettingsWindowController> controller;
    bool shown = true;
    int dismissals = 0;
};

}  // namespace

TEST_F(SettingsSheet, OverTheSettingsWindowAtScaleOneAndTwo) {
    std::filesystem::create_directories(kOut);
    // Both scales run in one test body and share the fixture's members, so the end of each pass
    // has to restore what the next one expects.
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        start(scale);
        controller->navigator()->go(SettingsPage::general);
        settle(1.0);
        auto& settings = *controller->window();
        // This callback and the request's onDismiss both add to dismissals. The total of 1
        // expected after closing therefore also checks that a single dismissal is not reported
        // through both.
        auto sheet = server->presentDialog(settings, 1, setupSheet(), [this] {
            shown = false;
            ++dismissals;
        });
        settle(0.3);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->transientFor(), settings.windowNumber());
        // One point of tolerance leaves room for a half-point offset, which arises when the two
        // windows' widths or heights differ by an odd number.
        EXPECT_NEAR(sheet->frame().midX(), settings.frame().midX(), 1);
        EXPECT_NEAR(sheet->frame().midY(), settings.frame().midY(), 1);
        EXPECT_TRUE(sheet->contentHost()->findText("Login password saved"));
        EXPECT_TRUE(server->writeScreenPNG(0, kOut + "/settings-sheet@" + std::to_string(int(scale)) + "x.png"));

        // The settings window closing takes its sheet along.
        controller->close();
        settle(0.1);
        EXPECT_TRUE(sheet->isClosed());
        EXPECT_FALSE(shown);
        EXPECT_EQ(dismissals, 1);
        // The controller goes before its server is uninstalled, as in TearDown. The flag and the
        // counter then return to their starting values; otherwise the second pass would begin with
        // a sheet marked as not shown and end with a count of 2.
        controller.reset();
        dismissals = 0;
        shown = true;
        WindowServer::install(nullptr);
    }
}

}  // namespace settingssheet_test
