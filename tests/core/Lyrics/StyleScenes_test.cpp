#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/Lyrics/MarkerLayout.h"
#include "core/Lyrics/StyleScenes.h"

namespace style_scenes_test {

using namespace tolvin;

constexpr const char* prompt = "\xE2\x80\xBA";

ScriptWord word(std::string text, double start, double end, int line) { return {std::move(text), start, end, line, true}; }

// An atlas whose words are 30 atlas pixels a character wide, 66 high.
std::shared_ptr<const GlyphAtlas> atlasOf(const std::vector<std::string>& words,
                                          GlyphAtlas::Face face = GlyphAtlas::Face::text) {
    auto a = std::make_shared<GlyphAtlas>();
    a->face = face;
    double x = 0;
    for (const auto& w : words) {
        double tw = 30.0 * double(w.size());
        a->entries[AtlasKey::word(w)] = {Rect(x, 0, tw + 24, 90), Size(tw, 66)};
        x += tw + 24;
    }
    return a;
}

std::shared_ptr<const LyricsTimeline> song() {
    std::vector<std::vector<ScriptWord>> lines;
    for (int l = 0; l < 8; ++l) {
        std::vector<ScriptWord> line;
        for (int w = 0; w < 4; ++w) line.push_back(word("w" + std::to_string(l) + std::to_string(w), l * 4 + w * 0.8, l * 4 + w * 0.8 + 0.6, l));
        lines.push_back(line);
    }
    return std::make_shared<const LyricsTimeline>(lines);
}

std::vector<std::string> songWords() {
    std::vector<std::string> out{prompt};
    for (int l = 0; l < 8; ++l)
        for (int w = 0; w < 4; ++w) out.push_back("w" + std::to_string(l) + std::to_string(w));
    return out;
}

StyleFrame frameFor(LyricsStyle style, double time) {
    StyleFrame f;
    f.atlas = atlasOf(songWords(), style == LyricsStyle::bigWords ? GlyphAtlas::Face::display
                                   : style == LyricsStyle::terminal ? GlyphAtlas::Face::mono
                                                                     : GlyphAtlas::Face::text);
    f.timeline = song();
    f.size = {1600, 900};
    f.scale = 2;
    f.look.style = style;
    f.time = time;
    f.colours.text = {0.9f, 0.9f, 0.9f};
    f.colours.accent = {0.5f, 0.6f, 0.7f};
    return f;
}

bool finite(const SceneInstance& q) {
    for (const GpuFloat4* v : {&q.frame, &q.basis, &q.color, &q.a, &q.b, &q.c})
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z) || !std::isfinite(v->w)) return false;
    return true;
}

int countKind(const std::vector<SceneInstance>& list, float kind) {
    return int(std::count_if(list.begin(), list.end(), [&](const SceneInstance& q) { return q.basis.z == kind; }));
}

TEST(StyleDispatch, EmptiesTearsAndSendsEachStyleToItsBuilder) {
    for (LyricsStyle style : lyrics_style::allCases()) {
        StyleFrame f = frameFor(style, 5.0);
        StyleMotion motion;
        motion.tears = {{3, 0.1, 9}};
        auto list = StyleScenes::instances(f, motion, 1.0 / 60);
        const bool built = style != LyricsStyle::constellation;
        EXPECT_EQ(!list.empty(), built) << lyrics_style::rawValue(style);
        EXPECT_TRUE(motion.tears.empty()) << lyrics_style::rawValue(style);
    }
}

TEST(StyleDispatch, WidthLayoutAndExtraWords) {
    StyleFrame f = frameFor(LyricsStyle::lines, 0);
    // Measured, estimated (0.55 em a character) and widened by a glyph slot.
    EXPECT_FLOAT_EQ(StyleScenes::width("w00", f, 0.5f), 0.5f * 90);
    EXPECT_FLOAT_EQ(StyleScenes::width("absent", f, 0.5f), 0.5f * 56 * 6 * 0.55f);
    f.glyphSlots = {"w00"};
    EXPECT_FLOAT_EQ(StyleScenes::width("w00", f, 0.5f), 0.5f * (56 * 1.07f + 90));

    std::vector<float> centres;
    std::vector<ScriptWord> line{word("w00", 0, 1, 0), word("w01", 1, 2, 0)};
    f.glyphSlots.clear();
    EXPECT_FLOAT_EQ(StyleScenes::layout(line, f, 1, 10, centres), 190);
    EXPECT_EQ(centres, (std::vector<float>{45, 145}));
    EXPECT_EQ(StyleScenes::layout({}, f, 1, 10, centres), 0);
    EXPECT_TRUE(centres.empty());

    EXPECT_EQ(StyleScenes::extraWords(LyricsStyle::terminal, *song()), AtlasKeySet{AtlasKey::word(prompt)});
    EXPECT_TRUE(StyleScenes::extraWords(LyricsStyle::lines, *song()).empty());
    auto kinetic = StyleScenes::extraWords(LyricsStyle::kinetic, *song());
    ASSERT_FALSE(kinetic.empty());
    for (const auto& k : kinetic) EXPECT_EQ(k.kind, AtlasKeyKind::phrase);
}

