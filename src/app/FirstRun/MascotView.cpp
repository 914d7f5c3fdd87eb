/*
 * Draws the mascot and binds the drawing to its motion. Mascot() replaces unusable numbers, then
 * on each build reads the motion's wave, swing and blink, eases the pointing angle and gaze, and
 * packs the result into a MascotDrawing. The canvas receives a copy of that value and drawMascot()
 * paints it from back to front: laces, ring, eyes. mascotReach() says how much larger than its
 * layout square the canvas must be, so it has to be kept in step with what the painting does.
 */
#include "app/FirstRun/MascotView.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "app/FirstRun/MascotMotion.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
// The largest swing a hanging mascot starts from (the spring settling from there stays inside).
constexpr double kMaxSwingDegrees = 10;

Color rgb(MascotRGB c) { return {c.red, c.green, c.blue, 1}; }

platform::LinearGradient diagonal(const Rect& r, std::vector<Color> colors) {
    return {platform::Gradient::evenly(colors), r.origin, {r.maxX(), r.maxY()}};
}

Rect centredSquare(Point c, double side) { return {c.x - side / 2, c.y - side / 2, side, side}; }

// Works in the lace's own frame: the origin is the mascot's centre and x runs along the lace, so
// the angle appears only in the rotation. At size 60 the lace is 5.1 thick and its tip 9.6 long; a
// lace 40 long changes colour at 30.4.
void drawLace(platform::Canvas& canvas, Point centre, const MascotLace& lace, double size) {
    // With 0.0 as the first argument, a length that is not a number also becomes 0, because the
    // comparison inside max fails; the next line then draws nothing.
    const double thickness = 0.085 * size, length = std::max(0.0, lace.length);
    if (!(length > 0) || !(thickness > 0)) return;
    canvas.save();
    canvas.translate(centre.x, centre.y);
    canvas.rotate(lace.angle * kRadiansPerDegree);
    const Rect whole{0, -thickness / 2, length, thickness};
    const double aglet = lace.aglet ? std::min(length, 0.16 * size) : 0;
    const double r = thickness / 2, seam = length - aglet;
    // One colour is enough when there is no tip, or when the lace is no longer than its tip and
    // the tip takes all of it.
    if (aglet <= 0 || aglet >= length) {
        canvas.fill(platform::Path::capsule(whole), aglet > 0 ? Color::white(0.8) : rgb(MascotModel::lace));
    } else if (length >= 2 * r && seam >= r && aglet >= r) {
        // The two parts as outlines of their own: a turned rounded clip costs a coverage mask
        // and sends every fill through it on the slow compositing path.
        platform::Path body;
        body.moveTo({seam, r});
        // The half circle runs from (r, r) through the origin to (r, -r), which rounds the near
        // end; the seam side stays straight so that the tip meets it flush.
        body.addArc({r, 0}, r, std::numbers::pi / 2, 3 * std::numbers::pi / 2);
        body.lineTo({seam, -r});
        body.closeSubpath();
        canvas.fill(body, rgb(MascotModel::lace));
        platform::Path tip;
        tip.moveTo({seam, -r});
        tip.addArc({length - r, 0}, r, -std::numbers::pi / 2, std::numbers::pi / 2);
        tip.lineTo({seam, r});
        tip.closeSubpath();
        canvas.fill(tip, Color::white(0.8));
    } else {
        // Reached when the part before the tip is too short to hold its round end. At size 60 that
        // means lengths above 9.6 and below 12.15, where the outlines above would fold back over
        // the seam.
        canvas.clip(platform::Path::capsule(whole));
        canvas.fillRect({0, -thickness / 2, seam, thickness}, rgb(MascotModel::lace));
        canvas.fillRect({seam, -thickness / 2, aglet, thickness}, Color::white(0.8));
    }
    canvas.restore();
}

// A band of `width` along the inside of a circle: the circle's stroke, moved in by half the
// width (for a circle the same band as a stroke clipped to the disc, without the clip, which
// costs a coverage mask on every draw).
void strokeInsideCircle(platform::Canvas& canvas, const Rect& disc, const platform::Paint& paint, double width) {
    const Rect band = disc.insetBy(width / 2, width / 2);
    if (!(band.width() > 0)) return;
    canvas.stroke(platform::Path::ellipse(band), paint, {.lineWidth = width});
}

