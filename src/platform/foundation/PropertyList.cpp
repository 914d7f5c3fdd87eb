/*
 * Converts property-list values to and from two JSON forms and gives strict access to what a value
 * holds. The public methods hand over to recursive helpers: encodeTyped and decodeTyped for the
 * form that keeps kinds apart, encodePlain and decodePlain for the one that does not. The typed
 * pair throws PlistDecodeError on input it refuses, while the plain pair yields null or an absent
 * value. Helpers that switch on kind() dereference the matching accessor unchecked, which holds
 * because PlistKind lists the kinds in the order of the variant's alternatives.
 */
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/foundation/JSON.h"

namespace platform {

namespace {
// Bounds the recursion of the JSON helpers. The outermost value has depth 0, so depth 512 is still
// accepted and 513 is refused.
constexpr int kMaxDepth = 512;
constexpr const char* kReal = "$real";
constexpr const char* kData = "$data";
constexpr const char* kDate = "$date";

// Keeps a user's key from being read as a tag: "$real" is written as "$$real", and decodeObject
// takes the one extra '$' off again.
std::string escapeKey(const std::string& key) { return !key.empty() && key[0] == '$' ? "$" + key : key; }

// Declared ahead because decodeObject and decodeTyped call each other.
template <class J>
PlistValue decodeTyped(const J& j, int depth);

// A number, or one of the names non-finite doubles are written as.
template <class J>
std::optional<double> numberOrSpecial(const J& v) {
    // JSON integers count too, so {"$real": 2} comes back as the real 2.0.
    if (v.is_number()) return v.template get<double>();
    if (v.is_string()) {
        const auto& s = v.template get_ref<const std::string&>();
        if (s == "inf") return HUGE_VAL;
        if (s == "-inf") return -HUGE_VAL;
        if (s == "nan") return std::nan("");
    }
    return std::nullopt;
}

// JSON has no literal for NaN or infinity, and the library would write them as null, so they
// travel as the names numberOrSpecial reads.
nlohmann::ordered_json specialOrNumber(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    return d;
}

// Reads an object as a dictionary and undoes escapeKey. A key with a single leading '$' is refused
// here, since decodeTyped has already taken the known tags: {"$real": 1, "x": 2} throws, while
// "$$x" becomes "$x".
template <class J>
PlistDictionary decodeObject(const J& j, int depth) {
    PlistDictionary dict;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        std::string plain = key;
        if (!key.empty() && key[0] == '$') {
            if (key.size() < 2 || key[1] != '$') throw PlistDecodeError("unknown tag " + key);
            plain = key.substr(1);
        }
        dict.insert_or_assign(std::move(plain), decodeTyped(it.value(), depth + 1));
    }
    return dict;
}

// The JSON type picks the kind, except that an object may be a tagged value. Works for both the
// ordered and the sorted JSON type, which is why it is a template.
template <class J>
PlistValue decodeTyped(const J& j, int depth) {
    if (depth > kMaxDepth) throw PlistDecodeError("nesting too deep");
    using T = nlohmann::json::value_t;
    switch (j.type()) {
    case T::boolean: return PlistValue(j.template get<bool>());
    case T::number_integer: return PlistValue(j.template get<std::int64_t>());
    // The parser stores non-negative integers as unsigned, so ordinary numbers such as 5 arrive
    // here; only those above INT64_MAX have no integer form.
    case T::number_unsigned: {
        auto u = j.template get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) throw PlistDecodeError("integer out of range");
        return PlistValue(static_cast<std::int64_t>(u));
    }
    case T::number_float: return PlistValue(j.template get<double>());
    case T::string: return PlistValue(j.template get<std::string>());
    case T::array: {
        PlistArray a;
        a.reserve(j.size());
        for (const auto& e : j) a.push_back(decodeTyped(e, depth + 1));
        return PlistValue(std::move(a));
    }
    case T::object: {
        // A tag counts only as an object's sole key. A real dictionary with the single key "$date"
        // cannot be mistaken for one, because it was written as "$$date".
        if (j.size() == 1) {
            auto it = j.begin();
            const std::string& tag = it.key();
            const auto& v = it.value();
            if (tag == kReal) {
                if (auto d = numberOrSpecial(v)) return PlistValue(*d);
                throw PlistDecodeError("bad $real");
            }
            if (tag == kDate) {
                if (auto t = numberOrSpecial(v)) return PlistValue(Date{*t});
                throw PlistDecodeError("bad $date");
            }
            if (tag == kData) {
                if (!v.is_string()) throw PlistDecodeError("bad $data");
                auto d = base64Decode(v.template get_ref<const std::string&>());
                if (!d) throw PlistDecodeError("bad $data");
                return PlistValue(std::move(*d));
            }
        }
        return PlistValue(decodeObject(j, depth));
    }
    default: throw PlistDecodeError("null or binary value");
    }
}

