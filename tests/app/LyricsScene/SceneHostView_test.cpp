// The scene host on the headless window server with two screens, on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>

#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/SceneHostView.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/PresentedColour.h"

namespace scene_host_view_test {

using namespace tolvin;
using platform::HeadlessWindowServer;

constexpr std::uint32_t left = 1, right = 2;

// Records each rectangle it is given, so the number of entries counts the placings and the last
// entry shows where the overlay went.
struct Placed : SceneOverlay {
    std::vector<platform::Rect> places;
    void place(const platform::Rect& content) override { places.push_back(content); }
};

// Fractions of the bounds land within rounding of whole points.
::testing::AssertionResult near(const platform::Rect& a, const platform::Rect& b) {
    const double e = 1e-9;
    if (std::abs(a.minX() - b.minX()) < e && std::abs(a.minY() - b.minY()) < e && std::abs(a.size.width - b.size.width) < e &&
        std::abs(a.size.height - b.size.height) < e)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a.minX() << "," << a.minY() << " " << a.size.width << "x" << a.size.height;
}

// Two screens side by side, a window on the left one, and a scene with neither service nor
// renderer, so pictures come only from what a test presents. The scheduler runs on the virtual
// clock and sees an empty window list, which keeps windows really open on the machine out of the
// results.
struct HostFixture : ::testing::Test {
    platform::VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<FrameScheduler> scheduler;
    std::shared_ptr<LyricsScene> scene;
    std::shared_ptr<platform::Window> window;

    void SetUp() override {
        ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                      "Resources");
        // The screens meet at x = 1440: the left one covers 0 to 1440 and the right one 1440 to
        // 2952, and the window frames in the tests are chosen to lie wholly on one of them.
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, left, "Left", 60));
        server->addScreen(HeadlessWindowServer::makeScreen({1440, 0, 1512, 982}, right, "Right", 120));
        platform::WindowServer::install(server);
        FrameScheduler::Environment env;
        env.server = server;
        env.defaults = platform::UserDefaults::ephemeral("test.host");
        env.clock = vt.sharedClock();
        env.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        scheduler = FrameScheduler::make(env);
        LyricsScene::Environment se;
        se.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
        scene = LyricsScene::make(nullptr, nullptr, FeatureCatalog::desktopLyrics, true, se);
        window = server->makeWindow({100, 100, 1000, 800}, {platform::StyleMask::borderless, false, "Lyrics"});
        window->orderFront();
        vt.runPending();
    }
    void TearDown() override {
        // The page, the installed server and the resources directory are process-wide, so they are
        // reset here for the next test.
        SettingsPageVisibility::setShowingPage(std::nullopt);
        if (window) window->close();
        platform::WindowServer::install(nullptr);
        ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
    }
    std::shared_ptr<SceneHostView> host(FrameRole role = FrameRole::desktop, std::optional<SettingsPage> page = std::nullopt) {
        return SceneHostView::make(scene, "host", 60, role, page, scheduler);
    }
};

TEST_F(HostFixture, ContentRectangleFromInsetsAndHeldLayouts) {
    auto h = host();
    h->layout({1000, 800});
    EXPECT_EQ(h->contentRect(), platform::Rect(0, 0, 1000, 800));

    h->contentInsets = {0.16, 0.14, 0.2, 0.14};
    // The bounds are the same as before, so this shows that changed insets count without a change
    // of size. 0.14 of 1000 is 140 from the left, 0.16 of 800 is 128 from the top, and 720 x 512
    // remains.
    h->layout({1000, 800});
    EXPECT_TRUE(near(h->contentRect(), platform::Rect(140, 128, 720, 512)));
    EXPECT_EQ(h->surface()->content, h->contentRect());
    EXPECT_EQ(h->captionFrame(), h->contentRect());

    // Held: the size stays and the rectangle is centred again.
    h->holdsLayout = true;
    // The kept size is centred in the rectangle the new bounds would give, not in the bounds
    // themselves. The insets make (168, 160, 864, 640) of 1200 x 1000, and 720 x 512 in its middle
    // starts at 168 + 72 = 240 and 160 + 64 = 224. Centring in the bounds would put y at 244.
    h->layout({1200, 1000});
    EXPECT_TRUE(near(h->contentRect(), platform::Rect(240, 224, 720, 512)));
    h->holdsLayout = false;
    h->layout({1200, 1000});
    EXPECT_TRUE(near(h->contentRect(), platform::Rect(168, 160, 864, 640)));
}

