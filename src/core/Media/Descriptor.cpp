/*
 * Builds tagged script values and coerces them when they are read. A factory sets the kind, the
 * four-character type and the payload field belonging to that kind, leaving the other fields at
 * their defaults; the accessors then switch on the kind to find that field. A kind an accessor
 * cannot convert gives nullopt, zero, false, null or empty bytes, so a parser can read a reply of
 * unexpected shape without testing its kind first.
 */
#include "core/Media/Descriptor.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tolvin {

std::string fourCharString(FourCharCode code) {
    std::string s(4, ' ');
    // The highest byte comes out first, undoing fourCharCode: i = 0 shifts by 24 and i = 3 by 0.
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((code >> (8 * (3 - i))) & 0xff);
    return s;
}

Descriptor Descriptor::null() { return {}; }

Descriptor Descriptor::list(std::vector<Descriptor> items) {
    Descriptor d;
    d.kind = Kind::list;
    d.type = typeList;
    d.items = std::move(items);
    return d;
}

Descriptor Descriptor::string(std::string text, FourCharCode type) {
    Descriptor d;
    d.kind = Kind::text;
    d.type = type;
    d.text = std::move(text);
    return d;
}

Descriptor Descriptor::int64(std::int64_t value) {
    Descriptor d;
    d.kind = Kind::integer;
    d.type = typeInteger;
    d.integer = value;
    return d;
}

Descriptor Descriptor::number(double value) {
    Descriptor d;
    d.kind = Kind::real;
    d.type = typeDouble;
    d.real = value;
    return d;
}

// With typeTrue or typeFalse the type outranks the flag in booleanValue, while stringValue and
// doubleValue read the flag, so the two must be passed in agreement.
Descriptor Descriptor::boolValue(bool value, FourCharCode type) {
    Descriptor d;
    d.kind = Kind::boolean;
    d.type = type;
    d.boolean = value;
    return d;
}

Descriptor Descriptor::missingValue() {
    Descriptor d;
    d.kind = Kind::typeCode;
    d.type = typeType;
    d.code = missingValueCode;
    return d;
}

Descriptor Descriptor::rawData(platform::Data bytes, FourCharCode type) {
    Descriptor d;
    d.kind = Kind::data;
    d.type = type;
    d.bytes = std::move(bytes);
    return d;
}

std::size_t Descriptor::numberOfItems() const { return kind == Kind::list ? items.size() : 0; }

const Descriptor* Descriptor::item(std::size_t index) const {
    // Index 0 has to be refused before the subtraction, which would wrap around in an unsigned
    // type. The pointer returned leads into items and lasts only while that vector is unchanged.
    if (kind != Kind::list || index < 1 || index > items.size()) return nullptr;
    return &items[index - 1];
}

std::optional<std::string> Descriptor::stringValue() const {
    switch (kind) {
        case Kind::text:
            // Script text is Unicode; bytes that are not UTF-8 never leave as such.
            if (platform::isValidUTF8(text)) return text;
            return platform::repairUTF8(text);
        case Kind::integer: return std::to_string(integer);
        case Kind::real: {
            if (!std::isfinite(real)) return std::nullopt;
            char buf[64];
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double, so 3.0 becomes "3" and 0.5 becomes "0.5", whatever the locale.
            auto r = std::to_chars(buf, buf + sizeof buf, real);
            return std::string(buf, r.ptr);
        }
        case Kind::boolean: return boolean ? "true" : "false";
        case Kind::typeCode:
            if (code == missingValueCode) return std::string("missing value");
            return std::nullopt;
        default: return std::nullopt;
    }
}

double Descriptor::doubleValue() const {
    switch (kind) {
        case Kind::real: return real;
        case Kind::integer: return static_cast<double>(integer);
        case Kind::boolean: return boolean ? 1 : 0;
        case Kind::text: {
            // Only a text that is wholly a number reads as one.
            std::size_t b = 0, e = text.size();
            while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
            while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
            // from_chars accepts neither leading blanks nor a plus sign, so both are skipped
            // beforehand.
            if (b < e && text[b] == '+') ++b;
            double v = 0;
            auto r = std::from_chars(text.data() + b, text.data() + e, v, std::chars_format::general);
            // Parsing must stop exactly at the trimmed end: " 12.5 " gives 12.5, but "12 s" stops
            // after the 2 and gives 0.
            if (b == e || r.ec != std::errc() || r.ptr != text.data() + e) return 0;
            return v;
        }
        default: return 0;
    }
}

bool Descriptor::booleanValue() const {
    switch (kind) {
        case Kind::boolean:
            if (type == typeTrue) return true;
            if (type == typeFalse) return false;
            return boolean;
        // Only 1 is true; 2 or -1 reads as false, and so does the text "1" below.
        case Kind::integer: return integer == 1;
        case Kind::text: {
            if (text.size() != 4) return false;
            for (std::size_t i = 0; i < 4; ++i)
                if (std::tolower(static_cast<unsigned char>(text[i])) != "true"[i]) return false;
            return true;
        }
        default: return false;
    }
}

platform::Data Descriptor::data() const {
    switch (kind) {
        case Kind::data: return bytes;
        case Kind::text: return platform::Data(text.begin(), text.end());
        // Numbers and lists have no bytes of their own here, and parseArtwork takes the empty
        // result as no picture.
        default: return {};
    }
}

}  // namespace tolvin
