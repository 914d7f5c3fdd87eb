// libFuzzer target for the event reader: on any bytes it accepts and refuses what the tree reader
// does, and gives the same events with the same values.
// fuzz-libs: platform_foundation
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "platform/foundation/JSONEvents.h"

namespace json_events_fuzz {

using Events = std::vector<std::string>;

// The value is tagged by its bit pattern, not printed digits, so nothing is lost to rounding and
// 0.0 and -0.0 stay apart. For 1.0 this gives "r4607182418800017408".
std::string real(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return "r" + std::to_string(bits);
}

// Each event becomes one string whose first character gives its type, so the integer 1 ("i1") and
// the text "1" ("s1") never compare equal.
struct Ours : platform::json::EventHandler {
    Events events;
    bool null() override { return add("n"); }
    bool boolean(bool v) override { return add(v ? "t" : "f"); }
    bool integer(std::int64_t v) override { return add("i" + std::to_string(v)); }
    bool unsignedInteger(std::uint64_t v) override { return add("u" + std::to_string(v)); }
    // The member hides the free function of the same name, so the call has to be qualified.
    bool real(double v) override { return add(json_events_fuzz::real(v)); }
    bool string(std::string& v) override { return add("s" + v); }
    bool key(std::string_view k) override { return add("k" + std::string(k)); }
    bool startObject() override { return add("{"); }
    bool endObject() override { return add("}"); }
    bool startArray() override { return add("["); }
    bool endArray() override { return add("]"); }
    bool add(std::string e) {
        events.push_back(std::move(e));
        return true;
    }
};

// The tags must match those in Ours exactly, since the two lists are compared as strings. Being
// fed by SAX calls and not a finished tree, the list keeps repeated keys.
struct Theirs {
    using J = nlohmann::json;
    Events events;
    std::size_t depth = 0, deepest = 0;
    bool null() { return add("n"); }
    bool boolean(bool v) { return add(v ? "t" : "f"); }
    bool number_integer(J::number_integer_t v) { return add("i" + std::to_string(v)); }
    bool number_unsigned(J::number_unsigned_t v) { return add("u" + std::to_string(v)); }
    // The number's source text is ignored; only the parsed double counts.
    bool number_float(J::number_float_t v, const J::string_t&) { return add(real(v)); }
    bool string(J::string_t& v) { return add("s" + v); }
    bool binary(J::binary_t&) { return false; }
    bool start_object(std::size_t) { return open("{"); }
    bool key(J::string_t& k) { return add("k" + k); }
    bool end_object() { return close("}"); }
    bool start_array(std::size_t) { return open("["); }
    bool end_array() { return close("]"); }
    // Returning false makes sax_parse return false, which is how a refusal reaches the target.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
    bool open(const char* e) {
        deepest = std::max(deepest, ++depth);
        return add(e);
    }
    bool close(const char* e) {
        --depth;
        return add(e);
    }
    bool add(std::string e) {
        events.push_back(std::move(e));
        return true;
    }
};

VANTOR_FUZZ_TARGET(json_events_fuzz) {
    using fuzzinput::check;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Ours ours;
    std::string error;
    const bool read = platform::json::readEvents(text, ours, &error);
    Theirs theirs;
    const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &theirs);
    // Ours refuses nesting past 512, where the tree reader goes on; and the tree reader takes a
    // NUL byte after the value for the end of the text.
    if (!read && error.starts_with("nesting deeper than 512")) return 0;
    constexpr std::string_view after = "text after the value at byte ";
    // The prefix test must come before stoul, which throws when it finds no digits. For "1"
    // followed by a NUL, an error ending in "byte 1" makes text[1] the NUL, and the input is
    // passed over.
    if (!read && parsed && error.starts_with(after) && text[std::stoul(error.substr(after.size()))] == '\0') return 0;
    check(read == parsed);
    check(read == error.empty());
    // Events are compared only for accepted text, because two readers may notice the same error
    // after different numbers of events.
    if (read) check(ours.events == theirs.events);
    return 0;
}

}  // namespace json_events_fuzz
