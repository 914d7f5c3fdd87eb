// The lyrics scene in a window of its own on the headless window server, drawing through the
// renderer on the CPU driver. Ticks are handed in on a virtual media clock; atlas builds and cover
// conversions run on the worker pool and the tests wait for what they post back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "app/Lyrics/ConstellationLayer.h"
#include "app/Lyrics/LyricsAtlasShare.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsNudgeStore.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Lyrics/LRC.h"
#include "core/Lyrics/SceneFrames.h"
#include "core/Lyrics/StyleScenes.h"
#include "core/Lyrics/LyricsSample.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/doubles/QuietPlayer.h"
#include "support/LyricsSceneProbe.h"

namespace lyrics_scene_test {

using namespace tolvin;
using platform::HeadlessWindowServer;

using testsupport::QuietPlayer;

const char* const songText =
    "[00:01.00]coffee on the window\n"
    "[00:04.00]while the rain comes down\n"
    "[00:08.00]and the city hums\n"
    "[00:12.00]love me love me tonight\n"
    "[00:16.00]every light is on\n";

std::filesystem::path shots() {
    auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "screenshots" / "lyrics-scene";
    std::filesystem::create_directories(dir);
    return dir;
}

// A cover: a warm gradient with a pale square in the middle.
platform::ImageRef coverImage(std::uint8_t tint) {
    const int side = 64;
    std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool middle = x > 20 && x < 44 && y > 20 && y < 44;
            std::uint8_t* p = &px[(std::size_t(y) * side + std::size_t(x)) * 4];
            p[0] = middle ? 240 : tint;
            p[1] = middle ? 230 : std::uint8_t(40 + y);
            p[2] = middle ? 200 : std::uint8_t(90 + x);
            p[3] = 255;
        }
    return platform::Image::make(side, side, std::move(px));
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                      "Resources");
        ASSERT_TRUE(LyricsRenderer::prepareNow());
        server = std::make_shared<HeadlessWindowServer>();
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in Display", 120));
        platform::WindowServer::install(server);
        LyricsAtlasShare::forgetAll();
        registry = std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
        ASSERT_TRUE(registry->isActive(FeatureCatalog::desktopLyrics));
        service = std::make_shared<LyricsService>(std::make_shared<QuietPlayer>(), LyricsService::LookupFunction{});
    }
    void TearDown() override {
        // Builds still running would outlive the test's fonts and windows.
        waitFor([] { return LyricsAtlasShare::running() == 0; }, 60);
        settle();
        if (window) window->close();
        platform::WindowServer::install(nullptr);
        ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
    }

    LyricsScene::Environment environment() {
        LyricsScene::Environment e;
        e.clock = clock;
        e.looks = &looks;
        e.effects = &effects;
        e.nudges = &nudges;
        e.saving = [this] { return saving; };
        return e;
    }
    std::shared_ptr<LyricsScene> liveScene(FeatureID feature = FeatureCatalog::desktopLyrics) {
        return LyricsScene::make(service, registry, feature, false, environment());
    }
    std::shared_ptr<LyricsScene> sampleScene() {
        return LyricsScene::make(nullptr, nullptr, FeatureCatalog::lockLyrics, true, environment());
    }

    void play(const char* lrc, const std::string& id = "player|song", bool playing = true, double at = 0) {
        Track t;
        t.id = id;
        t.title = "Song";
        t.duration = 60;
        service->track = t;
        service->lyrics = LRC::parse(lrc, 60);
        service->clock().update(id, at, playing, 60, clock->mediaTime(), false);
    }

    // A window showing the view; the scene attaches to it.
    void show(const std::shared_ptr<LyricsScene>& scene, Size size = {400, 240}) {
        view = std::make_shared<ConstellationView>(clock, ShaderLibrary::device());
        view->setFrameSize(size);
        view->setScale(2.0, 1.0);
        window = server->makeWindow({100, 300, size.width, size.height},
                                    {platform::StyleMask::titled, false, "Lyrics"});
        auto v = view;
        window->setContentHost(std::make_shared<platform::ui::ViewHost>([v] { return v->view(); }));
        window->makeKeyAndOrderFront();
        view->setWindow(window);
        scene->attach(view);
    }

    bool waitFor(const std::function<bool()>& done, double seconds = 60) {
        return platform::RunLoop::main().runUntil(done, seconds);
    }
    bool prepared(const std::shared_ptr<LyricsScene>& scene) {
        return waitFor([&] { return scene->prepared() && !inspect(scene).preparing(); });
    }

    // One display refresh: the media clock moves on and the scene is ticked for that moment.
    void tick(const std::shared_ptr<LyricsScene>& scene, double step = 1.0 / 60) {
        clock->advance(step);
        const double t = clock->mediaTime();
        scene->drawFrame({t, t, 60});
        settle();
    }
    void settle() {
        if (view) view->layer()->waitForPresentations();
        platform::RunLoop::main().runUntil([] { return false; }, 0);
    }
    platform::ImageRef capture(const std::string& name) {
        EXPECT_GT(view->surface()->frameCount(), 0u);
        window->contentHost()->setNeedsLayout();
        server->displayAll();
        auto shot = server->captureWindow(*window);
        if (shot) platform::writeSnapshotPNG(*shot, (shots() / (name + ".png")).string());
        return shot;
    }

    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::shared_ptr<HeadlessWindowServer> server;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<ConstellationView> view;
    std::shared_ptr<FeatureRegistry> registry;
    std::shared_ptr<LyricsService> service;
    LyricsLookStore looks{platform::UserDefaults::ephemeral("scene.test.looks")};
    LyricsEffectsStore effects{platform::UserDefaults::ephemeral("scene.test.effects")};
    LyricsNudgeStore nudges{platform::UserDefaults::ephemeral("scene.test.nudges")};
    bool saving = false;
};

