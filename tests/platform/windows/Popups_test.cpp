// The server's own small windows as a user sees them: a tooltip's text, size and style, a
// menu's border and shadow, a popover's arrow. Pictures at scale 1 and 2 go to the build folder.
#include <gtest/gtest.h>

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/PopupChrome.h"

namespace popups_test {

using namespace platform;
using namespace platform::ui;

namespace {

class Popups : public ::testing::Test {
protected:
    void start(double scale) {
        server = std::make_shared<HeadlessWindowServer>();
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1000, 700}, 1, "Display", 60, std::nullopt, scale));
        WindowServer::install(server);
    }
    void TearDown() override { WindowServer::install(nullptr); }

    std::shared_ptr<Window> window(Rect frame, ViewHost::Body body) {
        auto w = server->makeWindow(frame, {StyleMask::titled | StyleMask::closable, false, "Settings"});
        w->setContentHost(std::make_shared<ViewHost>(std::move(body)));
        w->makeKeyAndOrderFront();
        server->activate();
        return w;
    }
    // Rests the pointer at a global point until the tooltip is due.
    void hover(Point at) {
        server->movePointer(at);
        vt.advance(ViewHost::kTooltipDelay + 0.05);
        RunLoop::main().runFor(0);
    }
    // The screen's colour at a global point (y up).
    Color at(const ImageRef& shot, Point p) const {
        const Screen& s = server->screens()[0];
        double k = s.backingScaleFactor;
        return shot->pixel(int(std::floor(p.x * k)), int(std::floor((s.frame.maxY() - p.y) * k)));
    }
    std::string png(const std::string& name, double scale) const {
        return std::string(VANTOR_BINARY_DIR) + "/" + name + "@" + std::to_string(int(scale)) + "x.png";
    }

    VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server;
};

double luma(Color c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }

}  // namespace

