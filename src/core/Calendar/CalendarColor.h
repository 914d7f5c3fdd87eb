#pragma once
// A calendar's colour as the calendar lists show it: "#" and two upper-case hexadecimal digits
// each for red, green and blue.
#include <optional>
#include <string>
#include <string_view>

namespace tolvin {

struct RGB {
    double red = 0, green = 0, blue = 0;  // sRGB, 0...1
    friend bool operator==(const RGB&, const RGB&) = default;
};

namespace CalendarColor {
// Each component × 255, rounded half away from zero, clamped to 0...255. None for NaN.
std::optional<std::string> hex(const RGB& color);
// The colour texts calendar stores keep: "#rgb", "#rrggbb", "#rrrrggggbbbb" and "rgb(r, g, b)"
// (0...255 or percentages), white space around allowed. Anything else gives none.
std::optional<RGB> parse(std::string_view text);
}  // namespace CalendarColor

}  // namespace tolvin
