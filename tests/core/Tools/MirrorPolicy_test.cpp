// The mirror's run rule: every combination of the inputs, and each operation from every state.
#include <gtest/gtest.h>

#include "core/Tools/MirrorPolicy.h"

namespace tolvin::mirror_policy_test {

using Access = MirrorPolicy::Access;

// Sets the fields directly and not through the operations, so a test can start from any
// combination, even a request while the island is closed, which toggle() refuses to make.
MirrorPolicy policy(bool requested, bool open, Access access) {
    MirrorPolicy p;
    p.requested = requested;
    p.islandOpen = open;
    p.access = access;
    return p;
}

TEST(MirrorPolicy, AnswersForEveryInput) {
    // A new policy has no request, a closed island and unknown access, so nothing runs before all
    // three have changed.
    EXPECT_EQ(MirrorPolicy(), policy(false, false, Access::unknown));
    for (bool requested : {false, true})
        for (bool open : {false, true})
            for (Access access : {Access::unknown, Access::allowed, Access::denied}) {
                SCOPED_TRACE(testing::Message() << requested << open << MirrorPolicy::rawValue(access));
                const auto p = policy(requested, open, access);
                // Access plays no part in being visible. With access denied the mirror is shown
                // but doesn't run, which is what separates the two answers.
                EXPECT_EQ(p.isVisible(), requested && open);
                EXPECT_EQ(p.shouldRun(), requested && open && access == Access::allowed);
            }
}

TEST(MirrorPolicy, Operations) {
    // Each row compares the whole policy afterwards, so an operation that changes a field it
    // shouldn't, such as access, fails too.
    struct Row {
        const char* name;
        MirrorPolicy before;
        // A plain function pointer is enough, since the lambdas below capture nothing and convert
        // to it.
        void (*op)(MirrorPolicy&);
        MirrorPolicy after;
    };
    const Row rows[] = {
        {"toggle while open requests", policy(false, true, Access::allowed), [](MirrorPolicy& p) { p.toggle(); },
         policy(true, true, Access::allowed)},
        {"toggle while open withdraws", policy(true, true, Access::denied), [](MirrorPolicy& p) { p.toggle(); },
         policy(false, true, Access::denied)},
        {"toggle while closed changes nothing", policy(false, false, Access::unknown), [](MirrorPolicy& p) { p.toggle(); },
         policy(false, false, Access::unknown)},
        {"dismiss withdraws", policy(true, true, Access::allowed), [](MirrorPolicy& p) { p.dismiss(); },
         policy(false, true, Access::allowed)},
        {"dismiss of nothing", policy(false, true, Access::unknown), [](MirrorPolicy& p) { p.dismiss(); },
         policy(false, true, Access::unknown)},
        {"opening keeps the request", policy(false, false, Access::allowed), [](MirrorPolicy& p) { p.setIslandOpen(true); },
         policy(false, true, Access::allowed)},
        {"closing withdraws", policy(true, true, Access::allowed), [](MirrorPolicy& p) { p.setIslandOpen(false); },
         policy(false, false, Access::allowed)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Works on a copy, as the rows are const.
        auto p = row.before;
        row.op(p);
        EXPECT_EQ(p, row.after);
    }
}

TEST(MirrorPolicy, ClosingEndsTheRequestForGoodAndAccessAloneDecides) {
    MirrorPolicy p;
    p.setIslandOpen(true);
    // Has an effect only because the island was opened first; toggling while closed changes
    // nothing.
    p.toggle();
    EXPECT_TRUE(p.isVisible());
    // Access is still unknown, and that isn't enough to run. The mirror starts once access is
    // allowed, with no further call.
    EXPECT_FALSE(p.shouldRun());
    p.access = Access::allowed;
    EXPECT_TRUE(p.shouldRun());
    p.access = Access::denied;
    EXPECT_FALSE(p.shouldRun());
    EXPECT_TRUE(p.isVisible());
    p.setIslandOpen(false);
    // Opening again doesn't bring the request back, because closing has cleared it. It takes
    // another toggle.
    p.setIslandOpen(true);
    EXPECT_FALSE(p.requested);
    // Request and island state agree here, but access is denied on one side and allowed on the
    // other, so equality must take access into account.
    EXPECT_NE(p, policy(false, true, Access::allowed));
    EXPECT_EQ(MirrorPolicy::fromRawValue("denied"), Access::denied);
    // Stored values are matched with their case, and an unknown one gives nothing instead of
    // falling back to unknown access.
    EXPECT_EQ(MirrorPolicy::fromRawValue("Denied"), std::nullopt);
}

}  // namespace tolvin::mirror_policy_test
