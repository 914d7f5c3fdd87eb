/*
 * Checks how stored lock settings are read and written, and how the stage model turns them, the
 * lyrics scene, the cover art and the wallpaper into a step, a motion and colours. The settings
 * tests work straight on a throwaway store filled with chosen values. The model tests share a
 * fixture whose settings, effects store and reduce-motion flag stay linked to the model, so a test
 * can change them after the model is built. A scene is assigned by hand and the flow is then
 * refreshed or moved before the step is checked. Cover art arrives only once the virtual clock has
 * been advanced.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Lock/LockArtCache.h"
#include "app/LockStage/LockSettings.h"
#include "app/LockStage/LockStageModel.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsScene.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/runtime/VirtualTime.h"
#include "support/LockArtFixture.h"

namespace lockstagemodeltests_test {

using platform::Color;
using platform::Image;
using platform::ImageRef;
using platform::PlistValue;
using platform::UserDefaults;
using tolvin::LockBackground;
using tolvin::LockCardGlass;
using tolvin::LockCardStyle;
using tolvin::LockFlowMotion;
using tolvin::LockFlowStep;
using tolvin::LockSettings;
using tolvin::LockStageModel;

namespace {

// The counter puts a new number in each store's name, so no two calls ask for the same one and
// values from one case cannot turn up in the next.
std::shared_ptr<UserDefaults> store(const std::vector<std::pair<std::string, PlistValue>>& values) {
    static int n = 0;
    auto d = UserDefaults::ephemeral("lock.settings.test" + std::to_string(++n));
    for (const auto& [k, v] : values) d->set(k, v);
    return d;
}

}  // namespace

// Each row is loaded by a new LockSettings and compared getter by getter. A value of the wrong
// type or an unknown word counts as absent: "Vinyl" gives card because case matters, and the
// string "true" under the legacy switch still starts at card, where a Boolean true starts at
// lyrics.
TEST(LockSettings, ReadsStoredValuesAndFallsBack) {
    // The one `flags` value is expected of sounds, keepAwake and showClock alike, so a row has to
    // set all three the same way.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, PlistValue>> stored;
        LockBackground background;
        LockCardStyle style;
        LockFlowStep start;
        LockCardGlass glass;
        bool flags;
    };
    const Case cases[] = {
        {"fresh", {}, LockBackground::living, LockCardStyle::card, LockFlowStep::card, LockCardGlass::frosted, true},
        {"legacy switch on", {{"lyrics.openOnLock", true}}, LockBackground::living, LockCardStyle::card,
         LockFlowStep::lyrics, LockCardGlass::frosted, true},
        {"new key wins", {{"lyrics.openOnLock", true}, {"lock.flowStart", "card"}}, LockBackground::living,
         LockCardStyle::card, LockFlowStep::card, LockCardGlass::frosted, true},
        {"unknown step, legacy off", {{"lyrics.openOnLock", false}, {"lock.flowStart", "middle"}},
         LockBackground::living, LockCardStyle::card, LockFlowStep::card, LockCardGlass::frosted, true},
        {"legacy as a string", {{"lyrics.openOnLock", "true"}}, LockBackground::living, LockCardStyle::card,
         LockFlowStep::card, LockCardGlass::frosted, true},
        {"empty background, capital Vinyl, unknown glass",
         {{"lock.background", ""}, {"lock.cardStyle", "Vinyl"}, {"lock.cardGlass", "smoked"}}, LockBackground::living,
         LockCardStyle::card, LockFlowStep::card, LockCardGlass::frosted, true},
        {"every key", {{"lock.background", "aura"}, {"lock.cardStyle", "vinyl"}, {"lock.flowStart", "cover"},
                       {"lock.cardGlass", "dark"}, {"lock.sounds", false}, {"lock.keepAwake", false},
                       {"lock.showClock", false}},
         LockBackground::aura, LockCardStyle::vinyl, LockFlowStep::cover, LockCardGlass::dark, false},
        {"strings under the Boolean keys", {{"lock.sounds", "false"}, {"lock.keepAwake", 0}, {"lock.showClock", "no"}},
         LockBackground::living, LockCardStyle::card, LockFlowStep::card, LockCardGlass::frosted, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = store(c.stored);
        LockSettings s(d);
        EXPECT_EQ(s.background(), c.background);
        EXPECT_EQ(s.cardStyle(), c.style);
        EXPECT_EQ(s.flowStart(), c.start);
        EXPECT_EQ(s.cardGlass(), c.glass);
        EXPECT_EQ(s.sounds(), c.flags);
        EXPECT_EQ(s.keepAwake(), c.flags);
        EXPECT_EQ(s.showClock(), c.flags);
        // Loading writes nothing: the legacy key stays, the new one is not made, bad values stay.
        for (const auto& [k, v] : c.stored) EXPECT_EQ(d->object(k), v) << k;
        // Rows that store lock.flowStart themselves are left out, as the key is rightly there. For
        // the others a load that saved the step it worked out from the legacy switch would fail
        // here.
        if (std::none_of(c.stored.begin(), c.stored.end(), [](const auto& kv) { return kv.first == "lock.flowStart"; }))
            EXPECT_FALSE(d->object("lock.flowStart"));
    }
}

TEST(LockSettings, SettersNotifyOnChangeAndAlwaysWrite) {
    auto d = store({{"lyrics.openOnLock", true}});
    LockSettings s(d);
    int heard = 0;
    // Reading background() inside the first function is what registers the interest; the second
    // runs when that value changes. One watch() is enough here because the unchanged set does not
    // use it up.
    auto watch = [&] { platform::withObservationTracking([&] { (void)s.background(); }, [&] { ++heard; }); };
    watch();
    s.setBackground(LockBackground::living);  // unchanged: nobody hears, but it is written
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(d->string("lock.background"), "living");
    d->removeObject("lock.background");
    s.setBackground(LockBackground::blurred);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(d->string("lock.background"), "blurred");
    // A fresh store already reads as true, so this is another unchanged set, and finding the key
    // afterwards shows that it was written.
    s.setKeepAwake(true);
    EXPECT_EQ(d->boolValue("lock.keepAwake"), true);
    s.setFlowStart(LockFlowStep::cover);
    EXPECT_EQ(d->string("lock.flowStart"), "cover");
    EXPECT_EQ(d->boolValue("lyrics.openOnLock"), true);  // the legacy key is never rewritten
    s.setCardStyle(LockCardStyle::vinyl);
    s.setCardGlass(LockCardGlass::liquid);
    // A second reader on the same store sees only what the setters saved. Its cover step also
    // shows the new key winning, since the legacy true alone would give lyrics.
    LockSettings again(d);
    EXPECT_EQ(again.cardStyle(), LockCardStyle::vinyl);
    EXPECT_EQ(again.cardGlass(), LockCardGlass::liquid);
    EXPECT_EQ(again.flowStart(), LockFlowStep::cover);
}

namespace {

constexpr auto reading = testsupport::playingTrack;

class StageModel : public ::testing::Test {
protected:
    // The art helper starts here, once all members exist, and is reset in TearDown while they
    // still do. Left to the destructor it would outlive the clock, because `art` is declared
    // before `time` and members are destroyed in reverse order.
    void SetUp() override {
        art.emplace();
    }
    void TearDown() override { art.reset(); }
    std::optional<testsupport::SlowLockArt> art;

    // Media time is fixed at 10. `reduce` is read through `this` at each call, so a test may flip
    // it after making the model. The model keeps pointers into the fixture and so must not outlive
    // it; the tests hold it in a local.
    std::unique_ptr<LockStageModel> make() {
        return std::make_unique<LockStageModel>(
            settings, false,
            LockStageModel::Environment{.mediaTime = [] { return 10.0; },
                                        .reduceMotion = [this] { return reduce; },
                                        .effects = &effects});
    }
    // The art is processed late, so the clock moves 0.8 s before it is looked for. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void showArt(LockStageModel& m, Color c, const std::string& id) {
        m.cover->update(reading(id), Image::filled(64, 64, c), id, false);
        time.advance(0.8);
        ASSERT_TRUE(m.cover->art());
    }
    // Without a registry the scene's lyrics count as ready; with one, its lockLyrics feature
    // decides.
    std::shared_ptr<tolvin::LyricsScene> sampleScene(std::shared_ptr<tolvin::FeatureRegistry> features = nullptr) {
        tolvin::LyricsScene::Environment e;
        e.effects = &effects;
        return tolvin::LyricsScene::make(nullptr, std::move(features), tolvin::FeatureCatalog::lockLyrics, true, e);
    }

    platform::VirtualTime time;
    // Declared before `settings`, which is built from it; members are initialised in declaration
    // order.
    std::shared_ptr<UserDefaults> defaults = store({});
    LockSettings settings{defaults};
    tolvin::LyricsEffectsStore effects{UserDefaults::ephemeral("lock.model.effects")};
    bool reduce = false;
};

}  // namespace

// Follows the difference between the logical step, which is what was asked for, and the shown
// step, which falls back to the cover while lyrics are not ready.
TEST_F(StageModel, FlowWithAndWithoutLyrics) {
    settings.setFlowStart(LockFlowStep::lyrics);
    auto m = make();
    int changes = 0;
    m->onFlowChange = [&] { ++changes; };
    EXPECT_EQ(m->step(), LockFlowStep::card);  // until the first refresh

    // No scene: the logical lyrics step shows the big cover.
    m->refreshFlow();
    EXPECT_EQ(m->logicalStep(), LockFlowStep::lyrics);
    EXPECT_EQ(m->step(), LockFlowStep::cover);
    EXPECT_FALSE(m->lyricsAvailable());
    EXPECT_EQ(changes, 0);  // a refresh tells nobody

    // Lyrics ready: the same refresh shows them, moving as into lyrics.
    m->lyricsScene = sampleScene();
    ASSERT_TRUE(m->lyricsReady());
    m->refreshFlow();
    EXPECT_EQ(m->step(), LockFlowStep::lyrics);
    EXPECT_TRUE(m->lyricsAvailable());
    EXPECT_EQ(m->motion(), (LockFlowMotion{0.8, 28, 1.3, true}));

    // back: lyrics -> cover -> card, then nothing to go back to.
    EXPECT_TRUE(m->back());
    EXPECT_EQ(m->step(), LockFlowStep::cover);
    EXPECT_TRUE(m->back());
    EXPECT_EQ(m->step(), LockFlowStep::card);
    EXPECT_FALSE(m->back());
    // One change for each back() that moved; the third returned false and told nobody.
    EXPECT_EQ(changes, 2);

    // The lyrics go away while shown: tapping the cover from the card then only enlarges it.
    m->tapCover();
    EXPECT_EQ(m->step(), LockFlowStep::cover);
    // Dropping the scene moves nothing by itself. The next tap finds no lyrics and goes from cover
    // to card, the fourth change after two backs and two taps.
    m->lyricsScene.reset();
    m->tapCover();  // not ready: back to the card
    EXPECT_EQ(m->step(), LockFlowStep::card);
    EXPECT_EQ(changes, 4);
}

// Lyrics on the lock screen switched off: the scene's lyrics are there but not ready, so the
// lyrics step shows the big cover until the feature comes back.
TEST_F(StageModel, LyricsSwitchedOffAreNotReady) {
    settings.setFlowStart(LockFlowStep::lyrics);
    auto features = std::make_shared<tolvin::FeatureRegistry>(tolvin::FeatureCatalog::all(),
                                                              std::make_shared<tolvin::InMemoryFlagStore>(), nullptr);
    features->setEnabled(tolvin::FeatureCatalog::lockLyrics, false);
    auto m = make();
    m->lyricsScene = sampleScene(features);
    EXPECT_FALSE(m->lyricsReady());
    m->refreshFlow();
    EXPECT_EQ(m->step(), LockFlowStep::cover);
    EXPECT_FALSE(m->lyricsAvailable());
    m->tapCover();  // the cover leads back to the card, not into lyrics
    EXPECT_EQ(m->step(), LockFlowStep::card);

    // The same scene turns ready at once, with no need to build it again, while the model's
    // availability is checked after a refresh.
    features->setEnabled(tolvin::FeatureCatalog::lockLyrics, true);
    EXPECT_TRUE(m->lyricsReady());
    m->refreshFlow();
    EXPECT_TRUE(m->lyricsAvailable());
}

TEST_F(StageModel, MotionIsSetBeforeTheStepAndOnlyOnChange) {
    auto m = make();
    m->lyricsScene = sampleScene();
    m->refreshFlow();
    LockFlowMotion seen;
    // The observer reads the motion at the moment the step changes. Were the step set first,
    // `seen` would hold the motion of the earlier move and the view would animate with it.
    platform::withObservationTracking([&] { (void)m->step(); }, [&] { seen = m->motion(); });
    m->show(LockFlowStep::lyrics, true);
    EXPECT_EQ(seen, (LockFlowMotion{0.8, 28, 1.3, true}));  // the step's observers saw its motion

    // The same step again with a changed test: availability follows, the motion stays.
    m->lyricsScene.reset();
    m->show(LockFlowStep::cover, true);
    const LockFlowMotion before = m->motion();
    m->refreshFlow();
    EXPECT_EQ(m->motion(), before);
    EXPECT_FALSE(m->lyricsAvailable());

    // Reduce motion: a plain crossfade of 0.25 s.
    reduce = true;
    m->show(LockFlowStep::card, true);
    EXPECT_EQ(m->motion(), (LockFlowMotion{0.25, 0, 1, false}));
    // An unanimated move has no motion at all, even with reduce motion still on.
    m->show(LockFlowStep::cover, false);
    EXPECT_EQ(m->motion(), LockFlowMotion::none);
}

// Counts computations to show when the shades are reused. The two empty answers at the start are
// not counted, so the first real one makes the count 1.
TEST_F(StageModel, ShadesMemoAndPalette) {
    auto m = make();
    EXPECT_FALSE(m->shades());  // living shows no shades
    settings.setBackground(LockBackground::blurred);
    EXPECT_FALSE(m->shades());  // no art yet
    showArt(*m, Color(0.95, 0.9, 0.8), "A");
    auto first = m->shades();
    ASSERT_TRUE(first);
    EXPECT_EQ(m->shadesComputed(), 1);
    EXPECT_EQ(m->shades(), first);
    EXPECT_EQ(m->shadesComputed(), 1);  // served from the memo

    // A new picture (a new identity) recomputes; the same identity again does not.
    tolvin::StageWallpaper::Loaded wall;
    wall.id = 7;
    wall.samples.assign(576, tolvin::PaletteColor::black);
    m->setWallpaper(wall);
    (void)m->shades();
    EXPECT_EQ(m->shadesComputed(), 2);
    // Setting a wallpaper notifies even when nothing differs, so the memo has to go by identity:
    // id 7 again keeps the count at 2.
    m->setWallpaper(wall);
    (void)m->shades();
    EXPECT_EQ(m->shadesComputed(), 2);

    // The palette over blurred takes the clock shade's text.
    const auto shades = *m->shades();
    // Over blurred the text colour, contrast and scrim come from the shades, while sharp takes the
    // art's own palette unchanged.
    const auto palette = m->palette(LockBackground::blurred);
    EXPECT_EQ(palette.text, shades.clock.colour);
    EXPECT_EQ(palette.textContrast, shades.clock.contrast);
    EXPECT_EQ(palette.textScrim, shades.clock.scrim);
    EXPECT_EQ(m->palette(LockBackground::sharp), m->cover->art()->palette(LockBackground::sharp));

    // Living with the flowing colours off is shown, shaded and coloured as blurred.
    settings.setBackground(LockBackground::living);
    auto e = effects.settings();
    e.movingBlur = false;
    effects.setSettings(e);
    // background() is the one in effect, not the stored one, which is still living. Shades follow
    // it too, so they exist here although living gave none at the start.
    EXPECT_EQ(m->background(), LockBackground::blurred);
    EXPECT_TRUE(m->shades());
}

// The second pass replaces an empty wallpaper with an empty one and must still be heard. Each
// watch fires once and is then spent, hence a new one per pass; if the first stayed alive the
// count would be 3.
TEST_F(StageModel, WallpaperAssignmentAlwaysNotifies) {
    auto m = make();
    int heard = 0;
    for (int i = 0; i < 2; ++i) {
        platform::withObservationTracking([&] { (void)m->wallpaper(); }, [&] { ++heard; });
        m->setWallpaper(std::nullopt);
    }
    EXPECT_EQ(heard, 2);
}

}  // namespace lockstagemodeltests_test
