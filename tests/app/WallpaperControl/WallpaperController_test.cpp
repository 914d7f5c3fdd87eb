// The wallpaper controller on the virtual clock: the headless server's screens and its desktop
// pictures (the setter's memory back end), a now-playing reading the test sets, and a renderer
// that writes a small file per picture after a wait of its own on the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "app/Wallpaper/WallpaperController.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/Screen.h"
#include "support/TempDir.h"

namespace wallpapercontroller_test {

using namespace tolvin;
namespace fs = std::filesystem;
using platform::HeadlessWindowServer;
using platform::URL;
using Controller = WallpaperController;

// A renderer that takes `seconds` of virtual time per picture and writes a few bytes, or throws
// on the picture numbered `failAt` (from 1).
struct FakeRenderer final : Controller::Renderer {
    struct Call {
        WallpaperJob job;
        int width, height;
        fs::path url;
        double at;  // continuous seconds when asked
    };
    std::vector<Call> calls;
    double seconds = 1;
    int failAt = 0;

    platform::Task<fs::path> renderFile(WallpaperJob job, int width, int height, fs::path url) override {
        calls.push_back({job, width, height, url, platform::currentClock()->continuous()});
        const bool fail = int(calls.size()) == failAt;
        co_await platform::sleepFor(seconds);
        if (fail) throw WallpaperRenderError::gpu("out of memory");
        fs::path file = url;
        file += ".png";
        std::ofstream(file) << "png";
        co_return file;
    }
    platform::Task<platform::ImageRef> render(WallpaperJob job, int width, int height) override {
        calls.push_back({job, width, height, {}, platform::currentClock()->continuous()});
        co_return platform::Image::filled(width, height, platform::Color::white());
    }
};

// The now-playing service as the controller reads it.
struct FakeNowPlaying {
    platform::Observable<std::optional<Track>> track{std::nullopt};
    platform::Observable<std::optional<std::string>> artworkTrack{std::nullopt};
    platform::Observable<platform::ImageRef> artwork{nullptr};

    // A song and, unless `withArtwork` is false, its cover.
    void play(const std::string& id, bool withArtwork = true) {
        track.set(Track{id, "Song " + id, "Artist", "", 200, std::nullopt});
        if (withArtwork) artworkArrives();
    }
    void artworkArrives() {
        const auto& t = track.peek();
        // A cover of its own colour per song.
        const double shade = double(std::hash<std::string>{}(t ? t->id : "") % 200) / 255.0;
        artwork.set(platform::Image::filled(32, 32, platform::Color(shade, 0.3, 0.6, 1)));
        artworkTrack.set(t ? std::optional(t->id) : std::nullopt);
    }
};

class WallpaperControllerTest : public ::testing::Test {
protected:
    platform::VirtualTime vt;
    testsupport::TempDir dir;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<FeatureRegistry> features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("wallpaper.controller.test");
    std::shared_ptr<SystemWallpaperSetter> setter = std::make_shared<SystemWallpaperSetter>();
    std::shared_ptr<FakeRenderer> renderer = std::make_shared<FakeRenderer>();
    std::shared_ptr<UserPhotoStore> photos = UserPhotoStore::make();
    platform::NotificationCenter workspaceCentre;
    FakeNowPlaying playing;
    std::optional<std::set<URL>> desktopReferences = std::set<URL>{};
    std::vector<std::vector<Controller::TransitionChange>> prepared;
    std::vector<std::vector<std::string>> begun;
    std::vector<std::string> finished;
    int tokens = 0;
    bool noDevice = false;
    std::shared_ptr<Controller> controller;

    void SetUp() override {
        platform::WindowServer::install(server);
        photos->base = dir.path();
    }
    void TearDown() override {
        controller.reset();
        platform::WindowServer::install(nullptr);
    }

    static platform::Screen screen(std::uint32_t number, double x, double width, double height, double scale) {
        return HeadlessWindowServer::makeScreen({x, 0, width, height}, number, "Display", 60, std::nullopt, scale);
    }
    // Two 2880x1864 screens and one 1920x1080.
    void threeScreens() {
        server->addScreen(screen(1, 0, 1440, 932, 2));
        server->addScreen(screen(2, 1440, 1440, 932, 2));
        server->addScreen(screen(3, 2880, 1920, 1080, 1));
    }
    std::vector<std::string> ids() { return setter->screenIDs(); }
    fs::path folder() const { return dir.path() / "Vantor" / "Wallpapers"; }

