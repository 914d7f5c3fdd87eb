/*
 * Draws the Face Unlock island that drops from the notch, and keeps it in step with the unlock
 * controller. The live view compares the controller's phase and the model's visibility with what
 * it saw last; on a change, follow stores the new content, the time it began and the size the
 * island had at that moment. FaceIslandView then works out a whole frame from those values and the
 * elapsed time: size, corner radii, two cross-fading layers, glyphs and shadow. FaceGlyph paints
 * its parts on one canvas from plain numbers. Clicks and a lasting hover go back to the controller
 * as a request to scan.
 */
#include "app/FaceIsland/FaceIsland.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/Island/NotchShape.h"
#include "platform/runtime/Task.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Kit.h"
#include "platform/ui/NinePatchShadow.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Path;
using platform::Point;
using platform::Rect;
using platform::Size;
namespace M = FaceIslandMotion;
using Kind = FaceIslandState::Kind;

// --- Content -----------------------------------------------------------------------------------

FaceIslandContent FaceIslandContent::make(const FaceUnlockController::Phase& phase, bool fresh, bool canRetry) {
    using P = FaceUnlockController::Phase::Kind;
    // The fresh flag matters only for idle and ready, where it chooses the arming ring over the
    // resting glyph. A failure made with true is an alert, with its own tint and a shake; a
    // blocked phase makes one with false, which stays neutral and still.
    switch (phase.kind) {
        case P::idle:
        case P::ready: return {fresh ? FaceIslandState::arming() : FaceIslandState::ready(), "Face Unlock ready", std::nullopt};
        case P::scanning: return {FaceIslandState::scanning(), "Looking for you", std::string("Blink once")};
        case P::typing: return {FaceIslandState::success(), "Recognised", std::string("Unlocking\u2026")};
        case P::failed:
            return {FaceIslandState::failure(true), phase.text,
                    canRetry ? std::optional<std::string>("Hover or click to try again") : std::nullopt};
        case P::blocked: return {FaceIslandState::failure(false), phase.text, std::nullopt};
    }
    // Each listed phase returns above, so this is reached only by a kind outside them.
    return hidden();
}

std::string FaceIslandContent::accessibilityLabel() const {
    // A scan, for example, reads "Face Unlock: Looking for you, Blink once".
    std::string label = "Face Unlock: " + title;
    if (detail) label += ", " + *detail;
    return label;
}

// --- Shapes ------------------------------------------------------------------------------------

Path glyphEyesPath(const Rect& r, double open) {
    const double e = 0.06 * r.width();
    // The floor keeps a closed eye visible as a short bar. In a 32 point square the eye is 1.92
    // wide and 3.84 high when open, and 1.152 high when shut; the floor takes over once open falls
    // below 0.3.
    const double h = std::max(0.12 * r.height() * open, 0.6 * e);
    Path p;
    for (double fx : {0.41, 0.59}) {
        const Point c{r.minX() + fx * r.width(), r.minY() + 0.45 * r.height()};
        // The vertical radius follows the smaller side, so it never exceeds half the height of a
        // nearly closed eye.
        p.addRoundedRect(Rect{c.x - e / 2, c.y - h / 2, e, h}, Size{e / 2, std::min(e, h) / 2},
                         platform::RoundedCornerStyle::continuous);
    }
    return p;
}

Path glyphMouthPath(const Rect& r, double mood) {
    // With y growing downwards, a positive mood pulls the middle down into a smile, a negative one
    // lifts it into a frown, and 0 is a straight line. For a 20 point square and mood -0.5 the
    // ends lie at 12.4 and the control point at 11.5.
    const double y = r.minY() + (mood < 0 ? 0.62 : 0.59) * r.height();
    Path p;
    p.moveTo({r.minX() + 0.4 * r.width(), y});
    p.quadTo({r.minX() + 0.5 * r.width(), y + mood * 0.09 * r.height()}, {r.minX() + 0.6 * r.width(), y});
    return p;
}

