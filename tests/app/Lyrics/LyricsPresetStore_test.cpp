/*
 * Exercises the store that remembers which lyrics preset was applied, together with the look and
 * effects stores it writes through. Applying a preset changes those two stores and saves the
 * preset's id; the state is then worked out by comparing the current values with the presets, so
 * an edit elsewhere can turn it into "modified" or into another preset. The tests cover that path,
 * restoring, ids that no preset has, and reading everything back from the same defaults. The last
 * one covers the field that republishes the state one turn later, with a virtual clock deciding
 * when that turn ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/Lyrics/LyricsPresetStore.h"
#include "platform/runtime/VirtualTime.h"
#include "support/SettingsWatch.h"

namespace lyricspresetstore_test {

using namespace tolvin;
using testsupport::Watch;
using testsupport::WriteCounter;

namespace {

// An unknown id throws with the id as its message, so a misspelt one ends the test at once instead
// of letting it go on with some other preset.
const LyricsPreset& preset(const std::string& id) {
    for (const auto& p : LyricsPreset::all())
        if (p.id == id) return p;
    throw std::runtime_error(id);
}

// A preset store over fresh look and effects stores on an ephemeral domain.
struct Stores {
    // Members are built in the order they are declared: the defaults come first because the three
    // stores read them, and presets comes last because it is given look and effects.
    std::shared_ptr<platform::UserDefaults> defaults;
    LyricsLookStore look;
    LyricsEffectsStore effects;
    LyricsPresetStore presets;
    explicit Stores(const std::string& domain) : Stores(platform::UserDefaults::ephemeral(domain)) {}
    // Takes existing defaults, so a second set of stores can be built over what the first one
    // wrote. Equal values in both then prove that they were saved and not just held in memory.
    explicit Stores(std::shared_ptr<platform::UserDefaults> d)
        : defaults(std::move(d)),
          look(defaults),
          effects(defaults),
          presets(defaults, look, effects) {}
};

LyricsPresetState presetState(std::string id) { return {LyricsPresetState::Kind::preset, std::move(id)}; }
LyricsPresetState modifiedState(std::string id) { return {LyricsPresetState::Kind::modified, std::move(id)}; }

}  // namespace

// The key is checked after restore as well, so restoring without an applied preset must not store
// an id either.
TEST(LyricsPresetStore, NothingStoredMeansNoAppliedPresetAndRestoreDoesNothing) {
    Stores s("test.presets.1");
    EXPECT_FALSE(s.presets.appliedID());
    LyricsStyleSettings before = s.look.settings();
    s.presets.restore();
    EXPECT_EQ(s.look.settings(), before);
    EXPECT_FALSE(s.defaults->string(LyricsPresetStore::defaultsKey));
}

TEST(LyricsPresetStore, EachPresetAppliesOverTheLookAndKeepsColoursAndOtherEffects) {
    for (const auto& p : LyricsPreset::all()) {
        // The id is part of the domain name, so no preset starts from what the previous one
        // stored.
        Stores s("test.presets.each." + p.id);
        LyricsStyleSettings mine = s.look.settings();
        mine.setCoverColours(false);
        LyricsColourChoice colours;
        // The three parts are the whole bytes 51, 102 and 204, or 33, 66 and CC in hex, so the
        // colour survives being saved as text and can be compared exactly.
        colours.text = PaletteColor(51 / 255.0, 102 / 255.0, 204 / 255.0);  // exact in "#RRGGBB"
        mine.setCustomColours(colours);
        s.look.setSettings(mine);
        LyricsEffectsSettings fx = s.effects.settings();
        // The glow starts as the opposite of what the preset wants, so applying has to change it.
        // Glass and moving blur are flipped away from their starting values, so a reset to those
        // would show up as well as an overwrite.
        fx.frameGlow = !p.frameGlow;
        fx.glass = !fx.glass;
        fx.movingBlur = !fx.movingBlur;
        s.effects.setSettings(fx);

        s.presets.apply(p);
        const auto& look = s.look.settings();
        EXPECT_EQ(s.defaults->string(LyricsPresetStore::defaultsKey), p.id) << p.id;
        EXPECT_EQ(look.style(), p.style) << p.id;
        EXPECT_EQ(look.backdrop(), p.backdrop) << p.id;
        EXPECT_EQ(look.font(), p.font) << p.id;
        EXPECT_EQ(look.glyphs(), p.glyphs) << p.id;
        EXPECT_DOUBLE_EQ(look.scatter(), p.scatter) << p.id;
        EXPECT_DOUBLE_EQ(look.textScale(), p.textScale) << p.id;
        EXPECT_EQ(look.sliceTear(), p.sliceTear) << p.id;
        EXPECT_EQ(look.coverColours(), false) << p.id;
        EXPECT_EQ(look.customColours(), colours) << p.id;
        EXPECT_EQ(s.effects.settings().frameGlow, p.frameGlow) << p.id;
        EXPECT_EQ(s.effects.settings().glass, fx.glass) << p.id;
        EXPECT_EQ(s.effects.settings().movingBlur, fx.movingBlur) << p.id;
        EXPECT_EQ(s.effects.settings().desktopBackdrop, fx.desktopBackdrop) << p.id;
        EXPECT_EQ(s.presets.state(), presetState(p.id)) << p.id;
        // Read back by a new store from what was written.
        Stores again(s.defaults);
        // The applied id and the look are compared with what the first stores hold, so both must
        // have been written during apply.
        EXPECT_EQ(again.presets.appliedID(), p.id);
        EXPECT_EQ(again.look.settings(), look);
    }
}

TEST(LyricsPresetStore, ApplyingTheAppliedUnchangedPresetWritesAndNotifiesNothing) {
    Stores s("test.presets.3");
    s.presets.apply(preset("late-shift"));
    // Attached after the first apply, so the map holds nothing unless the second one writes.
    WriteCounter counter(*s.defaults);
    Watch watch;
    watch.arm([&] { s.presets.state(); });
    Watch lookWatch;
    lookWatch.arm([&] { s.look.settings(); });
    s.presets.apply(preset("late-shift"));
    EXPECT_EQ(watch.fired, 0);
    EXPECT_EQ(lookWatch.fired, 0);
    EXPECT_TRUE(counter.writes.empty());
}

// Scatter goes to 0.6, where this preset has 0.2. The id stays applied and the state becomes
// modified; restore puts the 0.2 back, and the values match again.
TEST(LyricsPresetStore, ModifiedRestoreAndMatchingAnotherPreset) {
    Stores s("test.presets.4");
    s.presets.apply(preset("confetti"));
    LyricsStyleSettings edited = s.look.settings();
    edited.setScatter(0.6);
    s.look.setSettings(edited);
    EXPECT_EQ(s.presets.state(), modifiedState("confetti"));
    s.presets.restore();
    EXPECT_DOUBLE_EQ(s.look.settings().scatter(), 0.2);
    EXPECT_EQ(s.presets.state(), presetState("confetti"));

    // By hand to exactly another preset's values: that one shows, the applied id stays.
    s.presets.apply(preset("starlight"));
    // applied() returns the preset's values laid over the current look, and they are set through
    // the look store. The preset store is not asked to apply anything, so its id remains
    // "starlight" while the values match "highlighter".
    s.look.setSettings(preset("highlighter").applied(s.look.settings()));
    EXPECT_EQ(s.presets.state(), presetState("highlighter"));
    EXPECT_EQ(s.presets.appliedID(), "starlight");
}

TEST(LyricsPresetStore, UnknownStoredIdStaysAndRestoreIgnoresIt) {
    Stores s("test.presets.5");
    s.defaults->set(LyricsPresetStore::defaultsKey, platform::PlistValue(std::string("neon-future")));
    // Built after the id was stored, so it reads that id at construction, and it shares the look
    // and effects stores with s.
    LyricsPresetStore again(s.defaults, s.look, s.effects);
    EXPECT_EQ(again.appliedID(), "neon-future");
    LyricsStyleSettings custom = s.look.settings();
    custom.setStyle(LyricsStyle::dust);
    // A style set by hand makes a restore visible: if the unknown id were replaced by some default
    // preset, dust would be gone.
    s.look.setSettings(custom);
    again.restore();
    EXPECT_EQ(s.look.settings().style(), LyricsStyle::dust);
    EXPECT_EQ(again.state(), LyricsPresetState{});
    again.setAppliedID(std::nullopt);
    EXPECT_FALSE(s.defaults->object(LyricsPresetStore::defaultsKey)) << "absent id removes the key";
}

TEST(LyricsPresetStateField, FollowsAfterTheTurnAndNotifiesOnlyRealStateChanges) {
    // Work queued for the end of a turn waits until runPending is called, which lets the test look
    // at the field both before and after that moment.
    platform::VirtualTime vt;
    Stores s("test.presets.6");
    auto field = LyricsPresetStateField::make(s.presets);
    EXPECT_EQ(field->state(), LyricsPresetState{});
    // Lets the work queued while the field was made run first, so the count below starts from a
    // settled field.
    vt.runPending();

    int heard = 0;
    auto token = field->observable().subscribe([&] { ++heard; });
    s.presets.apply(preset("still-water"));
    EXPECT_EQ(field->state(), LyricsPresetState{}) << "not before the turn ends";
    vt.runPending();
    EXPECT_EQ(field->state(), presetState("still-water"));
    EXPECT_EQ(heard, 1);

    // A look change that leaves the state as it is reaches no one.
    LyricsStyleSettings colours = s.look.settings();
    colours.setCoverColours(!colours.coverColours());
    s.look.setSettings(colours);
    vt.runPending();
    EXPECT_EQ(heard, 1);

    // A burst of changes in one turn is one re-read.
    LyricsStyleSettings edited = s.look.settings();
    // Both lens values leave the look modified, and both are set before the turn ends. One
    // notification is heard for the pair, taking the count from 1 to 2.
    edited.setLens(0.3);
    s.look.setSettings(edited);
    edited.setLens(0.4);
    s.look.setSettings(edited);
    vt.runPending();
    EXPECT_EQ(field->state(), modifiedState("still-water"));
    EXPECT_EQ(heard, 2);

    // Once released, the chain ends without touching it.
    std::weak_ptr<LyricsPresetStateField> weak = field;
    // Nothing here holds the field any longer, so it must go although the stores it watched live
    // on. The restore that follows changes the look, which would wake a leftover observer while no
    // field exists.
    token = {};
    field.reset();
    s.presets.restore();
    vt.runPending();
    EXPECT_TRUE(weak.expired());
}

}  // namespace lyricspresetstore_test