    void make(bool on = true, bool transitions = false) {
        features->setEnabled(FeatureCatalog::wallpapers, on);
        Controller::Environment env;
        env.setter = setter;
        env.cover = [this] { return Controller::CoverReading{playing.track.get(), playing.artworkTrack.get(), playing.artwork.get()}; };
        env.defaults = defaults;
        env.support = dir.path();
        env.makeRenderer = [this] { return noDevice ? nullptr : renderer; };
        env.desktopReferences = [this] { return desktopReferences; };
        env.token = [this] {
            char text[9];
            std::snprintf(text, sizeof text, "%08x", ++tokens);
            return std::string(text);
        };
        env.workspaceCentre = &workspaceCentre;
        if (transitions) {
            env.prepareTransition = [this](std::vector<Controller::TransitionChange> changes,
                                           std::optional<CoverWallpaperKind>) -> platform::Task<void> {
                prepared.push_back(std::move(changes));
                co_await platform::sleepFor(0.3);
            };
            env.beginTransition = [this](std::vector<std::string> applied) { begun.push_back(std::move(applied)); };
            env.finishTransitions = [this](std::string reason) { finished.push_back(std::move(reason)); };
        }
        controller = Controller::make(features, nullptr, photos, std::move(env));
    }

    // What each screen shows, by the file's name.
    std::string shows(const std::string& id) {
        const auto state = setter->state(id);
        return state ? fs::path(state->url.path()).filename().string() : "";
    }
    // Every screen shows a picture of its own from before.
    void earlierPictures() {
        int n = 0;
        for (const auto& id : ids()) setter->set(WallpaperState{URL::fileURL(dir.write("earlier-" + std::to_string(++n) + ".png", "x").string())}, id);
    }
    std::size_t filesIn(const fs::path& path) {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(path)) n += e.is_regular_file();
        return n;
    }
};

TEST(WallpaperChoice, IdsEqualityAndHashing) {
    struct Case {
        WallpaperChoice choice;
        const char* id;
    };
    const Case cases[] = {
        {WallpaperChoice::item("boreal"), "boreal"},
        {WallpaperChoice::cover(CoverWallpaperKind::gradient), "cover-gradient"},
        {WallpaperChoice::cover(CoverWallpaperKind::watercolour), "cover-watercolour"},
        {WallpaperChoice::photo("a1", PhotoWallpaperStyle::swirl), "photo-swirl-a1"},
        {WallpaperChoice::photo("a1", PhotoWallpaperStyle::oil), "photo-oil-a1"},
    };
    std::unordered_set<WallpaperChoice> set;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.choice.id(), c.id);
        EXPECT_EQ(c.choice.description(), c.id);
        set.insert(c.choice);
    }
    EXPECT_EQ(set.size(), std::size(cases));
    // Only the case's payload counts; an item id that reads like a cover is still an item.
    auto stray = WallpaperChoice::item("x");
    stray.coverKind = CoverWallpaperKind::oil;
    EXPECT_EQ(stray, WallpaperChoice::item("x"));
    EXPECT_EQ(std::hash<WallpaperChoice>{}(stray), std::hash<WallpaperChoice>{}(WallpaperChoice::item("x")));
    EXPECT_NE(WallpaperChoice::item("cover-gradient"), WallpaperChoice::cover(CoverWallpaperKind::gradient));
    EXPECT_EQ(WallpaperError::unknownItem("lagoon").description(), "No wallpaper called lagoon");
    EXPECT_EQ(WallpaperError::remoteDisabled().description(), "Downloaded wallpapers are not available");
}

TEST(WallpaperController, SeedIsFnvIntoOneToNineHundredNinetySeven) {
    EXPECT_EQ(Controller::seed(""), 224u);
    EXPECT_EQ(Controller::seed("abc"), 73u);
    // 2166136261 % 997 + 1, by hand: the empty key; and a key of bytes above 127.
    EXPECT_EQ(Controller::seed("\xff\xfe"), ((((2166136261u ^ 0xffu) * 16777619u) ^ 0xfeu) * 16777619u) % 997u + 1u);
    for (int i = 0; i < 5000; ++i) {
        const auto s = Controller::seed("t" + std::to_string(i) + "|Song|Artist");
        ASSERT_GE(s, 1u);
        ASSERT_LE(s, 997u);
    }
}

