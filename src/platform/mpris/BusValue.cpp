/*
 * Unpacks D-Bus message contents into BusValue objects and converts those to the C++ type a caller
 * wants. Reading is recursive: readDictionary walks the entries, readVariant opens each entry's
 * value, and readValue stores it by signature, calling readDictionary again for a nested a{sv}.
 * All of them share the message's read position, so a container that was entered has to be exited
 * before the next item is read. A negative errno goes straight up the chain and leaves that
 * position wherever the reading stopped.
 */
#include "platform/mpris/BusValue.h"

#include <cerrno>
#include <cmath>
#include <limits>

namespace platform::mpris {

namespace {
// readValue opens a nested a{sv} only while its depth is below this, and passes depth + 1 on.
// Starting from 0, values of the outer dictionary are read at depth 0, those one level in at 1,
// those two levels in at 2, and a dictionary found there is skipped.
constexpr int maxDepth = 2;
}

std::optional<std::string> BusValue::asText() const {
    if (kind == Kind::text) return text;
    return std::nullopt;
}

std::optional<double> BusValue::asNumber() const {
    switch (kind) {
        case Kind::signedInteger: return static_cast<double>(signedValue);
        case Kind::unsignedInteger: return static_cast<double>(unsignedValue);
        case Kind::real: return real;
        default: return std::nullopt;
    }
}

std::optional<std::int64_t> BusValue::asInteger() const {
    constexpr auto maxI = std::numeric_limits<std::int64_t>::max();
    switch (kind) {
        case Kind::signedInteger: return signedValue;
        case Kind::unsignedInteger:
            // Clamps instead of casting, since 2^63 as uint64 would otherwise come out negative.
            return unsignedValue > static_cast<std::uint64_t>(maxI) ? maxI : static_cast<std::int64_t>(unsignedValue);
        case Kind::real:
            // Outside the range (or not a number) there is no integer to give.
            if (!std::isfinite(real) || real >= 9.2e18 || real <= -9.2e18) return std::nullopt;
            // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2. The bounds
            // above lie just inside the int64 range, outside which this cast is undefined.
            return static_cast<std::int64_t>(real);
        default: return std::nullopt;
    }
}

std::optional<bool> BusValue::asBool() const {
    if (kind == Kind::boolean) return boolean;
    return std::nullopt;
}

const BusValue* find(const BusDictionary& dictionary, const std::string& key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

namespace {

int readVariant(sd_bus_message* m, BusValue& out, int depth) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    if (type != SD_BUS_TYPE_VARIANT || !contents) return -EBADMSG;
    // Kept as an own copy, because the pointer belongs to the message, whose state changes as
    // containers are entered.
    const std::string signature = contents;
    r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, signature.c_str());
    if (r < 0) return r;
    r = readValue(m, signature, out, depth);
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

template <class T>
int readBasic(sd_bus_message* m, char type, T& value) {
    // sd-bus returns 0 at the end of a container. A value was expected here, so that becomes an
    // error as well.
    int r = sd_bus_message_read_basic(m, type, &value);
    return r < 0 ? r : (r == 0 ? -EBADMSG : 0);
}

}  // namespace

int readValue(sd_bus_message* m, const std::string& sig, BusValue& out, int depth) {
    // Clears whatever the caller's object held, so that fields of an earlier kind do not linger.
    out = BusValue{};
    int r = 0;
    if (sig == "s" || sig == "o" || sig == "g") {
        const char* s = nullptr;
        if ((r = readBasic(m, sig[0], s)) < 0) return r;
        out.kind = BusValue::Kind::text;
        out.text = s ? s : "";
        return 0;
    }
    auto setSigned = [&](std::int64_t v) {
        out.kind = BusValue::Kind::signedInteger;
        out.signedValue = v;
    };
    auto setUnsigned = [&](std::uint64_t v) {
        out.kind = BusValue::Kind::unsignedInteger;
        out.unsignedValue = v;
    };
    if (sig == "x") {
        std::int64_t v = 0;
        if ((r = readBasic(m, 'x', v)) < 0) return r;
        setSigned(v);
        return 0;
    }
    if (sig == "t") {
        std::uint64_t v = 0;
        if ((r = readBasic(m, 't', v)) < 0) return r;
        setUnsigned(v);
        return 0;
    }
    if (sig == "i") {
        std::int32_t v = 0;
        if ((r = readBasic(m, 'i', v)) < 0) return r;
        setSigned(v);
        return 0;
    }
    if (sig == "u") {
        std::uint32_t v = 0;
        if ((r = readBasic(m, 'u', v)) < 0) return r;
        setUnsigned(v);
        return 0;
    }
    if (sig == "n") {
        std::int16_t v = 0;
        if ((r = readBasic(m, 'n', v)) < 0) return r;
        setSigned(v);
        return 0;
    }
    if (sig == "q") {
        std::uint16_t v = 0;
        if ((r = readBasic(m, 'q', v)) < 0) return r;
        setUnsigned(v);
        return 0;
    }
    if (sig == "y") {
        std::uint8_t v = 0;
        if ((r = readBasic(m, 'y', v)) < 0) return r;
        setUnsigned(v);
        return 0;
    }
    if (sig == "d") {
        double v = 0;
        if ((r = readBasic(m, 'd', v)) < 0) return r;
        out.kind = BusValue::Kind::real;
        out.real = v;
        return 0;
    }
    if (sig == "b") {
        // sd-bus stores a boolean as an int; reading into a bool would write past it.
        int v = 0;
        if ((r = readBasic(m, 'b', v)) < 0) return r;
        out.kind = BusValue::Kind::boolean;
        out.boolean = v != 0;
        return 0;
    }
    if (sig == "as" || sig == "ao") {
        const std::string inner = sig.substr(1);
        if ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, inner.c_str())) < 0) return r;
        out.kind = BusValue::Kind::textList;
        for (;;) {
            const char* s = nullptr;
            // Read directly and not through readBasic, because 0 is the normal end of the array
            // here, not an error.
            r = sd_bus_message_read_basic(m, inner[0], &s);
            if (r < 0) return r;
            if (r == 0) break;
            out.texts.emplace_back(s ? s : "");
        }
        return sd_bus_message_exit_container(m);
    }
    if (sig == "a{sv}" && depth < maxDepth) {
        out.kind = BusValue::Kind::dictionary;
        return readDictionary(m, out.dictionary, depth + 1);
    }
    // Skipping moves the read position past the value, so the entries after it can still be read.
    // It counts as success: the key stays in the dictionary with kind none, and the as… methods
    // give nothing for it.
    r = sd_bus_message_skip(m, sig.c_str());
    return r < 0 ? r : 0;
}

int readDictionary(sd_bus_message* m, BusDictionary& out, int depth) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    // Entering returns 1 for each further entry and 0 at the end of the array, which ends the
    // loop.
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read_basic(m, 's', &key)) <= 0) return r < 0 ? r : -EBADMSG;
        std::string k = key ? key : "";
        BusValue value;
        if ((r = readVariant(m, value, depth)) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        // A key sent twice keeps its last value. Entries stored before a later error remain in
        // `out`.
        out.insert_or_assign(std::move(k), std::move(value));
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

}  // namespace platform::mpris
