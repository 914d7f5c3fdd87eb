// The lock stage's window for one screen, its root view, clock and caption: the builder's
// configuration on a simulated pair of screens, each role rendered to PNG and probed, the lyrics
// step's caption and split panel, the white-backdrop palette, the clock's date floor and the
// locale's formats, and clicks through the window reaching the card.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/Lock/HeldCover.h"
#include "app/Lock/LockArtCache.h"
#include "app/LockStage/LockStageView.h"
#include "app/LockStage/LockStageWindow.h"
#include "LockStageFixture.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsScene.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Lyrics/SplitLayout.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/text/Calendar.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/HostPicture.h"

namespace lockstageviewtests_test {

namespace ui = platform::ui;
using platform::Color;
using platform::Image;
using platform::ImageRef;
using platform::Point;
using platform::Rect;
using tolvin::LockFlowStep;
using tolvin::LockLayout;
using tolvin::LockStageModel;
using tolvin::LockStageView;
using tolvin::LockStageWindow;
using tolvin::PlaybackSnapshot;
using tolvin::PlayerCommand;

namespace {

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/lockstage";

using lockstage_fixture::brightness;
using lockstage_fixture::quadrants;

PlaybackSnapshot reading(const std::string& title, const std::string& artist, bool playing = true) {
    return lockstage_fixture::reading(title, artist, "Record", playing);
}

// The darkest and brightest pixel along the middle row of a rectangle.
std::pair<double, double> rowRange(ui::ViewHost& host, const Rect& r) {
    double lo = 1, hi = 0;
    const testsupport::HostPicture picture(host);
    for (double x = r.minX() + 0.5; x < r.maxX(); x += 1) {
        const double b = brightness(picture.colorAt({x, r.midY()}));
        lo = std::min(lo, b);
        hi = std::max(hi, b);
    }
    return {lo, hi};
}

// A primary screen with a 37-point notch and a plain secondary to its right.
constexpr double kNotch = 37;

class LockStageViews : public lockstage_fixture::LockStageTest {
protected:
    LockStageViews() : LockStageTest(kOut) {}
    void SetUp() override {
        LockStageTest::SetUp();
        server = std::make_shared<platform::HeadlessWindowServer>();
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Primary", 60,
                                                                     platform::VirtualNotch{200, kNotch}, 1));
        server->addScreen(platform::HeadlessWindowServer::makeScreen({1440, 0, 1280, 800}, 2, "Secondary", 60, std::nullopt, 1));
        model = makeModel(false);
    }

    std::shared_ptr<LockStageModel> makeModel(bool preview) {
        auto m = std::make_shared<LockStageModel>(
            settings, preview,
            LockStageModel::Environment{.mediaTime = [] { return 10.0; }, .reduceMotion = [] { return false; }, .effects = &effects});
        m->send = [this](const PlayerCommand& c) { sent.push_back(c); };
        return m;
    }

    std::shared_ptr<tolvin::LyricsScene> sampleScene() {
        tolvin::LyricsScene::Environment e;
        e.effects = &effects;
        e.looks = &looks;
        return tolvin::LyricsScene::make(nullptr, nullptr, tolvin::FeatureCatalog::lockLyrics, true, e);
    }

    void setLook(tolvin::LyricsStyle style, tolvin::LyricsBackdrop backdrop) {
        auto s = looks.settings();
        s.setStyle(style);
        s.setBackdrop(backdrop);
        looks.setSettings(s);
    }

    // The stage of screen `index`, laid out and drawn.
    std::shared_ptr<LockStageWindow> stageOn(std::size_t index) {
        auto stage = tolvin::makeLockStageWindow(*server, server->screens()[index], model);
        EXPECT_TRUE(stage);
        if (stage) stage->content()->viewHost()->layout();
        return stage;
    }

    tolvin::LockSettings settings{platform::UserDefaults::ephemeral("lockstage.test")};
    tolvin::LyricsEffectsStore effects{platform::UserDefaults::ephemeral("lockstage.effects")};
    tolvin::LyricsLookStore looks{platform::UserDefaults::ephemeral("lockstage.looks")};
    std::shared_ptr<platform::HeadlessWindowServer> server;
};

}  // namespace

// ---- the builder ----------------------------------------------------------------------------

