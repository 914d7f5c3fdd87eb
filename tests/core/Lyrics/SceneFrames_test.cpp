// The lyrics scene's pure parts: the prepared record (sizes, keys, boxes, cells), the
// constellation's quads, the decorations every style gets, and the scene's geometry helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/Lyrics/LRC.h"
#include "core/Lyrics/LyricsSample.h"
#include "core/Lyrics/LyricsScatter.h"
#include "core/Lyrics/SceneFrames.h"
#include "core/Lyrics/WordPictures.h"

namespace scene_frames_test {

using namespace tolvin;

// An atlas whose cells are laid out by hand: every key 100 x 60 pixels of text in a 124 x 84 cell.
std::shared_ptr<const GlyphAtlas> handAtlas(const std::vector<AtlasKey>& keys, bool withEmojiSheet = false) {
    auto a = std::make_shared<GlyphAtlas>();
    a->height = 1024;
    double x = 0, y = 0;
    for (const auto& k : keys) {
        // Emoji live on a sheet of their own, so they take no place in the grid of text cells, and
        // sharing one cell does no harm to lookups of words.
        if (k.kind == AtlasKeyKind::emoji) {
            a->emoji.cells[k.text] = Rect(0, 0, 123, 123);
            continue;
        }
        // The cell leaves 12 pixels on each side of the 100 x 60 text.
        a->entries[k] = {Rect(x, y, 124, 84), Size(100, 60)};
        x += 124;
        // Starts a new row when another cell would pass the right edge. Each text cell thus keeps
        // its own corner, which the lookup of words by texture position depends on. The fixed
        // height of 1024 holds twelve rows of 84, so the keys have to fit in that.
        if (x + 124 > GlyphAtlas::atlasWidth) {
            x = 0;
            y += 84;
        }
    }
    // The cells are listed either way; the sheet has a size only when a test asks for one.
    if (withEmojiSheet) {
        a->emoji.width = 1024;
        a->emoji.height = 128;
    }
    return a;
}

// The duration of 60 s gives the last line an end, as no stamp follows it.
std::vector<std::vector<ScriptWord>> scriptOf(const char* lrc) { return WordStage::script(LRC::parse(lrc, 60)); }

// Many tests look at 5.2 s, which falls in the second line, and at -30 and 500 s, which fall well
// outside the song.
const char* const song =
    "[00:01.00]coffee on the window\n"
    "[00:04.00]while the rain comes down\n"
    "[00:08.00]and the city hums\n"
    "[00:12.00]love me love me\n";

// Goes through the real chain: the script decides the keys, the keys fill the hand-made atlas, and
// script and atlas make the record. Asking for the keys first means that the words of the script
// have cells when quads are built. The keys are the constellation's, whatever style a test sets
// later.
ScenePrepared prepared(const char* lrc = song, Size size = {800, 500}, bool emoji = false) {
    const auto script = scriptOf(lrc);
    std::vector<AtlasKey> keys;
    for (const auto& k : SceneFrames::keys(script, LyricsStyle::constellation, 0).all) keys.push_back(k);
    return SceneFrames::makePrepared("song", 1, size, {}, script, {}, handAtlas(keys, emoji));
}

// Builds the quad a style would draw for a word. Its texture position is that of the word's cell,
// which is how decorate can tell which word it shows. The text must be in the atlas, since the
// cell is used without a check.
SceneInstance wordQuad(const ScenePrepared& p, const std::string& text, float opacity = 1, float clip = 1000000) {
    const auto* e = p.atlas->word(text);
    SceneInstance q;
    q.frame = {200, 100, 50, 30};
    // The basis holds the cosine and sine of the turn, then the kind, then the opacity, so 1, 0 is
    // upright.
    q.basis = {1, 0, SceneKind::glyph, opacity};
    q.color = {1, 1, 1, 1};
    q.a = p.atlas->uv(*e);
    q.b = {0.5f, 0.1f, 0.6f, 0};
    // The last lane is the clip. The large default counts as unclipped.
    q.c = {0, 0, 0, clip};
    return q;
}

// ---- preparation ---------------------------------------------------------------------------

TEST(ScenePreparation, TypeSizeFollowsTheHeight) {
    struct Case {
        double height, textScale, points;
    };
    // The size from the height is held between 15 and 22, and the text scale is applied
    // afterwards. A scale of 2 on the smallest size therefore gives 30, and 0.5 on the largest
    // gives 11, both outside those limits.
    const Case cases[] = {{300, 1, 15}, {500, 1, 18}, {1000, 1, 22}, {300, 2, 30}, {1000, 0.5, 11}, {41, 1, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_NEAR(SceneFrames::points(c.height, c.textScale), c.points, 1e-9);
    }
}

TEST(ScenePreparation, WordBoxesAreMeasuredOrEstimated) {
    MeasuredSizes sizes{{AtlasKey::word("rain"), Size(112, 70)}};
    // The stored size is scaled to the type size asked for; at 28 points 112 x 70 becomes 56 x 35.
    const Size measured = SceneFrames::wordBox("rain", sizes, 28);
    EXPECT_NEAR(measured.width, 56, 1e-9);
    EXPECT_NEAR(measured.height, 35, 1e-9);
    // With no measurement the width is guessed from the character count: 4 x 18 x 0.58 = 41.76,
    // and the height is 1.25 x 18 = 22.5.
    const Size missing = SceneFrames::wordBox("city", sizes, 18);  // four characters at 18 points
    EXPECT_NEAR(missing.width, 41.76, 1e-9);
    EXPECT_NEAR(missing.height, 22.5, 1e-9);
    // A symbol picture of the same spelling is not the word's measurement.
    MeasuredSizes icons{{AtlasKey::icon("rain"), Size(500, 500)}};
    EXPECT_NEAR(SceneFrames::wordBox("rain", icons, 18).width, 41.76, 1e-9);
}

TEST(ScenePreparation, WordsAroundNowAndTheFirstTwoLines) {
    const auto script = scriptOf(
        "[00:00.00]one two\n[00:05.00]three\n[00:20.00]four\n[00:40.00]five six\n[01:10.00]seven\n[02:00.00]eight\n");
    struct Case {
        double time;
        std::set<std::string> words;
    };
    // The window reaches 10 s back and 30 s ahead, and the first two lines are added whatever the
    // time. At 45 s it covers 35 to 75, which takes in the lines at 40 and 70 but not the one at
    // 20.
    const Case cases[] = {
        {0, {"one", "two", "three", "four"}},               // 20 s ahead is inside the 30 s window
        {15, {"one", "two", "three", "four", "five", "six"}},
        {45, {"one", "two", "three", "five", "six", "seven"}},   // 40 s is within 10 s before
        {1000, {"one", "two", "three"}},                     // far past the end: the first two lines
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(SceneFrames::wordsAround(script, c.time), c.words);
    }
    // With no lines there are no first two to add, so the set stays empty.
    EXPECT_TRUE(SceneFrames::wordsAround({}, 0).empty());
}

TEST(ScenePreparation, KeysHoldTheStylesExtrasAndSungWordsStayWords) {
    // Script words made by hand: the script's own trimming may take the private-use character off.
    const std::vector<std::vector<ScriptWord>> script{
        {{"\xEF\xA3\xBF" "icon:trash", 1, 1.5, 0, true}, {"rain", 1.5, 2, 0, true}, {"heart", 2, 3, 0, true}}};
    const auto terminal = SceneFrames::keys(script, LyricsStyle::terminal, 0);
    EXPECT_TRUE(terminal.all.count(AtlasKey::word("\xE2\x80\xBA")));   // the prompt
    // The prompt is also in the set named first, not just in the full one.
    EXPECT_TRUE(terminal.first.count(AtlasKey::word("\xE2\x80\xBA")));
    // A sung word that reads like a picture key is still a word.
    EXPECT_TRUE(terminal.all.count(AtlasKey::word("\xEF\xA3\xBF" "icon:trash")));
    // The kind is part of the key, so text spelled like a picture's name must not bring that
    // picture in.
    EXPECT_FALSE(terminal.all.count(AtlasKey::icon("trash")));
    // Pictures come from their makers.
    if (auto icon = AtlasKey::iconFor("heart")) {
        // Checked only if the word table has a symbol for the word, so the test does not depend on
        // the table's contents.
        EXPECT_TRUE(terminal.all.count(*icon));
    }
    const auto kinetic = SceneFrames::keys(script, LyricsStyle::kinetic, 0);
    int phrases = 0;
    // Adds the comparison's result, 1 for a phrase and 0 for any other kind.
    for (const auto& k : kinetic.all) phrases += k.kind == AtlasKeyKind::phrase;
    EXPECT_GT(phrases, 0);
    // The prompt belongs to the terminal style, and a style that does not draw it must not ask for
    // its cell.
    EXPECT_EQ(SceneFrames::keys(script, LyricsStyle::lines, 0).all.count(AtlasKey::word("\xE2\x80\xBA")), 0u);
}

TEST(ScenePreparation, RecordHoldsLayoutTimelineStarsAndCells) {
    const ScenePrepared p = prepared();
    EXPECT_EQ(p.field.stars.size(), 90u);
    // Stage and timeline hold the same number of words, so one index can serve for both.
    EXPECT_EQ(p.stage->words.size(), p.timeline->words().size());
    EXPECT_EQ(p.points, 18);
    EXPECT_EQ(p.stage->layout.style.ringRadius, 14);  // round(0.8 x 18)
    // The layout's seed comes from the song's key, so the same song gets the same star map each
    // time it is prepared.
    EXPECT_EQ(p.stage->layout.seed, StarLayout::seedFor("song"));
    // Every word's cell names it, and no picture cell is in the list.
    const auto* cell = p.atlas->word("window");
    ASSERT_TRUE(cell);
    const GpuFloat4 uv = p.atlas->uv(*cell);
    // The map is keyed by the corner of a cell in texture space, the same two numbers a glyph quad
    // carries, which leads from a drawn quad back to its word.
    const auto found = p.textByUV.find(UVKey::of(uv.x, uv.y));
    ASSERT_NE(found, p.textByUV.end());
    EXPECT_EQ(found->second.key, AtlasKey::word("window"));
    for (const auto& [key, word] : p.textByUV) EXPECT_NE(word.key.kind, AtlasKeyKind::icon);
}

TEST(ScenePreparation, LyricsIdentityFollowsEveryPart) {
    const Lyrics a = LRC::parse(song, 60);
    Lyrics timing = a;
    // Even a hundredth of a second on one word must change the identity, or a record laid out for
    // the old timing could be used again.
    timing.lines[1].words[0].start += 0.01;
    Lyrics text = a;
    text.lines[0].text += "!";
    Lyrics split = a;
    // "coffee" and "on" become "coff" and "eeon". Joined they read the same, so the identity has
    // to take in where one word ends and the next begins, not just the letters.
    split.lines[0].words[0].text = "coff";
    split.lines[0].words[1].text = "eeon";
    // Two separate parses of one text must agree, so the identity rests on the content and not on
    // the objects.
    EXPECT_EQ(SceneFrames::lyricsIdentity(a), SceneFrames::lyricsIdentity(LRC::parse(song, 60)));
    for (const Lyrics* other : {&timing, &text, &split}) EXPECT_NE(SceneFrames::lyricsIdentity(a), SceneFrames::lyricsIdentity(*other));
}

// ---- the constellation ---------------------------------------------------------------------

std::vector<SceneInstance> constellationAt(const ScenePrepared& p, double t, bool motion, float twinkle = 0,
                                           bool glows = true) {
    // Follows the order the scene needs: the stage works out the frame for the time first, then
    // the constellation turns that frame and its input into quads.
    WordStage::Frame frame;
    p.stage->frame(t, frame);
    SceneFrames::ConstellationInput in;
    in.scale = 2;
    in.motion = motion;
    in.twinkle = twinkle;
    in.colours.glows = glows;
    std::vector<SceneInstance> out;
    SceneFrames::constellation(p, frame, in, out);
    return out;
}

TEST(ConstellationFrames, OutputOrderStarsLinesDotsLabels) {
    const ScenePrepared p = prepared();
    const auto out = constellationAt(p, 5.2, true);
    // More than the 90 background stars must come out, or the loop over the remaining quads would
    // pass without checking any.
    ASSERT_GT(out.size(), 90u);
    for (std::size_t i = 0; i < 90; ++i) EXPECT_EQ(out[i].basis.z, SceneKind::star);
    // After the stars: lines, then dots (halo and flare after the focus), then labels (the
    // focus's glow before its label). Ranks never go down.
    auto rank = [](const SceneInstance& q, const SceneInstance* next) {
        if (q.basis.z == SceneKind::link) return 1;
        if (q.basis.z == SceneKind::star || q.basis.z == SceneKind::halo) return 2;
        // A glow is accepted only directly before a label, since it has to lie under that label's
        // text; anywhere else it ranks 0 and fails.
        if (q.basis.z == SceneKind::pool) return next && next->basis.z == SceneKind::glyph ? 3 : 0;
        if (q.basis.z == SceneKind::glyph) return 3;
        return 0;
    };
    int last = 1, labels = 0, halos = 0;
    for (std::size_t i = 90; i < out.size(); ++i) {
        const int r = rank(out[i], i + 1 < out.size() ? &out[i + 1] : nullptr);
        ASSERT_NE(r, 0) << "unexpected kind " << out[i].basis.z << " at " << i;
        // Equal ranks may follow each other, but a drop means that a quad would be painted over
        // something meant to lie on top of it.
        EXPECT_GE(r, last) << i;
        last = r;
        labels += out[i].basis.z == SceneKind::glyph;
        halos += out[i].basis.z == SceneKind::halo;
    }
    EXPECT_GT(labels, 0);
    // Only the word in focus has a halo, so there is exactly one.
    EXPECT_EQ(halos, 1);
}

TEST(ConstellationFrames, UnlitPagesDrawOnlyDimmedStars) {
    const ScenePrepared p = prepared();
    // One time before the first word and one long after the last, when no word is lit.
    for (double t : {-30.0, 500.0}) {
        SCOPED_TRACE(t);
        const auto out = constellationAt(p, t, true, 3);
        ASSERT_EQ(out.size(), 90u);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto& s = p.field.stars[i];
            // Repeats the twinkle formula with the same clock value, 3, that was passed in above.
            // Each star's own phase and rate keep the stars from pulsing together.
            const float tw = std::sin(s.phase + 3 * s.rate);
            // The wave takes the factor from 0.30 to 1, and 0.35 dims the whole field. A star at
            // its peak shows 0.35 of its brightness and at its lowest 0.105.
            EXPECT_NEAR(out[i].basis.w, s.brightness * (0.65f + 0.35f * tw) * 0.35f, 1e-5);
        }
    }
}

TEST(ConstellationFrames, WithoutMotionNothingTwinklesOrTurns) {
    const ScenePrepared p = prepared();
    const auto a = constellationAt(p, 5.2, false, 0);
    const auto b = constellationAt(p, 5.2, false, 7.5);
    // The two calls differ only in the twinkle clock, so equality of the whole list shows that no
    // quad uses it when motion is off.
    EXPECT_EQ(a, b);  // the twinkle clock does not reach the picture
    for (const auto& q : a) {
        // A value of 0 in this lane leaves a line undivided, with no part of it still being drawn
        // in.
        if (q.basis.z == SceneKind::link) EXPECT_EQ(q.a.z, 0) << "lines are drawn whole";
        // The flare shares its kind with the stars and is told apart by the 1 in this lane. A
        // cosine of 1 means no turn.
        if (q.basis.z == SceneKind::star && q.a.w == 1) EXPECT_EQ(q.basis.x, 1) << "the flare does not turn";
    }
}

// The background stars twinkle by their own clock when one is given; everything else by the
// frame's. Held, only the quads near the words change from frame to frame.
TEST(ConstellationFrames, TheBackgroundStarsTwinkleByTheirOwnClock) {
    const ScenePrepared p = prepared();
    // A negative stars value means that the field has no clock of its own and follows twinkle.
    const auto at = [&](float twinkle, float stars) {
        WordStage::Frame frame;
        p.stage->frame(5.2, frame);
        SceneFrames::ConstellationInput in;
        in.scale = 2;
        in.twinkle = twinkle;
        in.starTwinkle = stars;
        std::vector<SceneInstance> out;
        SceneFrames::constellation(p, frame, in, out);
        return out;
    };
    // held moves the frame's clock and keeps the stars' clock, and moved does the opposite, so
    // each clock's reach is seen by itself.
    const auto plain = at(3, -1), same = at(3, 3), held = at(3.05f, 3), moved = at(3, 3.05f);
    const std::size_t stars = p.field.stars.size();
    ASSERT_GT(plain.size(), stars);
    EXPECT_EQ(plain, same) << "without a clock of their own they follow the frame's";
    // The background stars come first in the list, so the first quads up to their count are the
    // field and the rest belong to the words.
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + std::ptrdiff_t(stars), held.begin()));
    EXPECT_FALSE(std::equal(plain.begin(), plain.begin() + std::ptrdiff_t(stars), moved.begin()));
    // The form with four iterators also fails when the lengths differ, so an added or lost quad is
    // noticed.
    EXPECT_TRUE(std::equal(plain.begin() + std::ptrdiff_t(stars), plain.end(), moved.begin() + std::ptrdiff_t(stars),
                           moved.end()))
        << "their clock moves the background stars alone";
}

