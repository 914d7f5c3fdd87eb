#pragma once
// A card that drops out of the notch, shows any content and folds back into it when dismissed.
// One sheet is current at a time; a newer show replaces it at once. The machinery knows nothing
// of updates: a caller gives an id, a size and its content, and the content receives the action
// that dismisses the sheet. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FirstRun/WelcomeGrowth.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"
#include "platform/windows/Screen.h"
#include "platform/windows/Window.h"

namespace tolvin {

// The animation state a sheet's frame view draws. Each change carries the curve it moves with.
class NotchSheetModel {
public:
    NotchSheetModel(WelcomeGrowth growth, bool physical, bool reduceMotion)
        : growth_(growth), physical_(physical), reduceMotion_(reduceMotion) {}

    // False: the notch's size and shape; true: the sheet's.
    bool open() const { return open_.get(); }
    bool contentShown() const { return contentShown_.get(); }
    double opacity() const { return opacity_.get(); }
    // Set once when the dismissal starts.
    bool closing() const { return closing_.get(); }
    const WelcomeGrowth& growth() const { return growth_; }
    bool physical() const { return physical_; }
    bool reduceMotion() const { return reduceMotion_; }

    // Absent curve: the value jumps.
    void setOpen(bool open, std::optional<platform::ui::Animation> curve);
    void setContentShown(bool shown, std::optional<platform::ui::Animation> curve);
    void setOpacity(double opacity, std::optional<platform::ui::Animation> curve);
    void setClosing() { closing_.set(true); }
    // Folds the card back into the notch (fades it under reduce motion); the seconds until it rests.
    double foldAway();

    // The curves of the latest changes (read by the frame view).
    const std::optional<platform::ui::Animation>& openCurve() const { return openCurve_; }
    const std::optional<platform::ui::Animation>& contentCurve() const { return contentCurve_; }
    const std::optional<platform::ui::Animation>& opacityCurve() const { return opacityCurve_; }

    // The pointer entered (true) or left (false) the card; the controller takes and gives back
    // the keyboard with it.
    std::function<void(bool)> onPointerInside;

    // The outline's open bottom radius and the opacity the backing fades to below the notch band.
    double openBottomRadius = 28;
    double tailOpacity = 0.78;

private:
    platform::Observable<bool> open_{false};
    platform::Observable<bool> contentShown_{false};
    platform::Observable<double> opacity_{1.0};
    platform::Observable<bool> closing_{false};
    std::optional<platform::ui::Animation> openCurve_, contentCurve_, opacityCurve_;
    WelcomeGrowth growth_;
    bool physical_ = false;
    bool reduceMotion_ = false;
};

// Seconds until a curve has come to rest (its delay included); 0 for a curve that never settles.
double settledAfter(const platform::ui::Animation& curve);

class NotchSheetController : public std::enable_shared_from_this<NotchSheetController> {
public:
    using Dismiss = std::function<void()>;
    using Content = std::function<platform::ui::View(Dismiss dismiss)>;

    // Room for the card's shadow, as the other growing panels keep.
    static constexpr Size margin = WelcomeGrowth::shadowMargin;
    // One above the island's panel.
    static constexpr int level = platform::WindowLevel::mainMenu + 4;
    // The steps of the opening.
    static constexpr double growDelay = 0.03;
    static constexpr double contentDelay = 0.16;

    // Shows `content` in a sheet of `size` (points) on screen(); replaces the current sheet at
    // once. Without a screen nothing changes.
    static void show(const std::string& id, Size size, Content content);
    // The sheet on screen and not being dismissed.
    static std::shared_ptr<NotchSheetController> current();
    // Sheets whose dismissal animation still runs (kept alive by this list).
    static const std::vector<std::shared_ptr<NotchSheetController>>& closing();
    // The screen that shows sheets: the first with a notch (a virtual one counts), else the
    // primary monitor (the window layer lists it first), else none.
    static std::optional<platform::Screen> screen();
    static std::optional<platform::Screen> screen(const std::vector<platform::Screen>& screens);
    // Orders every sheet out at once (termination; tests).
    static void closeAll();
    // The borderless panel every card from the notch lives in: `frame` (growth.window), one level
    // above the island, on every workspace, never main, taking the first click.
    static std::shared_ptr<platform::Window> makePanel(const Rect& frame, const std::string& title = {});

    const std::string& id() const { return id_; }
    const std::shared_ptr<NotchSheetModel>& model() const { return model_; }
    const std::shared_ptr<platform::Window>& panel() const { return panel_; }
    // Whether the panel may take the keyboard now (the pointer is over the card, or it was clicked).
    bool wantsKeyboard() const { return wantsKeyboard_; }

    void dismiss(bool animated);

    struct Private {};
    NotchSheetController(Private, std::string id, std::shared_ptr<platform::Window> panel,
                         std::shared_ptr<NotchSheetModel> model);
    ~NotchSheetController();

private:
    void present(platform::ui::View content);
    void takeKeyboard();
    void releaseKeyboard();

    std::string id_;
    std::shared_ptr<platform::Window> panel_;
    std::shared_ptr<NotchSheetModel> model_;
    bool wantsKeyboard_ = false;
    platform::TaskHandle completion_;
};

}  // namespace tolvin
