// Photos reach the "Scenes" window on a real desktop (Xvfb, openbox, xcompmgr) the two ways a
// user brings them: "Add Photo…" opens the desktop portal's GTK file chooser (xdg-desktop-portal
// with its GTK back end on a private session bus) as the gallery's own dialog, and a picture file
// is dragged out of a GTK program onto the photo section (XDND). Screenshots go to
// screenshots/wallpaper-gallery/.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <filesystem>
#include <fstream>

#include "app/Wallpaper/SystemWallpaperSetter.h"
#include "app/Wallpaper/WallpaperController.h"
#include "app/Wallpaper/WallpaperGalleryModel.h"
#include "app/Wallpaper/WallpaperGalleryWindowController.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/portal/DesktopPortal.h"
#include "FlatGalleryRenderer.h"
#include "support/ChildProcess.h"
#include "support/ComposedDesktop.h"
#include "support/OpenboxDesktop.h"
#include "support/PrivateSessionBus.h"
#include "support/SettingsPortal.h"
#include "support/TempDir.h"

namespace wallpaper_gallery_photos_x11_test {

using namespace tolvin;
using namespace testsupport;
namespace fs = std::filesystem;

using wallpaper_gallery_x11::FlatRenderer;
using wallpaper_gallery_x11::kAmber;

class GalleryPhotos : public OpenboxDesktop {
protected:
    void SetUp() override {
        OpenboxDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        compositor = std::make_unique<Compositor>(*xvfb);
        ASSERT_TRUE(compositor->ok());
        ASSERT_TRUE(waitX([&] { return server->hasCompositor(); }, 10));
        // Frames coming and going on the root wake the waits below.
        XSelectInput(peek, DefaultRootWindow(peek), SubstructureNotifyMask);
        fs::create_directories(shots);
        photos->base = dir.path() / "support";
    }
    void TearDown() override {
        if (controller) controller->stop();
        gallery.reset();
        controller.reset();
        OpenboxDesktop::TearDown();
    }

    // The gallery opened as the desktop section's button opens it, asking `portal` for files.
    void open(std::shared_ptr<platform::portal::DesktopPortal> portal) {
        WallpaperController::Environment env;
        env.setter = std::make_shared<SystemWallpaperSetter>();
        env.cover = [] { return WallpaperController::CoverReading{}; };
        env.defaults = platform::UserDefaults::ephemeral("wallpaper.gallery.photos.x11");
        env.support = dir.path() / "support";
        env.makeRenderer = [] { return std::make_shared<FlatRenderer>(); };
        features->setEnabled(FeatureCatalog::wallpapers, true);
        controller = WallpaperController::make(features, nullptr, photos, std::move(env));
        controller->makeGallery = [this, portal](std::shared_ptr<WallpaperController> c) {
            WallpaperGalleryWindowController::Environment ge;
            ge.windowServer = server;
            ge.portal = portal;
            auto made = WallpaperGalleryWindowController::make(WallpaperGalleryModel::make(std::move(c)), std::move(ge));
            made->model()->dropFolder = dir.path() / "drops";
            return made;
        };
        controller->openGallery(false);
        gallery = controller->gallery();
        ASSERT_TRUE(gallery);
        ASSERT_TRUE(waitX([&] { return gallery->window()->isVisible() && gallery->window()->contentHost()->find("gallery.photos.add"); }));
        ASSERT_TRUE(windowManagerIdle());
    }

    // Where an element of the gallery is on the screen.
    std::pair<int, int> onScreen(const std::string& id) {
        const auto window = gallery->window();
        const auto e = window->contentHost()->find(id);
        EXPECT_TRUE(e) << id;
        if (!e) return {0, 0};
        const double screenHeight = server->screens().front().frame.height();
        return {int(window->frame().minX() + e->frame.midX()), int(screenHeight - window->frame().maxY() + e->frame.midY())};
    }
    void click(const std::string& id) {
        const auto [x, y] = onScreen(id);
        ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
    }

