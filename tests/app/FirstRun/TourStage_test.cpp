/*
 * Draws the tour's stage in an offscreen view host and judges the result by sampling pixels,
 * reading element labels and comparing computed positions. A small fixture keeps the current stop
 * in an observable that the host's view closure reads, so setting the stop redraws the scene. The
 * virtual clock then carries the transition forward, and a picture taken at a chosen moment shows
 * the mascot on its way, half faded or at rest. The order therefore matters: change the stop,
 * render, advance the clock, take a new picture.
 */
#include "app/FirstRun/TourStage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "FirstRunShots.h"
#include "app/SettingsKit/SettingsKit.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"

namespace tolvin::tour_stage_test {
namespace {

namespace ui = platform::ui;
using firstrun_shots::along;
using firstrun_shots::kLace;
using firstrun_shots::luminance;
using firstrun_shots::near;
using platform::Color;
using platform::Point;

// Grey means red lies within 0.04 of both green and blue, so (0.50, 0.53, 0.47) passes. Brightness
// plays no part: black and white pass too, which is why some callers also ask for the luminance.
bool neutral(const Color& c) { return std::abs(c.r - c.b) < 0.04 && std::abs(c.g - c.b) < 0.04; }

// The brightest pixel of a rectangle.
double brightest(const testsupport::HostPicture& p, platform::Rect r) {
    // Starting from 0 makes an empty rectangle read as black.
    double best = 0;
    // At two pixels a point a pixel is half a point wide, so an offset of 0.25 and a step of 0.5
    // land on pixel centres when the rectangle starts on a whole point. A 60 x 16 rectangle gives
    // 120 x 32 samples.
    for (double y = r.minY() + 0.25; y < r.maxY(); y += 0.5)
        for (double x = r.minX() + 0.25; x < r.maxX(); x += 0.5) best = std::max(best, luminance(p.colorAt({x, y})));
    return best;
}

// The members stand in the order they are needed: the clock and the step are built before the host
// and outlive it. The host's closure holds this, so a Stage has to stay where it was built.
struct Stage {
    platform::VirtualTime vt;
    platform::Observable<TourStep> step;
    std::unique_ptr<ui::ViewHost> host;
    Stage(TourStep first, bool still, ui::ColorScheme scheme = ui::ColorScheme::light) : step(first) {
        host = std::make_unique<ui::ViewHost>(
            [this, still, scheme] { return TourStage(step.get(), still).colorScheme(scheme); },
            platform::Size{TourStageMetrics::width, TourStageMetrics::height}, 2);
        host->render();
    }
    void go(TourStep to, bool still) {
        // The step is set inside the block so that the change takes the animation with it. The
        // flag here picks only the curve; the view's own flag was fixed in the constructor, so
        // callers pass the same value to both.
        ui::withAnimation(tourStepAnimation(still), [&] { step.set(to); });
        host->render();
    }
};

// Angles are in degrees with y growing downward, 0 pointing right and negative values pointing up.
// For the notch the target lies 72.8 left of the centre and 97.44 above it, which gives about
// -126.8.
TEST(TourStage, PlacementOfTheMascotPerStop) {
    const struct {
        TourStep step;
        Point centre, target;
        double angle;
    } cases[] = {
        {TourStep::notch, {332.8, 120.64}, {260, 23.2}, -126.8},
        {TourStep::island, {457.6, 153.12}, {390, 69.6}, -129.0},
        {TourStep::lockScreen, {62.4, 185.6}, {166.4, 143.84}, -21.9},
        {TourStep::lyrics, {447.2, 180.96}, {312, 132.24}, -160.2},
        {TourStep::settings, {322.4, 129.92}, {455, 10.44}, -42.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.step)));
        EXPECT_NEAR(tourStageMascotCentre(c.step).x, c.centre.x, 1e-9);
        EXPECT_NEAR(tourStageMascotCentre(c.step).y, c.centre.y, 1e-9);
        EXPECT_NEAR(tourStageTarget(c.step).x, c.target.x, 1e-9);
        EXPECT_NEAR(tourStageTarget(c.step).y, c.target.y, 1e-9);
        EXPECT_NEAR(
            TourPointing::angle(spot(c.step), target(c.step), {TourStageMetrics::width, TourStageMetrics::height}),
            c.angle, 0.05);
    }
}

