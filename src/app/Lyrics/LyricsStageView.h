#pragma once
// The content of the lyrics stage's window: the stage's lyrics picture in a scene host with the
// second-line caption over it, a one-line song caption near the top, a centred placeholder when
// there are no words to show, the split look's cover panel, and the chrome: a strip of three
// buttons at the bottom that shows on pointer or key activity and fades two seconds after the
// last. The window manager draws the title bar outside our content, so only the strip fades.
//
// Input: a double-click switches between full screen and a window, a drag elsewhere moves the
// window (not in full screen), Escape and Ctrl+W close the stage; every other key, and the
// pointer moving, shows the chrome. Requests go to the controller, held weakly. Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Lyrics/SceneHostView.h"
#include "app/Lyrics/SplitCoverPanel.h"
#include "core/Lock/CoverPalette.h"
#include "core/Lyrics/LyricsLook.h"
#include "core/Lyrics/LyricsStage.h"
#include "platform/foundation/Geometry.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"
#include "platform/ui/View.h"
#include "platform/windows/Event.h"

namespace platform {
class Window;
namespace ui {
class ViewHost;
}
}  // namespace platform

namespace tolvin {

class LyricsStageController;
class LyricsLookStore;
class LyricsTranslator;

class LyricsStageView : public std::enable_shared_from_this<LyricsStageView> {
public:
    // One button of the strip.
    struct ButtonLook {
        std::string symbol;
        std::string help;  // tool tip and accessibility label
        bool operator==(const ButtonLook&) const = default;
    };
    static ButtonLook button(std::string symbol, std::string help) { return {std::move(symbol), std::move(help)}; }
    // What the mode button shows for a presentation: where a click leads.
    static ButtonLook modeButton(LyricsStagePresentation presentation);
    static constexpr double hideDelay = LyricsStagePolicy::chromeDelay + 0.05;
    static constexpr double showFade = 0.15, hideFade = 0.4;
    static constexpr double stripSlop = 8;  // the pointer this near the strip keeps it
    // How far the pointer travels with the button down before the window manager moves the
    // window: a press that starts the move at once lets the manager take the second press of a
    // double-click.
    static constexpr double dragSlop = 4;

    struct Environment {
        std::shared_ptr<FrameScheduler> scheduler;        // null: the shared one
        std::shared_ptr<LyricsTranslator> translator;     // null: the shared one
        LyricsLookStore* looks = nullptr;                 // null: the shared store
        std::shared_ptr<platform::Clock> clock;           // null: the current clock (uptime)
        std::shared_ptr<ConstellationView> surface;       // kept from an earlier opening; null: a new one
        bool draftsFirstFrame = true;                     // a new surface's first picture at half scale
    };

    static std::shared_ptr<LyricsStageView> make(std::shared_ptr<LyricsScene> scene,
                                                 std::weak_ptr<LyricsStageController> controller, Environment environment);
    ~LyricsStageView();
    LyricsStageView(const LyricsStageView&) = delete;
    LyricsStageView& operator=(const LyricsStageView&) = delete;

    const std::shared_ptr<SceneHostView>& host() const { return host_; }
    // The view becomes the window's content and takes its input; null leaves it.
    void moveToWindow(std::shared_ptr<platform::Window> window);
    const std::shared_ptr<platform::ui::ViewHost>& contentHost() const { return contentHost_; }

    // The controller's refresh.
    void update(const std::string& caption, const std::optional<std::string>& placeholder, const CoverPalette& palette,
                LyricsStyle style, LyricsStagePresentation presentation);
    void update(const std::optional<SplitCoverPanel>& panel);
    // Lays everything out for the window's size now.
    void layout();
    void layout(platform::Size size);
    // The window manager moved or resized the window. X11 marks no live resize: sizes that follow
    // each other within `liveResizeGap` are one, during which the picture keeps its size; it
    // takes the window's once no new size has come for `liveResizeSettle`.
    void windowFrameChanged();
    static constexpr double liveResizeGap = 0.25, liveResizeSettle = 0.3;
    // Ends a held picture at once (a full-screen change has ended): it takes the window's size.
    void takeWindowSize();
    bool inLiveResize() const { return host_->holdsLayout; }

    // The chrome.
    std::optional<double> lastMove;
    void activity();
    void setChrome(bool visible);
    void scheduleHide();
    void checkChrome();
    void cancelHideCheck();
    bool chromeVisible() const { return chromeVisible_.peek(); }
    bool hasHideCheck() const { return hideCheck_ && !hideCheck_.isFinished() && !hideCheck_.isCancelled(); }

    // The buttons' actions.
    void nextStyle();
    void switchPresentation();
    void closeStage();
    // What reaches the window (after its content): presses, moves and keys.
    void handle(const platform::Event& event);

    // The entrance's scale (1 at rest).
    void setEntranceScale(double scale);

    // What tests read.
    platform::Size size() const { return size_; }
    platform::Rect captionFrame() const { return shown_.peek().captionFrame; }
    // Where the picture lies in the view, and the words inside it.
    platform::Rect pictureFrame() const { return shown_.peek().picture; }
    platform::Rect contentFrame() const { return shown_.peek().content; }
    platform::Rect placeholderFrame() const { return shown_.peek().placeholderFrame; }
    // Where the strip lies (laid out when needed).
    platform::Rect stripFrame() const;
    bool captionHidden() const { return shown_.peek().captionHidden; }
    const std::string& caption() const { return shown_.peek().caption; }
    const std::optional<std::string>& placeholder() const { return shown_.peek().placeholder; }
    const std::string& styleTitle() const { return shown_.peek().styleTitle; }
    ButtonLook mode() const { return modeButton(shown_.peek().presentation); }
    platform::Color captionColour() const { return shown_.peek().colour; }
    bool hasPanel() const { return shown_.peek().panel.has_value(); }
    double entranceScale() const { return shown_.peek().scale; }
    // Lays out and draws the content at its size (tests, screenshots).
    platform::ImageRef render(double scale = 1);

private:
    LyricsStageView(std::shared_ptr<LyricsScene> scene, std::weak_ptr<LyricsStageController> controller,
                    Environment environment);
    struct Shown {
        std::string caption;
        std::optional<std::string> placeholder;
        platform::Color colour = platform::Color::white();
        std::string styleTitle;
        LyricsStagePresentation presentation = LyricsStagePresentation::window;
        std::optional<SplitCoverPanel> panel;
        platform::Size size{};
        platform::Rect picture{};  // where the picture lies: all of it, or centred while held
        platform::Rect content{};
        platform::Rect captionFrame{}, placeholderFrame{};
        bool captionHidden = false;
        double scale = 1;
        bool operator==(const Shown&) const;
    };
    platform::ui::View body() const;
    platform::ui::View strip() const;
    void perform(const LyricsStageAction& action);
    void release();  // a held picture takes the window's size
    bool isFullScreen() const;
    double now() const;
    std::optional<platform::Point> pointerInView() const;
    template <class F>
    void change(F f);

    std::shared_ptr<SceneHostView> host_;
    std::weak_ptr<LyricsStageController> controller_;
    Environment environment_;
    std::shared_ptr<platform::ui::ViewHost> contentHost_;
    std::weak_ptr<platform::Window> window_;
    platform::Observable<Shown> shown_;
    platform::Observable<bool> chromeVisible_{false};
    platform::TaskHandle hideCheck_;
    std::optional<platform::Point> pressAt_;  // a press that may become a move of the window
    std::optional<double> lastResize_;
    platform::TaskHandle resizeSettle_;
    platform::Size size_{};
    platform::Size lastHostSize_{};
};

}  // namespace tolvin
