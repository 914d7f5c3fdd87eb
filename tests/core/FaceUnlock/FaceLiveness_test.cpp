/*
 * Builds face measurements by hand and checks the judgement drawn from them: live, flat or still
 * watching. Samples pass through blink counting and through spreads of head turn and nose offset,
 * and the strictness sets how long the watch must last and how many blinks or how much movement it
 * takes. A flat finding outranks blinks, so a moved photo is not taken for a living face. The
 * samples need not arrive in time order, and a measure that is NaN has to count as not enough.
 */
#include "core/FaceUnlock/FaceLiveness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/FaceUnlock/FaceEmbedding.h"

namespace tolvin::face_liveness_test {
namespace {

using V = LivenessReport::Verdict;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double open = 0.3, shut = 0.05;

// Samples from a pattern of eyes ('o' open, 'c' closed, 'h' half), one every `step` seconds;
// yaw, nose and centre alternate between 0 and the given amounts, so their spreads are exactly
// those amounts.
std::vector<LivenessSample> pattern(const std::string& eyes, double step, double yaw = 0, double nose = 0, double travel = 0) {
    std::vector<LivenessSample> out;
    for (std::size_t i = 0; i < eyes.size(); ++i) {
        const double e = eyes[i] == 'o' ? open : eyes[i] == 'c' ? shut : 0.2;
        const bool odd = i % 2 == 1;
        out.push_back({i * step, e, odd ? yaw : 0, 0, odd ? nose : 0, 0.5 + travel * i / (eyes.size() - 1), 0.5});
    }
    return out;
}

// For uneven gaps between frames, with the head held still; a character other than 'o' means shut.
std::vector<LivenessSample> timed(std::initializer_list<std::pair<double, char>> points) {
    std::vector<LivenessSample> out;
    for (auto [t, e] : points) out.push_back({t, e == 'o' ? open : shut, 0, 0, 0, 0.5, 0.5});
    return out;
}

TEST(LivenessStrictness, Table) {
    // Each step up asks for more time, motion and parallax, while the blinks go 1, 1, 2. Relaxed
    // takes a blink or a movement, standard insists on the blink, strict wants blinks and movement
    // together.
    struct Case {
        LivenessStrictness s;
        const char *raw, *title, *summary;
        double duration;
        int blinks;
        double motion, parallax;
    } cases[] = {
        {LivenessStrictness::relaxed, "relaxed", "Relaxed", "A blink or a small head movement", 0.6, 1, 0.035, 0.02},
        {LivenessStrictness::standard, "standard", "Standard", "One clear blink", 0.8, 1, 0.05, 0.03},
        {LivenessStrictness::strict, "strict", "Strict", "Two blinks and a clear head turn", 1.5, 2, 0.08, 0.045},
    };
    namespace L = LivenessStrictnesses;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(livenessStrictnessFromRawValue(c.raw), c.s);
        EXPECT_EQ(L::title(c.s), c.title);
        EXPECT_EQ(L::summary(c.s), c.summary);
        EXPECT_EQ(L::minimumDuration(c.s), c.duration);
        EXPECT_EQ(L::blinksNeeded(c.s), c.blinks);
        EXPECT_EQ(L::motionNeeded(c.s), c.motion);
        EXPECT_EQ(L::parallaxNeeded(c.s), c.parallax);
    }
    EXPECT_FALSE(livenessStrictnessFromRawValue("lenient"));
    EXPECT_EQ(L::fallback, LivenessStrictness::standard);
}

TEST(LivenessJudge, PercentileInterpolatesBetweenRanks) {
    // The values are sorted first, then read at rank p × (n - 1): 0.75 × 3 = 2.25, a quarter of
    // the way from 3 to 4, so 3.25. One value is returned for any p, and an empty list gives 0.
    EXPECT_DOUBLE_EQ(LivenessJudge::percentile({4, 1, 3, 2}, 0.75), 3.25);
    EXPECT_DOUBLE_EQ(LivenessJudge::percentile({1, 2, 3, 4}, 0.9), 3.7);
    EXPECT_DOUBLE_EQ(LivenessJudge::percentile({1, 2, 3, 4}, 0.1), 1.3);
    for (double p : {0.0, 0.3, 1.0}) EXPECT_EQ(LivenessJudge::percentile({7}, p), 7);
    EXPECT_EQ(LivenessJudge::percentile({}, 0.5), 0);
    // Spread of 1...4 is 2.4, seen as head motion.
    std::vector<LivenessSample> s;
    // Head motion is the 90th percentile minus the 10th, 3.7 - 1.3, which keeps a single outlier
    // from setting the measure. It is reported even for these four samples that all share time 0.
    for (double yaw : {1, 2, 3, 4}) s.push_back({0, open, yaw, 0, 0, 0.5, 0.5});
    EXPECT_DOUBLE_EQ(LivenessJudge::judge(s, LivenessStrictness::standard).headMotion, 2.4);
}

TEST(LivenessJudge, BlinkCounting) {
    // A closure counts once open eyes come before and after it. A single closed frame needs its
    // open neighbours far enough apart, 0.25 s but not 0.15 s, while two closed frames suffice
    // here. A closure lasting 0.7 s is given up, and further closed frames do not start a new one
    // until the eyes have opened.
    struct Case {
        const char* name;
        std::vector<LivenessSample> samples;
        int blinks;
    } cases[] = {
        {"one closed frame, open frames 0.15 s apart", timed({{0.0, 'o'}, {0.1, 'c'}, {0.15, 'o'}}), 0},
        {"one closed frame, open frames 0.25 s apart", timed({{0.0, 'o'}, {0.1, 'c'}, {0.25, 'o'}}), 1},
        {"two closed frames", timed({{0.0, 'o'}, {0.1, 'c'}, {0.2, 'c'}, {0.3, 'o'}}), 1},
        {"abandoned closure", timed({{0.9, 'o'}, {1.0, 'c'}, {1.2, 'c'}, {1.7, 'c'}, {1.8, 'o'}}), 0},
        {"closed after the abandon count nothing", timed({{0.9, 'o'}, {1.0, 'c'}, {1.7, 'c'}, {1.75, 'c'}, {1.8, 'o'}}), 0},
        {"closed before the first open", timed({{0.0, 'c'}, {0.1, 'c'}, {0.4, 'o'}, {0.5, 'o'}}), 0},
        {"too few samples", timed({{0.0, 'o'}, {0.3, 'o'}}), 0},
        {"eyes never measured", pattern("cccccc", 0.1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LivenessJudge::countBlinks(c.samples), c.blinks);
    }
}

TEST(LivenessJudge, Verdicts) {
    // 'oco...' blinks once (open frames 0.3 s apart around one closed frame).
    auto over = [](double last) {
        auto s = pattern("ocoooo", 0.15);
        s.back().time = last;
        return s;
    };
    // Five samples are too few even with a blink over 1.2 s; six can be enough. The limits
    // themselves pass: 0.035 and 0.02 each suffice for relaxed without a blink, and strict is met
    // at exactly 0.08 and 0.045. The last row travels as far as the photo below, but its parallax
    // of 0.012 shows enough depth.
    struct Case {
        const char* name;
        std::vector<LivenessSample> samples;
        LivenessStrictness s;
        V verdict;
    } cases[] = {
        {"empty", {}, LivenessStrictness::relaxed, V::watching},
        {"five samples", pattern("ocooo", 0.3), LivenessStrictness::relaxed, V::watching},
        {"standard over 0.79 s", over(0.79), LivenessStrictness::standard, V::watching},
        {"standard over 0.8 s", over(0.8), LivenessStrictness::standard, V::live},
        {"relaxed head turn of exactly 0.035", pattern("oooooooo", 0.1, 0.035), LivenessStrictness::relaxed, V::live},
        {"relaxed parallax of 0.02", pattern("oooooooo", 0.1, 0, 0.02), LivenessStrictness::relaxed, V::live},
        {"standard wants its blink", pattern("oooooooo", 0.15, 0.2, 0.2), LivenessStrictness::standard, V::watching},
        {"strict two blinks, 0.08, 0.045", pattern("ocooco" "oooooo", 0.15, 0.08, 0.045), LivenessStrictness::strict, V::live},
        {"strict one blink", pattern("ocoooo" "oooooo", 0.15, 0.08, 0.045), LivenessStrictness::strict, V::watching},
        {"parallax 0.012 is not flat", pattern("ocoooooooooo", 0.15, 0.01, 0.012, 0.1), LivenessStrictness::standard, V::live},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LivenessJudge::judge(c.samples, c.s).verdict, c.verdict);
    }
    // A photo moved about: it travels, barely turns and has no depth. Flat whatever blinks it shows.
    const auto photo = pattern("ocooco" "oooooo", 0.15, 0.01, 0.005, 0.1);
    for (auto s : LivenessStrictnesses::allCases) {
        SCOPED_TRACE(std::string(rawValue(s)));
        const auto r = LivenessJudge::judge(photo, s);
        EXPECT_EQ(r.verdict, V::flat);
        EXPECT_EQ(r.blinks, 2);
        EXPECT_DOUBLE_EQ(r.parallax, 0.005);
        EXPECT_DOUBLE_EQ(r.headMotion, 0.01);
    }
}

TEST(LivenessJudge, OrderOfSamplesDoesNotMatter) {
    auto samples = pattern("ocoooooo", 0.15);
    const auto sorted = LivenessJudge::judge(samples, LivenessStrictness::standard);
    // Blinks and duration depend on time, so the judge has to order the samples itself; read
    // backwards, the duration would be negative.
    std::reverse(samples.begin(), samples.end());
    const auto reversed = LivenessJudge::judge(samples, LivenessStrictness::standard);
    EXPECT_EQ(reversed, sorted);
    EXPECT_EQ(reversed.verdict, V::live);
    EXPECT_DOUBLE_EQ(reversed.duration, 7 * 0.15);
}

TEST(LivenessJudge, MeasuresThatAreNotNumbersNeverPass) {
    // No blink anywhere; a NaN in a measure must not read as enough motion, nor crash the sort.
    auto turned = pattern("oooooooo", 0.1, 0.5, 0.5);
    // A NaN also breaks the ordering that std::sort relies on, so it must be kept out of the
    // comparison. The measure still comes out as NaN, and NaN >= 0.035 is false.
    for (auto& s : turned) s.yaw = s.noseOffset = nan;
    auto r = LivenessJudge::judge(turned, LivenessStrictness::relaxed);
    EXPECT_EQ(r.verdict, V::watching);
    EXPECT_TRUE(std::isnan(r.headMotion));

    // The blink would be enough for relaxed, which leaves the missing duration as the reason to go
    // on watching.
    auto lateClock = pattern("ocoooooo", 0.15);
    lateClock.back().time = nan;
    r = LivenessJudge::judge(lateClock, LivenessStrictness::relaxed);
    EXPECT_EQ(r.verdict, V::watching);  // a duration that is not a number is too short

    // Yaw moves plenty, but standard needs a blink, and openness that was not measured cannot
    // supply one.
    auto blindEyes = pattern("ocoooooo", 0.15, 0.5);
    for (auto& s : blindEyes) s.eyeOpenness = nan;
    r = LivenessJudge::judge(blindEyes, LivenessStrictness::standard);
    EXPECT_EQ(r.blinks, 0);
    EXPECT_EQ(r.verdict, V::watching);

    // Yaw and nose offset stay at 0, as with a flat picture. The two infinite positions spoil the
    // measure of travel, and a travel that cannot be trusted must not lead to a flat verdict.
    auto wild = pattern("ocoooooo", 0.15, 0, 0, 0.1);
    wild[3].centerX = std::numeric_limits<double>::infinity();
    wild[4].centerX = -std::numeric_limits<double>::infinity();
    EXPECT_NE(LivenessJudge::judge(wild, LivenessStrictness::strict).verdict, V::flat);
}

TEST(LivenessSample, CodedForm) {
    const LivenessSample s{1.5, 0.3, -0.1, 0.05, 0.02, 0.4, 0.6};
    const auto json = s.toJSON();
    // The dump fixes both the names and the order of the seven keys.
    EXPECT_EQ(json.dump(), R"({"time":1.5,"eyeOpenness":0.3,"yaw":-0.1,"pitch":0.05,"noseOffset":0.02,"centerX":0.4,"centerY":0.6})");
    EXPECT_EQ(LivenessSample::fromJSON(json), s);
    // Each key is tried twice: left out, and given as text. The string "1" is refused and not
    // converted to a number.
    for (const char* key : {"time", "eyeOpenness", "yaw", "pitch", "noseOffset", "centerX", "centerY"}) {
        SCOPED_TRACE(key);
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(LivenessSample::fromJSON(missing), FaceDecodingError);
        auto text = json;
        text[key] = "1";
        EXPECT_THROW(LivenessSample::fromJSON(text), FaceDecodingError);
    }
}

}  // namespace
}  // namespace tolvin::face_liveness_test