nlohmann::ordered_json encodeTyped(const PlistValue& v, int depth);

// Also the direct entry for a bare dictionary, whose values then start at depth 1, just as if it
// had been wrapped in a PlistValue.
nlohmann::ordered_json encodeDict(const PlistDictionary& d, int depth) {
    auto o = nlohmann::ordered_json::object();
    for (const auto& [k, v] : d) o[escapeKey(k)] = encodeTyped(v, depth + 1);
    return o;
}

nlohmann::ordered_json encodeTyped(const PlistValue& v, int depth) {
    if (depth > kMaxDepth) throw PlistDecodeError("nesting too deep");
    using J = nlohmann::ordered_json;
    switch (v.kind()) {
    case PlistKind::boolean: return J(*v.asBool());
    case PlistKind::integer: return J(*v.asInt());
    case PlistKind::real: {
        double d = *v.asDouble();
        // 2.0 becomes {"$real": 2.0}, since a writer that drops the fraction would otherwise turn
        // it into an integer; 0.12 keeps its fraction and needs no tag.
        if (!std::isfinite(d) || d == std::trunc(d)) return J{{kReal, specialOrNumber(d)}};
        return J(d);
    }
    case PlistKind::string: return J(*v.stringPtr());
    case PlistKind::data: return J{{kData, base64Encode(*v.dataPtr())}};
    case PlistKind::date: {
        return J{{kDate, specialOrNumber(v.asDate()->secondsSince1970)}};
    }
    case PlistKind::array: {
        auto a = J::array();
        for (const auto& e : *v.arrayPtr()) a.push_back(encodeTyped(e, depth + 1));
        return a;
    }
    case PlistKind::dictionary: return encodeDict(*v.dictionaryPtr(), depth);
    }
    return J();
}

// One unreadable element, at whatever level, makes the whole result absent: [1, null] gives
// nothing rather than [1]. Keys are taken as they stand, so "$real" has no special meaning here.
std::optional<PlistValue> decodePlain(const nlohmann::ordered_json& j, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    using T = nlohmann::json::value_t;
    switch (j.type()) {
    case T::boolean: return PlistValue(j.get<bool>());
    case T::number_integer: return PlistValue(j.get<std::int64_t>());
    case T::number_unsigned: {
        auto u = j.get<std::uint64_t>();
        // Too large for an integer, so it becomes the nearest double, where the typed reader
        // throws.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return PlistValue(static_cast<double>(u));
        return PlistValue(static_cast<std::int64_t>(u));
    }
    case T::number_float: return PlistValue(j.get<double>());
    case T::string: return PlistValue(j.get<std::string>());
    case T::array: {
        PlistArray a;
        for (const auto& e : j) {
            auto v = decodePlain(e, depth + 1);
            if (!v) return std::nullopt;
            a.push_back(std::move(*v));
        }
        return PlistValue(std::move(a));
    }
    case T::object: {
        PlistDictionary d;
        for (auto it = j.begin(); it != j.end(); ++it) {
            auto v = decodePlain(it.value(), depth + 1);
            if (!v) return std::nullopt;
            d.insert_or_assign(it.key(), std::move(*v));
        }
        return PlistValue(std::move(d));
    }
    default: return std::nullopt;
    }
}

