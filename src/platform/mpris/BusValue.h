#pragma once
// Values read from the property dictionaries (a{sv}) that MPRIS players send, as plain C++
// values. Only the types the players' properties use are kept; anything else is skipped.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

namespace platform::mpris {

struct BusValue;
using BusDictionary = std::map<std::string, BusValue>;

struct BusValue {
    enum class Kind { none, text, signedInteger, unsignedInteger, real, boolean, textList, dictionary };
    Kind kind = Kind::none;
    std::string text;  // text (also object paths)
    std::int64_t signedValue = 0;
    std::uint64_t unsignedValue = 0;
    double real = 0;
    bool boolean = false;
    std::vector<std::string> texts;
    BusDictionary dictionary;

    std::optional<std::string> asText() const;
    // Integers and reals as a double; absent for anything else.
    std::optional<double> asNumber() const;
    // Integers as int64 (unsigned values above the range clamp; reals are truncated when finite).
    std::optional<std::int64_t> asInteger() const;
    std::optional<bool> asBool() const;
};

const BusValue* find(const BusDictionary& dictionary, const std::string& key);

// Reads an a{sv} at the message's read position. Dictionaries nested deeper than two levels are
// skipped. Returns a negative errno for a message that does not hold one.
int readDictionary(sd_bus_message* message, BusDictionary& out, int depth = 0);
// Reads one value of the given complete signature at the read position.
int readValue(sd_bus_message* message, const std::string& signature, BusValue& out, int depth);

}  // namespace platform::mpris
