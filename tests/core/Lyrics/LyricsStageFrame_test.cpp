/*
 * Checks the text form in which a stage window frame is stored: writing a rectangle, reading it
 * back and refusing anything malformed. The writer has one fixed layout, while the reader allows
 * extra spaces but insists on four finite numbers with a positive size.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/Lyrics/LyricsStageFrame.h"

namespace lyrics_stage_frame_test {

using platform::Rect;
namespace Frame = tolvin::LyricsStageFrame;

TEST(LyricsStageFrame, WritesTheRectangleFormAndReadsItBack) {
    struct Case {
        Rect frame;
        const char* text;
    };
    // Negative zero is written as 0, and 2e-3 as a plain decimal.
    const Case cases[] = {
        {Rect(160, 90, 960, 600), "{{160, 90}, {960, 600}}"},
        {Rect(-1280, -0.0, 12.5, 1), "{{-1280, 0}, {12.5, 1}}"},
        {Rect(0.1, 2e-3, 1234.75, 0.3), "{{0.1, 0.002}, {1234.75, 0.3}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Frame::string(c.frame), c.text);
        auto back = Frame::parse(c.text);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.frame);
    }
    // Any double comes back exactly.
    const Rect odd(1.0 / 3, -2.0 / 7, 100.0 / 9, 1e-9);
    // Thirds and sevenths have no finite binary form, so exact equality needs enough digits
    // written to restore the same double.
    EXPECT_EQ(Frame::parse(Frame::string(odd)), odd);
}

TEST(LyricsStageFrame, AnythingElseIsNoFrame) {
    // Spaces may stand around any token and exponents are read, though a leading plus, hexadecimal
    // or a line break is refused below.
    const char* accepted[] = {"{{1,2},{3,4}}", " { { 1 , 2 } , { 3 , 4 } } ", "{{1e2, -2.5}, {3, 4}}"};
    for (const char* text : accepted) EXPECT_TRUE(Frame::parse(text)) << text;
    const char* refused[] = {
        "",
        "{{0, 0}, {0, 600}}",     // no width
        "{{0, 0}, {960, -1}}",    // negative height
        "{{0, 0}, {960}}",
        "{{0, 0}, {960, 600}",    // cut short
        "{{0, 0}, {960, 600}}x",  // trailing text
        "{0, 0, 960, 600}",
        "0 0 960 600",             // the window layer's own descriptor
        "{{nan, 0}, {960, 600}}",
        "{{0, 0}, {inf, 600}}",
        "{{0, 0}, {1e400, 600}}",  // out of range
        "{{0, 0}, {2e6, 600}}",    // larger than any screen
        "{{+1, 0}, {960, 600}}",
        "{{0x10, 0}, {960, 600}}",
        "{{0,\n0}, {960, 600}}",
    };
    for (const char* text : refused) EXPECT_FALSE(Frame::parse(text)) << text;
    // The visible text has 20 characters; length 21 includes the NUL, which counts as trailing
    // text.
    EXPECT_FALSE(Frame::parse(std::string_view("{{0, 0}, {960, 600}}\0", 21)));
    EXPECT_FALSE(Frame::parse("{{\xff\xfe, 0}, {960, 600}}"));
}

}  // namespace lyrics_stage_frame_test
