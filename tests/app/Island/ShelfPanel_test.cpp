// The shelf page in a panel of the headless window server at scale 2, on the virtual clock, over a
// shelf of real files: the empty drop area, a file drag from another program hovering and
// dropping, the tiles with their thumbnails, hover, clicks, drag out and context menu, and
// "Show in Files" against a private session bus whose file manager is a python3-dbusmock object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/Island/ShelfPanel.h"
#include "platform/dbus/FileManagerWorkspace.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/UriList.h"
#include "platform/workspace/Workspace.h"
#include "support/DbusMock.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"
#include "support/doubles/FakeWorkspace.h"

namespace shelfpanel_test {

using namespace tolvin;
using namespace platform::ui;
using platform::Color;
using platform::Point;
using platform::Rect;
using platform::URL;
namespace fs = std::filesystem;

namespace {

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/shelf";

// The panel's frame on the screen (global points, y up) and the page's size inside it.
constexpr Rect kPanel{400, 600, 420, 100};

class ShelfView : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(kOut);
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Built-in", 60, std::nullopt, 2));
        platform::WindowServer::install(server);
        platform::Workspace::setShared(workspace);
        shelf = ShelfStore::make(dir / "data" / "shelf.json");
        window = server->makeWindow(kPanel, {platform::StyleMask::borderless, true, "Shelf"});
        // What the island does around the page: a dark body that takes file drops onto the shelf
        // and tells the page while a drag hovers.
        window->setContentHost(std::make_shared<ViewHost>([this] {
            return Component([this] {
                auto targeted = state<bool>(false);
                DropTarget drop;
                drop.onTargeted = targeted.setter();
                drop.onDrop = [this](const DragItem& item, Point) {
                    std::vector<URL> urls;
                    for (const auto& p : item.filePaths) urls.push_back(URL::fileURL(p));
                    shelf->add(urls);
                    return !urls.empty();
                };
                return ShelfPanel(shelf, targeted.get())
                    .padding(10)
                    .background(Color(0, 0, 0, 1))
                    .onDrop(drop);
            });
        }));
        window->orderFront();
        server->activate();
    }
    void TearDown() override {
        window.reset();
        platform::Workspace::setShared(nullptr);
        platform::WindowServer::install(nullptr);
    }

    fs::path file(const std::string& name, const std::string& text = "words") {
        const auto p = dir / "files" / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
        return p;
    }
    // A 40 x 40 picture of one colour.
    fs::path picture(const std::string& name, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        const auto p = dir / "files" / name;
        fs::create_directories(p.parent_path());
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 40 * 40; ++i) px.insert(px.end(), {r, g, b, 255});
        auto image = platform::Image::make(40, 40, px);
        EXPECT_TRUE(image && platform::writePNG(*image, p.string()));
        return p;
    }
    ViewHost& host() { return *window->contentHost(); }
    // A host point to a screen point.
    Point global(Point p) const { return {kPanel.minX() + p.x, kPanel.maxY() - p.y}; }
    Point centreOf(const ElementInfo& e) const { return global({e.frame.midX(), e.frame.midY()}); }
    std::optional<ElementInfo> tile(const std::string& name) {
        for (const auto& e : host().elements())
            if (e.label == name && e.identifier.rfind("shelf.tile.", 0) == 0) return e;
        return std::nullopt;
    }
    // Waits (real time, the loop running) for the thumbnail requests to come back.
    void settleThumbnails() {
        platform::RunLoop::main().runUntil([] { return ThumbnailCache::shared().inFlight.empty(); }, 10);
        vt.runPending();
        host().layout();
    }
    void add(const std::vector<fs::path>& paths) {
        std::vector<URL> urls;
        for (const auto& p : paths) urls.push_back(URL::fileURL(p));
        shelf->add(urls);
        host().layout();
    }

    platform::VirtualTime vt;
    testsupport::TempDir dir;
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<ShelfStore> shelf;
    std::shared_ptr<platform::Window> window;
};

}  // namespace