TEST(LinesStyle, ScrollJumpsOnSeeksAndEasesOtherwise) {
    struct Case {
        const char* name;
        std::optional<double> before;
        bool motionOn;
        double dt;
        double expected;  // the current line is 5 at t = 20
    };
    const double eased = 4 + (5 - 4) * (1 - std::exp(-9 * 0.016));
    const Case cases[] = {
        {"first frame takes the line", std::nullopt, true, 0.016, 5},
        {"a small step eases at rate 9", 4.0, true, 0.016, eased},
        {"three lines away jumps", 2.0, true, 0.016, 5},
        {"motion off always equals the line", 4.0, false, 0.016, 5},
        {"no time step equals the line", 4.0, true, 0, 5},
    };
    for (const auto& c : cases) {
        StyleFrame f = frameFor(LyricsStyle::lines, 20);
        f.look.motion = c.motionOn;
        StyleMotion m;
        m.scroll = c.before;
        StyleScenes::instances(f, m, c.dt);
        ASSERT_TRUE(m.scroll) << c.name;
        EXPECT_NEAR(*m.scroll, c.expected, 1e-9) << c.name;
        EXPECT_EQ(m.isSettled, std::abs(c.expected - 5) < 0.002) << c.name;
    }
    // Before the first line the column centres line 0; without lines nothing is drawn.
    StyleMotion m;
    auto list = StyleScenes::instances(frameFor(LyricsStyle::lines, -10), m, 0);
    EXPECT_EQ(*m.scroll, 0);
    ASSERT_FALSE(list.empty());
    EXPECT_FLOAT_EQ(list.front().frame.y, 450);
    StyleFrame empty = frameFor(LyricsStyle::lines, 3);
    empty.timeline = std::make_shared<const LyricsTimeline>(std::vector<std::vector<ScriptWord>>{});
    EXPECT_TRUE(StyleScenes::instances(empty, m, 0).empty());
}

TEST(LinesStyle, CurrentWordAccentDimmedUpcomingAndWideLinesFitted) {
    StyleFrame f = frameFor(LyricsStyle::lines, 20.9);  // line 5, word 1 sung
    StyleMotion m;
    auto list = StyleScenes::instances(f, m, 0);
    int accents = 0;
    for (const auto& q : list) {
        if (q.color.x == f.colours.accent[0] * 1.12f) ++accents;
        EXPECT_EQ(q.basis.z, SceneKind::glyph);
    }
    EXPECT_EQ(accents, 1);
    // Line 5's words 2 and 3 have not started: dimmed to 0.7 of the current line's opacity.
    const float y5 = 450;
    std::vector<float> opacities;
    for (const auto& q : list)
        if (q.frame.y == y5) opacities.push_back(q.basis.w);
    ASSERT_EQ(opacities.size(), 4u);
    EXPECT_FLOAT_EQ(opacities[2], 0.7f);
    EXPECT_FLOAT_EQ(opacities[3], 0.7f);

    // A line wider than 90% of the view: scaled as a whole, centres and size alike.
    StyleFrame narrow = f;
    narrow.size = {300, 900};
    auto fitted = StyleScenes::instances(narrow, m, 0);
    float minX = 1e9f, maxX = -1e9f;
    for (const auto& q : fitted)
        if (q.frame.y == y5) {
            minX = std::min(minX, q.frame.x - q.frame.z);
            maxX = std::max(maxX, q.frame.x + q.frame.z);
            EXPECT_LT(q.b.x, list.front().b.x);
        }
    // The text (cells less their padding) spans 90% of the width.
    EXPECT_LT(maxX - minX, 300.f);
    EXPECT_GT(maxX - minX, 0.9f * 300 * 0.9f);
}

