// The attributed Text view: sized like its layout, drawn with its runs' colours and symbols,
// the environment filling in what a run leaves unset.

#include <gtest/gtest.h>

#include "platform/graphics/Symbols.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"

namespace richtext_test {

using namespace platform;
using namespace platform::ui;
namespace ui = platform::ui;

// The expected positions come from a separate TextLayout of the same text and font; shifted by the
// view's frame, they say where in the host to sample for each colour.
TEST(RichTextView, DrawsRunsSymbolsAndTheEnvironmentsDefaults) {
    AttributedText text("LIKE", {Font::system(24, FontWeight::black), Color::red()});
    text.append(" IT ", {Font::system(24, FontWeight::black), std::nullopt});  // takes the foreground
    text.appendSymbol("heart.fill", {std::nullopt, Color::green()});          // sized from the environment's font
    View v = ui::Text(text)
                 .font(Font::system(24))
                 .foregroundColor(Color::blue())
                 .fixedSize()
                 .accessibilityIdentifier("words")
                 .frame(Frame{.alignment = Alignment::topLeading()});
    ViewHost host(v, {240, 60}, 2);
    auto e = host.find("words");
    // Stops the test here when the element is missing, since the lines below dereference it.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "LIKE IT ");  // the symbol's placeholder is not text
    // The bare layout has no environment, so the view's 24-point font is repeated here; the symbol
    // sets no font of its own and takes its size from this one.
    TextOptions o;
    o.font = Font::system(24);
    TextLayout reference(text, o);
    EXPECT_NEAR(e->frame.width(), reference.size().width, 0.05);

    // Counts the clusters starting in [begin, end) whose ink is the wanted colour at its centre;
    // blank ones such as spaces are skipped.
    auto colourIn = [&](std::size_t begin, std::size_t end, const Color& want) {
        int hits = 0;
        const testsupport::HostPicture picture(host);
        for (const auto& run : reference.glyphRuns())
            for (const auto& c : run.clusters)
                if (c.start >= begin && c.start < end && !c.inkBounds.isEmpty()) {
                    // Ink bounds are relative to the layout, so the frame's origin is added to
                    // reach host coordinates.
                    Point p{e->frame.minX() + c.inkBounds.midX(), e->frame.minY() + c.inkBounds.midY()};
                    hits += picture.colorAt(p).isClose(want, 0.05);
                }
        return hits;
    };
    // Offsets 0 to 3 are LIKE and 5 to 6 are IT. Two hits of four suffice because the centre of a
    // letter's box can miss its strokes, as in L.
    EXPECT_GE(colourIn(0, 4, Color::red()), 2);
    EXPECT_GE(colourIn(5, 7, Color::blue()), 1);
    auto symbols = reference.placedSymbols();
    ASSERT_EQ(symbols.size(), 1u);
    Point mid{e->frame.minX() + symbols[0].rect.midX(), e->frame.minY() + symbols[0].rect.midY()};
    EXPECT_TRUE(host.colorAt(mid).isClose(Color::green(), 0.05));
}

TEST(RichTextView, WrapsTruncatesAndAlignsOnBaselines) {
    AttributedText long_("Walking on the sunny side of the street again ");
    long_.appendSymbol("sun.max.fill");
    ViewHost wrapped(ui::Text(long_).font(Font::system(14)).frame(Frame{.width = 120}).accessibilityIdentifier("t"), {120, 200});
    // Twice the font size, 28, tells one line from several.
    EXPECT_GT(wrapped.find("t")->frame.height(), 2 * 14);
    ViewHost cut(ui::Text(long_).font(Font::system(14)).lineLimit(1).frame(Frame{.width = 120}).accessibilityIdentifier("t"), {120, 200});
    EXPECT_LT(cut.find("t")->frame.height(), 2 * 14);
    // Beside plain text in a baseline-aligned row, both sit on one baseline.
    View row = HStack(VerticalAlignment::firstTextBaseline, 4,
                      {ui::Text("Plain").font(Font::system(10)).accessibilityIdentifier("a"),
                       ui::Text(AttributedText("Rich", {Font::system(28), std::nullopt})).accessibilityIdentifier("b")});
    ViewHost host(row, {200, 60});
    // Each firstBaseline is measured from its own text's top, so adding the frame's minY makes the
    // two comparable.
    TextLayout small("Plain", TextOptions{Font::system(10)}), big("Rich", TextOptions{Font::system(28)});
    EXPECT_NEAR(host.find("a")->frame.minY() + small.metrics().firstBaseline,
                host.find("b")->frame.minY() + big.metrics().firstBaseline, 0.1);
}

}  // namespace richtext_test
