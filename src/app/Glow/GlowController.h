#pragma once
// The screen glow's service: a band of light along the edges of every screen that follows the
// song's cover colours and, in beat mode, the music's beat. It owns one click-through glow panel
// per screen (and, while locked, one per screen in the lock-screen space, where there is one),
// decides when they exist, show and hide, holds and stores the user's glow settings, listens
// through a tap into the glow audio engine, and draws each surface's frames.
//
//   auto glow = GlowController::make(features, nowPlaying, lockStage);
//   glow->start();                                   // at launch
//   glow->update([](GlowSettings& s) { s.style = GlowStyle::runner; });
//   glow->hearing();                                 // what the settings page shows
//   glow->stop();                                    // at termination
//
// Linux specifics:
//  - Without a compositing manager a transparent screen-sized window would blacken the desktop:
//    no surface is made and lastError says so; surfaces come once one runs (the window server's
//    compositor notification rebuilds them).
//  - While the renderer's pipeline is still being built nothing is made and no error is set; the
//    next watch tick applies again. Without a GPU device lastError reads "Vulkan is unavailable".
//  - Smoothing does not depend on the number or rate of screens: the controller listens at most
//    once per period of its fastest surface cap (less 2 ms), and other ticks reuse the answer.
//
// Main thread, except tap starts and stops (on the tap-control queue) and cover processing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Audio/GlowAudioEngine.h"
#include "app/Audio/ProcessTap.h"
#include "app/Glow/GlowWindow.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/Rendering/GlowRenderer.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Glow/GlowHearing.h"
#include "core/Glow/GlowLook.h"
#include "core/Glow/GlowSettings.h"
#include "core/Glow/RunnerMotion.h"
#include "core/Lock/BeatDiduv.h"
#include "core/Lock/CoverPalette.h"
#include "core/Rendering/FrameTick.h"
#include "core/Rendering/GlowUniforms.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

class NowPlayingService;
class LockWindowController;

class GlowController : public std::enable_shared_from_this<GlowController> {
public:
    static constexpr const char* consentKey = "glow.audioConsent";
    static constexpr double watchInterval = 1.5;
    static constexpr double watchTolerance = 0.5;
    static constexpr double flashSeconds = 2.5;
    static constexpr double flashBPM = 116;
    static constexpr double earlySlack = 0.002;  // a tick this early for its period still draws
    // A beat is drawn at once on a surface a tick reached this recently (its frames run).
    static constexpr double beatFrameReach = 0.1;
    static constexpr const char* noCompositorError = "The glow needs a compositing window manager.";
    static constexpr const char* noDeviceError = "Vulkan is unavailable";

    // One screen's panel as the controller drives it. The product's is a GlowWindow drawn by the
    // shared renderer; tests hand in their own.
    class Panel {
    public:
        enum class Drawn { drawn, noDrawable, noRenderer };
        virtual ~Panel() = default;
        virtual const std::shared_ptr<platform::Window>& window() const = 0;
        // Asks for a drawable at `now`; with one, draws the record `record()` makes (called only
        // then), to be shown as soon as it is drawn.
        virtual Drawn draw(double now, const std::function<GlowUniforms()>& record) = 0;
    };
    using PanelMaker =
        std::function<std::unique_ptr<Panel>(const platform::Screen&, GlowWindow::Space, std::string* why)>;

    // A tap as the controller drives it (a ProcessTap in the product). start throws on failure
    // (the exception's text becomes lastError). Only ever called on the tap-control queue.
    class Tap {
    public:
        virtual ~Tap() = default;
        virtual void start(const std::vector<std::uint32_t>& processes, bool wholeComputer) = 0;
        virtual void stop() = 0;
        virtual double sampleRate() const = 0;
    };
    using TapMaker = std::function<std::unique_ptr<Tap>(std::shared_ptr<RingBuffer> ring)>;

