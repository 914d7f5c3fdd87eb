/*
 * Checks the three-step lock flow (card, cover, lyrics) and the rectangles laid out for it. Tables
 * drive the step machine from a chosen starting step, with and without lyrics, and compare both
 * the returned "changed" flag and the step left behind. Motions and hints are checked as plain
 * functions of their arguments. The layout cases take a content rectangle and a screen width and
 * run from roomy down to too small.
 */
#include <gtest/gtest.h>

#include "core/Lock/LockFlow.h"
#include "core/Lock/LockLayout.h"

namespace lockflow_test {

using platform::Rect;
using tolvin::LockFlow;
using tolvin::LockFlowLayout;
using tolvin::LockFlowMotion;
using tolvin::LockFlowStep;

namespace {
void expectRect(const Rect& r, double x, double y, double w, double h, double tol = 1e-9) {
    EXPECT_NEAR(r.minX(), x, tol);
    EXPECT_NEAR(r.minY(), y, tol);
    EXPECT_NEAR(r.width(), w, tol);
    EXPECT_NEAR(r.height(), h, tol);
}
// Inside the Case struct below, the bool member lyrics hides this constant. The table rows sit
// outside the struct, so there the name still means the step.
constexpr LockFlowStep card = LockFlowStep::card, cover = LockFlowStep::cover, lyrics = LockFlowStep::lyrics;
}  // namespace

TEST(LockFlow, ClicksWalkTheStepsAsTheLyricsAllow) {
    struct Case {
        LockFlowStep before;
        bool lyrics;
        LockFlowStep after;
        bool changed;
    };
    const Case taps[] = {
        {card, false, cover, true}, {card, true, cover, true},     {cover, true, lyrics, true},
        {cover, false, card, true}, {lyrics, true, lyrics, false}, {lyrics, false, card, true},
    };
    // Without lyrics the lyrics step acts as the cover step, so a tap from it lands on card, just
    // as a tap from cover does. With lyrics a tap there changes nothing and returns false.
    for (const auto& c : taps) {
        SCOPED_TRACE(std::string("tap from ") + std::string(tolvin::rawValue(c.before)) + (c.lyrics ? " with" : " without"));
        LockFlow flow(c.before);
        EXPECT_EQ(flow.tapCover(c.lyrics), c.changed);
        EXPECT_EQ(flow.step(), c.after);
    }
    const Case backs[] = {
        {card, false, card, false}, {card, true, card, false},    {cover, true, card, true},
        {cover, false, card, true}, {lyrics, true, cover, true}, {lyrics, false, card, true},
    };
    // Going back follows the same rule: lyrics without a text counts as cover, so one call goes
    // straight to card and skips the cover.
    for (const auto& c : backs) {
        SCOPED_TRACE(std::string("back from ") + std::string(tolvin::rawValue(c.before)) + (c.lyrics ? " with" : " without"));
        LockFlow flow(c.before);
        EXPECT_EQ(flow.back(c.lyrics), c.changed);
        EXPECT_EQ(flow.step(), c.after);
    }
    // shown() only maps the step for display. The stored step stays lyrics, so the second call
    // gives lyrics again once they are available.
    LockFlow flow(lyrics);
    EXPECT_EQ(flow.shown(false), cover);
    EXPECT_EQ(flow.shown(true), lyrics);
    flow.go(card);
    EXPECT_EQ(flow.step(), card);
}

TEST(LockFlow, HintsAndMotions) {
    EXPECT_EQ(LockFlow::hint(card, false), "Click the cover to enlarge it");
    EXPECT_EQ(LockFlow::hint(cover, true), "Click the cover for the lyrics");
    EXPECT_EQ(LockFlow::hint(cover, false), "No timed lyrics for this song");
    EXPECT_EQ(LockFlow::hint(lyrics, true), std::nullopt);

    struct Case {
        LockFlowStep from, to;
        bool reduce;
        LockFlowMotion motion;
    };
    // An unchanged step gives the empty motion even with reduce set, so that check has to win over
    // the 0.25 of reduced motion. Otherwise the direction counts only around lyrics: 0.8 going in
    // from either step, 0.5 coming out, and 0.45 both ways between card and cover.
    const Case cases[] = {
        {cover, cover, false, {0, 0, 1, false}},   {lyrics, lyrics, true, {0, 0, 1, false}},
        {card, cover, true, {0.25, 0, 1, false}},  {cover, lyrics, true, {0.25, 0, 1, false}},
        {cover, lyrics, false, {0.8, 28, 1.3, true}}, {card, lyrics, false, {0.8, 28, 1.3, true}},
        {lyrics, cover, false, {0.5, 28, 1.3, true}}, {lyrics, card, false, {0.5, 28, 1.3, true}},
        {card, cover, false, {0.45, 0, 1, true}},  {cover, card, false, {0.45, 0, 1, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(tolvin::rawValue(c.from)) + " to " + std::string(tolvin::rawValue(c.to)));
        EXPECT_EQ(LockFlowMotion::between(c.from, c.to, c.reduce), c.motion);
    }
}

TEST(LockFlow, StepsHaveRawValuesAndTitles) {
    // Matched by index with allCases, so a new step needs its title here at the same position.
    const char* titles[] = {"Card", "Big cover", "Lyrics"};
    for (std::size_t i = 0; i < tolvin::LockFlowSteps::allCases.size(); ++i) {
        auto s = tolvin::LockFlowSteps::allCases[i];
        EXPECT_EQ(tolvin::lockFlowStepFromRawValue(tolvin::rawValue(s)), s);
        EXPECT_EQ(tolvin::LockFlowSteps::title(s), titles[i]);
    }
    EXPECT_EQ(tolvin::lockFlowStepFromRawValue("Cover"), std::nullopt);
    EXPECT_EQ(tolvin::lockFlowStepFromRawValue(""), std::nullopt);
}

TEST(LockFlowLayout, LaysOutEachStepInsideTheContent) {
    // The content of a 1440 x 900 screen's layout.
    const tolvin::LockLayout screen({1440, 900}, 24, tolvin::LockLayout::Role::primary, tolvin::LockCardStyle::card);
    LockFlowLayout f(screen.content, 1440);
    EXPECT_EQ(f.scale, 1);
    // ASSERT ends the test when the optional is empty, before the next line dereferences it.
    ASSERT_TRUE(f.smallCover);
    // The stack is cover 108, gap 22, card 138, gap 10 and hint 18, 296 in all. Centred on the
    // content's middle at 432.5, it starts at 432.5 - 148 = 284.5.
    expectRect(*f.smallCover, 666, 284.5, 108, 108);
    expectRect(f.card, 555, 414.5, 330, 138);
    expectRect(f.hint, 555, 562.5, 330, 18);
    // The big cover takes what is left of the 367 high content: 367 - 22 - 138 - 10 - 18 = 179.
    // The hint under it then ends exactly at the content's bottom, 616.
    expectRect(f.bigCover, 630.5, 249, 179, 179);
    expectRect(f.coverCard, 555, 450, 330, 138);
    expectRect(f.coverHint, 555, 598, 330, 18);
    EXPECT_EQ(f.cardFor(card), f.card);
    EXPECT_EQ(f.cardFor(lyrics), f.coverCard);
    EXPECT_EQ(f.hintFor(cover), f.coverHint);
    EXPECT_EQ(f.coverFor(card), f.smallCover);
    EXPECT_EQ(f.coverFor(lyrics), f.bigCover);

    // 2560 wide: the card is capped at 420, the small cover at 180, the big cover by the room.
    LockFlowLayout wide(Rect(153.6, 384, 2252.8, 628.8), 2560);
    EXPECT_DOUBLE_EQ(wide.scale, 420.0 / 330);
    EXPECT_NEAR(wide.card.width(), 420, 1e-9);
    ASSERT_TRUE(wide.smallCover);
    EXPECT_NEAR(wide.smallCover->width(), 180, 1e-9);
    // The gaps, card and hint scale together: 628.8 - 188 * 420 / 330 = 389.53.
    EXPECT_NEAR(wide.bigCover.width(), 389.53, 0.005);

    // 158 high: scaled down to fit, no room for a cover, the card at the top.
    LockFlowLayout low(Rect(61.44, 300, 901.12, 158), 1024);
    // 166 is card, gap and hint at full size (138 + 10 + 18), so this scale makes them fill the
    // 158 exactly.
    EXPECT_DOUBLE_EQ(low.scale, 158.0 / 166);
    EXPECT_FALSE(low.smallCover);
    EXPECT_EQ(low.bigCover.width(), 0);
    EXPECT_NEAR(low.card.minY(), 300, 1e-9);
    EXPECT_EQ(low.coverCard.minY(), 300);

    // 100 high: the scale stops at 0.7 and the stack overflows.
    LockFlowLayout tiny(Rect(0, 0, 800, 100), 1024);
    // At 0.7 the card, gap and hint still need 116.2 of the 100 available. The card keeps its
    // place at the top.
    EXPECT_DOUBLE_EQ(tiny.scale, 0.7);
    expectRect(tiny.card, 400 - 165 * 0.7, 0, 231, 96.6);
}

}  // namespace lockflow_test
