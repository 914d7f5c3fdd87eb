// The second-line caption as the scene host draws it over a scene: its size and place in the
// content rectangle, its colours over each backdrop, its fade, and which rows ask for a second
// line. The translator's work is scripted on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "app/Extras/ExtrasBridge.h"
#include "app/Lyrics/LyricsTranslator.h"
#include "app/Lyrics/SecondLineViews.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Lyrics/SceneHostView.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "core/Lyrics/LRC.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/runtime/Clock.h"
#include "support/doubles/QuietPlayer.h"

namespace scene_caption_test {

using namespace tolvin;
namespace ui = platform::ui;

using testsupport::QuietPlayer;

// Every line in angle brackets after a second; the jobs asked for are counted.
struct Work {
    int jobs = 0;
    bool fail = false;
};

// Plays the translator's worker. Both parameters are taken by value, so the coroutine keeps its
// own copies across the sleep; a reference to the caller's plan could dangle before the loop reads
// it. The job is counted before the wait, so a test can read the count while the job is still
// running.
platform::Task<LyricsTranslator::WorkResult> scripted(std::shared_ptr<Work> work, std::vector<std::string> plan) {
    ++work->jobs;
    co_await platform::sleepFor(1.0);
    // The flag is read after the wait, so what counts is its value at the end of the second, not
    // at the start of the job.
    if (work->fail) co_return LyricsTranslator::WorkResult{std::nullopt, LyricsTranslationStatus::failed("no pair")};
    TranslationTable table;
    for (const auto& line : plan) table.lines[line] = "<" + line + ">";
    // The count is taken before the move: a braced list is evaluated from left to right, so
    // counting inside the return would read a table already moved from.
    const int n = static_cast<int>(table.count());
    co_return LyricsTranslator::WorkResult{std::move(table), LyricsTranslationStatus::ready(n)};
}

// The brightest (most opaque) pixel inside `frame` of a rendered host: the text's own colour,
// above its fainter shadow.
struct Ink {
    double alpha = 0;
    platform::Color colour;
};
// Keeps the pixel with the highest alpha. With no image, or an empty or fully transparent frame,
// the result has alpha 0, so a caller that expects visible text fails.
Ink strongestInk(ui::ViewHost& host, const platform::Rect& frame) {
    auto image = host.render();
    Ink best;
    if (!image) return best;
    // Edges are widened to whole pixels: a frame from 271.4 to 285.2 scans rows 271 to 285, the
    // lower edge cut down and the exclusive upper one rounded up to 286.
    for (int y = int(frame.minY()); y < int(std::ceil(frame.maxY())); ++y)
        for (int x = int(frame.minX()); x < int(std::ceil(frame.maxX())); ++x) {
            const platform::Color c = image->pixel(x, y);
            if (c.a > best.alpha) best = {c.a, c};
        }
    return best;
}

// Holds a romanizing translator over the scripted job, a service with a three-row song, and a
// playback position inside the first row. Tests take scenes from scene() and settled hosts from
// shown(), and move time by hand through vt.
struct SceneCaption : ::testing::Test {
    // Declared first and so destroyed last, after the members that run on its clock.
    platform::VirtualTime vt;
    std::shared_ptr<Work> work = std::make_shared<Work>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("caption.test");
    std::shared_ptr<FeatureRegistry> features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    // A scene gets a plain pointer to this store, so the store has to outlive it; as a fixture
    // member it outlasts the hosts local to a test.
    LyricsLookStore looks{platform::UserDefaults::ephemeral("caption.test.looks")};
    std::shared_ptr<LyricsTranslator> translator;
    std::shared_ptr<LyricsService> service;
    Lyrics song;