    // The glow audio engine as the controller drives it (a GlowAudioEngine in the product).
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual std::shared_ptr<RingBuffer> ring() const = 0;
        virtual GlowSignal signal() const = 0;
        virtual void start(double sampleRate) = 0;
        virtual void pause() = 0;
        virtual void stop() = 0;
        virtual void demo(std::optional<double> bpm) = 0;
    };
    // `onSound` runs on the main loop when sound comes back after silence; `onBeat`, when the
    // analysis of a tap's sound found a beat.
    using EngineMaker =
        std::function<std::shared_ptr<Engine>(std::function<void()> onSound, std::function<void()> onBeat)>;

    // Cover processing: calls back on the main loop with the palette, or none when it failed.
    using CoverProcessor =
        std::function<void(platform::ImageRef artwork, std::function<void(std::optional<CoverPalette>)> done)>;

    // Where the controller meets the system; tests hand in fakes. Every empty member means the
    // system's.
    struct Environment {
        std::shared_ptr<platform::WindowServer> server;     // the shared one
        std::shared_ptr<FrameScheduler> scheduler;          // the shared one
        std::shared_ptr<platform::UserDefaults> defaults;   // the standard ones
        std::shared_ptr<platform::Clock> clock;             // the current clock (media time)
        std::function<GlowRenderer::Availability()> rendererAvailability;  // GlowRenderer's
        PanelMaker makePanel;                               // a GlowWindow on the shared renderer
        EngineMaker makeEngine;                             // a GlowAudioEngine
        TapMaker makeTap;                                   // a ProcessTap on the shared capture
        std::function<std::vector<AudioProcess>()> players;  // AudioProcess::list(playersOnly: true)
        platform::Executor tapQueue;                        // the tap-control queue
        std::function<bool()> isLocked;                     // the lock stage's monitor
        std::function<bool()> isPlaying;                    // the now-playing snapshot's state
        std::function<platform::ImageRef()> artwork;        // the now-playing artwork
        CoverProcessor processCover;                        // the lock art's processing
        BeatDiduv* beatFeed = nullptr;                      // the lyrics beat feed
    };

    static std::shared_ptr<GlowController> make(std::shared_ptr<FeatureRegistry> features,
                                                std::shared_ptr<NowPlayingService> nowPlaying,
                                                std::shared_ptr<LockWindowController> lockStage,
                                                Environment environment);
    static std::shared_ptr<GlowController> make(std::shared_ptr<FeatureRegistry> features,
                                                std::shared_ptr<NowPlayingService> nowPlaying,
                                                std::shared_ptr<LockWindowController> lockStage);
    ~GlowController();
    GlowController(const GlowController&) = delete;
    GlowController& operator=(const GlowController&) = delete;

    // Observable state (reads record the access for observation tracking).
    const GlowSettings& settings() const { return settings_.get(); }
    GlowHearing hearing() const { return hearing_.get(); }
    std::optional<int> tempo() const { return tempo_.get(); }
    std::optional<double> demoBPM() const { return demoBPM_.get(); }
    const std::optional<std::string>& lastError() const { return lastError_.get(); }
    bool isEnabled() const { return isEnabled_.get(); }

    const platform::Observable<GlowSettings>& settingsProperty() const { return settings_; }
    const platform::Observable<GlowHearing>& hearingProperty() const { return hearing_; }
    const platform::Observable<std::optional<int>>& tempoProperty() const { return tempo_; }
    const platform::Observable<std::optional<double>>& demoBPMProperty() const { return demoBPM_; }
    const platform::Observable<std::optional<std::string>>& lastErrorProperty() const { return lastError_; }
    const platform::Observable<bool>& isEnabledProperty() const { return isEnabled_; }

    // At launch and at termination.
    void start();
    void stop();

    // Switches the glow feature on or off (a failed write is ignored; isEnabled shows the registry).
    void setEnabled(bool on);
    // The only way the settings change: equal settings are neither written nor applied.
    void update(const std::function<void(GlowSettings&)>& change);
    // Shows the current style for 2.5 s with demo beats (nothing while switched off).
    void flashStyle();
    // Demo beats at a rate, or none.
    void demo(std::optional<double> bpm);
    // The settings page's "Listen to my music" and "Try Again".
    void grantConsent();
    void retry();
    // The central decision: which surfaces exist and show, whether to listen.
    void apply();

    // Introspection for the settings page's preview, diagnostics and tests.
    struct SurfaceInfo {
        std::uint32_t displayID = 0;
        GlowScreenShape shape;
        int refreshRate = 60;
        bool onLock = false;
        std::shared_ptr<platform::Window> window;
        std::shared_ptr<FrameScheduler::Subscription> subscription;
    };
    std::vector<SurfaceInfo> surfaces() const;
    std::size_t desktopCount() const { return desktop_.size(); }
    std::size_t lockCount() const { return lock_.size(); }
    bool isWatching() const { return watch_ != nullptr; }
    bool hasEngine() const { return engine_ != nullptr; }
    bool tapRunning() const { return tap_ != nullptr; }
    bool tapStarting() const { return tapStarting_; }
    const std::vector<std::uint32_t>& tappedProcesses() const { return tappedProcesses_; }
    const GlowEnvelope& envelope() const { return envelope_; }
    const RunnerLevel& runnerLevel() const { return runnerLevel_; }
    const RunnerClock& runnerClock() const { return runnerClock_; }
    const RunnerSwell& runnerSwell() const { return runnerSwell_; }
    const std::optional<CoverPalette>& cover() const { return cover_; }
    const std::optional<GlowColourPair>& shownColours() const { return shownColours_; }
    int lockFrames() const { return lockFrames_; }
    double lockPeak() const { return lockPeak_; }
    // How many times the listening step ran (once per listening period at most).
    std::int64_t listens() const { return listens_; }
    // The look of the last frame drawn, on any surface.
    const std::optional<GlowLook>& lastLook() const { return lastLook_; }
    // Frames not drawn because no pixel would have moved by a step of 8 bits from the one shown.
    std::int64_t framesUnchanged() const { return framesUnchanged_; }
    // Frames drawn at once for a beat, between ticks.
    std::int64_t beatFrames() const { return beatFrames_; }

    struct Private {};
    GlowController(Private, std::shared_ptr<FeatureRegistry> features, std::shared_ptr<NowPlayingService> nowPlaying,
                   std::shared_ptr<LockWindowController> lockStage, Environment environment);

