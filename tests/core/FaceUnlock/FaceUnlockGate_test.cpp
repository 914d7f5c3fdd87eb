/*
 * Checks the rules that decide when a face scan may start, when a password may be typed and how a
 * scan ends. The gate turns a set of conditions into an ordered list of blocks, and an empty list
 * means go. Around it stand the session, which says how long arming lasts, and the episode, which
 * counts the scans of one lock. A scan run takes readings one at a time until it passes or fails
 * with a block. The tests hand in every time themselves, so limits can be tried just before, at
 * and just after the boundary.
 */
#include "core/FaceUnlock/FaceUnlockGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvin::face_unlock_gate_test {
namespace {

using B = FaceUnlockBlock;
using Outcome = FaceScanRun::Outcome;
using Verdict = FaceMatchTally::Verdict;
using platform::Date;
using platform::UUID;

const UUID ada = *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
// A fixed moment in seconds since 1970. The session and episode tests place their events as
// offsets from it.
const Date T{1'700'000'000};

// The inner braces are the three lock flags. Tests start from this passing state and clear one
// flag, so the block that appears can be traced to that flag.
FaceUnlockConditions allTrue() { return {true, true, {true, true, true}, true, true, true, true, true}; }

TEST(FaceUnlockBlock, MessagesRawValuesAndOrder) {
    struct Case {
        B block;
        const char *raw, *message;
    } cases[] = {
        {B::featureOff, "featureOff", "Face Unlock is off"},
        {B::noFaces, "noFaces", "No face is set up"},
        {B::noPassword, "noPassword", "Your password is not saved"},
        {B::noCamera, "noCamera", "Camera access is off"},
        {B::noAccessibility, "noAccessibility", "Accessibility access is off"},
        {B::notArmed, "notArmed", "Face Unlock is paused until you confirm with your password"},
        {B::notAtLockScreen, "notAtLockScreen", "This computer is not at its lock screen"},
        {B::attemptsUsed, "attemptsUsed", "No tries left for this lock"},
        {B::noMatch, "noMatch", "Face not recognised"},
        {B::notLive, "notLive", "Blink or move your head a little"},
        {B::timedOut, "timedOut", "Face Unlock timed out"},
    };
    // The sizes must agree before the loop indexes both lists by the same position. A block added
    // to the enum without a row here stops the test at this line.
    ASSERT_EQ(std::size(cases), FaceUnlockBlocks::allCases.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].raw);
        EXPECT_EQ(FaceUnlockBlocks::allCases[i], cases[i].block);
        EXPECT_EQ(rawValue(cases[i].block), cases[i].raw);
        EXPECT_EQ(faceUnlockBlockFromRawValue(cases[i].raw), cases[i].block);
        EXPECT_EQ(FaceUnlockBlocks::message(cases[i].block), cases[i].message);
    }
    // Raw values are matched with their case, so a capital F is enough to be refused.
    EXPECT_FALSE(faceUnlockBlockFromRawValue("FeatureOff"));
}

TEST(FaceUnlockGate, ScanBlocksListEveryFailureInOrder) {
    EXPECT_TRUE(FaceUnlockGate::scanBlocks(allTrue()).empty());
    // Default conditions have everything false. The gate goes on after the first failure and lists
    // eight blocks in enum order; noMatch, notLive and timedOut are missing because they describe
    // the result of a scan, not the right to start one.
    EXPECT_EQ(FaceUnlockGate::scanBlocks(FaceUnlockConditions{}),
              (std::vector<B>{B::featureOff, B::noFaces, B::noPassword, B::noCamera, B::noAccessibility, B::notArmed,
                              B::notAtLockScreen, B::attemptsUsed}));
    // Being at the lock screen needs all three flags together. Clearing one of them gives the same
    // single block whichever it was.
    for (int flag = 0; flag < 3; ++flag) {
        SCOPED_TRACE(flag);
        auto c = allTrue();
        (flag == 0 ? c.lock.sessionSaysLocked : flag == 1 ? c.lock.onConsole : c.lock.sawLockNotification) = false;
        EXPECT_FALSE(c.lock.atLockScreen());
        EXPECT_EQ(FaceUnlockGate::scanBlocks(c), std::vector<B>{B::notAtLockScreen});
    }
}