TEST(TerminalStyle, RowsBlockCursorAndTyping) {
    // Rows: 2 to 5 by the height.
    struct RowCase {
        float height;
        int rows;
    };
    for (RowCase c : {RowCase{100, 2}, RowCase{900, 5}, RowCase{20000, 5}}) {
        StyleFrame f = frameFor(LyricsStyle::terminal, 30.0);  // line 7 is current
        f.size = {1600, c.height};
        StyleMotion m;
        auto list = StyleScenes::instances(f, m, 0);
        const GlyphAtlas::Entry* p = f.atlas->word(prompt);
        int prompts = 0;
        for (const auto& q : list)
            if (q.a == f.atlas->uv(*p)) ++prompts;
        EXPECT_EQ(prompts, c.rows) << c.height;
        EXPECT_TRUE(m.isSettled);
    }

    // Mid word: the cursor shows even though idle ones blink, and the word is revealed from the left.
    StyleFrame f = frameFor(LyricsStyle::terminal, 28.85);  // w71 started at 28.8, typing for 0.32 s
    f.clock = 0.9f;                                         // in the blink's off phase
    StyleMotion m;
    auto list = StyleScenes::instances(f, m, 0);
    ASSERT_EQ(list.back().basis.z, SceneKind::box);
    const auto& typed = list[list.size() - 2];
    EXPECT_LT(typed.c.w, 1000000.f);
    // Idle: the cursor blinks with a 1.06 s period, on for 0.62 s; motion off keeps it on.
    for (auto [clock, motionOn, shown] : {std::tuple{0.3f, true, true}, std::tuple{0.9f, true, false},
                                          std::tuple{1.3f, true, true}, std::tuple{0.9f, false, true}}) {
        StyleFrame idle = frameFor(LyricsStyle::terminal, 29.9);
        idle.clock = clock;
        idle.look.motion = motionOn;
        auto l = StyleScenes::instances(idle, m, 0);
        EXPECT_EQ(countKind(l, SceneKind::box), shown ? 1 : 0) << clock << motionOn;
    }
    // A word not yet started is not typed.
    StyleFrame early = frameFor(LyricsStyle::terminal, 28.0 + 0.5);  // w70 typed, w71 from 28.8
    auto l = StyleScenes::instances(early, m, 0);
    for (const auto& q : l) EXPECT_NE(q.a, early.atlas->uv(*early.atlas->word("w71")));
}

TEST(TerminalStyle, BlockWidthComesFromTheWidestLineOfTheSong) {
    std::vector<std::vector<ScriptWord>> lines{{word("a", 0, 0.5, 0)},
                                               {word("wide", 1, 1.5, 1), word("wide2", 1.5, 2, 1), word("wide3", 2, 2.5, 1)}};
    auto prompted = [&](double time) {
        StyleFrame f = frameFor(LyricsStyle::terminal, time);
        f.atlas = atlasOf({prompt, "a", "wide", "wide2", "wide3"}, GlyphAtlas::Face::mono);
        f.timeline = std::make_shared<const LyricsTimeline>(lines);
        StyleMotion m;
        auto l = StyleScenes::instances(f, m, 0);
        return l.front().frame.x;  // the first row's prompt
    };
    EXPECT_FLOAT_EQ(prompted(0.2), prompted(2.2));

    // The song's widest line is kept between frames, but never across another atlas or song.
    StyleFrame f = frameFor(LyricsStyle::terminal, 2.2);
    f.timeline = std::make_shared<const LyricsTimeline>(lines);
    f.atlas = atlasOf({prompt, "a", "wide", "wide2", "wide3"}, GlyphAtlas::Face::mono);
    StyleMotion m;
    const float first = StyleScenes::instances(f, m, 0).front().frame.x;
    auto wider = std::make_shared<GlyphAtlas>(*f.atlas);
    wider->entries[AtlasKey::word("wide3")].text.width *= 3;
    f.atlas = wider;
    EXPECT_LT(StyleScenes::instances(f, m, 0).front().frame.x, first);
    f.timeline = std::make_shared<const LyricsTimeline>(std::vector<std::vector<ScriptWord>>{{word("a", 0, 0.5, 0)}});
    EXPECT_GT(StyleScenes::instances(f, m, 0).front().frame.x, first);
}

