#include "app/Island/RecordView.h"

#include <cmath>

#include "app/Island/IslandController.h"
#include "app/Island/PlayerControls.h"
#include "core/Island/IslandLook.h"
#include "platform/runtime/Task.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;

std::shared_ptr<RecordSpinner> RecordSpinner::make(SchedulerSource scheduler) {
    if (!scheduler) scheduler = [] { return FrameScheduler::sharedPointer(); };
    return std::make_shared<RecordSpinner>(Private{}, std::move(scheduler));
}

std::shared_ptr<void> RecordSpinner::claim(const std::shared_ptr<platform::Window>& window) {
    ++users_;
    start(window);
    std::weak_ptr<RecordSpinner> weak = weak_from_this();
    return std::shared_ptr<void>(nullptr, ui::weakAction(weak, [](RecordSpinner& self, void*) { self.release(); }));
}

void RecordSpinner::release() {
    if (users_ > 0) --users_;
    if (users_ == 0) stop();
}

void RecordSpinner::start(const std::shared_ptr<platform::Window>& window) {
    if (subscription_) return;
    auto scheduler = scheduler_ ? scheduler_() : nullptr;
    if (!scheduler) return;
    lastTarget_.reset();
    std::weak_ptr<RecordSpinner> weak = weak_from_this();
    subscription_ = scheduler->subscribe("island-record", std::nullopt, window, 60, FrameRole::interactive,
                                         ui::weakAction(weak, &RecordSpinner::advance));
    subscription_->poke();
}

void RecordSpinner::stop() {
    if (subscription_)
        if (auto scheduler = subscription_->scheduler().lock()) scheduler->remove(subscription_);
    subscription_.reset();
    lastTarget_.reset();
}

void RecordSpinner::advance(const FrameTick& tick) {
    if (!subscription_) return;
    const double t = tick.targetTimestamp;
    if (!std::isfinite(t)) return;
    if (lastTarget_) {
        const double next = RecordSpin::advanced(angle_.peek(), t - *lastTarget_);
        if (next != angle_.peek()) angle_.set(next);
    }
    lastTarget_ = t;
    subscription_->poke();
}

RecordMetrics RecordMetrics::forSize(double s) {
    RecordMetrics m{};
    m.disc = std::round(0.94 * s);
    m.label = std::round(0.48 * m.disc);
    m.ring = m.label + 3;
    m.hole = std::round(0.055 * m.disc);
    return m;
}

ui::View RecordDisc(double d, double l) {
    const auto body = ui::Circle().fill(ui::ShapeStyle::radialGradient(
        platform::Gradient({{Color::white(0.17), 0}, {Color::white(0.06), 1}}), ui::UnitPoint::center(), l / 2, d / 2));
    const auto grooves = ui::Canvas([d, l](platform::Canvas& c, platform::Size size) {
        const platform::Point centre{size.width / 2, size.height / 2};
        const double inner = l / 2 + 3, outer = d / 2 - 2.5;
        for (int i = 0; i <= 10; ++i) {
            const double r = inner + (outer - inner) * i / 10.0;
            if (r <= 0) continue;
            c.stroke(platform::Path::circle(centre, r), Color::white().opacity(i % 3 == 0 ? 0.09 : 0.045),
                     platform::StrokeStyle{.lineWidth = 0.6});
        }
    });
    const auto sheen = ui::Circle()
                           .fill(ui::ShapeStyle::angularGradient(platform::Gradient({{Color::white().opacity(0), 0.02},
                                                                                     {Color::white().opacity(0.13), 0.10},
                                                                                     {Color::white().opacity(0), 0.19},
                                                                                     {Color::white().opacity(0), 0.52},
                                                                                     {Color::white().opacity(0.08), 0.60},
                                                                                     {Color::white().opacity(0), 0.69}}),
                                                                 ui::UnitPoint::center()))
                           .blendMode(platform::BlendMode::plusLighter);
    const auto rim = ui::Circle().strokeBorder(Color::white().opacity(0.14), 0.8);
    return ui::ZStack({body, grooves, sheen, rim}).frame(d, d);
}

namespace {

// The still layers of a record (disc, grooves, sheen, rim and the tinted shadow) drawn once into
// one picture at the display's scale: while the label turns, a frame copies it instead of
// filling gradients and blurring a shadow again. A few are kept, for the sizes and tints shown.
struct StillRecord {
    double disc, label, shadowRadius, scale;
    Color tint;
    platform::ImageRef image;
};

platform::ImageRef stillRecordImage(double d, double l, double shadowRadius, const Color& tint, double scale,
                                    double margin) {
    thread_local std::vector<StillRecord> kept;
    for (const auto& r : kept)
        if (r.disc == d && r.label == l && r.shadowRadius == shadowRadius && r.scale == scale && r.tint == tint)
            return r.image;
    const double side = d + 2 * margin;
    ui::ViewHost host(RecordDisc(d, l).shadow(tint.opacity(0.35), shadowRadius, 0, 4).frame(side, side), {side, side},
                      scale);
    auto image = host.render();
    if (!image) return nullptr;
    if (kept.size() >= 4) kept.erase(kept.begin());
    kept.push_back({d, l, shadowRadius, scale, tint, image});
    return image;
}

// The cover as the record's label: clipped and scaled to the label's pixels once, so a turning
// frame only turns a small picture (bilinear, as a texture would be sampled).
struct StillLabel {
    platform::ImageRef cover;
    double label, scale;
    platform::ImageRef image;
};

platform::ImageRef stillLabelImage(const platform::ImageRef& cover, double l, double scale) {
    thread_local std::vector<StillLabel> kept;
    for (const auto& r : kept)
        if (r.cover == cover && r.label == l && r.scale == scale) return r.image;
    ui::ViewHost host(IslandCoverArt(cover, l, l / 2), {l, l}, scale);
    auto image = host.render();
    if (!image) return nullptr;
    if (kept.size() >= 2) kept.erase(kept.begin());
    kept.push_back({cover, l, scale, image});
    return image;
}

// The tinted ring and the spindle hole over the label, one picture: they stand still over the
// turning label, so a frame copies them instead of stroking three circles again.
struct StillRing {
    double ring, hole, scale;
    Color tint;
    platform::ImageRef image;
};

platform::ImageRef stillRingImage(double ring, double hole, const Color& tint, double scale) {
    thread_local std::vector<StillRing> kept;
    for (const auto& r : kept)
        if (r.ring == ring && r.hole == hole && r.scale == scale && r.tint == tint) return r.image;
    ui::ViewHost host(RecordRing(ring, hole, tint), {ring, ring}, scale);
    auto image = host.render();
    if (!image) return nullptr;
    if (kept.size() >= 4) kept.erase(kept.begin());
    kept.push_back({ring, hole, scale, tint, image});
    return image;
}

}  // namespace