    std::string property(::Window w, const char* name) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(peek, w, atom(name), 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
                Success &&
            data && format == 8)
            text.assign(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        return text;
    }
    // The viewable client window titled `title` (inside its frame), or 0.
    ::Window titled(const std::string& title) {
        for (::Window frame : rootChildren()) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(peek, frame, &a) || a.map_state != IsViewable) continue;
            ::Window root = 0, parent = 0, *kids = nullptr;
            unsigned n = 0;
            std::vector<::Window> candidates{frame};
            if (XQueryTree(peek, frame, &root, &parent, &kids, &n)) candidates.insert(candidates.end(), kids, kids + n);
            if (kids) XFree(kids);
            for (::Window w : candidates)
                if (property(w, "_NET_WM_NAME") == title || property(w, "WM_NAME") == title) return w;
        }
        return 0;
    }
    ::Window transientFor(::Window w) {
        ::Window parent = 0;
        return XGetTransientForHint(peek, w, &parent) ? parent : 0;
    }
    ::Window galleryWindow() {
        const std::string parent = static_cast<const platform::WindowServer&>(*server).portalParent(*gallery->window());
        EXPECT_TRUE(parent.starts_with("x11:")) << parent;
        return parent.size() > 4 ? ::Window(std::stoul(parent.substr(4), nullptr, 16)) : 0;
    }
    fs::path pictureFile(const std::string& name) {
        const fs::path p = dir.path() / name;
        EXPECT_TRUE(platform::writePNG(*platform::Image::filled(320, 200, platform::Color(0.9, 0.1, 0.1)), p.string()));
        return p;
    }
    bool popupAt(int x, int y) {
        for (::Window w : rootChildren()) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(peek, w, &a) && a.override_redirect && a.map_state == IsViewable && a.x == x && a.y == y)
                return true;
        }
        return false;
    }
    std::string readLog(const char* name) {
        std::ifstream in(dir.path() / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // What the photo store holds, for a failure's message.
    std::string photoState() {
        std::string text = std::to_string(photos->photos.peek().size()) + " photos";
        if (const auto& e = photos->error.peek()) text += ", error: " + *e;
        if (photos->isImporting.peek()) text += ", importing";
        return text;
    }
    std::string photoTile() {
        const auto& list = photos->photos.peek();
        if (list.size() != 1) return "";
        return "gallery.tile." + WallpaperChoice::photo(list.front().id, gallery->model()->photoStyleObservable().peek()).id() + ".picture";
    }
    // The photo's thumbnail (the renderer's flat amber) faded in on the screen.
    bool photoShown() {
        if (!waitX([&] {
                const auto host = gallery->window()->contentHost();
                const auto e = host->find(photoTile());
                if (!e) return false;
                const auto c = host->colorAt({e->frame.midX(), e->frame.midY()});
                return nearColour((std::uint32_t(c.r * 255) << 16) | (std::uint32_t(c.g * 255) << 8) | std::uint32_t(c.b * 255), kAmber);
            }))
            return false;
        // The compositor paints on its own time: looked at again after each round trip.
        const auto at = onScreen(photoTile());
        for (int i = 0; i < 100; ++i) {
            const auto shot = screenshot(*xvfb, dir.path() / "screen.xwd");
            if (shot && nearColour(shot->at(at.first, at.second), kAmber)) return true;
            if (!windowManagerIdle()) return false;
        }
        return false;
    }
    void keepShot(const std::string& name) {
        const auto shot = screenshot(*xvfb, dir.path() / "screen.xwd");
        ASSERT_TRUE(shot);
        savePNG(*shot, shots / (name + ".png"));
    }

    TempDir dir;
    const fs::path shots = fs::path(VANTOR_BINARY_DIR) / "screenshots" / "wallpaper-gallery";
    std::shared_ptr<FeatureRegistry> features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    std::shared_ptr<UserPhotoStore> photos = UserPhotoStore::make();
    std::shared_ptr<WallpaperController> controller;
    std::shared_ptr<WallpaperGalleryWindowController> gallery;
};

TEST_F(GalleryPhotos, AddPhotoOpensTheChooserAsTheGallerysDialogATypedPathImportsAndEscapeChangesNothing) {
    if (!SettingsPortal::available()) GTEST_SKIP() << "xdg-desktop-portal and its GTK back end are needed";
    PrivateSessionBus bus(PrivateSessionBus::Kind::own);
    ASSERT_TRUE(bus.ok());
    SettingsPortal portal(bus.address(), xvfb->display(), dir.path() / "portal");
    ASSERT_TRUE(portal.ok()) << portal.logs();
    open(platform::portal::DesktopPortal::make(bus.address()));
    if (HasFatalFailure()) return;
    const auto picture = pictureFile("beach.png");
    const std::string title = WallpaperGalleryWindowController::chooserTitle;

    // The chooser stands over the gallery as its dialog.
    click("gallery.photos.add");
    ::Window chooser = 0;
    ASSERT_TRUE(waitX([&] { return (chooser = titled(title)) != 0; })) << portal.logs();
    EXPECT_EQ(transientFor(chooser), galleryWindow());
    EXPECT_TRUE(gallery->isChoosing());
    ASSERT_TRUE(windowManagerIdle());
    keepShot("chooser");

    // The location field takes a typed path; Return takes the file. A chooser still reading the
    // typed folder lets a Return pass, so Return is pressed again while it stands.
    ASSERT_EQ(xvfb->xdotool({"windowfocus", "--sync", std::to_string(chooser)}), 0);
    const auto unlocated = screenshot(*xvfb, dir.path() / "screen.xwd");
    ASSERT_TRUE(unlocated);
    ASSERT_EQ(xvfb->xdotool({"key", "ctrl+l"}), 0);
    // Keys typed before GTK has drawn the location field can go nowhere: the chooser's picture
    // changes once it has.
    bool located = false;
    for (int round = 0; round < 200 && !located; ++round) {
        const auto shot = screenshot(*xvfb, dir.path() / "screen.xwd");
        located = shot && shot->rgb != unlocated->rgb;
        if (!located) ASSERT_TRUE(windowManagerIdle());
    }
    ASSERT_TRUE(located) << "the chooser showed no location field";
    ASSERT_EQ(xvfb->xdotool({"type", "--delay", "15", picture.string()}), 0);
    bool taken = false;
    for (int tries = 0; tries < 10 && !taken; ++tries) {
        ASSERT_EQ(xvfb->xdotool({"key", "Return"}), 0);
        taken = waitX([&] { return photos->photos.peek().size() == 1 || !titled(title); }, 3);
    }
    ASSERT_TRUE(waitX([&] {
        return photos->error.peek() || (!gallery->isChoosing() && !photoTile().empty() && gallery->window()->contentHost()->find(photoTile()));
    }))
        << photoState() << "\n" << portal.logs();
    ASSERT_FALSE(photos->error.peek()) << photoState();
    EXPECT_EQ(photos->photos.peek().front().name, "beach");
    EXPECT_EQ(gallery->model()->selection.peek().kind, WallpaperChoice::Kind::photo);
    EXPECT_FALSE(photos->error.peek());
    ASSERT_TRUE(photoShown());
    ASSERT_TRUE(windowManagerIdle());
    keepShot("chosen");

    // Escape leaves everything as it was.
    const auto selected = gallery->model()->selection.peek();
    click("gallery.photos.add");
    ASSERT_TRUE(waitX([&] { return (chooser = titled(title)) != 0; })) << portal.logs();
    ASSERT_EQ(xvfb->xdotool({"windowfocus", "--sync", std::to_string(chooser)}), 0);
    ASSERT_EQ(xvfb->xdotool({"key", "Escape"}), 0);
    // The portal answers, and the chooser goes from the screen.
    ASSERT_TRUE(waitX([&] { return !gallery->isChoosing() && !titled(title); })) << portal.logs();
    EXPECT_EQ(photos->photos.peek().size(), 1u);
    EXPECT_EQ(gallery->model()->selection.peek(), selected);
    EXPECT_FALSE(photos->error.peek());
}

TEST_F(GalleryPhotos, APictureDraggedFromAGtkProgramOntoThePhotoSectionIsImported) {
    open(platform::portal::DesktopPortal::make("unix:path=" + (dir.path() / "no-bus").string()));
    if (HasFatalFailure()) return;
    const auto picture = pictureFile("dragged picture.png");
    // A GTK window offering the file, over the preview column.
    const auto ready = dir.path() / "source-ready";
    const pid_t gtk = spawnChild({"/usr/bin/python3", gtkHelper(), "drag-source", "700", "560", "file://" + dir.path().string() + "/dragged%20picture.png",
                                  ready.string()},
                                 environmentWithDisplay(xvfb->display()), {(dir.path() / "gtk.log").string(), false, true});
    ASSERT_GT(gtk, 0);
    // Its window maps on the root, where the waits hear of it; GTK reads the pointer's events after
    // its own map.
    ASSERT_TRUE(waitX([&] { return popupAt(700, 560); }, 60)) << readLog("gtk.log");

    // Pressed on it and moved past GTK's drag threshold, all over its own window: no program is
    // told of the drag yet. The moves to the drop area come once GTK owns the drag's selection.
    const Atom dragSelection = XInternAtom(peek, "XdndSelection", False);
    const ::Window ownerBefore = XGetSelectionOwner(peek, dragSelection);
    ASSERT_EQ(xvfb->xdotool({"mousemove", "760", "620", "mousedown", "1", "mousemove", "775", "630", "mousemove", "800", "640"}), 0);
    ASSERT_TRUE(waitX([&] {
        const ::Window owner = XGetSelectionOwner(peek, dragSelection);
        return owner != None && owner != ownerBefore;
    })) << "GTK began no drag\n" << readLog("gtk.log");
    // GTK sends one position at a time, and a move it reads before our answer to the last one is
    // kept but never sent, even once the answer comes (on a loaded machine only the first of three
    // quick moves reached us, off the photo section). So each move waits for our answer to the
    // one before: the first lands on the drop area, the photo section taking it is the answer, and
    // the wait's sync has put that answer at the X server before the next move is made.
    const auto [x, y] = onScreen("gallery.photos.dropArea");
    ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(x + 10), std::to_string(y + 5)}), 0);
    ASSERT_TRUE(waitX([&] { return gallery->model()->isDropTargeted.peek(); }))
        << "the photo section saw no drag at " << x + 10 << "," << y + 5 << " (the window at " << gallery->window()->frame().minX()
        << "," << gallery->window()->frame().minY() << ")\n"
        << readLog("gtk.log");
    ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(x), std::to_string(y)}), 0);
    ASSERT_TRUE(waitX([&] { return gallery->window()->contentHost()->find("gallery.photos.dropArea").has_value(); }));
    keepShot("drag-over");
    // Our answer reaches the source before the release does.
    server->sync();
    ASSERT_EQ(xvfb->xdotool({"mouseup", "1"}), 0);
    ASSERT_TRUE(waitX([&] { return photos->error.peek() || (!photoTile().empty() && gallery->window()->contentHost()->find(photoTile())); }));
    ASSERT_FALSE(photos->error.peek()) << photoState();
    EXPECT_EQ(photos->photos.peek().front().name, "dragged picture");
    EXPECT_FALSE(gallery->model()->isDropTargeted.peek());
    EXPECT_TRUE(fs::exists(picture)) << "a dropped file is imported where it lies, not moved";
    ASSERT_TRUE(photoShown());
    ASSERT_TRUE(windowManagerIdle());
    keepShot("dropped");
    endChild(gtk);
}

}  // namespace wallpaper_gallery_photos_x11_test
