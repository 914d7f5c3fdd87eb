// The side volume bar: its level view on the frame clock of the virtual clock (spring, frames only
// while unsettled, reduced motion, drawing on the GPU through lavapipe or with the canvas without
// it), the bar's drag, hover, accessibility and foot in windows of the headless window server, the
// drag against a private PulseAudio daemon, and the player page carrying the bar, drawn to PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "IslandFixture.h"
#include "app/Island/PlayerPage.h"
#include "app/Island/SideVolumeBar.h"
#include "app/Island/SideVolumePass.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewHost.h"
#include "support/TempDir.h"

namespace sidevolumebar_test {

using namespace tolvin;
using namespace platform::ui;
using platform::Color;
using tolvin::testing::IslandFixture;

namespace {

// The PNGs that tests write for viewing go into the directory that VANTOR_BINARY_DIR names, so a
// later run overwrites them under the same names.
std::string outPath(const std::string& name) { return std::string(VANTOR_BINARY_DIR) + "/" + name; }

// The bundled shader library, or none at all.
void useShaders(bool available, const std::filesystem::path& nowhere) {
    // All three steps belong together. The library and the shared pipeline both remember an
    // earlier outcome, a failed one included, so changing the directory alone would leave a test
    // on the previous test's shaders.
    ShaderLibrary::testing::reset();
    // The macro names the library file while the setter takes a directory, hence parent_path(). An
    // empty directory stands for a missing library.
    ShaderLibrary::testing::setResourcesDirectory(
        available ? std::filesystem::path(VANTOR_SHADER_LIBRARY).parent_path() : nowhere);
    // The shared pipeline is built once and then kept, so it has to be dropped for the new
    // directory to count.
    SideVolumePipelineTesting::reset();
}

// Runs an island on a virtual frame scheduler, so that animation moves only when a test advances
// `vt`. Tests either build a level view directly with hostIn() or show a whole bar with show(),
// then call refresh() before they read elements or pixels.
class SideVolume : public IslandFixture {
protected:
    // Shared by the island and by the level views that tests build themselves. Its subscription
    // count shows whether an animation has really left the clock.
    std::shared_ptr<FrameScheduler> frames;
    // An empty directory that lives as long as the fixture, so the path given to the shader
    // library stays valid through the test.
    testsupport::TempDir nowhere;

    void SetUp() override {
        IslandFixture::SetUp();
        // Comes before the island is made, so that whatever first asks for the pipeline finds the
        // bundled shaders.
        useShaders(true, nowhere.path());
        frames = virtualFrames("test.sidevolume.frames");
        makeIsland(frames);
        // The statistics are shared by the whole process. A count left by an earlier test would
        // shift the exact values of `running` expected below.
        SideVolumeStats::shared().running = 0;
        vt.advance(1);
    }
    void TearDown() override {
        IslandFixture::TearDown();
        // Undoes the process-wide state set by useShaders(): the pipeline is dropped, the
        // directory override removed and the library forgotten, so later tests start from the
        // default lookup.
        SideVolumePipelineTesting::reset();
        ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
        ShaderLibrary::testing::reset();
    }

