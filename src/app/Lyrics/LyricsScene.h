#pragma once
// One lyrics picture: the model and frame loop behind every surface that draws lyrics on the GPU.
// It follows the lyrics service (song, lyrics, clock), the look and effects stores and the cover
// its host hands it; prepares each song once per size and type (layout, timing, the shared word
// atlas, words around now first); and, when its host's frame subscription calls `drawFrame`,
// builds the frame's quads and look and hands them to its `ConstellationView`.
//
//   auto scene = LyricsScene::make(service, features, FeatureCatalog::lockLyrics, false);
//   scene->onChange = [sub] { sub->poke(); };
//   scene->attach(view);                   // the view's window set first
//   scene->setArt(art);
//   subscription = scheduler.subscribe(..., [scene](const FrameTick& t) { scene->drawFrame(t); });
//   // keep poking while scene->wantsFrames()
//
// It holds no timer: hosts tick it, and `wantsFrames`, `onChange`, `isCalm` and the content rate
// tell them whether and how fast. Main thread only; cover pixels, atlases and subject masks are
// made on the worker pool and come back on the main loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Lock/LockArt.h"
#include "app/Rendering/ConstellationView.h"
#include "app/Rendering/LyricsRenderer.h"
#include "core/Features/FeatureID.h"
#include "core/Lyrics/LyricsColours.h"
#include "core/Lyrics/LyricsEffects.h"
#include "core/Lyrics/SceneFrames.h"
#include "core/Rendering/ContentRate.h"
#include "core/Rendering/FrameTick.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

class FeatureRegistry;
class LyricsService;
class LyricsLookStore;
class LyricsEffectsStore;
class LyricsNudgeStore;
class DepthSubject;
class LyricsTranslator;

class LyricsScene : public std::enable_shared_from_this<LyricsScene> {
public:
    using Prepared = ScenePrepared;
    using TypeKey = SceneTypeKey;

    // What the scene shows at one moment. The lyrics and key point into the service (or the
    // sample) and stay valid until its next change: read them within the turn.
    struct Input {
        const Lyrics* lyrics = nullptr;
        std::uint64_t lyricsIdentity = 0;
        std::string_view key;
        double time = 0;
        bool isPlaying = false;
    };

    // What the scene reads besides the service; empty members take the shared ones.
    struct Environment {
        std::shared_ptr<platform::Clock> clock;  // media time
        LyricsLookStore* looks = nullptr;
        LyricsEffectsStore* effects = nullptr;
        LyricsNudgeStore* nudges = nullptr;
        DepthSubject* depth = nullptr;
        std::function<std::shared_ptr<LyricsRenderer>()> makeRenderer;
        std::function<bool()> saving;  // battery saving of the frame clock
        std::shared_ptr<LyricsTranslator> translator;  // the second line's tracker; null: the shared one
    };

    static std::shared_ptr<LyricsScene> make(std::shared_ptr<LyricsService> service,
                                             std::shared_ptr<FeatureRegistry> features, FeatureID feature, bool sample,
                                             Environment environment);
    static std::shared_ptr<LyricsScene> make(std::shared_ptr<LyricsService> service,
                                             std::shared_ptr<FeatureRegistry> features, FeatureID feature, bool sample);
    ~LyricsScene();
    LyricsScene(const LyricsScene&) = delete;
    LyricsScene& operator=(const LyricsScene&) = delete;

    // Host settings.
    std::function<void()> onChange;
    bool clearBackdrop = false;
    bool clockAtTop = false;
    // Points at the bottom of the content that the second line takes while the translator is on,
    // kept free by the lines style; none: the caption's own band for the content's height.
    std::optional<double> captionBand;
    std::optional<FlowLook> sharedFlow;
    std::optional<LockBackground> stageBackground() const { return stageBackground_; }
    void setStageBackground(std::optional<LockBackground> background);

    // Host operations.
    void attach(const std::shared_ptr<ConstellationView>& view);
    void detach(const std::shared_ptr<ConstellationView>& view);
    void setArt(const std::optional<LockArt>& art);
    void drawFrame(const FrameTick& tick);
    void invalidate();
    void prepareIfNeeded();

    // What hosts read.
    // Never reused, unlike the scene's address: the translator keys its captions by it.
    std::uint64_t sceneID() const { return sceneID_; }
    // The surface the scene draws on, if any.
    std::shared_ptr<ConstellationView> view() const { return view_.lock(); }
    // The media time the scene draws at.
    double mediaNow() const { return now(); }
    LyricsLook look() const;
    bool showsGlass() const;
    bool showsStage() const;
    // No registry, or the scene's feature is active in it.
    bool featureActive() const;
    std::optional<Input> input(double at) const;
    bool wantsFrames() const;
    bool isCalm() const { return isCalm_; }
    const ContentRate& contentRate() const { return contentRate_; }
    const std::optional<std::string>& drawnWordsKey() const { return drawnWordsKey_; }
    const std::optional<Prepared>& prepared() const { return prepared_; }
    const std::shared_ptr<LyricsRenderer>& renderer() const { return renderer_; }

    // The pieces of a frame, for hosts that draw one without a view and for tests.
    LyricsColours colours(const LyricsLook& look);
    double clockBand(const LyricsLook& look, const LyricsColours& colours);
    FrameLook frameLook(const LyricsLook& look, const LyricsColours& colours, Rect content, double scale);
    // The glowing frame of this frame, or none.
    std::optional<GlowUniforms> frameGlow(const ConstellationView& view, const LyricsLook& look,
                                          const LyricsColours& mixed, double nowTime, GpuFloat4 words) const;
    bool showsDepth(const LyricsLook& look) const;
    // Without a renderer: holds the plan only.
    void showSubject(const DepthMask::Image* mask, std::optional<std::uint64_t> identity);

private:
    friend class LyricsSceneProbe;  // tests look inside through it