// Never refuses a value: what has no plain form, a non-finite number or a level past the depth
// limit, is written as null. decodePlain rejects null, so such output does not read back.
nlohmann::ordered_json encodePlain(const PlistValue& v, int depth) {
    using J = nlohmann::ordered_json;
    if (depth > kMaxDepth) return J();
    switch (v.kind()) {
    case PlistKind::boolean: return J(*v.asBool());
    case PlistKind::integer: return J(*v.asInt());
    case PlistKind::real: {
        double d = *v.asDouble();
        return std::isfinite(d) ? J(d) : J();
    }
    case PlistKind::string: return J(*v.stringPtr());
    case PlistKind::data: return J(base64Encode(*v.dataPtr()));
    case PlistKind::date: {
        double t = v.asDate()->secondsSince1970;
        return std::isfinite(t) ? J(t) : J();
    }
    case PlistKind::array: {
        auto a = J::array();
        for (const auto& e : *v.arrayPtr()) a.push_back(encodePlain(e, depth + 1));
        return a;
    }
    case PlistKind::dictionary: {
        auto o = J::object();
        for (const auto& [k, e] : *v.dictionaryPtr()) o[k] = encodePlain(e, depth + 1);
        return o;
    }
    }
    return J();
}

// Appends to one shared stream through the whole recursion. Strings go out without escaping and
// data as its size only, so the text is for reading and cannot be parsed back.
void describe(std::ostringstream& os, const PlistValue& v) {
    switch (v.kind()) {
    case PlistKind::boolean: os << (*v.asBool() ? "true" : "false"); break;
    case PlistKind::integer: os << *v.asInt(); break;
    case PlistKind::real: {
        double d = *v.asDouble();
        if (std::isfinite(d)) os << json::formatReal(d, false);
        else os << d;
        break;
    }
    case PlistKind::string: os << '"' << *v.stringPtr() << '"'; break;
    case PlistKind::data: os << "<" << v.dataPtr()->size() << " bytes>"; break;
    case PlistKind::date: os << "date(" << v.asDate()->secondsSince1970 << ")"; break;
    case PlistKind::array: {
        os << '[';
        bool first = true;
        for (const auto& e : *v.arrayPtr()) {
            if (!first) os << ", ";
            first = false;
            describe(os, e);
        }
        os << ']';
        break;
    }
    case PlistKind::dictionary: {
        os << '{';
        bool first = true;
        for (const auto& [k, e] : *v.dictionaryPtr()) {
            if (!first) os << ", ";
            first = false;
            os << '"' << k << "\": ";
            describe(os, e);
        }
        os << '}';
        break;
    }
    }
}

}  // namespace

// A container counts one more than its deepest element, so [1, [2]] gives 2 and an empty array
// still gives 1. It recurses without the limit the JSON helpers apply.
int PlistValue::depth() const {
    int deepest = 0;
    if (auto a = arrayPtr())
        for (const auto& e : *a) deepest = std::max(deepest, e.depth());
    if (auto d = dictionaryPtr())
        for (const auto& [k, e] : *d) deepest = std::max(deepest, e.depth());
    return (arrayPtr() || dictionaryPtr()) ? deepest + 1 : 0;
}

const char* plistKindName(PlistKind kind) {
    switch (kind) {
    case PlistKind::boolean: return "boolean";
    case PlistKind::integer: return "integer";
    case PlistKind::real: return "real";
    case PlistKind::string: return "string";
    case PlistKind::data: return "data";
    case PlistKind::date: return "date";
    case PlistKind::array: return "array";
    case PlistKind::dictionary: return "dictionary";
    }
    return "?";
}

PlistValue PlistValue::strings(const std::vector<std::string>& items) {
    PlistArray a;
    a.reserve(items.size());
    for (const auto& s : items) a.emplace_back(s);
    return PlistValue(std::move(a));
}

// Returns a copy of the held alternative without converting between kinds. For large strings, data
// or containers, the borrowing pointer forms avoid that copy.
template <class T>
static std::optional<T> getAs(const auto& v) {
    if (auto p = std::get_if<T>(&v)) return *p;
    return std::nullopt;
}

