/*
 * Checks the lists a lyrics picker offers and the rules that tie a look to a named preset. The
 * list tests ask for short selections of styles, presets, backdrops and fine-tune controls and
 * compare the exact order. The preset tests apply a preset to style settings and to effects
 * settings separately, then pass both results to the resolver, which reports a preset, a modified
 * preset or a custom look. Both halves have to be applied for a preset with frame glow to be
 * recognised.
 */
#include <gtest/gtest.h>

#include "core/Lyrics/LyricsGallery.h"

namespace lyricsgallery_test {

using namespace tolvin;
using S = LyricsStyle;
using FT = LyricsFineTune;

namespace {
std::vector<std::string> ids(const std::vector<LyricsPreset>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.id);
    return out;
}
// Returns a reference into the list from all(), so that list has to outlive the call.
const LyricsPreset& preset(const std::string& id) {
    for (const auto& p : LyricsPreset::all())
        if (p.id == id) return p;
    // An unknown id throws, so a renamed preset fails the test by name instead of comparing
    // against a wrong entry.
    throw std::runtime_error(id);
}
}  // namespace

TEST(LyricsGallery, ShortListsKeepTheCurrentChoice) {
    EXPECT_EQ(LyricsGallery::collapsedStyles(S::constellation),
              (std::vector<S>{S::constellation, S::bigWords, S::lines, S::terminal, S::chips}));
    // Dust is not among the first five, so it takes the last place from chips and the list stays
    // five long.
    EXPECT_EQ(LyricsGallery::collapsedStyles(S::dust),
              (std::vector<S>{S::constellation, S::bigWords, S::lines, S::terminal, S::dust}));
    EXPECT_EQ(LyricsGallery::switcherStyles(S::split, 6),
              (std::vector<S>{S::constellation, S::bigWords, S::lines, S::terminal, S::chips, S::split}));
    // A limit below one is treated as one, and that single place goes to the current style. A
    // limit beyond the number of styles, such as 40, gives the full order.
    EXPECT_EQ(LyricsGallery::switcherStyles(S::split, 0), std::vector<S>{S::split});
    EXPECT_EQ(LyricsGallery::switcherStyles(S::split, 1), std::vector<S>{S::split});
    EXPECT_EQ(LyricsGallery::switcherStyles(S::dust, 40), LyricsGallery::styleOrder());

    using Ids = std::vector<std::string>;
    EXPECT_EQ(ids(LyricsGallery::switcherPresets(std::nullopt, 3)), (Ids{"still-water", "starlight", "highlighter"}));
    // The current preset pushes out the last entry only when it is not already listed: club-night
    // replaces highlighter, while starlight changes nothing. An id that no preset has is ignored,
    // as if none were chosen.
    EXPECT_EQ(ids(LyricsGallery::switcherPresets("club-night", 3)), (Ids{"still-water", "starlight", "club-night"}));
    EXPECT_EQ(ids(LyricsGallery::switcherPresets("starlight", 3)), (Ids{"still-water", "starlight", "highlighter"}));
    EXPECT_EQ(ids(LyricsGallery::switcherPresets("gone-preset", 3)), (Ids{"still-water", "starlight", "highlighter"}));
    EXPECT_EQ(ids(LyricsGallery::switcherPresets("confetti", -4)), Ids{"confetti"});
    for (LyricsBackdrop b : lyrics_backdrop::allCases())
        EXPECT_EQ(LyricsGallery::backdropSwatches(b),
                  (std::vector<LyricsBackdrop>{LyricsBackdrop::cover, LyricsBackdrop::black, LyricsBackdrop::white}));
}

TEST(LyricsGallery, FineTuneControlsFitTheLook) {
    // Five controls appear in all three cases. Plate is added for loupe, slice tear for kinetic,
    // and frame glow for the cover backdrop but not for white, where the glow is not shown.
    EXPECT_EQ(lyrics_fine_tune::visible(S::loupe, LyricsBackdrop::white),
              (std::vector<FT>{FT::lens, FT::scatter, FT::lean, FT::glyphs, FT::coverInWords, FT::plate}));
    EXPECT_EQ(lyrics_fine_tune::visible(S::kinetic, LyricsBackdrop::cover),
              (std::vector<FT>{FT::lens, FT::scatter, FT::lean, FT::glyphs, FT::coverInWords, FT::sliceTear, FT::frameGlow}));
    EXPECT_EQ(lyrics_fine_tune::visible(S::lines, LyricsBackdrop::white),
              (std::vector<FT>{FT::lens, FT::scatter, FT::lean, FT::glyphs, FT::coverInWords}));
    EXPECT_EQ(lyrics_fine_tune::rawValue(FT::coverInWords), "coverInWords");
}

