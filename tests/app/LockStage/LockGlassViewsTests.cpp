// The lock stage's glass card, its flow between card, cover and lyrics, and the stage's palette,
// rendered to PNG and probed, clicked through a view host, and timed on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/Lock/LockArtCache.h"
#include "app/LockStage/GlassPlayerCard.h"
#include "app/LockStage/LockFlowView.h"
#include "app/LockStage/LockStageView.h"
#include "LockStageFixture.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "core/Lock/LockStageMode.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"

namespace lockglassviewstests_test {

namespace ui = platform::ui;
using platform::Color;
using platform::Image;
using platform::ImageRef;
using platform::Rect;
using tolvin::GlassCardTexts;
using tolvin::LockBackground;
using tolvin::LockCardGlass;
using tolvin::LockCardStyle;
using tolvin::LockFlowStep;
using tolvin::LockGlassLook;
using tolvin::LockLayout;
using tolvin::LockStageModel;
using tolvin::PlaybackSnapshot;
using tolvin::PlayerCommand;

namespace {

// The pictures written here are for looking at; the tests judge by element frames and probed
// colours and never compare the files.
const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/lockglass";

using lockstage_fixture::brightness;
using lockstage_fixture::quadrants;
using lockstage_fixture::reading;

// Fixes the colour, the backdrop and the last argument, so any difference between two probed cards
// comes from the kind of glass.
LockGlassLook lookFor(LockCardGlass glass) {
    return tolvin::LockCardGlasses::look(glass, tolvin::PaletteColor::white, tolvin::LockGlassBackdrop::neutral, 0);
}

// A stage laid out by hand: a 1000 x 700 screen with its password field low in the middle.
LockLayout stageLayout(bool smallCoverSlot, LockCardStyle style = LockCardStyle::card) {
    // The content's height decides whether the flow finds room for a small cover above the card:
    // 420 points do, 250 do not. Either way the content ends at 540 or 500, above the password
    // zone that starts at 600.
    LockLayout l({1000, 700}, 24, LockLayout::Role::primary, style);
    l.systemClock = {400, 30, 200, 40};
    l.clock = {300, 40, 400, 60};
    l.passwordZone = {350, 600, 300, 80};
    l.content = smallCoverSlot ? Rect{100, 120, 800, 420} : Rect{100, 250, 800, 250};
    return l;
}

// Builds a stage model whose media time stands still and whose commands land in a list instead of
// a player. Movement then depends on the virtual clock alone, and tests can read back what a click
// sent.
class LockGlassViews : public lockstage_fixture::LockStageTest {
protected:
    LockGlassViews() : LockStageTest(kOut) {}
    void SetUp() override {
        LockStageTest::SetUp();
        // Reduce motion is read through the fixture at each call, so a test can switch it on
        // halfway without building a new model.
        model = std::make_shared<LockStageModel>(
            settings, false,
            LockStageModel::Environment{.mediaTime = [] { return 0.0; }, .reduceMotion = [this] { return reduceMotion; }, .effects = &effects});
        model->send = [this](const PlayerCommand& c) { sent.push_back(c); };
    }

    // The layout is copied into the host, so a test must finish changing it before calling this.
    // The palette is asked for again whenever the body runs. Aligning to the top leading corner
    // lets element frames be compared directly with the rectangles of LockFlowLayout.
    std::unique_ptr<ui::ViewHost> flowHost(const LockLayout& layout) {
        return std::make_unique<ui::ViewHost>(
            [this, layout] {
                return ui::ZStack({ui::ColorView(Color(0.1, 0.12, 0.2)),
                                   tolvin::LockFlowView(model, layout, model->palette(model->background()))},
                                  ui::Alignment::topLeading());
            },
            layout.screen, 1);
    }

