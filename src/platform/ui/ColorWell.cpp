/*
 * Builds a colour picker: a swatch button that opens a popover with a hue and saturation field, a
 * brightness slider and a hex text field. The colour itself lives in the caller's binding; each
 * build of the panel reads it, makes it opaque and derives the knob positions and the hex text
 * from it. The panel's three inputs write back through one shared function. Beside the binding the
 * panel keeps a hue and a saturation, which greys and black cannot hold, and the hex text being
 * typed.
 */
#include "platform/ui/ColorWell.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <memory>

#include "platform/runtime/Clock.h"
#include "platform/ui/PopoverToggle.h"
#include "platform/ui/Shape.h"
#include "platform/ui/TextField.h"

namespace platform::ui {

namespace {

// The slider is as wide as the field, so both gestures divide x by kFieldWidth.
constexpr double kFieldWidth = 200, kFieldHeight = 120, kSliderHeight = 14;

// Holds a drag that leaves the control at its edge: x = 250 over a width of 200 is 1.25 and
// becomes 1. NaN and infinities become 0.
double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

Color opaque(Color c) {
    c = c.clamped();
    c.a = 1;
    return c;
}

Color hueColour(double h) { return Color::hsb(h, 1, 1); }

// The field's picture: the hues left to right at full saturation on top, fading to white below.
void drawHueSaturation(platform::Canvas& canvas, Size size) {
    Rect r{0, 0, size.width, size.height};
    std::vector<Color> hues;
    // Between pure hues a sixth apart just one RGB channel changes, so seven stops are enough for
    // the whole range.
    for (int i = 0; i <= 6; ++i) hues.push_back(hueColour(i / 6.0));
    canvas.fill(Path::roundedRect(r, 6), LinearGradient{Gradient::evenly(hues), Point{0, 0}, Point{size.width, 0}});
    // The white layer goes from clear to solid down the field, matching pickField, where
    // saturation is 1 at the top and 0 at the bottom. The picture stays at full brightness
    // whatever the current colour is.
    canvas.fill(Path::roundedRect(r, 6), LinearGradient{Gradient({GradientStop{Color(1, 1, 1, 0), 0}, GradientStop{Color(1, 1, 1, 1), 1}}),
                                                        Point{0, 0}, Point{0, size.height}});
}

// The hue a panel keeps for greys: the colour's own where it has one, else what was last chosen.
struct EditedHSB {
    double hue, saturation, brightness;
};
// Black has neither hue nor saturation of its own, so both come from the kept values; a grey lacks
// just the hue. Blue dimmed to black, with 2/3 and 1 kept, gives 2/3, 1 and 0, and the field's
// knob stays where it was.
EditedHSB edited(const Color& c, double keptHue, double keptSaturation) {
    auto hsb = opaque(c).hsbComponents();
    EditedHSB out{hsb.hue, hsb.saturation, hsb.brightness};
    if (!(hsb.brightness > 0)) {
        out.hue = keptHue;
        out.saturation = keptSaturation;
    } else if (!(hsb.saturation > 0)) {
        out.hue = keptHue;
    }
    return out;
}


// An empty identifier stays empty, so the parts of an unnamed well do not get a bare ".field" or
// ".hex" as theirs.
std::string suffixed(const std::string& identifier, const char* part) {
    return identifier.empty() ? std::string() : identifier + part;
}

}  // namespace

std::string colorWellHex(const Color& c) {
    Color k = opaque(c);
    // Room for '#', six digits and the terminator. The clamping in opaque() keeps each channel
    // within 0..255 and so at two digits; 0.5 becomes 127.5, rounds to 128 and prints as 80.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", int(std::lround(k.r * 255)), int(std::lround(k.g * 255)),
                  int(std::lround(k.b * 255)));
    return buf;
}