    // Hides the base fixture's show() and adds a display pass, so the content has been displayed
    // once before a test looks up frames or moves the pointer.
    void show(std::function<View()> body, Size size) {
        IslandFixture::show(std::move(body), size);
        server->displayAll();
    }
    // Displaying can queue work and that work can change the picture, so the queue is run between
    // two display passes. Reading pixels after a single pass could show the state before the
    // change.
    void refresh() {
        server->displayAll();
        vt.runPending();
        server->displayAll();
    }
    // Outputs with a default one at `volume`.
    void setOutputs(double volume, bool muted) {
        // The default output is found by name, so defaultSinkName has to repeat the name of the
        // sink. Tests call this again midway to change the volume or the mute under a bar that is
        // already shown.
        platform::AudioSnapshot s;
        s.connected = true;
        s.sinks = {{1, "speakers", "Speakers", {{"device.form_factor", "internal"}}, volume, muted}};
        s.defaultSinkName = "speakers";
        outputs->set(s);
        audio->start();
    }
    // A drag inside the bar from its middle, by `dy` points (positive down).
    void dragBar(double dy) {
        // The element is looked up on each call because its frame depends on the content shown
        // now. The frame is in view coordinates and goes through onScreen() before the server can
        // use it.
        const auto bar = element("island.sideVolume");
        const Point from{bar.frame.midX(), bar.frame.midY()};
        server->drag(onScreen(from), onScreen({from.x, from.y + dy}), 8);
        refresh();
    }
    // Both lookups hold weak pointers, so a level view keeps neither its window nor the scheduler
    // alive. Once either is gone the lookup returns null.
    SideVolumeLevelView::Host hostIn(const std::shared_ptr<platform::Window>& w) {
        std::weak_ptr<platform::Window> weakWindow = w;
        std::weak_ptr<FrameScheduler> weakFrames = frames;
        return {[weakWindow] { return weakWindow.lock(); }, [weakFrames] { return weakFrames.lock(); }};
    }
    // The caller has to keep the returned pointer, because hostIn() holds the window only weakly.
    // The window is ordered front because the tests using it expect frames.
    std::shared_ptr<platform::Window> visibleWindow() {
        auto w = server->makeWindow({0, 0, 30, 120});
        w->makeKeyAndOrderFront();
        return w;
    }
};

}  // namespace

// --- The level view ------------------------------------------------------------------------

TEST(SideVolumeValue, ReadsWholePercentsTruncated) {
    // The text drops the fraction, so 48.5 reads 48. The 0.29 case guards the arithmetic: in
    // doubles 0.29 * 100 is slightly below 29, and a plain cast would give 28. A missing or NaN
    // volume reads as 0, and 1.7 is held at 100.
    struct Case {
        std::optional<double> volume;
        const char* text;
    } cases[] = {{0.485, "48 percent"}, {0.29, "29 percent"}, {1.0, "100 percent"}, {0.0, "0 percent"},
                 {std::nullopt, "0 percent"}, {std::nan(""), "0 percent"}, {1.7, "100 percent"}};
    for (const auto& c : cases) EXPECT_EQ(sideVolumeValueText(c.volume), c.text);
}

// Follows one rise from 0 to 1 frame by frame and checks that the view holds a subscription
// exactly while it is moving.
TEST_F(SideVolume, ANewLevelAnimatesOnTheFrameClockUntilItSettles) {
    auto w = visibleWindow();
    auto view = SideVolumeLevelView::make(0, hostIn(w));
    // Painting at 26 x 100 points and scale 2 gives the view its drawable size. Without that the
    // GPU has nothing to draw into and the draw count below would not move.
    ViewHost paint([view] { return Canvas([view](platform::Canvas& c, Size s) { view->paint(c, s); }); }, {26, 100}, 2);
    paint.render();
    // The arguments are the level, the highlight, the tint and reduced motion. This call repeats
    // the starting level, so there is nothing to animate.
    view->update(0, false, Color::white(), false);
    EXPECT_FALSE(view->isAnimating());  // settled: no frames
    view->update(1, false, Color::white(), false);
    ASSERT_TRUE(view->isAnimating());
    EXPECT_EQ(frames->subscriptionCount(), 1u);
    EXPECT_EQ(view->subscription()->name, "side-volume");
    // A missing cap becomes 0 and fails here. The cap of 60 matches the 1/60 s steps in which the
    // clock is advanced below.
    EXPECT_EQ(view->subscription()->maxFPS().value_or(0), 60);
    EXPECT_EQ(SideVolumeStats::shared().running, 1);
    const auto before = view->draws().peek();
    int ticks = 0;
    double highest = 0;
    // The limit of 200 ends the loop if the spring never settles, and the exact tick count then
    // reports the failure.
    while (view->isAnimating() && ticks < 200) {
        const auto drawn = view->draws().peek();
        vt.advance(1.0 / 60);
        // Counts an advance only if it led to a draw, so a clock step that falls just short of the
        // next frame does not add to the tick count.
        if (view->draws().peek() != drawn) ++ticks;
        highest = std::max(highest, view->motion().shown);
    }
    // A critically damped rise: no overshoot, settled on the 28th frame, then off the clock.
    EXPECT_EQ(ticks, 28);
    // One draw per tick: settling must not add a closing draw on top of the 28.
    EXPECT_EQ(view->draws().peek() - before, 28u);
    EXPECT_LE(highest, 1.0);
    // Compared exactly, because settling has to place the level on its target and not merely close
    // to it. The glow is held to the same rule below.
    EXPECT_EQ(view->motion().shown, 1);
    EXPECT_EQ(frames->subscriptionCount(), 0u);
    EXPECT_EQ(SideVolumeStats::shared().running, 0);
    // A highlight alone animates the glow, and leaves the clock again.
    view->update(1, true, Color::white(), false);
    EXPECT_TRUE(view->isAnimating());
    for (int i = 0; i < 60 && view->isAnimating(); ++i) vt.advance(1.0 / 60);
    EXPECT_EQ(view->motion().glow, 1);
    EXPECT_FALSE(view->isAnimating());
}

// Feeds ticks by hand while the virtual clock stands still, so no other frame can slip in, and
// compares the view with a separate SideVolumeMotion stepped alongside it.
TEST_F(SideVolume, TheFirstTickStepsOneFrameAndALateTickAdvancesThePhaseByItsWholeTime) {
    auto w = visibleWindow();
    auto view = SideVolumeLevelView::make(0, hostIn(w));
    view->update(1, false, Color::white(), false);
    ASSERT_TRUE(view->isAnimating());
    SideVolumeMotion expected(0);
    expected.setTarget(1);
    // The first tick has no earlier time to measure from, so it steps by one frame at the given
    // rate, 1/60 s, whatever the timestamp says.
    view->tick({100.0, 100.0, 60});
    expected.step(1.0 / 60);
    EXPECT_EQ(view->motion(), expected);
    const double phase = view->phase();
    // The phase advances by 11 radians a second scaled by the ripple, and wraps at a full turn.
    // The ripple is read after the spring has stepped, so the expected motion has to be stepped
    // before this line.
    EXPECT_NEAR(phase, std::fmod(1.0 / 60 * 11 * expected.ripple(), 2 * M_PI), 1e-12);
    // A gap of 0.3 s separates the two clocks: the spring moves by its capped step, while the
    // phase advances by up to 0.3 * 11 = 3.3 radians.
    view->tick({100.3, 100.3, 60});
    expected.step(0.3);  // the spring takes at most 0.05 s
    // Exact equality is possible although 100.3 - 100.0 is not exactly 0.3 in doubles, because
    // both sides are cut to the same capped step.
    EXPECT_EQ(view->motion(), expected);
    EXPECT_NEAR(view->phase(), std::fmod(phase + 0.3 * 11 * expected.ripple(), 2 * M_PI), 1e-9);
    // The level is still moving here, so this checks that stop() itself ends the subscription
    // without waiting for the spring to settle.
    view->stop();
    EXPECT_EQ(frames->subscriptionCount(), 0u);
}

// Counts draws to the unit. With no animation running, each change has to bring exactly one draw
// and a repeated update none.
TEST_F(SideVolume, ReducedMotionJumpsInOneDrawAndATintChangeDrawsOnce) {
    auto w = visibleWindow();
    auto view = SideVolumeLevelView::make(0.2, hostIn(w));
    vt.runPending();  // nothing painted yet: no drawable size, and the GPU waits for one
    ViewHost paint([view] { return Canvas([view](platform::Canvas& c, Size s) { view->paint(c, s); }); }, {26, 100}, 2);
    paint.render();
    vt.runPending();
    EXPECT_EQ(view->drawableSize(), (std::pair<std::int32_t, std::int32_t>{52, 200}));
    // Taken after the pending first draw has run, so that the counts below come from the updates
    // alone.
    auto draws = view->draws().peek();
    // With reduced motion the level lands on 0.7 within the call. The value and the draw are
    // checked without advancing the clock.
    view->update(0.7, false, Color::white(), true);
    EXPECT_EQ(view->motion().shown, 0.7);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->draws().peek(), draws + 1);
    view->update(0.7, false, Color::white(), true);  // nothing changed
    EXPECT_EQ(view->draws().peek(), draws + 1);
    // Motion on again, settled: only a new tint draws, once.
    view->update(0.7, false, Color::white(), false);
    EXPECT_EQ(view->draws().peek(), draws + 1);
    view->update(0.7, false, Color::red(), false);
    EXPECT_EQ(view->draws().peek(), draws + 2);
    view->update(0.7, false, Color::red(), false);
    EXPECT_EQ(view->draws().peek(), draws + 2);
    EXPECT_FALSE(view->isAnimating());
}

