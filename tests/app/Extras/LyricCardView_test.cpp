// Cards of every look rendered at 1080 x 1350 and scale 1, probed where the looks put their
// parts, and saved together as one sheet (lyric-cards.png in the build's lyriccards folder).
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Extras/LyricCardView.h"
#include "platform/graphics/Blur.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/ViewHost.h"

namespace lyriccardview_test {

using namespace tolvin;
using platform::Color;
using platform::ImageRef;
using platform::Rect;

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/lyriccards";

// A cover: a field with a disc of another colour.
ImageRef coverImage(Color field, Color disc) {
    // At scale 1 the cover is 600 pixels square. The disc sits off centre, spanning x 210 to 550
    // and y 90 to 430, so a probe can tell a cover drawn in the right place from a flat fill.
    platform::Canvas c(600, 600, 1);
    c.fillRect({0, 0, 600, 600}, field);
    c.fill(platform::Path::circle({380, 260}, 170), disc);
    return c.makeImage();
}

LyricCardArt artOf(const ImageRef& cover) {
    // The blurred copy is made from a 512 pixel version, and clamping the edges repeats the border
    // pixels, so no transparency bleeds in from outside the picture.
    auto blurred = platform::gaussianBlur(*platform::resized(*cover, 512, 512), 28, {.clampEdges = true});
    auto grid = platform::resized(*cover, 24, 24);
    // The palette is taken from a 24 by 24 copy read row by row, 576 samples in all, so the field
    // and the disc count roughly by their area.
    std::vector<PaletteColor> samples;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const Color p = grid->pixel(x, y);
            samples.emplace_back(p.r, p.g, p.b);
        }
    return LyricCardArt::make(cover, blurred, samples);
}

struct Covers {
    LyricCardArt light = artOf(coverImage(Color(0.95, 0.91, 0.84), Color(0.9, 0.35, 0.25)));
    LyricCardArt dark = artOf(coverImage(Color(0.06, 0.08, 0.22), Color(0.2, 0.75, 0.85)));
};
// Built once, on first use, and shared by the tests. The ids inside stay the same for the whole
// run, which the comparisons by id further down rely on.
const Covers& covers() {
    static const Covers c;
    return c;
}

// Lines that make 1, 4 or 6 rows in the look.
std::vector<std::string> linesFor(LyricCardStyle style, int rows) {
    if (rows == 1) return {"Hold me closer"};
    if (rows == 4) return {"Hold me closer", "tiny dancer", "count the headlights", "on the highway"};
    // How often a line breaks depends on the look's face and size, so no single set of lines is
    // sure to make six rows everywhere. The sets aim at six by different sums, such as 2 + 2 + 2
    // or 2 + 2 + 1 + 1.
    const std::vector<std::vector<std::string>> candidates{
        {"I have been walking down this long and winding road for so many years",
         "and every single night I hear the ocean calling me back home again",
         "so I keep on running through the dark until the morning finds me"},
        {"I have been walking down this long and winding road for so many years",
         "and every single night I hear the ocean calling me back home again", "hold on", "hold on"},
        {"I have been walking down this road for years", "and every night I hear the ocean call",
         "so I keep on running through the dark"},
    };
    for (const auto& lines : candidates) {
        std::size_t n = 0;
        for (const auto& r : LyricCardTypesetter::layout(lines, {}, style).rows) n += r.size();
        if (n == std::size_t(rows)) return lines;
    }
    // When no set fits, the first is returned anyway; the sheet test asserts the row count and
    // stops there.
    return candidates.front();
}

LyricCardContent contentFor(LyricCardStyle style, const std::optional<LyricCardArt>& art, int rows,
                            std::optional<std::string> timestamp = "1:07") {
    LyricCardContent c;
    c.style = style;
    c.title = "Tiny Dancer";
    c.artist = "The Night Owls";
    // The album is filled in so that a test can prove it does not reach the card.
    c.album = "Album Never Shown";
    c.timestamp = std::move(timestamp);
    c.lines = linesFor(style, rows);
    // With four lines the third one opens a new run, so these cards also show the wider gap
    // between runs.
    if (rows == 4) c.runStarts = {2};
    // Without art the palette gets an empty list, and the look has to supply its colours without
    // samples.
    c.colors = LyricCardColors(style, art ? art->samples : std::vector<PaletteColor>{});
    c.art = art;
    // The layout reads the lines and the run starts, so both must be set before it. A test that
    // changes them later has to lay out again or replace the layout itself.
    c.layout = LyricCardTypesetter::layout(c.lines, c.runStarts, style);
    return c;
}