View ColorWellPanel(const std::string& title, Binding<Color> selection, const std::string& identifier) {
    return Component([title, selection, identifier] {
        // Both start at 0, so a panel opened on a grey shows hue 0 until something is picked.
        auto keptHue = state<double>(0);
        auto keptSaturation = state<double>(0);
        // Absent means that no typing is in progress and the field shows the current colour's hex.
        auto hexDraft = state<std::optional<std::string>>(std::nullopt);
        const Color current = opaque(selection.get());
        const EditedHSB hsb = edited(current, keptHue.get(), keptSaturation.get());
        // Every write goes through here: opaque, clamped, and equal values not written again.
        auto write = [selection](Color c) {
            c = opaque(c);
            // Both sides are compared as opaque colours, so picking the same RGB again leaves a
            // translucent selection as it is, alpha included.
            if (!(opaque(selection.get()) == c)) selection.set(c);
        };
        // The point (50, 30) gives hue 0.25 and saturation 0.75. At brightness 0 the colour
        // written is black wherever the point is, so the kept values alone carry the choice and
        // move the knob.
        auto pickField = [write, keptHue, keptSaturation, brightness = hsb.brightness](Point p) {
            const double h = unit(p.x / kFieldWidth), s = unit(1 - p.y / kFieldHeight);
            keptHue.set(h);
            keptSaturation.set(s);
            write(Color::hsb(h, s, brightness));
        };
        // Takes an x in points along the slider, so 150 means brightness 0.75. The captured hue
        // and saturation have been through edited(), so for a colour that is already black they
        // are the kept ones.
        auto pickBrightness = [write, keptHue, keptSaturation, hue = hsb.hue, saturation = hsb.saturation](double x) {
            // Dimmed to black the colour loses its hue; the panel keeps it to brighten it again.
            keptHue.set(hue);
            keptSaturation.set(saturation);
            write(Color::hsb(hue, saturation, unit(x / kFieldWidth)));
        };

        // The knob's offset counts from the middle of the field, hence the half width and height
        // taken off: hue 0.25 and saturation 0.75 give (-50, -30), which is the point (50, 30). A
        // minimum distance of 0 lets a plain press pick a colour without moving.
        View field = ZStack({Canvas(drawHueSaturation),
                             Circle()
                                 .stroke(Color::white(1), 2)
                                 .frame(12, 12)
                                 .shadow(Color(0, 0, 0, 0.4), 1)
                                 .offset(hsb.hue * kFieldWidth - kFieldWidth / 2, (1 - hsb.saturation) * kFieldHeight - kFieldHeight / 2)})
                         .frame(kFieldWidth, kFieldHeight)
                         .contentShape(Rectangle())
                         .gesture(DragGesture{.minimumDistance = 0,
                                              .onChanged = [pickField](const DragValue& v) { pickField(v.location); }})
                         .accessibility({.label = "Hue and saturation", .identifier = suffixed(identifier, ".field")});

        // The bright end of the slider's gradient: the current hue and saturation at full
        // brightness.
        const Color full = Color::hsb(hsb.hue, hsb.saturation, 1);
        auto sliderActions = std::make_shared<AccessibilityActions>();
        // Steps by a tenth. pickBrightness expects a position, so the fraction is scaled back to
        // points; it also clamps, so a step up from 0.95 stops at 1.
        sliderActions->increment = [pickBrightness, b = hsb.brightness] { pickBrightness((b + 0.1) * kFieldWidth); };
        sliderActions->decrement = [pickBrightness, b = hsb.brightness] { pickBrightness((b - 0.1) * kFieldWidth); };
        // The knob's centre travels 200 - 14 = 186 points, which keeps it half the track's height
        // away from either end; brightness 0.5 puts it in the middle with offset 0.
        View slider = ZStack({Capsule().fill(ShapeStyle::linearGradient(Gradient({GradientStop{Color::black(), 0}, GradientStop{full, 1}}),
                                                                        UnitPoint::leading(), UnitPoint::trailing())),
                              Circle()
                                  .fill(current)
                                  .overlay(Circle().stroke(Color::white(1), 2))
                                  .frame(kSliderHeight + 2, kSliderHeight + 2)
                                  .shadow(Color(0, 0, 0, 0.4), 1)
                                  .offset(hsb.brightness * (kFieldWidth - kSliderHeight) - (kFieldWidth - kSliderHeight) / 2, 0)})
                          .frame(kFieldWidth, kSliderHeight)
                          .contentShape(Rectangle())
                          .gesture(DragGesture{.minimumDistance = 0,
                                               .onChanged = [pickBrightness](const DragValue& v) { pickBrightness(v.location.x); }})
                          .accessibility({.label = "Brightness",
                                          .value = std::to_string(int(std::lround(hsb.brightness * 100))) + "%",
                                          .identifier = suffixed(identifier, ".brightness"),
                                          .role = AccessibilityRole::slider,
                                          .minValue = 0.0,
                                          .maxValue = 1.0,
                                          .actions = sliderActions});

        // The field shows what is typed until it parses (or the colour changes from elsewhere).
        const std::string shownHex = hexDraft.get().value_or(colorWellHex(current));
        // Submitting drops the draft, so unfinished text gives way to the current colour's hex.
        // The length of 7 leaves room for the optional '#'. In the character filter the mask keeps
        // the argument of isxdigit in its valid range, and the test against 0x80 then rejects
        // characters such as U+0141, whose low seven bits look like 'A'.
        View hex = TextField(shownHex,
                             [write, hexDraft](const std::string& text) {
                                 // Stored before the checks, so that incomplete text stays in the
                                 // field as typed.
                                 hexDraft.set(text);
                                 std::string digits = text.starts_with('#') ? text.substr(1) : text;
                                 // Shorter text is not tried, so "#FFF" on the way to "#FFF000"
                                 // does not change the colour.
                                 if (digits.size() != 6) return;
                                 if (auto c = Color::parseHex(digits)) {
                                     write(*c);
                                     // With the draft gone the field shows the normalised form:
                                     // "ff8800" turns into "#FF8800".
                                     hexDraft.set(std::nullopt);
                                 }
                             },
                             TextFieldOptions{.placeholder = "#RRGGBB",
                                              .onSubmit = [hexDraft] { hexDraft.set(std::nullopt); },
                                              .maxLength = 7,
                                              .allows = [](char32_t ch) { return ch == '#' || (std::isxdigit(int(ch & 0x7f)) && ch < 0x80); },
                                              .identifier = suffixed(identifier, ".hex")})
                       .frame(Frame{.width = 96});

        // The small swatch at the end shows the stored colour, so it does not change while the
        // typed hex is incomplete.
        return VStack(HorizontalAlignment::leading, 10,
                      {Text(title).font(Font::system(12, FontWeight::semibold)).lineLimit(1), field, slider,
                       HStack(8, {Text("Hex").font(Font::system(11)).foregroundColor(Color::white(0.5)), hex,
                                  RoundedRectangle(4).fill(current).frame(22, 22)})})
            .padding(12);
    });
}

