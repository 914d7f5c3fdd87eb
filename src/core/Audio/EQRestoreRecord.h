#pragma once
// What the equalizer's route changed on the sound server, written down before each change so
// that a later start can put things back after a crash: the default output we replaced, and the
// module and sink of our own that carry the route.
//
// The record is outside input when it is read back: a malformed one, or one naming a sink that
// is not ours, is never acted on. Its file is app/Audio/EQRestoreStore.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin {

struct EQRestoreRecord {
    static constexpr int version = 1;
    // Every sink of ours is named this, then a UUID.
    static constexpr std::string_view sinkPrefix = "dev.tolvin.eq.";

    std::optional<std::string> savedDefault;  // the default output before ours, if there was one
    std::uint32_t module = 0;                 // our null sink's module index
    std::string sinkName;

    friend bool operator==(const EQRestoreRecord&, const EQRestoreRecord&) = default;

    // A sink name of ours: the prefix, then letters, digits, '-' and '.' only (at most 128 bytes).
    static bool isOwnSinkName(std::string_view name);
    // A sink name the server could have given (1 … 512 bytes, printable ASCII without spaces).
    static bool isPlausibleSinkName(std::string_view name);

    std::string encoded() const;
    // Absent for anything but a record this program could have written.
    static std::optional<EQRestoreRecord> decode(std::string_view text);
};

}  // namespace tolvin
