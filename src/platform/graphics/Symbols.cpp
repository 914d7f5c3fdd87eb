/*
 * Resolves symbol names such as "heart.fill" to tintable square masks and draws weather symbols in
 * fixed colours. table() maps a name to a theme icon, an icon-font glyph or a shape function;
 * resolve() picks what is available and remembers it per name, and symbolMask() rasterises that
 * choice and caches the image by name, pixel size and scale. drawSymbol() chooses the pixel size
 * from the canvas transform and paints the mask. The multicolour path is separate: weatherLayers()
 * turns a name into bit flags and drawMulticolorSymbol() paints the matching layers back to front,
 * with no cache. The two caches have their own mutexes, which are not held together.
 */
#include "platform/graphics/Symbols.h"
#include "platform/graphics/Text.h"
#include "platform/graphics/MulticolorSymbols.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <mutex>
#include <tuple>

namespace platform {

namespace {

// Own shapes are drawn in a 16 x 16 box, like the icon theme's symbolic icons.
constexpr double kBox = 16;

// What a shape function hands to renderShape, in 16-unit coordinates. The functions fill it by
// position, so the field order matters: in {disc, cross, {}, 0, 1.6} the 0 is strokeWidth and the
// 1.6 is cutWidth. A list that stops at the fourth value leaves cutWidth at 0, so its cut is
// filled instead of stroked. The cut is applied last and removes fill and stroke alike.
struct ShapeMask {
    Path fill;        // filled, non-zero
    Path cut;         // then erased (holes, marks inside a disc): filled, or stroked when cutWidth > 0
    Path stroke;      // stroked with strokeWidth, round caps and joins
    double strokeWidth = 1.5;
    double cutWidth = 0;
};

using ShapeFn = ShapeMask (*)();

// Runs from the bottom tip up the left side, through the notch at (8, 3.8) and down the right. The
// right half mirrors the left about x = 8: each pair of matching x values adds up to 16, such as
// 3.5 and 12.5. Move points in pairs to keep the heart even. The same outline is filled, stroked,
// used as a cut and shrunk by the heart shapes.
Path heartPath() {
    Path p;
    p.moveTo({8, 14.2});
    p.cubicTo({3.5, 10.8}, {1, 8.4}, {1, 5.5});
    p.cubicTo({1, 3.3}, {2.7, 1.8}, {4.6, 1.8});
    p.cubicTo({6, 1.8}, {7.3, 2.6}, {8, 3.8});
    p.cubicTo({8.7, 2.6}, {10, 1.8}, {11.4, 1.8});
    p.cubicTo({13.3, 1.8}, {15, 3.3}, {15, 5.5});
    p.cubicTo({15, 8.4}, {12.5, 10.8}, {8, 14.2});
    p.closeSubpath();
    return p;
}

// An open path, meant to be stroked: filling it would give a thin triangle. `s` scales the
// coordinates about (0, 0) and `o` then shifts them, so a smaller mark also needs an offset to
// stay centred.
Path checkPath(double s = 1, Point o = {0, 0}) {
    Path p;
    p.moveTo({o.x + 4.5 * s, o.y + 8.3 * s});
    p.lineTo({o.x + 7 * s, o.y + 10.8 * s});
    p.lineTo({o.x + 11.5 * s, o.y + 5.5 * s});
    return p;
}

// Two separate diagonals; the second moveTo keeps the pen from drawing an edge between them. An
// inset of 5.2 gives lines from 5.2 to 10.8 in both directions, before the round caps add half the
// stroke width.
Path crossPath(double inset) {
    Path p;
    p.moveTo({inset, inset});
    p.lineTo({kBox - inset, kBox - inset});
    p.moveTo({kBox - inset, inset});
    p.lineTo({inset, kBox - inset});
    return p;
}

ShapeMask heartFill() { return {heartPath(), {}, {}, 0}; }
ShapeMask heartOutline() { return {{}, {}, heartPath(), 1.5}; }
ShapeMask xmarkCircleFill() { return {Path::circle({8, 8}, 7.5), crossPath(5.2), {}, 0, 1.6}; }
ShapeMask checkmarkCircleFill() { return {Path::circle({8, 8}, 7.5), checkPath(), {}, 0, 1.6}; }
// A ring of radius 6.8 stroked 1.4 wide reaches 6.8 + 0.7 = 7.5 units from the centre, the radius
// of the filled discs. Outline and filled variants therefore take up the same space; change radius
// and width together.
ShapeMask checkmarkCircle() {
    Path s = Path::circle({8, 8}, 6.8);
    s.addPath(checkPath());
    return {{}, {}, s, 1.4};
}
// A ring with a lower-case "i": the information mark (the theme's own is a light bulb).
ShapeMask infoCircle() {
    Path s = Path::circle({8, 8}, 6.8);
    s.moveTo({8, 7.2});
    s.lineTo({8, 11.4});
    // The dot is a filled circle while the stem belongs to the stroke. With its round caps the
    // stem covers y 6.5 to 12.1, and the dot ends at 5.65, so a gap stays between them.
    return {Path::circle({8, 4.7}, 0.95), {}, s, 1.4};
}
// Here the letter is erased from the disc. Its parts are outlines to fill, because cutWidth stays
// 0: the stem is a rectangle 1.8 wide with corner radius 0.9, half its width, which makes its ends
// fully round.
ShapeMask infoCircleFill() {
    Path cut = Path::circle({8, 4.6}, 1.05);
    cut.addRoundedRect({7.1, 6.7, 1.8, 5.3}, 0.9, RoundedCornerStyle::circular);
    return {Path::circle({8, 8}, 7.5), cut, {}, 0};
}
// A lens and its handle.
ShapeMask magnifyingGlass() {
    Path s = Path::circle({6.6, 6.6}, 4.6);
    // The handle starts about 4.8 units from the lens centre, just beyond the ring's centre line
    // at 4.6 but within its half width of 0.8, so the two strokes merge without a gap and nothing
    // shows inside the lens.
    s.moveTo({10, 10});
    s.lineTo({14.2, 14.2});
    return {{}, {}, s, 1.6};
}
ShapeMask pauseCircle() {
    Path f;
    f.addRoundedRect({5.6, 4.8, 1.7, 6.4}, 0.5, RoundedCornerStyle::circular);
    f.addRoundedRect({8.7, 4.8, 1.7, 6.4}, 0.5, RoundedCornerStyle::circular);
    return {f, {}, Path::circle({8, 8}, 6.8), 1.4};
}
// The shaft and the head are separate subpaths in one stroke. The shaft stops at 11.2, slightly
// short of the head's tip at 11.4, so its round cap stays inside the join.
ShapeMask arrowDownCircle() {
    Path s = Path::circle({8, 8}, 6.8);
    s.moveTo({8, 4.5});
    s.lineTo({8, 11.2});
    s.moveTo({5.2, 8.6});
    s.lineTo({8, 11.4});
    s.lineTo({10.8, 8.6});
    return {{}, {}, s, 1.4};
}
ShapeMask arrowUpRight() {
    Path s;
    s.moveTo({3.5, 12.5});
    s.lineTo({12.5, 3.5});
    s.moveTo({5.5, 3.5});
    s.lineTo({12.5, 3.5});
    s.lineTo({12.5, 10.5});
    return {{}, {}, s, 1.6};
}
ShapeMask playPauseFill() {
    Path f;
    f.moveTo({1, 3});
    f.lineTo({8, 8});
    f.lineTo({1, 13});
    f.closeSubpath();
    f.addRoundedRect({9.5, 3, 2, 10}, 0.6, RoundedCornerStyle::circular);
    f.addRoundedRect({13, 3, 2, 10}, 0.6, RoundedCornerStyle::circular);
    return {f, {}, {}, 0};
}
ShapeMask capsuleFill() { return {Path::capsule({1, 4.5, 14, 7}), {}, {}, 0}; }
ShapeMask capsuleOutline() { return {{}, {}, Path::capsule({1.2, 4.7, 13.6, 6.6}), 1.4}; }
// A window: its outline, the bar along its top and the three buttons in the bar.
ShapeMask macWindow() {
    // The frame and the line under the bar share one stroke. The bar runs from y = 2 to 5.6, so
    // its middle is 3.8, the height of the three button centres below.
    Path s = Path::roundedRect({1.2, 2, 13.6, 12}, 2.2);
    s.moveTo({1.2, 5.6});
    s.lineTo({14.8, 5.6});
    Path f;
    for (double x : {3.5, 5.5, 7.5}) f.addCircle({x, 3.8}, 0.7);
    return {f, {}, s, 1.3};
}
// A capital A standing on the baseline, `height` of the 16-point box tall: a small one and a
// large one sit either side of a text-size slider.
ShapeMask letterA(double height) {
    // The width follows the height and the letter is centred on x = 8. For a height of 13, w is
    // 10.14, x0 is 2.93 and top is 1.5; for 8.5 they are 6.63, 4.685 and 6.
    const double w = height * 0.78, x0 = 8 - w / 2, top = 14.5 - height;
    Path s;
    s.moveTo({x0, 14.5});
    s.lineTo({8, top});
    s.lineTo({x0 + w, 14.5});
    // At 0.36 of the height a leg's centre line is 0.18 of the width in from its foot. The bar
    // starts at 0.22, a little inside, and its round cap closes the difference, so it meets the
    // leg without poking through.
    s.moveTo({x0 + w * 0.22, 14.5 - height * 0.36});
    s.lineTo({x0 + w * 0.78, 14.5 - height * 0.36});
    // The larger letter gets a slightly heavier line. The limit of 10 separates the two heights in
    // use, 8.5 and 13.
    return {{}, {}, s, height > 10 ? 1.6 : 1.4};
}
ShapeMask textSizeSmaller() { return letterA(8.5); }
ShapeMask textSizeLarger() { return letterA(13); }
// Eight arcs, one per eighth of a turn. An eighth is about 0.785 radians and a dash takes 0.12 to
// 0.605 of it, so 0.3 radians stay open. At radius 6.5 that is 1.95 units, of which the round caps
// of the 1.4 stroke cover 1.4, leaving a visible gap of about 0.55.
ShapeMask circleDashed() {
    Path s;
    for (int i = 0; i < 8; ++i) {
        double a = i * kPi / 4;
        // The pen has to be put on the arc's own start first. addArc draws a line from the current
        // point, so without this move the dashes would be joined across the gaps.
        s.moveTo({8 + 6.5 * std::cos(a + 0.12), 8 + 6.5 * std::sin(a + 0.12)});
        s.addArc({8, 8}, 6.5, a + 0.12, a + kPi / 4 - 0.18);
    }
    return {{}, {}, s, 1.4};
}
ShapeMask tray() {
    Path s;
    s.moveTo({1.5, 9});
    s.lineTo({5, 9});
    s.lineTo({6, 11});
    s.lineTo({10, 11});
    s.lineTo({11, 9});
    s.lineTo({14.5, 9});
    Path box = Path::roundedRect({1.5, 3, 13, 10.5}, 2, RoundedCornerStyle::continuous);
    s.addPath(box);
    return {{}, {}, s, 1.3};
}
// Starts from the plain tray and fills two strips inside it. They end at y = 8.2, above the tray's
// lip at y = 9, so a change to the lip in tray() affects this shape too.
ShapeMask trayFull() {
    ShapeMask m = tray();
    m.fill.addRect({4, 5, 8, 1.2});
    m.fill.addRect({4, 7, 8, 1.2});
    return m;
}
// Palm, four fingers and thumb are separate closed outlines in one path, filled together. The
// fingers reach down into the palm, which starts at y = 7, so they join it without a seam.
ShapeMask handRaised() {
    Path f;
    f.addRoundedRect({4.2, 7, 8.6, 7.8}, 3.2, RoundedCornerStyle::continuous);
    f.addCapsule({4.2, 3.2, 1.9, 7});
    f.addCapsule({6.5, 1.2, 1.9, 8});
    f.addCapsule({8.8, 1.8, 1.9, 7.5});
    f.addCapsule({11.0, 3.4, 1.8, 6.5});
    Path thumb;
    // The capsule is placed so that the centre of its upper round end is at (0, 0). The rotation
    // then turns the thumb about that point, and the translation puts the same point at (3.2,
    // 8.6); changing the angle leaves that end where it is.
    thumb.addCapsule({-0.9, -0.9, 1.8, 6.2});
    f.addPath(thumb, AffineTransform::rotation(-0.7).concatenating(AffineTransform::translation(3.2, 8.6)));
    return {f, {}, {}, 0};
}
ShapeMask rectTopThird() {
    Path f;
    f.addRoundedRect({3, 3.2, 10, 3.3}, 0.8, RoundedCornerStyle::continuous);
    return {f, {}, Path::roundedRect({1, 1.5, 14, 13}, 2.4), 1.3};
}
ShapeMask rectPortraitTopThird() {
    Path f;
    f.addRoundedRect({4.6, 2.8, 6.8, 3.8}, 0.8, RoundedCornerStyle::continuous);
    return {f, {}, Path::roundedRect({3, 1, 10, 14}, 2.4), 1.3};
}
ShapeMask menubarDock() {
    Path f;
    f.addRect({1.5, 2, 13, 2.2});
    f.addRoundedRect({4, 11.4, 8, 1.8}, 0.8, RoundedCornerStyle::circular);
    return {f, {}, Path::roundedRect({1, 1.5, 14, 13}, 2), 1.2};
}
// The box is centred on y = 8 and the lower arrow mirrors the upper one about that line: 0.8 pairs
// with 15.2, 4 with 12 and 2.4 with 13.6.
ShapeMask rectExpandVertical() {
    Path s = Path::roundedRect({2, 5.5, 12, 5}, 1.5);
    s.moveTo({8, 0.8}); s.lineTo({8, 4});
    s.moveTo({6.2, 2.4}); s.lineTo({8, 0.8}); s.lineTo({9.8, 2.4});
    s.moveTo({8, 12}); s.lineTo({8, 15.2});
    s.moveTo({6.2, 13.6}); s.lineTo({8, 15.2}); s.lineTo({9.8, 13.6});
    return {{}, {}, s, 1.3};
}
ShapeMask playRectangle() {
    Path f;
    f.moveTo({6.5, 5.2});
    f.lineTo({11, 8});
    f.lineTo({6.5, 10.8});
    f.closeSubpath();
    return {f, {}, Path::roundedRect({1, 2.5, 14, 11}, 2.4), 1.3};
}
ShapeMask squareStack() {
    // The front square is complete; the one behind is an open stroke showing just its top and
    // right edges. Its corner's control points lie 1.1 along legs of 2 units, a ratio of 0.55,
    // which is the usual cubic approximation of a quarter circle.
    Path s = Path::roundedRect({1.5, 5, 11, 9.5}, 2);
    s.moveTo({4, 2.5});
    s.lineTo({12.5, 2.5});
    s.cubicTo({13.6, 2.5}, {14.5, 3.4}, {14.5, 4.5});
    s.lineTo({14.5, 11.5});
    return {{}, {}, s, 1.3};
}
// The tracks are stroked and the knobs filled. Both end up as coverage in one mask, so a knob
// appears as a thickening of its track; each knob centre has to use its track's x.
ShapeMask sliderVertical3() {
    Path s, f;
    for (double x : {3.5, 8.0, 12.5}) {
        s.moveTo({x, 1.5});
        s.lineTo({x, 14.5});
    }
    f.addCircle({3.5, 10.5}, 2);
    f.addCircle({8, 5}, 2);
    f.addCircle({12.5, 9}, 2);
    return {f, {}, s, 1.2};
}
// Draws the speech bubbles from two switches. `quote` selects two dots or two lines of text as the
// marks. `filled` decides what the marks do: on a solid bubble they are the cut and show as holes,
// while on an outlined one they are the fill, and the body and tail are strokes.
ShapeMask bubble(bool filled, bool quote) {
    Path b;
    b.addRoundedRect({1, 1.5, 14, 10}, 3.5, RoundedCornerStyle::continuous);
    b.moveTo({4, 10.5});
    b.lineTo({3.5, 14.8});
    b.lineTo({8, 11});
    b.closeSubpath();
    Path marks;
    if (quote) {
        marks.addCircle({5.8, 6}, 1.3);
        marks.addCircle({10.2, 6}, 1.3);
    } else {
        marks.addRect({4.5, 5, 7, 1.1});
        marks.addRect({4.5, 7.5, 5, 1.1});
    }
    if (filled) return {b, marks, {}, 0};
    ShapeMask m{marks, {}, Path::roundedRect({1.5, 2, 13, 9}, 3), 1.3};
    // The tail is added to the body's stroke as an open V, with both ends at y = 11, the body's
    // lower edge.
    m.stroke.moveTo({4.5, 11});
    m.stroke.lineTo({4, 14});
    m.stroke.lineTo({7.5, 11});
    return m;
}
ShapeMask quoteBubbleFill() { return bubble(true, true); }
ShapeMask quoteBubble() { return bubble(false, true); }
ShapeMask characterBubble() { return bubble(false, false); }
ShapeMask textQuote() {
    Path f;
    f.addRect({1, 3, 14, 1.4});
    f.addRect({4, 7, 11, 1.4});
    f.addRect({4, 11, 9, 1.4});
    f.addRect({1, 6.5, 1.4, 6.4});
    return {f, {}, {}, 0};
}
// The tip is at (8, 1) and the left side mirrors the right about x = 8. The filled, outlined and
// half-full drops share this path, so an edit here changes all three.
Path dropPath() {
    Path drop;
    drop.moveTo({8, 1});
    drop.cubicTo({10, 4}, {13.2, 7}, {13.2, 10});
    drop.cubicTo({13.2, 13}, {10.9, 15}, {8, 15});
    drop.cubicTo({5.1, 15}, {2.8, 13}, {2.8, 10});
    drop.cubicTo({2.8, 7}, {6, 4}, {8, 1});
    drop.closeSubpath();
    return drop;
}
// The lower part is a shape of its own with a level surface at y = 9. Its sides follow the drop's
// closely but not exactly; the 1.3 stroke of the full outline is drawn over the edge and hides the
// small difference.
ShapeMask dropHalfFull() {
    Path drop = dropPath();
    Path half;
    half.moveTo({2.8, 9});
    half.lineTo({13.2, 9});
    half.cubicTo({13.3, 13}, {10.9, 15}, {8, 15});
    half.cubicTo({5.1, 15}, {2.7, 13}, {2.8, 9});
    half.closeSubpath();
    return {half, {}, drop, 1.3};
}
ShapeMask bookClosed() {
    Path s = Path::roundedRect({2.5, 1.5, 11, 13}, 1.6);
    s.moveTo({5.5, 1.5});
    s.lineTo({5.5, 14.5});
    return {{}, {}, s, 1.3};
}
// Open, two pages from the spine.
ShapeMask bookOpen() {
    Path s;
    s.moveTo({8, 4});
    s.lineTo({8, 14});
    s.moveTo({8, 4});
    s.lineTo({4.5, 2.8});
    s.lineTo({1.5, 2.8});
    s.lineTo({1.5, 12.8});
    s.lineTo({4.5, 12.8});
    s.lineTo({8, 14});
    s.lineTo({11.5, 12.8});
    s.lineTo({14.5, 12.8});
    s.lineTo({14.5, 2.8});
    s.lineTo({11.5, 2.8});
    s.lineTo({8, 4});
    return {{}, {}, s, 1.3};
}
// The spine is a strip from x = 5 to 5.9 erased over the full height, so whatever is behind the
// symbol shows through and splits the cover in two.
ShapeMask bookFill() {
    Path f = Path::roundedRect({2.5, 1.5, 11, 13}, 1.6);
    Path cut;
    cut.addRect({5, 1.5, 0.9, 13});
    return {f, cut, {}, 0};
}


ShapeMask dropFill() { return {dropPath(), {}, {}, 0}; }
ShapeMask dropOutline() { return {{}, {}, dropPath(), 1.3}; }
ShapeMask circleOutline() { return {{}, {}, Path::circle({8, 8}, 6.8), 1.4}; }
ShapeMask squareOutline() { return {{}, {}, Path::roundedRect({1.8, 1.8, 12.4, 12.4}, 2.4), 1.4}; }
ShapeMask circleCircle() {
    Path s = Path::circle({8, 8}, 6.8);
    s.addCircle({8, 8}, 3.4);
    return {{}, {}, s, 1.4};
}
// Eight bars, each centred on y = 8 by starting half its height above it; the tallest, 14, runs
// from 1 to 15. The step is 1.8 and the width 1.2, so the row spans 1.1 to 14.9 and is centred on
// x = 8. The loop count has to match the array.
ShapeMask waveform() {
    const double heights[] = {3, 7, 11, 14, 9, 12, 6, 3};
    Path f;
    for (int i = 0; i < 8; ++i) f.addCapsule({1.1 + i * 1.8, 8 - heights[i] / 2, 1.2, heights[i]});
    return {f, {}, {}, 0};
}
// An ear seen from the side: the outer rim curling down to the lobe, and the inner fold.
ShapeMask ear() {
    Path s;
    s.moveTo({4.3, 6.4});
    s.cubicTo({4.3, 3.3}, {6.6, 1.4}, {9, 1.4});
    s.cubicTo({11.7, 1.4}, {13.6, 3.5}, {13.6, 6.1});
    s.cubicTo({13.6, 8.6}, {11.9, 9.4}, {11.1, 10.6});
    s.cubicTo({10.3, 11.8}, {10.6, 14.6}, {7.9, 14.6});
    s.cubicTo({6.6, 14.6}, {5.8, 13.8}, {5.4, 12.8});
    s.moveTo({6.9, 6.5});
    s.cubicTo({6.9, 4.9}, {7.9, 4}, {9.1, 4});
    s.cubicTo({10.3, 4}, {11.2, 4.9}, {11.2, 6});
    s.cubicTo({11.2, 7.2}, {10, 7.7}, {9.5, 8.8});
    return {{}, {}, s, 1.35};
}
// Rings over a triangle: sound sent to a device on the network.
ShapeMask airplayAudio() {
    Path s;
    // With y down, 0.5 pi points straight down. Going from 0.78 pi through the top to 2.22 pi
    // leaves the opening centred at the bottom, where the triangle stands. No moveTo is needed for
    // this arc, since the path is still empty; the inner arc needs one, or a line would link the
    // rings.
    s.addArc({8, 8}, 6.5, kPi * 0.78, kPi * 2.22);
    s.moveTo({8 + 3.6 * std::cos(kPi * 0.8), 8 + 3.6 * std::sin(kPi * 0.8)});
    s.addArc({8, 8}, 3.6, kPi * 0.8, kPi * 2.2);
    Path f;
    f.moveTo({8, 9});
    f.lineTo({12.5, 15});
    f.lineTo({3.5, 15});
    f.closeSubpath();
    f.addCircle({8, 8}, 1.3);
    return {f, {}, s, 1.3};
}
// The hands are an open path erased with a 1.5 wide stroke. They meet at the centre (8, 8) as one
// bent line, so the round join leaves no notch there.
ShapeMask clockFill() {
    Path cut;
    cut.moveTo({8, 3.8});
    cut.lineTo({8, 8});
    cut.lineTo({11, 10});
    return {Path::circle({8, 8}, 7.2), cut, {}, 0, 1.5};
}
ShapeMask crownFill() {
    Path f;
    f.moveTo({1.5, 4.5});
    f.lineTo({5, 8});
    f.lineTo({8, 2.5});
    f.lineTo({11, 8});
    f.lineTo({14.5, 4.5});
    f.lineTo({13, 12});
    f.lineTo({3, 12});
    f.closeSubpath();
    f.addRoundedRect({3, 12.8, 10, 1.8}, 0.6, RoundedCornerStyle::circular);
    return {f, {}, {}, 0};
}
ShapeMask diamondFill() {
    Path f;
    f.moveTo({8, 1});
    f.lineTo({14.5, 8});
    f.lineTo({8, 15});
    f.lineTo({1.5, 8});
    f.closeSubpath();
    return {f, {}, {}, 0};
}
// The lenses have a radius of 3 and centres at 4.4 and 11.6. The bridge runs from 7.3 to 8.7 at y
// = 8.8, which is on both rims, so moving a lens means moving the bridge and the side piece as
// well.
ShapeMask eyeglasses() {
    Path s = Path::circle({4.4, 9.5}, 3);
    s.addCircle({11.6, 9.5}, 3);
    s.moveTo({7.3, 8.8});
    s.quadTo({8, 8}, {8.7, 8.8});
    s.moveTo({1.5, 9});
    s.lineTo({1, 5.5});
    s.moveTo({14.5, 9});
    s.lineTo({15, 5.5});
    return {{}, {}, s, 1.3};
}
// Body and tail overlap between x = 11 and 11.8. Both are traced clockwise on screen, so under the
// non-zero rule the overlap stays solid; reversing one of them would open a hole there. The eye is
// the cut.
ShapeMask fishFill() {
    Path f;
    f.moveTo({1.2, 8});
    f.cubicTo({3.5, 3.5}, {9, 3}, {11.8, 8});
    f.cubicTo({9, 13}, {3.5, 12.5}, {1.2, 8});
    f.closeSubpath();
    f.moveTo({11, 8});
    f.lineTo({15, 4.5});
    f.lineTo({15, 11.5});
    f.closeSubpath();
    return {f, Path::circle({4.2, 7.2}, 0.9), {}, 0};
}
ShapeMask heartCircleFill() {
    // Shrinks the heart to 0.52 about the point (8, 8.2). Scaling alone would pull it toward the
    // corner at (0, 0), hence the move to the origin and back. The sides go from 1 and 15 to 4.36
    // and 11.64, and the lower tip from 14.2 to 11.32, inside the disc of radius 7.5.
    Path heart = heartPath().applying(AffineTransform::translation(-8, -8.2)
                                          .concatenating(AffineTransform::scaling(0.52, 0.52))
                                          .concatenating(AffineTransform::translation(8, 8.2)));
    return {Path::circle({8, 8}, 7.5), heart, {}, 0};
}
// A heart crossed out by a gap.
ShapeMask heartSlashFill() {
    Path slash;
    slash.moveTo({1.5, 1.5});
    slash.lineTo({14.5, 14.5});
    return {heartPath(), slash, {}, 0, 2.2};
}
// Four curves through the centre. The control points around (8, 8) lie on straight lines, such as
// (10, 11.5) arriving and (6, 4.5) leaving, so the crossing has no kink.
ShapeMask infinity() {
    Path s;
    s.moveTo({8, 8});
    s.cubicTo({10, 4.5}, {14.5, 4.5}, {14.5, 8});
    s.cubicTo({14.5, 11.5}, {10, 11.5}, {8, 8});
    s.cubicTo({6, 4.5}, {1.5, 4.5}, {1.5, 8});
    s.cubicTo({1.5, 11.5}, {6, 11.5}, {8, 8});
    return {{}, {}, s, 1.6};
}
// The two peaks overlap between x = 7.5 and 11.5. They are traced in the same direction, so the
// non-zero rule keeps the common part filled.
ShapeMask mountainsFill() {
    Path f;
    f.moveTo({0.5, 14});
    f.lineTo({6, 3.5});
    f.lineTo({11.5, 14});
    f.closeSubpath();
    f.moveTo({7.5, 14});
    f.lineTo({11.2, 7});
    f.lineTo({15.5, 14});
    f.closeSubpath();
    return {f, {}, {}, 0};
}
// Four white keys: the 13 units of width are divided every 3.25, at 4.75, 8 and 11.25. The
// dividers start at y = 9, where the black keys end, and the black keys are 2.1 wide and sit over
// the dividers to within 0.05.
ShapeMask pianoKeys() {
    Path s = Path::roundedRect({1.5, 2, 13, 12}, 1.5);
    for (double x : {4.75, 8.0, 11.25}) {
        s.moveTo({x, 9});
        s.lineTo({x, 14});
    }
    Path f;
    for (double x : {3.7, 7.0, 10.2}) f.addRect({x, 2, 2.1, 7});
    return {f, {}, s, 1.2};
}
ShapeMask radioFill() {
    Path f = Path::roundedRect({1, 5, 14, 9.5}, 2);
    Path cut = Path::circle({5, 9.8}, 2.4);
    cut.addRect({9.5, 7.6, 3.8, 1.1});
    cut.addRect({9.5, 10.3, 3.8, 1.1});
    // The initialiser's 0 is the stroke width, so the antenna added next needs the 1.2 set below.
    // The cut keeps a width of 0 and is filled: the dial and two slots.
    ShapeMask m{f, cut, {}, 0};
    m.stroke.moveTo({3.5, 4.5});
    m.stroke.lineTo({12, 1.5});
    m.strokeWidth = 1.2;
    return m;
}
// Three half rings around (8, 13), from pi to 2 pi, which is over the top with y down. The radii
// differ by 1.9 and the stroke is 1.4, so 0.5 units stay clear between bands. The moveTo is each
// arc's own start point and stops the bands from being joined.
ShapeMask rainbow() {
    Path s;
    for (double r : {6.5, 4.6, 2.7}) {
        s.moveTo({8 - r, 13});
        s.addArc({8, 13}, r, kPi, 2 * kPi);
    }
    return {{}, {}, s, 1.4};
}
ShapeMask sailboatFill() {
    Path f;
    f.moveTo({7.3, 1});
    f.lineTo({7.3, 10.5});
    f.lineTo({1.8, 10.5});
    f.closeSubpath();
    f.moveTo({8.5, 2.5});
    f.lineTo({13.5, 10.5});
    f.lineTo({8.5, 10.5});
    f.closeSubpath();
    f.moveTo({0.8, 11.6});
    f.lineTo({15.2, 11.6});
    f.lineTo({12.8, 14.8});
    f.lineTo({3.2, 14.8});
    f.closeSubpath();
    return {f, {}, {}, 0};
}
// A four-pointed star of reach r. Each side is a quadratic curve whose control point lies only
// 0.18 r from the centre in x and y, which bends the side inward; a smaller factor makes the
// points thinner, and 0.5 would make the sides straight.
Path sparklePath(Point c, double r) {
    Path p;
    p.moveTo({c.x, c.y - r});
    p.quadTo({c.x + r * 0.18, c.y - r * 0.18}, {c.x + r, c.y});
    p.quadTo({c.x + r * 0.18, c.y + r * 0.18}, {c.x, c.y + r});
    p.quadTo({c.x - r * 0.18, c.y + r * 0.18}, {c.x - r, c.y});
    p.quadTo({c.x - r * 0.18, c.y - r * 0.18}, {c.x, c.y - r});
    p.closeSubpath();
    return p;
}
ShapeMask sparkle() { return {sparklePath({8, 8}, 7.2), {}, {}, 0}; }
ShapeMask sparkles() {
    Path f = sparklePath({6.5, 9.2}, 6);
    f.addPath(sparklePath({12.6, 3.4}, 2.9));
    f.addPath(sparklePath({13, 12.6}, 2.1));
    return {f, {}, {}, 0};
}
// A funnel of wind: five strokes narrowing and drifting downward.
ShapeMask tornado() {
    Path p;
    // Each row is left x, right x and y.
    const double rows[][3] = {{1.5, 14.5, 2.5}, {3, 13, 5.5}, {4.8, 11.6, 8.5}, {5.6, 10, 11.5}, {6.4, 8.6, 14.2}};
    for (const auto& r : rows) {
        p.moveTo({r[0], r[2]});
        p.lineTo({r[1], r[2]});
    }
    return {{}, {}, p, 1.5};
}
// A painter's palette: a round board with a thumb hole and four wells of paint cut out of it.
ShapeMask paintPalette() {
    Path board;
    board.moveTo({8, 1});
    board.cubicTo({12.4, 1}, {15.2, 3.9}, {15, 7.6});
    board.cubicTo({14.9, 9.8}, {13.3, 10.4}, {11.9, 10.2});
    board.cubicTo({10.6, 10}, {9.7, 11}, {10.3, 12.3});
    board.cubicTo({10.9, 13.6}, {10.1, 15}, {8, 15});
    board.cubicTo({3.8, 15}, {1, 11.9}, {1, 8});
    board.cubicTo({1, 4.1}, {4, 1}, {8, 1});
    board.closeSubpath();
    Path wells = Path::circle({4.6, 8.4}, 1.35);
    wells.addCircle({5.6, 4.8}, 1.35);
    wells.addCircle({9.3, 3.9}, 1.35);
    wells.addCircle({12.1, 6.6}, 1.35);
    wells.addCircle({6.9, 11.9}, 1.35);
    return {board, wells, {}, 0};
}
// Three wavy lines, 4 units apart. A cubic whose two control points are both offset by 2 reaches
// three quarters of that, so a line swings 1.5 above and below its y.
ShapeMask waterWaves() {
    Path s;
    for (double y : {4.0, 8.0, 12.0}) {
        s.moveTo({1.2, y});
        s.cubicTo({3, y - 2}, {4.6, y - 2}, {6.1, y});
        s.cubicTo({7.6, y + 2}, {9.2, y + 2}, {10.6, y});
        s.cubicTo({12, y - 2}, {13.6, y - 2}, {14.8, y});
    }
    return {{}, {}, s, 1.3};
}
ShapeMask windowVertical() {
    Path s = Path::roundedRect({3, 1.5, 10, 13}, 1);
    s.moveTo({8, 1.5});
    s.lineTo({8, 14.5});
    s.moveTo({3, 8});
    s.lineTo({13, 8});
    return {{}, {}, s, 1.3};
}
// The face is an ellipse with two triangles for ears; the eyes and the nose are cut out of it as
// filled shapes.
ShapeMask catFill() {
    Path f = Path::ellipse({2, 5, 12, 10});
    f.moveTo({2.4, 8});
    f.lineTo({2.6, 1.2});
    f.lineTo({7, 5.4});
    f.closeSubpath();
    f.moveTo({13.6, 8});
    f.lineTo({13.4, 1.2});
    f.lineTo({9, 5.4});
    f.closeSubpath();
    Path cut = Path::ellipse({4.6, 8.2, 1.8, 2.2});
    cut.addEllipse({9.6, 8.2, 1.8, 2.2});
    cut.moveTo({7.2, 11.8});
    cut.lineTo({8.8, 11.8});
    cut.lineTo({8, 12.8});
    cut.closeSubpath();
    return {f, cut, {}, 0};
}
ShapeMask appleFill() {
    Path f;
    f.moveTo({8, 5.2});
    f.cubicTo({10.5, 3.6}, {14.5, 4.2}, {14.5, 8.6});
    f.cubicTo({14.5, 12.2}, {12, 15.2}, {10.3, 15.2});
    f.cubicTo({9.2, 15.2}, {8.8, 14.6}, {8, 14.6});
    f.cubicTo({7.2, 14.6}, {6.8, 15.2}, {5.7, 15.2});
    f.cubicTo({4, 15.2}, {1.5, 12.2}, {1.5, 8.6});
    f.cubicTo({1.5, 4.2}, {5.5, 3.6}, {8, 5.2});
    f.closeSubpath();
    f.moveTo({8.3, 4.4});
    f.cubicTo({8.3, 2.2}, {10, 0.8}, {12, 0.9});
    f.cubicTo({12, 3}, {10.3, 4.4}, {8.3, 4.4});
    f.closeSubpath();
    return {f, {}, {}, 0};
}

// One row of the name table. Any of the three may be null, and resolve() tries icon, then glyph.
// The shape is carried along in either case, so a row that has just an icon resolves to nothing
// when the theme has no such file.
struct Entry {
    const char* icon;               // symbolic icon of the theme, without "-symbolic.svg"
    ShapeFn shape;                  // our own drawing (also the fallback when the theme lacks the icon)
    const char* glyph = nullptr;    // an icon-font glyph by its stylesheet name, when no theme icon fits
};

// Built on first use and constant afterwards, so it can be read from several threads without a
// lock. std::less<> lets find() take a string_view without building a string. Iteration is in
// alphabetical order, which symbolNames() passes on. A duplicate key would be ignored in favour of
// the first.
const std::map<std::string, Entry, std::less<>>& table() {
    static const std::map<std::string, Entry, std::less<>> t = {
        {"play.fill", {"media-playback-start", nullptr}},
        {"pause.fill", {"media-playback-pause", nullptr}},
        {"stop.fill", {"media-playback-stop", nullptr}},
        {"playpause.fill", {nullptr, playPauseFill}},
        {"pause.circle", {nullptr, pauseCircle}},
        {"forward.fill", {"media-seek-forward", nullptr}},
        {"backward.fill", {"media-seek-backward", nullptr}},
        {"forward.end.fill", {"media-skip-forward", nullptr}},
        {"backward.end.fill", {"media-skip-backward", nullptr}},
        {"gobackward.15", {"object-rotate-left", nullptr}},
        {"goforward.15", {"object-rotate-right", nullptr}},
        {"shuffle", {"media-playlist-shuffle", nullptr}},
        {"repeat", {"media-playlist-repeat", nullptr}},
        {"repeat.1", {"media-playlist-repeat-song", nullptr}},
        {"record.circle", {"media-record", nullptr}},
        {"opticaldisc", {"media-optical", nullptr}},
        {"music.note", {"audio-x-generic", nullptr}},
        {"music.mic", {"audio-input-microphone", nullptr}},
        {"heart", {nullptr, heartOutline}},
        {"heart.fill", {nullptr, heartFill}},
        {"gearshape", {"emblem-system", nullptr}},
        {"gearshape.fill", {"emblem-system", nullptr}},
        {"xmark", {"window-close", nullptr}},
        {"xmark.circle.fill", {nullptr, xmarkCircleFill}},
        {"checkmark.circle", {nullptr, checkmarkCircle}},
        {"checkmark.circle.fill", {nullptr, checkmarkCircleFill}},
        {"chevron.left", {"pan-start", nullptr}},
        {"chevron.right", {"pan-end", nullptr}},
        {"chevron.up", {"pan-up", nullptr}},
        {"chevron.down", {"pan-down", nullptr}},
        {"speaker.wave.1", {"audio-volume-low", nullptr}},
        {"speaker.wave.2", {"audio-volume-medium", nullptr}},
        {"speaker.wave.2.fill", {"audio-volume-medium", nullptr}},
        {"speaker.wave.3.fill", {"audio-volume-high", nullptr}},
        {"speaker.slash", {"audio-volume-muted", nullptr}},
        {"speaker.slash.fill", {"audio-volume-muted", nullptr}},
        {"mappin", {"mark-location", nullptr}},
        {"location", {"find-location", nullptr}},
        {"sun.max", {"display-brightness", nullptr}},
        {"sun.max.fill", {"display-brightness", nullptr}},
        {"light.max", {"display-brightness", nullptr}},
        {"moon.fill", {"weather-clear-night", nullptr}},
        {"moon.stars.fill", {"weather-clear-night", nullptr}},
        {"moon.zzz", {"night-light", nullptr}},
        {"cloud.fill", {"weather-overcast", nullptr}},
        {"cloud.sun", {"weather-few-clouds", nullptr}},
        {"cloud.sun.fill", {"weather-few-clouds", nullptr}},
        {"cloud.moon.fill", {"weather-few-clouds-night", nullptr}},
        {"cloud.rain.fill", {"weather-showers", nullptr}},
        {"cloud.drizzle.fill", {"weather-showers-scattered", nullptr}},
        {"cloud.heavyrain.fill", {"weather-showers", nullptr}},
        {"cloud.sun.rain", {"weather-showers-scattered", nullptr}},
        {"cloud.sun.rain.fill", {"weather-showers-scattered", nullptr}},
        {"cloud.moon.rain.fill", {"weather-showers-scattered", nullptr}},
        {"cloud.snow.fill", {"weather-snow", nullptr}},
        {"cloud.sleet.fill", {"weather-snow", nullptr}},
        {"cloud.bolt.rain.fill", {"weather-storm", nullptr}},
        {"cloud.fog.fill", {"weather-fog", nullptr}},
        {"calendar", {"x-office-calendar", nullptr}},
        {"timer", {"alarm", nullptr}},
        {"clock.arrow.circlepath", {"document-open-recent", nullptr}},
        {"tray", {nullptr, tray}},
        {"tray.full", {nullptr, trayFull}},
        {"tray.and.arrow.down", {"folder-download", nullptr}},
        {"tray.and.arrow.down.fill", {"folder-download", nullptr}},
        {"arrow.down.app", {"folder-download", nullptr}},
        {"info.circle", {nullptr, infoCircle}},
        {"info.circle.fill", {nullptr, infoCircleFill}},
        {"magnifyingglass", {nullptr, magnifyingGlass}},
        {"exclamationmark.triangle", {"dialog-warning", nullptr}},
        {"exclamationmark.triangle.fill", {"dialog-warning", nullptr}},
        {"exclamationmark.circle.fill", {"dialog-error", nullptr}},
        {"lock", {"changes-prevent", nullptr}},
        {"lock.fill", {"changes-prevent", nullptr}},
        {"lock.open", {"changes-allow", nullptr}},
        {"lock.rectangle", {"system-lock-screen", nullptr}},
        {"lock.rectangle.stack", {"system-lock-screen", nullptr}},
        {"hand.raised", {nullptr, handRaised}},
        {"hand.raised.fill", {nullptr, handRaised}},
        {"video.fill", {"camera-video", nullptr}},
        {"video.slash", {"camera-disabled", nullptr}},
        {"camera.aperture", {"camera-photo", nullptr}},
        {"photo.on.rectangle", {"image-x-generic", nullptr}},
        {"text.below.photo", {"image-x-generic", nullptr}},
        {"photo.badge.plus", {"insert-image", nullptr}},
        {"person.crop.circle", {"avatar-default", nullptr}},
        {"person.crop.square", {"avatar-default", nullptr}},
        {"person.fill", {"avatar-default", nullptr}},
        {"rectangle.on.rectangle", {"view-dual", nullptr}},
        {"macwindow.on.rectangle", {"view-dual", nullptr}},
        {"doc", {"text-x-generic", nullptr}},
        {"folder", {"folder", nullptr}},
        {"doc.on.doc", {"edit-copy", nullptr}},
        {"square.and.pencil", {"document-edit", nullptr}},
        {"square.and.arrow.up", {"send-to", nullptr}},
        {"square.and.arrow.down", {"document-save", nullptr}},
        {"arrow.counterclockwise", {"edit-undo", nullptr}},
        {"arrow.triangle.2.circlepath", {"view-refresh", nullptr}},
        {"arrow.up.left.and.arrow.down.right", {"view-fullscreen", nullptr}},
        {"arrow.down.right.and.arrow.up.left", {"view-restore", nullptr}},
        {"arrow.up.right", {nullptr, arrowUpRight}},
        {"arrow.down.circle", {nullptr, arrowDownCircle}},
        {"battery.75percent", {"battery-level-70", nullptr}},
        {"bolt.fill", {"thunderbolt", nullptr}},
        {"powerplug.fill", {"ac-adapter", nullptr}},
        {"gamecontroller.fill", {"input-gaming", nullptr}},
        {"headphones", {"audio-headphones", nullptr}},
        {"airpods", {"audio-headphones", nullptr}},
        {"airpods.pro", {"audio-headphones", nullptr}},
        {"airpods.gen3", {"audio-headphones", nullptr}},
        {"airpods.max", {"audio-headphones", nullptr}},
        {"bell.fill", {"preferences-system-notifications", nullptr}},
        {"bell.badge", {"preferences-system-notifications", nullptr}},
        {"cursorarrow.click", {"input-mouse", nullptr}},
        {"cursorarrow.motionlines", {"input-mouse", nullptr}},
        {"paintbrush.pointed", {"color-select", nullptr}},
        {"wrench.and.screwdriver", {"applications-engineering", nullptr}},
        {"leaf.fill", {"emoji-nature", nullptr}},
        {"car.fill", {"emoji-travel", nullptr}},
        {"line.3.horizontal", {"open-menu", nullptr}},
        {"sidebar.left", {"sidebar-show", nullptr}},
        {"capsule.fill", {nullptr, capsuleFill}},
        {"capsule", {nullptr, capsuleOutline}},
        {"macwindow", {nullptr, macWindow}},
        {"textformat.size.smaller", {nullptr, textSizeSmaller}},
        {"textformat.size.larger", {nullptr, textSizeLarger}},
        {"eye", {nullptr, nullptr, "eye"}},
        {"circle.dashed", {nullptr, circleDashed}},
        {"rectangle.topthird.inset.filled", {nullptr, rectTopThird}},
        {"rectangle.portrait.topthird.inset.filled", {nullptr, rectPortraitTopThird}},
        {"menubar.dock.rectangle", {nullptr, menubarDock}},
        {"rectangle.expand.vertical", {nullptr, rectExpandVertical}},
        {"play.rectangle", {nullptr, playRectangle}},
        {"square.stack", {nullptr, squareStack}},
        {"slider.vertical.3", {nullptr, sliderVertical3}},
        {"quote.bubble", {nullptr, quoteBubble}},
        {"quote.bubble.fill", {nullptr, quoteBubbleFill}},
        {"character.bubble", {nullptr, characterBubble}},
        {"text.quote", {nullptr, textQuote}},
        {"drop.halffull", {nullptr, dropHalfFull}},
        {"book", {nullptr, bookOpen}},
        {"book.closed", {nullptr, bookClosed}},
        {"keyboard", {"input-keyboard", nullptr}},
        {"book.fill", {nullptr, bookFill}},
        // Controls and pages
        {"checkmark", {"object-select", nullptr}},
        {"circle", {nullptr, circleOutline}},
        {"square", {nullptr, squareOutline}},
        {"drop", {nullptr, dropOutline}},
        {"drop.fill", {nullptr, dropFill}},
        {"plus", {"list-add", nullptr}},
        {"minus", {"list-remove", nullptr}},
        {"trash", {"user-trash", nullptr}},
        {"photo", {"image-x-generic", nullptr}},
        {"photo.fill", {"image-x-generic", nullptr}},
        {"display", {"video-display", nullptr}},
        {"faceid", {"auth-face", nullptr}},
        {"textformat", {nullptr, nullptr, "font"}},
        {"hourglass", {nullptr, nullptr, "hourglass"}},
        {"thermometer.medium", {nullptr, nullptr, "thermometer-half"}},
        {"thermometer.snowflake", {nullptr, nullptr, "thermometer-empty"}},
        {"thermometer.sun.fill", {nullptr, nullptr, "thermometer-full"}},
        // Outputs
        {"laptopcomputer", {nullptr, nullptr, "laptop"}},
        {"airplayaudio", {nullptr, airplayAudio}},
        {"hifispeaker", {"audio-speakers", nullptr}},
        {"hifispeaker.fill", {"audio-speakers", nullptr}},
        {"tv", {"tv", nullptr}},
        {"tv.fill", {"tv", nullptr}},
        {"waveform", {nullptr, waveform}},
        {"ear", {nullptr, ear}},
        {"power", {"system-shutdown", nullptr}},
        // Focus modes
        {"bed.double.fill", {nullptr, nullptr, "bed"}},
        {"briefcase.fill", {nullptr, nullptr, "briefcase"}},
        // Word pictures
        {"airplane", {"airplane-mode", nullptr}},
        {"alarm.fill", {"alarm", nullptr}},
        {"apple.logo", {nullptr, appleFill}},
        {"arrow.up", {"go-up", nullptr}},
        {"arrow.down", {"go-down", nullptr}},
        {"bag.fill", {nullptr, nullptr, "shopping-bag"}},
        {"bicycle", {nullptr, nullptr, "bicycle"}},
        {"birthday.cake.fill", {nullptr, nullptr, "birthday-cake"}},
        {"building.2.fill", {nullptr, nullptr, "building"}},
        {"bus.fill", {nullptr, nullptr, "bus"}},
        {"camera.fill", {"camera-photo", nullptr}},
        {"camera.macro", {"emoji-nature", nullptr}},
        {"cat.fill", {nullptr, catFill}},
        {"circle.circle", {nullptr, circleCircle}},
        {"clock.fill", {nullptr, clockFill}},
        {"clock", {"document-open-recent", nullptr}},
        {"cloud.bolt.fill", {"weather-storm", nullptr}},
        {"crown.fill", {nullptr, crownFill}},
        {"cube.fill", {nullptr, nullptr, "cube"}},
        {"cup.and.saucer.fill", {nullptr, nullptr, "coffee"}},
        {"diamond.fill", {nullptr, diamondFill}},
        {"doc.fill", {nullptr, nullptr, "file"}},
        {"dog.fill", {nullptr, nullptr, "paw"}},
        {"dollarsign.circle.fill", {nullptr, nullptr, "usd"}},
        {"envelope.fill", {nullptr, nullptr, "envelope"}},
        {"eye.fill", {nullptr, nullptr, "eye"}},
        {"eyeglasses", {nullptr, eyeglasses}},
        {"face.smiling.fill", {"face-smile", nullptr}},
        {"ferry.fill", {nullptr, nullptr, "ship"}},
        {"figure.and.child.holdinghands", {nullptr, nullptr, "child"}},
        {"fish.fill", {nullptr, fishFill}},
        {"flag.fill", {nullptr, nullptr, "flag"}},
        {"flame", {nullptr, nullptr, "fire"}},
        {"flame.fill", {nullptr, nullptr, "fire"}},
        {"fork.knife", {nullptr, nullptr, "cutlery"}},
        {"gift.fill", {nullptr, nullptr, "gift"}},
        {"globe.americas.fill", {nullptr, nullptr, "globe"}},
        {"hand.wave.fill", {nullptr, handRaised}},
        {"heart.circle.fill", {nullptr, heartCircleFill}},
        {"heart.slash.fill", {nullptr, heartSlashFill}},
        {"house.fill", {nullptr, nullptr, "home"}},
        {"infinity", {nullptr, infinity}},
        {"key.fill", {nullptr, nullptr, "key"}},
        {"ladybug.fill", {nullptr, nullptr, "bug"}},
        {"lightbulb.fill", {nullptr, nullptr, "lightbulb-o"}},
        {"map.fill", {nullptr, nullptr, "map"}},
        {"message.fill", {nullptr, nullptr, "comment"}},
        {"mountain.2.fill", {nullptr, mountainsFill}},
        {"music.quarternote.3", {nullptr, nullptr, "music"}},
        {"paperplane.fill", {nullptr, nullptr, "paper-plane"}},
        {"pencil", {nullptr, nullptr, "pencil"}},
        {"person.2.fill", {nullptr, nullptr, "users"}},
        {"person.3.fill", {nullptr, nullptr, "users"}},
        {"person.crop.rectangle", {nullptr, nullptr, "id-card"}},
        {"phone.fill", {nullptr, nullptr, "phone"}},
        {"pianokeys", {nullptr, pianoKeys}},
        {"radio.fill", {nullptr, radioFill}},
        {"rainbow", {nullptr, rainbow}},
        {"road.lanes", {nullptr, nullptr, "road"}},
        {"safari.fill", {nullptr, nullptr, "compass"}},
        {"sailboat.fill", {nullptr, sailboatFill}},
        {"scope", {nullptr, nullptr, "crosshairs"}},
        {"shield.fill", {nullptr, nullptr, "shield"}},
        {"snowflake", {nullptr, nullptr, "snowflake-o"}},
        {"sparkle", {nullptr, sparkle}},
        {"paintpalette", {nullptr, paintPalette}},
        {"sparkles", {nullptr, sparkles}},
        {"tornado", {nullptr, tornado}},
        {"star.fill", {nullptr, nullptr, "star"}},
        {"sunrise.fill", {"daytime-sunrise", nullptr}},
        {"sunset.fill", {"daytime-sunset", nullptr}},
        {"tram.fill", {nullptr, nullptr, "subway"}},
        {"tree.fill", {nullptr, nullptr, "tree"}},
        {"umbrella.fill", {nullptr, nullptr, "umbrella"}},
        {"wand.and.stars", {nullptr, nullptr, "magic"}},
        {"water.waves", {nullptr, waterWaves}},
        {"wind", {"weather-windy", nullptr}},
        {"window.vertical.closed", {nullptr, windowVertical}},
        {"wineglass.fill", {nullptr, nullptr, "glass"}},
    };
    return t;
}

// Where the theme keeps its symbolic icons; $VANTOR_ICON_THEME_DIR overrides for tests.
std::string iconFile(const char* icon) {
    namespace fs = std::filesystem;
    // The theme's subdirectories are listed once, on the first lookup, so later changes to the
    // variable or to the set of directories have no effect in this process. An empty variable
    // counts as unset. With a missing root the iterator starts at its end and the list stays
    // empty.
    static const std::vector<fs::path> dirs = [] {
        std::vector<fs::path> d;
        std::error_code ec;
        fs::path root = "/usr/share/icons/Adwaita/scalable";
        if (const char* env = std::getenv("VANTOR_ICON_THEME_DIR"); env && *env) root = env;
        for (const auto& e : fs::directory_iterator(root, ec))
            if (e.is_directory(ec)) d.push_back(e.path());
        // Directory order is unspecified, so sorting makes the same file win each time when an
        // icon exists in more than one directory.
        std::sort(d.begin(), d.end());
        return d;
    }();
    // Looks directly in each subdirectory, not deeper, and returns the first match. An empty
    // string means not found. `icon` must not be null, which resolve() checks before calling.
    std::string file = std::string(icon) + "-symbolic.svg";
    std::error_code ec;
    for (const auto& d : dirs)
        if (fs::is_regular_file(d / file, ec)) return (d / file).string();
    return {};
}

// The icon font (Font Awesome 4, fonts-font-awesome) and its glyphs by stylesheet name,
// read from the stylesheet the package ships (".fa-bicycle:before { content: "\f206"; }").
struct IconFont {
    // Stays empty unless the font file exists, the stylesheet opens and at least one glyph rule
    // was read; renderGlyph() takes an empty value as no font.
    std::string file;
    std::map<std::string, std::uint32_t, std::less<>> codes;
};

// Loads the font's glyph list once, on the first name that needs it. If the files are absent the
// empty result is kept too, so a font installed later is not noticed until a restart.
const IconFont& iconFont() {
    static const IconFont font = [] {
        IconFont f;
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path ttf = "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf";
        std::ifstream css("/usr/share/fonts-font-awesome/css/font-awesome.css");
        if (!fs::is_regular_file(ttf, ec) || !css) return f;
        std::stringstream text;
        text << css.rdbuf();
        const std::string all = text.str();
        // Rules may list several selectors (aliases) before one content declaration.
        static const std::regex rule(R"(((?:\.fa-[a-z0-9-]+:before,?\s*)+)\{\s*content:\s*"\\([0-9a-fA-F]{2,6})\";)");
        static const std::regex selector(R"(\.fa-([a-z0-9-]+):before)");
        for (auto it = std::sregex_iterator(all.begin(), all.end(), rule); it != std::sregex_iterator(); ++it) {
            // Group 2 holds 2 to 6 hexadecimal digits, so the value is at most 0xFFFFFF and stoul
            // cannot overflow or fail. The rule in the example above gives 0xF206.
            std::uint32_t code = std::uint32_t(std::stoul((*it)[2].str(), nullptr, 16));
            const std::string sel = (*it)[1].str();
            // Splits the selector list, so each alias gets the same code. emplace keeps an earlier
            // entry if a name turns up again.
            for (auto n = std::sregex_iterator(sel.begin(), sel.end(), selector); n != std::sregex_iterator(); ++n)
                f.codes.emplace((*n)[1].str(), code);
        }
        if (!f.codes.empty()) f.file = ttf.string();
        return f;
    }();
    return font;
}

// How a name resolves: a theme file, an icon-font glyph, our own shape, or nothing.
struct Resolved {
    // At most one of `file` and `glyph` is set, because the glyph is looked up only without a
    // file. `shape` may accompany either and is then the fallback if rendering fails. A glyph of 0
    // means none.
    std::string file;
    std::uint32_t glyph = 0;
    ShapeFn shape = nullptr;
    explicit operator bool() const { return !file.empty() || glyph || shape; }
};

// Looks a name up once and remembers the answer, including the empty one for unknown names, so
// entries are never dropped and the map grows with the number of distinct names asked for. The
// lock is held during the file search, so a first lookup makes other threads wait. The result is a
// copy and can be used after the lock is released.
Resolved resolve(std::string_view name) {
    static std::mutex m;
    static std::map<std::string, Resolved, std::less<>> cache;
    std::lock_guard lock(m);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    Resolved r;
    auto& t = table();
    if (auto it = t.find(name); it != t.end()) {
        if (it->second.icon) r.file = iconFile(it->second.icon);
        if (r.file.empty() && it->second.glyph) {
            const IconFont& f = iconFont();
            if (auto c = f.codes.find(it->second.glyph); c != f.codes.end()) r.glyph = c->second;
        }
        r.shape = it->second.shape;
    }
    cache.emplace(std::string(name), r);
    return r;
}

// Keeps only the coverage of an ARGB surface: the tint replaces whatever colours it had.
ImageRef alphaOf(cairo_surface_t* s, int px, double scale) {
    // cairo may still hold pending drawing; the flush has to come before the pixel data is read
    // directly.
    cairo_surface_flush(s);
    std::vector<std::uint8_t> mask(std::size_t(px) * px * 4, 0);
    const unsigned char* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // Copies one byte per pixel and leaves the colour bytes 0. cairo stores ARGB32 as a
    // native-endian word with alpha on top, so on a little-endian machine alpha is byte 3. Source
    // rows advance by cairo's stride, the target's by px * 4: for px = 4, pixel (1, 2) goes to
    // index (2 * 4 + 1) * 4 + 3 = 39.
    for (int y = 0; y < px; ++y)
        for (int x = 0; x < px; ++x) mask[(std::size_t(y) * px + x) * 4 + 3] = d[std::size_t(y) * stride + x * 4 + 3];
    return Image::make(px, px, std::move(mask), scale);
}

// The icon's bytes, read here and handed over: loading by file name set up GIO's file system
// layer (its modules looked up) on first use, a sizeable part of a page's first drawing. A
// symbolic icon is a few kilobytes; a file past the bound is refused.
std::optional<std::string> iconBytes(const std::string& file) {
    constexpr std::uintmax_t kMaxBytes = 1u << 20;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char chunk[16384];
    // The last read usually comes up short and sets the fail state, yet gcount() still reports its
    // bytes; without the second condition the end of the file would be lost. The next attempt
    // reads nothing and ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, std::size_t(in.gcount()));
        // Checked after each chunk, so reading stops soon after the limit instead of loading a
        // huge file whole. A file of exactly 1 MiB is accepted.
        if (bytes.size() > kMaxBytes) return std::nullopt;
    }
    return bytes;
}

// Renders the icon into a px by px surface and keeps its coverage. It returns null for a file that
// is missing, empty, too large or not valid SVG, and symbolMask() then goes on to the shape. Each
// exit releases what was created up to that point.
ImageRef renderSvg(const std::string& file, int px, double scale) {
    const auto bytes = iconBytes(file);
    if (!bytes || bytes->empty()) return nullptr;
    GError* err = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes->data()), gsize(bytes->size()), &err);
    if (!h) {
        if (err) g_error_free(err);
        return nullptr;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
    cairo_t* cr = cairo_create(s);
    // The viewport is the whole surface, so librsvg scales the document to it whatever size the
    // file states.
    RsvgRectangle vp{0, 0, double(px), double(px)};
    bool ok = rsvg_handle_render_document(h, cr, &vp, &err);
    if (err) g_error_free(err);
    cairo_destroy(cr);
    g_object_unref(h);
    if (!ok) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    ImageRef img = alphaOf(s, px, scale);
    cairo_surface_destroy(s);
    return img;
}

