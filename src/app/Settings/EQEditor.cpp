/*
 * Draws an equalizer as a response curve above a row of band faders. The path builders turn gains
 * into geometry for a given rectangle, and the shape functions wrap them so the curve and dots can
 * animate between gain vectors. The editor reads the gains through selections, one for the whole
 * vector and one per band, and gives each fader its own value. A drag, double-click or
 * accessibility step calls back to the caller with a band index; the views do not store gains, so
 * a change shows once the caller's getter returns it.
 */
#include "app/Settings/EQEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "app/SettingsKit/SettingsKit.h"
#include "core/Audio/EQSettings.h"
#include "platform/ui/Kit.h"
#include "platform/runtime/Selection.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace {

using platform::Path;
using platform::Point;
using platform::Rect;

// Lighter than the kit's faint ink: the panel, the grid and the fader's track.
constexpr InkStyle eqQuaternary{0.1, 0.12};
const platform::Color eqAccent = SettingsInk::blue;
const ui::Animation eqDragSpring = ui::Animation::spring(0.2, 0.7);

// Digits of equal width keep the gain text from shifting sideways as its number changes during a
// drag.
platform::Font eqSmallFont(double size) {
    return platform::Font::system(size, platform::FontWeight::medium).withMonospacedDigits();
}

}  // namespace

// Smooths the samples by using them as control points and the halfway points between them as ends.
// For samples (0,0), (10,4) and (20,0) the path runs straight to (5,2), bends past (10,4) to
// (15,2), and ends straight at (20,0). The curve thus passes near the inner samples, not through
// them.
Path eqCurvePath(const EQGainVector& gains, bool closed, const Rect& rect) {
    Path path;
    const auto pts = EQAxis::points(gains.values, rect, 120);
    // Without samples there is no first or last point to read, so the path stays empty.
    if (pts.empty()) return path;
    path.moveTo(pts.front());
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const Point mid{(pts[i - 1].x + pts[i].x) / 2, (pts[i - 1].y + pts[i].y) / 2};
        path.quadTo(pts[i - 1], mid);
    }
    path.lineTo(pts.back());
    // The closed form drops to the middle line at the right end and returns along it, enclosing
    // the area between curve and zero line.
    if (closed) {
        path.lineTo({pts.back().x, rect.midY()});
        path.lineTo({pts.front().x, rect.midY()});
        path.closeSubpath();
    }
    return path;
}

Path eqBandDotsPath(const EQGainVector& gains, const Rect& rect) {
    Path path;
    for (const auto& band : EQLayout::bands) {
        // The dot's height comes from the drawn response at the band's frequency, not directly
        // from the band's own gain.
        const double db = EQAxis::drawnDB(gains.values, band.frequency);
        const double x = rect.minX() + rect.width() * EQAxis::position(band.frequency);
        path.addCircle({x, EQAxis::y(db, rect)}, 2.5);
    }
    return path;
}

Path eqGridPath(const Rect& rect) {
    Path path;
    // Places each horizontal line halfway between the middle and a point 8 inside the edge. At the
    // editor's curve height of 112 the step is (56 - 8) / 2 = 24, giving lines at 32 and 80 from
    // the top.
    const double step = (rect.height() / 2 - 8) / 2;
    for (double y : {rect.midY() - step, rect.midY() + step}) {
        path.moveTo({rect.minX(), y});
        path.lineTo({rect.maxX(), y});
    }
    // Starts at 1 and stops before the count, so lines fall between the columns and none on the
    // outer edges.
    for (int i = 1; i < EQLayout::bandCount; ++i) {
        const double x = rect.minX() + rect.width() * i / EQLayout::bandCount;
        path.moveTo({x, rect.minY()});
        path.lineTo({x, rect.maxY()});
    }
    return path;
}

Path eqZeroLinePath(const Rect& rect) {
    Path path;
    path.moveTo({rect.minX(), rect.midY()});
    path.lineTo({rect.maxX(), rect.midY()});
    return path;
}

ui::Shape EQCurveShape(const EQGainVector& gains, bool closed) {
    // The path is built from the vector passed in, not from the captured start value, so the shape
    // can be redrawn for the values between two gain settings.
    return ui::AnimatableShape<EQGainVector>(
        gains, [closed](const EQGainVector& g, const Rect& r) { return eqCurvePath(g, closed, r); });
}

ui::Shape EQBandDots(const EQGainVector& gains) {
    return ui::AnimatableShape<EQGainVector>(gains, [](const EQGainVector& g, const Rect& r) { return eqBandDotsPath(g, r); });
}

ui::Shape EQGrid() { return ui::Shape(eqGridPath, "EQGrid"); }
ui::Shape EQZeroLine() { return ui::Shape(eqZeroLinePath, "EQZeroLine"); }

namespace {

View eqScaleLabel(const std::string& text) {
    return ui::Text(text)
        .font(eqSmallFont(9))
        .foregroundStyle(SettingsInk::tertiary)
        .padding(ui::Padding{.top = 3, .leading = 6, .bottom = 3, .trailing = 6});
}

}  // namespace