TEST_F(SideVolume, WithoutAWindowNothingSubscribesOrDrawsUntilItEntersOne) {
    // Declared before the view because the view's host captures it by reference. Setting or
    // clearing it is how this test moves the view in and out of a window.
    std::shared_ptr<platform::Window> shownIn;
    std::weak_ptr<FrameScheduler> weakFrames = frames;
    auto view = SideVolumeLevelView::make(0, {[&shownIn] { return shownIn; }, [weakFrames] { return weakFrames.lock(); }});
    ViewHost paint([view] { return Canvas([view](platform::Canvas& c, Size s) { view->paint(c, s); }); }, {26, 100}, 2);
    paint.render();
    view->update(0.8, true, Color::white(), false);
    // Half a virtual second would be enough for many frames if the view had subscribed by mistake.
    vt.advance(0.5);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->draws().peek(), 0u);
    shownIn = visibleWindow();
    // The same values as before have to start the animation now. An update made without a window
    // must not be remembered as already shown.
    view->update(0.8, true, Color::white(), false);
    EXPECT_TRUE(view->isAnimating());
    EXPECT_TRUE(view->drawQueued());
    for (int i = 0; i < 60 && view->isAnimating(); ++i) vt.advance(1.0 / 60);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_GT(view->draws().peek(), 0u);
    // From here the window lookup returns null, so the new level in the next update must not
    // subscribe.
    shownIn.reset();
    view->update(0.1, false, Color::white(), false);  // left the window: no frames
    EXPECT_FALSE(view->isAnimating());
}