    void SetUp() override {
        ExtrasBridge::publish(std::make_shared<ExtrasBridge>(features));
        defaults->set(LyricsTranslationKeys::mode, platform::PlistValue(std::string("romanize")));
        // The job function holds this copy of the pointer and not the fixture, so the counter
        // lives as long as the translator can start a job.
        auto w = work;
        translator = LyricsTranslator::make(
            defaults,
            [w](std::vector<std::string> plan, TranslationCacheKey, LyricsTranslator::Partial) {
                return scripted(w, std::move(plan));
            },
            [] { return std::vector<std::string>{"en"}; });
        service = std::make_shared<LyricsService>(std::make_shared<QuietPlayer>(), LyricsService::LookupFunction{});
        Track track;
        track.id = "caption|song";
        track.title = "Song";
        track.duration = 60;
        service->track = track;
        song = LRC::parse("[00:01.00]夜空の向こう\n[00:05.00]明日が来る\n[00:09.00]君の声\n", 60);
        service->lyrics = song;
        // Position 2.0 lies between the rows at 1 and 5 seconds, which makes the first row the
        // current one.
        service->clock().update(track.id, 2.0, false, 60, vt.sharedClock()->mediaTime(), false);
    }
    void TearDown() override { ExtrasBridge::withdraw(); }

