// The view layer inside real windows of the headless server: animation frames, view state,
// lifetimes and the wheel.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/runtime/VirtualTime.h"
#include "platform/ui/Kit.h"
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

// The view writes its state as it appears, twice over: the window's layout for its first drawing
// makes the first write, the layout inside that drawing the second. The window draws again, and
// the fade the second write starts runs to its end.
TEST_F(ViewsInWindows, AFadeStartedWhileTheWindowDrawsRunsToItsEnd) {
    auto w = window({100, 100, 100, 100}, [] {
        return Component([] {
            auto step = state<int>(0);
            double o = animated(step.get() == 2 ? 1.0 : 0.0, Animation::easeOut(0.18));
            const int next = std::min(step.get() + 1, 2);
            return ColorView(Color(1, 0, 0))
                .opacity(o)
                .onAppear([step, next] { step.set(next); })
                .id(next == 1 ? "first" : "second");
        });
    });
    auto green = [&] { return w->contentImage()->pixel(100, 100).g; };
    std::vector<double> greens{green()};
    for (int i = 0; i < 20; ++i) {
        vt.advance(1.0 / 60);
        greens.push_back(green());
    }
    EXPECT_LT(greens[5], greens[0] - 0.1) << "the fade did not move";
    EXPECT_NEAR(greens.back(), 0, 0.01) << "the fade stopped before its end";
    EXPECT_FALSE(w->contentHost()->isRequestingFrames());
}

TEST_F(ViewsInWindows, AFrameRewritesTheKeptImageOnlyWhenNobodyElseHoldsIt) {
    // Left half turns blue on a tap; the right half never changes.
    auto w = window({100, 100, 100, 100}, [] {
        return HStack(0, {Component([] {
                              auto blue = state<bool>(false);
                              return ColorView(blue.get() ? Color(0, 0, 1) : Color(1, 0, 0))
                                  .onTapGesture([blue] { blue.set(!blue.get()); });
                          }),
                          ColorView(Color(0, 1, 0))});
    });
    auto left = [](const ImageRef& img) { return img->pixel(40, 100); };  // scale 2
    ImageRef held = w->contentImage();
    server->click({120, 150});
    vt.runPending();
    ImageRef second = w->contentImage();
    ASSERT_NE(second, held);  // the held frame was not rewritten
    EXPECT_TRUE(left(held).isClose(Color(1, 0, 0)));
    EXPECT_TRUE(left(second).isClose(Color(0, 0, 1)));
    EXPECT_TRUE(second->pixel(160, 100).isClose(Color(0, 1, 0)));

    const platform::Image* kept = second.get();
    std::uint64_t identity = second->identity();
    second.reset();
    server->click({120, 150});
    vt.runPending();
    ImageRef third = w->contentImage();
    EXPECT_EQ(third.get(), kept);  // rewritten in place...
    EXPECT_NE(third->identity(), identity);  // ...as a new picture
    EXPECT_TRUE(left(third).isClose(Color(1, 0, 0)));
    EXPECT_TRUE(third->pixel(160, 100).isClose(Color(0, 1, 0)));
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

// Where what was drawn goes away, the window's base alone is there, opaque or not: the same
// pixels as a window that never drew it.
TEST_F(ViewsInWindows, WhatWentAwayLeavesTheBaseAlone) {
    for (const Color base : {Color(0, 0, 0, 1), Color(0.2, 0.4, 0.6, 1), Color(0.2, 0.4, 0.6, 0.5), Color(0, 0, 0, 0)}) {
        SCOPED_TRACE(testing::Message() << base.r << " " << base.a);
        auto content = [](bool drawn) {
            return [drawn] {
                return Component([drawn] {
                    auto on = state<bool>(drawn);
                    return ColorView(on.get() ? Color(1, 0, 0) : Color::clear()).onTapGesture(on.toggler());
                });
            };
        };
        auto w = window({100, 100, 100, 100}, content(true));
        w->setBackgroundColor(base);
        vt.runPending();
        EXPECT_EQ(w->contentImage()->pixel(50, 50), Color(1, 0, 0));
        server->click({150, 150});
        vt.advance(0.1);
        auto fresh = server->makeWindow({300, 100, 100, 100}, {StyleMask::nonactivatingPanel, true, ""});
        fresh->setBackgroundColor(base);
        fresh->setContentHost(std::make_shared<ViewHost>(content(false)));
        fresh->orderFront();
        vt.runPending();
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {50, 50}, {99, 99}})
            EXPECT_EQ(w->contentImage()->pixel(x, y), fresh->contentImage()->pixel(x, y)) << x << ", " << y;
        w->close();
        fresh->close();
        vt.runPending();
    }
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

TEST_F(ViewsInWindows, MatchedGeometryMovesTheCapsuleBetweenTabs) {
    // Two tabs; only the current one draws the capsule, matched in the switcher's namespace.
    auto w = window({100, 100, 200, 40}, [] {
        return Component([] {
            auto current = state<int>(0);
            auto ns = namespaceState();
            std::vector<View> tabs;
            for (int i = 0; i < 2; ++i) {
                View background = current.get() == i ? Capsule()
                                                            .fill(Color(0, 0, 1))
                                                            .matchedGeometryEffect("selection", ns)
                                                            .accessibilityIdentifier("capsule")
                                                      : View();
                tabs.push_back(Text(i ? "Second" : "One")
                                   .frame(Frame{.width = i ? 100.0 : 60.0, .height = 30})
                                   .background(background)
                                   .onTapGesture([current, i] {
                                       withAnimation(Animation::spring(0.3, 1), [&] { current.set(i); });
                                   }));
            }
            return HStack(10, tabs).frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()});
        });
    });
    auto host = w->contentHost();
    Rect first = host->find("capsule")->frame;
    EXPECT_EQ(first, Rect(0, 5, 60, 30));

    server->click({100 + 120, 140 - 20});  // the second tab (window y is up)
    vt.runPending();
    EXPECT_TRUE(host->isRequestingFrames());
    std::vector<double> xs, widths;
    for (int i = 0; i < 60 && host->isRequestingFrames(); ++i) {
        vt.advance(1.0 / 60);
        Rect f = host->find("capsule")->frame;
        xs.push_back(f.minX());
        widths.push_back(f.width());
    }
    ASSERT_GT(xs.size(), 5u);
    // It slides and grows through the frames in between, never jumping, and ends on the tab.
    EXPECT_GT(xs[2], 0);
    EXPECT_LT(xs[2], 70);
    EXPECT_GT(widths[2], 60);
    EXPECT_LT(widths[2], 100);
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    EXPECT_FALSE(host->isRequestingFrames());
    EXPECT_EQ(host->find("capsule")->frame, Rect(70, 5, 100, 30));
    // The window shows it there: blue behind the second tab, white where the first was.
    auto px = [&](double x, double y) { return w->contentImage()->pixel(int(x * 2), int(y * 2)); };
    EXPECT_TRUE(px(75 + 40, 8).isClose(Color(0, 0, 1), 0.05));
    EXPECT_TRUE(px(5, 20).isClose(Color::white(), 0.05));

}

}  // namespace viewsinwindows_test
