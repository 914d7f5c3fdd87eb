#include <gtest/gtest.h>

#include "core/Extras/LyricCardFit.h"

namespace lyriccardfit_test {

using namespace tolvin;
namespace style = lyric_card_style;

const LyricCardTextBox& aura = style::textBox(LyricCardStyle::aura);
const LyricCardTextBox& poster = style::textBox(LyricCardStyle::poster);

TEST(LyricCardFit, AdvanceTable) {
    const std::pair<char32_t, double> cases[] = {
        {U'\u6F22', 1.0},  {U'\uAC00', 1.0}, {U'\uFF21', 1.0}, {U'\U00020001', 1.0},  // wide East Asian
        {U'\U0001F3B5', 1.15}, {U'\u231A', 1.15}, {U'\u263A', 0.56},                  // emoji presentation only
        {U' ', 0.26},      {U'!', 0.30},     {U'I', 0.30},     {U'l', 0.30},  {U'|', 0.30}, {U'\u2019', 0.30},
        {U'W', 0.86},      {U'm', 0.86},     {U'f', 0.42},     {U't', 0.42},
        {U'A', 0.68},      {U'\u00C9', 0.68}, {U'\u0416', 0.68},                           // capitals of any script
        {U'7', 0.60},      {U'\u00BD', 0.60}, {U'\u0663', 0.60},                           // numerals
        {U'a', 0.56},      {U'\u00A0', 0.56}, {U'\t', 0.56},
    };
    for (auto [c, em] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned(c));
        EXPECT_DOUBLE_EQ(LyricCardFit::advance(c), em);
    }
}

TEST(LyricCardFit, RowsAndHeight) {
    // «Hello» in the aura box: 2.4 em, 213.7 points at 84, one row, 97.44 tall.
    EXPECT_EQ(LyricCardFit::rows("Hello", 84, aura), 1);
    EXPECT_NEAR(LyricCardFit::height({"Hello"}, {}, 84, aura), 97.44, 1e-9);
    EXPECT_EQ(LyricCardFit::fontSize({"Hello"}, {}, aura), 84);
    // The poster measures upper case: «will» is 2.52 em there, 1.76 em in lower case.
    LyricCardTextBox lower = poster;
    lower.uppercase = false;
    EXPECT_EQ(LyricCardFit::rows("will will will will will", 100, lower), 1);
    EXPECT_EQ(LyricCardFit::rows("will will will will will", 100, poster), 2);
    EXPECT_EQ(LyricCardFit::rows("WILL WILL WILL WILL WILL", 100, lower), 2);
    // A word of exactly two box widths needs two rows; a little more, three.
    LyricCardTextBox box = aura;
    box.width = (100 * 1.12 * 1.0 * 1.06) / 2;  // «aa» at 100
    EXPECT_EQ(LyricCardFit::rows("aa", 100, box), 2);
    EXPECT_EQ(LyricCardFit::rows("aa", 100.5, box), 3);
    EXPECT_EQ(LyricCardFit::rows("x aa", 100, box), 3);
    // A word two thousand box widths wide (a thousand «aa») still counts every row.
    EXPECT_EQ(LyricCardFit::rows(std::string(2000, 'a'), 100, box), 2000);
    // Lines without words count one row; only U+0020 separates words.
    for (const char* text : {"", "   ", "a\tb", "a\u00A0b"}) EXPECT_EQ(LyricCardFit::rows(text, 84, aura), 1) << text;
    // An empty line counts its row and its share of the spacing.
    EXPECT_NEAR(LyricCardFit::height({"", "x"}, {}, 50, aura), 1.16 * 50 * 2 + 50 * 0.42, 1e-9);
    EXPECT_EQ(LyricCardFit::height({}, {}, 50, aura), 0);
}

TEST(LyricCardFit, SizeSearch) {
    std::string longLine;
    for (int i = 0; i < 4; ++i) longLine += "Every word of this lyric line runs on and on and never seems to end at all ";
    const std::vector<std::string> four(4, longLine);
    for (auto s : style::allCases) {
        const auto& b = style::textBox(s);
        SCOPED_TRACE(style::rawValue(s));
        EXPECT_EQ(LyricCardFit::fontSize(four, {1, 2, 3}, b), b.minimumSize);
        EXPECT_EQ(LyricCardFit::fontSize({}, {}, b), b.maximumSize);
        // The result is the largest whole size whose height fits.
        const std::vector<std::string> two{"Hold on to the night", "we were young and wild and free"};
        const double size = LyricCardFit::fontSize(two, {}, b);
        EXPECT_EQ(size, std::floor(size));
        EXPECT_LE(LyricCardFit::height(two, {}, size, b), b.height);
        if (size < b.maximumSize) EXPECT_GT(LyricCardFit::height(two, {}, size + 1, b), b.height);
    }
    // A run start adds runGap × size at every size, so [1, 2, 4] needs more than [1, 2, 3].
    const std::vector<std::string> three{"first line here", "second line here", "third line here"};
    for (double s : {40.0, 60.0, 84.0})
        EXPECT_NEAR(LyricCardFit::height(three, {2}, s, aura) - LyricCardFit::height(three, {}, s, aura), 0.55 * s, 1e-9);
    const std::vector<std::string> mid(3, "A line long enough to wrap once in the box");
    EXPECT_LT(LyricCardFit::fontSize(mid, {2}, aura), LyricCardFit::fontSize(mid, {}, aura));
    // A box whose minimum is not below its maximum gives the minimum.
    LyricCardTextBox flat = aura;
    flat.minimumSize = flat.maximumSize = 50;
    EXPECT_EQ(LyricCardFit::fontSize({"x"}, {}, flat), 50);
}

}  // namespace lyriccardfit_test
