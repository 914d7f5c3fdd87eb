#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Observable.h"
#include "platform/runtime/Selection.h"

namespace observabletest {

using namespace platform;

namespace {

TEST(Observable, NotifiesOnlyOnRealChange) {
    Observable<std::string> title{"A"};
    int changes = 0;
    auto token = title.subscribe([&] { ++changes; });
    EXPECT_FALSE(title.set("A"));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(title.set("B"));
    title = "B";
    EXPECT_EQ(changes, 1);
    title.notify();  // forced
    EXPECT_EQ(changes, 2);
    token.cancel();
    title.set("C");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(title.get(), "C");
}

TEST(Observable, CustomEqualityAndIdentityForSharedObjects) {
    // Case-insensitive equality: a change of case is no change.
    struct Caseless {
        bool operator()(const std::string& a, const std::string& b) const {
            return a.size() == b.size() &&
                   std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
        }
    };
    Observable<std::string, Caseless> name{"Song"};
    int changes = 0;
    auto t1 = name.subscribe([&] { ++changes; });
    name.set("SONG");
    EXPECT_EQ(changes, 0);

    // An image property: two distinct images with equal pixels are still a change.
    struct Image {
        int pixels;
        bool operator==(const Image&) const = default;
    };
    Observable<std::shared_ptr<const Image>> art;
    int artChanges = 0;
    auto t2 = art.subscribe([&] { ++artChanges; });
    auto a = std::make_shared<const Image>(Image{1});
    art.set(a);
    art.set(a);
    art.set(std::make_shared<const Image>(Image{1}));
    EXPECT_EQ(artChanges, 2);
}

TEST(ObservationTracking, FiresOnceOnTheFirstChangeOfAnythingRead) {
    Observable<int> a{1}, b{2}, unread{3};
    int fired = 0;
    int sum = withObservationTracking([&] { return a.get() + b(); }, [&] { ++fired; });
    EXPECT_EQ(sum, 3);
    unread.set(30);
    EXPECT_EQ(fired, 0);
    b.set(2);  // no real change
    EXPECT_EQ(fired, 0);
    b.set(20);
    EXPECT_EQ(fired, 1);
    a.set(10);  // one shot: not re-armed
    b.set(21);
    EXPECT_EQ(fired, 1);
}

TEST(ObservationTracking, CallerReArmsAndSeesTheNewValue) {
    Observable<int> level{0};
    std::vector<int> drawn;
    std::function<void()> draw = [&] {
        withObservationTracking([&] { drawn.push_back(level.get()); }, [&] { draw(); });
    };
    draw();
    level.set(1);
    level.set(1);
    level.set(2);
    level.notify();
    EXPECT_EQ(drawn, (std::vector<int>{0, 1, 2, 2}));
}

TEST(ObservationTracking, NestedScopesRecordIntoTheOuterOneUpToABarrier) {
    Observable<int> outerOnly{0}, inner{0};
    int outerFired = 0, innerFired = 0;
    ObservationHandle outerHandle, innerHandle;
    withObservationTracking(
        [&] {
            outerOnly.get();
            withObservationTracking([&] { inner.get(); }, [&] { ++innerFired; }, &innerHandle);
        },
        [&] { ++outerFired; }, &outerHandle);
    EXPECT_EQ(outerHandle.observedCount(), 2u);
    EXPECT_EQ(innerHandle.observedCount(), 1u);
    inner.set(1);
    EXPECT_EQ(innerFired, 1);
    EXPECT_EQ(outerFired, 1);
    outerOnly.set(1);
    EXPECT_EQ(outerFired, 1);

    // Behind a barrier the inner scope records for itself alone; the outer one still sees what
    // it read before and after.
    Observable<int> before{0}, shielded{0}, after{0};
    int outer2 = 0, inner2 = 0;
    ObservationHandle outer2Handle, inner2Handle;
    withObservationTracking(
        [&] {
            before.get();
            detail::pushTracking(nullptr);
            withObservationTracking([&] { shielded.get(); }, [&] { ++inner2; }, &inner2Handle);
            detail::popTracking();
            after.get();
        },
        [&] { ++outer2; }, &outer2Handle);
    EXPECT_EQ(outer2Handle.observedCount(), 2u);
    EXPECT_EQ(inner2Handle.observedCount(), 1u);
    shielded.set(1);
    EXPECT_EQ(inner2, 1);
    EXPECT_EQ(outer2, 0);
    after.set(1);
    EXPECT_EQ(outer2, 1);
}

TEST(ObservationTracking, CancelDisarmsAndNothingReadNeverFires) {
    Observable<int> x{0};
    int fired = 0;
    ObservationHandle handle;
    withObservationTracking([&] { x.get(); }, [&] { ++fired; }, &handle);
    EXPECT_TRUE(handle.isArmed());
    handle.cancel();
    x.set(1);
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(handle.isArmed());

    ObservationHandle empty;
    withObservationTracking([&] { x.peek(); }, [&] { ++fired; }, &empty);
    x.set(2);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(empty.observedCount(), 0u);
}

TEST(ObservationTracking, ObservableDestroyedBeforeTheScopeIsHarmless) {
    int fired = 0;
    ObservationHandle handle;
    Observable<int> keep{0};
    {
        Observable<int> temporary{0};
        withObservationTracking([&] { temporary.get(); keep.get(); }, [&] { ++fired; }, &handle);
    }
    keep.set(1);
    EXPECT_EQ(fired, 1);
}

TEST(ObservationTracking, OnChangeThatChangesAnotherObservedValue) {
    Observable<int> a{0}, b{0};
    int bFired = 0;
    withObservationTracking([&] { b.get(); }, [&] { ++bFired; });
    withObservationTracking([&] { a.get(); }, [&] { b.set(b.peek() + 1); });
    a.set(1);
    EXPECT_EQ(b.peek(), 1);
    EXPECT_EQ(bFired, 1);
}

// A part of a wider value: its readers hear only when the part changed, a read of it does not
// reach the wider value, and it stops following when it goes.
TEST(Selection, ReadersHearOnlyWhenTheirPartChanged) {
    Observable<std::vector<int>> gains{std::vector<int>{0, 0, 0}};
    auto second = std::make_unique<Selection<int>>([&] { return gains.get()[1]; });
    Selection<int> sum([&] { return gains.get()[0] + gains.get()[2]; });
    EXPECT_EQ(second->peek(), 0);

    int heardSecond = 0, heardSum = 0;
    auto watch = [](auto& selection, int& heard) {
        auto rearm = std::make_shared<std::function<void()>>();
        *rearm = [&selection, &heard, rearm] {
            withObservationTracking([&] { return selection.get(); }, [&heard, rearm] {
                ++heard;
                (*rearm)();
            });
        };
        (*rearm)();
        return rearm;
    };
    auto keepSecond = watch(*second, heardSecond);
    auto keepSum = watch(sum, heardSum);

    struct Step {
        std::vector<int> next;
        int second, sum;  // heard so far
    };
    const Step steps[] = {
        {{1, 0, 0}, 0, 1},   // another part: the second's readers hear nothing
        {{1, 5, 0}, 1, 1},   // their part
        {{1, 5, 0}, 1, 1},   // nothing changed at all
        {{0, 5, 1}, 1, 1},   // the wider value changed, the sum did not
        {{0, 6, 2}, 2, 2},
    };
    for (const auto& step : steps) {
        gains.set(step.next);
        EXPECT_EQ(heardSecond, step.second);
        EXPECT_EQ(heardSum, step.sum);
        EXPECT_EQ(second->peek(), step.next[1]);
    }

    // Made and read inside a scope, a selection keeps the wider value out of that scope.
    int outer = 0;
    withObservationTracking(
        [&] {
            Selection<int> first([&] { return gains.get()[0]; });
            (void)first.get();
            (void)second->get();
        },
        [&] { ++outer; });
    gains.set({3, 6, 2});
    EXPECT_EQ(outer, 0);
    gains.set({3, 7, 2});
    EXPECT_EQ(outer, 1);

    // Gone, it follows nothing (no call into a dead selection).
    second.reset();
    gains.set({3, 8, 2});
    EXPECT_EQ(heardSecond, 3);
    *keepSecond = nullptr;
    *keepSum = nullptr;
}

}  // namespace

}  // namespace observabletest
