/*
 * Draws the island's vertical volume slider and the foot below it. The bar reads volume and mute
 * from the audio object and passes a target level to a level view kept across builds. That view
 * moves towards the target on frame ticks, renders into a GPU layer and raises a counter, which
 * makes the component paint the new picture. Drags and accessibility steps write to the audio
 * object, and the changed volume returns as the next target. Frames are subscribed only while
 * there is motion to show in a window; without a pipeline, a plain canvas drawing takes over.
 */
#include "app/Island/SideVolumeBar.h"

#include "app/Island/HeadphoneViews.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/App/AfterCommit.h"
#include "app/Island/IslandController.h"
#include "app/Island/OutputList.h"
#include "app/Island/PeekViews.h"
#include "app/Island/SideVolumePass.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;
using platform::kInfinity;

namespace {
constexpr double kTwoPi = 2 * std::numbers::pi;
// One step of the bar's accessibility adjustment: sixteen from silence to full.
constexpr double kAccessibilityStep = 0.0625;
}  // namespace

// --- The level view ------------------------------------------------------------------------

std::shared_ptr<SideVolumeLevelView> SideVolumeLevelView::make(double level, Host host) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::make_shared<SideVolumeLevelView>(Private{}, level, std::move(host));
}

SideVolumeLevelView::SideVolumeLevelView(Private, double level, Host host)
    : host_(std::move(host)), motion_(level) {}

// Takes the subscription out of the scheduler and keeps the count of running views right when the
// view goes in mid-motion.
SideVolumeLevelView::~SideVolumeLevelView() { stop(); }

// A host without a window function counts as having no window, so nothing is drawn and no frames
// start.
std::shared_ptr<platform::Window> SideVolumeLevelView::window() const { return host_.window ? host_.window() : nullptr; }

// Runs on each build of the component. With motion allowed it sets the targets and leaves the
// drawing to the frames; if the motion is already settled, only a changed tint needs a draw. With
// reduced motion it jumps to the targets, ends any running frames and draws once if something
// changed.
void SideVolumeLevelView::update(double level, bool highlighted, Color tint, bool reduceMotion) {
    VANTOR_CHECK_MAIN_THREAD();
    // Components outside 0...1 or not numbers would reach the shading as such; white stands in.
    std::array<float, 3> rgb{1, 1, 1};
    if (std::isfinite(tint.r) && std::isfinite(tint.g) && std::isfinite(tint.b))
        rgb = {float(std::clamp(tint.r, 0.0, 1.0)), float(std::clamp(tint.g, 0.0, 1.0)), float(std::clamp(tint.b, 0.0, 1.0))};
    const bool tintChanged = rgb != tint_;
    tint_ = rgb;
    reduceMotion_ = reduceMotion;
    // Compared after the jump, so a rebuild with the same level and highlight costs no GPU work.
    const SideVolumeMotion before = motion_;
    motion_.setTarget(level);
    motion_.setGlow(highlighted);
    // Has to follow the new targets and reduceMotion_, because entering a window reads both to
    // decide whether frames start.
    windowChanged();
    if (!reduceMotion) {
        if (!motion_.isSettled()) {
            startFrames();
            return;
        }
        if (tintChanged) draw();
        return;
    }
    motion_.jump();
    stop();
    if (tintChanged || !(motion_ == before)) draw();
}

// Acts only when the view enters or leaves a window; repeated calls in the same state return at
// once.
void SideVolumeLevelView::windowChanged() {
    const bool now = window() != nullptr;
    if (now == inWindow_) return;
    inWindow_ = now;
    if (!now) {
        stop();
        return;
    }
    // draw() does nothing without a window, so a view that arrives already settled still needs one
    // picture.
    queueDraw();
    if (!motion_.isSettled() && !reduceMotion_) startFrames();
}

// May be called at any time: a running subscription is kept, and without a window or scheduler
// nothing starts.
void SideVolumeLevelView::startFrames() {
    if (subscription_) return;
    auto w = window();
    if (!w) return;
    auto scheduler = host_.frames ? host_.frames() : FrameScheduler::sharedPointer();
    if (!scheduler) return;
    // Forgets the time of the last run, so the first tick uses 1/60 second and not the whole pause
    // since then.
    lastTick_.reset();
    std::weak_ptr<SideVolumeLevelView> weak = weak_from_this();
    // The action holds the view weakly, so a subscription does not keep it alive.
    subscription_ = scheduler->subscribe("side-volume", std::nullopt, w, maxFPS, FrameRole::interactive,
                                         ui::weakAction(weak, &SideVolumeLevelView::tick));
    // Asks for the first frame; each tick that leaves the motion unsettled asks for the next.
    subscription_->poke();
    SideVolumeStats::shared().running += 1;
}