namespace {

// Fractions of the square's width and height, turned into points by at().
const Point checkPoints[3] = {{0.32, 0.52}, {0.45, 0.65}, {0.69, 0.38}};

Point at(const Rect& r, Point f) { return {r.minX() + f.x * r.width(), r.minY() + f.y * r.height()}; }

// The check's polyline drawn up to `fraction` of its length.
Path checkPath(const Rect& r, double fraction) {
    const Point a = at(r, checkPoints[0]), b = at(r, checkPoints[1]), c = at(r, checkPoints[2]);
    const double l1 = std::hypot(b.x - a.x, b.y - a.y), l2 = std::hypot(c.x - b.x, c.y - b.y);
    // The fraction is measured along both strokes, so the pen moves evenly round the corner. In a
    // unit square the strokes are about 0.184 and 0.361 long; a fraction of 0.5 covers 0.272,
    // which is all of the first and about a quarter of the second.
    double d = M::clamp(fraction) * (l1 + l2);
    Path p;
    // This also catches a square of no size, where both lengths are 0 and the divisions below
    // would have no meaning.
    if (d <= 0) return p;
    p.moveTo(a);
    if (d <= l1) {
        p.lineTo({a.x + (b.x - a.x) * d / l1, a.y + (b.y - a.y) * d / l1});
        return p;
    }
    p.lineTo(b);
    d -= l1;
    p.lineTo({b.x + (c.x - b.x) * d / l2, b.y + (c.y - b.y) * d / l2});
    return p;
}

// The ring: an arc on the circle inset by `inset`, from `start` turns after the top, `length`
// of a turn long, clockwise on screen.
Path ringPath(const Rect& r, double inset, double start, double length) {
    Path p;
    const double len = M::clamp(length);
    if (len <= 0) return p;
    // Callers pass half the line width as the inset, so the outer edge of the stroke touches the
    // square and does not pass it.
    const double radius = std::min(r.width(), r.height()) / 2 - inset;
    if (radius <= 0) return p;
    const Point c{r.minX() + r.width() / 2, r.minY() + r.height() / 2};
    // Angles count from the right-hand side, so a quarter turn is taken off to begin at the top: a
    // start of 0 gives -90 degrees, a start of 0.25 gives 0.
    const double a0 = start * 2 * std::numbers::pi - std::numbers::pi / 2;
    p.moveTo({c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)});
    p.addArc(c, radius, a0, a0 + len * 2 * std::numbers::pi, true);
    return p;
}

// Replaces NaN and infinities before they reach path geometry, where one bad coordinate would
// spoil the whole shape.
double finite(double v, double fallback = 0) { return std::isfinite(v) ? v : fallback; }

}  // namespace

Path glyphCheckPath(const Rect& r) { return checkPath(r, 1); }

Path retryMarkPath(const Rect& r) {
    const double radius = 0.43 * std::min(r.width(), r.height());
    const Point c{r.minX() + r.width() / 2, r.minY() + r.height() / 2};
    const double deg = std::numbers::pi / 180;
    Path p;
    p.moveTo({c.x + radius * std::cos(-60 * deg), c.y + radius * std::sin(-60 * deg)});
    // The arc covers 310 degrees, from -60 round to 250, and leaves a 50 degree gap near the top.
    p.addArc(c, radius, -60 * deg, 250 * deg, true);
    // The cosine and sine of -60 degrees are 0.5 and -0.866, so P is the arc's starting point. The
    // two short lines that meet there form the arrowhead.
    const Point P{c.x + 0.5 * radius, c.y - 0.866 * radius};
    p.moveTo({P.x - 0.55 * radius, P.y - 0.05 * radius});
    p.lineTo(P);
    p.lineTo({P.x + 0.05 * radius, P.y + 0.55 * radius});
    return p;
}

ui::Shape GlyphEyes(double open) { return ui::Shape([open](const Rect& r) { return glyphEyesPath(r, open); }, "GlyphEyes"); }
ui::Shape GlyphMouth(double mood) { return ui::Shape([mood](const Rect& r) { return glyphMouthPath(r, mood); }, "GlyphMouth"); }
ui::Shape GlyphCheck() { return ui::Shape(glyphCheckPath, "GlyphCheck"); }
ui::Shape RetryMark() { return ui::Shape(retryMarkPath, "RetryMark"); }