// Held at the camera of their step, the background stars stay put while the camera glides on; the
// focus's flare turns by its own clock. Neither touches the other quads.
TEST(ConstellationFrames, TheFieldsCameraAndTheFlaresClockMoveOnlyTheirQuads) {
    const ScenePrepared p = prepared();
    // An empty field camera means the frame's camera is used, and a negative turn means the flare
    // follows the twinkle clock, 3 here.
    const auto at = [&](Point camera, std::optional<Point> field, float turn) {
        WordStage::Frame frame;
        p.stage->frame(5.2, frame);
        SceneFrames::ConstellationInput in;
        in.scale = 2;
        in.twinkle = 3;
        in.camera = camera;
        in.starCamera = field;
        in.turn = turn;
        std::vector<SceneInstance> out;
        SceneFrames::constellation(p, frame, in, out);
        return out;
    };
    const std::ptrdiff_t stars = std::ptrdiff_t(p.field.stars.size());
    const auto plain = at({10, 5}, std::nullopt, -1);
    EXPECT_EQ(plain, at({10, 5}, Point{10, 5}, 3)) << "the frame's camera and clock when none of their own";
    // The frame's camera moves but the field is held at the old one. Equality of the whole list
    // shows that lines, dots and labels do not depend on the camera passed in.
    EXPECT_EQ(plain, at({40, -20}, Point{10, 5}, 3)) << "the words do not follow the camera; the held field neither";
    const auto glided = at({40, -20}, std::nullopt, -1);
    // With no camera of its own the field follows the frame's, so the stars shift here, in
    // contrast to the held case above.
    EXPECT_FALSE(std::equal(plain.begin(), plain.begin() + stars, glided.begin()));
    const auto turned = at({10, 5}, std::nullopt, 9);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + stars, turned.begin()));
    int changed = 0;
    for (std::size_t i = std::size_t(stars); i < plain.size(); ++i) {
        // Both lists have the same order, so quads can be compared by index and those left
        // untouched by the turn are skipped.
        if (plain[i] == turned[i]) continue;
        ++changed;
        EXPECT_TRUE(plain[i].basis.z == SceneKind::halo || plain[i].a.w == 1) << "only the halo and the flare";
    }
    // Exactly the halo and the flare change. Fewer would mean that one of them ignores the clock.
    EXPECT_EQ(changed, 2);
}