    bool reduceMotion = false;
    tolvin::LockSettings settings{platform::UserDefaults::ephemeral("lockglass.test")};
    tolvin::LyricsEffectsStore effects{platform::UserDefaults::ephemeral("lockglass.effects")};
};

// Finds every element with the identifier, which a cross-fade needs: for its length the leaving
// and the entering group both hold one.
std::vector<ui::ElementInfo> all(ui::ViewHost& host, const std::string& identifier) {
    std::vector<ui::ElementInfo> out;
    for (const auto& e : host.elements())
        if (e.identifier == identifier) out.push_back(e);
    return out;
}

// The default tolerance leaves room for frames being rounded to pixels. Tests of pure geometry
// pass 1e-9 instead, since nothing is laid out there.
void expectRect(const Rect& got, const Rect& want, double tolerance = 0.6) {
    EXPECT_NEAR(got.origin.x, want.origin.x, tolerance);
    EXPECT_NEAR(got.origin.y, want.origin.y, tolerance);
    EXPECT_NEAR(got.size.width, want.size.width, tolerance);
    EXPECT_NEAR(got.size.height, want.size.height, tolerance);
}

}  // namespace

// ---- the card --------------------------------------------------------------------------------

TEST(GlassCardTextsTest, TitleAndSubtitleForEachReading) {
    // The subtitle is the artist, or the album when the artist is empty, or nothing when both are.
    // A snapshot without a track reads the same as no snapshot, while a track without a title is
    // still shown, as "Untitled".
    struct Case {
        const char* name;
        std::optional<PlaybackSnapshot> snapshot;
        GlassCardTexts expected;
    } cases[] = {
        {"no reading", std::nullopt, {"Nothing playing", "Play something in a music player"}},
        {"no track", PlaybackSnapshot{}, {"Nothing playing", "Play something in a music player"}},
        {"artist", reading("Song", "Singer", "Record", true), {"Song", "Singer"}},
        {"no artist", reading("Song", "", "Record", true), {"Song", "Record"}},
        {"no title", reading("", "Singer", "Record", false), {"Untitled", "Singer"}},
        {"neither", reading("", "", "", false), {"Untitled", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tolvin::glassCardTexts(c.snapshot), c.expected);
    }
}

// Draws the card at two scales in every kind of glass. All sizes must grow with k except the rim,
// which stays one point wide.
TEST_F(LockGlassViews, CardAtEachScaleAndGlassKeepsItsOnePointRim) {
    for (double k : {1.0, 2.0}) {
        for (LockCardGlass glass : tolvin::LockCardGlasses::allCases) {
            const std::string name = std::string(tolvin::rawValue(glass)) + "-k" + std::to_string(int(k));
            SCOPED_TRACE(name);
            // The card is 330 x 138 at scale 1 and sits 20k from both edges; at k = 2 it is 660 x
            // 276 at (40, 40).
            const Rect card{20 * k, 20 * k, 330 * k, 138 * k};
            const auto look = lookFor(glass);
            std::vector<PlayerCommand> commands;
            ui::ViewHost host(
                [&] {
                    return ui::ZStack(
                        {ui::ColorView(Color::black()),
                         tolvin::GlassPlayerCard({.snapshot = reading("A long title that never wraps onto a second line at all",
                                                                      "Singer", "Record", true),
                                                  .k = k,
                                                  .text = Color::white(),
                                                  .accent = Color(0.5, 0.8, 1),
                                                  .coverLabel = "Album cover, click to enlarge it",
                                                  .send = [&](const PlayerCommand& c) { commands.push_back(c); },
                                                  .onCover = [] {},
                                                  .thumbnail = [] { return ui::ColorView(Color(0.9, 0.2, 0.2)); }})
                             .frame(card.size.width, card.size.height)
                             .background(tolvin::LockGlass(k, look))
                             .padding(ui::Padding{.top = card.minY(), .leading = card.minX()})},
                        ui::Alignment::topLeading());
                },
                {370 * k, 180 * k}, 1);
            host.writePNG(kOut + "/card-" + name + ".png");

            // The top row is 50k high: the cover button sits 14k in, 50k square.
            auto cover = host.find("lock.card.cover");
            ASSERT_TRUE(cover);
            // At k = 2 the button starts at 40 + 28 = 68 in both directions and is 100 wide and
            // high.
            expectRect(cover->frame, {card.minX() + 14 * k, card.minY() + 14 * k, 50 * k, 50 * k});
            EXPECT_EQ(cover->label, "Album cover, click to enlarge it");
            // The long title stays on one line inside the row.
            auto title = host.find("lock.card.title");
            ASSERT_TRUE(title);
            // A height under 25k leaves no room for a second line, so a title that wrapped would
            // fail here even if it still fitted the card's width.
            EXPECT_LT(title->frame.size.height, 25 * k);
            EXPECT_LE(title->frame.maxX(), card.maxX() - 14 * k + 0.5);
            // The middle button is 21k, the side ones 15k (frames 2.1 x 1.6 of the symbol).
            auto middle = host.find("lock.card.playPause");
            auto next = host.find("lock.card.next");
            ASSERT_TRUE(middle && next);
            // At k = 1 this is 44.1 x 33.6 for the middle button and a width of 31.5 for the side
            // ones.
            EXPECT_NEAR(middle->frame.size.width, 2.1 * 21 * k, 0.6);
            EXPECT_NEAR(middle->frame.size.height, 1.6 * 21 * k, 0.6);
            EXPECT_NEAR(next->frame.size.width, 2.1 * 15 * k, 0.6);
            // The label names what a click will do, so a playing track offers "Pause".
            EXPECT_EQ(middle->label, "Pause");
            // The transport row's bottom sits 14k above the card's.
            EXPECT_NEAR(middle->frame.midY(), card.maxY() - 14 * k - 15 * k, 0.6);

            // The rim: the outermost pixel at mid height is lit, the next one in already is
            // not, at both scales (no inner glow on dark and frosted to blur the edge).
            const double y = card.midY() + 0.5;
            // The half points aim at pixel centres. A rim that grew with k would be two pixels
            // wide at k = 2 and light the second probe too, so comparing the two proves the width.
            const Color edge = host.colorAt({card.minX() + 0.5, y});
            const Color inside = host.colorAt({card.minX() + 1.5, y});
            const Color middleOfCard = host.colorAt({card.minX() + 8 * k + 0.5, y});
            EXPECT_GT(brightness(edge), brightness(inside) + 0.04);
            // Liquid glass is left out because its glow makes the pixel beside the rim brighter
            // than the middle.
            if (glass != LockCardGlass::liquid) { EXPECT_NEAR(brightness(inside), brightness(middleOfCard), 0.02); }
            // Liquid glass glows inside its edge; dark glass never.
            const Color nearEdge = host.colorAt({card.minX() + 2.5 * k, y});
            if (glass == LockCardGlass::liquid) { EXPECT_GT(brightness(nearEdge), brightness(middleOfCard) + 0.01); }
            if (glass == LockCardGlass::dark) { EXPECT_NEAR(brightness(nearEdge), brightness(middleOfCard), 0.01); }

            // The buttons send their commands.
            host.click(middle->frame.center());
            host.click(next->frame.center());
            host.click(host.find("lock.card.previous")->frame.center());
            // The list is new for each card, so exactly three entries show that each button sent
            // one command and that they arrived in the order of the clicks.
            ASSERT_EQ(commands.size(), 3u);
            EXPECT_EQ(commands[0].kind, PlayerCommand::Kind::playPause);
            EXPECT_EQ(commands[1].kind, PlayerCommand::Kind::nextTrack);
            EXPECT_EQ(commands[2].kind, PlayerCommand::Kind::previousTrack);
        }
    }
}

// Checks that the placeholder texts reach the drawn card, and that the middle button reads "Play"
// for a paused track as well as for no track at all.
TEST_F(LockGlassViews, CardWithoutReadingAndWithEmptyTexts) {
    struct Case {
        const char* name;
        std::optional<PlaybackSnapshot> snapshot;
        const char* title;
        const char* subtitle;
        const char* middle;
    } cases[] = {
        {"nothing", std::nullopt, "Nothing playing", "Play something in a music player", "Play"},
        {"no-artist", reading("Song", "", "Record", false), "Song", "Record", "Play"},
        {"no-title", reading("", "Singer", "Record", true), "Untitled", "Singer", "Pause"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PlayerCommand> commands;
        bool coverClicked = false;
        ui::ViewHost host(
            [&] {
                return ui::ZStack({ui::ColorView(Color(0.2, 0.25, 0.3)),
                                   tolvin::GlassPlayerCard({.snapshot = c.snapshot,
                                                            .k = 1,
                                                            .text = Color::white(),
                                                            .accent = Color::white(),
                                                            .coverLabel = "Album cover",
                                                            .send = [&](const PlayerCommand& p) { commands.push_back(p); },
                                                            .onCover = [&] { coverClicked = true; },
                                                            .thumbnail = [] { return ui::ColorView(Color(0.3, 0.3, 0.3)); }})
                                       .frame(330, 138)
                                       .background(tolvin::LockGlass(1, lookFor(LockCardGlass::frosted)))});
            },
            {360, 160}, 1);
        host.writePNG(kOut + "/card-" + c.name + ".png");
        EXPECT_EQ(host.find("lock.card.title")->text, c.title);
        EXPECT_EQ(host.find("lock.card.subtitle")->text, c.subtitle);
        EXPECT_EQ(host.find("lock.card.playPause")->label, c.middle);
        // Still sends with nothing playing; the cover runs its action.
        host.click(host.find("lock.card.playPause")->frame.center());
        host.click(host.find("lock.card.cover")->frame.center());
        // Two clicks but one command: the cover runs its own action and sends nothing to the
        // player.
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].kind, PlayerCommand::Kind::playPause);
        EXPECT_TRUE(coverClicked);
    }
}

// The click goes a quarter of the way along the groove, found by its frame rather than by fixed
// numbers. The single entry in the list shows that press and release together send one seek, not
// two.
TEST_F(LockGlassViews, SeekBarSendsThePositionClicked) {
    std::vector<PlayerCommand> commands;
    ui::ViewHost host(
        [&] {
            return tolvin::GlassPlayerCard({.snapshot = reading("Song", "Singer", "", false),
                                            .k = 1,
                                            .text = Color::white(),
                                            .accent = Color::white(),
                                            .coverLabel = "Album cover",
                                            .send = [&](const PlayerCommand& p) { commands.push_back(p); },
                                            .onCover = [] {},
                                            .thumbnail = [] { return ui::View(); }})
                .frame(330, 138);
        },
        {330, 138}, 1);
    auto groove = host.find("seekbar.groove");
    ASSERT_TRUE(groove);
    host.click({groove->frame.minX() + groove->frame.size.width * 0.25, groove->frame.midY()});
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, PlayerCommand::Kind::seek);
    // The 3 seconds of slack stand for about 1.5 % of the groove, enough for the rounding of its
    // frame to pixels.
    EXPECT_NEAR(commands[0].seconds, 50, 3);  // a quarter of 200 s
}