std::optional<bool> PlistValue::asBool() const { return getAs<bool>(v_); }
std::optional<std::int64_t> PlistValue::asInt() const { return getAs<std::int64_t>(v_); }
std::optional<double> PlistValue::asDouble() const { return getAs<double>(v_); }
// The one accessor that converts: integer 3 reads as 3.0, but a boolean is still absent.
std::optional<double> PlistValue::asNumber() const {
    if (auto i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    return getAs<double>(v_);
}
std::optional<std::string> PlistValue::asString() const { return getAs<std::string>(v_); }
std::optional<Data> PlistValue::asData() const { return getAs<Data>(v_); }
std::optional<Date> PlistValue::asDate() const { return getAs<Date>(v_); }
std::optional<PlistArray> PlistValue::asArray() const { return getAs<PlistArray>(v_); }
std::optional<PlistDictionary> PlistValue::asDictionary() const { return getAs<PlistDictionary>(v_); }

// An empty array gives an empty list, not an absent one; the first element that is not a string
// discards everything gathered so far.
std::optional<std::vector<std::string>> PlistValue::asStringArray() const {
    auto a = arrayPtr();
    if (!a) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(a->size());
    for (const auto& e : *a) {
        auto s = e.stringPtr();
        if (!s) return std::nullopt;
        out.push_back(*s);
    }
    return out;
}

nlohmann::ordered_json PlistValue::toTypedJSON() const { return encodeTyped(*this, 0); }
PlistValue PlistValue::fromTypedJSON(const nlohmann::ordered_json& json) { return decodeTyped(json, 0); }
PlistValue PlistValue::fromTypedJSON(const nlohmann::json& json) { return decodeTyped(json, 0); }
nlohmann::ordered_json PlistValue::toTypedJSON(const PlistDictionary& dict) { return encodeDict(dict, 0); }
// Decodes the object as a value first, so {"$date": 5} is a date and throws, while {} is an empty
// dictionary. One bad entry fails the whole call.
PlistDictionary PlistValue::dictionaryFromTypedJSON(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw PlistDecodeError("not an object");
    // An object that happens to be a single tag is still a value, not a dictionary.
    PlistValue v = decodeTyped(json, 0);
    if (auto d = v.dictionaryPtr()) return *d;
    throw PlistDecodeError("not a dictionary");
}

// Walks the top level itself so that a failure costs only one entry. Known tags are not recognised
// at this level: {"$real": 2} is reported as an unknown tag and gives an empty dictionary.
PlistDictionary PlistValue::dictionaryFromTypedJSON(const nlohmann::ordered_json& json, const SkippedEntry& skipped) {
    if (!json.is_object()) throw PlistDecodeError("not an object");
    PlistDictionary dict;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const std::string& key = it.key();
        const bool tagged = !key.empty() && key[0] == '$';
        if (tagged && (key.size() < 2 || key[1] != '$')) {
            if (skipped) skipped(key, "unknown tag");
            continue;
        }
        try {
            // Starts at depth 1, as decodeObject would for these entries. The exception covers the
            // entire value, so a fault deep inside drops the top-level entry that holds it.
            dict.insert_or_assign(tagged ? key.substr(1) : key, decodeTyped(it.value(), 1));
        } catch (const PlistDecodeError& e) {
            if (skipped) skipped(key, e.what());
        }
    }
    return dict;
}

nlohmann::ordered_json PlistValue::toPlainJSON() const { return encodePlain(*this, 0); }
std::optional<PlistValue> PlistValue::fromPlainJSON(const nlohmann::ordered_json& json) { return decodePlain(json, 0); }

std::string PlistValue::debugDescription() const {
    std::ostringstream os;
    describe(os, *this);
    return os.str();
}

// The pointer refers into the dictionary and dangles once that entry is erased or the dictionary
// is destroyed.
const PlistValue* plistFind(const PlistDictionary& d, const std::string& key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}
// A missing key and a value of another kind both come back absent; call plistFind and ask kind()
// to tell them apart.
std::optional<bool> plistBool(const PlistDictionary& d, const std::string& key) {
    auto v = plistFind(d, key);
    return v ? v->asBool() : std::nullopt;
}
std::optional<std::int64_t> plistInt(const PlistDictionary& d, const std::string& key) {
    auto v = plistFind(d, key);
    return v ? v->asInt() : std::nullopt;
}
std::optional<double> plistDouble(const PlistDictionary& d, const std::string& key) {
    auto v = plistFind(d, key);
    return v ? v->asDouble() : std::nullopt;
}
std::optional<std::string> plistString(const PlistDictionary& d, const std::string& key) {
    auto v = plistFind(d, key);
    return v ? v->asString() : std::nullopt;
}

}  // namespace platform
