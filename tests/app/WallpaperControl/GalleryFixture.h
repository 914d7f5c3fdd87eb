/*
 * Tests set the screens, the song and the failure switch as plain members, and the controller
 * reads them through callbacks when it asks, so a change made mid-test is seen at the next
 * reading. SetUp wires one shared renderer and photo store into the controller, then builds the
 * model on top. Loads come back as task handles, which the test waits on before checking pictures,
 * recorded sizes or files on disk.
 */
#pragma once
// A gallery model over a wallpaper controller whose renders are faked: each render waits a second
// of virtual time (or fails when told) and is counted. Imports run the real photo store.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Wallpaper/WallpaperGalleryModel.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/RunLoop.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace wallpapergallerymodel_test {

using namespace tolvin;
namespace fs = std::filesystem;
using Controller = WallpaperController;
using Model = WallpaperGalleryModel;

// Renders are teal on the left half, amber on the right.
inline constexpr platform::Color teal{0.1, 0.6, 0.6}, amber{0.95, 0.7, 0.2};

struct CountingRenderer final : Controller::Renderer {
    std::vector<std::pair<int, int>> sizes;
    std::map<std::pair<int, int>, platform::ImageRef> pictures;  // one of each size, shared
    bool fail = false;
    // Writes nothing and is not counted; it hands back the path it was given.
    platform::Task<fs::path> renderFile(WallpaperJob, int, int, fs::path url) override { co_return url; }
    platform::Task<platform::ImageRef> render(WallpaperJob, int width, int height) override {
        // Recorded before the wait, so renders still in flight and renders that fail are counted
        // too.
        sizes.emplace_back(width, height);
        co_await platform::sleepFor(1);
        // Read after the wait, so a test can still make a render fail once it has started.
        if (fail) throw WallpaperRenderError::gpu("lost");
        // A new size starts as a null entry and is filled once. Two renders at 320x200 add two
        // entries to sizes but return the same image.
        auto& picture = pictures[{width, height}];
        if (!picture) picture = imagefixtures::twoTone(width, height, teal, amber);
        co_return picture;
    }
};

class GalleryModel : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::shared_ptr<FeatureRegistry> features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    std::shared_ptr<CountingRenderer> renderer = std::make_shared<CountingRenderer>();
    std::shared_ptr<UserPhotoStore> photos = UserPhotoStore::make();
    std::vector<WallpaperScreen> screens;
    std::optional<std::string> song;  // the playing song's id, with its cover
    std::shared_ptr<Controller> controller;
    std::shared_ptr<Model> model;

    void SetUp() override {
        photos->base = dir.path();
        Controller::Environment env;
        env.setter = std::make_shared<SystemWallpaperSetter>();
        // The callbacks capture the fixture itself, so they must not be called after it is gone.
        env.screens = [this] { return screens; };
        env.cover = [this] {
            Controller::CoverReading reading;
            if (!song) return reading;
            reading.track = Track{*song, "Song " + *song, "Artist", "", 200, std::nullopt};
            // The artwork names the same song as the track, so a cover is never late here; with no
            // song the reading stays empty.
            reading.artworkTrack = *song;
            reading.artwork = platform::Image::filled(8, 8, platform::Color(0.8, 0.2, 0.1));
            return reading;
        };
        env.defaults = platform::UserDefaults::ephemeral("wallpaper.gallery.test");
        env.support = dir.path();
        // Always the same instance, so the counts carry on if the controller asks for a renderer
        // again.
        env.makeRenderer = [this] { return renderer; };
        controller = Controller::make(features, nullptr, photos, std::move(env));
        model = Model::make(controller);
        model->dropFolder = dir / "drops";
    }

    platform::TaskHandle load(const WallpaperChoice& choice, bool preview) {
        // Captures copies of the model pointer and the choice, since the caller's reference may
        // end before the task does.
        return platform::spawn([m = model, choice, preview] { return m->load(choice, preview); });
    }
    fs::path photoFile(const std::string& name) {
        const fs::path p = dir / name;
        // Red on the left, blue on the right. A failed write is reported, but the path is still
        // returned.
        EXPECT_TRUE(platform::writePNG(*imagefixtures::twoTone(96, 72, platform::Color(1, 0, 0), platform::Color(0, 0, 1)), p.string()));
        return p;
    }
    // Runs an import to its end (the store works on a worker thread).
    void settle(const platform::TaskHandle& task) {
        // On a timeout the assertion leaves only this function; the calling test carries on.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return task.isFinished(); }, 60));
    }
    std::size_t filesIn(const fs::path& folder) {
        std::size_t n = 0;
        std::error_code ec;
        // Counts direct entries, subfolders included; a folder that does not exist gives 0.
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
        return n;
    }
};

}  // namespace wallpapergallerymodel_test
