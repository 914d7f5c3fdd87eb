// The "Scenes" window on a real desktop (Xvfb with openbox and xcompmgr, the root picture back
// end), played with xdotool: opened as the desktop section's button opens it, a painting picked
// with a click, "Set as Wallpaper" clicked, and the root window beside the gallery shows the new
// picture. The renders are flat colours written at once (the renderer has tests of its own).
// Screenshots go to screenshots/wallpaper-gallery/.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Wallpaper/SystemWallpaperSetter.h"
#include "app/Wallpaper/WallpaperController.h"
#include "app/Wallpaper/WallpaperGalleryModel.h"
#include "app/Wallpaper/WallpaperGalleryWindowController.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/portal/DesktopPortal.h"
#include "FlatGalleryRenderer.h"
#include "support/ComposedDesktop.h"
#include "support/TempDir.h"

namespace wallpaper_gallery_x11_test {

using namespace tolvin;
using namespace testsupport;
namespace fs = std::filesystem;

constexpr std::uint32_t painted = wallpaper_gallery_x11::kPainted;
using wallpaper_gallery_x11::FlatRenderer;

TEST(GalleryOnX11, PickAPaintingAndSetItOnTheRoot) {
    ComposedDesktop desktop;
    if (!ComposedDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, xcompmgr or xdotool missing (scripts/packages.txt installs them)";
    ASSERT_TRUE(desktop.start(true));
    TempDir dir;
    const fs::path shots = fs::path(VANTOR_BINARY_DIR) / "screenshots" / "wallpaper-gallery";
    fs::create_directories(shots);

    SystemWallpaperSetter::Options options;
    options.server = "x11";
    options.currentDesktop = "openbox";
    options.otherDesktopWindow = [] { return false; };
    options.display = desktop.xvfb.display();
    options.previousFolder = dir.path() / "previous";
    auto setter = std::make_shared<SystemWallpaperSetter>(options);
    ASSERT_EQ(setter->backend(), SystemWallpaperSetter::Backend::rootPicture);

    auto photos = UserPhotoStore::make();
    photos->base = dir.path();
    WallpaperController::Environment env;
    env.setter = setter;
    env.cover = [] { return WallpaperController::CoverReading{}; };
    env.defaults = platform::UserDefaults::ephemeral("wallpaper.gallery.x11");
    env.support = dir.path();
    env.makeRenderer = [] { return std::make_shared<FlatRenderer>(); };
    auto features = std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    features->setEnabled(FeatureCatalog::wallpapers, true);
    auto controller = WallpaperController::make(features, nullptr, photos, std::move(env));
    controller->makeGallery = [&](std::shared_ptr<WallpaperController> c) {
        WallpaperGalleryWindowController::Environment ge;
        ge.windowServer = desktop.server;
        ge.portal = platform::portal::DesktopPortal::make("unix:path=" + (dir / "no-bus").string());
        return WallpaperGalleryWindowController::make(WallpaperGalleryModel::make(std::move(c)), std::move(ge));
    };

    // What the desktop section's "Open Scenes…" runs.
    controller->openGallery(false);
    const auto gallery = controller->gallery();
    ASSERT_TRUE(gallery);
    const auto window = gallery->window();
    const auto model = gallery->model();
    const auto items = controller->catalogue().itemsIn(model->category.peek());
    ASSERT_GE(items.size(), 2u);
    const std::string tile = "gallery.tile." + items[1].id + ".picture";
    ASSERT_TRUE(desktop.pump([&] { return window->isVisible() && window->contentHost()->find(tile); }));

    const double screenHeight = desktop.server->screens().front().frame.height();
    auto click = [&](const std::string& id) {
        const auto e = window->contentHost()->find(id);
        ASSERT_TRUE(e) << id;
        const int x = int(window->frame().minX() + e->frame.midX());
        const int y = int(screenHeight - window->frame().maxY() + e->frame.midY());
        ASSERT_EQ(desktop.xvfb.xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
    };
    click(tile);
    ASSERT_TRUE(desktop.pump([&] { return model->selection.peek() == WallpaperChoice::item(items[1].id); }));
    // The preview of the painting picked comes in.
    ASSERT_TRUE(desktop.pump([&] { return model->image(model->selection.peek(), true) != nullptr; }));
    auto before = screenshot(desktop.xvfb, dir.path() / "before.xwd");
    ASSERT_TRUE(before);
    savePNG(*before, shots / "picked.png");
    EXPECT_FALSE(nearColour(before->at(20, 400), painted)) << "the root is not painted yet";

    click("gallery.paint");
    std::optional<Shot> after;
    ASSERT_TRUE(desktop.pump([&] {
        after = screenshot(desktop.xvfb, dir.path() / "after.xwd");
        return after && nearColour(after->at(20, 400), painted) && nearColour(after->at(1260, 400), painted);
    })) << "the root beside the gallery shows the new picture";
    // The status line says so.
    ASSERT_TRUE(desktop.pump([&] {
        const auto line = window->contentHost()->find("gallery.message");
        return line && line->text == "Set on 1 screen";
    }));
    after = screenshot(desktop.xvfb, dir.path() / "after.xwd");
    ASSERT_TRUE(after);
    savePNG(*after, shots / "set.png");
    controller->stop();
}

}  // namespace wallpaper_gallery_x11_test