// Each later circle covers the middle of the one before, so the order matters. At size 60 the disc
// is 60 across, the bevel 43.2 and the hole 32.4. The rim's band is 0.9 wide there and stops
// thinning at 0.75, which it reaches at size 50.
void drawRing(platform::Canvas& canvas, Point c, double s) {
    const Rect disc = centredSquare(c, s);
    canvas.fill(platform::Path::ellipse(disc),
                diagonal(disc, {Color::white(0.95), Color::white(0.74), Color::white(0.5)}));
    strokeInsideCircle(canvas, disc, Color::black().opacity(0.22), std::max(0.015 * s, 0.75));
    const Rect bevel = centredSquare(c, 0.72 * s);
    strokeInsideCircle(canvas, bevel, diagonal(bevel, {Color::white().opacity(0.75), Color::black().opacity(0.18)}), 0.02 * s);
    const Rect hole = centredSquare(c, 0.54 * s);
    canvas.fill(platform::Path::ellipse(hole), rgb(MascotModel::dark));
    strokeInsideCircle(canvas, hole, diagonal(hole, {Color::black().opacity(0.55), Color::white().opacity(0.5)}), 0.03 * s);
}

void drawEyes(platform::Canvas& canvas, Point c, const MascotDrawing& d) {
    const double s = d.size;
    canvas.save();
    // A blink squashes both eyes about their common centre.
    canvas.translate(c.x, c.y);
    canvas.scaleBy(1, d.eyesScaleY);
    for (double side : {-1.0, 1.0}) {
        // Two boxes 0.12 s wide, 0.06 s apart.
        const Rect box{side * 0.09 * s - 0.06 * s, -0.085 * s, 0.12 * s, 0.17 * s};
        if (d.happy) {
            const Rect arch{box.midX() - 0.055 * s, box.midY() - 0.03 * s, 0.11 * s, 0.06 * s};
            platform::Path p;
            p.moveTo({arch.minX(), arch.maxY()});
            p.quadTo(MascotModel::happyEyeControl(arch), {arch.maxX(), arch.maxY()});
            canvas.stroke(p, Color::white(), {.lineWidth = 0.035 * s, .cap = platform::LineCap::round});
        } else {
            canvas.fill(platform::Path::ellipse(box), Color::white());
            // Both eyes get the same offset and so look in parallel. Happy eyes have no pupils,
            // and the gaze does not show in them.
            const Point pupil = MascotModel::pupilOffset(d.gaze, s);
            canvas.fill(platform::Path::circle({box.midX() + pupil.x, box.midY() + pupil.y}, 0.035 * s),
                        rgb(MascotModel::dark));
        }
    }
    canvas.restore();
}

// Identifies a pose for the view's task: equal kind and value give equal text, so a rebuild with
// the same pose does not count as a new one.
std::string poseKey(const MascotPose& p) { return std::to_string(int(p.kind)) + ":" + std::to_string(p.value); }

}  // namespace

// With size 60 and a longest lace of 40, the lace counts as 45.1 with its thickness, 15.1 of it
// beyond the half square; one spare point and rounding up give 17. A pivot 100 above adds a chord
// of about 25.3 at 10 degrees, which makes 42.
double mascotReach(const MascotDrawing& d) {
    const double thickness = 0.085 * d.size;
    const double lace = std::max({0.0, d.back.length, d.arm.length}) + thickness;
    double reach = std::max(0.0, lace - d.size / 2);
    // The pivot is tested as well as the swing, so a hanging mascot keeps its larger reach when
    // the swing passes through 0. Together with the 10 degree minimum, this keeps the canvas from
    // changing size while the swing settles.
    if (d.swing != 0 || d.pivotAbove > d.size) {
        // Turned about a pivot above, no point moves further than the chord of its circle.
        const double turn = std::max(std::abs(d.swing), kMaxSwingDegrees) * kRadiansPerDegree;
        reach += 2 * std::sin(turn / 2) * (std::abs(d.pivotAbove) + lace);
    }
    return std::ceil(reach + 1);
}

