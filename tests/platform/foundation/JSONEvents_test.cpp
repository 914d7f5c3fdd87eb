// The event reader against texts whose events are written out by hand, and the texts it must
// refuse; the fuzz target compares it with the tree reader on any bytes.
#include "platform/foundation/JSONEvents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using platform::json::readEvents;

// Events as one line: "{ k:a s:x ] i:-1 u:2 r:0.5 n t f".
class Recorder : public platform::json::EventHandler {
public:
    std::string line;
    int stopAfter = -1;  // events before the handler says stop

    bool null() override { return note("n"); }
    bool boolean(bool v) override { return note(v ? "t" : "f"); }
    bool integer(std::int64_t v) override { return note("i:" + std::to_string(v)); }
    bool unsignedInteger(std::uint64_t v) override { return note("u:" + std::to_string(v)); }
    bool real(double v) override {
        char buf[40];
        std::snprintf(buf, sizeof buf, "r:%.17g", v);
        return note(buf);
    }
    bool string(std::string& v) override { return note("s:" + std::move(v)); }
    bool key(std::string_view k) override { return note("k:" + std::string(k)); }
    bool startObject() override { return note("{"); }
    bool endObject() override { return note("}"); }
    bool startArray() override { return note("["); }
    bool endArray() override { return note("]"); }

private:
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

TEST(JSONEvents, RefusesWhatIsNotJSONAndSaysWhere) {
    const std::string deep(513, '[');
    const std::string deepest = std::string(512, '[') + std::string(512, ']');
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
    EXPECT_FALSE(readEvents(R"([1,2,3,4])", rec, &error));
    EXPECT_EQ(rec.line, "[ u:1 u:2");
    EXPECT_TRUE(error.empty());
}

}  // namespace
