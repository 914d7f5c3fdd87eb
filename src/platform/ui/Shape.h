#pragma once
// Shapes (a path for any rectangle) and the styles they are filled or stroked with.

#include <functional>
#include <string>
#include <variant>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Path.h"
#include "platform/ui/Types.h"

namespace platform::ui {

class View;

// What a shape or text is painted with. Gradient points are unit points of the painted
// bounds, radii are points. `foreground` paints with the environment's foreground style;
// `scheme` picks one colour for the light and another for the dark colour scheme.
class ShapeStyle {
public:
    ShapeStyle() : kind_(Foreground{}) {}
    ShapeStyle(Color c) : kind_(c) {}
    static ShapeStyle foreground() { return {}; }
    static ShapeStyle linearGradient(Gradient g, UnitPoint start, UnitPoint end);
    static ShapeStyle radialGradient(Gradient g, UnitPoint center, double startRadius, double endRadius);
    static ShapeStyle angularGradient(Gradient g, UnitPoint center, double startAngle = 0,
                                      double endAngle = 6.283185307179586);
    static ShapeStyle image(ImageRef image);
    static ShapeStyle scheme(Color light, Color dark);

    // The paint for drawing in `bounds` under a colour scheme; the foreground style is
    // resolved by the caller (`isForeground`).
    Paint resolve(const Rect& bounds, const Color& foreground, ColorScheme scheme = ColorScheme::light) const;
    // A plain colour under the scheme, if that is what this is (absent for gradients, images
    // and the foreground).
    std::optional<Color> color(ColorScheme scheme = ColorScheme::light) const;
    bool isForeground() const { return std::holds_alternative<Foreground>(kind_); }
    // Fully transparent colour (draws nothing, is not hit).
    bool isClear() const;
    // Paints alike: the same kind with the same colours, stops and points (an image: the same one).
    bool operator==(const ShapeStyle& other) const;

private:
    struct Foreground {};
    struct Linear { Gradient g; UnitPoint start, end; };
    struct Radial { Gradient g; UnitPoint center; double r0, r1; };
    struct Angular { Gradient g; UnitPoint center; double a0, a1; };
    struct Img { ImageRef image; };
    struct Schemed { Color light, dark; };
    std::variant<Foreground, Color, Linear, Radial, Angular, Img, Schemed> kind_;
};

class Shape {
public:
    using PathFunction = std::function<Path(const Rect&)>;

    Shape(PathFunction path, std::string name = "Shape") : path_(std::move(path)), name_(std::move(name)) {}

    Path path(const Rect& r) const { return path_ ? path_(r) : Path(); }
    const std::string& name() const { return name_; }
    // The same shape inset on every side (the shape of a stroke's inside).
    Shape inset(double amount) const;
    // The part of the outline between two fractions of its length (0...1, in drawing order;
    // closed subpaths count their closing edge). Stroke it to draw an arc of progress.
    Shape trim(double from, double to) const;

    // Views that fill the space offered and paint the shape.
    View fill(ShapeStyle style = {}, FillRule rule = FillRule::nonZero) const;
    View stroke(ShapeStyle style, StrokeStyle stroke = {}) const;
    View stroke(ShapeStyle style, double lineWidth) const;
    // A stroke kept inside the shape's outline.
    View strokeBorder(ShapeStyle style, StrokeStyle stroke = {}) const;
    View strokeBorder(ShapeStyle style, double lineWidth) const;
    // Filled with the foreground colour.
    operator View() const;

private:
    PathFunction path_;
    std::string name_;
};

Shape Rectangle();
Shape RoundedRectangle(double cornerRadius, RoundedCornerStyle style = RoundedCornerStyle::continuous);
Shape RoundedRectangle(Size cornerSize, RoundedCornerStyle style = RoundedCornerStyle::continuous);
// Semicircular ends along the shorter side.
Shape Capsule(RoundedCornerStyle style = RoundedCornerStyle::circular);
// Largest circle centred in the bounds.
Shape Circle();
Shape Ellipse();
// A custom outline drawn for the bounds it is given.
Shape PathShape(Shape::PathFunction path);

}  // namespace platform::ui
