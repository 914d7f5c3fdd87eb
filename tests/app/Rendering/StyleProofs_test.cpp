// Each of the chips, cascade, depth, kinetic, loupe, marker, split and dust looks built for a
// frame mid-song and drawn through the renderer on the CPU driver at scale 2, over the black and
// the white backdrops; saved under the build folder and probed where each look shows itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <map>

#include "LyricsRendererSupport.h"
#include "app/Lyrics/AtlasTextures.h"
#include "app/Lyrics/GlyphAtlasBuild.h"
#include "core/Lyrics/MarkerLayout.h"
#include "core/Lyrics/SceneFrames.h"
#include "core/Lyrics/SplitLayout.h"
#include "core/Lyrics/StyleBuilders.h"
#include "core/Lyrics/StyleScenes.h"
#include "platform/runtime/RunLoop.h"

namespace style_proofs_test {

using namespace tolvin;
using namespace lyrics_renderer_support;

const std::vector<std::vector<std::string>> song = {
    {"Under", "the", "city", "lights", "tonight"},  {"We", "were", "dancing", "in", "the", "rain"},
    {"Every", "single", "heartbeat", "calling"},     {"Hold", "me", "closer", "never", "let", "go"},
    {"Golden", "hours", "fading", "slow"},           {"Running", "through", "the", "open", "fields"},
    {"Stars", "are", "falling", "down", "again"},    {"Sing", "it", "louder", "one", "more", "time"},
};

std::vector<std::vector<ScriptWord>> timedSong() {
    std::vector<std::vector<ScriptWord>> out;
    for (std::size_t l = 0; l < song.size(); ++l) {
        std::vector<ScriptWord> line;
        for (std::size_t w = 0; w < song[l].size(); ++w) {
            const double start = 4.0 * double(l) + 0.6 * double(w);
            line.push_back({song[l][w], start, start + 0.5, int(l), true});
        }
        out.push_back(line);
    }
    return out;
}

// Line 3 ("Hold me closer ..."), its third word being sung.
constexpr double midSong = 12 + 1.2 + 0.3;

struct Backdrop {
    const char* name;
    int mode;
    float4 colour;
    SceneColours colours;
};

Backdrop black() {
    SceneColours c;
    c.text = {0.92f, 0.92f, 0.92f};
    c.line = {0.8f, 0.8f, 0.8f};
    c.accent = {0.85f, 0.45f, 0.1f};
    c.secondary = {0.3f, 0.45f, 0.85f};
    c.star = {0.9f, 0.85f, 0.6f};
    c.plate = {0.16f, 0.17f, 0.22f};
    c.glows = true;
    return {"black", 2, {0, 0, 0, 1}, c};
}

Backdrop white() {
    SceneColours c;
    c.text = {0.1f, 0.1f, 0.12f};
    c.line = {0.3f, 0.3f, 0.3f};
    c.accent = {0.8f, 0.15f, 0.1f};
    c.secondary = {0.15f, 0.3f, 0.7f};
    c.star = {0.5f, 0.4f, 0.1f};
    c.plate = {0.88f, 0.9f, 0.95f};
    c.glows = false;
    return {"white", 3, {1, 1, 1, 1}, c};
}

float distance(float4 p, SceneColour c) {
    return std::max({std::abs(p.x - c[0]), std::abs(p.y - c[1]), std::abs(p.z - c[2])});
}

class StyleProofs : public RendererTest {
protected:
    // `list` drawn by `r` over black at the frame's time, on the picture that `picture` names (the
    // one its frame before left); null when the renderer refused it.
    std::shared_ptr<gpu::Texture> drawnAtTheFramesTime(LyricsRenderer& r, const std::vector<SceneInstance>& list,
                                                       const char* label, const void* picture) {
        FrameLook look;
        look.mode = black().mode;
        look.time = float(frameIn.time);
        look.pointScale = frameIn.scale;
        auto out = output(800, 450, label);
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        if (!r.render(list, look, out, nullptr, std::nullopt, false, [done] { done->set_value(); }, picture)) return nullptr;
        finished.wait();
        return out;
    }
    void prepare(LyricsStyle style) {
        AtlasKeySet keys;
        for (const auto& line : song)
            for (const auto& w : line) keys.insert(AtlasKey::word(w));
        frameIn.timeline = std::make_shared<const LyricsTimeline>(timedSong());
        for (const auto& k : StyleScenes::extraWords(style, *frameIn.timeline)) keys.insert(k);
        const auto face = style == LyricsStyle::kinetic ? GlyphAtlas::Face::kinetic : GlyphAtlas::Face::text;
        auto atlas = std::make_shared<GlyphAtlas>(glyph_atlas::build(keys, face, LyricsFont::system));
        renderer->setAtlas(atlas_textures::make(*device, *atlas), float(GlyphAtlas::spread));
        frameIn.atlas = atlas;
        frameIn.size = {1600, 900};
        frameIn.scale = 2;
        frameIn.look.style = style;
        frameIn.time = midSong;
        frameIn.clock = 3;
    }
    std::vector<SceneInstance> build() {
        StyleMotion motion;
        return StyleScenes::instances(frameIn, motion, 0);
    }
    // Drawn at the frame's size; saved unless `keep` is false.
    Picture draw(const std::vector<SceneInstance>& list, const Backdrop& b, const std::string& name, bool keep = true) {
        auto out = output(int(frameIn.size[0]), int(frameIn.size[1]), name.c_str());
        FrameLook look;
        look.mode = b.mode;
        look.time = float(frameIn.time);
        look.pointScale = frameIn.scale;
        EXPECT_TRUE(frame(list, look, out));
        Picture p(*out);
        if (keep) p.save(name);
        return p;
    }
    // Pixels inside a quad's frame that satisfy `test`.
    static int count(const Picture& p, const SceneInstance& q, const std::function<bool(float4)>& test, float shrink = 1) {
        int n = 0;
        const int x0 = std::max(int(q.frame.x - q.frame.z * shrink), 0), x1 = std::min(int(q.frame.x + q.frame.z * shrink), p.width - 1);
        const int y0 = std::max(int(q.frame.y - q.frame.w * shrink), 0), y1 = std::min(int(q.frame.y + q.frame.w * shrink), p.height - 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (test(p.at(x, y))) ++n;
        return n;
    }
    const SceneInstance* wordQuad(const std::vector<SceneInstance>& list, std::string_view word) const {
        const GlyphAtlas::Entry* e = frameIn.atlas->word(word);
        for (const auto& q : list)
            if (e && q.basis.z == SceneKind::glyph && q.a == frameIn.atlas->uv(*e)) return &q;
        return nullptr;
    }
    StyleFrame frameIn;
};

// The word being sung ("closer") carries the accent in the picture.
TEST_F(StyleProofs, AccentOnTheCurrentWord) {
    for (LyricsStyle style : {LyricsStyle::cascade, LyricsStyle::depth}) {
        prepare(style);
        for (const Backdrop& b : {black(), white()}) {
            SCOPED_TRACE(std::string(lyrics_style::rawValue(style)) + " on " + b.name);
            frameIn.colours = b.colours;
            frameIn.time = style == LyricsStyle::depth ? midSong + 0.2 : midSong;  // warmed fully
            const auto list = build();
            const Picture p = draw(list, b, std::string(lyrics_style::rawValue(style)) + "-" + b.name);
            const SceneInstance* current = wordQuad(list, "closer");
            ASSERT_TRUE(current);
            const SceneColour accent = b.colours.glows ? SceneColour{b.colours.accent[0] * 1.12f, b.colours.accent[1] * 1.12f,
                                                                     std::min(b.colours.accent[2] * 1.12f, 1.f)}
                                                       : b.colours.accent;
            EXPECT_GT(count(p, *current, [&](float4 px) { return distance(px, accent) < 0.1f; }), 40);
            // Another word of the line shows no accent.
            const SceneInstance* other = wordQuad(list, "Hold");
            ASSERT_TRUE(other);
            EXPECT_EQ(count(p, *other, [&](float4 px) { return distance(px, accent) < 0.1f; }), 0);
        }
    }
}

// A rounded box's colour.w is its glow, not its fill's alpha: the chip and the highlighter are
// drawn filled. Words at the weights 0.7 and 0.9 keep their ink.
TEST_F(StyleProofs, ChipOfTheSungWordAndMarkerBlockWithInk) {
    prepare(LyricsStyle::chips);
    for (const Backdrop& b : {black(), white()}) {
        SCOPED_TRACE(b.name);
        frameIn.colours = b.colours;
        const auto list = build();
        const Picture p = draw(list, b, std::string("chips-") + b.name);
        // The sung chip's fill, beside its word, inside the capsule.
        const SceneInstance* word = wordQuad(list, "closer");
        ASSERT_TRUE(word);
        const auto body = std::find_if(list.begin(), list.end(), [&](const SceneInstance& q) {
            return q.basis.z == SceneKind::box && std::abs(q.frame.x - word->frame.x) < 2 && std::abs(q.frame.y - word->frame.y) < 2;
        });
        ASSERT_NE(body, list.end());
        const float4 fill = p.at(int(body->frame.x - body->a.x + body->a.y * 0.6f), int(body->frame.y));
        EXPECT_LT(distance(fill, {body->color.x, body->color.y, body->color.z}), 0.06f);
    }

    prepare(LyricsStyle::marker);
    for (const Backdrop& b : {black(), white()}) {
        SCOPED_TRACE(b.name);
        frameIn.colours = b.colours;
        const auto list = build();
        const Picture p = draw(list, b, std::string("marker-") + b.name);
        const auto block = std::find_if(list.begin(), list.end(), [](const SceneInstance& q) { return q.basis.z == SceneKind::box; });
        ASSERT_NE(block, list.end());
        const MarkerScene::Paint paint = MarkerScene::paint(b.colours);
        SceneInstance inside = *block;
        inside.frame.z = block->a.x;
        inside.frame.w = block->a.y;
        EXPECT_GT(count(p, inside, [&](float4 px) { return distance(px, {block->color.x, block->color.y, block->color.z}) < 0.05f; }), 500);
        EXPECT_GT(count(p, inside, [&](float4 px) { return distance(px, paint.ink) < 0.12f; }), 40);
        // Outside the block no ink: the words there are in the text colour (at 0.6, the word
        // before the block's). The ink is near the backdrop's own colour, so only pixels that
        // stand out from the backdrop are weighed.
        const SceneInstance* first = wordQuad(list, "Hold");
        ASSERT_TRUE(first);
        const SceneColour back{b.colour.x, b.colour.y, b.colour.z};
        const SceneColour dimmed{back[0] + (b.colours.text[0] - back[0]) * 0.6f, back[1] + (b.colours.text[1] - back[1]) * 0.6f,
                                 back[2] + (b.colours.text[2] - back[2]) * 0.6f};
        EXPECT_GT(count(p, *first, [&](float4 px) { return distance(px, dimmed) < 0.06f; }), 200);
        EXPECT_EQ(count(p, *first, [&](float4 px) { return distance(px, paint.ink) < 0.05f && distance(px, back) > 0.2f; }), 0);
    }
}

TEST_F(StyleProofs, KineticPhraseAtTheBandsCentreAndLoupePlate) {
    prepare(LyricsStyle::kinetic);
    for (const Backdrop& b : {black(), white()}) {
        SCOPED_TRACE(b.name);
        frameIn.colours = b.colours;
        frameIn.time = midSong + 0.6;  // the phrase settled
        const auto list = build();
        const Picture p = draw(list, b, std::string("kinetic-") + b.name);
        // Ink around the middle of the picture, none in its corners.
        SceneInstance middle;
        middle.frame = {800, 450, 300, 60};
        EXPECT_GT(count(p, middle, [&](float4 px) { return distance(px, b.colour.x > 0.5f ? SceneColour{1, 1, 1} : SceneColour{0, 0, 0}) > 0.3f; }), 2000);
        SceneInstance corner;
        corner.frame = {60, 60, 50, 50};
        EXPECT_EQ(count(p, corner, [&](float4 px) { return distance(px, b.colour.x > 0.5f ? SceneColour{1, 1, 1} : SceneColour{0, 0, 0}) > 0.05f; }), 0);
    }

    prepare(LyricsStyle::loupe);
    for (const Backdrop& b : {black(), white()}) {
        SCOPED_TRACE(std::string("loupe accent on ") + b.name);
        frameIn.colours = b.colours;
        const auto list = build();
        const Picture p = draw(list, b, std::string("loupe-") + b.name);
        const SceneInstance* current = wordQuad(list, "closer");
        ASSERT_TRUE(current);
        EXPECT_GT(count(p, *current, [&](float4 px) { return distance(px, list.empty() ? b.colours.accent : SceneColour{current->color.x, current->color.y, current->color.z}) < 0.1f; }), 40);
    }
    frameIn.look.plate = true;
    for (const Backdrop& b : {black(), white()}) {
        SCOPED_TRACE(b.name);
        frameIn.colours = b.colours;
        const auto list = build();
        const Picture p = draw(list, b, std::string("loupe-plate-") + b.name);
        ASSERT_EQ(list.front().basis.z, SceneKind::box);
        const SceneInstance& plate = list.front();
        // Inside the band, left of the words: the plate's colour at 0.9 over the backdrop.
        const SceneColour expected{b.colour.x + (b.colours.plate[0] - b.colour.x) * 0.9f, b.colour.y + (b.colours.plate[1] - b.colour.y) * 0.9f,
                                   b.colour.z + (b.colours.plate[2] - b.colour.z) * 0.9f};
        EXPECT_LT(distance(p.at(int(plate.frame.x - plate.a.x + 30), int(plate.frame.y)), expected), 0.05f);
        // Above the band, the backdrop.
        EXPECT_LT(distance(p.at(int(plate.frame.x - plate.a.x + 30), int(plate.frame.y - plate.a.y - 40)),
                           {b.colour.x, b.colour.y, b.colour.z}),
                  0.05f);
    }
}

TEST_F(StyleProofs, SplitColumnAndDustAroundItsLine) {
    prepare(LyricsStyle::split);
    const SplitLayout layout(platform::Size(800, 450));
    for (const Backdrop& b : {black(), white()}) {
        SCOPED_TRACE(b.name);
        frameIn.colours = b.colours;
        const auto list = build();
        const Picture p = draw(list, b, std::string("split-") + b.name);
        // The leftmost ink of the column starts at its left edge.
        const float left = 2 * float(layout.textRect.minX());
        int leftmost = p.width;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (distance(p.at(x, y), {b.colour.x, b.colour.y, b.colour.z}) > 0.25f) {
                    leftmost = std::min(leftmost, x);
                    break;
                }
        EXPECT_GE(leftmost, int(left) - 2);
        EXPECT_LE(leftmost, int(left) + 24);
    }

    prepare(LyricsStyle::dust);
    for (const Backdrop& b : {black(), white()}) {
        SCOPED_TRACE(b.name);
        frameIn.colours = b.colours;
        const auto list = build();
        const auto dust = std::find_if(list.begin(), list.end(), [](const SceneInstance& q) { return q.basis.z == SceneKind::dust; });
        ASSERT_NE(dust, list.end());
        const Picture with = draw(list, b, std::string("dust-") + b.name);
        std::vector<SceneInstance> wordsOnly;
        std::copy_if(list.begin(), list.end(), std::back_inserter(wordsOnly), [](const SceneInstance& q) { return q.basis.z != SceneKind::dust; });
        const Picture without = draw(wordsOnly, b, std::string("dust-words-only-") + b.name);
        // Around the line: a band the width of the picture, three ems high.
        SceneInstance band;
        band.frame = {800, dust->frame.y, 800, 1.5f * dust->frame.w};
        const auto lit = [&](const Picture& pic) {
            return count(pic, band, [&](float4 px) { return distance(px, {b.colour.x, b.colour.y, b.colour.z}) > 0.08f; });
        };
        EXPECT_GT(lit(with), lit(without) + 200);
    }
}

// Sung emoji through the renderer: in the lines look a word that is one emoji is drawn from the
// sheet in its own colours, beside the words in the text colour; a word of letters and an emoji
// is one shape in the text colour.
TEST_F(StyleProofs, SungEmojiInTheirColours) {
    const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F", notes = "\xF0\x9F\x8E\xB6", mixed = "love\xE2\x9D\xA4\xEF\xB8\x8F";
    std::vector<std::vector<ScriptWord>> lines = {{{"I", 0, 0.4, 0, true}, {"love", 0.5, 0.9, 0, true}, {"you", 1, 1.4, 0, true},
                                                   {heart, 1.5, 1.9, 0, true}, {notes, 2, 2.4, 0, true}},
                                                  {{mixed, 4, 4.4, 1, true}}};
    AtlasKeySet keys;
    for (const auto& line : lines)
        for (const auto& w : line) keys.insert(AtlasKey::word(w.text));
    auto atlas = std::make_shared<GlyphAtlas>(glyph_atlas::build(keys, GlyphAtlas::Face::text, LyricsFont::system));
    renderer->setAtlas(atlas_textures::make(*device, *atlas), float(GlyphAtlas::spread));
    renderer->setEmojiSheet(atlas_textures::make(*device, atlas->emoji));
    frameIn.atlas = atlas;
    frameIn.timeline = std::make_shared<const LyricsTimeline>(lines);
    frameIn.size = {1600, 900};
    frameIn.scale = 2;
    frameIn.look.style = LyricsStyle::lines;
    frameIn.look.glyphs = LyricsGlyphs::off;
    frameIn.time = 2.5;
    frameIn.colours = black().colours;
    const auto list = build();
    const Picture p = draw(list, black(), "lines-sung-emoji");
    auto pictureOf = [&](const std::string& word) -> const SceneInstance* {
        const Rect& cell = *atlas->word(word)->colour;
        for (const auto& q : list)
            if (q.basis.z == SceneKind::picture && q.a.x == float(cell.minX()) / float(atlas->emoji.width) &&
                q.a.y == float(cell.minY()) / float(atlas->emoji.height))
                return &q;
        return nullptr;
    };
    const SceneInstance* heartQuad = pictureOf(heart);
    ASSERT_TRUE(heartQuad);
    ASSERT_TRUE(pictureOf(notes));
    EXPECT_GT(count(p, *heartQuad, [](float4 px) { return px.x > 0.6f && px.y < 0.3f && px.z < 0.3f; }), 40);  // red
    const SceneInstance* word = wordQuad(list, "love");
    ASSERT_TRUE(word);
    EXPECT_EQ(count(p, *word, [](float4 px) { return px.x > 0.6f && px.y < 0.3f; }), 0);
    const SceneInstance* mixedQuad = wordQuad(list, mixed);
    ASSERT_TRUE(mixedQuad);
    EXPECT_GT(count(p, *mixedQuad, [](float4 px) { return px.x > 0.25f && std::abs(px.x - px.y) < 0.1f; }), 40);  // grey ink
    EXPECT_EQ(count(p, *mixedQuad, [](float4 px) { return px.x > 0.6f && px.y < 0.3f && px.z < 0.3f; }), 0);
}

// A song whose middle line is very long: 500 short words, or 2,000 characters in long ones,
// each word 0.3 s; the words repeat, so the atlas stays small.
std::vector<std::vector<ScriptWord>> longSong(bool manyWords) {
    const std::vector<std::string> shortWords = {"we", "run", "into", "the", "night", "again", "and", "never", "stop"};
    const std::vector<std::string> longWords = {"extraordinarily", "incomprehensibly", "counterbalancing", "disproportionate"};
    const auto& vocabulary = manyWords ? shortWords : longWords;
    std::vector<ScriptWord> line;
    std::size_t characters = 0;
    for (int w = 0; manyWords ? w < 500 : characters < 2000; ++w) {
        const std::string& text = vocabulary[std::size_t(w) % vocabulary.size()];
        characters += text.size() + (w > 0 ? 1 : 0);
        line.push_back({text, 2 + 0.3 * w, 2 + 0.3 * w + 0.25, 1, true});
    }
    const double end = line.back().end;
    return {{{"Intro", 0, 1, 0, true}}, line, {{"Outro", end + 1, end + 2, 2, true}}};
}

// Every word on a row of a very long line is drawn at a readable size and leaves ink in the
// picture: wrapped in the lines and terminal looks, cut around the sung word in the loupe.
TEST_F(StyleProofs, VeryLongLinesKeepTheirWordsReadable) {
    for (bool manyWords : {true, false}) {
        const auto lines = longSong(manyWords);
        frameIn.timeline = std::make_shared<const LyricsTimeline>(lines);
        // One atlas a face, with every style's extra keys: the lines and the loupe share theirs.
        AtlasKeySet keys;
        for (const auto& line : lines)
            for (const auto& w : line) keys.insert(AtlasKey::word(w.text));
        for (LyricsStyle style : {LyricsStyle::terminal, LyricsStyle::loupe})
            for (const auto& k : StyleScenes::extraWords(style, *frameIn.timeline)) keys.insert(k);
        std::map<GlyphAtlas::Face, std::shared_ptr<GlyphAtlas>> atlases;
        for (LyricsStyle style : {LyricsStyle::lines, LyricsStyle::loupe, LyricsStyle::terminal}) {
            const std::string name = std::string("long-") + (manyWords ? "500-words-" : "2000-characters-") +
                                     std::string(lyrics_style::rawValue(style));
            SCOPED_TRACE(name);
            const auto face = style == LyricsStyle::terminal ? GlyphAtlas::Face::mono : GlyphAtlas::Face::text;
            auto& atlas = atlases[face];
            if (!atlas) {
                atlas = std::make_shared<GlyphAtlas>(glyph_atlas::build(keys, face, LyricsFont::system));
                renderer->setAtlas(atlas_textures::make(*device, *atlas), float(GlyphAtlas::spread));
            }
            frameIn.atlas = atlas;
            frameIn.size = {1600, 900};
            frameIn.scale = 2;
            frameIn.look.style = style;
            const int sung = int(lines[1].size()) * 3 / 5;
            frameIn.time = lines[1][std::size_t(sung)].start + 0.23;
            frameIn.colours = black().colours;
            const auto list = build();
            // The 2,000-character rows look like the 500-word ones but in the loupe: kept once.
            const Picture p = draw(list, black(), name, manyWords || style == LyricsStyle::loupe);
            int words = 0;
            for (const auto& q : list) {
                if (q.basis.z != SceneKind::glyph || q.basis.w < 0.3f) continue;
                if (q.frame.y - q.frame.w < 0 || q.frame.y + q.frame.w > 900) continue;  // off the picture's edge
                ++words;
                // A word at 2 points per pixel and no less than 16 points at half size: 16 pixels an em.
                EXPECT_GE(q.b.x * float(GlyphAtlas::rasterSize(face)), 16.f);
                EXPECT_GT(count(p, q, [](float4 px) { return std::max({px.x, px.y, px.z}) > 0.3f; }, 0.5f), 20);
            }
            EXPECT_GE(words, style == LyricsStyle::loupe ? 3 : 8);
        }
    }
}

// With the second line on, the lines look keeps the caption's band clear: no ink in it, where
// without the band the last rows reach into it.
TEST_F(StyleProofs, TheSecondLinesBandStaysClearOfTheLines) {
    prepare(LyricsStyle::lines);
    frameIn.size = {1000, 600};  // a desktop lyrics window 500 x 300 points
    frameIn.time = 4.0 * 3 + 0.4;
    frameIn.colours = black().colours;
    // The caption's band over 300 points: 5 % of the height below a line of 4.5 % at 1.8 em.
    const float band = 2 * (300 * 0.05f + 300 * 0.045f * 1.8f);
    const auto inkBelow = [&](const Picture& p) {
        int n = 0;
        for (int y = int(600 - band); y < 600; ++y)
            for (int x = 0; x < 1000; ++x)
                if (std::max({p.at(x, y).x, p.at(x, y).y, p.at(x, y).z}) > 0.08f) ++n;
        return n;
    };
    EXPECT_GT(inkBelow(draw(build(), black(), "lines-without-caption-band")), 100);
    frameIn.stage.captionBand = band;
    const Picture with = draw(build(), black(), "lines-with-caption-band");
    EXPECT_EQ(inkBelow(with), 0);
    // The lines are still there, above it.
    int above = 0;
    for (int y = 0; y < int(600 - band); y += 2)
        for (int x = 0; x < 1000; x += 2)
            if (std::max({with.at(x, y).x, with.at(x, y).y, with.at(x, y).z}) > 0.3f) ++above;
    EXPECT_GT(above, 500);
}

// Every look built from a style frame (all but the constellation, which builds its own quads),
// drawn frame after frame by one renderer that keeps what it can (the same quads twice, then quads a
// quarter of a second on), shows what a renderer drawing each frame afresh shows, byte for byte.
TEST_F(StyleProofs, EveryLookDrawnOverWhatTheRendererKeptIsTheLookDrawnAfresh) {
    for (int s = int(LyricsStyle::bigWords); s <= int(LyricsStyle::dust); ++s) {
        const auto style = LyricsStyle(s);
        SCOPED_TRACE(s);
        prepare(style);
        frameIn.size = {800, 450};
        frameIn.scale = 1;
        const auto now = build();
        frameIn.time = midSong + 0.25;
        const auto later = build();
        frameIn.time = midSong;
        ASSERT_FALSE(now.empty());
        std::vector<Picture> kept;
        for (const auto* list : {&now, &now, &later, &later})
            kept.push_back(draw(*list, black(), "kept", false));
        auto keeping = std::move(renderer);
        renderer = LyricsRenderer::make(clock);
        renderer->setAtlas(keeping->atlas(), float(GlyphAtlas::spread));
        EXPECT_EQ(draw(now, black(), "afresh", false).bytes, kept[1].bytes);
        renderer = LyricsRenderer::make(clock);
        renderer->setAtlas(keeping->atlas(), float(GlyphAtlas::spread));
        EXPECT_EQ(draw(later, black(), "afresh", false).bytes, kept[3].bytes);
        EXPECT_GE(keeping->scenesKept(), 2);
    }
}

// Frame after frame on one picture (a surface that keeps what it was shown), every look is drawn
// only where it changed: the picture shown before with that part laid over it is, byte for byte,
// the frame drawn afresh. While only the sung words move, the part is a small share of the picture.
TEST_F(StyleProofs, APictureContinuedWhereItChangedIsTheFrameDrawnAfresh) {
    int parts = 0;
    std::size_t partPixels = 0, pixels = 0;
    for (int s = int(LyricsStyle::bigWords); s <= int(LyricsStyle::dust); ++s) {
        const auto style = LyricsStyle(s);
        SCOPED_TRACE(s);
        prepare(style);
        frameIn.size = {800, 450};
        frameIn.scale = 1;
        const int picture = 0;  // its address names the picture
        std::vector<std::uint8_t> shown;
        auto keeping = std::move(renderer);
        for (const double step : {0.0, 0.02, 0.04, 0.3, 0.32, 1.5}) {
            frameIn.time = midSong + step;
            const auto list = build();
            FrameLook look;
            look.mode = black().mode;
            look.time = float(frameIn.time);
            look.pointScale = frameIn.scale;
            look.words = SceneFrames::wordsInView(list, {0, 0});  // moves with the words, read by no compose
            auto out = output(800, 450, "continued");
            auto done = std::make_shared<std::promise<void>>();
            auto finished = done->get_future();
            ASSERT_TRUE(keeping->render(list, look, out, nullptr, std::nullopt, false, [done] { done->set_value(); },
                                        &picture));
            finished.wait();
            const Picture p(*out);
            const auto part = keeping->lastChanged();
            EXPECT_TRUE(!shown.empty() || !part) << "the first frame is whole";
            const bool first = shown.empty();
            const std::size_t laid = layOver(p, *keeping, shown);
            if (!first && part) {
                ++parts;
                partPixels += laid;
                pixels += std::size_t(p.width) * std::size_t(p.height);
            }
            renderer = LyricsRenderer::make(clock);
            renderer->setAtlas(keeping->atlas(), float(GlyphAtlas::spread));
            EXPECT_EQ(draw(list, black(), "afresh", false).bytes, shown) << step;
        }
        renderer = std::move(keeping);
    }
    EXPECT_GE(parts, 20);
    EXPECT_LT(double(partPixels), 0.5 * double(pixels)) << "the parts drawn are a small share of the pictures";
}

// The dust's particles move every frame, but only where they can be: frames a thirtieth of a second
// apart while they gather onto a line, rest on its words and drift off after it breaks are drawn
// only there, and each, laid over the picture before it, is the frame drawn afresh, byte for byte.
TEST_F(StyleProofs, DustContinuedWhereItsParticlesCanBeIsTheFrameDrawnAfresh) {
    prepare(LyricsStyle::dust);
    frameIn.size = {800, 450};
    frameIn.scale = 1;
    const int picture = 0;
    std::vector<std::uint8_t> shown;
    auto keeping = std::move(renderer);
    int parts = 0;
    double least = 1;
    // Runs of frames: gathering before line 3, resting while it is sung, drifting off once line 4 began.
    const double runs[][3] = {{11.5, 11.55, 11.6}, {13.3, 13.35, 13.4}, {16.2, 16.25, 16.3}, {17.5, 17.55, 17.6}};
    for (const auto& run : runs) {
        for (const double at : run) {
            frameIn.time = at;
            const auto list = build();
            ASSERT_TRUE(std::any_of(list.begin(), list.end(), [](const auto& q) { return q.basis.z == SceneKind::dust; }));
            FrameLook look;
            look.mode = black().mode;
            look.time = float(at);
            look.pointScale = frameIn.scale;
            auto out = output(800, 450, "dust-continued");
            auto done = std::make_shared<std::promise<void>>();
            auto finished = done->get_future();
            ASSERT_TRUE(keeping->render(list, look, out, nullptr, std::nullopt, false, [done] { done->set_value(); },
                                        &picture));
            finished.wait();
            const Picture p(*out);
            const auto part = keeping->lastChanged();
            const bool first = shown.empty();
            const std::size_t laid = layOver(p, *keeping, shown);
            if (!first && part) {
                ++parts;
                least = std::min(least, double(laid) / (800.0 * 450.0));
            }
            renderer = LyricsRenderer::make(clock);
            renderer->setAtlas(keeping->atlas(), float(GlyphAtlas::spread));
            const auto afresh = draw(list, black(), "afresh", false).bytes;
            EXPECT_EQ(afresh, shown) << at;
            // Drawn afresh with two unseen quads at the corners, so that the bloom and the compose
            // reach everywhere: the same picture, so the dust's reach held all of its light.
            auto spanning = list;
            SceneInstance unseen = box(0, 0, 1, 1, {1, 1, 1, 1});
            unseen.basis.w = 0;
            spanning.push_back(unseen);
            unseen.frame.x = 800, unseen.frame.y = 450;
            spanning.push_back(unseen);
            renderer = LyricsRenderer::make(clock);
            renderer->setAtlas(keeping->atlas(), float(GlyphAtlas::spread));
            EXPECT_EQ(draw(spanning, black(), "afresh", false).bytes, afresh) << at;
        }
    }
    renderer = std::move(keeping);
    std::printf("dust continued: %d frames in part, the least %.1f %% of the picture\n", parts, 100 * least);
    EXPECT_GE(parts, 8) << "frames of moving dust on the same picture are drawn in part";
    EXPECT_LT(least, 0.75) << "the parts are where the dust can be, not the whole picture";
}

// Frames of a sung dust line whose quads differ only in the line's clock (the words kept as they
// were) change the picture only round the words whose particles gather or step their light: drawn
// on the kept picture, byte for byte the frames drawn afresh, in parts smaller than the line's
// whole reach.
TEST_F(StyleProofs, DustWhoseClockAloneMovedIsDrawnRoundTheWordsThatMoved) {
    prepare(LyricsStyle::dust);
    frameIn.size = {800, 450};
    frameIn.scale = 1;
    const int picture = 0;
    const auto dustOf = [](const std::vector<SceneInstance>& list) {
        return std::find_if(list.begin(), list.end(), [](const auto& q) { return q.basis.z == SceneKind::dust; });
    };
    double cut = 0, whole = 0;
    LyricsRenderer::useDustParticleParts(false);  // the words' parts, which stand in where particles cannot
    for (const bool byWords : {false, true}) {
        LyricsRenderer::useDustWordParts(byWords);
        std::vector<std::uint8_t> shown;
        auto keeping = LyricsRenderer::make(clock);
        keeping->setAtlas(renderer->atlas(), float(GlyphAtlas::spread));
        double area = 0;
        int parts = 0;
        // Through line 3 while it is sung, the line before faded out: its words gather one after
        // the other.
        for (const double from : {13.65, 14.25, 14.85}) {
            frameIn.time = from;
            const auto first = build();
            const auto line = dustOf(first);
            ASSERT_NE(line, first.end());
            for (int i = 0; i < 4; ++i) {
                frameIn.time = from + (i + 1) / 30.0;
                auto list = first;
                const auto later = build();
                const auto moved = dustOf(later);
                ASSERT_NE(moved, later.end());
                ASSERT_EQ(moved->b.w, line->b.w) << "the same line";
                if (i > 0) {
                    SceneInstance& d = list[std::size_t(dustOf(list) - list.begin())];
                    d.color.w = moved->color.w;
                    d.a.w = moved->a.w;
                }
                const auto out = drawnAtTheFramesTime(*keeping, list, "dust-clock", &picture);
                ASSERT_TRUE(out);
                const Picture p(*out);
                const auto part = keeping->lastChanged();
                const bool firstShown = shown.empty();
                layOver(p, *keeping, shown);
                if (!firstShown && i > 0) {
                    EXPECT_TRUE(part) << "drawn in part";
                    if (part) area += double((*part)[2]) * (*part)[3];
                    ++parts;
                }
                renderer = LyricsRenderer::make(clock);
                renderer->setAtlas(keeping->atlas(), float(GlyphAtlas::spread));
                EXPECT_EQ(draw(list, black(), "afresh", false).bytes, shown) << frameIn.time;
            }
        }
        (byWords ? cut : whole) = area / std::max(parts, 1);
    }
    LyricsRenderer::useDustWordParts(true);
    LyricsRenderer::useDustParticleParts(true);
    std::printf("dust whose clock alone moved: parts of %.0f pixels on average, %.0f round the whole line\n", cut,
                whole);
    EXPECT_LT(cut, 0.6 * whole) << "the parts are round the words that moved";
}

// A line drifting off after its break moves every particle, but each only a little, and a sung
// line's particles gather word by word: frames a thirtieth of a second apart change the output
// round each particle's old and new place, not round all the places its particles can be, and
// drawn on the kept picture each is the frame drawn afresh, byte for byte (the bloom included,
// which dim particles change only near brighter light).
TEST_F(StyleProofs, DustIsDrawnRoundItsParticles) {
    prepare(LyricsStyle::dust);
    frameIn.size = {800, 450};
    frameIn.scale = 1;
    const int picture = 0;
    double laidBy[2] = {0, 0};
    int partsMost = 0;
    for (const bool byParticles : {false, true}) {
        LyricsRenderer::useDustParticleParts(byParticles);
        std::vector<std::uint8_t> shown;
        auto keeping = LyricsRenderer::make(clock);
        keeping->setAtlas(renderer->atlas(), float(GlyphAtlas::spread));
        // Line 3 sung, its words gathering; then drifting off early and late in its drift, line 4
        // sung meanwhile.
        for (const double from : {13.65, 16.0, 17.2}) {
            for (int i = 0; i < 6; ++i) {
                frameIn.time = from + i / 30.0;
                const auto list = build();
                ASSERT_GE(std::count_if(list.begin(), list.end(), [](const auto& q) { return q.basis.z == SceneKind::dust; }),
                          from > 15 ? 2 : 1)
                    << "a line drifting off beside the sung one";
                const auto out = drawnAtTheFramesTime(*keeping, list, "dust-drift", &picture);
                ASSERT_TRUE(out);
                const Picture p(*out);
                const bool firstShown = shown.empty();
                const std::size_t laid = layOver(p, *keeping, shown);
                if (!firstShown && i > 0) {
                    EXPECT_TRUE(keeping->lastChanged()) << "drawn in part at " << frameIn.time;
                    laidBy[byParticles] += double(laid);
                    partsMost = std::max(partsMost, int(keeping->lastChangedParts().size()));
                }
                renderer = LyricsRenderer::make(clock);
                renderer->setAtlas(keeping->atlas(), float(GlyphAtlas::spread));
                EXPECT_EQ(draw(list, black(), "afresh", false).bytes, shown) << byParticles << " " << frameIn.time;
            }
        }
    }
    LyricsRenderer::useDustParticleParts(true);
    std::printf("dust by particles: %.0f pixels laid round its particles, %.0f round where they can be, %d parts at most\n",
                laidBy[1], laidBy[0], partsMost);
    EXPECT_LT(laidBy[1], 0.7 * laidBy[0]) << "the parts are round the particles";
    EXPECT_LE(partsMost, int(LyricsRenderer::maxParts));
}

// The constellation as the scene drives it through a second of singing at 60 frames a second: the
// background stars and the focus's flare on the clock stepped 15 times a second, the field's
// parallax at the camera of the step, against each frame with its camera and flare at their own
// moment (the stars' twinkle already stepped). At the same moments the pictures are alike to over
// 40 dB; and frame after frame on one picture, each drawn where it changed, is the frame drawn
// afresh, byte for byte.
TEST_F(StyleProofs, SteppedStarsShowTheConstellationOfTheSameMoments) {
    const auto script = timedSong();
    const auto keys = SceneFrames::keys(script, LyricsStyle::constellation, 0).all;
    auto atlas = std::make_shared<GlyphAtlas>(glyph_atlas::build(keys, GlyphAtlas::Face::text, LyricsFont::system));
    renderer->setAtlas(atlas_textures::make(*device, *atlas), float(GlyphAtlas::spread));
    const Size size{800, 450};
    const ScenePrepared p = SceneFrames::makePrepared("song", 1, size, {}, script, {}, atlas);
    ASSERT_TRUE(p.stage);
    const auto draw = [&](LyricsRenderer& r, const std::vector<SceneInstance>& list, const void* picture) {
        FrameLook look;
        look.mode = 2;
        look.pointScale = 1;
        look.words = SceneFrames::wordsInView(list, {0, 0});
        auto out = output(int(size.width), int(size.height), "constellation");
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        EXPECT_TRUE(r.render(list, look, out, nullptr, std::nullopt, false, [done] { done->set_value(); }, picture));
        finished.wait();
        return Picture(*out);
    };
    const auto psnr = [](const Picture& a, const Picture& b) { return bytesApart(a, b).psnr; };

    const int picture = 0;
    auto keeping = std::move(renderer);
    auto afresh = LyricsRenderer::make(clock);
    afresh->setAtlas(keeping->atlas(), float(GlyphAtlas::spread));
    std::vector<std::uint8_t> shown;
    CameraPath camera({0, 0}, 4.2);
    std::optional<Point> stepCamera;
    double step = -1, least = 99;
    int partedFrames = 0, drawnInPart = 0, between = 0;
    std::size_t betweenPixels = 0;
    WordStage::Frame frame;
    const double start = 12.0, clockStart = 40.0;
    for (int i = 0; i <= 60; ++i) {
        const double t = start + i / 60.0, clockNow = clockStart + i / 60.0;
        p.stage->frame(t, frame);
        const Point aim = CameraPath::target(frame.page, frame.focus, p.stage->layout);
        if (i == 0)
            camera.snap(aim);
        else
            camera.step(aim, 1 / 60.0);
        const double s = std::floor(clockNow * 15);
        const bool stepped = s != step;
        if (stepped) step = s, stepCamera = camera.position;
        SceneFrames::ConstellationInput in;
        in.camera = camera.position;
        in.scale = 1;
        in.colours = black().colours;
        in.twinkle = float(clockNow);
        in.starTwinkle = float(s / 15);
        std::vector<SceneInstance> before, after;
        SceneFrames::constellation(p, frame, in, before);
        in.starCamera = stepCamera;
        in.turn = in.starTwinkle;
        SceneFrames::constellation(p, frame, in, after);

        const Picture kept = draw(*keeping, after, &picture);
        const bool first = shown.empty();
        const std::size_t laid = layOver(kept, *keeping, shown);
        if (keeping->lastChangedParts().size() > 1) ++partedFrames;
        if (keeping->lastChanged()) ++drawnInPart;
        if (!first && !stepped && keeping->lastChanged()) ++between, betweenPixels += laid;
        const Picture whole = draw(*afresh, after, nullptr);
        EXPECT_EQ(whole.bytes, shown) << i;
        const Picture today = draw(*afresh, before, nullptr);
        least = std::min(least, psnr(today, whole));
        if (i == 40) {
            today.save("constellation-each-moment");
            whole.save("constellation-stepped");
        }
    }
    std::printf("stepped against each moment: least %.1f dB; %d frames in parts apart; between steps %.1f %% of the picture a frame\n",
                least, partedFrames, between ? 100.0 * double(betweenPixels) / (between * size.width * size.height) : 0.0);
    EXPECT_GE(least, 40);
    EXPECT_GE(drawnInPart, 30) << "frames after the first are drawn where they changed";
    renderer = std::move(keeping);
}

// With no renderer left (a closed stage's kept picture let go), the shared pipelines let the
// device go, and with the device released when unused the driver's memory and threads go too.
// Asked while a renderer still lives (its last frames on the device), they go with it; a renderer
// made meanwhile keeps them; asked during the warm-up, they go when it ends. The program's last
// test: the ones before it share the device.
TEST(LyricsRendererRelease, TheSharedPipelinesLetTheDeviceGoWithTheLastRenderer) {
    ShaderLibrary::testing::setResourcesDirectory(bundleResources());
    gpu::Device::setReleasedWhenUnused(true);
    {
        auto first = LyricsRenderer::make();
        ASSERT_TRUE(first);
        ASSERT_TRUE(LyricsRenderer::prepareNow());
        EXPECT_FALSE(LyricsRenderer::releaseSharedWhenUnused()) << "a renderer draws with them";
        auto second = LyricsRenderer::make();
        first.reset();
        second.reset();
        EXPECT_TRUE(LyricsRenderer::ready()) << "a renderer made after the ask wants them still";
    }
    EXPECT_TRUE(LyricsRenderer::releaseSharedWhenUnused());
    EXPECT_FALSE(LyricsRenderer::ready());
    EXPECT_TRUE(platform::RunLoop::main().runUntil([] { return !gpu::Device::isDriverLoaded(); }, 10))
        << "something else holds the device";
    {
        auto renderer = LyricsRenderer::make();
        ASSERT_TRUE(renderer);
        ASSERT_TRUE(LyricsRenderer::prepareNow());
        EXPECT_FALSE(LyricsRenderer::releaseSharedWhenUnused()) << "a renderer draws with them";
        EXPECT_TRUE(LyricsRenderer::ready());
    }
    EXPECT_FALSE(LyricsRenderer::ready()) << "let go with the renderer they were asked for";
    EXPECT_TRUE(platform::RunLoop::main().runUntil([] { return !gpu::Device::isDriverLoaded(); }, 10))
        << "something else holds the device";
    // Asked while the warm-up still builds them and no renderer lives (a stage closed and let go
    // at once): they go when it ends.
    LyricsRenderer::prewarm();
    EXPECT_FALSE(LyricsRenderer::releaseSharedWhenUnused()) << "the warm-up keeps what it makes until it ends";
    EXPECT_TRUE(platform::RunLoop::main().runUntil([] { return !gpu::Device::isDriverLoaded(); }, 10))
        << "the warm-up's pipelines held the device after it ended";
    EXPECT_FALSE(LyricsRenderer::ready());
    gpu::Device::setReleasedWhenUnused(false);
    ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
}

}  // namespace style_proofs_test