TEST_F(WallpaperControllerTest, JobsByChoice) {
    make();
    // The catalogue's paintings: their function, seed and colours, the grain by generator.
    const std::map<WallpaperGenerator, float> grains = {
        {WallpaperGenerator::aurora, 0.012f}, {WallpaperGenerator::dunes, 0.012f}, {WallpaperGenerator::silk, 0.010f},
        {WallpaperGenerator::mesh, 0.018f},   {WallpaperGenerator::contours, 0.010f}, {WallpaperGenerator::bloom, 0.012f}};
    std::set<WallpaperGenerator> seen;
    for (const auto& item : controller->catalogue().items) {
        const auto& painting = std::get<ProceduralWallpaper>(item.source);
        const auto job = controller->job(WallpaperChoice::item(item.id));
        SCOPED_TRACE(item.id);
        EXPECT_EQ(job.function, function(painting.generator));
        EXPECT_EQ(job.seed, painting.seed);
        EXPECT_EQ(job.colours, painting.colours);
        EXPECT_FLOAT_EQ(job.grain, grains.at(painting.generator));
        EXPECT_FALSE(job.artwork);
        seen.insert(painting.generator);
    }
    EXPECT_EQ(seen.size(), grains.size());

    // Without a cover, a cover job is the renderer's noArtwork.
    try {
        controller->job(WallpaperChoice::cover(CoverWallpaperKind::oil));
        ADD_FAILURE() << "no cover yet";
    } catch (const WallpaperRenderError& e) {
        EXPECT_EQ(e.kind(), WallpaperRenderError::Kind::noArtwork);
    }
    EXPECT_THROW(controller->job(WallpaperChoice::item("no-such-painting")), WallpaperError);

    playing.play("t1");
    const auto source = controller->coverSource();
    ASSERT_TRUE(source);
    struct Kind {
        CoverWallpaperKind kind;
        float grain;
        bool bitmap;
    };
    for (const Kind& k : {Kind{CoverWallpaperKind::cover, 0.010f, true}, Kind{CoverWallpaperKind::aura, 0.014f, false},
                          Kind{CoverWallpaperKind::gradient, 0.016f, false}, Kind{CoverWallpaperKind::oil, 0.006f, true},
                          Kind{CoverWallpaperKind::swirl, 0.006f, true}, Kind{CoverWallpaperKind::watercolour, 0.004f, true},
                          Kind{CoverWallpaperKind::chrome, 0.004f, true}}) {
        SCOPED_TRACE(std::string(rawValue(k.kind)));
        const auto job = controller->job(WallpaperChoice::cover(k.kind));
        EXPECT_EQ(job.function, function(k.kind));
        EXPECT_EQ(job.seed, Controller::seed("t1|Song t1|Artist"));
        EXPECT_EQ(job.colours, source->colours);
        EXPECT_EQ(job.colours.size(), 5u);
        EXPECT_FLOAT_EQ(job.grain, k.grain);
        EXPECT_EQ(job.artwork != nullptr, k.bitmap);
    }

    // A photo: its style's function, the seed of its fingerprint, no colours, its file.
    UserPhotoLibrary library;
    library.folder = dir.path() / "Photos";
    UserPhoto photo{"0f8e4c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b", "Beach", platform::Date{1.7e9}, 800, 600,
                    "0f8e4c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b.jpg", "00112233445566778899aabbccddeeff"};
    library.insert(photo);
    library.save();
    dir.write("Photos/" + photo.fileName, "jpeg");
    const auto job = controller->job(WallpaperChoice::photo(photo.id, PhotoWallpaperStyle::watercolour));
    EXPECT_EQ(job.function, function(CoverWallpaperKind::watercolour));
    EXPECT_EQ(job.seed, Controller::seed(photo.fingerprint));
    EXPECT_TRUE(job.colours.empty());
    EXPECT_FLOAT_EQ(job.grain, 0.004f);
    EXPECT_EQ(job.photo, dir.path() / "Photos" / photo.fileName);
    try {
        controller->job(WallpaperChoice::photo("gone", PhotoWallpaperStyle::oil));
        ADD_FAILURE() << "no such photo";
    } catch (const WallpaperRenderError& e) {
        EXPECT_EQ(e.kind(), WallpaperRenderError::Kind::noPhoto);
    }
}

TEST_F(WallpaperControllerTest, CoverSourceWaitsForItsOwnArtworkAndIsCached) {
    make();
    playing.play("t1");
    const auto first = controller->coverSource();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->key, "t1|Song t1|Artist");
    EXPECT_EQ(controller->coverTitle(), "Song t1 \u00b7 Artist");
    // The same triple again, not sampled anew: the very same bitmap and colours.
    const auto again = controller->coverSource();
    EXPECT_EQ(again->image, first->image);
    EXPECT_EQ(again->colours, first->colours);

    // The next song while the artwork is still the previous one's: no cover, no title.
    playing.play("t2", false);
    EXPECT_FALSE(controller->coverSource());
    EXPECT_FALSE(controller->coverTitle());
    playing.artworkArrives();
    EXPECT_EQ(controller->coverSource()->key, "t2|Song t2|Artist");
    playing.track.set(Track{"t2", "Alone", "", "", 100, std::nullopt});
    EXPECT_EQ(controller->coverTitle(), "Alone");
}