// --- Glyph -------------------------------------------------------------------------------------

ui::View FaceGlyph::body() const {
    // One canvas: the glyph is redrawn every frame while the island moves, so it builds no tree.
    const FaceGlyph g = *this;
    // The closure paints from its own copy, since the island calls body() on temporary glyphs that
    // are gone before the canvas is drawn.
    return ui::Canvas([g](platform::Canvas& c, Size s) {
               const double side = g.size;
               const Rect r{(s.width - side) / 2, (s.height - side) / 2, side, side};
               // A stroke is 7 percent of the side but at least 1.3: 1.4 for the 20 point glyph,
               // 2.24 for the 32 point one.
               const double w = std::max(side * 0.07, 1.3);
               // This colour serves the halo, the ring and the check, while the face keeps the
               // glyph's own tint. A success can so show its colour while the face is still
               // fading.
               const Color ring = g.ringTint.value_or(g.tint);
               const Point centre{r.minX() + side / 2, r.minY() + side / 2};
               // The parts are painted from back to front: halo, ring, face, check. The halo's
               // disc grows from 0.84 of the radius to the full radius as its strength goes from 0
               // to 1, and its opacity rises with it to 0.18.
               if (g.halo > 0) {
                   const double scale = 0.84 + 0.16 * g.halo;
                   c.fill(Path::circle(centre, side / 2 * scale), ring.opacity(M::clamp(g.halo * 0.18)));
               }
               if (g.ringOpacity > 0) {
                   platform::StrokeStyle st{.lineWidth = w, .cap = platform::LineCap::round, .join = platform::LineJoin::miter};
                   c.stroke(ringPath(r, w / 2, finite(g.ringStart), finite(g.ringLength)), ring.opacity(M::clamp(g.ringOpacity)), st);
               }
               if (g.face > 0) {
                   const Color ink = g.tint.opacity(M::clamp(g.face));
                   c.stroke(Path::ellipse(Rect{r.minX() + 0.22 * side, r.minY() + 0.22 * side, side * 0.56, side * 0.56}), ink,
                            platform::StrokeStyle{.lineWidth = w});
                   // An eye value that is not finite falls back to 1, fully open, while the mood
                   // falls back to a straight mouth.
                   c.fill(glyphEyesPath(r, M::clamp(finite(g.eyes, 1))), ink);
                   c.stroke(glyphMouthPath(r, finite(g.mood)), ink, platform::StrokeStyle{.lineWidth = w, .cap = platform::LineCap::round});
               }
               if (g.check > 0)
                   c.stroke(checkPath(r, g.check), ring,
                            platform::StrokeStyle{.lineWidth = 1.25 * w, .cap = platform::LineCap::round, .join = platform::LineJoin::round});
           })
        .frame(g.size, g.size)
        .accessibilityHidden();
}

// --- One frame ---------------------------------------------------------------------------------

namespace {

// How long a result stays in the large form before the island shrinks to its compact one. The
// other states have no hold.
double holdOf(FaceIslandState s) {
    if (s.kind == Kind::success) return M::successHold;
    if (s.kind == Kind::failure) return M::failureHold;
    return 0;
}

// Tells from the starting size alone whether the change began with the island dropped: for a notch
// 32 high, from a height of 81 upwards.
bool wasExpanded(Size from, Size notch) { return from.height >= notch.height + 49; }

Color failureTint(FaceIslandState s) { return s.alert ? FaceIslandTint::alert : FaceIslandTint::neutral; }

}  // namespace

// Beside a physical notch the island never fades. Otherwise it fades out over 0.25 seconds when
// hidden and fades in over 0.2 when it starts no wider than the notch; a wider start means it was
// already on screen, so it stays opaque.
double FaceIslandView::islandOpacity() const {
    if (physical) return 1;
    if (content.state.kind == Kind::hidden) return 1 - M::easeOut(elapsed / 0.25);
    if (from.width > notch.width) return 1;
    return M::easeOut(elapsed / 0.2);
}

