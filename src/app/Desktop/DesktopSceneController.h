#pragma once
// The desktop scene: the playing song's cover as an object standing on the desktop (a turning
// record, a sleeve or a halo), placed by dragging the cover out of the island, moved by dragging,
// with a small player on a click and a context menu on a right click. Its place is kept as
// fractions of a screen's visible frame and restored at launch.
//
// - DesktopScenePanel: the borderless, transparent window it stands in, just above the desktop's
//   icons and below every application window, on every workspace.
// - DesktopSceneHostView: turns the pointer into the three gestures (click, drag from 3 points,
//   right click) and lets the pointer through wherever it is not over the object.
// - DesktopSceneController: owns it all; one per application (`current()`).
//
//   auto desktop = DesktopSceneController::make(features, DesktopNowPlaying::of(nowPlaying));
//   desktop->lyricsStage = stage;   // held weakly
//   desktop->start();               // once, at launch
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Desktop/DesktopPlayer.h"
#include "app/Desktop/DesktopSceneView.h"
#include "core/Desktop/DesktopScene.h"
#include "core/Wallpaper/CoverWallpaperKind.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"
#include "platform/windows/Menu.h"
#include "platform/windows/Window.h"

namespace platform {
class WindowServer;
namespace ui {
class ViewHost;
}
}  // namespace platform

namespace tolvin {

class FeatureRegistry;
class LyricsStageController;

// The borderless panel the scene stands in.
namespace DesktopScenePanel {
// The desktop icons' level + 1.
inline constexpr int desktopLevel = platform::WindowLevel::desktopIcon + 1;
std::shared_ptr<platform::Window> make(platform::WindowServer& server, const Rect& frame);
}  // namespace DesktopScenePanel

class DesktopSceneHostView : public std::enable_shared_from_this<DesktopSceneHostView> {
public:
    static constexpr double dragThreshold = 3;

    static std::shared_ptr<DesktopSceneHostView> make(std::shared_ptr<DesktopSceneView> scene, platform::WindowServer& server);
    ~DesktopSceneHostView();

    const std::shared_ptr<DesktopSceneView>& scene() const { return scene_; }
    std::function<void()> onClick, onMoved, onDragging;
    std::function<std::shared_ptr<platform::Menu>()> menuProvider;

    // Joins a panel (null: leaves it): takes its pointer events, becomes its content for assistive
    // tools (a button whose press is a click) and sizes the scene to it.
    void moveToWindow(std::shared_ptr<platform::Window> panel);
    std::shared_ptr<platform::Window> panel() const { return panel_.lock(); }

    // A point of the host (its own coordinates, origin bottom-left, y up) on the object.
    bool hitTest(Point point) const;
    bool passesThrough(Point screenPoint) const;
    // Lets the pointer through the panel where it is not over the object (and watches for it to
    // come back); nothing while a press is in progress.
    void updatePassThrough();
    bool accessibilityPerformPress();
    const std::string& accessibilityLabel() const { return label_; }
    static constexpr const char* accessibilityHelp = "Click for the player, drag to move, right-click for more";

    std::optional<Point> pressAt() const { return pressAt_; }
    bool isDragging() const { return isDragging_; }
    std::size_t passMonitorCount() const { return passMonitors_.size(); }

    struct Private {};
    DesktopSceneHostView(Private, std::shared_ptr<DesktopSceneView> scene, platform::WindowServer& server);

private:
    void handle(const platform::Event& e);
    void startPassMonitors();
    std::shared_ptr<platform::ui::ViewHost> accessibleContent();