// The level among the views: the GPU's picture where the pass exists, the canvas's without it.
TEST_F(SideVolume, TheLevelShowsInItsTintWithAndWithoutTheGPU) {
    for (bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "GPU" : "canvas");
        // Runs in each round, so that the canvas round does not inherit the pipeline built for the
        // GPU round.
        useShaders(gpu, nowhere.path());
        window = server->makeWindow({100, 300, 26, 100});
        std::weak_ptr<platform::Window> weak = window;
        auto levelHost = hostIn(window);
        auto host = std::make_shared<ViewHost>([levelHost] {
            // Reduced motion is on, so the level stands at 0.5 at once, without a rise or a
            // ripple, and the colours can be checked without running frames.
            return ZStack({ColorView(Color::black()), SideVolumeLevel(0.5, false, Color(0.2, 0.6, 1.0), true, levelHost)});
        });
        window->setContentHost(host);
        window->makeKeyAndOrderFront();
        // The first round of painting gives the level the drawable size the GPU waits for, so the
        // colours are read only after a second.
        refresh();
        refresh();
        // In a bar 100 points high, y = 90 lies at height 0.1, below the level of 0.5, and y = 10
        // lies at 0.9, above it.
        const Color low = host->colorAt({13, 90}), high = host->colorAt({13, 10});
        EXPECT_NEAR(low.b, 0.92, 0.03);  // the tint at 0.92 over black
        EXPECT_NEAR(low.r, 0.2 * 0.92, 0.03);
        EXPECT_LT(high.b, 0.02);  // above the level: transparent
        EXPECT_TRUE(host->writePNG(outPath(std::string("island-sidevolume-level-") + (gpu ? "gpu" : "canvas") + "@2x.png")));
        window->close();
        window.reset();
        vt.runPending();
    }
}

// --- The bar -------------------------------------------------------------------------------