double FaceIslandView::compactOpacity() const {
    // The fade of the small content that was showing before. If the change began dropped, that
    // content was not visible, and fading it from 1 would make it flash.
    const double outgoing = wasExpanded(from, notch) ? 0 : 1 - M::easeOut(elapsed / 0.1);
    switch (content.state.kind) {
        case Kind::hidden:
        case Kind::scanning: return outgoing;
        case Kind::arming:
        case Kind::ready: {
            const Size compact = M::compactSize(notch);
            // A start within a point of the compact size means the small content already shows, as
            // when arming turns into ready, so it is not faded in again.
            if (std::abs(from.width - compact.width) <= 1 && std::abs(from.height - compact.height) <= 1) return 1;
            return M::contentOpacity(elapsed, reduceMotion);
        }
        case Kind::success:
        case Kind::failure: {
            const double hold = holdOf(content.state);
            // During the hold the old small content leaves; afterwards the clock restarts at zero
            // for the new content to appear.
            return elapsed < hold ? outgoing : M::contentOpacity(elapsed - hold, reduceMotion);
        }
    }
    return 0;
}

// The counterpart of compactOpacity for the large layer: the two use the same hold, so one leaves
// as the other arrives.
double FaceIslandView::expandedOpacity() const {
    const bool expanded = wasExpanded(from, notch);
    switch (content.state.kind) {
        case Kind::hidden: return expanded ? 1 - M::easeOut(elapsed / 0.1) : 0;
        case Kind::arming:
        case Kind::ready: return 0;
        case Kind::scanning: return expanded ? 1 : M::contentOpacity(elapsed, reduceMotion);
        case Kind::success:
        case Kind::failure: {
            const double hold = holdOf(content.state);
            // A result that follows a scan starts dropped, so its large content is there at once;
            // one that starts from the compact form fades in first.
            if (elapsed < hold) return expanded ? 1 : M::contentOpacity(elapsed, reduceMotion);
            return 1 - M::easeOut((elapsed - hold) / 0.12);
        }
    }
    return 0;
}

FaceGlyph FaceIslandView::compactGlyph() const {
    FaceGlyph g;
    g.size = 20;
    switch (content.state.kind) {
        case Kind::hidden:
        case Kind::ready:
        case Kind::scanning: break;
        case Kind::arming:
            // The trim runs on a clock 0.16 seconds behind the opacity's: at 0.5 seconds it is
            // asked for its value at 0.34.
            g.ringLength = M::armingTrim(elapsed - 0.16, reduceMotion);
            g.ringOpacity = M::armingRingOpacity(elapsed);
            break;
        case Kind::success:
            g.face = 0;
            // The check and ring are complete from the start, because the large glyph has already
            // played the drawing of them by the time this one appears.
            g.check = 1;
            g.ringLength = 1;
            g.ringOpacity = 0.9;
            g.ringTint = FaceIslandTint::success;
            break;
        case Kind::failure:
            g.tint = failureTint(content.state);
            // Only an alert frowns; a blocked state keeps a straight mouth.
            g.mood = content.state.alert ? -0.5 : 0;
            break;
    }
    return g;
}