// A preview is rendered for its caller alone: nothing queued, nothing said; errors are thrown.
TEST_F(WallpaperControllerTest, PreviewsGoToTheirCaller) {
    make();
    platform::ImageRef picture;
    std::vector<std::string> errors;
    auto task = platform::spawn([&]() -> platform::Task<void> {
        picture = co_await controller->image(WallpaperChoice::item("boreal"), 320, 200);
        for (auto choice : {WallpaperChoice::cover(CoverWallpaperKind::oil), WallpaperChoice::item("boreal")}) {
            try {
                co_await controller->image(choice, 320, 200);
            } catch (const std::exception& e) {
                errors.push_back(e.what());
            }
            noDevice = true;
            controller->stop();  // drops the renderer: the next preview needs a new one
        }
    });
    vt.advance(1);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 320);
    EXPECT_EQ(errors, (std::vector<std::string>{"Play something with a cover first", "Vulkan is not available"}));
    EXPECT_FALSE(controller->message.get());
    EXPECT_FALSE(controller->isApplying.get());
}

TEST_F(WallpaperControllerTest, FeatureOffDoesNothingAtAll) {
    threeScreens();
    earlierPictures();
    make(false);
    int changes = 0;
    auto a = controller->message.subscribe([&] { ++changes; });
    auto b = controller->isApplying.subscribe([&] { ++changes; });
    controller->start();
    controller->apply(WallpaperChoice::item("boreal"), std::nullopt);
    controller->undo();
    vt.advance(10);
    EXPECT_FALSE(controller->isStarted());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(controller->message.get());
    EXPECT_TRUE(renderer->calls.empty());
    EXPECT_EQ(controller->displayObserverCount(), 0u);
    EXPECT_EQ(shows(ids()[0]), "earlier-1.png");
}

// Two 2880x1864 screens and one 1920x1080: two pictures, the equal screens share one.
TEST_F(WallpaperControllerTest, OneRenderPerDistinctSize) {
    threeScreens();
    earlierPictures();
    make();
    playing.play("t1");
    controller->apply(WallpaperChoice::cover(CoverWallpaperKind::gradient), std::nullopt);
    EXPECT_TRUE(controller->isApplying.get());
    vt.advance(3);
    ASSERT_EQ(renderer->calls.size(), 2u);
    EXPECT_EQ(renderer->calls[0].url.filename(), "cover-gradient-2880x1864-00000001");
    EXPECT_EQ(renderer->calls[1].url.filename(), "cover-gradient-1920x1080-00000002");
    const auto s = ids();
    EXPECT_EQ(shows(s[0]), "cover-gradient-2880x1864-00000001.png");
    EXPECT_EQ(shows(s[1]), shows(s[0]));
    EXPECT_EQ(shows(s[2]), "cover-gradient-1920x1080-00000002.png");
    EXPECT_EQ(controller->message.get(), "Set on 3 screens");
    EXPECT_EQ(controller->lastApplied.get(), WallpaperChoice::cover(CoverWallpaperKind::gradient));
    EXPECT_TRUE(controller->canUndo.get());
    EXPECT_FALSE(controller->isApplying.get());
    // Following starts with the kind and the cover of that moment; both are stored.
    EXPECT_EQ(controller->follow().kind, CoverWallpaperKind::gradient);
    EXPECT_EQ(controller->follow().shownKey, "t1|Song t1|Artist");
    EXPECT_EQ(CoverWallpaperFollow::load(*defaults, "wallpaper.followCover").kind, CoverWallpaperKind::gradient);
    EXPECT_TRUE(WallpaperHistory::load(*defaults, "wallpaper.undo").record);
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);

    // An item afterwards stops the following.
    controller->apply(WallpaperChoice::item("boreal"), std::nullopt);
    vt.advance(3);
    EXPECT_EQ(controller->message.get(), "Set on 3 screens");
    EXPECT_FALSE(controller->follow().kind);
    EXPECT_FALSE(CoverWallpaperFollow::load(*defaults, "wallpaper.followCover").kind);
}

