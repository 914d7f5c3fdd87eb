// The lyric card window on a real desktop (Xvfb, openbox), played with xdotool: a click picks a
// line, Ctrl+C puts the card on the clipboard for a GTK program (PNG and TIFF), Ctrl+S asks for
// a file with the window as the dialog's parent and writes it, a drag of the preview gives a
// GTK window the card's file, and Escape ends the card. A screenshot is kept in the build's
// lyriccards folder.
#include <csignal>
#include <fstream>

#include "app/Extras/LyricCardController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/portal/DesktopPortal.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/Window.h"
#include "support/ChildProcess.h"
#include "support/OpenboxDesktop.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"

namespace lyriccardx11_test {

using namespace tolvin;
using platform::Point;

// Drives a LyricCardController from outside with real X input and judges it by what other programs
// receive. The fixture's helpers turn view frames into screen points for xdotool, then keep the
// display and the main run loop turning until the effect shows. playing() supplies the song, and a
// Python GTK helper reports what it was given through text files in the temporary folder. The
// steps form one sequence on one window: the output file is reused between them, and Escape must
// come last because it takes the window and model away.
class LyricCardX11 : public testsupport::OpenboxDesktop {
protected:
    testsupport::TempDir temp;
    std::string helper = testsupport::gtkHelper();

    // The condition is tested before the deadline, so one that already holds returns without a
    // turn of the loop, and one met during the last turn still counts. False means the time ran
    // out.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 30) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            server->displayAll();
            server->sync();
            platform::RunLoop::main().runFor(0.02);
        }
        return true;
    }
    // The condition never holds, so this pumps for the whole time. It serves where there is
    // nothing to wait on.
    void settle(double seconds = 0.15) { pumpUntil([] { return false; }, seconds); }
    // A plain blocking wait would hang: on X11 the clipboard's owner answers each paste itself, so
    // this process must keep pumping while the child reads. Returns the exit code, or -1 when the
    // child can't start or is still running after 60 seconds.
    int runPumping(const std::vector<std::string>& argv) {
        pid_t pid = testsupport::spawnChild(argv, testsupport::environmentWithDisplay(xvfb->display()));
        if (pid < 0) return -1;
        int rc = -1;
        // The zero timeout makes waitExit a poll, and a negative result counts as not finished
        // yet.
        pumpUntil([&] { return (rc = testsupport::waitExit(pid, std::chrono::milliseconds(0))) >= 0; }, 60);
        return rc;
    }
    // A file that doesn't exist reads as an empty string, which the wait for the drop relies on.
    static std::string readFile(const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // A failed ASSERT leaves only this helper; the test itself carries on to its next wait.
    void xdotool(const std::vector<std::string>& args) { ASSERT_EQ(xvfb->xdotool(args), 0); }
    // X's point (y down from the top) of a point of the window's content.
    std::pair<int, int> onScreen(const platform::Window& w, Point inContent) {
        // Window frames have y going up from the bottom, so the top edge is flipped first. With a
        // screen 1000 high and maxY at 900, the window's top is at 100, and content y 50 becomes
        // 150.
        const double screenHeight = server->screens().front().frame.height();
        return {int(w.frame().minX() + inContent.x), int(screenHeight - w.frame().maxY() + inContent.y)};
    }
    // The point holds only for the present layout and window position, so ask again after either
    // may have changed.
    std::optional<std::pair<int, int>> centreOf(const platform::Window& w, const std::string& id) {
        auto e = w.contentHost()->find(id);
        if (!e) return std::nullopt;
        return onScreen(w, {e->frame.midX(), e->frame.midY()});
    }
};

LyricCardSource playing() {
    LyricCardSource s;
    s.featureActive = true;
    PlaybackSnapshot snapshot;
    snapshot.state = PlaybackState::paused;
    snapshot.position = 21;
    Track t;
    t.id = "song";
    t.title = "Tiny Dancer";
    t.artist = "The Night Owls";
    snapshot.track = t;
    s.current = snapshot;
    Lyrics l;
    l.kind = LyricsKind::synced;
    const char* texts[] = {"Hold me closer", "tiny dancer", "count the headlights", "on the highway"};
    // Line i starts at 10 * (i + 1) and lasts 8: i = 1 runs from 20 to 28, which contains the
    // playback position of 21.
    for (int i = 0; i < 4; ++i) l.lines.push_back({texts[i], 10.0 * (i + 1), 10.0 * (i + 1) + 8});
    s.lyrics = l;
    return s;
}

