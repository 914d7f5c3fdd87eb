/*
 * Checks the lyric style builders by rendering single frames of small made-up songs and inspecting
 * the quads that come back. Helpers make timed words, a glyph atlas with known cell sizes and a
 * StyleFrame around both. The tests build the frame, pick quads out by kind or by atlas cell, and
 * compare positions, opacities and colours with values worked out by hand. Styles with memory also
 * get a StyleMotion, and dust a DustBank, which must be passed from frame to frame in playing
 * order. The last tests compare the forms that fill a caller's array with those that return a new
 * one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Lyrics/BeatBars.h"
#include "core/Lyrics/CascadeLayout.h"
#include "core/Lyrics/DustField.h"
#include "core/Lyrics/KineticType.h"
#include "core/Lyrics/LayoutMath.h"
#include "core/Lyrics/LoupeLayout.h"
#include "core/Lyrics/MarkerLayout.h"
#include "core/Lyrics/SplitLayout.h"
#include "core/Lyrics/StyleBuilders.h"

namespace style_builders_test {

using namespace tolvin;

// The value c.w holds on a quad that no edge cuts. It is far larger than any pixel offset in a
// 1600 pixel wide frame, so it cannot be mistaken for a cut.
constexpr float whole = 1000000;

ScriptWord word(std::string text, double start, double end, int line) { return {std::move(text), start, end, line, true}; }

// Lines of words "l<line>w<word>", word w of line l sung from 4 l + 0.8 w for 0.6 s.
std::vector<std::vector<ScriptWord>> grid(int lines, int words) {
    // Five words is the useful limit: the fifth runs from 3.2 to 3.8 and ends before the next line
    // at 4, while a sixth would start together with that line.
    std::vector<std::vector<ScriptWord>> out;
    for (int l = 0; l < lines; ++l) {
        std::vector<ScriptWord> line;
        for (int w = 0; w < words; ++w)
            line.push_back(word("l" + std::to_string(l) + "w" + std::to_string(w), l * 4 + w * 0.8, l * 4 + w * 0.8 + 0.6, l));
        out.push_back(line);
    }
    return out;
}

// Every word of the lines (and every kinetic phrase) 30 atlas pixels a character wide, 66 high,
// in cells 24 pixels larger; `widths` overrides a word's text width.
std::shared_ptr<GlyphAtlas> atlasFor(const std::vector<std::vector<ScriptWord>>& lines, GlyphAtlas::Face face,
                                     const std::map<std::string, double>& widths = {}) {
    // Cells are packed left to right on shelves 90 pixels high. A key added twice keeps only its
    // later cell, so a text that occurs twice still has one entry.
    auto a = std::make_shared<GlyphAtlas>();
    a->face = face;
    a->height = 4096;
    double x = 0, y = 0;
    // The shelf position x, y is captured by reference and carries over from one key to the next.
    // The size of a text is counted in bytes, so the 30 pixels a character hold for ASCII texts
    // only.
    auto add = [&](const AtlasKey& key) {
        auto it = widths.find(key.text);
        const double tw = it != widths.end() ? it->second : 30.0 * double(key.text.size());
        // A four-letter word takes 120 + 24 = 144 pixels, so 14 of them fill 2016 pixels and the
        // next opens a new shelf. A word wider than 2048 still gets a cell, which then reaches
        // past that width.
        if (x + tw + 24 > 2048) {
            x = 0;
            y += 90;
        }
        a->entries[key] = {Rect(x, y, tw + 24, 90), Size(tw, 66)};
        x += tw + 24;
    };
    // Phrases are found over the whole song, not line by line, so the words are also gathered into
    // one flat list.
    std::vector<ScriptWord> all;
    for (const auto& l : lines)
        for (const auto& w : l) {
            add(AtlasKey::word(w.text));
            all.push_back(w);
        }
    // The phrase keys need the same variant and text that the kinetic style derives from the
    // words; a key that differed in either would not be found.
    for (const WordRange& p : KineticType::phrases(all))
        add(AtlasKey::phrase(KineticType::variant(p, all), KineticType::text(p, all)));
    return a;
}

StyleFrame frameOf(LyricsStyle style, const std::vector<std::vector<ScriptWord>>& lines, double time,
                   const std::map<std::string, double>& widths = {}) {
    // The size is in pixels at scale 2, so layouts work in 800 by 450 points. Expected values
    // therefore often read 2 * 450 * fraction. Each colour role has its own red value, which lets
    // a test tell from color.x alone which role a quad was given.
    StyleFrame f;
    f.atlas = atlasFor(lines, style == LyricsStyle::kinetic ? GlyphAtlas::Face::kinetic : GlyphAtlas::Face::text, widths);
    f.timeline = std::make_shared<const LyricsTimeline>(lines);
    f.size = {1600, 900};
    f.scale = 2;
    f.look.style = style;
    f.time = time;
    f.colours.text = {0.9f, 0.9f, 0.9f};
    f.colours.line = {0.7f, 0.7f, 0.7f};
    f.colours.accent = {0.95f, 0.5f, 0.2f};
    f.colours.secondary = {0.3f, 0.4f, 0.8f};
    f.colours.star = {0.8f, 0.8f, 0.5f};
    f.colours.plate = {0.1f, 0.1f, 0.15f};
    return f;
}

// With dt at 0 no time passes for the state kept in the motion, so the frame depends on f.time and
// on what m already holds.
std::vector<SceneInstance> build(const StyleFrame& f, StyleMotion& m, double dt = 0) {
    return StyleScenes::instances(f, m, dt);
}
std::vector<SceneInstance> build(const StyleFrame& f) {
    // A new motion has no earlier scroll or bars, so this form gives the picture of a first frame.
    StyleMotion m;
    return build(f, m);
}

// The kind sits in basis.z as an exact constant, so comparing floats with == is sound here. Draw
// order is kept, and tests rely on it when they index the result or take its last quad.
std::vector<SceneInstance> ofKind(const std::vector<SceneInstance>& list, float kind) {
    std::vector<SceneInstance> out;
    for (const auto& q : list)
        if (q.basis.z == kind) out.push_back(q);
    return out;
}

// The quads drawing one atlas key.
std::vector<SceneInstance> drawing(const StyleFrame& f, const std::vector<SceneInstance>& list, const AtlasKey& key) {
    // A glyph quad carries its atlas rectangle in a, and that identifies the word. The kind must
    // be checked first, because other kinds use a for something else, such as a box's half size. A
    // key the atlas lacks gives an empty list, not a failure.
    std::vector<SceneInstance> out;
    const GlyphAtlas::Entry* e = f.atlas->entry(key.view());
    if (!e) return out;
    for (const auto& q : list)
        if ((q.basis.z == SceneKind::glyph || q.basis.z == SceneKind::smear) && q.a == f.atlas->uv(*e)) out.push_back(q);
    return out;
}

// Smoothstep, held to 0 and 1 outside the range. It gives the expected fades without calling the
// code under test; halfway it is exactly 0.5, which is why many cases sample the middle of a fade.
double smooth(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// ---- chips ---------------------------------------------------------------------------------

TEST(ChipsStyle, LongLineUsesTheFifthSizeAndItsRows) {
    // Five words of 30 characters: each chip is wider than the row at every size, so the fifth
    // size is used with its five rows.
    std::vector<std::vector<ScriptWord>> lines(1);
    // The line starts at 1 and comes in 0.35 s early, at 0.65. At 0.9 its 0.25 s fade is over and
    // no word has started yet, so the chips stand at their plain size.
    for (int i = 0; i < 5; ++i) lines[0].push_back(word(std::string(30, char('a' + i)), 1 + i, 1.5 + i, 0));
    StyleFrame f = frameOf(LyricsStyle::chips, lines, 0.9);
    f.look.motion = false;
    auto list = build(f);
    auto bodies = ofKind(list, SceneKind::box);
    // ASSERT leaves the test on failure, which matters here: the code below dereferences the ends
    // of a set that would be empty without bodies.
    ASSERT_EQ(bodies.size(), 5u);
    // The first size is 0.085 of 450 points, 38.25, and each further size is 0.86 of the one
    // before. Four steps give about 20.92 points.
    const float h5 = 450.f * 0.085f * std::pow(0.86f, 4.f);
    std::set<float> rows;
    for (const auto& b : bodies) {
        EXPECT_NEAR(b.a.y, 2 * 1.6f * h5 / 2, 1e-3);  // half the chip height at the fifth em
        // Chips of one row share exactly the same centre, so the number of distinct y values is
        // the number of rows.
        rows.insert(b.frame.y);
    }
    EXPECT_EQ(rows.size(), 5u);
    // Rows a pitch apart around the centre: the block overflows its usual three rows.
    const float pitch = 2 * 1.6f * h5 + 2 * 0.42f * h5;
    // The chip is 66.95 pixels high and the gap 17.57, a pitch of about 84.53. Five rows then span
    // 4 * 84.53, about 338 pixels between the outer centres.
    EXPECT_NEAR(*rows.rbegin() - *rows.begin(), 4 * pitch, 1e-2);
    EXPECT_NEAR((*rows.rbegin() + *rows.begin()) / 2, 450, 1e-2);
}

TEST(ChipsStyle, MotionOffFadesWithoutPopRiseOrShrink) {
    auto lines = grid(3, 3);
    struct Case {
        double time;
        float opacity;  // of the current line's chips
    };
    // Line 1 starts at 4; its age counts from 3.65.
    for (Case c : {Case{3.65 + 0.125, float(smooth(0.5))}, Case{3.65 + 0.25, 1}, Case{4.9, 1}}) {
        SCOPED_TRACE(c.time);
        StyleFrame f = frameOf(LyricsStyle::chips, lines, c.time);
        f.look.motion = false;
        auto list = build(f);
        StyleFrame still = f;
        still.time = 6;  // every chip at rest
        auto rest = ofKind(build(still), SceneKind::box);
        std::vector<SceneInstance> current;
        // Both lines are on screen during the change, and opacity tells them apart. At age 0.125
        // the current chips are at 0.5 while the leaving ones are at 1 - smooth(0.125 / 0.3),
        // about 0.62.
        for (const auto& q : ofKind(list, SceneKind::box))
            if (q.basis.w == c.opacity || std::abs(q.basis.w - c.opacity) < 1e-6f) current.push_back(q);
        ASSERT_EQ(current.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(current[i].frame.x, rest[i].frame.x);
            EXPECT_FLOAT_EQ(current[i].frame.y, rest[i].frame.y);
            EXPECT_FLOAT_EQ(current[i].a.x, rest[i].a.x);  // no pop: the same half width
        }
    }
    // The previous line fades over 0.3 s but stays where it was.
    StyleFrame f = frameOf(LyricsStyle::chips, lines, 3.65 + 0.15);
    f.look.motion = false;
    auto bodies = ofKind(build(f), SceneKind::box);
    ASSERT_EQ(bodies.size(), 6u);
    EXPECT_NEAR(bodies[0].basis.w, 1 - smooth(0.5), 1e-6);
    StyleFrame before = f;
    before.time = 3.5;  // line 0 alone, at rest
    auto resting = ofKind(build(before), SceneKind::box);
    ASSERT_EQ(resting.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(bodies[i].frame.y, resting[i].frame.y);
}

TEST(ChipsStyle, CutOffsAndPools) {
    // Entrance with motion: word i waits 35 ms a word. 0.05 s into the line words 0 and 1
    // show, word 2 has not come in: nothing of it, not even a glow.
    auto lines = grid(2, 3);
    // The three words come in 0, 35 and 70 ms after the line does, and 50 ms lies between the last
    // two.
    StyleFrame f = frameOf(LyricsStyle::chips, lines, -0.35 + 0.05);
    auto list = build(f);
    EXPECT_EQ(ofKind(list, SceneKind::box).size(), 2u);
    EXPECT_TRUE(ofKind(list, SceneKind::pool).empty());
    EXPECT_EQ(list.size(), 4u);  // two bodies, two words

    // Before the line's lead: nothing, settled all the same.
    StyleMotion m;
    f.time = -0.4;
    EXPECT_TRUE(build(f, m).empty());
    EXPECT_TRUE(m.isSettled);

    // A chip about as wide as high gets one pool, a longer one three; a word that has just
    // ended keeps its glow while the fill turns.
    struct Case {
        const char* name;
        double textWidth;
        double time;
        int pools;
    };
    // h = 38.25 pt: the insets take 94.86 px, the chip is 122.4 px high; k = 1.366.
    const Case cases[] = {
        {"round chip", 20, 0.3, 1},
        {"long chip", 200, 0.3, 3},
        {"just ended, glow fading", 200, 1.0 + 0.1, 3},
        {"released", 200, 1.0 + 0.29, 0},
        {"not started", 200, -0.2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<ScriptWord>> one{{word("o", 0, 1, 0)}};
        // The width override lets a single letter stand for a word of any length, so only the
        // chip's shape changes between the first two cases.
        StyleFrame g = frameOf(LyricsStyle::chips, one, c.time, {{"o", c.textWidth}});
        auto pools = ofKind(build(g), SceneKind::pool);
        EXPECT_EQ(int(pools.size()), c.pools);
        for (const auto& p : pools) EXPECT_LE(p.basis.w, 0.16f);
    }
}

TEST(ChipsStyle, SymbolsWidenTheChipOnlyWhenTheAtlasHoldsThem) {
    std::vector<std::vector<ScriptWord>> one{{word("heart", 0, 1, 0)}};
    StyleFrame f = frameOf(LyricsStyle::chips, one, 2);
    f.look.glyphs = LyricsGlyphs::symbols;
    // Symbols are already switched on here, but the atlas has no icon yet, so this is the width
    // without one.
    const auto plain = ofKind(build(f), SceneKind::box);
    auto icon = AtlasKey::iconFor("heart");
    ASSERT_TRUE(icon);
    // The frame's atlas is changed by copying it, adding the entry and swapping the pointer, so
    // the shared original stays as it was.
    auto withIcon = std::make_shared<GlyphAtlas>(*f.atlas);
    // The icon follows the same cell rule, 56 + 24 wide. It lies at y 3000, well below the shelf
    // of this one word, so its atlas rectangle cannot equal the word's.
    withIcon->entries[*icon] = {Rect(0, 3000, 80, 90), Size(56, 66)};
    f.atlas = withIcon;
    const auto list = build(f);
    const auto widened = ofKind(list, SceneKind::box);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(widened.size(), 1u);
    // Screen pixels for each atlas pixel: an em of 2 * 38.25 pixels against 56 atlas pixels, about
    // 1.366.
    const float k = 2 * 450.f * 0.085f / 56;
    // The icon adds a gap of 21.42 pixels and its own 76.5. The field a.x is a half width, so it
    // grows by half of the sum, 48.96.
    EXPECT_NEAR(widened[0].a.x - plain[0].a.x, (2 * 0.28f * 450 * 0.085f + k * 56) / 2, 1e-3);
    EXPECT_EQ(ofKind(list, SceneKind::glyph).size(), 2u);
}

// ---- cascade -------------------------------------------------------------------------------

TEST(CascadeStyle, LadderNewestOnTopLongWordsAndMotion) {
    auto lines = grid(2, 4);
    StyleMotion m;
    EXPECT_TRUE(build(frameOf(LyricsStyle::cascade, lines, -1), m).empty());
    EXPECT_TRUE(m.isSettled);

    // Motion off, the newest word exactly on the bottom rung in the accent, the highest first.
    StyleFrame f = frameOf(LyricsStyle::cascade, lines, 2.7);  // l0w3 newest, its cross-fade done
    f.look.motion = false;
    f.look.coverInWords = true;
    auto list = build(f);
    ASSERT_GE(list.size(), 2u);
    // The newest word comes last in the list and so is drawn over the older ones.
    const SceneInstance& newest = list.back();
    EXPECT_EQ(newest.a, f.atlas->uv(*f.atlas->word("l0w3")));
    // The word is 117 points high, a row is 269.1 pixels, and one atlas pixel becomes about 4.18
    // screen pixels.
    const float h = 450 * 0.26f, R = 2 * 1.15f * h, k = 2 * h / 56;
    // Half the ladder below the middle of the screen is its lower end; half a row back up is the
    // centre of the bottom rung.
    EXPECT_FLOAT_EQ(newest.frame.y, 450 + R * float(CascadeLayout::height()) / 2 - R / 2);
    EXPECT_FLOAT_EQ(newest.b.x, k);
    EXPECT_FLOAT_EQ(newest.color.x, 0.95f * 1.12f);
    EXPECT_FLOAT_EQ(newest.c.y, 1);
    EXPECT_FLOAT_EQ(newest.c.z, 0.8f);
    // The loop stops before the last quad, which is the newest word and has its own values. The
    // compare with i + 1 still includes it, so it must also be the lowest.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        EXPECT_LT(list[i].frame.y, list[i + 1].frame.y);  // higher rungs first
        EXPECT_FLOAT_EQ(list[i].c.z, 0.9f);
        EXPECT_FLOAT_EQ(list[i].c.y, -0.3f);
    }
    f.look.coverInWords = false;
    for (const auto& q : build(f)) EXPECT_EQ(q.c.z, 0);

    // With motion the newest word rises from half a row below and swells with the beat.
    StyleFrame moving = f;
    moving.look.motion = true;
    // A word's rise begins 0.04 s before it is sung, so this is 0.01 s into it. Screen y grows
    // downwards, hence a greater y means the word is still below its rung.
    moving.time = 2.4 - 0.04 + 0.01;
    auto early = build(moving);
    ASSERT_FALSE(early.empty());
    EXPECT_GT(early.back().frame.y, newest.frame.y);
    moving.time = 2.5;
    moving.stage.beat = BeatBars::Drive(1, 1, 1, 2.4, 2.5);
    const float pulsed = build(moving).back().b.x;
    moving.stage.beat = BeatBars::Drive::silent();
    // Both builds use the same time and differ only in the beat. Dividing them cancels whatever
    // scale the rise has at that moment and leaves the swell of 5%.
    EXPECT_NEAR(pulsed / build(moving).back().b.x, 1.05f, 1e-5);

    // A very long newest word is held to 86% of the width; a word the atlas lacks is skipped.
    std::vector<std::vector<ScriptWord>> longLine{{word("short", 0, 0.5, 0), word(std::string(80, 'x'), 1, 2, 0)}};
    StyleFrame wide = frameOf(LyricsStyle::cascade, longLine, 1.5);
    wide.look.motion = false;
    auto fitted = build(wide);
    ASSERT_EQ(fitted.size(), 2u);
    // The word is 80 * 30 = 2400 atlas pixels wide, about 10,000 on screen at the usual scale. To
    // fit 1376 pixels its scale drops to about 0.573.
    EXPECT_NEAR(fitted.back().b.x * 80 * 30, 0.86f * 1600, 0.05);
    auto missing = std::make_shared<GlyphAtlas>(*wide.atlas);
    missing->entries.erase(AtlasKey::word("short"));
    wide.atlas = missing;
    EXPECT_EQ(build(wide).size(), 1u);
}

// ---- depth ---------------------------------------------------------------------------------

TEST(DepthStyle, LineChangesWithAndWithoutMotion) {
    auto lines = grid(2, 4);
    // A line comes in 0.3 s before its first word, so at -0.31 nothing is shown yet.
    EXPECT_TRUE(build(frameOf(LyricsStyle::depth, lines, -0.31)).empty());

    // 0.1 s before line 1's first word: line 0 leaves, its last word still warm; line 1 waits
    // at half opacity in the text colour.
    StyleFrame f = frameOf(LyricsStyle::depth, lines, 3.9);
    auto list = build(f);
    const double q = smooth(0.2 / 0.35);
    // An em of 153 pixels. The softness below is 0.08 of it times what is left of the change,
    // about 4.8 pixels here.
    const float E = 2 * 450 * 0.17f;
    for (int w = 0; w < 4; ++w) {
        auto incoming = drawing(f, list, AtlasKey::word("l1w" + std::to_string(w)));
        ASSERT_EQ(incoming.size(), 1u);
        EXPECT_NEAR(incoming[0].basis.w, q / 2, 1e-6);
        EXPECT_EQ(incoming[0].color.x, 0.9f);
        EXPECT_NEAR(incoming[0].b.w, 0.08f * E * (1 - q), 1e-3);  // soft while it rises
    }
    auto warm = drawing(f, list, AtlasKey::word("l0w3"));
    ASSERT_EQ(warm.size(), 1u);
    // This field tells the two states apart: 0.6 for the word still warm, 0.55 for one that counts
    // as sung.
    EXPECT_FLOAT_EQ(warm[0].b.z, 0.6f);
    EXPECT_NEAR(warm[0].color.x, 0.95f * 1.12f, 1e-6);
    auto sung = drawing(f, list, AtlasKey::word("l0w0"));
    ASSERT_EQ(sung.size(), 1u);
    EXPECT_NEAR(sung[0].basis.w, 1 - q, 1e-6);

    // Once line 1's first word started, every word of line 0 counts as sung.
    f.time = 4.05;
    list = build(f);
    auto leaving = drawing(f, list, AtlasKey::word("l0w3"));
    if (!leaving.empty()) EXPECT_FLOAT_EQ(leaving[0].b.z, 0.55f);

    // Without motion: a 0.2 s cross-fade in place, nothing soft.
    f.look.motion = false;
    f.time = 3.7 + 0.1;
    list = build(f);
    const auto a = drawing(f, list, AtlasKey::word("l0w0")), b = drawing(f, list, AtlasKey::word("l1w0"));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    // Both lines have four words of the same length, so equal heights on screen show that neither
    // line moves during the fade.
    EXPECT_FLOAT_EQ(a[0].frame.y, b[0].frame.y);
    EXPECT_NEAR(a[0].basis.w, 1 - smooth(0.5), 1e-6);
    for (const auto& q2 : list) EXPECT_EQ(q2.b.w, 0);
}

TEST(DepthStyle, LongLinesAreSetOnRowsWithinTheWidth) {
    std::vector<std::vector<ScriptWord>> one(1);
    // The words have 4 to 12 characters, 72 in all. That is 2160 atlas pixels of text before any
    // gaps, against a frame 1600 pixels wide. All have been sung by time 3.
    for (int i = 0; i < 9; ++i) one[0].push_back(word("word" + std::string(std::size_t(i), 'x'), i * 0.3, i * 0.3 + 0.2, 0));
    StyleFrame f = frameOf(LyricsStyle::depth, one, 3);
    auto list = build(f);
    ASSERT_EQ(list.size(), 9u);
    std::set<float> rows;
    for (const auto& q : list) {
        rows.insert(q.frame.y);
        // frame.z is the half width of the quad, padding included, so x - z and x + z are its
        // edges. One pixel of overhang is allowed on either side.
        EXPECT_GT(q.frame.x - q.frame.z, -1);
        EXPECT_LT(q.frame.x + q.frame.z, 1601);
    }
    EXPECT_GE(rows.size(), 2u);
    EXPECT_LE(rows.size(), 3u);
}

// ---- kinetic -------------------------------------------------------------------------------

// One-word lines far apart, so every word is its own phrase.
std::vector<std::vector<ScriptWord>> singles(const std::vector<std::string>& texts) {
    // Word i is sung from 2 i to 2 i + 1, which leaves a silent second before the next. Tests work
    // out a phrase's start from its index by this rule.
    std::vector<std::vector<ScriptWord>> out;
    for (std::size_t i = 0; i < texts.size(); ++i) out.push_back({word(texts[i], 2.0 * double(i), 2.0 * double(i) + 1, int(i))});
    return out;
}

AtlasKey phraseKey(const std::vector<ScriptWord>& words, WordRange p) {
    // Must be made the same way as in atlasFor, and from the whole song's words, because the range
    // counts into that list.
    return AtlasKey::phrase(KineticType::variant(p, words), KineticType::text(p, words));
}

TEST(KineticStyle, SizeFactorsByVariant) {
    // Each line: "a" leaning on a letter (a two-word phrase of 3 characters), a short word of its
    // own, and a long word ending the line. Short phrases inside a line take the serif italic or
    // the expanded face by their hash; short words keep the band's height in charge, so with
    // motion off k = K f / 1.2 / 72.
    std::vector<std::vector<ScriptWord>> lines;
    for (int i = 0; i < 40; ++i) {
        const double t = 3.0 * i;
        // Six letters take turns, so the two-word phrases differ in text and in position, and
        // their hashes can choose different variants.
        const std::string letter(1, char('b' + i % 6));
        lines.push_back({word("a", t, t + 0.2, i), word(letter, t + 0.3, t + 0.5, i),
                         word("q" + std::to_string(i), t + 0.9, t + 1.2, i), word("ending", t + 1.5, t + 2, i)});
    }
    const LyricsTimeline tl(lines);
    // 42% of 900 is 378 pixels. Divided by 1.2 * 72 this gives a scale of 4.375 for factor 1,
    // 3.9375 for 0.9, 3.0625 for 0.7 and 2.1875 for 0.5.
    const float K = 0.42f * 900;  // the band is held to 42% of the height
    std::set<std::pair<int, double>> seen;  // (words, factor)
    for (const WordRange& p : KineticType::phrases(tl.words())) {
        const auto variant = KineticType::variant(p, tl.words());
        const double factor = variant == KineticType::Variant::expanded      ? 0.5
                              : variant != KineticType::Variant::serifItalic ? 1
                              : p.count() == 1                               ? 0.7
                                                                             : 0.9;
        SCOPED_TRACE(KineticType::text(p, tl.words()));
        // A phrase comes in 0.04 s before its first word, so it is 0.29 s old here. Without motion
        // the one before it leaves within 0.25 s and is gone.
        StyleFrame f = frameOf(LyricsStyle::kinetic, lines, tl.words()[std::size_t(p.lowerBound)].start + 0.25);
        f.look.motion = false;
        f.colours.glows = false;
        auto quads = drawing(f, build(f), phraseKey(tl.words(), p));
        ASSERT_FALSE(quads.empty());
        EXPECT_NEAR(quads.back().b.x, K * factor / 1.2 / 72, 1e-5);
        seen.insert({p.count(), factor});
    }
    // The loop only checks the variants the hashes happen to choose. These lines make sure that
    // each factor really came up, so that a change to the hashes cannot quietly empty the test.
    EXPECT_TRUE(seen.count({1, 0.7}));
    EXPECT_TRUE(seen.count({2, 0.9}));
    EXPECT_TRUE(seen.count({1, 0.5}) || seen.count({2, 0.5}));
    EXPECT_TRUE(seen.count({1, 1}));
}

TEST(KineticStyle, SpringOvershootEchoAndHeadings) {
    std::vector<std::string> texts;
    for (int i = 0; i < 12; ++i) texts.push_back("w" + std::to_string(i));
    auto lines = singles(texts);
    LyricsTimeline tl(lines);
    std::set<int> codes;
    // Starts at the second phrase, so that each phrase under test follows another one.
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const WordRange p = KineticType::phrase(tl.lineStarts()[l], tl.words());
        const int code = KineticType::direction(p);
        codes.insert(code);
        const double start = 2.0 * double(l);
        // Gives the centre of the phrase at a given age, counted from 0.04 s before its first
        // word, and reports through the pointer whether an echo was drawn with it.
        const auto centreAt = [&](double age, bool* echo) {
            StyleFrame f = frameOf(LyricsStyle::kinetic, lines, start - 0.04 + age);
            auto list = build(f);
            auto quads = drawing(f, list, phraseKey(tl.words(), p));
            *echo = std::any_of(quads.begin(), quads.end(), [](const auto& q) { return q.basis.z == SceneKind::smear; });
            // EXPECT is used because ASSERT needs a function that returns void. The line after it
            // must therefore cope with an empty list itself.
            EXPECT_FALSE(quads.empty());
            return quads.empty() ? std::array<float, 2>{0, 0} : std::array<float, 2>{quads.back().frame.x, quads.back().frame.y};
        };
        bool echoEarly = false, echoPeak = false, echoLate = false;
        // Three moments of the spring: on its way in, at its farthest past the centre, and at
        // rest. At age 0.9 the word is still being sung and the next phrase is more than a second
        // away.
        const auto early = centreAt(0.03, &echoEarly), peak = centreAt(0.245, &echoPeak), late = centreAt(0.9, &echoLate);
        SCOPED_TRACE(code);
        // Code 3 travels like code 1: no phrase comes in the other way.
        const float ex = code == 0 ? -1.f : code == 2 ? 1.f : 0.f, ey = (code == 1 || code == 3) ? 1.f : 0.f;
        // The offset from the screen centre is projected on the entry direction, so one pair of
        // checks serves all codes. With code 0 the phrase enters from the left: at x 700 dx is
        // -100, and times ex, which is -1, gives 100.
        const float dx = early[0] - 800, dy = early[1] - 450;
        EXPECT_GT(dx * ex + dy * ey, 50);  // starts off the centre on its entry side
        EXPECT_LT((peak[0] - 800) * ex + (peak[1] - 450) * ey, 0);  // overshoots past it
        EXPECT_NEAR(late[0], 800, 2);
        EXPECT_NEAR(late[1], 450, 2);
        EXPECT_TRUE(echoEarly);
        EXPECT_FALSE(echoLate);
        EXPECT_FALSE(echoPeak);  // at the far point of the overshoot it stands still a moment
    }
    // Without a phrase of code 3 in the song, the claim that it travels like code 1 would pass
    // untested.
    EXPECT_TRUE(codes.count(3)) << "no phrase of the test song has code 3";
}

TEST(KineticStyle, OutgoingPhraseExitsClockAtTopAndBars) {
    auto lines = singles({"one", "two", "three"});
    LyricsTimeline tl(lines);
    const WordRange first = KineticType::phrase(0, tl.words());
    const AtlasKey outgoing = phraseKey(tl.words(), first);
    struct Case {
        bool motion;
        double age;
        bool shows;
    };
    // The ages stand on either side of the moment the old phrase vanishes: after 0.21 but by 0.23
    // s with motion, after 0.24 but by 0.26 s without.
    for (Case c : {Case{true, 0.21, true}, Case{true, 0.23, false}, Case{false, 0.24, true}, Case{false, 0.26, false}}) {
        SCOPED_TRACE(testing::Message() << c.motion << " " << c.age);
        StyleFrame f = frameOf(LyricsStyle::kinetic, lines, 2 - 0.04 + c.age);
        f.look.motion = c.motion;
        auto quads = drawing(f, build(f), outgoing);
        // Quads of the same atlas key with b.y at 0 are not counted as the phrase, so one of those
        // in the list does not make it count as still shown.
        const bool phraseDrawn = std::any_of(quads.begin(), quads.end(), [](const auto& q) { return q.b.y > 0; });
        EXPECT_EQ(phraseDrawn, c.shows);
    }

    // The clock at the top moves the band's centre to 57% of the height.
    StyleFrame f = frameOf(LyricsStyle::kinetic, lines, 2.5);
    f.look.motion = false;
    f.stage.clockAtTop = true;
    auto quads = drawing(f, build(f), phraseKey(tl.words(), KineticType::phrase(1, tl.words())));
    ASSERT_FALSE(quads.empty());
    // 513 pixels instead of the middle at 450.
    EXPECT_FLOAT_EQ(quads.back().frame.y, 0.57f * 900);

    // Bars stand on the bottom edge; without motion at their seeded rest and nothing kept.
    f.stage.bars = true;
    StyleMotion m;
    // Bars are put into the motion beforehand so that the check below can show that a frame
    // without motion clears them.
    m.bars.emplace(30, 1);
    auto list = build(f, m, 1.0 / 60);
    auto bars = ofKind(list, SceneKind::box);
    const int n = BeatBars::count(1600, 72);
    ASSERT_EQ(int(bars.size()), n);
    EXPECT_FALSE(m.bars);
    // The rest heights follow from the count and the seed. The seed has to equal the one the
    // builder uses, or the heights would not match.
    const auto rest = BeatBars::still(n, 0x4B494E45);
    for (int i = 0; i < n; ++i) {
        // A bar is never lower than half its share of the width, however small its rest value. The
        // tallest possible rest, 1, gives 0.18 * 900 = 162 pixels.
        const float Hb = std::max(1600.f / float(n) / 2, 0.18f * 900 * float(rest[std::size_t(i)]));
        // frame.y is the centre of the bar, so adding half its height must land on the lower edge
        // of the screen at 900.
        EXPECT_NEAR(bars[std::size_t(i)].frame.y + Hb / 2, 900, 1e-3);
    }
    // With motion the bars are kept and stepped; before the first word only the bars draw.
    f.look.motion = true;
    // The same motion is used again, now with motion on: the builder must create the bars anew,
    // and does so even while there is no phrase to draw.
    f.time = -1;
    list = build(f, m, 1.0 / 60);
    EXPECT_EQ(int(list.size()), n);
    ASSERT_TRUE(m.bars);
    EXPECT_EQ(m.bars->count(), n);
}

TEST(KineticStyle, FillRevealsFromTheLeftThenDropsTheBase) {
    auto lines = singles({"hello"});
    const AtlasKey key = phraseKey(LyricsTimeline(lines).words(), {0, 1});
    StyleFrame f = frameOf(LyricsStyle::kinetic, lines, 0.5);
    f.look.motion = false;
    auto quads = drawing(f, build(f), key);
    // While a word is being sung it is drawn twice: dimmed as the base, then the sung part over
    // it.
    ASSERT_EQ(quads.size(), 2u);  // base and fill
    EXPECT_NEAR(quads[0].basis.w, 0.42, 1e-6);
    // c.w is the edge of the fill in pixels from the quad's centre. The word is 5 * 30 = 150 atlas
    // pixels wide and half sung, so the edge is at 0; at three quarters it would be a quarter of
    // the width to the right.
    EXPECT_NEAR(quads[1].c.w, (0.5f - 0.5f) * quads[1].b.x * 150, 1e-3);
    f.time = 1.5;
    quads = drawing(f, build(f), key);
    // A fully sung word needs no base under it, so one uncut quad is left.
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].c.w, whole);
    // A range without words gives a fill of 1.
    EXPECT_DOUBLE_EQ(KineticScene::fill({0, 0}, {}, 3), 1);
}

// ---- loupe ---------------------------------------------------------------------------------

TEST(LoupeStyle, ScrollSnapsOnFarSeeksAndRollsOtherwise) {
    auto lines = grid(10, 3);
    struct Case {
        const char* name;
        std::optional<double> before;
        double expected;  // line 6 is current at t = 24.5
    };
    // Each step covers 1 - exp(-7 dt) of the remaining way. From 4 towards 6 in 16 ms that is
    // 0.106 of two lines, so the scroll reaches about 4.212.
    const double rolled = 4 + 2 * (1 - std::exp(-7 * 0.016));
    const Case cases[] = {{"first frame", std::nullopt, 6}, {"two lines rolls", 4.0, rolled}, {"four lines snaps", 2.0, 6}};
    for (const Case& c : cases) {
        StyleFrame f = frameOf(LyricsStyle::loupe, lines, 24.5);
        StyleMotion m;
        m.scroll = c.before;
        build(f, m, 0.016);
        EXPECT_NEAR(*m.scroll, c.expected, 1e-9) << c.name;
        // The expected value is the literal 6 in the snapping cases, so the exact compare holds. A
        // scroll still on its way must not report itself as settled.
        EXPECT_EQ(m.isSettled, c.expected == 6) << c.name;
    }
}

TEST(LoupeStyle, PlateRulesSmallBandAndSquash) {
    auto lines = grid(10, 3);
    StyleFrame f = frameOf(LyricsStyle::loupe, lines, 24.5);
    // The formula gives 207 * 0.24 = 49.68 points, which the upper limit holds to 46. The band is
    // then 84.64 pixels and the rules lie about 94.8 pixels above and below the middle.
    const float pt = std::clamp(0.46f * 900 / 2 * 0.24f, 15.f, 46.f), bh = 0.92f * pt * 2;
    auto ruled = build(f);
    ASSERT_GE(ruled.size(), 2u);
    // The two rules come first in the list and so lie behind the rows of text.
    EXPECT_EQ(ruled[0].basis.z, SceneKind::link);
    EXPECT_EQ(ruled[1].basis.z, SceneKind::link);
    EXPECT_FLOAT_EQ(ruled[0].frame.y, 450 - 1.12f * bh);
    EXPECT_FLOAT_EQ(ruled[1].frame.y, 450 + 1.12f * bh);
    EXPECT_FLOAT_EQ(ruled[0].a.x, 0.9f * 0.47f * 1600);

    f.look.plate = true;
    auto plated = build(f);
    // The plate takes the place of the rules and, like them, is first in the list. Its red value
    // of 0.1 is the plate colour's.
    EXPECT_EQ(plated[0].basis.z, SceneKind::box);
    EXPECT_EQ(plated[0].color.x, 0.1f);
    EXPECT_EQ(ofKind(plated, SceneKind::link).size(), 0u);

    StyleFrame thin = f;
    // One pixel of width leaves no room for a plate, but the text must still be built.
    thin.size = {1, 900};
    auto small = build(thin);
    EXPECT_TRUE(ofKind(small, SceneKind::box).empty());
    EXPECT_FALSE(ofKind(small, SceneKind::glyph).empty());

    // Rows away from the front keep their width and lose height by their squash.
    for (const LoupeLayout::Row& row : LoupeLayout::rows(6, 10)) {
        // The rows are asked for at scroll 6, which is where a first frame at 24.5 snaps to, so
        // they match the picture. Rows that are not drawn are passed over.
        auto quads = drawing(f, plated, AtlasKey::word("l" + std::to_string(row.line) + "w0"));
        if (quads.empty()) continue;
        const GlyphAtlas::Entry* e = f.atlas->word("l" + std::to_string(row.line) + "w0");
        // frame.z and frame.w are half sizes of the cell with its padding. Only the height takes
        // the squash factor; the scale b.x is the unsquashed one.
        EXPECT_NEAR(quads[0].frame.z, float(e->cell.width()) * quads[0].b.x / 2, 1e-3);
        EXPECT_NEAR(quads[0].frame.w, float(e->cell.height()) * quads[0].b.x / 2 * float(row.squash), 1e-3);
        EXPECT_NEAR(quads[0].frame.y, 450 + 0.46f * 900 * float(row.y), 1e-2);
    }
}

// ---- marker --------------------------------------------------------------------------------

TEST(MarkerStyle, InkInsideTheBlockAndSplitAtItsEdge) {
    auto lines = grid(2, 4);
    StyleFrame f = frameOf(LyricsStyle::marker, lines, 0);
    const MarkerScene::Paint paint = MarkerScene::paint(f.colours);
    bool sawWhole = false, sawSplit = false;
    for (double t = 0.0; t < 3.2; t += 0.01) {
        f.time = t;
        auto list = build(f);
        auto blocks = ofKind(list, SceneKind::box);
        if (blocks.empty()) continue;
        ASSERT_EQ(blocks.size(), 1u);
        for (int w = 0; w < 4; ++w) {
            auto quads = drawing(f, list, AtlasKey::word("l0w" + std::to_string(w)));
            // Ink needs the colour and b.y at 0 as well; the colour alone is not taken as proof.
            const auto isInk = [&](const SceneInstance& q) { return q.color.x == paint.ink[0] && q.b.y == 0; };
            if (quads.size() == 1 && isInk(quads[0])) {
                sawWhole = true;
                EXPECT_EQ(quads[0].c.w, whole);
            }
            if (quads.size() == 2) {
                sawSplit = true;
                // In a split word the normal part is listed first and the ink second, and the
                // indexes depend on that order.
                const SceneInstance& normal = quads[0];
                const SceneInstance& ink = quads[1];
                ASSERT_TRUE(isInk(ink));
                EXPECT_EQ(normal.color.x, 0.9f);
                // One edge cuts the word: the normal part on one side, the ink on the other.
                const bool left = std::abs(ink.c.w - (normal.c.w + 3000000)) < 1;
                // The two halves store the same edge, and 3000000 added to it marks the half that
                // keeps the other side. An edge at -20 thus gives -20 and 2999980. Floats of that
                // size are 0.25 apart, so the compare allows less than 1 of difference.
                const bool right = std::abs(normal.c.w - (ink.c.w + 3000000)) < 1;
                EXPECT_TRUE(left || right) << normal.c.w << " " << ink.c.w;
                // The edge is read from the half without the large offset, because that one keeps
                // the full precision needed for the 0.01 check.
                const float edge = left ? normal.c.w : ink.c.w;
                const float box = left ? blocks[0].frame.x - blocks[0].a.x : blocks[0].frame.x + blocks[0].a.x;
                EXPECT_NEAR(normal.frame.x + edge, box, 0.01);
            }
        }
    }
    // The loop passes over times without a block and words without ink. These two checks prove
    // that it met both cases.
    EXPECT_TRUE(sawWhole);
    EXPECT_TRUE(sawSplit);
}

TEST(MarkerStyle, BlockColourCappedOnDarkBackdrops) {
    auto lines = grid(2, 4);
    for (bool glows : {true, false}) {
        StyleFrame f = frameOf(LyricsStyle::marker, lines, 0.5);
        f.colours.glows = glows;
        // An accent close to full brightness, so that the 10% lift from the beat has the best
        // chance of running into the cap.
        f.colours.accent = {1, 0.95f, 0.3f};
        f.stage.beat = BeatBars::Drive(1, 1, 1, 0.5, 0.5);
        auto blocks = ofKind(build(f), SceneKind::box);
        ASSERT_EQ(blocks.size(), 1u);
        const MarkerScene::Paint paint = MarkerScene::paint(f.colours);
        // With glows the block stays at or below 0.75 in each channel; without them only the
        // ordinary limit of 1 applies.
        const float cap = glows ? 0.75f : 1.f;
        EXPECT_FLOAT_EQ(blocks[0].color.x, std::min(paint.block[0] * 1.1f, cap));
        EXPECT_FLOAT_EQ(blocks[0].color.y, std::min(paint.block[1] * 1.1f, cap));
        EXPECT_LE(std::max({blocks[0].color.x, blocks[0].color.y, blocks[0].color.z}), cap);
        EXPECT_EQ(blocks[0].color.w, 0);
    }
}

TEST(MarkerStyle, LineArrivalByMotionAndTear) {
    auto lines = grid(2, 4);
    // 99 pixels. The slide begins 0.3 em, or 29.7 pixels, below the resting place, and halfway
    // through 14.85 pixels remain.
    const float em = 2 * 450 * 0.11f;
    struct Case {
        const char* name;
        bool motion, tear;
        double age;
        double opacity;  // of line 1
        float shift;
    };
    const Case cases[] = {
        {"tear: shown after 0.06 s, no slide", true, true, 0.06, 1, 0},
        {"tear: half way", true, true, 0.03, smooth(0.5), 0},
        {"still: fades over 0.15 s in place", false, false, 0.075, smooth(0.5), 0},
        {"motion: slides up from 0.3 em", true, false, 0.125, smooth(0.5), float(0.3 * em * (1 - smooth(0.5)))},
        {"motion: done after 0.25 s", true, false, 0.25, 1, 0},
    };
    // At 6 the line has arrived while its last word, due at 6.4, is still unsung. That word is
    // drawn as one quad, which makes its height a steady reference.
    StyleFrame rest = frameOf(LyricsStyle::marker, lines, 6);
    const float restY = drawing(rest, build(rest), AtlasKey::word("l1w3")).at(0).frame.y;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StyleFrame f = frameOf(LyricsStyle::marker, lines, 4 - 0.3 + c.age);
        f.look.motion = c.motion;
        f.look.sliceTear = c.tear;
        StyleMotion m;
        auto list = build(f, m);
        auto quads = drawing(f, list, AtlasKey::word("l1w3"));
        ASSERT_EQ(quads.size(), 1u);
        // A word not yet sung is drawn at 0.8, and the line's own opacity multiplies that: halfway
        // through the fade it is 0.4.
        EXPECT_NEAR(quads[0].basis.w, c.opacity * 0.8, 1e-5);
        EXPECT_NEAR(quads[0].frame.y - restY, c.shift, 1e-2);
        EXPECT_EQ(!m.tears.empty(), c.tear);
        for (const auto& t : m.tears) {
            // A tear refers to its word by position in the list. The list must keep its order
            // until the tears are applied, and each index has to point at a glyph.
            ASSERT_LT(std::size_t(t.index), list.size());
            EXPECT_EQ(list[std::size_t(t.index)].basis.z, SceneKind::glyph);
        }
    }
}

// ---- split ---------------------------------------------------------------------------------

TEST(SplitStyle, RestScrollAndCrossFade) {
    auto lines = grid(12, 3);
    // Before the first line: scroll 0, no current line.
    StyleFrame f = frameOf(LyricsStyle::split, lines, -2);
    StyleMotion m;
    auto list = build(f, m, 0.016);
    EXPECT_EQ(*m.scroll, 0);
    EXPECT_TRUE(m.isSettled);
    ASSERT_FALSE(list.empty());
    for (const auto& q : list) EXPECT_EQ(q.c.y, 0);  // nothing current

    struct Case {
        const char* name;
        std::optional<double> before;
        double expected;  // line 6 is current at t = 24.5
    };
    // The same kind of easing as in the loupe, with rate 9: 16 ms cover about 0.134 of the way
    // from 5 to 6.
    const double eased = 5 + (1 - std::exp(-9 * 0.016));
    for (const Case& c : {Case{"one line eases", 5.0, eased}, Case{"three lines jump", 3.0, 6}}) {
        StyleFrame g = frameOf(LyricsStyle::split, lines, 24.5);
        StyleMotion s;
        s.scroll = c.before;
        build(g, s, 0.016);
        EXPECT_NEAR(*s.scroll, c.expected, 1e-9) << c.name;
    }

    // Motion off: two list positions cross-fade over 0.3 s.
    StyleFrame g = frameOf(LyricsStyle::split, lines, 4 - 0.35 + 0.15);
    g.look.motion = false;
    StyleMotion s;
    auto both = build(g, s, 0);
    EXPECT_FALSE(s.isSettled);
    // The scroll is already at its goal while the picture still fades, so it says nothing about
    // whether the frame has settled.
    EXPECT_EQ(*s.scroll, 1);
    auto copies = drawing(g, both, AtlasKey::word("l1w0"));
    // The same word appears once in the old list position and once in the new one, at different
    // heights.
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NE(copies[0].frame.y, copies[1].frame.y);
    g.time = 4 - 0.35 + 0.31;
    EXPECT_EQ(drawing(g, build(g, s, 0), AtlasKey::word("l1w0")).size(), 1u);
    EXPECT_TRUE(s.isSettled);
}

TEST(SplitStyle, UnstartedWordsDimAndFarLinesBlur) {
    auto lines = grid(12, 3);
    StyleFrame f = frameOf(LyricsStyle::split, lines, 24.3);  // line 6, first word only
    StyleMotion m;
    auto list = build(f, m, 0);
    // The layout works in points, half the frame's pixels, which is why font sizes are doubled
    // below.
    const SplitLayout layout(platform::Size(800, 450));
    const auto sung = drawing(f, list, AtlasKey::word("l6w0")), waiting = drawing(f, list, AtlasKey::word("l6w2"));
    ASSERT_EQ(sung.size(), 1u);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_NEAR(waiting[0].basis.w / sung[0].basis.w, 1 - 0.38, 1e-4);
    EXPECT_FLOAT_EQ(sung[0].c.y, 1.1f);
    EXPECT_EQ(sung[0].b.w, 0);
    const float k = 2 * float(layout.fontSize) / 56;
    for (int line : {4, 3, 9}) {
        auto far = drawing(f, list, AtlasKey::word("l" + std::to_string(line) + "w0"));
        if (far.empty()) continue;
        const float d = float(std::abs(line - 6));
        const float fs = float(layout.fontSize);
        // The blur grows by 0.045 of the font size for each line beyond the first and is limited
        // twice: to 0.2 of the font size and to 8 atlas pixels. At 3 lines away it is 2 * 0.09 =
        // 0.18 font sizes in pixels, still below both limits of 0.4 and about 0.286.
        EXPECT_NEAR(far[0].b.w, std::min(2 * std::min(fs * (d - 1) * 0.045f, 0.2f * fs), 8 * k), 1e-4) << line;
        EXPECT_EQ(far[0].c.y, 0);
    }
}

// ---- dust ----------------------------------------------------------------------------------

// Inks every cell of the atlas as a solid block inside its padding.
std::shared_ptr<GlyphAtlas> inked(std::shared_ptr<GlyphAtlas> a) {
    // One byte for each pixel, row by row. Dust is placed on ink, so the atlas needs real pixels
    // here, while the other styles are tested with cells and sizes alone.
    a->pixels.assign(std::size_t(a->width) * std::size_t(a->height), 0);
    for (const auto& [key, e] : a->entries)
        for (int y = int(e.cell.minY()) + 12; y < int(e.cell.maxY()) - 12; ++y)
            for (int x = int(e.cell.minX()) + 12; x < int(e.cell.maxX()) - 12; ++x)
                a->pixels[std::size_t(y) * std::size_t(a->width) + std::size_t(x)] = 255;
    return a;
}

StyleFrame dustFrame(const std::vector<std::vector<ScriptWord>>& lines, double time) {
    StyleFrame f = frameOf(LyricsStyle::dust, lines, time);
    // The atlas was created as a non-const object in atlasFor and no other frame shares it yet, so
    // writing through the cast is well defined.
    f.atlas = inked(std::const_pointer_cast<GlyphAtlas>(f.atlas));
    return f;
}

TEST(DustStyle, BreakTimes) {
    struct Case {
        const char* name;
        std::vector<std::vector<ScriptWord>> lines;
        int line;
        std::optional<double> expected;
    };
    // The end counts as no earlier than 0.35 s after the last start, then 1.8 s are added. A next
    // line pulls the break forward to 0.6 s before its start, but never below 0.35 s after the
    // last start. In the third case 2.8 becomes 2 - 0.6 = 1.4; in the fourth 0.5 - 0.6 is
    // negative, so 0.35 holds.
    const Case cases[] = {
        {"1.8 s after the last word", {{word("a", 0, 1, 0)}}, 0, 2.8},
        {"never before 0.35 s after the last start", {{word("a", 0, 0.1, 0)}}, 0, 0.35 + 1.8},
        {"no later than 0.6 s before the next line", {{word("a", 0, 1, 0)}, {word("b", 2, 3, 1)}}, 0, 1.4},
        {"but still 0.35 s after the last start", {{word("a", 0, 1, 0)}, {word("b", 0.5, 3, 1)}}, 0, 0.35},
        {"outside the lines", {{word("a", 0, 1, 0)}}, 1, std::nullopt},
        {"before the lines", {{word("a", 0, 1, 0)}}, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto b = DustScene::breakTime(c.line, LyricsTimeline(c.lines));
        ASSERT_EQ(b.has_value(), c.expected.has_value()) << c.name;
        if (b) EXPECT_NEAR(*b, *c.expected, 1e-12) << c.name;
    }
}

TEST(DustStyle, AppearanceCrumblingAndTwoSecondsOfDust) {
    auto lines = grid(3, 3);  // line 1 from 4 to 5.6; its break at 6.2 - 0.6 = 3.4 + ... see below
    const double brk = *DustScene::breakTime(1, LyricsTimeline(lines));
    EXPECT_NEAR(brk, std::min(5.6 + 1.8, std::max(5.0 + 0.35, 8 - 0.6)), 1e-12);
    struct Case {
        const char* name;
        bool motion;
        double time;
        bool dust;   // a kind-9 quad for line 1
        int words;   // crisp quads of line 1
    };
    // The times lie close on either side of each change: dust from 0.6 s before the first word at
    // 4, crisp words as each one starts, their fade in the 0.2 s after the break, and the last
    // dust 2.2 s after it. Without motion the whole line is crisp at once.
    const Case cases[] = {
        {"0.6 s ahead: its dust gathers", true, 4 - 0.59, true, 0},
        {"first word crisp", true, 4.3, true, 1},
        {"crisp words fading after the break", true, brk + 0.1, true, 3},
        {"crisp words gone 0.2 s after it", true, brk + 0.21, true, 0},
        {"dust for 2.2 s", true, brk + 2.19, true, 0},
        {"then gone", true, brk + 2.21, false, 0},
        {"still: no dust at all", false, 4.3, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own bank, so no stored line from an earlier case can stand in for one
        // this frame should have made.
        DustBank bank;
        StyleFrame f = dustFrame(lines, c.time);
        f.look.motion = c.motion;
        StyleMotion m;
        auto list = DustScene::instances(f, m, bank);
        EXPECT_TRUE(m.isSettled);
        int words = 0;
        for (int w = 0; w < 3; ++w) words += int(drawing(f, list, AtlasKey::word("l1w" + std::to_string(w))).size());
        EXPECT_EQ(words, c.words);
        bool dust = false;
        for (const auto& q : ofKind(list, SceneKind::dust)) {
            // b.w holds the id under which the bank stores the particles. The quad itself carries
            // no particles, so the line must still be in the bank when it is drawn.
            const auto line = bank.line(std::int64_t(q.b.w));
            ASSERT_TRUE(line);
            if (std::abs(q.color.w - float(c.time - (4 - 0.6))) < 1e-4f) {
                dust = true;
                // Seconds since the break, negative while the line is still whole.
                EXPECT_NEAR(q.a.w, c.time - brk, 1e-4);
                EXPECT_FLOAT_EQ(q.frame.z, 0.42f * line->spacing);
            }
        }
        EXPECT_EQ(dust, c.dust);
    }
    // Without motion a line waits for the previous line's break and 0.3 s.
    std::vector<std::vector<ScriptWord>> close{{word("a", 0, 0.5, 0)}, {word("b", 1, 1.5, 1)}};
    // "a" ends at 0.5 and "b" starts at 1, so the break comes at 1 - 0.6 = 0.4 and "b" may appear
    // from 0.7. The two times are 0.69, just too early, and 0.85, halfway through its fade.
    const double b0 = *DustScene::breakTime(0, LyricsTimeline(close));
    for (double t : {b0 + 0.29, b0 + 0.45}) {
        StyleFrame f = dustFrame(close, t);
        f.look.motion = false;
        DustBank bank;
        StyleMotion m;
        const auto b = drawing(f, DustScene::instances(f, m, bank), AtlasKey::word("b"));
        ASSERT_EQ(b.size(), t > b0 + 0.3 ? 1u : 0u) << t;
        // Fading in over 0.3 s from then, dimmed while "a" is the last word sung.
        if (!b.empty()) EXPECT_NEAR(b[0].basis.w, 0.55 * smooth(0.15 / 0.3), 1e-6);
        // With motion off not even a stored line may be made, since making particles is work that
        // nothing would show.
        EXPECT_EQ(bank.count(), 0u);
    }
}

TEST(DustStyle, ParticlesLieOnTheInkAroundTheLine) {
    auto lines = grid(2, 3);
    StyleFrame f = dustFrame(lines, 2.0);  // every word of line 0 crisp
    DustBank bank;
    StyleMotion m;
    auto list = DustScene::instances(f, m, bank);
    auto dust = ofKind(list, SceneKind::dust);
    ASSERT_EQ(dust.size(), 1u);
    const auto line = bank.line(std::int64_t(dust[0].b.w));
    ASSERT_TRUE(line);
    // The budget follows the area of the frame in pixels. The number of particles made only has to
    // land between half of it and a quarter above it.
    const int budget = DustField::budget(1600 * 900);
    EXPECT_GT(line->particles.size(), std::size_t(budget) / 2);
    EXPECT_LE(line->particles.size(), std::size_t(budget) * 5 / 4);
    // Every particle inside the ink of one of the line's crisp words, with that word's times.
    auto words = ofKind(list, SceneKind::glyph);
    for (const DustParticle& p : line->particles) {
        // Targets are relative to the centre of the line, which here is the centre of the screen.
        const float x = 800 + p.target.x, y = 450 + p.target.y;
        const bool onInk = std::any_of(words.begin(), words.end(), [&](const SceneInstance& q) {
            // The quad covers the whole cell. Taking off 12 atlas pixels of padding at the quad's
            // scale leaves the half size of the solid block that inked() painted.
            const float inkW = q.frame.z - 12 * q.b.x, inkH = q.frame.w - 12 * q.b.x;
            return std::abs(x - q.frame.x) <= inkW + 1e-3f && std::abs(y - q.frame.y) <= inkH + 1e-3f;
        });
        EXPECT_TRUE(onInk) << x << "," << y;
        // Word times count from the appearance of the dust, 0.6 s before the first word, so no
        // start can be smaller than 0.6.
        EXPECT_GE(p.word.x, 0.6f - 1e-6f);
        EXPECT_GT(p.word.y, p.word.x);
        for (float s : {p.seed.x, p.seed.y, p.seed.z, p.seed.w}) EXPECT_TRUE(s >= 0 && s < 1);
    }
    // The same line again is the same stored line: made once.
    StyleMotion again;
    // The bank is kept but the motion is new, so finding the same id shows that the bank itself
    // recognises the line.
    f.time = 2.2;
    auto later = ofKind(DustScene::instances(f, again, bank), SceneKind::dust);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].b.w, dust[0].b.w);
    EXPECT_EQ(bank.count(), 1u);

    // A word the atlas lacks: no particles on its place, no crisp quad, the others stay put.
    auto lacking = std::make_shared<GlyphAtlas>(*f.atlas);
    lacking->entries.erase(AtlasKey::word("l0w1"));
    StyleFrame g = f;
    g.atlas = lacking;
    // A separate bank is used, so the line has to be made again from the atlas that lacks the
    // word.
    DustBank other;
    auto without = DustScene::instances(g, again, other);
    EXPECT_EQ(ofKind(without, SceneKind::glyph).size(), ofKind(list, SceneKind::glyph).size() - 1);
    const auto fewer = other.line(std::int64_t(ofKind(without, SceneKind::dust).at(0).b.w));
    ASSERT_TRUE(fewer);
    EXPECT_LT(fewer->particles.size(), line->particles.size() + std::size_t(budget));
    // The centre of the missing word, taken from the full picture and made relative to the line's
    // centre. No particle may lie within 30 pixels of it.
    const float hole = drawing(f, list, AtlasKey::word("l0w1")).at(0).frame.x - 800;
    for (const DustParticle& p : fewer->particles) EXPECT_GT(std::abs(p.target.x - hole), 30 * 2.f * 0.5f);
}

TEST(DustStyle, SeventhLineEvictsTheOldestAndIdsWrap) {
    auto lines = grid(8, 2);
    DustBank bank;
    std::vector<float> ids;
    for (int l = 0; l < 7; ++l) {
        StyleFrame f = dustFrame(lines, 4.0 * l + 0.1);
        StyleMotion m;
        auto dust = ofKind(DustScene::instances(f, m, bank), SceneKind::dust);
        ASSERT_FALSE(dust.empty());
        ids.push_back(dust.back().b.w);
    }
    // The bank holds six lines. The seventh pushes out the first one made, and an id that was
    // pushed out finds nothing.
    EXPECT_EQ(bank.count(), 6u);
    EXPECT_FALSE(bank.line(std::int64_t(ids[0])));
    for (int l = 1; l < 7; ++l) EXPECT_TRUE(bank.line(std::int64_t(ids[std::size_t(l)]))) << l;

    // The id travels to the quad as a float, and 16777216, or 2 to the 24th, is where floats stop
    // telling neighbouring integers apart. The next id after 16777215 is therefore 1, which also
    // leaves 0 unused.
    DustBank last(16777215);
    std::vector<float> wrapped;
    for (int l = 0; l < 2; ++l) {
        StyleFrame f = dustFrame(lines, 4.0 * l + 0.1);
        StyleMotion m;
        wrapped.push_back(ofKind(DustScene::instances(f, m, last), SceneKind::dust).back().b.w);
    }
    EXPECT_EQ(wrapped, (std::vector<float>{16777215.f, 1.f}));
}

// ---- all builders --------------------------------------------------------------------------

TEST(StyleBuilders, MissingWordsKeepTheirPlaceAndAreNotDrawn) {
    auto lines = grid(3, 4);
    for (LyricsStyle style : {LyricsStyle::chips, LyricsStyle::depth, LyricsStyle::marker, LyricsStyle::loupe,
                              LyricsStyle::split, LyricsStyle::cascade}) {
        SCOPED_TRACE(lyrics_style::rawValue(style));
        // Measured as wide as the estimate for a word the atlas lacks (0.55 em a character).
        StyleFrame f = frameOf(style, lines, 5.9, {{"l1w1", 4 * 56 * 0.55}});
        // Without motion the word positions do not depend on how far an entrance has come, so the
        // two builds can be compared directly.
        f.look.motion = false;
        auto full = build(f);
        auto lacking = std::make_shared<GlyphAtlas>(*f.atlas);
        lacking->entries.erase(AtlasKey::word("l1w1"));
        f.atlas = lacking;
        auto list = build(f);
        // Looking the word up in the reduced atlas is enough for both lists: removing one entry
        // leaves the cells of the others where they were.
        const GlyphAtlas::Entry* kept = f.atlas->word("l1w2");
        const auto before = std::find_if(full.begin(), full.end(), [&](const auto& q) { return q.a == f.atlas->uv(*kept); });
        const auto after = std::find_if(list.begin(), list.end(), [&](const auto& q) { return q.a == f.atlas->uv(*kept); });
        ASSERT_NE(before, full.end());
        ASSERT_NE(after, list.end());
        EXPECT_FLOAT_EQ(before->frame.x, after->frame.x);
        EXPECT_LT(list.size(), full.size());
    }
}

// ---- reused arrays ---------------------------------------------------------------------------

// A host keeps one instance array from frame to frame: every builder fills it as it fills a fresh
// one, whatever it held before, through line changes, word starts with their tears, plates and
// bars, with and without motion.
TEST(StyleBuilders, AReusedArrayGetsTheSameFrameAsAFreshOne) {
    const auto lines = grid(6, 5);
    // Nine old instances, one of them with a frame of its own. A builder that only appended, or
    // overwrote without trimming, would let them through.
    std::vector<SceneInstance> reused(9);  // left over from another picture
    reused[4].frame = {1, 2, 3, 4};
    for (LyricsStyle style : lyrics_style::allCases()) {
        // The constellation style is left out of this comparison.
        if (style == LyricsStyle::constellation) continue;
        for (bool motion : {true, false}) {
            SCOPED_TRACE(lyrics_style::rawValue(style) + (motion ? " with motion" : " without motion"));
            StyleFrame f = frameOf(style, lines, 0);
            f.look.motion = motion;
            f.look.sliceTear = true;
            f.look.plate = !motion;
            f.stage.bars = true;
            // Both states live through all 320 frames and get the same steps, so a difference in
            // what a builder remembers would also show up in later frames.
            StyleMotion fresh, kept;
            for (int i = 0; i < 320; ++i) {
                // Runs from -0.5 to about 26.1, while the last word ends at 23.8.
                f.time = -0.5 + i / 12.0;  // through all six lines and past the end
                f.clock = float(i) / 12.f;
                std::vector<SceneInstance> made = StyleScenes::instances(f, fresh, 1.0 / 12);
                StyleScenes::instances(f, kept, 1.0 / 12, reused);
                // ASSERT stops at the first frame that differs; after it the kept array and state
                // would only repeat the same difference.
                ASSERT_EQ(reused, made) << "at " << f.time;
                ASSERT_EQ(kept.tears, fresh.tears) << "at " << f.time;
                EXPECT_EQ(kept.scroll, fresh.scroll);
                EXPECT_EQ(kept.isSettled, fresh.isSettled);
                // Tears are applied to both lists in place. The reused one thus enters the next
                // frame with torn quads still in it, which the builder has to replace.
                SliceTearScene::apply(made, fresh.tears, f);
                SliceTearScene::apply(reused, kept.tears, f);
                ASSERT_EQ(reused, made) << "torn at " << f.time;
            }
        }
    }
}

// The layouts' forms that fill a caller's vector replace what it held.
TEST(StyleBuilders, LayoutsFillingAKeptVectorReplaceItsContents) {
    const LyricsTimeline timeline(grid(4, 5));
    // The vectors start with sizes and contents of their own, so leftovers would make the
    // comparison fail.
    std::vector<LoupeLayout::Row> rows(3);
    std::vector<CascadeLayout::Rung> rungs(5);
    std::vector<KineticStack::Neighbour> neighbours(2);
    std::vector<double> offsets(7, 42.0), bands(12, 42.0);
    const SplitLayout split(platform::Size(800, 500));
    const KineticStack::Layout stack = KineticStack::layout(900, 300, false);
    std::uint64_t seed = 7;
    // The times cover the silence before the song, words and line changes, the moment after the
    // last word ends at 15.8, and long after. Divided by 4 they serve as a scroll, which then also
    // runs below 0 and past the four lines.
    for (double t : {-1.0, 0.1, 0.85, 3.9, 4.05, 7.3, 15.9, 40.0}) {
        SCOPED_TRACE(t);
        LoupeLayout::rows(t / 4, 4, rows);
        EXPECT_EQ(rows, LoupeLayout::rows(t / 4, 4));
        for (bool motion : {true, false}) {
            CascadeLayout::rungs(timeline, t, motion, rungs);
            EXPECT_EQ(rungs, CascadeLayout::rungs(timeline, t, motion));
            KineticStack::neighbours(t, motion, stack, {400, 500}, 2, 1, neighbours);
            EXPECT_EQ(neighbours, KineticStack::neighbours(t, motion, stack, {400, 500}, 2, 1));
        }
        const std::vector<int> rowCounts{1, 2, 1, 3};
        split.offsets(rowCounts, 3, 3 + t / 10, offsets);
        EXPECT_EQ(offsets, split.offsets(rowCounts, 3, 3 + t / 10));
        // A linear congruential step whose unsigned overflow wraps by the rules of the language.
        // The start is fixed, so each run tests the same seeds.
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        SliceTear::offsets(seed, bands);
        EXPECT_EQ(bands, SliceTear::offsets(seed));
    }
    // No lines at all must leave the vector empty, not with the offsets of the last round.
    split.offsets({}, 0, 0, offsets);
    EXPECT_TRUE(offsets.empty());
}

// The chips' and the marker's searches count rows without making them: the count is the rows'.
TEST(StyleBuilders, CountedRowsAreTheRowsMade) {
    // The widths include no words, a word wider than most limits, and words of no width. Some
    // limits are met exactly, where fitting and not fitting are closest: 120 + 30 is 150 without a
    // gap, and 100 + 10 + 100 is 210 with one.
    const std::vector<std::vector<double>> lines{
        {}, {50}, {400}, {50, 60, 70}, {120, 30, 200, 80, 10, 95, 300}, {0, 0, 0}, {100, 100, 100, 100}};
    for (const auto& widths : lines)
        for (double limit : {0.0, 49.9, 100.0, 150.0, 210.0, 219.999999999, 1000.0})
            for (double gap : {0.0, 10.0})
                for (double slack : {0.0, 1e-9}) {
                    SCOPED_TRACE(testing::Message() << widths.size() << " words, limit " << limit << ", gap " << gap);
                    // Both functions must break rows by the same rule, with the same slack. If
                    // they drifted apart, a size chosen by counting would not match the rows then
                    // laid out.
                    EXPECT_EQ(layout_math::greedyRowCount(widths, gap, limit, slack),
                              layout_math::greedyRows(widths, gap, limit, slack).size());
                }
}

}  // namespace style_builders_test
