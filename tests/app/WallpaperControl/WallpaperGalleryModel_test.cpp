// The gallery's model and window over a wallpaper controller whose renders are faked
// (GalleryFixture.h).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/Wallpaper/WallpaperGalleryModel.h"
#include "app/Wallpaper/WallpaperGalleryWindowController.h"
#include "platform/portal/DesktopPortal.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/Window.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "GalleryFixture.h"
#include "support/ImageFixtures.h"

namespace wallpapergallerymodel_test {

using namespace tolvin;
namespace fs = std::filesystem;
using Controller = WallpaperController;
using Model = WallpaperGalleryModel;

// The width stays 1600 and the height follows the screen's proportions: 3440x1440 gives 1600 *
// 1440 / 3440 = 669.8, rounded to 670. The ultra-wide 5120x1080 would give 337.5, so the floor of
// 400 applies. With no screen at all, or one whose size is zero, there is no ratio to work from
// and 1600x1000 is used.
TEST_F(GalleryModel, PreviewSizeFollowsTheTargetScreenWithAFloor) {
    struct Case {
        std::vector<WallpaperScreen> screens;
        std::optional<std::string> target;
        std::pair<int, int> size;
    };
    const WallpaperScreen laptop{"a", 2880, 1800}, wide{"b", 3440, 1440}, ultra{"c", 5120, 1080}, flat{"d", 0, 0};
    const Case cases[] = {
        {{}, std::nullopt, {1600, 1000}},
        {{laptop}, std::nullopt, {1600, 1000}},
        {{wide, laptop}, std::nullopt, {1600, 670}},
        {{laptop, ultra}, "c", {1600, 400}},
        {{laptop, wide}, "gone", {1600, 1000}},  // a target no longer attached: the first screen
        {{flat}, std::nullopt, {1600, 1000}},     // a screen without a size
    };
    // The same model serves each case, so the size has to be worked out afresh from the current
    // screens and target at every call; a size remembered from an earlier case would fail the next
    // one.
    for (const auto& c : cases) {
        screens = c.screens;
        model->target.set(c.target);
        EXPECT_EQ(model->previewSize(), c.size) << (c.target ? *c.target : "no target");
    }
}

// A key has the form choice, then preview or thumb, then the source, parted by bars. The source
// holds whatever would make the picture differ: nothing for a catalogue item, the song for a
// cover, the canvas size for a photo's preview. A photo's thumbnail leaves the size out, so it
// outlives a change of screen.
TEST_F(GalleryModel, KeysNameTheChoiceTheKindAndWhatItWasMadeFrom) {
    screens = {{"a", 3440, 1440}};
    EXPECT_EQ(model->key(WallpaperChoice::item("boreal"), true), "boreal|preview|");
    EXPECT_EQ(model->key(WallpaperChoice::item("boreal"), false), "boreal|thumb|");
    EXPECT_EQ(model->key(WallpaperChoice::cover(CoverWallpaperKind::swirl), false), "cover-swirl|thumb|none");
    EXPECT_EQ(model->key(WallpaperChoice::photo("p1", PhotoWallpaperStyle::oil), true), "photo-oil-p1|preview|1600x670");
    EXPECT_EQ(model->key(WallpaperChoice::photo("p1", PhotoWallpaperStyle::oil), false), "photo-oil-p1|thumb|");
    // Only the song changes here, and the key built by the next call already carries its id, title
    // and artist where the word none stood before.
    song = "t1";
    EXPECT_EQ(model->key(WallpaperChoice::cover(CoverWallpaperKind::swirl), true), "cover-swirl|preview|t1|Song t1|Artist");
}

// Image loading is driven by virtual time: a load is asked for, the clock is advanced by one
// second, and the renderer's list of sizes tells how many renders really ran.
TEST_F(GalleryModel, RendersOncePerKeyKeepsFourPreviewsAndRetriesFailures) {
    platform::VirtualTime vt;
    const auto& items = controller->catalogue().items;
    ASSERT_GE(items.size(), 5u);
    const auto first = WallpaperChoice::item(items[0].id);
    // Both requests come before any work has run, so the second finds nothing in the cache and
    // must be joined to the first by its key. One loading entry and, after the clock moves, one
    // recorded size prove it.
    load(first, true);
    load(first, true);
    vt.runPending();
    EXPECT_EQ(model->loading().size(), 1u);
    vt.advance(1);
    ASSERT_EQ(renderer->sizes.size(), 1u);
    // The default 1600x1000 preview reaches the renderer in pixels, while the image handed back
    // reports its size in points.
    EXPECT_EQ(renderer->sizes[0], std::make_pair(1600, 1000));
    const auto image = model->image(first, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 800);  // half the pixels, in points
    EXPECT_EQ(image->size().height, 500);
    EXPECT_TRUE(model->loading().empty());
    load(first, true);  // cached: no render
    vt.advance(1);
    EXPECT_EQ(renderer->sizes.size(), 1u);

    // A thumbnail is 480x300 and does not count among the previews.
    load(first, false);
    vt.advance(1);
    EXPECT_EQ(renderer->sizes.back(), std::make_pair(480, 300));
    // Items 1 to 4 join the preview of item 0, which makes five against a limit of four, so the
    // one loaded first is evicted. Its thumbnail, loaded in between, has a key of its own and
    // stays.
    for (std::size_t i = 1; i < 5; ++i) {
        load(WallpaperChoice::item(items[i].id), true);
        vt.advance(1);
    }
    EXPECT_FALSE(model->image(first, true)) << "the oldest of five previews goes";
    EXPECT_TRUE(model->image(first, false));
    for (std::size_t i = 1; i < 5; ++i) EXPECT_TRUE(model->image(WallpaperChoice::item(items[i].id), true));
    EXPECT_EQ(model->previewOrder().size(), 4u);

    // A failure caches nothing; a cancelled render is dropped; both may be tried again.
    renderer->fail = true;
    // The eviction above matters here: with its preview still cached, this load would return
    // without reaching the failing renderer.
    load(first, true);
    vt.advance(1);
    EXPECT_FALSE(model->image(first, true));
    EXPECT_TRUE(model->loading().empty());
    renderer->fail = false;
    // The cancel must land while the render is still under way, hence half a second rather than
    // the full one used elsewhere. The further second gives a late result the chance to arrive,
    // and it must neither be stored nor leave a loading entry behind.
    const auto cancelled = load(first, true);
    vt.advance(0.5);
    cancelled.cancel();
    vt.advance(1);
    EXPECT_FALSE(model->image(first, true));
    EXPECT_TRUE(model->loading().empty());
    load(first, true);
    vt.advance(1);
    EXPECT_TRUE(model->image(first, true));
}

// Cover images depend on the song as well as the choice, so a song change makes the stored ones
// unreachable at once, and a later load clears them out.
TEST_F(GalleryModel, CoverImagesFollowTheSong) {
    platform::VirtualTime vt;
    const auto swirl = WallpaperChoice::cover(CoverWallpaperKind::swirl);
    load(swirl, false);  // no cover: nothing to render
    vt.advance(1);
    EXPECT_TRUE(renderer->sizes.empty());
    EXPECT_EQ(model->placeholder(swirl).size(), 2u);  // the two greys

    song = "t1";
    load(swirl, false);
    load(swirl, true);
    vt.advance(1);
    EXPECT_EQ(model->images.peek().size(), 2u);
    EXPECT_GE(model->placeholder(swirl).size(), 1u);
    // Changing the song does not touch the stored map; the lookup misses because the key now names
    // t2 instead of t1.
    song = "t2";
    EXPECT_FALSE(model->image(swirl, false));  // a new key for the new cover
    // Loading another style under the new song sweeps out both t1 images, the thumbnail and the
    // preview. One thumbnail remains, and the preview order must lose its entry too, or it would
    // count an image that no longer exists.
    load(WallpaperChoice::cover(CoverWallpaperKind::watercolour), false);
    vt.advance(1);
    ASSERT_EQ(model->images.peek().size(), 1u) << "the old cover's images are dropped";
    EXPECT_TRUE(model->images.peek().begin()->first.ends_with("|t2|Song t2|Artist"));
    EXPECT_TRUE(model->previewOrder().empty());
}

TEST_F(GalleryModel, StartsOnTheFirstItemAndTheLastAppliedStyle) {
    const auto& catalogue = controller->catalogue();
    ASSERT_FALSE(catalogue.categories.empty());
    EXPECT_EQ(model->category.peek(), catalogue.categories.front().id);
    EXPECT_EQ(model->selection.peek(), WallpaperChoice::item(catalogue.itemsIn(model->category.peek()).front().id));
    EXPECT_EQ(model->photoStyle(), PhotoWallpaperStyle::oil);
    // A choice whose photo or item cannot be found still gets a title: a fixed text for a photo,
    // the bare id for an item.
    EXPECT_EQ(model->title(WallpaperChoice::photo("missing", PhotoWallpaperStyle::oil)), "Your Photo");
    EXPECT_EQ(model->title(WallpaperChoice::item("no-such-item")), "no-such-item");

    // The last applied choice is set before the second model is made, because the starting style
    // is taken from it at construction.
    controller->lastApplied.set(WallpaperChoice::photo("p1", PhotoWallpaperStyle::swirl));
    auto again = Model::make(controller);
    EXPECT_EQ(again->photoStyle(), PhotoWallpaperStyle::swirl);
    // A style change leaves an item selection alone and re-styles a photo selection.
    const auto item = again->selection.peek();
    again->setPhotoStyle(PhotoWallpaperStyle::oil);
    EXPECT_EQ(again->selection.peek(), item);
    again->selection.set(WallpaperChoice::photo("p1", PhotoWallpaperStyle::oil));
    again->setPhotoStyle(PhotoWallpaperStyle::swirl);
    EXPECT_EQ(again->selection.peek(), WallpaperChoice::photo("p1", PhotoWallpaperStyle::swirl));
}

TEST_F(GalleryModel, DropsImportTheFirstFileOrACopyOfThePicture) {
    const fs::path a = photoFile("a.png"), b = photoFile("b.png");
    platform::ui::DragItem files;
    files.filePaths = {a.string(), b.string()};
    ASSERT_TRUE(model->drop(files));
    // Importing finishes on the main run loop, so the test turns the real loop until the photo is
    // listed and the import flag is down. The selection is awaited separately, as it may follow
    // the listing later.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return photos->photos.peek().size() == 1 && !photos->isImporting.peek(); }, 10))
        << photos->error.peek().value_or("no error");
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return model->selection.peek().kind == WallpaperChoice::Kind::photo; }, 60));
    EXPECT_EQ(photos->photos.peek().front().name, "a");
    EXPECT_TRUE(fs::exists(a)) << "a dropped file is imported where it lies";

    platform::ui::DragItem picture;
    picture.image = imagefixtures::twoTone(80, 64, platform::Color(0, 1, 0), platform::Color(1, 1, 0));
    // The style is set before the drop so that the imported picture is selected in swirl, which
    // shows that the current style is used and not the one from the first import.
    model->setPhotoStyle(PhotoWallpaperStyle::swirl);
    ASSERT_TRUE(model->drop(picture));
    // Written privately before the import.
    ASSERT_EQ(filesIn(dir / "drops"), 1u);
    // Taking the first directory entry is valid only because the count was just asserted to be
    // one.
    const fs::path copy = fs::directory_iterator(dir / "drops")->path();
    EXPECT_TRUE(copy.filename().string().starts_with("tolvin-drop-"));
    EXPECT_EQ(copy.extension(), ".png");
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    // The mask keeps the permission bits alone, and 0600 means that the owner can read and write
    // while group and others get nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The wait covers the removal of the temporary copy as well as the second photo, so the copy
    // lives no longer than its import.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return photos->photos.peek().size() == 2 && filesIn(dir / "drops") == 0; }, 60));
    const auto newest = model->selection.peek();
    ASSERT_EQ(newest.kind, WallpaperChoice::Kind::photo);
    EXPECT_EQ(newest.style, PhotoWallpaperStyle::swirl);

    EXPECT_FALSE(model->drop(platform::ui::DragItem{}));
    platform::ui::DragItem link;
    link.otherAddresses = 1;
    EXPECT_FALSE(model->drop(link));

    // Removing the selected photo selects the first one left; removing the last, the first item.
    controller->lastApplied.set(WallpaperChoice::photo(newest.photoID, PhotoWallpaperStyle::oil));
    auto cached = model->images.peek();
    // Two entries are planted by hand: one belonging to the photo about to go and one to a
    // catalogue item. Only the latter may survive, which gives the size of one below.
    cached["photo-oil-" + newest.photoID + "|thumb|"] = picture.image;
    cached["boreal|thumb|"] = picture.image;
    model->images.set(cached);
    model->removePhoto(newest.photoID);
    EXPECT_FALSE(controller->lastApplied.peek());
    EXPECT_EQ(model->images.peek().size(), 1u);
    ASSERT_EQ(photos->photos.peek().size(), 1u);
    EXPECT_EQ(model->selection.peek(), WallpaperChoice::photo(photos->photos.peek().front().id, PhotoWallpaperStyle::swirl));
    model->removePhoto(photos->photos.peek().front().id);
    EXPECT_EQ(model->selection.peek(), WallpaperChoice::item(controller->catalogue().itemsIn(model->category.peek()).front().id));
}

}  // namespace wallpapergallerymodel_test