TEST_F(LockGlassViews, HintReadsAsOneElement) {
    ui::ViewHost host([] { return tolvin::GlassHint("Click the cover to enlarge it", 2, Color::white()); }, {400, 60}, 1);
    auto hint = host.find("lock.hint");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->label, "Click the cover to enlarge it");
    // One line is about 28 points high at this scale, so the range of 20 to 36 shuts out a hint
    // that wrapped onto a second line.
    EXPECT_NEAR(hint->frame.size.height, 2 * 14, 8);  // the 11.5k line at k = 2
}

// ---- the flow -----------------------------------------------------------------------------------

TEST(LockFlowGeometryTest, CoverRectsAndBackZones) {
    // The two content areas are those of stageLayout, so what is asserted about the slot here also
    // holds for the views drawn from it.
    const tolvin::LockFlowLayout slot({100, 120, 800, 420}, 1000);
    const tolvin::LockFlowLayout noSlot({100, 250, 800, 250}, 1000);
    ASSERT_TRUE(slot.smallCover);
    ASSERT_FALSE(noSlot.smallCover);
    expectRect(tolvin::LockFlowGeometry::coverRect(slot, LockFlowStep::card), *slot.smallCover, 1e-9);
    expectRect(tolvin::LockFlowGeometry::coverRect(slot, LockFlowStep::lyrics), slot.bigCover, 1e-9);
    const double k = noSlot.scale;
    // Without a slot the cover starts out exactly where the card's own thumbnail button sits, 14k
    // in and 50k square, so enlarging it appears to lift it off the card.
    expectRect(tolvin::LockFlowGeometry::coverRect(noSlot, LockFlowStep::card),
               {noSlot.card.minX() + 14 * k, noSlot.card.minY() + 14 * k, 50 * k, 50 * k}, 1e-9);

    // The zone is the content cut off at the top of the password field. Content from 100 to 650
    // with the field at 600 keeps 500 points, and content that starts at 620 gets a height of 0
    // rather than -20.
    struct Case {
        const char* name;
        Rect content, password, expected;
    } zones[] = {
        {"apart", {100, 100, 800, 300}, {350, 600, 300, 80}, {100, 100, 800, 300}},
        {"reaching in", {100, 100, 800, 550}, {350, 600, 300, 80}, {100, 100, 800, 500}},
        {"starting below its top", {100, 620, 800, 50}, {350, 600, 300, 80}, {100, 620, 800, 0}},
    };
    for (const auto& z : zones) {
        SCOPED_TRACE(z.name);
        LockLayout l({1000, 700}, 24, LockLayout::Role::primary, LockCardStyle::card);
        l.content = z.content;
        l.passwordZone = z.password;
        expectRect(tolvin::LockFlowGeometry::backZone(l), z.expected, 1e-9);
    }
}