// Each stop drawn, light and dark: the thing it shows, the mascot at its spot with its arm toward
// the target, and the label assistive tools read. (The overlay's test keeps the pictures.)
TEST(TourStage, EachStopDrawsItsSceneAndTheMascotPointing) {
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        for (TourStep step : allTourSteps) {
            const std::string name =
                std::string(rawValue(step)) + (scheme == ui::ColorScheme::dark ? "-dark" : "-light");
            SCOPED_TRACE(name);
            // A fresh stage for each stop and scheme, pictured without moving the clock, so the
            // scene has to be complete in its first frame.
            Stage stage(step, true, scheme);
            const testsupport::HostPicture p(*stage.host);
            const Point centre = tourStageMascotCentre(step);
            const double angle =
                TourPointing::angle(spot(step), target(step), {TourStageMetrics::width, TourStageMetrics::height});
            EXPECT_LT(luminance(p.colorAt(centre)), 0.12) << "the hole";
            // Straight below the centre the arm is out of the way: at all five stops it points
            // upward, between -21.9 and -160.2 degrees.
            EXPECT_TRUE(neutral(p.colorAt({centre.x, centre.y + 19}))) << "the ring";
            EXPECT_TRUE(near(p.colorAt(along(centre, angle, 36)), kLace)) << "the arm";
            const auto stageElement = stage.host->find("tour.stage");
            ASSERT_TRUE(stageElement);
            EXPECT_EQ(stageElement->label, tourStageLabel(step));
            // The corners are cut round.
            EXPECT_LT(p.colorAt({0.5, 0.5}).a, 0.1);

            const bool locked = step == TourStep::lockScreen;
            // The tray strip is lighter than the desktop below it, except over the lock screen.
            const double strip = luminance(p.colorAt({100, 10})) - luminance(p.colorAt({100, 30}));
            if (locked)
                EXPECT_LT(std::abs(strip), 0.03);
            else
                EXPECT_GT(strip, 0.08);
            switch (step) {
                case TourStep::notch:
                    // A thin line needs an exact hit: 203.75 is the centre of the pixel covering
                    // 203.5 to 204.
                    EXPECT_GT(luminance(p.colorAt({203.75, 11})), 0.8) << "the ring round the notch";
                    EXPECT_LT(luminance(p.colorAt({260, 5})), 0.05) << "the notch";
                    break;
                case TourStep::island: {
                    EXPECT_LT(luminance(p.colorAt({360, 30})), 0.05) << "the open island";
                    // A bright red channel alone would let white through; the lead of 0.25 over
                    // blue asks for a warm colour.
                    const Color cover = p.colorAt({174, 52});
                    EXPECT_GT(cover.r, 0.8);
                    EXPECT_GT(cover.r - cover.b, 0.25);
                    break;
                }
                case TourStep::lockScreen:
                    EXPECT_LT(luminance(p.colorAt({500, 225})), 0.25) << "dimmed";
                    // Letters fill just part of the rectangle, so the brightest pixel is sought
                    // instead of one fixed point that could fall between strokes.
                    EXPECT_GT(brightest(p, {135, 126, 60, 16}), 0.95) << "the first lyric line";
                    break;
                case TourStep::lyrics:
                    // The sung line bright for its first 62 %, dim after.
                    EXPECT_GT(brightest(p, {150, 124, 40, 16}), 0.95);
                    EXPECT_LT(brightest(p, {262, 124, 30, 16}), 0.8);
                    // The lower bound proves that words are there at all: a bare dark background
                    // would meet the upper bound too.
                    EXPECT_GT(brightest(p, {262, 124, 30, 16}), 0.45);
                    break;
                case TourStep::settings: {
                    EXPECT_GT(luminance(p.colorAt({443.75, 10})), 0.8) << "the ring round the icon";
                    EXPECT_TRUE(near(p.colorAt({500, 56}), SettingsInk::blue, 0.03)) << "Settings… selected";
                    EXPECT_GT(brightest(p, {394, 50, 40, 12}), 0.93) << "in white letters";
                    EXPECT_GT(luminance(p.colorAt({500, 38})), 0.93) << "the menu's card";
                    break;
                }
            }
        }
    }
}