TEST_F(LockStageViews, BuilderConfiguresEachScreensWindowAndLayout) {
    struct Case {
        const char* name;
        std::size_t screen;
        bool preview;
        LockLayout::Role role;
        double topInset;
        std::uint32_t behaviour;
    } cases[] = {
        {"primary with a 37-point notch", 0, false, LockLayout::Role::primary, kNotch, 336},
        {"secondary without one", 1, false, LockLayout::Role::secondary, 24, 336},
        {"preview joins all workspaces", 0, true, LockLayout::Role::primary, kNotch, 337},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model = makeModel(c.preview);
        const auto& screen = server->screens()[c.screen];
        auto stage = tolvin::makeLockStageWindow(*server, screen, model);
        ASSERT_TRUE(stage);
        const platform::Window& w = stage->window();
        EXPECT_EQ(w.level(), 1000);
        EXPECT_EQ(w.collectionBehavior(), c.behaviour);
        EXPECT_EQ(w.styleMask(), platform::StyleMask::nonactivatingPanel);
        EXPECT_TRUE(w.isPanel());
        EXPECT_FALSE(w.canBecomeKey());
        EXPECT_FALSE(w.canBecomeMain());
        EXPECT_FALSE(w.isOpaque());
        EXPECT_FALSE(w.hasShadow());
        EXPECT_FALSE(w.hidesOnDeactivate());
        EXPECT_EQ(w.backgroundColor(), Color::clear());
        EXPECT_EQ(w.frame(), screen.frame);
        EXPECT_FALSE(w.isVisible());  // the controller shows it
        // The host fills the screen with the view for this screen's layout.
        const auto& host = stage->content();
        ASSERT_TRUE(host);
        EXPECT_EQ(host->layout(), LockLayout(screen.frame.size, c.topInset, c.role, settings.cardStyle()));
        EXPECT_EQ(host->viewHost()->size(), screen.frame.size);
        EXPECT_EQ(w.contentHost(), host->viewHost());
        // Emptied and closed, the model is no longer held by the window.
        const long before = model.use_count();
        stage->close();
        EXPECT_TRUE(w.isClosed());
        EXPECT_FALSE(stage->content());
        EXPECT_LT(model.use_count(), before);
    }
    // The safe-area top counts only above 24 points; a broken value gives the least.
    platform::Screen s = server->screens()[1];
    for (double safe : {0.0, 12.0, 24.0, 37.0, std::nan(""), -5.0}) {
        s.safeAreaTopInset = safe;
        EXPECT_EQ(tolvin::LockStageBuild::topInset(s), std::isfinite(safe) && safe > 24 ? safe : 24) << safe;
    }
}

TEST_F(LockStageViews, ClicksThroughTheWindowReachTheCardButNeverMakeItKey) {
    play(reading("Song", "Singer"), quadrants(256));
    auto stage = stageOn(0);
    ASSERT_TRUE(stage);
    stage->window().orderFront();
    auto& host = *stage->content()->viewHost();
    host.layout();
    auto playPause = host.find("lock.card.playPause");
    auto cover = host.find("lock.flow.cover");
    ASSERT_TRUE(playPause && cover);
    const double h = server->screens()[0].frame.size.height;
    const auto global = [h](Point p) { return Point{p.x, h - p.y}; };
    server->click(global(playPause->frame.center()));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, PlayerCommand::Kind::playPause);
    EXPECT_FALSE(stage->window().isKeyWindow());
    // The card's cover thumbnail enlarges the cover.
    server->click(global(cover->frame.center()));
    EXPECT_EQ(model->step(), LockFlowStep::cover);
    EXPECT_FALSE(stage->window().isKeyWindow());
}

// On the whole stage too, the seek bar's second rebuilds the bar and repaints its row inside the
// card; the backdrop, clock and the rest of the card stay as drawn.
TEST_F(LockStageViews, SeekBarTickOnTheStageRepaintsTheBarsRowOnly) {
    for (const auto background : {tolvin::LockBackground::sharp, tolvin::LockBackground::blurred, tolvin::LockBackground::living}) {
        SCOPED_TRACE(int(background));
        settings.setBackground(background);
        play(reading("Song", "Singer"), quadrants(256));
        auto stage = stageOn(0);
        ASSERT_TRUE(stage);
        auto& host = *stage->content()->viewHost();
        host.layout();
        (void)host.takeDamage();
        const auto card = host.find("lock.flow.card");
        const auto seek = host.find("seekbar");
        ASSERT_TRUE(card && seek);
        for (int tick = 0; tick < 2; ++tick) {
            const auto runs = host.bodyRunCount();
            time.advance(1);
            host.layout();
            const Rect damage = host.takeDamage();
            EXPECT_LE(host.bodyRunCount() - runs, 2u);
            EXPECT_EQ(damage.intersection(seek->frame), seek->frame);
            EXPECT_EQ(card->frame.insetBy(-1, -1).intersection(damage), damage);
            EXPECT_LE(damage.size.height, 0.4 * card->frame.size.height);
        }
        stage->close();
    }
}

