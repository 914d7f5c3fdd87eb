// The desktop's light or dark through the real settings portal and its GTK back end on a private
// session bus, the GNOME setting kept in a key file the test rewrites.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/Shell/DesktopAppearance.h"
#include "platform/dbus/BusConnection.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/DesktopColorScheme.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewHost.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

namespace desktopappearance_test {

using namespace tolvin;
using platform::ui::ColorScheme;

namespace {

bool waitFor(const std::function<bool()>& done, double seconds = 30) { return platform::RunLoop::main().runUntil(done, seconds); }

void writeScheme(const std::filesystem::path& config, const std::string& scheme) {
    const auto folder = config / "glib-2.0" / "settings";
    std::filesystem::create_directories(folder);
    const auto temporary = folder / "keyfile.new";
    std::ofstream(temporary) << "[org/gnome/desktop/interface]\ncolor-scheme='" << scheme << "'\n";
    std::filesystem::rename(temporary, folder / "keyfile");
}

}  // namespace

TEST(DesktopAppearanceTest, ThePortalsDarkTurnsFollowingWindowsDarkAndBackToLight) {
    if (!testsupport::onPath("/usr/libexec/xdg-desktop-portal") || !testsupport::onPath("/usr/libexec/xdg-desktop-portal-gtk"))
        GTEST_SKIP() << "xdg-desktop-portal and xdg-desktop-portal-gtk are not installed";
    testsupport::Xvfb x;
    testsupport::PrivateSessionBus bus;
    testsupport::TempDir dir;
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(bus.ok());
    const auto config = dir.path() / "config";
    writeScheme(config, "prefer-dark");
    auto env = testsupport::environmentWithDisplay(x.display());
    for (std::string e : {"XDG_CURRENT_DESKTOP=GNOME", "GTK_A11Y=none", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=keyfile"}) env.push_back(e);
    env.push_back("XDG_CONFIG_HOME=" + config.string());
    env.push_back("XDG_DATA_HOME=" + (dir.path() / "data").string());

    // The portal finds its back end by name when it starts: the back end comes first.
    auto connection = platform::dbus::BusConnection::open(platform::dbus::BusConnection::Kind::session, bus.address());
    ASSERT_TRUE(connection);
    std::string backendOwner;
    platform::dbus::ServiceOwner backendName(connection, "org.freedesktop.impl.portal.desktop.gtk",
                                             [&](const std::string& o) { backendOwner = o; });
    const pid_t backend = testsupport::spawnChild({"/usr/libexec/xdg-desktop-portal-gtk", "--replace"}, env,
                                                  {(dir.path() / "gtk.log").string(), false, true});
    ASSERT_GT(backend, 0);
    ASSERT_TRUE(waitFor([&] { return !backendOwner.empty(); })) << "the GTK back end never took its name";
    const pid_t portal = testsupport::spawnChild({"/usr/libexec/xdg-desktop-portal", "--replace"}, env,
                                                 {(dir.path() / "portal.log").string(), false, true});
    ASSERT_GT(portal, 0);

    auto window = std::make_shared<platform::ui::ViewHost>(platform::ui::ColorView(platform::Color::black()), platform::Size{10, 10});
    auto token = platform::ui::followDesktopColorScheme(window);
    EXPECT_EQ(window->environment().colorScheme, ColorScheme::light);  // until the desktop answers

    auto appearance = DesktopAppearance::make({.busAddress = bus.address()});
    appearance->start();
    EXPECT_TRUE(waitFor([&] { return platform::ui::desktopColorScheme() == ColorScheme::dark; }));
    EXPECT_EQ(window->environment().colorScheme, ColorScheme::dark);

    writeScheme(config, "default");  // GNOME's "default" is the portal's 0: light
    EXPECT_TRUE(waitFor([&] { return platform::ui::desktopColorScheme() == ColorScheme::light; }));
    EXPECT_EQ(window->environment().colorScheme, ColorScheme::light);

    appearance.reset();
    testsupport::endChild(portal);
    testsupport::endChild(backend);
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
    BusValue text;
    text.kind = BusValue::Kind::text;
    text.text = "1";
    EXPECT_EQ(DesktopAppearance::schemeFrom(number(1)), ColorScheme::dark);
    for (const auto& v : {number(0), number(2), number(1ull << 32 | 1), BusValue{}, text})
        EXPECT_EQ(DesktopAppearance::schemeFrom(v), ColorScheme::light);
}

}  // namespace desktopappearance_test
