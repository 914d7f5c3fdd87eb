// Renders a sheet of the composition kit to PNG (build/<dir>/ui-kit-gallery.png): trimmed arcs
// and a 3-D turn, with a few checks any correct sheet passes.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/graphics/Image.h"
#include "platform/ui/Kit.h"
#include "platform/ui/ViewHost.h"

namespace kitgallery_test {

using namespace platform;
using namespace platform::ui;

namespace {

// Draws a row of five cards, three of them turned in 3-D, and then samples single pixels to see
// that the geometry came out right. kitSheet() puts the arcs and covers into kitCard(), whose
// caption doubles as the identifier. The test sizes the host to the sheet's own ideal size, writes
// the PNG, finds a card by caption and works out sample points from the card's measures, so a
// change to kitCard() moves those points.
const Color kBlue = Color::hex(0x3584E4);
const Color kOrange = Color::hex(0xFF9500);

// The content's centre lies 8 + 75 from the left edge and 8 + 55 from the top, provided the
// 150-wide frame is wider than the caption. The test counts on this.
View kitCard(const std::string& caption, View content) {
    return VStack(6, {
        content.frame(Frame{.width = 150, .height = 110}),
        Text(caption).font(Font::system(11, FontWeight::medium)).foregroundColor(Color::white(0.3)),
    })
        .padding(8)
        .background(Color::white(0.96), RoundedRectangle(10))
        .accessibilityIdentifier(caption);
}

// Three rings of diameter 96, 70 and 44. A stroke of 8 is centred on its outline, so they cover
// radii 44 to 52, 31 to 39 and 18 to 26, which leaves 5 points between neighbours.
View arcs() {
    std::vector<View> rings;
    double fractions[] = {0.25, 0.5, 0.8};
    for (int i = 0; i < 3; ++i) {
        double size = 96 - i * 26;
        // The full grey track goes first and the coloured part over it. The turn by -pi/2 moves
        // the start of the trimmed circle from three o'clock to twelve.
        rings.push_back(ZStack({
            Circle().stroke(Color::white(0.88), 8).frame(size, size),
            Circle().trim(0, fractions[i]).stroke(i == 1 ? kOrange : kBlue, StrokeStyle{.lineWidth = 8, .cap = LineCap::round})
                .rotationEffect(-M_PI / 2)
                .frame(size, size),
        }));
    }
    return ZStack(rings);
}

View cover(const std::string& text, Color c) {
    return ZStack({
        RoundedRectangle(10).fill(ShapeStyle::linearGradient(Gradient::evenly({c, c.opacity(0.55)}), UnitPoint::topLeading(),
                                                             UnitPoint::bottomTrailing())),
        Text(text).font(Font::system(22, FontWeight::bold)).foregroundColor(Color::white()),
    }).frame(90, 90);
}

View kitSheet() {
    // The last card repeats the 50 degree turn about y with 0 in place of 0.4 as the final
    // argument, for comparison with the third.
    return HStack(10, {
        kitCard("trim: progress arcs", arcs()),
        kitCard("trim: an open outline", RoundedRectangle(16).trim(0.1, 0.9).stroke(kBlue, 3).frame(110, 80)),
        kitCard("3-D turn (y, 50°)", cover("A", kBlue).rotation3DEffect(50 * M_PI / 180, {0, 1, 0}, UnitPoint::center(), 0.4)),
        kitCard("3-D turn (x, 40°)", cover("B", kOrange).rotation3DEffect(40 * M_PI / 180, {1, 0, 0}, UnitPoint::center(), 0.4)),
        kitCard("3-D turn, flat", cover("C", Color::green()).rotation3DEffect(50 * M_PI / 180, {0, 1, 0}, UnitPoint::center(), 0)),
    })
        .padding(12)
        .background(Color::white());
}

}  // namespace

TEST(KitGallery, RendersTrimmedArcsAndA3DTurnToPNG) {
    // Created with no size, because the sheet's ideal size can be asked for only once a host
    // exists. setSize has to come before the drawing and the lookups.
    ViewHost host([] { return kitSheet(); }, {0, 0}, 2);
    Size size = host.sizeThatFits(ProposedSize::unspecified());
    host.setSize(size);
    std::string path = std::string(VANTOR_BINARY_DIR) + "/ui-kit-gallery.png";
    ASSERT_TRUE(host.writePNG(path));
    EXPECT_GT(std::filesystem::file_size(path), 1000u);

    // The arcs: the quarter ring is drawn at the top-right only (it starts at twelve o'clock).
    Rect arcsCard = host.find("trim: progress arcs")->frame;
    // Padding of 8 plus half of the 150 by 110 frame.
    Point centre{arcsCard.minX() + 8 + 75, arcsCard.minY() + 8 + 55};
    // Radius 48 is the middle of the outer stroke. At 45 degrees the samples are about 34 points
    // up and 34 to the right, inside the quarter arc, then 34 to the left, where the track shows.
    EXPECT_TRUE(host.colorAt({centre.x + 48 * std::cos(-M_PI / 4), centre.y + 48 * std::sin(-M_PI / 4)}).isClose(kBlue, 0.05));
    EXPECT_TRUE(host.colorAt({centre.x - 48 * std::cos(-M_PI / 4), centre.y + 48 * std::sin(-M_PI / 4)}).isClose(Color::white(0.88), 0.05));

    // The turned cover is still drawn, and its far side has come in from where a flat one ends.
    Rect turned = host.find("3-D turn (y, 50°)")->frame;
    Point mid{turned.minX() + 8 + 75, turned.minY() + 8 + 55};
    // 20 points left of the middle is on the cover but clear of its letter.
    EXPECT_FALSE(host.colorAt({mid.x - 20, mid.y}).isClose(Color::white(0.96), 0.02));
    // A flat cover reaches 45 points from the middle and would colour this spot at 40. Turned by
    // 50 degrees, half its width shrinks to about 45 * 0.64 = 29 before perspective, so the card's
    // background shows.
    EXPECT_TRUE(host.colorAt({mid.x + 40, mid.y}).isClose(Color::white(0.96), 0.02));
}

}  // namespace kitgallery_test
