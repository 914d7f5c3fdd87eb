/*
 * Checks when the island shows a turning headphone model in place of a plain output symbol, and
 * that the model really turns. The choice is tested first as plain functions over features,
 * playback, output and look, then in view hosts and a real window. Features, a playing track and
 * the default output are set up before the player is asked for its model kind, which the button
 * then takes. The drawing tests hand window, frame source, device and shader library to the views
 * through the environment. Virtual time drives the turn, while the run loop is pumped for work
 * that finishes outside it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "IslandFixture.h"
#include "app/Headphones/HeadphoneModelBadge.h"
#include "app/Island/HeadphoneViews.h"
#include "app/Island/OutputList.h"
#include "app/Island/PeekViews.h"
#include "app/Island/SideVolumeBar.h"
#include "platform/runtime/RunLoop.h"

namespace tolvin::headphone_views_test {

namespace ui = platform::ui;
using testing::IslandFixture;

// Adds a fixed pair of outputs to the island fixture: one internal speaker and one bluetooth
// headset whose name the model detection recognises.
class HeadphoneViews : public IslandFixture {
protected:
    // Outputs with the default on `defaultSink` ("speakers", "headset" or one not listed).
    void outputsWithDefault(const std::string& defaultSink) {
        platform::AudioSnapshot s;
        s.connected = true;
        s.sinks = {{1, "speakers", "Speakers", {{"device.form_factor", "internal"}}, 0.5, false},
                   {2, "headset", "Travel Headphones", {{"device.bus", "bluetooth"}}, 0.5, false}};
        // Only the name is passed on, so a name missing from the two sinks above gives the case
        // where the default output is not listed.
        s.defaultSinkName = defaultSink;
        outputs->set(s);
        audio->start();
        vt.runPending();
    }
    std::shared_ptr<platform::UserDefaults> lookDefaults = platform::UserDefaults::ephemeral("test.headphone.look");
};

TEST_F(HeadphoneViews, WhichModelThePlayerShows) {
    // The expected kind comes from the detector itself, so the table does not depend on which kind
    // the name maps to. The assertion matters: an empty kind would make the first row equal to the
    // rows that expect no model.
    const auto headset = HeadphoneModelKinds::detect("Travel Headphones", OutputTransport::bluetooth, std::nullopt);
    ASSERT_TRUE(headset);
    // The model needs both features, a playing track and the headset as default at once, and rows
    // two to four each take one of the first three away. The symbol follows the output alone, so
    // it stays "headphones" in those rows.
    struct Case {
        bool model, switcher, playing;
        std::string defaultSink;
        std::optional<HeadphoneModelKind> expected;
        std::string symbol;
    } cases[] = {
        {true, true, true, "headset", headset, "headphones"},
        {true, true, false, "headset", std::nullopt, "headphones"},           // paused
        {true, false, true, "headset", std::nullopt, "headphones"},           // no output switcher
        {false, true, true, "headset", std::nullopt, "headphones"},           // no model feature
        {true, true, true, "speakers", std::nullopt, "laptopcomputer"},       // built-in speakers
        {true, true, true, "gone", std::nullopt, "speaker.wave.2"},           // default not listed
    };
    for (const auto& c : cases) {
        features->setEnabled(FeatureCatalog::headphoneModel, c.model);
        features->setEnabled(FeatureCatalog::outputSwitcher, c.switcher);
        // The lambda is called on the spot, and only for a paused row; it takes the playing track
        // and changes nothing but its state.
        run(testing::kSpotify, c.playing ? playing() : [this] {
            auto p = playing();
            p.state = "paused";
            return p;
        }());
        service->start();
        settle();
        outputsWithDefault(c.defaultSink);
        EXPECT_EQ(headphoneModelForPlayer(*island), c.expected) << c.defaultSink << c.model << c.switcher << c.playing;
        EXPECT_EQ(islandOutputSymbol(*island), c.symbol) << c.defaultSink;
    }
}

// Passes the device check as a callable, so the test sees both the answer and whether the question
// was asked. Look and reduced motion are settled first, and a row that fails on either leaves the
// device alone.
TEST(HeadphoneButtonChoice, ModelOnlyForTheModelLookWithAnimationsAndADevice) {
    struct Case {
        HeadphoneLook look;
        bool reduceMotion, device, expected, asksDevice;
    } cases[] = {
        {HeadphoneLook::symbol, false, true, false, false},  // the symbol look never makes the device
        {HeadphoneLook::model, false, true, true, true},
        {HeadphoneLook::model, true, true, false, false},    // reduce motion: the header button, not a still model
        {HeadphoneLook::model, false, false, false, true},
    };
    for (const auto& c : cases) {
        int asked = 0;
        const auto device = [&] {
            ++asked;
            return c.device;
        };
        EXPECT_EQ(headphoneButtonShowsModel(c.look, c.reduceMotion, device), c.expected);
        EXPECT_EQ(asked > 0, c.asksDevice);
        // Reset so the second function's use of the callable is counted apart from the first. It
        // applies the same rule but takes the look as its stored string.
        asked = 0;
        EXPECT_EQ(HeadphonePeekModel::wanted(HeadphoneLooks::rawValue(c.look), c.reduceMotion, device), c.expected);
        EXPECT_EQ(asked > 0, c.asksDevice);
    }
    // The stored string has to match exactly: "Model" with a capital is not the model look, even
    // with a device present.
    EXPECT_FALSE(HeadphonePeekModel::wanted("Model", false, [] { return true; }));
    EXPECT_FALSE(HeadphonePeekModel::wanted("", false, [] { return true; }));
}

TEST_F(HeadphoneViews, TheOutputButtonFollowsTheLookAndTheFootShowsIt) {
    features->setEnabled(FeatureCatalog::headphoneModel, true);
    playSpotify();
    outputsWithDefault("headset");
    const auto kind = headphoneModelForPlayer(*island);
    // The kind is dereferenced in each row below, so the test stops here without one.
    ASSERT_TRUE(kind);
    struct Case {
        HeadphoneLook look;
        bool reduceMotion;
        const char* shown;
    } cases[] = {
        {HeadphoneLook::symbol, false, "island.outputButton"},
        {HeadphoneLook::model, true, "island.outputButton"},
        {HeadphoneLook::model, false, "island.outputButton.model"},
    };
    for (const auto& c : cases) {
        ui::ViewHost host([&] { return HeadphoneOutputButton(island, *kind, c.look); }, {40, 30});
        auto env = ui::Environment{};
        // Reduced motion reaches the button through the environment, so it is set before the
        // layout that decides which variant is built.
        env.reduceMotion = c.reduceMotion;
        host.setEnvironment(env);
        host.layout();
        EXPECT_TRUE(host.find(c.shown)) << c.shown;
        const auto button = host.find(c.shown);
        // The model variant is drawn and has no text of its own, so its label and tooltip are
        // checked here.
        if (button && std::string(c.shown) == "island.outputButton.model") {
            EXPECT_EQ(button->label, "Sound output");
            EXPECT_EQ(button->tooltip, "Sound output");
        }
    }
    // The foot offers the button whenever the player has a model for it, even without the switcher.
    features->setEnabled(FeatureCatalog::outputSwitcher, false);
    EXPECT_FALSE(headphoneModelForPlayer(*island));
    ui::ViewHost foot([&] { return VolumeFoot(island); }, {26, 22});
    foot.layout();
    EXPECT_TRUE(foot.find("island.sideVolume.foot"));
}

// A headphones peek turns its model once; the next peek of the same kind turns again, because
// each peek's badge is its own.
TEST_F(HeadphoneViews, ASecondHeadphonesPeekTurnsAgain) {
    // Frames come from the virtual clock, and the number of subscriptions tells whether a turn is
    // running: one while the model turns, none once it rests.
    auto frames = virtualFrames("test.headphone.peek");
    auto device = platform::gpu::Device::make();
    ASSERT_TRUE(device);
    std::string error;
    auto library = device->makeLibrary(VANTOR_SHADER_LIBRARY, &error);
    ASSERT_TRUE(library) << error;
    if (!headphoneModelDeviceExists()) GTEST_SKIP() << "no GPU device";

    auto peekWindow = server->makeWindow({100, 300, 60, 40});
    peekWindow->orderFront();
    // Passed through the environment so the badge draws with the test's window, frames, device and
    // library. Each callable holds its object by value and keeps it alive as long as the host is.
    HeadphoneModelHost models;
    models.window = [peekWindow] { return peekWindow; };
    models.frames = [frames] { return frames; };
    models.device = [device] { return device; };
    models.library = [library] { return library; };

    // The host's builder reads this, so setting another peek is enough to have the content rebuilt
    // at the next layout.
    auto current = std::make_shared<platform::Observable<Peek>>(
        Peek(1, PeekKind::airpods, "Travel Headphones", "Connected", "headphones"));
    ui::ViewHost host(
        [current, models] {
            return ui::ZStack({ui::ColorView(platform::Color::black()), HeadphonePeekModel{current->get()}.body()})
                .environment(headphoneModelHostKey, models);
        },
        {30, 26}, 4);
    host.layout();
    (void)host.render();
    // The subscription arrives through the run loop and not through virtual time, so it is waited
    // for before the clock moves. Advancing earlier would use up time before the turn had begun.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return frames->subscriptionCount() == 1; }, 60));
    vt.advance(0.9);
    host.layout();  // the fade into the model starts here
    vt.advance(0.3);
    std::filesystem::create_directories(HEADPHONE_ISLAND_RENDERS);
    EXPECT_TRUE(host.writePNG(std::string(HEADPHONE_ISLAND_RENDERS) + "/peek-half-way.png"));
    // Together with the 0.9 and 0.3 above this makes 3 seconds, the same span the second peek gets
    // below.
    vt.advance(1.8);
    EXPECT_EQ(frames->subscriptionCount(), 0u) << "the first turn ended";

    // Only the number differs from the first peek, 2 instead of 1. A badge kept by kind or name
    // would already have finished its turn and would not subscribe again.
    current->set(Peek(2, PeekKind::airpods, "Travel Headphones", "Connected", "headphones"));
    host.layout();
    (void)host.render();
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return frames->subscriptionCount() == 1; }, 60))
        << "the second peek turns again";
    vt.advance(3);
    EXPECT_EQ(frames->subscriptionCount(), 0u);
}

// The model look in a window on the island's frame clock: the button's pixels change as the model
// turns, and the symbol look stands still. Captures go to build/release/renders/headphones/.
TEST_F(HeadphoneViews, TheModelButtonTurnsInItsWindowAndTheSymbolDoesNot) {
    features->setEnabled(FeatureCatalog::headphoneModel, true);
    auto frames = virtualFrames("test.headphone.button");
    // The island is made on these frames before playback and outputs are set, so that state lands
    // in the island the button reads.
    makeIsland(frames);
    playSpotify();
    outputsWithDefault("headset");
    const auto kind = headphoneModelForPlayer(*island);
    ASSERT_TRUE(kind);
    if (!headphoneModelDeviceExists()) GTEST_SKIP() << "no GPU device";
    auto device = platform::gpu::Device::make();
    std::string error;
    auto library = device->makeLibrary(VANTOR_SHADER_LIBRARY, &error);
    ASSERT_TRUE(library) << error;
    std::filesystem::create_directories(HEADPHONE_ISLAND_RENDERS);

    for (auto look : {HeadphoneLook::model, HeadphoneLook::symbol}) {
        HeadphoneModelHost models;
        models.window = [this] { return window; };
        models.frames = [frames] { return frames; };
        models.device = [device] { return device; };
        models.library = [library] { return library; };
        // Held weakly, so this list does not keep a view alive after its window has closed.
        std::vector<std::weak_ptr<HeadphoneModelView>> views;
        // The hook writes to a list local to this round, which is why the window is closed and
        // released before the round ends.
        models.made = [&views](const std::shared_ptr<HeadphoneModelView>& v) { views.push_back(v); };
        // Drawn three times larger so that the turn covers more pixels; the 120 by 90 window is
        // the 40 by 30 host of the look test scaled likewise.
        show([this, kind, look, models] {
            return HeadphoneOutputButton(island, *kind, look).scaleEffect(3).environment(headphoneModelHostKey, models);
        },
             {120, 90});
        // Only the model asks for frames. Waiting for the symbol would run into the timeout.
        if (look == HeadphoneLook::model)
            ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return frames->subscriptionCount() > 0; }, 60));
        // Tick by tick; the model's frames are finished off the main thread and each comes back
        // before the next tick.
        auto play = [&](double seconds) {
            // Rounded, since a product just under a whole number would otherwise lose a tick: 0.5
            // seconds gives 30 ticks and 1.0 gives 60.
            for (long i = 0; i < std::lround(seconds * 60); ++i) {
                vt.advance(1.0 / 60);
                // Views that are gone are skipped. For the others both conditions must hold, as a
                // frame may be neither in flight nor yet taken over; the next tick would then
                // overtake it and the captures would vary from run to run.
                for (const auto& weak : views)
                    if (auto v = weak.lock())
                        ASSERT_TRUE(platform::RunLoop::main().runUntil(
                            [&] { return v->framesInFlight() == 0 && !v->framePending(); }, 60));
            }
            server->displayAll();
        };
        play(0.5);
        const auto first = server->captureWindow(*window);
        play(1.0);
        const auto second = server->captureWindow(*window);
        ASSERT_TRUE(first && second);
        // The symbol look must not even make a model view, so the list is empty for it and filled
        // for the model.
        EXPECT_EQ(views.empty(), look == HeadphoneLook::symbol);
        const std::string name = HeadphoneLooks::rawValue(look);
        EXPECT_TRUE(
            platform::writeSnapshotPNG(*first, std::string(HEADPHONE_ISLAND_RENDERS) + "/button-" + name + "-a.png"));
        EXPECT_TRUE(
            platform::writeSnapshotPNG(*second, std::string(HEADPHONE_ISLAND_RENDERS) + "/button-" + name + "-b.png"));
        int differing = 0;
        for (int y = 0; y < first->height(); ++y)
            for (int x = 0; x < first->width(); ++x) {
                const auto a = first->pixel(x, y), b = second->pixel(x, y);
                // The comparison is evaluated before the addition, so a pixel adds one at most,
                // however far its channels are apart.
                differing += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 0.1;
            }
        if (look == HeadphoneLook::model) {
            EXPECT_GT(differing, 20) << "the model turns";
        } else {
            EXPECT_EQ(differing, 0) << "the symbol stands";
        }
        // Closed, released and drained, so the next look starts in a fresh window and the last
        // check finds no subscription left from either round.
        window->close();
        window.reset();
        vt.runPending();
    }
    EXPECT_EQ(frames->subscriptionCount(), 0u) << "a closed window's model asks no frames";
}

}  // namespace tolvin::headphone_views_test