TEST(FaceUnlockGate, TypingRechecksTheScanAndAddsMatchAndLiveness) {
    // An undecided tally counts as no match, just as a stranger does below, so typing needs a
    // positive recognition and not merely the absence of a refusal.
    EXPECT_EQ(FaceUnlockGate::typeBlocks(allTrue(), Verdict::undecided(), LivenessReport::Verdict::flat),
              (std::vector<B>{B::noMatch, B::notLive}));
    EXPECT_TRUE(FaceUnlockGate::typeBlocks(allTrue(), Verdict::recognised(ada), LivenessReport::Verdict::live).empty());
    EXPECT_TRUE(FaceUnlockGate::mayType(allTrue(), Verdict::recognised(ada), LivenessReport::Verdict::live));
    auto c = allTrue();
    // Typing asks the scan conditions again. With no attempts left, even a recognised and live
    // face may not type, and the scan block is listed ahead of the match block.
    c.attemptsLeft = false;
    EXPECT_EQ(FaceUnlockGate::typeBlocks(c, Verdict::stranger(), LivenessReport::Verdict::live),
              (std::vector<B>{B::attemptsUsed, B::noMatch}));
    EXPECT_FALSE(FaceUnlockGate::mayType(c, Verdict::recognised(ada), LivenessReport::Verdict::live));
}