TEST(BigWordsStyle, FadesTearsAndPreviousWord) {
    StyleMotion m;
    EXPECT_TRUE(StyleScenes::instances(frameFor(LyricsStyle::bigWords, -1), m, 0).empty());

    StyleFrame f = frameFor(LyricsStyle::bigWords, 0.9);  // w01 at 0.8, w00 leaving
    auto list = StyleScenes::instances(f, m, 0);
    ASSERT_EQ(list.size(), 3u);  // previous, halo, current
    EXPECT_EQ(list[1].basis.z, SceneKind::pool);

    // After a gap of more than 2.5 s the last word fades out between 1.2 and 1.8 s after its end.
    for (auto [time, expected] : {std::pair{3.0 + 1.1, 1.0}, std::pair{3.0 + 1.5, 0.5}, std::pair{3.0 + 1.9, 0.0}}) {
        std::vector<std::vector<ScriptWord>> lines{{word("w00", 0, 1, 0), word("w01", 2.4, 3, 0)}, {word("w10", 9, 10, 1)}};
        StyleFrame g = frameFor(LyricsStyle::bigWords, time);
        g.timeline = std::make_shared<const LyricsTimeline>(lines);
        auto l = StyleScenes::instances(g, m, 0);
        EXPECT_NEAR(l[0].basis.w / 0.15f, expected, 1e-6) << time;
    }

    // Tears: only with the option and motion, in the word's first 0.315 s, for the drawn word.
    struct TearCase {
        double time;
        bool tear;
        bool motionOn;
        size_t tears;
    };
    for (TearCase c : {TearCase{0.8, true, true, 1}, TearCase{0.8 - 0.04 + 0.314, true, true, 1},
                       TearCase{0.8 - 0.04 + 0.316, true, true, 0}, TearCase{0.8, false, true, 0},
                       TearCase{0.8, true, false, 0}}) {
        StyleFrame t = frameFor(LyricsStyle::bigWords, c.time);
        t.look.sliceTear = c.tear;
        t.look.motion = c.motionOn;
        auto l = StyleScenes::instances(t, m, 0);
        ASSERT_EQ(m.tears.size(), c.tears) << c.time;
        if (c.tears) {
            EXPECT_EQ(l[std::size_t(m.tears[0].index)].basis.z, SceneKind::glyph);
            EXPECT_EQ(m.tears[0].seed, SliceTear::seed("w01", 0.8));
        }
    }
}

TEST(SliceTear, BandsFringesAndLimits) {
    auto torn = [](float k, double age, bool motionOn, int index, std::vector<SceneInstance>* before = nullptr) {
        StyleFrame f = frameFor(LyricsStyle::bigWords, 0);
        f.look.sliceTear = true;
        f.look.motion = motionOn;
        SceneInstance q;
        q.frame = {800, 450, 200, 60};
        q.basis = {1, 0, SceneKind::glyph, 1};
        q.a = {0.1f, 0.2f, 0.3f, 0.6f};
        q.b = {k, 0.1f, 0.6f, 0};
        q.c = {0, 0, 0.8f, 1000000};
        std::vector<SceneInstance> list{q, q};
        if (before) *before = list;
        SliceTearScene::apply(list, {{index, age, 7}}, f);
        return list;
    };
    const int bands = int(SliceTear::offsets(7).size());
    // k such that the word is 28 points at scale 2 on the display face (88): 28 * 2 / 88.
    const float big = 40 * 2 / 88.f, small = 27 * 2 / 88.f;
    std::vector<SceneInstance> before;
    EXPECT_EQ(torn(small, 0.1, true, 0, &before), before);
    EXPECT_EQ(torn(big, 0.1, false, 0, &before), before);
    EXPECT_EQ(torn(big, 0.1, true, 2, &before), before);
    EXPECT_EQ(torn(big, -0.01, true, 0, &before), before);
    EXPECT_EQ(torn(big, SliceTear::duration(bands), true, 0, &before), before);

    auto settled = torn(big, 0.1, true, 0);
    ASSERT_EQ(settled.size(), std::size_t(bands) + 1);
    float top = 1e9f, bottom = -1e9f;
    for (int j = 0; j < bands; ++j) {
        const auto& b = settled[std::size_t(j)];
        EXPECT_FLOAT_EQ(b.frame.w, 60.f / float(bands));
        EXPECT_NEAR(b.a.w - b.a.y, 0.4f / float(bands), 1e-6);
        top = std::min(top, b.frame.y - b.frame.w);
        bottom = std::max(bottom, b.frame.y + b.frame.w);
    }
    EXPECT_NEAR(top, 390, 1e-3);
    EXPECT_NEAR(bottom, 510, 1e-3);

    // Fringes, a red and a blue copy before each band, only within the first 1/30 s.
    auto first = torn(big, 0.02, true, 0);
    ASSERT_EQ(first.size(), std::size_t(bands) * 3 + 1);
    EXPECT_EQ(first[0].color, (GpuFloat4{1, 0.16f, 0.2f, 0}));
    EXPECT_EQ(first[1].color, (GpuFloat4{0.2f, 0.45f, 1, 0}));
    EXPECT_FLOAT_EQ(first[0].frame.x, first[2].frame.x - 4);
    EXPECT_FLOAT_EQ(first[0].basis.w, 0.7f);
    EXPECT_EQ(first[0].b.y, 0);
    EXPECT_EQ(first[0].c.z, 0);
    EXPECT_EQ(torn(big, 1.0 / 30 + 1e-4, true, 0).size(), std::size_t(bands) + 1);
}

