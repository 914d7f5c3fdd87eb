// The tools page on the headless window server: each combination of the mirror and the notes,
// small and large; the note field's typing, placeholder and buttons; the camera tile showing
// GStreamer's test bars mirrored in a circle. Renders under build/release/tools/.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Island/IslandFixture.h"
#include "app/Island/IslandPanel.h"
#include "app/Island/ToolsPage.h"
#include "platform/graphics/Image.h"
#include "support/doubles/FakeWorkspace.h"

namespace tolvin::tools_page_test {

namespace ui = platform::ui;
namespace fs = std::filesystem;
using platform::Color;

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/tools";

class ToolsPageTest : public testing::IslandFixture {
protected:
    void SetUp() override {
        IslandFixture::SetUp();
        fs::create_directories(kOut);
        features->setEnabled(FeatureCatalog::notes, true);
        features->setEnabled(FeatureCatalog::cameraMirror, true);
        tools = ToolsHub::make(features, preferences->defaults(), dir.path() / "Notes");
        island->setTools(tools);
        platform::Workspace::setShared(workspace);
        // The tools page starts hidden; these tests show it.
        PageOrder order = preferences->pageOrder();
        order.setHidden(IslandPage::tools, false);
        preferences->setPageOrder(order);
    }
    void TearDown() override {
        platform::Workspace::setShared(nullptr);
        IslandFixture::TearDown();
    }
    static Size pageSize(bool large) { return large ? Size{640, 200} : Size{440, 96}; }
    void showPage(bool large) {
        show([this, large] { return ToolsPage(island, large).padding(8); }, {pageSize(large).width + 16, pageSize(large).height + 16});
    }
    bool present(const std::string& id) {
        server->displayAll();
        return host().find(id).has_value();
    }
    void save(const std::string& name) {
        server->displayAll();
        auto shot = server->captureWindow(*window);
        ASSERT_TRUE(shot);
        EXPECT_TRUE(platform::writeSnapshotPNG(*shot, kOut + "/" + name + ".png"));
    }
    void type(const std::string& text) {
        for (char c : text) {
            ui::KeyPress key;
            if (c == '\n') key.keyCode = platform::KeyCode::returnKey;
            else key.characters = std::string(1, c);
            host().keyDown(key);
        }
        server->displayAll();
    }

    std::shared_ptr<ToolsHub> tools;
    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();
};

TEST_F(ToolsPageTest, EachRowOfThePageSmallAndLarge) {
    struct Row {
        const char* name;
        bool mirror, notes;
    };
    const Row rows[] = {{"mirror-and-note", true, true}, {"mirror-alone", true, false}, {"note-alone", false, true},
                        {"nothing", false, false}};
    for (bool large : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (large ? " large" : " small"));
            island->appearance().mirror()->enabled.set(row.mirror);
            features->setEnabled(FeatureCatalog::notes, row.notes);
            EXPECT_EQ(island->isAvailable(IslandPage::tools), row.mirror || row.notes);
            showPage(large);
            EXPECT_EQ(present("tools.mirror"), row.mirror);
            EXPECT_EQ(present("tools.note"), row.notes);
            if (!row.mirror && !row.notes) {
                save(std::string("page-") + row.name + (large ? "-large" : "-small"));
                continue;
            }
            const auto page = element("tools.page");
            if (row.mirror) {
                const auto tile = element("tools.mirror");
                EXPECT_NEAR(tile.frame.width(), large ? 132 : 74, 0.5);
                if (!row.notes) EXPECT_NEAR(tile.frame.midX(), page.frame.midX(), 1);  // alone, centred
                else EXPECT_NEAR(tile.frame.minX(), page.frame.minX(), 1);
            }
            if (row.notes) {
                const auto field = element("tools.note");
                const auto button = element("tools.note.square.and.pencil");
                EXPECT_NEAR(button.frame.width(), 22, 0.5);
                EXPECT_NEAR(button.frame.minX() - field.frame.maxX(), 6, 1);
                if (row.mirror) EXPECT_NEAR(field.frame.minX() - element("tools.mirror").frame.maxX(), large ? 18 : 12, 1);
                else EXPECT_NEAR(field.frame.minX(), page.frame.minX(), 1);
                if (large) EXPECT_LE(field.frame.height(), 180.5);
                else EXPECT_NEAR(field.frame.height(), page.frame.height(), 1);
            }
            save(std::string("page-") + row.name + (large ? "-large" : "-small"));
        }
    }
}

