/*
 * Paints a small still picture of one glow style: a near-black backdrop, the light of that style
 * added on top, and a black notch over both. drawGlowStyleThumb rejects unusable sizes, sets the
 * clip and the additive blend mode, and passes the same rectangle and colour pair to one of four
 * drawing functions. These put soft light into blurred layers that they close again, then draw
 * sharper shapes straight on the canvas, relying on the blend mode their caller has set.
 * GlowStyleThumb wraps the drawing in a canvas view.
 */
#include "app/Settings/GlowStyleThumb.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/Shape.h"

namespace tolvin {

using platform::Color;
using platform::Gradient;
using platform::GradientStop;
using platform::LayerOptions;
using platform::Path;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr auto kContinuous = platform::RoundedCornerStyle::continuous;

Color colour(const PaletteColor& c, double opacity) { return Color(c.r, c.g, c.b, opacity); }
// The pale tone for the bright core of a glow; the plain colour is kept for the soft light around
// it.
PaletteColor whitened(const PaletteColor& c) { return c.mixed(PaletteColor::white, 0.6); }

// Clear at both ends, `peak` through the middle fifth, down the height of `band`.
platform::LinearGradient verticalFade(const PaletteColor& c, double peak, const Rect& band) {
    // The gradient runs between the band's own top and bottom in canvas coordinates. For a band
    // from 0 to 50 the colour starts to rise at y 2, is full from 20 to 30 and is gone again at
    // 48.
    return {Gradient({GradientStop{colour(c, 0), 0.04}, GradientStop{colour(c, peak), 0.4}, GradientStop{colour(c, peak), 0.6},
                      GradientStop{colour(c, 0), 0.96}}),
            Point{0, band.minY()}, Point{0, band.maxY()}};
}

// The sweep ends at the angle where it began, so the list must start and end with the same colour,
// or a hard seam shows there. Both lists in drawEdges do.
platform::AngularGradient conic(const Rect& r, const std::vector<PaletteColor>& colours) {
    std::vector<Color> cs;
    for (const auto& c : colours) cs.push_back(colour(c, 1));
    return {Gradient::evenly(cs), r.center(), 0, 2 * kPi};
}

void drawSides(platform::Canvas& canvas, const Rect& r, const PaletteColor& first, const PaletteColor& second) {
    const double w = r.width(), h = r.height();
    canvas.beginLayer(LayerOptions{.blendMode = platform::BlendMode::plusLighter, .blurRadius = 3.5});
    // Both bands reach 2 points past the picture: at a width of 80 the right one runs from 75 to
    // 82. The caller's clip cuts that part off, so the light is still strong at the very edge
    // instead of being thinned there by the blur.
    const Rect left{-2, 0, 7, h}, right{w - 5, 0, 7, h};
    canvas.fillRect(left, verticalFade(first, 0.95, left));
    canvas.fillRect(right, verticalFade(second, 0.95, right));
    canvas.endLayer();
    const Rect leftLine{0, 0, 1.2, h}, rightLine{w - 1.2, 0, 1.2, h};
    canvas.fillRect(leftLine, verticalFade(whitened(first), 0.9, leftLine));
    canvas.fillRect(rightLine, verticalFade(whitened(second), 0.9, rightLine));
}

void drawCorners(platform::Canvas& canvas, const Rect& r, const PaletteColor& first, const PaletteColor& second) {
    // The reach follows the height: in a picture 50 points tall it is 39, more than half, so the
    // glows of the upper and lower corners overlap along the sides. Corners that face each other
    // diagonally share a colour.
    const double radius = 0.78 * r.height();
    const std::pair<Point, const PaletteColor*> corners[] = {
        {{r.minX(), r.minY()}, &first},
        {{r.maxX(), r.minY()}, &second},
        {{r.maxX(), r.maxY()}, &first},
        {{r.minX(), r.maxY()}, &second},
    };
    for (const auto& [centre, c] : corners) {
        Gradient g({GradientStop{colour(whitened(*c), 0.95), 0}, GradientStop{colour(*c, 0.7), 0.18},
                    GradientStop{colour(*c, 0.22), 0.55}, GradientStop{colour(*c, 0), 1}});
        // The last stop is clear, so filling the whole rectangle for one corner leaves no visible
        // rim where its glow ends.
        canvas.fillRect(r, platform::RadialGradient{g, centre, 0, radius});
    }
}

void drawEdges(platform::Canvas& canvas, const Rect& r, const PaletteColor& first, const PaletteColor& second) {
    const Path border = Path::roundedRect(r.insetBy(1, 1), 8, kContinuous);
    const auto paint = conic(r, {first, second, first, second, first});
    canvas.beginLayer(LayerOptions{.opacity = 0.55, .blendMode = platform::BlendMode::plusLighter, .blurRadius = 6});
    canvas.stroke(border, paint, platform::StrokeStyle{.lineWidth = 10});
    canvas.endLayer();
    canvas.beginLayer(LayerOptions{.blendMode = platform::BlendMode::plusLighter, .blurRadius = 2});
    canvas.stroke(border, paint, platform::StrokeStyle{.lineWidth = 4});
    canvas.endLayer();
    const auto pale = conic(r, {whitened(first), whitened(second), whitened(first), whitened(second), whitened(first)});
    canvas.stroke(border, pale, platform::StrokeStyle{.lineWidth = 1});
}

// Clockwise on screen from the top edge's left end, corners of radius 8.
Path runnerTrack(const Rect& r) {
    // The starting point matters, because drawRunner measures its fractions of the outline from
    // here. The top edge has no lineTo of its own and relies on addArc joining the current point
    // to the start of the arc. With a fixed radius of 8, the rectangle has to be at least 16
    // points in both directions for the corners to fit.
    const double k = 8, left = r.minX(), right = r.maxX(), top = r.minY(), bottom = r.maxY();
    Path p;
    p.moveTo({left + k, top});
    p.addArc({right - k, top + k}, k, -kPi / 2, 0);
    p.lineTo({right, bottom - k});
    p.addArc({right - k, bottom - k}, k, 0, kPi / 2);
    p.lineTo({left + k, bottom});
    p.addArc({left + k, bottom - k}, k, kPi / 2, kPi);
    p.lineTo({left, top + k});
    p.addArc({left + k, top + k}, k, kPi, 3 * kPi / 2);
    p.closeSubpath();
    return p;
}

// The shape ignores the rectangle it is given and returns the finished path; it is there just to
// reach the trim operation. `from` and `to` are fractions of the whole outline.
Path trimmed(const Path& path, const Rect& r, double from, double to) {
    return platform::ui::Shape([path](const Rect&) { return path; }).trim(from, to).path(r);
}

// Walks back from the last element and skips a close, which carries no point of its own. A curve
// ends at its last point, after one control point for a quad and two for a cubic. An empty path
// gives nothing, and the caller must supply a fallback.
std::optional<Point> endPoint(const Path& p) {
    const auto& els = p.elements();
    for (auto it = els.rbegin(); it != els.rend(); ++it) {
        switch (it->verb) {
            case Path::Verb::move:
            case Path::Verb::line: return it->points[0];
            case Path::Verb::quad: return it->points[1];
            case Path::Verb::cubic: return it->points[2];
            case Path::Verb::close: break;
        }
    }
    return std::nullopt;
}

void drawRunner(platform::Canvas& canvas, const Rect& bounds, const PaletteColor& first, const PaletteColor& second) {
    const Rect r = bounds.insetBy(1, 1);
    const Path track = runnerTrack(r);
    canvas.stroke(track, colour(second, 0.08), platform::StrokeStyle{.lineWidth = 2});

    constexpr int kSegments = 48;
    struct Segment {
        Path path;
        PaletteColor colour;
        double u;
    };
    std::vector<Segment> segments;
    segments.reserve(kSegments);
    for (int k = 0; k < kSegments; ++k) {
        // The comet covers the outline from 0.22 to 0.42 in 48 slices, and t is the middle of a
        // slice, from about 0.01 at the tail to 0.99 at the head. The colour eases from the second
        // to the first along a smooth step, while u keeps the tail dim: halfway along it is only
        // about 0.32.
        const double t = (k + 0.5) / kSegments;
        const double from = 0.22 + 0.2 * k / kSegments, to = 0.22 + 0.2 * (k + 1) / kSegments;
        segments.push_back({trimmed(track, r, from, to), second.mixed(first, t * t * (3 - 2 * t)), std::pow(t, 1.7)});
    }
    // Butt caps end exactly where the next slice begins; longer caps would overlap the neighbours
    // and show as brighter beads along the tail.
    auto stroke = [&](const Segment& s, const PaletteColor& c, double opacity, double width) {
        canvas.stroke(s.path, colour(c, opacity),
                      platform::StrokeStyle{.lineWidth = width, .cap = platform::LineCap::butt, .join = platform::LineJoin::miter});
    };
    canvas.beginLayer(LayerOptions{.blendMode = platform::BlendMode::plusLighter, .blurRadius = 3});
    // The width grows with the light, from about 4 points at the tail to nearly 8 at the head. The
    // pass after the layer repeats the slices unblurred and much thinner as the pale core.
    for (const auto& s : segments) stroke(s, s.colour, 0.9 * s.u, (0.5 * std::sqrt(s.u) + 0.5) * 8);
    canvas.endLayer();
    for (const auto& s : segments) stroke(s, whitened(s.colour), 0.85 * s.u, (0.5 * std::sqrt(s.u) + 0.5) * 1.4);

    // The end of this sliver is also the end of the last slice, so the round head sits exactly on
    // the tip of the tail. If trimming leaves no points, the middle of the right edge stands in.
    const Point head = endPoint(trimmed(track, r, 0.419, 0.42)).value_or(Point{r.maxX(), r.midY()});
    Gradient g({GradientStop{colour(whitened(first), 0.95), 0}, GradientStop{colour(first, 0.45), 0.5},
                GradientStop{colour(first, 0), 1}});
    canvas.fill(Path::circle(head, 10), platform::RadialGradient{g, head, 0, 10});
}

}  // namespace