// ---- the scene -----------------------------------------------------------------------------

TEST_F(SceneTest, SampleLoopsAndFirstFramesStartAtTheirTargets) {
    auto scene = sampleScene();
    const auto in = scene->input(-1);
    ASSERT_TRUE(in);
    EXPECT_NEAR(in->time, 32.6, 1e-9);
    EXPECT_TRUE(in->isPlaying);
    EXPECT_EQ(in->key, LyricsSample::key);
    EXPECT_FALSE(scene->wantsFrames());  // no view yet
    show(scene);
    ASSERT_TRUE(prepared(scene));
    tick(scene);
    EXPECT_EQ(inspect(scene).framesDrawn(), 1);
    EXPECT_TRUE(inspect(scene).isSettled());  // the camera starts on its page, not gliding toward it
    EXPECT_EQ(scene->drawnWordsKey(), std::string(LyricsSample::key));
    EXPECT_TRUE(scene->wantsFrames());  // the sample always plays
}

TEST_F(SceneTest, PreparationNeedsMoreThanFortyPoints) {
    struct Case {
        Size size;
        bool prepares;
    };
    const Case cases[] = {{{400, 40}, false}, {{40, 400}, false}, {{41, 41}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.width * 1000 + c.size.height);
        auto scene = sampleScene();
        show(scene, c.size);
        EXPECT_EQ(inspect(scene).preparationsStarted(), c.prepares ? 1 : 0);
        window->close();
        window.reset();
    }
}

TEST_F(SceneTest, OnePreparationForTwoCallsAndTheLatestSizeWins) {
    auto scene = sampleScene();
    show(scene);
    scene->prepareIfNeeded();
    EXPECT_EQ(inspect(scene).preparationsStarted(), 1);
    view->setFrameSize({500, 300});
    scene->prepareIfNeeded();
    EXPECT_EQ(inspect(scene).preparationsStarted(), 2);
    ASSERT_TRUE(prepared(scene));
    EXPECT_EQ(scene->prepared()->size, Size(500, 300));
    // Nothing installs from the stale request later on.
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(scene->prepared()->size, Size(500, 300));
}

TEST_F(SceneTest, TextScaleReusesTheSharedAtlas) {
    auto scene = sampleScene();
    show(scene, {400, 500});
    ASSERT_TRUE(prepared(scene));
    const auto first = scene->prepared()->atlas;
    waitFor([&] { return scene->prepared()->atlas != first; }, 10);  // the whole song's atlas
    const double before = scene->prepared()->points;
    const auto atlas = scene->prepared()->atlas;
    const auto builds = LyricsAtlasShare::atlasKeys().size();
    auto settings = looks.settings();
    settings.setTextScale(1.5);
    looks.setSettings(settings);
    ASSERT_TRUE(waitFor([&] { return scene->prepared()->type.scale == 1.5 && !inspect(scene).preparing(); }));
    EXPECT_NEAR(scene->prepared()->points, before * 1.5, 1e-9);
    EXPECT_EQ(LyricsAtlasShare::atlasKeys().size(), builds);  // no new build
    EXPECT_EQ(scene->prepared()->atlas, atlas);  // the very same atlas
}

TEST_F(SceneTest, ShortLyricsBuildOneAtlas) {
    play("[00:01.00]just two\n");
    auto scene = liveScene();
    show(scene);
    ASSERT_TRUE(prepared(scene));
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(LyricsAtlasShare::atlasKeys().size(), 1u);
    EXPECT_TRUE(scene->prepared()->atlas->word("just"));
}

TEST_F(SceneTest, NewLyricsForTheSameSongDuringAPreparationAreDrawn) {
    play(songText);
    auto scene = liveScene();
    show(scene);
    ASSERT_TRUE(inspect(scene).preparing());
    // The player's lyrics change while the first preparation runs.
    service->lyrics = LRC::parse("[00:01.00]brand new words here\n[00:04.00]and more\n", 60);
    ASSERT_TRUE(waitFor([&] { return scene->prepared() && scene->prepared()->atlas->word("brand"); }));
    ASSERT_TRUE(prepared(scene));
    clock->advance(1.5);
    tick(scene);
    bool found = false;
    const auto* cell = scene->prepared()->atlas->word("brand");
    for (const auto& q : inspect(scene).drawnInstances())
        found |= q.basis.z == SceneKind::glyph && q.a == scene->prepared()->atlas->uv(*cell);
    EXPECT_TRUE(found);
    EXPECT_FALSE(scene->prepared()->atlas->word("coffee") && scene->prepared()->timeline->words().front().text == "coffee");
}