TEST_F(ToolsPageTest, TypingMakesANoteSavesItAndKeepsTheIslandFromClosing) {
    island->appearance().mirror()->enabled.set(true);
    showPage(false);
    EXPECT_TRUE(host().findText("Jot something down").has_value());
    save("note-empty");
    // A click anywhere in the field, also on the placeholder, gives the editor the keyboard.
    host().click(element("tools.note").frame.center());
    type("Shopping\nmilk");
    ASSERT_TRUE(tools->notes()->selected());
    EXPECT_EQ(tools->notes()->selected()->text, "Shopping\nmilk");
    EXPECT_EQ(tools->lastTyping, vt.date());
    EXPECT_FALSE(host().findText("Jot something down").has_value());
    save("note-typed");
    const auto id = tools->notes()->selected()->id;
    vt.advance(0.6);
    EXPECT_EQ(testsupport::TempDir::read(dir.path() / "Notes" / id), "Shopping\nmilk");
    // Deleting every character shows the placeholder again and makes no second note.
    for (int i = 0; i < 13; ++i) host().keyDown(ui::KeyPress{platform::KeyCode::deleteKey});
    server->displayAll();
    EXPECT_TRUE(host().findText("Jot something down").has_value());
    EXPECT_EQ(tools->notes()->notes.peek().size(), 1u);
}

TEST_F(ToolsPageTest, TheNoteButtons) {
    island->appearance().mirror()->enabled.set(false);
    showPage(true);
    // No folder yet: "Show notes in Files" opens nothing.
    host().click(element("tools.note.folder").frame.center());
    EXPECT_TRUE(workspace->opened().empty());
    // Pending text is written before the folder opens.
    ASSERT_TRUE(host().focus("tools.note.editor"));
    type("first");
    host().click(element("tools.note.folder").frame.center());
    ASSERT_EQ(workspace->opened().size(), 1u);
    EXPECT_NE(workspace->opened()[0].find("/Notes"), std::string::npos);
    EXPECT_EQ(testsupport::TempDir::read(dir.path() / "Notes" / tools->notes()->selected()->id), "first");
    // "New note" twice over a blank note leaves one blank note, not two.
    host().click(element("tools.note.square.and.pencil").frame.center());
    vt.advance(2);
    host().click(element("tools.note.square.and.pencil").frame.center());
    EXPECT_EQ(tools->notes()->notes.peek().size(), 2u);
    EXPECT_TRUE(tools->notes()->selected()->text.empty());
}

TEST_F(ToolsPageTest, TheTileShowsTheTestBarsMirroredInACircle) {
    const auto& mirror = island->appearance().mirror();
    mirror->makeSource = [] { return std::make_unique<CameraMirrorSource>(platform::CameraSource::Options{"videotestsrc pattern=smpte is-live=true"}); };
    mirror->authorization = [] { return platform::CameraAuthorization::authorized; };
    const double d = 132;
    show([mirror, d] { return MirrorTile(mirror, Color::white(), d); }, {d, d});
    EXPECT_TRUE(host().findText("Camera").has_value());
    mirror->islandOpenChanged(true);
    mirror->toggle();
    server->displayAll();
    ASSERT_TRUE(waitFor([&] { return mirror->source() && mirror->source()->latestFrame(); }));
    vt.advance(0.5);  // the tile's fade
    server->displayAll();
    auto shot = server->captureWindow(*window);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(platform::writeSnapshotPNG(*shot, kOut + "/mirror-tile.png"));
    const double s = shot->width() / d;
    auto at = [&](double fx, double fy) { return shot->pixel(int(fx * d * s), int(fy * d * s)); };
    // Left of the tile the bars' red, right of it their yellow: the picture is reversed.
    const Color left = at(0.15, 0.3), right = at(0.85, 0.3), middle = at(0.5, 0.3), corner = at(0.03, 0.03);
    EXPECT_GT(left.r, 0.6);
    EXPECT_LT(left.g, 0.2);
    EXPECT_LT(left.b, 0.2);
    EXPECT_GT(right.r, 0.6);
    EXPECT_GT(right.g, 0.6);
    EXPECT_LT(right.b, 0.2);
    EXPECT_LT(middle.r, 0.2);  // green
    EXPECT_GT(middle.g, 0.6);
    // Outside the circle: the window's black.
    EXPECT_LT(corner.r + corner.g + corner.b, 0.1);
    mirror->islandOpenChanged(false);
    EXPECT_EQ(mirror->source(), nullptr);
}

