/*
 * Checks how lyric lines become sized, broken rows on a card. The early tests pin the single
 * steps: the font for a look, the starting size and the breaking of one text. The later ones run
 * the whole layout, which picks a size, shrinks it while the text is too tall, may go smaller to
 * save a row, and then narrows the rows until they are even. Expected sizes come from measuring
 * the same lines again at fixed sizes, so the tests depend on the installed fonts.
 */
#include <gtest/gtest.h>

#include "app/Extras/LyricCardTypesetter.h"
#include "core/Extras/LyricCardFit.h"
#include "platform/text/Unicode.h"

namespace lyriccardtypesetter_test {

using namespace tolvin;
namespace ts = LyricCardTypesetter;

const LyricCardTextBox& box(LyricCardStyle s) { return lyric_card_style::textBox(s); }

// The drawn width of a row in the look's face, size and kern.
double drawnWidth(const std::string& row, LyricCardStyle style, double size) {
    platform::TextOptions o;
    o.font = ts::font(style, size);
    o.tracking = size * ts::trackingFactor(style);
    return platform::TextLayout(row, o).size().width;
}

// The rows are nested, one inner list for each lyric line, so the total is the sum of the inner
// sizes.
std::size_t rowCount(const LyricCardLayout& m) {
    std::size_t n = 0;
    for (const auto& r : m.rows) n += r.size();
    return n;
}

TEST(LyricCardTypesetter, FacesAreInstalled) {
    // A family that fell back to another font would shift every width and row count measured
    // below, so this test explains failures in the others.
    EXPECT_EQ(ts::font(LyricCardStyle::aura, 60).resolvedFamily(), "Inter");
    EXPECT_EQ(ts::font(LyricCardStyle::poster, 60).resolvedFamily(), "Nimbus Sans Narrow");
    EXPECT_EQ(ts::font(LyricCardStyle::paper, 60).resolvedFamily(), "Noto Serif");
}

TEST(LyricCardTypesetter, StartingSize) {
    const auto& aura = box(LyricCardStyle::aura);
    // The estimate is raised by 10 and rounded: 50.4 gives 60.4 and so 60, 50.5 gives 60.5 and so
    // 61.
    EXPECT_EQ(ts::startingSize(50.4, aura), 60);
    EXPECT_EQ(ts::startingSize(50.5, aura), 61);
    for (auto s : lyric_card_style::allCases) {
        // Ten below the maximum lands exactly on it; the maximum itself would land ten above and
        // is held there.
        EXPECT_EQ(ts::startingSize(box(s).maximumSize - 10, box(s)), box(s).maximumSize);
        EXPECT_EQ(ts::startingSize(box(s).maximumSize, box(s)), box(s).maximumSize);
    }
}

TEST(LyricCardTypesetter, RowsBreakAtWordsAndTrim) {
    const auto f = ts::font(LyricCardStyle::aura, 60);
    // Even an empty text makes one row, so a lyric line keeps its place in the layout.
    EXPECT_EQ(ts::rows("", f, 0, 880), std::vector<std::string>{""});
    EXPECT_EQ(ts::rows("   ", f, 0, 880), std::vector<std::string>{"   "});  // nothing left: the text whole
    EXPECT_EQ(ts::rows("  hello  ", f, 0, 880), std::vector<std::string>{"hello"});
    // The break replaces the space between two words, so joining the rows with one space gives
    // back the text.
    const auto two = ts::rows("I have been walking down this road for many years", f, -0.72, 880);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0] + " " + two[1], "I have been walking down this road for many years");
    // A word wider than the width is cut between characters, never inside one.
    const std::string emoji = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    // Each emoji is three code points tied by two joiners, 4 + 3 + 4 + 3 + 4 = 18 bytes, and the
    // word holds no space to break at. A row length that is not a multiple of 18 means a cut
    // inside one.
    std::string word;
    for (int i = 0; i < 30; ++i) word += emoji;
    const auto cut = ts::rows(word, f, 0, 300);
    ASSERT_GT(cut.size(), 1u);
    std::string joined;
    for (const auto& r : cut) {
        EXPECT_EQ(r.size() % emoji.size(), 0u) << "a row split a character";
        joined += r;
    }
    EXPECT_EQ(joined, word);
}

TEST(LyricCardTypesetter, EmptyAndWhiteSpaceLines) {
    const auto none = ts::layout({}, {}, LyricCardStyle::aura);
    EXPECT_EQ(none.size, 84);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.height, 0);
    // A run start adds its gap of 0.55 of the size even without lines: 84 × 0.55 = 46.2.
    EXPECT_NEAR(ts::layout({}, {1}, LyricCardStyle::aura).height, 84 * 0.55, 1e-9);
    const auto blank = ts::layout({"", " \t\n "}, {}, LyricCardStyle::paper);
    EXPECT_EQ(blank.rows, (std::vector<std::vector<std::string>>{{""}, {""}}));
    // Two rows of 1.28 and one gap of 0.5 between the lines: 3.06 times the size.
    EXPECT_NEAR(blank.height, blank.size * (1.28 * 2 + 0.5), 1e-9);
}

