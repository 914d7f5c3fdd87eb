// Renders a sheet of rich text (build/<dir>/text-gallery.png): attributed runs with inline
// symbols and emoji, named families and what they resolved to, the A8 raster with and without
// antialiasing, and every symbol the app can draw.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/Image.h"
#include "platform/graphics/Symbols.h"
#include "platform/ui/ViewHost.h"

namespace textgallery_test {

using namespace platform;
using namespace platform::ui;
namespace ui = platform::ui;

namespace {

// Coverage shown as white ink on the sheet.
ImageRef coverageImage(const AlphaBitmap& a, double scale) {
    // White ink with the colour already multiplied by its coverage has the same value in all four
    // channels: coverage 128 becomes 128, 128, 128, 128. The bitmap's pixels must be packed
    // without row padding, as the loop treats them as one run of width * height.
    std::vector<std::uint8_t> px(std::size_t(a.width) * a.height * 4);
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int k = 0; k < 4; ++k) px[i * 4 + k] = a.pixels[i];
    // The scale tells how many pixels make a point, so a bitmap rasterized at 2 is shown at the
    // size of its layout.
    return platform::Image::make(a.width, a.height, std::move(px), scale);
}

View textCaption(const std::string& s) { return ui::Text(s).font(Font::system(10, FontWeight::medium)).foregroundColor(Color::white(0.55)); }

// Builds the dark page from top to bottom: three attributed texts, a row of font families, two
// rasters of one layout, and the symbol grid. The test finds its places by the identifiers "emoji"
// and "family " plus a name, and it reads the text of the latter.
View textSheet() {
    const Color warm = Color::hex(0xFFB340), pink = Color::hex(0xFF375F);
    // Each run carries a font and an optional colour. A run with nullopt takes the foregroundColor
    // of the view, white here, while the coloured words and symbols keep their own.
    AttributedText lyric("Walking in the ", {Font::system(22, FontWeight::semibold), std::nullopt});
    lyric.append("sun", {Font::system(22, FontWeight::heavy), warm}).append(" ").appendSymbol("sun.max.fill", {Font::system(22), warm});
    lyric.append(" under the ", {Font::system(22, FontWeight::semibold), std::nullopt});
    lyric.append("rain", {Font::system(22, FontWeight::heavy), Color::hex(0x64D2FF)}).append(" ");
    lyric.appendSymbol("cloud.rain.fill", {Font::system(22), Color::hex(0x64D2FF)});
    lyric.append(" with my ", {Font::system(22, FontWeight::semibold), std::nullopt});
    lyric.append("love", {Font::named("Noto Serif", 24, FontWeight::bold).withItalic(), pink}).append(" ");
    lyric.appendSymbol("heart.fill", {Font::system(22), pink});

    // No run here has a colour of its own, so the letters come out white and any strong colour in
    // this element comes from the emoji glyphs. The test's pixel count rests on that.
    AttributedText emoji("Emoji in colour: ", {Font::system(18), std::nullopt});
    emoji.append("\xF0\x9F\x98\x80 \xF0\x9F\x8E\xB8 \xF0\x9F\x8C\x88 \xE2\x9D\xA4\xEF\xB8\x8F \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                 {Font::system(26), std::nullopt});

    // Tags and entities must appear exactly as typed; if the text were parsed as markup, they
    // would vanish or change the style.
    AttributedText literal("Never markup: ", {Font::system(14), std::nullopt});
    literal.append("<b>bold</b> &amp; <span color=\"red\">", {Font::named("Noto Sans Mono", 14), Color::hex(0x30D158)});

    std::vector<View> families;
    // The last name is there to fail: the test expects its caption to show the standard design's
    // family instead.
    for (const char* name : {"Noto Serif", "Comfortaa", "DejaVu Sans Mono", "URW Gothic", "No Such Family"}) {
        Font f = Font::named(name, 17);
        families.push_back(VStack(HorizontalAlignment::leading, 2, {
            ui::Text(AttributedText("Midnight City 0123", {f, std::nullopt})),
            textCaption(std::string(name) + " \xE2\x86\x92 " + f.resolvedFamily()).accessibilityIdentifier(std::string("family ") + name),
        }));
    }

    TextOptions atlasText;
    atlasText.font = Font::system(30, FontWeight::semibold);
    TextLayout atlasWord(AttributedText("Atlas ").appendSymbol("star.fill").append("\xF0\x9F\x8E\xB8"), atlasText);
    // Bitmap size in pixels at scale 2, rounded up, with 4 to spare so that edges are not cut: a
    // layout 100.3 wide gives 201 + 4 = 205.
    int aw = int(std::ceil(atlasWord.size().width * 2)) + 4, ah = int(std::ceil(atlasWord.size().height * 2)) + 4;
    // Both pictures come from the same layout, size and origin, so antialiasing is the one
    // difference between them.
    View raster = HStack(16, {
        VStack(HorizontalAlignment::leading, 4, {ui::Image(coverageImage(rasterizeA8(atlasWord, aw, ah, {1, 1}, 2, true), 2)),
                                                 textCaption("A8, antialiased")}),
        VStack(HorizontalAlignment::leading, 4, {ui::Image(coverageImage(rasterizeA8(atlasWord, aw, ah, {1, 1}, 2, false), 2)),
                                                 textCaption("A8, no antialiasing")}),
    });

    std::vector<View> rows, row;
    auto names = symbolNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        row.push_back(Symbol(names[i], 18).frame(26, 26).help(names[i]));
        // A row closes at 28 symbols or at the last name, so a short final row is kept: 60 names
        // give rows of 28, 28 and 4. A full row is 28 * 26 + 27 * 4 = 836 wide, which with 18 of
        // padding on both sides fits the 900 of the sheet.
        if (row.size() == 28 || i + 1 == names.size()) {
            rows.push_back(HStack(4, std::move(row)));
            // A moved-from vector has no promised contents, so it is emptied before the next row
            // is collected.
            row.clear();
        }
    }

    // At the end the frame grows to the whole host before the background is applied; the other way
    // round the dark colour would stop at the content.
    return VStack(HorizontalAlignment::leading, 14, {
        textCaption("Attributed text with inline symbols"),
        ui::Text(lyric).foregroundColor(Color::white()).frame(Frame{.width = 560, .alignment = Alignment::leading()}),
        ui::Text(emoji).foregroundColor(Color::white()).accessibilityIdentifier("emoji"),
        ui::Text(literal).foregroundColor(Color::white()),
        textCaption("Families by name, and what resolved"),
        HStack(VerticalAlignment::top, 18, std::move(families)).foregroundColor(Color::white()),
        raster,
        textCaption(std::to_string(names.size()) + " symbols"),
        VStack(HorizontalAlignment::leading, 4, std::move(rows)).foregroundColor(Color::white(0.9)),
    })
        .padding(18)
        .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::topLeading()})
        .background(Color::hex(0x1C1C1E));
}

}  // namespace