// One glyph of the icon font, its ink fitted into the box like a theme icon (a pixel of margin
// in sixteen) and centred.
ImageRef renderGlyph(std::uint32_t code, int px, double scale) {
    const IconFont& f = iconFont();
    if (f.file.empty()) return nullptr;
    // Held until the function returns, so it covers the fontconfig and cairo font calls below,
    // including the cleanup.
    auto fonts = lockFonts();
    FcPattern* pattern = FcPatternCreate();
    // Naming the file and face index selects this very font; a family name would go through
    // fontconfig matching and could give a substitute.
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(f.file.c_str()));
    FcPatternAddInteger(pattern, FC_INDEX, 0);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
    FcPatternDestroy(pattern);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
    cairo_t* cr = cairo_create(s);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, px);
    char utf8[8] = {};
    int n = 0;
    // Encodes the code as three bytes of UTF-8, the form for 0x800 to 0xFFFF. 0xF206 becomes EF 88
    // 86: the top four bits, the middle six, the low six. For a larger code n stays 0, nothing is
    // drawn and the result is null.
    if (code < 0x10000) {
        utf8[n++] = char(0xE0 | (code >> 12));
        utf8[n++] = char(0x80 | ((code >> 6) & 0x3F));
        utf8[n++] = char(0x80 | (code & 0x3F));
    }
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    bool drawn = false;
    cairo_scaled_font_t* sf = cairo_get_scaled_font(cr);
    // Accepts exactly one glyph with a non-zero index. Index 0 is the font's placeholder for a
    // missing character, and drawing it would show an empty box instead of letting the caller fall
    // back.
    if (n > 0 && cairo_scaled_font_text_to_glyphs(sf, 0, 0, utf8, n, &glyphs, &count, nullptr, nullptr, nullptr) ==
                     CAIRO_STATUS_SUCCESS &&
        count == 1 && glyphs[0].index != 0) {
        cairo_text_extents_t e;
        cairo_glyph_extents(cr, glyphs, 1, &e);
        if (e.width > 0 && e.height > 0) {
            double target = px * (14.0 / 16.0);
            // The tighter direction sets the scale, so proportions are kept. With px = 32 the
            // target is 28; ink of 20 by 35 gives min(1.4, 0.8) = 0.8 and ends up 16 by 28.
            double k = std::min(target / e.width, target / e.height);
            // cairo applies these to the glyph in reverse order: the ink's centre goes to the
            // origin, is scaled there, and then moves to the middle of the image. Bearings are
            // included because the ink rarely starts at the glyph's origin.
            cairo_translate(cr, px / 2.0, px / 2.0);
            cairo_scale(cr, k, k);
            cairo_translate(cr, -(e.x_bearing + e.width / 2), -(e.y_bearing + e.height / 2));
            cairo_show_glyphs(cr, glyphs, 1);
            drawn = true;
        }
    }
    if (glyphs) cairo_glyph_free(glyphs);
    cairo_destroy(cr);
    cairo_font_face_destroy(face);
    ImageRef img = drawn ? alphaOf(s, px, scale) : nullptr;
    cairo_surface_destroy(s);
    return img;
}