private:
    struct Surface {
        std::unique_ptr<Panel> panel;
        GlowScreenShape shape;
        int refreshRate = 60;
        std::uint32_t displayID = 0;
        std::shared_ptr<FrameScheduler::Subscription> subscription;
        double lastDraw = 0;  // tick time of the last frame drawn
        std::optional<double> lastTick;  // when a tick last reached it (media time)
        bool shownClear = false;  // the last frame presented held no light
        std::optional<GlowUniforms> shown;  // the record of the last frame drawn
        bool onLock = false;
    };

    // Controller (lifecycle, surfaces, watch).
    bool isOn() const;
    bool locked() const;
    double mediaNow() const;
    void wake();
    void startWatch();
    void checkNow();
    void presentDesktop();
    void presentLock();
    void refreshLock();
    void closeLock();
    void rebuild(bool force = false);
    void tearDown();
    std::vector<std::string> screenSignature() const;
    // Whether surfaces may be made now; sets the reason as lastError when not.
    bool canMakeSurfaces();
    std::shared_ptr<Surface> makeSurface(const platform::Screen& screen, bool onLock);
    void subscribe(const std::shared_ptr<Surface>& surface, const std::string& name,
                   std::optional<platform::Screen> screen, bool tracked);
    void close(Surface& surface);

    // Frame loop.
    void updateCover();
    void frame(const std::shared_ptr<Surface>& surface, const FrameTick& tick);
    // Draws the frame for content time `t`, shown as soon as drawn; false when nothing was drawn.
    bool draw(const std::shared_ptr<Surface>& surface, double now, double t, double drawTime);
    // A beat was found: every surface whose frames run shows it now, not at its next tick.
    void beatNow();
    int frameCap(const Surface& surface) const;
    bool listenOnce(double now);
    bool listen(double now);
    GlowLook look(double t, double presence);

    // Listening.
    bool usesBeat() const;
    bool hasConsent() const;
    Engine& audioEngine();
    void updateTap(double now);
    void startTap(std::vector<std::uint32_t> processes, Engine& engine);
    void stopTap();
    void stopAudio();
    void retire(std::shared_ptr<Tap> tap);
    void onTapQueue(std::function<void()> work);

    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<NowPlayingService> nowPlaying_;
    std::shared_ptr<LockWindowController> lockStage_;
    Environment env_;

    platform::Observable<GlowSettings> settings_;
    platform::Observable<GlowHearing> hearing_{GlowHearing::notAsked};
    platform::Observable<std::optional<int>> tempo_;
    platform::Observable<std::optional<double>> demoBPM_;
    platform::Observable<std::optional<std::string>> lastError_;
    platform::Observable<bool> isEnabled_{false};

    platform::TaskHandle flashTask_;
    bool flashing_ = false;
    GlowEnvelope envelope_;
    RunnerClock runnerClock_;
    RunnerSwell runnerSwell_;
    RunnerLevel runnerLevel_;
    double lastContentTime_ = 0;
    std::vector<std::string> screenSignature_;
    std::vector<std::shared_ptr<Surface>> desktop_;
    std::vector<std::shared_ptr<Surface>> lock_;
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<Tap> tap_;
    std::vector<std::uint32_t> tappedProcesses_;
    std::optional<double> tapStartedAt_;
    bool tapStarting_ = false;
    std::int64_t tapGeneration_ = 0;
    std::optional<double> playingSince_;
    std::int64_t lastBeatCount_ = 0;
    std::shared_ptr<platform::Timer> watch_;
    std::vector<platform::ObserverToken> observers_;
    std::optional<CoverPalette> cover_;
    platform::ImageRef coverSource_;
    GlowColourFade colourFade_;
    std::optional<GlowColourPair> shownColours_;
    int lockFrames_ = 0;
    double lockPeak_ = 0;

    // One listening answer shared by every surface's ticks within a period.
    std::optional<double> lastListen_;
    bool lastListenAnswer_ = false;
    std::int64_t listens_ = 0;
    bool rendererPending_ = false;
    std::optional<GlowLook> lastLook_;
    std::int64_t framesUnchanged_ = 0;
    std::int64_t beatFrames_ = 0;
};

}  // namespace tolvin
