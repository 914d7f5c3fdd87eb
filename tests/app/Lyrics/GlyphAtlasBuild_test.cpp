/*
 * Builds glyph atlases from sets of keys and checks their cells, their pixels and the pictures
 * drawn from them. A key set goes into glyph_atlas::build, which gives a one-byte distance field
 * with an entry per placed key, plus a colour sheet for emoji. Larger tests pass that atlas with a
 * timeline to StyleScenes::instances and draw the resulting quads on the CPU with preview, so that
 * missing words show up as missing ink. The last group covers LyricsAtlasShare, whose builds are
 * shared across the process and must be forgotten between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Lyrics/AtlasTextures.h"
#include "app/Lyrics/GlyphAtlasBuild.h"
#include "app/Lyrics/LyricsAtlasShare.h"
#include "core/Lyrics/LyricsSample.h"
#include "core/Lyrics/ScriptWord.h"
#include "core/Lyrics/StyleScenes.h"
#include "platform/graphics/Image.h"
#include "support/GpuFaults.h"
#include "platform/graphics/Symbols.h"
#include "platform/runtime/RunLoop.h"

namespace glyph_atlas_build_test {

using namespace tolvin;
using Face = GlyphAtlas::Face;

const std::string iconPrefix = "\xEF\xA3\xBF" "icon:";
// The literal is split because a hex escape takes in every hex digit that follows it: the e of
// emoji would otherwise become part of the last byte.
const std::string emojiPrefix = "\xEF\xA3\xBF" "emoji:";

// Tells whether any pixel of the entry's cell lies on or inside a glyph's outline. The field is
// 0.5 on the edge, so 128 is the first byte value past half of 255. The cell's far edges are
// excluded.
bool cellInked(const GlyphAtlas& atlas, const GlyphAtlas::Entry& e) {
    for (int y = int(e.cell.minY()); y < int(e.cell.maxY()); ++y)
        for (int x = int(e.cell.minX()); x < int(e.cell.maxX()); ++x)
            if (atlas.pixels[std::size_t(y) * std::size_t(atlas.width) + std::size_t(x)] >= 128) return true;
    return false;
}

// Does the same for the emoji sheet, which has four bytes per pixel. Byte 3 is the alpha, so a
// dark emoji counts as ink too.
bool sheetInked(const EmojiSheet& sheet, const Rect& cell) {
    for (int y = int(cell.minY()); y < int(cell.maxY()); ++y)
        for (int x = int(cell.minX()); x < int(cell.maxX()); ++x)
            if (sheet.pixels[(std::size_t(y) * std::size_t(sheet.width) + std::size_t(x)) * 4 + 3] > 128) return true;
    return false;
}

// Emoji keys are placed in the separate colour sheet, so a set of nothing else leaves the field as
// blank as that of an empty set.
TEST(GlyphAtlasBuild, EmptyAndEmojiOnlySetsAndNineEmoji) {
    GlyphAtlas empty = glyph_atlas::build({}, Face::text, LyricsFont::system);
    EXPECT_EQ(empty.width, 2048);
    EXPECT_EQ(empty.height, 64);
    EXPECT_TRUE(std::all_of(empty.pixels.begin(), empty.pixels.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.emoji, EmojiSheet::empty());

    const std::vector<std::string> nine{"😀", "🔥", "🎸", "🌙", "⭐", "🚗", "🌊", "💔", "🎉"};
    AtlasKeySet keys;
    for (const auto& e : nine) keys.insert(AtlasKey::emoji(e));
    GlyphAtlas only = glyph_atlas::build(keys, Face::text, LyricsFont::system);
    EXPECT_EQ(only.pixels, empty.pixels);
    EXPECT_TRUE(only.entries.empty());
    EXPECT_EQ(only.emoji.width, 1024);
    EXPECT_EQ(only.emoji.height, 256);
    ASSERT_EQ(only.emoji.cells.size(), 9u);
    auto sorted = nine;
    // Cells follow the sorted order of the emoji. Eight cells of 123 take 984 of the 1024 pixels
    // and a ninth would need 1107, so the one at index 8 starts the second row at (0, 123).
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(only.emoji.cells.at(sorted[8]), Rect(0, 123, 123, 123));
    for (const auto& [e, cell] : only.emoji.cells) EXPECT_TRUE(sheetInked(only.emoji, cell)) << e;
}

// Building twice must give equal atlases, and measuring alone must give the same text sizes as
// building, so that sizes measured earlier still fit the atlas drawn later.
TEST(GlyphAtlasBuild, SameKeysGiveTheSameAtlasAndMeasuringAgrees) {
    AtlasKeySet keys = wordKeys({"walking", "in", "the", "sun", "and", "it's", "alright", "Ω"});
    keys.insert(AtlasKey::icon("heart.fill"));
    keys.insert(AtlasKey::phrase(KineticType::Variant::condensed, "in the sun"));
    GlyphAtlas a = glyph_atlas::build(keys, Face::text, LyricsFont::serif);
    GlyphAtlas b = glyph_atlas::build(keys, Face::text, LyricsFont::serif);
    EXPECT_EQ(a, b);
    auto sizes = glyph_atlas::measure(keys, Face::text, LyricsFont::serif);
    ASSERT_EQ(sizes.size(), a.entries.size());
    for (const auto& [key, entry] : a.entries) {
        EXPECT_EQ(sizes.at(key), entry.text) << key.text;
        EXPECT_TRUE(cellInked(a, entry)) << key.text;
        // A cell is the text width rounded up plus 24 pixels: a word 100.3 wide gets 101 + 24 =
        // 125.
        EXPECT_EQ(entry.cell.width(), std::ceil(entry.text.width) + 24) << key.text;
    }
    // An icon's box is a square of the line height.
    const auto& heart = a.entries.at(AtlasKey::icon("heart.fill"));
    EXPECT_EQ(heart.text.width, heart.text.height);
    // An unknown symbol still gets a cell, an empty one.
    GlyphAtlas unknown = glyph_atlas::build({AtlasKey::icon("no.such.symbol")}, Face::text, LyricsFont::system);
    ASSERT_EQ(unknown.entries.size(), 1u);
    EXPECT_FALSE(cellInked(unknown, unknown.entries.begin()->second));
}

// Lyrics are outside text: a sung word spelt like a picture or phrase key is drawn as its text.
TEST(GlyphAtlasBuild, SungWordsSpeltLikePictureKeysKeepTheirOwnCells) {
    const std::string trashWord = iconPrefix + "trash";
    const std::string fireWord = emojiPrefix + "🔥";
    // Split for the same reason as the prefixes: 3 is a hex digit and would be read into the
    // escape before it.
    const std::string phraseWord = "\xEF\xA2\xBE" "3hello";
    AtlasKeySet keys = wordKeys({trashWord, fireWord, phraseWord, "hello"});
    keys.insert(AtlasKey::icon("trash"));
    GlyphAtlas atlas = glyph_atlas::build(keys, Face::text, LyricsFont::system);
    // Four words and one icon make five entries. The emoji sheet stays empty because the word that
    // looks like an emoji key was added as a word.
    ASSERT_EQ(atlas.entries.size(), 5u);
    EXPECT_TRUE(atlas.emoji.cells.empty());
    const auto& word = atlas.entries.at(AtlasKey::word(trashWord));
    const auto& icon = atlas.entries.at(AtlasKey::icon("trash"));
    EXPECT_NE(word.cell, icon.cell);
    EXPECT_GT(word.text.width, 3 * icon.text.width);  // the text "…icon:trash" is long, the picture square
    for (const auto& w : {trashWord, fireWord, phraseWord}) EXPECT_TRUE(cellInked(atlas, atlas.entries.at(AtlasKey::word(w)))) << w;
    // The phrase word measures as text in the face font, not in a kinetic variant.
    auto asText = glyph_atlas::textBox(phraseWord, {glyph_atlas::font(Face::text, 56, LyricsFont::system), 1});
    // Equality with the plain text box, at stretch 1, shows that the leading characters did not
    // select a kinetic font.
    EXPECT_EQ(atlas.entries.at(AtlasKey::word(phraseWord)).text, asText.size);
    // A symbol that cannot be found gets an empty cell, so ink is asked for only where this one
    // exists.
    if (platform::hasSymbol("trash")) {
        EXPECT_TRUE(cellInked(atlas, icon));
    }
}

// Each key's bitmap size is known from measuring: keys that find no cell are never drawn. Far
// more keys than even the least density holds leave some out; the one too wide for a row is
// held smaller, not left out.
TEST(GlyphAtlasBuild, KeysWithoutACellAreNeverRasterised) {
    std::vector<std::string> words;
    // This single word is far wider than the 2048-pixel atlas at any density, so it can be placed
    // only by scaling its own cell down.
    words.push_back(std::string(100000, 'm'));
    for (int i = 0; i < 50000; ++i) words.push_back("supercalifragilistic" + std::to_string(i));
    AtlasKeySet keys;
    // The strings are moved into the keys and words is spent afterwards, which is why the wide
    // word is built again for the lookup below.
    for (auto& w : words) keys.insert(AtlasKey::word(std::move(w)));
    glyph_atlas::BuildReport report;
    GlyphAtlas atlas = glyph_atlas::build(keys, Face::text, LyricsFont::system, &report);
    EXPECT_EQ(atlas.height, 8192);
    EXPECT_EQ(atlas.density, GlyphAtlas::minDensity);
    EXPECT_EQ(report.density, atlas.density);
    const GlyphAtlas::Entry* wide = atlas.word(std::string(100000, 'm'));
    ASSERT_NE(wide, nullptr);
    EXPECT_LT(wide->scale, 0.1);
    EXPECT_LE(wide->cell.maxX(), 2048);
    // One drawing per entry, and drawn plus left out equals the 1 + 50,000 keys given. A key drawn
    // and then dropped would break the first equality.
    EXPECT_EQ(report.rasterised, int(atlas.entries.size()));
    EXPECT_EQ(report.rasterised + report.leftOut, 50001);
    EXPECT_GT(report.leftOut, 0);
}

// Declared here because tests above its definition use it. The offsets ox and oy and the stride
// let one call draw into a panel of a wider picture.
void preview(const std::vector<SceneInstance>& list, const GlyphAtlas& atlas, int w, int h, std::vector<std::uint8_t>& px,
             int ox, int oy, int stride);

// A song of 2,000 distinct words, a line of more than 2,000 characters and a word of 2,000
// characters: every key gets a cell with ink, and every row the lines style draws has all its
// words, each inked in the picture.
std::vector<std::string> distinctWords(int count) {
    // There are 20 syllables, and the modulus used to pick one below must match that number.
    static const char* syllables[] = {"la", "mo", "ri", "ka", "sen", "tu", "vo", "el", "an", "dri", "po", "shi",
                                      "ne", "gal", "ou", "bre", "th", "im", "zu", "ax"};
    // These short words count towards the total and are also put in seen, so they cannot be
    // generated a second time.
    std::vector<std::string> out{"of", "a", "line", "I", "in", "the"};
    std::set<std::string> seen(out.begin(), out.end());
    // A fixed seed gives the same words on every run, so the atlas layout under test does not
    // change between runs.
    std::uint32_t state = 7;
    while (int(out.size()) < count) {
        std::string w;
        state = state * 1664525u + 1013904223u;
        // The choice uses the top bits, since the low bits of such a generator repeat after short
        // periods. The top four bits give 0 to 15, so 14 % 4 = 2 makes a word of three syllables.
        const int n = 1 + int(state >> 28) % 4;
        for (int i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            w += syllables[(state >> 24) % 20];
        }
        if (seen.insert(w).second) out.push_back(w);
    }
    return out;
}

// Builds synced lyrics with made-up times: words start 0.5 s apart and last 0.4 s, and a pause of
// 1 s follows each line. A first line of five words starts at 1 and ends at 3.5, and the next line
// starts at 4.5.
Lyrics songOf(const std::vector<std::vector<std::string>>& lines) {
    Lyrics l;
    l.kind = LyricsKind::synced;
    double t = 1;
    for (const auto& words : lines) {
        LyricLine line;
        line.start = t;
        line.wordsAreTimed = true;
        for (const auto& w : words) {
            line.words.push_back({w, t, t + 0.4});
            line.text += (line.text.empty() ? "" : " ") + w;
            t += 0.5;
        }
        line.end = t;
        l.lines.push_back(std::move(line));
        t += 1;
    }
    return l;
}

TEST(GlyphAtlasBuild, EveryWordOfALargeSongIsDrawn) {
    // The first 2,000 words in lines of eight, the next ones in one line of 2,000 characters: no
    // word is in two lines, so a line is shown exactly when one of its words is.
    const auto words = distinctWords(2700);
    std::vector<std::vector<std::string>> lines;
    for (std::size_t i = 0; i < 2000; i += 8) lines.emplace_back(words.begin() + long(i), words.begin() + long(i + 8));
    std::vector<std::string> longLine;
    for (std::size_t chars = 0, i = 2000; chars < 2000; ++i) {
        // Stops the test if the word list runs out before the line is long enough, instead of
        // reading past its end.
        ASSERT_LT(i, words.size());
        longLine.push_back(words[i]);
        // The extra 1 counts the space that joins the words in the line's text.
        chars += words[i].size() + 1;
    }
    // The 2,000 words in lines of eight make 250 lines, so the long line has index 250 and the
    // line with the giant word follows it.
    const std::size_t longAt = lines.size();
    lines.push_back(longLine);
    lines.push_back({"sing", std::string(2000, 'o'), "away"});
    const Lyrics lyrics = songOf(lines);
    auto timeline = std::make_shared<const LyricsTimeline>(WordStage::script(lyrics));
    std::set<std::string> texts;
    // The set removes repeats, so its size is the number of entries the atlas must have.
    for (const auto& w : timeline->words()) texts.insert(w.text);

    glyph_atlas::BuildReport report;
    auto atlas = std::make_shared<const GlyphAtlas>(glyph_atlas::build(wordKeys(texts), Face::text, LyricsFont::system, &report));
    EXPECT_EQ(report.leftOut, 0);
    EXPECT_LT(atlas->density, 1);  // the type shrank to hold them all
    ASSERT_EQ(atlas->entries.size(), texts.size());
    // Ink in every cell, but the 2,000-character word's: held at a twentieth, its letters are
    // under two pixels, as they are on any screen that shows the whole word.
    for (const auto& [key, entry] : atlas->entries)
        if (entry.scale == 1) EXPECT_TRUE(cellInked(*atlas, entry)) << key.text;
    const GlyphAtlas::Entry* giant = atlas->word(std::string(2000, 'o'));
    ASSERT_NE(giant, nullptr);
    EXPECT_LT(giant->scale, 1);
    // The giant's cell is held smaller, but its shown height must be that of an ordinary word. The
    // tolerance grows as the scale shrinks: at a scale of 0.05 it is 25 / 0.05 = 500.
    EXPECT_NEAR(giant->shown().height, atlas->word("sing")->shown().height, 25 / giant->scale);

    // A scene instance carries texture coordinates but no text, so the top-left corner of a cell
    // is used to find its word. The floats are compared exactly, which works as long as the scene
    // takes them unchanged from atlas->uv.
    std::map<std::pair<float, float>, std::string> byUV;
    for (const auto& [key, entry] : atlas->entries) byUV[{atlas->uv(entry).x, atlas->uv(entry).y}] = key.text;
    const int W = 900, H = 500;
    std::vector<std::uint8_t> sheet(std::size_t(W) * 3 * std::size_t(H) * 4, 0);
    // Fills the sheet with an opaque dark background, so that drawn text stands out against known
    // channel values.
    for (std::size_t i = 0; i < sheet.size(); i += 4) sheet[i] = 14, sheet[i + 1] = 12, sheet[i + 2] = 24, sheet[i + 3] = 255;
    // Each moment is 0.1 s into a word, inside the 0.4 s it is sung: the first word of an ordinary
    // line, the first of the long line, and the giant word itself.
    const double moments[] = {timeline->lines()[3].front().start + 0.1, timeline->lines()[longAt].front().start + 0.1,
                              timeline->lines()[longAt + 1][1].start + 0.1};
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        StyleFrame f;
        f.atlas = atlas;
        f.timeline = timeline;
        f.size = {float(W), float(H)};
        f.look.style = LyricsStyle::lines;
        f.colours.text = {0.92f, 0.9f, 0.88f};
        f.colours.accent = {1.0f, 0.62f, 0.3f};
        f.time = moments[m];
        StyleMotion motion;
        const auto list = StyleScenes::instances(f, motion, 0);
        // The ink counts need a picture of this moment alone. The sheet collects the three moments
        // side by side and is only saved.
        std::vector<std::uint8_t> one(std::size_t(W) * std::size_t(H) * 4, 0);
        preview(list, *atlas, W, H, one, 0, 0, W);
        preview(list, *atlas, W, H, sheet, W * m, 0, W * 3);
        std::map<std::string, int> drawn;
        for (const auto& q : list) {
            if (q.basis.z != SceneKind::glyph) continue;
            const auto it = byUV.find({q.a.x, q.a.y});
            // A glyph whose corner matches no entry would be showing some other part of the atlas.
            ASSERT_NE(it, byUV.end());
            ++drawn[it->second];
            // Words big enough to read, and wholly inside the picture, leave ink in it.
            if (q.frame.w < 6 || q.basis.w < 0.2f) continue;
            // A quad's frame holds its centre in x and y and half its width and height in z and w.
            // A quad that crosses the picture's edge is skipped, since its ink may lie outside.
            if (q.frame.x - q.frame.z < 0 || q.frame.x + q.frame.z > W || q.frame.y - q.frame.w < 0 ||
                q.frame.y + q.frame.w > H)
                continue;
            int ink = 0;
            // Counts pixels by their green byte. The background has 12 there, while the text
            // colour gives about 229 and the accent about 158, so 80 separates them.
            for (int y = std::max(0, int(q.frame.y - q.frame.w)); y < std::min(H, int(q.frame.y + q.frame.w)); ++y)
                for (int x = std::max(0, int(q.frame.x - q.frame.z)); x < std::min(W, int(q.frame.x + q.frame.z)); ++x)
                    ink += one[(std::size_t(y) * W + std::size_t(x)) * 4 + 1] > 80;
            EXPECT_GT(ink, 4) << it->second;
        }
        ASSERT_FALSE(drawn.empty());
        int rows = 0;
        for (std::size_t i = 0; i < timeline->lines().size(); ++i) {
            const auto& line = timeline->lines()[i];
            const bool shown = std::any_of(line.begin(), line.end(), [&](const auto& w) { return drawn.count(w.text) > 0; });
            if (!shown) continue;
            ++rows;
            // A line too long for the picture wraps and shows some of its rows: what is drawn of
            // it is one unbroken run of its words, none left out in between.
            const auto first = std::find_if(line.begin(), line.end(), [&](const auto& w) { return drawn.count(w.text) > 0; });
            const auto last = std::find_if(line.rbegin(), line.rend(), [&](const auto& w) { return drawn.count(w.text) > 0; });
            // The base of a reverse iterator points one past the word it found, so the loop
            // includes the last drawn word.
            for (auto w = first; w != last.base(); ++w)
                EXPECT_TRUE(drawn.count(w->text)) << "line " << i << " lacks " << w->text.substr(0, 20);
        }
        // At least two lines must be on show, so a frame with nothing but the current line fails.
        EXPECT_GE(rows, 2);
    }
    ASSERT_TRUE(platform::writeSnapshotPNG(*platform::Image::make(W * 3, H, sheet),
                                           std::string(VANTOR_BINARY_DIR) + "/lyrics-large-song.png"));
}

TEST(GlyphAtlasBuild, KineticWidthsAndTypefaces) {
    const auto& fonts = KineticFonts::fonts();
    auto width = [](const AtlasFont& f) { return glyph_atlas::textBox("Momentum", f).advance; };
    // Measures the same font with its width and stretch set back to normal, so that a difference
    // in advance comes from those two settings and not from weight or design.
    auto normal = [&](KineticType::Variant v) {
        AtlasFont f = fonts[std::size_t(v)];
        f.font.width = platform::FontWidth::standard;
        f.stretch = 1;
        return width(f);
    };
    using V = KineticType::Variant;
    EXPECT_LT(width(fonts[std::size_t(V::condensed)]), normal(V::condensed));
    EXPECT_LT(width(fonts[std::size_t(V::compressed)]), normal(V::compressed));
    // Compressed may come out as wide as condensed but not wider. The small factor absorbs
    // rounding when the two are equal.
    EXPECT_LT(width(fonts[std::size_t(V::compressed)]), width(fonts[std::size_t(V::condensed)]) * 1.0001);
    EXPECT_GT(width(fonts[std::size_t(V::expanded)]), normal(V::expanded));
    for (auto f : fonts) EXPECT_EQ(f.font.size, 72);

    // A named family counts only when it (or its stand-in) resolves; else the UI font.
    for (LyricsFont family : lyrics_font::allCases()) {
        platform::Font f = glyph_atlas::typeface(family, 56, platform::FontWeight::semibold);
        auto candidates = lyrics_font::candidateFamilies(family);
        // An empty family name stands for the UI font. A name that is present must be one of the
        // candidates and must resolve to itself, so no silent substitute gets through.
        if (!f.family.empty()) {
            EXPECT_NE(std::find(candidates.begin(), candidates.end(), f.family), candidates.end());
            EXPECT_EQ(f.resolvedFamily(), f.family);
        }
    }
    // The mono face stays monospaced even when the look names another family.
    EXPECT_EQ(glyph_atlas::font(Face::mono, 56, LyricsFont::avenir).design, platform::FontDesign::monospaced);
    EXPECT_TRUE(glyph_atlas::font(Face::display, 88, LyricsFont::system).italic);
}

// Draws the instances of a frame on the CPU the way the field is meant to be read (0.5 on the
// edge), so a picture of each style can be looked at.
void preview(const std::vector<SceneInstance>& list, const GlyphAtlas& atlas, int w, int h, std::vector<std::uint8_t>& px,
             int ox, int oy, int stride) {
    // Instances are drawn in list order, so later ones cover earlier ones.
    for (const auto& q : list) {
        // Turns the centre and half sizes of the frame into left, right, top and bottom edges.
        const float x0 = q.frame.x - q.frame.z, x1 = q.frame.x + q.frame.z;
        const float y0 = q.frame.y - q.frame.w, y1 = q.frame.y + q.frame.w;
        // The range is cut to this panel, which also keeps a quad from spilling into the next
        // panel of a shared sheet. The added 1 takes in the pixel that the far edge only partly
        // covers.
        for (int y = std::max(0, int(y0)); y < std::min(h, int(y1) + 1); ++y)
            for (int x = std::max(0, int(x0)); x < std::min(w, int(x1) + 1); ++x) {
                float alpha = 0;
                // The pixel's centre as a fraction of the quad, from 0 to 1. The edge pixels let
                // in by the rounded range are dropped by the test that follows.
                const float lx = (float(x) + 0.5f - x0) / (x1 - x0), ly = (float(y) + 0.5f - y0) / (y1 - y0);
                if (lx < 0 || lx > 1 || ly < 0 || ly > 1) continue;
                if (q.basis.z == SceneKind::picture) {  // the sheet's premultiplied colour
                    const EmojiSheet& sh = atlas.emoji;
                    // The instance holds two corners of its cell, x and y for one and z and w for
                    // the other, and the fraction picks a point between them.
                    const float u = q.a.x + lx * (q.a.z - q.a.x), v = q.a.y + ly * (q.a.w - q.a.y);
                    // A coordinate of exactly 1 would index one column past the end, so it is
                    // clamped to the last one.
                    const int sx = std::clamp(int(u * float(sh.width)), 0, sh.width - 1);
                    const int sy = std::clamp(int(v * float(sh.height)), 0, sh.height - 1);
                    const std::uint8_t* c = &sh.pixels[(std::size_t(sy) * std::size_t(sh.width) + std::size_t(sx)) * 4];
                    const float a = c[3] / 255.f * q.basis.w;
                    std::uint8_t* p = &px[(std::size_t(oy + y) * std::size_t(stride) + std::size_t(ox + x)) * 4];
                    // The sheet's colour already contains its alpha, so it is multiplied by the
                    // opacity alone. An opaque pixel of 200 at opacity 0.5 over 14 gives 14 × 0.5
                    // + 200 × 0.5 = 107.
                    for (int i = 0; i < 3; ++i) p[i] = std::uint8_t(std::clamp(p[i] * (1 - a) + c[i] * q.basis.w, 0.f, 255.f));
                    p[3] = std::max(p[3], std::uint8_t(std::lround(a * 255)));
                    // The picture is finished here; the tinting below would paint the instance's
                    // colour over it.
                    continue;
                }
                if (q.basis.z == SceneKind::glyph || q.basis.z == SceneKind::smear) {
                    // Cuts the glyph off where it lies more than c.w pixels to the right of its
                    // centre. A value of 1,000,000 or more means no cut.
                    if (q.c.w < 1000000 && float(x) - q.frame.x > q.c.w) continue;
                    const float u = q.a.x + lx * (q.a.z - q.a.x), v = q.a.y + ly * (q.a.w - q.a.y);
                    const int ax = std::clamp(int(u * float(atlas.width)), 0, atlas.width - 1);
                    const int ay = std::clamp(int(v * float(atlas.height)), 0, atlas.height - 1);
                    const float d = atlas.pixels[std::size_t(ay) * std::size_t(atlas.width) + std::size_t(ax)] / 255.f;
                    // Makes a soft edge around the outline. A field of 0.475 gives 0, 0.5 gives
                    // 0.5 and 0.525 gives 1, so the change from empty to full spans 0.05 of the
                    // field.
                    alpha = std::clamp((d - 0.5f) / 0.05f + 0.5f, 0.f, 1.f);
                } else if (q.basis.z == SceneKind::box) {
                    // A box has hard edges, with its half sizes in a.x and a.y; the quad around it
                    // may be larger.
                    alpha = std::abs(float(x) - q.frame.x) <= q.a.x && std::abs(float(y) - q.frame.y) <= q.a.y ? 1 : 0;
                } else if (q.basis.z == SceneKind::pool) {
                    // A round glow: 0.5 at the centre, 0.25 halfway out and nothing at the radius,
                    // which is half the quad's width. Kinds not named in this chain keep an alpha
                    // of 0 and draw nothing.
                    const float r = std::hypot(float(x) - q.frame.x, float(y) - q.frame.y) / q.frame.z;
                    alpha = std::max(0.f, 1 - r) * 0.5f;
                }
                alpha *= q.basis.w;
                if (alpha <= 0) continue;
                std::uint8_t* p = &px[(std::size_t(oy + y) * std::size_t(stride) + std::size_t(ox + x)) * 4];
                const float c[3] = {q.color.x, q.color.y, q.color.z};
                // Here the colour is not premultiplied, so alpha weighs both sides. Channels may
                // be brighter than 1 and are capped first, since a byte cannot hold more.
                for (int i = 0; i < 3; ++i) p[i] = std::uint8_t(std::clamp(p[i] * (1 - alpha) + 255 * std::min(c[i], 1.f) * alpha, 0.f, 255.f));
                p[3] = 255;
            }
    }
}

TEST(GlyphAtlasBuild, SavesTheAtlasAndTheStylesAsPictures) {
    const Lyrics& lyrics = LyricsSample::lyrics();
    auto timeline = std::make_shared<const LyricsTimeline>(WordStage::script(lyrics));
    std::set<std::string> texts;
    for (const auto& w : timeline->words()) texts.insert(w.text);
    // Gathers words, their icons and emoji, and the kinetic phrases in one set, so the saved
    // picture shows the kinds of cell together.
    AtlasKeySet keys = wordKeys(texts);
    for (const auto& w : timeline->words()) {
        if (auto icon = AtlasKey::iconFor(w.text)) keys.insert(*icon);
        if (auto e = AtlasKey::emojiFor(w.text)) keys.insert(*e);
    }
    for (const auto& k : KineticScene::atlasKeys(*timeline)) keys.insert(k);
    GlyphAtlas atlas = glyph_atlas::build(keys, Face::text, LyricsFont::system);
    std::vector<std::uint8_t> rgba(atlas.pixels.size() * 4);
    for (std::size_t i = 0; i < atlas.pixels.size(); ++i) {
        // The field has one channel, so its value is repeated in red, green and blue to save it as
        // an opaque grey picture.
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = atlas.pixels[i];
        rgba[i * 4 + 3] = 255;
    }
    const std::string dir = VANTOR_BINARY_DIR;
    ASSERT_TRUE(
        platform::writeSnapshotPNG(*platform::Image::make(atlas.width, atlas.height, rgba), dir + "/lyrics-atlas.png"));
    if (!atlas.emoji.cells.empty()) {
        ASSERT_TRUE(platform::writeSnapshotPNG(
            *platform::Image::make(atlas.emoji.width, atlas.emoji.height, atlas.emoji.pixels),
            dir + "/lyrics-emoji-sheet.png"));
    }

    // The three styles side by side at a moment of the sample song, then big words torn in the
    // first thirtieth of a second of a word.
    const int W = 800, H = 450;
    std::vector<std::uint8_t> sheet(std::size_t(W) * 4 * std::size_t(H) * 4, 0);
    for (std::size_t i = 0; i < sheet.size(); i += 4) sheet[i] = 14, sheet[i + 1] = 12, sheet[i + 2] = 24, sheet[i + 3] = 255;
    const LyricsStyle styles[] = {LyricsStyle::lines, LyricsStyle::terminal, LyricsStyle::bigWords};
    const Face faces[] = {Face::text, Face::mono, Face::display};
    // The first three panels are the three styles. The fourth is big words again, with slice
    // tearing turned on.
    for (int s = 0; s < 4; ++s) {
        const bool torn = s == 3;
        const int style = torn ? 2 : s;
        // Every panel gets an atlas of its own, because the face and the extra words depend on the
        // style.
        AtlasKeySet withExtras = wordKeys(texts);
        for (const auto& k : StyleScenes::extraWords(styles[style], *timeline)) withExtras.insert(k);
        auto styleAtlas = std::make_shared<const GlyphAtlas>(glyph_atlas::build(withExtras, faces[style], LyricsFont::system));
        StyleFrame f;
        f.atlas = styleAtlas;
        f.timeline = timeline;
        f.size = {float(W), float(H)};
        f.scale = 1;
        f.look.style = styles[style];
        f.look.sliceTear = torn;
        f.colours.text = {0.92f, 0.9f, 0.88f};
        f.colours.accent = {1.0f, 0.62f, 0.3f};
        // For the torn panel the time works out as 0.02 s before the tenth word starts, and one
        // tear is expected at that moment. The other panels show the word 0.1 s after its start.
        f.time = timeline->words()[9].start + (torn ? -0.04 + 0.02 : 0.1);
        f.clock = 0.2f;
        StyleMotion m;
        auto list = StyleScenes::instances(f, m, 0);
        ASSERT_FALSE(list.empty()) << s;
        if (torn) {
            // The call to instances above filled in the tears, so SliceTearScene::apply must come
            // after it and work on the same list.
            ASSERT_EQ(m.tears.size(), 1u);
            const std::size_t before = list.size();
            SliceTearScene::apply(list, m.tears, f);
            EXPECT_GT(list.size(), before + 12);  // at least 6 bands, each with two fringes
        }
        preview(list, *styleAtlas, W, H, sheet, W * s, 0, W * 4);
    }
    ASSERT_TRUE(platform::writeSnapshotPNG(*platform::Image::make(W * 4, H, sheet), dir + "/lyrics-styles.png"));
}

// Emoji sung in the text are drawn with the colour emoji font's shapes, whatever the look's
// pictures: alone, after a word, with a skin tone, as a flag.
TEST(GlyphAtlasBuild, EmojiInTheWordsAreDrawn) {
    const std::set<std::string> words{"\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\x9F\x8E\xB6", "\xF0\x9F\x8E\xB5",
                                      "love", "love\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD",
                                      "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"};
    for (Face face : {Face::text, Face::display, Face::mono}) {
        SCOPED_TRACE(GlyphAtlas::rawValue(face));
        GlyphAtlas atlas = glyph_atlas::build(wordKeys(words), face, LyricsFont::system);
        for (const auto& w : words) {
            const GlyphAtlas::Entry* e = atlas.word(w);
            ASSERT_NE(e, nullptr) << w;
            EXPECT_TRUE(cellInked(atlas, *e)) << w;
            // A cell can have ink and still show only a sliver or a placeholder. The least width,
            // 0.6 of the raster size, asks for something about as wide as an emoji.
            EXPECT_GT(e->text.width, 0.6 * atlas.raster()) << w;
        }
        // The emoji after the letters must add its own width, which shows that it was not dropped
        // from the word.
        EXPECT_GT(atlas.word("love\xE2\x9D\xA4\xEF\xB8\x8F")->text.width, atlas.word("love")->text.width + 0.6 * atlas.raster());
        // A word that is one emoji has its colour picture in the sheet; a word with letters too
        // stays a shape in the field.
        for (const auto& w : words) {
            const GlyphAtlas::Entry* e = atlas.word(w);
            const bool lone = GlyphAtlas::isLoneEmoji(w);
            EXPECT_EQ(e->colour.has_value(), lone) << w;
            if (lone) EXPECT_TRUE(sheetInked(atlas.emoji, *e->colour)) << w;
        }
    }

    // Sung, whatever the look's pictures: every word of "I love you ❤️ 🎶" and a line of "🎵"
    // alone is drawn, the emoji in their colours.
    Lyrics lyrics = songOf({{"I", "love", "you", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\x9F\x8E\xB6"}, {"\xF0\x9F\x8E\xB5"}});
    auto timeline = std::make_shared<const LyricsTimeline>(WordStage::script(lyrics));
    // A line that holds nothing but an emoji must survive as a line of the script.
    ASSERT_EQ(timeline->lines().size(), 2u);
    std::set<std::string> texts;
    for (const auto& w : timeline->words()) texts.insert(w.text);
    auto atlas = std::make_shared<const GlyphAtlas>(glyph_atlas::build(wordKeys(texts), Face::text, LyricsFont::system));
    const int W = 640, H = 300;
    std::vector<std::uint8_t> sheet(std::size_t(W) * 2 * std::size_t(H) * 4, 0);
    for (std::size_t i = 0; i < sheet.size(); i += 4) sheet[i] = 14, sheet[i + 1] = 12, sheet[i + 2] = 24, sheet[i + 3] = 255;
    for (int m = 0; m < 2; ++m) {
        StyleFrame f;
        f.atlas = atlas;
        f.timeline = timeline;
        f.size = {float(W), float(H)};
        f.look.style = LyricsStyle::lines;
        // With the look's own pictures turned off, any picture instance found below comes from an
        // emoji in the lyrics.
        f.look.glyphs = LyricsGlyphs::off;
        f.colours.text = {0.92f, 0.9f, 0.88f};
        f.colours.accent = {1.0f, 0.62f, 0.3f};
        // Aims at the last word of the line, so the first moment falls on an emoji too.
        f.time = timeline->lines()[std::size_t(m)].back().start + 0.1;
        StyleMotion motion;
        const auto list = StyleScenes::instances(f, motion, 0);
        int glyphs = 0, pictures = 0;
        for (const auto& q : list) {
            glyphs += q.basis.z == SceneKind::glyph;
            pictures += q.basis.z == SceneKind::picture;
        }
        EXPECT_EQ(glyphs, 3) << m;     // I love you
        EXPECT_EQ(pictures, 3) << m;   // ❤️ 🎶 and 🎵
        std::vector<std::uint8_t> one(std::size_t(W) * std::size_t(H) * 4, 0);
        preview(list, *atlas, W, H, one, 0, 0, W);
        preview(list, *atlas, W, H, sheet, W * m, 0, W * 2);
        // Counts pixels whose brightest and darkest channels differ by more than 80. The
        // background differs by 24 - 12 = 12 and the text colour by about 10, so neither is
        // counted.
        int coloured = 0;
        for (std::size_t i = 0; i < one.size(); i += 4)
            coloured += std::max({one[i], one[i + 1], one[i + 2]}) - std::min({one[i], one[i + 1], one[i + 2]}) > 80;
        EXPECT_GT(coloured, 50) << m;
    }
    ASSERT_TRUE(platform::writeSnapshotPNG(*platform::Image::make(W * 2, H, sheet),
                                           std::string(VANTOR_BINARY_DIR) + "/lyrics-emoji-words.png"));
}

// Big words are drawn from a denser field: magnified to the stage's largest word, the field's
// edge keeps to the outline drawn directly at that size (corners stay corners), where a field
// of the text density rounds corners off by pixels. One letter, so that text layout's rounding
// of glyph positions at each size does not count.
TEST(GlyphAtlasBuild, LargeWordsKeepTheirEdges) {
    const AtlasKey key = AtlasKey::word("E");
    // The largest big word of a 1080-pixel stage: 0.42 of its height over a line of 1.2 em.
    const double target = 0.42 * 1080 / 1.2 / GlyphAtlas::rasterSize(Face::display);
    // The letter drawn directly at the target density serves as the truth. Its raster size times
    // that density is 0.42 × 1080 / 1.2 = 378 pixels.
    const auto truth = glyph_atlas::keyField(key, Face::display, LyricsFont::system, target);
    ASSERT_GT(truth.width, 0);
    const int W = truth.width, H = truth.height;
    auto truthAt = [&](int x, int y) { return double(truth.field[std::size_t(y) * std::size_t(W) + std::size_t(x)]); };
    // Three panels side by side: the direct outline, the text density magnified and the big-word
    // density magnified.
    std::vector<std::uint8_t> picture(std::size_t(W) * 3 * std::size_t(H) * 4, 255);
    auto put = [&](int panel, int x, int y, bool in) {
        std::uint8_t* p = &picture[(std::size_t(y) * std::size_t(W) * 3 + std::size_t(panel * W + x)) * 4];
        p[0] = p[1] = p[2] = in ? 20 : 240;
    };
    // The pixels near the direct outline; the truth's own field says how far each is from it.
    std::vector<std::pair<int, int>> band;
    // The field changes by 0.05 × 255 = 12.75 levels per pixel of distance, so the band reaches 6
    // pixels, or 76.5 levels, to either side of the outline.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (std::abs(truthAt(x, y) - 127.5) < 6 * 0.05 * 255) band.push_back({x, y});
    struct Error {
        int wrong = 0;      // pixels on the wrong side of the outline
        int far = 0;        // of them, more than 1.5 pixels from it
        double worst = 0;   // pixels
    };
    // The magnified field sampled as the GPU's linear filter does, placed where it matches best
    // (within an atlas pixel).
    auto error = [&](double density, int panel) {
        const auto f = glyph_atlas::keyField(key, Face::display, LyricsFont::system, density);
        // How many target pixels one pixel of the coarser field covers.
        const double m = target / density;
        // Reads outside the field return its border value, so the four-point sampling below needs
        // no bounds checks of its own.
        auto at = [&](int x, int y) {
            x = std::clamp(x, 0, f.width - 1);
            y = std::clamp(y, 0, f.height - 1);
            return double(f.field[std::size_t(y) * std::size_t(f.width) + std::size_t(x)]);
        };
        // Maps a target pixel to the coarse field by lining up the baselines, with half-pixel
        // terms because samples sit at pixel centres. With baselines 40 and 16 and m = 4, x = 60
        // maps to 20.5 / 4 + 16 - 0.5 = 20.625, so columns 20 and 21 are mixed with weights 0.375
        // and 0.625. The shifts ox and oy are in pixels of the coarse field.
        auto inside = [&](int x, int y, double ox, double oy) {
            const double u = (x + 0.5 - truth.baseline.x) / m + f.baseline.x - 0.5 + ox;
            const double v = (y + 0.5 - truth.baseline.y) / m + f.baseline.y - 0.5 + oy;
            const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
            const double a = u - x0, b = v - y0;
            return (at(x0, y0) * (1 - a) + at(x0 + 1, y0) * a) * (1 - b) + (at(x0, y0 + 1) * (1 - a) + at(x0 + 1, y0 + 1) * a) * b >=
                   127.5;
        };
        auto measure = [&](double ox, double oy) {
            Error e;
            for (auto [x, y] : band) {
                if (inside(x, y, ox, oy) == (truthAt(x, y) >= 127.5)) continue;
                // Turns a level back into a distance: 153 is 25.5 from the middle, and 25.5 /
                // 12.75 = 2 pixels, which also counts as far.
                const double off = std::abs(truthAt(x, y) - 127.5) / (0.05 * 255);
                ++e.wrong;
                e.far += off > 1.5;
                e.worst = std::max(e.worst, off);
            }
            return e;
        };
        // Searches for the best shift from coarse to fine, trying the nine neighbours at each
        // step. The shift can reach 0.5 + 0.25 + 0.125 = 0.875 on an axis, so it stays under one
        // pixel. Starting from the unshifted result means that the search never ends with more
        // wrong pixels than that.
        double bx = 0, by = 0;
        Error best = measure(0, 0);
        for (double step : {0.5, 0.25, 0.125}) {
            // The centre of a round is kept apart, because bx and by change inside the loops and
            // the nine candidates must surround one fixed point.
            const double cx = bx, cy = by;
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j)
                    if (Error e = measure(cx + i * step, cy + j * step); e.wrong < best.wrong)
                        best = e, bx = cx + i * step, by = cy + j * step;
        }
        // Draws the whole panel with the winning shift, so the saved picture shows what the
        // numbers measured.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) put(panel, x, y, inside(x, y, bx, by));
        return best;
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) put(0, x, y, truthAt(x, y) >= 128);
    const Error plain = error(1, 1);
    const Error dense = error(GlyphAtlas::preferredDensity(Face::display), 2);
    ASSERT_TRUE(platform::writeSnapshotPNG(*platform::Image::make(W * 3, H, picture),
                                           std::string(VANTOR_BINARY_DIR) + "/lyrics-large-word.png"));
    std::printf("edge error at %.1fx the display size: text density %d wrong, %d beyond 1.5 px, worst %.2f px; "
                "big-word density %d wrong, %d beyond 1.5 px, worst %.2f px\n",
                target, plain.wrong, plain.far, plain.worst, dense.wrong, dense.far, dense.worst);
    EXPECT_LT(dense.wrong, plain.wrong);
    // Whole-number division: 12 far pixels at text density allow 2 here, and fewer than 5 allow
    // none.
    EXPECT_LE(dense.far, plain.far / 5);
    EXPECT_LT(dense.worst, plain.worst);

    // The sample song's big-words atlas is drawn denser than the text face.
    const Lyrics& lyrics = LyricsSample::lyrics();
    std::set<std::string> texts;
    for (const auto& line : WordStage::script(lyrics))
        for (const auto& w : line) texts.insert(w.text);
    // A density above 1 is only a preference that a crowded atlas cannot keep, so this checks that
    // a real song still gets it.
    EXPECT_GT(glyph_atlas::build(wordKeys(texts), Face::display, LyricsFont::system).density, 1.5);
}

// Reads the textures back and compares every byte, so a wrong row length or channel order in the
// upload would show.
TEST(GlyphAtlasBuild, TexturesHoldTheFieldAndTheSheet) {
    namespace gpu = platform::gpu;
    auto device = gpu::Device::systemDefault();
    // A missing device fails the test instead of skipping it.
    ASSERT_TRUE(device) << "no Vulkan device (lavapipe is in scripts/packages.txt)";
    AtlasKeySet keys = wordKeys({"hello", "world"});
    keys.insert(AtlasKey::emoji("🔥"));
    GlyphAtlas atlas = glyph_atlas::build(keys, Face::text, LyricsFont::system);
    auto field = atlas_textures::make(*device, atlas);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->pixelFormat(), gpu::PixelFormat::r8Unorm);
    EXPECT_EQ(field->width(), 2048);
    EXPECT_EQ(field->height(), atlas.height);
    EXPECT_EQ(field->readLevel(0), atlas.pixels);
    auto sheet = atlas_textures::make(*device, atlas.emoji);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->pixelFormat(), gpu::PixelFormat::rgba8Unorm);
    EXPECT_EQ(sheet->readLevel(0), atlas.emoji.pixels);
    // No cells: no texture; a refused texture: none either.
    EXPECT_EQ(atlas_textures::make(*device, EmojiSheet::empty()), nullptr);
    // The fault is set only after the uploads above have succeeded; otherwise one of them would
    // use up the single failure meant for the last call.
    gpu::Faults f;
    f.textureAllocationFailures = 1;
    gpu::ScopedFaults faults(f);
    EXPECT_EQ(atlas_textures::make(*device, atlas), nullptr);
}

// ---- sharing ---------------------------------------------------------------------------------

class AtlasShare : public ::testing::Test {
protected:
    // The share keeps its builds in state common to the whole process. Forgetting them before and
    // after each test stops one test from being served another's atlas and keeps the counts exact.
    void SetUp() override { LyricsAtlasShare::forgetAll(); }
    void TearDown() override { LyricsAtlasShare::forgetAll(); }

    // The words to build are passed separately, so these lyrics have a line of text and no timed
    // words. They serve to tell one version of a song's lyrics from another.
    static Lyrics lyricsOf(const std::string& line) {
        Lyrics l;
        l.kind = LyricsKind::synced;
        LyricLine ll;
        ll.text = line;
        l.lines.push_back(ll);
        return l;
    }
    // Waits for a build by running the main run loop until its callback has delivered the result.
    // The result type is taken from the build, so it works for atlases and for measurements. After
    // the time limit of 20 the test records a failure and gets a null pointer.
    template <class Build>
    static auto await(const std::shared_ptr<Build>& build) {
        std::shared_ptr<const typename std::remove_cvref_t<decltype(*build->result())>> got;
        build->whenDone([&](const auto& r) { got = r; });
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return got != nullptr; }, 20));
        return got;
    }
};

TEST_F(AtlasShare, SubsetsAreServedAndSupersetsReplace) {
    const Lyrics a = lyricsOf("a b c");
    auto big = LyricsAtlasShare::atlas(wordKeys({"a", "b", "c"}), "song", a, Face::text, LyricsFont::system);
    auto sub = LyricsAtlasShare::atlas(wordKeys({"a", "c"}), "song", a, Face::text, LyricsFont::system);
    // The smaller request gets the same build object even though that build may still be running,
    // so no second one is started.
    EXPECT_EQ(sub, big);
    auto atlas = await(sub);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->entries.size(), 3u);
    EXPECT_EQ(LyricsAtlasShare::atlas(wordKeys({"b"}), "song", a, Face::text, LyricsFont::system), big);  // done, still served

    auto more = LyricsAtlasShare::atlas(wordKeys({"a", "b", "c", "d"}), "song", a, Face::text, LyricsFont::system);
    // The extra word is not in the first build, so a new one starts for the whole set; a finished
    // atlas is not extended.
    EXPECT_NE(more, big);
    EXPECT_EQ(LyricsAtlasShare::atlasKeys().size(), 1u);  // the smaller build it covers is gone
    EXPECT_EQ(await(more)->entries.size(), 4u);
}

TEST_F(AtlasShare, OtherFaceFamilyLyricsOrListStartsItsOwnBuild) {
    const Lyrics a = lyricsOf("a b"), b = lyricsOf("a b!");
    const AtlasKeySet words = wordKeys({"a", "b"});
    // The requests that follow each change one thing, the face, the family or the lyrics, and none
    // of them may be served from this build.
    auto first = LyricsAtlasShare::atlas(words, "song", a, Face::text, LyricsFont::system);
    EXPECT_NE(LyricsAtlasShare::atlas(words, "song", a, Face::display, LyricsFont::system), first);
    EXPECT_NE(LyricsAtlasShare::atlas(words, "song", a, Face::text, LyricsFont::serif), first);
    EXPECT_NE(LyricsAtlasShare::atlas(words, "song", b, Face::text, LyricsFont::system), first);
    // The build for the other lyrics covers the first one's words under the same key: it replaces it.
    EXPECT_EQ(LyricsAtlasShare::atlasKeys().size(), 3u);
    EXPECT_NE(LyricsAtlasShare::atlas(words, "song", a, Face::text, LyricsFont::system), first);
    EXPECT_TRUE(LyricsAtlasShare::sizeKeys().empty());  // measurements are a list of their own
    auto sizes = LyricsAtlasShare::measure(words, "song", a, LyricsFont::system);
    EXPECT_EQ(LyricsAtlasShare::sizeKeys().size(), 1u);
    // Measuring takes no face, so its key leaves that part blank.
    EXPECT_EQ(LyricsAtlasShare::sizeKeys()[0].face, "");
    EXPECT_EQ(await(sizes)->size(), 2u);
    // This build was replaced in the list long ago, but it still finishes for whoever holds it.
    await(first);
}

TEST_F(AtlasShare, AFifthBuildPushesTheOldestOut) {
    const Lyrics a = lyricsOf("x");
    std::vector<std::shared_ptr<LyricsAtlasShare::AtlasBuild>> builds;
    // Only the song differs between the five requests, so none can be served from another's build
    // and each one adds to the list.
    for (int i = 0; i < 5; ++i)
        builds.push_back(LyricsAtlasShare::atlas(wordKeys({"x"}), "song" + std::to_string(i), a, Face::text, LyricsFont::system));
    auto keys = LyricsAtlasShare::atlasKeys();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys.front().song, "song1");
    // The pushed-out song starts a new build, while the newest is still shared. The order matters
    // little to song4, since adding song0 again pushes out song1, the oldest left.
    EXPECT_NE(LyricsAtlasShare::atlas(wordKeys({"x"}), "song0", a, Face::text, LyricsFont::system), builds[0]);
    EXPECT_EQ(LyricsAtlasShare::atlas(wordKeys({"x"}), "song4", a, Face::text, LyricsFont::system), builds[4]);
    // A build pushed out still answers whoever waits on it.
    EXPECT_TRUE(await(builds[0]));
}

}  // namespace glyph_atlas_build_test