TEST(LyricsPresets, TheSixInOrder) {
    using Ids = std::vector<std::string>;
    EXPECT_EQ(ids(LyricsPreset::all()),
              (Ids{"still-water", "starlight", "highlighter", "late-shift", "confetti", "club-night"}));
    const LyricsPreset& club = preset("club-night");
    EXPECT_EQ(club.title, "Club Night");
    EXPECT_EQ(club.scatter, 0.35);
    EXPECT_TRUE(club.sliceTear && club.frameGlow);
    EXPECT_EQ(preset("still-water").textScale, 1.05);
    EXPECT_EQ(preset("still-water").font, LyricsFont::serif);
}

TEST(LyricsPresets, ApplyingKeepsColoursAndResolvesState) {
    LyricsStyleSettings mine;
    mine.setCoverColours(false);
    // Colours belong to the user, not to the preset, so they are set to non-default values here to
    // show that applying leaves them alone.
    mine.setCustomColours({PaletteColor(1, 0, 0), std::nullopt, std::nullopt});
    const LyricsPreset& confetti = preset("confetti");
    const LyricsStyleSettings look = confetti.applied(mine);
    EXPECT_EQ(look.customColours(), mine.customColours());
    EXPECT_FALSE(look.coverColours());
    EXPECT_EQ(look.glyphs(), LyricsGlyphs::emoji);
    EXPECT_EQ(look.style(), S::chips);
    LyricsEffectsSettings fx(true, LyricsBackdrop::black, true, false);
    fx = confetti.applied(fx);
    // Of the effects, only frame glow is taken from the preset; backdrop, glass and moving blur
    // keep the values they had.
    EXPECT_EQ(fx, LyricsEffectsSettings(false, LyricsBackdrop::black, true, false));
    EXPECT_EQ(LyricsPresetState::resolve("confetti", look, fx), (LyricsPresetState{LyricsPresetState::Kind::preset, "confetti"}));

    // Matching tolerates less than a thousandth.
    LyricsStyleSettings near = look;
    // The preset's own lens is 0, so 0.0009 is inside the tolerance and 0.001 is the first value
    // outside it.
    near.setLens(0.0009);
    EXPECT_TRUE(confetti.matches(near, fx));
    near.setLens(0.001);
    EXPECT_FALSE(confetti.matches(near, fx));

    // A look equal to another preset reads as that one.
    const LyricsStyleSettings starlight = preset("starlight").applied(LyricsStyleSettings());
    // The match on the actual look wins over the applied id, so still-water is not reported as
    // modified.
    EXPECT_EQ(LyricsPresetState::resolve("still-water", starlight, LyricsEffectsSettings()).presetID(), "starlight");

    // Club Night with its frame glow switched off afterwards.
    const LyricsPreset& club = preset("club-night");
    const LyricsStyleSettings clubLook = club.applied(LyricsStyleSettings());
    // The style half matches, but default effects have the glow off, so nothing matches as a
    // whole. The applied id is a known preset, which makes the result a modified one that still
    // carries that id.
    const auto modified = LyricsPresetState::resolve("club-night", clubLook, LyricsEffectsSettings());
    EXPECT_TRUE(modified.isModified());
    EXPECT_EQ(modified.presetID(), "club-night");
    EXPECT_EQ(LyricsPresetState::resolve("club-night", clubLook, club.applied(LyricsEffectsSettings())).kind,
              LyricsPresetState::Kind::preset);

    // An unknown applied id with a look that matches nothing.
    const auto custom = LyricsPresetState::resolve("from-the-future", clubLook, LyricsEffectsSettings());
    EXPECT_EQ(custom.kind, LyricsPresetState::Kind::custom);
    EXPECT_EQ(custom.presetID(), std::nullopt);
    // With no applied id, a matching look is still not a modified one.
    EXPECT_FALSE(LyricsPresetState::resolve(std::nullopt, starlight, {}).isModified());
}

}  // namespace lyricsgallery_test