TEST(TourStage, TheMascotWalksBetweenStopsAndSettles) {
    Stage stage(TourStep::island, false);
    // The first stop gets two seconds to come to rest, so the walk starts from a still picture.
    stage.vt.advance(2);
    stage.go(TourStep::lockScreen, false);
    const Point from = tourStageMascotCentre(TourStep::island), to = tourStageMascotCentre(TourStep::lockScreen);
    const ui::Animation walk = tourWalkAnimation();
    std::vector<Point> seen;
    for (double t : {0.12, 0.3}) {
        // The times count from the start of the walk while the clock takes differences: 0.12
        // first, then 0.18 to reach 0.3.
        stage.vt.advance(t - (seen.empty() ? 0 : 0.12));
        const double k = walk.progress(t);
        // The expected place lies on the straight line between the stops. With a progress of 0.5
        // it would be (260, 169.36), halfway between (457.6, 153.12) and (62.4, 185.6).
        const Point at{from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k};
        SCOPED_TRACE(t);
        const testsupport::HostPicture p(*stage.host);
        EXPECT_LT(luminance(p.colorAt(at)), 0.12);
        EXPECT_TRUE(neutral(p.colorAt({at.x, at.y + 19})));
        // Grey alone could be a dark patch of the scene; the ring has to be light as well.
        EXPECT_GT(luminance(p.colorAt({at.x, at.y + 19})), 0.45);
        seen.push_back(at);
        EXPECT_TRUE(stage.host->isRequestingFrames());
    }
    // The walk leads left, so the earlier x is the larger one.
    EXPECT_GT(seen[0].x - seen[1].x, 40);  // it moved between the two pictures
    stage.host->writePNG(firstrun_shots::path("stage-walking.png"));
    stage.vt.advance(2.5);
    const testsupport::HostPicture p(*stage.host);
    EXPECT_LT(luminance(p.colorAt(to)), 0.12);
    // The scene under the old spot may be grey or light by itself. Only both together would mean
    // that the ring is still there.
    EXPECT_FALSE(neutral(p.colorAt({from.x, from.y + 19})) && luminance(p.colorAt({from.x, from.y + 19})) > 0.45);
    // An animation that never came to rest would keep asking for frames here.
    EXPECT_FALSE(stage.host->isRequestingFrames());
}

TEST(TourStage, UnderReducedMotionTheMascotFadesInsteadOfWalking) {
    Stage stage(TourStep::island, true);
    stage.go(TourStep::lockScreen, true);
    const Point from = tourStageMascotCentre(TourStep::island), to = tourStageMascotCentre(TourStep::lockScreen);
    // The middle is (260, 169.36), where a walking mascot would pass.
    const Point middle{(from.x + to.x) / 2, (from.y + to.y) / 2};
    stage.vt.advance(0.09);  // half way through the 0.18 s fade
    {
        const testsupport::HostPicture p(*stage.host);
        // Both mascots half shown where they stand, none in between.
        for (Point at : {from, to}) {
            const Color ring = p.colorAt({at.x, at.y + 19});
            // The bound is lower than the 0.45 asked of a full ring, because at half opacity the
            // scene shows through.
            EXPECT_GT(luminance(ring), 0.3);
        }
        EXPECT_LT(luminance(p.colorAt({middle.x, middle.y + 19})), 0.45);
    }
    // That makes 0.29 s in all, past the end of the fade.
    stage.vt.advance(0.2);
    const testsupport::HostPicture p(*stage.host);
    EXPECT_TRUE(neutral(p.colorAt({to.x, to.y + 19})));
    EXPECT_LT(luminance(p.colorAt({from.x, from.y + 19})), 0.45);
    EXPECT_FALSE(stage.host->isRequestingFrames());
}

}  // namespace
}  // namespace tolvin::tour_stage_test