TEST(LyricCardTypesetter, PosterIsUpperCaseOthersKeepCase) {
    // Capitals can lengthen a text, as ß becomes SS, so they must be made before the rows are
    // measured.
    EXPECT_EQ(ts::layout({"  hello, straße  "}, {}, LyricCardStyle::poster).rows[0], std::vector<std::string>{"HELLO, STRASSE"});
    EXPECT_EQ(ts::layout({"hello"}, {}, LyricCardStyle::aura).rows[0], std::vector<std::string>{"hello"});
    EXPECT_EQ(ts::layout({"hello"}, {}, LyricCardStyle::paper).rows[0], std::vector<std::string>{"hello"});
}

TEST(LyricCardTypesetter, ShrinksToTheMinimumAndReportsTheTallerHeight) {
    // Lines the estimate takes for short but that break at every line break: the fit counts
    // them as one word; the text layer sets each piece on a row of its own.
    std::vector<std::string> lines;
    // Each try adds one more piece to all four lines until the estimate is 51, which the layout
    // raises to a starting size of 61.
    for (int k = 1; k < 40 && lines.empty(); ++k) {
        std::string t = "la";
        for (int i = 0; i < k; ++i) t += "\nla";
        const std::vector<std::string> four(4, t);
        if (LyricCardFit::fontSize(four, {}, box(LyricCardStyle::aura)) == 51) lines = four;
    }
    ASSERT_FALSE(lines.empty());
    const auto m = ts::layout(lines, {}, LyricCardStyle::aura);
    EXPECT_EQ(m.size, 38);  // 61, 59, ..., 39, then 37 clamped to 38
    EXPECT_GT(m.height, 600);
    EXPECT_EQ(m, ts::measure(lines, {}, LyricCardStyle::aura, 38));
}

TEST(LyricCardTypesetter, FewerRowsTakesTheFirstSmallerSizeThatSavesARow) {
    // One line just too wide for one row at 60: find where it first fits on one.
    const auto& aura = box(LyricCardStyle::aura);
    const std::string base = "we kept on dancing through the summer night";
    std::string line = base;
    // The text grows until it needs two rows at 60. The last addition is not measured inside the
    // loop, hence the fresh measure and the assertion after it.
    for (const char* more : {" again", " and again", " and again and"}) {
        const auto at60 = ts::measure({line}, {}, LyricCardStyle::aura, 60);
        if (rowCount(at60) == 2) break;
        line = base + more;
    }
    const auto at60 = ts::measure({line}, {}, LyricCardStyle::aura, 60);
    ASSERT_EQ(rowCount(at60), 2u);
    std::optional<double> expected;
    // Only the first size that saves the row is kept. The search may go down by 14 × 0.6 = 8.4, to
    // 51.6, so 52 is the last step of two.
    for (double u : {58.0, 56.0, 54.0, 52.0})
        if (!expected && rowCount(ts::measure({line}, {}, LyricCardStyle::aura, u)) == 1) expected = u;
    const auto chosen = ts::fewerRows({line}, {}, LyricCardStyle::aura, at60);
    EXPECT_EQ(chosen.size, expected.value_or(60));
    EXPECT_LE(aura.minimumSize, chosen.size);
    // An equal count is not enough: two lines that stay two rows each keep their size.
    const std::vector<std::string> wide(2, std::string(200, 'w'));
    const auto stay = ts::measure(wide, {}, LyricCardStyle::aura, 60);
    EXPECT_GE(ts::fewerRows(wide, {}, LyricCardStyle::aura, stay).size, stay.size - 14 * 0.6);
}

TEST(LyricCardTypesetter, BalancedRowsFitAndAreEven) {
    const std::vector<std::string> lines{
        "I have been walking down this long and winding road for many years",
        "short one",
        "And every single night I hear the sound of the ocean calling me home again",
    };
    for (auto style : lyric_card_style::allCases) {
        SCOPED_TRACE(lyric_card_style::rawValue(style));
        const auto m = ts::layout(lines, {2}, style);
        ASSERT_EQ(m.rows.size(), 3u);
        const auto& b = box(style);
        for (std::size_t i = 0; i < m.rows.size(); ++i) {
            double widest = 0;
            for (const auto& row : m.rows[i]) {
                const double w = drawnWidth(row, style, m.size);
                EXPECT_LE(w, b.width + 0.5) << row;  // every row, drawn, fits the box
                widest = std::max(widest, w);
            }
            if (m.rows[i].size() < 2) continue;
            // The narrowest width that keeps the row count, to within about a point.
            const auto f = ts::font(style, m.size);
            const double kern = m.size * ts::trackingFactor(style);
            // If 2.5 points less than the widest row still gave the same row count, the rows could
            // have been narrower and were not fully balanced.
            const double narrower = widest - 2.5;
            if (narrower > 0.45 * b.width)
                EXPECT_GT(ts::rows(b.uppercase ? platform::unicode::uppercased(lines[i]) : lines[i], f, kern, narrower).size(),
                          m.rows[i].size())
                    << i;
        }
        // The layout makes capitals itself, but measure gets its texts here ready made, so the
        // poster's lines are converted first.
        std::vector<std::string> texts;
        for (const auto& l : lines) texts.push_back(b.uppercase ? platform::unicode::uppercased(l) : l);
        const auto full = ts::measure(texts, {2}, style, m.size);
        EXPECT_EQ(m.height, full.height);  // balancing leaves the height
    }
}

}  // namespace lyriccardtypesetter_test