TEST(LockFlowGeometryTest, EachChangeHasItsCurve) {
    using tolvin::LockFlowMotion;
    using Curve = tolvin::LockFlowGeometry::Curve;
    // A curve holds the four Bézier control values and then the duration in seconds. Reduce motion
    // wins over the steps and turns the change into a cross-fade. Entering and leaving lyrics
    // share one shape but take 0.8 and 0.5 s, and a duration that is not a number yields neither a
    // curve nor a cross-fade.
    struct Case {
        const char* name;
        LockFlowMotion motion;
        std::optional<Curve> expected;
        bool crossFades;
    } cases[] = {
        {"none", LockFlowMotion::none, std::nullopt, false},
        {"reduce motion", LockFlowMotion::between(LockFlowStep::card, LockFlowStep::cover, true), Curve{0.42, 0, 0.58, 1, 0.25}, true},
        {"card to cover", LockFlowMotion::between(LockFlowStep::card, LockFlowStep::cover, false), Curve{0.32, 0.72, 0, 1, 0.45}, false},
        {"into lyrics", LockFlowMotion::between(LockFlowStep::cover, LockFlowStep::lyrics, false), Curve{0.65, 0, 0.35, 1, 0.8}, false},
        {"out of lyrics", LockFlowMotion::between(LockFlowStep::lyrics, LockFlowStep::cover, false), Curve{0.65, 0, 0.35, 1, 0.5}, false},
        {"broken duration", LockFlowMotion{std::nan(""), 0, 1, true}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tolvin::LockFlowGeometry::curve(c.motion), c.expected);
        EXPECT_EQ(tolvin::LockFlowGeometry::crossFades(c.motion), c.crossFades);
    }
    // Points of the two moving curves, from a bisection of the Bézier done apart from the code.
    struct Point {
        // The fraction is a share of the duration, not seconds. Past the end it holds at 1, and a
        // value that is not a number gives 0, so a cover never overshoots or lands at an undefined
        // place. The second curve is symmetric, which is why half the time gives exactly half the
        // way.
        Curve curve;
        double fraction, expected;
    } points[] = {
        {Curve{0.32, 0.72, 0, 1, 0.45}, 0.25, 0.7791}, {Curve{0.32, 0.72, 0, 1, 0.45}, 0.5, 0.9548},
        {Curve{0.65, 0, 0.35, 1, 0.8}, 0.25, 0.0708},  {Curve{0.65, 0, 0.35, 1, 0.8}, 0.5, 0.5},
        {Curve{0.65, 0, 0.35, 1, 0.8}, 1.5, 1},        {Curve{0.65, 0, 0.35, 1, 0.8}, std::nan(""), 0},
    };
    for (const auto& pt : points) EXPECT_NEAR(pt.curve.at(pt.fraction), pt.expected, 1e-3) << pt.fraction;
}