TEST(SliceTear, LastsByBandCount) {
    // 6 bands last 0.255 s, 10 bands 0.315 s.
    EXPECT_NEAR(SliceTear::duration(6), 0.255, 1e-12);
    EXPECT_NEAR(SliceTear::duration(10), 0.315, 1e-12);
    bool six = false, ten = false;
    for (std::uint64_t seed = 0; seed < 200 && !(six && ten); ++seed) {
        const int n = int(SliceTear::offsets(seed).size());
        StyleFrame f = frameFor(LyricsStyle::bigWords, 0);
        f.look.sliceTear = true;
        SceneInstance q;
        q.frame = {800, 450, 200, 60};
        q.basis = {1, 0, SceneKind::glyph, 1};
        q.b = {2, 0, 0, 0};
        for (double age : {SliceTear::duration(n) - 1e-6, SliceTear::duration(n)}) {
            std::vector<SceneInstance> list{q};
            SliceTearScene::apply(list, {{0, age, seed}}, f);
            EXPECT_EQ(list.size() > 1, age < SliceTear::duration(n)) << n;
        }
        six |= n == 6;
        ten |= n == 10;
    }
    EXPECT_TRUE(six && ten);
}

// Frame values no settings store would hold (a denormal text scale, no size, no scale): each
// builder still draws only finite instances.
// A song whose middle line is very long: a short line, the long one (each of its words 0.3 s
// from 2 s on), and a short line after it. Words are named by their index in the long line.
struct LongLine {
    const char* name;
    int words;
    int letters;  // of each word
};

struct LongSong {
    std::shared_ptr<const LyricsTimeline> timeline;
    std::shared_ptr<const GlyphAtlas> atlas;
    std::vector<std::string> texts;  // of the long line
    double end = 0;
};

LongSong longSong(const LongLine& shape, GlyphAtlas::Face face) {
    LongSong song;
    std::vector<ScriptWord> line;
    for (int w = 0; w < shape.words; ++w) {
        std::string text = std::to_string(w);
        text = std::string(std::size_t(std::max(shape.letters - int(text.size()), 0)), 'x') + text;
        song.texts.push_back(text);
        line.push_back(word(text, 2 + 0.3 * w, 2 + 0.3 * w + 0.25, 1));
    }
    song.end = 2 + 0.3 * shape.words;
    song.timeline = std::make_shared<const LyricsTimeline>(std::vector<std::vector<ScriptWord>>{
        {word("intro", 0, 1, 0)}, line, {word("outro", song.end + 1, song.end + 2, 2)}});
    std::vector<std::string> all = song.texts;
    for (const char* extra : {"intro", "outro", prompt, "\xE2\x80\xA6"}) all.push_back(extra);
    song.atlas = atlasOf(all, face);
    return song;
}

// The indices of the long line's words drawn, in drawing order.
std::vector<int> drawnWords(const std::vector<SceneInstance>& list, const StyleFrame& f, const LongSong& song,
                            std::vector<const SceneInstance*>* quads = nullptr) {
    std::vector<int> out;
    for (const auto& q : list) {
        if (q.basis.z != SceneKind::glyph) continue;
        for (std::size_t w = 0; w < song.texts.size(); ++w)
            if (q.a == f.atlas->uv(*f.atlas->word(song.texts[w]))) {
                out.push_back(int(w));
                if (quads) quads->push_back(&q);
            }
    }
    return out;
}

const LongLine longLines[] = {{"500 words", 500, 4}, {"2,000 characters", 100, 19}};

