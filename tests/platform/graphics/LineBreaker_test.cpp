// The line breaker against TextLayout: the same lines at every width, from one shaping.
#include <gtest/gtest.h>

#include <map>

#include "platform/graphics/Text.h"
#include "platform/text/Unicode.h"

namespace linebreaker_test {

using namespace platform;

// Each line of a laid-out text, trimmed of spaces and tabs.
std::vector<std::string> linesOf(const TextLayout& laid) {
    // Keyed by line number, so iteration yields the lines in order whatever order the runs come
    // in. A line without any run gets no entry and is left out of the result.
    std::map<int, std::pair<std::size_t, std::size_t>> spans;
    for (const auto& run : laid.glyphRuns()) {
        // try_emplace inserts only for the first run of a line. Later runs widen the span to the
        // smallest start and largest end, so a line made of runs 0-5 and 5-9 becomes 0-9.
        auto [it, fresh] = spans.try_emplace(run.line, run.start, run.start + run.length);
        if (!fresh) it->second = {std::min(it->second.first, run.start), std::max(it->second.second, run.start + run.length)};
    }
    std::vector<std::string> out;
    for (auto& [line, span] : spans)
        out.emplace_back(unicode::trimSpacesAndTabs(std::string_view(laid.text()).substr(span.first, span.second - span.first)));
    return out;
}

std::vector<std::string> linesOf(const LineBreaker& breaker, double width) {
    std::vector<std::string> out;
    // Each range is a byte offset and a length into breaker.text(), not a start and an end.
    for (auto [start, length] : breaker.lineRanges(width))
        out.emplace_back(unicode::trimSpacesAndTabs(std::string_view(breaker.text()).substr(start, length)));
    return out;
}

TEST(LineBreaker, BreaksAsTextLayoutDoes) {
    const std::string emoji = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string texts[] = {
        "I have been walking down this long and winding road for many years",
        "Supercalifragilisticexpialidocious is a very long word indeed",
        "first line\nsecond line after a break",
        "春の海、ひねもすのたりのたりかな。春の海、ひねもすのたりのたりかな",
        emoji + emoji + emoji + emoji + emoji + emoji + " and words",
    };
    const TextOptions styles[] = {
        {.font = Font::system(60, FontWeight::bold), .tracking = -0.72},
        {.font = Font::named("Nimbus Sans Narrow", 80, FontWeight::bold), .tracking = 0.32},
        {.font = Font::system(48, FontWeight::regular, FontDesign::serif), .tracking = -0.19},
    };
    for (const auto& o : styles)
        for (const auto& text : texts) {
            // One breaker serves all six widths, while a new TextLayout is built for each. Results
            // left over from an earlier width would show up as a mismatch.
            const LineBreaker breaker(text, o);
            for (double width : {120.0, 300.0, 396.0, 517.3, 880.0, 2000.0}) {
                SCOPED_TRACE(text + " at " + std::to_string(width) + " in " + o.font.resolvedFamily());
                EXPECT_EQ(linesOf(breaker, width), linesOf(TextLayout(text, o, {width, kInfinity})));
            }
        }
    // Empty text gives no ranges at all, not one empty range.
    EXPECT_TRUE(LineBreaker("", {}).lineRanges(100).empty());
}

}  // namespace linebreaker_test