FaceGlyph FaceIslandView::expandedGlyph() const {
    FaceGlyph g;
    g.size = 32;
    switch (content.state.kind) {
        case Kind::hidden:
        case Kind::arming:
        case Kind::ready: break;
        case Kind::scanning:
            // Eyes, ring and halo all take the same elapsed time, so a scan's movement depends
            // only on when it began.
            g.eyes = M::eyesOpen(elapsed, reduceMotion);
            g.ringStart = M::sweep(elapsed, reduceMotion);
            g.ringLength = M::arcLength(elapsed, reduceMotion);
            g.ringOpacity = 1;
            g.halo = M::diduv(elapsed, reduceMotion);
            break;
        case Kind::success: {
            // One eased value over 0.36 seconds closes the ring and clears the halo together: at
            // 0.5 the ring covers 0.65 of a turn and the halo is at 0.5. With reduced motion the
            // ring is whole at once, and the halo still fades.
            const double grow = M::easeOut(elapsed / 0.36);
            g.face = M::faceOpacity(elapsed, reduceMotion);
            g.check = M::checkTrim(elapsed, reduceMotion);
            g.ringLength = reduceMotion ? 1 : 0.3 + 0.7 * grow;
            g.ringOpacity = 1;
            g.ringTint = FaceIslandTint::success;
            g.halo = 1 - grow;
            break;
        }
        case Kind::failure:
            g.tint = failureTint(content.state);
            g.mood = content.state.alert ? -0.5 : 0;
            g.ringLength = 1;
            g.ringOpacity = content.state.alert ? 0.5 : 0.25;
            break;
    }
    return g;
}

double FaceIslandView::expandedScale() const {
    if (content.state.kind != Kind::success || reduceMotion) return 1;
    // Goes from 0.92 at a spring value of 0 to the natural size at 1, and only for a success.
    return 0.92 + 0.08 * M::spring(elapsed, 0.3, 0.6);
}

double FaceIslandView::shadowOpacity() const {
    const Size size = M::size(content.state, elapsed, from, notch, reduceMotion);
    // Grows with the drop below the notch: none at the notch's own height, 0.19 halfway, 0.38 at
    // the full drop.
    return 0.38 * M::clamp((size.height - notch.height) / M::expandedDrop);
}

