#pragma once
// Animates one change of desktop pictures across the screens that change. Before the pictures are
// set, each such screen gets an overlay window just above its desktop picture showing the old
// picture, confirmed on the glass; after the set, the effect starts at one media time on the
// screens whose set succeeded; each overlay then animates, holds the new picture until the desktop
// underneath shows it, fades and closes by itself. Every screen that cannot take part changes at
// once, and the log ("dev.tolvin", "wallpaper") says why.
//
//   auto plan = WallpaperTransitions::plan(kind);          // none: the style is off
//   co_await transitions->prepare(changes, plan);           // covers up (at most about 0.3 s more)
//   ... set the pictures ...
//   transitions->begin(appliedScreenIDs);                   // effects start together
//   transitions->finishAll("wallpaper work stopped");       // on stop, and on sleep, space, session
//                                                           // and screen changes by itself
//
// Main thread. Decoding and upload run on the worker pool, one job per screen, and come back to
// the main loop.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Wallpaper/CoverWallpaperKind.h"
#include "core/Wallpaper/WallpaperTransition.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Task.h"
#include "platform/windows/Screen.h"

namespace platform {
class UserDefaults;
class WindowServer;
}  // namespace platform

namespace tolvin {

class FrameScheduler;
class WallpaperTransitionOverlay;
class WallpaperTransitionRenderer;

class WallpaperTransitions : public std::enable_shared_from_this<WallpaperTransitions> {
public:
    struct Change {
        std::string screenID;               // as the setter names screens
        std::optional<platform::URL> from;  // the picture shown now, when the animation may start from it
        platform::URL to;                   // the new picture
        bool operator==(const Change&) const = default;
    };

    // Where a screen is, for an overlay: the window server's screen and its size in pixels.
    struct ScreenPlace {
        platform::Screen screen;
        int pixelWidth = 0, pixelHeight = 0;
    };

    struct Environment {
        // The attached screen with this id; empty: the window server's screens by their stable ids.
        std::function<std::optional<ScreenPlace>(const std::string&)> screen;
        // Whether the screen's display sleeps; empty: the screen's own `asleep` (DPMS).
        std::function<bool(const platform::Screen&)> asleep;
        // The shared renderer, or none; empty: WallpaperTransitionRenderer::make().
        std::function<std::shared_ptr<WallpaperTransitionRenderer>()> renderer;
        std::shared_ptr<platform::Clock> clock;          // media time; null: the current clock
        std::shared_ptr<FrameScheduler> scheduler;       // null: the shared one
        std::shared_ptr<platform::WindowServer> server;  // null: the shared one
        // Where the workspace's events come from; null: the shared workspace's centre and the
        // default centre.
        platform::NotificationCenter* workspaceCenter = nullptr;
        platform::NotificationCenter* defaultCenter = nullptr;
        // How long a cover may take to reach the glass.
        double coverTimeout = 0.3;
    };

    static std::shared_ptr<WallpaperTransitions> make();
    static std::shared_ptr<WallpaperTransitions> make(Environment environment);
    ~WallpaperTransitions();
    WallpaperTransitions(const WallpaperTransitions&) = delete;
    WallpaperTransitions& operator=(const WallpaperTransitions&) = delete;

    // The plan for a new wallpaper of this cover kind (none for paintings and photos): the style
    // stored under "wallpaper.transition", reduce motion of the view layer, the frame clock's
    // saving. None: every screen changes at once, without overlay or log line.
    static std::optional<WallpaperTransitionPlan> plan(std::optional<CoverWallpaperKind> kind);
    static std::optional<WallpaperTransitionPlan> plan(std::optional<CoverWallpaperKind> kind,
                                                       const platform::UserDefaults& defaults, bool reduceMotion,
                                                       bool saving);

    // Opens or holds the overlays of a change and waits until each is confirmed covering or given
    // up. The plan is settled for the number of changes and kept for begin().
    platform::Task<void> prepare(std::vector<Change> changes, std::optional<WallpaperTransitionPlan> plan);
    // After the set: the effect starts on the prepared screens that were set, the others let go.
    void begin(const std::vector<std::string>& applied);
    // Ends every overlay with this reason; a preparation in flight stops.
    void finishAll(const std::string& reason);

    // What the owner and tests read.
    const std::map<std::string, std::shared_ptr<WallpaperTransitionOverlay>>& overlays() const { return overlays_; }
    const std::set<std::string>& prepared() const { return prepared_; }
    const std::optional<WallpaperTransitionPlan>& currentPlan() const { return plan_; }
    int generation() const { return generation_; }
    bool observing() const { return !observers_.empty(); }

    // The log's category of the manager and its overlays (under the process's own subsystem).
    static constexpr const char* logCategory = "wallpaper";

    struct Private {};
    WallpaperTransitions(Private, Environment environment);

private:
    void add(const std::shared_ptr<WallpaperTransitionOverlay>& overlay);
    void startObserving();
    void stopObserving();
    std::optional<ScreenPlace> screen(const std::string& id) const;
    double now() const;

    Environment env_;
    std::map<std::string, std::shared_ptr<WallpaperTransitionOverlay>> overlays_;
    std::set<std::string> prepared_;
    std::optional<WallpaperTransitionPlan> plan_;
    int generation_ = 0;
    std::vector<std::pair<platform::NotificationCenter*, platform::ObserverToken>> observers_;
};

}  // namespace tolvin