    struct Preparing {
        std::string key;
        std::uint64_t lyrics = 0;
        Size size;
        TypeKey type;
        friend bool operator==(const Preparing&, const Preparing&) = default;
    };

    LyricsScene(std::shared_ptr<LyricsService> service, std::shared_ptr<FeatureRegistry> features, FeatureID feature,
                bool sample, Environment environment);
    void start();
    void observeLyrics();
    void observeLook();
    double now() const { return clock_->mediaTime(); }
    std::optional<Size> drawingSize() const;
    bool canPrepare(const Input& in) const;
    void landed(const Preparing& request, std::shared_ptr<const std::vector<std::vector<ScriptWord>>> script,
                const std::shared_ptr<const MeasuredSizes>& sizes, const std::shared_ptr<const GlyphAtlas>& atlas);
    void completeAtlas(const Preparing& request, const std::shared_ptr<const GlyphAtlas>& atlas);
    void uploadAtlas(const GlyphAtlas& atlas);
    void uploadArt();
    // A renderer new to the scene gets the cover and the prepared words.
    void rendererArrived();
    // Makes the renderer the scene waits for once the device is at hand; true while it still waits.
    bool awaitRenderer(ConstellationView& view);
    void updateDepth(const LyricsLook& look);
    bool animating(double at) const;
    std::uint64_t lyricsIdentity(const Lyrics& lyrics) const;

    std::uint64_t sceneID_;
    std::shared_ptr<LyricsService> service_;
    std::shared_ptr<FeatureRegistry> features_;
    FeatureID feature_;
    bool sample_;
    std::shared_ptr<platform::Clock> clock_;
    LyricsLookStore* looks_;
    LyricsEffectsStore* effects_;
    LyricsNudgeStore* nudges_;
    DepthSubject* depth_;
    std::function<std::shared_ptr<LyricsRenderer>()> makeRenderer_;
    std::function<bool()> saving_;
    std::shared_ptr<LyricsTranslator> translator_;

    std::optional<LockBackground> stageBackground_;
    std::shared_ptr<LyricsRenderer> renderer_;
    bool rendererAwaited_ = false;  // made at a frame step once the device is at hand
    std::weak_ptr<ConstellationView> view_;
    std::optional<Prepared> prepared_;
    std::optional<Preparing> preparing_;
    StyleMotion styleMotion_{std::nullopt, true, std::nullopt, {}, std::nullopt};
    double clockValue_ = 40.0;
    std::optional<LockArt> art_;
    std::optional<std::uint64_t> artIdentity_;
    std::optional<std::uint64_t> artUploaded_;
    std::optional<std::uint64_t> depthAsked_;
    std::optional<std::uint64_t> depthShown_;
    DepthMask::Plan depthPlan_ = DepthMask::Plan::fallback;
    std::uint64_t uploadGeneration_ = 0;  // a newer upload drops an older one's result
    bool uploading_ = false;

    struct ColourKey {
        std::optional<std::uint64_t> art;
        LyricsBackdrop backdrop = LyricsBackdrop::cover;
        bool fromCover = true;
        LyricsColourChoice custom;
        friend bool operator==(const ColourKey&, const ColourKey&) = default;
    };
    struct BandKey {
        std::optional<std::uint64_t> art;
        LyricsBackdrop backdrop = LyricsBackdrop::cover;
        double scrim = 0;
        friend bool operator==(const BandKey&, const BandKey&) = default;
    };
    std::optional<std::pair<ColourKey, LyricsColours>> colourCache_;
    std::optional<std::pair<BandKey, double>> clockBandCache_;
    bool needsFrame_ = false;
    std::shared_ptr<platform::gpu::Texture> atlasTexture_;
    std::shared_ptr<platform::gpu::Texture> emojiTexture_;
    CameraPath camera_{{0, 0}, 4.2};
    std::optional<Point> starCamera_;  // the camera at the background stars' last step
    double starStep_ = 0;
    std::optional<double> lastTime_;
    std::optional<double> lastTimestamp_;
    std::optional<GpuFloat4> wordsNow_;
    LyricsGlass::PoolFade poolFade_;
    std::optional<std::string> wordsKey_;
    std::optional<std::string> drawnWordsKey_;
    TintFade tintFade_;
    std::optional<FlowGradient::Fade> flowFade_;
    struct Drawn {
        std::vector<SceneInstance> instances;
        FrameLook look;
        double at = 0;
        bool present = false;
        std::size_t fieldStars = 0;
    };
    Drawn drawn_;
    std::vector<SceneInstance> building_;  // the frame being built; swapped with drawn_ once drawn
    WordStage::Frame wordFrame_;
    StyleFrame styleFrame_;
    std::uint64_t styleFrameFor_ = 0;  // which prepared record and slot setting styleFrame_ holds
    ContentRate contentRate_{60, 30};
    bool isCalm_ = false;
    std::optional<LyricsColours> shownColours_;
    bool settled_ = true;

    // Lyrics identity, worked out once per change of the service's lyrics.
    std::uint64_t lyricsGeneration_ = 1;
    mutable std::uint64_t identityGeneration_ = 0;
    mutable std::uint64_t identity_ = 0;
    platform::ObserverToken lyricsToken_;
    platform::ObservationHandle lyricsObservation_;
    platform::ObservationHandle lookObservation_;

    std::uint64_t preparedSerial_ = 0;
    int preparationsStarted_ = 0;
    int framesDrawn_ = 0;
    int framesSkipped_ = 0;
    int coverUploads_ = 0;
};

}  // namespace tolvin
