#pragma once
// One overlay window on one screen for one animated change of desktop picture: just above the
// desktop picture (under desktop lyrics and every ordinary window), it shows the old picture until
// the new one is set underneath, then, on the screen's frame clock, animates to the new picture,
// holds it, fades out and closes. It can be held for a newer picture and then restarts from a still
// of the frame it shows.
//
//   auto overlay = WallpaperTransitionOverlay::make(place, id, renderer, from, to, ink, plan, env);
//   bool covering = co_await overlay->cover(0.3);   // the old picture reached the glass
//   ... the desktop picture is set ...
//   overlay->begin(plan, now);                      // runs, holds, fades, finishes by itself
//
// Its frames are opaque until the fade. Without a compositing manager no fade can show, so the
// overlay closes at the fade's start, over the same picture set underneath. On X11 the picture
// reaches the window through a swapchain; the copy route's checked PutImage counts the same.
// Main thread; the drawables' presented handlers come back through the main loop.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Rendering/FrameScheduler.h"
#include "app/Wallpaper/WallpaperTransitionRenderer.h"
#include "app/Wallpaper/WallpaperTransitions.h"
#include "core/Wallpaper/WallpaperTransition.h"
#include "platform/foundation/Logger.h"
#include "platform/gpu/Layer.h"
#include "platform/gpu/Swapchain.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

// The overlay's drawing surface: a drawable layer in BGRA premultiplied, not opaque, at most 3
// drawables and never waited for, shown through a swapchain when its window is an X11 one. It
// takes no pointer events.
class WallpaperTransitionView {
public:
    WallpaperTransitionView(std::shared_ptr<platform::gpu::Device> device, int pixelWidth, int pixelHeight,
                            double contentsScale, std::shared_ptr<platform::Clock> clock);
    ~WallpaperTransitionView();
    WallpaperTransitionView(const WallpaperTransitionView&) = delete;
    WallpaperTransitionView& operator=(const WallpaperTransitionView&) = delete;

    // Shows the layer in the window (a swapchain on X11; elsewhere the layer stays unseen).
    void attach(platform::Window& window);
    void detach();

    const std::shared_ptr<platform::gpu::DrawableLayer>& metalLayer() const { return layer_; }
    const std::shared_ptr<platform::gpu::SwapchainLayer>& swapchain() const { return swapchain_; }
    double contentsScale() const { return scale_; }
    bool hitTest(platform::Point) const { return false; }

    static constexpr int maximumDrawableCount = 3;

private:
    std::shared_ptr<platform::gpu::DrawableLayer> layer_;
    std::shared_ptr<platform::gpu::SwapchainLayer> swapchain_;
    double scale_ = 1;
};

// Resumes the continuation of one presentation attempt exactly once.
struct Once {
    bool done = false;
    // True the first time only.
    bool take() {
        if (done) return false;
        done = true;
        return true;
    }
};

class WallpaperTransitionOverlay : public std::enable_shared_from_this<WallpaperTransitionOverlay> {
public:
    struct Pending {
        std::shared_ptr<platform::gpu::Texture> texture;
        WallpaperInkPoint ink{0.5f, 0.5f};
    };
    struct Trace {
        int frames = 0;   // effect frames drawn
        int missed = 0;   // effect frames without textures or a drawable
        int onGlass = 0;  // effect frames confirmed on the glass
        std::optional<double> firstOnGlass;
        bool loggedHold = false;
        bool loggedFade = false;
    };
    struct Environment {
        std::shared_ptr<FrameScheduler> scheduler;       // null: the shared one
        std::shared_ptr<platform::Clock> clock;          // media time; null: the current clock
        std::shared_ptr<platform::WindowServer> server;  // null: the shared one
    };
    struct PixelSize {
        int width = 0, height = 0;
    };

