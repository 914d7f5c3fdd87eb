#pragma once
// Structural reading of a stored JSON text: where values begin and end, without reading them,
// so one value the reader cannot take (1e400, a lone surrogate, a byte that is not UTF-8) costs
// only itself and not the document around it.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvin::lenient_json {

struct Cursor {
    const char* p;
    const char* end;

    void skipSpace();
    bool at(char c) const { return p < end && *p == c; }
    // At a quotation mark: past the closing one. False when the text ends first.
    bool skipString();
    // Past one value: a string, an object or array with everything inside it, or a bare token.
    // False when the text ends inside it.
    bool skipValue();
};

// One member of the top-level object: its key, read, and its value's text, unread.
struct Member {
    nlohmann::json key;  // discarded when the key itself does not read
    std::string_view value;
    bool whole = true;  // false: the text ended inside the value
};

// Calls `visit` for each member of the top-level object, in order, until the object ends or
// its structure breaks (what came before the break stays visited). False when the text does
// not open an object.
template <typename Visit>
bool forEachMember(std::string_view text, Visit&& visit) {
    Cursor c{text.data(), text.data() + text.size()};
    c.skipSpace();
    if (!c.at('{')) return false;
    ++c.p;
    while (true) {
        c.skipSpace();
        if (!c.at('"')) break;
        const char* keyStart = c.p;
        if (!c.skipString()) break;
        Member m;
        m.key = nlohmann::json::parse(keyStart, c.p, nullptr, false);
        c.skipSpace();
        if (!c.at(':')) break;
        ++c.p;
        c.skipSpace();
        const char* valueStart = c.p;
        m.whole = c.skipValue();
        m.value = std::string_view(valueStart, static_cast<std::size_t>((m.whole ? c.p : c.end) - valueStart));
        visit(m);
        if (!m.whole) break;
        c.skipSpace();
        if (!c.at(',')) break;
        ++c.p;
    }
    return true;
}

// The top-level object with only the members whose key and value both read (a repeated key:
// the last readable one); none when the text does not open an object.
std::optional<nlohmann::json> readableObject(std::string_view text);

}  // namespace tolvin::lenient_json