// Lines and terminal wrap a line too long for the view into rows at its own size; every word
// of every row on screen is drawn, and the rows follow the sung word.
TEST(LongLines, LinesAndTerminalWrapRowsAtTheirOwnSize) {
    for (const LongLine& shape : longLines) {
        for (LyricsStyle style : {LyricsStyle::lines, LyricsStyle::terminal}) {
            SCOPED_TRACE(std::string(shape.name) + " in " + std::string(lyrics_style::rawValue(style)));
            const bool terminal = style == LyricsStyle::terminal;
            const LongSong song = longSong(shape, terminal ? GlyphAtlas::Face::mono : GlyphAtlas::Face::text);
            const int sung = shape.words * 3 / 5;
            StyleFrame f = frameFor(style, 2 + 0.3 * sung + 0.23);  // the sung word typed, the next not begun
            f.timeline = song.timeline;
            f.atlas = song.atlas;
            StyleMotion m;
            std::vector<const SceneInstance*> quads;
            const auto list = StyleScenes::instances(f, m, 0);
            const std::vector<int> drawn = drawnWords(list, f, song, &quads);
            ASSERT_FALSE(drawn.empty());
            // At least half the size a short line gets, never a hairline.
            const float pt = std::clamp(900 / 2 * 0.05f, 16.f, terminal ? 30.f : 34.f);
            const float least = 0.5f * 2 * pt * (terminal ? 1 : 1.15f) / 56;
            int onScreen = 0;
            std::set<float> rows;
            for (const SceneInstance* q : quads) {
                EXPECT_GE(q->b.x, least);
                const float halfText = q->frame.z - 12 * q->b.x;  // the cell less its padding
                EXPECT_GE(q->frame.x - halfText, 0.05f * 1600 - 1);
                EXPECT_LE(q->frame.x + halfText, 0.95f * 1600 + 1);
                if (q->frame.y > 0 && q->frame.y < 900) ++onScreen, rows.insert(q->frame.y);
            }
            EXPECT_GE(rows.size(), 3u) << "wrapped onto rows";
            // One run of words with no gap, through the sung word (the terminal stops there).
            for (std::size_t i = 1; i < drawn.size(); ++i) ASSERT_EQ(drawn[i], drawn[i - 1] + 1) << "at " << i;
            EXPECT_LE(drawn.front(), sung);
            if (terminal) EXPECT_EQ(drawn.back(), sung);
            else EXPECT_GT(drawn.back(), sung);
            if (terminal) EXPECT_EQ(onScreen, int(drawn.size())) << "the typed rows are all on screen";
            // The sung word's row is on screen, near the middle for the lines.
            const auto at = std::find(drawn.begin(), drawn.end(), sung);
            ASSERT_NE(at, drawn.end());
            const float y = quads[std::size_t(at - drawn.begin())]->frame.y;
            EXPECT_GT(y, 0);
            EXPECT_LT(y, 900);
            if (!terminal) EXPECT_NEAR(y, 450, 1);
        }
    }
}

// A wrapped current line keeps the row of its sung word in the middle, easing to the next row.
TEST(LongLines, LinesFollowTheSungWordRowByRow) {
    const LongSong song = longSong(longLines[0], GlyphAtlas::Face::text);
    StyleFrame f = frameFor(LyricsStyle::lines, 2 + 0.3 * 100 + 0.1);
    f.timeline = song.timeline;
    f.atlas = song.atlas;
    StyleMotion m;
    StyleScenes::instances(f, m, 0);
    ASSERT_TRUE(m.rowFocus);
    const double before = *m.rowFocus;
    EXPECT_TRUE(m.isSettled);
    // Some words later the sung word sits a row lower: the focus eases toward it.
    f.time += 0.3 * 12;
    StyleScenes::instances(f, m, 1.0 / 60);
    EXPECT_GT(*m.rowFocus, before);
    EXPECT_FALSE(m.isSettled);
    for (int frame = 0; frame < 120; ++frame) StyleScenes::instances(f, m, 1.0 / 60);
    EXPECT_TRUE(m.isSettled);
    EXPECT_GE(*m.rowFocus, before + 1 - 1e-3);
}