// Goes through both steps for each style, with and without room for the small cover, and compares
// the drawn frames with the ones the geometry computes.
TEST_F(LockGlassViews, FlowOnEachStepStyleAndSlot) {
    play(reading("Song", "Singer", "Record", true), quadrants(256));
    // Without art the brightness probes further down would be looking at a placeholder, so the
    // test stops here.
    ASSERT_TRUE(model->cover->art());
    for (bool slot : {true, false}) {
        for (LockCardStyle style : {LockCardStyle::card, LockCardStyle::vinyl}) {
            settings.setCardStyle(style);
            const auto layout = stageLayout(slot, style);
            // Built from the same content area and screen width as the drawn stage, so the
            // expected rectangles follow any change to stageLayout.
            const tolvin::LockFlowLayout flow(layout.content, layout.screen.width);
            // Each combination needs a host of its own, because the layout is fixed when the host
            // is made.
            auto host = flowHost(layout);
            for (LockFlowStep step : {LockFlowStep::card, LockFlowStep::cover}) {
                const std::string name = std::string(slot ? "slot-" : "noslot-") + std::string(tolvin::rawValue(style)) + "-" +
                                         std::string(step == LockFlowStep::card ? "card" : "cover");
                SCOPED_TRACE(name);
                model->show(step, false);
                host->layout();
                // This is shorter than the 0.45 s that moving from card to cover takes, so the
                // frames below match only because the step was changed without animation.
                time.advance(0.3);  // the hint's cross-fade
                host->layout();
                host->writePNG(kOut + "/flow-" + name + ".png");
                auto cover = host->find("lock.flow.cover");
                auto card = host->find("lock.flow.card");
                ASSERT_TRUE(cover && card);
                expectRect(cover->frame, tolvin::LockFlowGeometry::coverRect(flow, step));
                expectRect(card->frame, flow.cardFor(step));
                // The record needs both the vinyl style and the slot; without the slot the vinyl
                // style draws no record. It stays present on the cover step.
                const bool record = style == LockCardStyle::vinyl && slot;
                EXPECT_EQ(host->find("lock.flow.record").has_value(), record);
                // The area that leads back exists only once the stage has left the card step, so
                // on the card step a click beside the card has nothing to hit.
                EXPECT_EQ(host->find("lock.flow.back").has_value(), step != LockFlowStep::card);
                // The card step with a slot shows the cover (or the record) above the card.
                const Rect coverRect = tolvin::LockFlowGeometry::coverRect(flow, step);
                // The probe is a tenth of the width off the centre in both directions, away from
                // the lines where the cover's four quadrants meet.
                const Color above = host->colorAt({coverRect.midX() + 0.1 * coverRect.size.width, coverRect.midY() + 0.1 * coverRect.size.width});
                if (step == LockFlowStep::cover || slot) { EXPECT_GT(brightness(above), 0.15); }
                EXPECT_EQ(host->find("lock.hint")->label,
                          step == LockFlowStep::card ? "Click the cover to enlarge it" : "No timed lyrics for this song");
            }
        }
    }
}

