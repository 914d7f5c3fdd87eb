// The peek view as the island shows it: installed as the island's peek content and drawn by the
// root view on a notched screen at scale 2, on the virtual clock. Each kind's icon, accessory and
// text, the accessibility label, and the icon's bounce, which belongs to each peek's id.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "IslandFixture.h"
#include "app/Island/IslandRootView.h"
#include "app/Island/PeekView.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewHost.h"

namespace peekview_test {

using namespace tolvin;
namespace ui = platform::ui;
using platform::Color;

namespace {

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/island";

class PeekSurface : public tolvin::testing::IslandFixture {
protected:
    void SetUp() override {
        IslandFixture::SetUp();
        server->replaceScreens({platform::HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 60,
                                                                           platform::VirtualNotch{200, 32})});
        island->content.peek = [](const std::shared_ptr<IslandController>& island, const Peek& peek) {
            return PeekView(peek, island);
        };
        island->start();
        vt.runPending();
        island->panel()->setContentHost(
            std::make_shared<ui::ViewHost>([] { return ui::View(); }, IslandLayout::canvasSize(island->notch())));
        std::weak_ptr<IslandController> weak = island;
        host = std::make_unique<ui::ViewHost>([weak] { return IslandRootView(weak); },
                                              IslandLayout::canvasSize(island->notch()), 2);
    }
    void TearDown() override {
        host.reset();
        IslandFixture::TearDown();
    }

    // Frames as a window draws them.
    void frames(double seconds) {
        host->layout();
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            vt.advance(1.0 / 60);
            host->layout();
        }
    }
    // Lets the current peek run out.
    void expire() {
        for (int i = 0; i < 100 && island->peek(); ++i) advance(0.1);
        ASSERT_FALSE(island->peek());
        frames(0.6);
    }
    ui::ElementInfo element(const std::string& id) {
        auto e = host->find(id);
        EXPECT_TRUE(e) << id;
        return e.value_or(ui::ElementInfo{});
    }
    double iconWidth() {
        host->layout();
        return element("peek.icon").frame.width();
    }
    // Lit pixels around the icon: the disc and symbol grow while it bounces.
    int iconArea() {
        host->layout();
        const auto icon = element("peek.icon");
        const auto image = host->render();
        int lit = 0;
        for (double y = icon.frame.midY() - 20; y < icon.frame.midY() + 20; y += 0.5)
            for (double x = icon.frame.midX() - 20; x < icon.frame.midX() + 20; x += 0.5) {
                const int px = int(x * 2), py = int(y * 2);
                if (px < 0 || py < 0 || px >= image->width() || py >= image->height()) continue;
                const Color c = image->pixel(px, py);
                if ((c.r + c.g + c.b) / 3 * c.a > 0.04) ++lit;
            }
        return lit;
    }

    std::unique_ptr<ui::ViewHost> host;
};

// The largest red-over-green excess and the brightest pixel in a rectangle of points.
struct Probe {
    double redOverGreen = 0, brightest = 0;
};
Probe probe(const platform::ImageRef& image, platform::Rect r, double scale) {
    Probe p;
    for (int y = int(r.minY() * scale); y < int(r.maxY() * scale); ++y)
        for (int x = int(r.minX() * scale); x < int(r.maxX() * scale); ++x) {
            if (x < 0 || y < 0 || x >= image->width() || y >= image->height()) continue;
            const Color c = image->pixel(x, y);
            p.redOverGreen = std::max(p.redOverGreen, (c.r - c.g) * c.a);
            p.brightest = std::max(p.brightest, (c.r + c.g + c.b) / 3 * c.a);
        }
    return p;
}

}  // namespace

TEST(PeekLabel, JoinsTheTextsThatAreThere) {
    struct Case {
        std::string title, subtitle, label;
    } cases[] = {
        {"Song", "Band", "Song, Band"},
        {"Song", "", "Song"},
        {"", "Band", "Band"},
        {"Song\xE2\x80\xAE", "B\nand", "Song, B and"},  // the texts as drawn: plain, one line
    };
    for (const auto& c : cases) {
        Peek p(1, PeekKind::track, c.title, c.subtitle, "music.note");
        EXPECT_EQ(peekAccessibilityLabel(p), c.label) << c.title << "|" << c.subtitle;
    }
}