// The texts of a painting that sets nothing, or fails.
TEST_F(WallpaperControllerTest, FailuresOfAnApply) {
    threeScreens();
    earlierPictures();
    make();
    struct Case {
        const char* name;
        WallpaperChoice choice;
        std::optional<std::set<std::string>> screens;
        int failAt;
        const char* message;
        std::size_t renders;
    };
    const Case cases[] = {
        {"not attached", WallpaperChoice::item("boreal"), std::set<std::string>{"uuid:nowhere"}, 0,
         "Could not set the wallpaper: no screen", 0},
        {"unknown item", WallpaperChoice::item("no-such-painting"), std::nullopt, 0, "No wallpaper called no-such-painting", 0},
        {"no cover", WallpaperChoice::cover(CoverWallpaperKind::cover), std::nullopt, 0, "Play something with a cover first", 0},
        {"second size fails", WallpaperChoice::item("boreal"), std::nullopt, 2, "the GPU failed: out of memory", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->calls.clear();
        renderer->failAt = c.failAt;
        controller->apply(c.choice, c.screens);
        vt.advance(5);
        EXPECT_EQ(controller->message.get(), c.message);
        EXPECT_EQ(renderer->calls.size(), c.renders);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(shows(ids()[i]), "earlier-" + std::to_string(i + 1) + ".png");
        EXPECT_FALSE(controller->lastApplied.get());
        EXPECT_FALSE(controller->canUndo.get());
    }
    // The first size's picture stays until the next prune.
    EXPECT_TRUE(fs::exists(folder() / "boreal-2880x1864-00000001.png"));
    controller->prune();
    EXPECT_FALSE(fs::exists(folder() / "boreal-2880x1864-00000001.png"));
}

TEST_F(WallpaperControllerTest, FeatureSwitchedOffDuringARenderSetsNothingAndSaysNothing) {
    threeScreens();
    earlierPictures();
    make();
    controller->apply(WallpaperChoice::item("boreal"), std::nullopt);
    vt.advance(0.5);
    features->setEnabled(FeatureCatalog::wallpapers, false);
    vt.advance(5);
    EXPECT_EQ(renderer->calls.size(), 2u);
    EXPECT_FALSE(controller->message.get());
    EXPECT_EQ(shows(ids()[0]), "earlier-1.png");
    EXPECT_FALSE(controller->isApplying.get());
}

// A screen unplugged while its picture is painted fails; the others are set.
TEST_F(WallpaperControllerTest, ScreensCheckedAgainAfterRendering) {
    threeScreens();
    earlierPictures();
    make();
    const auto third = ids()[2];
    controller->apply(WallpaperChoice::item("boreal"), std::nullopt);
    vt.advance(0.5);
    server->removeScreen(3);
    vt.advance(5);
    EXPECT_EQ(controller->message.get(), "Set on 2 screens, 1 screen failed");
}

TEST_F(WallpaperControllerTest, TheWorkSlotRanksAndIsApplyingFallsOnce) {
    server->addScreen(screen(1, 0, 1440, 900, 1));
    earlierPictures();
    make();
    std::vector<bool> applying;
    auto token = controller->isApplying.subscribe([&] { applying.push_back(controller->isApplying.get()); });
    controller->apply(WallpaperChoice::item("boreal"), std::nullopt);
    vt.runPending();
    controller->apply(WallpaperChoice::item("amber-dunes"), std::nullopt);   // waits
    controller->apply(WallpaperChoice::item("midnight-silk"), std::nullopt);   // replaces the waiting one
    vt.advance(10);
    ASSERT_EQ(renderer->calls.size(), 2u);
    EXPECT_EQ(renderer->calls[0].url.filename().string().rfind("boreal-", 0), 0u);
    EXPECT_EQ(renderer->calls[1].url.filename().string().rfind("midnight-silk-", 0), 0u);
    EXPECT_EQ(applying, (std::vector<bool>{true, false}));
    EXPECT_EQ(controller->lastApplied.get(), WallpaperChoice::item("midnight-silk"));
}

TEST_F(WallpaperControllerTest, UndoPutsBackAndStopsFollowing) {
    threeScreens();
    earlierPictures();
    make();
    playing.play("t1");
    controller->apply(WallpaperChoice::cover(CoverWallpaperKind::oil), std::nullopt);
    vt.advance(3);
    ASSERT_TRUE(controller->canUndo.get());
    ASSERT_TRUE(controller->follow().kind);
    server->removeScreen(2);
    server->removeScreen(3);
    controller->undo();
    EXPECT_EQ(controller->message.get(), "Restored 1 screen, 2 screens not attached");
    EXPECT_EQ(shows(ids()[0]), "earlier-1.png");
    EXPECT_FALSE(controller->lastApplied.get());
    EXPECT_FALSE(controller->canUndo.get());
    EXPECT_FALSE(controller->follow().kind);
    EXPECT_FALSE(CoverWallpaperFollow::load(*defaults, "wallpaper.followCover").kind);
    // Nothing is left to undo: a second undo says nothing.
    controller->message.set(std::nullopt);
    controller->undo();
    EXPECT_FALSE(controller->message.get());
    // The painted pictures are gone with the record.
    EXPECT_EQ(filesIn(folder()), 0u);
    // And a later song is not followed.
    const auto renders = renderer->calls.size();
    playing.play("t2");
    vt.advance(5);
    EXPECT_EQ(renderer->calls.size(), renders);
}

TEST_F(WallpaperControllerTest, PruneKeepsWhatIsNamed) {
    server->addScreen(screen(1, 0, 1440, 900, 1));
    make();
    controller->start();
    fs::create_directories(folder() / "Previous");
    const auto file = [&](const std::string& name) { return URL::fileURL(dir.write("Vantor/Wallpapers/" + name, "x").string()); };
    const URL shown = file("shown-1440x900-aaaaaaaa.PNG");
    const URL byDesktop = file("desktop-1440x900-bbbbbbbb.png");
    file("old-1440x900-cccccccc.png");
    file("old-1440x900-dddddddd.heic");
    file("notes.txt");
    file("picture.jpg");
    const URL previousShown = file("Previous/root-1-0-0-1440x900.png");
    file("Previous/root-2-0-0-1440x900.png");
    setter->set(WallpaperState{shown}, ids()[0]);

    // While the desktop's own references cannot be read, nothing goes.
    desktopReferences = std::nullopt;
    controller->prune();
    EXPECT_EQ(filesIn(folder()), 6u);
    EXPECT_EQ(filesIn(folder() / "Previous"), 2u);

    desktopReferences = std::set<URL>{byDesktop};
    controller->prune();
    std::set<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(folder()))
        if (e.is_regular_file()) left.insert(fs::relative(e.path(), folder()).string());
    EXPECT_EQ(left, (std::set<std::string>{"shown-1440x900-aaaaaaaa.PNG", "desktop-1440x900-bbbbbbbb.png", "notes.txt",
                                            "picture.jpg"}));

    // What the undo record names stays, in either folder.
    const URL kept = file("Previous/root-3-0-0-1440x900.png");
    setter->set(WallpaperState{kept}, ids()[0]);
    controller->apply(WallpaperChoice::item("boreal"), std::nullopt);
    vt.advance(3);
    controller->prune();
    EXPECT_TRUE(fs::exists(kept.path()));
    EXPECT_FALSE(fs::exists(previousShown.path()));
}

