// A lock stage window among a desktop's windows: it stays above a managed window the window
// manager raises and activates, never takes the keyboard from it, and xdotool's clicks reach the
// card. Screenshots with and without a compositor.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/Lock/LockArtCache.h"
#include "app/LockStage/LockStageWindow.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Desktop.h"
#include "support/OpenboxDesktop.h"
#include "support/Screenshot.h"
#include "support/Xvfb.h"
#include "support/LockSeams.h"

#include <X11/Xlib.h>

namespace lock_stage_desktop_test {

using namespace testsupport;
namespace ui = platform::ui;
using platform::Color;
using platform::Point;
using platform::Rect;

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/lockstage";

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

platform::ImageRef quadrants(int side) {
    const Color q[4] = {Color(0.95, 0.3, 0.2), Color(0.2, 0.5, 0.95), Color(0.95, 0.85, 0.3), Color(0.2, 0.75, 0.4)};
    std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            q[(y < side / 2 ? 0 : 2) + (x < side / 2 ? 0 : 1)].toPremultipliedRGBA8(&px[(std::size_t(y) * side + x) * 4]);
    return platform::Image::make(side, side, std::move(px));
}

// `true`: with xcompmgr compositing.
class LockStageDesktop : public OpenboxDesktop, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !std::filesystem::exists("/usr/bin/xcompmgr"))
            GTEST_SKIP() << "/usr/bin/xcompmgr missing (scripts/packages.txt installs it)";
        OpenboxDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::filesystem::create_directories(kOut);
        if (GetParam()) {
            compositor = std::make_unique<Compositor>(*xvfb);
            ASSERT_TRUE(compositor->ok());
        }
        // Restacking wakes the waits on the stacking order.
        XSelectInput(peek, DefaultRootWindow(peek), SubstructureNotifyMask);
        XSync(peek, False);
        tolvin::LockSeams::resetArt();
    }
    void TearDown() override {
        if (stage) stage->close();
        stage.reset();
        model.reset();
        editor.reset();
        tolvin::LockSeams::resetArt();
        OpenboxDesktop::TearDown();
    }

    std::shared_ptr<platform::Window> editor;
    tolvin::LockSettings settings{platform::UserDefaults::ephemeral("lockstage.desktop")};
    tolvin::LyricsEffectsStore effects{platform::UserDefaults::ephemeral("lockstage.desktop.effects")};
    std::shared_ptr<tolvin::LockStageModel> model;
    std::shared_ptr<tolvin::LockStageWindow> stage;
};

TEST_P(LockStageDesktop, StaysAboveARaisedWindowNeverTakesTheKeyboardAndTheCardTakesClicks) {
    const std::string mode = GetParam() ? "composited" : "plain";
    // The window the user types in, managed and focused by openbox.
    editor = server->makeWindow({200, 200, 480, 300}, {platform::StyleMask::titled, false, "Editor"});
    editor->setContentHost(std::make_shared<ui::ViewHost>([] { return ui::ColorView(Color(0.85, 0.85, 0.8)); }));
    editor->makeKeyAndOrderFront();
    server->activate();
    const ::Window editorX = server->xWindow(editor->windowNumber());
    ASSERT_TRUE(waitX([&] { return focusWindow() == editorX && editor->isKeyWindow(); })) << "openbox did not focus the editor";
    ASSERT_TRUE(waitX([&] { return topLevel(editorX) != editorX; })) << "openbox did not frame the editor";
    const ::Window frame = topLevel(editorX);

    // A playing song with its cover, then the stage over the first screen.
    std::vector<tolvin::PlayerCommand> sent;
    model = std::make_shared<tolvin::LockStageModel>(settings, false,
                                                     tolvin::LockStageModel::Environment{.effects = &effects});
    model->send = [&](const tolvin::PlayerCommand& c) { sent.push_back(c); };
    tolvin::PlaybackSnapshot s;
    s.state = tolvin::PlaybackState::playing;
    s.track = tolvin::Track{.id = "song", .title = "Song", .artist = "Singer", .album = "Record", .duration = 200};
    s.position = 50;
    s.capturedAt = platform::currentClock()->now();
    model->snapshot.set(s);
    model->cover->update(s, quadrants(256), std::string("song"), false);
    ASSERT_TRUE(waitX([&] { return model->cover->art() && !model->cover->art()->isTone; })) << "the cover was never processed";

    stage = tolvin::makeLockStageWindow(*server, server->screens().front(), model);
    ASSERT_TRUE(stage);
    stage->window().orderFront();
    const ::Window stageX = server->xWindow(stage->window().windowNumber());
    ASSERT_TRUE(waitX([&] { return placeInStack(stageX) > placeInStack(frame) && placeInStack(frame) >= 0; })) << "the stage is not above";

    // Raised and activated through the window manager, the editor goes over it for a moment;
    // the stage comes back on top and stays there.
    ASSERT_EQ(xvfb->xdotool({"windowraise", std::to_string(frame)}), 0);
    ASSERT_EQ(xvfb->xdotool({"windowactivate", std::to_string(editorX)}), 0);
    XSync(peek, False);
    ASSERT_TRUE(waitX([&] { return focusWindow() == editorX; }));
    EXPECT_TRUE(waitX([&] { return placeInStack(stageX) > placeInStack(frame); })) << "the stage stayed under the editor";
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_TRUE(waitX([&] { return placeInStack(stageX) > placeInStack(frame); })) << "the stage went under the editor again";
    EXPECT_FALSE(stage->window().isKeyWindow());
    EXPECT_EQ(focusWindow(), editorX);

    auto shot = screenshot(*xvfb, std::filesystem::path(kOut) / ("stage-desktop-" + mode + ".xwd"));
    ASSERT_TRUE(shot);
    savePNG(*shot, "stage-desktop-" + mode + ".png");
    // The backdrop fills the screen, the editor's light grey nowhere to be seen where it lies.
    const std::uint32_t overEditor = shot->at(220, 800 - 480);
    EXPECT_NE(overEditor & 0xffffff, 0xd9d9ccu) << std::hex << overEditor;

    // The card's play button under xdotool's click: the command goes out, the keyboard stays.
    auto& host = *stage->content()->viewHost();
    host.layout();
    auto playPause = host.find("lock.card.playPause");
    ASSERT_TRUE(playPause);
    const Point at = playPause->frame.center();  // the screen starts at X's origin: X points = view points
    ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(int(at.x)), std::to_string(int(at.y))}), 0);
    ASSERT_EQ(xvfb->xdotool({"click", "1"}), 0);
    ASSERT_TRUE(waitX([&] { return sent.size() == 1; })) << "the click never reached the card";
    EXPECT_EQ(sent[0].kind, tolvin::PlayerCommand::Kind::playPause);
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_FALSE(stage->window().isKeyWindow());
    EXPECT_EQ(focusWindow(), editorX);
}

INSTANTIATE_TEST_SUITE_P(Compositing, LockStageDesktop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "composited" : "plain"; });

}  // namespace lock_stage_desktop_test
