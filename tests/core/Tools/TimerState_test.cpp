/*
 * Pins down how a duration is normalised and how the timer's state is stored as JSON. Durations
 * built from a total or from separate wheels are rounded, carried over and held below 24 hours,
 * while those made with stored keep their fields untouched. Encoding and decoding a state must
 * give back an equal one, and decode answers with no value, not a partly filled state, when the
 * record does not fit. Both directions use optionals, so they are tested before their content is
 * used.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/Tools/TimerState.h"

namespace tolvin::timer_state_test {

using platform::Date;
using Json = nlohmann::json;

// Hands the text over as raw bytes without checking it, which lets a row pass in bytes that are
// not UTF-8.
std::optional<TimerState> decodeText(const std::string& text) {
    return TimerState::decode(platform::dataFromString(text));
}

// The total is rounded to the nearest second and then held to 0 to 86399: 59.5 becomes 60 and so
// one minute, while 86399.5 becomes 86400 and is held at 23:59:59. NaN counts as zero.
TEST(TimerDuration, NormalisesTotals) {
    struct Row {
        double total;
        std::int64_t h, m, s;
    };
    const Row rows[] = {
        {300, 0, 5, 0},       {3661.4, 1, 1, 1},   {59.5, 0, 1, 0},         {0.4, 0, 0, 0},
        {86399.5, 23, 59, 59}, {86400, 23, 59, 59}, {-5, 0, 0, 0},           {-0.5, 0, 0, 0},
        {HUGE_VAL, 23, 59, 59}, {-HUGE_VAL, 0, 0, 0}, {std::nan(""), 0, 0, 0}, {1e300, 23, 59, 59},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.total);
        // The expected side uses stored, which does no normalising of its own and so cannot hide a
        // mistake in the constructor.
        EXPECT_EQ(TimerDuration(r.total), TimerDuration::stored(r.h, r.m, r.s));
    }
}

// The wheels are added up before the sum is held in range, so a negative wheel takes away from the
// others: -3 minutes and 10 seconds make -170 s, which becomes 0. In the same way 90 minutes make
// 5400 s, or 1:30:00.
TEST(TimerDuration, CarriesWheelsOverAndClamps) {
    struct Row {
        std::int64_t h, m, s;
        TimerDuration want;
    };
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    const Row rows[] = {
        {0, 90, 0, TimerDuration::stored(1, 30, 0)},
        {25, 0, 0, TimerDuration::stored(23, 59, 59)},
        {0, -3, 10, TimerDuration::stored(0, 0, 0)},
        {0, 0, 61, TimerDuration::stored(0, 1, 1)},
        {big, 0, 0, TimerDuration::stored(23, 59, 59)},   // overflows: clamped, not wrapped
        {-big, 0, 0, TimerDuration::stored(0, 0, 0)},
        {0, big, big, TimerDuration::stored(23, 59, 59)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.h << " " << r.m << " " << r.s);
        EXPECT_EQ(TimerDuration(r.h, r.m, r.s), r.want);
    }
    // No limit applies to stored fields, so 30 hours give 30 * 3600 = 108000 s.
    EXPECT_EQ(TimerDuration::stored(30, 0, 0).total(), 108000);
    EXPECT_EQ(TimerDuration().total(), 0);
}

TEST(TimerStateJSON, DefaultStateHasTheDocumentedShape) {
    TimerState state(TimerDuration(300.0), TimerPhase::idle());
    auto bytes = state.encoded();
    ASSERT_TRUE(bytes);
    const Json j = Json::parse(bytes->begin(), bytes->end());
    // A phase is an object with one member named after its case, and idle has an empty object as
    // its content. A changed name or nesting would make records already saved unreadable.
    EXPECT_EQ(j, Json::parse(R"({"version":1,"wheels":{"hours":0,"minutes":5,"seconds":0},"phase":{"idle":{}}})"));
    EXPECT_EQ(TimerState::decode(bytes), state);
}

TEST(TimerStateJSON, EveryPhaseRoundTrips) {
    // The long fraction shows whether a date keeps its full double precision through the text
    // form.
    const Date end = Date::fromReferenceDate(787654321.123456);
    const TimerPhase phases[] = {TimerPhase::idle(), TimerPhase::running(end, 1500.25), TimerPhase::paused(12.5, 60),
                                 TimerPhase::ringing(end)};
    for (const auto& phase : phases) {
        SCOPED_TRACE(std::string(phase.name()));
        // 3723 s is 1:02:03, so the three wheels differ and a mix-up between them would show.
        TimerState state(TimerDuration(3723.0), phase);
        EXPECT_EQ(TimerState::decode(state.encoded()), state);
    }
    // Dates are seconds since 2001 on the wire.
    auto bytes = TimerState(TimerDuration(60.0), TimerPhase::ringing(end)).encoded();
    const Json j = Json::parse(bytes->begin(), bytes->end());
    EXPECT_DOUBLE_EQ(j["phase"]["ringing"]["since"].get<double>(), 787654321.123456);
}

// JSON has no form for infinity or NaN, so encoding gives no value instead of a record that could
// not be read back.
TEST(TimerStateJSON, NonFiniteNumbersDoNotEncode) {
    EXPECT_FALSE(TimerState(TimerDuration(), TimerPhase::paused(HUGE_VAL, 10)).encoded());
    EXPECT_FALSE(TimerState(TimerDuration(), TimerPhase::running(Date{std::nan("")}, 10)).encoded());
}

// The phase must hold exactly one known case with all its fields; an unknown member beside it is
// ignored, but two known cases are refused as ambiguous. The version must be the number 1.
TEST(TimerStateJSON, DecodeAcceptsOnlyTheExactRecord) {
    const std::string wheels = R"("wheels":{"hours":0,"minutes":5,"seconds":0})";
    struct Row {
        const char* what;
        std::string text;
        std::optional<TimerPhase> phase;  // absent: no record
    };
    // Three rows are about range. Hours of 9223372036854775807 fit a signed 64-bit integer but
    // their count of seconds does not, 18446744073709551615 does not fit at all, and 1e999 is too
    // large for a double.
    const Row rows[] = {
        {"idle", R"({"version":1,)" + wheels + R"(,"phase":{"idle":{}}})", TimerPhase::idle()},
        {"idle with other content", R"({"version":1,)" + wheels + R"(,"phase":{"idle":{"x":1}}})", TimerPhase::idle()},
        {"extra phase member ignored", R"({"version":1,)" + wheels + R"(,"phase":{"idle":{},"later":3}})", TimerPhase::idle()},
        {"paused", R"({"version":1,)" + wheels + R"(,"phase":{"paused":{"remaining":4,"total":9.5}}})", TimerPhase::paused(4, 9.5)},
        {"version 2", R"({"version":2,)" + wheels + R"(,"phase":{"idle":{}}})", std::nullopt},
        {"version 0", R"({"version":0,)" + wheels + R"(,"phase":{"idle":{}}})", std::nullopt},
        {"version as text", R"({"version":"1",)" + wheels + R"(,"phase":{"idle":{}}})", std::nullopt},
        {"no version", "{" + wheels + R"(,"phase":{"idle":{}}})", std::nullopt},
        {"empty phase", R"({"version":1,)" + wheels + R"(,"phase":{}})", std::nullopt},
        {"two cases", R"({"version":1,)" + wheels + R"(,"phase":{"idle":{},"running":{"endsAt":1,"total":2}}})", std::nullopt},
        {"ringing without since", R"({"version":1,)" + wheels + R"(,"phase":{"ringing":{}}})", std::nullopt},
        {"date as text", R"({"version":1,)" + wheels + R"(,"phase":{"ringing":{"since":"2024"}}})", std::nullopt},
        {"case not an object", R"({"version":1,)" + wheels + R"(,"phase":{"idle":true}})", std::nullopt},
        {"unknown case", R"({"version":1,)" + wheels + R"(,"phase":{"sleeping":{}}})", std::nullopt},
        {"missing wheel", R"({"version":1,"wheels":{"hours":0,"minutes":5},"phase":{"idle":{}}})", std::nullopt},
        {"fractional wheel", R"({"version":1,"wheels":{"hours":0,"minutes":5.5,"seconds":0},"phase":{"idle":{}}})", std::nullopt},
        {"overflowing wheels", R"({"version":1,"wheels":{"hours":9223372036854775807,"minutes":0,"seconds":0},"phase":{"idle":{}}})", std::nullopt},
        {"wheel past 64 bits", R"({"version":1,"wheels":{"hours":18446744073709551615,"minutes":0,"seconds":0},"phase":{"idle":{}}})", std::nullopt},
        {"infinite total", R"({"version":1,)" + wheels + R"(,"phase":{"paused":{"remaining":1e999,"total":1}}})", std::nullopt},
        {"truncated", R"({"version":1,)" + wheels, std::nullopt},
        {"array", "[1,2]", std::nullopt},
        {"not UTF-8", "{\"version\":1,\xff}", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto state = decodeText(r.text);
        // This stops the test on a mismatch, so the phase below is compared only when both sides
        // have one.
        ASSERT_EQ(state.has_value(), r.phase.has_value());
        if (state) {
            EXPECT_EQ(state->phase, *r.phase);
        }
    }
    EXPECT_FALSE(TimerState::decode(std::nullopt));
}

// Decoding checks that the wheels can be added up but does not carry or clamp them: 30 hours and
// 70 minutes stay as they are and total 108000 + 4200 = 112200 s.
TEST(TimerStateJSON, DecodedWheelsAreKeptAsStored) {
    auto state = decodeText(R"({"version":1,"wheels":{"hours":30,"minutes":70,"seconds":0},"phase":{"idle":{}}})");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->wheels, TimerDuration::stored(30, 70, 0));
    EXPECT_EQ(state->wheels.total(), 112200);
}

}  // namespace tolvin::timer_state_test