// The snapshot is set directly instead of through play, so there is a track but no cover image.
TEST_F(LockGlassViews, LiquidGlassOverTheSharpBackgroundWithoutArt) {
    settings.setBackground(LockBackground::sharp);
    settings.setCardGlass(LockCardGlass::liquid);
    model->snapshot.set(reading("Song", "Singer", "", true));
    const auto layout = stageLayout(true);
    auto host = flowHost(layout);
    host->writePNG(kOut + "/flow-liquid-sharp-noart.png");
    const tolvin::LockFlowLayout flow(layout.content, layout.screen.width);
    // Only the glass shows over the plain backdrop: the card's middle is the backdrop veiled.
    const Color mid = host->colorAt({flow.card.minX() + 200, flow.card.minY() + 69});
    // The host paints a backdrop of 0.1, 0.12 and 0.2. A neutral veil shifts the channels alike,
    // so red and green must stay as close as they began, and a tint from anything else would pull
    // them apart.
    EXPECT_NEAR(mid.b, 0.2, 0.12);
    EXPECT_LT(std::abs(mid.r - mid.g), 0.08);
}

// Checks that the large cover, the record and the card's thumbnail all lead to the cover step,
// then the ways back.
TEST_F(LockGlassViews, ClicksReachTheModel) {
    play(reading("Song", "Singer", "Record", true), quadrants(64));
    struct Case {
        const char* name;
        bool slot;
        LockCardStyle style;
        const char* target;
    } cases[] = {
        {"the cover", true, LockCardStyle::card, "lock.flow.cover"},
        {"the record", true, LockCardStyle::vinyl, "lock.flow.record"},
        {"the thumbnail", false, LockCardStyle::card, "lock.card.cover"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setCardStyle(c.style);
        // The previous case ended on the cover step, where a click would not show anything about
        // enlarging.
        model->show(LockFlowStep::card, false);
        auto host = flowHost(stageLayout(c.slot, c.style));
        auto e = host->find(c.target);
        ASSERT_TRUE(e);
        host->click(e->frame.center());
        EXPECT_EQ(model->step(), LockFlowStep::cover);
        // Lets the motion that the click began run out before the next case sets the step again.
        time.advance(1);
    }

    // On the cover step a click on the empty stage goes back; in the password zone nothing happens,
    // though the content reaches into it.
    auto layout = stageLayout(true);
    // The content now runs from 120 to 650, 50 points into the password zone, whose centre at
    // (500, 640) lies inside it. Only the cut made for the zone keeps a click there from going
    // back.
    layout.content.size.height = 530;
    model->show(LockFlowStep::cover, false);
    auto host = flowHost(layout);
    host->click(layout.passwordZone.center());
    EXPECT_EQ(model->step(), LockFlowStep::cover);
    host->click({layout.content.minX() + 20, layout.content.minY() + 20});
    EXPECT_EQ(model->step(), LockFlowStep::card);

    // The card's transport goes through the model.
    host->layout();
    host->click(host->find("lock.card.next")->frame.center());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().kind, PlayerCommand::Kind::nextTrack);
}