TEST_F(PeekSurface, EveryKindShowsItsIconAccessoryAndText) {
    run(tolvin::testing::kSpotify, playing("t1", 10));
    service->start();
    settle();
    expire();  // the song's own peek
    struct Case {
        PeekKind kind;
        std::string subtitle, symbol;
        std::optional<double> level;
        const char* accessory;  // identifier of the right wing's piece
    } cases[] = {
        {PeekKind::track, "Band", "music.note", std::nullopt, "peek.artwork"},
        {PeekKind::output, "", "headphones", std::nullopt, "peek.bars"},
        {PeekKind::like, "", "heart.fill", std::nullopt, "peek.bars"},
        {PeekKind::shelf, "2 files", "tray.full.fill", std::nullopt, "peek.bars"},
        {PeekKind::focus, "On", "moon.fill", std::nullopt, "peek.focusState"},
        {PeekKind::charging, "", "bolt.fill", 0.42, "peek.battery"},
        {PeekKind::airpods, "", "headphones", 0.8, "peek.battery"},
    };
    std::filesystem::create_directories(kOut);
    for (const auto& c : cases) {
        const std::string name(rawValue(c.kind));
        SCOPED_TRACE(name);
        island->raisePeek(c.kind, "Title " + name, c.subtitle, c.symbol, c.level);
        ASSERT_TRUE(island->peek());
        frames(1.2);
        ASSERT_EQ(island->modeKind(), IslandMode::Kind::peek);
        const auto view = element("island.peek");
        EXPECT_EQ(view.label, c.subtitle.empty() ? "Title " + name : "Title " + name + ", " + c.subtitle);
        EXPECT_TRUE(host->findText("Title " + name));
        // The icon sits on the left wing, the accessory on the right one, the text below the notch.
        const double notchLeft = IslandLayout::canvasSize(island->notch()).width / 2 - 100;
        const auto icon = element("peek.icon"), accessory = element(c.accessory);
        EXPECT_LT(icon.frame.maxX(), notchLeft);
        EXPECT_GT(accessory.frame.minX(), notchLeft + 200);
        EXPECT_LT(icon.frame.midY(), 32);
        EXPECT_LT(accessory.frame.midY(), 32);
        EXPECT_NEAR(icon.frame.width(), 24, 0.01);  // the bounce is over
        EXPECT_TRUE(host->writePNG(kOut + "/peek-view-" + name + "@2x.png"));
        const auto image = host->render();
        if (c.kind == PeekKind::like)
            EXPECT_GT(probe(image, icon.frame, 2).redOverGreen, 0.5);  // pink
        if (c.kind == PeekKind::output)
            EXPECT_LT(probe(image, icon.frame, 2).redOverGreen, 0.1);  // white
        if (std::string(c.accessory) == "peek.bars") {
            EXPECT_NEAR(accessory.frame.width(), 18, 0.01);
            EXPECT_NEAR(accessory.frame.height(), 14, 0.01);
            EXPECT_GT(probe(image, accessory.frame, 2).brightest, 0.3);  // playing: the bars show
        }
        expire();
    }
}

TEST_F(PeekSurface, BarsKeepTheirPlaceButVanishWhileNothingPlays) {
    auto still = playing("t1", 10);
    still.state = "paused";
    run(tolvin::testing::kSpotify, still);
    service->start();
    settle();
    island->raisePeek(PeekKind::output, "Speakers", "", "hifispeaker.fill");
    frames(1.0);
    const auto bars = element("peek.bars");
    EXPECT_NEAR(bars.frame.width(), 18, 0.01);
    EXPECT_LT(probe(host->render(), bars.frame, 2).brightest, 0.02);
    // A subtitle-less peek shows its title alone.
    EXPECT_EQ(element("island.peek").label, "Speakers");
    EXPECT_FALSE(host->find("peek.subtitle"));
}

TEST_F(PeekSurface, EachNewPeekOfAKindBouncesItsIconAgain) {
    // Each peek: the icon grows within the first frames, then rests at its own size.
    const auto bounces = [&](const std::string& what) {
        SCOPED_TRACE(what);
        frames(0.15);
        const int mid = iconArea();
        frames(0.8);
        const int rest = iconArea();
        EXPECT_NEAR(iconWidth(), 24, 0.01);
        EXPECT_GT(mid, rest * 1.2);
    };
    island->raisePeek(PeekKind::shelf, "1 file", "", "tray.full.fill");
    const auto first = island->peek()->id;
    bounces("first shelf peek");
    // Another shelf peek replaces it in place: its icon bounces again, from rest.
    const int rest = iconArea();
    island->raisePeek(PeekKind::shelf, "2 files", "", "tray.full.fill");
    ASSERT_NE(island->peek()->id, first);
    ASSERT_EQ(island->peek()->title, "2 files");
    EXPECT_NEAR(iconArea(), rest, rest * 0.05);  // not the old one's state
    bounces("second shelf peek");
    // System peeks of one kind do the same.
    expire();
    island->raisePeek(PeekKind::focus, "Focus", "On", "moon.fill");
    bounces("focus on");
    island->raisePeek(PeekKind::focus, "Focus", "Off", "moon.fill");
    bounces("focus off");
}

TEST_F(PeekSurface, UnderReduceMotionTheIconStandsStill) {
    host = std::make_unique<ui::ViewHost>(
        [weak = std::weak_ptr<IslandController>(island)] { return IslandRootView(weak).reduceMotion(true); },
        IslandLayout::canvasSize(island->notch()), 2);
    island->raisePeek(PeekKind::like, "Liked", "", "heart.fill");
    frames(1.0);
    const int rest = iconArea();
    island->raisePeek(PeekKind::like, "Liked again", "", "heart.fill");
    for (int i = 0; i < 20; ++i) {
        frames(1.0 / 60);
        ASSERT_NEAR(iconArea(), rest, rest * 0.05);
    }
}

}  // namespace peekview_test