TEST(ConstellationFrames, FocusDecorationsNeedEmphasisAndGlow) {
    const ScenePrepared p = prepared();
    // Kinds are stored as floats but are set from constants and not calculated, so an exact
    // comparison works.
    auto count = [](const std::vector<SceneInstance>& out, float kind) {
        return std::count_if(out.begin(), out.end(), [&](const SceneInstance& q) { return q.basis.z == kind; });
    };
    const auto glowing = constellationAt(p, 5.2, true, 0, true);
    EXPECT_EQ(count(glowing, SceneKind::halo), 1);
    EXPECT_EQ(count(glowing, SceneKind::pool), 1);
    const auto plain = constellationAt(p, 5.2, true, 0, false);
    EXPECT_EQ(count(plain, SceneKind::halo), 1);
    // Turning glows off removes the pool under the label, while the halo around the dot depends on
    // the focus alone and stays.
    EXPECT_EQ(count(plain, SceneKind::pool), 0);  // the label glow only with glows on
    const auto before = constellationAt(p, -30, true);
    EXPECT_EQ(count(before, SceneKind::halo), 0);
}

// ---- decorations ---------------------------------------------------------------------------

TEST(SceneDecorations, WhatEachLookChanges) {
    const ScenePrepared p = prepared();
    SceneInstance star;
    // A star has no word behind its texture position, so it serves as the quad that decorate must
    // pass over.
    star.frame = {10, 10, 4, 4};
    star.basis = {1, 0, SceneKind::star, 1};
    const std::vector<SceneInstance> base{wordQuad(p, "rain"), star};
    struct Case {
        const char* name;
        LyricsStyle style;
        double scatter, lean;
        bool moved, turned;
    };
    // The constellation has its own way of scattering words, so decorate must not move them a
    // second time. The lean is not part of that and still applies.
    const Case cases[] = {
        {"nothing on", LyricsStyle::lines, 0, 0, false, false},
        {"constellation scatters itself", LyricsStyle::constellation, 0.5, 0, false, false},
        {"constellation leans", LyricsStyle::constellation, 0.5, 0.3, false, true},
        {"lines scatter", LyricsStyle::lines, 0.5, 0, true, false},
        {"lines scatter and lean", LyricsStyle::lines, 0.5, 0.3, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LyricsLook look;
        look.style = c.style;
        look.scatter = c.scatter;
        look.lean = c.lean;
        auto out = base;
        // The last two arguments are the scale, 2 pixels to a point, and the song time in seconds.
        SceneFrames::decorate(out, p, look, {}, 2, 5);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[1], star);  // a quad that is no word is never touched
        // Either axis counts, as the scatter could leave one of them almost unchanged.
        EXPECT_EQ(out[0].frame.x != base[0].frame.x || out[0].frame.y != base[0].frame.y, c.moved);
        EXPECT_EQ(out[0].basis.x != 1, c.turned);
        if (c.moved) {
            // Works out the expected shift from the same word id, layout seed and amount, with a
            // reach of 0.6 of the scene's height, 500. The result is in points, so it is doubled
            // for the quad's pixels.
            const auto o = LyricsScatter::offset(LyricsScatter::id("rain"), p.stage->layout.seed, 0.5, 0.6 * 500);
            EXPECT_NEAR(out[0].frame.x, 200 + float(o.dx) * 2, 1e-3);
        }
    }
}

