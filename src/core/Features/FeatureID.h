#pragma once
#include <compare>
#include <cstddef>
#include <functional>
#include <string>

namespace tolvin {

// The identifier of a feature switch ("lyrics", "lockScreen", ...).
struct FeatureID {
    std::string rawValue;

    FeatureID() = default;
    explicit FeatureID(std::string raw) : rawValue(std::move(raw)) {}
    // Made from a literal so call sites can write isActive("lyrics").
    FeatureID(const char* raw) : rawValue(raw) {}

    const std::string& description() const { return rawValue; }

    friend bool operator==(const FeatureID&, const FeatureID&) = default;
    friend std::strong_ordering operator<=>(const FeatureID& a, const FeatureID& b) {
        return a.rawValue <=> b.rawValue;
    }
};

}  // namespace tolvin

template <>
struct std::hash<tolvin::FeatureID> {
    std::size_t operator()(const tolvin::FeatureID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};