TEST_F(SideVolume, DraggingSetsTheVolumeFromTheLevelAtThePress) {
    // The drag adds the distance moved, in bar heights, to the level shown at the press. From 0.5,
    // half a height up gives 1.0; 0.9 up would give 1.4 and is held at 1; a full height down would
    // give -0.5 and is held at 0. While muted the level counts as 0, so a quarter up gives 0.25
    // and not 0.85.
    struct Case {
        const char* name;
        double volume;
        bool muted;
        double dy;  // in bar heights, positive down
        double expected;
    } cases[] = {
        {"half up from the middle", 0.5, false, -0.5, 1.0},
        {"further up stays full", 0.5, false, -0.9, 1.0},
        {"the full height down", 0.5, false, 1.0, 0.0},
        {"muted: from 0", 0.6, true, -0.25, 0.25},
    };
    // With the switcher off the foot shows the plain glyph in place of the output button.
    features->setEnabled(FeatureCatalog::outputSwitcher, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setOutputs(c.volume, c.muted);
        audio->volumeChanged(c.volume, c.muted);  // the monitor's reading, as the last case moved it
        ASSERT_EQ(audio->volume.peek().value_or(-1), c.volume);
        show([this] { return SideVolumeCapsule(island).frame(Frame{.height = 400}); }, {26, 400});
        const double h = element("island.sideVolume").frame.height();
        EXPECT_NEAR(h, 400 - 4 - 22, 0.01);  // the foot keeps its 22 points
        // Drops the writes of earlier cases, so the checks below see those of this drag alone.
        outputs->volumeWrites.clear();
        dragBar(c.dy * h);
        EXPECT_NEAR(audio->volume.peek().value_or(-1), c.expected, 1e-9);
        ASSERT_FALSE(outputs->volumeWrites.empty());
        // A drag may write several volumes on its way. The last one has to match where the pointer
        // stopped.
        EXPECT_NEAR(outputs->volumeWrites.back().second, c.expected, 1e-9);
        EXPECT_EQ(audio->isMuted.peek(), c.muted);  // the drag leaves the mute alone
        window->close();
        window.reset();
    }
}

// Starts with no volume at all and then lets an output appear under the same bar, which has to
// come alive without being built again.
TEST_F(SideVolume, WithoutAVolumeTheBarIsDimAndIgnoresThePointer) {
    platform::AudioSnapshot s;
    s.connected = false;
    outputs->set(s);
    audio->start();
    ASSERT_FALSE(audio->volume.peek());
    show([this] { return SideVolumeCapsule(island).frame(Frame{.height = 200}); }, {26, 200});
    EXPECT_EQ(element("island.sideVolume").value, "0 percent");
    const auto bar = element("island.sideVolume");
    // Passes if nothing is hit or if something other than the bar is. Only a hit on the bar itself
    // would let it take the pointer.
    EXPECT_FALSE(host().hitTest({bar.frame.midX(), bar.frame.midY()}).has_value() &&
                 host().hitTest({bar.frame.midX(), bar.frame.midY()})->identifier == "island.sideVolume");
    // Sent through the server like a real drag, so it also covers handlers that do not depend on
    // the hit test above.
    dragBar(-80);
    EXPECT_FALSE(audio->volume.peek());
    EXPECT_TRUE(outputs->volumeWrites.empty());
    setOutputs(0.5, false);
    refresh();
    EXPECT_EQ(element("island.sideVolume").value, "50 percent");
    dragBar(-50);
    EXPECT_FALSE(outputs->volumeWrites.empty());
}

// One step is 1/16 = 0.0625. From 0.97 an increment would give 1.0325 and stops at 1, from 0.03 a
// decrement would fall below 0 and stops there, and 0.5 goes to 0.5625. These values are exact in
// binary, so they are compared without a tolerance.
TEST_F(SideVolume, AccessibilityStepsInSixteenthsAndClamps) {
    setOutputs(0.97, false);
    show([this] { return SideVolumeCapsule(island).frame(Frame{.height = 200}); }, {26, 200});
    const auto bar = element("island.sideVolume");
    EXPECT_EQ(bar.label, "Volume");
    EXPECT_EQ(bar.value, "97 percent");
    EXPECT_TRUE(hasTrait(bar.traits, AccessibilityTrait::adjustable));
    EXPECT_EQ(bar.role, AccessibilityRole::slider);
    ASSERT_TRUE(host().performAccessibilityAction("island.sideVolume", AccessibilityAction::increment));
    EXPECT_EQ(audio->volume.peek().value_or(-1), 1.0);
    refresh();
    EXPECT_EQ(element("island.sideVolume").value, "100 percent");
    setOutputs(0.03, false);
    refresh();
    ASSERT_TRUE(host().performAccessibilityAction("island.sideVolume", AccessibilityAction::decrement));
    EXPECT_EQ(audio->volume.peek().value_or(-1), 0.0);
    setOutputs(0.5, false);
    refresh();
    ASSERT_TRUE(host().performAccessibilityAction("island.sideVolume", AccessibilityAction::increment));
    EXPECT_EQ(audio->volume.peek().value_or(-1), 0.5625);
}