// Returns early without a subscription, so repeated calls lower the running count once per start.
// The scheduler is held weakly and may already be gone, in which case only the view's own state is
// cleared.
void SideVolumeLevelView::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!subscription_) return;
    if (auto scheduler = subscription_->scheduler().lock()) scheduler->remove(subscription_);
    subscription_.reset();
    lastTick_.reset();
    auto& stats = SideVolumeStats::shared();
    stats.running = std::max(0, stats.running - 1);
}

void SideVolumeLevelView::tick(const FrameTick& t) {
    VANTOR_CHECK_MAIN_THREAD();
    const double dt = lastTick_ ? t.targetTimestamp - *lastTick_ : 1.0 / 60;
    lastTick_ = t.targetTimestamp;
    motion_.step(dt);
    // The phase takes the whole time that passed, even where the spring's step is capped.
    if (std::isfinite(dt) && dt > 0) phase_ = std::fmod(phase_ + dt * rippleSpeed * motion_.ripple(), kTwoPi);
    // Drawn before the settled check, so the last picture shows the resting position. The phase
    // used here stays below a full turn: 6.4, for example, wraps to about 0.117.
    draw();
    if (motion_.isSettled())
        stop();
    else if (subscription_)
        subscription_->poke();
}

// Several requests before the commit become one draw. paint() asks through here because draw()
// changes the counter that the component reads, which should not happen in the middle of painting.
// The flag is cleared before drawing, so a later request can queue again.
void SideVolumeLevelView::queueDraw() {
    if (drawQueued_) return;
    drawQueued_ = true;
    std::weak_ptr<SideVolumeLevelView> weak = weak_from_this();
    AfterCommit::run(ui::weakAction(weak, [](SideVolumeLevelView& self) {
        self.drawQueued_ = false;
        // A running subscription draws anyway.
        if (self.window() && !self.subscription_) self.draw();
    }));
}

void SideVolumeLevelView::draw() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!window()) return;
    // Asked again on each draw while it is null, so a pipeline that becomes available later is
    // picked up.
    if (!pipeline_) pipeline_ = SideVolumePipeline::shared();
    // The layer is made on the first draw that has a pipeline and a device. It takes the pixel
    // size if paint() has already measured one; otherwise paint() sets it later.
    if (!layer_) {
        auto device = pipeline_ ? ShaderLibrary::device() : nullptr;
        if (device) {
            layer_ = std::make_shared<platform::gpu::DrawableLayer>(device);
            layer_->setMaximumDrawableCount(3);
            if (pixelSize_.first >= 1 && pixelSize_.second >= 1) layer_->setDrawableSize(pixelSize_.first, pixelSize_.second);
            surface_ = ui::DrawableSurface::attach(layer_);
        }
    }
    if (layer_) {
        // No size yet means paint() has not run with a usable area; when it does, it stores the
        // size and queues another draw.
        if (!pipeline_ || pixelSize_.first < 1 || pixelSize_.second < 1) return;
        auto commands = pipeline_->draw(*layer_, sideVolumeUniforms(motion_, tint_, pixelSize_.first, pixelSize_.second,
                                                                   phase_, reduceMotion_, scale_));
        if (!commands) return;
        // The frame is on the surface before the views draw again, so a window shows this one.
        commands->waitUntilCompleted();
        layer_->waitForPresentations();
    }
    // Also reached without a layer, so the canvas drawing moves with the level too. peek() reads
    // the counter without subscribing, as draw() can run while the component is being built.
    draws_.set(draws_.peek() + 1);
}