TEST(Gallery, RendersRichTextAndSymbolsToPNG) {
    // A fixed size, not one measured from the content: a longer symbol list can run past the 880,
    // which the last loop of the test watches for.
    Size size{900, 880};
    ViewHost host(textSheet, size, 2);
    std::string path = std::string(VANTOR_BINARY_DIR) + "/text-gallery.png";
    ASSERT_TRUE(host.writePNG(path));
    auto loaded = loadImage(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.image->width(), 1800);
    // Emoji keep their own colours on the sheet.
    auto e = host.find("emoji");
    ASSERT_TRUE(e);
    const auto& img = *loaded.image;
    int coloured = 0;
    // Frames are in points and the picture has two pixels per point, so the bounds are doubled.
    for (int x = int(e->frame.minX() * 2); x < int(e->frame.maxX() * 2); ++x)
        for (int y = int(e->frame.minY() * 2); y < int(e->frame.maxY() * 2); ++y) {
            Color k = img.pixel(x, y);
            // Adds 1 when the strongest and weakest channels differ by more than 0.3. White and
            // grey give 0 and are not counted, while (1.0, 0.6, 0.2) gives 0.8 and is. One
            // 26-point emoji covers roughly 52 by 52 pixels, so 200 is a low bar.
            coloured += std::max({k.r, k.g, k.b}) - std::min({k.r, k.g, k.b}) > 0.3;
        }
    EXPECT_GT(coloured, 200);
    // The absent family says what stood in for it.
    auto absent = host.find("family No Such Family");
    ASSERT_TRUE(absent);
    // The caption holds the name asked for, an arrow and the resolved family, hence a search
    // within the text and not an equality.
    EXPECT_NE(absent->text.find(Font::familyFor(FontDesign::standard)), std::string::npos);
    // Every symbol row fits on the sheet.
    for (const auto& el : host.elements())
        if (el.kind == "Symbol") {
            EXPECT_LE(el.frame.maxY(), size.height) << el.label;
        }
}

}  // namespace textgallery_test