TEST_F(SceneTest, APictureKeyAsASungWordIsDrawnAsText) {
    play("[00:00.50]\xEF\xA3\xBF" "icon:trash tonight\n");
    auto scene = liveScene();
    show(scene);
    ASSERT_TRUE(prepared(scene));
    clock->advance(1);
    tick(scene);
    const GlyphAtlas& atlas = *scene->prepared()->atlas;
    // The sung word as the script reads it (its ends trimmed), held as a word: no symbol cell.
    const std::string sung = scene->prepared()->timeline->words().front().text;
    EXPECT_NE(sung.find("icon:trash"), std::string::npos);
    const auto* word = atlas.word(sung);
    ASSERT_TRUE(word);
    EXPECT_FALSE(atlas.entry({AtlasKeyKind::icon, 0, "trash"}));
    bool drawn = false;
    for (const auto& q : inspect(scene).drawnInstances())
        drawn |= q.basis.z == SceneKind::glyph && q.a == atlas.uv(*word);
    EXPECT_TRUE(drawn);
}

TEST_F(SceneTest, PausedSceneStopsAskingWhenNothingCanBePrepared) {
    struct Case {
        const char* name;
        const char* lrc;
        bool featureOn;
    };
    const Case cases[] = {
        {"plain lyrics", "just some words without times", true},
        {"unsupported script", "[00:01.00]\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\n", true},
        {"feature off", songText, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry->setEnabled(FeatureCatalog::desktopLyrics, c.featureOn);
        play(c.lrc, "player|paused", false);
        auto scene = liveScene();
        show(scene);
        EXPECT_FALSE(inspect(scene).preparing());
        tick(scene);  // draws the backdrop once
        EXPECT_EQ(scene->drawnWordsKey(), std::nullopt);
        EXPECT_FALSE(scene->wantsFrames());
        window->close();
        window.reset();
    }
    registry->setEnabled(FeatureCatalog::desktopLyrics, true);
    // A paused song that can be prepared still asks until its words are in.
    play(songText, "player|paused", false);
    auto scene = liveScene();
    show(scene);
    EXPECT_TRUE(scene->wantsFrames());
}

TEST_F(SceneTest, UnchangedTicksDrawOnceAndMotionOnlyChangesAreSpaced) {
    auto settings = looks.settings();
    settings.setStyle(LyricsStyle::lines);
    looks.setSettings(settings);
    play(songText, "player|still", false, 2);
    auto scene = liveScene();
    show(scene);
    ASSERT_TRUE(prepared(scene));
    for (int i = 0; i < 90; ++i) tick(scene);  // the eases of the first frames settle
    const int drawn = inspect(scene).framesDrawn();
    // A paused still look: only the frame time moves, and nothing in the lines style reads it.
    for (int i = 0; i < 30; ++i) tick(scene);
    EXPECT_EQ(inspect(scene).framesDrawn(), drawn);
    // Nor is the same picture drawn again after a second.
    tick(scene, 1.5);
    EXPECT_EQ(inspect(scene).framesDrawn(), drawn);
    // With motion off nothing moves at all either.
    looks.overrideReduceMotion = std::optional<bool>(true);
    waitFor([&] { return inspect(scene).needsFrame(); }, 5);
    tick(scene);
    const int still = inspect(scene).framesDrawn();
    for (int i = 0; i < 30; ++i) tick(scene);
    tick(scene, 1.5);
    EXPECT_EQ(inspect(scene).framesDrawn(), still);
}

TEST_F(SceneTest, AStillLineBetweenWordsDrawsNothingWhileMovingLooksKeepTheirRate) {
    // Playing in the lines look: a frame for each change of the sung word and the tail of an ease,
    // none while the line stands still (before, the moving clock alone drew 30 a second). The dust
    // moves every frame (dust's own rule below).
    struct Case {
        LyricsStyle style;
        int atLeast, atMost;
    };
    const Case cases[] = {{LyricsStyle::lines, 0, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.style));
        auto settings = looks.settings();
        settings.setStyle(c.style);
        looks.setSettings(settings);
        play(songText, "player|playing", true, 4.5);
        auto scene = liveScene();
        show(scene);
        ASSERT_TRUE(prepared(scene));
        for (int i = 0; i < 30; ++i) tick(scene);
        const int drawn = inspect(scene).framesDrawn();
        for (int i = 0; i < 60; ++i) tick(scene);
        const int second = inspect(scene).framesDrawn() - drawn;
        EXPECT_GE(second, c.atLeast);
        EXPECT_LE(second, c.atMost);
        window->close();
        window.reset();
    }
}

// Across a line change in the lines look (playing, on the virtual clock): the column's ease is
// drawn while it moves by a visible fraction of a pixel, and its last fraction is not drawn tick by
// tick, so the two seconds round the change draw fewer frames than with the ease drawn to the end.
TEST_F(SceneTest, ALineChangeDrawsItsEaseButNotItsLastFractionOfAPixel) {
    auto settings = looks.settings();
    settings.setStyle(LyricsStyle::lines);
    looks.setSettings(settings);
    int frames[2] = {0, 0};
    for (const bool settled : {false, true}) {
        SCOPED_TRACE(settled ? "settled tails" : "eased to the end");
        StyleScenes::useSettledTails(settled);
        play(songText, "player|playing", true, 6.5);  // the next line takes over at 7.65 s
        auto scene = liveScene();
        show(scene);
        ASSERT_TRUE(prepared(scene));
        for (int i = 0; i < 30; ++i) tick(scene);
        const int drawn = inspect(scene).framesDrawn();
        for (int i = 0; i < 120; ++i) tick(scene);
        frames[settled] = inspect(scene).framesDrawn() - drawn;
        window->close();
        window.reset();
    }
    StyleScenes::useSettledTails(true);
    std::printf("frames in the 2 s round a line change: %d settled, %d eased to the end\n", frames[1], frames[0]);
    EXPECT_GE(frames[1], 15) << "the ease is drawn";
    EXPECT_LE(frames[1], frames[0] - 5);
}

