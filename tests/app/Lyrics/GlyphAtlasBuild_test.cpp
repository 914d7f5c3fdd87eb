#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/Lyrics/AtlasTextures.h"
#include "app/Lyrics/GlyphAtlasBuild.h"
#include "app/Lyrics/LyricsAtlasShare.h"
#include "core/Lyrics/LyricsSample.h"
#include "core/Lyrics/ScriptWord.h"
#include "core/Lyrics/StyleScenes.h"
#include "platform/graphics/Image.h"
#include "platform/gpu/Faults.h"
#include "platform/graphics/Symbols.h"
#include "platform/runtime/RunLoop.h"

namespace glyph_atlas_build_test {

using namespace tolvin;
using Face = GlyphAtlas::Face;

const std::string iconPrefix = "\xEF\xA3\xBF" "icon:";
const std::string emojiPrefix = "\xEF\xA3\xBF" "emoji:";

bool cellInked(const GlyphAtlas& atlas, const GlyphAtlas::Entry& e) {
    for (int y = int(e.cell.minY()); y < int(e.cell.maxY()); ++y)
        for (int x = int(e.cell.minX()); x < int(e.cell.maxX()); ++x)
            if (atlas.pixels[std::size_t(y) * std::size_t(atlas.width) + std::size_t(x)] >= 128) return true;
    return false;
}

bool sheetInked(const EmojiSheet& sheet, const Rect& cell) {
    for (int y = int(cell.minY()); y < int(cell.maxY()); ++y)
        for (int x = int(cell.minX()); x < int(cell.maxX()); ++x)
            if (sheet.pixels[(std::size_t(y) * std::size_t(sheet.width) + std::size_t(x)) * 4 + 3] > 128) return true;
    return false;
}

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
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(only.emoji.cells.at(sorted[8]), Rect(0, 123, 123, 123));
    for (const auto& [e, cell] : only.emoji.cells) EXPECT_TRUE(sheetInked(only.emoji, cell)) << e;
}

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
    const std::string phraseWord = "\xEF\xA2\xBE" "3hello";
    AtlasKeySet keys = wordKeys({trashWord, fireWord, phraseWord, "hello"});
    keys.insert(AtlasKey::icon("trash"));
    GlyphAtlas atlas = glyph_atlas::build(keys, Face::text, LyricsFont::system);
    ASSERT_EQ(atlas.entries.size(), 5u);
    EXPECT_TRUE(atlas.emoji.cells.empty());
    const auto& word = atlas.entries.at(AtlasKey::word(trashWord));
    const auto& icon = atlas.entries.at(AtlasKey::icon("trash"));
    EXPECT_NE(word.cell, icon.cell);
    EXPECT_GT(word.text.width, 3 * icon.text.width);  // the text "…icon:trash" is long, the picture square
    for (const auto& w : {trashWord, fireWord, phraseWord}) EXPECT_TRUE(cellInked(atlas, atlas.entries.at(AtlasKey::word(w)))) << w;
    // The phrase word measures as text in the face font, not in a kinetic variant.
    auto asText = glyph_atlas::textBox(phraseWord, {glyph_atlas::font(Face::text, 56, LyricsFont::system), 1});
    EXPECT_EQ(atlas.entries.at(AtlasKey::word(phraseWord)).text, asText.size);
    if (platform::hasSymbol("trash")) {
        EXPECT_TRUE(cellInked(atlas, icon));
    }
}

// Each key's bitmap size is known from measuring: keys that find no cell are never drawn.
TEST(GlyphAtlasBuild, KeysWithoutACellAreNeverRasterised) {
    std::vector<std::string> words;
    words.push_back(std::string(100000, 'm'));
    for (int i = 0; i < 50000; ++i) words.push_back("supercalifragilistic" + std::to_string(i));
    AtlasKeySet keys;
    for (auto& w : words) keys.insert(AtlasKey::word(std::move(w)));
    glyph_atlas::BuildReport report;
    GlyphAtlas atlas = glyph_atlas::build(keys, Face::text, LyricsFont::system, &report);
    EXPECT_EQ(atlas.height, 8192);
    EXPECT_EQ(atlas.entries.count(AtlasKey::word(std::string(100000, 'm'))), 0u);
    EXPECT_EQ(report.rasterised, int(atlas.entries.size()));
    EXPECT_EQ(report.rasterised + report.leftOut, 50001);
    EXPECT_LT(report.rasterised, 2000);
}