std::size_t rowCount(const LyricCardContent& c) {
    std::size_t n = 0;
    for (const auto& r : c.layout.rows) n += r.size();
    return n;
}

double distance(Color a, const PaletteColor& b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }
double distance(Color a, Color b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// The host stays with its picture, so a test can ask for the frame of a named part and then read
// pixels at that place. At scale 1 a point is a pixel and the frames serve directly as pixel
// positions.
struct Rendered {
    std::unique_ptr<platform::ui::ViewHost> host;
    ImageRef image;
};
Rendered render(const LyricCardContent& c) {
    Rendered r;
    r.host = std::make_unique<platform::ui::ViewHost>(LyricCardView{c}.body(), platform::Size{1080, 1350}, 1);
    r.image = r.host->render();
    return r;
}

TEST(LyricCardView, EveryLookFromEveryCoverOnOneSheet) {
    // A quarter of the card: 1080 / 4 = 270, and 1350 / 4 = 337.5 taken up to 338. The nine
    // columns are three covers times three row counts, which makes the sheet 9 × 280 + 10 = 2530
    // pixels wide.
    const int thumbW = 270, thumbH = 338, gap = 10;
    const int columns = 9, rowsOnSheet = 3;
    platform::Canvas sheet(columns * (thumbW + gap) + gap, rowsOnSheet * (thumbH + gap) + gap, 1);
    sheet.fillRect({0, 0, double(sheet.pixelWidth()), double(sheet.pixelHeight())}, Color(0.5, 0.5, 0.5));
    const std::optional<LyricCardArt> arts[] = {covers().light, covers().dark, std::nullopt};
    int row = 0;
    for (auto style : lyric_card_style::allCases) {
        int column = 0;
        for (const auto& art : arts)
            for (int rows : {1, 4, 6}) {
                const auto c = contentFor(style, art, rows);
                SCOPED_TRACE(std::string(lyric_card_style::rawValue(style)) + " rows " + std::to_string(rows) +
                             (art ? (art->id == covers().light.id ? " light" : " dark") : " no art"));
                // Stops the test before drawing, since a card with another number of rows would
                // make the later checks and the sheet misleading.
                ASSERT_EQ(rowCount(c), std::size_t(rows));
                auto r = render(c);
                ASSERT_TRUE(r.image);
                EXPECT_EQ(r.image->width(), 1080);
                EXPECT_EQ(r.image->height(), 1350);
                // The album is never drawn; the title is.
                EXPECT_FALSE(r.host->findText("Album Never Shown"));
                EXPECT_TRUE(r.host->find("lyricCard.title"));
                // The lyrics block is the box's width, centred in aura and at the column in the others.
                const auto block = r.host->find("lyricCard.lyrics");
                ASSERT_TRUE(block);
                // The block keeps the full box width even when its single row is short, so the
                // alignment of the rows does not move its frame.
                EXPECT_NEAR(block->frame.width(), lyric_card_style::textBox(style).width, 0.5);
                // Each cell is a thumbnail plus one gap, after a first gap at the edge: column 1
                // starts at 10 + 280 = 290.
                sheet.drawImage(*r.image, Rect{double(gap + column * (thumbW + gap)), double(gap + row * (thumbH + gap)),
                                               double(thumbW), double(thumbH)});
                ++column;
            }
        ++row;
    }
    // The folder has to exist before the picture is written; a folder that is already there is no
    // error.
    std::filesystem::create_directories(kOut);
    ASSERT_TRUE(platform::writeSnapshotPNG(*sheet.makeImage(), kOut + "/lyric-cards.png"));
}

TEST(LyricCardView, AuraCoverFollowsTheRowCountAndTheBlurShows) {
    for (int rows : {4, 6}) {
        const auto c = contentFor(LyricCardStyle::aura, covers().dark, rows);
        auto r = render(c);
        const auto cover = r.host->find("lyricCard.cover");
        ASSERT_TRUE(cover);
        // Up to four rows leave room for a cover of 300 at 104 from the top; six rows get a
        // smaller one of 240 at 88. The probe below, at 0.63 and 0.43 of the side, falls on the
        // disc's centre, since 380 / 600 is about 0.63 and 260 / 600 about 0.43.
        const double side = rows <= 4 ? 300 : 240, top = rows <= 4 ? 104 : 88;
        EXPECT_NEAR(cover->frame.minY(), top, 0.5) << rows;
        EXPECT_NEAR(cover->frame.width(), side, 0.5) << rows;
        EXPECT_NEAR(cover->frame.midX(), 540, 0.5) << rows;
        // The sharp cover inside the square: the disc's colour near its upper right.
        EXPECT_LT(distance(r.image->pixel(int(cover->frame.minX() + side * 0.63), int(top + side * 0.43)),
                           Color(0.2, 0.75, 0.85)), 0.2);
    }
    // Without art: no blurred layer, so the flat gradient; with it the cover's colours show.
    const auto plain = render(contentFor(LyricCardStyle::aura, std::nullopt, 1));
    const auto withArt = render(contentFor(LyricCardStyle::aura, covers().dark, 1));
    // The point at x 900 lies well to the right of the cover, which ends at 540 + 150 = 690, so a
    // difference here comes from the background and not from the cover.
    EXPECT_GT(distance(plain.image->pixel(900, 300), withArt.image->pixel(900, 300)), 0.05);
    // Binding a reference to a member of the temporary keeps the whole content alive to the end of
    // the test.
    const auto& colors = contentFor(LyricCardStyle::aura, std::nullopt, 1).colors;
    // Two pixels from the top the gradient has hardly left its first colour, hence the narrow
    // limit.
    EXPECT_LT(distance(plain.image->pixel(20, 2), colors.backgroundTop), 0.03);
}

TEST(LyricCardView, PlaceholderGradientRunsFromAccentToLowerBackground) {
    for (auto style : lyric_card_style::allCases) {
        SCOPED_TRACE(lyric_card_style::rawValue(style));
        const auto c = contentFor(style, std::nullopt, 1);
        auto r = render(c);
        const auto cover = r.host->find("lyricCard.cover");
        ASSERT_TRUE(cover);
        const Rect f = cover->frame;
        // The probes sit 12 % in from two opposite corners, 36 points on a cover 300 wide, near
        // the gradient's ends but off the cover's edge.
        const Color nearStart = r.image->pixel(int(f.minX() + f.width() * 0.12), int(f.minY() + f.height() * 0.12));
        const Color nearEnd = r.image->pixel(int(f.maxX() - f.width() * 0.12), int(f.maxY() - f.height() * 0.12));
        // Only the nearer end colour is checked, not an exact shade, because the probe is already
        // a little way along the gradient. The tiny addition lets a tie pass.
        EXPECT_LT(distance(nearStart, c.colors.accent), distance(nearStart, c.colors.backgroundBottom) + 1e-9);
        EXPECT_LT(distance(nearEnd, c.colors.backgroundBottom), distance(nearEnd, c.colors.accent) + 1e-9);
    }
}

TEST(LyricCardView, PosterRuleTimestampAndPaperFrame) {
    const auto poster = contentFor(LyricCardStyle::poster, covers().light, 4);
    auto r = render(poster);
    const auto rule = r.host->find("lyricCard.rule");
    ASSERT_TRUE(rule);
    EXPECT_NEAR(rule->frame.height(), 12, 0.5);
    EXPECT_NEAR(rule->frame.minX(), 88, 0.5);
    // The margin of 88 on both sides leaves 1080 - 176 = 904 for the rule.
    EXPECT_NEAR(rule->frame.width(), 1080 - 176, 0.5);
    EXPECT_LT(distance(r.image->pixel(int(rule->frame.midX()), int(rule->frame.midY())), poster.colors.accent), 0.02);
    EXPECT_TRUE(r.host->find("lyricCard.timestamp"));
    // A missing timestamp must remove the part altogether, not leave an empty text in the tree.
    const auto untimed = render(contentFor(LyricCardStyle::poster, covers().light, 4, std::nullopt));
    EXPECT_FALSE(untimed.host->find("lyricCard.timestamp"));
    const auto mark = untimed.host->find("lyricCard.mark");
    ASSERT_TRUE(mark);
    // The mark lines up with the rule's left margin even when there is no timestamp.
    EXPECT_NEAR(mark->frame.minX(), 88, 0.5);

    const auto paper = contentFor(LyricCardStyle::paper, covers().dark, 4);
    auto p = render(paper);
    // The frame: 2 points inside the rectangle inset 40, at 22 % of the secondary text colour.
    const Color onFrame = p.image->pixel(41, 675), inside = p.image->pixel(46, 675), outside = p.image->pixel(36, 675);
    // The line has to stand out from the paper beside it, while the paper on both sides of it
    // keeps one colour, which shows that the frame is a stroke and not a filled panel.
    EXPECT_GT(distance(onFrame, inside), 0.03);
    EXPECT_LT(distance(inside, outside), 0.01);
    // The probes lie at y 675, half of 1350, where the background is an even mix of its upper and
    // lower colours. The frame colour is then worked out over that mix.
    const auto secondary = paper.colors.secondaryText, bottom = paper.colors.backgroundTop.mixed(paper.colors.backgroundBottom, 0.5);
    const PaletteColor expected = bottom.mixed(secondary, 0.22);
    EXPECT_LT(distance(onFrame, expected), 0.04);
}

TEST(LyricCardView, RowsWiderThanTheBoxAreCutOnlyByTheCanvas) {
    // The layout is replaced by hand after the content is made, because the typesetter would break
    // or shrink such a row. This leaves the view alone to decide what happens to a row that is too
    // wide.
    auto c = contentFor(LyricCardStyle::aura, std::nullopt, 1);
    c.layout.rows = {{"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"}};  // far wider than 1080 at 84
    c.layout.size = 84;
    auto r = render(c);
    const auto block = r.host->find("lyricCard.lyrics");
    ASSERT_TRUE(block);
    // Ink of the row reaches both edges of the canvas on its band.
    int inkLeft = 0, inkRight = 0;
    // Counts, on the first and the last pixel column, the heights at which the text colour
    // appears. A clip at the box would leave both columns without ink; more than five hits rules
    // out a stray pixel.
    for (int y = int(block->frame.minY()); y < int(block->frame.maxY()); ++y) {
        inkLeft += distance(r.image->pixel(0, y), c.colors.text) < 0.1;
        inkRight += distance(r.image->pixel(1079, y), c.colors.text) < 0.1;
    }
    EXPECT_GT(inkLeft, 5);
    EXPECT_GT(inkRight, 5);
}

TEST(LyricCardView, DarkTextDrawsInTheLightScheme) {
    const auto light = contentFor(LyricCardStyle::paper, covers().light, 1);
    const auto dark = contentFor(LyricCardStyle::aura, covers().dark, 1);
    // The light cover gives the paper look dark text, and the dark cover leaves aura with light
    // text.
    EXPECT_TRUE(light.colors.isDarkText());
    EXPECT_FALSE(dark.colors.isDarkText());
}

TEST(LyricCardContent, EqualityComparesTheArtById) {
    const auto a = contentFor(LyricCardStyle::aura, covers().light, 1);
    // The copy carries the same art id, so it starts equal, and each change that follows shows
    // whether that one field takes part in the comparison.
    auto b = a;
    EXPECT_EQ(a, b);
    b.art->samples.clear();  // same id, other pixels: equal
    b.art->sharp = covers().dark.sharp;
    EXPECT_EQ(a, b);
    b.art->id = platform::UUID::random();  // same images, new id: unequal
    EXPECT_NE(a, b);
    auto c = a;
    c.art.reset();
    EXPECT_NE(a, c);
    // No timestamp and an empty one are different values, so the comparison must not treat them
    // alike.
    auto d = a;
    d.timestamp.reset();
    auto e = a;
    e.timestamp = "";
    EXPECT_NE(d, e);
    auto f = a;
    f.runStarts = {1};
    EXPECT_NE(a, f);
    auto g = a;
    // The layout counts too: two cards with the same words but another text size are not equal.
    g.layout.size += 1;
    EXPECT_NE(a, g);
}

TEST(TolvinMark, RingsAndWordScaleWithTheHeight) {
    // Both heights are probed at the same fractions, so a ring or gap with a fixed size in points
    // would fail at one of them.
    for (double h : {34.0, 68.0}) {
        SCOPED_TRACE(h);
        platform::ui::ViewHost host(
            platform::ui::ZStack({platform::ui::ColorView(Color(0, 0, 0)), TolvinMark{Color(1, 1, 1), h}.body()}), {600, 200}, 1);
        const auto image = host.render();
        const auto mark = host.find("lyricCard.mark");
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->label, "Vantor");
        const double x0 = mark->frame.minX(), y = mark->frame.midY();
        // The mark is white on black, so the red channel alone tells how much of a pixel is
        // covered. The probe runs along the mark's middle height, measured from its left edge in
        // parts of the height.
        auto level = [&](double fraction) { return image->pixel(int(x0 + fraction * h), int(y)).r; };
        EXPECT_GT(level(0.095), 0.9);                  // the thick outer ring, 0.19 h wide
        EXPECT_LT(level(0.23), 0.1);                   // the gap up to the inset of 0.27 h
        // This point is 0.025 h past the inset, 0.85 pixels at h 34 and 1.7 at 68. On the small
        // mark edge smoothing weighs more in such a thin ring, hence the wider tolerance.
        EXPECT_NEAR(level(0.295), 0.45, h > 40 ? 0.1 : 0.2);  // the thin inner ring at 45 %
        EXPECT_LT(level(0.41), 0.1);                   // the hollow middle
        // The word starts 0.3 h after the 0.82 h square.
        double firstInk = 0;
        // Columns are searched from left to right, starting 1.5 pixels past the square so that the
        // ring's smoothed edge is not taken for a letter. The outer loop ends at the first column
        // with ink.
        for (double x = x0 + 0.82 * h + 1.5; x < mark->frame.maxX() && !firstInk; x += 1)
            for (double yy = mark->frame.minY(); yy < mark->frame.maxY(); yy += 1)
                if (image->pixel(int(x), int(yy)).r > 0.5) {
                    firstInk = x;
                    break;
                }
        // The start is 0.82 + 0.3 = 1.12 h, or 76.16 pixels at h 68. One pixel less is allowed for
        // rounding, and up to 0.12 h more for the blank before the first letter's ink.
        EXPECT_GE(firstInk - x0, 1.12 * h - 1);
        EXPECT_LE(firstInk - x0, 1.12 * h + 0.12 * h);
    }
}

}  // namespace lyriccardview_test

