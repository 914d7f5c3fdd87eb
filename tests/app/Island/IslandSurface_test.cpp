// The island's surface and the views it shows while not open, rendered to PNG at scale 1 and 2
// and checked with pixel probes: the outline's corners per look, the cover square, the bars'
// tint, the HUD's lit segments, the peek pieces and the idle wing. Motion runs on the virtual
// clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include "IslandFixture.h"
#include "app/Island/IslandRootView.h"
#include "app/Island/LiveViews.h"
#include "app/Island/NotchShape.h"
#include "app/Island/PeekViews.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/FrameClock.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"

namespace islandsurface_test {

using namespace tolvin;
namespace ui = platform::ui;
using platform::Color;
using Kind = IslandMode::Kind;

namespace {

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/island";

void save(ui::ViewHost& host, const std::string& name) {
    std::filesystem::create_directories(kOut);
    EXPECT_TRUE(host.writePNG(kOut + "/" + name + ".png")) << name;
}

double luminance(const Color& c) { return (c.r + c.g + c.b) / 3; }

// One rendering of a host, probed at many points (a host's colorAt renders each time).
struct Picture {
    platform::ImageRef image;
    double scale = 1;
    Color at(platform::Point p) const {
        const int x = int(std::floor(p.x * scale)), y = int(std::floor(p.y * scale));
        if (!image || x < 0 || y < 0 || x >= image->width() || y >= image->height()) return Color::clear();
        return image->pixel(x, y);
    }
    // The brightest pixel's luminance (weighted by alpha) in a rectangle of points.
    double brightestIn(platform::Rect r) const {
        double best = 0;
        for (double y = r.minY(); y < r.maxY(); y += 0.5)
            for (double x = r.minX(); x < r.maxX(); x += 0.5) {
                const Color c = at({x, y});
                best = std::max(best, luminance(c) * c.a);
            }
        return best;
    }
};
Picture snap(ui::ViewHost& host) { return {host.render(), host.scale()}; }

// Frames as a window draws them: time moves a frame, then the host lays out.
void frames(platform::VirtualTime& vt, ui::ViewHost& host, double seconds) {
    host.layout();
    for (double t = 0; t < seconds; t += 1.0 / 60) {
        vt.advance(1.0 / 60);
        host.layout();
    }
}

// --- Outline --------------------------------------------------------------------------------

TEST(NotchShapePath, ClampsItsRadiiAndKeepsEveryPointInsideTheRectangle) {
    struct Case {
        const char* name;
        NotchShape shape;
        platform::Rect rect;
        double t, c, r;  // the effective top radius, top corner and bottom radius
    } cases[] = {
        {"notch", {6, 10, 0}, {0, 0, 212, 32}, 6, 0, 10},
        {"top radius past a quarter of the width", {100, 4, 0}, {0, 0, 40, 200}, 10, 0, 4},
        {"top radius past half the height", {30, 4, 0}, {0, 0, 300, 20}, 10, 0, 4},
        {"card", {0, 12, 12}, {10, 20, 300, 60}, 0, 12, 12},
        {"too short for a bottom radius", {10, 10, 20}, {0, 0, 200, 20}, 10, 5, 5},
        {"no taller than radius and corner", {8, 10, 4}, {0, 0, 200, 12}, 6, 3, 3},
        {"narrow", {2, 50, 50}, {0, 0, 10, 100}, 2, 3, 3},
        {"negative and not-a-number radii", {-5, std::nan(""), -1}, {0, 0, 100, 30}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::Path path = c.shape.path(c.rect);
        const auto& e = path.elements();
        ASSERT_EQ(e.size(), 9u);
        const double minX = c.rect.minX(), minY = c.rect.minY(), maxY = c.rect.maxY();
        EXPECT_EQ(e[0].points[0], platform::Point(minX + c.c, minY));
        EXPECT_EQ(e[1].points[1], platform::Point(minX + c.t, minY + c.t + c.c));
        EXPECT_EQ(e[2].points[0], platform::Point(minX + c.t, maxY - c.r));
        EXPECT_EQ(e[3].points[1], platform::Point(minX + c.t + c.r, maxY));
        for (const auto& el : e)
            for (int i = 0; i < (el.verb == platform::Path::Verb::quad ? 2 : 1); ++i) {
                if (el.verb == platform::Path::Verb::close) break;
                EXPECT_GE(el.points[i].x, c.rect.minX() - 1e-9);
                EXPECT_LE(el.points[i].x, c.rect.maxX() + 1e-9);
                EXPECT_GE(el.points[i].y, c.rect.minY() - 1e-9);
                EXPECT_LE(el.points[i].y, c.rect.maxY() + 1e-9);
            }
    }
    EXPECT_TRUE((NotchShape{6, 10, 0}.path({0, 0, 0, 30}).isEmpty()));
}

// --- The island on a notched screen ---------------------------------------------------------

class Surface : public tolvin::testing::IslandFixture {
protected:
    void SetUp() override {
        IslandFixture::SetUp();
        server->replaceScreens({platform::HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 60,
                                                                           platform::VirtualNotch{200, 32})});
        island->start();
        vt.runPending();
        ASSERT_TRUE(island->notch().isPhysical);
        // The tests draw the root view in their own host; the panel's copy would only repeat it.
        island->panel()->setContentHost(
            std::make_shared<ui::ViewHost>([] { return ui::View(); }, IslandLayout::canvasSize(island->notch())));
    }

    std::unique_ptr<ui::ViewHost> host(double scale = 2) {
        std::weak_ptr<IslandController> weak = island;
        return std::make_unique<ui::ViewHost>([weak] { return IslandRootView(weak); },
                                              IslandLayout::canvasSize(island->notch()), scale);
    }
    double w() const { return island->notch().size.width; }
    double h() const { return island->notch().size.height; }
    double cx() const { return IslandLayout::canvasSize(island->notch()).width / 2; }
    // The left edge of the notch-wide middle.
    double notchLeft() const { return cx() - w() / 2; }

    void play(const Color& cover) {
        covers["https://i.scdn.co/image/a"] = platform::encodePNG(*platform::Image::filled(40, 40, cover));
        auto p = playing("t1", 10);
        p.artworkURL = "https://i.scdn.co/image/a";
        run(tolvin::testing::kSpotify, p);
        service->start();
        settle();
        ASSERT_TRUE(service->current() && service->current()->isPlaying());
        ASSERT_TRUE(service->artwork());
        advance(3.0);  // the tint's fade and the song's peek
        ASSERT_EQ(island->modeKind(), Kind::live);
    }
};

TEST_F(Surface, EachModeDrawsItsOutlineAndContent) {
    auto view = host(2);
    // Closed: the notch shape, 12 points wider than the notch: flared at the top, rounded below.
    save(*view, "closed");
    Picture pic = snap(*view);
    EXPECT_TRUE(pic.at({cx(), h() / 2}).isClose(Color::black()));
    EXPECT_TRUE(pic.at({notchLeft() - 2, 0.25}).isClose(Color::black(), 0.2));  // the flare reaches the top
    EXPECT_LT(pic.at({notchLeft() - 4, h() / 2}).a, 0.05);                      // but not halfway down
    EXPECT_LT(pic.at({notchLeft() + 0.5, h() - 0.5}).a, 0.1);                   // bottom corner rounded
    EXPECT_TRUE(pic.at({notchLeft() + 12, h() - 0.5}).isClose(Color::black(), 0.02));
    EXPECT_LT(pic.at({cx(), h() + 2}).a, 0.05);
    EXPECT_FALSE(view->isRequestingFrames());  // idle: no frames at all

    // Live with a song: the cover square on the left wing, the bars in the song's tint on the right.
    const Color red(0.85, 0.1, 0.1);
    play(red);
    frames(vt, *view, 0.6);
    save(*view, "live-song");
    pic = snap(*view);
    const double ear = h() + 8, side = std::max(h() - 14, 16.0);
    const double coverX = notchLeft() - ear / 2;
    EXPECT_TRUE(pic.at({coverX, h() / 2}).isClose(red, 0.03));
    EXPECT_TRUE(pic.at({coverX - side / 2 + 3, h() / 2 - side / 2 + 3}).isClose(red, 0.05));
    EXPECT_LT(luminance(pic.at({coverX - side / 2 - 1.5, h() / 2})), 0.05);  // the square's edge
    const Color tint = service->tint();
    const double barsLeft = notchLeft() + w() + ear / 2 - musicBarsWidth / 2;
    EXPECT_TRUE(pic.at({barsLeft + 1.5, h() / 2}).isClose(tint, 0.03));
    EXPECT_TRUE(pic.at({barsLeft + 1.5 + 5.5 * 3, h() / 2}).isClose(tint, 0.03));
    EXPECT_LT(luminance(pic.at({barsLeft + 4.2, h() / 2})), 0.05);  // the gap between bars
    EXPECT_TRUE(view->isRequestingFrames());                               // the bars move
    auto live = view->find("island.live");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->label, "Playing Song by Artist");

