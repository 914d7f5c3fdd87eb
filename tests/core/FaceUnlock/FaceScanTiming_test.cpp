/*
 * Checks the scan timing record by feeding it marks and frames, then comparing its one-line
 * summary and derived figures with known values. Marks hold named moments in seconds, while frames
 * supply read and embedding durations and the frame times. The summary draws on both, so a record
 * is filled before it is asked for one. No clock is read here, since the times are passed in as
 * plain numbers.
 */
#include "core/FaceUnlock/FaceScanTiming.h"

#include <gtest/gtest.h>

#include "support/CommaLocale.h"

namespace tolvin::face_scan_timing_test {
namespace {

using M = FaceScanTiming::Mark;

// The scan of the log's example: 1.25 s after the lock, 24 frames from 0.52 s to 1.42 s.
FaceScanTiming exampleScan() {
    FaceScanTiming t(1.25);
    t.mark(M::setup, 0.03);
    t.mark(M::running, 0.40);
    std::vector<double> reads;
    // Sorted, the 24 durations have 14 ms at index 12, the upper middle one, which is the median
    // in the line.
    for (double ms : {12, 13, 14}) reads.insert(reads.end(), 6, ms / 1000);
    reads.insert(reads.end(), 5, 0.020);
    reads.push_back(0.031);
    const double embeds[] = {0.020, 0.021, 0.022, 0.024, 0.025};
    for (int i = 0; i < 24; ++i) {
        // The last frame is pinned to 1.42 because the 38 ms step would put it at 1.394. The rate
        // is then 23 gaps over 0.90 s, or 25.6 fps.
        const double at = i == 23 ? 1.42 : 0.52 + i * 0.038;
        t.frame(at, reads[i], i % 5 == 0 ? std::optional(embeds[i / 5]) : std::nullopt);
        if (i == 1) t.mark(M::firstFace, 0.55);
    }
    t.mark(M::recognised, 0.90);
    t.mark(M::live, 1.38);
    t.mark(M::passed, 1.41);
    return t;
}

const char* const exampleLine =
    "lock+1.25 setup 0.03 running 0.40 firstFrame 0.52 firstFace 0.55 recognised 0.90 live 1.38 passed 1.41 | "
    "24 frames at 25.6 fps, read 14 ms (max 31), network 22 ms";

TEST(FaceScanTiming, ExampleLineCharacterForCharacterInAnyLocale) {
    const auto t = exampleScan();
    EXPECT_EQ(t.summary(), exampleLine);
    EXPECT_DOUBLE_EQ(*t.firstFrameToPass(), 1.41 - 0.52);
    testsupport::CommaNumbers comma;
    // If the comma locale did not take effect, the second comparison would prove nothing, so the
    // test stops here.
    ASSERT_TRUE(comma.active);
    EXPECT_EQ(t.summary(), exampleLine);
    EXPECT_EQ(decimals(0.5, 3), "0.500");
    EXPECT_EQ(decimals(-1.005, 2), "-1.00");  // 1.005 is just below 1.005 as a double
}

TEST(FaceScanTiming, ShortRecords) {
    // A part without data is left out of the summary. Negative frame times print as 0.00, and 12.5
    // ms rounds up to 13 where rounding half to even would give 12.
    struct Case {
        const char* name;
        FaceScanTiming timing;
        const char* summary;
    } cases[] = {
        {"nothing", FaceScanTiming(), " | 0 frames at 0.0 fps"},
        {"one frame", [] { FaceScanTiming t; t.frame(0.5, 0.0124, std::nullopt); return t; }(),
         "firstFrame 0.50 | 1 frames at 0.0 fps, read 12 ms (max 12)"},
        {"an embedding of 0 is not listed", [] { FaceScanTiming t; t.frame(-0.2, 0.0125, 0.0); return t; }(),
         "firstFrame 0.00 | 1 frames at 0.0 fps, read 13 ms (max 13)"},
        {"failed", [] { FaceScanTiming t(0.0); t.mark(M::failed, 6.004); t.mark(M::unlocked, 7); return t; }(),
         "lock+0.00 failed 6.00 unlocked 7.00 | 0 frames at 0.0 fps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.timing.summary(), c.summary);
        EXPECT_TRUE(c.timing.embeds.empty());
        EXPECT_FALSE(c.timing.firstFrameToPass());
    }
}

TEST(FaceScanTiming, MarksKeepTheirFirstTimeAndNeverGoNegative) {
    FaceScanTiming t;
    t.mark(M::passed, 1.25);
    t.mark(M::passed, 2);
    // Marked after the pass on purpose: the difference comes from the stored times, 1.25 - 0.5,
    // and not from the order of the calls.
    t.mark(M::firstFrame, 0.5);
    t.mark(M::typing, -3);
    EXPECT_EQ(t.marks.at(M::passed), 1.25);
    EXPECT_EQ(t.marks.at(M::typing), 0);
    EXPECT_EQ(t.firstFrameToPass(), 0.75);
    for (auto m : FaceScanTiming::allMarks) EXPECT_EQ(faceScanTimingMarkFromRawValue(rawValue(m)), m);
    EXPECT_FALSE(faceScanTimingMarkFromRawValue("start"));
}

TEST(FaceScanTiming, MediansAndTheCapOf400) {
    FaceScanTiming t;
    for (double ms : {40, 10, 30, 20}) t.frame(0, ms / 1000, ms / 1000);
    // With an even count the median is the upper of the two middle values, 30 of 10, 20, 30, 40,
    // and not their mean of 25.
    EXPECT_EQ(t.medianAnalysis(), 0.030);
    EXPECT_EQ(t.medianEmbed(), 0.030);
    EXPECT_EQ(t.longestAnalysis(), 0.040);
    EXPECT_EQ(t.framesPerSecond(), 0);  // all at one moment

    FaceScanTiming long_;
    for (int i = 0; i < 400; ++i) long_.frame(i * 0.01, 0.01, 0.02);
    // The lists stop at 400 entries, so this 0.5 s reading does not reach the maximum. The frame
    // count and last time still advance, which keeps the rate right: 400 gaps over 4.0 s is 100.
    long_.frame(4.0, 0.5, 0.5);  // the 401st
    EXPECT_EQ(long_.frames, 401);
    EXPECT_EQ(long_.analysis.size(), 400u);
    EXPECT_EQ(long_.embeds.size(), 400u);
    EXPECT_EQ(long_.longestAnalysis(), 0.01);
    EXPECT_EQ(long_.lastFrameTime, 4.0);
    EXPECT_DOUBLE_EQ(long_.framesPerSecond(), 100);
}

}  // namespace
}  // namespace tolvin::face_scan_timing_test
