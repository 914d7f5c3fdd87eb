/*
 * Runs an in-process notification center and checks which posts reach an observer and when.
 * Callbacks write into locals captured by reference, which the tests read after posting. With a
 * null executor the callback has finished by the time post returns; with one, it waits as a queued
 * function until the test calls it. The token returned by addObserver keeps the registration, and
 * cancelling it ends delivery.
 */
#include <gtest/gtest.h>

#include "platform/scripting/DistributedNotificationCenter.h"

namespace distributednotificationcenter_test {

using namespace platform;

TEST(DistributedNotificationCenter, InProcessDeliveryByName) {
    InProcessDistributedNotificationCenter center;
    std::vector<PlistDictionary> got;
    auto token = center.addObserver("com.spotify.client.PlaybackStateChanged", nullptr,
                                    [&](const Notification& n) { got.push_back(n.userInfo); });
    center.post("com.apple.Music.playerInfo", {{"Player State", "Playing"}});
    center.post("com.spotify.client.PlaybackStateChanged", {{"Player State", "Paused"}});
    // A payload of any shape arrives as sent; readers check it.
    center.post("com.spotify.client.PlaybackStateChanged", {{"Player State", std::int64_t(3)}});
    // Three posts give two entries, because the first went out under a name this observer did not
    // ask for.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].at("Player State"), PlistValue("Paused"));
    EXPECT_EQ(got[1].at("Player State"), PlistValue(std::int64_t(3)));

    token.cancel();
    center.post("com.spotify.client.PlaybackStateChanged");
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(DistributedNotificationCenter, EmptyNamesObserveNothing) {
    InProcessDistributedNotificationCenter center;
    int calls = 0;
    auto token = center.addObserver("", nullptr, [&](const Notification&) { ++calls; });
    // An empty name yields an inactive token, so even a post under the empty name finds no
    // observer.
    EXPECT_FALSE(token.isActive());
    center.post("anything");
    center.post("");
    EXPECT_EQ(calls, 0);
}

TEST(DistributedNotificationCenter, ExecutorAndDefaultCenter) {
    std::vector<std::function<void()>> queued;
    Executor executor = [&](std::function<void()> f) { queued.push_back(std::move(f)); };
    auto center = std::make_shared<InProcessDistributedNotificationCenter>();
    DistributedNotificationCenter::setDefault(center);
    int calls = 0;
    auto token = DistributedNotificationCenter::defaultCenter()->addObserver(
        "x", executor, [&](const Notification& n) { calls += n.name == "x"; });
    DistributedNotificationCenter::defaultCenter()->post("x");
    EXPECT_EQ(calls, 0);  // handed to the executor, not run inline
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(calls, 1);
    // The default center is shared by the whole process, so it is reset here to keep this one out
    // of later tests.
    DistributedNotificationCenter::setDefault(nullptr);
    EXPECT_NE(DistributedNotificationCenter::defaultCenter(), center);
}

}  // namespace distributednotificationcenter_test
