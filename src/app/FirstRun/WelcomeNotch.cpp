/*
 * Runs the greeting card from growing through shown to closing. At most one card is current, while
 * ended ones may still be folding away. show() builds the model, panel and controller, stores the
 * controller in a static slot, and starts the growth. A button or key reaches end(), which moves
 * the controller to the closing list, tells the handler and starts the fold; a timer then removes
 * the panel and the list entry. The slot and the list own the controllers, while views and timers
 * hold weak references. The phase is what stops late timers and second ends.
 */
#include "app/FirstRun/WelcomeNotch.h"

#include <algorithm>
#include <cmath>

#include "app/FirstRun/FirstRunJoins.h"
#include "app/IslandKit/ScreenInfoFromScreen.h"
#include "app/Update/NotchSheetViews.h"
#include "core/Island/Notch.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/Shape.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;
using ui::View;
using Exit = WelcomeNotchController::Exit;
using Phase = WelcomeNotchController::Phase;

namespace {

// Owns the current controller. Emptying the slot may destroy it, and its destructor closes the
// panel, so methods that do this hold a reference to themselves first.
std::shared_ptr<WelcomeNotchController>& currentWelcome() {
    static std::shared_ptr<WelcomeNotchController> welcome;
    return welcome;
}
// Owns controllers that have ended but are still folding. Without it, a controller could die as
// soon as it left the slot, and its panel would vanish before the animation had run.
std::vector<std::shared_ptr<WelcomeNotchController>>& closingWelcomes() {
    static std::vector<std::shared_ptr<WelcomeNotchController>> list;
    return list;
}

const ui::Animation growSpring = ui::Animation::spring(0.42, 0.78);
// The two delays add up: the card starts to open 0.03 s after grow(), and its content fades in at
// 0.03 + 0.16 = 0.19 s, while the spring is still moving.
constexpr double growDelay = 0.03;
constexpr double contentDelay = 0.16;

}  // namespace

std::string WelcomeNotchController::rawValue(Phase phase) {
    switch (phase) {
        case Phase::growing: return "growing";
        case Phase::shown: return "shown";
        case Phase::closing: return "closing";
    }
    // The switch covers each phase; this line only gives a value outside the enum something to
    // return.
    return "growing";
}

WelcomeNotchModel::WelcomeNotchModel(WelcomeGrowth growth, bool physical, bool reduceMotion)
    : NotchSheetModel(growth, physical, reduceMotion) {
    // These belong to the base class, so they are assigned here and not in the initializer list.
    openBottomRadius = 32;
    tailOpacity = 0.7;
}

std::shared_ptr<WelcomeNotchController> WelcomeNotchController::current() { return currentWelcome(); }
const std::vector<std::shared_ptr<WelcomeNotchController>>& WelcomeNotchController::closing() { return closingWelcomes(); }

std::optional<platform::Screen> WelcomeNotchController::screen(const std::vector<platform::Screen>& screens) {
    return NotchSheetController::screen(screens);
}
std::optional<platform::Screen> WelcomeNotchController::screen() { return NotchSheetController::screen(); }

void WelcomeNotchController::closeAll() {
    VANTOR_CHECK_MAIN_THREAD();
    if (auto c = currentWelcome()) c->retractQuietly();
    // The list is moved out so that the controllers stay alive through the loop while the shared
    // list is already empty. The clear() is needed because a moved-from vector is not guaranteed
    // to be empty. When the local list goes, so do the controllers nobody else holds.
    auto list = std::move(closingWelcomes());
    closingWelcomes().clear();
    for (const auto& c : list) {
        c->retractTask_.cancel();
        c->panel_->orderOut();
    }
}

WelcomeNotchController::WelcomeNotchController(Private, Rect screenFrame, std::shared_ptr<WelcomeNotchModel> model,
                                               std::shared_ptr<platform::Window> panel, std::function<void(Exit)> onEnd)
    : screenFrame_(screenFrame), model_(std::move(model)), panel_(std::move(panel)), onEnd_(std::move(onEnd)) {}

// The timers are cancelled before the panel closes, so neither is left pending for a controller
// that is gone.
WelcomeNotchController::~WelcomeNotchController() {
    settleTask_.cancel();
    retractTask_.cancel();
    if (panel_) panel_->close();
}