    static std::shared_ptr<WallpaperTransitionOverlay> make(const WallpaperTransitions::ScreenPlace& screen,
                                                            std::string screenID,
                                                            std::shared_ptr<WallpaperTransitionRenderer> renderer,
                                                            std::shared_ptr<platform::gpu::Texture> from,
                                                            std::shared_ptr<platform::gpu::Texture> to,
                                                            WallpaperInkPoint ink, WallpaperTransitionPlan plan,
                                                            Environment environment = {});
    ~WallpaperTransitionOverlay();
    WallpaperTransitionOverlay(const WallpaperTransitionOverlay&) = delete;
    WallpaperTransitionOverlay& operator=(const WallpaperTransitionOverlay&) = delete;

    // Shows the covering frame; true when it reached the glass within `timeout` seconds.
    platform::Task<bool> cover(double timeout);
    // Starts the effect at media time `t` (from a still of the frame shown when it had begun).
    void begin(const WallpaperTransitionPlan& plan, double t);
    void finish(const std::string& reason);
    // Before the start, a finish; after it, the run ends on its own timeline.
    void abandon(const std::string& reason);

    bool isDone() const { return isDone_; }
    std::function<void()> onDone;
    WallpaperTransitionClock clock;
    std::optional<Pending> pending;

    // The time limit: finishes the overlay after max(delay, 0.05) s.
    void schedule(double after);
    // The wake-up at a media time (at once when past): frames come back for the fade.
    void scheduleWake(double at);
    void cancelWake();
    bool hasWake() const;
    bool hasTimeLimit() const;
    // One of the overlay's log lines, after its short id.
    void note(const std::string& message) const;

    // One frame of the frame clock.
    void tick(const FrameTick& tick);

    // What the manager and tests read.
    const std::string& screenID() const { return screenID_; }
    std::string shortID() const { return screenID_.substr(0, 8); }
    const Trace& trace() const { return trace_; }
    const WallpaperTransitionFrame& shown() const { return shown_; }
    PixelSize pixelSize() const { return pixelSize_; }
    const std::shared_ptr<platform::Window>& window() const { return window_; }
    const std::unique_ptr<WallpaperTransitionView>& view() const { return view_; }
    const std::shared_ptr<FrameScheduler::Subscription>& subscription() const { return subscription_; }
    const std::shared_ptr<platform::gpu::Texture>& from() const { return from_; }
    const std::shared_ptr<platform::gpu::Texture>& to() const { return to_; }
    WallpaperInkPoint ink() const { return ink_; }
    float seed() const { return seed_; }
    // Every frame handed to the renderer, covering, effect, hold and fade alike.
    int draws() const { return draws_; }
    std::optional<double> timeLimitAt() const { return fallbackAt_; }
    std::optional<double> wakeAt() const { return wakeAt_; }

    struct Private {};
    WallpaperTransitionOverlay(Private, std::string screenID, std::shared_ptr<WallpaperTransitionRenderer> renderer,
                               std::shared_ptr<platform::gpu::Texture> from, std::shared_ptr<platform::gpu::Texture> to,
                               WallpaperInkPoint ink, WallpaperTransitionPlan plan, Environment environment);

private:
    bool draw(const WallpaperTransitionFrame& frame, std::function<void(bool)> presented);
    void drawEffect(const WallpaperTransitionFrame& frame);
    platform::Task<bool> present(WallpaperTransitionFrame frame, double timeout);
    WallpaperTransitionFrame frame(float progress, float alpha) const;
    std::string setSuffix() const;
    double now() const;
    void poke();

    std::string screenID_;
    std::shared_ptr<WallpaperTransitionRenderer> renderer_;
    Environment env_;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<WallpaperTransitionView> view_;
    PixelSize pixelSize_;
    std::shared_ptr<platform::gpu::Texture> from_, to_;
    WallpaperInkPoint ink_{0.5f, 0.5f};
    float seed_ = 0;
    std::shared_ptr<FrameScheduler::Subscription> subscription_;
    std::shared_ptr<platform::Timer> fallback_, wake_;
    std::optional<double> fallbackAt_, wakeAt_;
    WallpaperTransitionFrame shown_;
    Trace trace_;
    bool isDone_ = false;
    int draws_ = 0;
    platform::Logger log_{std::string(WallpaperTransitions::logCategory)};
};

// A random seed, 0 <= seed < 64.
float wallpaperTransitionSeed();

}  // namespace tolvin
