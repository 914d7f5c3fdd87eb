// Files dragged onto the island from another program, under openbox and xcompmgr: a GTK
// program's file drag carried toward the top centre turns the closed island into a drop target
// open on the shelf and, let go there, lands on the shelf; the shelf keeps it over a restart, and
// its tile drags out to a GTK drop target as the same address list. What the controller did comes
// from the application's log, the panel's input shape from the X server, the shelf from its
// stored file, and screenshots are kept in the build folder (drops-e2e/).
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppUnderXvfb.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/Screenshot.h"

namespace filedrops_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;

// The island's body and what it holds, against the compositor's grey desktop.
bool dark(std::uint32_t c) { return ((c >> 16) & 0xFF) < 0x40 && ((c >> 8) & 0xFF) < 0x40 && (c & 0xFF) < 0x40; }

// The address of a local file, each byte outside the unreserved set and '/' percent-encoded.
std::string fileAddress(const std::filesystem::path& p) {
    std::string out = "file://";
    for (unsigned char c : p.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

class FileDrops : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/openbox", "/usr/bin/xcompmgr", "/usr/bin/python3"})
            if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " missing (scripts/packages.txt installs it)";
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Composited: the panel's clear canvas is the panel's own (not shaped away) and takes the
        // pointer once it opens; the desktop is grey, so the island's black body stands out.
        startDesktop();
        if (HasFatalFailure()) return;
        // The shelf page is hidden until the user shows it.
        platform::UserDefaults::Options o;
        o.domain = "app.vantor.mac";
        o.directory = dir.path() / "config" / "vantor";
        auto defaults = platform::UserDefaults::make(o);
        defaults->set("shownPages", platform::PlistValue::strings({"shelf"}));
        ASSERT_TRUE(defaults->synchronize());
    }

    std::string log() const { return readFile(dir.path() / "vantor.log"); }
    bool logged(const std::string& text, std::size_t from = 0) const { return log().find(text, from) != std::string::npos; }
    std::size_t logSize() const { return log().size(); }

    // The pointer to X point (x, y). The X server has it there when xdotool returns; what the
    // programs make of it comes later, and each step waits for the event it needs.
    void moveTo(int x, int y) { xdotool({"mousemove", std::to_string(x), std::to_string(y)}); }
    // Presses the left button at `from` and carries it along `path`; the button stays down. The
    // press grabs the pointer for the window under it, which sees every move in order.
    void pressAndCarry(std::pair<int, int> from, const std::vector<std::pair<int, int>>& path) {
        moveTo(from.first, from.second);
        xdotool({"mousedown", "1"});
        for (auto [x, y] : path) moveTo(x, y);
    }
    // The island looked at the pointer knowing another program's drag holds files (it learns of
    // the drag when the source takes the drag selection, which may come after the first moves).
    bool dragSeen(std::size_t seen) {
        return awaitEvent("island.dragged", 10s, seen, [](const nlohmann::json& e) { return e.value("files", false); });
    }
    // Carries the drag along `path` until the application answers it taking it: a release then
    // drops. The source sends one position at a time, and a move that comes before the answer to
    // the last one sends none; so each step waits for an answer, which is to this move's position
    // or to the one before (then the next move's goes out).
    // The panel may take the drag only some answers after it took the mouse: the path is walked
    // back and forth, one answered move at a time, until it does.
    bool carryUntilTaken(const std::vector<std::pair<int, int>>& path) {
        const std::size_t period = path.size() > 1 ? 2 * (path.size() - 1) : 1;  // 0 1 2 3 2 1 0 1 …
        for (std::size_t step = 0; step < 10 * period; ++step) {
            const std::size_t at = step % period;
            const auto [x, y] = path[at < path.size() ? at : period - at];
            const std::size_t mark = appEvents.count();
            moveTo(x, y);
            const auto answer = appEvents.waitFor("drop.answered", 10s, mark);
            if (!answer) return false;
            if (answer->value("accepted", false)) return true;
        }
        return false;
    }
    // The island's panel: the window the application says it placed.
    std::optional<e2e::WindowInfo> islandPanel() const {
        const std::string text = log();
        const auto at = text.find("placed at ");
        int x = 0, y = 0, w = 0, h = 0;
        if (at == std::string::npos || std::sscanf(text.c_str() + at, "placed at %d %d %d %d", &x, &y, &w, &h) != 4)
            return std::nullopt;
        for (const auto& win : e2e::viewableWindows(dpy))
            if (win.x == x && win.y == 0 && win.width == w && win.height == h) return win;
        return std::nullopt;
    }
    int inputRectangles(::Window w) const {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(dpy, w, ShapeInput, &count, &ordering);
        if (rects) XFree(rects);
        return count;
    }
    // A 48 x 48 red PNG picture: its thumbnail is easy to find on screen.
    std::filesystem::path redPicture(const std::string& name) {
        const auto path = dir.path() / "home" / name;
        const auto png = platform::encodePNG(*platform::Image::filled(48, 48, platform::Color::red()));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        return path;
    }
    void keepShot(const std::string& name) {
        if (auto shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd")) {
            EXPECT_TRUE(e2e::saveShot(*shot, "drops-e2e", name));
        }
    }

    // The centre of the red thumbnail's pixels in the top `rows` of a screenshot.
    static std::optional<std::pair<int, int>> redSpot(const testsupport::Shot& shot, int rows) {
        long sx = 0, sy = 0, n = 0;
        for (int y = 0; y < std::min(rows, shot.height); ++y)
            for (int x = 0; x < shot.width; ++x) {
                const std::uint32_t c = shot.at(x, y);
                if (((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 100 && (c & 0xFF) < 100) sx += x, sy += y, ++n;
            }
        if (n < 100) return std::nullopt;  // a thumbnail, not a stray pixel
        return std::pair<int, int>{int(sx / n), int(sy / n)};
    }
    std::filesystem::path shelfFile() const { return dir.path() / "data" / "Vantor" / "shelf.json"; }

};

TEST_F(FileDrops, AFileDraggedFromAGtkProgramTowardTheTopCentreOpensTheIslandOnTheShelf) {
    const pid_t app = launchAndWait(dir.path() / "vantor.log");
    ASSERT_GT(app, 0);
    const auto panel = islandPanel();
    ASSERT_TRUE(panel) << log();
    EXPECT_EQ(inputRectangles(panel->id), 0);
    const int mid = DisplayWidth(dpy, DefaultScreen(dpy)) / 2;
    const e2e::Region body{mid - 80, 45, 160, 30};
    auto closed = shotWhen([&](const testsupport::Shot& s) { return e2e::countPixels(s, body, dark) == 0; });
    ASSERT_TRUE(closed) << "the closed island reaches below the notch";

    const auto picture = redPicture("red square.png");
    ASSERT_GT(startGtk("drag-source", {"100", "300", fileAddress(picture)}), 0) << readFile(dir.path() / "gtk.log");
    // Out of the GTK window and up beside the notch, but farther than the drag activation
    // rectangle reaches (the notch and 100 points either side): nothing yet.
    std::size_t mark = logSize(), seen = appEvents.count();
    pressAndCarry({160, 360}, {{175, 370}, {200, 380}, {300, 200}, {mid - 95 - 100 - 40, 20}, {mid - 95 - 100 - 30, 20}});
    ASSERT_TRUE(dragSeen(seen)) << appEvents.dump() << log();
    EXPECT_FALSE(logged("file drag taken", mark)) << log();
    EXPECT_EQ(inputRectangles(panel->id), 0);

    // Into it: the island opens on the shelf and takes the mouse, so the source can drop on it.
    seen = appEvents.count();
    moveTo(mid - 150, 30);
    moveTo(mid - 60, 20);
    ASSERT_TRUE(awaitEvent("island.opened", 10s, seen, [](const nlohmann::json& e) { return e.value("page", "") == "shelf"; })) << log();
    EXPECT_TRUE(logged("file drag taken", mark));
    EXPECT_TRUE(waitFor([&] { return inputRectangles(panel->id) > 0; }, 5s));
    // The open island reaches well below the closed notch's 32 points, where the desktop showed,
    // and its empty shelf lights up for the drag: "Drop to keep it here" under a filled tray, in
    // white (the resting drop zone's are grey).
    const e2e::Region zoneMiddle{mid - 70, 80, 140, 50};
    auto open = shotWhen([&](const testsupport::Shot& s) {
        return e2e::countPixels(s, body, dark) > 160 * 25 && e2e::countPixels(s, zoneMiddle, e2e::isBright) > 30;
    });
    if (!open) keepShot("drag-over-missing");
    ASSERT_TRUE(open) << "no open island on screen";
    ASSERT_TRUE(e2e::saveShot(*open, "drops-e2e", "drag-over-island"));

    // Over the open panel the source holds the pointer, yet the island follows the drag: taken
    // below the body, still over the panel but out of both rectangles, it stops being a drop
    // target and closes.
    seen = appEvents.count();
    moveTo(mid, 230);
    moveTo(mid + 10, 250);
    EXPECT_TRUE(awaitEvent("island.fileDrag", 5s, seen, [](const nlohmann::json& e) { return !e.value("taken", true); })) << log();
    EXPECT_TRUE(awaitEvent("island.closed", 5s, seen)) << log();
    EXPECT_TRUE(waitFor([&] { return inputRectangles(panel->id) == 0; }, 5s));
    EXPECT_TRUE(shotWhen([&](const testsupport::Shot& s) { return e2e::countPixels(s, body, dark) == 0; }));
    xdotool({"mouseup", "1"});

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(testsupport::waitExit(app, 20s), 0) << log();
    forget(app);
}

TEST_F(FileDrops, AFileDroppedOnTheIslandStaysOnTheShelfAndDragsOutToAGtkProgram) {
    pid_t app = launchAndWait(dir.path() / "vantor.log");
    ASSERT_GT(app, 0);
    const int mid = DisplayWidth(dpy, DefaultScreen(dpy)) / 2;
    const auto picture = redPicture("red square.png");
    const std::string address = fileAddress(picture);
    ASSERT_GT(startGtk("drag-source", {"100", "300", address}), 0) << readFile(dir.path() / "gtk.log");

    // 1. Carried to the top centre and let go there: it lands on the shelf.
    std::size_t seen = appEvents.count();
    pressAndCarry({160, 360}, {{175, 370}, {200, 380}, {300, 200}, {mid - 150, 30}});
    ASSERT_TRUE(dragSeen(seen)) << appEvents.dump() << log();
    moveTo(mid - 60, 20);
    moveTo(mid - 40, 24);
    ASSERT_TRUE(awaitEvent("island.opened", 10s, seen, [](const nlohmann::json& e) { return e.value("page", "") == "shelf"; })) << log();
    // Over the open shelf the source offers its drag to the panel, which takes it once it takes
    // the mouse (the source hears of the panel's new shape before the moves that follow).
    const auto panel = islandPanel();
    ASSERT_TRUE(panel) << log();
    ASSERT_TRUE(waitFor([&] { return inputRectangles(panel->id) > 0; }, 5s));
    ASSERT_TRUE(carryUntilTaken({{mid - 30, 60}, {mid - 20, 80}, {mid - 10, 90}, {mid, 100}})) << appEvents.dump() << log();
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitFor([&] { return readFile(shelfFile()).find("square.png") != std::string::npos; }, 10s))
        << readFile(shelfFile()) << log();
    auto landed = shotWhen([&](const testsupport::Shot& s) { return redSpot(s, 200).has_value(); });
    if (!landed) keepShot("landed-missing");
    ASSERT_TRUE(landed) << "no tile on the open shelf";
    ASSERT_TRUE(e2e::saveShot(*landed, "drops-e2e", "dropped-on-shelf"));

    // 2. After a restart the shelf still holds it: the island opens on it when nothing plays.
    moveTo(mid + 300, 500);
    ASSERT_TRUE(awaitEvent("island.closed", 10s, seen)) << log();
    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(testsupport::waitExit(app, 20s), 0) << log();
    forget(app);
    seen = appEvents.count();
    app = launch(dir.path() / "vantor.log");
    ASSERT_GT(app, 0);
    ASSERT_TRUE(awaitEvent("step", 30s, seen, [app](const nlohmann::json& e) {
        return e.value("pid", 0) == app && e.value("step", "") == "launch finished";
    })) << log();
    moveTo(mid, 10);
    ASSERT_TRUE(awaitEvent("island.opened", 10s, seen, [](const nlohmann::json& e) { return e.value("page", "") == "shelf"; })) << log();
    auto kept = shotWhen([&](const testsupport::Shot& s) { return redSpot(s, 200).has_value(); });
    ASSERT_TRUE(kept) << "the shelf lost its file over the restart";
    ASSERT_TRUE(e2e::saveShot(*kept, "drops-e2e", "kept-after-restart"));

    // 3. Dragged out of its tile onto a GTK program's window: the same file list arrives.
    const auto out = dir.path() / "dropped.txt";
    ASSERT_GT(startGtk("drop-target", {"200", "400", out.string()}), 0) << readFile(dir.path() / "gtk.log");
    const auto [tx, ty] = *redSpot(*kept, 200);
    std::size_t pressed = appEvents.count();
    pressAndCarry({tx, ty}, {{tx + 4, ty + 4}, {tx + 20, ty + 30}});
    ASSERT_TRUE(awaitEvent("drag.began", 10s, pressed)) << appEvents.dump() << log();
    pressed = appEvents.count();
    for (auto [x, y] : std::vector<std::pair<int, int>>{{tx - 100, 300}, {260, 440}, {265, 460}}) moveTo(x, y);
    // The GTK program said it takes the drag: the release drops it there.
    ASSERT_TRUE(awaitEvent("drag.answered", 10s, pressed, [](const nlohmann::json& e) { return e.value("accepted", false); }))
        << appEvents.dump() << log();
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitFor([&] { return !readFile(out).empty(); }, 10s)) << "the GTK program took nothing\n" << log();
    EXPECT_EQ(readFile(out), address);
    keepShot("dragged-out");
    // Let go away from the island, which pressed on it: it closes once the button is up.
    EXPECT_TRUE(awaitEvent("island.closed", 5s, seen)) << log();
    EXPECT_NE(readFile(shelfFile()).find("square.png"), std::string::npos);  // a copy went out

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(testsupport::waitExit(app, 20s), 0) << log();
    forget(app);
}

}  // namespace

}  // namespace filedrops_test
