#pragma once
// The greeting that grows out of the notch at the first launch: a black card with the mascot, a
// line of explanation and two buttons. It lives in the same kind of panel as the update sheets
// (one level above the island, at the top centre) but takes the keyboard when it appears, since
// the user has just started the program: Return sets up, Escape skips. Main thread only.
//
//   WelcomeNotchController::show(*screen, ui::systemReducesMotion(), [](auto exit) { ... });
//   WelcomeNotchController::current()->end(WelcomeNotchController::Exit::handedOver);
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Update/NotchSheet.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"
#include "platform/ui/Kit.h"
#include "platform/ui/View.h"
#include "platform/windows/Screen.h"
#include "platform/windows/Window.h"

namespace tolvin {

class WelcomeNotchModel;

class WelcomeNotchController : public std::enable_shared_from_this<WelcomeNotchController> {
public:
    enum class Phase { growing, shown, closing };
    enum class Exit { setUp, skip, dismissed, handedOver };
    static std::string rawValue(Phase phase);

    static constexpr Size panelSize = WelcomeGrowth::panelSize;
    static constexpr Size margin = WelcomeGrowth::shadowMargin;
    static constexpr const char* accessibilityLabel = "Welcome to Vantor";

    // Replaces a current welcome quietly, then grows a new one on `screen`.
    static void show(const platform::Screen& screen, bool reduceMotion, std::function<void(Exit)> onEnd);
    // The welcome growing or shown; none once it ends.
    static std::shared_ptr<WelcomeNotchController> current();
    // Ended welcomes still folding back into the notch.
    static const std::vector<std::shared_ptr<WelcomeNotchController>>& closing();
    // The screen the welcome grows on: the first with a notch (a virtual one counts), else the
    // primary, else none.
    static std::optional<platform::Screen> screen();
    static std::optional<platform::Screen> screen(const std::vector<platform::Screen>& screens);
    // Orders every welcome out without an end handler (termination; tests).
    static void closeAll();

    const std::shared_ptr<WelcomeNotchModel>& model() const { return model_; }
    const std::shared_ptr<platform::Window>& panel() const { return panel_; }
    const Rect& screenFrame() const { return screenFrame_; }

    // Ends the welcome with `exit` (once) and folds it back into the notch.
    void end(Exit exit);
    // Removes the panel at once; the end handler is not called.
    void retractQuietly();

    struct Private {};
    WelcomeNotchController(Private, Rect screenFrame, std::shared_ptr<WelcomeNotchModel> model,
                           std::shared_ptr<platform::Window> panel, std::function<void(Exit)> onEnd);
    ~WelcomeNotchController();

private:
    void present();
    void grow();
    void settle();
    void retract();
    void removeFromClosing();
    void giveBackKeyboard();

    Rect screenFrame_;
    std::shared_ptr<WelcomeNotchModel> model_;
    std::shared_ptr<platform::Window> panel_;
    std::function<void(Exit)> onEnd_;
    platform::TaskHandle settleTask_, retractTask_;
};

// The sheet's animation state with the welcome's place in its life.
class WelcomeNotchModel : public NotchSheetModel {
public:
    using Phase = WelcomeNotchController::Phase;
    WelcomeNotchModel(WelcomeGrowth growth, bool physical, bool reduceMotion);

    Phase phase() const { return phase_.get(); }
    void setPhase(Phase p) { phase_.set(p); }

private:
    platform::Observable<Phase> phase_{Phase::growing};
};

// The panel's root view: the notch-sheet frame around the greeting.
platform::ui::View WelcomeNotchView(std::shared_ptr<WelcomeNotchModel> model,
                                    std::function<void(WelcomeNotchController::Exit)> choose);
// The greeting: mascot, title, line, and "Skip Setup" (Escape) and "Set Up Vantor" (Return).
platform::ui::View WelcomeNotchContent(bool reduceMotion, std::function<void(WelcomeNotchController::Exit)> choose);
// White capsule with black text when prominent, else faint white text on nothing.
platform::ui::ButtonStyle WelcomeButtonStyle(bool prominent);

}  // namespace tolvin
