/*
 * Drives the tour as a user would, by clicks, Return and Escape, and checks what the pane shows,
 * what the tour state keeps and what the finish callback hears. The fixture's host rebuilds its
 * pane from the shared tour state: the invitation while no tour runs, the tour view while one
 * does. Each action is followed by a render where the next lookup depends on the new pane. The
 * last test also measures the layout and saves pictures in both schemes.
 */
#include "app/FirstRun/TourView.h"

#include <gtest/gtest.h>

#include "FirstRunShots.h"
#include "app/FirstRun/TourStage.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"

namespace tolvin::tour_view_test {
namespace {

namespace ui = platform::ui;
using firstrun_shots::luminance;
using platform::Color;
using platform::Point;

// The grey behind the pane, light or dark by scheme. The tail check measures against it, so the
// bubble's card must differ from it visibly.
const ui::ShapeStyle kWindow = ui::ShapeStyle::scheme(Color::white(0.93), Color::white(0.15));

// The setup's last step as the setup pane shows it: the invitation, or the tour while one runs.
struct Setup : ::testing::Test {
    platform::VirtualTime vt;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("tour.view.test");
    // Built on the defaults above, so it must stay declared after them.
    TourState tour{defaults};
    // Holds one entry per call of the tour's finish callback. An empty list means the tour has not
    // reported an end, and a single true means it has done so exactly once.
    std::vector<bool> finished;
    std::unique_ptr<ui::ViewHost> host;