TEST_F(ShelfView, EmptyHoveredAndFilledShelvesRenderAtScaleTwo) {
    // Empty: the outlined tray and the invitation.
    ASSERT_TRUE(host().findText(tolvin::ShelfPage::emptyText));
    const auto zone = host().find("shelf.dropZone");
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->frame, Rect(10, 10, 400, 80));
    // The brightest point of the left edge over one dash period, and the fill inside.
    auto outlineAt = [&](double x) {
        double best = 0;
        const testsupport::HostPicture picture(host());
        for (double y = zone->frame.midY() - 6; y < zone->frame.midY() + 6; y += 0.5)
            best = std::max(best, picture.colorAt({x, y}).r);
        return best;
    };
    const double restOutline = outlineAt(zone->frame.minX() + 0.75);
    const double restFill = host().colorAt({zone->frame.minX() + 20, zone->frame.minY() + 10}).r;
    EXPECT_NEAR(restOutline, 0.2 + 0.8 * 0.02, 0.02);  // the stroke over the fill
    EXPECT_NEAR(restFill, 0.02, 0.01);
    auto shot = server->captureWindow(*window);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width(), 840);  // scale 2
    EXPECT_TRUE(platform::writeSnapshotPNG(*shot, kOut + "/shelf-empty.png"));

    // A file drag from another program hovers (as the window passes on its position messages):
    // the filled tray, the other words, a brighter outline, and the area grows by 1.5 % once the
    // spring has run.
    const auto a = file("notes.txt");
    DragItem hovering;
    hovering.filePaths = {a.string()};
    EXPECT_TRUE(host().dragMoved({200, 50}, hovering));
    vt.advance(1);
    host().layout();
    EXPECT_TRUE(host().findText(tolvin::ShelfPage::targetedText));
    EXPECT_FALSE(host().findText(tolvin::ShelfPage::emptyText));
    const auto grown = host().find("shelf.dropZone");
    EXPECT_NEAR(grown->frame.width(), 400 * 1.015, 0.01);
    EXPECT_NEAR(outlineAt(grown->frame.minX() + 0.75), 0.6 + 0.4 * 0.08, 0.02);
    EXPECT_NEAR(host().colorAt({grown->frame.minX() + 20, grown->frame.minY() + 10}).r, 0.08, 0.01);
    EXPECT_TRUE(platform::writeSnapshotPNG(*server->captureWindow(*window), kOut + "/shelf-drag-hovered.png"));

    // Leaving puts it back; the drop adds the files through the checked address list, and the
    // page becomes the strip.
    host().dragExited();
    vt.advance(1);
    host().layout();
    EXPECT_TRUE(host().findText(tolvin::ShelfPage::emptyText));
    const auto b = picture("cover.png", 220, 40, 40);
    EXPECT_TRUE(server->dragFromOutside(platform::makeUriList({a.string(), b.string()}) + "http://example.com/x\r\n", "",
                                        {global({5, 50}), global({200, 50})}));
    ASSERT_EQ(shelf->items.peek().size(), 2u);
    vt.advance(1);
    settleThumbnails();
    EXPECT_FALSE(host().find("shelf.dropZone"));
    ASSERT_TRUE(tile("notes.txt"));
    ASSERT_TRUE(tile("cover.png"));
    EXPECT_EQ(tile("notes.txt")->hint, tolvin::ShelfPage::tileHint);
    EXPECT_LT(tile("notes.txt")->frame.maxX() + 9, tile("cover.png")->frame.minX() + 1);  // 10 points apart
    // The picture's thumbnail is drawn in its tile.
    const auto pic = tile("cover.png")->frame;
    const Color c = host().colorAt({pic.midX(), pic.minY() + 6 + 26});
    EXPECT_NEAR(c.r, 220 / 255.0, 0.03);
    EXPECT_NEAR(c.g, 40 / 255.0, 0.03);
    EXPECT_TRUE(platform::writeSnapshotPNG(*server->captureWindow(*window), kOut + "/shelf-tiles.png"));

    // With tiles, a hovering drag draws the dashed outline over the strip.
    EXPECT_FALSE(host().find("shelf.dropOutline"));
    host().dragMoved({300, 50}, hovering);
    host().layout();
    EXPECT_TRUE(host().find("shelf.dropOutline"));
    // Clicks still reach the tiles under it.
    EXPECT_EQ(host().hitTest({pic.midX(), pic.midY()})->label, "cover.png");
}