View EQCurveView(std::vector<double> gains) {
    return ui::Component([gains] {
        const EQGainVector vector{gains};
        const auto panel = ui::RoundedRectangle(10, platform::RoundedCornerStyle::continuous);
        const platform::Gradient fill({{eqAccent.opacity(0.42), 0}, {eqAccent.opacity(0.06), 0.5}, {eqAccent.opacity(0.42), 1}});
        // Layers go from back to front: panel, grid, zero line, fill, curve, dots. The fill uses
        // the closed path and the stroke the open one, as a stroked closed path would also trace
        // the zero line. The scale labels are laid over after clipping.
        return ui::ZStack({
                              panel.fill(eqQuaternary).opacity(0.5),
                              EQGrid().stroke(eqQuaternary, 1),
                              EQZeroLine().stroke(SettingsInk::tertiary, platform::StrokeStyle{.lineWidth = 1, .dash = {3, 3}}),
                              EQCurveShape(vector, true)
                                  .fill(ui::ShapeStyle::linearGradient(fill, ui::UnitPoint::top(), ui::UnitPoint::bottom())),
                              EQCurveShape(vector, false)
                                  .stroke(eqAccent, platform::StrokeStyle{.lineWidth = 2,
                                                                        .cap = platform::LineCap::round,
                                                                        .join = platform::LineJoin::round}),
                              EQBandDots(vector).fill(eqAccent),
                          })
            .clipShape(panel)
            .overlay(eqScaleLabel("+12"), ui::Alignment::topLeading())
            .overlay(eqScaleLabel("\u221212"), ui::Alignment::bottomLeading())
            .accessibility({.label = "Equalizer response",
                            .value = eqResponseName(gains),
                            .identifier = "eq.response",
                            .children = ui::AccessibilityChildren::ignore});
    });
}

View EQBandSlider(std::string label, double gain, std::function<void(double)> set, std::function<void()> reset) {
    return ui::Component([label, gain, set, reset] {
        // Holds the gain at which the drag began; empty means no drag is under way, so it also
        // serves as the dragging flag.
        auto dragStart = ui::state<std::optional<double>>(std::nullopt);
        auto hovering = ui::state<bool>(false);
        const bool dragging = dragStart.get().has_value();
        // Dragging takes precedence over hovering, so the knob keeps its larger size even if the
        // pointer leaves the fader.
        const double knobScale = ui::animated(dragging ? 1.12 : hovering.get() ? 1.05 : 1.0);

        auto area = ui::GeometryReader([=](const ui::GeometryProxy& proxy) {
            const double h = proxy.size.height;
            const double mid = h / 2;
            const double knobY = EQFader::knobY(gain, h);
            // The coloured bar spans from the middle to the knob, whichever is higher. With a
            // height of 122 the middle is 61: a knob at 40 gives a bar 21 tall starting at 40, a
            // knob at 80 gives one 19 tall starting at 61. The small minimum keeps the height
            // above zero when the knob is in the middle.
            const double fillHeight = std::max(std::fabs(knobY - mid), 0.01);
            const auto capsule = ui::Capsule(platform::RoundedCornerStyle::continuous);
            const auto top = ui::Alignment{ui::HorizontalAlignment::center, ui::VerticalAlignment::top};
            // The stack is aligned to the top, so each vertical offset counts from the top edge;
            // the knob's is reduced by half its size to centre it on its position.
            return ui::ZStack(
                       {
                           capsule.fill(eqQuaternary).frame(ui::Frame{.width = 4, .height = h}),
                           capsule.fill(eqAccent)
                               .frame(ui::Frame{.width = 4, .height = fillHeight})
                               .offset(0, std::min(knobY, mid))
                               .accessibilityIdentifier("eq.band." + label + ".fill"),
                           ui::Circle()
                               .fill(platform::Color::white())
                               .overlay(ui::Circle().strokeBorder(platform::Color(0, 0, 0, 0.08), 0.5))
                               .shadow(platform::Color(0, 0, 0, 0.28), 1.5, 0, 0.5)
                               .frame(EQFader::knobSize, EQFader::knobSize)
                               .scaleEffect(knobScale)
                               .offset(0, knobY - EQFader::knobSize / 2)
                               .accessibilityIdentifier("eq.band." + label + ".knob"),
                       },
                       top)
                .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity, .alignment = top})
                .contentShape(ui::Rectangle())
                .onHover(hovering.setter())
                .gesture(ui::DragGesture{
                    .minimumDistance = 1,
                    .onChanged =
                        [=](const ui::DragValue& v) {
                            // The translation is counted from where the drag began, so it must be
                            // added to the gain of that moment. If a drag starts at 2 and its
                            // first step sets 3, the rebuilt fader has a gain of 3, but the next
                            // step is still worked out from 2. Using the current gain would add
                            // the earlier movement again.
                            double start = gain;
                            if (auto s = dragStart.get()) {
                                start = *s;
                            } else {
                                // Just the drag marker changes inside the spring, which animates
                                // the knob's size; the gain is set outside it.
                                ui::withAnimation(eqDragSpring, [&] { dragStart.set(gain); });
                            }
                            const double next = EQFader::dragged(start, v.translation.y, h);
                            // Movement too small to change the resulting gain does not call the
                            // setter.
                            if (next != gain && set) set(next);
                        },
                    .onEnded = [=](const ui::DragValue&) { ui::withAnimation(eqDragSpring, [&] { dragStart.set(std::nullopt); }); }})
                .onTapGesture(2, [reset] {
                    if (reset) reset();
                });
        });

        // The parts of the fader are hidden from assistive technology and it appears as one
        // slider, so these actions provide the change that a drag makes for the pointer.
        auto actions = std::make_shared<ui::AccessibilityActions>();
        actions->increment = [set, gain] {
            if (set) set(EQFader::incremented(gain));
        };
        actions->decrement = [set, gain] {
            if (set) set(EQFader::decremented(gain));
        };
        const bool zero = EQFader::readsZero(gain);
        // The two 12-high texts and two gaps of 6 are taken from the fader's height: at the
        // editor's 158, the track gets 122.
        return ui::VStack(6,
                          {
                              ui::Text(EQFader::gainText(gain))
                                  .font(eqSmallFont(10))
                                  .foregroundStyle(zero ? SettingsInk::tertiary : SettingsInk::secondary)
                                  .lineLimit(1)
                                  .frame(ui::Frame{.height = 12}),
                              area.frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity}),
                              ui::Text(label)
                                  .font(platform::Font::system(10, platform::FontWeight::medium))
                                  .foregroundStyle(SettingsInk::secondary)
                                  .lineLimit(1)
                                  .frame(ui::Frame{.height = 12}),
                          })
            .accessibility({.label = label + " hertz",
                            .value = EQFader::accessibilityValue(gain),
                            .identifier = "eq.band." + label,
                            .hint = "Double-click puts it back to 0",
                            .traits = ui::AccessibilityTrait::adjustable,
                            .children = ui::AccessibilityChildren::ignore,
                            .role = ui::AccessibilityRole::slider,
                            .minValue = -12,
                            .maxValue = 12,
                            .actions = actions});
    });
}