TEST(GlyphAtlasBuild, KineticWidthsAndTypefaces) {
    const auto& fonts = KineticFonts::fonts();
    auto width = [](const AtlasFont& f) { return glyph_atlas::textBox("Momentum", f).advance; };
    auto normal = [&](KineticType::Variant v) {
        AtlasFont f = fonts[std::size_t(v)];
        f.font.width = platform::FontWidth::standard;
        f.stretch = 1;
        return width(f);
    };
    using V = KineticType::Variant;
    EXPECT_LT(width(fonts[std::size_t(V::condensed)]), normal(V::condensed));
    EXPECT_LT(width(fonts[std::size_t(V::compressed)]), normal(V::compressed));
    EXPECT_LT(width(fonts[std::size_t(V::compressed)]), width(fonts[std::size_t(V::condensed)]) * 1.0001);
    EXPECT_GT(width(fonts[std::size_t(V::expanded)]), normal(V::expanded));
    for (auto f : fonts) EXPECT_EQ(f.font.size, 72);

    // A named family counts only when it (or its stand-in) resolves; else the UI font.
    for (LyricsFont family : lyrics_font::allCases()) {
        platform::Font f = glyph_atlas::typeface(family, 56, platform::FontWeight::semibold);
        auto candidates = lyrics_font::candidateFamilies(family);
        if (!f.family.empty()) {
            EXPECT_NE(std::find(candidates.begin(), candidates.end(), f.family), candidates.end());
            EXPECT_EQ(f.resolvedFamily(), f.family);
        }
    }
    EXPECT_EQ(glyph_atlas::font(Face::mono, 56, LyricsFont::avenir).design, platform::FontDesign::monospaced);
    EXPECT_TRUE(glyph_atlas::font(Face::display, 88, LyricsFont::system).italic);
}