// --- Following the song -------------------------------------------------------------------------

class FollowTest : public WallpaperControllerTest {
protected:
    // Following the oil kind on one screen, painted from t1.
    void following(bool transitions = false) {
        server->addScreen(screen(1, 0, 1440, 900, 1));
        earlierPictures();
        make(true, transitions);
        playing.play("t1");
        controller->apply(WallpaperChoice::cover(CoverWallpaperKind::oil), std::nullopt);
        vt.advance(2);
        ASSERT_EQ(controller->message.get(), "Set on 1 screen");
        renderer->calls.clear();
        renderer->seconds = 0.5;
        controller->message.set(std::nullopt);
    }
    // The seeds of the pictures painted so far, each the cover's key.
    std::vector<std::uint32_t> painted() const {
        std::vector<std::uint32_t> out;
        for (const auto& c : renderer->calls) out.push_back(c.job.seed);
        return out;
    }
    static std::uint32_t of(const std::string& id) { return Controller::seed(id + "|Song " + id + "|Artist"); }
    // Two 1440x900 screens following the gradient kind, painted from t1.
    void twoScreensFollowingTheGradient() {
        server->addScreen(screen(1, 0, 1440, 900, 1));
        server->addScreen(screen(2, 1440, 1440, 900, 1));
        earlierPictures();
        make();
        playing.play("t1");
        controller->apply(WallpaperChoice::cover(CoverWallpaperKind::gradient), std::nullopt);
        vt.advance(2);
        renderer->calls.clear();
    }
};

