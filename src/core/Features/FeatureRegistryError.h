#pragma once
#include <stdexcept>
#include <string>

#include "core/Features/FeatureID.h"

namespace tolvin {

// Raised when a catalogue is built with a clash, or a switch is asked of an
// identifier the catalogue does not know.
class FeatureRegistryError : public std::runtime_error {
public:
    enum class Kind { duplicateID, duplicateDefaultsKey, duplicateDebugCommand, unknownFeature };

    static FeatureRegistryError duplicateID(const FeatureID& id) { return {Kind::duplicateID, id.rawValue}; }
    static FeatureRegistryError duplicateDefaultsKey(const std::string& key) { return {Kind::duplicateDefaultsKey, key}; }
    static FeatureRegistryError duplicateDebugCommand(const std::string& command) {
        return {Kind::duplicateDebugCommand, command};
    }
    static FeatureRegistryError unknownFeature(const FeatureID& id) { return {Kind::unknownFeature, id.rawValue}; }

    Kind kind() const { return kind_; }
    // The identifier, key or command the error is about.
    const std::string& value() const { return value_; }
    // Case and value, e.g. duplicateID(lyrics) or duplicateDefaultsKey("peeks").
    std::string description() const { return what(); }

    friend bool operator==(const FeatureRegistryError& a, const FeatureRegistryError& b) {
        return a.kind_ == b.kind_ && a.value_ == b.value_;
    }

private:
    FeatureRegistryError(Kind kind, std::string value)
        : std::runtime_error(describe(kind, value)), kind_(kind), value_(std::move(value)) {}
    static std::string describe(Kind kind, const std::string& value);

    Kind kind_;
    std::string value_;
};

}  // namespace tolvin