// Draws the instances of a frame on the CPU the way the field is meant to be read (0.5 on the
// edge), so a picture of each style can be looked at.
void preview(const std::vector<SceneInstance>& list, const GlyphAtlas& atlas, int w, int h, std::vector<std::uint8_t>& px,
             int ox, int oy, int stride) {
    for (const auto& q : list) {
        const float x0 = q.frame.x - q.frame.z, x1 = q.frame.x + q.frame.z;
        const float y0 = q.frame.y - q.frame.w, y1 = q.frame.y + q.frame.w;
        for (int y = std::max(0, int(y0)); y < std::min(h, int(y1) + 1); ++y)
            for (int x = std::max(0, int(x0)); x < std::min(w, int(x1) + 1); ++x) {
                float alpha = 0;
                const float lx = (float(x) + 0.5f - x0) / (x1 - x0), ly = (float(y) + 0.5f - y0) / (y1 - y0);
                if (lx < 0 || lx > 1 || ly < 0 || ly > 1) continue;
                if (q.basis.z == SceneKind::glyph || q.basis.z == SceneKind::smear) {
                    if (q.c.w < 1000000 && float(x) - q.frame.x > q.c.w) continue;
                    const float u = q.a.x + lx * (q.a.z - q.a.x), v = q.a.y + ly * (q.a.w - q.a.y);
                    const int ax = std::clamp(int(u * float(atlas.width)), 0, atlas.width - 1);
                    const int ay = std::clamp(int(v * float(atlas.height)), 0, atlas.height - 1);
                    const float d = atlas.pixels[std::size_t(ay) * std::size_t(atlas.width) + std::size_t(ax)] / 255.f;
                    alpha = std::clamp((d - 0.5f) / 0.05f + 0.5f, 0.f, 1.f);
                } else if (q.basis.z == SceneKind::box) {
                    alpha = std::abs(float(x) - q.frame.x) <= q.a.x && std::abs(float(y) - q.frame.y) <= q.a.y ? 1 : 0;
                } else if (q.basis.z == SceneKind::pool) {
                    const float r = std::hypot(float(x) - q.frame.x, float(y) - q.frame.y) / q.frame.z;
                    alpha = std::max(0.f, 1 - r) * 0.5f;
                }
                alpha *= q.basis.w;
                if (alpha <= 0) continue;
                std::uint8_t* p = &px[(std::size_t(oy + y) * std::size_t(stride) + std::size_t(ox + x)) * 4];
                const float c[3] = {q.color.x, q.color.y, q.color.z};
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
    AtlasKeySet keys = wordKeys(texts);
    for (const auto& w : timeline->words()) {
        if (auto icon = AtlasKey::iconFor(w.text)) keys.insert(*icon);
        if (auto e = AtlasKey::emojiFor(w.text)) keys.insert(*e);
    }
    for (const auto& k : KineticScene::atlasKeys(*timeline)) keys.insert(k);
    GlyphAtlas atlas = glyph_atlas::build(keys, Face::text, LyricsFont::system);
    std::vector<std::uint8_t> rgba(atlas.pixels.size() * 4);
    for (std::size_t i = 0; i < atlas.pixels.size(); ++i) {
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = atlas.pixels[i];
        rgba[i * 4 + 3] = 255;
    }
    const std::string dir = VANTOR_BINARY_DIR;
    ASSERT_TRUE(platform::writePNG(*platform::Image::make(atlas.width, atlas.height, rgba), dir + "/lyrics-atlas.png"));
    if (!atlas.emoji.cells.empty()) {
        ASSERT_TRUE(platform::writePNG(*platform::Image::make(atlas.emoji.width, atlas.emoji.height, atlas.emoji.pixels),
                                       dir + "/lyrics-emoji-sheet.png"));
    }

    // The three styles side by side at a moment of the sample song, then big words torn in the
    // first thirtieth of a second of a word.
    const int W = 800, H = 450;
    std::vector<std::uint8_t> sheet(std::size_t(W) * 4 * std::size_t(H) * 4, 0);
    for (std::size_t i = 0; i < sheet.size(); i += 4) sheet[i] = 14, sheet[i + 1] = 12, sheet[i + 2] = 24, sheet[i + 3] = 255;
    const LyricsStyle styles[] = {LyricsStyle::lines, LyricsStyle::terminal, LyricsStyle::bigWords};
    const Face faces[] = {Face::text, Face::mono, Face::display};
    for (int s = 0; s < 4; ++s) {
        const bool torn = s == 3;
        const int style = torn ? 2 : s;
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
        f.time = timeline->words()[9].start + (torn ? -0.04 + 0.02 : 0.1);
        f.clock = 0.2f;
        StyleMotion m;
        auto list = StyleScenes::instances(f, m, 0);
        ASSERT_FALSE(list.empty()) << s;
        if (torn) {
            ASSERT_EQ(m.tears.size(), 1u);
            const std::size_t before = list.size();
            SliceTearScene::apply(list, m.tears, f);
            EXPECT_GT(list.size(), before + 12);  // at least 6 bands, each with two fringes
        }
        preview(list, *styleAtlas, W, H, sheet, W * s, 0, W * 4);
    }
    ASSERT_TRUE(platform::writePNG(*platform::Image::make(W * 4, H, sheet), dir + "/lyrics-styles.png"));
}

TEST(GlyphAtlasBuild, TexturesHoldTheFieldAndTheSheet) {
    namespace gpu = platform::gpu;
    auto device = gpu::Device::systemDefault();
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
    gpu::Faults f;
    f.textureAllocationFailures = 1;
    gpu::ScopedFaults faults(f);
    EXPECT_EQ(atlas_textures::make(*device, atlas), nullptr);
}

// ---- sharing ---------------------------------------------------------------------------------

class AtlasShare : public ::testing::Test {
protected:
    void SetUp() override { LyricsAtlasShare::forgetAll(); }
    void TearDown() override { LyricsAtlasShare::forgetAll(); }

    static Lyrics lyricsOf(const std::string& line) {
        Lyrics l;
        l.kind = LyricsKind::synced;
        LyricLine ll;
        ll.text = line;
        l.lines.push_back(ll);
        return l;
    }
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
    EXPECT_EQ(sub, big);
    auto atlas = await(sub);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->entries.size(), 3u);
    EXPECT_EQ(LyricsAtlasShare::atlas(wordKeys({"b"}), "song", a, Face::text, LyricsFont::system), big);  // done, still served

    auto more = LyricsAtlasShare::atlas(wordKeys({"a", "b", "c", "d"}), "song", a, Face::text, LyricsFont::system);
    EXPECT_NE(more, big);
    EXPECT_EQ(LyricsAtlasShare::atlasKeys().size(), 1u);  // the smaller build it covers is gone
    EXPECT_EQ(await(more)->entries.size(), 4u);
}

TEST_F(AtlasShare, OtherFaceFamilyLyricsOrListStartsItsOwnBuild) {
    const Lyrics a = lyricsOf("a b"), b = lyricsOf("a b!");
    const AtlasKeySet words = wordKeys({"a", "b"});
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
    EXPECT_EQ(LyricsAtlasShare::sizeKeys()[0].face, "");
    EXPECT_EQ(await(sizes)->size(), 2u);
    await(first);
}

TEST_F(AtlasShare, AFifthBuildPushesTheOldestOut) {
    const Lyrics a = lyricsOf("x");
    std::vector<std::shared_ptr<LyricsAtlasShare::AtlasBuild>> builds;
    for (int i = 0; i < 5; ++i)
        builds.push_back(LyricsAtlasShare::atlas(wordKeys({"x"}), "song" + std::to_string(i), a, Face::text, LyricsFont::system));
    auto keys = LyricsAtlasShare::atlasKeys();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys.front().song, "song1");
    EXPECT_NE(LyricsAtlasShare::atlas(wordKeys({"x"}), "song0", a, Face::text, LyricsFont::system), builds[0]);
    EXPECT_EQ(LyricsAtlasShare::atlas(wordKeys({"x"}), "song4", a, Face::text, LyricsFont::system), builds[4]);
    // A build pushed out still answers whoever waits on it.
    EXPECT_TRUE(await(builds[0]));
}

}  // namespace glyph_atlas_build_test
