// The previews in the desktop-scene and lock-screen thumbnail pickers.
#include "app/SettingsKit/SettingsThumbnails.h"

#include <cmath>
#include <vector>

#include "app/Lock/LockArt.h"

namespace tolvin {

using namespace platform::ui;
using platform::Color;
using platform::Font;
using platform::FontDesign;
using platform::FontWeight;
using platform::GradientStop;
using platform::kInfinity;
using platform::RoundedCornerStyle;

namespace {

constexpr double kTonearmTurn = 0.4188790204786391;  // 24 degrees clockwise

// Channels run from 0 for black to 1 for white, and the result is fully opaque.
Color grey(double g) { return Color(g, g, g, 1); }
// Here the argument is the opacity, not the shade as in grey(); black() works the same way.
Color white(double a) { return Color(1, 1, 1, a); }
Color black(double a) { return Color(0, 0, 0, a); }
// A length from the frame: a frame the layer could not size (NaN, negative) gives nothing.
double finite(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

// A warm glow fading to clear at `radius` (the same colour, so the fade does not darken).
ShapeStyle glow(double opacity, double radius) {
    // Both gradient stops use this colour and differ only in opacity.
    Color warm(0.95, 0.5, 0.4, 1);
    return ShapeStyle::radialGradient(platform::Gradient({GradientStop{warm.opacity(opacity), 0}, GradientStop{warm.opacity(0), 1}}),
                                      UnitPoint::center(), 0, radius);
}

// The size is a share of the preview's height, so an empty frame asks for 0 and the floor of 1
// keeps the font size valid. The fixed size lets the digits keep their own width instead of being
// shortened in a narrow preview.
View clockText(double size, double opacity) {
    return Text("9:41")
        .font(Font::system(std::max(1.0, size), FontWeight::semibold, FontDesign::rounded))
        .foregroundColor(white(opacity))
        .lineLimit(1)
        .fixedSize();
}

// Only the width goes through finite(); callers pass a height that is a constant or a multiple of
// a height already checked by ThumbScreen.
View bar(Color c, double width, double height) { return Capsule(RoundedCornerStyle::continuous).fill(c).frame(finite(width), height); }

View square(const View& v, double side) { return v.frame(finite(side), finite(side)); }

}  // namespace

// The content callback is captured by value because the reader's closure runs after this call has
// returned. An empty callback draws just the dark screen.
View ThumbScreen(std::function<View(double w, double h)> content) {
    return GeometryReader([content](const GeometryProxy& g) {
               // Width and height are checked once here, so the drawings below can multiply them
               // freely: a NaN or negative size becomes 0 and the shapes shrink to nothing.
               double w = finite(g.size.width), h = finite(g.size.height);
               ShapeStyle screen = ShapeStyle::linearGradient(platform::Gradient({GradientStop{grey(0.16), 0}, GradientStop{grey(0.07), 1}}),
                                                              UnitPoint::top(), UnitPoint::bottom());
               return ZStack({Rectangle().fill(screen), content ? content(w, h) : View()}).frame(w, h);
           })
        .accessibilityHidden();
}

View ThumbCover(double corner) {
    ShapeStyle warm = ShapeStyle::linearGradient(
        platform::Gradient({GradientStop{Color(0.95, 0.55, 0.35, 1), 0}, GradientStop{Color(0.62, 0.30, 0.62, 1), 1}}),
        UnitPoint::topLeading(), UnitPoint::bottomTrailing());
    // The corner may exceed half the side. The turntable label passes the whole disc size for a
    // square 0.36 times as large, which rounds it into a circle.
    return RoundedRectangle(finite(corner), RoundedCornerStyle::continuous).fill(warm);
}

View DesktopStyleThumb(DesktopSceneStyle style) {
    // The width is ignored and everything is measured from s, so a wider frame only adds margin.
    // For a height of 100, s is 62 and the turntable base is about 90 by 69.
    return ThumbScreen([style](double, double h) {
        double s = 0.62 * h;
        switch (style) {
        case DesktopSceneStyle::turntable:
            // Later entries lie on top: base, disc, label, arm. The disc and label share the
            // offset -0.12 * s, which keeps them concentric; change both together. The arm is
            // turned about its own centre first and then moved, so its offset follows the screen's
            // axes and not the tilted arm.
            return ZStack({
                RoundedRectangle(4, RoundedCornerStyle::continuous).fill(grey(0.24)).frame(1.45 * s, 1.12 * s),
                square(Circle().fill(grey(0.04)), s).offset(-0.12 * s, 0),
                square(ThumbCover(s), 0.36 * s).offset(-0.12 * s, 0),
                bar(grey(0.75), 2, 0.72 * s).rotationEffect(kTonearmTurn).offset(0.46 * s, -0.04 * s),
            });
        case DesktopSceneStyle::sleeve:
            // The disc comes first so that the cover hides its left part. Its right edge is at 0.3
            // + 0.47 = 0.77 s and the cover's at -0.12 + 0.5 = 0.38 s, so 0.39 s of disc shows.
            return ZStack({
                square(Circle().fill(grey(0.04)), 0.94 * s).offset(0.3 * s, 0),
                square(ThumbCover(3), s).offset(-0.12 * s, 0),
            });
        case DesktopSceneStyle::aura:
            // The glow's radius, 0.95 * s, is half the circle's side, so the colour reaches clear
            // exactly at the rim and no hard edge shows.
            return ZStack({
                square(Circle().fill(glow(0.75, 0.95 * s)), 1.9 * s),
                square(ThumbCover(3), 0.8 * s),
            });
        }
        // Reached only for a value outside the cases above; the preview is then the bare screen.
        return View();
    });
}

View LockStartThumb(LockFlowStep step) {
    return ThumbScreen([step](double w, double h) {
        switch (step) {
        case LockFlowStep::card: {
            // Bar lengths follow the width while the cover and the clock follow the height, so the
            // card's proportions shift with the frame's shape.
            View lines = VStack(HorizontalAlignment::leading, 2, {bar(white(0.8), 0.22 * w, 2), bar(white(0.45), 0.14 * w, 2)});
            View card = HStack(VerticalAlignment::center, 4, {square(ThumbCover(3), 0.24 * h), lines})
                            .padding(4)
                            .background(white(0.16), RoundedRectangle(4, RoundedCornerStyle::continuous));
            return VStack(HorizontalAlignment::center, 3, {clockText(0.2 * h, 0.85), card});
        }
        case LockFlowStep::cover:
            return square(ThumbCover(4), 0.64 * h).shadow(black(0.4), 3, 0, 1);
        case LockFlowStep::lyrics:
            // The frame takes the full width left by the padding and holds the bars at its left
            // edge, so they start at 0.18 w. With w = 120 the longest runs from 21.6 to 91.2.
            return VStack(HorizontalAlignment::leading, 0.08 * h,
                          {bar(white(0.3), 0.42 * w, 3), bar(white(0.95), 0.58 * w, 4), bar(white(0.3), 0.36 * w, 3)})
                .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
                .padding(Padding{.leading = 0.18 * w});
        }
        return View();
    });
}

const platform::ImageRef& lockThumbFlowingColours() {
    // A function-local static is built once, on the first call, even if threads race; later calls
    // return the same image, so the reference stays valid.
    static const platform::ImageRef still = [] {
        const std::vector<PaletteColor> samples{{0.95, 0.55, 0.35}, {0.62, 0.30, 0.62}, {0.80, 0.42, 0.48},
                                                {0.30, 0.16, 0.42}, {0.98, 0.72, 0.45}};
        auto controls = FlowGradient::controls(FlowGradient::palette(samples), samples);
        // The still has one fixed size whatever the preview's frame; the living preview stretches
        // it by drawing it as resizable.
        return LockArt::flowStillImage(controls, 120, 76);
    }();
    return still;
}

View LockBackgroundThumb(LockBackground background) {
    return ThumbScreen([background](double w, double h) {
        std::vector<View> layers;
        // Each case fills only the backdrop. A value outside the cases leaves it empty, and the
        // clock is still drawn.
        switch (background) {
        case LockBackground::sharp:
            layers = {ThumbCover(0), Rectangle().fill(black(0.22))};
            break;
        case LockBackground::blurred:
            layers = {ThumbCover(0).blur(0.16 * h).opacity(0.85)};
            break;
        case LockBackground::aura:
            // As in the desktop aura, the radius is half the side. The circle is 1.5 times the
            // preview's height, so its top and bottom are cut off by the clipping below.
            layers = {square(Circle().fill(glow(0.7, 0.75 * h)), 1.5 * h)};
            break;
        case LockBackground::living:
            layers = {Image(lockThumbFlowingColours(), {.resizable = true}).accessibilityHidden(), Rectangle().fill(black(0.12))};
            break;
        }
        // Added last so that the clock lies above whichever backdrop was chosen.
        layers.push_back(clockText(0.24 * h, 0.9));
        // Without the clip, the blurred cover and the oversized glow would spill over the
        // preview's edges.
        return ZStack(std::move(layers)).frame(w, h).clipped();
    });
}

}  // namespace tolvin