// The popover's panel gets the same binding as the well, so a colour picked there is the one the
// swatch reads on its next build.
View ColorWell(const std::string& title, Binding<Color> selection, ColorWellOptions options) {
    return Component([title, selection, options] {
        auto popover = popoverToggle();
        const Color current = opaque(selection.get());
        View swatch = RoundedRectangle(5)
                          .fill(current)
                          .overlay(RoundedRectangle(5).strokeBorder(ShapeStyle::scheme(Color(0, 0, 0, 0.25), Color(1, 1, 1, 0.3)), 1))
                          .padding(3)
                          .background(RoundedRectangle(7).fill(ShapeStyle::scheme(Color(0, 0, 0, 0.06), Color(1, 1, 1, 0.1))))
                          .frame(44, 22)
                          .contentShape(Rectangle());
        auto actions = std::make_shared<AccessibilityActions>();
        // The same toggle as the button's own action, so assistive tools open and close the
        // popover as a click does.
        actions->press = popover.toggle;
        // Takes the form that the accessibility value reports, "#RRGGBB", with or without the '#'.
        // Other text is ignored and the selection stays.
        actions->setValue = [selection](const std::string& text) {
            std::string digits = text.starts_with('#') ? text.substr(1) : text;
            if (digits.size() != 6) return;
            if (auto c = Color::parseHex(digits)) selection.set(opaque(*c));
        };
        const std::string identifier = options.identifier;
        View well = Button([swatch](bool) { return swatch; }, popover.toggle)
                        .help(title)
                        .accessibility({.label = title,
                                        .value = colorWellHex(current),
                                        .identifier = identifier,
                                        .role = AccessibilityRole::button,
                                        .actions = actions})
                        .popover(popover.shown, popover.dismissed,
                                 [title, selection, identifier] { return ColorWellPanel(title, selection, identifier); });
        // Hiding the label removes just the visible text; the title remains as help text,
        // accessibility label and panel heading.
        if (options.labelHidden) return well;
        return HStack(8, {Text(title).lineLimit(1), well});
    });
}

}  // namespace platform::ui
