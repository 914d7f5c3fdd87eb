#pragma once
// The case of an enumeration whose raw value is given, among its listed cases.
#include <iterator>
#include <optional>
#include <type_traits>

namespace tolvin::faceunlock {

template <class Cases, class Raw>
auto caseWithRawValue(const Cases& cases, const Raw& raw) -> std::optional<std::decay_t<decltype(*std::begin(cases))>> {
    for (const auto& c : cases)
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

}  // namespace tolvin::faceunlock
