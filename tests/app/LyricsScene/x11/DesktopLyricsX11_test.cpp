// Desktop lyrics on Xvfb divided into two RandR monitors, with openbox and xcompmgr: a window on
// each monitor whose words lie on the desktop, under another program's window; Spanish words with
// their English second line from the installed Apertium pair; Hangul and Arabic songs take the
// windows away; without a compositor there is no window (said once) until one runs again; a
// host in an ordinary window follows it to the other monitor; a real click on the words reaches
// the window under them (the desktop window's with and without openbox or xcompmgr, and a
// floating host's).
// Screenshots go to screenshots/desktop-lyrics/.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Extras/ExtrasBridge.h"
#include "app/Lyrics/LyricsTranslator.h"
#include "app/Lock/ScreenKeeper.h"
#include "app/Lyrics/DesktopLyrics.h"
#include "app/Lyrics/LyricsAtlasShare.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsNudgeStore.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Lyrics/LRC.h"
#include "platform/foundation/Logger.h"
#include "support/ComposedDesktop.h"
#include "support/doubles/FakePowerAssertions.h"
#include "support/doubles/FakePowerSources.h"
#include "support/doubles/QuietPlayer.h"

namespace desktop_lyrics_x11_test {

using namespace tolvin;
using namespace testsupport;

using testsupport::QuietPlayer;

constexpr int screenHeight = 800;

int setMonitor(const Xvfb& xvfb, const char* name, int x, int width, bool primary, bool withOutput) {
    const std::string geometry = std::to_string(width) + "/169x800/212+" + std::to_string(x) + "+0";
    return xvfb.run({"xrandr", "--setmonitor", std::string(primary ? "*" : "") + name, geometry,
                     withOutput ? "screen" : "none"});
}

// Light pixels (words) in a rectangle of the screen, in X coordinates (y down).
int lightPixels(const Shot& shot, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = shot.at(x, y);
            if (((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) > 200 && (p & 0xff) > 200) ++n;
        }
    return n;
}

// A point inside a glyph's stroke within the rectangle: light, with light neighbours.
std::optional<std::pair<int, int>> solidInk(const Shot& shot, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (lightPixels(shot, x - 1, y - 1, x + 2, y + 2) == 9) return std::make_pair(x, y);
    return std::nullopt;
}

struct Desktop : ::testing::Test {
    ComposedDesktop desktop;
    std::shared_ptr<FrameScheduler> scheduler;
    std::shared_ptr<platform::FakePowerAssertions> assertions = std::make_shared<platform::FakePowerAssertions>();
    std::shared_ptr<platform::FakePowerSources> power = std::make_shared<platform::FakePowerSources>();
    std::shared_ptr<FeatureRegistry> features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    LyricsPlacement placement{platform::UserDefaults::ephemeral("desktop.x11.placement")};
    LyricsLookStore looks{platform::UserDefaults::ephemeral("desktop.x11.looks")};
    LyricsEffectsStore effects{platform::UserDefaults::ephemeral("desktop.x11.effects")};
    LyricsNudgeStore nudges{platform::UserDefaults::ephemeral("desktop.x11.nudges")};
    std::shared_ptr<platform::UserDefaults> translation = platform::UserDefaults::ephemeral("desktop.x11.translation");
    std::shared_ptr<LyricsTranslator> translator;
    std::shared_ptr<LyricsService> service;
    std::shared_ptr<DesktopLyricsController> controller;
    std::filesystem::path dir = std::filesystem::path(VANTOR_BINARY_DIR) / "screenshots" / "desktop-lyrics";

    virtual bool withWindowManager() const { return true; }