// Samples the change from card to cover partway and at its end, then goes back with reduce motion
// on and checks that nothing travels.
TEST_F(LockGlassViews, CardToCoverRunsOnItsCurveAndReduceMotionCrossFades) {
    play(reading("Song", "Singer", "Record", true), quadrants(64));
    const auto layout = stageLayout(true);
    const tolvin::LockFlowLayout flow(layout.content, layout.screen.width);
    const Rect from = *flow.smallCover, to = flow.bigCover;
    auto host = flowHost(layout);
    // The cover has to be laid out at its small place once before the tap, so that there is a
    // starting frame to move from.
    host->layout();

    model->tapCover();
    // Takes up the new step before the virtual clock moves, so the 0.15 s that follow count from
    // the start of the motion.
    host->layout();
    // A third of 0.45 s in (or a frame before), the curve (0.32, 0.72, 0, 1) has covered 84 to
    // 88 % of the way (a linear step would be at a third); everything moves together.
    time.advance(0.15);
    host->layout();
    const Rect now = host->find("lock.flow.cover")->frame;
    // The progress is worked out from the width alone and then used to predict the cover's
    // position and the card's. Agreement within a point means they all run on one curve and one
    // clock.
    const double p = (now.size.width - from.size.width) / (to.size.width - from.size.width);
    EXPECT_GT(p, 0.84);
    EXPECT_LT(p, 0.88);
    EXPECT_NEAR(now.minX(), from.minX() + (to.minX() - from.minX()) * p, 1);
    EXPECT_NEAR(now.minY(), from.minY() + (to.minY() - from.minY()) * p, 1);
    const Rect card = host->find("lock.flow.card")->frame;
    EXPECT_NEAR(card.minY(), flow.card.minY() + (flow.coverCard.minY() - flow.card.minY()) * p, 1);
    EXPECT_TRUE(host->isRequestingFrames());
    // Together with the first 0.15 s this makes 0.46, just past the 0.45 s duration. The cover
    // must then be at rest and the host must have stopped asking for frames.
    time.advance(0.31);
    host->layout();
    expectRect(host->find("lock.flow.cover")->frame, to);
    EXPECT_FALSE(host->isRequestingFrames());

    // Reduce motion: nothing moves, the two steps' groups cross-fade over 0.25 s.
    reduceMotion = true;
    model->back();
    host->layout();
    // Half of the 0.25 s, when both groups are still on the stage.
    time.advance(0.125);
    host->layout();
    const auto cards = all(*host, "lock.flow.card");
    ASSERT_EQ(cards.size(), 2u);  // the leaving cover step's and the entering card step's
    for (const auto& c : cards) {
        // Each card must stand at one of the two resting heights. A card in between would mean
        // that it is still moving instead of only fading.
        const bool atCard = std::abs(c.frame.minY() - flow.card.minY()) < 0.5;
        const bool atCoverCard = std::abs(c.frame.minY() - flow.coverCard.minY()) < 0.5;
        EXPECT_TRUE(atCard || atCoverCard) << c.frame.minY();
    }
    host->writePNG(kOut + "/flow-crossfade-mid.png");
    // 0.125 and 0.2 make 0.325 s, past the end of the fade, so the leaving group must be gone and
    // a single card left.
    time.advance(0.2);
    host->layout();
    EXPECT_EQ(all(*host, "lock.flow.card").size(), 1u);
    expectRect(host->find("lock.flow.cover")->frame, *flow.smallCover);
}

// The record's angle changes continuously while music plays, so turning it must redraw the disc
// without running the stage's body again.
TEST_F(LockGlassViews, RecordTurnsWithoutRebuilding) {
    play(reading("Song", "Singer", "Record", true), quadrants(64));
    settings.setCardStyle(LockCardStyle::vinyl);
    const auto layout = stageLayout(true, LockCardStyle::vinyl);
    auto host = flowHost(layout);
    auto record = host->find("lock.flow.record");
    ASSERT_TRUE(record);
    // A point on the label's upper-left quarter: red before, then the turned cover's other colour.
    const double d = record->frame.size.width;
    // The point is a tenth of the diameter up and left of the centre. That is inside the label and
    // clear of the seams between quadrants, so a quarter turn brings a different quadrant under
    // it.
    const platform::Point probe{record->frame.midX() - 0.1 * d, record->frame.midY() - 0.1 * d};
    const Color before = host->colorAt(probe);
    const auto runs = host->bodyRunCount();
    model->spin.set(90);
    const Color after = host->colorAt(probe);
    // Read after the second probe, so it also covers whatever the drawing of that probe did.
    EXPECT_EQ(host->bodyRunCount(), runs);
    EXPECT_GT(before.r, before.b + 0.3);
    // Sums the change over all three channels, so it does not matter which of the other colours
    // comes round.
    EXPECT_GT(std::abs(after.r - before.r) + std::abs(after.g - before.g) + std::abs(after.b - before.b), 0.3);
    host->writePNG(kOut + "/flow-vinyl-turned.png");
}

