// The look fields of the settings rows: a clamped double shows what was written until it
// follows the store, a cleared nested colour reaches the store and the whole-choice field, and
// every key reads and writes its own part of the look.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/Lyrics/LookField.h"
#include "platform/runtime/VirtualTime.h"

namespace lookfield_test {

using namespace tolvin;

// Each test gets its own throwaway defaults and a store on top of them. The order of the members
// matters: they are initialised in declaration order, and the store is built from the defaults, so
// the defaults must come first.
struct Look {
    std::shared_ptr<platform::UserDefaults> defaults;
    LyricsLookStore store;
    explicit Look(const std::string& domain) : defaults(platform::UserDefaults::ephemeral(domain)), store(defaults) {}
    // Gives the stored bytes as a string, or an empty one when nothing has been saved under the
    // key, so two calls can be compared to tell whether the saved look changed.
    std::string saved() const {
        auto d = defaults->data(LyricsLookStore::defaultsKey);
        return d ? std::string(d->begin(), d->end()) : "";
    }
};

TEST(LookFieldKeys, AClampedWriteShowsAsWrittenThenTheStoredValue) {
    // Every case has a written value that differs from the stored one, which the count of two
    // notices below relies on. NaN isn't pushed to an edge of the range: for the text scale, which
    // runs from 0.7 to 1.5, it becomes 1.0.
    struct Case {
        const char* name;
        LookKey<double> key;
        double written, stored;
    } cases[] = {{"lens above", LookKeys::lens(), 1.4, 1.0},        {"scatter below", LookKeys::scatter(), -0.3, 0.0},
                 {"lean NaN", LookKeys::lean(), std::nan(""), 0.0},  {"text scale above", LookKeys::textScale(), 1.9, 1.5},
                 {"text scale NaN", LookKeys::textScale(), std::nan(""), 1.0}, {"text scale low", LookKeys::textScale(), 0.2, 0.7}};
    platform::VirtualTime vt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The address difference gives the index of the case, so c must stay a reference into the
        // array. The domains then end in 0 to 5 and no case sees another's look.
        Look look("test.lookfield.clamp." + std::to_string(&c - cases));
        auto field = LookField<double>::make(c.key, look.store);
        // Runs what is already pending before the count starts, so that heard counts only what the
        // write causes.
        vt.runPending();
        int heard = 0;
        auto token = field->observable().subscribe([&] { ++heard; });
        field->set(c.written);
        // NaN is unequal to itself, so this case can't go through EXPECT_EQ.
        if (std::isnan(c.written)) EXPECT_TRUE(std::isnan(field->value()));
        else EXPECT_EQ(field->value(), c.written) << "shown as written at once";
        // The store holds the clamped value before the pending work runs; only the field lags
        // behind. For the first case the field shows 1.4 here while the store has 1.0.
        EXPECT_EQ(c.key.get(look.store.untrackedSettings()), c.stored);
        vt.runPending();
        EXPECT_EQ(field->value(), c.stored) << "after the follow";
        // One notice for the written value and one when the follow replaces it with the stored
        // value.
        EXPECT_EQ(heard, 2);
    }
}

TEST(LookFieldKeys, ANestedColourClearedReachesTheStoreAndTheChoiceField) {
    platform::VirtualTime vt;
    Look look("test.lookfield.colour");
    LyricsStyleSettings s = look.store.settings();
    s.setCustomColours({PaletteColor(0.2, 0.4, 0.6), PaletteColor(1, 0, 0), std::nullopt});
    look.store.setSettings(s);
    auto text = LookField<std::optional<PaletteColor>>::make(LookKeys::customColour(&LyricsColourChoice::text), look.store);
    auto highlight = LookField<std::optional<PaletteColor>>::make(LookKeys::customColour(&LyricsColourChoice::highlight), look.store);
    auto choice = LookField<LyricsColourChoice>::make(LookKeys::customColours(), look.store);
    vt.runPending();
    // Without a colour here at the start, the clearing below would prove nothing.
    ASSERT_EQ(text->value(), PaletteColor(0.2, 0.4, 0.6));
    int heardChoice = 0, heardHighlight = 0;
    auto t1 = choice->observable().subscribe([&] { ++heardChoice; });
    auto t2 = highlight->observable().subscribe([&] { ++heardHighlight; });
    // Taken after the setup has been stored, so a later difference comes from clearing the text
    // colour.
    const std::string before = look.saved();

    text->set(std::nullopt);
    EXPECT_FALSE(look.store.untrackedSettings().customColours().text);
    EXPECT_EQ(look.store.untrackedSettings().customColours().highlight, PaletteColor(1, 0, 0)) << "its neighbours stay";
    EXPECT_NE(look.saved(), before) << "saved";
    EXPECT_EQ(heardChoice, 0) << "the whole-choice field hears on its follow, not before";
    vt.runPending();
    EXPECT_EQ(heardChoice, 1);
    EXPECT_FALSE(choice->value().text);
    EXPECT_EQ(heardHighlight, 0) << "a colour that stayed hears nothing";
}