TEST_F(ShelfView, TilesShowRemoveOnHoverOpenOnDoubleClickAndTellTheirPath) {
    const auto a = file("a-very-long-file-name-that-will-not-fit-the-tile.txt");
    const auto b = file("b.txt");
    add({a, b});
    settleThumbnails();
    auto first = tile(a.filename().string());
    ASSERT_TRUE(first);

    // The name keeps its beginning and end within 70 points.
    const auto name = host().findText(a.filename().string());
    ASSERT_TRUE(name);
    EXPECT_LE(name->frame.width(), 70.01);

    // The remove button shows only while the pointer is over the tile.
    const Point removeAt = global({first->frame.maxX() - 9.5, first->frame.minY() + 9.5});
    const auto removeColour = [&] { return host().colorAt({first->frame.maxX() - 9.5, first->frame.minY() + 9.5}); };
    const Color before = removeColour();
    server->movePointer(centreOf(*first));
    vt.advance(0.5);  // the hover fade, and the tooltip's wait
    host().layout();
    EXPECT_GT(removeColour().r, before.r + 0.1);
    EXPECT_EQ(host().shownTooltip(), a.string());

    // A single click does nothing; a double click opens the file.
    server->click(centreOf(*first));
    vt.advance(1);
    EXPECT_TRUE(workspace->opened().empty());
    server->click(centreOf(*first));
    server->click(centreOf(*first));
    vt.advance(1);
    EXPECT_EQ(workspace->opened(), (std::vector<std::string>{URL::fileURL(a).absoluteString()}));
    EXPECT_EQ(shelf->items.peek().size(), 2u);

    // The button removes it; the other slides over once the spring has run.
    server->movePointer(removeAt);
    server->click(removeAt);
    vt.advance(1);
    host().layout();
    ASSERT_EQ(shelf->items.peek().size(), 1u);
    EXPECT_EQ(shelf->items.peek()[0].displayName(), "b.txt");
    EXPECT_FALSE(tile(a.filename().string()));
    EXPECT_NEAR(tile("b.txt")->frame.minX(), first->frame.minX(), 0.5);
    EXPECT_EQ(ShelfStore::make(shelf->storeURL())->items.peek().size(), 1u);  // saved
}