    // The HUDs: icon and number left, the lit steps of the level right.
    for (auto kind : {HUDKind::volume, HUDKind::brightness}) {
        island->showHUD(HUDEvent(kind, 0.5, false));
        frames(vt, *view, 0.8);
        const std::string name = kind == HUDKind::volume ? "hud-volume" : "hud-brightness";
        save(*view, name);
        pic = snap(*view);
        auto hud = view->find("island.hud");
        ASSERT_TRUE(hud) << name;
        EXPECT_EQ(hud->label, kind == HUDKind::volume ? "Volume" : "Brightness");
        EXPECT_EQ(hud->value, "50 percent");
        const double levelLeft = notchLeft() + w() + (IslandLayout::hudEarWidth - 56) / 2;
        const double step = (56 - 15 * 1.5) / 16;
        auto stepCentre = [&](int i) { return platform::Point(levelLeft + i * (step + 1.5) + step / 2, h() / 2); };
        EXPECT_GT(luminance(pic.at(stepCentre(0))), 0.9) << name;
        EXPECT_GT(luminance(pic.at(stepCentre(7))), 0.9) << name;
        EXPECT_NEAR(luminance(pic.at(stepCentre(8))), 0.2, 0.06) << name;
        EXPECT_NEAR(luminance(pic.at(stepCentre(15))), 0.2, 0.06) << name;
        EXPECT_GT(pic.brightestIn({notchLeft() - IslandLayout::hudEarWidth, 6, 50, h() - 12}), 0.8) << name;
    }
}

TEST_F(Surface, NothingPlayingShowsTheIdleWingBesideTheNotch) {
    island->appearance().setWingsActive(true);
    island->appearance().setIdleWing(IdleWing::headphones);
    HeadphoneDevice buds;
    buds.name = "Buds\xE2\x80\xAE" "sdrawkcab";
    buds.isConnected = true;
    buds.left = 0.15;
    buds.right = 0.6;
    island->appearance().setHeadphones(buds);
    ASSERT_EQ(island->modeKind(), Kind::live);
    auto view = host(2);
    frames(vt, *view, 0.8);
    save(*view, "idle-wing");
    const Picture pic = snap(*view);
    auto wing = view->find("island.wing");
    ASSERT_TRUE(wing);
    EXPECT_EQ(wing->label, "Budssdrawkcab, battery 15%");
    const double ear = h() + 8;
    EXPECT_GT(pic.brightestIn({notchLeft() - ear, 6, ear, h() - 12}), 0.8);  // the white symbol
    // The value on the right is red (15 % is low).
    bool red = false;
    for (double x = notchLeft() + w(); x < notchLeft() + w() + ear && !red; x += 0.5)
        for (double y = 6; y < h() - 6 && !red; y += 0.5) {
            const Color c = pic.at({x, y});
            red = c.r > 0.6 && c.g < 0.4 && c.b < 0.4;
        }
    EXPECT_TRUE(red);
    EXPECT_FALSE(view->isRequestingFrames());
}

TEST_F(Surface, EveryLookAtScaleOneAndTwo) {
    island->appearance().setLooksActive(true);
    for (auto look : allIslandLooks) {
        island->appearance().setLook(look);
        for (bool open : {false, true}) {
            if (open) island->open();
            else island->close();
            const Kind kind = open ? Kind::open : Kind::closed;
            ASSERT_EQ(island->modeKind(), kind);
            for (double scale : {1.0, 2.0}) {
                auto view = host(scale);  // a new host draws the settled island at once
                const std::string name = "look-" + std::string(rawValue(look)) + (open ? "-open" : "-closed") + "@" +
                                         std::to_string(int(scale)) + "x";
                save(*view, name);
                const Picture pic = snap(*view);
                SCOPED_TRACE(name);
                const IslandGeometry g = IslandLayout::geometry(kind, island->notch(), int(island->visiblePages().size()));
                const IslandSurfaceStyle style = island->appearance().surfaceStyle(kind, island->notch(), g);
                const double top = style.gap();
                const Size body = style.bodySize(g);
                const Color mid = pic.at({cx(), top + body.height / 2});
                if (isGlass(look)) {
                    EXPECT_GT(mid.a, 0.5);  // translucent, not clear
                    EXPECT_LT(mid.a, 0.95);
                } else {
                    EXPECT_TRUE(mid.isClose(Color::black(), 0.02));
                }
                EXPECT_LT(luminance(mid), 0.25);
                const double left = cx() - body.width / 2;
                if (style.outline.kind == IslandSurfaceStyle::Outline::Kind::detached) {
                    // A card: hanging below the top edge, rounded at all four corners.
                    EXPECT_LT(pic.at({cx(), top / 2}).a, 0.05);
                    EXPECT_LT(pic.at({left + 1, top + 1}).a, 0.3);
                    EXPECT_GT(pic.at({left + style.outline.cornerRadius, top + 1}).a, 0.5);
                } else {
                    // Flared into the top edge beside the body, nothing beside it lower down.
                    const double inner = left + g.topRadius;
                    EXPECT_GT(pic.at({inner - g.topRadius / 3, 0.25}).a, 0.5);
                    if (style.shadowOpacity == 0) {
                        EXPECT_LT(pic.at({inner - g.topRadius / 3, body.height / 2}).a, 0.05);
                    }
                    EXPECT_LT(pic.at({inner + 0.5, body.height - 0.5}).a, 0.2);
                }
                // Only the floating and open looks cast a shadow below the island.
                const double below = pic.at({cx(), top + body.height + 8}).a;
                if (style.shadowOpacity > 0) {
                    EXPECT_GT(below, 0.02);
                } else {
                    EXPECT_LT(below, 0.01);
                }
            }
        }
    }
}

TEST_F(Surface, ModesMorphWithTheirSpringAndContentIsReplacedOnlyOnAKindChange) {
    play(Color(0.1, 0.6, 0.2));
    auto view = host(1);
    frames(vt, *view, 1.0);
    const double liveWidth = IslandLayout::geometry(Kind::live, island->notch(), 1).size.width;
    const double hudWidth = IslandLayout::geometry(Kind::hud, island->notch(), 1).size.width;
    auto surfaceWidth = [&] { return view->find("island.surface")->frame.size.width; };
    EXPECT_NEAR(surfaceWidth(), liveWidth, 0.01);

    island->showHUD(HUDEvent(HUDKind::volume, 0.3, false));
    view->layout();
    vt.advance(0.1);
    const double early = surfaceWidth();
    EXPECT_GT(early, liveWidth + 1);  // on its way, without overshoot
    EXPECT_LT(early, hudWidth - 1);
    frames(vt, *view, 1.0);
    EXPECT_NEAR(surfaceWidth(), hudWidth, 0.01);
    ASSERT_TRUE(view->find("island.hud"));

    // The level moves within the HUD: the same content updates in place, no fade.
    island->showHUD(HUDEvent(HUDKind::volume, 0.9, false));
    vt.advance(1.0 / 60);
    EXPECT_EQ(view->find("island.hud")->value, "90 percent");
    EXPECT_GT(view->find("island.hud")->frame.size.width, 0);
    int huds = 0;
    for (const auto& e : view->elements()) huds += e.identifier == "island.hud";
    EXPECT_EQ(huds, 1);

    // Back to live after the HUD's time: the HUD fades out while the live content scales in.
    advance(IslandController::hudDuration);
    ASSERT_EQ(island->modeKind(), Kind::live);
    vt.advance(0.04);
    EXPECT_TRUE(view->find("island.hud"));  // still fading out
    EXPECT_TRUE(view->find("island.live"));
    frames(vt, *view, 1.0);
    EXPECT_NEAR(surfaceWidth(), liveWidth, 0.01);
    EXPECT_FALSE(view->find("island.hud"));
    EXPECT_TRUE(view->find("island.live"));
}

TEST(IslandMotion, TheCurveComesFromTheModeEntered) {
    EXPECT_EQ(islandModeAnimation(Kind::open, false), ui::Animation::spring(0.42, 0.78));
    EXPECT_EQ(islandModeAnimation(Kind::big, false), ui::Animation::spring(0.42, 0.78));
    for (auto k : {Kind::closed, Kind::live, Kind::hud, Kind::peek})
        EXPECT_EQ(islandModeAnimation(k, false), ui::Animation::spring(0.34, 1.0));
    for (auto k : {Kind::closed, Kind::open}) EXPECT_EQ(islandModeAnimation(k, true), ui::Animation::easeOut(0.18));
}

// --- Pieces ---------------------------------------------------------------------------------

TEST(WingContentRule, ShowsTheHeadphonesLowestBudOrTheTemperature) {
    HeadphoneDevice buds;
    buds.name = "Buds";
    buds.left = 0.15;
    buds.right = 0.6;
    HeadphoneDevice overEar;
    overEar.name = "Cans\n";
    overEar.main = 0.8;
    HeadphoneDevice unknown;
    unknown.name = "Quiet";
    struct Case {
        const char* name;
        IdleWing wing;
        std::optional<HeadphoneDevice> device;
        std::optional<WingTemperature> temperature;
        std::string value, label;
        bool red;
    } cases[] = {
        {"off", IdleWing::off, std::nullopt, std::nullopt, "", "", false},
        {"low buds", IdleWing::headphones, buds, std::nullopt, "15%", "Buds, battery 15%", true},
        {"main level", IdleWing::headphones, overEar, std::nullopt, "80%", "Cans , battery 80%", false},
        {"no level", IdleWing::headphones, unknown, std::nullopt, "", "Quiet, battery ", false},
        {"device gone", IdleWing::headphones, std::nullopt, std::nullopt, "", "Headphones, battery ", false},
        {"temperature", IdleWing::weather, std::nullopt, WingTemperature{"21°", "sun.max.fill"}, "21°",
         "Temperature 21°", false},
        {"temperature gone", IdleWing::weather, std::nullopt, std::nullopt, "", "Temperature ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WingContent w = wingContent(c.wing, c.device, c.temperature);
        EXPECT_EQ(w.value, c.value);
        EXPECT_EQ(w.accessibilityLabel, c.label);
        EXPECT_EQ(w.valueTint == Color::red(), c.red);
    }
    EXPECT_EQ(wingContent(IdleWing::off, std::nullopt, std::nullopt).symbol, "circle");
    EXPECT_EQ(wingContent(IdleWing::weather, std::nullopt, std::nullopt).symbol, "thermometer.medium");
    EXPECT_EQ(wingContent(IdleWing::weather, std::nullopt, WingTemperature{"3°", "cloud.sun"}).symbol, "cloud.sun");
    EXPECT_EQ(wingContent(IdleWing::headphones, std::nullopt, std::nullopt).symbol, "headphones");
}

TEST(HUDContent, SymbolAndNumberFollowLevelAndMute) {
    struct Case {
        HUDEvent event;
        std::string symbol;
        int percent;
    } cases[] = {
        {{HUDKind::volume, 0.42, false}, "speaker.wave.3.fill", 42},
        {{HUDKind::volume, 0, false}, "speaker.slash.fill", 0},
        {{HUDKind::volume, 0.7, true}, "speaker.slash.fill", 0},
        {{HUDKind::volume, 5, false}, "speaker.wave.3.fill", 100},
        {{HUDKind::volume, std::nan(""), false}, "speaker.slash.fill", 0},
        {{HUDKind::brightness, 0.004, false}, "sun.max.fill", 0},
        {{HUDKind::brightness, 1, false}, "sun.max.fill", 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hudSymbol(c.event), c.symbol);
        EXPECT_EQ(hudPercent(c.event), c.percent);
    }
}

class Pieces : public ::testing::Test {
protected:
    platform::VirtualTime vt;
    static Peek peek(std::int64_t id, PeekKind kind, std::string subtitle, std::optional<double> level,
                     std::string symbol = "bolt.fill") {
        return Peek(id, kind, "Title", std::move(subtitle), std::move(symbol), level);
    }
    // The icon and accessory of a peek on black, as the peek view places them.
    static ui::View row(const Peek& p) {
        return ui::HStack(ui::VerticalAlignment::center, 12, {SystemPeekIcon(p, false), SystemPeekAccessory(p)})
            .padding(8)
            .background(Color::black())
            .fixedSize()
            .frame(ui::Frame{.width = 120, .height = 40, .alignment = ui::Alignment::topLeading()});
    }
    // The colour of the ring's arc just right of its top (it starts at the top, clockwise).
    static Color arcColor(ui::ViewHost& host, double ringLeft, double top) {
        return host.colorAt({ringLeft + 12 + 3, top + 0.25});
    }
};

TEST_F(Pieces, EachSystemPeekDrawsItsIconAndAccessory) {
    struct Case {
        const char* name;
        Peek peek;
        Color icon;
        std::optional<Color> ring;
        bool capsule;
    } cases[] = {
        {"charging", peek(1, PeekKind::charging, "", 0.15, "bolt.fill"), Color::green(), Color::green(), false},
        {"headphones low", peek(2, PeekKind::airpods, "", 0.15, "headphones"), Color::white(), Color::red(), false},
        {"headphones", peek(3, PeekKind::airpods, "", 0.8, "headphones"), Color::white(), Color::white(), false},
        {"focus on", peek(4, PeekKind::focus, "On", std::nullopt, "moon.fill"), Color(0.62, 0.55, 1.0), std::nullopt,
         true},
        {"focus off", peek(5, PeekKind::focus, "Off", std::nullopt, "moon.fill"), Color::white(), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(systemPeekIconColor(c.peek), c.icon);
        ui::ViewHost host(row(c.peek), {120, 40}, 2);
        frames(vt, host, 1.5);
        std::filesystem::create_directories(kOut);
        host.writePNG(kOut + "/peek-" + std::string(rawValue(c.peek.kind)) + "-" + std::to_string(c.peek.id) + ".png");
        // The icon's circle: its colour at 0.18 over black.
        const Color disc = host.colorAt({8 + 3, 8 + 12});
        EXPECT_NEAR(disc.g, c.icon.g * 0.18, 0.03);
        EXPECT_NEAR(disc.r, c.icon.r * 0.18, 0.03);
        if (c.ring) {
            EXPECT_TRUE(arcColor(host, 8 + 24 + 12, 8).isClose(*c.ring, 0.08)) << arcColor(host, 44, 8).r;
            auto ring = host.find("peek.battery");
            ASSERT_TRUE(ring);
            EXPECT_EQ(ring->label, "Battery " + std::to_string(LevelSteps::percent(*c.peek.level)) + " percent");
        }
        auto capsule = host.find("peek.focusState");
        EXPECT_EQ(bool(capsule), c.capsule);
    }
}

TEST_F(Pieces, TheRingFillsWhenItAppearsAndAReplacingPeekStartsFromItsOwnBeginning) {
    auto current = std::make_shared<Peek>(peek(1, PeekKind::airpods, "", 0.8, "headphones"));
    // One view for every peek of a kind, as the peek view updates in place.
    ui::ViewHost host([current] { return row(*current); }, {120, 40}, 2);
    auto percentShown = [&] {
        auto ring = host.find("peek.battery");
        return ring ? std::stoi(ring->value) : -1;
    };
    EXPECT_EQ(percentShown(), 0);
    vt.advance(0.15);
    EXPECT_EQ(percentShown(), 0);  // the delay
    vt.advance(0.4);
    const int mid = percentShown();
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 80);
    frames(vt, host, 0.6);
    EXPECT_EQ(percentShown(), 80);
    frames(vt, host, 1.0);  // the headphone symbol's turn settles too
    EXPECT_FALSE(host.isRequestingFrames());

    // A new peek of the same kind: its own ring, from empty to its own level, never via 80.
    *current = peek(2, PeekKind::airpods, "", 0.3, "headphones");
    host.setNeedsLayout();
    vt.advance(1.0 / 60);
    int highest = percentShown();
    EXPECT_EQ(highest, 0);
    for (int i = 0; i < 90; ++i) {
        vt.advance(1.0 / 60);
        highest = std::max(highest, percentShown());
    }
    EXPECT_EQ(highest, 30);
    EXPECT_EQ(percentShown(), 30);
}

TEST_F(Pieces, UnderReduceMotionTheRingIsFullAtOnceAndTheBarsStandAtMidHeight) {
    ui::ViewHost ring(BatteryRing(0.55, Color::white()).reduceMotion(true), {24, 24}, 2);
    ASSERT_TRUE(ring.find("peek.battery"));
    EXPECT_EQ(ring.find("peek.battery")->value, "55");
    EXPECT_FALSE(ring.isRequestingFrames());

    // Bar heights, measured down the middle of each bar.
    auto heights = [](ui::ViewHost& host) {
        const Picture pic = snap(host);
        std::array<double, 4> out{};
        for (int i = 0; i < 4; ++i) {
            const double x = 1.5 + 5.5 * i;
            for (double y = 0.25; y < musicBarsHeight; y += 0.5) out[i] += pic.at({x, y}).a > 0.5 ? 0.5 : 0;
        }
        return out;
    };
    auto reduce = std::make_shared<bool>(true);
    auto tint = std::make_shared<Color>(Color::white());
    ui::ViewHost bars([reduce, tint] { return MusicBars(*tint).reduceMotion(*reduce); },
                      {musicBarsWidth, musicBarsHeight}, 2);
    auto still = heights(bars);
    const double mids[4] = {0.625, 0.75, 0.525, 0.7};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(still[i], mids[i] * musicBarsHeight, 0.6) << i;
    frames(vt, bars, 0.3);
    EXPECT_EQ(heights(bars), still);
    EXPECT_FALSE(bars.isRequestingFrames());

    // Motion on: they start from their `from` heights and bounce out of phase.
    *reduce = false;
    bars.setNeedsLayout();
    vt.advance(1.0 / 60);
    vt.advance(1.0 / 60);
    auto start = heights(bars);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(start[i], musicBars[i].from * musicBarsHeight, 1.0) << i;
    frames(vt, bars, 0.2);
    auto later = heights(bars);
    EXPECT_NE(later, start);
    EXPECT_TRUE(bars.isRequestingFrames());
    EXPECT_EQ(bars.requestedFrameRate(), musicBarsFrameRate);  // slow motion: fewer frames
    // A tint change recolours them and keeps them going where they were.
    *tint = Color::red();
    bars.setNeedsLayout();
    vt.advance(1.0 / 60);
    auto recoloured = heights(bars);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(recoloured[i], later[i], 1.5) << i;
    EXPECT_TRUE(bars.colorAt({1.5, musicBarsHeight / 2}).isClose(Color::red(), 0.02));
}

// A frame clock ticked by the test alone.
class ManualFrameClock final : public ui::FrameClock {
public:
    std::shared_ptr<void> requestFrames(std::function<void()> tick) override {
        tick_ = std::move(tick);
        return std::make_shared<int>(0);
    }
    void tick() {
        if (tick_) tick_();
    }

private:
    std::function<void()> tick_;
};

// Each bar's height in device pixels: the coverage summed down its middle column.
std::array<double, 4> barHeights(const platform::Image& image) {
    std::array<double, 4> out{};
    const double k = double(image.height()) / musicBarsHeight;
    for (int i = 0; i < 4; ++i) {
        const int x = int((1.5 + 5.5 * i) * k);
        for (int y = 0; y < image.height(); ++y) out[i] += image.pixel(x, y).a;
    }
    return out;
}

TEST_F(Pieces, TheBarsDrawOnlyTheFramesInWhichOneOfThemMovedByAVisibleStep) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // The host a window keeps, drawn where it reports damage, beside one drawn afresh each frame.
        auto clock = std::make_shared<ManualFrameClock>();
        ui::ViewHost shown(MusicBars(Color::white()), {musicBarsWidth, musicBarsHeight}, scale);
        ui::ViewHost fresh(MusicBars(Color::white()), {musicBarsWidth, musicBarsHeight}, scale);
        shown.setFrameClock(clock);
        fresh.setFrameClock(std::make_shared<ManualFrameClock>());
        platform::Canvas canvas({musicBarsWidth, musicBarsHeight}, scale);
        shown.draw(canvas);
        (void)fresh.render();
        (void)shown.takeDamageRects();
        ASSERT_TRUE(shown.isRequestingFrames());
        int drawn = 0;
        const int ticks = 3 * musicBarsFrameRate;
        double worst = 0;
        for (int i = 0; i < ticks; ++i) {
            vt.advance(1.0 / musicBarsFrameRate);
            clock->tick();
            const auto damage = shown.takeDamageRects();
            drawn += !damage.empty();
            for (const auto& r : damage) shown.draw(canvas, r, Color::clear());
            const auto now = barHeights(*fresh.render()), seen = barHeights(*canvas.makeImage());
            for (int b = 0; b < 4; ++b) worst = std::max(worst, std::fabs(now[b] - seen[b]));
        }
        // What the window shows is never a visible step behind (the coverage sum carries a
        // little of the rounded ends' antialiasing), ...
        EXPECT_LT(worst, musicBarsVisibleStep + 0.1);
        // ... and the frames in which every bar stood within a step are left out: about a
        // quarter at one pixel a point, a few at two.
        if (scale == 1) EXPECT_LT(drawn, ticks * 85 / 100);
        EXPECT_GT(drawn, ticks / 2);
    }
}

TEST_F(Pieces, TheLevelBarLightsItsSteps) {
    struct Case {
        double level;
        int lit;
    } cases[] = {{0, 0}, {-1, 0}, {0.01, 1}, {0.5, 8}, {0.97, 16}, {1, 16}, {3, 16}};
    for (const auto& c : cases) {
        ui::ViewHost host(SegmentedLevel(c.level).frame(56, 6).background(Color::black()), {56, 6}, 2);
        const double step = (56 - 15 * 1.5) / 16;
        int lit = 0;
        const Picture pic = snap(host);
        for (int i = 0; i < 16; ++i) lit += luminance(pic.at({i * (step + 1.5) + step / 2, 3})) > 0.6;
        EXPECT_EQ(lit, c.lit) << c.level;
    }
}

}  // namespace

}  // namespace islandsurface_test