TEST(SceneDecorations, SymbolsFollowWordsAndClippedWordsGetNone) {
    const auto heart = AtlasKey::iconFor("love");
    ASSERT_TRUE(heart) << "the word table gives love a symbol";
    const ScenePrepared p = prepared();
    LyricsLook look;
    look.style = LyricsStyle::lines;
    look.glyphs = LyricsGlyphs::symbols;
    // The first quad is unclipped at opacity 0.8; the second is the same word with a clip of 5000,
    // so the clip is what denies it a picture.
    std::vector<SceneInstance> out{wordQuad(p, "love", 0.8f), wordQuad(p, "love", 1, 5000)};
    SceneFrames::decorate(out, p, look, {}, 2, 13);
    ASSERT_EQ(out.size(), 3u);  // the clipped one gets no picture
    const SceneInstance& pic = out[2];
    EXPECT_EQ(pic.basis.z, SceneKind::glyph);
    // A symbol shows at 0.9 of its word's opacity, here 0.72, so it fades along with the word.
    EXPECT_NEAR(pic.basis.w, 0.9f * 0.8f, 1e-6);
    // Compares centres: a symbol stands to the right of its word, an emoji to the left.
    EXPECT_GT(pic.frame.x, out[0].frame.x);  // after the word
    const auto uv = p.atlas->uv(*p.atlas->entry(heart->view()));
    EXPECT_EQ(pic.a, uv);
    // A chips look draws its own pictures.
    look.style = LyricsStyle::chips;
    std::vector<SceneInstance> chips{wordQuad(p, "love")};
    SceneFrames::decorate(chips, p, look, {}, 2, 13);
    // The style is the only thing that changed, so a second quad here would be a picture drawn
    // twice.
    EXPECT_EQ(chips.size(), 1u);
}

