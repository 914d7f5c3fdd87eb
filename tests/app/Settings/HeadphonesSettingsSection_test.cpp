// The headphones page's look section: which footnote and thumbnails show with and without the
// feature, and that picking a thumbnail stores the look. Renders go to
// build/release/renders/settings/headphones-*.png.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/Extras/ExtrasBridge.h"
#include "app/Island/HeadphoneViews.h"
#include "app/Settings/HeadphonesSettingsSection.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "app/Headphones/HeadphoneModelView.h"
#include "app/Rendering/FrameScheduler.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/doubles/FakePowerSources.h"

namespace tolvin::headphones_settings_section_test {

namespace ui = platform::ui;

struct HeadphonesSection : ::testing::Test {
    platform::VirtualTime vt;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("test.headphones.section");
    // Has to stay below `defaults`: members are initialised in the order they are declared, and
    // the store is built from it. Sharing the same defaults is also what lets a test write a look
    // behind the store's back.
    HeadphoneLookStore store{defaults};
    // The flags live in memory, so switching the feature in one test leaves nothing for the next.
    std::shared_ptr<FeatureRegistry> features =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);

    // The bridge is published through static functions and not held by the fixture. Left in place,
    // it would still make the feature look available to a later test.
    void TearDown() override { ExtrasBridge::withdraw(); }

    // With the default, empty `models` there is no window or device to draw the model with, which
    // is enough for tests that look only at texts and stored values.
    std::unique_ptr<ui::ViewHost> host(double scale = 1, HeadphoneModelHost models = {}) {
        auto h = std::make_unique<ui::ViewHost>(
            [this, models] {
                // The models travel through the environment, not as an argument of the section, so
                // they must be set outside its body.
                return ui::ZStack({ui::ColorView(platform::Color(0.1, 0.1, 0.1)), HeadphonesSettingsSection{store}.body()})
                    .environment(headphoneModelHostKey, models);
            },
            platform::Size{520, 260}, scale);
        ui::Environment env;
        env.colorScheme = ui::ColorScheme::dark;
        h->setEnvironment(env);
        h->layout();
        return h;
    }
};

TEST_F(HeadphonesSection, TheFootnoteFollowsTheFeature) {
    // The kit shows a footnote's first sentence, the rest behind its info button.
    struct Case {
        const char* name;
        // The unpublished case has the feature switched on, which shows that the flag alone is not
        // enough without a published bridge.
        bool publish, feature;
        std::string shown;
    } cases[] = {
        {"unpublished", false, true, "The symbol shows in this copy."},
        {"off", true, false, "The symbol shows in this copy."},
        {"on", true, true, "Shown on the player's sound button."},
    };
    for (const auto& c : cases) {
        // Clears the bridge of the case before, so the cases do not depend on their order.
        ExtrasBridge::withdraw();
        features->setEnabled(FeatureCatalog::headphoneModel, c.feature);
        if (c.publish) ExtrasBridge::publish(std::make_shared<ExtrasBridge>(features));
        EXPECT_EQ(HeadphonesSettingsSection::modelActive(), c.publish && c.feature) << c.name;
        // Built only after the bridge and the flag are set, so its first layout already shows this
        // case.
        auto h = host();
        EXPECT_TRUE(h->findText("HEADPHONES IN THE PLAYER")) << c.name;
        EXPECT_TRUE(h->findText(c.shown)) << c.name;
        EXPECT_TRUE(h->find("Player shows.thumb.0")) << c.name;
        EXPECT_EQ(h->find("Player shows.thumb.0")->label, "Turning model");
        EXPECT_EQ(h->find("Player shows.thumb.1")->label, "Symbol");
        std::filesystem::create_directories(HEADPHONE_SETTINGS_RENDERS);
        EXPECT_TRUE(h->writePNG(std::string(HEADPHONE_SETTINGS_RENDERS) + "/headphones-" + c.name + ".png"));
    }
    const std::string on = HeadphonesSettingsSection::footnote(true), off = HeadphonesSettingsSection::footnote(false);
    // Compared in full through the function, because the page itself shows just the first
    // sentence.
    EXPECT_EQ(off, "The symbol shows in this copy. The turning model is turned off in this copy of Vantor.");
    EXPECT_NE(on.find("with animations turned off in the desktop's settings, the symbol shows instead."), std::string::npos);
    // The spoken label is longer than the title under the thumbnail: "Turning headphones model"
    // here against "Turning model" above.
    EXPECT_EQ(HeadphoneLookThumb::accessibilityLabel(HeadphoneLook::model), std::string("Turning headphones model"));
    EXPECT_EQ(HeadphoneLookThumb::accessibilityLabel(HeadphoneLook::symbol), std::string("Headphones symbol"));
}