TEST_F(ShelfView, ContextMenuOpensShowsAndRemoves) {
    const auto a = file("report.txt");
    add({a});
    auto t = tile("report.txt");
    ASSERT_TRUE(t);
    const std::string address = URL::fileURL(a).absoluteString();

    struct Case {
        const char* item;
        std::vector<std::string> opened;
        std::vector<std::vector<std::string>> revealed;
        std::size_t left;
    };
    const Case cases[] = {
        {"Open", {address}, {}, 1},
        {"Show in Files", {address}, {{address}}, 1},
        {"Remove from Shelf", {address}, {{address}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        server->click(centreOf(*t), platform::MouseButtons::right);
        ASSERT_TRUE(server->openMenu());
        EXPECT_EQ(server->openMenu()->titles(), (std::vector<std::string>{"Open", "Show in Files", "-", "Remove from Shelf"}));
        EXPECT_TRUE(server->chooseMenuItem({c.item}));
        vt.advance(1);
        host().layout();
        EXPECT_EQ(workspace->opened(), c.opened);
        EXPECT_EQ(workspace->revealed(), c.revealed);
        EXPECT_EQ(shelf->items.peek().size(), c.left);
    }
    EXPECT_TRUE(host().find("shelf.dropZone"));  // the last one gone: the drop area again
}

TEST_F(ShelfView, DraggingATileOutCarriesTheFileOrNothingWhenItIsGone) {
    const auto a = file("song.txt");
    const auto gone = file("gone.txt");
    add({a, gone});
    auto pb = server->pasteboard(platform::PasteboardName::drag);

    auto count = pb->changeCount();
    server->drag(centreOf(*tile("song.txt")), {100, 100});
    EXPECT_EQ(pb->changeCount(), count + 1);
    EXPECT_EQ(pb->filePaths(), (std::vector<std::string>{a.string()}));

    fs::remove(gone);  // gone since it was added: nothing can be read
    count = pb->changeCount();
    server->drag(centreOf(*tile("gone.txt")), {100, 100});
    EXPECT_EQ(pb->changeCount(), count);  // nothing to take, no drag
    EXPECT_TRUE(tile("gone.txt"));      // still shown, still removable
}

TEST_F(ShelfView, ACachedThumbnailIsDrawnAtOnceWithoutARequest) {
    const auto a = file("cached.txt");
    const std::string key = URL::fileURL(a).absoluteString();
    std::vector<std::uint8_t> green;
    for (int i = 0; i < 8 * 8; ++i) green.insert(green.end(), {30, 200, 60, 255});
    ThumbnailCache::shared().cache[key] = platform::Image::make(8, 8, green);
    add({a});
    host().layout();  // the tile's task ran at its appearance; nothing has run on the loop
    EXPECT_TRUE(ThumbnailCache::shared().inFlight.empty());
    const auto t = tile("cached.txt");
    ASSERT_TRUE(t);
    const Color c = host().colorAt({t->frame.midX(), t->frame.minY() + 6 + 26});
    EXPECT_NEAR(c.g, 200 / 255.0, 0.03);
    EXPECT_NEAR(c.r, 30 / 255.0, 0.03);
    ThumbnailCache::shared().forget(URL::fileURL(a));
}

TEST_F(ShelfView, ShowInFilesAsksTheSessionFileManagerAndFallsBackToTheFolder) {
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    auto fallback = std::make_shared<platform::FakeWorkspace>();
    auto files = std::make_shared<platform::dbus::FileManagerWorkspace>(fallback, bus.address());
    platform::Workspace::setShared(files);

    const auto a = file("mix.txt");
    add({a});
    const std::string address = URL::fileURL(a).absoluteString();
    auto choose = [&] {
        server->click(centreOf(*tile("mix.txt")), platform::MouseButtons::right);
        ASSERT_TRUE(server->chooseMenuItem({"Show in Files"}));
    };

    {
        testsupport::DbusMock manager(bus.address(), testsupport::DbusMock::Object{"org.freedesktop.FileManager1",
                                                                                  "/org/freedesktop/FileManager1",
                                                                                  "org.freedesktop.FileManager1"});
        ASSERT_TRUE(manager.ok());
        ASSERT_EQ(manager.call("/org/freedesktop/FileManager1", "org.freedesktop.DBus.Mock.AddMethod",
                               {"org.freedesktop.FileManager1", "ShowItems", "ass", "''", "''"}),
                  0);
        choose();
        std::string calls;
        const bool asked = platform::RunLoop::main().runUntil(
            [&] {
                manager.call("/org/freedesktop/FileManager1", "org.freedesktop.DBus.Mock.GetCalls", {}, &calls);
                return calls.find("ShowItems") != std::string::npos;
            },
            10);
        ASSERT_TRUE(asked) << calls;
        EXPECT_NE(calls.find(address), std::string::npos) << calls;
        EXPECT_TRUE(fallback->revealed().empty());
    }

    // No file manager on the bus: the folder is opened instead.
    choose();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !fallback->revealed().empty(); }, 10));
    EXPECT_EQ(fallback->revealed(), (std::vector<std::vector<std::string>>{{address}}));
}

}  // namespace shelfpanel_test