TEST(SceneDecorations, EmojiWaitsFaintlyExceptInTheConstellation) {
    const char* lrc = "[00:01.00]coffee and rain\n[00:05.00]rain again\n";
    // Asks for the emoji sheet, which the other tests leave without a size.
    const ScenePrepared p = prepared(lrc, {800, 500}, true);
    if (p.glyphStarts.empty()) GTEST_SKIP() << "no emoji chosen for these words";
    // Takes a word that did get an emoji, so the test does not depend on which one was chosen.
    const std::string word = p.glyphStarts.begin()->first;
    struct Case {
        LyricsStyle style;
        double time;
        float opacity;  // of the picture, by a word at opacity 1; -1: none
    };
    // Before the word is first sung its emoji waits at 0.35, except in the constellation, which
    // shows none yet. Long afterwards it stands at full strength.
    const Case cases[] = {
        {LyricsStyle::lines, 0, 0.35f},          // before its first start
        {LyricsStyle::constellation, 0, -1},
        {LyricsStyle::lines, 30, 1},             // long after: fully shown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.style) * 100 + int(c.time));
        LyricsLook look;
        look.style = c.style;
        look.glyphs = LyricsGlyphs::emoji;
        std::vector<SceneInstance> out{wordQuad(p, word)};
        SceneFrames::decorate(out, p, look, {}, 2, c.time);
        if (c.opacity < 0) {
            EXPECT_EQ(out.size(), 1u);
        } else {
            ASSERT_EQ(out.size(), 2u);
            EXPECT_EQ(out[1].basis.z, SceneKind::picture);
            // The word's own opacity is 1, so the picture's opacity is its fade alone.
            EXPECT_NEAR(out[1].basis.w, c.opacity, 1e-5);
            EXPECT_LT(out[1].frame.x, out[0].frame.x);  // before the word
        }
    }
}

