// A notch sheet among a desktop's windows: it appears without taking the keyboard from the window
// the user types in, takes it only under the pointer, and gives it back when the pointer leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "app/Update/NotchSheet.h"
#include "app/Update/NotchSheetViews.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Desktop.h"
#include "support/Screenshot.h"
#include "support/Xvfb.h"

#include <X11/Xlib.h>

namespace notch_sheet_desktop_test {

using namespace tolvin;
using namespace testsupport;
namespace ui = platform::ui;

constexpr double kScreenHeight = 800;  // Xvfb's screen: global y = 800 - X y
const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/update";

void savePNG(const Shot& shot, const std::string& name) {
    std::vector<std::uint8_t> px(std::size_t(shot.width) * shot.height * 4);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const std::uint32_t c = shot.at(x, y);
            std::uint8_t* p = &px[(std::size_t(y) * shot.width + x) * 4];
            p[0] = std::uint8_t(c >> 16), p[1] = std::uint8_t(c >> 8), p[2] = std::uint8_t(c), p[3] = 255;
        }
    if (auto image = platform::Image::make(shot.width, shot.height, std::move(px)))
        platform::writeSnapshotPNG(*image, kOut + "/" + name);
}

// `true`: with xcompmgr compositing.
class NotchSheetDesktop : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/openbox", "/usr/bin/xcompmgr"})
            if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " missing (scripts/packages.txt installs it)";
        std::filesystem::create_directories(kOut);
        xvfb = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb->ok());
        wm = std::make_unique<WindowManager>(*xvfb);
        ASSERT_TRUE(wm->ok());
        if (GetParam()) {
            compositor = std::make_unique<Compositor>(*xvfb);
            ASSERT_TRUE(compositor->ok());
        }
        server = platform::X11WindowServer::connect(xvfb->display().c_str());
        ASSERT_TRUE(server);
        platform::WindowServer::install(server);
        server->setVirtualNotch(*server->screens().front().displayNumber, platform::VirtualNotch{185, 32});
        peek = XOpenDisplay(xvfb->display().c_str());
        ASSERT_TRUE(peek);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        NotchSheetController::closeAll();
        editor.reset();
        if (peek) XCloseDisplay(peek);
        platform::WindowServer::install(nullptr);
        server.reset();
        compositor.reset();
        wm.reset();
        xvfb.reset();
    }

    // Runs the loop (answering the X server) until `done` holds or `seconds` pass.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            server->displayAll();
            server->sync();
            platform::RunLoop::main().runFor(0.02);
        }
        return true;
    }
    ::Window focusWindow() {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(peek, &focus, &revert);
        return focus;
    }
    void pointerTo(Point global) {
        ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(int(global.x)), std::to_string(int(kScreenHeight - global.y))}), 0);
    }

    std::unique_ptr<Xvfb> xvfb;
    std::unique_ptr<WindowManager> wm;
    std::unique_ptr<Compositor> compositor;
    std::shared_ptr<platform::X11WindowServer> server;
    Display* peek = nullptr;
    std::shared_ptr<platform::Window> editor;
};

TEST_P(NotchSheetDesktop, AppearsWithoutTakingTheKeyboard) {
    // The window the user types in, managed and focused by openbox.
    int editorReturns = 0;
    editor = server->makeWindow({200, 200, 480, 300}, {platform::StyleMask::titled, false, "Editor"});
    editor->setContentHost(std::make_shared<ui::ViewHost>([&] {
        return ui::ColorView(platform::Color(0.85, 0.85, 0.8)).onCommand(ui::Command::confirm, [&] { ++editorReturns; });
    }));
    editor->makeKeyAndOrderFront();
    server->activate();
    const ::Window editorX = server->xWindow(editor->windowNumber());
    ASSERT_TRUE(pumpUntil([&] { return focusWindow() == editorX && editor->isKeyWindow(); })) << "openbox did not focus the editor";

    int confirmed = 0;
    int later = 0;
    NotchSheetController::show("update", {400, 262}, [&](NotchSheetController::Dismiss dismiss) {
        return NotchSheetLayout("arrow.down.circle", "Vantor 2.1 is ready", "Faster lyrics.", ui::View(),
                                ui::HStack(12, {NotchSheetButton("Later", false, ui::Command::cancel, true,
                                                                 [&later, dismiss] {
                                                                     ++later;
                                                                     dismiss();
                                                                 },
                                                                 "later"),
                                                NotchSheetButton("Install and Relaunch", true, ui::Command::confirm, true,
                                                                 [&] { ++confirmed; }, "install")}));
    });
    auto sheet = NotchSheetController::current();
    ASSERT_TRUE(sheet);
    // Grown and shown, as the user sees it; the keyboard never moved.
    const auto start = std::chrono::steady_clock::now();
    pumpUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(900); }, 5);
    EXPECT_EQ(focusWindow(), editorX);
    EXPECT_TRUE(editor->isKeyWindow());
    EXPECT_FALSE(sheet->panel()->isKeyWindow());
    auto shot = screenshot(*xvfb, std::filesystem::path(kOut) / (std::string("sheet-") + (GetParam() ? "composited" : "plain") + ".xwd"));
    ASSERT_TRUE(shot);
    savePNG(*shot, std::string("sheet-desktop-") + (GetParam() ? "composited" : "plain") + ".png");
    const Rect f = sheet->panel()->frame();
    // The card is drawn below the top edge; the shadow margin beside it shows the desktop.
    const std::uint32_t card = shot->at(int(f.midX()), int(kScreenHeight - (f.maxY() - 20)));
    EXPECT_LT((card >> 16) & 0xff, 40u) << std::hex << card;

    // A Return typed in the editor stays in the editor.
    ASSERT_EQ(xvfb->xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return editorReturns == 1; }));
    EXPECT_EQ(confirmed, 0);

    // The pointer over the card: the sheet takes the keyboard, and Return presses its button.
    const ::Window sheetX = server->xWindow(sheet->panel()->windowNumber());
    pointerTo({f.midX(), f.maxY() - 120});
    ASSERT_TRUE(pumpUntil([&] { return focusWindow() == sheetX && sheet->panel()->isKeyWindow(); }));
    ASSERT_EQ(xvfb->xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return confirmed == 1; }));

    // Leaving gives it back.
    pointerTo({f.midX(), 300});
    ASSERT_TRUE(pumpUntil([&] { return !sheet->panel()->isKeyWindow() && focusWindow() != sheetX; }));

    // A click on the card takes it again; Escape then presses the cancel button, the sheet goes
    // and the keyboard returns to the editor.
    pointerTo({f.midX(), f.maxY() - 120});
    ASSERT_EQ(xvfb->xdotool({"click", "1"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return focusWindow() == sheetX && sheet->panel()->isKeyWindow(); }));
    ASSERT_EQ(xvfb->xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return later == 1; }));
    EXPECT_EQ(confirmed, 1);
    EXPECT_TRUE(pumpUntil([&] { return focusWindow() == editorX && editor->isKeyWindow(); }));
}

INSTANTIATE_TEST_SUITE_P(Compositing, NotchSheetDesktop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "composited" : "plain"; });

}  // namespace notch_sheet_desktop_test
