#pragma once
// JSON over nlohmann::json, written the way the platform's own encoders write it.
//
// `nlohmann::ordered_json` keeps keys in insertion order: build objects key by key to get
// "explicit keys". `nlohmann::json` (std::map) is always sorted. WriteOptions::sortedKeys
// sorts either kind on output.
//
// Numbers: an integer is written as an integer. A real is written in the shortest form that
// reads back to the same double, and a whole real is written without ".0" (2.0 -> "2"), as the
// platform's encoder does; set `wholeRealsAsIntegers = false` to keep "2.0". Reals above 2^53
// in magnitude, or below 1e-4, use exponent form ("1e+16", "1e-05"). NaN and infinities
// cannot be written: the writer throws JSONError.
//
// Strings: '/' is escaped as "\/" unless `escapeSlashes` is false; control characters as
// \b \f \n \r \t or \u00XX; other characters are written as UTF-8. Ill-formed UTF-8 is replaced
// by U+FFFD.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/Data.h"

namespace platform::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

struct JSONError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct WriteOptions {
    bool sortedKeys = false;
    // Two-space indent, `"key" : value`, one element a line.
    bool prettyPrinted = false;
    bool escapeSlashes = true;
    bool wholeRealsAsIntegers = true;
};

// Throws JSONError on non-finite numbers or nesting deeper than 512.
std::string write(const OrderedJson& value, const WriteOptions& options = {});
std::string write(const Json& value, const WriteOptions& options = {});
Data writeData(const OrderedJson& value, const WriteOptions& options = {});
Data writeData(const Json& value, const WriteOptions& options = {});

// Text of one real number as `write` would put it, or appended to `out`. Throws JSONError when
// not finite.
std::string formatReal(double value, bool wholeAsInteger = true);
void appendReal(std::string& out, double value, bool wholeAsInteger = true);
// One string as `write` would put it, quotes included, appended to `out` (for writers that lay
// out a large document themselves).
void appendString(std::string& out, std::string_view text, bool escapeSlashes = true);
// Whether `appendString` would put the text between its quotes unchanged: printable ASCII with no
// quote, backslash or slash.
bool needsNoEscape(std::string_view text);

// Strict parse of one JSON text (RFC 8259, UTF-8, nesting at most 512, nothing after it but
// whitespace). Absent on any error; `error` (when given) receives a short reason.
std::optional<OrderedJson> parse(std::string_view text, std::string* error = nullptr);
std::optional<OrderedJson> parse(const Data& data, std::string* error = nullptr);
std::optional<Json> parseSorted(std::string_view text, std::string* error = nullptr);

// Typed reads of a member of an object: absent when `object` is not an object, the key is
// missing, or the value is of another JSON type. number() accepts integers and reals.
template <class J> const J* member(const J& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}
template <class J> std::optional<std::string> string(const J& object, std::string_view key) {
    auto* m = member(object, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->template get<std::string>();
}
template <class J> std::optional<bool> boolean(const J& object, std::string_view key) {
    auto* m = member(object, key);
    if (!m || !m->is_boolean()) return std::nullopt;
    return m->template get<bool>();
}
template <class J> std::optional<double> number(const J& object, std::string_view key) {
    auto* m = member(object, key);
    if (!m || !m->is_number()) return std::nullopt;
    return m->template get<double>();
}
// Integers only (a real, even a whole one, is absent); unsigned values above INT64_MAX are absent.
template <class J> std::optional<std::int64_t> integer(const J& object, std::string_view key) {
    auto* m = member(object, key);
    if (!m) return std::nullopt;
    if (m->is_number_unsigned()) {
        auto u = m->template get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (!m->is_number_integer()) return std::nullopt;
    return m->template get<std::int64_t>();
}

}  // namespace platform::json