TEST(LookFieldKeys, TwoFieldsOnOneKeyMeetAfterTheFollow) {
    platform::VirtualTime vt;
    Look look("test.lookfield.two");
    auto a = LookField<LyricsFont>::make(LookKeys::font(), look.store);
    auto b = LookField<LyricsFont>::make(LookKeys::font(), look.store);
    vt.runPending();
    a->set(LyricsFont::baskerville);
    EXPECT_EQ(a->value(), LyricsFont::baskerville);
    // b changes only when the pending work runs, although the store took the new font at once.
    EXPECT_EQ(b->value(), LyricsFont::system) << "the other one still shows the old value";
    vt.runPending();
    EXPECT_EQ(b->value(), LyricsFont::baskerville);
    // Writing what the store already holds from the stale side saves nothing more.
    const std::string saved = look.saved();
    b->set(LyricsFont::baskerville);
    EXPECT_EQ(look.saved(), saved);
}

TEST(LookFieldKeys, EachKeyEditsItsOwnPartOfTheLook) {
    // Every key round-trips a value other than the default and leaves the rest of the look alone.
    LyricsStyleSettings s;
    // An untouched copy, against which the parts no key has written are compared at the end.
    const LyricsStyleSettings start = s;
    // All the writes come before the first read, so a key that overwrote another's part would be
    // caught by the checks that follow.
    LookKeys::glyphs().put(s, LyricsGlyphs::emoji);
    LookKeys::font().put(s, LyricsFont::typewriter);
    // The three amounts differ, so keys that mixed up lens, scatter and lean would show.
    LookKeys::lens().put(s, 0.25);
    LookKeys::scatter().put(s, 0.5);
    LookKeys::lean().put(s, 0.75);
    LookKeys::textScale().put(s, 1.2);
    LookKeys::coverInWords().put(s, true);
    LookKeys::sliceTear().put(s, true);
    LookKeys::plate().put(s, true);
    LookKeys::coverColours().put(s, false);
    LookKeys::customColour(&LyricsColourChoice::secondary).put(s, PaletteColor(0, 1, 0));
    EXPECT_EQ(LookKeys::glyphs().get(s), LyricsGlyphs::emoji);
    EXPECT_EQ(LookKeys::font().get(s), LyricsFont::typewriter);
    // Read through the settings' own getters and not through the keys: a key whose get and put
    // agreed on the wrong part would pass its own round trip.
    EXPECT_EQ(s.lens(), 0.25);
    EXPECT_EQ(s.scatter(), 0.5);
    EXPECT_EQ(s.lean(), 0.75);
    EXPECT_EQ(s.textScale(), 1.2);
    EXPECT_TRUE(s.coverInWords() && s.sliceTear() && s.plate());
    EXPECT_FALSE(LookKeys::coverColours().get(s));
    // Written through the key of one nested colour and read through the key of the whole choice,
    // so both must reach the same colours. The text colour, never written, stays empty.
    EXPECT_EQ(LookKeys::customColours().get(s).secondary, PaletteColor(0, 1, 0));
    EXPECT_FALSE(LookKeys::customColours().get(s).text);
    EXPECT_EQ(s.style(), start.style());
    EXPECT_EQ(s.backdrop(), start.backdrop());
}

}  // namespace lookfield_test
