/*
 * Runs the three line layouts, split, chip and marker, on widths from the real text measurer
 * instead of made-up numbers. Each test measures the same sample lines at its own type size, lays
 * them out, and checks rules that hold whatever the exact widths are: row limits, alignment and
 * word order. Expected positions are not written down, because the widths depend on the fonts
 * present.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/Lyrics/ChipLayout.h"
#include "core/Lyrics/MarkerLayout.h"
#include "core/Lyrics/SplitLayout.h"
#include "platform/graphics/Text.h"
#include "platform/text/Unicode.h"

// The line layouts fed with words as the text layer measures them: Latin, a word wider
// than any row, right-to-left scripts, CJK with and without spaces, and an empty line.
namespace measuredlines_test {

using namespace tolvin;

namespace {

// Splits at white space and measures each piece by itself, so a CJK line without spaces gives one
// very wide word and an empty line gives no widths at all.
std::vector<double> measure(const std::string& line, double points) {
    std::vector<double> widths;
    for (std::string_view word : platform::unicode::splitWhiteSpace(line))
        widths.push_back(platform::measureText(word, platform::Font::system(points)).width);
    return widths;
}

const std::vector<std::string>& lines() {
    static const std::vector<std::string> l = {
        "and I will always love you wherever the summer night may take us",
        "Pneumonoultramicroscopicsilicovolcanoconiosis again",
        "אני אוהב אותך יותר מכל הכוכבים בשמיים",
        "أحبك أكثر من كل النجوم في السماء الليلة",
        "我们 一起 走过 春夏秋冬 的 每一天",
        "我们一起走过春夏秋冬的每一天直到永远永远",
        "",
        "one",
    };
    return l;
}

struct Extent {
    // The edges start far outside in the wrong direction so that the first word replaces both of
    // them.
    double left = 1e300, right = -1e300;
    int count = 0;
};

// Each row's left and right edge, from word centres and widths.
template <class Placement>
std::map<int, Extent> rowExtents(const std::vector<Placement>& placements, const std::vector<double>& widths) {
    // A row's entry is made by the first word that names it, so rows need not be known beforehand.
    // The placements must be at least as many as the widths, which the callers assert first.
    std::map<int, Extent> rows;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        auto& e = rows[placements[i].row];
        e.left = std::min(e.left, placements[i].x - widths[i] / 2);
        e.right = std::max(e.right, placements[i].x + widths[i] / 2);
        ++e.count;
    }
    return rows;
}

}  // namespace

TEST(MeasuredLines, WordsAreMeasured) {
    for (const auto& line : lines()) {
        for (double w : measure(line, 28)) {
            EXPECT_GT(w, 0) << line;
            EXPECT_TRUE(std::isfinite(w)) << line;
        }
    }
}

TEST(MeasuredLines, SplitRowsFitTheColumn) {
    const SplitLayout split({1000, 600});
    const double maxWidth = split.textRect.width();
    const double gap = 0.3 * split.fontSize;
    for (const auto& line : lines()) {
        const auto widths = measure(line, split.fontSize);
        const auto greedy = SplitLayout::wrap(widths, maxWidth, gap);
        const auto balanced = SplitLayout::balancedWrap(widths, maxWidth, gap);
        ASSERT_EQ(balanced.size(), widths.size()) << line;
        // Balancing may move the breaks but must not cost an extra row compared with the greedy
        // wrap.
        EXPECT_EQ(SplitLayout::rowCount(balanced), SplitLayout::rowCount(greedy)) << line;
        for (const auto& [row, e] : rowExtents(balanced, widths)) {
            EXPECT_NEAR(e.left, 0, 1e-9) << line;
            // A word wider than the column has to stand alone and stick out, so the limit is
            // checked for rows of two or more words.
            if (e.count > 1) {
                EXPECT_LE(e.right, maxWidth + 1e-9) << line << " row " << row;
            }
        }
    }
}

TEST(MeasuredLines, ChipRowsAreCentred) {
    for (const auto& line : lines()) {
        const auto widths = measure(line, 22);
        const auto flow = ChipLayout::flow(widths, 360, 8);
        ASSERT_EQ(flow.size(), widths.size()) << line;
        EXPECT_EQ(ChipLayout::rowCount(flow), static_cast<int>(ChipLayout::greedy(widths, 360, 8).size())) << line;
        for (const auto& [row, e] : rowExtents(flow, widths)) {
            // Chip positions are measured from the middle of the row, so a centred row has edges
            // of equal size and opposite sign.
            EXPECT_NEAR(e.left, -e.right, 1e-9) << line << " row " << row;
            if (e.count > 1) {
                EXPECT_LE(e.right - e.left, 360 + 1e-9) << line;
            }
        }
    }
}

TEST(MeasuredLines, MarkerSetsAtMostThreeRows) {
    for (const auto& line : lines()) {
        const auto widths = measure(line, 40);
        const auto set = MarkerLayout::set(widths, 12, 420, 48);
        ASSERT_EQ(set.places.size(), widths.size()) << line;
        // The empty line has no places to look at, and the starting values of top and bottom below
        // would otherwise be compared.
        if (widths.empty()) continue;
        // A line too long for the permitted rows is accepted once the shrinking has reached its
        // end, a scale of 0.92^20, about 0.19.
        EXPECT_TRUE(set.rows <= MarkerLayout::maxRows || set.scale < 0.2) << line;
        if (static_cast<int>(widths.size()) >= MarkerLayout::stackFrom) {
            EXPECT_GE(set.rows, 2) << line;
        }
        // Rows stand symmetrically about the centre, top to bottom in word order.
        double top = 1e300, bottom = -1e300;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            top = std::min(top, set.places[i].y);
            bottom = std::max(bottom, set.places[i].y);
            EXPECT_NEAR(set.places[i].width, widths[i] * set.scale, 1e-9);
            if (i > 0) {
                // Equal rows are allowed for neighbours; a step back up would break the reading
                // order.
                EXPECT_GE(set.places[i].row, set.places[i - 1].row);
            }
        }
        EXPECT_NEAR(top, -bottom, 1e-9) << line;
    }
}

}  // namespace measuredlines_test