    void SetUp() override {
        if (!ComposedDesktop::available() || !std::filesystem::exists("/usr/bin/xrandr"))
            GTEST_SKIP() << "Xvfb, openbox, xcompmgr, xdotool or xrandr missing (scripts/packages.txt installs them)";
        ASSERT_TRUE(desktop.start(withWindowManager()));
        ASSERT_EQ(setMonitor(desktop.xvfb, "Left", 0, 640, true, true), 0);
        ASSERT_EQ(setMonitor(desktop.xvfb, "Right", 640, 640, false, false), 0);
        ASSERT_TRUE(desktop.pump([&] { return desktop.server->screens().size() == 2; }));
        ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                      "Resources");
        ASSERT_TRUE(LyricsRenderer::prepareNow());
        FrameScheduler::Environment env;
        env.server = desktop.server;
        env.defaults = platform::UserDefaults::ephemeral("desktop.x11.frames");
        scheduler = FrameScheduler::make(env);
        power->set(platform::FakePowerSources::mains());
        auto s = looks.settings();
        s.setStyle(LyricsStyle::lines);
        looks.setSettings(s);
        ExtrasBridge::publish(std::make_shared<ExtrasBridge>(features));
        std::shared_ptr<const TranslationBackend> backend = ApertiumBackend::system();
        translator = LyricsTranslator::make(
            translation,
            [backend](std::vector<std::string> plan, TranslationCacheKey key, LyricsTranslator::Partial partial) {
                return LyricsTranslator::work(std::move(plan), std::move(key), std::move(partial), backend);
            },
            [] { return std::vector<std::string>{"en"}; });
        service = std::make_shared<LyricsService>(std::make_shared<QuietPlayer>(), LyricsService::LookupFunction{});
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        controller.reset();
        if (desktop.server) {
            platform::RunLoop::main().runUntil([] { return LyricsAtlasShare::running() == 0; }, 60);
            platform::RunLoop::main().runUntil([] { return false; }, 0);
        }
        ExtrasBridge::withdraw();
        ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
    }

    void sing(const std::string& lrc) {
        Track track;
        track.id = "x11|" + std::to_string(std::hash<std::string>{}(lrc));
        track.title = "Song";
        track.duration = 120;
        service->track = track;
        service->lyrics = LRC::parse(lrc, 120);
        service->clock().update(track.id, 2.0, true, 120, platform::currentClock()->mediaTime(), false);
    }
    void start() {
        DesktopLyricsController::Environment env;
        env.nowPlaying = [] {
            DesktopLyricsController::Reading r;
            PlaybackSnapshot s;
            s.track = Track{};
            s.state = PlaybackState::playing;
            r.current = s;
            return r;
        };
        env.isLocked = [] { return false; };
        env.placement = &placement;
        env.keeper = ScreenKeeper::make(ScreenKeeper::desktopLyricsReason, assertions, power);
        env.scheduler = scheduler;
        env.server = desktop.server;
        env.sceneEnvironment = [this] { return sceneEnvironment(); };
        controller = DesktopLyricsController::make(service, features, nullptr, nullptr, std::move(env));
        controller->start();
    }
    // What the controller's scenes and the tests' own hosts read.
    LyricsScene::Environment sceneEnvironment() {
        LyricsScene::Environment e;
        e.looks = &looks;
        e.effects = &effects;
        e.nudges = &nudges;
        e.translator = translator;
        return e;
    }
    std::optional<Shot> shot(const std::string& name, const std::function<bool(const Shot&)>& until) {
        std::optional<Shot> s;
        const bool seen = desktop.pump([&] {
            s = screenshot(desktop.xvfb, dir / (name + ".xwd"));
            return s && until(*s);
        });
        if (s) savePNG(*s, dir / (name + ".png"));
        if (!seen) return std::nullopt;
        return s;
    }
};

