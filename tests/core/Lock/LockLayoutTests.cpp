/*
 * Checks where the lock screen layout puts the card and the vinyl record for a screen size, top
 * inset, role and requested style. The content area lies between the system clock band and the
 * password zone, and music is placed only inside it. Expected rectangles are written out as
 * numbers, and isClear() is checked both on computed layouts and on one whose card is moved by
 * hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Lock/FlowGradient.h"
#include "core/Lock/LockLayout.h"

namespace locklayout_test {

using platform::Rect;
using platform::Size;
using tolvin::LockCardStyle;
using tolvin::LockLayout;

namespace {
void expectRect(const Rect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.minX(), x, 1e-9);
    EXPECT_NEAR(r.minY(), y, 1e-9);
    EXPECT_NEAR(r.width(), w, 1e-9);
    EXPECT_NEAR(r.height(), h, 1e-9);
}
}  // namespace

TEST(LockLayout, PlacesTheMusicBetweenTheSystemClockAndThePasswordField) {
    struct Case {
        const char* name;
        Size screen;
        LockCardStyle asked, laid;
        Rect card;
        std::optional<Rect> vinyl;
    };
    // At 1440 x 900 the content runs from y 249 to 616. A lone card 139.5 high is centred on
    // 432.5, hence 362.75. With vinyl the card takes 117 and the gap 18, leaving 367 - 117 - 18 =
    // 232 for the record. At 2560 x 1440 the same sum leaves 423.6, so the cap of 320 applies and
    // the whole stack is centred instead.
    const Case cases[] = {
        {"1440 x 900 card", {1440, 900}, LockCardStyle::card, LockCardStyle::card, {432, 362.75, 576, 139.5}, std::nullopt},
        {"1440 x 900 vinyl", {1440, 900}, LockCardStyle::vinyl, LockCardStyle::vinyl, {432, 499, 576, 117}, Rect(604, 249, 232, 232)},
        {"2560 x 1440 vinyl: record capped at 320", {2560, 1440}, LockCardStyle::vinyl, LockCardStyle::vinyl,
         {970, 773.8, 620, 187.2}, Rect(1120, 435.8, 320, 320)},
        {"1024 x 640 vinyl: no room, falls back to card", {1024, 640}, LockCardStyle::vinyl, LockCardStyle::card,
         {307.2, 211, 409.6, 132}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LockLayout l(c.screen, 24, LockLayout::Role::primary, c.asked);
        // The layout reports the style it really used, which differs from the requested one when
        // the record does not fit.
        EXPECT_EQ(l.style, c.laid);
        ASSERT_TRUE(l.card);
        expectRect(*l.card, c.card.minX(), c.card.minY(), c.card.width(), c.card.height());
        // Stops the test unless both optionals agree, so the check of c.vinyl alone is enough to
        // dereference both.
        ASSERT_EQ(l.vinyl.has_value(), c.vinyl.has_value());
        if (c.vinyl) expectRect(*l.vinyl, c.vinyl->minX(), c.vinyl->minY(), c.vinyl->width(), c.vinyl->height());
        EXPECT_TRUE(l.isClear());
        EXPECT_EQ(l.musicRects().size(), c.vinyl ? 2u : 1u);
    }

    LockLayout l({1440, 900}, 24, LockLayout::Role::primary, LockCardStyle::card);
    // The clock band ends at 225 and the password zone starts at 640. The content keeps 24 points
    // from each, giving 249 to 616.
    expectRect(l.systemClock, 460.8, 24, 518.4, 201);
    expectRect(l.passwordZone, 504, 640, 432, 260);
    expectRect(l.clock, 460.8, 32, 518.4, 185);
    expectRect(l.content, 86.4, 249, 1267.2, 367);
}

TEST(LockLayout, SecondaryAndShortScreensGetNoMusic) {
    for (auto style : tolvin::LockCardStyles::allCases) {
        LockLayout l({1440, 900}, 24, LockLayout::Role::secondary, style);
        EXPECT_FALSE(l.card);
        EXPECT_FALSE(l.vinyl);
        // The requested style is kept when the role rules out music; the fallback to card does not
        // apply here.
        EXPECT_EQ(l.style, style);
        EXPECT_TRUE(l.musicRects().empty());
        EXPECT_TRUE(l.isClear());
    }
    // 400 points high: the clock band and the password zone leave nothing between them.
    LockLayout shortScreen({1440, 400}, 24, LockLayout::Role::primary, LockCardStyle::vinyl);
    EXPECT_EQ(shortScreen.content.height(), 0);
    EXPECT_TRUE(shortScreen.musicRects().empty());
}

TEST(LockLayout, TopInsetsBelowTheClearanceAreRaisedAndLargerOnesMoveTheBandDown) {
    const LockLayout at24({1440, 900}, 24, LockLayout::Role::primary, LockCardStyle::card);
    // NaN compares unequal to itself, so equality with at24 also shows that it reached none of the
    // compared coordinates.
    for (double inset : {0.0, -5.0, 24.0, std::nan("")}) {
        SCOPED_TRACE(inset);
        EXPECT_EQ(LockLayout({1440, 900}, inset, LockLayout::Role::primary, LockCardStyle::card), at24);
    }
    const LockLayout notch({1440, 900}, 100, LockLayout::Role::primary, LockCardStyle::card);
    EXPECT_EQ(notch.systemClock.minY(), 100);
    EXPECT_GT(notch.content.minY(), at24.content.minY());
    EXPECT_TRUE(notch.isClear());
}

TEST(LockLayout, IsClearCatchesMusicOverTheSystemAreas) {
    LockLayout l({1440, 900}, 24, LockLayout::Role::primary, LockCardStyle::card);
    // The computed layout leaves 24 points under the band, while isClear() already accepts 23, so
    // it tolerates one point less than the layout aims for.
    l.card = Rect(432, l.systemClock.maxY() + 22, 576, 100);  // 22 points under the clock band
    EXPECT_FALSE(l.isClear());
    l.card = Rect(432, l.systemClock.maxY() + 23, 576, 100);
    EXPECT_TRUE(l.isClear());
    // Vertically this lies between the band and the password zone; only its left edge, one point
    // off the screen, makes it fail.
    l.card = Rect(-1, 400, 100, 50);
    EXPECT_FALSE(l.isClear());
}

TEST(LockLayout, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(tolvin::lockCardStyleFromRawValue("vinyl"), LockCardStyle::vinyl);
    EXPECT_EQ(tolvin::lockCardStyleFromRawValue("card"), LockCardStyle::card);
    EXPECT_EQ(tolvin::lockCardStyleFromRawValue("Card"), std::nullopt);
    EXPECT_EQ(tolvin::lockLayoutRoleFromRawValue("secondary"), LockLayout::Role::secondary);
    EXPECT_EQ(tolvin::lockLayoutRoleFromRawValue("Primary"), std::nullopt);
    EXPECT_EQ(tolvin::lockBackgroundFromRawValue("Blurred"), std::nullopt);
    EXPECT_EQ(tolvin::lockBackgroundFromRawValue("blurred"), tolvin::LockBackground::blurred);
}

}  // namespace locklayout_test