void WelcomeNotchController::show(const platform::Screen& screen, bool reduceMotion, std::function<void(Exit)> onEnd) {
    VANTOR_CHECK_MAIN_THREAD();
    // The old welcome leaves the screen before the new one takes the slot, and its end handler is
    // not called.
    if (auto old = currentWelcome()) old->retractQuietly();
    const NotchSpec notch = notchSpec(screenInfo(screen));
    const WelcomeGrowth growth = WelcomeGrowth::layout(screen.frame, notch.size, panelSize, margin);
    auto model = std::make_shared<WelcomeNotchModel>(growth, notch.isPhysical, reduceMotion);
    auto panel = NotchSheetController::makePanel(growth.window, accessibilityLabel);
    // Unlike an update sheet it takes the keyboard at once: the user has just started us.
    panel->setCanBecomeKeyHandler([] { return true; });
    // present() needs weak_from_this(), which works only once a shared_ptr owns the object, so it
    // is called here and not in the constructor. The slot is filled first, so current() already
    // finds the controller while it presents itself.
    auto controller = std::make_shared<WelcomeNotchController>(Private{}, screen.frame, model, panel, std::move(onEnd));
    currentWelcome() = controller;
    controller->present();
}

void WelcomeNotchController::present() {
    // The panel owns the host, and the host's view owns `choose`. A strong reference here would
    // close a circle from controller to panel and back, and the destructor would never run.
    std::weak_ptr<WelcomeNotchController> weak = weak_from_this();
    auto choose = platform::weakAction(weak, [](WelcomeNotchController& self, Exit exit) { self.end(exit); });
    auto model = model_;
    // The host never resizes the panel: the card grows inside a window of its final size.
    auto host = std::make_shared<ui::ViewHost>([model, choose] { return WelcomeNotchView(model, choose); },
                                               model->growth().window.size);
    panel_->setContentHost(std::move(host));
    // The frame is set before the panel is ordered in, so it does not show at another place first,
    // and the growth starts only once it is on screen.
    panel_->setFrame(model->growth().window, false);
    panel_->makeKeyAndOrderFront();
    grow();
}

void WelcomeNotchController::grow() {
    std::weak_ptr<WelcomeNotchController> weak = weak_from_this();
    // Under reduced motion the card takes its final form at once, content included, and only its
    // opacity moves, from 0 to 1 in 0.2 s. The phase stays growing until that fade has settled.
    if (model_->reduceMotion()) {
        model_->setOpen(true, std::nullopt);
        model_->setContentShown(true, std::nullopt);
        model_->setOpacity(0, std::nullopt);
        const auto fade = ui::Animation::easeOut(0.2);
        model_->setOpacity(1, fade);
        settleTask_ = platform::after(settledAfter(fade), platform::weakAction(weak, &WelcomeNotchController::settle));
        return;
    }
    // Never cancelled: an end sets the phase, which stops it at its next step.
    platform::spawn([weak]() -> platform::Task<void> {
        co_await platform::sleepFor(growDelay);
        {
            // The strong reference ends with this block, so the coroutine does not keep the
            // controller alive through the second sleep.
            auto self = weak.lock();
            if (!self || self->model_->phase() != Phase::growing) co_return;
            self->model_->setOpen(true, growSpring);
            self->settleTask_ = platform::after(settledAfter(growSpring), platform::weakAction(weak, &WelcomeNotchController::settle));
        }
        co_await platform::sleepFor(contentDelay);
        auto self = weak.lock();
        // Unlike the check above, this one accepts the shown phase too, since settling does not
        // mean the content has appeared. Only an end stops it.
        if (!self || self->model_->phase() == Phase::closing) co_return;
        self->model_->setContentShown(true, ui::Animation::easeOut(0.2));
    });
}

void WelcomeNotchController::settle() {
    // The check keeps a late timer from turning a closing welcome back into a shown one.
    if (model_->phase() == Phase::growing) model_->setPhase(Phase::shown);
}

// The order matters. The phase changes first, so an end() called from within the handler returns
// at once. The slot is empty before the handler runs, so current() no longer reports this welcome
// and a show() from the handler does not pull its panel away mid-fold. The keyboard is given back
// earlier too, so a window the handler opens can keep it.
void WelcomeNotchController::end(Exit exit) {
    VANTOR_CHECK_MAIN_THREAD();
    if (model_->phase() == Phase::closing) return;
    auto self = shared_from_this();  // alive to the end of this call
    model_->setPhase(Phase::closing);
    model_->setClosing();
    if (currentWelcome() == self) currentWelcome().reset();
    closingWelcomes().push_back(self);
    giveBackKeyboard();
    if (onEnd_) onEnd_(exit);
    retract();
}

// foldAway() starts the closing animation and returns its length, after which the panel goes and
// the closing list lets go of the controller. The handle is kept so that retractQuietly() and
// closeAll() can cut the wait short.
void WelcomeNotchController::retract() {
    settleTask_.cancel();
    const double duration = model_->foldAway();
    std::weak_ptr<WelcomeNotchController> weak = weak_from_this();
    retractTask_ = platform::after(duration, platform::weakAction(weak, [](WelcomeNotchController& self) {
        self.panel_->orderOut();
        self.removeFromClosing();
    }));
}