namespace lyriccardview_test {

// The largest difference of any channel between two pictures of one size, inside `inner`
// (pixels) and on the ring of pixels just around it.
struct PixelDifference {
    int inside = 0, ring = 0;
    // Counts the pixels inside that are more than 12 levels apart, so a few strong differences can
    // be told from a whole part that moved.
    std::size_t insideOver12 = 0;
};
PixelDifference difference(const platform::Image& a, const platform::Image& b, Rect inner) {
    PixelDifference d;
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    // Pictures of different sizes cannot be compared byte by byte without reading past an end. The
    // largest possible values come back, so the caller's limits fail as well.
    if (a.width() != b.width() || a.height() != b.height()) return {255, 255};
    const auto x = a.bytes(), y = b.bytes();
    for (int row = 0; row < a.height(); ++row)
        for (int col = 0; col < a.width(); ++col) {
            // Four bytes a pixel, row after row without padding: in a picture 800 wide, row 1,
            // column 2 starts at byte 802 × 4 = 3208.
            const std::size_t i = (std::size_t(row) * a.width() + col) * 4;
            int most = 0;
            for (std::size_t c = 0; c < 4; ++c) most = std::max(most, std::abs(int(x[i + c]) - int(y[i + c])));
            // The pixel's centre decides on which side it belongs, so no pixel is counted both
            // inside and on the ring.
            const platform::Point p{col + 0.5, row + 0.5};
            if (inner.contains(p)) d.inside = std::max(d.inside, most), d.insideOver12 += most > 12;
            else if (inner.insetBy(-1, -1).contains(p)) d.ring = std::max(d.ring, most);
        }
    return d;
}

// The preview keeps the layers under the texts and the cover with its shadow as pictures, made
// where they land within a pixel: scaled down as the window shows it at scale 2, at a place that
// falls between pixels, the card looks as when every layer is drawn afresh: a few levels apart,
// more only at pixels an edge crosses (the card's, the cover's).
TEST(LyricCardView, KeptPicturesDrawTheCardAsADirectDrawingDoes) {
    const double s = 372.0 / LyricCard::width;
    // At scale 2 this corner falls at 15.4 and 20.6 pixels, so a kept picture has to cope with a
    // place between pixels.
    const Rect card(7.7, 10.3, LyricCard::width * s, LyricCard::height * s);
    // Rounded inward to the pixels the card covers in full: from 15.4 up to 16 on the left and
    // from 759.4 down to 759 on the right, 743 columns. The partly covered border falls to the
    // ring.
    const Rect pixels(std::ceil(card.minX() * 2), std::ceil(card.minY() * 2), std::floor(card.maxX() * 2) - std::ceil(card.minX() * 2),
                      std::floor(card.maxY() * 2) - std::ceil(card.minY() * 2));
    // Every look with a cover; the placeholder cover once.
    const std::pair<LyricCardStyle, std::optional<LyricCardArt>> cases[] = {{LyricCardStyle::aura, covers().dark},
                                                                            {LyricCardStyle::poster, covers().dark},
                                                                            {LyricCardStyle::paper, covers().dark},
                                                                            {LyricCardStyle::poster, std::nullopt}};
    for (const auto& c : cases) {
        const LyricCardStyle style = c.first;
        const std::optional<LyricCardArt>& art = c.second;
        SCOPED_TRACE(std::string(lyric_card_style::rawValue(style)) + (art ? " cover" : " no cover"));
        // The two drawings differ in this flag alone, so whatever the comparison finds comes from
        // keeping the pictures.
        auto picture = [&](bool keeps) {
            const LyricCardView view{contentFor(style, art, 4), keeps};
            // The card is laid out at full size and then scaled. The second frame gives it its
            // reduced size, and the padding moves it to the uneven corner.
            platform::ui::ViewHost host(view.body()
                                            .frame(LyricCard::width, LyricCard::height)
                                            .scaleEffect(s)
                                            .frame(card.width(), card.height())
                                            .padding(platform::ui::Padding{.top = card.minY(), .leading = card.minX()}),
                                        {400, 490}, 2);
            return host.render();
        };
        const auto direct = picture(false), kept = picture(true);
        ASSERT_TRUE(direct && kept);
        // Compositing a picture rounds where drawing in place rounds otherwise: a few levels
        // at a few pixels, never a shifted or missing part.
        const auto d = difference(*direct, *kept, pixels);
        EXPECT_LE(d.inside, 96);
        // One pixel in 200 may be clearly different, about 3450 of the 743 × 929 here. A layer
        // shifted by a pixel or left out would be expected to pass that.
        EXPECT_LT(d.insideOver12, std::size_t(pixels.width() * pixels.height() / 200)) << d.inside;
        // The ring holds the card's own edge, where pixels are only partly covered and rounding
        // shows most, so its limit is higher.
        EXPECT_LE(d.ring, 128);
    }
}

}  // namespace lyriccardview_test
