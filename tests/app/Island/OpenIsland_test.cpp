// The open and the big island as the panel shows them on the headless window server, on the
// virtual clock: renders at scale 2 of each page, page changes by the switcher, swipes and the
// wheel with their push direction, the header's buttons, and files dropped on the island.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "IslandFixture.h"
#include "app/Island/BigIsland.h"
#include "app/Island/IslandRootView.h"
#include "app/Island/OpenIsland.h"
#include "app/Island/ShelfPanel.h"
#include "core/Island/PageCatalog.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/UriList.h"
#include "platform/workspace/Workspace.h"

namespace openisland_test {

using namespace tolvin;
namespace ui = platform::ui;
using platform::Color;
using tolvin::testing::IslandFixture;
using tolvin::testing::kSpotify;
using Kind = IslandMode::Kind;

namespace {

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/island";

class OpenIsland : public IslandFixture {
protected:
    void SetUp() override {
        IslandFixture::SetUp();
        // The panel draws every frame of a transition; at scale 1 that stays cheap (the renders
        // at scale 2 have their own host).
        server->replaceScreens({platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Built-in", 60, std::nullopt, 1)});
        platform::Workspace::setShared(workspace);
        island->content.open = [](const std::shared_ptr<IslandController>& i) { return OpenIslandView(i); };
        island->content.big = [](const std::shared_ptr<IslandController>& i) { return BigIslandView(i); };
        island->start();
        vt.runPending();
        // Every add to the shelf, as its hook hears it (the island's own hook still runs).
        auto peekHook = shelf->onAdd;
        shelf->onAdd = [this, peekHook](const std::vector<platform::URL>& urls) {
            adds.push_back(urls.size());
            if (peekHook) peekHook(urls);
        };
    }
    void TearDown() override {
        platform::Workspace::setShared(nullptr);
        IslandFixture::TearDown();
    }

    std::vector<std::size_t> adds;

    ui::ViewHost& panel() { return *island->panel()->window()->contentHost(); }
    // Frames as the panel draws them.
    void frames(double seconds) {
        server->displayAll();
        vt.advance(seconds);
        server->displayAll();
    }
    std::optional<ui::ElementInfo> find(const std::string& id) {
        server->displayAll();
        return panel().find(id);
    }
    Point onScreen(Point p) const {
        const Rect f = island->panel()->window()->frame();
        return {f.minX() + p.x, f.maxY() - p.y};
    }
    void clickOn(const std::string& id) {
        const auto e = find(id);
        ASSERT_TRUE(e) << id;
        server->click(onScreen({e->frame.midX(), e->frame.midY()}));
        vt.runPending();
        server->displayAll();
    }
    std::filesystem::path file(const std::string& name) {
        const auto p = dir.path() / "files" / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "words";
        return p;
    }
    void showShelfPage(bool shown) {
        PageOrder order = preferences->pageOrder();
        order.setHidden(IslandPage::shelf, !shown);
        preferences->setPageOrder(order);
    }
    static std::string contentID(IslandPage page) { return "island.page.content." + std::string(rawValue(page)); }
};

// The brightest pixel (alpha-weighted luminance) of a rendering within a rectangle of points.
double brightestIn(const platform::Image& image, double scale, Rect r) {
    double best = 0;
    for (int y = int(r.minY() * scale); y < int(r.maxY() * scale); ++y)
        for (int x = int(r.minX() * scale); x < int(r.maxX() * scale); ++x) {
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
            const Color c = image.pixel(x, y);
            best = std::max(best, (c.r + c.g + c.b) / 3 * c.a);
        }
    return best;
}

}  // namespace

TEST_F(OpenIsland, EveryBuiltPageAndTheBigIslandRenderAtScaleTwo) {
    std::filesystem::create_directories(kOut);
    playSpotify();
    setOutputs();
    std::weak_ptr<IslandController> weak = island;
    ui::ViewHost host([weak] { return IslandRootView(weak); }, IslandLayout::canvasSize(island->notch()), 2);
    auto settleHost = [&] {
        host.layout();
        vt.advance(1);
        host.layout();
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"open-player", [&] { island->open(IslandPage::nowPlaying); },
         {"island.open", "island.cover", "island.header.bigger", "island.header.settings", contentID(IslandPage::nowPlaying)},
         {"island.header.trash", "island.outputList"}},
        // No lyrics service here: the page shows its notice (the lines have their own renders).
        {"open-lyrics", [&] { island->select(IslandPage::lyrics); },
         {contentID(IslandPage::lyrics), "island.header.bigger"}, {contentID(IslandPage::nowPlaying)}},
        {"open-shelf-empty", [&] { island->select(IslandPage::shelf); },
         {"shelf.dropZone", "island.header.bigger", contentID(IslandPage::shelf)},
         {"island.header.trash", contentID(IslandPage::nowPlaying)}},
        {"open-shelf-tiles",
         [&] { shelf->add({platform::URL::fileURL(file("notes.txt")), platform::URL::fileURL(file("plan.txt"))}); },
         {"shelf.strip", "island.header.trash"}, {"shelf.dropZone"}},
        {"open-output-list",
         [&] {
             island->select(IslandPage::nowPlaying);
             settleHost();
             island->setShowDevices(true);
         },
         {"island.outputList", "island.output.1"}, {contentID(IslandPage::nowPlaying), "island.cover"}},
        {"big-player", [&] { island->openBig(IslandPage::nowPlaying); },
         {"island.big", "island.cover", "island.header.smaller", "island.header.settings"},
         {"island.open", "island.header.bigger", "island.header.trash"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        settleHost();
        for (const auto& id : c.present) EXPECT_TRUE(host.find(id)) << id;
        for (const auto& id : c.absent) EXPECT_FALSE(host.find(id)) << id;
        const auto image = host.render();
        ASSERT_TRUE(image);
        EXPECT_TRUE(platform::writeSnapshotPNG(*image, kOut + "/" + c.name + "@2x.png"));
        EXPECT_EQ(image->width(), int(host.size().width * 2));
        // The page area sits inside the island's body, below the header, and the settings gear
        // is drawn in light strokes on the black body.
        const auto surface = host.find("island.surface");
        const auto area = host.find("island.content");
        const auto gear = host.find("island.header.settings");
        ASSERT_TRUE(surface && area && gear);
        const Rect outer = surface->frame.insetBy(-0.5, -0.5);
        EXPECT_TRUE(outer.contains(area->frame.origin) && outer.contains({area->frame.maxX(), area->frame.maxY()}));
        EXPECT_GE(area->frame.minY(), gear->frame.maxY());
        EXPECT_GT(brightestIn(*image, 2, gear->frame), 0.3);
    }
    // The big island's cover is the large one.
    const auto cover = host.find("island.cover");
    ASSERT_TRUE(cover);
    EXPECT_GT(cover->frame.width(), 100);
}

// Without a pointer: the closed island's press action opens it with the keyboard, Tab walks the
// page's controls and the page tabs, Space presses a tab, Escape closes and gives the keyboard
// back to the window that had it. Opened by the pointer, the island leaves the keyboard alone.
TEST_F(OpenIsland, OpensWalksAndClosesByKeysAlone) {
    playSpotify();
    auto other = server->makeWindow({100, 100, 300, 200}, {platform::StyleMask::titled, false, "Settings"});
    other->makeKeyAndOrderFront();
    server->activate();
    ASSERT_TRUE(other->isKeyWindow());

    island->open(IslandPage::nowPlaying);
    frames(1);
    EXPECT_FALSE(island->panel()->window()->isKeyWindow());
    island->close();
    frames(1);

    ASSERT_FALSE(island->isOpen());
    ASSERT_TRUE(panel().performAccessibilityAction("island.surface", ui::AccessibilityAction::press));
    frames(1);
    ASSERT_TRUE(island->isOpen());
    EXPECT_TRUE(island->panel()->window()->isKeyWindow());

    // Tab by Tab, the name a screen reader hears for the focus, until the walk comes round.
    auto focusedName = [&] {
        for (const auto& n : panel().accessibilityTree())
            if (n.isFocused) return n.info.label;
        return std::string("<no focused node>");
    };
    std::vector<std::string> walked;
    for (int i = 0; i < 40; ++i) {
        server->keyDown(platform::KeyCode::tab, 0, "\t");
        frames(0.05);
        ASSERT_TRUE(panel().focusedElement()) << "Tab " << i;
        const std::string name = focusedName();
        // One node has the focus, and it is the control itself: named, with its action.
        int focusedNodes = 0;
        for (const auto& n : panel().accessibilityTree())
            if (n.isFocused) {
                ++focusedNodes;
                EXPECT_TRUE(n.canPress || n.canIncrement || n.canSetValue) << "Tab " << i << ": " << n.info.label;
            }
        EXPECT_EQ(focusedNodes, 1) << "Tab " << i << ": " << name;
        if (!walked.empty() && name == walked.front()) break;
        walked.push_back(name);
    }
    auto has = [&](const std::string& name) { return std::find(walked.begin(), walked.end(), name) != walked.end(); };
    const std::string lyrics = PageCatalog::descriptor(IslandPage::lyrics).title();
    EXPECT_TRUE(has("Play") || has("Pause")) << ::testing::PrintToString(walked);
    EXPECT_TRUE(has(lyrics)) << ::testing::PrintToString(walked);
    for (const auto& name : walked) EXPECT_FALSE(name.empty());

    // The focus ring on the dark island, as a user sees it.
    EXPECT_TRUE(panel().writePNG(std::string(VANTOR_BINARY_DIR) + "/island-focus-ring.png"));

    // Back to the lyrics tab and Space: the page changes.
    for (std::size_t i = 0; i < walked.size() && focusedName() != lyrics; ++i) {
        server->keyDown(platform::KeyCode::tab, 0, "\t");
        frames(0.05);
    }
    server->keyDown(platform::KeyCode::space, 0, " ");
    frames(1);
    EXPECT_EQ(island->page(), IslandPage::lyrics);
    EXPECT_TRUE(island->isOpen());

    server->keyDown(platform::KeyCode::escape);
    frames(1);
    EXPECT_FALSE(island->isOpen());
    EXPECT_FALSE(island->panel()->window()->isKeyWindow());
    EXPECT_NE(server->keyWindow(), island->panel()->window());
}

TEST_F(OpenIsland, PagesChangeBySwitcherSwipeAndWheelAndPushFromTheSideTheyComeFrom) {
    island->open(IslandPage::nowPlaying);
    server->movePointer(onIsland());
    vt.runPending();
    frames(1);
    const auto pages = island->visiblePages();
    ASSERT_GE(pages.size(), 3u);
    ASSERT_EQ(pages[0], IslandPage::nowPlaying);
    const Rect rest = find(contentID(pages[0]))->frame;

    // Mid-way through the spring the new page is still offset toward the side it came from, and
    // the old one is on its way out; the header's switcher stays where it is.
    auto expectPush = [&](IslandPage to, PageDirection direction) {
        EXPECT_EQ(island->page(), to);
        EXPECT_EQ(island->pageDirection(), direction);
        const Rect switcher = find("island.pageSwitcher")->frame;
        vt.advance(0.08);
        const auto entering = find(contentID(to));
        ASSERT_TRUE(entering);
        if (direction == PageDirection::forward) EXPECT_GT(entering->frame.minX(), rest.minX() + 10);
        else EXPECT_LT(entering->frame.minX(), rest.minX() - 10);
        EXPECT_EQ(find("island.pageSwitcher")->frame, switcher);
        frames(1);
        EXPECT_NEAR(find(contentID(to))->frame.minX(), rest.minX(), 0.01);
        for (IslandPage other : pages)
            if (other != to) EXPECT_FALSE(find(contentID(other))) << rawValue(other);
    };

    clickOn("island.page." + PageCatalog::descriptor(pages[2]).title());
    expectPush(pages[2], PageDirection::forward);
    clickOn("island.page." + PageCatalog::descriptor(pages[0]).title());
    expectPush(pages[0], PageDirection::backward);

    // A two-finger swipe with the fingers moving left pages forward.
    using P = platform::EventPhase;
    server->scroll(20, 0, P::began, P::none, true);
    server->scroll(20, 0, P::changed, P::none, true);
    server->scroll(0, 0, P::ended, P::none, true);
    vt.runPending();
    expectPush(pages[1], PageDirection::forward);

    // A sideways wheel notch pages one, the direction following the order.
    vt.advance(1);
    server->scroll(1, 0);
    vt.runPending();
    ASSERT_NE(island->page(), pages[1]);
    const IslandPage wheeled = island->page();
    expectPush(wheeled, wheeled == pages[0] ? PageDirection::backward : PageDirection::forward);
}

TEST_F(OpenIsland, APageChangeRedrawsThePageAreaAndSwitcherNotTheWholePanel) {
    island->open(IslandPage::nowPlaying);
    std::weak_ptr<IslandController> weak = island;
    const Size canvas = IslandLayout::canvasSize(island->notch());
    ui::ViewHost host([weak] { return IslandRootView(weak); }, canvas);
    host.layout();
    vt.advance(1);
    host.takeDamage();
    island->select(island->visiblePages()[1]);
    host.takeDamage();  // the change itself
    int frames = 0;
    for (; frames < 20 && host.isRequestingFrames(); ++frames) {
        vt.advance(1.0 / 60);
        const Rect d = host.takeDamage();
        EXPECT_LT(d.width() * d.height(), 0.6 * canvas.width * canvas.height) << "frame " << frames;
    }
    EXPECT_GT(frames, 5);
}

TEST_F(OpenIsland, TheOutputListScalesInFromTheTopAndThePagePushesBack) {
    setOutputs();
    island->open(IslandPage::nowPlaying);
    frames(1);
    const Rect rest = find(contentID(IslandPage::nowPlaying))->frame;
    island->setShowDevices(true);
    vt.advance(0.05);
    const auto list = find("island.outputList");
    ASSERT_TRUE(list);
    frames(0.5);
    const auto shown = find("island.outputList");
    ASSERT_TRUE(shown);
    // Scaled about the top centre: the same top and centre, a little narrower on its way in.
    EXPECT_NEAR(list->frame.minY(), shown->frame.minY(), 0.5);
    EXPECT_NEAR(list->frame.midX(), shown->frame.midX(), 0.5);
    EXPECT_LT(list->frame.width(), shown->frame.width());
    EXPECT_FALSE(find(contentID(IslandPage::nowPlaying)));
    // Closing it brings the page back from the edge of the last page change (forward: trailing).
    island->setShowDevices(false);
    vt.advance(0.05);
    const auto back = find(contentID(IslandPage::nowPlaying));
    ASSERT_TRUE(back);
    EXPECT_GT(back->frame.minX(), rest.minX() + 5);
    frames(0.5);
    EXPECT_FALSE(find("island.outputList"));
    EXPECT_NEAR(find(contentID(IslandPage::nowPlaying))->frame.minX(), rest.minX(), 0.01);
}

TEST_F(OpenIsland, HeaderButtonsFollowTheShelfAndTheFeatureAndDoTheirActions) {
    island->open(IslandPage::nowPlaying);
    frames(0.5);
    EXPECT_FALSE(find("island.header.trash"));
    EXPECT_TRUE(find("island.header.bigger"));

    // The trash shows on the shelf page only once it holds a file, and clears it.
    island->select(IslandPage::shelf);
    frames(0.5);
    EXPECT_FALSE(find("island.header.trash"));
    shelf->add({platform::URL::fileURL(file("a.txt"))});
    EXPECT_TRUE(find("island.header.trash"));
    EXPECT_EQ(find("island.header.trash")->label, "Clear shelf");
    island->select(IslandPage::nowPlaying);
    EXPECT_FALSE(find("island.header.trash"));
    island->select(IslandPage::shelf);
    clickOn("island.header.trash");
    EXPECT_TRUE(shelf->items.peek().empty());
    EXPECT_FALSE(find("island.header.trash"));

    // Bigger, then smaller: the island stays open on the same page.
    clickOn("island.header.bigger");
    EXPECT_TRUE(island->isBig());
    EXPECT_EQ(island->modeKind(), Kind::big);
    frames(0.6);
    EXPECT_TRUE(find("island.big"));
    EXPECT_EQ(find("island.header.smaller")->label, "Smaller island");
    clickOn("island.header.smaller");
    EXPECT_FALSE(island->isBig());
    EXPECT_TRUE(island->isOpen());
    EXPECT_EQ(island->page(), IslandPage::shelf);
    frames(0.6);
    EXPECT_TRUE(find("island.open"));

    // "Smaller island" on an island that is not big changes nothing.
    {
        ui::ViewHost buttons([this] { return IslandHeaderButtons(island, true); }, {200, 30});
        buttons.layout();
        const auto smaller = buttons.find("island.header.smaller");
        ASSERT_TRUE(smaller);
        buttons.click({smaller->frame.midX(), smaller->frame.midY()});
        EXPECT_TRUE(island->isOpen());
        EXPECT_FALSE(island->isBig());
    }

    // Without the big-island feature there is no bigger button.
    island->close();
    features->setEnabled(FeatureCatalog::bigIsland, false);
    island->open(IslandPage::nowPlaying);
    frames(0.6);
    EXPECT_FALSE(find("island.header.bigger"));
    EXPECT_TRUE(find("island.header.settings"));

    // Settings: the island is closed by the time the settings are asked to open.
    int asked = 0;
    bool openWhenAsked = true;
    island->openSettings = [&] {
        ++asked;
        openWhenAsked = island->isOpen();
    };
    clickOn("island.header.settings");
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(openWhenAsked);
    EXPECT_FALSE(island->isOpen());
}

TEST_F(OpenIsland, DroppedFilesGoToTheShelfEachOnItsOwnAndOtherDropsAreRefusedOrIgnored) {
    const auto a = file("a.txt"), b = file("b.txt");
    struct Case {
        const char* name;
        ui::DragItem item;
        bool shelfShown;
        bool taken;
        std::size_t added;  // add calls, one file each
    };
    ui::DragItem two;
    two.filePaths = {a.string(), b.string()};
    ui::DragItem link;
    link.otherAddresses = 1;
    ui::DragItem words;
    words.text = "some words";
    for (const Case& c : {Case{"two files", two, true, true, 2}, Case{"a web link", link, true, true, 0},
                          Case{"files, shelf hidden", two, false, false, 0},
                          Case{"text alone", words, true, false, 0}}) {
        SCOPED_TRACE(c.name);
        shelf->clear();
        adds.clear();
        showShelfPage(c.shelfShown);
        island->open(IslandPage::nowPlaying);
        EXPECT_EQ(accept(c.item, island), c.taken);
        EXPECT_EQ(island->page(), c.taken ? IslandPage::shelf : IslandPage::nowPlaying);
        EXPECT_EQ(adds, std::vector<std::size_t>(c.added, 1));
        EXPECT_EQ(shelf->items.peek().size(), c.added);
        EXPECT_FALSE(island->isReceivingDrag());
        island->close();
    }
}

TEST_F(OpenIsland, AFileDragFromAnotherProgramLightsTheShelfAndDropsOntoIt) {
    const auto a = file("a.txt"), b = file("b.txt");
    island->open(IslandPage::nowPlaying);
    server->movePointer(onIsland());
    vt.runPending();
    frames(0.5);
    const std::vector<Point> path{{720, 880}, onIsland()};

    // Hovering anywhere on the open island lights the shelf's drop area (as the window passes on
    // a drag's position), and leaving puts it out.
    island->select(IslandPage::shelf);
    frames(0.5);
    ASSERT_TRUE(panel().findText(ShelfPage::emptyText));
    ui::DragItem hovering;
    hovering.filePaths = {a.string()};
    const auto gear = find("island.header.settings");
    ASSERT_TRUE(gear);
    EXPECT_TRUE(panel().dragMoved({gear->frame.minX() - 30, gear->frame.midY()}, hovering));
    server->displayAll();
    EXPECT_TRUE(panel().findText(ShelfPage::targetedText));
    panel().dragExited();
    server->displayAll();
    EXPECT_TRUE(panel().findText(ShelfPage::emptyText));
    island->select(IslandPage::nowPlaying);
    frames(0.5);

    // Two files: the shelf page, two adds.
    adds.clear();
    EXPECT_TRUE(server->dragFromOutside(platform::makeUriList({a.string(), b.string()}), "", path));
    EXPECT_EQ(island->page(), IslandPage::shelf);
    EXPECT_EQ(adds, (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(shelf->items.peek().size(), 2u);

    // A web link: the shelf page, nothing added.
    shelf->clear();
    island->select(IslandPage::nowPlaying);
    adds.clear();
    EXPECT_TRUE(server->dragFromOutside("https://example.com/page\r\n", "", path));
    EXPECT_EQ(island->page(), IslandPage::shelf);
    EXPECT_TRUE(adds.empty());
    EXPECT_TRUE(shelf->items.peek().empty());

    // The shelf page hidden: refused, the page unchanged.
    island->select(IslandPage::nowPlaying);
    showShelfPage(false);
    EXPECT_FALSE(server->dragFromOutside(platform::makeUriList({a.string()}), "", path));
    EXPECT_EQ(island->page(), IslandPage::nowPlaying);
    EXPECT_TRUE(shelf->items.peek().empty());
}

}  // namespace openisland_test