// A playing card's seek bar ticks each second of song time: the tick rebuilds the bar and its
// time texts and repaints the bar's row, never the card around it or the stage.
TEST_F(LockGlassViews, SeekBarTickRedrawsOnlyTheBar) {
    // Combines the backgrounds, the styles and the slot, since each puts something different
    // behind or beside the card that a tick could wrongly repaint.
    struct Case {
        const char* name;
        LockBackground background;
        LockCardStyle style;
        bool slot;
    } cases[] = {
        {"blurred card", LockBackground::blurred, LockCardStyle::card, true},
        {"sharp card, the cover through the glass", LockBackground::sharp, LockCardStyle::card, true},
        {"vinyl", LockBackground::blurred, LockCardStyle::vinyl, true},
        {"no small slot", LockBackground::sharp, LockCardStyle::card, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setBackground(c.background);
        settings.setCardStyle(c.style);
        play(reading("Song", "Singer", "Record", true), quadrants(64));
        const auto layout = stageLayout(c.slot, c.style);
        auto host = flowHost(layout);
        // The first layout marks everything it draws. That damage is taken and dropped here, so
        // that each tick below reports only its own.
        host->layout();
        (void)host->takeDamage();
        const auto seek = host->find("seekbar");
        const auto card = host->find("lock.flow.card");
        ASSERT_TRUE(seek && card);
        const std::string before = seek->value;
        for (int tick = 0; tick < 3; ++tick) {
            SCOPED_TRACE(tick);
            const auto runs = host->bodyRunCount();
            // One second of virtual time is one tick of the playing song. The 64-pixel cover and
            // the settled step add no motion of their own.
            time.advance(1);
            host->layout();
            const Rect damage = host->takeDamage();
            // The timeline's content and the bar inside it.
            EXPECT_LE(host->bodyRunCount() - runs, 2u);
            EXPECT_FALSE(damage.isEmpty());
            // The bar's row with its time texts: inside the card, clear of the title above it,
            // no wider than the card and 40 % of its height at most.
            const Rect title = host->find("lock.card.title")->frame;
            // The intersection equals the bar's frame only when the damage covers the whole bar,
            // so a repaint that left part of it stale would fail.
            EXPECT_EQ(damage.intersection(seek->frame), seek->frame);
            EXPECT_GE(damage.minY(), title.maxY());
            EXPECT_LE(damage.size.width, card->frame.size.width + 1);
            EXPECT_LE(damage.size.height, 0.4 * card->frame.size.height);
            // The same test the other way round: the damage must lie within the card, grown by one
            // point on each side for rounding.
            EXPECT_EQ(card->frame.insetBy(-1, -1).intersection(damage), damage)
                << damage.minX() << "," << damage.minY() << " " << damage.size.width << "x" << damage.size.height;
        }
        // The bar must also show a new time after the three ticks; otherwise repainting the same
        // picture would pass the limits above.
        EXPECT_NE(host->find("seekbar")->value, before);
    }
}

// ---- the stage's palette and modes -------------------------------------------------------------

TEST_F(LockGlassViews, StagePaletteFollowsTheLyricsBackdrop) {
    tolvin::LyricsLook look;
    look.backdrop = tolvin::LyricsBackdrop::black;
    EXPECT_EQ(tolvin::LockStageView::palette(look, *model), tolvin::CoverPalette({tolvin::PaletteColor::black}, std::nullopt, 0));
    look.backdrop = tolvin::LyricsBackdrop::white;
    EXPECT_EQ(tolvin::LockStageView::palette(look, *model), tolvin::CoverPalette({tolvin::PaletteColor::white}, std::nullopt, 0));
    // Over the cover with no art yet: the blurred background's palette.
    look.backdrop = tolvin::LyricsBackdrop::cover;
    // Without art there is no cover to choose colours from, so the stage must agree with what the
    // blurred background uses at that moment.
    EXPECT_EQ(tolvin::LockStageView::palette(look, *model), model->palette(LockBackground::blurred));

    // With art the text is chosen against the cover darkened at least as far as the words do.
    play(reading("Song", "Singer", "Record", true), Image::filled(64, 64, Color(0.9, 0.85, 0.8)));
    ASSERT_TRUE(model->cover->art());
    const auto palette = tolvin::LockStageView::palette(look, *model);
    EXPECT_GE(palette.textScrim, 0.56);
    EXPECT_GE(palette.textContrast, 4.5);
    // The same whatever the other backdrops would say: black and white ignore the art.
    look.backdrop = tolvin::LyricsBackdrop::black;
    // The first black check ran without art; repeating it now shows that a loaded cover does not
    // leak into the plain backdrops.
    EXPECT_EQ(tolvin::LockStageView::palette(look, *model), tolvin::CoverPalette({tolvin::PaletteColor::black}, std::nullopt, 0));
}

TEST(LockStageModeTest, RawValuesMatchExactly) {
    // Matching is exact: a capital letter, a trailing space or an empty string gives no mode
    // instead of a nearby one.
    struct Case {
        const char* raw;
        std::optional<tolvin::LockStageMode> mode;
    } cases[] = {
        {"lock", tolvin::LockStageMode::lock}, {"fake", tolvin::LockStageMode::fake}, {"preview", tolvin::LockStageMode::preview},
        {"Lock", std::nullopt},                 {"", std::nullopt},                     {"preview ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(tolvin::lockStageModeFromRawValue(c.raw), c.mode);
        // Going back to the raw value as well catches a mode whose two conversions disagree.
        if (c.mode) { EXPECT_EQ(tolvin::rawValue(*c.mode), c.raw); }
    }
}

}  // namespace lockglassviewstests_test