// Draws one of our own shapes at px by px. The canvas is scaled by px / 16, so widths scale along
// with the paths: at px = 32 a 1.4 stroke is 2.8 pixels wide. Black matches the zero colour bytes
// that alphaOf() leaves in the other masks.
ImageRef renderShape(ShapeFn fn, int px, double scale) {
    ShapeMask m = fn();
    Canvas c(px, px, 1);
    c.scaleBy(px / kBox, px / kBox);
    if (!m.fill.isEmpty()) c.fill(m.fill, Color::black());
    if (!m.stroke.isEmpty()) {
        StrokeStyle st;
        st.lineWidth = m.strokeWidth;
        st.cap = LineCap::round;
        st.join = LineJoin::round;
        c.stroke(m.stroke, Color::black(), st);
    }
    // This has to come after fill and stroke, since destinationOut removes what is already there
    // by the coverage of the new drawing. save and restore confine the blend mode to this step.
    if (!m.cut.isEmpty()) {
        c.save();
        c.setBlendMode(BlendMode::destinationOut);
        if (m.cutWidth > 0) {
            StrokeStyle st;
            st.lineWidth = m.cutWidth;
            st.cap = LineCap::round;
            st.join = LineJoin::round;
            c.stroke(m.cut, Color::black(), st);
        } else {
            c.fill(m.cut, Color::black());
        }
        c.restore();
    }
    auto img = c.makeImage();
    return img ? img->withScale(scale) : nullptr;
}

}  // namespace