// A started source with no camera behind it, as on a computer without one.
class NoCameraSource final : public MirrorFrameSource {
public:
    void start() override { running_ = true; }
    void stop() override { running_ = false; }
    bool isRunning() const override { return running_; }
    bool hasStarted() const override { return running_; }
    std::shared_ptr<const platform::VideoFrame> latestFrame() const override { return nullptr; }
    platform::CameraProblem problem() const override { return platform::CameraProblem::noDevice; }

private:
    bool running_ = false;
};

// With no camera, or one that will not open, the tile says so instead of showing an empty ring.
TEST_F(ToolsPageTest, TheTileSaysWhenThereIsNoCameraOrItWillNotOpen) {
    struct Row {
        const char* name;
        std::function<std::unique_ptr<MirrorFrameSource>()> make;
        const char* caption;
    };
    const Row rows[] = {
        {"mirror-no-camera", [] { return std::make_unique<NoCameraSource>(); }, "No camera"},
        {"mirror-will-not-open",
         [] { return std::make_unique<CameraMirrorSource>(platform::CameraSource::Options{"v4l2src device=/dev/vantor-no-such-camera"}); },
         "Unavailable"},
    };
    const auto& mirror = island->appearance().mirror();
    mirror->authorization = [] { return platform::CameraAuthorization::authorized; };
    const double d = 74;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        mirror->makeSource = row.make;
        show([mirror, d] { return MirrorTile(mirror, Color::white(), d); }, {d, d});
        mirror->islandOpenChanged(true);
        mirror->toggle();
        ASSERT_TRUE(waitFor([&] {
            server->displayAll();
            return host().findText(row.caption).has_value();
        }));
        EXPECT_FALSE(host().findText("Waiting"));
        vt.advance(0.5);  // the tile's fade
        save(row.name);
        // The caption sits inside the ring, where the picture would be.
        const auto caption = host().findText(row.caption);
        ASSERT_TRUE(caption);
        EXPECT_NEAR(caption->frame.midX(), d / 2, 1);
        // Clicking again turns the request off; the tile is idle again.
        mirror->toggle();
        server->displayAll();
        EXPECT_TRUE(host().findText("Camera").has_value());
        EXPECT_EQ(mirror->source(), nullptr);
        mirror->islandOpenChanged(false);
    }
}

// The island's panel takes the keyboard only while the pointer is over the note or it has the
// keyboard, and lets go (clearing the focus) when the note leaves.
TEST_F(ToolsPageTest, TheKeyboardGateFollowsThePointerAndTheFocus) {
    auto panel = IslandPanel::make(*server, {500, 600, 300, 100});
    bool shown = true;
    auto content = std::make_shared<ui::ViewHost>([this, panel, &shown] {
        return shown ? IslandNoteField(tools, Color::white(), panel).frame(280, 80) : ui::View();
    });
    panel->setContentHost(content);
    panel->window()->orderFront();
    server->displayAll();
    vt.runPending();
    EXPECT_FALSE(panel->acceptsKeyboard());
    content->pointerMoved({140, 40});
    server->displayAll();
    EXPECT_TRUE(panel->acceptsKeyboard());
    content->pointerMoved({295, 95});  // off the field, still in the panel
    server->displayAll();
    EXPECT_FALSE(panel->acceptsKeyboard());
    ASSERT_TRUE(content->focus("tools.note.editor"));
    server->displayAll();
    EXPECT_TRUE(panel->acceptsKeyboard());
    shown = false;
    content->setNeedsLayout();
    server->displayAll();
    vt.runPending();
    EXPECT_FALSE(panel->acceptsKeyboard());
    EXPECT_FALSE(content->find("tools.note.editor"));
}

// The island stays open while the user types, and tells the mirror of every open and close.
TEST_F(ToolsPageTest, TypingHoldsTheCloseAndTheMirrorFollowsTheIsland) {
    island->start();
    const auto& mirror = island->appearance().mirror();
    island->open(IslandPage::tools);
    EXPECT_EQ(island->page(), IslandPage::tools);
    EXPECT_TRUE(mirror->policy.peek().islandOpen);
    moveTo(onIsland());
    tools->lastTyping = vt.date();
    moveTo(away());
    vt.advance(1);
    EXPECT_TRUE(island->isOpen());  // the close came due under 4 s after the keystroke
    vt.advance(2.5);
    EXPECT_TRUE(island->isOpen());
    vt.advance(1);
    EXPECT_FALSE(island->isOpen());
    EXPECT_FALSE(mirror->policy.peek().islandOpen);
}

}  // namespace tolvin::tools_page_test
