#pragma once
// Property-list values: the value kinds user defaults and settings files store.
//
// Access is strict: asString() of a number is absent, asDouble() of an integer is absent
// (use asNumber() to read either as a double), asBool() of 0/1 is absent. A caller that
// needs to tell "missing" from "present but another kind" asks kind().
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"

namespace platform {

class PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDictionary = std::map<std::string, PlistValue>;

enum class PlistKind { boolean, integer, real, string, data, date, array, dictionary };
const char* plistKindName(PlistKind kind);

// Thrown by the typed JSON reader on input it cannot accept.
struct PlistDecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class PlistValue {
public:
    PlistValue() : v_(false) {}
    PlistValue(bool b) : v_(b) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    PlistValue(I i) : v_(static_cast<std::int64_t>(i)) {}
    PlistValue(double d) : v_(d) {}
    PlistValue(float f) : v_(static_cast<double>(f)) {}
    PlistValue(const char* s) : v_(std::string(s)) {}
    PlistValue(std::string_view s) : v_(std::string(s)) {}
    PlistValue(std::string s) : v_(std::move(s)) {}
    PlistValue(Data d) : v_(std::move(d)) {}
    PlistValue(Date d) : v_(d) {}
    PlistValue(PlistArray a) : v_(std::move(a)) {}
    PlistValue(PlistDictionary d) : v_(std::move(d)) {}
    // An array of strings (a common stored shape).
    static PlistValue strings(const std::vector<std::string>& items);

    PlistKind kind() const { return static_cast<PlistKind>(v_.index()); }
    bool is(PlistKind k) const { return kind() == k; }

    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInt() const;
    std::optional<double> asDouble() const;
    // An integer or a real as a double (integers beyond 2^53 lose precision).
    std::optional<double> asNumber() const;
    std::optional<std::string> asString() const;
    std::optional<Data> asData() const;
    std::optional<Date> asDate() const;
    std::optional<PlistArray> asArray() const;
    std::optional<PlistDictionary> asDictionary() const;
    // An array whose every element is a string; absent otherwise (also when one element is not).
    std::optional<std::vector<std::string>> asStringArray() const;

    // Borrowing forms; nullptr when the kind differs.
    const std::string* stringPtr() const { return std::get_if<std::string>(&v_); }
    const Data* dataPtr() const { return std::get_if<Data>(&v_); }
    const PlistArray* arrayPtr() const { return std::get_if<PlistArray>(&v_); }
    const PlistDictionary* dictionaryPtr() const { return std::get_if<PlistDictionary>(&v_); }

    // Same kind and equal value. Reals compare by value (so NaN != NaN); integer 1 != real 1.0.
    friend bool operator==(const PlistValue& a, const PlistValue& b) { return a.v_ == b.v_; }

    // Typed JSON: a lossless encoding that keeps every kind apart.
    //   bool -> true/false, integer -> JSON integer, string -> JSON string, array -> JSON array,
    //   real -> a JSON number when it has a fraction (0.12); a whole real is {"$real": 2} and a
    //           non-finite one {"$real": "inf" | "-inf" | "nan"}, so no writer can turn it into an integer,
    //   data -> {"$data": "<base64>"}, date -> {"$date": <seconds since 1970>} (non-finite as for reals),
    //   dictionary -> JSON object whose keys starting with '$' are written with one more '$'.
    // Reading also takes a JSON real without a fraction ("2.0") as a real.
    nlohmann::ordered_json toTypedJSON() const;
    // toTypedJSON throws PlistDecodeError only for nesting deeper than 512. fromTypedJSON throws it
    // on null, unsigned integers above INT64_MAX, unknown '$' tags, bad base64, or nesting deeper than 512.
    static PlistValue fromTypedJSON(const nlohmann::ordered_json& json);
    static PlistValue fromTypedJSON(const nlohmann::json& json);
    static nlohmann::ordered_json toTypedJSON(const PlistDictionary& dict);
    static PlistDictionary dictionaryFromTypedJSON(const nlohmann::ordered_json& json);
    // The same for a stored domain, one entry at a time: an entry whose value (or tagged key)
    // cannot be read is left out and reported to `skipped`; the others are kept. Throws only when
    // `json` is not an object.
    using SkippedEntry = std::function<void(const std::string& key, const std::string& why)>;
    static PlistDictionary dictionaryFromTypedJSON(const nlohmann::ordered_json& json, const SkippedEntry& skipped);

    // Plain JSON, for exchanging with other programs: reals are JSON numbers, data is base64
    // text, dates are seconds since 1970 (so the kind of data/date is lost). Non-finite reals
    // become null. fromPlainJSON gives integers for whole JSON integers and reals otherwise;
    // null (anywhere) is absent as a whole.
    nlohmann::ordered_json toPlainJSON() const;
    static std::optional<PlistValue> fromPlainJSON(const nlohmann::ordered_json& json);

    // Levels of arrays/dictionaries inside this value (0 for a scalar, 1 for a flat array).
    int depth() const;

    // Short readable text for logs and test failures.
    std::string debugDescription() const;

private:
    std::variant<bool, std::int64_t, double, std::string, Data, Date, PlistArray, PlistDictionary> v_;
};

// Strict look-ups in a dictionary: absent when the key is missing or holds another kind.
std::optional<bool> plistBool(const PlistDictionary& d, const std::string& key);
std::optional<std::int64_t> plistInt(const PlistDictionary& d, const std::string& key);
std::optional<double> plistDouble(const PlistDictionary& d, const std::string& key);
std::optional<std::string> plistString(const PlistDictionary& d, const std::string& key);
const PlistValue* plistFind(const PlistDictionary& d, const std::string& key);

}  // namespace platform