// Tells whether a source was found, not that it renders: a damaged icon file without a fallback
// shape still counts as present here while symbolMask() returns null.
bool hasSymbol(std::string_view name) { return bool(resolve(name)); }

// Reads the table alone, so it can return an icon name that the installed theme lacks. Names drawn
// by a glyph or by our own shape give nullopt, as unknown ones do.
std::optional<std::string> symbolIconName(std::string_view name) {
    const auto& t = table();
    if (auto it = t.find(name); it != t.end() && it->second.icon) return std::string(it->second.icon);
    return std::nullopt;
}

// Lists only names that resolve on this machine, in alphabetical order. The first call resolves
// the whole table and so searches the theme directories for each icon.
std::vector<std::string> symbolNames() {
    std::vector<std::string> out;
    for (const auto& [name, e] : table())
        if (resolve(name)) out.push_back(name);
    return out;
}

// The size is a square for any known name, independent of the drawing's own proportions. A 20
// point font gives 23 by 23; a size that is zero, negative or not finite counts as 13 and gives
// 14.95.
std::optional<Size> symbolSize(std::string_view name, const Font& font) {
    if (!hasSymbol(name)) return std::nullopt;
    // Symbols sit a little taller than the capitals of the text beside them.
    double s = (std::isfinite(font.size) && font.size > 0 ? font.size : 13) * 1.15;
    return Size{s, s};
}

