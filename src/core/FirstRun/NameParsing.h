#pragma once
// What the first-run enumerations share: how free text is cleaned and read as a number, and how a
// case finds its place and its neighbours in its ordered list.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin::first_run {

// ASCII lower case, then spaces and tabs (not line breaks) trimmed from both ends.
std::string cleanedName(std::string_view text);
// An optional "+" or "-" then only decimal digits, within the 64-bit range; else absent.
std::optional<std::int64_t> decimalInteger(std::string_view text);

template <class E, std::size_t N>
int indexIn(const std::array<E, N>& all, E value) {
    for (std::size_t i = 0; i < N; ++i)
        if (all[i] == value) return static_cast<int>(i);
    return 0;
}

// The case `by` places from `value`, or none past either end.
template <class E, std::size_t N>
std::optional<E> stepped(const std::array<E, N>& all, E value, int by) {
    const int i = indexIn(all, value) + by;
    if (i < 0 || i >= static_cast<int>(N)) return std::nullopt;
    return all[static_cast<std::size_t>(i)];
}

}  // namespace tolvin::first_run
