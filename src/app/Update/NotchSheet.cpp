/*
 * Shows a sheet that grows out of the notch and folds it away again on dismissal. show() picks a
 * screen, lays out the growth, makes the panel and its controller and hands over to present(),
 * which sets the model's values in timed steps. dismiss() marks the model as closing, which ends
 * pending steps and bars the keyboard, and moves an animated sheet from the current slot to the
 * closing list until its fold has settled. Those two static holders keep the controllers alive,
 * while handlers and timers refer to them weakly.
 */
#include "app/Update/NotchSheet.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/Island/IslandPanel.h"
#include "app/IslandKit/ScreenInfoFromScreen.h"
#include "app/Update/NotchSheetViews.h"
#include "core/Island/Notch.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

namespace ui = platform::ui;

// Stops the build if the two levels drift apart; at the island's level or below, the sheet could
// end up behind it.
static_assert(NotchSheetController::level == IslandPanel::islandLevel + 1);

// The curve is stored before the value, so whoever reacts to the new value finds the curve that
// belongs to it. The two setters below keep the same order.
void NotchSheetModel::setOpen(bool open, std::optional<ui::Animation> curve) {
    openCurve_ = curve;
    open_.set(open);
}
void NotchSheetModel::setContentShown(bool shown, std::optional<ui::Animation> curve) {
    contentCurve_ = curve;
    contentShown_.set(shown);
}
void NotchSheetModel::setOpacity(double opacity, std::optional<ui::Animation> curve) {
    opacityCurve_ = curve;
    opacity_.set(opacity);
}

namespace {

std::shared_ptr<NotchSheetController>& currentSheet() {
    static std::shared_ptr<NotchSheetController> sheet;
    return sheet;
}
// Holds sheets that are folding: they are no longer current, and without an owner the destructor
// would close the panel in the middle of the animation.
std::vector<std::shared_ptr<NotchSheetController>>& closingSheets() {
    static std::vector<std::shared_ptr<NotchSheetController>> sheets;
    return sheets;
}

}  // namespace

double NotchSheetModel::foldAway() {
    if (reduceMotion_) {
        // With reduced motion the sheet keeps its shape and only fades.
        const auto fade = ui::Animation::easeOut(0.18);
        setOpacity(0, fade);
        return settledAfter(fade);
    }
    const auto fold = ui::Animation::easeOut(0.12);
    const auto shrink = ui::Animation::spring(0.34, 1.0);
    setContentShown(false, fold);
    setOpen(false, shrink);
    // Both animations start together, so the longer one decides when the panel may go.
    return std::max(settledAfter(fold), settledAfter(shrink));
}

double settledAfter(const ui::Animation& a) {
    // Speed divides the settling time but not the delay: 0.4 s at speed 2 with a 0.1 s delay gives
    // 0.3 s. A speed of zero or less counts as 1, and a result that is not finite and positive
    // becomes 0.
    const double t = a.settlingTime() / (a.speed > 0 ? a.speed : 1) + a.delay;
    return std::isfinite(t) && t > 0 ? t : 0;
}

std::shared_ptr<NotchSheetController> NotchSheetController::current() { return currentSheet(); }
const std::vector<std::shared_ptr<NotchSheetController>>& NotchSheetController::closing() { return closingSheets(); }

std::optional<platform::Screen> NotchSheetController::screen(const std::vector<platform::Screen>& screens) {
    VANTOR_CHECK_MAIN_THREAD();
    // The first screen with a top inset wins, then the first in the list; an empty list gives
    // none.
    for (const auto& s : screens)
        if (s.safeAreaTopInset > 0) return s;
    if (!screens.empty()) return screens.front();
    return std::nullopt;
}

std::optional<platform::Screen> NotchSheetController::screen() { return screen(platform::WindowServer::shared().screens()); }

void NotchSheetController::closeAll() {
    VANTOR_CHECK_MAIN_THREAD();
    if (auto c = currentSheet()) c->dismiss(false);
    // The local list keeps the controllers alive until their panels are hidden. A moved-from
    // vector has no promised content, hence the clear().
    auto closing = std::move(closingSheets());
    closingSheets().clear();
    for (const auto& c : closing) {
        c->completion_.cancel();
        c->panel_->orderOut();
    }
}

NotchSheetController::NotchSheetController(Private, std::string id, std::shared_ptr<platform::Window> panel,
                                           std::shared_ptr<NotchSheetModel> model)
    : id_(std::move(id)), panel_(std::move(panel)), model_(std::move(model)) {}

NotchSheetController::~NotchSheetController() {
    completion_.cancel();
    if (panel_) panel_->close();
}

std::shared_ptr<platform::Window> NotchSheetController::makePanel(const Rect& frame, const std::string& title) {
    platform::WindowOptions options;
    options.styleMask = platform::StyleMask::nonactivatingPanel;
    options.isPanel = true;
    options.title = title;
    auto window = platform::WindowServer::shared().makeWindow(frame, options);
    window->setOpaque(false);
    window->setBackgroundColor(platform::Color::clear());
    window->setHasShadow(false);  // the card draws its own
    window->setLevel(level);
    namespace CB = platform::CollectionBehavior;
    window->setCollectionBehavior(CB::canJoinAllSpaces | CB::stationary | CB::ignoresCycle | CB::fullScreenAuxiliary);
    window->setHidesOnDeactivate(false);
    window->setMovable(false);
    window->setAcceptsFirstMouse(true);
    window->setCanBecomeMainHandler([] { return false; });

    return window;
}

