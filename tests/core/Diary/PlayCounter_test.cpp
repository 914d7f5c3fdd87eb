/*
 * Feeds PlayCounter made-up readings and clock times to pin down when a listen becomes a play.
 * observe takes a snapshot and advance just a time; both credit the stretch since the previous
 * call if the track was playing, and hand back a play once the credit reaches the threshold. The
 * open listen lives in the counter between calls, so the order of calls in a test is its timeline.
 * Times are seconds since 1970 and mostly begin at 0, so they read as elapsed seconds.
 */
#include "core/Diary/PlayCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvin {
namespace {

using platform::Date;

Track song(double duration, std::string id = "t1", std::string title = "Song") {
    Track t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.artist = "Artist";
    t.album = "Album";
    t.duration = duration;
    return t;
}

// Here at is the clock time of the reading and position the place in the song, both in seconds.
// Tests move them apart to make pauses, seeks and restarts.
PlaybackSnapshot reading(const Track& t, double at, double position, PlaybackState state = PlaybackState::playing) {
    PlaybackSnapshot s;
    s.state = state;
    s.track = t;
    s.position = position;
    s.capturedAt = Date::fromSeconds1970(at);
    return s;
}

// Half the length, but at most 240 s: 200 gives 100, and 480 is where both limits meet. Below 30 s
// there is no threshold at all, while zero, negative and NaN lengths fall back to 240.
TEST(PlayCounter, ThresholdsFollowTheLength) {
    struct Case {
        double duration;
        std::optional<double> threshold;
    } cases[] = {
        {29.9, std::nullopt}, {30, 15}, {200, 100}, {480, 240}, {600, 240},
        {0, 240}, {-5, 240}, {std::numeric_limits<double>::quiet_NaN(), 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        EXPECT_EQ(PlayCounter::threshold(c.duration), c.threshold);
    }
}

// Plays the track from position 0 and advances second by second; the moment it counts.
std::optional<double> countsAt(double duration) {
    PlayCounter counter;
    const Track t = song(duration);
    EXPECT_FALSE(counter.observe(reading(t, 0, 0)));
    // 1000 s is well past the largest threshold, 240, so leaving the loop means the track doesn't
    // count at all.
    for (int s = 1; s <= 1000; ++s) {
        // With unbroken play from 0, heard equals the clock, so it names the second in which the
        // play came.
        if (auto play = counter.advance(Date::fromSeconds1970(s))) return play->heard;
    }
    return std::nullopt;
}

TEST(PlayCounter, CountsOnceTheThresholdIsHeard) {
    EXPECT_EQ(countsAt(200), 100);
    EXPECT_EQ(countsAt(600), 240);
    EXPECT_EQ(countsAt(30), 15);
    EXPECT_EQ(countsAt(29.9), std::nullopt);
    EXPECT_EQ(countsAt(0), 240);
}

TEST(PlayCounter, UnknownLengthCreditsAWholeGap) {
    PlayCounter counter;
    const Track t = song(0);
    counter.observe(reading(t, 0, 0));
    // Without a length there is no end of the song to cap the credit, so the whole 500 s is heard,
    // not just the 240 s needed.
    auto play = counter.advance(Date::fromSeconds1970(500));
    ASSERT_TRUE(play);
    EXPECT_EQ(play->heard, 500);
}

TEST(PlayCounter, ReadingsCountOnceAtTheThirdReading) {
    PlayCounter counter;
    const Track t = song(200);
    EXPECT_FALSE(counter.observe(reading(t, 0, 0)));
    EXPECT_FALSE(counter.observe(reading(t, 60, 60)));
    // 60 s is below the threshold of 100 and 110 s is past it. The play reports the full credit at
    // this reading, not the threshold.
    auto play = counter.observe(reading(t, 110, 110));
    ASSERT_TRUE(play);
    EXPECT_EQ(play->heard, 110);
    EXPECT_EQ(play->countedAt, Date::fromSeconds1970(110));
    EXPECT_EQ(play->startedAt, Date::fromSeconds1970(0));
    // The listen stays open after counting, but further credit must not yield a second play.
    EXPECT_FALSE(counter.observe(reading(t, 150, 150)));
    EXPECT_FALSE(counter.advance(Date::fromSeconds1970(199)));
}

TEST(PlayCounter, WorkedListens) {
    const Track t = song(200);
    {
        SCOPED_TRACE("a pause stops the credit");
        PlayCounter c;
        c.observe(reading(t, 0, 0));
        // The stretch from 0 to 50 goes by the state that held during it, playing. The pause told
        // here rules the next stretch, so 50 to 300 adds nothing.
        c.observe(reading(t, 50, 50, PlaybackState::paused));
        EXPECT_FALSE(c.observe(reading(t, 300, 50)));
        EXPECT_EQ(c.heardSoFar(), 50);
    }
    {
        SCOPED_TRACE("a seek forward lowers the cap");
        PlayCounter c;
        c.observe(reading(t, 0, 0));
        // The 20 s before the seek are credited first, then 180 becomes the position. Only 20 s of
        // the song remain, so the 980 s up to 1000 add 20 and make 40.
        c.observe(reading(t, 20, 180));
        EXPECT_EQ(c.heardSoFar(), 20);
        EXPECT_FALSE(c.advance(Date::fromSeconds1970(1000)));
        EXPECT_EQ(c.heardSoFar(), 40);
    }
    {
        SCOPED_TRACE("a seek back in the middle keeps the listen");
        PlayCounter c;
        c.observe(reading(t, 0, 0));
        // The jump back is 90 s, but position 30 is too far into the song for a restart, so the
        // credit is kept.
        c.observe(reading(t, 120, 30));
        EXPECT_EQ(c.heardSoFar(), 120);
        c.advance(Date::fromSeconds1970(130));
        EXPECT_EQ(c.heardSoFar(), 130);
    }
    {
        SCOPED_TRACE("a restart near the end opens a new listen that can count again");
        PlayCounter c;
        c.observe(reading(t, 0, 0));
        ASSERT_TRUE(c.advance(Date::fromSeconds1970(190)));
        // The restart clears the 190 s already heard and the mark of having counted; 100 s later
        // the new listen reaches the threshold by itself.
        EXPECT_FALSE(c.observe(reading(t, 190, 1)));
        EXPECT_EQ(c.heardSoFar(), 0);
        EXPECT_TRUE(c.advance(Date::fromSeconds1970(290)));
    }
}

// A fall of 8 s, from 12 to 4, is too small, while 10 s, from 14 to 4, is enough. From 100 to 6
// the fall is large, but 6 is no longer early.
TEST(PlayCounter, RestartNeedsAnEarlyPositionAndABigJump) {
    // Expected position from a paused listen is its position: the jump is exact.
    struct Case {
        double expected, position;
        bool restarts;
    } cases[] = {{12, 4, false}, {14, 4, true}, {30, 4, true}, {100, 6, false}, {190, 1, true}};
    const Track t = song(200);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.expected);
        PlayCounter c;
        c.observe(reading(t, 0, 0));
        c.observe(reading(t, 5, k.expected, PlaybackState::paused));
        c.observe(reading(t, 6, k.position, PlaybackState::paused));
        // A new listen starts at the time of the reading that opened it, 6, with no correction for
        // the position. Without a restart the start stays 0.
        EXPECT_EQ(c.listen->startedAt == Date::fromSeconds1970(6), k.restarts);
    }
}