ui::View FaceIslandView::body() const {
    const FaceIslandState state = content.state;
    // The same arguments as in shadowOpacity, so the shadow's strength belongs to the size drawn
    // in this frame.
    const Size size = M::size(state, elapsed, from, notch, reduceMotion);
    const FaceIslandRadii radii = M::radii(size.height, notch);
    const ui::Shape shape = NotchShape{radii.top, radii.bottom, 0}.shape();

    // Beside the notch: the small glyph in the left ear, a dot or a mark in the right one.
    ui::View ear;
    // A failure gets the retry mark and the other states a dot. A success leaves the view empty,
    // but the frame around it still holds its place in the row.
    if (state.kind == Kind::failure)
        ear = RetryMark()
                  .stroke(failureTint(state), platform::StrokeStyle{.lineWidth = 1.6, .cap = platform::LineCap::round,
                                                                     .join = platform::LineJoin::round})
                  .frame(12, 12);
    else if (state.kind != Kind::success)
        ear = ui::Circle().fill(Color::white(1, 0.55)).frame(5, 5);
    // The row is at least as wide as the notch and both ears even while the island is narrower, so
    // its parts keep their distance and the island's shape cuts off what sticks out.
    ui::View compact = ui::HStack(0, {compactGlyph().body().frame(28, notch.height), ui::Spacer(0), ear.frame(28, notch.height)})
                           .padding(ui::Padding{.horizontal = 6})
                           .frame(std::max(size.width, notch.width + 2 * M::ear), notch.height)
                           .opacity(compactOpacity());

    // Below the notch: the glyph and the texts.
    std::vector<ui::View> lines;
    lines.push_back(ui::Text(content.title)
                        .font(platform::Font::system(13, platform::FontWeight::semibold))
                        .foregroundColor(state == FaceIslandState::failure(true) ? FaceIslandTint::alert : Color::white())
                        .lineLimit(2)
                        .minimumScaleFactor(0.8));
    if (content.detail)
        lines.push_back(ui::Text(*content.detail).font(platform::Font::system(11)).foregroundColor(Color::white(1, 0.6)).lineLimit(1));
    // The large content is laid out at its final size from the first frame and uncovered as the
    // island grows. Tied to the moving size, the texts would wrap anew while it opens.
    const Size expandedSize = M::expandedSize(state, notch);
    // A clear block as high as the notch comes first, so the glyph and texts start below it.
    ui::View expanded =
        ui::VStack(0, {ui::ColorView(Color::clear()).frame(ui::Frame{.height = notch.height}),
                       ui::HStack(12, {expandedGlyph().body().scaleEffect(expandedScale()),
                                       ui::VStack(ui::HorizontalAlignment::leading, 1, std::move(lines)).fixedSize(false, true).layoutPriority(1),
                                       ui::Spacer(0)})
                           .padding(ui::Padding{.horizontal = 30})
                           .frame(ui::Frame{.height = 46}),
                       ui::Spacer(0)})
            .frame(expandedSize.width, expandedSize.height)
            .opacity(expandedOpacity());

    // The shadow grows as the island drops; its corners are blurred once and kept.
    ui::View shadow;
    // At zero opacity no shadow is built and the view stays empty.
    if (const double o = shadowOpacity(); o > 0)
        shadow = ui::NinePatchShadow(shape, platform::Rect{0, 0, size.width, size.height},
                                     ui::ShadowCorners{radii.top, radii.top + radii.bottom, radii.bottom, radii.top + radii.bottom},
                                     Color::black().opacity(o), 16, {0, 6});
    // Only an alert shakes. A blocked failure differs in its flag, so it does not match here.
    const double shake = state == FaceIslandState::failure(true) ? M::shake(elapsed, reduceMotion) : 0;
    auto onTapAction = onTap;
    auto onHoverAction = onHover;
    // The order of the modifiers matters: the content is clipped before the background is added,
    // so the shadow can spread past the island's edge. The content shape limits clicks and hover
    // to the island itself, and the offset for the shake then moves it all together.
    ui::View island = ui::ZStack({compact, expanded}, ui::Alignment::top())
                          .frame(size.width, size.height, ui::Alignment::top())
                          .clipShape(shape)
                          .background(ui::ZStack({shadow, shape.fill(Color::black())}))
                          .contentShape(shape)
                          .onTapGesture([onTapAction] {
                              if (onTapAction) onTapAction();
                          })
                          .onHover([onHoverAction](bool inside) {
                              if (onHoverAction) onHoverAction(inside);
                          })
                          .offset(shake, 0)
                          .opacity(islandOpacity())
                          .accessibility({.label = content.accessibilityLabel(),
                                          .identifier = std::string("faceIsland"),
                                          .traits = ui::AccessibilityTrait::button,
                                          .children = ui::AccessibilityChildren::ignore});
    // The outer frame stays the size of the canvas and the island hangs from its top, so growing
    // or shrinking does not resize what the host lays out.
    return island.frame(canvas.width, canvas.height, ui::Alignment::top()).colorScheme(ui::ColorScheme::dark);
}

// --- The live view -----------------------------------------------------------------------------

namespace {

// The view's own state, kept by the host for as long as the live view is on screen.
struct LiveState {
    bool appeared = false;
    // Empty until the first build, and afterwards the phase that follow last acted on.
    std::optional<FaceUnlockController::Phase> lastPhase;
    bool lastVisible = false;
    FaceIslandContent content = FaceIslandContent::hidden();
    double since = 0;  // monotonic seconds
    // The size the running transition starts from; zero by zero means the island has not been
    // shown yet.
    Size from{0, 0};
    // The scan waiting for the pointer to stay long enough, kept here so that leaving can cancel
    // it.
    platform::TaskHandle hoverTask;
};

// Arming, ready and both sorts of failure let a click or hover ask for a scan.
bool asksNoScan(FaceIslandState s) { return s.kind == Kind::hidden || s.kind == Kind::scanning || s.kind == Kind::success; }

void follow(LiveState& st, FaceUnlockController& controller, const FaceIslandModel& model, bool fresh, double now,
            bool reduceMotion) {
    FaceIslandContent next = FaceIslandContent::hidden();
    if (model.visible()) {
        const auto& episode = controller.episode();
        // Coming out of hidden counts as fresh even when the caller did not say so, so an island
        // that appears plays its arming ring.
        next = FaceIslandContent::make(controller.phase(), fresh || st.content.state.kind == Kind::hidden,
                                       episode && episode->attemptsLeft());
    }
    // Equal content keeps its start time, so a running animation is not begun again.
    if (next == st.content) return;
    // The first appearance grows out of the notch. Any later change starts from the size on screen
    // now, which must be worked out from the old content, start time and starting size before they
    // are replaced. If the last change began at 10.0 and it is now 10.1, the old transition is
    // evaluated at 0.1 seconds, so the island does not jump.
    if (st.content.state.kind == Kind::hidden && st.from == Size{0, 0}) st.from = model.notch();
    else st.from = M::size(st.content.state, std::max(0.0, now - st.since), st.from, model.notch(), reduceMotion);
    st.content = std::move(next);
    st.since = now;
}

}  // namespace