TEST(FaceUnlockSessionLength, Table) {
    struct Case {
        FaceUnlockSessionLength length;
        int raw;
        double seconds;
        const char* title;
    } cases[] = {
        {FaceUnlockSessionLength::oneHour, 1, 3600, "1 hour"},
        {FaceUnlockSessionLength::fourHours, 4, 14400, "4 hours"},
        {FaceUnlockSessionLength::eightHours, 8, 28800, "8 hours"},
        {FaceUnlockSessionLength::oneDay, 24, 86400, "24 hours"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(rawValue(c.length), c.raw);
        EXPECT_EQ(faceUnlockSessionLengthFromRawValue(c.raw), c.length);
        EXPECT_EQ(FaceUnlockSessionLengths::seconds(c.length), c.seconds);
        EXPECT_EQ(FaceUnlockSessionLengths::title(c.length), c.title);
    }
    // Values between the known lengths are refused and not rounded to a neighbour: 12 lies between
    // 8 and 24 and gives nothing. The last value does not fit a 32-bit int, so it must be compared
    // before any narrowing.
    for (long long other : {0LL, 2LL, 12LL, -1LL, 1LL << 40}) EXPECT_FALSE(faceUnlockSessionLengthFromRawValue(other));
    EXPECT_EQ(FaceUnlockSessionLengths::fallback, FaceUnlockSessionLength::eightHours);
}

TEST(FaceUnlockSession, ArmedUntilItsLengthRunsOutOrTheClockGoesBackAMinute) {
    FaceUnlockSession s(FaceUnlockSessionLength::oneHour);
    EXPECT_FALSE(s.isArmed(T));
    EXPECT_FALSE(s.expiry());
    s.arm(T);
    EXPECT_EQ(s.armedAt, T);
    EXPECT_EQ(s.expiry(), T + 3600);
    // The end is inclusive: T + 3600 is still armed, and the next representable double after it is
    // not. A clock set back by 59 s is tolerated and one set back by 61 s is not. NaN must come
    // out as not armed, although every ordered comparison with it is false.
    struct Case {
        const char* name;
        Date at;
        bool armed;
    } cases[] = {
        {"at the lock", T, true},
        {"at T + length", T + 3600, true},
        {"a moment later", Date{std::nextafter((T + 3600).secondsSince1970, 1e300)}, false},
        {"clock set back 59 s", T - 59, true},
        {"clock set back 61 s", T - 61, false},
        {"not a number", Date{std::numeric_limits<double>::quiet_NaN()}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.isArmed(c.at), c.armed);
    }
}

TEST(FaceUnlockSession, TouchExtendsALiveSessionOnlyAndEndDisarms) {
    FaceUnlockSession s(FaceUnlockSessionLength::oneHour);
    s.touch(T);
    EXPECT_FALSE(s.lastUse);  // never armed: a touch does not arm
    s.arm(T);
    // The touch moves the end from T + 3600 to T + 6600, counted from the last use, while armedAt
    // keeps its first value. That is why T + 6000 is still armed.
    s.touch(T + 3000);
    EXPECT_EQ(s.lastUse, T + 3000);
    EXPECT_EQ(s.armedAt, T);
    EXPECT_TRUE(s.isArmed(T + 6000));
    // A touch checks that the session is still armed before it records a use. Otherwise a late
    // touch would revive a session that had already run out.
    s.touch(T + 7000);  // lapsed at T + 6600
    EXPECT_EQ(s.lastUse, T + 3000);
    EXPECT_FALSE(s.isArmed(T + 7000));
    // The length is read at each question and not frozen at arming. With 24 hours counted from T +
    // 3000, the session that had lapsed answers as armed again.
    s.length = FaceUnlockSessionLength::oneDay;  // a new length applies from the next question on
    EXPECT_TRUE(s.isArmed(T + 7000));
    s.end();
    EXPECT_FALSE(s.lastUse);
    EXPECT_FALSE(s.armedAt);
    EXPECT_FALSE(s.isArmed(T));
}

TEST(FaceUnlockLimits, StandardAndSettleWait) {
    const auto l = FaceUnlockLimits::standard();
    EXPECT_EQ(l, (FaceUnlockLimits{4, 6, 5, 4, 0, 0.75}));
    // The wait is what remains of 0.75 s after the time already passed: 0.75 - 0.2 = 0.55. It
    // stops at 0 when more time has passed, and NaN also gives 0, so the result can be used as a
    // delay.
    EXPECT_DOUBLE_EQ(l.settleWait(0.2), 0.55);
    EXPECT_EQ(l.settleWait(0), 0.75);
    EXPECT_EQ(l.settleWait(2), 0);
    EXPECT_EQ(l.settleWait(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(FaceUnlockTrigger, RawValues) {
    for (auto t : FaceUnlockTriggers::allCases)
        EXPECT_EQ(faceUnlockTriggerFromRawValue(rawValue(t)), t);
    EXPECT_EQ(rawValue(FaceUnlockTrigger::screenSaverEnded), "screenSaverEnded");
    EXPECT_FALSE(faceUnlockTriggerFromRawValue("click"));
}

TEST(FaceUnlockEpisode, BudgetGraceAndOneTyping) {
    FaceUnlockEpisode e(T, FaceUnlockLimits::standard());
    EXPECT_TRUE(e.attemptsLeft());
    // For the first 5 s after the lock a pointer movement starts no scan, while a click on the
    // badge does. At exactly 5 s the pointer counts too.
    EXPECT_FALSE(e.mayScan(FaceUnlockTrigger::pointerMoved, T + 4.9));
    EXPECT_TRUE(e.mayScan(FaceUnlockTrigger::badgeClick, T + 4.9));
    EXPECT_TRUE(e.mayScan(FaceUnlockTrigger::pointerMoved, T + 5));
    e.beginScan();
    EXPECT_FALSE(e.mayScan(FaceUnlockTrigger::badgeClick, T + 6));  // one scan at a time
    e.endScan();
    // One scan has run already, so these three bring the count to the budget of 4. From then on
    // each trigger is refused, however late it comes.
    for (int i = 0; i < 3; ++i) {
        e.beginScan();
        e.endScan();
    }
    EXPECT_EQ(e.scansStarted, 4);
    EXPECT_FALSE(e.attemptsLeft());
    for (auto t : FaceUnlockTriggers::allCases)
        EXPECT_FALSE(e.mayScan(t, T + 60));

    FaceUnlockEpisode fresh(T, FaceUnlockLimits::standard());
    // The first claim wins and later ones get false, so one lock leads to at most one typing.
    // Claiming also ends the attempts, although this episode has started no scan.
    EXPECT_TRUE(fresh.claimTyping());
    EXPECT_FALSE(fresh.claimTyping());
    EXPECT_FALSE(fresh.attemptsLeft());
    EXPECT_FALSE(fresh.mayScan(FaceUnlockTrigger::locked, T));
}

// A reading: a live-looking sample (blinking every sixth frame) and the frame given.
LivenessSample sampleAt(double t, bool closed) { return {t, closed ? 0.05 : 0.3, 0, 0, 0, 0.5, 0.5}; }

TEST(FaceScanRun, Outcomes) {
    const FaceFrame match = FaceFrame::face(FaceMatch{ada, 0.3f});
    const FaceFrame stranger = FaceFrame::face(std::nullopt);
    {
        SCOPED_TRACE("recognised and live passes");
        FaceScanRun run(FaceMatchStrictness::standard, LivenessStrictness::standard, 6);
        Outcome o;
        // The loop ends with the first outcome other than going. Twenty readings reach 2.85 s at
        // most, so the 6 s limit cannot be what ended the run. The one closed reading is at 0.30
        // s.
        for (int i = 0; o.kind == Outcome::Kind::going && i < 20; ++i) o = run.add(sampleAt(i * 0.15, i == 2), match, i * 0.15);
        EXPECT_EQ(o, Outcome::passed(ada));
        EXPECT_EQ(run.report->verdict, LivenessReport::Verdict::live);
    }
    {
        SCOPED_TRACE("a stranger fails before the timeout");
        FaceScanRun run(FaceMatchStrictness::standard, LivenessStrictness::standard, 6);
        // Seven misses up to 0.6 s leave the run open, and the eighth at 0.8 s settles it as
        // noMatch, long before the limit of 6 s.
        for (int i = 0; i < 7; ++i) EXPECT_EQ(run.add(std::nullopt, stranger, i * 0.1), Outcome::going());
        EXPECT_EQ(run.add(std::nullopt, stranger, 0.8), Outcome::failed(B::noMatch));
    }
    {
        SCOPED_TRACE("recognised but never live");
        FaceScanRun run(FaceMatchStrictness::standard, LivenessStrictness::standard, 6);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(run.add(sampleAt(i, false), match, i), Outcome::going());
        EXPECT_EQ(run.add(sampleAt(5.99, false), match, 5.99), Outcome::going());
        // add applies the time limit too, without a call to expire. The face was recognised but no
        // blink came, so the reason is notLive and not the plain timeout.
        EXPECT_EQ(run.add(sampleAt(6.01, false), match, 6.01), Outcome::failed(B::notLive));
    }
    {
        SCOPED_TRACE("nothing but empty frames times out");
        FaceScanRun run(FaceMatchStrictness::standard, LivenessStrictness::standard, 6);
        run.add(std::nullopt, FaceFrame::noFace(), 1);
        // The limit is inclusive: 5.9 s is still open and 6 s has ended. No face was seen, so
        // timedOut is the only reason left to give.
        EXPECT_EQ(run.expire(5.9), Outcome::going());
        EXPECT_EQ(run.expire(6), Outcome::failed(B::timedOut));
    }
    {
        SCOPED_TRACE("a miss then the timer: noMatch");
        FaceScanRun run(FaceMatchStrictness::standard, LivenessStrictness::standard, 6);
        // A single miss is too little to fail the run at once, but it is enough to turn the later
        // timeout into noMatch.
        run.add(std::nullopt, stranger, 1);
        EXPECT_EQ(run.expire(6.5), Outcome::failed(B::noMatch));
    }
    {
        SCOPED_TRACE("readings after the end change nothing");
        FaceScanRun run(FaceMatchStrictness::standard, LivenessStrictness::standard, 6);
        EXPECT_EQ(run.expire(7), Outcome::failed(B::timedOut));
        // A full copy taken at the end lets the test compare the whole state, not just the
        // outcome. A late reading gets the first result back and is not stored among the samples.
        const FaceScanRun ended = run;
        EXPECT_EQ(run.add(sampleAt(7.1, false), match, 7.1), Outcome::failed(B::timedOut));
        EXPECT_EQ(run.expire(8), Outcome::failed(B::timedOut));
        EXPECT_EQ(run, ended);
        EXPECT_TRUE(run.samples.empty());
    }
}

}  // namespace
}  // namespace tolvin::face_unlock_gate_test