void SideVolumeLevelView::paint(platform::Canvas& canvas, platform::Size size) {
    VANTOR_CHECK_MAIN_THREAD();
    // Pixel sizes are rounded to the nearest whole number: 26 by 120 points at scale 1.5 give 39
    // by 180 pixels. A canvas that reports no positive scale is treated as 2.
    const double scale = canvas.scale() > 0 ? canvas.scale() : 2;
    const std::pair<std::int32_t, std::int32_t> pixels{std::int32_t(std::lround(size.width * scale)),
                                                       std::int32_t(std::lround(size.height * scale))};
    scale_ = scale;
    // An area that rounds to zero pixels is ignored and the last usable size stays. After a real
    // change a running subscription redraws at its next tick; otherwise a draw is queued.
    if (pixels.first >= 1 && pixels.second >= 1 && pixels != pixelSize_) {
        pixelSize_ = pixels;
        if (layer_) layer_->setDrawableSize(pixels.first, pixels.second);
        if (!subscription_ && window()) queueDraw();
    }
    if (!pipeline_) pipeline_ = SideVolumePipeline::shared();
    // With a pipeline but no surface yet, nothing is painted; the first finished draw creates the
    // surface and brings the component back here.
    if (surface_)
        surface_->draw(canvas, size);
    else if (!pipeline_)
        paintCanvas(canvas, size);
}

void SideVolumeLevelView::paintCanvas(platform::Canvas& canvas, platform::Size size) const {
    // The GPU picture's fill and glow band, without the ripple.
    if (!(size.width > 0) || !(size.height > 0)) return;
    // Non-finite values become 0 before the clamp, since clamping does not remove a NaN.
    const double shown = std::clamp(std::isfinite(motion_.shown) ? motion_.shown : 0.0, 0.0, 1.0);
    const double glow = std::clamp(std::isfinite(motion_.glow) ? motion_.glow : 0.0, 0.0, 1.0);
    const double white = shaders::sideVolumeGlowWhite * glow;
    // Moves each channel towards white by the share `white`: a channel of 0.4 with a share of 0.5
    // becomes 0.4 + 0.6 * 0.5 = 0.7.
    const Color rgb(tint_[0] + (1 - tint_[0]) * white, tint_[1] + (1 - tint_[1]) * white, tint_[2] + (1 - tint_[2]) * white);
    // y grows downwards, so the fill hangs from this edge to the bottom: at height 200 and level
    // 0.25 it starts at 150 and is 50 high.
    const double top = size.height * (1 - shown);
    if (top < size.height) canvas.fillRect({0, top, size.width, size.height - top}, rgb.opacity(shaders::sideVolumeFillAlpha));
    if (glow > 0) {
        const double band = 3 * shaders::sideVolumeGlowPoints;
        // The band is cut off at the top of the bar, and at full level, where top is 0, there is
        // no room for it at all.
        const double from = std::max(0.0, top - band);
        if (top > from)
            canvas.fillRect({0, from, size.width, top - from},
                            platform::LinearGradient{platform::Gradient({{rgb.opacity(0), 0},
                                                                         {rgb.opacity(shaders::sideVolumeGlowAlpha * glow), 1}}),
                                                     {0, from}, {0, top}});
    }
}

ui::View SideVolumeLevel(double level, bool highlighted, Color tint, bool reduceMotion, SideVolumeLevelView::Host host) {
    struct Kept {
        std::shared_ptr<SideVolumeLevelView> view;
    };
    return ui::Component([=] {
               // The holder survives rebuilds, so the motion, layer and subscription carry on. The
               // view is made once, with the level and host of the first build; later builds reach
               // it through update() alone.
               auto kept = ui::state(std::make_shared<Kept>());
               auto& view = kept.get()->view;
               if (!view) view = SideVolumeLevelView::make(level, host);
               view->update(level, highlighted, tint, reduceMotion);
               (void)view->draws().get();  // each new frame draws the view again
               return ui::Canvas([view](platform::Canvas& canvas, platform::Size size) { view->paint(canvas, size); });
           })
        .allowsHitTesting(false)
        .accessibilityHidden();
}

// --- The bar -------------------------------------------------------------------------------

std::string sideVolumeValueText(std::optional<double> volume) {
    // An unknown or non-finite volume reads as 0 percent.
    const double v = volume && std::isfinite(*volume) ? std::clamp(*volume, 0.0, 1.0) : 0.0;
    // A hair above the product, so 0.29 reads 29 and not 28.
    return std::to_string(int(std::trunc(v * 100 + 1e-9))) + " percent";
}