TEST_F(Desktop, WordsOnBothMonitorsUnderOtherWindowsAndGoneForScriptsTheyCannotShow) {
    // Before: the bare desktop, for the colour between the words.
    const auto bare = screenshot(desktop.xvfb, dir / "bare.xwd");
    ASSERT_TRUE(bare);
    const std::uint32_t desk = bare->at(320, 60);

    translator->setMode(LyricsTranslationMode::translate);
    translator->setTarget("en");
    sing("[00:01.00]la casa es muy grande\n[00:30.00]el perro come pan\n[00:60.00]mañana vamos al mar\n");
    placement.setDesktop(true);
    start();
    ASSERT_TRUE(desktop.pump([&] { return controller->order().size() == 2; }));
    const std::string left = controller->order()[0], right = controller->order()[1];
    EXPECT_EQ(controller->window(left)->frame(), platform::Rect(0, 0, 640, 800));
    EXPECT_EQ(controller->window(right)->frame(), platform::Rect(640, 0, 640, 800));
    EXPECT_EQ(controller->window(left)->level(), platform::WindowLevel::aboveDesktop);

    // Another program's window over part of the right monitor.
    auto other = desktop.server->makeWindow({900, 100, 300, 250}, {platform::StyleMask::titled, false, "Other"});
    other->setContentHost(std::make_shared<platform::ui::ViewHost>(
        [] { return platform::ui::ColorView(platform::Color(0.1, 0.3, 0.9)); }));
    other->orderFront();

    // Words on both monitors (the content rectangles: 14 % in, 16 % down, 20 % up from the foot).
    const int top = int(screenHeight * 0.16), foot = int(screenHeight * 0.8);
    const auto both = shot("two-monitors", [&](const Shot& s) {
        return lightPixels(s, 90, top, 550, foot) > 150 && lightPixels(s, 730, top, 1190, foot) > 150;
    });
    ASSERT_TRUE(both) << "words on both monitors";
    EXPECT_TRUE(nearColour(both->at(320, 60), desk)) << "the desktop shows between the words";
    // Its frame is 100 up from the foot in global points: X rows 450 to 700.
    EXPECT_TRUE(nearColour(both->at(1100, 600), kBelowBlue, 40)) << "the other window lies above the words";

    // The English second line comes after the first batch.
    if (ApertiumBackend::system()->isAvailable()) {
        ASSERT_TRUE(desktop.pump([&] {
            auto caption = controller->host(left)->contentHost()->find("lyrics.caption");
            return caption && caption->text.find("house") != std::string::npos;
        })) << "the English line under the Spanish one";
        EXPECT_TRUE(shot("spanish-with-english", [&](const Shot& s) {
            return lightPixels(s, 90, foot - 60, 550, foot) > 20;
        })) << "the caption drawn at the foot of the content";
    }

    struct Case {
        const char* name;
        const char* lrc;
    };
    for (const Case& c : {Case{"hangul", "[00:01.00]밤하늘 너머로 내일이 온다\n[00:30.00]너의 목소리\n"},
                          Case{"arabic", "[00:01.00]فوق السماء يأتي الغد\n[00:30.00]صوتك\n"}}) {
        SCOPED_TRACE(c.name);
        auto window = controller->window(left);
        sing(c.lrc);
        ASSERT_TRUE(desktop.pump([&] { return controller->order().empty(); }));
        EXPECT_TRUE(window->isClosed());
        EXPECT_TRUE(shot(std::string("no-words-") + c.name, [&](const Shot& s) {
            return lightPixels(s, 90, top, 550, foot) == 0 && lightPixels(s, 730, top, 890, foot) == 0;
        })) << "the words are gone from the desktop";
        sing("[00:01.00]la casa es muy grande\n[00:30.00]el perro come pan\n");
        ASSERT_TRUE(desktop.pump([&] { return controller->order().size() == 2; }));
    }
    other->close();
}

TEST_F(Desktop, WithoutACompositorNoWindowUntilOneRuns) {
    platform::LogCapture log;
    desktop.compositor.reset();
    ASSERT_TRUE(desktop.pump([&] { return !desktop.server->hasCompositor(); }));
    sing("[00:01.00]coffee on the window\n[00:30.00]while the rain comes down\n");
    placement.setDesktop(true);
    start();
    desktop.pump([] { return true; });
    EXPECT_TRUE(controller->order().empty());
    placement.setKeepScreenOn(false);  // another look at the inputs
    desktop.pump([] { return true; });
    EXPECT_EQ(log.matching("compositing manager", std::string_view("desktop-lyrics")).size(), 1u);

    desktop.compositor = std::make_unique<Compositor>(desktop.xvfb);
    ASSERT_TRUE(desktop.compositor->ok());
    ASSERT_TRUE(desktop.pump([&] { return controller->order().size() == 2; })) << "opened when one runs";
    const int top = int(screenHeight * 0.16), foot = int(screenHeight * 0.8);
    EXPECT_TRUE(shot("after-compositor", [&](const Shot& s) {
        return lightPixels(s, 90, top, 550, foot) > 150 && lightPixels(s, 730, top, 1190, foot) > 150;
    }));
}