// Over the flowing colours a still line draws their drift at most 10 times a second, and only when
// it moved the picture by a step of 8 bits somewhere: colours that drift by less everywhere (a
// palette of one colour) draw nothing, and the renderer is asked about them once a tenth of a second,
// not at every tick. The same with the cells off, and a palette of many colours, draws 10 a second.
TEST_F(SceneTest, TheFlowingColoursDrawOnlyWhenTheyMoveByAStep) {
    auto settings = looks.settings();
    settings.setStyle(LyricsStyle::lines);
    looks.setSettings(settings);
    struct Case {
        const char* name;
        bool oneColour, cells;
        int leastDrawn, mostDrawn;
    };
    const Case cases[] = {
        {"one colour", true, true, 0, 0},
        {"one colour, cells off", true, false, 18, 21},
        {"many colours", false, true, 18, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LyricsRenderer::useFlowCells(c.cells);
        play(songText, "player|still", false, 2);
        auto scene = liveScene();
        auto art = LockArt::make(coverImage(100));
        if (c.oneColour) art.flow.assign(16, FlowGradient::Lab{0.5, 0.1, 0.05});
        scene->setArt(art);
        show(scene);
        ASSERT_TRUE(prepared(scene));
        ASSERT_TRUE(waitFor([&] { return inspect(scene).artUploaded().has_value(); }, 30));
        for (int i = 0; i < 90; ++i) tick(scene);  // the first frames' eases settle
        ASSERT_TRUE(inspect(scene).drawnLook().flow) << "the flowing colours are on";
        const int drawn = inspect(scene).framesDrawn();
        const int looked = view->renderer()->flowLooks();
        for (int i = 0; i < 120; ++i) tick(scene);
        const int frames = inspect(scene).framesDrawn() - drawn, asked = view->renderer()->flowLooks() - looked;
        std::printf("%s: %d frames in 2 s, asked %d times\n", c.name, frames, asked);
        EXPECT_GE(frames, c.leastDrawn);
        EXPECT_LE(frames, c.mostDrawn);
        if (c.cells) {
            EXPECT_GE(asked, 18);
            EXPECT_LE(asked, 21) << "once a tenth of a second";
        }
        window->close();
        window.reset();
    }
    LyricsRenderer::useFlowCells(true);
}


// The constellation on the desktop, ticked as its host ticks it (60 a second, 30 while the scene is
// calm): frames drawn in a second while a line's words come, while its last word swells slowly
// before the next line, and paused once the camera settled. The background stars and the flare move
// 15 times a second and their steps never ask for the full rate; a star that swells by less than a
// visible step waits for the next: while the line stands only the stars' steps draw.
TEST_F(SceneTest, TheDesktopConstellationDrawsAtTheRateItsMotionNeeds) {
    const char* const wordsOfALine =
        "[00:01.00]<00:01.00>coffee <00:01.40>on <00:01.80>the <00:02.20>window\n"
        "[00:08.00]<00:08.00>while <00:08.40>the <00:08.80>rain <00:09.20>comes <00:09.60>down\n";
    auto settings = looks.settings();
    settings.setStyle(LyricsStyle::constellation);
    looks.setSettings(settings);
    play(wordsOfALine, "player|playing", true, 0.5);
    auto scene = liveScene();
    scene->clearBackdrop = true;
    show(scene, {560, 360});
    ASSERT_TRUE(prepared(scene));
    const auto second = [&](double until) {
        const int drawn = inspect(scene).framesDrawn();
        int ticks = 0;
        while (scene->input(clock->mediaTime())->time < until) {
            tick(scene, scene->isCalm() ? 1.0 / 30 : 1.0 / 60);
            ++ticks;
        }
        return std::pair{inspect(scene).framesDrawn() - drawn, ticks};
    };
    second(1.0);
    const auto [sung, sungTicks] = second(2.0);      // the words of the line come one by one
    second(5.0);                                     // the line's words settle
    const auto [standing, standingTicks] = second(6.0);  // sung, the next line 2 s away
    std::printf("frames a second: sung %d (of %d ticks), standing %d (of %d ticks)\n", sung, sungTicks, standing,
                standingTicks);
    EXPECT_GE(sung, 30) << "the words coming keep their rate";
    EXPECT_GE(standing, 13);
    EXPECT_LE(standing, 16) << "only the stars' steps";
    EXPECT_LE(standingTicks, 31) << "their steps keep the host at the calm rate";
    // Paused: once the camera settled the host stops asking.
    play(wordsOfALine, "player|playing", false, 6.0);
    for (int i = 0; i < 240 && scene->wantsFrames(); ++i) tick(scene);
    EXPECT_FALSE(scene->wantsFrames());
}

TEST_F(SceneTest, DustWhoseClockAloneMovesIsDrawnThirtyTimesASecond) {
    // The particles gather, rest and drift with the line's clock: a tick that moves only that clock
    // is drawn once its frame is a thirtieth of a second old (a fifteenth while saving), so at 60
    // ticks a second every other one; the frames of a word that lights up come at every tick.
    // Paused, nothing moves and nothing is drawn.
    auto settings = looks.settings();
    settings.setStyle(LyricsStyle::dust);
    looks.setSettings(settings);
    struct Case {
        const char* name;
        bool playing, saving;
        int atLeast, atMost;
    };
    const Case cases[] = {{"playing", true, false, 28, 46}, {"playing, saving", true, true, 14, 38},
                          {"paused", false, false, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        saving = c.saving;
        play(songText, "player|dust", c.playing, 4.5);
        auto scene = liveScene();
        show(scene);
        ASSERT_TRUE(prepared(scene));
        for (int i = 0; i < 30; ++i) tick(scene);
        const int drawn = inspect(scene).framesDrawn();
        const std::vector<SceneInstance> before = inspect(scene).drawnInstances();
        // Each frame whose quads differ from the one before only by the dust's clock comes a
        // thirtieth of a second (a fifteenth while saving) or more after it.
        std::optional<double> drawnAt;  // when the shown frame was drawn, once seen
        int clockOnly = 0;
        for (int i = 0; i < 60; ++i) {
            const std::vector<SceneInstance> shown = inspect(scene).drawnInstances();
            const int frames = inspect(scene).framesDrawn();
            const bool asked = inspect(scene).needsFrame();  // a change of the scene's own waits
            tick(scene);
            if (inspect(scene).framesDrawn() == frames) continue;
            bool moved = false;
            if (!asked && SceneFrames::samePicture(shown, inspect(scene).drawnInstances(), &moved) && moved) {
                ++clockOnly;
                if (drawnAt) EXPECT_GE(clock->mediaTime() - *drawnAt, (c.saving ? 1.0 / 15 : 1.0 / 30) - 0.0021);
            }
            drawnAt = clock->mediaTime();
        }
        if (c.playing) EXPECT_GT(clockOnly, c.saving ? 5 : 10);
        const int second = inspect(scene).framesDrawn() - drawn;
        EXPECT_GE(second, c.atLeast);
        EXPECT_LE(second, c.atMost);
        std::printf("dust, %s: %d frames of 60 ticks, %d of them only the dust's clock\n", c.name, second, clockOnly);
        if (c.playing && !c.saving) EXPECT_TRUE(capture("dust-thirty-a-second"));
        // Playing, the particles moved between the two samples: the dust line's clock did.
        const auto dustClock = [](const std::vector<SceneInstance>& quads) {
            std::optional<float> last;  // the line being sung
            for (const auto& q : quads)
                if (q.basis.z == SceneKind::dust) last = q.color.w;
            return last;
        };
        ASSERT_TRUE(dustClock(before));
        if (c.playing)
            EXPECT_GT(*dustClock(inspect(scene).drawnInstances()), *dustClock(before) + 0.9f);
        else
            EXPECT_EQ(dustClock(inspect(scene).drawnInstances()), dustClock(before));
        window->close();
        window.reset();
    }
    saving = false;
}

TEST_F(SceneTest, DustAtRestIsDrawnOnlyWhenItsWordsStep) {
    // Between a word's gathering and the line's break the particles stay where they are: the
    // ticks of a sung line that wait for its break draw nothing though the line's clock runs on,
    // while the words being sung still draw their frames.
    const char* const timed = "[00:01.00]<00:01.00>coffee <00:01.40>on <00:01.80>the <00:02.20>window\n"
                              "[00:09.00]<00:09.00>while <00:09.40>the <00:09.80>rain\n";
    auto settings = looks.settings();
    settings.setStyle(LyricsStyle::dust);
    looks.setSettings(settings);
    play(timed, "player|dust-rest", true, 0.9);
    auto scene = liveScene();
    show(scene);
    ASSERT_TRUE(prepared(scene));
    const auto second = [&](double until) {
        const int drawn = inspect(scene).framesDrawn();
        while (scene->input(clock->mediaTime())->time < until) tick(scene);
        return inspect(scene).framesDrawn() - drawn;
    };
    const auto lineClock = [&] {
        std::optional<float> since;
        for (const auto& q : inspect(scene).drawnInstances())
            if (q.basis.z == SceneKind::dust) since = q.color.w;
        return since;
    };
    const int sung = second(2.0);  // the first words gather and light up
    second(3.3);
    ASSERT_TRUE(lineClock());
    const float shownClock = *lineClock();
    const int resting = second(4.3);  // sung, the break still ahead
    std::printf("dust frames a second: words gathering %d, resting %d\n", sung, resting);
    EXPECT_GE(sung, 25);
    EXPECT_LE(resting, 1);
    EXPECT_EQ(*lineClock(), shownClock) << "the shown frame is the resting one";
    EXPECT_TRUE(capture("dust-at-rest"));
}

TEST_F(SceneTest, ARefusedFrameIsOfferedAgain) {
    auto scene = sampleScene();
    show(scene);
    ASSERT_TRUE(prepared(scene));
    tick(scene);
    const int drawn = inspect(scene).framesDrawn();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(scene->renderer()->inFlight().try_acquire());
    scene->invalidate();
    tick(scene);
    EXPECT_EQ(inspect(scene).framesDrawn(), drawn);
    EXPECT_TRUE(inspect(scene).needsFrame());
    EXPECT_TRUE(scene->wantsFrames());
    for (int i = 0; i < 3; ++i) scene->renderer()->inFlight().release();
    tick(scene);
    EXPECT_EQ(inspect(scene).framesDrawn(), drawn + 1);
    EXPECT_FALSE(inspect(scene).needsFrame());
}

TEST_F(SceneTest, FontSwitchHoldsAndResizeDrawsTheOldLayout) {
    play(songText);
    auto scene = liveScene();
    show(scene);
    ASSERT_TRUE(prepared(scene));
    tick(scene);
    const int drawn = inspect(scene).framesDrawn();
    auto settings = looks.settings();
    settings.setFont(LyricsFont::serif);
    looks.setSettings(settings);
    waitFor([&] { return inspect(scene).preparing().has_value(); }, 5);
    tick(scene);
    tick(scene);
    EXPECT_EQ(inspect(scene).framesDrawn(), drawn);  // the last frame stays
    ASSERT_TRUE(prepared(scene));
    tick(scene);
    EXPECT_EQ(inspect(scene).framesDrawn(), drawn + 1);
    // A resize keeps drawing the old layout until the new one lands.
    view->setFrameSize({500, 300});
    tick(scene);
    EXPECT_EQ(inspect(scene).framesDrawn(), drawn + 2);
    EXPECT_EQ(scene->prepared()->size, Size(400, 240));
    ASSERT_TRUE(prepared(scene));
    EXPECT_EQ(scene->prepared()->size, Size(500, 300));
}

TEST_F(SceneTest, FeatureOffDrawsTheBackdropWithoutWords) {
    play(songText);
    auto scene = liveScene();
    show(scene);
    ASSERT_TRUE(prepared(scene));
    tick(scene);
    EXPECT_TRUE(scene->drawnWordsKey());
    registry->setEnabled(FeatureCatalog::desktopLyrics, false);
    scene->invalidate();
    tick(scene);
    EXPECT_EQ(scene->drawnWordsKey(), std::nullopt);
    EXPECT_TRUE(inspect(scene).drawnInstances().empty());
}

TEST_F(SceneTest, ASeekMovesTheCameraAtOnce) {
    play(songText, "player|seek", true, 1.2);
    auto scene = liveScene();
    show(scene);
    ASSERT_TRUE(prepared(scene));
    tick(scene);
    tick(scene);
    const Point before = inspect(scene).cameraPosition();
    service->clock().seek(16.5, clock->mediaTime());
    tick(scene);
    EXPECT_TRUE(inspect(scene).isSettled());  // jumped to the new page instead of gliding
    EXPECT_NE(inspect(scene).cameraPosition(), before);
}

TEST_F(SceneTest, DesktopLookUsesLinesAndItsBackdrop) {
    auto settings = looks.settings();
    settings.setStyle(LyricsStyle::split);
    looks.setSettings(settings);
    auto scene = liveScene();
    scene->clearBackdrop = true;
    EXPECT_EQ(scene->look().style, LyricsStyle::lines);
    auto e = effects.settings();
    e.glass = true;
    effects.setSettings(e);
    EXPECT_FALSE(scene->showsGlass());  // no desktop backdrop: never glass
    e.desktopBackdrop = LyricsBackdrop::black;
    effects.setSettings(e);
    EXPECT_TRUE(scene->showsGlass());
    EXPECT_EQ(scene->look().backdrop, LyricsBackdrop::cover);  // glass stands on the cover
    e.glass = false;
    effects.setSettings(e);
    EXPECT_EQ(scene->look().backdrop, LyricsBackdrop::black);
}

TEST_F(SceneTest, SetArtChangesOnlyForAnotherCover) {
    auto scene = sampleScene();
    int changes = 0;
    scene->onChange = [&] { ++changes; };
    show(scene);
    changes = 0;
    const LockArt art = LockArt::make(coverImage(120));
    scene->setArt(art);
    EXPECT_EQ(changes, 1);
    scene->setArt(art);
    EXPECT_EQ(changes, 1);
    scene->setStageBackground(std::nullopt);  // its current value
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(scene->renderer()->hasCover());
    scene->setArt(std::nullopt);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(scene->renderer()->hasCover());
    scene->setArt(std::nullopt);
    EXPECT_EQ(changes, 2);
}

TEST_F(SceneTest, ACoverAfterNoneGetsItsOwnUploadAndMask) {
    auto settings = looks.settings();
    settings.setStyle(LyricsStyle::depth);
    looks.setSettings(settings);
    auto scene = sampleScene();
    show(scene);
    ASSERT_TRUE(prepared(scene));
    tick(scene);
    const int uploads = inspect(scene).coverUploads();
    const LockArt art = LockArt::make(coverImage(90));
    scene->setArt(art);
    EXPECT_EQ(inspect(scene).artUploaded(), art.sharp->identity());
    EXPECT_EQ(inspect(scene).coverUploads(), uploads + 1);
    tick(scene);
    ASSERT_TRUE(waitFor([&] { return inspect(scene).depthShown() == art.sharp->identity(); }, 10));
    // A second cover mid-upload: only the second reaches the renderer.
    const LockArt second = LockArt::make(coverImage(30));
    const LockArt third = LockArt::make(coverImage(200));
    scene->setArt(second);
    scene->setArt(third);
    ASSERT_TRUE(waitFor([&] { return scene->renderer()->coverFade() != nullptr; }, 10));
    EXPECT_EQ(inspect(scene).artUploaded(), third.sharp->identity());
}

// A host at 60 Hz that ticks only while the scene asks: a seek shows other words, and after a
// pause the presented frames stop once the picture has settled.
TEST_F(SceneTest, HostTicksStopAfterAPauseAndASeekShowsOtherWords) {
    play(songText, "player|host", true, 1.5);
    auto scene = liveScene();
    show(scene);
    ASSERT_TRUE(prepared(scene));
    auto host = [&](int ticks) {
        int asked = 0;
        for (int i = 0; i < ticks; ++i) {
            if (!scene->wantsFrames()) {
                clock->advance(1.0 / 60);
                continue;
            }
            ++asked;
            tick(scene);
        }
        return asked;
    };
    auto words = [&] {
        std::set<std::string> out;
        const auto& cells = scene->prepared()->textByUV;
        for (const auto& q : inspect(scene).drawnInstances())
            if (q.basis.z == SceneKind::glyph && q.basis.w > 0.5f)
                if (auto it = cells.find(UVKey::of(q.a.x, q.a.y)); it != cells.end()) out.insert(it->second.key.text);
        return out;
    };
    EXPECT_EQ(host(30), 30);
    capture("host-before-seek");
    const auto before = words();
    service->clock().seek(16.2, clock->mediaTime());
    host(30);
    capture("host-after-seek");
    const auto after = words();
    EXPECT_FALSE(before.empty());
    EXPECT_FALSE(after.empty());
    EXPECT_NE(before, after);
    EXPECT_TRUE(after.count("every") || after.count("light")) << "the line at 16 s";

    service->clock().update(std::string("player|host"), service->clock().position(clock->mediaTime()), false, 60,
                            clock->mediaTime(), false);
    host(240);  // settles
    const std::uint64_t shown = view->surface()->frameCount();
    EXPECT_EQ(host(600), 0);  // ten seconds paused: no tick asked
    EXPECT_EQ(view->surface()->frameCount(), shown);
    EXPECT_FALSE(scene->wantsFrames());
}

// ---- colours and the frame look -------------------------------------------------------------

TEST_F(SceneTest, ColourKeyAndClockBand) {
    auto scene = sampleScene();
    LyricsLook look;
    const LyricsColours a = scene->colours(look);
    look.style = LyricsStyle::chips;
    EXPECT_EQ(scene->colours(look), a);  // the style is not part of the key
    look.customColours.text = PaletteColor(1, 0, 0);
    EXPECT_NE(scene->colours(look), a);
    EXPECT_DOUBLE_EQ(scene->clockBand(look, a), 0.3);  // no cover
    // A cover whose clock region wants a full text scrim reaches the upper clamp.
    LockArt white = LockArt::make(coverImage(250));
    white.clockSamples.assign(white.clockSamples.size(), PaletteColor(1, 1, 1));
    white.samples.assign(white.samples.size(), PaletteColor(1, 1, 1));
    scene->setArt(white);
    LyricsColours c = scene->colours(look);
    const double band = scene->clockBand(look, c);
    EXPECT_GE(band, 0.3);
    EXPECT_LE(band, 0.8);
    // A dark clock region needs no scrim of its own: the lower clamp.
    LockArt dark = LockArt::make(coverImage(10));
    dark.clockSamples.assign(dark.clockSamples.size(), PaletteColor(0.02, 0.02, 0.03));
    dark.samples.assign(dark.samples.size(), PaletteColor(0.02, 0.02, 0.03));
    scene->setArt(dark);
    c = scene->colours(look);
    EXPECT_DOUBLE_EQ(scene->clockBand(look, c), 0.3);
}

TEST_F(SceneTest, FrameLookFollowsBackdropLensGlassAndDepth) {
    auto scene = sampleScene();
    scene->setArt(LockArt::make(coverImage(100)));
    const Rect content(0, 0, 400, 240);
    struct Case {
        const char* name;
        std::function<void(LyricsLook&, LyricsEffectsSettings&)> set;
        std::function<void(const FrameLook&)> check;
    };
    const Case cases[] = {
        {"white", [](LyricsLook& l, LyricsEffectsSettings&) { l.backdrop = LyricsBackdrop::white; },
         [](const FrameLook& f) {
             EXPECT_EQ(f.mode, 3);
             EXPECT_FLOAT_EQ(f.coverGain, 0.85f);
             EXPECT_FALSE(f.frameGlow);
         }},
        {"tiny lens", [](LyricsLook& l, LyricsEffectsSettings&) { l.lens = 0.001; },
         [](const FrameLook& f) {
             EXPECT_EQ(f.lens, GpuFloat4{});
             EXPECT_EQ(f.lensStrength, 0);
         }},
        {"lens", [](LyricsLook& l, LyricsEffectsSettings&) { l.lens = 0.5; },
         [](const FrameLook& f) {
             EXPECT_EQ(f.lens, (GpuFloat4{400, 240, 416, 259.2f}));
             EXPECT_FLOAT_EQ(f.lensStrength, 0.5f);
         }},
        {"cover flows", [](LyricsLook&, LyricsEffectsSettings&) {},
         [](const FrameLook& f) {
             EXPECT_EQ(f.mode, 0);
             EXPECT_TRUE(f.flow);
         }},
        {"glass", [](LyricsLook&, LyricsEffectsSettings& e) { e.glass = true; },
         [](const FrameLook& f) {
             EXPECT_FALSE(f.flow);
             EXPECT_EQ(f.glass.x, 1);
             EXPECT_GE(f.glass.z, 0.45f);
             EXPECT_LE(f.glass.z, 0.85f);
         }},
        {"depth", [](LyricsLook& l, LyricsEffectsSettings&) { l.style = LyricsStyle::depth; },
         [](const FrameLook& f) {
             EXPECT_FALSE(f.flow);
             EXPECT_FLOAT_EQ(f.depth.w, 0.35f);  // no mask yet: the fallback plan
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LyricsLook l;
        LyricsEffectsSettings e;
        c.set(l, e);
        effects.setSettings(e);
        const FrameLook f = scene->frameLook(l, scene->colours(l), content, 2);
        c.check(f);
    }
}

TEST_F(SceneTest, SubjectCoverageChoosesThePlan) {
    auto scene = sampleScene();
    struct Case {
        double coverage;
        DepthMask::Plan plan;
    };
    const Case cases[] = {{0.9, {0, 0.35f}}, {0.5, {1, 0}}, {0.01, {0, 0.35f}}, {NAN, {0, 0.35f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coverage);
        DepthMask::Image mask;
        mask.coverage = c.coverage;
        scene->showSubject(&mask, 7);
        EXPECT_EQ(inspect(scene).depthPlan(), c.plan);
        EXPECT_EQ(inspect(scene).depthShown(), std::optional<std::uint64_t>(7));
    }
}

// ---- pictures ------------------------------------------------------------------------------

// Every style on every backdrop, with symbols and with emoji, saved for a person to look at;
// each picture is probed for words brighter or darker than its backdrop.
TEST_F(SceneTest, EveryStyleOnEveryBackdrop) {
    const LyricsStyle styles[] = {LyricsStyle::constellation, LyricsStyle::bigWords, LyricsStyle::lines,
                                  LyricsStyle::terminal,      LyricsStyle::kinetic,  LyricsStyle::chips,
                                  LyricsStyle::split,         LyricsStyle::loupe,    LyricsStyle::cascade,
                                  LyricsStyle::marker,        LyricsStyle::depth,    LyricsStyle::dust};
    auto scene = sampleScene();
    show(scene, {400, 240});
    scene->setArt(LockArt::make(coverImage(140)));
    for (auto backdrop : {LyricsBackdrop::cover, LyricsBackdrop::black, LyricsBackdrop::white})
        for (auto glyphs : {LyricsGlyphs::symbols, LyricsGlyphs::emoji})
            for (auto style : styles) {
                const std::string name = lyrics_style::rawValue(style) + "-" +
                                         (backdrop == LyricsBackdrop::cover   ? "cover"
                                          : backdrop == LyricsBackdrop::black ? "black"
                                                                              : "white") +
                                         (glyphs == LyricsGlyphs::emoji ? "-emoji" : "-symbols");
                SCOPED_TRACE(name);
                auto s = looks.settings();
                s.setStyle(style);
                s.setBackdrop(backdrop);
                s.setGlyphs(glyphs);
                looks.setSettings(s);
                ASSERT_TRUE(waitFor([&] { return inspect(scene).needsFrame(); }, 5));
                ASSERT_TRUE(prepared(scene));
                // Each picture at the same moment of the sample: its second line being sung.
                const double at = scene->input(clock->mediaTime())->time;
                clock->advance(std::fmod(5.0 - at + 2 * LyricsSample::duration, LyricsSample::duration));
                tick(scene);
                tick(scene, 0.3);
                const auto shot = capture(name);
                ASSERT_TRUE(shot);
                // Words differ from the backdrop somewhere in the middle band.
                const std::uint8_t* px = shot->pixels();
                const int w = shot->width(), h = shot->height();
                auto lum = [&](int x, int y) {
                    const std::uint8_t* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
                    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
                };
                double lo = 255, hi = 0;
                for (int y = h / 5; y < 4 * h / 5; y += 2)
                    for (int x = w / 10; x < 9 * w / 10; x += 2) {
                        lo = std::min(lo, lum(x, y));
                        hi = std::max(hi, lum(x, y));
                    }
                EXPECT_GT(hi - lo, 60) << "no words to see";
            }
}

// ---- the declarative wrapper ----------------------------------------------------------------

TEST_F(SceneTest, LayerAttachesOneTurnLaterAndRepreparesForNewContent) {
    auto scene = sampleScene();
    window = server->makeWindow({100, 300, 400, 240}, {platform::StyleMask::titled, false, "Lyrics"});
    auto layer = ConstellationLayer::make(scene, Rect(0, 0, 400, 240), LockArt::make(coverImage(60)), window);
    layer->surface()->setFrameSize({400, 240});
    EXPECT_FALSE(scene->renderer());
    ASSERT_TRUE(waitFor([&] { return scene->renderer() != nullptr; }, 5));
    EXPECT_EQ(layer->surface()->renderer(), scene->renderer());
    EXPECT_TRUE(inspect(scene).artIdentity());
    ASSERT_TRUE(prepared(scene));
    layer->update(Rect(0, 0, 300, 200), LockArt::make(coverImage(60)));
    EXPECT_EQ(inspect(scene).preparing()->size, Size(300, 200));
    layer->dismantle();
    EXPECT_FALSE(layer->surface()->renderer());
    EXPECT_TRUE(scene->renderer());
}

}  // namespace lyrics_scene_test