namespace wallpapergallerywindow_test {

using namespace tolvin;
using platform::HeadlessWindowServer;

class GalleryWindow : public wallpapergallerymodel_test::GalleryModel {
protected:
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    // The base set-up runs first because it provides the controller that receives the gallery
    // factory. The factory captures this fixture, so it must not be called after the test ends.
    void SetUp() override {
        GalleryModel::SetUp();
        platform::WindowServer::install(server);
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1920, 1080}, 1, "Display", 60, std::nullopt, 1));
        controller->makeGallery = [this](std::shared_ptr<WallpaperController> c) {
            WallpaperGalleryWindowController::Environment env;
            env.windowServer = server;
            // A bus address nothing listens on: the portal is unavailable.
            env.portal = platform::portal::DesktopPortal::make("unix:path=" + (dir / "no-bus").string());
            return WallpaperGalleryWindowController::make(WallpaperGalleryModel::make(std::move(c)), std::move(env));
        };
    }
    void TearDown() override {
        // The controller stops while the headless server is still installed, so that an open
        // gallery window closes against the server it was made on.
        controller->stop();
        platform::WindowServer::install(nullptr);
    }
};

// The gallery and window are held in local handles throughout, which lets the test compare them
// after reopening and still ask the window whether it is visible once the controller has let go.
TEST_F(GalleryWindow, OpensCentredClosesKeepingItAndStopDropsIt) {
    controller->openGallery(false);
    const auto gallery = controller->gallery();
    ASSERT_TRUE(gallery);
    const auto window = gallery->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    const auto visible = server->screens().front().visibleFrame;
    EXPECT_DOUBLE_EQ(window->frame().midX(), visible.midX());
    EXPECT_DOUBLE_EQ(window->frame().midY(), visible.midY());
    EXPECT_EQ(window->frame().size.width, 1120);
    EXPECT_EQ(window->frame().size.height, 720);

    // The flag is raised before closing to show that close resets this view state, although the
    // model itself is kept for the next opening.
    gallery->model()->showWhole.set(true);
    gallery->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(gallery->model()->showWhole.peek());
    controller->openGallery(false);  // the same window and model again
    EXPECT_EQ(controller->gallery(), gallery);
    EXPECT_EQ(gallery->window(), window);
    EXPECT_TRUE(window->isVisible());

    // Without a file chooser the photo section says how to add one instead.
    controller->openGallery(true);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return photos->error.peek().has_value(); }, 10));
    EXPECT_EQ(*photos->error.peek(), WallpaperGalleryWindowController::noChooser);

    controller->stop();
    EXPECT_FALSE(controller->gallery());
    EXPECT_FALSE(window->isVisible());
}

}  // namespace wallpapergallerywindow_test
