/*
 * Converts calendar colours between text and components from 0 to 1. parse trims its input and
 * picks one of two readings: after "#" the digits are split into three equal groups for
 * hexComponent, otherwise the comma-separated parts of rgb() go through rgbComponent. One bad
 * component refuses the whole text, so a colour is never half read.
 */
#include "core/Calendar/CalendarColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tolvin {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<double> hexComponent(std::string_view digits) {
    double value = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + d;
    }
    // Divides by the largest number the digits can hold, so each width spans 0 to 1: "f" is 15/15
    // = 1 and "80" is 128/255, about 0.502.
    return value / (std::pow(16.0, static_cast<double>(digits.size())) - 1);
}

// "12", "50%", "12.5": a component of rgb().
std::optional<double> rgbComponent(std::string_view text) {
    text = trim(text);
    const bool percent = !text.empty() && text.back() == '%';
    if (percent) text.remove_suffix(1);
    if (text.empty() || text.size() > 12) return std::nullopt;
    double value = 0, scale = 0;
    bool digits = false;
    for (char c : text) {
        // scale is also the sign that a dot was seen: 0 before it, then 1, 0.1 and so on. A second
        // dot falls through to the digit test and is refused. "12.5" runs 1, 12, then 12 + 5 ×
        // 0.1.
        if (c == '.' && scale == 0) {
            scale = 1;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        digits = true;
        if (scale > 0) {
            scale /= 10;
            value += (c - '0') * scale;
        } else {
            value = value * 10 + (c - '0');
        }
    }
    if (!digits) return std::nullopt;
    value = percent ? value / 100 : value / 255;
    // Too large is refused, not clamped: "256" and "101%" both give none.
    if (value > 1) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> CalendarColor::hex(const RGB& color) {
    int parts[3];
    const double in[3] = {color.red, color.green, color.blue};
    for (int i = 0; i < 3; ++i) {
        // NaN has to leave here, because std::clamp would let it through and converting it to int
        // is undefined.
        if (std::isnan(in[i])) return std::nullopt;
        const double scaled = std::round(in[i] * 255);
        parts[i] = static_cast<int>(std::clamp(scaled, 0.0, 255.0));
    }
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", parts[0], parts[1], parts[2]);
    return std::string(text);
}

std::optional<RGB> CalendarColor::parse(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '#') {
        const std::string_view digits = text.substr(1);
        std::size_t width = 0;
        if (digits.size() == 3) width = 1;
        if (digits.size() == 6) width = 2;
        if (digits.size() == 12) width = 4;
        if (width == 0) return std::nullopt;
        auto r = hexComponent(digits.substr(0, width));
        auto g = hexComponent(digits.substr(width, width));
        auto b = hexComponent(digits.substr(2 * width, width));
        if (!r || !g || !b) return std::nullopt;
        return RGB{*r, *g, *b};
    }
    if (text.size() < 5 || (text.substr(0, 4) != "rgb(" && text.substr(0, 4) != "RGB(") || text.back() != ')')
        return std::nullopt;
    // Drops the four characters of "rgb(" and the closing bracket, five in all.
    std::string_view inner = text.substr(4, text.size() - 5);
    std::vector<double> parts;
    while (true) {
        const auto comma = inner.find(',');
        auto value = rgbComponent(inner.substr(0, comma));
        // The count is tested before the push, so a fourth component is refused; a trailing comma
        // fails as an empty component.
        if (!value || parts.size() == 3) return std::nullopt;
        parts.push_back(*value);
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    if (parts.size() != 3) return std::nullopt;
    return RGB{parts[0], parts[1], parts[2]};
}

}  // namespace tolvin
