/*
 * Builds the island's outline as a path and stacks the layers that paint its background. path()
 * cuts the radii down one after another, each to the room the earlier ones left, and shape() wraps
 * it for the view code. IslandBackground looks up colours and shadow radius for one look, then
 * paints whichever shape it is handed.
 */
#include "app/Island/NotchShape.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;

namespace {

double nonNegative(double v) { return v > 0 ? v : 0; }  // NaN too

}  // namespace

platform::Path NotchShape::path(const platform::Rect& rect) const {
    platform::Path p;
    const double W = nonNegative(rect.size.width), H = nonNegative(rect.size.height);
    if (W <= 0 || H <= 0) return p;
    const double minX = rect.origin.x, minY = rect.origin.y, maxX = minX + W, maxY = minY + H;
    // The order matters: the flare takes its share first, then the top corner, and the bottom
    // corner gets the height that remains. At 200 by 32 with topRadius 6, topCorner 0 and
    // bottomRadius 40, r is cut to 26 and the straight sides shrink to nothing.
    const double t = std::min({nonNegative(topRadius), W / 4, H / 2});
    const double m = std::max(0.0, (W - 2 * t) / 2);
    const double c = std::min({nonNegative(topCorner), m, std::max(0.0, (H - t) / 2)});
    const double r = std::min({nonNegative(bottomRadius), m, std::max(0.0, H - t - c)});
    p.moveTo({minX + c, minY});
    // With c at 0 this curve starts at the rect's own corner and flares in to the side; with t at
    // 0 it rounds a plain corner of size c.
    p.quadTo({minX + t, minY}, {minX + t, minY + t + c});
    p.lineTo({minX + t, maxY - r});
    p.quadTo({minX + t, maxY}, {minX + t + r, maxY});
    p.lineTo({maxX - t - r, maxY});
    p.quadTo({maxX - t, maxY}, {maxX - t, maxY - r});
    p.lineTo({maxX - t, minY + t + c});
    p.quadTo({maxX - t, minY}, {maxX - c, minY});
    p.closeSubpath();
    return p;
}

ui::Shape NotchShape::shape() const {
    // The closure holds a copy, so the shape stays valid after this NotchShape is gone.
    const NotchShape s = *this;
    return ui::Shape([s](const platform::Rect& r) { return s.path(r); }, "NotchShape");
}

IslandFill islandFill(IslandLook look) {
    switch (look) {
        case IslandLook::classic:
        case IslandLook::floating: return {Color::black(), Color::clear(), Color::clear(), 0};
        // Glass: a dark tint over a lighter translucent base, with a faint rim of light.
        case IslandLook::liquid: return {Color::white(0.16, 0.55), Color::black().opacity(0.3), Color::white().opacity(0.22), 0.75};
        case IslandLook::frosted: return {Color::white(0.22, 0.7), Color::black().opacity(0.42), Color::white().opacity(0.12), 0.5};
    }
    return {Color::black(), Color::clear(), Color::clear(), 0};
}

double islandShadowRadius(IslandLook look) { return look == IslandLook::floating ? 16 : 20; }

ui::View IslandBackground(IslandLook look, const ui::Shape& shape, double shadowOpacity) {
    const IslandFill fill = islandFill(look);
    std::vector<ui::View> layers{shape.fill(fill.base)};
    if (fill.overlay.a > 0) layers.push_back(shape.fill(fill.overlay));
    if (fill.stroke.a > 0) layers.push_back(shape.stroke(fill.stroke, fill.strokeWidth));
    // The shadow sits on the base alone so content changes never repaint its reach.
    layers[0] = layers[0].shadow(Color::black().opacity(std::clamp(nonNegative(shadowOpacity), 0.0, 1.0)),
                                 islandShadowRadius(look), 0, 10);
    return ui::ZStack(std::move(layers));
}

}  // namespace tolvin