View EQEditor(std::function<std::vector<double>()> gains, std::function<void(double, int)> set,
              std::function<void(int)> reset) {
    // A drag changes one band: the curve and that band's fader are components reading their own
    // part of the gains, so only they are built and drawn again, not the editor around them.
    auto all = std::make_shared<platform::Selection<std::vector<double>>>([gains] {
        // A missing getter gives an empty vector, which the band selections below read as 0 for
        // every fader.
        return gains ? gains() : std::vector<double>();
    });
    std::vector<View> faders;
    // The fixed band list sets the number of faders, whatever the length of the gains.
    for (int i = 0; i < int(EQLayout::bands.size()); ++i) {
        auto gain = std::make_shared<platform::Selection<double>>([all, i] {
            const auto& g = all->get();
            // A band beyond the end of the vector, or one whose gain is not finite, reads as 0.
            // With gains of 3 and NaN, the first fader shows 3 and the others show 0.
            return i < int(g.size()) && std::isfinite(g[std::size_t(i)]) ? g[std::size_t(i)] : 0.0;
        });
        // The closure shares ownership of its selection, which therefore lives on after this
        // function returns.
        faders.push_back(ui::Component([gain, set, reset, i] {
                             return EQBandSlider(
                                 EQLayout::bands[std::size_t(i)].label(), gain->get(),
                                 [set, i](double value) {
                                     // The fader knows nothing of its index, so it is added here;
                                     // the callback takes the value first and the band second.
                                     if (set) set(value, i);
                                 },
                                 [reset, i] {
                                     if (reset) reset(i);
                                 });
                         })
                             .frame(ui::Frame{.maxWidth = platform::kInfinity})
                             .id("eq.fader." + std::to_string(i)));
    }
    View curve = ui::Component([all] { return EQCurveView(all->get()); });
    return ui::VStack(8,
                      {
                          std::move(curve).frame(ui::Frame{.height = 112, .maxWidth = platform::kInfinity}),
                          ui::HStack(0, std::move(faders)).frame(ui::Frame{.height = 158, .maxWidth = platform::kInfinity}),
                      })
        .padding(ui::Padding{.top = 6, .bottom = 6});
}

View EQEditor(std::vector<double> gains, std::function<void(double, int)> set, std::function<void(int)> reset) {
    // Wraps a fixed vector as a getter. The view goes on showing these values after `set` is
    // called, until the caller builds it anew with other gains.
    return EQEditor([gains = std::move(gains)] { return gains; }, std::move(set), std::move(reset));
}

}  // namespace tolvin
