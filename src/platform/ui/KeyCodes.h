#pragma once
// Virtual key codes: the layout-independent codes hot keys and key events use (the numbers the
// rest of the application is written against, e.g. 123 = Left arrow, 37 = "L").
#include <cstdint>

namespace platform::KeyCode {
constexpr std::uint16_t a = 0, s = 1, d = 2, f = 3, h = 4, g = 5, z = 6, x = 7, c = 8, v = 9, b = 11, q = 12,
                        w = 13, e = 14, r = 15, y = 16, t = 17, o = 31, u = 32, i = 34, p = 35, l = 37, j = 38,
                        k = 40, n = 45, m = 46;
constexpr std::uint16_t n1 = 18, n2 = 19, n3 = 20, n4 = 21, n6 = 22, n5 = 23, n9 = 25, n7 = 26, n8 = 28, n0 = 29;
constexpr std::uint16_t returnKey = 36, tab = 48, space = 49, deleteKey = 51, escape = 53, comma = 43, period = 47;
constexpr std::uint16_t f1 = 122, f2 = 120, f3 = 99, f4 = 118, f5 = 96, f6 = 97, f7 = 98, f8 = 100, f9 = 101,
                        f10 = 109, f11 = 103, f12 = 111;
constexpr std::uint16_t leftArrow = 123, rightArrow = 124, downArrow = 125, upArrow = 126;
constexpr std::uint16_t home = 115, end = 119, pageUp = 116, pageDown = 121, forwardDelete = 117, keypadEnter = 76;
}  // namespace platform::KeyCode