    // The scene runs on the virtual clock and has no renderer, so a test sees the caption without
    // any picture behind it.
    std::shared_ptr<LyricsScene> scene(bool clear = false) {
        LyricsScene::Environment env;
        env.clock = vt.sharedClock();
        env.looks = &looks;
        env.translator = translator;
        env.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
        env.saving = [] { return false; };
        auto s = LyricsScene::make(service, nullptr, FeatureCatalog::desktopLyrics, false, env);
        s->clearBackdrop = clear;
        return s;
    }
    void backdrop(LyricsBackdrop b) {
        auto s = looks.settings();
        s.setBackdrop(b);
        looks.setSettings(s);
    }
    // A host laid out at `size`, its caption shown and its job done.
    std::shared_ptr<SceneHostView> shown(std::shared_ptr<LyricsScene> s, platform::Size size,
                                         SceneHostView::Insets insets = {}) {
        auto host = SceneHostView::make(std::move(s), "caption", 60, FrameRole::desktop, std::nullopt, nullptr, translator);
        host->contentInsets = insets;
        host->layout(size);
        auto& view = *host->contentHost();
        view.layout();  // the caption's task follows the scene
        vt.runPending();
        // A tenth more than the job's second, counted from the runPending that started it, so the
        // table is there for the next layout.
        vt.advance(1.1);
        view.layout();  // the line arrives and starts fading in
        // Well past the fade of a fifth of a second, so the caller measures a settled line.
        vt.advance(0.5);
        view.advanceFrame();
        view.layout();
        return host;
    }
};

TEST_F(SceneCaption, TheCaptionsSizeAndPlaceFollowTheContentArea) {
    struct Case {
        platform::Size bounds;
        SceneHostView::Insets insets;
        double font, below;
    };
    // The font is 0.045 of the area's height, held between 11 and 24, and the space below is 0.05
    // of it. A height of 300 gives 13.5 and 15; at 200 the font would be 9 and becomes 11; at 800
    // it would be 36 and becomes 24.
    const Case cases[] = {
        {{500, 300}, {}, 13.5, 15},
        {{500, 200}, {}, 11, 10},
        {{1000, 800}, {}, 24, 40},
        // The area is the content rectangle, not the bounds: 512 points high.
        {{1000, 800}, {0.16, 0.14, 0.2, 0.14}, 512 * 0.045, 512 * 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounds.height);
        auto host = shown(scene(), c.bounds, c.insets);
        const auto text = host->contentHost()->find("lyrics.caption");
        ASSERT_TRUE(text) << "the romanized line shows";
        // The angle bracket comes from the scripted job, so finding one proves that this is the
        // second line and not the original row.
        EXPECT_NE(text->text.find("<"), std::string::npos) << text->text;
        const platform::Rect area = host->contentRect();
        EXPECT_NEAR(text->frame.maxY(), area.maxY() - c.below, 0.5);
        EXPECT_NEAR(text->frame.midX(), area.midX(), 1.0) << "centred";
        // The band the lines style keeps free covers the line.
        const CaptionForm form = CaptionForm::of(area.size.height, std::nullopt, std::nullopt, false, LyricsBackdrop::cover);
        EXPECT_GE(text->frame.minY() - 3, area.maxY() - form.band) << "the line and its shadow inside the band";
        // The same words set alone at the expected size measure the same.
        ui::ViewHost alone(ui::Text(text->text).font(platform::Font::system(c.font, platform::FontWeight::medium)),
                           {2000, 200});
        // With nothing proposed in either direction the text takes its natural size on one line,
        // so a caption that was set at another size, or wrapped, differs here in height or width.
        const platform::Size expected = alone.sizeThatFits({std::nullopt, std::nullopt});
        EXPECT_NEAR(text->frame.size.height, expected.height, 0.5);
        EXPECT_NEAR(text->frame.size.width, expected.width, 0.5);
    }
}

TEST_F(SceneCaption, TheCaptionsColoursFollowTheBackdropUnlessTheSceneDrawsNone) {
    struct Case {
        LyricsBackdrop backdrop;
        bool clear;
        bool darkText;
    };
    // The last case is white again but with a clear scene: no backdrop is drawn, so the text has
    // to be light although the setting says white.
    for (const Case& c : {Case{LyricsBackdrop::white, false, true}, Case{LyricsBackdrop::black, false, false},
                          Case{LyricsBackdrop::cover, false, false}, Case{LyricsBackdrop::white, true, false}}) {
        SCOPED_TRACE(std::string(c.clear ? "clear " : "") + std::to_string(int(c.backdrop)));
        backdrop(c.backdrop);
        auto host = shown(scene(c.clear), {500, 300});
        const auto text = host->contentHost()->find("lyrics.caption");
        ASSERT_TRUE(text);
        const Ink ink = strongestInk(*host->contentHost(), text->frame);
        EXPECT_NEAR(ink.alpha, CaptionForm::textOpacity, 0.06);
        const double lightness = (ink.colour.r + ink.colour.g + ink.colour.b) / 3;
        if (c.darkText)
            EXPECT_LT(lightness, 0.1);
        else
            EXPECT_GT(lightness, 0.9);
    }
    // A given `dark` wins over the backdrop: the lock screen's own caption.
    backdrop(LyricsBackdrop::black);
    auto s = scene();
    // Over black the backdrop alone gives light text, as in the second case above, so dark ink
    // here can come only from the flag. There is no scene host around this caption, so the steps
    // of shown() follow by hand.
    ui::ViewHost dark(TranslationCaption(s, 20.0, true, translator), {400, 200});
    dark.layout();
    vt.runPending();
    vt.advance(1.1);
    dark.layout();
    vt.advance(0.5);
    dark.advanceFrame();
    dark.layout();
    const auto text = dark.find("lyrics.caption");
    ASSERT_TRUE(text);
    EXPECT_NEAR(text->frame.maxY(), 200, 0.5) << "a given size sets no space below";
    const Ink ink = strongestInk(dark, text->frame);
    EXPECT_LT((ink.colour.r + ink.colour.g + ink.colour.b) / 3, 0.1);
}

TEST_F(SceneCaption, TheSecondLineFadesInOverAFifthOfASecond) {
    // Built by hand because shown() returns only after the fade has ended.
    auto host = SceneHostView::make(scene(), "caption", 60, FrameRole::desktop, std::nullopt, nullptr, translator);
    host->layout({500, 300});
    auto& view = *host->contentHost();
    view.layout();
    vt.runPending();
    EXPECT_EQ(work->jobs, 1) << "the caption's task planned the scene";
    EXPECT_FALSE(view.find("lyrics.caption")) << "no second line before the job ends";

    vt.advance(1.0);  // the job ends: the line arrives
    view.layout();
    ASSERT_TRUE(view.find("lyrics.caption"));
    // Taken once and used for each sample, which relies on the fade changing the opacity and not
    // the place.
    const platform::Rect frame = view.find("lyrics.caption")->frame;
    // The steps add up: 0.1 and then 0.15 give samples at 0.1 and 0.25 seconds, halfway through
    // the fade and past its end.
    const auto alphaAfter = [&](double seconds) {
        vt.advance(seconds);
        view.advanceFrame();
        return strongestInk(view, frame).alpha;
    };
    const double start = strongestInk(view, frame).alpha;
    const double middle = alphaAfter(0.1);
    const double end = alphaAfter(0.15);
    // The bounds for the middle are wide on purpose: they ask for a fade visibly under way at half
    // time and leave the shape of its curve open.
    EXPECT_LT(start, 0.1);
    EXPECT_GT(middle, 0.15);
    EXPECT_LT(middle, 0.6);
    EXPECT_NEAR(end, CaptionForm::textOpacity, 0.06);
    EXPECT_FALSE(view.isRequestingFrames()) << "a settled caption asks for no frames";
}

TEST_F(SceneCaption, AFailedLineShowsNothingAndARetryRunsTheCaptionsTaskAgain) {
    work->fail = true;
    auto host = SceneHostView::make(scene(), "caption", 60, FrameRole::desktop, std::nullopt, nullptr, translator);
    host->layout({500, 300});
    auto& view = *host->contentHost();
    view.layout();
    vt.runPending();
    // The failed job ends within this step, so the layout after it has had its chance to show a
    // line.
    vt.advance(1.1);
    view.layout();
    EXPECT_EQ(work->jobs, 1);
    EXPECT_FALSE(view.find("lyrics.caption"));

    // Nothing else asks: the scene draws no frames here. The retry changes the stamp, the task
    // runs again and plans the scene anew.
    work->fail = false;
    translator->retryUnavailable();
    view.layout();
    vt.runPending();
    EXPECT_EQ(work->jobs, 2);
    vt.advance(1.1);
    view.layout();
    EXPECT_TRUE(view.find("lyrics.caption"));
}

TEST_F(SceneCaption, OnlyTheCurrentRowAsksForASecondLine) {
    auto lyrics = std::make_shared<const Lyrics>(song);
    // Rows differ just in their text and in being current; song, track id, size and colour are the
    // same, so only the flag can decide which one asks.
    const auto row = [&](const std::string& text, bool current) {
        return SecondLineRow{text, current, lyrics, "caption|song", 14, platform::Color(1, 1, 1)};
    };
    ui::ViewHost others(ui::VStack(ui::HorizontalAlignment::center, 4,
                                   {SecondLine(ui::Text("夜空の向こう"), row("夜空の向こう", false), translator),
                                    SecondLine(ui::Text("君の声"), row("君の声", false), translator)}),
                        {300, 200});
    others.layout();
    vt.runPending();
    // Twice the job's length: a job started by mistake would have ended and shown its line by now.
    vt.advance(2);
    others.layout();
    EXPECT_EQ(work->jobs, 0) << "rows other than the current one never prepare";
    EXPECT_FALSE(others.find("lyrics.secondLine"));

    ui::ViewHost current(SecondLine(ui::Text("明日が来る"), row("明日が来る", true), translator), {300, 200});
    current.layout();
    vt.runPending();
    EXPECT_EQ(work->jobs, 1);
    vt.advance(1.1);
    current.layout();
    // The other rows are laid out again once the table has come; otherwise the last check would
    // look at a layout from before it.
    others.layout();
    const auto line = current.find("lyrics.secondLine");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "<明日が来る>");
    EXPECT_FALSE(others.find("lyrics.secondLine")) << "the table is there, but not for them";
}