// ---- each role ------------------------------------------------------------------------------

TEST_F(LockStageViews, EachRoleDrawsBackdropClockAndOnlyThePrimaryTheMusic) {
    play(reading("Song", "Singer"), quadrants(256));
    model->lyricsScene = sampleScene();
    settings.setFlowStart(LockFlowStep::lyrics);
    for (LockFlowStep step : {LockFlowStep::card, LockFlowStep::lyrics}) {
        model->show(step, false);
        ASSERT_EQ(model->step(), step);
        for (std::size_t screen : {0u, 1u}) {
            const bool primary = screen == 0;
            const std::string name = std::string(primary ? "primary-" : "secondary-") + std::string(tolvin::rawValue(step));
            SCOPED_TRACE(name);
            auto stage = stageOn(screen);
            auto& host = *stage->content()->viewHost();
            time.advance(0.5);
            host.layout();
            ASSERT_TRUE(host.writePNG(kOut + "/stage-" + name + ".png"));
            const LockLayout& layout = stage->content()->layout();

            // The backdrop covers the screen: opaque in every corner, never the clear window.
            for (Point p : {Point{2, 2}, Point{layout.screen.width - 2, layout.screen.height - 2}})
                EXPECT_GT(host.colorAt(p).a, 0.99) << p.x << "," << p.y;
            // The clock shows on both, with light text over the darkened cover.
            auto clock = host.find("lock.clock");
            ASSERT_TRUE(clock);
            EXPECT_TRUE(layout.clock.contains(clock->frame.center()));
            const auto [lo, hi] = rowRange(host, host.find("lock.clock.time")->frame);
            EXPECT_GT(hi - lo, 0.3);
            // The flow, the caption and the lyrics only on the primary screen.
            EXPECT_EQ(host.find("lock.flow.card").has_value(), primary);
            const bool lyrics = primary && step == LockFlowStep::lyrics;
            EXPECT_EQ(host.find("lock.stage.lyrics").has_value(), lyrics);
            auto caption = host.find("lock.stage.caption");
            EXPECT_EQ(caption.has_value(), lyrics);
            if (caption) {
                EXPECT_EQ(caption->text, "Song \u00B7 Singer");
                // Centred under the clock, 4 points below it.
                EXPECT_NEAR(caption->frame.midX(), layout.clock.midX(), 1);
                EXPECT_NEAR(caption->frame.midY(), layout.clock.maxY() + 4, 1);
            }
            EXPECT_FALSE(host.find("lock.stage.splitPanel"));
        }
    }
}

// The sharp and blurred backdrops are drawn once per cover and screen and then copied: a new
// cover, or the same cover on the other screen, must never show what was kept for another.
TEST_F(LockStageViews, KeptBackdropFollowsTheCoverOnEachScreen) {
    for (auto background : {tolvin::LockBackground::sharp, tolvin::LockBackground::blurred}) {
        SCOPED_TRACE(std::string(tolvin::rawValue(background)));
        settings.setBackground(background);
        play(reading("Song", "Singer"), quadrants(256));
        auto primary = stageOn(0), secondary = stageOn(1);
        auto& first = *primary->content()->viewHost();
        auto& second = *secondary->content()->viewHost();
        // Left of each screen, upper half: the cover's red quadrant, darkened.
        auto redness = [](Color c) { return c.r - c.b; };
        const Point corner{40, 300};
        EXPECT_GT(redness(first.colorAt(corner)), 0.05);
        EXPECT_GT(redness(second.colorAt(corner)), 0.05);
        const Color before = first.colorAt(corner);
        EXPECT_EQ(first.colorAt(corner), before);  // drawn again from what was kept

        play(reading("Other " + std::string(tolvin::rawValue(background)), "Singer"),
             Image::filled(256, 256, Color(0.2, 0.3, 0.95)));
        for (auto* host : {&first, &second}) {
            host->layout();
            EXPECT_LT(redness(host->colorAt(corner)), -0.05);
        }
    }
}