// The host alone in an ordinary window: moved by the user's window manager to the other monitor,
// its frames follow that monitor's clock; and its view answers no point (clicks pass it by).
TEST_F(Desktop, AHostFollowsItsWindowToTheOtherMonitorAndItsViewTakesNoPoint) {
    sing("[00:01.00]coffee on the window\n[00:30.00]while the rain comes down\n");
    auto scene = LyricsScene::make(service, nullptr, FeatureCatalog::desktopLyrics, false, sceneEnvironment());
    auto host = SceneHostView::make(scene, "moving", 60, FrameRole::interactive, std::nullopt, scheduler, translator);
    auto window = desktop.server->makeWindow({100, 200, 400, 300}, {platform::StyleMask::titled, false, "Host"});
    window->setContentHost(host->contentHost());
    host->layout({400, 300});
    host->moveToWindow(window);
    window->orderFront();
    ASSERT_TRUE(desktop.pump([&] { return window->isVisible() && host->subscription(); }));
    const auto screens = desktop.server->screens();
    ASSERT_EQ(screens.size(), 2u);
    const std::uint32_t leftDisplay = host->subscription()->displayID;
    ASSERT_TRUE(window->screen() && window->screen()->frame.minX() == 0);

    window->setFrame({760, 200, 400, 300});
    ASSERT_TRUE(desktop.pump([&] { return host->subscription() && host->subscription()->displayID != leftDisplay; }))
        << "the subscription moves with the window";
    EXPECT_EQ(window->screen()->frame.minX(), 640);
    EXPECT_FALSE(host->contentHost()->hitTest({200, 150})) << "the view takes no point";
    host->stop();
    window->close();
}

// A press of the real pointer on the words goes through the desktop-lyrics window, its window
// manager's frame included, to the window under it: here a window standing for the desktop
// picture, which counts its presses. The lyrics window never takes the focus. Without a
// compositor there are no words, and nothing of ours takes the press either.
struct ClickSetup {
    const char* name;
    bool windowManager;
    bool compositor;
};

struct ClickThrough : Desktop, ::testing::WithParamInterface<ClickSetup> {
    bool withWindowManager() const override { return GetParam().windowManager; }
};

TEST_P(ClickThrough, AClickOnTheWordsReachesTheWindowUnderThem) {
    const ClickSetup& setup = GetParam();
    if (!setup.compositor) {
        desktop.compositor.reset();
        ASSERT_TRUE(desktop.pump([&] { return !desktop.server->hasCompositor(); }));
    }
    auto picture = desktop.server->makeWindow({0, 0, 640, 800}, {platform::StyleMask::borderless, false, "Picture"});
    picture->setLevel(platform::WindowLevel::desktop);
    picture->setContentHost(std::make_shared<platform::ui::ViewHost>(
        [] { return platform::ui::ColorView(platform::Color(0.1, 0.45, 0.2)); }));
    // It stands for another program's window: every press reaches it, the first one too.
    picture->setAcceptsFirstMouse(true);
    int presses = 0;
    picture->setEventHandler([&](const platform::Event& e) { presses += e.type == platform::EventType::leftMouseDown; });
    picture->orderFront();

    sing("[00:01.00]coffee on the window\n[00:30.00]while the rain comes down\n");
    placement.setDesktop(true);
    start();
    ASSERT_TRUE(desktop.pump([&] { return picture->isVisible(); }));
    const int top = int(screenHeight * 0.16), foot = int(screenHeight * 0.8);
    std::shared_ptr<platform::Window> lyrics;
    std::pair<int, int> at{320, (top + foot) / 2};
    if (setup.compositor) {
        ASSERT_TRUE(desktop.pump([&] { return controller->order().size() == 2; }));
        lyrics = controller->window(controller->order()[0]);
        ASSERT_TRUE(lyrics->ignoresMouseEvents());
        // The words over the picture: light pixels in the left content rectangle, green around them.
        const auto words = shot(std::string("click-through-") + setup.name, [&](const Shot& s) {
            return lightPixels(s, 90, top, 550, foot) > 150 && nearColour(s.at(320, 60), 0x1a7333, 40);
        });
        ASSERT_TRUE(words) << "the words over the picture window";
        const auto ink = solidInk(*words, 90, top, 550, foot);
        ASSERT_TRUE(ink) << "a solid part of a word";
        at = *ink;
    } else {
        desktop.pump([] { return true; });
        EXPECT_TRUE(controller->order().empty());
    }

    ASSERT_EQ(desktop.xvfb.xdotool({"mousemove", std::to_string(at.first), std::to_string(at.second), "click", "1"}), 0);
    EXPECT_TRUE(desktop.pump([&] { return presses == 1; })) << "the press at " << at.first << "," << at.second
                                                           << " reached the picture under the words";
    if (lyrics) EXPECT_NE(desktop.server->keyWindow(), lyrics);
    picture->close();
}

