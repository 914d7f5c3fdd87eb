// The face-unlock badge on a real desktop (Xvfb, openbox): it hangs from the top of the screen
// above a window of ours, drawn clear around the island, and stays under another program's
// full-screen override-redirect window mapped after it (a screen locker's stand-in): raised once
// per show(), never again when others restack. A screenshot is kept in the build's screenshots.
#include <filesystem>

#include "app/FaceIsland/FaceUnlockBadge.h"
#include "app/FaceUnlock/FaceUnlockTestController.h"
#include "platform/graphics/Image.h"
#include "platform/windows/Window.h"
#include "support/ChildProcess.h"
#include "support/OpenboxDesktop.h"
#include "support/Screenshot.h"

namespace facebadgex11_test {

using namespace tolvin;
using Phase = FaceUnlockController::Phase;

class FaceUnlockBadgeX11 : public testsupport::OpenboxDesktop {
protected:
    ::Window xid(const platform::Window& w) { return ::Window(server->nativeWindow(w.windowNumber()).window); }
    void keep(const testsupport::Shot& shot, const std::string& name) {
        std::vector<std::uint8_t> rgba(std::size_t(shot.width) * std::size_t(shot.height) * 4);
        for (std::size_t i = 0; i < shot.rgb.size(); ++i) {
            rgba[i * 4] = std::uint8_t(shot.rgb[i] >> 16), rgba[i * 4 + 1] = std::uint8_t(shot.rgb[i] >> 8);
            rgba[i * 4 + 2] = std::uint8_t(shot.rgb[i]), rgba[i * 4 + 3] = 255;
        }
        auto image = platform::Image::make(shot.width, shot.height, std::move(rgba), 1);
        std::filesystem::create_directories(VANTOR_BINARY_DIR "/screenshots");
        EXPECT_TRUE(platform::writeSnapshotPNG(*image, VANTOR_BINARY_DIR "/screenshots/" + name + ".png"));
    }
};

TEST_F(FaceUnlockBadgeX11, AboveOurWindowUnderALockerMappedLater) {
    XSelectInput(peek, DefaultRootWindow(peek), SubstructureNotifyMask);
    const auto screen = server->screens().front().frame;
    // A window of ours across the top of the screen, in blue.
    platform::WindowOptions options;
    options.styleMask = platform::StyleMask::titled;
    options.title = "Behind";
    auto behind = server->makeWindow({0, screen.height() - 400, screen.width(), 400}, options);
    behind->setContentRenderer([](platform::Canvas& c, platform::Size s) { c.fillRect({0, 0, s.width, s.height}, platform::Color(0.1, 0.3, 0.9)); });
    behind->makeKeyAndOrderFront();
    ASSERT_TRUE(waitX([&] { return placeInStack(topLevel(xid(*behind))) >= 0; }));
    ASSERT_TRUE(windowManagerIdle());

    facetest::TestController face;
    face.controller->phaseObservable().set(Phase::scanning());
    auto badge = std::make_shared<FaceUnlockBadge>(face.controller);
    badge->show();
    const auto& panel = *badge->window();
    EXPECT_FALSE(badge->space().space());  // no lock-screen space here: placed and ordered front only
    ASSERT_TRUE(waitX([&] {
        return placeInStack(xid(panel)) > placeInStack(topLevel(xid(*behind))) && panel.contentImage() != nullptr;
    }));
    // The island is drawn a few frames in: wait until its picture has grown below the notch.
    ASSERT_TRUE(waitX([&] {
        auto island = panel.contentHost()->find("faceIsland");
        return island && island->frame.height() > 70;
    }));
    ASSERT_TRUE(windowManagerIdle());
    auto shot = testsupport::screenshot(*xvfb, VANTOR_BINARY_DIR "/screenshots/face-badge-x11.xwd");
    ASSERT_TRUE(shot);
    keep(*shot, "face-badge-x11");
    const int mid = shot->width / 2;
    EXPECT_EQ(shot->at(mid, 15) & 0xf0f0f0, 0x000000u);  // the island, black
    const std::uint32_t beside = shot->at(int(panel.frame().minX()) + 4, 50);  // the panel is clear there
    EXPECT_GT(beside & 0xff, 0xc0u) << std::hex << beside;                     // the window's blue shows

    // Another program maps a full-screen window over everything: ours stays under it.
    Display* other = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(other);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x336633;
    ::Window locker = XCreateWindow(other, DefaultRootWindow(other), 0, 0, unsigned(shot->width), unsigned(shot->height), 0,
                                    CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(other, locker);
    XSync(other, False);
    ASSERT_TRUE(waitX([&] { return placeInStack(locker) >= 0; }));
    ASSERT_TRUE(windowManagerIdle());
    // Our restack after others' changes is posted to the loop: one more round trip runs it.
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_GT(placeInStack(locker), placeInStack(xid(panel)));
    XCloseDisplay(other);
}

// i3lock over the shown badge: its window stays on top of ours however we restack.
TEST_F(FaceUnlockBadgeX11, UnseenUnderI3lock) {
    if (!std::filesystem::exists("/usr/bin/i3lock")) GTEST_SKIP() << "i3lock missing (scripts/packages.txt installs it)";
    XSelectInput(peek, DefaultRootWindow(peek), SubstructureNotifyMask);
    facetest::TestController face;
    face.controller->phaseObservable().set(Phase::scanning());
    auto badge = std::make_shared<FaceUnlockBadge>(face.controller);
    badge->show();
    const auto& panel = *badge->window();
    ASSERT_TRUE(waitX([&] { return placeInStack(xid(panel)) >= 0 && panel.contentImage() != nullptr; }));
    const auto before = rootChildren();
    pid_t locker = testsupport::spawnChild({"/usr/bin/i3lock", "-n", "-c", "336633"},
                                           testsupport::environmentWithDisplay(xvfb->display()));
    ASSERT_GT(locker, 0);
    // i3lock's window: a new child of the root, mapped above everything.
    ::Window lockWindow = 0;
    ASSERT_TRUE(waitX([&] {
        for (::Window w : rootChildren()) {
            if (std::find(before.begin(), before.end(), w) != before.end()) continue;
            XWindowAttributes a{};
            if (XGetWindowAttributes(peek, w, &a) && a.map_state == IsViewable && a.width >= 1000) lockWindow = w;
        }
        return lockWindow != 0;
    }));
    ASSERT_TRUE(windowManagerIdle());
    ASSERT_TRUE(windowManagerIdle());  // our restack after i3lock's map has run
    EXPECT_GT(placeInStack(lockWindow), placeInStack(xid(panel)));
    auto shot = testsupport::screenshot(*xvfb, VANTOR_BINARY_DIR "/screenshots/face-badge-i3lock.xwd");
    ASSERT_TRUE(shot);
    keep(*shot, "face-badge-i3lock");
    EXPECT_EQ(shot->at(shot->width / 2, 15) & 0xffffff, 0x336633u);  // the locker's colour, no island
    testsupport::endChild(locker);
}

}  // namespace facebadgex11_test