TEST(PlayCounter, TrackChanges) {
    const Track a = song(300, "a"), b = song(300, "b");
    {
        SCOPED_TRACE("too early: the old listen goes uncounted");
        PlayCounter c;
        c.observe(reading(a, 0, 0));
        EXPECT_FALSE(c.observe(reading(b, 50, 0)));
        EXPECT_EQ(c.currentTrackID(), "b");
    }
    {
        SCOPED_TRACE("from 140 to 160 s heard: the change counts the old listen");
        PlayCounter c;
        c.observe(reading(a, 0, 0));
        c.advance(Date::fromSeconds1970(140));
        // The threshold for 300 s is 150. The last 20 s are credited to the old track before b
        // takes over, which lifts it from 140 to 160; the play returned is for a, not b.
        auto play = c.observe(reading(b, 160, 0));
        ASSERT_TRUE(play);
        EXPECT_EQ(play->track.id, "a");
        EXPECT_EQ(play->heard, 160);
        EXPECT_EQ(play->countedAt, Date::fromSeconds1970(160));
    }
    {
        SCOPED_TRACE("a counted listen gives nothing more");
        PlayCounter c;
        c.observe(reading(a, 0, 0));
        ASSERT_TRUE(c.advance(Date::fromSeconds1970(200)));
        EXPECT_FALSE(c.observe(reading(b, 250, 0)));
    }
    {
        SCOPED_TRACE("equal ids with other titles are one listen, and the play carries the correction");
        PlayCounter c;
        c.observe(reading(song(300, "a", "Old"), 0, 0));
        // The id alone decides whether the listen goes on. Its 100 s stay, the newer title
        // replaces the old one, and 50 s more reach 150.
        c.observe(reading(song(300, "a", "New"), 100, 100));
        auto play = c.advance(Date::fromSeconds1970(150));
        ASSERT_TRUE(play);
        EXPECT_EQ(play->track.title, "New");
        EXPECT_EQ(play->startedAt, Date::fromSeconds1970(0));
    }
}

TEST(PlayCounter, EndsAndOddReadings) {
    const Track t = song(200);
    {
        SCOPED_TRACE("no reading drops the listen uncounted");
        PlayCounter c;
        c.observe(reading(t, 0, 0));
        EXPECT_FALSE(c.observe(std::nullopt));
        EXPECT_FALSE(c.listen);
    }
    {
        SCOPED_TRACE("a stopped reading credits the last stretch, then ends");
        PlayCounter c;
        c.observe(reading(t, 0, 0));
        // The 120 s before the stop were playing, so they are credited and counted before the
        // listen is dropped.
        EXPECT_TRUE(c.observe(reading(t, 120, 120, PlaybackState::stopped)));
        EXPECT_FALSE(c.listen);
    }
    {
        SCOPED_TRACE("a reading from before the last credit adds nothing and moves back");
        PlayCounter c;
        c.observe(reading(t, 100, 0));
        // The clock runs back by 10 s. The negative stretch is credited as 0, yet time and
        // position follow the new reading.
        c.observe(reading(t, 90, 7));
        EXPECT_EQ(c.heardSoFar(), 0);
        EXPECT_EQ(c.listen->at, Date::fromSeconds1970(90));
        EXPECT_EQ(c.listen->position, 7);
    }
    {
        SCOPED_TRACE("advancing a paused listen only moves its time");
        PlayCounter c;
        // With no listen open, advance has nothing to credit and gives no play.
        EXPECT_FALSE(c.advance(Date::fromSeconds1970(5)));
        c.observe(reading(t, 0, 10, PlaybackState::paused));
        EXPECT_FALSE(c.advance(Date::fromSeconds1970(500)));
        EXPECT_EQ(c.heardSoFar(), 0);
        EXPECT_EQ(c.listen->at, Date::fromSeconds1970(500));
    }
}

}  // namespace
}  // namespace tolvin