// Named for what runs beside Xvfb.
INSTANTIATE_TEST_SUITE_P(Desktops, ClickThrough,
                         ::testing::Values(ClickSetup{"OpenboxAndXcompmgr", true, true}, ClickSetup{"OpenboxAlone", true, false},
                                           ClickSetup{"XcompmgrAlone", false, true}),
                         [](const ::testing::TestParamInfo<ClickSetup>& info) { return std::string(info.param.name); });

// A scene host in a borderless window that takes no pointer, floating over another program's
// window: a press of the real pointer on the words reaches that window, and the focus stays off
// the host's.
TEST_F(Desktop, AClickOnAFloatingHostsWordsReachesTheWindowBehind) {
    auto below = desktop.colouredWindow({100, 150, 440, 400});
    int presses = 0;
    below->setEventHandler([&](const platform::Event& e) { presses += e.type == platform::EventType::leftMouseDown; });
    sing("[00:01.00]coffee on the window\n[00:30.00]while the rain comes down\n");
    auto scene = LyricsScene::make(service, nullptr, FeatureCatalog::desktopLyrics, false, sceneEnvironment());
    scene->clearBackdrop = true;
    auto host = SceneHostView::make(scene, "floating", 60, FrameRole::desktop, std::nullopt, scheduler, translator);
    auto window = desktop.server->makeWindow({100, 150, 440, 400}, {platform::StyleMask::borderless, false, "Floating"});
    window->setOpaque(false);
    window->setBackgroundColor(platform::Color::clear());
    window->setHasShadow(false);
    window->setIgnoresMouseEvents(true);
    window->setLevel(platform::WindowLevel::floating + 1);
    window->setContentHost(host->contentHost());
    host->layout({440, 400});
    host->moveToWindow(window);
    window->orderFront();
    ASSERT_TRUE(desktop.pump([&] { return window->isVisible() && below->isVisible(); }));

    // Words over the blue window, which lies at X rows 250 to 650 (frames count up from the foot).
    const auto words = shot("click-through-floating", [&](const Shot& s) {
        return lightPixels(s, 100, 250, 540, 650) > 60 && nearColour(s.at(110, 260), kBelowBlue, 40);
    });
    ASSERT_TRUE(words) << "the words over the other window";
    const auto ink = solidInk(*words, 100, 250, 540, 650);
    ASSERT_TRUE(ink) << "a solid part of a word";

    ASSERT_EQ(desktop.xvfb.xdotool({"mousemove", std::to_string(ink->first), std::to_string(ink->second), "click", "1"}), 0);
    EXPECT_TRUE(desktop.pump([&] { return presses == 1; })) << "the press at " << ink->first << "," << ink->second
                                                           << " reached the window behind the words";
    EXPECT_NE(desktop.server->keyWindow(), window);
    host->stop();
    window->close();
    below->close();
}

}  // namespace desktop_lyrics_x11_test
