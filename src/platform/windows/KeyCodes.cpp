/*
 * Translates between virtual key codes, X11 keysyms and keysym names through one constant table.
 * Each lookup scans it from the top and returns at the first match, so the order of rows decides
 * the answer where a code appears more than once. An absent value means that no row matches.
 */
#include "platform/windows/KeyCodes.h"

#include <array>

namespace platform::KeyCode {
namespace {
struct Entry {
    std::uint16_t code;
    unsigned long keysym;
    std::string_view name;
};
// Keysym values are those of the X protocol's keysym table (stable numbers).
constexpr std::array<Entry, 70> table{{
    {a, 0x61, "a"}, {b, 0x62, "b"}, {c, 0x63, "c"}, {d, 0x64, "d"}, {e, 0x65, "e"}, {f, 0x66, "f"},
    {g, 0x67, "g"}, {h, 0x68, "h"}, {i, 0x69, "i"}, {j, 0x6a, "j"}, {k, 0x6b, "k"}, {l, 0x6c, "l"},
    {m, 0x6d, "m"}, {n, 0x6e, "n"}, {o, 0x6f, "o"}, {p, 0x70, "p"}, {q, 0x71, "q"}, {r, 0x72, "r"},
    {s, 0x73, "s"}, {t, 0x74, "t"}, {u, 0x75, "u"}, {v, 0x76, "v"}, {w, 0x77, "w"}, {x, 0x78, "x"},
    {y, 0x79, "y"}, {z, 0x7a, "z"},
    {n0, 0x30, "0"}, {n1, 0x31, "1"}, {n2, 0x32, "2"}, {n3, 0x33, "3"}, {n4, 0x34, "4"},
    {n5, 0x35, "5"}, {n6, 0x36, "6"}, {n7, 0x37, "7"}, {n8, 0x38, "8"}, {n9, 0x39, "9"},
    {returnKey, 0xff0d, "Return"}, {tab, 0xff09, "Tab"}, {space, 0x20, "space"},
    {deleteKey, 0xff08, "BackSpace"}, {escape, 0xff1b, "Escape"}, {comma, 0x2c, "comma"},
    {period, 0x2e, "period"},
    {f1, 0xffbe, "F1"}, {f2, 0xffbf, "F2"}, {f3, 0xffc0, "F3"}, {f4, 0xffc1, "F4"}, {f5, 0xffc2, "F5"},
    {f6, 0xffc3, "F6"}, {f7, 0xffc4, "F7"}, {f8, 0xffc5, "F8"}, {f9, 0xffc6, "F9"}, {f10, 0xffc7, "F10"},
    {f11, 0xffc8, "F11"}, {f12, 0xffc9, "F12"},
    {leftArrow, 0xff51, "Left"}, {upArrow, 0xff52, "Up"}, {rightArrow, 0xff53, "Right"},
    {downArrow, 0xff54, "Down"},
    {home, 0xff50, "Home"}, {end, 0xff57, "End"}, {pageUp, 0xff55, "Prior"}, {pageDown, 0xff56, "Next"},
    {forwardDelete, 0xffff, "Delete"}, {keypadEnter, 0xff8d, "KP_Enter"}, {tab, 0xfe20, "ISO_Left_Tab"},
    {home, 0xff95, "KP_Home"},
    {24, 0x3d, "equal"}, {27, 0x2d, "minus"}, {44, 0x2f, "slash"},
}};
}  // namespace

// Tab gives 0xff09 and never 0xfe20, since its plain row stands first; the later rows for `tab`
// and `home` serve only the way back from a keysym.
std::optional<unsigned long> toX11Keysym(std::uint16_t code) {
    for (const auto& en : table)
        if (en.code == code) return en.keysym;
    return std::nullopt;
}

std::optional<std::uint16_t> fromX11Keysym(unsigned long keysym) {
    // Letters are stored under their lower-case keysyms only, so 0x41 becomes 0x61 and finds the
    // row of "a".
    if (keysym >= 0x41 && keysym <= 0x5a) keysym += 0x20;  // upper-case letters
    for (const auto& en : table)
        if (en.keysym == keysym) return en.code;
    return std::nullopt;
}

// The returned view points at a string literal in the table, so it stays valid for the whole run.
std::optional<std::string_view> keysymName(std::uint16_t code) {
    for (const auto& en : table)
        if (en.code == code) return en.name;
    return std::nullopt;
}

}  // namespace platform::KeyCode
