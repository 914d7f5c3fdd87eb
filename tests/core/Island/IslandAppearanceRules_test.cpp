/*
 * Checks the rules that turn stored settings and current conditions into what the island draws.
 * The idle wing goes through two steps: a stored name, or failing that an older on/off switch,
 * gives the chosen wing, which is then shown or held back by what is available at the moment. The
 * surface style has a feature flag in front of IslandSurfaceStyle::resolve, and the tests pin down
 * which choices the flag lets through. The rules are called without an object, so the cases do not
 * depend on each other.
 */
#include <gtest/gtest.h>

#include "core/Island/IslandAppearanceRules.h"

namespace islandappearancerules_test {

using namespace tolvin;
using Kind = IslandMode::Kind;
using Reading = IslandAppearanceRules::IdleWingReading;

// The flag beside the wing is true when the stored name did not settle the answer, including a
// name that is present but matches no case. {"Weather", false} shows both halves: the capital W
// misses, so the switch decides and gives off with the flag true.
TEST(IslandAppearanceRules, IdleWingFromStoredChoiceOrOlderSwitch) {
    struct Case {
        std::optional<std::string_view> stored;
        std::optional<bool> legacy;
        Reading expected;
    };
    const Case cases[] = {
        // A stored choice wins, whatever the older switch says.
        {"off", true, {IdleWing::off, false}},
        {"headphones", std::nullopt, {IdleWing::headphones, false}},
        {"weather", false, {IdleWing::weather, false}},
        // Nothing stored: fresh installs get the weather, only a switch stored as false turns it off.
        {std::nullopt, std::nullopt, {IdleWing::weather, true}},
        {std::nullopt, false, {IdleWing::off, true}},
        {std::nullopt, true, {IdleWing::weather, true}},
        // A name of no case counts as nothing stored.
        {"Weather", false, {IdleWing::off, true}},
        {"", std::nullopt, {IdleWing::weather, true}},
        {"clock", true, {IdleWing::weather, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IslandAppearanceRules::idleWing(c.stored, c.legacy), c.expected)
            << (c.stored ? std::string(*c.stored) : "<none>");
}

// A wing shows only while its own data is there, and the other wing does not step in: weather
// chosen without a temperature gives off even though headphones is true.
TEST(IslandAppearanceRules, ShownWing) {
    struct Case {
        bool active;
        IdleWing chosen;
        bool temperature, headphones;
        IdleWing expected;
    };
    const Case cases[] = {
        {true, IdleWing::weather, true, false, IdleWing::weather},
        {true, IdleWing::weather, false, true, IdleWing::off},
        {true, IdleWing::headphones, false, true, IdleWing::headphones},
        {true, IdleWing::headphones, true, false, IdleWing::off},
        {true, IdleWing::off, true, true, IdleWing::off},
        {false, IdleWing::weather, true, true, IdleWing::off},
        {false, IdleWing::headphones, true, true, IdleWing::off},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IslandAppearanceRules::shownWing(c.active, c.chosen, c.temperature, c.headphones), c.expected)
            << c.active << " " << rawValue(c.chosen) << " " << c.temperature << c.headphones;
}

TEST(IslandAppearanceRules, SurfaceStyleFollowsTheLooksGate) {
    const NotchSpec notched{{200, 32}, true};
    const NotchSpec drawn{{190, 24}, false};
    const auto open = IslandLayout::geometry(Kind::open, notched, 3);

    // Without the feature a floating choice is drawn classic: attached, shadow 0.5.
    const auto off = IslandAppearanceRules::surfaceStyle(Kind::open, notched, open, false, IslandLook::floating,
                                                         NotchlessShape::pill);
    EXPECT_EQ(off.outline, IslandSurfaceStyle::Outline::attached());
    EXPECT_EQ(off.look, IslandLook::classic);
    EXPECT_EQ(off.shadowOpacity, 0.5);

    const auto on = IslandAppearanceRules::surfaceStyle(Kind::open, notched, open, true, IslandLook::floating,
                                                        NotchlessShape::pill);
    // With the feature on, the choice must reach resolve unchanged, so the result is compared with
    // a direct call. Mind that the two functions take notch, geometry and look in different
    // orders.
    EXPECT_EQ(on, IslandSurfaceStyle::resolve(Kind::open, IslandLook::floating, notched, NotchlessShape::pill, open));

    // On a notchless screen the pill hangs detached only while the feature is on; off, the tab applies.
    const auto hud = IslandLayout::geometry(Kind::hud, drawn, 3);
    EXPECT_EQ(IslandAppearanceRules::surfaceStyle(Kind::hud, drawn, hud, true, IslandLook::classic,
                                                  NotchlessShape::pill)
                  .outline.kind,
              IslandSurfaceStyle::Outline::Kind::detached);
    EXPECT_EQ(IslandAppearanceRules::surfaceStyle(Kind::hud, drawn, hud, false, IslandLook::classic,
                                                  NotchlessShape::pill)
                  .outline,
              IslandSurfaceStyle::Outline::attached());
}

}  // namespace islandappearancerules_test