TEST_F(FollowTest, CasesOnTheVirtualClock) {
    struct Step {
        double at;          // seconds after the start of the case
        const char* song;   // a song starts, with its cover unless "late"
        bool late = false;  // its cover arrives a second later
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> painted;  // by song
        double paintedAt = 0;              // when the first render was asked, after the start
    };
    const std::vector<Case> cases = {
        {"one change", {{0, "a"}}, {"a"}, 2.5},
        {"artwork one second late", {{0, "b", true}}, {"b"}, 3.5},
        {"two changes one second apart", {{0, "c"}, {1, "d"}}, {"d"}, 3.5},
        {"a skip and back", {{0, "e"}, {1, "t1"}}, {}, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh desktop, store and controller per case.
        controller.reset();
        defaults = platform::UserDefaults::ephemeral("wallpaper.controller.follow." + std::to_string(++n));
        setter = std::make_shared<SystemWallpaperSetter>();
        renderer = std::make_shared<FakeRenderer>();
        server->replaceScreens({});
        following();
        const double start = vt.now();
        double t = 0;
        for (const auto& s : c.steps) {
            vt.advance(s.at - t);
            t = s.at;
            playing.play(s.song, !s.late);
            if (s.late) {
                vt.advance(1);
                t += 1;
                playing.artworkArrives();
            }
        }
        vt.advance(10);
        std::vector<std::uint32_t> expected;
        for (const auto& song : c.painted) expected.push_back(of(song));
        EXPECT_EQ(painted(), expected);
        if (!renderer->calls.empty()) EXPECT_NEAR(renderer->calls[0].at - start, c.paintedAt, 1e-6);
        // A following paint never speaks nor changes what was last chosen.
        EXPECT_FALSE(controller->message.get());
        EXPECT_EQ(controller->lastApplied.get(), WallpaperChoice::cover(CoverWallpaperKind::oil));
        const std::string shown = c.painted.empty() ? "t1" : c.painted.back();
        EXPECT_EQ(controller->follow().shownKey, shown + "|Song " + shown + "|Artist");
    }
}

// The wall clock set back 10 s during the settle: the follow still comes 2.5 s after the cover.
TEST_F(FollowTest, TheWallClockSetBackChangesNothing) {
    following();
    const double start = vt.now();
    playing.play("a");
    vt.advance(1);
    vt.setDate(platform::Date{vt.date().secondsSince1970 - 10});
    vt.advance(1.4);
    EXPECT_TRUE(renderer->calls.empty());
    vt.advance(0.1);
    ASSERT_EQ(painted(), std::vector<std::uint32_t>{of("a")});
    EXPECT_NEAR(vt.now() - start, 2.5, 1e-6);
}

TEST_F(FollowTest, NotFollowingArmsNothing) {
    server->addScreen(screen(1, 0, 1440, 900, 1));
    earlierPictures();
    make();
    playing.play("t1");
    controller->apply(WallpaperChoice::item("boreal"), std::nullopt);
    vt.advance(2);
    renderer->calls.clear();
    playing.play("a");
    vt.runPending();
    EXPECT_FALSE(controller->hasFollowCheck());
    vt.advance(5);
    EXPECT_TRUE(renderer->calls.empty());
}

// Stopped with a follow timer armed: it never fires; started again, observers come once and a
// new song is followed.
TEST_F(FollowTest, StopThenStart) {
    following(true);
    playing.play("a");
    vt.runPending();
    ASSERT_TRUE(controller->hasFollowCheck());
    controller->stop();
    EXPECT_EQ(finished, std::vector<std::string>{"wallpaper work stopped"});
    EXPECT_EQ(controller->displayObserverCount(), 0u);
    vt.advance(5);
    EXPECT_TRUE(renderer->calls.empty());

    controller->start();
    controller->start();
    EXPECT_EQ(controller->displayObserverCount(), 2u);
    // The song playing at the start is followed without another change.
    vt.advance(2.5);
    EXPECT_EQ(painted(), std::vector<std::uint32_t>{of("a")});
    vt.advance(1);
    // Behind a transition: prepared with the old picture, begun on the screen set.
    ASSERT_EQ(prepared.size(), 1u);
    ASSERT_EQ(prepared[0].size(), 1u);
    EXPECT_TRUE(prepared[0][0].from);
    EXPECT_NE(prepared[0][0].from, prepared[0][0].to);
    EXPECT_EQ(begun, std::vector<std::vector<std::string>>{{ids()[0]}});
    EXPECT_EQ(shows(ids()[0]).rfind("cover-oil-1440x900-", 0), 0u);
    // One screen notification reaches one refresh: nothing to do, nothing painted.
    platform::NotificationCenter::defaultCenter().post(platform::screenParametersDidChangeNotification);
    vt.advance(1);
    EXPECT_EQ(renderer->calls.size(), 1u);
}

// --- Display refresh ----------------------------------------------------------------------------

TEST_F(FollowTest, ScreenNotificationsCollapseIntoOneRefresh) {
    following();
    const auto id = ids()[0];
    const std::string ours = shows(id);
    // The desktop lost our picture (the earlier one came back): the refresh puts ours back.
    setter->set(WallpaperState{URL::fileURL((dir.path() / "earlier-1.png").string())}, id);
    for (int i = 0; i < 3; ++i) {
        workspaceCentre.post(Controller::activeSpaceDidChangeNotification);
        vt.advance(0.2);
    }
    EXPECT_EQ(shows(id), "earlier-1.png");
    vt.advance(0.39);
    EXPECT_EQ(shows(id), "earlier-1.png");
    vt.advance(0.02);  // 0.6 s after the last
    EXPECT_EQ(shows(id), ours);
    EXPECT_TRUE(renderer->calls.empty());
}

TEST_F(FollowTest, NoRecordNoRefresh) {
    server->addScreen(screen(1, 0, 1440, 900, 1));
    make();
    controller->start();
    platform::NotificationCenter::defaultCenter().post(platform::screenParametersDidChangeNotification);
    vt.advance(2);
    EXPECT_TRUE(renderer->calls.empty());
    EXPECT_FALSE(controller->history().record);
}

// The song changed since the cover was painted: a screen of a new size is not painted (the follow
// will), a lost picture is put back, and isApplying never moves.
TEST_F(FollowTest, AfterASongChangeOnlyPutBacks) {
    twoScreensFollowingTheGradient();
    const auto s = ids();
    const std::string ours = shows(s[0]);
    int applying = 0;
    auto token = controller->isApplying.subscribe([&] { ++applying; });
    // A new song whose cover has not settled yet.
    playing.play("z");
    setter->set(WallpaperState{URL::fileURL((dir.path() / "earlier-1.png").string())}, s[0]);
    server->replaceScreens({screen(1, 0, 1440, 900, 1), screen(2, 1440, 1280, 800, 1)});
    vt.advance(0.7);
    EXPECT_TRUE(renderer->calls.empty());
    EXPECT_EQ(shows(s[0]), ours);
    EXPECT_EQ(applying, 0);
    // Then the follow paints the new song on both screens.
    vt.advance(3);
    ASSERT_EQ(renderer->calls.size(), 2u);
    EXPECT_EQ(renderer->calls[1].width, 1280);
}

// A screen changing size while following the song it shows: only that screen is painted again.
TEST_F(FollowTest, ARefreshPaintsOnlyTheResizedScreen) {
    twoScreensFollowingTheGradient();
    const auto s = ids();
    const std::string first = shows(s[0]);
    server->replaceScreens({screen(1, 0, 1440, 900, 1), screen(2, 1440, 1280, 800, 1)});
    vt.advance(2);
    ASSERT_EQ(renderer->calls.size(), 1u);
    EXPECT_EQ(renderer->calls[0].width, 1280);
    EXPECT_EQ(shows(s[0]), first);
    EXPECT_EQ(shows(s[1]).rfind("cover-gradient-1280x800-", 0), 0u);
    EXPECT_FALSE(controller->message.get() && controller->message.get()->starts_with("Could"));
}

// An apply asked while a refresh paints waits and runs next; a refresh asked while that apply
// waits cannot take its place.
TEST_F(FollowTest, AnApplyWaitsForARunningRefresh) {
    twoScreensFollowingTheGradient();
    server->replaceScreens({screen(1, 0, 1440, 900, 1), screen(2, 1440, 1280, 800, 1)});
    vt.advance(0.7);
    ASSERT_EQ(renderer->calls.size(), 1u);
    controller->apply(WallpaperChoice::item("boreal"), std::nullopt);
    platform::NotificationCenter::defaultCenter().post(platform::screenParametersDidChangeNotification);
    vt.advance(5);
    ASSERT_EQ(renderer->calls.size(), 3u);
    EXPECT_EQ(renderer->calls[0].url.filename().string().rfind("cover-gradient-1280x800-", 0), 0u);
    EXPECT_EQ(renderer->calls[1].url.filename().string().rfind("boreal-1440x900-", 0), 0u);
    EXPECT_EQ(renderer->calls[2].url.filename().string().rfind("boreal-1280x800-", 0), 0u);
    EXPECT_EQ(controller->message.get(), "Set on 2 screens");
    EXPECT_FALSE(controller->isApplying.get());
}

}  // namespace wallpapercontroller_test
