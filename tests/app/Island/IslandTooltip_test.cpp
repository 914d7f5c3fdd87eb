// Tooltips over the open island: its own help texts, drawn as dark glass that fits the island
// rather than the pale tooltip of light windows.
#include <gtest/gtest.h>

#include "IslandFixture.h"
#include "app/Island/OpenIsland.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/PopupChrome.h"

namespace islandtooltip_test {

using namespace tolvin;
namespace ui = platform::ui;
using platform::Color;
using tolvin::testing::IslandFixture;

namespace {

// Opens the island on a headless server, rests the pointer on a header button until its tooltip
// window appears, then compares the text with the button's own help and samples the captured
// pixels for a dark body with light letters. The fixture supplies the open content and the
// view-to-screen conversion; the virtual clock drives the opening and the tooltip delay, so
// nothing waits in real time.
const std::string kOut = std::string(VANTOR_BINARY_DIR);

class IslandTooltip : public IslandFixture {
protected:
    void SetUp() override {
        IslandFixture::SetUp();
        island->content.open = [](const std::shared_ptr<IslandController>& i) { return OpenIslandView(i); };
        island->start();
        vt.runPending();
    }
    ui::ViewHost& panel() { return *island->panel()->window()->contentHost(); }
    // View points count y down from the window's top, screen points count up: with the frame's
    // maxY at 900, a view y of 20 becomes 880.
    platform::Point onScreen(platform::Point p) const {
        const platform::Rect f = island->panel()->window()->frame();
        return {f.minX() + p.x, f.maxY() - p.y};
    }
};

// The weights add up to 1, so opaque white gives 1; multiplying by alpha makes a see-through pixel
// count as dark.
double luma(Color c) { return (0.3 * c.r + 0.59 * c.g + 0.11 * c.b) * c.a; }

}  // namespace

TEST_F(IslandTooltip, AHeaderButtonsTooltipIsItsHelpInDarkGlass) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        server->replaceScreens({platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Built-in", 60, std::nullopt, scale)});
        island->open(IslandPage::nowPlaying);
        server->displayAll();
        // Lets the opening play out before the button's frame is read, since the pointer is aimed
        // at that frame.
        vt.advance(0.6);
        server->displayAll();
        auto bigger = panel().find("island.header.bigger");
        ASSERT_TRUE(bigger);
        ASSERT_FALSE(bigger->tooltip.empty());
        server->movePointer(onScreen(bigger->frame.center()));
        vt.advance(ui::ViewHost::kTooltipDelay + 0.1);
        platform::RunLoop::main().runFor(0);
        ASSERT_TRUE(server->tooltipWindow());
        EXPECT_EQ(server->tooltipText(), bigger->tooltip);

        auto tip = server->tooltipWindow();
        platform::ImageRef picture = server->captureWindow(*tip);
        ASSERT_TRUE(picture);
        const auto margins = platform::popupMargins(platform::PopupLook::tooltip(ui::ColorScheme::dark));
        // Pixels per point, taken from the capture itself: a 100-point window captured 200 pixels
        // wide gives 2.
        const double k = double(picture->width()) / tip->frame().width();
        // Dark inside the body, with light letters on it.
        const platform::Rect body{margins.leading, margins.top, tip->frame().width() - margins.horizontal(),
                                  tip->frame().height() - margins.vertical()};
        EXPECT_LT(luma(picture->pixel(int((body.maxX() - 3) * k), int(body.midY() * k))), 0.15);
        double brightest = 0;
        for (int y = int(body.minY() * k); y < int(body.maxY() * k); ++y)
            for (int x = int(body.minX() * k); x < int(body.maxX() * k); ++x) brightest = std::max(brightest, luma(picture->pixel(x, y)));
        EXPECT_GT(brightest, 0.7);
        EXPECT_TRUE(platform::writeSnapshotPNG(*server->captureScreen(0),
                                               kOut + "/island-tooltip@" + std::to_string(int(scale)) + "x.png"));
        // Moves the pointer off the button and closes the island, so the next scale starts from a
        // closed one.
        server->movePointer({5, 5});
        island->close();
        vt.advance(1);
    }
}

}  // namespace islandtooltip_test
