// The "Scenes" window on a real desktop (Xvfb with openbox and xcompmgr, the root picture back
// end), played with xdotool: opened as the desktop section's button opens it, a painting picked
// with a click, "Set as Wallpaper" clicked, and the root window beside the gallery shows the new
// picture. The renders are flat colours written at once (the renderer has tests of its own).
// Each step waits for the window manager to have placed what it clicks. Screenshots go to
// screenshots/wallpaper-gallery/.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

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
#include "support/OpenboxDesktop.h"
#include "support/TempDir.h"

namespace wallpaper_gallery_x11_test {

using namespace tolvin;
using namespace testsupport;
namespace fs = std::filesystem;

constexpr std::uint32_t painted = wallpaper_gallery_x11::kPainted;
using wallpaper_gallery_x11::FlatRenderer;

class GalleryOnX11 : public OpenboxDesktop {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/xcompmgr")) GTEST_SKIP() << "xcompmgr missing (scripts/packages.txt installs it)";
        OpenboxDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        compositor = std::make_unique<Compositor>(*xvfb);
        ASSERT_TRUE(compositor->ok());
        ASSERT_TRUE(waitX([&] { return server->hasCompositor(); }, 10));
        // Frames coming and going on the root wake the waits below.
        XSelectInput(peek, DefaultRootWindow(peek), SubstructureNotifyMask);
    }
    // A screenshot once `done` holds for one: the compositor paints on its own time, so it is
    // looked at again after each round trip through the window manager.
    std::optional<Shot> shotWhen(const std::function<bool(const Shot&)>& done) {
        for (int i = 0; i < 100; ++i) {
            auto shot = screenshot(*xvfb, dir.path() / "screen.xwd");
            if (shot && done(*shot)) return shot;
            if (!windowManagerIdle()) return std::nullopt;
        }
        return std::nullopt;
    }
    TempDir dir;
};

TEST_F(GalleryOnX11, PickAPaintingAndSetItOnTheRoot) {
    const fs::path shots = fs::path(VANTOR_BINARY_DIR) / "screenshots" / "wallpaper-gallery";
    fs::create_directories(shots);

    SystemWallpaperSetter::Options options;
    options.server = "x11";
    options.currentDesktop = "openbox";
    options.otherDesktopWindow = [] { return false; };
    options.display = xvfb->display();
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
        ge.windowServer = server;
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
    ASSERT_TRUE(waitX([&] { return window->isVisible() && window->contentHost()->find(tile); }));

    const double screenHeight = server->screens().front().frame.height();
    // Where an element stands once the manager has placed the window (it frames and moves the
    // window after it maps), and our server has heard so.
    auto onScreen = [&](const std::string& id) -> std::optional<std::pair<int, int>> {
        if (!windowManagerIdle()) return std::nullopt;
        const auto e = window->contentHost()->find(id);
        if (!e) return std::nullopt;
        return std::pair{int(window->frame().minX() + e->frame.midX()), int(screenHeight - window->frame().maxY() + e->frame.midY())};
    };
    auto click = [&](const std::string& id) {
        const auto at = onScreen(id);
        ASSERT_TRUE(at) << id;
        ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(at->first), std::to_string(at->second), "click", "1"}), 0);
    };
    click(tile);
    ASSERT_TRUE(waitX([&] { return model->selection.peek() == WallpaperChoice::item(items[1].id); }));
    // The preview of the painting picked comes in.
    ASSERT_TRUE(waitX([&] { return model->image(model->selection.peek(), true) != nullptr; }));
    // ... and fades in on the screen.
    const auto preview = onScreen("gallery.preview");
    ASSERT_TRUE(preview);
    const auto before = shotWhen([&](const Shot& s) { return nearColour(s.at(preview->first, preview->second), wallpaper_gallery_x11::kAmber); });
    ASSERT_TRUE(before) << "the preview did not show";
    savePNG(*before, shots / "picked.png");
    EXPECT_FALSE(nearColour(before->at(20, 400), painted)) << "the root is not painted yet";

    click("gallery.paint");
    // The status line says so, once the picture was set.
    ASSERT_TRUE(waitX([&] {
        const auto line = window->contentHost()->find("gallery.message");
        return line && line->text == "Set on 1 screen";
    }));
    const auto after = shotWhen([&](const Shot& s) { return nearColour(s.at(20, 400), painted) && nearColour(s.at(1260, 400), painted); });
    ASSERT_TRUE(after) << "the root beside the gallery shows the new picture";
    savePNG(*after, shots / "set.png");
    controller->stop();
}

}  // namespace wallpaper_gallery_x11_test
