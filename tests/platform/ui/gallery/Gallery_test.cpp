// Renders a sheet of the view primitives to PNG (build/<dir>/ui-gallery.png) so a person can
// look at it, and checks a few things any correct sheet shows.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/graphics/Image.h"
#include "platform/ui/ViewHost.h"

namespace gallery_test {

using namespace platform;
using namespace platform::ui;
namespace ui = platform::ui;

namespace {

// Builds one page of labelled tiles, draws it at two pixels per point and checks the result.
// sheet() lays out five rows of five tiles, and tile() gives each the same frame and uses its
// caption as the identifier the test searches by. The test passes sheet itself to ViewHost as the
// page builder, scrolls a list and holds a button down, and then writes the picture, so both
// states are in the PNG. Captions, tile measures and the size worked out in the test depend on one
// another and have to change together.
const Color kAccent = Color::hex(0x007AFF);
const Color kWarm = Color::hex(0xFF9500);

// Frames the content at 150 by 80 and adds 8 of padding, which makes a tile 166 wide as long as
// the caption is narrower than the frame. The background comes after the padding so that it covers
// it, and the identifier comes last so that a lookup by caption returns the whole padded card.
View tile(const std::string& caption, View content) {
    return VStack(6, {
        content.frame(Frame{.width = 150, .height = 80}),
        Text(caption).font(Font::system(11, FontWeight::medium)).foregroundColor(Color::white(0.3)),
    })
        .padding(8)
        .background(Color::white(0.96), RoundedRectangle(10))
        .accessibilityIdentifier(caption);
}

// A 32 by 32 opaque board of 8-pixel squares, made in memory so the image tiles need no file on
// disk.
ImageRef checkerImage() {
    std::vector<std::uint8_t> px(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Integer division numbers the squares, and an even sum is orange. Pixel (9, 3) is in
            // square (1, 0), sum 1, so it is dark; pixel (9, 9) is in square (1, 1), sum 2, so it
            // is orange.
            bool on = ((x / 8) + (y / 8)) % 2 == 0;
            // Four bytes a pixel in rows without padding: pixel (9, 3) starts at byte (3 * 32 + 9)
            // * 4 = 420.
            std::uint8_t* p = &px[(y * 32 + x) * 4];
            p[0] = on ? 255 : 40;
            p[1] = on ? 149 : 40;
            p[2] = on ? 0 : 60;
            p[3] = 255;
        }
    // Spelled out in full because both platform::Image and platform::ui::Image are visible here;
    // the tiles write ui::Image for the view.
    return platform::Image::make(32, 32, std::move(px));
}

// The page builder. It takes no arguments and makes its image, shapes and rows afresh on each
// call, so nothing carries over from one build to the next except what the host keeps.
View sheet() {
    auto img = checkerImage();
    Shape star = PathShape([](const Rect& r) {
        Path p;
        for (int i = 0; i < 10; ++i) {
            // Ten corners, 36 degrees apart. With y growing downwards, -pi/2 puts the first one
            // straight up.
            double a = -M_PI / 2 + i * M_PI / 5;
            // Even corners lie on the outer radius and odd ones at 0.4 of it. In the 60 by 60
            // frame that is 30 and 12, so the star's first point is (30, 0) when the rectangle
            // starts at the origin.
            double rad = (i % 2 ? 0.4 : 1.0) * std::min(r.width(), r.height()) / 2;
            Point q{r.midX() + rad * std::cos(a), r.midY() + rad * std::sin(a)};
            i == 0 ? p.moveTo(q) : p.lineTo(q);
        }
        p.closeSubpath();
        return p;
    });
    // Five rows at 12 points with four gaps of 2 need at least 68 points, more than the 48 the
    // scroll view is given, so the test's wheel step has something to move.
    std::vector<std::string> lines = {"First row", "Second row", "Third row", "Fourth row", "Fifth row"};
    std::vector<View> rows = {
        HStack(10, {
            tile("HStack + Spacer", HStack(4, {Circle().fill(kAccent).frame(20, 20), Spacer(),
                                              Capsule().fill(kWarm).frame(40, 16)})),
            tile("VStack leading", VStack(HorizontalAlignment::leading, 4,
                                          {ColorView(kAccent).frame(90, 12), ColorView(kWarm).frame(50, 12),
                                           ColorView(Color::green()).frame(120, 12)})),
            tile("ZStack + overlay", ZStack({RoundedRectangle(12).fill(kAccent).frame(90, 60),
                                             Text("Z").font(Font::system(28, FontWeight::bold)).foregroundColor(Color::white())})
                                         .overlay(Circle().fill(Color::red()).frame(14, 14), Alignment::topTrailing())),
            tile("frame maxWidth ∞", Text("wide").padding(4).frame(Frame{.maxWidth = kInfinity}).background(Color::white(0.8))),
            tile("padding −6", ColorView(kWarm).frame(40, 40).padding(-6).background(kAccent.opacity(0.4))),
        }),
        HStack(10, {
            tile("Rectangle / Rounded", HStack(8, {Rectangle().fill(kAccent).frame(40, 40),
                                                   RoundedRectangle(12).fill(kAccent).frame(40, 40),
                                                   RoundedRectangle(12, RoundedCornerStyle::circular).stroke(kAccent, 2).frame(40, 40)})),
            tile("Capsule / Circle", HStack(8, {Capsule().fill(kWarm).frame(60, 24), Circle().strokeBorder(kWarm, 4).frame(40, 40)})),
            tile("custom Path", star.fill(ShapeStyle::linearGradient(Gradient::evenly({kWarm, Color::red()}), UnitPoint::top(),
                                                                      UnitPoint::bottom()))
                                    .frame(60, 60)),
            tile("gradients", HStack(6, {
                Rectangle().fill(ShapeStyle::linearGradient(Gradient::evenly({kAccent, Color::purple()}), UnitPoint::leading(), UnitPoint::trailing())).frame(40, 60),
                Circle().fill(ShapeStyle::radialGradient(Gradient::evenly({Color::white(), kAccent}), UnitPoint::center(), 0, 30)).frame(50, 50),
                Circle().fill(ShapeStyle::angularGradient(Gradient::evenly({Color::red(), Color::yellow(), Color::green(), kAccent, Color::red()}), UnitPoint::center())).frame(50, 50),
            })),
            tile("dashed stroke", Capsule().stroke(Color::gray(), StrokeStyle{.lineWidth = 3, .cap = LineCap::round, .dash = {6, 6}}).frame(120, 40)),
        }),
        HStack(10, {
            tile("opacity 0.3 / 1", HStack(8, {ColorView(kAccent).frame(40, 40).opacity(0.3), ColorView(kAccent).frame(40, 40)})),
            tile("offset / scale / rotate", HStack(16, {
                ColorView(kWarm).frame(24, 24).offset(0, 14),
                ColorView(kWarm).frame(24, 24).scaleEffect(1.5, UnitPoint::bottomLeading()),
                ColorView(kWarm).frame(36, 12).rotationEffect(M_PI / 4),
            })),
            tile("clipShape circle", ui::Image(img).resizable().frame(60, 60).clipShape(Circle())),
            tile("shadow", RoundedRectangle(10).fill(Color::white()).frame(80, 44).shadow(Color(0, 0, 0, 0.45), 6, 0, 6)),
            tile("blur 3", Text("Blurred").font(Font::system(22, FontWeight::bold)).foregroundColor(kAccent).blur(3)),
        }),
        HStack(10, {
            tile("Text fonts", VStack(HorizontalAlignment::leading, 2, {
                Text("Regular 13"), Text("Semibold 15").font(Font::system(15, FontWeight::semibold)),
                Text("Rounded 15").font(Font::system(15, FontWeight::bold, FontDesign::rounded)),
                Text("Mono 0123").font(Font::system(13, FontWeight::regular, FontDesign::monospaced)),
            })),
            tile("truncation tail / middle", VStack(HorizontalAlignment::leading, 4, {
                Text("A very long track title that will not fit").lineLimit(1),
                Text("A very long track title that will not fit").lineLimit(1).truncation(TruncationMode::middle),
            }).frame(Frame{.width = 140})),
            tile("wrap, lineLimit 3", Text("Lyrics wrap across lines when the space is narrow and stop after three lines with an ellipsis at the end")
                                          .font(Font::system(11)).lineLimit(3).frame(Frame{.width = 140})),
            tile("Image / resizable", HStack(8, {ui::Image(img), ui::Image(img).resizable().frame(56, 40),
                                                 ui::Image(img).resizable().scaledToFit().frame(56, 40).border()})),
            tile("Symbols tinted", HStack(10, {Symbol("play.fill"), Symbol("heart.fill").foregroundColor(Color::pink()),
                                               Symbol("music.note").foregroundColor(kAccent), Symbol("gearshape")})
                                       .font(Font::system(22))),
        }),
        HStack(10, {
            tile("Button / pressed", HStack(10, {
                Button([](bool p) { return Text(p ? "Pressed" : "Button").foregroundColor(Color::white()).padding(Padding{.horizontal = 10, .vertical = 5}).background(p ? kAccent.opacity(0.6) : kAccent, Capsule()); }, [] {}).accessibilityIdentifier("button"),
                Text("Off").foregroundColor(Color::white()).padding(Padding{.horizontal = 10, .vertical = 5}).background(kAccent, Capsule()).disabled().opacity(0.45),
            })),
            tile("ScrollView", ScrollView(VStack(HorizontalAlignment::leading, 2, {ForEach(lines, [](const std::string& s) { return Text(s).font(Font::system(12)); })}).frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})).frame(140, 48).background(Color::white(0.9)).accessibilityIdentifier("scroll")),
            tile("Canvas", ui::Canvas([](platform::Canvas& c, Size s) {
                // ui::Canvas is the view and platform::Canvas the surface handed to its callback,
                // hence both qualified names.
                for (int i = 0; i < 8; ++i) {
                    // The sine's absolute value keeps a bar between 0.3 and 1.0 of the height. Bar
                    // 0 has sine 0 and gets exactly 0.3, so none vanishes.
                    double h = (0.3 + 0.7 * std::fabs(std::sin(i * 0.9))) * s.height;
                    // Each bar has an eighth of the width less 2 on either side: at a width of 150
                    // the slots are 18.75 and the bars 14.75. Starting y at height - h stands them
                    // on the bottom edge. The hue stops at 7/8, since 1.0 would be the red of the
                    // first bar again.
                    c.fill(Path::roundedRect({i * s.width / 8 + 2, s.height - h, s.width / 8 - 4, h}, 2), Color::hsb(i / 8.0, 0.7, 0.9));
                }
            })),
            tile("GeometryReader", GeometryReader([](const GeometryProxy& g) {
                // Prints the size the reader was given, cut to whole points, and takes up that
                // same size so that the text is centred in it.
                return Text(std::to_string(int(g.size.width)) + " × " + std::to_string(int(g.size.height))).frame(g.size.width, g.size.height);
            }).background(Color::white(0.9))),
            tile("dark scheme", Text("Dark").font(Font::system(18, FontWeight::semibold)).padding(12).background(Color::black(), RoundedRectangle(8)).colorScheme(ColorScheme::dark)),
        }),
    };
    // The 10 between rows and the 14 around them are the same numbers the test adds up for its
    // sheet size.
    return VStack(HorizontalAlignment::leading, 10, std::move(rows)).padding(14).background(Color::white());
}

}  // namespace

