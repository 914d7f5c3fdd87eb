#include "app/FirstRun/TourState.h"

#include <gtest/gtest.h>

#include "platform/runtime/VirtualTime.h"

namespace tolvin::tour_state_test {
namespace {

struct Counter {
    int count = 0;
    platform::ObserverToken token;
    template <class O>
    explicit Counter(const O& o) : token(o.subscribe([this] { ++count; })) {}
};

struct TourStateTest : ::testing::Test {
    platform::VirtualTime vt;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("tour.test");
};

TEST_F(TourStateTest, ObserversHearRealChangesOnly) {
    TourState tour(defaults);
    Counter step(tour.stepProperty()), running(tour.isRunningProperty()), seen(tour.seenProperty());

    tour.setStep(TourStep::notch);
    tour.setStep(TourStep::notch);  // the same stop: no one is told, the tour still runs
    EXPECT_EQ(step.count, 1);
    EXPECT_EQ(running.count, 1);
    EXPECT_TRUE(tour.isRunning());

    tour.setStep(TourStep::island);
    EXPECT_EQ(step.count, 2);
    EXPECT_EQ(running.count, 1);

    // Stopping by another way than end() leaves the tour unseen and the key unwritten.
    tour.setStep(std::nullopt);
    EXPECT_EQ(step.count, 3);
    EXPECT_EQ(running.count, 2);
    EXPECT_FALSE(tour.isRunning());
    EXPECT_FALSE(tour.seen());
    EXPECT_EQ(defaults->boolValue(TourStepKeys::seenKey), std::nullopt);

    // end() with no tour tells no observer of the stop, yet marks the tour seen and writes the key.
    tour.end();
    EXPECT_EQ(step.count, 3);
    EXPECT_EQ(running.count, 2);
    EXPECT_EQ(seen.count, 1);
    EXPECT_TRUE(tour.seen());
    EXPECT_EQ(defaults->boolValue(TourStepKeys::seenKey), true);
}

TEST_F(TourStateTest, EveryEndWritesTheKeyAndSeenSurvivesARelaunch) {
    {
        TourState tour(defaults);
        EXPECT_FALSE(tour.seen());
        Counter seen(tour.seenProperty());
        tour.setStep(TourStep::lyrics);
        tour.end();
        EXPECT_FALSE(tour.isRunning());
        defaults->removeObject(TourStepKeys::seenKey);
        tour.end();  // seen already: no observer, but the key is written again
        EXPECT_EQ(seen.count, 1);
        EXPECT_EQ(defaults->boolValue(TourStepKeys::seenKey), true);
    }
    TourState relaunched(defaults);
    EXPECT_TRUE(relaunched.seen());
    EXPECT_FALSE(relaunched.isRunning());
    EXPECT_EQ(relaunched.step(), std::nullopt);
}

TEST_F(TourStateTest, AStoredValueOfAnotherKindReadsAsUnseen) {
    defaults->set(TourStepKeys::seenKey, std::string("yes"));
    EXPECT_FALSE(TourState(defaults).seen());
}

}  // namespace
}  // namespace tolvin::tour_state_test