void NotchSheetController::show(const std::string& id, Size size, Content content) {
    VANTOR_CHECK_MAIN_THREAD();
    auto chosen = screen();
    // Without a screen nothing happens, and a sheet already shown stays.
    if (!chosen) return;
    // The old sheet goes at once and without animation, even one with the same id, since ids are
    // not compared here.
    if (auto old = currentSheet()) old->dismiss(false);

    const NotchSpec notch = notchSpec(screenInfo(*chosen));
    const WelcomeGrowth growth = WelcomeGrowth::layout(chosen->frame, notch.size, size, margin);
    auto model = std::make_shared<NotchSheetModel>(growth, notch.isPhysical, ui::systemReducesMotion());

    auto window = makePanel(growth.window);

    auto controller = std::make_shared<NotchSheetController>(Private{}, id, window, model);
    // The controller owns the panel and the model, whose handlers call back into the controller;
    // strong pointers there would form a cycle and keep all of them alive.
    std::weak_ptr<NotchSheetController> weak = controller;
    // Never key on appearing: only while the pointer is over it or after a click, so a Return
    // typed in another window never presses its default button.
    window->setCanBecomeKeyHandler(platform::weakAction(weak, &NotchSheetController::wantsKeyboard));
    window->setEventHandler(platform::weakAction(weak, [](NotchSheetController& self, const platform::Event& e) {
        if (e.type == platform::EventType::leftMouseDown || e.type == platform::EventType::rightMouseDown) self.takeKeyboard();
    }));
    model->onPointerInside = platform::weakAction(weak, [](NotchSheetController& self, bool inside) {
        if (inside) self.takeKeyboard();
        else self.releaseKeyboard();
    });

    Dismiss dismiss = platform::weakAction(weak, [](NotchSheetController& self) { self.dismiss(true); });
    ui::View body = content ? content(std::move(dismiss)) : ui::View();
    controller->present(std::move(body));
    currentSheet() = controller;
}

void NotchSheetController::present(ui::View content) {
    auto model = model_;
    auto host = std::make_shared<ui::ViewHost>([model, content] { return NotchSheetFrame(model, content); },
                                               model->growth().window.size);
    panel_->setContentHost(std::move(host));
    panel_->setFrame(model->growth().window, false);
    panel_->orderFrontRegardless();

    if (model->reduceMotion()) {
        model->setOpen(true, std::nullopt);
        model->setContentShown(true, std::nullopt);
        // Setting 0 without a curve gives the fade its starting point; shape and content are
        // already in their final state.
        model->setOpacity(0, std::nullopt);
        model->setOpacity(1, ui::Animation::easeOut(0.2));
        return;
    }
    // The task is never cancelled: a dismissal sets `closing`, which stops it at its next step.
    std::weak_ptr<NotchSheetController> weak = weak_from_this();
    platform::spawn([weak]() -> platform::Task<void> {
        co_await platform::sleepFor(growDelay);
        {
            // The block lets go of the strong pointer before the second wait, so the sleeping task
            // does not keep a dismissed sheet alive.
            auto self = weak.lock();
            if (!self || self->model_->closing()) co_return;
            self->model_->setOpen(true, ui::Animation::spring(0.42, 0.82));
        }
        co_await platform::sleepFor(contentDelay);
        auto self = weak.lock();
        if (!self || self->model_->closing()) co_return;
        self->model_->setContentShown(true, ui::Animation::easeOut(0.2));
    });
}

void NotchSheetController::dismiss(bool animated) {
    VANTOR_CHECK_MAIN_THREAD();
    if (model_->closing()) return;
    // Set before the keyboard is released: takeKeyboard() refuses from here on, so a pointer still
    // over the folding sheet cannot win the keyboard back.
    model_->setClosing();
    auto self = shared_from_this();  // alive to the end of this call
    if (currentSheet() == self) currentSheet().reset();
    releaseKeyboard();
    if (!animated) {
        panel_->orderOut();
        return;
    }
    // The list takes over ownership from the current slot, and the completion below ends it once
    // the fold has settled.
    closingSheets().push_back(self);
    const double duration = model_->foldAway();
    std::weak_ptr<NotchSheetController> weak = self;
    completion_ = platform::after(duration, [weak] {
        auto sheet = weak.lock();
        if (!sheet) return;
        sheet->panel_->orderOut();
        auto& list = closingSheets();
        std::erase(list, sheet);
    });
}

void NotchSheetController::takeKeyboard() {
    if (model_->closing()) return;
    // Set before makeKey(), because the window's can-become-key handler answers with
    // wantsKeyboard().
    wantsKeyboard_ = true;
    if (!panel_->isKeyWindow()) panel_->makeKey();
}

void NotchSheetController::releaseKeyboard() {
    wantsKeyboard_ = false;
    // Typing goes back to where it was.
    if (panel_->isKeyWindow()) panel_->resignKey();
}

}  // namespace tolvin
