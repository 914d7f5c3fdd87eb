/*
 * Turns the playing song, the chosen look and the cover into frames for one lyrics view. Changes
 * of lyrics, look, size or art ask for preparation: words are measured and glyph atlases made
 * through shared asynchronous results, which land back here and are uploaded to the renderer. Each
 * tick of drawFrame reads the lyric time, builds the quads and the frame look, compares them with
 * what was last drawn, and either skips the tick or draws. needsFrame_ is the shared signal that a
 * picture is owed; it is cleared only after a successful draw. Public operations check that they
 * run on the main thread.
 */
#include "app/Lyrics/LyricsScene.h"

#include "app/Lyrics/LyricsTranslator.h"
#include "app/Lyrics/SecondLineViews.h"
#include "app/Lyrics/FrameGlow.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/windows/WindowServer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "app/Lyrics/AtlasTextures.h"
#include "app/Lyrics/DepthSubject.h"
#include "app/Lyrics/LyricsAtlasShare.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsNudgeStore.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Lyrics/LyricsSample.h"
#include "core/Lyrics/WordPictures.h"
#include "platform/runtime/DispatchQueue.h"

namespace tolvin {

namespace {

// Below this a view is too small to lay a song out in.
constexpr double smallestSide = 40;
constexpr double calmRedraw = 1.0 / 30 - 0.002;
constexpr double savingRedraw = 1.0 / 15 - 0.002;
// The flowing colours drift slowly and softly: 10 frames a second show their motion (frames that far
// apart differ by a few steps of 8 bits at most). Each is a whole picture composed, read back and
// sent to the window.
constexpr double flowRedraw = 1.0 / LyricsRenderer::backdropRate - 0.002;
// The background stars' twinkle moves in steps at this rate: a star's opacity changes by a few
// steps of 8 bits a step (the fastest by under a tenth of its brightness), and frames between its
// steps redraw only what changed near the words.
constexpr double starTwinkleRate = 15;
// Less than this since the frame shown is not a visible step on the desktop.
constexpr float visiblePoints = 0.25f;
constexpr float visibleFade = 2.0f / 255;

// The finite test is needed because a NaN compares false with both bounds and would pass as a good
// coverage. Too much or under 3 percent of the picture is no subject to put words behind.
bool unusable(double coverage) {
    return !std::isfinite(coverage) || coverage > DepthMask::maxCoverage || coverage < 0.03;
}

}  // namespace

std::shared_ptr<LyricsScene> LyricsScene::make(std::shared_ptr<LyricsService> service,
                                               std::shared_ptr<FeatureRegistry> features, FeatureID feature,
                                               bool sample, Environment environment) {
    VANTOR_CHECK_MAIN_THREAD();
    // Construction and start are two steps because start calls weak_from_this, which is empty
    // until a shared_ptr owns the object. For the same reason nothing in the constructor may
    // observe.
    std::shared_ptr<LyricsScene> scene(
        new LyricsScene(std::move(service), std::move(features), std::move(feature), sample, std::move(environment)));
    scene->start();
    return scene;
}

std::shared_ptr<LyricsScene> LyricsScene::make(std::shared_ptr<LyricsService> service,
                                               std::shared_ptr<FeatureRegistry> features, FeatureID feature,
                                               bool sample) {
    VANTOR_CHECK_MAIN_THREAD();
    return make(std::move(service), std::move(features), std::move(feature), sample, Environment{});
}

// Unset clock and stores are replaced by the shared ones here. The depth source, saving test,
// renderer maker and translator may stay empty and are checked where they are used.
LyricsScene::LyricsScene(std::shared_ptr<LyricsService> service, std::shared_ptr<FeatureRegistry> features,
                         FeatureID feature, bool sample, Environment env)
    : sceneID_(LyricsTranslator::nextSceneID()),
      service_(std::move(service)),
      features_(std::move(features)),
      feature_(std::move(feature)),
      sample_(sample),
      clock_(env.clock ? std::move(env.clock) : platform::currentClock()),
      looks_(env.looks ? env.looks : &LyricsLookStore::shared()),
      effects_(env.effects ? env.effects : &LyricsEffectsStore::shared()),
      nudges_(env.nudges ? env.nudges : &LyricsNudgeStore::shared()),
      depth_(env.depth),
      makeRenderer_(std::move(env.makeRenderer)),
      saving_(std::move(env.saving)),
      translator_(std::move(env.translator)) {}

LyricsScene::~LyricsScene() {
    lyricsObservation_.cancel();
    lookObservation_.cancel();
}

void LyricsScene::start() {
    if (service_) {
        // Every change of the lyrics makes a new identity, also one between a change and the
        // observation's re-arming.
        std::weak_ptr<LyricsScene> weak = weak_from_this();
        lyricsToken_ = service_->lyrics.subscribe([weak] {
            if (auto self = weak.lock()) ++self->lyricsGeneration_;
        });
        observeLyrics();
    }
    observeLook();
}

// The tracking fires once and must be armed again, which the handler does after hopping to the
// main queue. The hop lets the change finish before the new values are read. Holding the scene
// weakly lets it be destroyed with a hop still queued.
void LyricsScene::observeLyrics() {
    std::weak_ptr<LyricsScene> weak = weak_from_this();
    platform::withObservationTracking(
        [&] {
            (void)service_->lyrics.get();
            (void)service_->track.get();
        },
        [weak] {
            platform::mainQueue().async([weak] {
                if (auto self = weak.lock()) {
                    self->invalidate();
                    self->observeLyrics();
                }
            });
        },
        &lyricsObservation_);
}

// Reads the effects through settings(), which is what registers the dependency. The rest of the
// scene reads them through untracked(), so a draw does not subscribe to anything.
void LyricsScene::observeLook() {
    std::weak_ptr<LyricsScene> weak = weak_from_this();
    platform::withObservationTracking(
        [&] {
            (void)looks_->look();
            (void)effects_->settings();
        },
        [weak] {
            platform::mainQueue().async([weak] {
                if (auto self = weak.lock()) {
                    self->invalidate();
                    self->observeLook();
                }
            });
        },
        &lookObservation_);
}

// ---- host operations -----------------------------------------------------------------------

void LyricsScene::setStageBackground(std::optional<LockBackground> background) {
    VANTOR_CHECK_MAIN_THREAD();
    // An equal background ends here, which keeps a host that sets it repeatedly from causing
    // redraws and change calls.
    if (background == stageBackground_) return;
    stageBackground_ = background;
    needsFrame_ = true;
    if (onChange) onChange();
}

// Also serves a move to another view: the renderer is kept and handed on. The view may get a null
// renderer while the device is awaited; awaitRenderer hands it over later.
void LyricsScene::attach(const std::shared_ptr<ConstellationView>& view) {
    VANTOR_CHECK_MAIN_THREAD();
    view_ = view;
    if (!renderer_) {
        if (makeRenderer_)
            renderer_ = makeRenderer_();
        else if (ShaderLibrary::deviceAtHand())
            renderer_ = std::shared_ptr<LyricsRenderer>(LyricsRenderer::make(clock_));
        else
            // The driver is being made on a worker: asking now would hold the main thread until it
            // is. The renderer is made at the first frame step that finds the device at hand.
            rendererAwaited_ = true;
    }
    if (view) view->setRenderer(renderer_);
    rendererArrived();
    // Forgetting both times makes the next frame a first one: its step is 0, so the time spent
    // without a view does not advance the clock, and words snap to their places instead of
    // travelling there.
    lastTimestamp_.reset();
    lastTime_.reset();
    prepareIfNeeded();
    if (onChange) onChange();
}

void LyricsScene::rendererArrived() {
    // Forgets which cover was sent, since a new renderer holds none and uploadArt would otherwise
    // take the present cover as already uploaded.
    artUploaded_.reset();
    uploadArt();
    // A renderer made after the words were prepared gets them now.
    if (renderer_ && prepared_ && !renderer_->atlas()) uploadAtlas(*prepared_->atlas);
}

// Returns true as long as the frame step has to wait. Once the device is at hand it makes the
// renderer, gives it the art and any prepared atlas, and lets the same tick go on to draw.
bool LyricsScene::awaitRenderer(ConstellationView& view) {
    if (!rendererAwaited_) return false;
    if (!ShaderLibrary::deviceAtHand()) return true;
    rendererAwaited_ = false;
    renderer_ = std::shared_ptr<LyricsRenderer>(LyricsRenderer::make(clock_));
    view.setRenderer(renderer_);
    rendererArrived();
    return false;
}

void LyricsScene::detach(const std::shared_ptr<ConstellationView>& view) {
    VANTOR_CHECK_MAIN_THREAD();
    // Compares before letting go: when a new view is attached before the old one is detached, the
    // late call must not drop the new one.
    if (view_.lock() == view) view_.reset();
}

void LyricsScene::setArt(const std::optional<LockArt>& art) {
    VANTOR_CHECK_MAIN_THREAD();
    const std::optional<std::uint64_t> identity =
        art && art->sharp ? std::optional<std::uint64_t>(art->sharp->identity()) : std::nullopt;
    // The presence of art is compared too, because art without a sharp picture has no identity and
    // would look the same as no art at all.
    if (identity == artIdentity_ && art.has_value() == art_.has_value()) return;
    art_ = art;
    artIdentity_ = identity;
    colourCache_.reset();
    clockBandCache_.reset();
    const double t = now();
    // Starts from the colours last drawn, not from the old cover's final ones, so a cover that
    // changes in the middle of a fade goes on from what is on screen without a jump.
    tintFade_.start(shownColours_, t);
    if (art_) {
        if (!flowFade_) {
            flowFade_.emplace(art_->flow);
            // The first cover has nothing to fade from. A start infinitely far in the past makes
            // the new fade count as finished when change is called on it just below.
            flowFade_->start = -std::numeric_limits<double>::infinity();
        }
        flowFade_->change(art_->flow, t);
    }
    uploadArt();
    needsFrame_ = true;
    if (onChange) onChange();
}

// Marks the picture as owed and starts preparation if the words no longer fit. Repeated calls are
// cheap, as prepareIfNeeded ignores a request that is already met or under way.
void LyricsScene::invalidate() {
    VANTOR_CHECK_MAIN_THREAD();
    needsFrame_ = true;
    prepareIfNeeded();
    if (onChange) onChange();
}

// ---- what hosts read -----------------------------------------------------------------------

LyricsLook LyricsScene::look() const {
    VANTOR_CHECK_MAIN_THREAD();
    LyricsLook l = looks_->look();
    // The order matters. Over a clear backdrop split is shown as lines and the desktop's own
    // backdrop setting replaces the look's; glass comes last and overrides both with the cover.
    // Without a desktop backdrop the look keeps its own value, and frameLook makes the picture
    // transparent instead.
    if (clearBackdrop) {
        if (l.style == LyricsStyle::split) l.style = LyricsStyle::lines;
        if (const auto& d = effects_->untracked().desktopBackdrop) l.backdrop = *d;
    }
    if (showsGlass()) l.backdrop = LyricsBackdrop::cover;
    return l;
}

bool LyricsScene::showsGlass() const {
    VANTOR_CHECK_MAIN_THREAD();
    const auto& e = effects_->untracked();
    // A stage background rules glass out, and so does a clear backdrop for which no desktop
    // backdrop is set, as there is then no picture behind the words to put it on.
    return e.glass && !stageBackground_ && (!clearBackdrop || e.desktopBackdrop.has_value());
}

bool LyricsScene::showsStage() const {
    VANTOR_CHECK_MAIN_THREAD();
    return stageBackground_ == LockBackground::sharp || stageBackground_ == LockBackground::aura;
}

std::uint64_t LyricsScene::lyricsIdentity(const Lyrics& lyrics) const {
    // The identity is computed from the lyrics once per generation, not on each tick. The
    // subscription made in start raises the generation at every change, and that is what makes
    // this value stale.
    if (identityGeneration_ != lyricsGeneration_) {
        identity_ = SceneFrames::lyricsIdentity(lyrics);
        identityGeneration_ = lyricsGeneration_;
    }
    return identity_;
}

std::optional<LyricsScene::Input> LyricsScene::input(double at) const {
    VANTOR_CHECK_MAIN_THREAD();
    // The sample comes first and needs no service. Its lyrics don't change, so their identity is
    // computed once for all scenes.
    if (sample_) {
        static const std::uint64_t sampleIdentity = SceneFrames::lyricsIdentity(LyricsSample::lyrics());
        return Input{&LyricsSample::lyrics(), sampleIdentity, LyricsSample::key, LyricsSample::time(at), true};
    }
    if (!service_) return std::nullopt;
    const auto& lyrics = service_->lyrics.get();
    const auto& track = service_->track.get();
    if (!lyrics || !track) return std::nullopt;
    const auto& clock = service_->clock();
    Input in;
    // Borrowed from the service and good only until its lyrics change. An Input is therefore used
    // within one call; prepareIfNeeded copies the lyrics before handing them to work that finishes
    // later.
    in.lyrics = &*lyrics;
    in.lyricsIdentity = lyricsIdentity(*lyrics);
    in.key = track->id;
    // The listener's nudge for this track is added to the player's time here, so preparation,
    // drawing and the translator all see the same shifted time.
    in.time = clock.lyricsTime(at) + nudges_->nudges.get().offset(std::string_view(track->id));
    in.isPlaying = clock.isPlaying();
    return in;
}

bool LyricsScene::featureActive() const { return !features_ || features_->isActive(feature_); }

// An empty content rectangle means that the words use the whole view. No value means that no view
// is attached.
std::optional<Size> LyricsScene::drawingSize() const {
    auto view = view_.lock();
    if (!view) return std::nullopt;
    return view->content.isEmpty() ? view->frameSize() : view->content.size;
}

bool LyricsScene::canPrepare(const Input& in) const {
    // The same conditions that prepareIfNeeded tests before it starts. If they drifted apart,
    // wantsFrames could ask for ticks while waiting for words that no preparation will bring.
    if (view_.expired() || !featureActive()) return false;
    if (!WordStage::supports(*in.lyrics)) return false;
    const auto size = drawingSize();
    return size && size->width > smallestSide && size->height > smallestSide;
}

bool LyricsScene::animating(double at) const {
    // True while something moves by itself, whatever the song does: an owed frame, the tint, the
    // cover or the flowing colours. The frame step skips no picture for being unchanged while this
    // holds.
    return needsFrame_ || tintFade_.progress(at) < 1 || (renderer_ && renderer_->coverFade()) ||
           (flowFade_ && flowFade_->isRunning(at));
}

bool LyricsScene::wantsFrames() const {
    VANTOR_CHECK_MAIN_THREAD();
    auto view = view_.lock();
    if (!view) return false;
    const double t = now();
    // Fades matter only to a view in a window. The song's own state is asked next: playing wants
    // frames, and so does a paused song until its words have come to rest.
    if (view->isInWindow() && animating(t)) return true;
    const auto in = input(t);
    if (!in) return false;
    if (in->isPlaying) return true;
    if (!settled_) return true;
    // Waiting for words only counts while they are on their way or could be.
    return !prepared_ && (preparing_.has_value() || canPrepare(*in));
}

// ---- preparation ---------------------------------------------------------------------------

void LyricsScene::prepareIfNeeded() {
    // Starts at most one preparation per combination of song, lyrics, size and type. Any of its
    // early returns leaves the words already prepared in place.
    VANTOR_CHECK_MAIN_THREAD();
    if (view_.expired() || !featureActive()) return;
    const auto in = input(now());
    if (!in || !WordStage::supports(*in->lyrics)) return;
    const auto size = drawingSize();
    if (!size || !(size->width > smallestSide && size->height > smallestSide)) return;
    const LyricsLook l = look();
    const TypeKey type = TypeKey::of(l);
    const std::string key(in->key);
    // First what is already here, then what is on its way. The second test keeps ticks that come
    // during a preparation from starting it again and again; a differing request simply replaces
    // the one awaited.
    if (prepared_ && prepared_->matches(key, in->lyricsIdentity, *size, type)) return;
    Preparing request{key, in->lyricsIdentity, *size, type};
    if (preparing_ == request) return;
    preparing_ = request;
    ++preparationsStarted_;

    // Shared constant copies, because the callbacks below run after this call has returned and the
    // service may by then hold other lyrics.
    auto script = std::make_shared<const std::vector<std::vector<ScriptWord>>>(WordStage::script(*in->lyrics));
    auto keys = std::make_shared<const SceneFrames::PreparationKeys>(SceneFrames::keys(*script, l.style, in->time));
    auto lyrics = std::make_shared<const Lyrics>(*in->lyrics);
    auto measured = LyricsAtlasShare::measure(keys->words, key, *lyrics, type.font);
    // Two atlases are used so that words show early: a small one with the keys needed around the
    // present time, then one with every key of the song.
    auto first = LyricsAtlasShare::atlas(keys->first, key, *lyrics, type.face, type.font);
    std::weak_ptr<LyricsScene> weak = weak_from_this();
    // The two waits are nested, so landed runs once both the atlas and the sizes are there,
    // whichever is ready first.
    first->whenDone([weak, measured, script, keys, lyrics, request](const std::shared_ptr<const GlyphAtlas>& atlas) {
        measured->whenDone([weak, script, keys, lyrics, request, atlas](const std::shared_ptr<const MeasuredSizes>& sizes) {
            auto self = weak.lock();
            if (!self) return;
            self->landed(request, script, sizes, atlas);
            // The whole song's atlas, unless the first one already holds every key.
            if (atlas && atlas->holds(keys->all)) return;
            auto all = LyricsAtlasShare::atlas(keys->all, request.key, *lyrics, request.type.face, request.type.font);
            all->whenDone([weak, request](const std::shared_ptr<const GlyphAtlas>& full) {
                if (auto again = weak.lock()) again->completeAtlas(request, full);
            });
        });
    });
}

void LyricsScene::landed(const Preparing& request, std::shared_ptr<const std::vector<std::vector<ScriptWord>>> script,
                         const std::shared_ptr<const MeasuredSizes>& sizes,
                         const std::shared_ptr<const GlyphAtlas>& atlas) {
    // Results of an overtaken request are dropped here. If the song changes from A to B while A is
    // being made, preparing_ already names B, and A's late arrival changes nothing.
    if (preparing_ != request) return;  // a newer request is on its way
    preparing_.reset();
    // Kept static so that the reference chosen below has something lasting to refer to. Missing
    // sizes or a missing atlas become empty ones: the request still lands, and preparing_ does not
    // stay set.
    static const MeasuredSizes none;
    prepared_ = SceneFrames::makePrepared(request.key, request.lyrics, request.size, request.type, *script,
                                          sizes ? *sizes : none, atlas ? atlas : std::make_shared<const GlyphAtlas>());
    // Tells drawFrame that data it copied from the old preparation is out of date.
    ++preparedSerial_;
    uploadAtlas(*prepared_->atlas);
    // Makes the next frame snap the words to the new layout instead of moving them there from the
    // old one.
    lastTime_.reset();
    if (onChange) onChange();
}

void LyricsScene::completeAtlas(const Preparing& request, const std::shared_ptr<const GlyphAtlas>& atlas) {
    if (!prepared_ || !atlas || prepared_->key != request.key) return;
    // Checked again because the full atlas comes later than the words it belongs to: by now the
    // song, size or type may have changed. The layout is kept and only the atlas is exchanged.
    if (!prepared_->matches(request.key, request.lyrics, request.size, request.type)) return;
    prepared_->atlas = atlas;
    // Texture coordinates belong to one atlas, so this table has to be rebuilt together with it.
    prepared_->textByUV = SceneFrames::textByUV(*atlas);
    ++preparedSerial_;
    uploadAtlas(*atlas);
}

void LyricsScene::uploadAtlas(const GlyphAtlas& atlas) {
    // Without a renderer nothing is lost: rendererArrived uploads the prepared atlas once there is
    // one.
    if (!renderer_) return;
    auto device = ShaderLibrary::device();
    if (!device) return;
    atlasTexture_ = atlas_textures::make(*device, atlas);
    renderer_->setAtlas(atlasTexture_, float(GlyphAtlas::spread));
    emojiTexture_ = atlas_textures::make(*device, atlas.emoji);
    // Replaces the sheet even when the new atlas has no emoji, with plain grey, so that no sheet
    // of an earlier song stays bound.
    renderer_->setEmojiSheet(emojiTexture_ ? emojiTexture_ : LyricsRenderer::grey(*device));
    needsFrame_ = true;
}

// ---- colours, the frame look, the cover ----------------------------------------------------

LyricsColours LyricsScene::colours(const LyricsLook& l) {
    VANTOR_CHECK_MAIN_THREAD();
    // The key holds all that the result depends on, the cover's identity included, so the palette
    // is worked out again only when one of them changes. One entry is enough, as a scene shows one
    // look at a time.
    const ColourKey key{artIdentity_, l.backdrop, l.coverColours, l.customColours};
    if (colourCache_ && colourCache_->first == key) return colourCache_->second;
    std::optional<CoverPalette> palette;
    if (art_) palette.emplace(art_->samples, art_->clockSamples, 0.25);
    LyricsColours c = LyricsColours(palette, l.backdrop, l.coverColours).applying(l.customColours);
    colourCache_.emplace(key, c);
    return c;
}

double LyricsScene::clockBand(const LyricsLook& l, const LyricsColours& c) {
    VANTOR_CHECK_MAIN_THREAD();
    double a = c.scrim;
    // Glass lays a denser veil than the look's own scrim, and the band must be worked out over
    // that one. A scrim of 0.4 becomes 0.45 + 0.14 = 0.59; the result stays between 0.45 and 0.85.
    if (showsGlass()) {
        const double b = std::clamp(a, 0.0, 1.0);
        a = std::min(std::max(b, 0.45 + 0.35 * b), 0.85);
    }
    const BandKey key{artIdentity_, l.backdrop, a};
    if (clockBandCache_ && clockBandCache_->first == key) return clockBandCache_->second;
    double band = 0.3;
    if (art_) {
        const CoverPalette palette(art_->samples, art_->clockSamples, 1 - 0.7 * (1 - a));
        // The extra shade which, over a scrim of a, brings the total up to the palette's
        // textScrim. With a = 0.4 and textScrim = 0.64 it is 1 - 0.36 / 0.6 = 0.4, and 0.6 x 0.6
        // leaves the wanted 0.36 of light. The 0.01 keeps a full scrim from dividing by zero.
        band = std::clamp(1 - (1 - palette.textScrim) / std::max(1 - a, 0.01), 0.3, 0.8);
        // Clamping lets a NaN through, so it is caught afterwards and becomes the band used
        // without art.
        if (!std::isfinite(band)) band = 0.3;
    }
    clockBandCache_.emplace(key, band);
    return band;
}

bool LyricsScene::showsDepth(const LyricsLook& l) const {
    VANTOR_CHECK_MAIN_THREAD();
    // Depth needs the cover itself as the picture, so both another backdrop and a transparent
    // desktop rule it out, whatever the style says.
    return l.style == LyricsStyle::depth && l.backdrop == LyricsBackdrop::cover &&
           !(clearBackdrop && !effects_->untracked().desktopBackdrop);
}

FrameLook LyricsScene::frameLook(const LyricsLook& l, const LyricsColours& c, Rect content, double scale) {
    VANTOR_CHECK_MAIN_THREAD();
    FrameLook f;
    const bool stageDraws = l.backdrop == LyricsBackdrop::cover && showsStage();
    const bool transparent = clearBackdrop && !effects_->untracked().desktopBackdrop;
    const bool coverBranch = l.backdrop == LyricsBackdrop::cover && !showsStage();
    const bool glass = showsGlass();
    // A stage or a transparent desktop leaves the backdrop to others and wins over the look's own;
    // otherwise the backdrop decides, with the cover as the remaining case 0.
    if (stageDraws || transparent)
        f.mode = 4;
    else
        f.mode = l.backdrop == LyricsBackdrop::black ? 2 : l.backdrop == LyricsBackdrop::white ? 3 : 0;
    f.tone = {float(c.tone.r), float(c.tone.g), float(c.tone.b), float(c.scrim)};
    f.accent = {float(c.accent.r), float(c.accent.g), float(c.accent.b), c.glows ? 0.9f : 0.3f};
    f.secondary = {float(c.secondary.r), float(c.secondary.g), float(c.secondary.b), 0};
    if (l.lens > 0.001) {
        const float s = float(scale);
        // In pixels: the middle of the content and its two radii. A content of 400 by 200 points
        // at the origin with scale 2 gives the middle (400, 200) and radii of 416 and 216.
        f.lens = {float(content.midX()) * s, float(content.midY()) * s, 0.52f * float(content.width()) * s,
                  0.54f * float(content.height()) * s};
        f.lensStrength = float(l.lens);
    }
    // Takes the settled colours rather than the mixed ones passed in. During a tint fade the mixed
    // scrim can change with each frame, which would miss the band's cache and build a palette
    // every time.
    if (coverBranch)
        f.clockBand = {float(clockBand(l, colours(l))), float(scale) * float(content.minY()), 0, 0};
    f.coverGain = l.backdrop == LyricsBackdrop::white ? 0.85f : 1.2f;
    // Wrapped before it becomes a float, whose steps grow with its size: after a long session a
    // plain count of seconds would be too coarse for smooth motion.
    f.time = float(std::fmod(clockValue_, 10000.0));
    if (coverBranch && glass) f.wordShade = float(LyricsGlass::wordShade(c.scrim));
    f.pointScale = float(scale);
    if (coverBranch) {
        std::optional<FlowLook> source;
        const double t = now();
        // Without a stage, a flow shared by the host comes before the scene's own, which also
        // needs the moving blur setting and a cover. On a stage only the shared one counts.
        if (!stageBackground_) {
            if (sharedFlow)
                source = sharedFlow;
            else if (effects_->untracked().movingBlur && flowFade_)
                source = FlowLook{FlowGradient::frame(clockValue_, !l.motion), flowFade_->colours(t)};
        } else {
            source = sharedFlow;
        }
        // Flowing colours take the cover's place, so they are left out where the cover itself must
        // be seen, behind glass or as the depth picture, and where nothing is drawn behind the
        // words.
        if (source && !transparent && !glass && !showsDepth(l)) {
            source->frame = source->frame.breathing(LyricsBeatFeed::shared().diduv, t);
            f.flow = std::move(source);
        }
        if (glass) {
            // The same veil as in clockBand, and the two have to stay equal, since the band is
            // worked out over this value. Scrims of 0, 0.4 and 1 give 0.45, 0.59 and 0.85.
            const double b = std::clamp(c.scrim, 0.0, 1.0);
            f.glass = {1, l.motion ? 1.f : 0.f, float(std::min(std::max(b, 0.45 + 0.35 * b), 0.85)), 0};
        }
    }
    if (showsDepth(l)) {
        // The plan is used only when it was made for the cover now set. Until the new cover's mask
        // arrives the fallback is drawn, so an old subject is not laid over a new picture.
        const DepthMask::Plan plan =
            artIdentity_ && depthShown_ == artIdentity_ ? depthPlan_ : DepthMask::Plan::fallback;
        const auto drift = DepthParallax::drift(clockValue_, 1, l.motion);
        f.depth = {plan.subject, drift.x, drift.y, plan.vignette};
    }
    return f;
}

void LyricsScene::uploadArt() {
    if (!renderer_) return;
    if (artUploaded_ == artIdentity_) return;
    // Noted before any conversion begins, so that a further call for the same cover does not start
    // a second one.
    artUploaded_ = artIdentity_;
    const std::uint64_t generation = ++uploadGeneration_;  // drops an upload still converting
    uploading_ = false;
    ++coverUploads_;
    if (!art_ || !art_->sharp) {
        renderer_->setCover(nullptr, nullptr, false);
        return;
    }
    // The first cover is converted right here, since there is no older one to look at meanwhile.
    // Later covers are converted on a worker, and the old one stays on screen until the new one is
    // ready.
    if (!renderer_->hasCover()) {
        auto sharp = LyricsRenderer::pixels(*art_->sharp, LockArt::sharpSide);
        auto soft = art_->blurred ? LyricsRenderer::pixels(*art_->blurred, LockArt::blurSide) : std::nullopt;
        renderer_->setCover(sharp ? renderer_->texture(*sharp) : nullptr, soft ? renderer_->texture(*soft) : nullptr,
                            false);
        return;
    }
    uploading_ = true;
    std::weak_ptr<LyricsScene> weak = weak_from_this();
    std::weak_ptr<LyricsRenderer> weakRenderer = renderer_;
    // There is an identity here because setArt takes it from the sharp picture, and its presence
    // was tested above.
    const std::uint64_t identity = *artIdentity_;
    platform::WorkerPool::shared().async([weak, weakRenderer, generation, identity, sharpImage = art_->sharp,
                                          softImage = art_->blurred] {
        auto sharp = std::make_shared<std::optional<LyricsRenderer::Pixels>>(
            LyricsRenderer::pixels(*sharpImage, LockArt::sharpSide));
        auto soft = std::make_shared<std::optional<LyricsRenderer::Pixels>>(
            softImage ? LyricsRenderer::pixels(*softImage, LockArt::blurSide) : std::nullopt);
        // Only the conversion to pixels runs on the worker. Textures are made and scene state is
        // touched back on the main queue.
        platform::mainQueue().async([weak, weakRenderer, generation, identity, sharp, soft] {
            auto self = weak.lock();
            auto renderer = weakRenderer.lock();
            // The renderer may have been replaced during the conversion; the pixels would then go
            // to one that is no longer shown. The generation test below drops covers overtaken by
            // a newer upload.
            if (!self || !renderer || self->renderer_ != renderer) return;
            if (self->uploadGeneration_ != generation || self->artIdentity_ != identity) return;
            self->uploading_ = false;
            renderer->setCover(*sharp ? renderer->texture(**sharp) : nullptr,
                               *soft ? renderer->texture(**soft) : nullptr, true);
            self->needsFrame_ = true;
            if (self->onChange) self->onChange();
        });
    });
}

void LyricsScene::updateDepth(const LyricsLook& l) {
    if (!showsDepth(l) || !renderer_) return;
    // Asks once per cover, though it is called on each frame. The note is made before the request,
    // so a cover without a usable subject is not asked for again either.
    if (depthAsked_ == artIdentity_) return;
    depthAsked_ = artIdentity_;
    if (art_ && art_->sharp) {
        DepthSubject& subjects = depth_ ? *depth_ : DepthSubject::shared();
        const std::uint64_t identity = *artIdentity_;
        // A mask already known is shown within this frame step, before frameLook reads the plan,
        // and so the fallback is not seen first.
        if (auto known = subjects.cached(art_->sharp)) {
            showSubject(known->mask.get(), identity);
            return;
        }
        std::weak_ptr<LyricsScene> weak = weak_from_this();
        subjects.request(art_->sharp, [weak, identity](const DepthSubject::Mask& mask) {
            auto self = weak.lock();
            // The mask may arrive after the cover has changed; it must then not be shown over the
            // newer one.
            if (!self || self->artIdentity_ != identity) return;
            self->showSubject(mask.get(), identity);
            self->needsFrame_ = true;
            if (self->onChange) self->onChange();
        });
        return;
    }
    depthShown_.reset();
    depthPlan_ = DepthMask::Plan{0, DepthMask::fallbackVignette};
    renderer_->setSubject(nullptr);
}

// Records which cover the plan belongs to, which is what frameLook compares. A null mask or an
// unusable coverage counts as an answer as well: no subject, with the vignette in its place.
void LyricsScene::showSubject(const DepthMask::Image* mask, std::optional<std::uint64_t> identity) {
    VANTOR_CHECK_MAIN_THREAD();
    depthShown_ = identity;
    depthPlan_ = mask && !unusable(mask->coverage) ? DepthMask::Plan{1, 0}
                                                   : DepthMask::Plan{0, DepthMask::fallbackVignette};
    if (renderer_) renderer_->setSubject(mask);
}

// ---- the frame step ------------------------------------------------------------------------

std::optional<GlowUniforms> LyricsScene::frameGlow(const ConstellationView& view, const LyricsLook& l,
                                                   const LyricsColours& mixed, double nowTime, GpuFloat4 words) const {
    VANTOR_CHECK_MAIN_THREAD();
    FrameGlow::Frame g;
    g.clearBackdrop = clearBackdrop;
    g.effects = effects_->untracked();
    g.backdrop = l.backdrop;
    // Asked as soon as the clear backdrop, effects and backdrop are filled in, to leave early
    // without looking up window and screen. A test inside wanted that needs another field requires
    // that field to be set above this line.
    if (!FrameGlow::wanted(g)) return std::nullopt;
    g.motion = l.motion;
    g.now = nowTime;
    g.diduv = LyricsBeatFeed::shared().diduv;
    g.accent = mixed.accent;
    g.secondary = mixed.secondary;
    g.viewSize = view.frameSize();
    g.scale = view.backingScale();
    g.words = words;
    // Every frame: the screen is read in the server's list, not copied.
    const platform::Screen* screen = nullptr;
    if (auto window = view.window()) {
        g.windowFrame = window->frame();
        screen = window->screenInList();
    }
    // A view whose window gives no screen uses the first one in the server's list. With no screen
    // at all the pointer stays null, and the last argument is then false without reading it.
    if (!screen) {
        const auto& screens = platform::WindowServer::shared().screens();
        if (!screens.empty()) screen = &screens.front();
    }
    return FrameGlow::uniforms(g, screen, screen && FrameGlow::beatGlowShows(*screen));
}

// Runs in fixed order: make sure there is a renderer, read the song and look, build quads, build
// the frame look, compare with the last picture, then skip or draw. Updating the depth plan has to
// come before the frame look, and the motion steps happen even when the tick ends in a skip.
void LyricsScene::drawFrame(const FrameTick& tick) {
    VANTOR_CHECK_MAIN_THREAD();
    auto view = view_.lock();
    if (!view || !view->isInWindow()) return;
    if (awaitRenderer(*view)) {
        needsFrame_ = true;  // ticked again until the device is at hand
        return;
    }
    // The lyrics are read for the moment the frame will be shown, so the words are not late by the
    // time drawing takes. Beat and flow colours use the present time instead.
    const double target = tick.targetTimestamp;
    const double nowTime = now();

    std::optional<Input> in = input(target);
    const LyricsLook l = look();
    updateDepth(l);
    const TypeKey type = TypeKey::of(l);
    const Size contentSize = view->content.isEmpty() ? view->frameSize() : view->content.size;
    // Compares field by field, without the string copy that prepareIfNeeded makes, so that a tick
    // with fitting words costs little.
    if (in && (!prepared_ || prepared_->key != in->key || prepared_->lyrics != in->lyricsIdentity ||
               prepared_->size != contentSize || !(prepared_->type == type)))
        prepareIfNeeded();
    // An inactive feature is treated like no song: the words go and the backdrop alone is drawn.
    if (in && !featureActive()) in.reset();
    // The second line under this scene follows its current line while the translator is on.
    if (in && in->lyrics) {
        const auto& translator = translator_ ? translator_ : LyricsTranslator::shared();
        if (translator->isOn()) translator->follow(sceneID_, *in->lyrics, in->key, in->time);
    }

    // Words, hold or the backdrop alone. A layout of another size is drawn while the new one is made.
    const bool sameSong = in && prepared_ && prepared_->key == in->key && prepared_->lyrics == in->lyricsIdentity;
    if (sameSong && !(prepared_->type == type)) return;  // hold the last frame until the new type lands
    const bool words = sameSong;

    // The first frame has a step of 0, and a long gap counts as at most 0.1 seconds: after a stall
    // of 2 seconds the motion goes on by a tenth of a second instead of leaping.
    const double dt = lastTimestamp_ ? std::clamp(target - *lastTimestamp_, 0.0, 0.1) : 0.0;
    lastTimestamp_ = target;
    if (l.motion) clockValue_ += dt;

    const LyricsColours base = colours(l);
    const double p = tintFade_.progress(target);
    // While the fade runs, the new colours are mixed with those it started from. Once it is done
    // it is reset, so it holds no old colours.
    LyricsColours mixed = base;
    if (p < 1 && tintFade_.from)
        mixed = tintFade_.from->mixed(base, p);
    else
        tintFade_ = TintFade{};

    const double scale = view->backingScale();
    building_.clear();
    std::size_t fieldStars = 0;  // the constellation's background stars lead its quads
    if (words) {
        double m = 0;
        // The words move with dt only when the lyric time kept pace with the frames. If a frame
        // takes 0.016 s and the song goes from 10 to 20 s, the difference of 9.98 exceeds 1.5: a
        // seek, so m stays 0 and everything snaps into place. Motion switched off has the same
        // effect.
        if (lastTime_ && !(std::abs((in->time - *lastTime_) - dt) > 1.5)) m = l.motion ? dt : 0;
        lastTime_ = in->time;
        const SceneColours sceneColours(mixed);
        const bool beat = lyrics_style::hearsBeat(l.style);
        const BeatBars::Drive drive =
            beat ? BeatBars::Drive(LyricsBeatFeed::shared().diduv, nowTime) : BeatBars::Drive::silent();
        const Prepared& prep = *prepared_;
        if (l.style == LyricsStyle::constellation) {
            prep.stage->frame(in->time, wordFrame_);
            const Point aim = CameraPath::target(wordFrame_.page, wordFrame_.focus, prep.stage->layout);
            if (m == 0)
                camera_.snap(aim);
            else
                camera_.step(aim, m);
            SceneFrames::ConstellationInput ci;
            ci.camera = camera_.position;
            ci.scale = float(scale);
            ci.colours = sceneColours;
            ci.motion = l.motion;
            ci.coverInWords = l.coverInWords;
            ci.twinkle = float(clockValue_);
            // The background stars and the focus's flare move on the stepped clock; the field's
            // parallax takes the camera where it stood at the step, so the whole field changes at
            // most 15 times a second and the frames between change only near the words.
            const double starStep = std::floor(clockValue_ * starTwinkleRate);
            if (m == 0 || !starCamera_ || starStep != starStep_) {
                starCamera_ = camera_.position;
                starStep_ = starStep;
            }
            // The clock rounded down to a step: at 2.05 seconds, 2.05 x 15 = 30.75 becomes step 30
            // and the time 2.0. It stays so until 31 / 15 = 2.07 seconds, and the stars' quads are
            // equal in the frames between.
            ci.starTwinkle = float(starStep / starTwinkleRate);
            ci.turn = ci.starTwinkle;
            ci.starCamera = starCamera_;
            ci.scatter = l.scatter;
            ci.kick = float(drive.live * drive.kick);
            SceneFrames::constellation(prep, wordFrame_, ci, building_);
            // Limited by the number of quads really built, because the comparison below cuts this
            // many off the front of the array.
            fieldStars = std::min(prep.field.stars.size(), building_.size());
            SceneFrames::decorate(building_, prep, l, sceneColours, float(scale), in->time);
            settled_ = camera_.isSettled(aim);
        } else {
            const bool slots = l.style != LyricsStyle::chips && l.glyphs == LyricsGlyphs::emoji;
            // Joins two reasons to copy the glyph words again in one number: preparation 7 gives
            // 14 without slots and 15 with them, so a change of either one shows. The set of
            // strings is then not copied on each frame.
            const std::uint64_t frameFor = preparedSerial_ * 2 + (slots ? 1 : 0);
            if (styleFrameFor_ != frameFor) {
                styleFrame_.glyphSlots = slots ? prep.glyphWords : std::set<std::string, std::less<>>{};
                styleFrameFor_ = frameFor;
            }
            styleFrame_.atlas = prep.atlas;
            styleFrame_.timeline = prep.timeline;
            styleFrame_.size = {float(prep.size.width) * float(scale), float(prep.size.height) * float(scale)};
            styleFrame_.scale = float(scale);
            styleFrame_.colours = sceneColours;
            styleFrame_.look = l;
            styleFrame_.time = in->time;
            styleFrame_.clock = float(clockValue_);
            styleFrame_.stage = StyleStage{drive, beat && !clearBackdrop, beat && clockAtTop};
            const auto& translator = translator_ ? translator_ : LyricsTranslator::shared();
            // Room for the second line is kept whenever a translation mode is chosen. The host's
            // band wins over the form's own; both are in points and become pixels through the
            // scale.
            if (translator->settings().mode != LyricsTranslationMode::off)
                styleFrame_.stage.captionBand =
                    float(scale * captionBand.value_or(
                                      CaptionForm::of(prep.size.height, std::nullopt, std::nullopt, clearBackdrop, l.backdrop).band));
            // Into the scene's own array, as the constellation does: a warm frame allocates nothing.
            StyleScenes::instances(styleFrame_, styleMotion_, m, building_);
            SceneFrames::decorate(building_, prep, l, sceneColours, float(scale), in->time);
            // Comes last, as it works on the finished quads with the tears that building the
            // instances left in styleMotion_. Tears still running also keep the scene from
            // counting as settled, so a paused song goes on getting frames until they end.
            SliceTearScene::apply(building_, styleMotion_.tears, styleFrame_);
            settled_ = styleMotion_.isSettled && styleMotion_.tears.empty();
        }
    }

    // Placement in the view.
    const Rect content = view->content.isEmpty() ? Rect(Point{0, 0}, view->frameSize()) : view->content;
    const Rect scene = SceneFrames::sceneRect(content, view->frameSize(), scale);
    if (!view->content.isEmpty()) {
        // The quads were built from the content's corner and must be counted from the scene's.
        // With the content at 20 points, scale 2 and the scene starting at pixel 10, they move by
        // 40 - 10 = 30 pixels.
        const float ox = float(content.minX() * scale - scene.minX());
        const float oy = float(content.minY() * scale - scene.minY());
        if (ox != 0 || oy != 0)
            for (auto& q : building_) {
                q.frame.x += ox;
                q.frame.y += oy;
            }
    }
    FrameLook f = frameLook(l, mixed, content, scale);
    f.scene = {float(scene.minX()), float(scene.minY()), float(scene.width()), float(scene.height())};
    // Nearly a tenth of the shorter side, in pixels: 400 points at scale 2 give 400 x 0.096 x 2 =
    // 76.8.
    f.sceneFade = float(scale * std::min(view->frameSize().width, view->frameSize().height) * 0.12 * 0.8);

    // The words box and the light pools restart with each song.
    const bool keyChanged = words ? (!wordsKey_ || *wordsKey_ != in->key) : wordsKey_.has_value();
    // Also true when words go away altogether, so the next song's box starts fresh instead of
    // gliding over from the last one's place.
    if (keyChanged) {
        wordsKey_ = words ? std::optional<std::string>(std::string(in->key)) : std::nullopt;
        wordsNow_.reset();
        poolFade_.reset();
    }
    const GpuFloat4 box = SceneFrames::wordsInView(building_, scene.origin);
    f.words = SceneFrames::ease(wordsNow_, box, l.motion ? dt : 0);
    f.frameGlow = frameGlow(*view, l, mixed, nowTime, f.words);
    if (f.glass.x > 0.5f) f.glass.w = float(poolFade_.step(box.z >= 1, dt, l.motion));

    // Contains needsFrame_, so an owed picture passes both skip tests below and is drawn even if
    // it looks the same.
    const bool isAnimating = animating(target);
    // With nothing drawn yet these values stand, and restructured = true says that no comparison
    // is possible.
    FrameMotion motion{0, 0, true};
    FrameMotion lookMotion{0, 0, true};
    FrameMotion shown{0, 0, true};  // every quad's, the background stars' too
    double over = 0;
    if (drawn_.present) {
        // The background stars keep their own stepped rate and never ask for the full one.
        const std::size_t lead = fieldStars == drawn_.fieldStars ? fieldStars : 0;
        // When the number of background stars is unchanged they are cut off the front of both
        // arrays and compared apart. If it changed, lead is 0 and all quads are compared together.
        const FrameMotion m1 = SceneFrames::motion(std::span(drawn_.instances).subspan(lead),
                                                   std::span(building_).subspan(lead), float(scale));
        // The words' box is drawn only by the frame glow: without it, its ease moves no pixel and
        // is left out of what decides whether the picture changed (not of the content's rate).
        const GpuFloat4 eased = f.words;
        const bool glowReadsWords = f.frameGlow.has_value() || drawn_.look.frameGlow.has_value();
        if (!glowReadsWords) f.words = drawn_.look.words;
        const FrameMotion m2 = f.motion(drawn_.look, float(scale), float(view->frameSize().height));
        // Put back at once: the old box was lent to the comparison alone, and the frame is drawn
        // and remembered with the new one.
        f.words = eased;
        // The box's movement turned into a share that counts as a fade: at scale 2 a move of 18
        // pixels gives 18 / 180 = 0.1. It is 0 when the glow reads the box, as the comparison
        // above has then counted it already.
        const float boxMoved =
            glowReadsWords ? 0.0f
                           : std::max({std::fabs(eased.x - drawn_.look.words.x), std::fabs(eased.y - drawn_.look.words.y),
                                       std::fabs(eased.z - drawn_.look.words.z), std::fabs(eased.w - drawn_.look.words.w)}) /
                                 (90.0f * std::max(float(scale), 1.0f));
        lookMotion = m2;
        const FrameMotion stars = lead ? SceneFrames::motion(std::span(drawn_.instances).first(lead),
                                                              std::span(building_).first(lead), float(scale))
                                       : FrameMotion::still();
        // Two sums from the same parts. shown includes the background stars and decides whether
        // the picture visibly changed; motion leaves them out and sets the rate, so twinkling
        // stars alone don't call for the full one.
        shown = m1.merged(m2).merged(stars);
        motion = {std::max(m1.points, m2.points), std::max({m1.fade, m2.fade, double(boxMoved)}),
                  m1.restructured || m2.restructured};
        over = target - drawn_.at;
    }
    isCalm_ = contentRate_.rate(motion, over, target) < contentRate_.full;

    // On the desktop a picture that moved by less than a visible step from the one shown (a
    // quarter of a point, two steps of 8 bits) waits until it has, for at most a second: a word's
    // star that swells through a long word draws once its growth shows, not at every tick.
    if (clearBackdrop && drawn_.present && !isAnimating && !shown.restructured && over < 1 &&
        shown.points < visiblePoints && shown.fade < visibleFade && lookMotion.points <= SceneFrames::stillPixels &&
        lookMotion.fade <= SceneFrames::stillFade) {
        // What was drawn is left untouched, so small moves add up against the picture on screen. A
        // star that grows by 0.1 point a tick waits at 0.1 and 0.2 and is drawn at 0.3.
        ++framesSkipped_;
        return;
    }
    bool sameQuads = false;
    bool dustMoved = false;
    bool exact = false;
    if (drawn_.present && !isAnimating && !lookMotion.restructured && lookMotion.points <= SceneFrames::stillPixels &&
        lookMotion.fade <= SceneFrames::stillFade &&
        SceneFrames::samePicture(drawn_.instances, building_, &dustMoved, &DustBank::shared(), &exact)) {
        // The quads and the look draw what is shown; only the dust's clock (which moves its
        // particles while they gather and drift) and the flowing colours' drift may still move it,
        // each at the rate it needs. What is the same only to the last bits is drawn exactly once a
        // second; what is the same (resting particles whatever their clock) is not drawn.
        const double since = target - drawn_.at;
        const bool saving = saving_ ? saving_() : FrameScheduler::sharedSaving();
        const bool flowMoved = f.flow && drawn_.look.flow && !(f.flow->frame == drawn_.look.flow->frame);
        // Moved dust is asked first and sets the rate even if the colours flowed too: a new
        // picture after 31.3 ms, or 64.7 ms when saving. With neither moved, a picture equal to
        // the last bit is skipped however long it has stood.
        const bool skip = dustMoved   ? since < (saving ? savingRedraw : calmRedraw)
                          : flowMoved ? since < flowRedraw
                                      : (since < 1 || (exact && lookMotion.points == 0 && lookMotion.fade == 0));
        if (skip) {
            ++framesSkipped_;
            return;
        }
        // Only the flowing colours moved: drawn with the quads already shown, whose scene and bloom
        // the renderer then keeps. Moved dust is drawn with its new clock.
        sameQuads = flowMoved && !dustMoved;
    }

    // A first picture waits for its words while they are on their way: the backdrop alone is not
    // the song's picture, and drawn first it would hold the words' frame up on the device. Its
    // targets are made meanwhile.
    if (!words && !drawn_.present && in && preparing_ && preparing_->key == in->key) {
        // needsFrame_ keeps the ticks coming until the words land. Without a preparation on its
        // way for this song the test fails, and the backdrop is drawn alone rather than waiting
        // for nothing.
        view->prepare(f);
        needsFrame_ = true;
        return;
    }
    // A failed draw leaves the record of the last picture as it was and the frame owed, so the
    // next tick tries again and compares with what is really on screen.
    if (!view->draw(sameQuads ? drawn_.instances : building_, f, target)) {
        needsFrame_ = true;
        return;
    }
    ++framesDrawn_;
    needsFrame_ = false;
    if (!sameQuads) {
        // Exchanges the two arrays instead of copying, and both keep their memory for later
        // frames. building_ now holds the older quads, so it must not be read again before it is
        // cleared. With sameQuads the array already recorded is the one that was drawn.
        drawn_.instances.swap(building_);
        drawn_.fieldStars = fieldStars;
    }
    drawn_.look = std::move(f);
    drawn_.at = target;
    drawn_.present = true;
    if (words) {
        // The string is assigned only when the song changed, which spares a copy on each drawn
        // frame.
        if (!drawnWordsKey_ || *drawnWordsKey_ != in->key) drawnWordsKey_ = std::string(in->key);
    } else {
        drawnWordsKey_.reset();
    }
    // Kept for setArt, whose next tint fade starts from exactly these colours.
    shownColours_ = mixed;
}

}  // namespace tolvin