// The tooltip shows what `help` says, whatever the view tells assistive tools as its hint, in
// whichever order the two are given.
TEST_F(Popups, TheTooltipIsTheHelpTextNotTheAccessibilityHint) {
    start(1);
    const std::string hint = "Shows the lyrics of the playing song on the desktop, under the windows, in the look chosen.";
    auto w = window({100, 300, 300, 100}, [&] {
        return HStack(0, {ColorView(Color::gray()).frame(100, 100).help("What Lyrics does").accessibility({.hint = hint}).accessibilityIdentifier("a"),
                          ColorView(Color::gray()).frame(100, 100).accessibility({.hint = hint}).help("Open the page").accessibilityIdentifier("b"),
                          ColorView(Color::gray()).frame(100, 100).accessibility({.hint = hint}).accessibilityIdentifier("c")});
    });
    auto host = w->contentHost();
    struct Case {
        const char* id;
        Point point;
        const char* tooltip;  // "" none
    };
    const Case cases[] = {{"a", {150, 350}, "What Lyrics does"}, {"b", {250, 350}, "Open the page"}, {"c", {350, 350}, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(host->find(c.id)->hint, hint);
        EXPECT_EQ(host->find(c.id)->tooltip, c.tooltip);
        hover(c.point);
        EXPECT_EQ(server->tooltipText(), c.tooltip);
        EXPECT_EQ(bool(server->tooltipWindow()), *c.tooltip != 0);
        server->movePointer({900, 100});  // off the window: the tooltip goes
    }
    // Without a hint of its own, `help` is the hint too.
    auto plain = window({100, 100, 100, 100}, [] { return ColorView(Color::gray()).help("Volume").accessibilityIdentifier("v"); });
    EXPECT_EQ(plain->contentHost()->find("v")->hint, "Volume");
}

// A long help text wraps at a readable width; the window is as tall as its lines and as wide as
// the longest; a short one is a snug one-line window. Light views get a pale tooltip, dark ones
// (the island) a dark one.
TEST_F(Popups, ATooltipWindowFitsItsWrappedTextInTheSchemeOfItsView) {
    const std::string longText =
        "Keeps the island open while music plays, shows the cover and the controls, and fades the "
        "lyrics in beside the notch when the song has them; a click on the cover brings the player to the front.";
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        start(scale);
        std::string text = longText;
        ColorScheme scheme = ColorScheme::light;
        auto w = window({100, 300, 400, 200}, [&] {
            return ColorView(scheme == ColorScheme::dark ? Color::black() : Color::white()).help(text).colorScheme(scheme);
        });
        const EdgeInsets light = popupMargins(PopupLook::tooltip(ColorScheme::light));
        hover({200, 450});
        ASSERT_TRUE(server->tooltipWindow());
        Rect body = popupBodyFrame(server->tooltipWindow()->frame(), light);
        const Font font = Font::system(11);
        const double lineH = measureText("Ag", font).height;
        EXPECT_LE(body.width(), WindowServer::kTooltipMaxWidth + 0.5);
        EXPECT_GE(body.width(), WindowServer::kTooltipMaxWidth * 0.7);  // filled before wrapping
        EXPECT_GE(body.height(), 3 * lineH);
        EXPECT_LE(body.height(), 6 * lineH);
        // Every word is there, nothing cut with an ellipsis.
        auto host = server->tooltipWindow()->contentHost();
        host->setSize(server->tooltipWindow()->frame().size);
        auto laid = host->findText(longText);
        ASSERT_TRUE(laid);
        TextOptions o;
        o.font = font;
        EXPECT_FALSE(TextLayout(longText, o, {laid->frame.width(), laid->frame.height() + 1}).metrics().truncated);
        ImageRef shot = server->captureScreen(0);
        ASSERT_TRUE(shot);
        // Pale inside, a border darker than the white window around it.
        EXPECT_GT(luma(at(shot, {body.maxX() - 3, body.midY()})), 0.9);
        EXPECT_LT(luma(at(shot, {body.midX(), body.maxY() - 0.25})), 0.93);
        writeSnapshotPNG(*shot, png("tooltip-light", scale));

        // A short text: one line, snug around it.
        server->movePointer({900, 100});
        text = "Close";
        w->contentHost()->setNeedsLayout();
        hover({200, 450});
        ASSERT_TRUE(server->tooltipWindow());
        body = popupBodyFrame(server->tooltipWindow()->frame(), light);
        EXPECT_LT(body.height(), 2 * lineH);
        EXPECT_LT(body.width(), measureText("Close", font).width + 30);

        // Over a dark view: dark glass with light text.
        server->movePointer({900, 100});
        text = "Sound output";
        scheme = ColorScheme::dark;
        w->contentHost()->setNeedsLayout();
        hover({200, 450});
        ASSERT_TRUE(server->tooltipWindow());
        body = popupBodyFrame(server->tooltipWindow()->frame(), popupMargins(PopupLook::tooltip(ColorScheme::dark)));
        shot = server->captureScreen(0);
        EXPECT_LT(luma(at(shot, {body.maxX() - 3, body.midY()})), 0.15);
        double brightest = 0;
        for (double x = body.minX() + 2; x < body.maxX() - 2; x += 0.5)
            for (double y = body.minY() + 2; y < body.maxY() - 2; y += 0.5) brightest = std::max(brightest, luma(at(shot, {x, y})));
        EXPECT_GT(brightest, 0.7);  // the text
        double edge = 0;  // the border's brightest pixel across the top edge
        for (double y = body.maxY() - 1.5; y <= body.maxY() + 0.5; y += 0.25) edge = std::max(edge, luma(at(shot, {body.midX(), y})));
        EXPECT_GT(edge, luma(at(shot, {body.maxX() - 3, body.midY()})) + 0.05);
        writeSnapshotPNG(*shot, png("tooltip-dark", scale));
    }
}

