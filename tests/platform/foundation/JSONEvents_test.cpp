// The event reader against texts whose events are written out by hand, and the texts it must
// refuse; the fuzz target compares it with the tree reader on any bytes.
#include "platform/foundation/JSONEvents.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::json::readEvents;

// Events as one line: "{ k:a s:x ] i:-1 u:2 r:0.5 n t f".
class Recorder : public platform::json::EventHandler {
public:
    // Holds the events reported so far, joined by single spaces, so one string comparison checks
    // kinds, values and order together. After a refused text it holds whatever was reported before
    // the fault.
    std::string line;
    int stopAfter = -1;  // events before the handler says stop

    bool null() override { return note("n"); }
    bool boolean(bool v) override { return note(v ? "t" : "f"); }
    bool integer(std::int64_t v) override { return note("i:" + std::to_string(v)); }
    bool unsignedInteger(std::uint64_t v) override { return note("u:" + std::to_string(v)); }
    bool real(double v) override {
        char buf[40];
        // Seventeen significant digits tell any two doubles apart, so a value wrong in its last
        // bit shows up in the line. %g drops a zero fraction, which is why 1E2 is expected as
        // "r:100"; the "r:" still marks it as a real.
        std::snprintf(buf, sizeof buf, "r:%.17g", v);
        return note(buf);
    }
    // The reader hands over its string as a mutable reference and the move may empty it. The
    // reader therefore cannot count on the text still being there after this call.
    bool string(std::string& v) override { return note("s:" + std::move(v)); }
    bool key(std::string_view k) override { return note("k:" + std::string(k)); }
    bool startObject() override { return note("{"); }
    bool endObject() override { return note("}"); }
    bool startArray() override { return note("["); }
    bool endArray() override { return note("]"); }

private:
    // Appends first and decides afterwards, so the event at which the handler says stop is in the
    // line too. With stopAfter at 2 the first two calls return true and the third returns false.
    // The counter is then -1, which means no limit, so a reader that went on after the stop would
    // add further events and be noticed.
    bool note(const std::string& e) {
        if (!line.empty()) line += ' ';
        line += e;
        return stopAfter < 0 || stopAfter-- > 0;
    }
};

