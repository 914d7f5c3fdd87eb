#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Date.h"

namespace tolvin {

struct UpdateRelease;

// Which of two dotted version texts is newer. Components are split at '.', empty ones dropped;
// each reads as its leading run of numeric characters, taken as a decimal number when it is
// ASCII digits within 64 bits and as 0 otherwise ("3b2" is 3, "rc1" and "V2" are 0). Missing
// components count 0, so 1.2 and 1.2.0 are equal.
namespace VersionOrder {

bool isNewer(std::string_view candidate, std::string_view current);
// The numbers the order compares (exposed for tests and the fuzzer).
std::vector<std::int64_t> parts(std::string_view version);

}  // namespace VersionOrder

// The updater's memory between launches: the last check, the last successful one, and the
// version the user put off until when. Stored as JSON, dates as seconds since 2001.
struct UpdateSchedule {
    std::optional<platform::Date> lastCheck;
    std::optional<platform::Date> lastSuccess;
    std::optional<std::string> snoozedVersion;
    std::optional<platform::Date> snoozedUntil;

    // No check yet, `interval` seconds since the last, or the last in the future (clock set back).
    bool checkDue(platform::Date now, double interval) const;
    // False only while this very version is snoozed.
    bool shouldOffer(const UpdateRelease& release, platform::Date now) const;
    // The user's "Later".
    void later(const UpdateRelease& release, platform::Date now, double snooze);

    // Keys only for fields that are set. Reading takes every key as optional (null too) and
    // ignores others; it throws std::exception on anything that is not such an object.
    nlohmann::json toJSON() const;
    static UpdateSchedule fromJSON(const nlohmann::json& json);
    // The stored text, or an empty schedule when it does not decode.
    static UpdateSchedule decode(std::string_view text);
    std::string encode() const;

    friend bool operator==(const UpdateSchedule&, const UpdateSchedule&) = default;
};

}  // namespace tolvin