void drawMascot(platform::Canvas& canvas, Point c, const MascotDrawing& d) {
    // Written as a negated comparison so that a size that is not a number is turned away too.
    if (!(d.size > 0) || !std::isfinite(d.size)) return;
    canvas.save();
    if (d.swing != 0 && std::isfinite(d.swing)) {
        // y grows downwards, so a pivot above the centre has the smaller y. Moving to it, turning
        // and moving back rotates everything drawn below about that point.
        const Point pivot{c.x, c.y - d.pivotAbove};
        canvas.translate(pivot.x, pivot.y);
        canvas.rotate(d.swing * kRadiansPerDegree);
        canvas.translate(-pivot.x, -pivot.y);
    }
    drawLace(canvas, c, d.back, d.size);
    drawLace(canvas, c, d.arm, d.size);
    drawRing(canvas, c, d.size);
    drawEyes(canvas, c, d);
    canvas.restore();
}

ui::View Mascot(MascotPose pose, double size, Vector gaze, bool happy, bool reduceMotion,
                std::optional<ui::Animation> change) {
    if (!(size > 0) || !std::isfinite(size)) return ui::View();
    // Cleaned before the lambda copies them, so the script, the key and the drawing all see the
    // same finite values.
    if (!std::isfinite(pose.value)) pose.value = 0;
    if (!std::isfinite(gaze.dx) || !std::isfinite(gaze.dy)) gaze = {0, 0};
    return ui::Component([=] {
               auto motion = ui::state(MascotMotion::make(pose, reduceMotion)).get();
               // The script's writes carry their own curves; a new pose or gaze moves with `change`.
               const double wave = ui::animated(motion->waveAngle.get());
               const double swing = ui::animated(motion->swing.get());
               const double eyes = ui::animated(motion->blinking.get() ? MascotModel::blinkScaleY : 1.0);
               const std::optional<ui::Animation> moving = change ? change : std::nullopt;
               const double pointing = pose.kind == MascotPose::Kind::point
                                           ? (moving ? ui::animated(pose.value, moving) : ui::animated(pose.value))
                                           : pose.value;
               const MascotPose shownPose{pose.kind, pointing};
               // Taken from the new pose rather than the eased one; only its angle is then eased,
               // while its length and tip change at once.
               MascotLace back = MascotModel::backLace(pose, size);
               back.angle = moving ? ui::animated(back.angle, moving) : ui::animated(back.angle);
               const Point look =
                   moving ? ui::animated(Point{gaze.dx, gaze.dy}, moving) : ui::animated(Point{gaze.dx, gaze.dy});

               MascotDrawing d{size, back,  MascotModel::arm(shownPose, size, wave), {look.x, look.y}, happy,
                               eyes, swing, MascotModel::pivotAbove(pose, size)};
               const double reach = mascotReach(d);
               // The negative padding widens the canvas by the reach on each side and the frame
               // restores the layout size: size 60 and reach 17 give a canvas of 94 in a place of
               // 60. Both share one centre, so half the box is still the mascot's centre.
               return ui::Canvas([d](platform::Canvas& canvas, platform::Size box) {
                          drawMascot(canvas, {box.width / 2, box.height / 2}, d);
                      })
                   .padding(-reach)
                   .frame(size, size)
                   // Played on appearing and on every new pose; leaving cancels it.
                   .task(poseKey(pose), [motion, pose] { return motion->play(pose); });
           })
        .frame(size, size)
        .allowsHitTesting(false)
        .accessibilityHidden();
}

// Takes its control point from the same function as the happy eyes in drawEyes, so the two arches
// keep one form.
ui::Shape HappyEye() {
    return ui::PathShape([](const Rect& r) {
        platform::Path p;
        p.moveTo({r.minX(), r.maxY()});
        p.quadTo(MascotModel::happyEyeControl(r), {r.maxX(), r.maxY()});
        return p;
    });
}

}  // namespace tolvin
