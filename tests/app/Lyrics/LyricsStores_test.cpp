/*
 * Checks the two stores that keep the lyrics look and the lyrics effects in user defaults. A store
 * loads its value when it is built, compares a new value with the one it holds, and on a real
 * change writes it and tells observers; a write counter and a watch measure the two effects. Each
 * store test uses ephemeral defaults under its own name, so saved values do not carry over. The
 * look tests also cover the accessibility switches, which alter the look handed out while the
 * settings stay as they were saved.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "platform/runtime/Observable.h"
#include "support/SettingsWatch.h"

namespace lyricsstores_test {

using namespace tolvin;

namespace {

using testsupport::Watch;
using testsupport::WriteCounter;

platform::Data bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string text(const std::optional<platform::Data>& d) { return d ? std::string(d->begin(), d->end()) : "<none>"; }

}  // namespace

// An equal value must neither write nor notify, and one changed style must do each once. The
// second store, built on the same defaults at the end, shows that the saved form loads back as an
// equal value.
TEST(LyricsLookStore, WritesOnlyRealChangesAndObserversHearOnlyThose) {
    auto defaults = platform::UserDefaults::ephemeral("test.looks.1");
    // Set up before the store, so a write made while the store is being built would be counted
    // too.
    WriteCounter counter(*defaults);
    LyricsLookStore store(defaults);
    EXPECT_EQ(store.settings(), LyricsStyleSettings::defaultSettings());
    EXPECT_EQ(counter.writes[LyricsLookStore::defaultsKey], 0);

    Watch watch;
    watch.arm([&] { store.settings(); });
    store.setSettings(LyricsStyleSettings::defaultSettings());
    EXPECT_EQ(watch.fired, 0);
    EXPECT_EQ(counter.writes[LyricsLookStore::defaultsKey], 0);

    LyricsStyleSettings next = store.settings();
    next.setStyle(LyricsStyle::chips);
    store.setSettings(next);
    EXPECT_EQ(watch.fired, 1);
    EXPECT_EQ(counter.writes[LyricsLookStore::defaultsKey], 1);
    EXPECT_EQ(store.untrackedSettings().style(), LyricsStyle::chips);
    EXPECT_EQ(text(defaults->data(LyricsLookStore::defaultsKey)), next.json());
    EXPECT_EQ(LyricsLookStore(defaults).settings(), next);
}

// Broken data reads as the default settings, and the store then holds those. Handing in the
// defaults is therefore no change and leaves the broken bytes alone, while a lens of 0.5 is a
// change and replaces them.
TEST(LyricsLookStore, CorruptStoredLookFallsBackAndIsKeptUntilChanged) {
    auto defaults = platform::UserDefaults::ephemeral("test.looks.2");
    defaults->set(LyricsLookStore::defaultsKey, platform::PlistValue(bytes("{not json")));
    LyricsLookStore store(defaults);
    EXPECT_EQ(store.settings(), LyricsStyleSettings::defaultSettings());
    store.setSettings(LyricsStyleSettings::defaultSettings());
    EXPECT_EQ(text(defaults->data(LyricsLookStore::defaultsKey)), "{not json");
    LyricsStyleSettings next;
    next.setLens(0.5);
    store.setSettings(next);
    EXPECT_EQ(text(defaults->data(LyricsLookStore::defaultsKey)), next.json());
}

TEST(LyricsLookStore, AccessibilityReshapesTheLookNotTheSettings) {
    auto defaults = platform::UserDefaults::ephemeral("test.looks.3");
    LyricsLookStore store(defaults);
    LyricsStyleSettings s;
    // Three values that reduced transparency has to alter: white turns black, the lens goes from
    // 0.6 to 0 and the cover in words is switched off.
    s.setBackdrop(LyricsBackdrop::white);
    s.setLens(0.6);
    s.setCoverInWords(true);
    store.setSettings(s);
    EXPECT_TRUE(store.look().motion);

    Watch watch;
    watch.arm([&] { store.look(); });
    store.setReduceTransparency(true);
    EXPECT_EQ(watch.fired, 1);
    // The count is 1 although setSettings ran before, so it follows the accessibility switches and
    // not the settings.
    EXPECT_EQ(store.accessibilityGeneration.peek(), 1);
    EXPECT_EQ(store.look().backdrop, LyricsBackdrop::black);
    EXPECT_EQ(store.look().lens, 0);
    EXPECT_FALSE(store.look().coverInWords);
    EXPECT_EQ(store.settings(), s);
    EXPECT_EQ(defaults->boolValue(LyricsLookStore::reduceTransparencyKey), true);
    store.setReduceTransparency(true);
    EXPECT_EQ(store.accessibilityGeneration.peek(), 1);
    store.setReduceTransparency(false);
    EXPECT_EQ(store.look().backdrop, LyricsBackdrop::white);

    // The desktop's setting wins over our preference; handing in the same value counts nothing.
    store.setDesktopReduceMotion(true);
    EXPECT_FALSE(store.look().motion);
    const int generation = store.accessibilityGeneration.peek();
    store.setDesktopReduceMotion(true);
    EXPECT_EQ(store.accessibilityGeneration.peek(), generation);

    // Overrides win in both directions.
    watch.arm([&] { store.look(); });
    // The watch was in use above and may have counted more changes since, so the check compares
    // with the count just before the override.
    const int before = watch.fired;
    // The desktop asks for reduced motion here, yet an override of false brings motion back.
    // Below, an override of true beats our transparency preference, which is false again by then.
    store.overrideReduceMotion.set(false);
    EXPECT_EQ(watch.fired, before + 1);
    EXPECT_TRUE(store.look().motion);
    store.overrideReduceMotion.set(false);
    store.overrideReduceTransparency.set(true);
    EXPECT_EQ(store.look().backdrop, LyricsBackdrop::black);
    EXPECT_EQ(store.settings(), s);
}

// The stored preference turns motion off from the start without counting as a change, as the later
// count of 1 shows. A desktop value of false is an answer and beats the preference, while nullopt
// means no answer and lets the preference decide again.
TEST(LyricsLookStore, ReadsOurOwnPreferencesAtStart) {
    auto defaults = platform::UserDefaults::ephemeral("test.looks.4");
    defaults->set(LyricsLookStore::reduceMotionKey, platform::PlistValue(true));
    LyricsLookStore store(defaults);
    EXPECT_FALSE(store.look().motion);
    store.setDesktopReduceMotion(false);
    EXPECT_TRUE(store.look().motion);
    EXPECT_EQ(store.accessibilityGeneration.peek(), 1);
    store.setDesktopReduceMotion(std::nullopt);
    EXPECT_FALSE(store.look().motion);
}

// Handing in the defaults writes nothing even though the stored bytes are broken, so the
// comparison is made with the settings in memory. The broken bytes stay until a real change
// replaces them.
TEST(LyricsEffectsStore, WritesOnlyRealChangesAndSurvivesCorruptValues) {
    auto defaults = platform::UserDefaults::ephemeral("test.effects.1");
    defaults->set(LyricsEffectsStore::defaultsKey, platform::PlistValue(bytes("[1,2")));
    WriteCounter counter(*defaults);
    LyricsEffectsStore store(defaults);
    EXPECT_EQ(store.settings(), LyricsEffectsSettings());

    Watch watch;
    watch.arm([&] { store.settings(); });
    store.setSettings(LyricsEffectsSettings());
    EXPECT_EQ(watch.fired, 0);
    EXPECT_EQ(counter.writes[LyricsEffectsStore::defaultsKey], 0);
    EXPECT_EQ(text(defaults->data(LyricsEffectsStore::defaultsKey)), "[1,2");

    const LyricsEffectsSettings glow(true, LyricsBackdrop::black, false, true);
    store.setSettings(glow);
    EXPECT_EQ(watch.fired, 1);
    EXPECT_EQ(counter.writes[LyricsEffectsStore::defaultsKey], 1);
    EXPECT_EQ(store.untracked(), glow);
    EXPECT_EQ(LyricsEffectsStore(defaults).settings(), glow);
}

// With no beat fed in, the feed must equal a default BeatDiduv and kick(0) must be 0, so a reader
// needs no separate case for the time before the first beat.
TEST(LyricsBeatFeed, StartsWithNoBeat) {
    const BeatDiduv& d = LyricsBeatFeed::shared().diduv;
    EXPECT_EQ(d, BeatDiduv());
    EXPECT_EQ(d.kick(0), 0);
}

}  // namespace lyricsstores_test
