#pragma once
// Dragging the cover out of the island onto the desktop. The island's cover button drives
// begin / move / finish; the island controller supplies its hover rectangle (`islandFrame`); the
// desktop scene supplies the drop (`onDrop`) while it can take one. While the drag lasts a ghost
// of the cover follows the pointer and lights up over open desktop (tested at most ten times a
// second); on release over open desktop, away from the island and from where the drag began, the
// ghost fades into the spot and the scene is placed there; anywhere else it flies back.
//
// One instance for the app, `shared()`. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Geometry/Geometry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"
#include "platform/windows/Window.h"

namespace platform {
class WindowServer;
}

namespace tolvin {

// The floating cover of a drag-out: an override-redirect panel at level 28 that takes no input,
// with a dark rounded card showing the cover (40 points of room on every side for its shadow).
class CoverGhost : public std::enable_shared_from_this<CoverGhost> {
public:
    static constexpr int level = 28;
    static constexpr double room = 40;
    static constexpr double restingOpacity = 0.82;
    static constexpr double flyBackDuration = 0.28;
    static constexpr double landDuration = 0.2;
    static constexpr double lightDuration = 0.18;

    // How the card looks now (the targets its animations move to).
    struct Look {
        double opacity = restingOpacity;
        double scale = 1;
        double borderAlpha = 0;
        double shadowRadius = 14;
        bool operator==(const Look&) const = default;
    };

    static std::shared_ptr<CoverGhost> make(platform::ImageRef image, double side, bool reduceMotion,
                                            platform::WindowServer& server);
    ~CoverGhost();

    const std::shared_ptr<platform::Window>& window() const { return window_; }
    double side() const { return side_; }
    bool reduceMotion() const { return reduceMotion_; }
    Look look() const { return look_.peek(); }
    bool isGone() const { return gone_; }

    void show(platform::Point at);
    void setDroppable(bool yes);
    void land();
    void flyBack(platform::Point to);

    struct Private {};
    CoverGhost(Private, platform::ImageRef image, double side, bool reduceMotion, platform::WindowServer& server);

private:
    void centre(platform::Point at);
    void orderOut();

    std::shared_ptr<platform::Window> window_;
    platform::ImageRef image_;
    double side_;
    bool reduceMotion_;
    platform::Observable<Look> look_;
    platform::Observable<bool> popped_{false};
    platform::Observable<double> fade_{1};  // the whole card's fade on landing
    platform::TaskHandle ending_;
    std::shared_ptr<platform::Timer> flight_;
    std::shared_ptr<CoverGhost> keepAlive_;  // itself, while it lands or flies back
    bool gone_ = false;
};

class CoverDragOut {
public:
    // A click on the cover this soon after a drag ended is the drag's release, not a click.
    static constexpr double clickGuard = 0.35;
    // A drop needs the pointer this far from where the drag began.
    static constexpr double minimumDropDistance = 40;
    // The drop test runs at most this often while the pointer moves.
    static constexpr double testInterval = 0.1;

    static CoverDragOut& shared();

    CoverDragOut() = default;
    CoverDragOut(const CoverDragOut&) = delete;
    CoverDragOut& operator=(const CoverDragOut&) = delete;

    // A drag-out is in progress.
    platform::Observable<bool> isDragging{false};
    // The last drop test's answer, as the ghost shows it.
    platform::Observable<bool> isOverDesktop{false};
    // Media time (seconds) at which the last drag-out ended; 0 before the first.
    platform::Observable<double> endedAt{0};

    // The island's hover rectangle in screen coordinates, so a drop over the island is refused.
    std::function<Rect()> islandFrame;
    // Installed by the desktop scene while it can take a cover: places it at the point and says
    // whether it did. Without it there is no drag-out.
    std::function<bool(Point)> onDrop;
    // The open-desktop test at a screen point; the desktop scene's when empty.
    std::function<bool(Point)> isOpenDesktop;
    // The window server to follow and show the ghost on; the installed one when null.
    std::shared_ptr<platform::WindowServer> server;
    // The desktop's reduce-motion setting; the view layer's when empty.
    std::function<bool()> reduceMotion;

    // Starts a drag-out of `image` (may be empty) shown `side` points wide on the island: the
    // origin is the pointer, the ghost 72 … 120 points. Nothing happens while one is in progress.
    void begin(platform::ImageRef image, double side);
    // The pointer is at `location` (screen points).
    void move(Point location);
    // Ends the drag-out, if one is in progress, judging the pointer's place now. Whether the scene
    // took the cover.
    bool finish();

    std::optional<Point> origin() const { return origin_; }
    double testedAt() const { return testedAt_; }
    const std::shared_ptr<CoverGhost>& ghost() const { return ghost_; }
    // The last ghost, while its closing animation runs (it keeps itself until then).
    std::shared_ptr<CoverGhost> lastGhost() const { return lastGhost_.lock(); }
    std::size_t monitorCount() const { return monitors_.size(); }
    int dropTests() const { return dropTests_; }

    // Whether a click on the cover at media time `now` counts as a click.
    bool acceptsCoverClick(double now) const { return !isDragging.get() && now - endedAt.get() >= clickGuard; }

private:
    platform::WindowServer& windowServer() const;
    bool openDesktopAt(Point p);
    bool blocked(Point p) const;

    std::optional<Point> origin_;
    double testedAt_ = 0;
    int dropTests_ = 0;
    std::shared_ptr<CoverGhost> ghost_;
    std::weak_ptr<CoverGhost> lastGhost_;
    std::vector<platform::ObserverToken> monitors_;
};

}  // namespace tolvin