TEST_F(SceneCaption, WithTheModeOffTheHostShowsNoCaptionAndAsksForNothing) {
    translator->setMode(LyricsTranslationMode::off);
    // The full round of job time and fade has passed when this returns, so a missing caption is
    // not one that is still on its way.
    auto host = shown(scene(), {500, 300});
    EXPECT_FALSE(host->contentHost()->find("lyrics.caption"));
    EXPECT_EQ(work->jobs, 0);
}

// The real romanization on the worker pool, in real time: the host over a dark picture, saved for
// a look (screenshots/caption/romanized-japanese.png).
TEST(SceneCaptionRender, ARomanizedJapaneseLineSitsAtTheFootOfTheContentArea) {
    auto features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    ExtrasBridge::publish(std::make_shared<ExtrasBridge>(features));
    auto defaults = platform::UserDefaults::ephemeral("caption.render");
    defaults->set(LyricsTranslationKeys::mode, platform::PlistValue(std::string("romanize")));
    auto translator = LyricsTranslator::make(
        defaults,
        [](std::vector<std::string> plan, TranslationCacheKey key, LyricsTranslator::Partial partial) {
            return LyricsTranslator::work(std::move(plan), std::move(key), std::move(partial), nullptr);
        },
        [] { return std::vector<std::string>{"en"}; });
    auto service = std::make_shared<LyricsService>(std::make_shared<QuietPlayer>(), LyricsService::LookupFunction{});
    Track track;
    track.id = "caption|render";
    track.duration = 60;
    service->track = track;
    service->lyrics = LRC::parse("[00:01.00]夜空の向こうに明日が来る\n[00:09.00]君の声\n", 60);
    // This clock is not advanced, so the first row stays current however long the worker takes in
    // real time.
    auto clock = std::make_shared<platform::VirtualClock>();
    service->clock().update(track.id, 2.0, false, 60, clock->mediaTime(), false);
    LyricsLookStore looks{platform::UserDefaults::ephemeral("caption.render.looks")};
    LyricsScene::Environment env;
    env.clock = clock;
    env.looks = &looks;
    env.translator = translator;
    env.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
    auto scene = LyricsScene::make(service, nullptr, FeatureCatalog::desktopLyrics, false, env);
    scene->clearBackdrop = true;
    auto host = SceneHostView::make(scene, "caption", 60, FrameRole::desktop, std::nullopt, nullptr, translator);
    host->contentInsets = {0.16, 0.14, 0.2, 0.14};
    host->layout({1000, 800});
    ui::ViewHost shown(
        [host] {
            return ui::ZStack({ui::ColorView(platform::Color(0.12, 0.14, 0.22)), host->view()});
        },
        {1000, 800});
    shown.layout();
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            // Layout is part of the polling because the line is taken up by a layout; asking find
            // alone could wait out the whole 20 seconds.
            shown.layout();
            return shown.find("lyrics.caption").has_value();
        },
        20));
    // Let the fade end in real time, then look.
    platform::RunLoop::main().runUntil([&] { shown.advanceFrame(); shown.layout(); return !shown.isRequestingFrames(); }, 5);
    const auto text = shown.find("lyrics.caption");
    ASSERT_TRUE(text);
    // The check after this one casts to unsigned char because isalpha is undefined for negative
    // values, and the lead bytes of Japanese text in UTF-8 are negative where char is signed.
    EXPECT_NE(text->text, "夜空の向こうに明日が来る");
    EXPECT_TRUE(!text->text.empty() && std::isalpha(static_cast<unsigned char>(text->text[0])))
        << "in Latin letters: " << text->text;
    // The content rectangle is 720 x 512 at (140, 128): 23 points, 25.6 above its foot at 640.
    EXPECT_NEAR(text->frame.maxY(), 640 - 512 * 0.05, 0.5);
    // The side insets are equal, so the middle of the content, 140 + 360, is also the middle of
    // the bounds.
    EXPECT_NEAR(text->frame.midX(), 500, 1.0);
    const auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "screenshots" / "caption";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(shown.writePNG((dir / "romanized-japanese.png").string()));
    ExtrasBridge::withdraw();
}

}  // namespace scene_caption_test