// A context menu on a white window: a border around its body and a shadow under it.
TEST_F(Popups, AMenuHasABorderAndAShadowOnAWhiteWindow) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        start(scale);
        auto menu = std::make_shared<Menu>();
        menu->addItem(MenuItem::make("Copy", [] {}, "c"));
        menu->addItem(MenuItem::make("Reveal in Files", [] {}));
        auto w = window({100, 200, 500, 400}, [&] { return ColorView(Color::white()).contextMenu([&] { return menu; }); });
        server->click({200, 500}, MouseButtons::right);
        ASSERT_TRUE(server->openMenuWindow());
        Rect body = popupBodyFrame(server->openMenuWindow()->frame(), popupMargins(PopupLook::menu()));
        EXPECT_EQ(body.minX(), 200);
        EXPECT_EQ(body.maxY(), 500);
        ImageRef shot = server->captureScreen(0);
        ASSERT_TRUE(shot);
        struct Probe {
            const char* what;
            Point p;
            double below, above;  // luma range
        };
        const Probe probes[] = {
            {"inside", {body.maxX() - 8, body.midY()}, 0.93, 1.01},
            {"left border", {body.minX() + 0.25, body.midY()}, 0.0, 0.9},
            {"bottom border", {body.midX(), body.minY() + 0.25}, 0.0, 0.9},
            {"shadow under it", {body.midX(), body.minY() - 3}, 0.0, 0.97},
            {"far away", {body.maxX() + 40, body.minY() - 40}, 0.99, 1.01},
        };
        for (const auto& p : probes) {
            SCOPED_TRACE(p.what);
            double l = luma(at(shot, p.p));
            EXPECT_GE(l, p.below);
            EXPECT_LE(l, p.above);
        }
        writeSnapshotPNG(*shot, png("context-menu", scale));
        // The clear margin the shadow is drawn in takes no press: one there is outside the menu,
        // which closes.
        server->click({200, 500}, MouseButtons::right);
        ASSERT_TRUE(server->openMenuWindow());
        body = popupBodyFrame(server->openMenuWindow()->frame(), popupMargins(PopupLook::menu()));
        EXPECT_TRUE(server->openMenuWindow()->frame().contains({body.midX(), body.minY() - 4}));
        server->click({body.midX(), body.minY() - 4});
        EXPECT_FALSE(server->openMenu());
        server->closeMenu();
    }
}

// A popover hangs under its anchor with an arrow pointing at the anchor's middle; where the
// screen ends below, it stands above with the arrow under it.
TEST_F(Popups, APopoverPointsItsArrowAtItsAnchor) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        start(scale);
        bool shown = true;
        double top = 0;
        auto w = window({100, 100, 500, 500}, [&] {
            return ZStack({ColorView(Color::gray()),
                           ColorView(Color::blue())
                               .frame(60, 24)
                               .popover(shown, [&] { shown = false; }, [] { return Text("Details of this setting").frame(200, 40); })
                               .offset(0, top)},
                          Alignment::topLeading());
        });
        auto check = [&](const char* name, bool below) {
            SCOPED_TRACE(name);
            server->displayAll();
            ASSERT_EQ(server->popoverWindows().size(), 1u);
            auto pop = server->popoverWindows()[0];
            const Rect window = w->frame();
            const Rect anchor{window.minX(), window.maxY() - top - 24, 60, 24};
            const PopupLook look = PopupLook::popover(ColorScheme::light);
            Rect body = popupBodyFrame(pop->frame(), popupMargins(look, below ? PopupArrow::Edge::top : PopupArrow::Edge::bottom));
            ImageRef shot = server->captureScreen(0);
            ASSERT_TRUE(shot);
            if (below) {
                EXPECT_LT(body.maxY(), anchor.minY());
                EXPECT_GE(body.maxY(), anchor.minY() - PopupArrow::kHeight - 2);
            } else {
                EXPECT_GT(body.minY(), anchor.maxY());
                EXPECT_LE(body.minY(), anchor.maxY() + PopupArrow::kHeight + 2);
            }
            // The arrow: the panel's pale fill between the body and the anchor, under the
            // anchor's middle; the window's grey beside it.
            const double y = below ? body.maxY() + 2 : body.minY() - 2;
            EXPECT_GT(luma(at(shot, {anchor.midX(), y})), 0.9);
            EXPECT_LT(luma(at(shot, {anchor.midX() + PopupArrow::kWidth, y})), 0.6);
            EXPECT_LT(luma(at(shot, {anchor.midX() - PopupArrow::kWidth, y})), 0.6);
            writeSnapshotPNG(*shot, png(std::string("popover-") + name, scale));
        };
        check("below", true);
        // Near the bottom of the screen: above its anchor.
        shown = false;
        w->contentHost()->setNeedsLayout();
        server->displayAll();
        w->setFrame({100, 20, 500, 500});
        top = 450;
        shown = true;
        w->contentHost()->setNeedsLayout();
        check("above", false);
    }
}

}  // namespace popups_test
