/*
 * Finds where JSON values end by tracking quotes and brackets, then lets nlohmann::json parse each
 * member separately. The cursor only moves forward, and readableObject builds its result from what
 * forEachMember hands it.
 */
#include "core/Lyrics/LenientJson.h"

namespace tolvin::lenient_json {

void Cursor::skipSpace() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
}

bool Cursor::skipString() {
    for (++p; p < end; ++p) {
        // Steps over the escaped character, so the quote in \" does not end the string.
        if (*p == '\\') {
            ++p;
        } else if (*p == '"') {
            ++p;
            return true;
        }
    }
    return false;
}

bool Cursor::skipValue() {
    if (p >= end) return false;
    if (*p == '"') return skipString();
    if (*p == '{' || *p == '[') {
        int depth = 0;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                if (!skipString()) return false;
                continue;
            }
            ++p;
            // Both bracket kinds share one count, so [1} passes here and is left for the parser to
            // reject.
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return true;
        }
        return false;
    }
    const char* start = p;
    while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    return p > start;
}

std::optional<nlohmann::json> readableObject(std::string_view text) {
    nlohmann::json object = nlohmann::json::object();
    const bool opened = forEachMember(text, [&](const Member& m) {
        if (!m.whole || !m.key.is_string()) return;
        nlohmann::json value = nlohmann::json::parse(m.value.begin(), m.value.end(), nullptr, false);
        // An earlier readable value survives: {"a":1,"a":1e400} keeps 1.
        if (value.is_discarded()) return;
        object[m.key.get<std::string>()] = std::move(value);
    });
    if (!opened) return std::nullopt;
    return object;
}

}  // namespace tolvin::lenient_json