    std::shared_ptr<DesktopSceneView> scene_;
    platform::WindowServer& server_;
    std::weak_ptr<platform::Window> panel_;
    std::optional<Point> pressAt_;
    Point pressOrigin_{};
    bool isDragging_ = false;
    std::vector<platform::ObserverToken> passMonitors_;
    std::string label_;
};

// A menu item of the scene's context menu: its action runs `handler`.
namespace DesktopMenuItem {
std::shared_ptr<platform::MenuItem> make(std::string title, std::function<void()> handler);
}

// What the scene's menu and the settings section use of the wallpaper engine's control side. The
// application hands one in when it has the engine; without it the wallpaper items are not offered.
struct DesktopWallpapers {
    std::shared_ptr<FeatureRegistry> features;
    std::function<bool()> isApplying;
    std::function<bool()> canUndo;
    std::function<std::optional<std::string>()> message;
    std::function<void(CoverWallpaperKind)> applyCover;  // on every screen
    std::function<void()> undo;
    std::function<void(bool addingPhoto)> openGallery;
    std::function<void()> start;
    std::function<void()> stop;
    // The gallery's paint-style rows for the settings section, given whether a cover plays.
    std::function<platform::ui::View(bool hasCover)> paintStyleRows;
};

class DesktopSceneController : public std::enable_shared_from_this<DesktopSceneController> {
public:
    struct Environment {
        std::shared_ptr<platform::WindowServer> server;      // the installed one
        std::shared_ptr<platform::UserDefaults> defaults;    // the standard ones
        std::function<bool()> reduceMotion;                  // the desktop's setting
        DesktopSceneView::Environment view;                  // the scene views'
        DesktopPlayer::Environment player;                   // the player's
    };

    static std::shared_ptr<DesktopSceneController> make(std::shared_ptr<FeatureRegistry> features, DesktopNowPlaying nowPlaying,
                                                         std::shared_ptr<DesktopWallpapers> wallpapers = nullptr,
                                                         Environment environment = {});
    ~DesktopSceneController();
    // The most recently made controller (the settings window reaches it here).
    static std::shared_ptr<DesktopSceneController> current();

    platform::Observable<DesktopSceneStyle> style{DesktopSceneStyle::turntable};
    platform::Observable<bool> isShowing{false};
    const DesktopNowPlaying& nowPlaying() const { return nowPlaying_; }
    const std::shared_ptr<DesktopWallpapers>& wallpapers() const { return wallpapers_; }
    const std::shared_ptr<FeatureRegistry>& features() const { return features_; }
    std::weak_ptr<LyricsStageController> lyricsStage;

    void start();
    bool drop(Point at);
    void show(const DesktopPlacement& placement, bool animated);
    void setEnabled(bool on);
    void setStyle(DesktopSceneStyle style);
    void remove();
    void togglePlayer();
    DesktopMotion::Inputs inputs() const;
    std::shared_ptr<platform::Menu> menu();

    // The open-desktop test at a screen point, and the window list it reads.
    static bool isOpenDesktop(Point point);
    static std::vector<DesktopWindowInfo> onScreenWindows();

    // What tests and the settings read.
    const std::shared_ptr<platform::Window>& window() const { return window_; }
    const std::shared_ptr<DesktopSceneView>& sceneView() const { return sceneView_; }
    const std::shared_ptr<DesktopSceneHostView>& hostView() const { return host_; }
    const std::shared_ptr<DesktopPlayer>& player() const { return player_; }
    bool started() const { return started_; }
    int generation() const { return generation_; }
    bool reduceMotion() const { return reduceMotion_; }
    const std::shared_ptr<platform::UserDefaults>& defaults() const { return env_.defaults; }
    bool isActive() const;

    struct Private {};
    DesktopSceneController(Private, std::shared_ptr<FeatureRegistry> features, DesktopNowPlaying nowPlaying,
                           std::shared_ptr<DesktopWallpapers> wallpapers, Environment environment);

private:
    void open(const Rect& frame, DesktopSceneStyle style, bool animated);
    void close();
    // From the panel's frame, or from the frame it is moving to.
    void savePlacement(std::optional<Rect> frame = std::nullopt);
    void settleOnScreen();
    void followScreens();
    void updateArtwork();
    void observePlayer(int generation);
    void observeSystem();
    void scheduleCoverExpiry();
    const platform::Screen* screenNamed(const std::optional<std::string>& name) const;
    const platform::Screen* screenHolding(Point p) const;
    double now() const;

    std::shared_ptr<FeatureRegistry> features_;
    DesktopNowPlaying nowPlaying_;
    std::shared_ptr<DesktopWallpapers> wallpapers_;
    Environment env_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<DesktopSceneView> sceneView_;
    std::shared_ptr<DesktopSceneHostView> host_;
    std::shared_ptr<DesktopPlayer> player_;
    std::vector<platform::ObserverToken> observers_;
    platform::ObservationHandle observation_;
    bool started_ = false;
    int generation_ = 0;
    bool reduceMotion_ = false;
    platform::TaskHandle coverExpiry_;
};

}  // namespace tolvin
