#pragma once
// Shows one lyrics scene outside the lock screen (desktop lyrics, the lyrics stage, the settings
// previews): it holds the scene's drawing surface, an optional overlay and the second-line
// caption's place, binds the scene to the frame clock of the screen its window is on while it is
// visible, asks for frames only while the scene wants them, caps the rate while the scene is calm
// (unless interactive), and lays the words out in a rectangle given as fractions of its bounds.
// It takes no pointer events: clicks reach whatever lies behind it. What it shows (the picture,
// the overlay, the second-line caption over the content rectangle) is one view host that the
// owner makes its window's content.
//
//   auto host = SceneHostView::make(scene, "desktop-lyrics", 60, FrameRole::desktop);
//   window->setContentHost(host->contentHost());
//   host->moveToWindow(window);     // subscribes when visible
//   host->layout(window->frame().size);
//   ...
//   host->stop();                   // when the window closes for good
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "app/App/SettingsPageVisibility.h"
#include "app/Rendering/ConstellationView.h"
#include "app/Rendering/FrameScheduler.h"
#include "core/Rendering/FrameRole.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Observable.h"
#include "platform/ui/ViewHost.h"

namespace tolvin {

class LyricsScene;
class LyricsTranslator;

// Something laid over the words, inside the content rectangle and below the caption.
class SceneOverlay {
public:
    virtual ~SceneOverlay() = default;
    virtual void place(const platform::Rect& content) = 0;
    // What it draws, framed to the content rectangle (nothing by default).
    virtual platform::ui::View view() { return {}; }
};

class SceneHostView : public SettingsPageVisibilityAware, public std::enable_shared_from_this<SceneHostView> {
public:
    // Fractions of the bounds: top and bottom of the height, left and right of the width.
    struct Insets {
        double top = 0, left = 0, bottom = 0, right = 0;
        bool operator==(const Insets&) const = default;
    };

    // `page`: the settings page a preview sits on (none: not in the settings window).
    // `scheduler`: null takes the shared one. `translator`: the caption's, null the shared one
    // (give the scene's own). `surface`: one kept from an earlier host, with its drawables (null: a
    // new one).
    static std::shared_ptr<SceneHostView> make(std::shared_ptr<LyricsScene> scene, std::string name,
                                               std::optional<int> maxFPS, FrameRole role,
                                               std::optional<SettingsPage> page = std::nullopt,
                                               std::shared_ptr<FrameScheduler> scheduler = nullptr,
                                               std::shared_ptr<LyricsTranslator> translator = nullptr,
                                               std::shared_ptr<ConstellationView> surface = nullptr);
    ~SceneHostView() override;

    const std::shared_ptr<LyricsScene> scene;

    Insets contentInsets;
    bool holdsLayout = false;
    const std::shared_ptr<SceneOverlay>& overlay() const { return overlay_; }
    // Another object relays out at once; the same one does nothing.
    void setOverlay(std::shared_ptr<SceneOverlay> overlay);

    // The host joins a window (null: leaves it).
    void moveToWindow(std::shared_ptr<platform::Window> window);
    void setHidden(bool hidden);
    bool isHidden() const { return hidden_; }
    // Lays out in bounds of `size` points (y down).
    void layout(platform::Size size);
    // Ends the frames and the window watch, and detaches the scene from this surface.
    void stop();
    // Never takes a point.
    bool hitTest(platform::Point) const { return false; }

    SettingsPage settingsPage() const override { return page_.value_or(SettingsPage::lyrics); }
    void settingsPageVisibilityChanged() override;

    // The picture, the overlay and the caption, for the window to show; laid out at the size
    // `layout` was given.
    const std::shared_ptr<platform::ui::ViewHost>& contentHost();
    platform::ui::View view() const;
    // The picture alone, for an owner that lays out its own content around it (the stage): a
    // component of its own that each new frame from the GPU rebuilds, so the window redraws the
    // picture's area and nothing else.
    platform::ui::View picture() const;
    // Frames from the GPU that have reached the views.
    std::uint64_t pictureFrames() const { return framesSeen_; }
    // Shows no picture (the window's own background) until a frame drawn after this call arrives:
    // the surface's last frame is of another song, look or size.
    void hidePictureUntilNextFrame();
    // Whether the picture shows the surface's frame (false while hidden until the next one).
    bool showsPicture() const { return !hiddenUntil_; }

    // What owners and tests read.
    const std::shared_ptr<ConstellationView>& surface() const { return surface_; }
    const std::shared_ptr<FrameScheduler::Subscription>& subscription() const { return subscription_; }
    platform::Rect contentRect() const { return content_; }
    platform::Rect captionFrame() const { return content_; }
    std::size_t layoutCount() const { return layouts_; }
    // One frame: the scene draws, the cap follows its calm, frames go on while it wants them.
    void frameStep(const FrameTick& tick);
    // One frame now, timed as the frame clock's tick of this instant would be, without waiting for
    // that tick: a host that joins its window with the picture's targets already made starts its
    // first frame on the device while the rest of the window is built. Nothing outside a window.
    void drawNow();

private:
    SceneHostView(std::shared_ptr<LyricsScene> scene, std::string name, std::optional<int> maxFPS, FrameRole role,
                  std::optional<SettingsPage> page, std::shared_ptr<FrameScheduler> scheduler,
                  std::shared_ptr<LyricsTranslator> translator, std::shared_ptr<ConstellationView> surface);
    bool isOnShowingPage() const;
    void subscribe();
    void endSubscription();
    void windowMoved();
    void watchFrames();
    // A frame reached the surface: the picture's component is built again, or, for a frame that
    // changed a part, the window draws that part again where its views last drew the picture.
    void pictureChanged();

    std::shared_ptr<ConstellationView> surface_;
    platform::ui::View caption_;
    std::shared_ptr<platform::ui::ViewHost> contentHost_;
    std::shared_ptr<SceneOverlay> overlay_;
    std::shared_ptr<FrameScheduler::Subscription> subscription_;
    std::optional<platform::ObserverToken> frameObserver_;
    std::optional<std::uint32_t> subscribedDisplay_;
    std::weak_ptr<platform::Window> window_;
    std::string name_;
    std::optional<int> maxFPS_;
    FrameRole role_;
    std::optional<SettingsPage> page_;
    std::shared_ptr<FrameScheduler> scheduler_;
    bool hidden_ = false;
    platform::Size bounds_{};
    platform::Rect content_{};
    std::size_t layouts_ = 0;
    platform::Observable<std::uint64_t> pictureFrames_{0};
    std::uint64_t framesSeen_ = 0;
    // While the picture is hidden: the surface's frame count past which a frame is a new one.
    std::optional<std::uint64_t> hiddenUntil_;
};

}  // namespace tolvin