ui::View RecordRing(double ring, double hole, Color tint) {
    const ui::View spindle = ui::Circle()
                                 .fill(Color::white(0.05))
                                 .overlay(ui::Circle().strokeBorder(Color::white().opacity(0.3), 0.5))
                                 .frame(hole, hole);
    return ui::ZStack({ui::Circle().strokeBorder(tint.opacity(0.45), 1.2).frame(ring, ring), spindle}).frame(ring, ring);
}

ui::View StillRecordRing(double ring, double hole, Color tint, double scale) {
    if (!(ring > 0) || !(hole >= 0) || !(scale > 0)) return ui::View();
    auto image = stillRingImage(ring, hole, tint, scale);
    if (!image) return RecordRing(ring, hole, tint);
    return ui::Image(image, {.resizable = true}).frame(ring, ring);
}

ui::View StillRecordLabel(const platform::ImageRef& cover, double label, double scale) {
    if (!(label > 0) || !(scale > 0)) return ui::View();
    auto image = stillLabelImage(cover, label, scale);
    if (!image) return IslandCoverArt(cover, label, label / 2);
    return ui::Image(image, {.resizable = true, .interpolation = platform::ImageInterpolation::low}).frame(label, label);
}

ui::View StillRecordDisc(double d, double l, double shadowRadius, Color tint, double scale) {
    if (!(d > 0) || !(l >= 0) || !(shadowRadius >= 0) || !(scale > 0)) return ui::View();
    // As far as the shadow reaches (three radii of blur and its offset).
    const double margin = std::ceil(3 * shadowRadius + 4);
    auto image = stillRecordImage(d, l, shadowRadius, tint, scale, margin);
    if (!image) return RecordDisc(d, l).shadow(tint.opacity(0.35), shadowRadius, 0, 4);
    return ui::Image(image, {.resizable = true}).frame(d + 2 * margin, d + 2 * margin).padding(-margin);
}

ui::View TurningLabel(std::shared_ptr<RecordSpinner> record, ui::View content) {
    if (!record) return content;
    // Read when drawn: a turn repaints the label's square and builds or lays out nothing.
    ui::LiveAngle angle{[record] { return record->currentAngle() * M_PI / 180.0; },
                        [record](std::function<void()> changed) { return record->observeAngle(std::move(changed)); }};
    return content.rotationEffect(std::move(angle));
}

namespace {

// Holds a claim on the record for as long as the task runs (until it is cancelled).
platform::Task<void> holdClaim(std::shared_ptr<void> claim) {
    (void)claim;
    for (;;) co_await platform::sleepFor(3600);
}

}  // namespace

ui::View IslandRecordView(std::shared_ptr<IslandController> island, bool isPlaying, std::optional<std::string> trackID,
                          double size) {
    (void)trackID;  // the cover view crossfades by track once it keys on it
    // The component reads the island; the reader inside takes the scale and the motion setting.
    // Placed again (a neighbour changed), the reader makes the same pictures and no component is
    // built again, so nothing is repainted.
    return ui::Component([island, isPlaying, size] {
        const auto m = RecordMetrics::forSize(size);
        const auto& np = *island->nowPlaying();
        const Color tint = np.tint();
        const platform::ImageRef artwork = np.artwork();
        const IslandPlayerCover cover = island->appearance().playerCover();
        const bool open = island->isOpen();
        auto record = island->record();
        std::weak_ptr<IslandController> weak = island;
        return ui::EnvironmentReader([=](const ui::Environment& env) {
            const double scale = env.displayScale;
            const bool turning = RecordSpin::shouldTurn(cover, isPlaying, open, env.reduceMotion);
            return ui::ZStack({
                       StillRecordDisc(m.disc, m.label, size / 6.5, tint, scale),
                       TurningLabel(record, StillRecordLabel(artwork, m.label, scale)),
                       StillRecordRing(m.ring, m.hole, tint, scale),
                   })
                .frame(size, size)
                .accessibilityHidden()
                .task(turning ? "turning" : "still", [weak, record, turning]() -> platform::TaskHandle {
                    if (!turning) return {};
                    auto self = weak.lock();
                    std::shared_ptr<platform::Window> window;
                    if (self && self->panel()) window = self->panel()->window();
                    return platform::spawn(holdClaim(record->claim(window)));
                });
        });
    });
}

}  // namespace tolvin