// ---- geometry ------------------------------------------------------------------------------

TEST(SceneGeometry, SceneRectGrowsAndFallsBackToTheView) {
    struct Case {
        Rect content;
        Rect expected;
    };
    // Content is in points in a view of 300 x 200; the result is in pixels at scale 2. It grows by
    // 24 points on each side: 50 becomes (50 - 24) x 2 = 52, and the width (200 + 48) x 2 = 496.
    // The result is cut to the view and rounded outward: 110.25 + 24 = 134.25 points is 268.5
    // pixels, which becomes 269.
    const Case cases[] = {
        {{50, 40, 200, 120}, {52, 32, 496, 336}},
        {{400, 300, 50, 50}, {0, 0, 600, 400}},      // more than 24 points outside
        {{0, 0, 300, 200}, {0, 0, 600, 400}},
        {{10.25, 10.25, 100, 100}, {0, 0, 269, 269}},  // outward to whole pixels
        {{NAN, 0, 10, 10}, {0, 0, 600, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.minX());
        EXPECT_EQ(SceneFrames::sceneRect(c.content, {300, 200}, 2), c.expected);
    }
}

TEST(SceneGeometry, WordsBoxIgnoresDimWordsAndEasingHoldsIt) {
    // Makes a word quad with its centre at x, y and half sizes of 50 and 10.
    auto glyph = [](float x, float y, float opacity) {
        SceneInstance q;
        q.frame = {x, y, 50, 10};
        q.basis = {1, 0, SceneKind::glyph, opacity};
        return q;
    };
    const std::vector<SceneInstance> dim{glyph(10, 10, 0.05f), glyph(90, 90, 0.01f)};
    // When no word is bright enough the box is all zeros, which ease below takes as a sign that
    // there are no words.
    EXPECT_EQ(SceneFrames::wordsInView(dim, {0, 0}), GpuFloat4{});
    // The word at 900 has an opacity of 0.2 and must not stretch the box, while the one at 0.5
    // counts.
    const std::vector<SceneInstance> lit{glyph(100, 100, 1), glyph(300, 100, 0.5f), glyph(900, 900, 0.2f)};
    const GpuFloat4 box = SceneFrames::wordsInView(lit, {5, 7});
    // The box is a centre and half sizes. Words count with 0.72 of their half size, so the edges
    // are 100 - 36 = 64 and 300 + 36 = 336. Their middle is 200, and the offset of 5 is added.
    EXPECT_NEAR(box.x, 205, 1e-4);
    EXPECT_NEAR(box.y, 107, 1e-4);
    EXPECT_NEAR(box.z, 136, 1e-4);  // (336 - 64) / 2
    EXPECT_NEAR(box.w, 7.2, 1e-4);

    // The caller owns this state. ease reads it, moves it towards the target and writes it back,
    // so the calls below build on one another in order.
    std::optional<GpuFloat4> now;
    EXPECT_EQ(SceneFrames::ease(now, box, 0.016), box);  // the first box is taken as it is
    const GpuFloat4 moved{405, 107, 136, 7.2f};
    const GpuFloat4 eased = SceneFrames::ease(now, moved, 0.1);
    // The box covers 1 - e^(-6 x 0.1) = 0.451 of the way, from 205 to about 295.2. The exponential
    // keeps the pace the same for short and long frames.
    EXPECT_NEAR(eased.x, 205 + 200 * (1 - std::exp(-0.6)), 1e-3);
    const GpuFloat4 held = SceneFrames::ease(now, GpuFloat4{}, 0.1);  // no words: the box stays
    // Without this rule the box would slide towards the zero corner in each pause between lines.
    EXPECT_EQ(held, eased);
    EXPECT_EQ(*now, eased);
    EXPECT_EQ(SceneFrames::ease(now, moved, 0), moved);  // no step: straight to the target
}

TEST(SceneGeometry, MotionBetweenFrames) {
    SceneInstance a;
    a.frame = {10, 10, 5, 5};
    a.basis = {1, 0, SceneKind::glyph, 1};
    SceneInstance b = a;
    b.frame.x = 14;
    SceneInstance c = a;
    c.basis.z = SceneKind::star;
    const std::vector<SceneInstance> one{a}, moved{b}, other{c}, two{a, a};
    // Lists of different length cannot be compared quad by quad, so the change is reported as a
    // new structure.
    EXPECT_TRUE(SceneFrames::motion(one, two, 2).restructured);
    EXPECT_EQ(SceneFrames::motion({}, {}, 2), FrameMotion::still());
    EXPECT_EQ(SceneFrames::motion(one, one, 2), FrameMotion::still());
    EXPECT_GT(SceneFrames::motion(one, moved, 2).points, 0);
    // The position is the same and only the kind differs: another kind at the same index is
    // another object, not one that moved.
    EXPECT_TRUE(SceneFrames::motion(one, other, 2).restructured);
}

TEST(SceneGeometry, SamePictureToleratesOnlyWhatNoPixelShows) {
    SceneInstance base;
    // Half the width is 120 pixels, so in the case turned by a thousandth the ends move by 0.12
    // pixel, enough to count as a change.
    base.frame = {640.5f, 400.25f, 120, 30};
    base.basis = {1, 0, SceneKind::glyph, 0.8f};
    base.color = {0.9f, 0.8f, 0.7f, 1};
    base.a = {0.1f, 0.2f, 0.3f, 0.4f};
    base.b = {0.75f, 0.06f, 0.5f, 0};
    struct Case {
        const char* name;
        void (*change)(SceneInstance&);
        bool same;
    };
    // The tolerances are tied to what a screen can show: a thousandth of a pixel or a hundredth of
    // an 8-bit step passes, while a tenth of a pixel or a whole step of 1/255 does not. Texture
    // positions, glow, clip and kind are held far more strictly.
    const Case cases[] = {
        {"identical", [](SceneInstance&) {}, true},
        {"an ease's tail: a thousandth of a pixel", [](SceneInstance& q) { q.frame.y += 0.001f; }, true},
        {"the last bits of a lane", [](SceneInstance& q) { q.b.x = std::nextafter(q.b.x, 1.0f); }, true},
        {"a hundredth of a step of opacity", [](SceneInstance& q) { q.basis.w += 0.01f / 255; }, true},
        {"a tenth of a pixel", [](SceneInstance& q) { q.frame.x += 0.1f; }, false},
        {"grown by a tenth of a pixel", [](SceneInstance& q) { q.frame.z += 0.1f; }, false},
        {"turned by a thousandth", [](SceneInstance& q) { q.basis = {std::cos(0.001f), std::sin(0.001f), q.basis.z, q.basis.w}; }, false},
        {"a step of opacity", [](SceneInstance& q) { q.basis.w += 1.0f / 255; }, false},
        {"a step of colour", [](SceneInstance& q) { q.color.y += 1.0f / 255; }, false},
        {"another word's cell", [](SceneInstance& q) { q.a.x += 0.001f; }, false},
        {"a glow a little brighter", [](SceneInstance& q) { q.b.y += 0.0001f; }, false},
        {"another kind", [](SceneInstance& q) { q.basis.z = SceneKind::star; }, false},
        {"a clip", [](SceneInstance& q) { q.c.w = 12; }, false},
        {"not a number", [](SceneInstance& q) { q.frame.x = NAN; }, false},
        {"a jump far away", [](SceneInstance& q) { q.frame.x += 500; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneInstance changed = base;
        c.change(changed);
        // The change sits in the second quad, so a comparison that stops after the first would be
        // caught.
        const std::vector<SceneInstance> from{base, base}, to{base, changed};
        EXPECT_EQ(SceneFrames::samePicture(from, to), c.same);
    }
    const std::vector<SceneInstance> one{base}, two{base, base};
    EXPECT_FALSE(SceneFrames::samePicture(one, two));
    EXPECT_TRUE(SceneFrames::samePicture({}, {}));
}

TEST(SceneGeometry, ADustLinesClockIsToldApartFromItsPicture) {
    // A dust line's colour and accent carry its clock in their last lanes (seconds since its base
    // time, since its break): asked for, a change there is the clock moving, not another picture.
    SceneInstance glyph;
    glyph.frame = {100, 80, 40, 20};
    glyph.basis = {1, 0, SceneKind::glyph, 1};
    SceneInstance dust;
    dust.frame = {640, 400, 1.2f, 48};
    dust.basis = {1, 0, SceneKind::dust, 1};
    // 1.25 s have passed since the line's base time.
    dust.color = {0.9f, 0.9f, 0.9f, 1.25f};
    // The negative clock puts the break 2.5 s ahead.
    dust.a = {1, 0.6f, 0.2f, -2.5f};
    dust.b = {0.3f, 0.3f, 0.4f, 7};
    struct Case {
        const char* name;
        void (*change)(SceneInstance& dustLine, SceneInstance& word);
        // same asks whether the picture is unchanged apart from the clock; clockMoved has meaning
        // only when it is.
        bool same, clockMoved;
    };
    const Case cases[] = {
        {"nothing", [](SceneInstance&, SceneInstance&) {}, true, false},
        {"a sixtieth of a second on", [](SceneInstance& d, SceneInstance&) { d.color.w += 1.0f / 60; d.a.w += 1.0f / 60; }, true, true},
        {"the break's clock alone", [](SceneInstance& d, SceneInstance&) { d.a.w += 0.5f; }, true, true},
        {"on, and a word moved", [](SceneInstance& d, SceneInstance& w) { d.color.w += 0.02f; w.frame.x += 1; }, false, false},
        {"on, and another line", [](SceneInstance& d, SceneInstance&) { d.color.w += 0.02f; d.b.w = 8; }, false, false},
        {"another colour", [](SceneInstance& d, SceneInstance&) { d.color.x -= 0.1f; }, false, false},
        {"a clock not a number", [](SceneInstance& d, SceneInstance&) { d.color.w = NAN; }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneInstance d = dust, w = glyph;
        c.change(d, w);
        const std::vector<SceneInstance> from{glyph, dust}, to{w, d};
        // Starts as true so that the case with no change fails unless samePicture writes false
        // itself.
        bool moved = true;
        EXPECT_EQ(SceneFrames::samePicture(from, to, &moved), c.same);
        if (c.same) EXPECT_EQ(moved, c.clockMoved);
        // Unasked, a moved clock is another picture.
        EXPECT_EQ(SceneFrames::samePicture(from, to), c.same && !c.clockMoved);
    }
}

TEST(SceneGeometry, ADustLinesClockAtRestIsNoMotion) {
    // With the bank holding the line's particles, a clock that moved while they rest (between the
    // word's gathering and the next step of its light) moves nothing; gathering, it still does.
    DustBank bank;
    // The bank runs the maker and hands back the stored line, whose id the quad needs below. The
    // bank must outlive the comparisons, as they look the line up by that id.
    const auto line = bank.store(1, [] {
        DustBank::Made made;
        made.particles.push_back({{0, 0}, {1.0f, 2.0f}, {0.2f, 0.4f, 0.5f, 0.5f}});
        made.spacing = 3;
        return made;
    });
    SceneInstance glyph;
    glyph.frame = {100, 80, 40, 20};
    glyph.basis = {1, 0, SceneKind::glyph, 1};
    SceneInstance dust;
    dust.frame = {640, 400, 1.2f, 48};
    dust.basis = {1, 0, SceneKind::dust, 1};
    dust.color = {0.9f, 0.9f, 0.9f, 1.3f};  // resting: its word's light stepped at 1.18 s
    dust.a = {1, 0.6f, 0.2f, -2.5f};
    // The last lane names the line in the bank, and being a float it has to match the id exactly
    // after conversion.
    dust.b = {0.3f, 0.3f, 0.4f, float(line->id)};
    struct Case {
        const char* name;
        void (*change)(SceneInstance& dustLine, SceneInstance& word);
        // moved tells whether the particles would be drawn elsewhere; exact tells whether nothing
        // at all differs except a clock at rest.
        bool same, moved, exact;
    };
    // At 1.3 s the particles rest, and 0.1 s more leaves them there. Adding 0.8 s reaches the
    // word's end and taking 0.5 s off goes back into the gathering, so the dust moves in both
    // cases. A word's ease of 1e-4 pixel shows nothing, yet the lists are no longer exact.
    const Case cases[] = {
        {"resting, a tenth of a second on", [](SceneInstance& d, SceneInstance&) { d.color.w += 0.1f; d.a.w += 0.1f; }, true, false, true},
        {"resting, and a word's ease in its last bits",
         [](SceneInstance& d, SceneInstance& w) { d.color.w += 0.1f; d.a.w += 0.1f; w.frame.x += 1e-4f; }, true, false, false},
        {"on into the word's end", [](SceneInstance& d, SceneInstance&) { d.color.w += 0.8f; d.a.w += 0.8f; }, true, true, false},
        {"back into the gathering", [](SceneInstance& d, SceneInstance&) { d.color.w -= 0.5f; d.a.w -= 0.5f; }, true, true, false},
        {"a line the bank does not hold", [](SceneInstance& d, SceneInstance&) { d.color.w += 0.1f; d.a.w += 0.1f; d.b.w = 99; },
         false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneInstance d = dust, w = glyph;
        c.change(d, w);
        const std::vector<SceneInstance> from{glyph, dust}, to{w, d};
        // Both flags start as the opposite of what is expected, so a flag that samePicture leaves
        // unwritten fails the check.
        bool moved = !c.moved, exact = !c.exact;
        EXPECT_EQ(SceneFrames::samePicture(from, to, &moved, &bank, &exact), c.same);
        // When the pictures differ the flags carry no promise, so they are not looked at.
        if (!c.same) continue;
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(exact, c.exact);
    }
}

}  // namespace scene_frames_test
