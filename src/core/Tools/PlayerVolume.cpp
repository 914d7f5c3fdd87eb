/*
 * Builds the AppleScript texts that read and set a player's volume, and keeps the levels to
 * restore after the alarm. The scripts are only described here; running them and feeding their
 * answers back is the caller's work. The saved map is the whole state of a lowering: begin fills
 * it, end empties it, and encoding and decoding carry it through JSON.
 */
#include "core/Tools/PlayerVolume.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace tolvin {

namespace PlayerVolumeScripts {

namespace {
// Telling an application something in AppleScript can launch it, so this line comes first and
// leaves with -1 when the player is not running.
std::string guardLine(const std::string& id) {
    return "if application id \"" + id + "\" is not running then return " + std::to_string(notRunning);
}
}  // namespace

PlayerScript read(PlayerApp app) {
    const std::string id(bundleIdentifier(app));
    std::string text = guardLine(id) + "\nwith timeout of 2 seconds\n    tell application id \"" + id +
                       "\" to return sound volume\nend timeout";
    return {std::move(text), id, ScriptOperation::soundVolume, {}};
}

PlayerScript write(PlayerApp app, std::int64_t level) {
    const std::string id(bundleIdentifier(app));
    // One clamped text serves the command, the script's final return and the argument list, so the
    // three agree: 130 gives "100" in each.
    const std::string l = std::to_string(std::clamp<std::int64_t>(level, 0, 100));
    std::string text = guardLine(id) + "\nwith timeout of 2 seconds\n    tell application id \"" + id +
                       "\" to set sound volume to " + l + "\nend timeout\nreturn " + l;
    return {std::move(text), id, ScriptOperation::setSoundVolume, {l}};
}

}  // namespace PlayerVolumeScripts

PlayerLevels AlarmDucking::begin(const PlayerLevels& levels) {
    if (isDucked()) return {};
    // Players at 0 or at the -1 of a player not running are left out. If no level is positive,
    // saved stays empty and a later begin can still take effect.
    for (const auto& [id, level] : levels)
        if (level > 0) saved[id] = level;
    PlayerLevels lowered;
    for (const auto& [id, level] : saved) lowered[id] = ducked(level);
    return lowered;
}

PlayerLevels AlarmDucking::end() {
    PlayerLevels out;
    // Swapping with a fresh map empties saved, so a second end returns nothing.
    out.swap(saved);
    return out;
}

std::int64_t AlarmDucking::ducked(std::int64_t level) {
    return static_cast<std::int64_t>(std::round(double(std::clamp<std::int64_t>(level, 0, 100)) * share));
}

std::optional<platform::Data> AlarmDucking::encoded() const {
    nlohmann::json levels = nlohmann::json::object();
    for (const auto& [id, level] : saved) levels[id] = level;
    try {
        return platform::dataFromString(nlohmann::json{{"saved", levels}}.dump());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // an identifier that is not UTF-8
    }
}

AlarmDucking AlarmDucking::decode(const std::optional<platform::Data>& bytes) {
    if (!bytes) return {};
    // The last argument makes malformed input a discarded value instead of an exception.
    auto j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return {};
    auto it = j.find("saved");
    if (it == j.end() || !it->is_object()) return {};
    PlayerLevels levels;
    for (const auto& [id, value] : it->items()) {
        // One bad value rejects the whole record, so a partial set of levels is not restored.
        if (!value.is_number_integer()) return {};
        // An unsigned value above the signed maximum would change its meaning in the conversion
        // below.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return {};
        levels[id] = value.get<std::int64_t>();
    }
    return AlarmDucking(std::move(levels));
}

}  // namespace tolvin
