/*
 * Checks the stored form of the lyrics look, the limits on its values, its resolution against
 * accessibility choices and the name tables behind its enums. Text goes through decode into
 * settings, and json() turns settings back into text, so most cases compare one side with a known
 * literal. The reader is expected to recover member by member: a bad value costs its own key and
 * falls back to that key's default. The same limits apply whether a value arrives through JSON,
 * the constructor or a setter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/Lyrics/LyricsLook.h"

namespace lyricslook_test {

using namespace tolvin;

namespace {

std::optional<std::vector<std::uint8_t>> bytes(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

LyricsStyleSettings decode(const std::string& s) { return LyricsStyleSettings(bytes(s)); }

// The exact text the writer must produce: keys in alphabetical order, no spaces, whole numbers
// without a decimal point, and no colour keys while no custom colour is set. Changing any of this
// changes the stored form.
const char* const defaultJSON =
    R"({"backdrop":"cover","coverColours":true,"coverInWords":false,"font":"sf-pro","glyphs":"off","lean":0,)"
    R"("lens":0,"plate":false,"scatter":0,"sliceTear":false,"style":"constellation","textScale":1,"version":1,)"
    R"("wordIcons":false})";

}  // namespace

// The default as another writer lays it out (Python's json.dumps, keys in another order): read
// back as the same look.
const char* const defaultJSONAsPythonWritesIt =
    R"({"version": 1, "style": "constellation", "backdrop": "cover", "coverColours": true, "coverInWords": false, )"
    R"("font": "sf-pro", "glyphs": "off", "lean": 0, "lens": 0, "plate": false, "scatter": 0, "sliceTear": false, )"
    R"("textScale": 1, "wordIcons": false})";

TEST(LyricsLookJSON, DefaultIsByteExactAndReadsBackFromAnotherWriter) {
    const LyricsStyleSettings& d = LyricsStyleSettings::defaultSettings();
    EXPECT_EQ(d.json(), defaultJSON);
    EXPECT_EQ(decode(defaultJSON), d);
    EXPECT_EQ(decode(defaultJSONAsPythonWritesIt), d);
}

TEST(LyricsLookJSON, EveryFieldRoundTrips) {
    LyricsStyleSettings s(LyricsStyle::loupe, LyricsBackdrop::white, 0.25, true, false, false, 0.5, 0.75, true,
                          LyricsFont::typewriter, 1.25,
                          {PaletteColor(1, 0.5, 0), PaletteColor(0, 0, 1), PaletteColor::fromHex("#336699")},
                          LyricsGlyphs::emoji);
    // Slice tear is not a constructor argument, so it has to be set afterwards.
    s.setSliceTear(true);
    const std::string text = s.json();
    EXPECT_NE(text.find(R"("highlightColour":"#0000FF")"), std::string::npos);
    // Each channel is rounded to a byte: 0.5 * 255 = 127.5 becomes 128, which is 80 in hex.
    EXPECT_NE(text.find(R"("textColour":"#FF8000")"), std::string::npos);
    // No constructor argument asked for word icons here; the true value is derived from the glyphs
    // being emoji.
    EXPECT_NE(text.find(R"("wordIcons":true)"), std::string::npos);
    // The text colour comes back as 128/255, not 0.5, so the checks compare single fields instead
    // of the whole of s.
    const LyricsStyleSettings back = decode(text);
    EXPECT_EQ(back.style(), LyricsStyle::loupe);
    EXPECT_EQ(back.backdrop(), LyricsBackdrop::white);
    EXPECT_EQ(back.lens(), 0.25);
    EXPECT_EQ(back.glyphs(), LyricsGlyphs::emoji);
    EXPECT_EQ(back.font(), LyricsFont::typewriter);
    EXPECT_EQ(back.textScale(), 1.25);
    EXPECT_TRUE(back.sliceTear());
    EXPECT_EQ(back.customColours().secondary, PaletteColor::fromHex("336699"));
    // Colours are read back from their hex text, so a second trip is exact.
    EXPECT_EQ(decode(back.json()), back);
    EXPECT_EQ(back.json(), text);
}

TEST(LyricsLookJSON, WholeDefaultsForAnythingButAnObject) {
    const auto& d = LyricsStyleSettings::defaultSettings();
    EXPECT_EQ(LyricsStyleSettings(std::nullopt), d);
    // An empty object is valid but has nothing to override. The cut-off record has no complete
    // member before the cut, and in the last text the only member holds a byte that is not UTF-8,
    // so both also end at the defaults.
    for (const char* text : {"", "[]", "{}", "not json", "null", "3", "\"x\"", "{\"style\":", "\xff\xfe{}",
                             "{\"style\":\"lines\xff\"}"})
        EXPECT_EQ(decode(text), d) << text;
}

// Runs small records through the reader and tests only the fields each one is about, using a
// predicate per case so that several fields can be checked together.
TEST(LyricsLookJSON, EachKeyFallsBackOnItsOwn) {
    struct Case {
        const char* json;
        std::function<bool(const LyricsStyleSettings&)> holds;
    };
    // Stored style and font names must match exactly, so "Loupe" gives constellation, but "WHITE"
    // is accepted as a backdrop. A known glyphs value beats wordIcons; with an unknown or mistyped
    // one, wordIcons decides. Numbers out of range go to the nearest limit, so lens 3.5 becomes 1
    // and textScale 0.2 becomes 0.7, while a number too large for a double, a number in quotes or
    // a 1 in place of true gives the default.
    const std::vector<Case> cases = {
        {R"({"style":"Loupe","lens":0.5})", [](auto& s) { return s.style() == LyricsStyle::constellation && s.lens() == 0.5; }},
        {R"({"style":"big-words"})", [](auto& s) { return s.style() == LyricsStyle::bigWords; }},
        {R"({"backdrop":"WHITE"})", [](auto& s) { return s.backdrop() == LyricsBackdrop::white; }},
        {R"({"backdrop":"night"})", [](auto& s) { return s.backdrop() == LyricsBackdrop::cover; }},
        {R"({"wordIcons":true})", [](auto& s) { return s.glyphs() == LyricsGlyphs::symbols; }},
        {R"({"wordIcons":true,"glyphs":"emoji"})", [](auto& s) { return s.glyphs() == LyricsGlyphs::emoji; }},
        {R"({"wordIcons":false,"glyphs":"stars"})", [](auto& s) { return s.glyphs() == LyricsGlyphs::off; }},
        {R"({"wordIcons":true,"glyphs":7})", [](auto& s) { return s.glyphs() == LyricsGlyphs::symbols; }},
        {R"({"lens":3.5,"scatter":-1,"textScale":0.2})",
         [](auto& s) { return s.lens() == 1 && s.scatter() == 0 && s.textScale() == 0.7; }},
        {R"({"textScale":"1.3","lean":0.4})", [](auto& s) { return s.textScale() == 1.0 && s.lean() == 0.4; }},
        {R"({"plate":1,"coverColours":"no","sliceTear":true})",
         [](auto& s) { return !s.plate() && s.coverColours() && s.sliceTear(); }},
        {R"({"lens":1e999})", [](auto& s) { return s.lens() == 0; }},
        {R"({"font":"gill-sans","unknown":{"deep":[1,2]},"version":"nine"})",
         [](auto& s) { return s.font() == LyricsFont::gillSans; }},
        {R"({"font":"Gill Sans"})", [](auto& s) { return s.font() == LyricsFont::system; }},
        {R"({"textColour":" #ff8000 "})",
         [](auto& s) { return s.customColours().text == PaletteColor(1, 128.0 / 255, 0); }},
        {R"({"textColour":"ff80","highlightColour":12,"secondaryColour":"#00FF00"})",
         [](auto& s) {
             // Each colour is read on its own: a four-digit hex text and a number are refused and
             // leave their colours unset, while the valid secondary colour is kept.
             return !s.customColours().text && !s.customColours().highlight &&
                    s.customColours().secondary == PaletteColor(0, 1, 0);
         }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.holds(decode(c.json))) << c.json;

    // Spaces and lower case are accepted on reading but not kept: writing gives the normal
    // upper-case form.
    const auto lower = decode(R"({"textColour":" #ff8000 "})");
    EXPECT_NE(lower.json().find(R"("textColour":"#FF8000")"), std::string::npos);
}

// Values a JSON reader refuses, each inside one member of an otherwise good record.
const std::vector<std::string> unreadableValues = {
    "1e400", "-1e400", R"("\ud800")", R"("x\udc00y")", "\"a\xff" "b\"", "\"\xc3\x28\"", "[1,1e400]", R"({"deep":"\ud83d"})",
};

TEST(LyricsLookJSON, OneUnreadableMemberCostsOnlyItself) {
    // Four good members with non-default values, split in two so that the damaged member can stand
    // before, between and after them.
    const std::string before = R"("style":"lines","lens":0.5)", after = R"("font":"gill-sans","textColour":"#FF8000")";
    auto holdsTheOthers = [](const LyricsStyleSettings& s) {
        return s.style() == LyricsStyle::lines && s.lens() == 0.5 && s.font() == LyricsFont::gillSans &&
               s.customColours().text == PaletteColor::fromHex("#FF8000");
    };
    for (const std::string& bad : unreadableValues) {
        // In a member the reader knows, in one it does not, and in a key.
        for (const std::string& member : std::vector<std::string>{R"("scatter":)" + bad, R"("unknownKey":)" + bad, R"("plate":)" + bad,
                                                                  "\"le\xffns\":0.25", R"("\ud800":1)"}) {
            for (const std::string& text : std::vector<std::string>{"{" + member + "," + before + "," + after + "}",
                                            "{" + before + "," + member + "," + after + "}",
                                            "{" + before + "," + after + "," + member + "}"}) {
                SCOPED_TRACE(text);
                // Lens must still be 0.5 here. A reader that dropped the bad byte from the damaged
                // key would take its 0.25 as lens and fail.
                const LyricsStyleSettings s = decode(text);
                EXPECT_TRUE(holdsTheOthers(s)) << s.json();
                // Scatter and plate are either damaged or absent in each text, so both must be at
                // their defaults.
                EXPECT_EQ(s.scatter(), 0);
                EXPECT_FALSE(s.plate());
            }
        }
    }
    // A record cut short keeps what came before the cut.
    const LyricsStyleSettings cut = decode("{" + before + R"(,"font":"gill-sans","scatter":[0.5,)");
    EXPECT_EQ(cut.style(), LyricsStyle::lines);
    EXPECT_EQ(cut.font(), LyricsFont::gillSans);
    EXPECT_EQ(cut.scatter(), 0);
}

TEST(LyricsLookSettings, ClampsOnEveryAssignment) {
    LyricsStyleSettings s;
    // NaN and both infinities give the default rather than the nearest limit: an infinite text
    // scale becomes 1.0, whereas the finite 9 is held to 1.5.
    s.setLens(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(s.lens(), 0);
    s.setTextScale(std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.textScale(), 1.0);
    s.setTextScale(9);
    EXPECT_EQ(s.textScale(), 1.5);
    s.setLean(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.lean(), 0);
    s.setScatter(0.3);
    EXPECT_EQ(s.scatter(), 0.3);

    // The constructor applies the same limits as the setters: lens 2 becomes 1, a NaN scatter
    // becomes 0 and a text scale of 0.1 becomes 0.7. Glyphs are not passed, so symbols follows
    // from the word icons flag.
    LyricsStyleSettings made(LyricsStyle::dust, LyricsBackdrop::black, 2, false, true, true, NAN, 0.5, false,
                             LyricsFont::serif, 0.1);
    EXPECT_EQ(made.lens(), 1);
    EXPECT_EQ(made.scatter(), 0);
    EXPECT_EQ(made.textScale(), 0.7);
    EXPECT_EQ(made.glyphs(), LyricsGlyphs::symbols);
    EXPECT_FALSE(made.sliceTear());

    s.setGlyphs(LyricsGlyphs::emoji);
    // Switching word icons on when glyphs are already showing keeps their kind, so emoji stays.
    // Switching them off forgets the kind, which is why the next switch on gives symbols.
    s.setWordIcons(true);
    EXPECT_EQ(s.glyphs(), LyricsGlyphs::emoji);
    s.setWordIcons(false);
    EXPECT_EQ(s.glyphs(), LyricsGlyphs::off);
    s.setWordIcons(true);
    EXPECT_EQ(s.glyphs(), LyricsGlyphs::symbols);
}

TEST(LyricsLookSettings, ReduceTransparencyFlattensTheBackdrop) {
    LyricsStyleSettings s;
    s.setBackdrop(LyricsBackdrop::white);
    s.setLens(0.6);
    s.setCoverInWords(true);
    s.setStyle(LyricsStyle::chips);
    s.setTextScale(1.2);
    // The first argument reduces motion and the second reduces transparency. The second forces a
    // black backdrop, even over white, and clears the lens and the cover in words; style and text
    // scale pass through unchanged.
    const LyricsLook look = s.resolved(false, true);
    EXPECT_EQ(look.backdrop, LyricsBackdrop::black);
    EXPECT_EQ(look.lens, 0);
    EXPECT_FALSE(look.coverInWords);
    EXPECT_TRUE(look.motion);
    EXPECT_EQ(look.style, LyricsStyle::chips);
    EXPECT_EQ(look.textScale, 1.2);

    // Resolving builds a separate look and leaves the settings alone, so the white backdrop and
    // the lens of 0.6 are back once transparency is no longer reduced.
    const LyricsLook plain = s.resolved(true, false);
    EXPECT_EQ(plain.backdrop, LyricsBackdrop::white);
    EXPECT_EQ(plain.lens, 0.6);
    EXPECT_TRUE(plain.coverInWords);
    EXPECT_FALSE(plain.motion);
}

TEST(LyricsLookNames, ForgivingAndStoredParses) {
    // Lookup by name ignores case, spaces and punctuation and knows other words for a style, such
    // as "list" for split and "Particles" for dust. Text that fits nothing gives nullopt, not a
    // default, so a caller can tell that the name was not understood.
    const std::vector<std::pair<std::string, std::optional<LyricsStyle>>> styles = {
        {"Split View", LyricsStyle::split}, {"SPLIT view", LyricsStyle::split}, {"list", LyricsStyle::split},
        {"Particles", LyricsStyle::dust},   {"big-words", LyricsStyle::bigWords}, {"BIG", LyricsStyle::bigWords},
        {"Big Words", LyricsStyle::bigWords}, {"Fish-eye", LyricsStyle::loupe}, {"Stars!", LyricsStyle::constellation},
        {"", std::nullopt},                  {"42", std::nullopt},               {"sparkle", std::nullopt},
    };
    for (const auto& [name, want] : styles) EXPECT_EQ(lyrics_style::fromName(name), want) << name;
    EXPECT_EQ(lyrics_backdrop::fromName("Album"), LyricsBackdrop::cover);
    EXPECT_EQ(lyrics_backdrop::fromName("dark!"), LyricsBackdrop::black);
    EXPECT_EQ(lyrics_backdrop::fromName("Light"), LyricsBackdrop::white);
    EXPECT_EQ(lyrics_backdrop::fromName("grey"), std::nullopt);

    // The stored parse replaces an unknown name with a default, whereas the raw parse accepts only
    // the exact spelling and otherwise gives nullopt. "Black" shows the difference for backdrops.
    EXPECT_EQ(lyrics_style::fromStored("sparkle"), LyricsStyle::constellation);
    EXPECT_EQ(lyrics_style::fromRawValue("Lines"), std::nullopt);
    EXPECT_EQ(lyrics_backdrop::fromStored("Black"), LyricsBackdrop::black);
    EXPECT_EQ(lyrics_backdrop::fromRawValue("Black"), std::nullopt);
}

TEST(LyricsLookNames, TablesRoundTripTheirRawValues) {
    // A fixed count, so adding or removing a style fails here until the number is updated.
    EXPECT_EQ(lyrics_style::allCases().size(), 12u);
    for (LyricsStyle s : lyrics_style::allCases()) EXPECT_EQ(lyrics_style::fromRawValue(lyrics_style::rawValue(s)), s);
    for (LyricsFont f : lyrics_font::allCases()) EXPECT_EQ(lyrics_font::fromRawValue(lyrics_font::rawValue(f)), f);
    EXPECT_EQ(lyrics_style::title(LyricsStyle::constellation), "Stars");
    EXPECT_EQ(lyrics_style::rawValue(LyricsStyle::bigWords), "big-words");
    EXPECT_TRUE(lyrics_style::supportsPlate(LyricsStyle::loupe));
    EXPECT_FALSE(lyrics_style::supportsPlate(LyricsStyle::chips));
    EXPECT_EQ(lyrics_backdrop::shaderIndex(LyricsBackdrop::cover), 0);
    // The indices are 0, 2 and 3, with 1 not used by these backdrops, so they cannot be replaced
    // by a position in the list.
    EXPECT_EQ(lyrics_backdrop::shaderIndex(LyricsBackdrop::black), 2);
    EXPECT_EQ(lyrics_backdrop::shaderIndex(LyricsBackdrop::white), 3);
    EXPECT_TRUE(lyrics_backdrop::isLight(LyricsBackdrop::white));
    // The title is for display only: "night" as a stored backdrop reads as cover, not black.
    EXPECT_EQ(lyrics_backdrop::title(LyricsBackdrop::black), "Night");
    EXPECT_EQ(lyrics_font::rawValue(LyricsFont::typewriter), "american-typewriter");
    EXPECT_EQ(lyrics_font::familyName(LyricsFont::gillSans), "Gill Sans");
    // Not every font has a family name to look up. Rounded gives nullopt and system has an empty
    // candidate list, so callers must handle both.
    EXPECT_EQ(lyrics_font::familyName(LyricsFont::rounded), std::nullopt);
    EXPECT_TRUE(lyrics_font::candidateFamilies(LyricsFont::system).empty());
    // Candidates are listed in order, with the font's own family first and a substitute after it.
    EXPECT_EQ(lyrics_font::candidateFamilies(LyricsFont::baskerville),
              (std::vector<std::string>{"Baskerville", "Baskervald ADF Std"}));
}

}  // namespace lyricslook_test
