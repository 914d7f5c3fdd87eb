#pragma once
// The application's one frame clock. Animated surfaces subscribe with a role and a cap, poke
// their subscription while they want frames, and pace themselves from the ticks' timestamps. The
// scheduler runs at most one display link per screen, only while a subscriber on that screen is
// active (poked within 3 s, and its window visible and not occluded), at the rate its fastest
// active subscriber needs; it hands each subscriber only the ticks its cap allows, and lowers the
// caps while saving battery or while a desktop surface is covered by other windows.
//
// Differences from the platform it was designed on, all deliberate:
//  - Activity times are read from the monotonic clock, so a wall-clock change cannot keep a
//    subscription alive or end it early.
//  - A subscription made while no screen exists is bound to display 0 and never ticks; its owner
//    subscribes again once a screen appears (screen changes reach surfaces anyway).
//  - The on-screen window list of the coverage check is the window server's (on X11 the stacking
//    order of the root's children, with each program's _NET_WM_PID and opacity); a window without
//    a known process id counts as another program's.
//  - A poke lasts until a tick has reached the subscription after it, however long that takes.
//    A subscriber that pokes from its ticks could otherwise never wake again once its window was
//    hidden for 3 s, the machine slept or the main loop stalled that long: nothing would poke it.
//    One that stops poking still stops 3 s after its last poke, once it has had a tick.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Rendering/CoverageRect.h"
#include "core/Rendering/FrameRateMeter.h"
#include "core/Rendering/FrameRole.h"
#include "core/Rendering/FrameTick.h"
#include "core/Rendering/SaveBattery.h"
#include "platform/display/DisplayLink.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/power/PowerSources.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/FrameClock.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

class FrameScheduler : public std::enable_shared_from_this<FrameScheduler> {
public:
    class Subscription {
    public:
        const std::string name;
        const std::uint32_t displayID;
        const std::weak_ptr<platform::Window> window;
        const bool tracksWindow;
        const FrameRole role;

        std::optional<int> maxFPS() const { return maxFPS_; }
        // A different value re-evaluates at once (retuning the link); the same value does nothing.
        void setMaxFPS(std::optional<int> fps);
        // Marks activity now: the subscription wants frames for the next 3 s, and until a tick
        // has reached it.
        void poke();

        std::optional<double> lastActivity() const { return lastActivity_; }
        std::optional<double> lastDelivered() const { return lastDelivered_; }
        bool covered() const { return covered_; }
        std::weak_ptr<FrameScheduler> scheduler() const { return scheduler_; }

        Subscription(std::string name, std::uint32_t displayID, std::weak_ptr<platform::Window> window, bool tracksWindow,
                     FrameRole role, std::optional<int> maxFPS, std::function<void(const FrameTick&)> onFrame,
                     std::weak_ptr<FrameScheduler> scheduler);

    private:
        friend class FrameScheduler;
        std::function<void(const FrameTick&)> onFrame_;
        std::optional<double> lastActivity_;
        std::optional<double> lastDelivered_;
        std::weak_ptr<FrameScheduler> scheduler_;
        std::optional<int> maxFPS_;
        bool covered_ = false;
        // Poked, and no tick delivered since.
        bool unanswered_ = false;
    };

    // One entry of the on-screen window list, as the coverage check reads it: bounds in the list's
    // coordinates (origin at the top-left of the first screen, y down).
    struct WindowListEntry {
        std::optional<CoverageRect> bounds;
        std::optional<std::int64_t> layer;
        std::optional<double> alpha;
        std::int32_t ownerPID = 0;
    };

    struct Environment {
        std::shared_ptr<platform::WindowServer> server;        // null: the shared one
        std::shared_ptr<platform::PowerSources> power;         // null: the system's
        std::shared_ptr<platform::UserDefaults> defaults;      // null: the standard ones
        std::shared_ptr<platform::Clock> clock;                // null: the current clock
        std::function<std::vector<WindowListEntry>()> windowList;  // null: the server's window list
        std::int32_t ourPID = 0;                               // 0: this process
    };

    static std::shared_ptr<FrameScheduler> make(Environment environment);
    // The application's instance, made on first use and never released.
    static FrameScheduler& shared();
    static std::shared_ptr<FrameScheduler> sharedPointer();
    // Whether battery saving is in force (false until the shared scheduler first re-evaluates).
    static bool sharedSaving();
    // Stores the choice and adopts it in the shared scheduler.
    static void setSharedSaveBattery(SaveBattery choice);

    ~FrameScheduler();
    FrameScheduler(const FrameScheduler&) = delete;
    FrameScheduler& operator=(const FrameScheduler&) = delete;

    // The display is the screen's, else the window's screen's, else the main screen's, else the
    // first screen's (0 when there is none). Starts inactive.
    std::shared_ptr<Subscription> subscribe(std::string name, std::optional<platform::Screen> screen,
                                            const std::shared_ptr<platform::Window>& window, std::optional<int> maxFPS,
                                            FrameRole role, std::function<void(const FrameTick&)> onFrame);
    void remove(const std::shared_ptr<Subscription>& subscription);

    // The view layer's frame clock on this scheduler (the app installs it as the default). Every
    // host asking for frames shares one interactive subscription on the main screen, kept active
    // while any host asks and removed when the last lets go. Hosts tick at the link's rate.
    std::shared_ptr<platform::ui::FrameClock> frameClock();

    bool saving() const { return saving_; }
    SaveBattery saveBattery() const { return saveBattery_; }
    void setSaveBattery(SaveBattery choice);

    // Diagnostics and tests.
    std::size_t subscriptionCount() const { return subscriptions_.size(); }
    std::size_t linkCount() const { return links_.size(); }
    std::optional<int> linkRate(std::uint32_t displayID) const;
    std::optional<int> linkPolicyCap(std::uint32_t displayID) const;
    bool hasCoverageTimer() const;
    std::size_t reevaluations() const { return reevaluations_; }

    static constexpr int coverageColumns = 24;
    static constexpr int coverageRows = 16;
    static constexpr double coverageInterval = 2.0;

private:
    explicit FrameScheduler(Environment environment);
    void start();
    double now() const;
    bool isActive(const Subscription& s, double now) const;
    std::vector<std::shared_ptr<Subscription>> active(std::uint32_t displayID, double now) const;
    void activeInto(std::uint32_t displayID, double now, std::vector<std::shared_ptr<Subscription>>& out) const;
    void reevaluate(bool rebuild);
    void tick(std::uint32_t displayID, platform::DisplayLink& link);
    void watchCoverage(double now);
    void checkCoverage();
    void powerChanged();
    void readPower();
    friend class Subscription;

    struct Link {
        FrameRateMeter meter{1.0};
        int policyCap = 60;
        int maxFPS = 60;
        std::shared_ptr<platform::DisplayLink> displayLink;
    };

    Environment env_;
    std::vector<std::shared_ptr<Subscription>> subscriptions_;
    std::map<std::uint32_t, Link> links_;
    std::vector<platform::ObserverToken> observers_;
    std::shared_ptr<platform::Timer> coverageTimer_;
    bool saving_ = false;
    SaveBattery saveBattery_ = SaveBattery::automatic;
    std::optional<bool> cachedOnBattery_;
    bool lowPower_ = false;
    std::size_t reevaluations_ = 0;
    // A tick's active subscriptions and caps, their room kept from tick to tick: a frame makes no
    // lists. A tick inside a tick (the loop makes none) would take lists of its own.
    std::vector<std::shared_ptr<Subscription>> tickActive_;
    std::vector<std::optional<int>> tickCaps_;
    bool ticking_ = false;
};

}  // namespace tolvin