// The loupe draws one row a line: a long line is cut around its sung word with an ellipsis at
// each cut end, at no less than half its size.
TEST(LongLines, LoupeCutsAroundTheSungWordWithAnEllipsis) {
    for (const LongLine& shape : longLines) {
        SCOPED_TRACE(shape.name);
        const LongSong song = longSong(shape, GlyphAtlas::Face::text);
        struct Case {
            int sung;
            bool before, after;
        };
        for (Case c : {Case{0, false, true}, Case{shape.words / 2, true, true}, Case{shape.words - 1, true, false}}) {
            SCOPED_TRACE(c.sung);
            StyleFrame f = frameFor(LyricsStyle::loupe, 2 + 0.3 * c.sung + 0.1);
            f.timeline = song.timeline;
            f.atlas = song.atlas;
            StyleMotion m;
            const auto list = StyleScenes::instances(f, m, 0);
            std::vector<const SceneInstance*> quads;
            const std::vector<int> drawn = drawnWords(list, f, song, &quads);
            ASSERT_FALSE(drawn.empty());
            for (std::size_t i = 1; i < drawn.size(); ++i) ASSERT_EQ(drawn[i], drawn[i - 1] + 1);
            EXPECT_LE(drawn.front(), c.sung);
            EXPECT_GE(drawn.back(), c.sung);
            const float y = quads.front()->frame.y;
            float left = 1e9f, right = -1e9f;
            int ellipses = 0;
            const auto dots = f.atlas->uv(*f.atlas->word("\xE2\x80\xA6"));
            for (const auto& q : list) {
                if (q.basis.z != SceneKind::glyph || q.frame.y != y) continue;
                EXPECT_GE(q.b.x, 0.5f * 2 * 46 * 0.5f / 56) << "not a hairline";
                const float halfText = q.frame.z - 12 * q.b.x;
                left = std::min(left, q.frame.x - halfText);
                right = std::max(right, q.frame.x + halfText);
                if (q.a == dots) {
                    ++ellipses;
                    if (q.frame.x < quads.front()->frame.x) EXPECT_TRUE(c.before);
                    else EXPECT_TRUE(c.after);
                }
            }
            EXPECT_EQ(ellipses, int(c.before) + int(c.after));
            EXPECT_LE(right - left, 0.9f * 1600 + 1);
            EXPECT_EQ(drawn.front() > 0, c.before);
            EXPECT_EQ(drawn.back() < shape.words - 1, c.after);
        }
    }
    EXPECT_EQ(StyleScenes::extraWords(LyricsStyle::loupe, *song()), AtlasKeySet{AtlasKey::word("\xE2\x80\xA6")});
}