ImageRef symbolMask(std::string_view name, double pointSize, double scale) {
    Resolved r = resolve(name);
    if (!r) return nullptr;
    // Written as !(x > 0) so that NaN fails as well. A bad scale is replaced by 1, but a bad size
    // has no sensible substitute and gives null.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    if (!(pointSize > 0) || !std::isfinite(pointSize)) return nullptr;
    // Rounds up so the mask is not smaller than the area it covers: 14.95 points at scale 2 is
    // 29.9 and becomes 30 pixels. The upper bound limits the memory for one image; beyond it the
    // mask is stretched when drawn.
    int px = std::clamp(int(std::ceil(pointSize * scale)), 1, 1024);
    using Key = std::tuple<std::string, int, double>;
    static std::mutex m;
    static std::map<Key, ImageRef> cache;
    // The scale is part of the key because the image carries it: 15 points at scale 2 and 30
    // points at scale 1 are both 30 pixels, but they are different images to the caller.
    Key key{std::string(name), px, scale};
    {
        // The lock covers just the lookup and is released before rendering, so a slow icon does
        // not block other threads. Two threads may then render the same symbol; the cache keeps
        // the first and each returns its own.
        std::lock_guard lock(m);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    ImageRef img;
    // Each step runs if the ones before gave nothing. resolve() sets no glyph when it found a
    // file, so an icon file that fails to render goes straight to the shape. A complete failure is
    // not cached and is tried again on the next call.
    if (!r.file.empty()) img = renderSvg(r.file, px, scale);
    if (!img && r.glyph) img = renderGlyph(r.glyph, px, scale);
    if (!img && r.shape) img = renderShape(r.shape, px, scale);
    if (!img) return nullptr;
    std::lock_guard lock(m);
    // Empties the whole cache instead of tracking use. It keeps sizes from piling up, for instance
    // during an animated zoom, at the price of rendering the current symbols again.
    if (cache.size() > 512) cache.clear();
    cache.emplace(key, img);
    return img;
}

// Fits the symbol as a centred square into the rectangle. An empty rectangle draws nothing and
// reports whether the name is known; otherwise false means that no mask could be made.
bool drawSymbol(Canvas& canvas, std::string_view name, const Rect& rect, const Paint& paint) {
    if (rect.isEmpty()) return hasSymbol(name);
    double side = std::min(rect.width(), rect.height());
    // Rasterise at the device resolution the canvas will show it at.
    AffineTransform t = canvas.transform();
    // The square root of the determinant is the average linear scale: a rotation leaves it at 1,
    // and scaling by 2 and 3 gives about 2.45. A collapsed transform gives 0, for which 1 is
    // passed on instead.
    double deviceScale = std::sqrt(std::abs(t.determinant())) * canvas.scale();
    ImageRef mask = symbolMask(name, side, deviceScale > 0 ? deviceScale : 1);
    if (!mask) return false;
    Rect dest{rect.midX() - side / 2, rect.midY() - side / 2, side, side};
    canvas.drawImageMask(*mask, dest, paint);
    return true;
}

// --- Weather symbols in their own colours ------------------------------------------------------
//
// Drawn from layers in a unit square (y down): a yellow sun, a pale moon, a white cloud, blue
// drops, white flakes, a yellow bolt, grey fog. The mask forms above stay for tinted use.

namespace {

// Parts of a weather picture as single bits, so a symbol is an OR of them. The "Big" forms stand
// alone and the "Behind" ones are smaller and set up and to the right, to show past a cloud.
enum Layer : unsigned {
    sunBig = 1u << 0, sunBehind = 1u << 1, moonBig = 1u << 2, moonBehind = 1u << 3, stars = 1u << 4,
    cloudMid = 1u << 5, cloudHigh = 1u << 6, drops = 1u << 7, drizzle = 1u << 8, heavy = 1u << 9,
    flakes = 1u << 10, sleet = 1u << 11, bolt = 1u << 12, fog = 1u << 13,
};

constexpr Color kSun = Color::hex(0xFFCC00);
constexpr Color kMoon = Color::hex(0xF2EFD8);
constexpr Color kCloud = Color::white();
constexpr Color kDrop = Color::hex(0x3AA0FF);
constexpr Color kFog = Color::hex(0xC7CBD1);

// Returns 0 for any name without a coloured form, which both callers use as the test. The
// string_view keys are safe to store because they refer to string literals. A new entry needs at
// least one bit set to count as present.
unsigned weatherLayers(std::string_view name) {
    static const std::map<std::string_view, unsigned> table{
        {"sun.max.fill", sunBig},
        {"moon.fill", moonBig},
        {"moon.stars.fill", moonBig | stars},
        {"cloud.fill", cloudMid},
        {"cloud.sun.fill", sunBehind | cloudMid},
        {"cloud.moon.fill", moonBehind | cloudMid},
        {"cloud.rain.fill", cloudHigh | drops},
        {"cloud.drizzle.fill", cloudHigh | drizzle},
        {"cloud.heavyrain.fill", cloudHigh | heavy},
        {"cloud.sun.rain.fill", sunBehind | cloudHigh | drops},
        {"cloud.moon.rain.fill", moonBehind | cloudHigh | drops},
        {"cloud.snow.fill", cloudHigh | flakes},
        {"cloud.sleet.fill", cloudHigh | sleet},
        {"cloud.bolt.rain.fill", cloudHigh | bolt | drops},
        {"cloud.fog.fill", cloudHigh | fog},
    };
    const auto it = table.find(name);
    return it == table.end() ? 0 : it->second;
}

void drawSun(Canvas& c, Point centre, double radius) {
    c.fill(Path::circle(centre, radius), kSun);
    Path rays;
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        rays.moveTo({centre.x + std::cos(a) * radius * 1.35, centre.y + std::sin(a) * radius * 1.35});
        rays.lineTo({centre.x + std::cos(a) * radius * 1.75, centre.y + std::sin(a) * radius * 1.75});
    }
    c.stroke(rays, kSun, {.lineWidth = radius * 0.28, .cap = LineCap::round});
}

// A crescent made by erasing a second disc, shifted up and to the right, from the first. It is
// drawn in its own layer because destinationOut would otherwise also remove what the canvas
// already shows behind the moon.
void drawMoon(Canvas& c, Point centre, double radius) {
    c.beginLayer();
    c.fill(Path::circle(centre, radius), kMoon);
    c.setBlendMode(BlendMode::destinationOut);
    c.fill(Path::circle({centre.x + radius * 0.55, centre.y - radius * 0.35}, radius * 0.85), Color::black());
    // Set back before the layer ends, so nothing drawn later erases instead of painting.
    c.setBlendMode(BlendMode::normal);
    c.endLayer();
}

void drawCloud(Canvas& c, double top) {
    // Three puffs on a flat base, 0.84 wide and about 0.5 high from `top`.
    Path cloud;
    // The puffs reach down to 0.45 below `top` at most and the base to 0.47, so the underside
    // stays flat. The middle puff touches `top` itself.
    cloud.addCircle({0.36, top + 0.27}, 0.17);
    cloud.addCircle({0.58, top + 0.21}, 0.21);
    cloud.addCircle({0.76, top + 0.32}, 0.13);
    cloud.addRoundedRect({0.1, top + 0.27, 0.8, 0.2}, 0.1);
    c.fill(cloud, kCloud);
}

// Spreads `count` strokes evenly with their middles from x = 0.3 to 0.72: 0.3, 0.51 and 0.72 for
// three. max() avoids a division by zero for a single stroke, which then sits at 0.3. Each leans
// 0.08 to the left on its way down.
void drawSlants(Canvas& c, double top, int count, double length, double width, const Color& colour) {
    Path p;
    for (int i = 0; i < count; ++i) {
        const double x = 0.3 + i * (0.42 / std::max(1, count - 1));
        p.moveTo({x + 0.04, top});
        p.lineTo({x - 0.04, top + length});
    }
    c.stroke(p, colour, {.lineWidth = width, .cap = LineCap::round});
}

// Three lines through the centre, 60 degrees apart and starting with the vertical, give six arms.
// The line width follows the radius, so a flake keeps its look at other sizes.
void drawFlake(Canvas& c, Point centre, double radius) {
    Path p;
    for (int i = 0; i < 3; ++i) {
        const double a = i * M_PI / 3 + M_PI / 2;
        p.moveTo({centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius});
        p.lineTo({centre.x - std::cos(a) * radius, centre.y - std::sin(a) * radius});
    }
    c.stroke(p, kCloud, {.lineWidth = radius * 0.45, .cap = LineCap::round});
}

}  // namespace