TEST(JSONEvents, ReadsEachKindOfValueInDocumentOrder) {
    struct Row {
        std::string text;
        std::string events;
    };
    // Numbers without fraction or exponent arrive as unsigned, or as signed when they begin with a
    // minus, hence "-0" gives i:0. One past either 64-bit limit they become reals:
    // 18446744073709551615 is still u, 18446744073709551616 is r. Too small an exponent gives a
    // zero that keeps its sign. Repeated keys are all reported, in order.
    const Row rows[] = {
        {R"({"a":[1,-2,0.5,true,false,null,"x"],"b":{}})", "{ k:a [ u:1 i:-2 r:0.5 t f n s:x ] k:b { } }"},
        {" \t\r\n[ ] \n", "[ ]"},
        {"\xEF\xBB\xBF{}", "{ }"},
        {"-0", "i:0"},
        {"0", "u:0"},
        {"18446744073709551615", "u:18446744073709551615"},
        {"18446744073709551616", "r:1.8446744073709552e+19"},
        {"-9223372036854775808", "i:-9223372036854775808"},
        {"-9223372036854775809", "r:-9.2233720368547758e+18"},
        {"1E2", "r:100"},
        {"2.5e-1", "r:0.25"},
        {"1e-400", "r:0"},
        {"-1e-400", "r:-0"},
        {"4.9e-324", "r:4.9406564584124654e-324"},
        {R"("a\"b\\c\/d\b\f\n\r\t")", "s:a\"b\\c/d\b\f\n\r\t"},
        {R"("\u00e9\u20AC\ud83c\udfb5")", "s:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
        {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\"", "s:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
        {R"("\u0000")", std::string("s:") + '\0'},
        {R"({"k":1,"k":2})", "{ k:k u:1 k:k u:2 }"},
        {R"({"a\u0062":"c\u0064","\u00e9":{}})", "{ k:ab s:cd k:\xC3\xA9 { } }"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        Recorder rec;
        std::string error;
        ASSERT_TRUE(readEvents(r.text, rec, &error)) << error;
        EXPECT_EQ(rec.line, r.events);
        EXPECT_TRUE(error.empty());
    }
}

// Every number reads to the double from_chars gives for its text, bit for bit, whichever way the
// reader takes it: short ones, long ones, those near the limits of exact doubles and powers of ten.
TEST(JSONEvents, NumbersReadAsFromCharsReadsThem) {
    // Accepts a single bare number and keeps it as a double. Every other event returns false,
    // which ends the reading and fails the assertion, so a number reported as something else
    // cannot pass unnoticed.
    struct Last : platform::json::EventHandler {
        double value = 0;
        bool null() override { return false; }
        bool boolean(bool) override { return false; }
        // The comma operator stores the value and then returns true to let the reader go on.
        bool integer(std::int64_t v) override { return value = double(v), true; }
        bool unsignedInteger(std::uint64_t v) override { return value = double(v), true; }
        bool real(double v) override { return value = v, true; }
        bool string(std::string&) override { return false; }
        bool key(std::string_view) override { return false; }
        bool startObject() override { return false; }
        bool endObject() override { return false; }
        bool startArray() override { return false; }
        bool endArray() override { return false; }
    };
    // Picked for rounding trouble: 9007199254740993 is 2^53 + 1, halfway between two doubles, and
    // 1e22 is the largest power of ten a double holds exactly, with 1e23 just past it.
    std::vector<std::string> texts = {"0.1", "-0.0", "0.30000000000000004", "9007199254740992.5", "9007199254740993.0",
                                      "9007199254740993e0", "1e22", "1e23", "-1e-22", "1.5e-23", "123456789012345678.9",
                                      "1234567890123456789e-3", "12345678901234567890e-3", "0.0000000000000000000001",
                                      "1e-0000000000000000000000001", "5e+0022", "4.5e+15", "0.95", "251.5e0"};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937_64 rng(94);
    for (int i = 0; i < 3000; ++i) {
        // Shifting by 0 to 63 bits spreads the lengths from one digit to twenty.
        const std::string digits = std::to_string(rng() >> (rng() % 64));
        // The point falls anywhere from before the first digit to after the last. For "4711", 0
        // gives "4", 2 gives "47.11" and 4 gives "4711", so no text starts or ends with a point.
        const auto point = rng() % (digits.size() + 1);
        std::string t = (i % 3 ? "" : "-") + digits.substr(0, point ? point : 1);
        if (point && point < digits.size()) t += "." + digits.substr(point);
        // Every fourth text gets an exponent from -30 to 29, far from overflow for these lengths.
        if (i % 4 == 0) t += "e" + std::to_string(int(rng() % 60) - 30);
        texts.push_back(t);
    }
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        double expected = 0;
        ASSERT_EQ(std::from_chars(t.data(), t.data() + t.size(), expected).ec, std::errc());
        Last last;
        ASSERT_TRUE(readEvents(t, last));
        // Equality takes 0 and -0 as the same, so the sign of zero needs the separate check below.
        EXPECT_EQ(last.value, expected);
        // An integer's sign goes with it; a real's zero keeps its own.
        if (t.find_first_of(".eE") != std::string::npos) EXPECT_EQ(std::signbit(last.value), std::signbit(expected));
    }
}

TEST(JSONEvents, RefusesWhatIsNotJSONAndSaysWhere) {
    const std::string deep(513, '[');
    // The deepest nesting that must still be read: 512 arrays, all closed.
    const std::string deepest = std::string(512, '[') + std::string(512, ']');
    // After the broken structure, numbers and words come strings with ill-formed UTF-8: an
    // overlong form, an encoded surrogate, a code point above U+10FFFF, a sequence cut short and a
    // stray continuation byte. The escapes that follow include surrogates without their partner.
    // 1e400 is refused for not fitting a double, unlike 1e-400, which reads as zero.
    const std::string refused[] = {
        "", " ", "[1,]", "{\"a\":1,}", "{\"a\"}", "{\"a\" 1}", "{1:2}", "[1 2]", "01", "-", "-a", "1.", ".5", "+1",
        "1e", "1e+", "tru", "nul", "nan", "Infinity", "[", "{", "]", "[] x", "{}{}", "\"abc", "\"\x01\"",
        "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"", "\"\x80\"",
        R"("\uD800")", R"("\uDC00")", R"("\uD800\u0041")", R"("\u12G4")", R"("\x")", "\"\\", "1e400", "-1e400",
        "\xEF\xBB{}", deep,
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text.size() > 40 ? text.substr(0, 40) + "..." : text);
        Recorder rec;
        std::string error;
        EXPECT_FALSE(readEvents(text, rec, &error)) << rec.line;
        EXPECT_NE(error.find(" at byte "), std::string::npos) << error;
    }
    Recorder rec;
    EXPECT_TRUE(readEvents(deepest, rec));
}

TEST(JSONEvents, AHandlerThatSaysStopEndsTheReadingWithoutAReason) {
    Recorder rec;
    rec.stopAfter = 2;
    std::string error;
    // The array start and 1 are accepted and 2 is answered with stop, so 3 and 4 must not appear.
    // The result is false as for bad text; the empty error is what tells a caller that the handler
    // ended it.
    EXPECT_FALSE(readEvents(R"([1,2,3,4])", rec, &error));
    EXPECT_EQ(rec.line, "[ u:1 u:2");
    EXPECT_TRUE(error.empty());
}

}  // namespace
