// The desktop's light or dark through the real settings portal and its GTK back end on a private
// session bus, the GNOME setting kept in a key file the test rewrites.
#include <gtest/gtest.h>

#include <memory>

#include "app/Shell/DesktopAppearance.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/DesktopColorScheme.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewHost.h"
#include "support/PrivateSessionBus.h"
#include "support/SettingsPortal.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

namespace desktopappearance_test {

using namespace tolvin;
using platform::ui::ColorScheme;

namespace {
// Pumps the main run loop while waiting, so callbacks delivered on it can run. The 30 seconds are
// a ceiling that a failing wait runs into, not a fixed delay.
bool waitFor(const std::function<bool()>& done, double seconds = 30) { return platform::RunLoop::main().runUntil(done, seconds); }
}  // namespace

TEST(DesktopAppearanceTest, ThePortalsDarkTurnsFollowingWindowsDarkAndBackToLight) {
    if (!testsupport::SettingsPortal::available()) GTEST_SKIP() << "xdg-desktop-portal and xdg-desktop-portal-gtk are not installed";
    testsupport::Xvfb x;
    testsupport::PrivateSessionBus bus;
    testsupport::TempDir dir;
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(bus.ok());
    // Needs the bus and the display to be up already, hence the two checks above. Being declared
    // last of the four helpers, it is also torn down first.
    testsupport::SettingsPortal portal(bus.address(), x.display(), dir.path(), "prefer-dark");
    ASSERT_TRUE(portal.ok()) << portal.logs();

    auto window = std::make_shared<platform::ui::ViewHost>(platform::ui::ColorView(platform::Color::black()), platform::Size{10, 10});
    auto token = platform::ui::followDesktopColorScheme(window);
    EXPECT_EQ(window->environment().colorScheme, ColorScheme::light);  // until the desktop answers

    auto appearance = DesktopAppearance::make({.busAddress = bus.address()});
    appearance->start();
    // The watcher writes the process-wide scheme, and the window is checked only after that has
    // turned, so both ends of the path are covered.
    EXPECT_TRUE(waitFor([&] { return platform::ui::desktopColorScheme() == ColorScheme::dark; }));
    EXPECT_EQ(window->environment().colorScheme, ColorScheme::dark);

    portal.setColorScheme("default");  // GNOME's "default" is the portal's 0: light
    EXPECT_TRUE(waitFor([&] { return platform::ui::desktopColorScheme() == ColorScheme::light; }));
    EXPECT_EQ(window->environment().colorScheme, ColorScheme::light);

    // The watcher goes before the shared scheme is put back to light, so later tests in this
    // process start from light.
    appearance.reset();
    platform::ui::setDesktopColorScheme(ColorScheme::light);
}

TEST(DesktopAppearanceTest, OnlyTheValueOneIsDark) {
    using platform::portal::BusValue;
    auto number = [](std::uint64_t n) {
        BusValue v;
        v.kind = BusValue::Kind::unsignedInteger;
        v.unsignedValue = n;
        return v;
    };
    // Holds the right digit in the wrong kind: text "1" must not pass for the number 1.
    BusValue text;
    text.kind = BusValue::Kind::text;
    text.text = "1";
    EXPECT_EQ(DesktopAppearance::schemeFrom(number(1)), ColorScheme::dark);
    // The third number is 4294967297, whose low 32 bits are exactly 1. Cutting the value to 32
    // bits before comparing would wrongly give dark.
    for (const auto& v : {number(0), number(2), number(1ull << 32 | 1), BusValue{}, text})
        EXPECT_EQ(DesktopAppearance::schemeFrom(v), ColorScheme::light);
}

}  // namespace desktopappearance_test