TEST(Gallery, RendersTheSheetOfPrimitivesToPNG) {
    // Five tiles of 166, four gaps of 10 and twice 14 of padding make 898 wide. Downwards a tile
    // is allowed 121: 80 of content, 6 of spacing, 16 of padding and 19 for the caption, 673 in
    // all. A new row or column has to be added here too.
    Size size{5 * 166 + 4 * 10 + 28, 5 * 121 + 4 * 10 + 28};
    ViewHost host(sheet, size, 2);
    // The identifiers "scroll" and "button" are set inside sheet(), and the centre of the frame
    // found is where the event lands.
    host.scrollWheel(host.find("scroll")->frame.center(), 0, 12);
    host.pointerDown(host.find("button")->frame.center());  // show the pressed look
    std::string path = std::string(VANTOR_BINARY_DIR) + "/ui-gallery.png";
    ASSERT_TRUE(host.writePNG(path));
    // Let go only after the PNG is written, or the button would be drawn in its normal look. The
    // point is the sheet's corner, away from the button.
    host.pointerUp({0, 0});
    auto loaded = loadImage(path);
    ASSERT_TRUE(loaded);
    // The host draws at scale 2, so 898 points become 1796 pixels.
    EXPECT_EQ(loaded.image->width(), int(std::ceil(size.width * 2)));
    // Every tile is on the sheet and inside it.
    for (auto id : {"HStack + Spacer", "shadow", "Canvas", "Symbols tinted", "dark scheme"}) {
        // These names are captions from sheet(), so renaming a tile means renaming it here. "dark
        // scheme" ends the last row, which makes it the first to run over the right or bottom edge
        // if tiles grow.
        auto t = host.find(id);
        ASSERT_TRUE(t) << id;
        EXPECT_LE(t->frame.maxX(), size.width);
        EXPECT_LE(t->frame.maxY(), size.height);
    }
    // The button's own label reads "Pressed" while it is held, so this lookup has to follow the
    // release.
    EXPECT_TRUE(host.findText("Button"));
}

}  // namespace gallery_test
