#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/TimeChange.h"
#include "platform/runtime/VirtualTime.h"
#include "support/TempDir.h"

namespace time_change_test {

using platform::Date;
using Reason = platform::TimeChangeNotice::Reason;

// Days of UTC, so the test needs no calendar.
std::optional<Date> nextUTCMidnight(Date now) { return Date{(std::floor(now.secondsSince1970 / 86400) + 1) * 86400}; }

TEST(TimeChangeNotice, MidnightAndClockSetsOnTheVirtualClock) {
    platform::VirtualTime vt(Date{1767225600.0 + 3600});  // 2026-01-01T01:00Z
    std::vector<Reason> heard;
    testsupport::TempDir dir;
    auto notice = platform::TimeChangeNotice::start(nextUTCMidnight, [&](Reason r) { heard.push_back(r); },
                                                    {.zoneFile = dir / "localtime"});
    EXPECT_EQ(notice->nextMidnight(), Date{1767312000.0});
    vt.advance(86400 - 3600 - 1);
    EXPECT_TRUE(heard.empty());
    vt.advance(1);
    EXPECT_EQ(heard, std::vector<Reason>{Reason::midnight});
    EXPECT_EQ(notice->nextMidnight(), Date{1767312000.0 + 86400});

    // The user sets the clock to a minute before another midnight: heard at once, then that midnight.
    vt.setDate(Date{1772409600.0 - 60});
    vt.runPending();
    EXPECT_EQ(heard, (std::vector<Reason>{Reason::midnight, Reason::clockSet}));
    EXPECT_EQ(notice->nextMidnight(), Date{1772409600.0});
    vt.advance(60);
    EXPECT_EQ(heard, (std::vector<Reason>{Reason::midnight, Reason::clockSet, Reason::midnight}));

    // A released notice stays quiet; one whose midnight is not ahead waits only for the rest.
    auto stuck = platform::TimeChangeNotice::start([](Date now) { return std::optional<Date>(now); },
                                                   [&](Reason r) { heard.push_back(r); }, {.zoneFile = dir / "localtime"});
    EXPECT_FALSE(stuck->nextMidnight());
    stuck.reset();
    notice.reset();
    vt.setDate(Date{1772409600.0 + 86400 - 1});
    vt.advance(10);
    EXPECT_EQ(heard.size(), 3u);
}

TEST(TimeChangeNotice, TheZoneFileBeingReplacedIsHeard) {
    testsupport::TempDir dir;
    std::filesystem::create_symlink("/usr/share/zoneinfo/Europe/Oslo", dir / "localtime");
    std::vector<Reason> heard;
    auto notice = platform::TimeChangeNotice::start([](Date) { return std::nullopt; },
                                                    [&](Reason r) { heard.push_back(r); }, {.zoneFile = dir / "localtime"});
    EXPECT_FALSE(notice->nextMidnight());
    dir.write("adjtime", "0.0 0 0.0\n");  // a neighbour changing is not the zone
    // Replaced the way timedatectl does: a new link renamed over the old one.
    std::filesystem::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", dir / ".localtime.new");
    std::filesystem::rename(dir / ".localtime.new", dir / "localtime");
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !heard.empty(); }, 5.0));
    EXPECT_EQ(heard, std::vector<Reason>{Reason::zoneChanged});
}

TEST(TimeChangeNotice, TheRealClockDeadlineFires) {
    std::vector<Reason> heard;
    int asked = 0;
    // The first "midnight" lies a moment ahead, the ones after it far off.
    auto notice = platform::TimeChangeNotice::start(
        [&](Date now) -> std::optional<Date> { return ++asked == 1 ? now + 0.05 : now + 86400; },
        [&](Reason r) { heard.push_back(r); });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !heard.empty(); }, 5.0));
    EXPECT_EQ(heard, std::vector<Reason>{Reason::midnight});
    EXPECT_EQ(asked, 2);
}

}  // namespace time_change_test