// Checks the button's two conditions one at a time: first the switcher without outputs, then both,
// then outputs without the switcher.
TEST_F(SideVolume, TheFootIsTheOutputButtonOnlyWithOutputsAndTheSwitcher) {
    show([this] { return VolumeFoot(island); }, {26, 22});
    // No outputs: the glyph, even with the switcher on.
    EXPECT_TRUE(features->isActive(FeatureCatalog::outputSwitcher));
    EXPECT_FALSE(host().find("island.outputButton"));
    const auto unmuted = host().render();
    setOutputs(0.5, false);
    refresh();
    EXPECT_TRUE(host().find("island.outputButton"));
    features->setEnabled(FeatureCatalog::outputSwitcher, false);
    // The old window is let go before the foot is shown again with the switcher off.
    window.reset();
    show([this] { return VolumeFoot(island); }, {26, 22});
    EXPECT_FALSE(host().find("island.outputButton"));
    // The glyph: a speaker, crossed out while muted.
    const auto wave = host().render();
    setOutputs(0.5, true);
    refresh();
    const auto slash = host().render();
    // `bright` makes sure that a glyph was drawn at all, since two empty pictures would also have
    // to be told apart. `differ` counts the pixels that muting changed by more than 0.1 in red.
    int bright = 0, differ = 0;
    for (int y = 0; y < wave->height(); ++y)
        for (int x = 0; x < wave->width(); ++x) {
            const Color a = wave->pixel(x, y), b = slash->pixel(x, y);
            if (a.r > 0.2) ++bright;
            if (std::abs(a.r - b.r) > 0.1) ++differ;
        }
    EXPECT_GT(bright, 4);
    EXPECT_GT(differ, 4);
    (void)unmuted;
}

// Reads the glow from one pixel just outside the fill, where the highlight is the only thing that
// can add light.
TEST_F(SideVolume, HoverLightsTheGlowAndTheTooltipNamesTheBar) {
    setOutputs(0.5, false);
    island->placeOnScreen();  // the level animates in the island's panel
    show([this] { return SideVolumeCapsule(island).frame(Frame{.height = 200}); }, {26, 200});
    // Forty frames are more than the 28 that a full rise takes, so the level is at rest when the
    // dark value is read.
    for (int i = 0; i < 40; ++i) vt.advance(1.0 / 60);
    refresh();
    const auto bar = element("island.sideVolume");
    // Just above the level's edge: dark at rest, the glow's band while hovered.
    const Point above{bar.frame.midX(), bar.frame.minY() + bar.frame.height() * 0.5 - 2};
    const double rest = host().colorAt(above).b;
    server->movePointer(onScreen({bar.frame.midX(), bar.frame.midY()}));
    for (int i = 0; i < 40; ++i) {
        vt.advance(1.0 / 60);
        // The content is displayed after every clock step, so the picture keeps up with the
        // level's frames.
        server->displayAll();
    }
    refresh();
    const double lit = host().colorAt(above).b;
    EXPECT_GT(lit, rest + 0.1);
    EXPECT_EQ(host().shownTooltip(), "Volume");
    server->movePointer(onScreen({-200, -200}));
    for (int i = 0; i < 40; ++i) {
        vt.advance(1.0 / 60);
        server->displayAll();
    }
    refresh();
    EXPECT_NEAR(host().colorAt(above).b, rest, 0.05);
    EXPECT_EQ(frames->subscriptionCount(), 0u);
    // A bar leaving while its level moves takes the level's frames with it.
    server->movePointer(onScreen({bar.frame.midX(), bar.frame.midY()}));
    // One frame after the pointer comes back the glow has started but not settled, so exactly one
    // subscription has to be open before the window is closed.
    vt.advance(1.0 / 60);
    server->displayAll();
    EXPECT_EQ(frames->subscriptionCount(), 1u);
    EXPECT_EQ(SideVolumeStats::shared().running, 1);
    window->close();
    window.reset();
    // Work left over from closing the window runs first, and only then are the counts expected to
    // be back at 0.
    vt.runPending();
    EXPECT_EQ(frames->subscriptionCount(), 0u);
    EXPECT_EQ(SideVolumeStats::shared().running, 0);
}