void drawGlowStyleThumb(platform::Canvas& canvas, Size size, GlowStyle style, const PaletteColor& first,
                        const PaletteColor& second) {
    // A negative, infinite or NaN side counts as 0, and an empty picture returns before the first
    // save, so saves and restores stay paired.
    const double w = std::isfinite(size.width) ? std::max(0.0, size.width) : 0;
    const double h = std::isfinite(size.height) ? std::max(0.0, size.height) : 0;
    if (!(w > 0) || !(h > 0)) return;
    const Rect r{0, 0, w, h};
    canvas.save();
    canvas.clipToRect(r);
    canvas.fillRect(r, platform::LinearGradient{Gradient({GradientStop{Color(0.1, 0.1, 0.1, 1), 0}, GradientStop{Color(0.05, 0.05, 0.05, 1), 1}}),
                                                Point{0, 0}, Point{0, h}});
    // The inner save keeps the additive mode to the glow. The notch has to come after its restore,
    // since adding black to the light would leave no mark.
    canvas.save();
    canvas.setBlendMode(platform::BlendMode::plusLighter);
    switch (style) {
        case GlowStyle::sides: drawSides(canvas, r, first, second); break;
        case GlowStyle::corners: drawCorners(canvas, r, first, second); break;
        case GlowStyle::edges: drawEdges(canvas, r, first, second); break;
        case GlowStyle::runner: drawRunner(canvas, r, first, second); break;
    }
    canvas.restore();
    // The shape starts 3 points above the picture and the clip removes that part, rounded upper
    // corners included, so a notch 4 points deep with a flat top remains. At a width of 100 it
    // spans 42 to 58.
    canvas.fill(Path::roundedRect(Rect{w / 2 - 0.08 * w, -3, 0.16 * w, 7}, 3, kContinuous), Color(0, 0, 0, 1));
    canvas.restore();
}

platform::ui::View GlowStyleThumb(GlowStyle style, const PaletteColor& first, const PaletteColor& second) {
    // The style and both colours are captured by value, because the canvas may draw after the
    // referenced arguments are gone.
    return platform::ui::Canvas([style, first, second](platform::Canvas& canvas, Size size) {
               drawGlowStyleThumb(canvas, size, style, first, second);
           })
        .accessibilityHidden()
        .help(glowstyle::title(style));
}

}  // namespace tolvin