// Works in any phase: a growing or shown welcome is marked as closing, and one already folding
// loses its pending timer, as its work is done here at once. The local reference keeps the object
// alive after the slot or list drops it.
void WelcomeNotchController::retractQuietly() {
    VANTOR_CHECK_MAIN_THREAD();
    auto self = shared_from_this();
    if (model_->phase() != Phase::closing) model_->setPhase(Phase::closing);
    model_->setClosing();
    if (currentWelcome() == self) currentWelcome().reset();
    settleTask_.cancel();
    retractTask_.cancel();
    giveBackKeyboard();
    panel_->orderOut();
    removeFromClosing();
}

void WelcomeNotchController::removeFromClosing() {
    auto& list = closingWelcomes();
    // Does nothing when the controller is not listed, which is the case when retractQuietly()
    // removes a welcome that was never ended.
    std::erase_if(list, [this](const std::shared_ptr<WelcomeNotchController>& c) { return c.get() == this; });
}

void WelcomeNotchController::giveBackKeyboard() {
    // Typing goes back to the window that had it.
    if (panel_->isKeyWindow()) panel_->resignKey();
}

// --- Views -------------------------------------------------------------------------------------

ui::ButtonStyle WelcomeButtonStyle(bool prominent) {
    return ui::ButtonStyle{[prominent](const ui::ButtonStyleConfiguration& c) {
        View label = c.label;
        const bool pressed = c.isPressed;
        // The animated scale needs a state slot, so it sits in a Component that outlasts single
        // presses.
        return ui::Component([label, pressed, prominent] {
            const double scale = ui::animated(pressed ? 0.97 : 1.0, ui::Animation::easeOut(0.12));
            const auto capsule = ui::Capsule(platform::RoundedCornerStyle::continuous);
            return label.font(Font::system(13, prominent ? FontWeight::semibold : FontWeight::regular))
                .foregroundColor(prominent ? Color::black() : Color(1, 1, 1, 0.7))
                .padding(ui::Padding{.leading = 16, .trailing = 16})
                .frame(ui::Frame{.height = 30})
                .background(ui::ShapeStyle(prominent ? Color::white() : Color::clear()), capsule)
                .contentShape(capsule)
                .scaleEffect(scale);
        });
    }};
}

View WelcomeNotchContent(bool reduceMotion, std::function<void(Exit)> choose) {
    // Builds one closure for each exit, shared in form by button and key; an empty `choose` makes
    // them do nothing.
    auto pick = [choose](Exit e) {
        return [choose, e] {
            if (choose) choose(e);
        };
    };
    const auto& mascot = FirstRunJoins::shared().welcomeMascot;
    // The mascot hangs 66 points below the top edge on its thread; its room stays without it.
    View hanging = (mascot ? mascot(reduceMotion) : View()).frame(60, 60).padding(ui::Padding{.top = 66});
    View skip = ui::Button(ui::Text("Skip Setup"), pick(Exit::skip))
                    .buttonStyle(WelcomeButtonStyle(false))
                    .accessibility({.label = "Skip Setup", .identifier = "welcome.skip"})
                    .onCommand(ui::Command::cancel, pick(Exit::skip));
    View setUp = ui::Button(ui::Text("Set Up Vantor"), pick(Exit::setUp))
                     .buttonStyle(WelcomeButtonStyle(true))
                     .accessibility({.label = "Set Up Vantor", .identifier = "welcome.setUp"})
                     .onCommand(ui::Command::confirm, pick(Exit::setUp));
    // The stack's own spacing is 0, so the gaps are just the paddings given here. The spacer takes
    // up what height is left, which holds the buttons 22 points above the bottom edge when the
    // message wraps.
    return ui::VStack(ui::HorizontalAlignment::center, 0, {
        hanging,
        ui::Text("Hello from the notch")
            .font(Font::system(20, FontWeight::semibold))
            .foregroundColor(Color::white())
            .accessibility({.identifier = "welcome.title", .traits = ui::AccessibilityTrait::header})
            .padding(ui::Padding{.top = 24}),
        ui::Text("Hover the top of your screen to see what's playing, word by word.")
            .font(Font::system(13))
            .foregroundColor(Color(1, 1, 1, 0.62))
            .multilineTextAlignment(platform::TextAlignment::center)
            .fixedSize(false, true)
            .accessibility({.identifier = "welcome.message"})
            .padding(ui::Padding{.top = 6, .leading = 36, .trailing = 36}),
        ui::Spacer(14),
        ui::HStack(ui::VerticalAlignment::center, 8, {skip, setUp}).padding(ui::Padding{.bottom = 22}),
    });
}

// Takes the motion setting from the model, so the mascot follows the same choice as the growth.
View WelcomeNotchView(std::shared_ptr<WelcomeNotchModel> model, std::function<void(Exit)> choose) {
    return NotchSheetFrame(model, WelcomeNotchContent(model->reduceMotion(), std::move(choose)))
        .accessibility({.label = WelcomeNotchController::accessibilityLabel, .identifier = "welcome.panel"});
}

}  // namespace tolvin