// The highlight is on while the pointer is over the bar or a drag holds it. Each step changes one
// of the two and reads the glow again.
TEST_F(SideVolume, ADragKeepsTheHighlightOutsideTheBarUntilItEnds) {
    setOutputs(0.5, false);
    island->placeOnScreen();
    show([this] { return SideVolumeCapsule(island).frame(Frame{.height = 200}); }, {26, 200});
    const auto bar = element("island.sideVolume");
    const Point above{bar.frame.midX(), bar.frame.minY() + bar.frame.height() * 0.5 - 2};
    // Runs enough frames for the glow to settle and returns the blue of the pixel above the level,
    // so each check below compares a resting state.
    const auto settle = [&] {
        for (int i = 0; i < 40; ++i) {
            vt.advance(1.0 / 60);
            server->displayAll();
        }
        refresh();
        return host().colorAt(above).b;
    };
    const double rest = settle();
    server->movePointer(onScreen({bar.frame.midX(), bar.frame.midY()}));
    server->pressButton(platform::MouseButtons::left);
    // The height stays the same, so the drag has moved by 0 and the volume must remain 0.5
    // although the pointer is 200 points away.
    server->movePointer(onScreen({bar.frame.midX() + 200, bar.frame.midY()}));  // sideways, off the bar
    EXPECT_GT(settle(), rest + 0.1);
    EXPECT_NEAR(audio->volume.peek().value_or(-1), 0.5, 1e-9);  // the press re-applied the level
    // The release outside the bar ends the drag and the hover together.
    server->releaseButton(platform::MouseButtons::left);
    EXPECT_NEAR(settle(), rest, 0.05);
    // Back over the bar: lit again.
    server->movePointer(onScreen({bar.frame.midX(), bar.frame.midY()}));
    EXPECT_GT(settle(), rest + 0.1);
}

// --- Over a private PulseAudio daemon -------------------------------------------------------

class PulseSideVolume : public SideVolume {
protected:
    // The base set-up runs first and makes an island before there is a daemon. It is made again at
    // the end so that it works with the PulseAudio server.
    void SetUp() override {
        SideVolume::SetUp();
        usePulse({{"speakers", "Speakers", {{"device.form_factor", "internal"}, {"device.bus", "pci"}}}});
        // A skip or a failed assertion inside usePulse() returns from that function alone, so this
        // one has to check and stop by itself.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(pulse->pactl({"set-sink-volume", "speakers", "50%"}), 0);
        makeIsland(frames);
        // The volume arrives from the server later, hence the wait. The margin of 0.01 allows for
        // the server storing volumes in whole steps.
        ASSERT_TRUE(waitFor([&] { return audio->volume.peek() && std::abs(*audio->volume.peek() - 0.5) < 0.01; }));
    }
    std::string sinkVolume() const { return pulse->pactlOutput({"get-sink-volume", "speakers"}); }
    std::string sinkMute() const { return pulse->pactlOutput({"get-sink-mute", "speakers"}); }
};

