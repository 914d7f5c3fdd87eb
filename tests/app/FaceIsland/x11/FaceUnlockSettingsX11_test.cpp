// Face unlock's settings page on a real desktop (Xvfb, openbox) in a program made with the
// feature shipping: the page in the light and the dark look, "Liveness" found and jumped to, and
// the switch through the risk alert ("Turn On" by Return) to the setup sheet at the face step,
// which says why it cannot enrol here. Screenshots are kept in the build's screenshots folder.
#include <filesystem>

#include "app/FaceUnlock/FaceUnlockTestController.h"
#include "app/Features/DefaultsFlagStore.h"
#include "app/SettingsKit/DefaultsSwitches.h"
#include "app/SettingsKit/SettingsLookStore.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsWindowController.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewHost.h"
#include "support/OpenboxDesktop.h"
#include "support/Screenshot.h"

namespace facesettingsx11_test {

using namespace tolvin;
namespace ui = platform::ui;

class FaceUnlockSettingsX11 : public testsupport::OpenboxDesktop {
protected:
    void keep(const std::string& name) {
        auto shot = testsupport::screenshot(*xvfb, VANTOR_BINARY_DIR "/screenshots/" + name + ".xwd");
        ASSERT_TRUE(shot);
        std::vector<std::uint8_t> rgba(std::size_t(shot->width) * std::size_t(shot->height) * 4);
        for (std::size_t i = 0; i < shot->rgb.size(); ++i) {
            rgba[i * 4] = std::uint8_t(shot->rgb[i] >> 16), rgba[i * 4 + 1] = std::uint8_t(shot->rgb[i] >> 8);
            rgba[i * 4 + 2] = std::uint8_t(shot->rgb[i]), rgba[i * 4 + 3] = 255;
        }
        EXPECT_TRUE(platform::writeSnapshotPNG(*platform::Image::make(shot->width, shot->height, std::move(rgba), 1),
                                               VANTOR_BINARY_DIR "/screenshots/" + name + ".png"));
    }
    // The host (the window's own, or a dialog window's) that shows `id`.
    ui::ViewHost* hostShowing(const std::string& id) {
        for (const auto& w : server->orderedWindows())
            if (w->isVisible() && w->contentHost() && w->contentHost()->find(id)) return w->contentHost().get();
        return nullptr;
    }
};

TEST_F(FaceUnlockSettingsX11, PageSearchAndTheGuide) {
    const std::string key = "feature.faceUnlock.enabled";
    DefaultsSwitches::shared().set(key, false);
    facetest::TestController face{true, true, std::make_shared<DefaultsFlagStore>(platform::UserDefaults::standard())};
    face.settings->setRiskAccepted(false);
    auto defaults = platform::UserDefaults::ephemeral("settings.face.x11");
    SettingsLookStore looks{defaults};
    looks.setLook(SettingsLook::white);
    SettingsWindowController::Environment env;
    env.defaults = defaults;
    env.windowServer = server;
    env.lookStore = &looks;
    env.searchIndex = std::make_shared<const SettingsSearchIndex>(SettingsSearchIndex::shelvingFaceUnlock(SettingsSearchIndex::catalogue(), true));
    auto controller = SettingsWindowController::make(
        [&face] {
            SettingsView v;
            v.faceUnlock = face.controller;
            return v;
        },
        env);
    controller->present(true);
    auto nav = controller->navigator();
    nav->go(SettingsPage::faceUnlock);
    ASSERT_TRUE(waitX([&] { return hostShowing("settings.hero.face-unlock") && controller->window()->contentImage(); }));
    ASSERT_TRUE(windowManagerIdle());
    ASSERT_TRUE(waitX([&] { return controller->window()->contentHost()->findText("Types your password at the lock screen when it sees you.").has_value(); }));
    keep("face-unlock-x11-light");
    looks.setLook(SettingsLook::black);
    ASSERT_TRUE(windowManagerIdle());
    keep("face-unlock-x11-dark");

    nav->setQuery("Liveness");
    ASSERT_TRUE(waitX([&] { return !nav->results.get().empty(); }));
    EXPECT_EQ(nav->results.get()[0].anchor, "face.checks");
    nav->jumpToSelectedResult();
    ASSERT_TRUE(waitX([&] { return !nav->pendingScroll.get().has_value(); }));  // scrolled there
    nav->setQuery("");
    nav->go(SettingsPage::faceUnlock, std::string("face.switch"));
    ASSERT_TRUE(waitX([&] { return !nav->pendingScroll.get().has_value(); }));

    // The switch, pressed as a user would: the risk alert, then Return for "Turn On".
    auto& host = *controller->window()->contentHost();
    std::optional<ui::ElementInfo> toggle;
    ASSERT_TRUE(waitX([&] {
        for (const auto& e : host.elements())
            if (e.role == ui::AccessibilityRole::toggle && e.label == "Face Unlock") toggle = e;
        return toggle.has_value();
    }));
    const auto frame = controller->window()->frame();
    const double screenHeight = server->screens().front().frame.height();
    ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(int(frame.minX() + toggle->frame.midX())),
                             std::to_string(int(screenHeight - frame.maxY() + toggle->frame.midY())), "click", "1"}),
              0);
    ASSERT_TRUE(waitX([&] { return host.isPresentingDialog(); }));
    ASSERT_TRUE(windowManagerIdle());
    keep("face-unlock-x11-risk-alert");
    ASSERT_EQ(xvfb->xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(waitX([&] { return DefaultsSwitches::shared().value(key, false); }));
    // 0.35 s later the sheet, at the face step, saying why it cannot enrol here.
    ui::ViewHost* sheet = nullptr;
    ASSERT_TRUE(waitX([&] {
        sheet = hostShowing("face.sheet.caption");
        return sheet && sheet->findText(FaceUnlockController::cameraUnavailable).has_value();
    }));
    EXPECT_EQ(sheet->find("face.sheet.caption")->label, "Step 1 of 4");
    ASSERT_TRUE(windowManagerIdle());
    keep("face-unlock-x11-setup-sheet");

    controller.reset();
    DefaultsSwitches::shared().set(key, false);
}

}  // namespace facesettingsx11_test