// With the second line on, the lines style keeps its band at the bottom free: the column
// centres above it and rows fade out before they reach it.
TEST(LinesStyle, TheSecondLinesBandStaysFree) {
    struct Case {
        const char* name;
        std::array<float, 2> size;
        float scale, band;
        double textScale;
    };
    const Case cases[] = {
        {"desktop window", {1000, 600}, 2, 2 * (15 + 1.5f * 13.5f), 1},
        {"stage, large text", {2880, 1800}, 2, 2 * (45 + 1.5f * 24), 1.6},
        {"low strip", {1200, 320}, 2, 2 * 48, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool reachesWithout = false;
        for (double time = 0; time < 32; time += 0.45) {
            StyleFrame f = frameFor(LyricsStyle::lines, time);
            f.size = c.size;
            f.scale = c.scale;
            f.look.textScale = c.textScale;
            StyleMotion m;
            for (const auto& q : StyleScenes::instances(f, m, 0))
                reachesWithout = reachesWithout || (q.basis.w > 0.002f && q.frame.y + 0.6f * 56 * q.b.x > c.size[1] - c.band);
            f.stage.captionBand = c.band;
            StyleMotion banded;
            const auto list = StyleScenes::instances(f, banded, 0);
            ASSERT_FALSE(list.empty());
            for (const auto& q : list)
                if (q.basis.w > 0.002f) EXPECT_LE(q.frame.y + 0.6f * 56 * q.b.x, c.size[1] - c.band + 0.5f) << time;
        }
        EXPECT_TRUE(reachesWithout) << "without the band a row would sit in it";
        // The current line sits in the middle of the height above the band.
        StyleFrame f = frameFor(LyricsStyle::lines, 20.9);
        f.size = c.size;
        f.scale = c.scale;
        f.look.textScale = c.textScale;
        f.stage.captionBand = c.band;
        StyleMotion m;
        const auto list = StyleScenes::instances(f, m, 0);
        const auto sung = std::find_if(list.begin(), list.end(), [&](const SceneInstance& q) { return q.color.x == f.colours.accent[0] * 1.12f; });
        ASSERT_NE(sung, list.end());
        EXPECT_FLOAT_EQ(sung->frame.y, (c.size[1] - c.band) / 2);
    }
}

TEST(StyleScenesFuzz, DegenerateFramesStayFinite) {
    struct Case {
        float width, height, scale;
        double textScale;
    };
    for (Case c : {Case{0, 0, 0, 1.3e-312}, Case{1600, 900, 2, 1e-300}, Case{1, 1, 1e-30f, 1}, Case{1600, 0, 2, 0}}) {
        for (LyricsStyle style : lyrics_style::allCases()) {
            for (double time : {0.1, 5.0, 29.0}) {
                StyleFrame f = frameFor(style, time);
                f.size = {c.width, c.height};
                f.scale = c.scale;
                f.look.textScale = c.textScale;
                StyleMotion m;
                auto list = StyleScenes::instances(f, m, 0.016);
                for (const auto& q : list) ASSERT_TRUE(finite(q)) << int(style) << " " << c.textScale << " at " << time;
            }
        }
    }
}

// A view with no width leaves the terminal's row no room at all: a row of all but nothing wide
// is then fitted into nothing, not scaled by room / width.
TEST(StyleScenesFuzz, RowWiderThanNoRoom) {
    StyleFrame f = frameFor(LyricsStyle::terminal, 1.0);
    auto atlas = std::make_shared<GlyphAtlas>(*f.atlas);
    atlas->entries[AtlasKey::word("tiny")] = {Rect(0, 0, 30, 90), Size(1e-38, 66)};
    f.atlas = atlas;
    f.timeline = std::make_shared<const LyricsTimeline>(std::vector<std::vector<ScriptWord>>{{word("tiny", 0, 0.5, 0)}});
    f.size = {0, 900};
    StyleMotion m;
    auto list = StyleScenes::instances(f, m, 0);
    ASSERT_FALSE(list.empty());
    for (const auto& q : list) EXPECT_TRUE(finite(q));
}

// Hostile timelines and frames through every builder and the tear: every lane finite.
TEST(StyleScenesFuzz, EveryInstanceIsFinite) {
    std::mt19937_64 rng(42);
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e300, -1e300, 0, 1e9, -5, 1e-312};
    auto pick = [&](double ordinary) { return rng() % 3 == 0 ? specials[rng() % 9] : ordinary; };
    for (int trial = 0; trial < 120; ++trial) {
        std::vector<std::vector<ScriptWord>> lines;
        std::vector<std::string> texts{prompt};
        const int lineCount = int(rng() % 5);
        for (int l = 0; l < lineCount; ++l) {
            std::vector<ScriptWord> line;
            for (int w = 0; w < 1 + int(rng() % 4); ++w) {
                std::string text = rng() % 7 == 0 ? std::string() : rng() % 9 == 0 ? std::string(5000, 'x') : "w" + std::to_string(rng() % 20);
                texts.push_back(text);
                const double s = pick(double(rng() % 40));
                line.push_back(word(text, s, pick(s + 0.5), l));
            }
            lines.push_back(line);
        }
        for (LyricsStyle style : lyrics_style::allCases()) {
            StyleFrame f = frameFor(style, pick(double(rng() % 40)));
            f.timeline = std::make_shared<const LyricsTimeline>(lines);
            f.atlas = atlasOf(texts, rng() % 2 ? GlyphAtlas::Face::display : GlyphAtlas::Face::text);
            f.look.sliceTear = true;
            f.clock = rng() % 5 == 0 ? NAN : float(rng() % 100);
            if (rng() % 6 == 0) f.size = {float(pick(1600)), float(pick(0))};
            if (rng() % 6 == 0) f.scale = float(pick(0));
            if (rng() % 8 == 0) f.look.textScale = pick(1);
            if (rng() % 3 == 0) f.glyphSlots = {"w1", "w2", prompt};
            f.look.motion = rng() % 4 != 0;
            f.look.plate = rng() % 2;
            f.stage.bars = rng() % 2;
            f.stage.clockAtTop = rng() % 2;
            if (rng() % 3 == 0) f.stage.captionBand = float(pick(120));
            if (rng() % 3 == 0) f.stage.beat = BeatBars::Drive(pick(1), pick(1), pick(1), pick(0), pick(0));
            StyleMotion m;
            if (rng() % 2) m.scroll = pick(2);
            if (rng() % 2) m.rowFocus = pick(3);
            for (int frame = 0; frame < 3; ++frame) {
                auto list = StyleScenes::instances(f, m, pick(1.0 / 60));
                SliceTearScene::apply(list, m.tears, f);
                for (const auto& q : list) ASSERT_TRUE(finite(q)) << "trial " << trial << " style " << int(style);
                f.time += 0.1;
            }
        }
    }
}

}  // namespace style_scenes_test