TEST_F(HeadphonesSection, PickingAThumbStoresTheLookEvenWithTheFeatureOff) {
    ExtrasBridge::publish(std::make_shared<ExtrasBridge>(features));
    features->setEnabled(FeatureCatalog::headphoneModel, false);
    // Nothing has been stored yet, so this is the default. It is also why the steps pick the model
    // first: that makes both picks real changes.
    EXPECT_EQ(store.look(), HeadphoneLook::symbol);
    auto h = host();
    struct Step {
        const char* thumb;
        HeadphoneLook look;
        const char* stored;
    } steps[] = {{"Player shows.thumb.0", HeadphoneLook::model, "model"}, {"Player shows.thumb.1", HeadphoneLook::symbol, "symbol"}};
    for (const auto& s : steps) {
        const auto thumb = h->find(s.thumb);
        ASSERT_TRUE(thumb) << s.thumb;
        h->click(thumb->frame.center());
        // Work that the click put off by up to half a second gets to run before the checks.
        vt.advance(0.5);
        EXPECT_EQ(store.look(), s.look);
        // The stored text is checked as well as the look, because looks saved earlier can be read
        // back only while these words stay the same.
        EXPECT_EQ(defaults->string(HeadphoneLooks::key), std::optional<std::string>(s.stored));
    }
    // A look written elsewhere reaches the store.
    defaults->set(HeadphoneLooks::key, platform::PlistValue(std::string("model")));
    EXPECT_EQ(store.look(), HeadphoneLook::model);
    EXPECT_EQ(store.stored(), "model");
    defaults->set(HeadphoneLooks::key, platform::PlistValue(std::string("spinning")));
    // A word that names no look falls back to the symbol; it neither fails nor keeps the model set
    // just before.
    EXPECT_EQ(store.look(), HeadphoneLook::symbol);
}

// With the feature on and a window to draw in, the "Turning model" thumbnail shows the model at
// rest in place of the symbol it shows while the feature is off.
TEST_F(HeadphonesSection, TheModelThumbDrawsTheModelWhenAllowed) {
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 2, "Main", 60));
    auto power = std::make_shared<platform::FakePowerSources>();
    power->snapshot = platform::FakePowerSources::mains();
    FrameScheduler::Environment fenv;
    fenv.server = server;
    fenv.power = power;
    fenv.defaults = platform::UserDefaults::ephemeral("test.headphones.section.frames");
    // The scheduler runs on the test's virtual clock, so its time moves only as the test moves it.
    fenv.clock = vt.sharedClock();
    fenv.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
    fenv.ourPID = 4245;
    auto frames = FrameScheduler::make(fenv);
    auto window = server->makeWindow({100, 100, 520, 260}, {platform::StyleMask::borderless, false, "Settings"});
    window->orderFront();
    auto device = platform::gpu::Device::make();
    // Without a GPU there is nothing to compare, so the test is skipped, not failed. TearDown
    // still runs.
    if (!device) GTEST_SKIP() << "no GPU device";
    std::string error;
    auto library = device->makeLibrary(VANTOR_SHADER_LIBRARY, &error);
    ASSERT_TRUE(library) << error;
    HeadphoneModelHost models;
    // These functions hold the shared pointers by value, so the window, scheduler, device and
    // library live as long as any copy of `models`.
    models.window = [window] { return window; };
    models.frames = [frames] { return frames; };
    models.device = [device] { return device; };
    models.library = [library] { return library; };

    ExtrasBridge::publish(std::make_shared<ExtrasBridge>(features));
    features->setEnabled(FeatureCatalog::headphoneModel, false);
    // The picture to compare with uses the same models and scale as the later one, so the flag is
    // the only difference between them.
    const auto symbolShot = host(2, models)->render();
    features->setEnabled(FeatureCatalog::headphoneModel, true);
    auto h = host(2, models);
    (void)h->render();
    // The render above gets the model going, but its first frame arrives later through the run
    // loop. The host asking for layout is the sign that it has come; 60 is the limit on the wait.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return h->needsLayout(); }, 60)) << "the model's first frame";
    vt.runPending();
    h->layout();
    // The new layout comes first, then half a second passes, so timed changes it started are over
    // before the picture is taken.
    vt.advance(0.5);
    const auto modelShot = h->render();
    ASSERT_TRUE(symbolShot && modelShot);
    std::filesystem::create_directories(HEADPHONE_SETTINGS_RENDERS);
    EXPECT_TRUE(platform::writeSnapshotPNG(*modelShot,
                                           std::string(HEADPHONE_SETTINGS_RENDERS) + "/headphones-model-drawn.png"));
    // The left thumbnail changed; the right one (the symbol) did not.
    const auto thumb = h->find("Player shows.thumb.0"), other = h->find("Player shows.thumb.1");
    ASSERT_TRUE(thumb && other);
    auto differing = [&](const platform::Rect& r) {
        int n = 0;
        // Frames are in points and the pictures have two pixels to a point, so the bounds are
        // doubled. This 2 must match the scale given to host above.
        for (int y = int(r.minY() * 2); y < int(r.maxY() * 2); ++y)
            for (int x = int(r.minX() * 2); x < int(r.maxX() * 2); ++x) {
                const auto a = symbolShot->pixel(x, y), b = modelShot->pixel(x, y);
                // Adds 1 or 0 for each pixel, as the comparison is made after the sums. A
                // difference of 0.05 in each channel adds up to 0.15 and counts; 0.03 in each,
                // 0.09 in all, does not.
                n += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 0.1;
            }
        return n;
    };
    EXPECT_GT(differing(thumb->frame), 100);
    // An exact zero is possible because both pictures come from the same page; it shows that the
    // model's drawing stays inside its own thumbnail.
    EXPECT_EQ(differing(other->frame), 0);
    // At rest: no frames asked for while the pointer is away.
    EXPECT_EQ(frames->subscriptionCount(), 0u);
}

}  // namespace tolvin::headphones_settings_section_test
