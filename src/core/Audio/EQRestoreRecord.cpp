/*
 * Stores a module index, the name of the program's own sink and an optional saved default sink as
 * JSON, and reads them back. decode() accepts a record only if every field passes its check, using
 * the two name tests, and otherwise returns nothing instead of a partial record.
 */
#include "core/Audio/EQRestoreRecord.h"

#include <limits>

#include "platform/foundation/JSON.h"

namespace tolvin {

bool EQRestoreRecord::isOwnSinkName(std::string_view name) {
    // The bare prefix is refused: at least one character must follow it.
    if (name.size() <= sinkPrefix.size() || name.size() > 128 || name.substr(0, sinkPrefix.size()) != sinkPrefix)
        return false;
    for (char c : name.substr(sinkPrefix.size())) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool EQRestoreRecord::isPlausibleSinkName(std::string_view name) {
    if (name.empty() || name.size() > 512) return false;
    // Only printable ASCII without spaces passes. Bytes above 127 fail whether char is signed
    // (below the space) or unsigned (above '~').
    for (char c : name)
        if (c <= ' ' || c > '~') return false;
    return true;
}

std::string EQRestoreRecord::encoded() const {
    platform::json::OrderedJson j = platform::json::OrderedJson::object();
    j["version"] = version;
    // An absent default is written as null and not left out, because decode() rejects a record
    // without the key.
    j["savedDefault"] = savedDefault ? platform::json::OrderedJson(*savedDefault) : platform::json::OrderedJson(nullptr);
    j["module"] = module;
    j["sink"] = sinkName;
    return platform::json::write(j);
}

std::optional<EQRestoreRecord> EQRestoreRecord::decode(std::string_view text) {
    const auto j = platform::json::parse(text);
    if (!j || !j->is_object()) return std::nullopt;
    // A missing version compares unequal too, so it is rejected like a different one.
    if (platform::json::integer(*j, "version") != version) return std::nullopt;
    const auto module = platform::json::integer(*j, "module");
    // PulseAudio's invalid index is the largest 32-bit value.
    if (!module || *module < 0 || *module >= std::int64_t(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    const auto sink = platform::json::string(*j, "sink");
    if (!sink || !isOwnSinkName(*sink)) return std::nullopt;
    EQRestoreRecord record;
    // The range check above ensures that the value fits in 32 bits.
    record.module = std::uint32_t(*module);
    record.sinkName = *sink;
    const auto* saved = platform::json::member(*j, "savedDefault");
    if (!saved) return std::nullopt;
    if (!saved->is_null()) {
        if (!saved->is_string()) return std::nullopt;
        auto name = saved->get<std::string>();
        // Our own sink as the saved default would hand the default back to a sink that goes.
        if (!isPlausibleSinkName(name) || name.starts_with(sinkPrefix)) return std::nullopt;
        record.savedDefault = std::move(name);
    }
    return record;
}

}  // namespace tolvin