TEST_F(LyricCardX11, KeysClipboardSaveDragAndEscapeAsAUserMeetsThem) {
    std::vector<std::string> asked;
    std::string parent;
    const auto saved = temp.path() / "saved.png";
    LyricCardController::Environment e;
    e.temporaryFolder = temp.path();
    e.model.defaults = platform::UserDefaults::ephemeral();
    // Stands in for the dialog and answers before it returns. It writes to locals by reference, so
    // they are declared ahead of the controller.
    e.chooseSaveFile = [&](const platform::portal::SaveFileOptions& o, const platform::Window* w,
                           std::function<void(const platform::portal::FileChoice&)> done) {
        asked.push_back(o.currentName);
        parent = w ? static_cast<platform::WindowServer&>(*server).portalParent(*w) : "";
        platform::portal::FileChoice choice;
        choice.status = platform::portal::PortalStatus::done;
        choice.files = {saved};
        done(choice);
    };
    auto controller = LyricCardController::make(e);
    ASSERT_TRUE(controller->open(playing()));
    auto window = controller->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Lyric Card");
    EXPECT_EQ(window->frame().size, (platform::Size{940, 660}));
    ASSERT_TRUE(pumpUntil([&] { return window->isVisible() && window->contentHost()->find("lyricCard.row.2"); }));
    settle(0.5);

    // A click on the third line picks it.
    auto row = centreOf(*window, "lyricCard.row.2");
    ASSERT_TRUE(row);
    xdotool({"mousemove", std::to_string(row->first), std::to_string(row->second), "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return controller->model()->selection.peek().contains(2); }, 10));
    ASSERT_TRUE(pumpUntil([&] { return window->contentHost()->findText("2 of 4").has_value(); }, 10));
    settle(0.5);
    std::filesystem::create_directories(std::string(VANTOR_BINARY_DIR) + "/lyriccards");
    auto shot = testsupport::screenshot(*xvfb, temp.path() / "screen.xwd");
    ASSERT_TRUE(shot);
    std::vector<std::uint8_t> px;
    // Unpacks 0xRRGGBB into RGBA bytes: 0x336699 gives 0x33, 0x66, 0x99 and an opaque 255.
    for (auto rgb : shot->rgb) px.insert(px.end(), {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255});
    platform::writeSnapshotPNG(*platform::Image::make(shot->width, shot->height, std::move(px)),
                               std::string(VANTOR_BINARY_DIR) + "/lyriccards/x11-window.png");

    // Ctrl+C: a GTK program sees PNG and TIFF and pastes the 1080 x 1350 card.
    xdotool({"key", "ctrl+c"});
    // The copy clears the clipboard at once and writes its item once the TIFF is made.
    ASSERT_TRUE(pumpUntil([&] { return !controller->pasteboard()->data("image/tiff").empty(); }, 30));
    EXPECT_TRUE(pumpUntil([&] { return window->contentHost()->findText("Copied").has_value(); }, 10));
    const auto out = temp.path() / "out.txt";
    ASSERT_EQ(runPumping({"/usr/bin/python3", helper, "read-types", out.string()}), 0);
    const auto types = readFile(out);
    // The trailing space stops a longer type name with the same beginning from matching.
    EXPECT_NE(types.find("image/png "), std::string::npos) << types;
    EXPECT_NE(types.find("image/tiff "), std::string::npos) << types;
    ASSERT_EQ(runPumping({"/usr/bin/python3", helper, "read-image", out.string()}), 0);
    EXPECT_EQ(readFile(out), "image 1080x1350");

    // Ctrl+S: the chooser is asked for with the window as parent; its answer is written.
    xdotool({"key", "ctrl+s"});
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(saved); }, 30));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "The Night Owls - Tiny Dancer (lyric card).png");
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(parent.rfind("x11:", 0), 0u) << parent;
    auto written = platform::loadImage(saved.string());
    ASSERT_TRUE(written);
    EXPECT_EQ(written.image->width(), 1080);

    // The preview dragged onto a GTK window gives it the card's file.
    const auto flag = temp.path() / "target-ready";
    // Spawned without waiting, since the target must stay open while the drag is played.
    pid_t gtk = testsupport::spawnChild({"/usr/bin/python3", helper, "drop-target", "40", "40", out.string(), flag.string()},
                                        testsupport::environmentWithDisplay(xvfb->display()));
    ASSERT_GT(gtk, 0);
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(flag); }, 60));
    // The file still holds the clipboard step's "image 1080x1350"; left there, it would pass for a
    // drop.
    std::filesystem::remove(out);
    settle(0.3);
    auto card = centreOf(*window, "lyricCard.card");
    ASSERT_TRUE(card);
    xdotool({"mousemove", std::to_string(card->first), std::to_string(card->second)});
    settle();
    xdotool({"mousedown", "1"});
    settle();
    // Small steps leave the card first so the press turns into a drag, then screen points lead to
    // the target, with short moves at the end. Each is pumped because the drag's source takes part
    // in the exchange with the target.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{card->first - 10, card->second - 5},
                                                         {card->first - 40, card->second - 30},
                                                         {300, 200},
                                                         {120, 120},
                                                         {100, 100},
                                                         {95, 95}}) {
        xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        settle(0.05);
    }
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(pumpUntil([&] { return !readFile(out).empty(); }, 10)) << "the GTK program took nothing";
    const auto dropped = readFile(out);
    EXPECT_EQ(dropped.rfind("file://" + temp.path().string(), 0), 0u) << dropped;
    // The target receives a URL, so spaces arrive as %20; the check below uses the plain name on
    // disk.
    EXPECT_NE(dropped.find("Vantor%20Lyric%20Cards/The%20Night%20Owls%20-%20Tiny%20Dancer"), std::string::npos) << dropped;
    EXPECT_TRUE(std::filesystem::exists(*controller->dragFolder() / "The Night Owls - Tiny Dancer (lyric card).png"));
    kill(gtk, SIGTERM);
    testsupport::waitExit(gtk, std::chrono::seconds(5));

    // Escape ends the card.
    row = centreOf(*window, "lyricCard.row.0");
    ASSERT_TRUE(row);
    // The drag left the pointer at 95, 95, so it goes back over the card's window before the key
    // is sent.
    xdotool({"mousemove", std::to_string(row->first), std::to_string(row->second)});
    xdotool({"key", "Escape"});
    EXPECT_TRUE(pumpUntil([&] { return !controller->window(); }, 10));
    EXPECT_FALSE(controller->model());
    EXPECT_FALSE(window->isVisible());
}

}  // namespace lyriccardx11_test
