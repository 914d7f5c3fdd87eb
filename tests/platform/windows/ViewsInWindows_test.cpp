// The view layer inside real windows of the headless server: animation frames, view state,
// lifetimes and the wheel.
#include <gtest/gtest.h>

#include "platform/runtime/VirtualTime.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"

namespace viewsinwindows_test {

using namespace platform;
using namespace platform::ui;

namespace {

class ViewsInWindows : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_shared<HeadlessWindowServer>();
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in Display", 120, std::nullopt));
        WindowServer::install(server);
    }
    void TearDown() override { WindowServer::install(nullptr); }

    std::shared_ptr<Window> window(Rect frame, ViewHost::Body body) {
        auto w = server->makeWindow(frame, {StyleMask::nonactivatingPanel, true, ""});
        w->setContentHost(std::make_shared<ViewHost>(std::move(body)));
        w->orderFront();
        vt.runPending();
        return w;
    }

    VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server;
};

}  // namespace

TEST_F(ViewsInWindows, AnAnimationStartedByAStateChangeRedrawsEachFrameUntilItSettles) {
    // A red square fading in over white when clicked; nothing outside holds its state.
    auto w = window({100, 100, 100, 100}, [] {
        return Component([] {
            auto on = state<bool>(false);
            double o = animated(on.get() ? 1.0 : 0.0, Animation::easeInOut(0.25));
            return ColorView(Color(1, 0, 0)).opacity(0.01 + 0.99 * o).onTapGesture(on.toggler());
        });
    });
    auto host = w->contentHost();
    auto green = [&] { return w->contentImage()->pixel(100, 100).g; };
    EXPECT_NEAR(green(), 1, 0.02);
    std::uint64_t before = host->layoutCount();
    vt.advance(0.5);
    EXPECT_EQ(host->layoutCount(), before);  // idle: no frames

    server->click({150, 150});
    vt.runPending();
    EXPECT_TRUE(host->isRequestingFrames());
    std::vector<double> greens;
    ImageRef last = w->contentImage();
    int redraws = 0;
    for (int i = 0; i < 30; ++i) {
        vt.advance(1.0 / 60);
        if (w->contentImage() != last) ++redraws;
        last = w->contentImage();
        greens.push_back(green());
    }
    EXPECT_GE(redraws, 14);  // every frame of the quarter second
    EXPECT_TRUE(std::is_sorted(greens.rbegin(), greens.rend()));
    EXPECT_GT(greens[6], 0.05);
    EXPECT_LT(greens[6], 0.95);
    EXPECT_NEAR(greens.back(), 0, 0.01);

    EXPECT_FALSE(host->isRequestingFrames());
    std::uint64_t settled = host->layoutCount();
    vt.advance(1);
    EXPECT_EQ(host->layoutCount(), settled);  // no more frames asked for
}

TEST_F(ViewsInWindows, OnDisappearRunsWhenTheViewLeavesTheWindow) {
    int appeared = 0, disappeared = 0;
    auto w = window({100, 100, 100, 100}, [&] {
        return Component([&] {
            auto shown = state<bool>(true);
            View badge = shown.get() ? ColorView(Color(0, 0, 1))
                                           .onAppear([&] { ++appeared; })
                                           .onDisappear([&] { ++disappeared; })
                                     : View();
            return ZStack({ColorView(Color::white()).onTapGesture([shown] { shown.set(false); }), badge.allowsHitTesting(false)});
        });
    });
    EXPECT_EQ(appeared, 1);
    server->click({150, 150});
    vt.runPending();
    EXPECT_EQ(disappeared, 1);
    EXPECT_TRUE(w->contentImage()->pixel(100, 100).isClose(Color::white()));
}

TEST_F(ViewsInWindows, WheelLinesBecomePointsWithTheEventsSign) {
    auto w = window({100, 100, 100, 100}, [] {
        std::vector<View> rows;
        for (int i = 0; i < 50; ++i)
            rows.push_back(ColorView(Color(0, 0, i / 50.0)).frame(100, 20).accessibilityIdentifier("row" + std::to_string(i)));
        return ScrollView(VStack(0, rows));
    });
    auto host = w->contentHost();
    auto top = [&] { return host->find("row0")->frame.minY(); };
    server->movePointer({150, 150});
    server->scroll(0, -1);  // one notch down: content moves toward its end
    EXPECT_EQ(top(), -kPointsPerScrollLine);
    server->scroll(0, -2);
    EXPECT_EQ(top(), -3 * kPointsPerScrollLine);
    server->scroll(0, 1);   // one notch up
    EXPECT_EQ(top(), -2 * kPointsPerScrollLine);
    server->scroll(0, 7.5, EventPhase::changed, EventPhase::none, true);  // a touchpad, in points
    EXPECT_EQ(top(), -2 * kPointsPerScrollLine + 7.5);
    server->scroll(0, 1000);  // never before the start
    EXPECT_EQ(top(), 0);
}

TEST_F(ViewsInWindows, AHoverRepaintsOnlyTheRowItChanged) {
    int footerDraws = 0;
    auto w = window({100, 100, 200, 200}, [&] {
        std::vector<View> rows;
        for (int i = 0; i < 8; ++i)
            rows.push_back(Component([] {
                auto hovered = state<bool>(false);
                return ColorView(hovered.get() ? Color(0, 0, 1) : Color(0, 1, 0)).frame(Frame{.height = 20}).onHover(hovered.setter());
            }));
        rows.push_back(ui::Canvas([&](platform::Canvas& c, Size s) {
            ++footerDraws;
            c.fillRect({0, 0, s.width, s.height}, Color(1, 0, 0));
        }).frame(Frame{.height = 20}));
        return VStack(0, rows).frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::top()});
    });
    ASSERT_EQ(footerDraws, 1);
    auto px = [&](double x, double y) { return w->contentImage()->pixel(int(x * 2), int(y * 2)); };
    EXPECT_TRUE(px(50, 50).isClose(Color(0, 1, 0)));

    server->movePointer({150, 300 - 50});  // row 2 (y 40..60 from the top)
    vt.runPending();
    EXPECT_TRUE(px(50, 50).isClose(Color(0, 0, 1)));
    EXPECT_TRUE(px(50, 30).isClose(Color(0, 1, 0)));   // row 1 kept its pixels
    EXPECT_TRUE(px(50, 170).isClose(Color(1, 0, 0)));  // so did the footer, undrawn
    EXPECT_EQ(footerDraws, 1);
    EXPECT_TRUE(px(50, 190).isClose(Color::white()));   // the window's background below

    // A change the host cannot place repaints everything.
    w->contentHost()->setNeedsLayout();
    vt.runPending();
    EXPECT_EQ(footerDraws, 2);
}

}  // namespace viewsinwindows_test
