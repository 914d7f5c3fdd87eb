/*
 * Tests the queue of short notices, called peeks, that take turns on the island. Enqueue first
 * expires what has run out, then skips, shows, replaces or queues the newcomer according to its
 * context, kind and priority; tick promotes a waiting peek when the current one ends. Times are
 * numbers of seconds passed in by the caller, so the tests run without a clock. nextDeadline gives
 * the moment the current peek ends, and is empty when nothing is showing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Island/PeekQueue.h"

namespace peekqueue_test {

using namespace tolvin;
using D = PeekQueue::Decision;
using K = PeekKind;

namespace {

Peek peek(PeekKind kind, std::string title = "") { return Peek(0, kind, std::move(title), "", "bell"); }
const PeekContext quiet{};

std::vector<PeekKind> kinds(const std::vector<Peek>& peeks) {
    std::vector<PeekKind> out;
    for (const auto& p : peeks) out.push_back(p.kind);
    return out;
}

}  // namespace

TEST(PeekKind, DurationsAndPriorities) {
    struct Row {
        PeekKind kind;
        const char* raw;
        double duration;
        int priority;
        bool system;
    };
    const Row rows[] = {{K::track, "track", 2.6, 1, false},      {K::output, "output", 2.2, 3, false},
                        {K::like, "like", 1.6, 2, false},        {K::shelf, "shelf", 1.8, 0, false},
                        {K::focus, "focus", 2.0, 4, true},       {K::charging, "charging", 2.6, 2, true},
                        {K::airpods, "airpods", 3.0, 3, true}};
    // Rows follow the order of allPeekKinds and the loop indexes both, so unequal sizes have to
    // stop the test here before it reads past an end.
    ASSERT_EQ(std::size(rows), allPeekKinds.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(r.raw);
        EXPECT_EQ(allPeekKinds[i], r.kind);
        EXPECT_EQ(rawValue(r.kind), r.raw);
        EXPECT_EQ(peekKindFromRawValue(r.raw), r.kind);
        EXPECT_EQ(duration(r.kind), r.duration);
        EXPECT_EQ(priority(r.kind), r.priority);
        EXPECT_EQ(isSystem(r.kind), r.system);
    }
    EXPECT_FALSE(peekKindFromRawValue("Track"));
}

TEST(Peek, LevelIsClamped) {
    EXPECT_EQ(Peek(0, K::charging, "", "", "", 1.3).level, 1.0);
    EXPECT_EQ(Peek(0, K::charging, "", "", "", -0.5).level, 0.0);
    EXPECT_EQ(Peek(0, K::charging, "", "", "", 0.0).level, 0.0);
    // NaN compares false with any bound, so a plain clamp could let it through; it has to become
    // 0. That differs from a peek given no level, which keeps none.
    EXPECT_EQ(Peek(0, K::charging, "", "", "", std::nan("")).level, 0.0);
    EXPECT_EQ(Peek(0, K::charging, "", "", "", 0.4).level, 0.4);
    EXPECT_FALSE(Peek(0, K::track, "", "", "").level);
}

TEST(PeekQueue, ShowsReplacesAndExpires) {
    PeekQueue q(3);
    EXPECT_FALSE(q.nextDeadline());
    auto first = peek(K::track, "One");
    first.id = 99;  // overwritten by the queue
    EXPECT_EQ(q.enqueue(first, quiet, 10), D::shown());
    EXPECT_EQ(q.current()->id, 1);
    EXPECT_DOUBLE_EQ(*q.nextDeadline(), 12.6);

    // A second song change shows the newer one for a full 2.6 s.
    EXPECT_EQ(q.enqueue(peek(K::track, "Two"), quiet, 11), D::replaced());
    EXPECT_EQ(q.current()->title, "Two");
    EXPECT_EQ(q.current()->id, 2);
    // The end is taken from the queue rather than written as 13.6, so that tick(end) hits the
    // boundary exactly, whatever the rounding in 11 + 2.6.
    const double end = *q.nextDeadline();
    EXPECT_DOUBLE_EQ(end, 13.6);

    EXPECT_TRUE(q.tick(13.59));
    EXPECT_FALSE(q.tick(end));  // the end time is exclusive
    EXPECT_FALSE(q.nextDeadline());
    EXPECT_EQ(q.nextID(), 3);
}

TEST(PeekQueue, PreemptionAndWaiting) {
    struct Step {
        PeekKind kind;
        D expected;
        PeekKind currentAfter;
        std::vector<PeekKind> pendingAfter;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A peek pushed aside by a higher priority is gone, not put back: track is not pending after
    // output. Otherwise the newcomer waits, or replaces a waiting peek of its kind. With room for
    // 3, a fourth waiting peek pushes out the lowest priority: output (3) drops shelf (0). The
    // answer is queued even when the newcomer itself is the one dropped, so queued does not
    // promise that it will show.
    const Case cases[] = {
        {"higher priority pre-empts for good",
         {{K::track, D::shown(), K::track, {}}, {K::output, D::shown(), K::output, {}}}},
        {"lower priority waits; same kind replaces in its place",
         {{K::output, D::shown(), K::output, {}},
          {K::track, D::queued(), K::output, {K::track}},
          {K::shelf, D::queued(), K::output, {K::track, K::shelf}},
          {K::track, D::replaced(), K::output, {K::track, K::shelf}}}},
        {"equal priority does not pre-empt",
         {{K::charging, D::shown(), K::charging, {}}, {K::like, D::queued(), K::charging, {K::like}}}},
        {"capacity drops the lowest waiting peek",
         {{K::focus, D::shown(), K::focus, {}},
          {K::shelf, D::queued(), K::focus, {K::shelf}},
          {K::track, D::queued(), K::focus, {K::shelf, K::track}},
          {K::like, D::queued(), K::focus, {K::shelf, K::track, K::like}},
          {K::output, D::queued(), K::focus, {K::track, K::like, K::output}}}},
        {"the newcomer itself may be dropped",
         {{K::focus, D::shown(), K::focus, {}},
          {K::output, D::queued(), K::focus, {K::output}},
          {K::like, D::queued(), K::focus, {K::output, K::like}},
          {K::charging, D::queued(), K::focus, {K::output, K::like, K::charging}},
          {K::shelf, D::queued(), K::focus, {K::output, K::like, K::charging}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeekQueue q(3);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const auto& s = c.steps[i];
            SCOPED_TRACE(i);
            // Steps are 0.1 s apart and end by 0.4 s, so no peek runs out during a case and the
            // changes come from enqueue's own choices.
            EXPECT_EQ(q.enqueue(peek(s.kind), quiet, 0.1 * double(i)), s.expected);
            ASSERT_TRUE(q.current());
            EXPECT_EQ(q.current()->kind, s.currentAfter);
            EXPECT_EQ(kinds(q.pending()), s.pendingAfter);
        }
    }
}

TEST(PeekQueue, PromotionOrderAfterExpiry) {
    PeekQueue q(3);
    q.enqueue(peek(K::focus), quiet, 0);
    // Shelf is pushed out when output arrives, so track, like and output are left and come out by
    // priority, not arrival.
    for (auto k : {K::shelf, K::track, K::like, K::output}) q.enqueue(peek(k), quiet, 0.5);

    // Focus ends at 2.0; a late wake-up still gives output its full 2.2 s.
    EXPECT_EQ(q.tick(1.99)->kind, K::focus);
    // Output starts at the tick, not at the end of focus: 2.5 + 2.2 = 4.7. In the same way like
    // runs to 4.8 + 1.6 = 6.4 and track to 6.5 + 2.6 = 9.1, which is why 9.0 still shows a peek
    // and 9.2 does not.
    EXPECT_EQ(q.tick(2.5)->kind, K::output);
    EXPECT_DOUBLE_EQ(*q.nextDeadline(), 4.7);
    EXPECT_EQ(q.tick(4.8)->kind, K::like);
    EXPECT_EQ(q.tick(6.5)->kind, K::track);
    EXPECT_TRUE(q.tick(9.0));
    EXPECT_FALSE(q.tick(9.2));
    EXPECT_FALSE(q.nextDeadline());
    EXPECT_TRUE(q.pending().empty());

    // Several deadlines passed at once expire in turn.
    PeekQueue r(3);
    r.enqueue(peek(K::airpods), quiet, 0);
    r.enqueue(peek(K::shelf), quiet, 0);
    r.enqueue(peek(K::like), quiet, 0);
    EXPECT_EQ(r.tick(3.0)->kind, K::like);  // airpods ends at 3.0 exactly
    // A wake-up long after: like ends, and shelf runs its full time from now.
    EXPECT_EQ(r.tick(100)->kind, K::shelf);
    // A promoted peek is timed from the tick that promotes it, so shelf ends at 100 + 1.8 and does
    // not count as long expired.
    EXPECT_DOUBLE_EQ(*r.nextDeadline(), 101.8);
    EXPECT_FALSE(r.tick(*r.nextDeadline()));
}

TEST(PeekQueue, EqualPrioritiesInArrivalOrder) {
    PeekQueue q(3);
    q.enqueue(peek(K::focus), quiet, 0);
    q.enqueue(peek(K::output), quiet, 0);
    q.enqueue(peek(K::airpods), quiet, 0);
    // Output and airpods both have priority 3, so the earlier arrival shows first. It runs from 2
    // to 4.2, and the tick at 4.3 brings airpods.
    EXPECT_EQ(q.tick(2)->kind, K::output);
    EXPECT_EQ(q.tick(4.3)->kind, K::airpods);
}

// A song's tags arrive after its file name: the peek already showing or waiting takes them and
// keeps its time; an unknown or ended peek is left alone.
TEST(PeekQueue, RetitleKeepsThePeeksTimeAndPlace) {
    PeekQueue q(3);
    ASSERT_EQ(q.enqueue(peek(K::output, "Speakers"), quiet, 0), D::shown());
    ASSERT_EQ(q.enqueue(peek(K::track, "song2.flac"), quiet, 0.5), D::queued());
    // The id stays the same when the waiting peek becomes the current one, and retitle uses it to
    // find the peek in either place.
    const auto waitingID = q.pending().front().id;
    EXPECT_TRUE(q.retitle(waitingID, "Second Song", "Band"));
    EXPECT_EQ(q.pending().front().title, "Second Song");
    EXPECT_EQ(q.pending().front().subtitle, "Band");
    EXPECT_FALSE(q.retitle(waitingID, "Second Song", "Band"));  // nothing new

    q.tick(2.2);  // the output peek ends; the track peek shows for its full time
    ASSERT_TRUE(q.current());
    EXPECT_EQ(q.current()->id, waitingID);
    const double until = q.currentUntil();
    EXPECT_TRUE(q.retitle(waitingID, "Second Song (live)", "Band"));
    EXPECT_EQ(q.current()->title, "Second Song (live)");
    // Retitle must leave the end time of 2.2 + 2.6 as it is, or repeated title changes could keep
    // a peek up.
    EXPECT_EQ(q.currentUntil(), until);
    EXPECT_EQ(q.nextDeadline(), until);

    EXPECT_FALSE(q.retitle(waitingID + 100, "Other", ""));
    q.tick(until);
    EXPECT_FALSE(q.current());
    EXPECT_FALSE(q.retitle(waitingID, "Late", ""));
}

TEST(PeekQueue, SkipsLeaveANote) {
    PeekQueue q(3);
    const PeekContext open{true, false, false};
    const PeekContext playerInFront{false, true, false};
    const PeekContext playerInFrontButWanted{false, true, true};

    EXPECT_EQ(q.enqueue(peek(K::focus), open, 0), D::skipped("the island is open"));
    EXPECT_EQ(q.lastSkip(), "moment skipped: the island is open");
    EXPECT_EQ(q.nextID(), 1);  // no identity used up
    EXPECT_FALSE(q.current());

    EXPECT_EQ(q.enqueue(peek(K::track), playerInFront, 0), D::skipped("the player is open"));
    EXPECT_EQ(q.lastSkip(), "moment skipped: the player is open");
    // A player in front holds back track but not output, and in the next line the third flag lifts
    // the hold.
    EXPECT_EQ(q.enqueue(peek(K::output), playerInFront, 0), D::shown());
    EXPECT_EQ(q.enqueue(peek(K::track), playerInFrontButWanted, 0), D::queued());
    // The island being open wins over the player rule.
    EXPECT_EQ(q.enqueue(peek(K::track), PeekContext{true, true, false}, 0), D::skipped("the island is open"));

    // A skip still runs the expiry first.
    EXPECT_EQ(q.enqueue(peek(K::like), open, 2.2), D::skipped("the island is open"));
    // Output ran from 0 to 2.2, so the skipped call ended it and promoted track, while like itself
    // was not queued.
    EXPECT_EQ(q.current()->kind, K::track);

    q.clear();
    EXPECT_FALSE(q.current());
    EXPECT_TRUE(q.pending().empty());
    EXPECT_FALSE(q.nextDeadline());
    EXPECT_EQ(q.lastSkip(), "moment skipped: the island is open");  // kept by clear
    EXPECT_EQ(q.enqueue(peek(K::like), quiet, 3), D::shown());
    // Output took 1 and track took 2; the skipped peeks took no number, and clear did not reset
    // the count.
    EXPECT_EQ(q.current()->id, 3);  // identities are never reused
}

}  // namespace peekqueue_test
