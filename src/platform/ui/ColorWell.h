#pragma once
// A colour well: a swatch that opens a popover for choosing an sRGB colour, with a hue and
// saturation field, a brightness slider and a hex field. Colours are opaque; what the well
// writes is always in 0...1 on every component.
//
//   ColorWell("First colour", Binding<Color>(get, set), {.identifier = "glow.first"})
#include <string>

#include "platform/graphics/Color.h"
#include "platform/ui/State.h"
#include "platform/ui/View.h"

namespace platform::ui {

struct ColorWellOptions {
    std::string identifier{};  // the swatch's accessibility identifier; the popover's parts add ".field", ".brightness", ".hex"
    bool labelHidden = true;   // false: the title is drawn before the swatch
};

// "#RRGGBB" of the clamped colour, rounded to the nearest 8-bit level.
std::string colorWellHex(const Color& c);

// The swatch (44 x 22). Assistive tools see a button labelled with the title whose value is the
// hex text; setting a value ("#RRGGBB" or "RRGGBB") writes that colour, anything else is refused.
View ColorWell(const std::string& title, Binding<Color> selection, ColorWellOptions options = {});

// What the popover shows: the field (hue across, saturation down), the slider and the hex field.
// `hue` keeps the hue while the colour is grey or black, where the colour itself has none.
View ColorWellPanel(const std::string& title, Binding<Color> selection, const std::string& identifier = {});

}  // namespace platform::ui