    void show(bool lockScreenPlayer = false, ui::ColorScheme scheme = ui::ColorScheme::light, bool reduceMotion = false,
              double scale = 2) {
        // A new host replaces the old one while the tour state stays, so a test can show the same
        // stop again with other settings. The arguments are fixed for the life of this host.
        host = std::make_unique<ui::ViewHost>(
            [this, lockScreenPlayer, scheme, reduceMotion] {
                // The choice is made whenever the pane is built, so starting or stopping the tour
                // is enough to swap the two views.
                ui::View pane = tour.isRunning()
                                    ? TourView([this](bool open) { finished.push_back(open); }, lockScreenPlayer, tour)
                                    : TourInvite([this, reduceMotion] { startTour(tour, reduceMotion); }, tour);
                return pane.frame(600, 420).background(kWindow).colorScheme(scheme).reduceMotion(reduceMotion);
            },
            platform::Size{600, 420}, scale);
        host->render();
    }
    void press(const std::string& identifier) {
        const auto e = host->find(identifier);
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(e) << identifier;
        host->click({e->frame.midX(), e->frame.midY()});
        // Half a second for the change to play before the next lookup reads frames.
        vt.advance(0.5);
        host->render();
    }
    std::string text(const std::string& identifier) {
        const auto e = host->find(identifier);
        // Some elements carry their words as text, others as a label. A missing element reads as
        // an empty string, so comparing with real wording also proves that the element exists.
        return e ? (e->text.empty() ? e->label : e->text) : "";
    }
};

TEST_F(Setup, ReturnWalksTheStopsAndOpensSettingsOnTheLast) {
    show();
    press("tour.invite.start");
    for (TourStep stop : allTourSteps) {
        SCOPED_TRACE(std::string(rawValue(stop)));
        // Ends the test at the first wrong stop, since later rounds would be out of step as well.
        ASSERT_EQ(tour.step(), stop);
        EXPECT_EQ(host->find("tour.dots")->label, "Stop " + progress(stop));
        EXPECT_EQ(text("tour.next"), isLast(stop) ? "Open Settings" : "Next");
        // Checked before Return is pressed, so on the last stop too nothing has been reported yet.
        EXPECT_TRUE(finished.empty());
        EXPECT_TRUE(host->performCommand(ui::Command::confirm));
        vt.advance(0.5);
        host->render();
    }
    EXPECT_FALSE(tour.isRunning());
    EXPECT_TRUE(tour.seen());
    EXPECT_EQ(defaults->boolValue(TourStepKeys::seenKey), true);
    EXPECT_EQ(finished, std::vector<bool>{true});
}

TEST_F(Setup, EscapeSkipsTheTourFromAnyStop) {
    show();
    startTour(tour, false);
    // The tour was started behind the host's back, without the invitation. The pane has to be
    // built again before its Next button can be found.
    host->render();
    press("tour.next");
    ASSERT_EQ(tour.step(), TourStep::island);
    EXPECT_TRUE(host->performCommand(ui::Command::cancel));
    EXPECT_FALSE(tour.isRunning());
    EXPECT_TRUE(tour.seen());
    // Skipping reports true just as walking to the end does, so the value does not tell the two
    // apart.
    EXPECT_EQ(finished, std::vector<bool>{true});
}

TEST_F(Setup, BackOnTheFirstStopBringsTheInvitationBack) {
    show();
    EXPECT_EQ(text("tour.invite.message"), "Want me to show you around? It's five quick stops.");
    EXPECT_TRUE(host->findText("Show Me Around"));
    press("tour.invite.start");
    press("tour.next");
    press("tour.back");
    ASSERT_EQ(tour.step(), TourStep::notch);
    // From the second stop Back leads to the first; from the first there is nowhere earlier, and
    // it stops the tour instead.
    press("tour.back");
    // The tour stopped unseen: the invitation again, in its first wording.
    EXPECT_FALSE(tour.isRunning());
    EXPECT_FALSE(tour.seen());
    // The key is absent, not false: going back writes nothing.
    EXPECT_FALSE(defaults->boolValue(TourStepKeys::seenKey).has_value());
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(text("tour.invite.message"), "Want me to show you around? It's five quick stops.");
    EXPECT_FALSE(host->find("tour"));

    // Taken and skipped, the invitation offers it again.
    press("tour.invite.start");
    // Unlike Back, Skip marks the tour as seen, and that changes the invitation's wording.
    press("tour.skip");
    EXPECT_EQ(text("tour.invite.message"), "Want to see the tour again? It's five quick stops.");
    EXPECT_TRUE(host->findText("Show Me Again"));
}

TEST_F(Setup, TheThirdStopSpeaksOfWhatThisCopyHas) {
    const struct {
        bool lockScreenPlayer;
        const char *title, *message;
    } cases[] = {
        {false, "Lyrics, full screen", "Press Ctrl+Alt+Super+L while music plays and the words fill the screen."},
        {true, "Lyrics when you lock", "Lock your computer while music plays and the words fill the screen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lockScreenPlayer);
        // The step is set before the host exists, so its first build already shows the tour. In
        // the second round it is the same stop, and the new host alone brings the other wording.
        tour.setStep(TourStep::lockScreen);
        show(c.lockScreenPlayer);
        EXPECT_EQ(text("tour.bubble.title"), c.title);
        EXPECT_EQ(text("tour.bubble.message"), c.message);
        // Assistive tools read the bubble's title and message together.
        EXPECT_EQ(host->find("tour.bubble")->text, std::string(c.title) + " " + c.message);
        // The drawing stays the lock screen's either way.
        EXPECT_EQ(host->find("tour.stage")->label, tourStageLabel(TourStep::lockScreen));
    }
    tour.setStep(TourStep::settings);
    host->render();
    EXPECT_EQ(text("tour.bubble.message"), "Click Vantor's icon in the tray to come back to Settings.");
}

// Every stop light and dark, and the invitation: the bubble's tail stands under the mascot.
TEST_F(Setup, EachStopRendersLightAndDark) {
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = scheme == ui::ColorScheme::dark ? "-dark" : "-light";
        // The dark round begins with the tour still on the light round's last stop. Without this
        // the invitation's picture would show that stop.
        tour.setStep(std::nullopt);
        show(false, scheme, true, 1);  // pictures at one pixel a point: a quarter of the encoding
        firstrun_shots::live(vt, *host, 0.2);
        host->writePNG(firstrun_shots::path("tour-invite" + suffix + ".png"));
        for (TourStep stop : allTourSteps) {
            SCOPED_TRACE(std::string(rawValue(stop)) + suffix);
            tour.setStep(stop);
            firstrun_shots::live(vt, *host, 0.4);  // the dots settle
            const auto stage = host->find("tour.stage"), bubble = host->find("tour.bubble");
            ASSERT_TRUE(stage && bubble);
            EXPECT_NEAR(stage->frame.width(), TourStageMetrics::width, 0.01);
            EXPECT_NEAR(stage->frame.height(), TourStageMetrics::height, 0.01);
            EXPECT_NEAR(stage->frame.minY(), 24, 0.01);
            EXPECT_NEAR(bubble->frame.minX(), stage->frame.minX(), 0.01);
            EXPECT_NEAR(bubble->frame.minY(), stage->frame.maxY() + 12, 0.01);
            const testsupport::HostPicture p(*host);
            // The reference is taken near the window's left edge, where there is just the
            // background, at about the height of the tail.
            const double window = luminance(p.colorAt({4, bubble->frame.minY() + 3}));
            // The spot is a fraction of the stage's width, and the bubble shares the stage's left
            // edge, so the product is the mascot's x measured from there.
            const double tailX = bubble->frame.minX() + spot(stop).x * TourStageMetrics::width;
            // Above the body only the tail is drawn: the card's fill and its outline differ from
            // the window where it rises, and nowhere else along that row.
            auto deviation = [&](double from) {
                // Looks 8 points to either side in half-point steps, 33 samples, and keeps the
                // largest difference. An average would drown a narrow tail in background.
                double most = 0;
                for (double x = from - 8; x <= from + 8; x += 0.5)
                    most = std::max(most, std::abs(luminance(p.colorAt({x, bubble->frame.minY() + 5})) - window));
                return most;
            };
            EXPECT_GT(deviation(tailX), 0.03);
            // The second stretch runs from 32 to 48 points right of the tail's middle and does not
            // overlap the first.
            EXPECT_LT(deviation(tailX + 40), 0.01);
            host->writePNG(firstrun_shots::path("tour-" + std::string(rawValue(stop)) + suffix + ".png"));
        }
    }
}

}  // namespace
}  // namespace tolvin::tour_view_test