// The kept pictures (about 20 MB a screen) belong to the stage: closing it lets them go, even while
// the cover they were drawn from stays held by the art cache and the player.
TEST_F(LockStageViews, KeptBackdropsGoWithTheStageNotWithTheCover) {
    settings.setBackground(tolvin::LockBackground::sharp);
    const auto cover = quadrants(256);
    play(reading("Song", "Singer"), cover);
    auto primary = stageOn(0), secondary = stageOn(1);
    const std::weak_ptr<tolvin::KeptBackdrops> kept = model->keptBackdrops;
    ASSERT_FALSE(kept.expired());
    primary->close();
    secondary->close();
    primary.reset();
    secondary.reset();
    model.reset();
    EXPECT_TRUE(kept.expired());
    EXPECT_TRUE(cover);
}

TEST_F(LockStageViews, SplitLookPutsThePanelInPlaceOfTheCaption) {
    play(reading("Song", "Singer"), quadrants(256));
    setLook(tolvin::LyricsStyle::split, tolvin::LyricsBackdrop::cover);
    model->lyricsScene = sampleScene();
    model->show(LockFlowStep::lyrics, false);
    ASSERT_EQ(model->step(), LockFlowStep::lyrics);
    auto stage = stageOn(0);
    auto& host = *stage->content()->viewHost();
    time.advance(0.5);
    host.layout();
    ASSERT_TRUE(host.writePNG(kOut + "/stage-split.png"));
    const LockLayout& layout = stage->content()->layout();
    ASSERT_TRUE(tolvin::SplitLayout(layout.content.size).showsCover);
    auto panel = host.find("lock.stage.splitPanel");
    ASSERT_TRUE(panel);
    EXPECT_FALSE(host.find("lock.stage.caption"));
    EXPECT_NE(panel->text.find("Song"), std::string::npos);
    EXPECT_NE(panel->text.find("Singer"), std::string::npos);
    // The panel's cover is drawn from the art: its quadrant colours show in the content.
    const tolvin::SplitLayout split(layout.content.size);
    const Rect cover = split.coverRect.offsetBy(layout.content.minX(), layout.content.minY());
    const Color topLeft = host.colorAt({cover.minX() + cover.size.width * 0.25, cover.minY() + cover.size.height * 0.25});
    EXPECT_GT(topLeft.r, topLeft.b + 0.3);
}

TEST_F(LockStageViews, WhiteBackdropGivesASingleWhiteSamplePaletteAndDarkClock) {
    play(reading("Song", "Singer"), quadrants(256));
    setLook(tolvin::LyricsStyle::constellation, tolvin::LyricsBackdrop::white);
    model->lyricsScene = sampleScene();
    const auto palette = LockStageView::palette(model->lyricsScene->look(), *model);
    EXPECT_EQ(palette, tolvin::CoverPalette({tolvin::PaletteColor::white}, std::nullopt, 0));
    EXPECT_LT(brightness(tolvin::opaque(palette.text)), 0.3);
    EXPECT_EQ(palette.textScrim, 0);

    model->show(LockFlowStep::lyrics, false);
    auto stage = stageOn(0);
    auto& host = *stage->content()->viewHost();
    time.advance(0.5);
    host.layout();
    ASSERT_TRUE(host.writePNG(kOut + "/stage-white.png"));
    // Over the cover backdrop the clock's digits are drawn dark grey, where the cover's own
    // palette draws them near white (the primary renders above).
    const auto [lo, hi] = rowRange(host, host.find("lock.clock.time")->frame);
    EXPECT_LT(lo, 0.25);
    EXPECT_LT(hi, 0.8);
}

// ---- clock and caption --------------------------------------------------------------------------