TEST_F(PulseSideVolume, DraggingSetsTheServersVolumeAndAMutedDragStartsFromSilence) {
    // A height of 226 leaves a bar of 200 points, so a quarter of it is a drag of 50 points.
    show([this] { return SideVolumeCapsule(island).frame(Frame{.height = 226}); }, {26, 226});
    const double h = element("island.sideVolume").frame.height();
    ASSERT_NEAR(h, 200, 0.01);
    dragBar(-0.25 * h);  // 0.5 up a quarter
    ASSERT_TRUE(waitFor([&] { return sinkVolume().find("75%") != std::string::npos; })) << sinkVolume();
    // Muted elsewhere: the bar shows 0 and a drag starts from there; the mute stays.
    ASSERT_EQ(pulse->pactl({"set-sink-mute", "speakers", "1"}), 0);
    // The drag has to wait until the mute has reached the app. Started earlier, it would begin at
    // 0.75 and end at 100% instead of 25%.
    ASSERT_TRUE(waitFor([&] { return audio->isMuted.peek(); }));
    refresh();
    dragBar(-0.25 * h);
    ASSERT_TRUE(waitFor([&] { return sinkVolume().find("25%") != std::string::npos; })) << sinkVolume();
    EXPECT_NE(sinkMute().find("yes"), std::string::npos) << sinkMute();
    // The server's report has to come back before the bar is read, so this covers the whole way
    // round and not just the write.
    ASSERT_TRUE(waitFor([&] { return audio->volume.peek() && std::abs(*audio->volume.peek() - 0.25) < 0.01; }));
    EXPECT_TRUE(audio->isMuted.peek());
    refresh();
    EXPECT_EQ(element("island.sideVolume").value, "25 percent");
}

// --- On the player page ---------------------------------------------------------------------

TEST_F(SideVolume, ThePlayerPageCarriesTheBarInBothFormsWhenItIsOn) {
    // Builds the page four times, with the bar off and on and in the compact and the big form.
    setOutputs(0.6, false);
    run(tolvin::testing::kSpotify, playing());
    service->start();
    settle();
    // Without a current track the page has no player to show, so the test stops here instead of
    // failing on missing elements.
    ASSERT_TRUE(service->current() && service->current()->track);
    const auto size = [](bool big) { return big ? Size{700, 230} : Size{420, 110}; };
    for (bool on : {false, true}) {
        // The preference and the feature's switch share one stored key.
        preferences->setShowSideVolume(true);
        // Written last because the later write to the shared key counts: with `on` false it
        // replaces the true just stored.
        features->setEnabled(FeatureCatalog::sideVolume, on);
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(on ? "on" : "off") + (big ? " big" : " compact"));
            // In the island's own panel, where the level draws.
            island->placeOnScreen();
            auto host = std::make_shared<ViewHost>(
                [this, big, size] {
                    return ZStack({ColorView(Color::black()), big ? BigNowPlaying(island) : NowPlayingPanel(island)})
                        .frame(size(big).width, size(big).height)
                        .accessibilityIdentifier("page");
                },
                size(big), 2);
            island->panel()->setContentHost(host);
            // Forty frames let the level rise to 0.6 and settle before any pixel is read.
            for (int i = 0; i < 40; ++i) {
                server->displayAll();
                vt.advance(1.0 / 60);
            }
            refresh();
            const auto capsule = host->find("island.sideVolume.capsule");
            ASSERT_EQ(capsule.has_value(), on);
            // With the bar off there is nothing further to measure; its absence has just been
            // checked.
            if (!on) continue;
            EXPECT_NEAR(capsule->frame.width(), 26, 0.01);
            if (big) EXPECT_NEAR(capsule->frame.height(), 196, 0.01);
            const auto bar = host->find("island.sideVolume");
            ASSERT_TRUE(bar);
            EXPECT_EQ(bar->value, "60 percent");
            const auto page = host->find("page");
            ASSERT_TRUE(page);
            EXPECT_GT(bar->frame.minX(), page->frame.maxX() - 40);  // at the trailing side
            // The level fills the bar's lower 60 % in the cover's tint.
            const Color low = host->colorAt({bar->frame.midX(), bar->frame.maxY() - 4});
            const Color high = host->colorAt({bar->frame.midX(), bar->frame.minY() + 4});
            EXPECT_GT(low.r + low.g + low.b, 0.6);
            EXPECT_LT(high.r + high.g + high.b, 0.1);
            EXPECT_TRUE(host->writePNG(outPath(std::string("island-player-sidevolume-") + (big ? "big" : "compact") + "@2x.png")));
        }
    }
    // Turns the bar off through the preference this time and builds the content anew, to show that
    // this way hides it as well.
    preferences->setShowSideVolume(false);
    island->panel()->setContentHost(std::make_shared<ViewHost>([this] { return NowPlayingPanel(island); }, size(false), 2));
    server->displayAll();
    EXPECT_FALSE(island->panel()->window()->contentHost()->find("island.sideVolume.capsule"));
}

}  // namespace sidevolumebar_test
