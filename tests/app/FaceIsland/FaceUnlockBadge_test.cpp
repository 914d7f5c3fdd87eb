#include "app/FaceIsland/FaceUnlockBadge.h"

#include <gtest/gtest.h>

#include "app/FaceUnlock/FaceUnlockTestController.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"

namespace face_badge_test {

using namespace tolvin;
using platform::HeadlessWindowServer;
using platform::Rect;
using platform::VirtualNotch;

class FaceUnlockBadgeTest : public ::testing::Test {
protected:
    void SetUp() override { platform::WindowServer::install(server); }
    void TearDown() override {
        badge.reset();
        platform::WindowServer::install(nullptr);
    }
    void screen(std::optional<VirtualNotch> notch) {
        server->replaceScreens({HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 60, notch)});
    }

    platform::VirtualTime time;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    facetest::TestController face;
    std::shared_ptr<FaceUnlockBadge> badge = std::make_shared<FaceUnlockBadge>(face.controller);
};

TEST_F(FaceUnlockBadgeTest, HangsFromTheNotchOfTheSheetScreen) {
    struct Case {
        const char* name;
        std::optional<VirtualNotch> notch;
        Rect frame;
        platform::Size modelNotch;
        bool physical;
    } cases[] = {
        // No notch: the drawn one, 190 wide and as tall as the menu bar; 360 + 56 wide, 24 + 86 tall.
        {"drawn notch", std::nullopt, {548, 872, 416, 110}, {190, 24}, false},
        {"virtual notch", VirtualNotch{200, 32}, {548, 864, 416, 118}, {200, 32}, true},
        // A notch wider than 292: its own width + 68 + 56.
        {"wide notch", VirtualNotch{300, 32}, {544, 864, 424, 118}, {300, 32}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen(c.notch);
        badge->show();
        ASSERT_TRUE(badge->window());
        EXPECT_EQ(badge->window()->frame(), c.frame);
        EXPECT_EQ(badge->model()->notch(), c.modelNotch);
        EXPECT_EQ(badge->model()->physical(), c.physical);
        EXPECT_EQ(badge->model()->canvas(), c.frame.size);
    }
}

TEST_F(FaceUnlockBadgeTest, OnePanelNeverKeyTakingTheFirstClick) {
    EXPECT_FALSE(badge->window());
    server->replaceScreens({});
    badge->show();  // no screen: nothing happens
    EXPECT_FALSE(badge->window());
    EXPECT_FALSE(badge->model()->visible());

    screen(VirtualNotch{200, 32});
    badge->show();
    auto panel = badge->window();
    badge->show();
    EXPECT_EQ(badge->window(), panel);  // two shows, one panel
    const auto& w = *panel;
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.level(), 1000);
    EXPECT_EQ(w.collectionBehavior(), 336u);
    EXPECT_TRUE(w.isNonactivating());
    EXPECT_FALSE(w.isOpaque());
    EXPECT_FALSE(w.hasShadow());
    EXPECT_FALSE(w.canBecomeKey());
    EXPECT_FALSE(w.canBecomeMain());
    EXPECT_TRUE(w.acceptsFirstMouse());
    EXPECT_FALSE(w.raisesOnRestack());  // raised once per show()
    // No lock-screen space on this computer: placed and ordered front, never attached.
    EXPECT_FALSE(badge->space().api());
    EXPECT_FALSE(badge->space().space());

    // The first click on the island reaches it though the application is inactive and the
    // panel never key: the controller is asked for a scan.
    face.lockReady(time);
    server->deactivate();
    time.advance(1.5);
    const auto island = w.contentHost()->find("faceIsland");
    ASSERT_TRUE(island);
    const auto centre = island->frame.center();
    const int before = face.scansStarted();
    server->click({w.frame().minX() + centre.x, w.frame().maxY() - centre.y});
    time.runPending();
    EXPECT_EQ(face.scansStarted(), before + 1);
    EXPECT_FALSE(w.isKeyWindow());
}

TEST_F(FaceUnlockBadgeTest, HideOrdersOutHalfASecondLaterUnlessShownAgain) {
    screen(VirtualNotch{200, 32});
    badge->hide();  // no panel yet: nothing
    EXPECT_FALSE(badge->window());

    badge->show();
    auto panel = badge->window();
    badge->hide();
    EXPECT_FALSE(badge->model()->visible());
    EXPECT_TRUE(badge->removalPending());
    time.advance(0.3);
    badge->show();  // within half a second: no gap
    EXPECT_FALSE(badge->removalPending());
    time.advance(0.5);
    EXPECT_TRUE(panel->isVisible());

    badge->hide();
    time.advance(0.49);
    EXPECT_TRUE(panel->isVisible());
    time.advance(0.02);
    EXPECT_FALSE(panel->isVisible());

    // Hiding a hidden island starts no new removal.
    badge->hide();
    EXPECT_FALSE(badge->removalPending());
}

}  // namespace face_badge_test