TEST_F(HostFixture, TheSameOverlayTwiceMakesNoRelayout) {
    auto h = host();
    h->layout({400, 300});
    auto overlay = std::make_shared<Placed>();
    const auto before = h->layoutCount();
    h->setOverlay(overlay);
    EXPECT_EQ(h->layoutCount(), before + 1);
    ASSERT_EQ(overlay->places.size(), 1u);
    EXPECT_EQ(overlay->places.back(), platform::Rect(0, 0, 400, 300));
    h->setOverlay(overlay);
    EXPECT_EQ(h->layoutCount(), before + 1);
    h->setOverlay(nullptr);
    EXPECT_EQ(h->overlay(), nullptr);
    // A new size makes this a real layout, one that would place any overlay the host still held.
    h->layout({500, 300});
    EXPECT_EQ(overlay->places.size(), 1u) << "a removed overlay is not placed";
}

TEST_F(HostFixture, HiddenHostsAndHostsOnHiddenPagesGetNoFrames) {
    auto h = host();
    // Hidden before it gets a window: the surface is attached to the scene all the same, and only
    // the frames are withheld until the host is shown.
    h->setHidden(true);
    h->moveToWindow(window);
    EXPECT_FALSE(h->subscription());
    EXPECT_EQ(scene->view(), h->surface());
    h->setHidden(false);
    ASSERT_TRUE(h->subscription());
    h->setHidden(true);
    EXPECT_FALSE(h->subscription());
    // The scheduler is asked as well as the host, since ending a subscription has to remove it
    // there too.
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);

    // The page is set before the host enters the window, so the host has to consult it by itself,
    // with no change reported.
    SettingsPageVisibility::setShowingPage(SettingsPage::general);
    auto preview = host(FrameRole::interactive, SettingsPage::lyrics);
    preview->moveToWindow(window);
    EXPECT_FALSE(preview->subscription());
    SettingsPageVisibility::setShowingPage(SettingsPage::lyrics);
    // Setting the page holds the state, and this call tells of the change. It names the host's own
    // page both when that page appears and when another one replaces it.
    SettingsPageVisibility::changed(SettingsPage::lyrics);
    EXPECT_TRUE(preview->subscription());
    SettingsPageVisibility::setShowingPage(SettingsPage::general);
    SettingsPageVisibility::changed(SettingsPage::lyrics);
    EXPECT_FALSE(preview->subscription());
}

TEST_F(HostFixture, MovingTheWindowToTheOtherScreenMovesTheSubscription) {
    auto h = host();
    h->moveToWindow(window);
    ASSERT_TRUE(h->subscription());
    EXPECT_EQ(h->subscription()->displayID, left);
    const auto first = h->subscription();
    window->setFrame({200, 100, 1000, 800});  // same screen: kept
    EXPECT_EQ(h->subscription(), first);
    // From 1600 to 2600 the window is wholly on the right screen, so the test does not depend on
    // how a window across both screens is treated.
    window->setFrame({1600, 100, 1000, 800});
    ASSERT_TRUE(h->subscription());
    EXPECT_EQ(h->subscription()->displayID, right);
    EXPECT_EQ(scheduler->subscriptionCount(), 1u);
}

TEST_F(HostFixture, CalmScenesCapNonInteractiveHostsOnly) {
    struct Case {
        FrameRole role;
        std::optional<int> fps;
    };
    for (const Case& c : {Case{FrameRole::desktop, 60}, Case{FrameRole::ambient, 60}, Case{FrameRole::interactive, 60}}) {
        auto h = host(c.role);
        h->moveToWindow(window);
        ASSERT_TRUE(h->subscription());
        // One frame step by hand, so the host has met the scene's present rate before its cap is
        // read.
        h->frameStep(FrameTick{});
        const int calm = scene->contentRate().calm;
        // A calm rate of 30 would cap the host at 30, while one of 90 would leave it at the 60 it
        // was made with. An interactive host keeps 60 in either case.
        const std::optional<int> expected =
            c.role == FrameRole::interactive || !scene->isCalm() ? c.fps : std::optional<int>(std::min(60, calm));
        EXPECT_EQ(h->subscription()->maxFPS(), expected);
        h->stop();
    }
}

// Each picture the device presents reaches the window of a desktop host on the next turn: the
// window looked at twice across a new frame has changed, and nothing else was placed again.
TEST_F(HostFixture, EachPictureTheDevicePresentsReachesTheWindow) {
    auto h = host();
    window->setContentHost(h->contentHost());
    h->layout({1000, 800});
    h->moveToWindow(window);
    const auto& layer = h->surface()->layer();
    ASSERT_TRUE(layer && layer->device());
    // Runs the waiting turn, captures the window and reads the point (500, 400), the centre of the
    // content. The scale turns points into image pixels: at 2 the pixel read is (1000, 800).
    // Without an image the result is clear, which matches neither red nor green.
    auto middle = [&] {
        vt.runPending();
        auto image = server->captureWindow(*window);
        if (!image) return platform::Color::clear();
        const double scale = image->width() / image->size().width;
        return image->pixel(int(500 * scale), int(400 * scale));
    };
    (void)middle();
    // The counts start after a first capture, so the initial drawing is not among them.
    const auto layouts = h->layoutCount();
    const auto bodies = h->contentHost()->bodyRunCount();
    testsupport::presentColour(*layer, {1, 0, 0, 1});
    EXPECT_TRUE(middle().isClose(platform::Color(1, 0, 0), 0.02));
    testsupport::presentColour(*layer, {0, 1, 0, 1});
    EXPECT_TRUE(middle().isClose(platform::Color(0, 1, 0), 0.02));
    EXPECT_EQ(h->pictureFrames(), 2u);
    EXPECT_EQ(h->layoutCount(), layouts);
    EXPECT_EQ(h->contentHost()->bodyRunCount(), bodies + 2) << "only the picture's component runs again";
    h->stop();
}