bool hasMulticolorSymbol(std::string_view name) { return weatherLayers(name) != 0; }

// Returns false only for a name without a coloured form; an empty rectangle is a success with
// nothing to draw. Both returns come before save(), so the canvas state stays balanced.
bool drawMulticolorSymbol(Canvas& canvas, std::string_view name, const Rect& rect) {
    const unsigned layers = weatherLayers(name);
    if (!layers) return false;
    if (rect.isEmpty()) return true;
    const double side = std::min(rect.width(), rect.height());
    canvas.save();
    // Maps the unit square onto a centred square of the rectangle. From here on coordinates and
    // line widths are fractions of the side: a width of 0.07 is 7 units at a side of 100.
    canvas.translate(rect.midX() - side / 2, rect.midY() - side / 2);
    canvas.scaleBy(side, side);
    // Order is depth from here on: sun and moon first so the cloud covers part of them, then the
    // cloud, then what falls from it.
    if (layers & sunBig) drawSun(canvas, {0.5, 0.5}, 0.22);
    if (layers & sunBehind) drawSun(canvas, {0.66, 0.3}, 0.15);
    if (layers & moonBig) drawMoon(canvas, {0.46, 0.52}, 0.34);
    if (layers & moonBehind) drawMoon(canvas, {0.66, 0.3}, 0.2);
    if (layers & stars) {
        canvas.fill(Path::circle({0.8, 0.22}, 0.045), kMoon);
        canvas.fill(Path::circle({0.86, 0.44}, 0.03), kMoon);
    }
    // A cloud with something below it sits higher. From 0.12 its base ends at 0.59, clear of drops
    // starting near 0.7; alone it starts at 0.24 and ends at 0.71, close to the middle of the
    // square.
    const double top = (layers & cloudHigh) ? 0.12 : 0.24;
    if (layers & (cloudMid | cloudHigh)) drawCloud(canvas, top);
    if (layers & drops) drawSlants(canvas, 0.7, 3, 0.16, 0.07, kDrop);
    if (layers & heavy) drawSlants(canvas, 0.68, 4, 0.24, 0.075, kDrop);
    if (layers & drizzle) drawSlants(canvas, 0.72, 3, 0.06, 0.07, kDrop);
    if (layers & flakes)
        for (double x : {0.32, 0.52, 0.72}) drawFlake(canvas, {x, 0.8}, 0.07);
    // The two drops land at 0.3 and 0.72, which leaves the middle free for the flake at 0.52.
    if (layers & sleet) {
        drawSlants(canvas, 0.7, 2, 0.14, 0.07, kDrop);
        drawFlake(canvas, {0.52, 0.8}, 0.07);
    }
    // Starts at 0.58, just above the base of the high cloud at 0.59, so it touches the cloud
    // without a gap. Drawn after the drops, it lies over the middle one.
    if (layers & bolt) {
        Path p;
        p.moveTo({0.56, 0.58});
        p.lineTo({0.42, 0.8});
        p.lineTo({0.52, 0.8});
        p.lineTo({0.46, 0.97});
        p.lineTo({0.64, 0.72});
        p.lineTo({0.54, 0.72});
        p.lineTo({0.62, 0.58});
        p.closeSubpath();
        canvas.fill(p, kSun);
    }
    if (layers & fog) {
        Path p;
        p.moveTo({0.16, 0.74});
        p.lineTo({0.84, 0.74});
        p.moveTo({0.26, 0.88});
        p.lineTo({0.74, 0.88});
        canvas.stroke(p, kFog, {.lineWidth = 0.065, .cap = LineCap::round});
    }
    canvas.restore();
    return true;
}

}  // namespace platform