TEST(LockClockTest, DateNeverBelowThirteenPointsAndTimeFollowsTheRect) {
    struct Case {
        double height, date, time;
    } cases[] = {{300, 30, 186}, {130, 13, 80.6}, {40, 13, 24.8}, {0, 13, 0}, {std::nan(""), 13, 0}, {-10, 13, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const Rect r{0, 0, 400, c.height};
        EXPECT_NEAR(tolvin::LockClock::dateSize(r), c.date, 1e-9);
        EXPECT_NEAR(tolvin::LockClock::timeSize(r), c.time, 1e-9);
    }
    // Drawn in a small rectangle, the date line is still 13-point text.
    platform::VirtualTime time;
    const Rect small{0, 0, 200, 50};
    ui::ViewHost host([&] { return ui::ZStack({ui::ColorView(Color(0.1, 0.1, 0.2)),
                                               tolvin::LockClockView(tolvin::CoverPalette::neutral(), small)}); },
                      small.size, 2);
    host.layout();
    ASSERT_TRUE(host.writePNG(kOut + "/clock-small.png"));
    auto date = host.find("lock.clock.date");
    ASSERT_TRUE(date);
    EXPECT_GE(date->frame.size.height, 13);
    EXPECT_FALSE(date->text.empty());
}

TEST(LockClockTest, LocaleFormatsHaveTwoDigitHoursAndNoDayPeriod) {
    // 2026-12-15 07:05 UTC, a Tuesday.
    const platform::Date morning{1797318300};
    struct Case {
        const char* locale;
        const char* time;
        const char* dateHas;
    } cases[] = {{"en_US", "07:05", "Dec"}, {"de_DE", "07:05", "Dez"}, {"en_GB", "07:05", "Dec"}, {"ja_JP", "07:05", "12"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const auto calendar = platform::text::Calendar::make(c.locale, "UTC");
        EXPECT_EQ(calendar.formatSkeleton(morning, tolvin::LockClock::timeSkeleton, true), c.time);
        const std::string date = calendar.formatSkeleton(morning, tolvin::LockClock::dateSkeleton);
        EXPECT_NE(date.find(c.dateHas), std::string::npos) << date;
        EXPECT_NE(date.find("15"), std::string::npos) << date;
    }
}

TEST(LockCaptionTest, TitleAndArtistJoinedLeavingOutEmptyOnes) {
    struct Case {
        const char* name;
        std::optional<PlaybackSnapshot> snapshot;
        const char* text;
    } cases[] = {
        {"both", reading("Song", "Singer"), "Song \u00B7 Singer"},
        {"no artist", reading("Song", ""), "Song"},
        {"no title", reading("", "Singer"), "Singer"},
        {"neither", reading("", ""), ""},
        {"no track", PlaybackSnapshot{}, ""},
        {"no reading", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tolvin::lockCaptionText(c.snapshot), c.text);
    }
}

// The lyrics group and the caption fade on the step's own curve: what shows of an entering piece
// at a share of the duration, and what is left of a leaving one. Expected values from the curves
// solved apart (bisection on the Bézier's x).
TEST(LockStageFlowFadeTest, PiecesFadeOnTheStepsCurve) {
    const auto opacityOf = [](const ui::View& faded) {
        ui::ViewHost host(ui::ZStack({ui::ColorView(Color::black()), faded}), {4, 4}, 1);
        return host.colorAt({2, 2}).r;
    };
    struct Case {
        const char* name;
        LockFlowStep from, to;
        bool reduceMotion;
        double duration;
        double shown[4];  // at 0.1, 0.25, 0.5 and 0.75 of the duration
    } cases[] = {
        {"card to cover", LockFlowStep::card, LockFlowStep::cover, false, 0.45, {0.2698, 0.7791, 0.9548, 0.9923}},
        {"cover to card", LockFlowStep::cover, LockFlowStep::card, false, 0.45, {0.2698, 0.7791, 0.9548, 0.9923}},
        {"into the lyrics", LockFlowStep::cover, LockFlowStep::lyrics, false, 0.8, {0.0089, 0.0708, 0.5, 0.9292}},
        {"out of the lyrics", LockFlowStep::lyrics, LockFlowStep::cover, false, 0.5, {0.0089, 0.0708, 0.5, 0.9292}},
        {"reduce motion", LockFlowStep::cover, LockFlowStep::lyrics, true, 0.25, {0.0197, 0.1292, 0.5, 0.8708}},
    };
    const double at[4] = {0.1, 0.25, 0.5, 0.75};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fade = LockStageView::flowFade(tolvin::LockFlowMotion::between(c.from, c.to, c.reduceMotion));
        ASSERT_TRUE(fade);
        // The clock runs linearly; the curve is the transition's.
        EXPECT_EQ(fade->clock, ui::Animation::linear(c.duration));
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(at[i]);
            EXPECT_NEAR(opacityOf(fade->transition.insertion(ui::ColorView(Color::white()), at[i])), c.shown[i], 0.006);
            // A leaving piece's progress counts down from 1.
            EXPECT_NEAR(opacityOf(fade->transition.removal(ui::ColorView(Color::white()), 1 - at[i])), 1 - c.shown[i], 0.006);
        }
        EXPECT_NEAR(opacityOf(fade->transition.insertion(ui::ColorView(Color::white()), 1)), 1, 0.002);
        EXPECT_NEAR(opacityOf(fade->transition.removal(ui::ColorView(Color::white()), 0)), 0, 0.002);
    }
    EXPECT_FALSE(LockStageView::flowFade(tolvin::LockFlowMotion::none));
    EXPECT_FALSE(LockStageView::flowFade(tolvin::LockFlowMotion{.duration = std::nan("")}));
}

}  // namespace lockstageviewtests_test