ui::View FaceIslandLiveView::body() const {
    auto controller = this->controller;
    auto model = this->model;
    return ui::Component([controller, model] {
        auto holder = ui::state<std::shared_ptr<LiveState>>(nullptr);
        // Made once and then changed in place through the pointer, so the transition survives each
        // rebuild and the holder is not set again.
        if (!holder.get()) holder.set(std::make_shared<LiveState>());
        const std::shared_ptr<LiveState> st = holder.get();
        const auto* env = ui::detail::buildEnvironment();
        const bool reduceMotion = env ? env->reduceMotion : false;
        const auto built = ui::detail::buildTimeSource();
        // The build's own clock is preferred, so the times stored here and the frame being built
        // agree; without one the current time source is used.
        const double now = built ? built() : ui::currentTimeSource()();

        // Read (and so observe) what the island follows.
        const auto phase = controller->phase();
        const bool visible = model->visible();
        if (!st->appeared) {
            st->appeared = true;
            st->lastPhase = phase;
            st->lastVisible = visible;
            follow(*st, *controller, *model, true, now, reduceMotion);
        } else {
            // Phase and visibility are checked in turn. If both changed, the first call already
            // reads the new visibility, and the second finds the same content and returns early.
            if (!(st->lastPhase == phase)) {
                st->lastPhase = phase;
                follow(*st, *controller, *model, false, now, reduceMotion);
            }
            if (st->lastVisible != visible) {
                st->lastVisible = visible;
                // Turning visible passes true, which asks for the arming ring; when turning
                // invisible the flag is not used, as the content is hidden.
                follow(*st, *controller, *model, visible, now, reduceMotion);
            }
        }

        // A start time later than this build's clock counts as zero, so the motion functions get
        // no negative time from here.
        const double elapsed = std::max(0.0, now - st->since);
        const auto settle = M::settleTime(st->content.state);
        // Frames only while something moves: the host stops asking once the state has settled.
        if (!settle || elapsed < *settle) ui::detail::noteAnimating(frameRate);

        std::weak_ptr<FaceUnlockController> weakController = controller;
        std::weak_ptr<LiveState> weakState = st;
        // Both references are weak because the handlers can outlive the view. The waiting hover
        // task is stored in the live state as well, so a strong reference to that state would keep
        // it alive in a circle.
        auto ask = [weakController, weakState] {
            auto c = weakController.lock();
            auto s = weakState.lock();
            if (c && s && !asksNoScan(s->content.state)) c->scan(FaceUnlockTrigger::badgeClick);
        };
        auto hover = [weakState, ask](bool inside) {
            auto s = weakState.lock();
            if (!s) return;
            // Each hover event first drops the waiting scan: leaving before hoverDelay has passed
            // asks for nothing, and entering again starts the full delay anew.
            s->hoverTask.cancel();
            s->hoverTask = {};
            // The state is looked at when the delay ends, not when the pointer enters, so a scan
            // begun meanwhile by a click is not asked for twice.
            if (inside) s->hoverTask = platform::after(hoverDelay, ask);
        };
        FaceIslandView view{st->content, elapsed, st->from, model->notch(), model->physical(), model->canvas(), reduceMotion,
                            ask, hover};
        return view.body();
    });
}

}  // namespace tolvin