// A frame that changed a part of the picture reaches the window there alone: nothing is built or
// laid out again, the window draws and sends that part.
TEST_F(HostFixture, AFrameThatChangedAPartRedrawsThatPartAlone) {
    auto h = host();
    window->setContentHost(h->contentHost());
    h->layout({1000, 800});
    h->moveToWindow(window);
    const auto& layer = h->surface()->layer();
    ASSERT_TRUE(layer && layer->device());
    const auto colourAt = [&](double x, double y) {
        vt.runPending();
        auto image = server->captureWindow(*window);
        if (!image) return platform::Color::clear();
        const double scale = image->width() / image->size().width;
        return image->pixel(int(x * scale), int(y * scale));
    };
    testsupport::presentColour(*layer, {1, 0, 0, 1});
    ASSERT_TRUE(colourAt(500, 400).isClose(platform::Color(1, 0, 0), 0.02));
    // Taken after the whole red picture: from here on only parts are presented, and the count must
    // stand still.
    const auto bodies = h->contentHost()->bodyRunCount();
    const auto [w, hgt] = layer->drawableSize();
    // Drawable pixels per point, as the host is 1000 points wide. A drawable 2000 pixels wide
    // gives 2, and the part becomes 400 x 200 pixels at (200, 400).
    const double scale = w / 1000.0;
    // Pixels of the drawable: the part from (100, 200) to (300, 300) in points.
    testsupport::presentColour(*layer, {0, 1, 0, 1},
                               platform::gpu::PixelRect{int(100 * scale), int(200 * scale), int(200 * scale),
                                                        int(100 * scale)});
    EXPECT_TRUE(colourAt(200, 250).isClose(platform::Color(0, 1, 0), 0.02));
    EXPECT_TRUE(colourAt(500, 400).isClose(platform::Color(1, 0, 0), 0.02)) << "the rest is the frame before";
    // Five points left of the part's edge at 100: a redraw that spread sideways would show green
    // here.
    EXPECT_TRUE(colourAt(95, 250).isClose(platform::Color(1, 0, 0), 0.02));
    EXPECT_EQ(h->pictureFrames(), 2u);
    EXPECT_EQ(h->contentHost()->bodyRunCount(), bodies) << "nothing is built again";
    // The same part changed again reaches the window too.
    testsupport::presentColour(*layer, {0, 0, 1, 1},
                               platform::gpu::PixelRect{int(100 * scale), int(200 * scale), int(200 * scale),
                                                        int(100 * scale)});
    EXPECT_TRUE(colourAt(200, 250).isClose(platform::Color(0, 0, 1), 0.02));
    EXPECT_TRUE(colourAt(500, 400).isClose(platform::Color(1, 0, 0), 0.02));
    EXPECT_EQ(h->contentHost()->bodyRunCount(), bodies);
    EXPECT_LT(window->changedPixelRects().size(), 3u);
    double sent = 0;
    for (const auto& r : window->changedPixelRects()) sent += r.width() * r.height();
    // The part is 200 x 100 of 1000 x 800 points, 2.5 percent of the area. The limit of 10 percent
    // leaves room for rounding and margins, but sending the whole window fails it.
    EXPECT_LT(sent, 0.1 * 1000 * 800 * scale * scale) << "the window sends the part";
    (void)hgt;
    h->stop();
}

TEST_F(HostFixture, StopBeforeAnyWindowLeavesTheSceneAlone) {
    // Another view holds the scene. The host has no window yet and so has not taken the scene
    // over, and its stop must leave a view that is not its own in place.
    auto other = std::make_shared<ConstellationView>();
    scene->attach(other);
    auto h = host();
    h->stop();
    EXPECT_EQ(scene->view(), other);
    EXPECT_FALSE(h->hitTest({10, 10}));

    // A stopped host can enter a window again: the scene passes from the other view to this
    // surface, and the next stop then detaches it.
    h->moveToWindow(window);
    EXPECT_EQ(scene->view(), h->surface());
    h->stop();
    EXPECT_EQ(scene->view(), nullptr);
    EXPECT_FALSE(h->subscription());
    window->setFrame({1600, 100, 1000, 800});
    EXPECT_FALSE(h->subscription()) << "a stopped host no longer follows its window";
}

}  // namespace scene_host_view_test