ui::View SideVolumeBar(std::shared_ptr<IslandController> island) {
    return ui::Component([island] {
        auto dragStart = ui::state<std::optional<double>>(std::nullopt);
        auto hovered = ui::state<bool>(false);
        const bool reduceMotion = buildReducesMotion();
        const auto& audio = *island->audio();
        const std::optional<double> volume = audio.volume.get();
        const bool muted = audio.isMuted.get();
        const double level = muted ? 0 : volume.value_or(0);
        const bool known = volume.has_value();
        // A drag keeps the highlight even when the pointer leaves the bar.
        const bool highlighted = hovered.get() || dragStart.get().has_value();
        const Color tint = island->nowPlaying()->tint();
        std::weak_ptr<IslandController> weak = island;
        // The level view keeps these functions for its whole life, so they hold the island weakly.
        SideVolumeLevelView::Host host{
            ui::weakAction(weak, [](IslandController& self) -> std::shared_ptr<platform::Window> {
                return self.panel() ? self.panel()->window() : nullptr;
            }),
            ui::weakAction(weak, &IslandController::frameScheduler),
        };
        ui::View reader = ui::GeometryReader([=](const ui::GeometryProxy& g) {
            const double h = g.size.height;
            ui::DragGesture drag;
            // With no distance to cross, the drag begins at the press itself.
            drag.minimumDistance = 0;
            // Measured from the level at the press, so the level follows the pointer relative to it.
            drag.onChanged = [weak, dragStart, level, h](const ui::DragValue& v) {
                // The first change stores the level at the press, and later ones reuse it. Each
                // volume change rebuilds the bar with a new `level`, and adding the whole
                // translation to that would count the earlier movement again. A drag begun while
                // muted starts from 0.
                const double start = dragStart.get().value_or(level);
                if (!dragStart.get()) dragStart.set(start);
                if (auto self = weak.lock()) self->audio()->setVolume(SideVolume::level(start, v.translation.y, h));
            };
            drag.onEnded = [dragStart](const ui::DragValue&) { dragStart.set(std::nullopt); };
            return SideVolumeLevel(level, highlighted, tint, reduceMotion, host)
                .frame(ui::Frame{.maxWidth = kInfinity, .maxHeight = kInfinity})
                .contentShape(ui::Rectangle())
                .gesture(drag);
        });
        // Reads the volume when the action runs, not when the bar was built, so quick repeated
        // steps add up. An unknown volume counts as 0.
        const auto step = [weak](double by) {
            return ui::weakAction(weak, [by](IslandController& self) {
                self.audio()->setVolume(self.audio()->volume.peek().value_or(0) + by);
            });
        };
        auto actions = std::make_shared<ui::AccessibilityActions>();
        actions->increment = step(kAccessibilityStep);
        actions->decrement = step(-kAccessibilityStep);
        // While the volume is unknown the bar is dimmed and takes no pointer input.
        return reader.frame(ui::Frame{.maxWidth = kInfinity, .maxHeight = kInfinity})
            .onHover(hovered.setter())
            .help("Volume")
            .allowsHitTesting(known)
            .opacity(known ? 1 : 0.3)
            .accessibility({.label = "Volume",
                            .value = sideVolumeValueText(volume),
                            .identifier = "island.sideVolume",
                            .traits = ui::AccessibilityTrait::adjustable,
                            .children = ui::AccessibilityChildren::ignore,
                            .role = ui::AccessibilityRole::slider,
                            .actions = actions});
    });
}

ui::View VolumeFoot(std::shared_ptr<IslandController> island) {
    return ui::Component([island] {
        const auto& audio = *island->audio();
        // The output button needs at least one output, and then either the active switcher feature
        // or a headphone model for the player. In all other cases a plain speaker symbol shows the
        // mute state and is hidden from assistive tools.
        if (!audio.outputs.get().empty() &&
            (island->features()->isActive(FeatureCatalog::outputSwitcher) || headphoneModelForPlayer(*island)))
            return OutputButton(island);
        return ui::Symbol(audio.isMuted.get() ? "speaker.slash.fill" : "speaker.wave.2.fill")
            .font(Font::system(10, FontWeight::semibold))
            .foregroundColor(Color::white().opacity(0.45))
            .frame(26, 22)
            .accessibilityIdentifier("island.sideVolume.foot")
            .accessibilityHidden();
    });
}

// The bar accepts any height and the foot keeps its own, so the bar takes what is left of the
// capsule.
ui::View SideVolumeCapsule(std::shared_ptr<IslandController> island) {
    return ui::VStack(ui::HorizontalAlignment::center, 4, {SideVolumeBar(island), VolumeFoot(island)})
        .frame(ui::Frame{.width = 26})
        .accessibilityIdentifier("island.sideVolume.capsule");
}

}  // namespace tolvin
