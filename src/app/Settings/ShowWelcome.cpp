// The settings window's way into the first run: where the welcome grows, and what each way out
// of it hands to the window.
#include <string>

#include "app/FirstRun/TourState.h"
#include "app/FirstRun/WelcomeNotch.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsWindowController.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/TestEvents.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

namespace {
platform::Logger& firstRunLog() {
    static platform::Logger l("app", "first-run");
    return l;
}
}  // namespace

void SettingsWindowController::showWelcome() {
    using Exit = WelcomeNotchController::Exit;
    if (WelcomeNotchController::current()) return;
    tour().setStep(std::nullopt);
    auto& server = environment_.windowServer ? *environment_.windowServer : platform::WindowServer::shared();
    const auto screen = WelcomeNotchController::screen(server.screens());
    if (!screen) {
        // Nowhere to grow from: the setup starts in the window.
        firstRunLog().info("welcome: no screen, setup in the settings window");
        navigator_->setSetupStep(OnboardingStep::welcome);
        present(true);
        return;
    }
    const bool wasVisible = window_ && window_->isVisible();
    std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    WelcomeNotchController::show(*screen, platform::ui::systemReducesMotion(),
                                 platform::weakAction(weak, [wasVisible](SettingsWindowController& self, Exit exit) {
                                     static constexpr const char* names[] = {"setUp", "skip", "dismissed", "handedOver"};
                                     firstRunLog().info(std::string("welcome ended: ") + names[static_cast<int>(exit)]);
                                     platform::testEvents::emit("welcome.ended", {{"exit", names[static_cast<int>(exit)]}});
                                     switch (exit) {
                                         case Exit::setUp:
                                             self.navigator_->setSetupStep(OnboardingStep::permissions);
                                             self.present(true);
                                             break;
                                         case Exit::skip:
                                             self.finishSetup(wasVisible);
                                             if (wasVisible) self.present(true);
                                             break;
                                         case Exit::dismissed: self.finishSetup(false); break;
                                         case Exit::handedOver: break;
                                     }
                                 }));
    // The window goes only once the panel holds the keyboard: hiding the focused window first
    // lets the window manager hand the focus elsewhere after the panel took it, and Return and
    // Escape would reach nothing.
    if (wasVisible) window_->orderOut();
    // Settings opened while the panel shows opens in setup, at this step.
    navigator_->setSetupStep(OnboardingStep::welcome);
}

}  // namespace tolvin
