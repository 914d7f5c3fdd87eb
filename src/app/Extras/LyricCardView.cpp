/*
 * Turns a LyricCardContent into the view tree of the card in one of three looks. The body picks
 * the look, and each look stacks its backdrop, the cover and the lyric rows, which arrive already
 * broken and sized in the content's layout. When keepsBackdrop is set, the backdrop and the cover
 * with its shadow become canvases: at draw time they read how the canvas maps points to pixels,
 * look for a matching picture in a per-thread list, render one if none fits, and copy it in.
 * Otherwise the same layers are placed in the tree directly, so both routes must go on building
 * from the same layer methods.
 */
#include "app/Extras/LyricCardView.h"

#include <cmath>

#include "platform/graphics/Canvas.h"
#include "platform/text/Unicode.h"
#include "platform/ui/Shape.h"
#include "platform/ui/ViewHost.h"
#include "core/App/ProductIdentity.h"

namespace tolvin {

namespace {
namespace ui = platform::ui;
using platform::ImageRef;
using platform::Color;
using platform::Font;
using platform::FontDesign;
using platform::FontWeight;
using ui::HorizontalAlignment;
using ui::View;

// Alpha is fixed at 1 here; callers that want a see-through colour apply opacity to the result.
Color opaque(const PaletteColor& c) { return Color(c.r, c.g, c.b, 1); }

Font condensed(double size) { return Font::named(LyricCardTypesetter::condensedFamily, size, FontWeight::bold); }

// A text of a card's header or footer: its font and colour, at most `lines` lines, shrinking to
// `scale` before it is cut.
View label(const std::string& text, const Font& font, Color color, int lines, double scale) {
    return ui::Text(text).font(font).foregroundColor(color).lineLimit(lines).minimumScaleFactor(scale);
}

ui::Alignment alignmentOf(HorizontalAlignment h) { return {h, ui::VerticalAlignment::center}; }
}  // namespace

LyricCardPixels LyricCardPixels::of(const platform::Canvas& canvas) {
    const auto t = canvas.transform();
    LyricCardPixels at;
    at.scale = canvas.scale();
    // The root of the determinant is the mean scale of the transform, so it also gives a usable
    // figure under rotation or uneven scaling.
    at.perPoint = std::sqrt(std::fabs(t.determinant())) * at.scale;
    // Written as a negated test so that NaN is caught along with zero. draw divides by perPoint,
    // which a collapsed transform would otherwise leave at 0.
    if (!(at.perPoint > 0) || !std::isfinite(at.perPoint)) at.perPoint = at.scale;
    // Pixel-for-pixel copying needs a transform that only moves and scales evenly; rotation,
    // shear, mirroring or differing axes rule it out.
    at.aligned = t.b == 0 && t.c == 0 && t.a > 0 && t.a == t.d && std::isfinite(t.tx) && std::isfinite(t.ty);
    if (!at.aligned) return at;
    const double px = t.tx * at.scale, py = t.ty * at.scale;
    // Floor, not truncation, keeps the phase in [0, 1) left of or above the origin too: -0.25
    // gives x = -1 and a phase of 0.75.
    at.x = std::floor(px), at.y = std::floor(py);
    at.phaseX = px - at.x, at.phaseY = py - at.y;
    return at;
}

// Draws the view into a new image whose pixels match those it would cover on the canvas measured
// by `of`. The result is null when the size is refused, and the drawing callers then draw nothing.
ImageRef LyricCardPixels::render(View view, platform::Size size) const {
    // The phase counts towards the size, since a shifted view can touch one more pixel: 100 points
    // at 1.5 pixels each with phase 0.6 need ceil(150.6) = 151.
    const double w = std::ceil(size.width * perPoint + phaseX), h = std::ceil(size.height * perPoint + phaseY);
    // The first test is negated so that a NaN size is refused as well as an empty one. The upper
    // bounds limit the memory one picture can take, and come before the conversion to int.
    if (!(w >= 1 && h >= 1) || w > 4 * LyricCard::width || h > 4 * LyricCard::height) return nullptr;
    // Laid out at the canvas's scale, as the window's host lays out what it shows.
    platform::ui::ViewHost host(std::move(view), size, scale);
    platform::Canvas canvas(int(w), int(h), scale);
    // The canvas applies its own scale on top of the transform, so both parts are divided by it: a
    // point ends up perPoint pixels long and the origin sits phase pixels in, the same fraction as
    // on the target.
    canvas.setTransform(platform::AffineTransform::scaling(perPoint / scale, perPoint / scale)
                            .concatenating(platform::AffineTransform::translation(phaseX / scale, phaseY / scale)));
    host.draw(canvas);
    return canvas.makeImage();
}

// Expects the placement the canvas has now, not the one the picture was rendered for: a kept
// picture may be drawn at another whole-pixel position.
void LyricCardPixels::draw(platform::Canvas& canvas, const platform::Image& picture) const {
    if (!aligned) {
        // Without alignment the picture is laid down in the view's own points and resampled
        // through the canvas's transform.
        canvas.drawImage(picture, {0, 0, picture.width() / perPoint, picture.height() / perPoint});
        return;
    }
    canvas.save();
    // The transform's scale and phase are already in the picture's pixels, so it is dropped and
    // the picture placed at whole pixels. At scale 2, x = 20 becomes 10 points and a picture 300
    // pixels wide becomes 150, which is 300 pixels again. Interpolation is off because each source
    // pixel has exactly one target.
    canvas.setTransform(platform::AffineTransform::identity());
    canvas.drawImage(picture, {x / scale, y / scale, picture.width() / scale, picture.height() / scale}, platform::ImageInterpolation::none);
    canvas.restore();
}

LyricCardArt LyricCardArt::make(platform::ImageRef sharp, platform::ImageRef blurred, std::vector<PaletteColor> samples) {
    LyricCardArt art;
    // The id stands for the cover in content comparison and in the kept pictures. It is new on
    // each call, so the same image prepared twice counts as two covers and never picks up a
    // picture made for the earlier one.
    art.id = platform::UUID::random();
    art.sharp = std::move(sharp);
    art.blurred = std::move(blurred);
    art.samples = std::move(samples);
    // Reads art.blurred because the parameter was moved from above. Saturating here does the work
    // once per cover instead of at each drawing.
    art.auraBackdrop = art.blurred ? platform::saturated(*art.blurred, 1.4) : nullptr;
    return art;
}

// Covers are compared by id, not by pixels, which keeps this cheap enough to tell whether an
// encoded card still shows the current content.
bool LyricCardContent::operator==(const LyricCardContent& o) const {
    if (style != o.style || title != o.title || artist != o.artist || album != o.album || timestamp != o.timestamp ||
        lines != o.lines || runStarts != o.runStarts || !(colors == o.colors))
        return false;
    // Settles the case of one side without a cover, so the next line may dereference both.
    if (art.has_value() != o.art.has_value()) return false;
    if (art && art->id != o.art->id) return false;
    return layout == o.layout;
}

View TolvinMark::body() const {
    // Every measure is a share of the height, so the mark scales as a whole. At 34 the ring is
    // 27.88 across with a 6.46 stroke, and the inner ring starts 9.18 in, which leaves a gap of
    // 2.72 between them.
    const double h = height;
    const View ring = ui::ZStack({
        ui::Circle().strokeBorder(color, 0.19 * h),
        ui::Circle().strokeBorder(color.opacity(0.45), 0.05 * h).padding(0.27 * h),
    });
    // The ring and the name are exposed as one accessibility element, with the children ignored.
    return ui::HStack(ui::VerticalAlignment::center, 0.3 * h, {
                          ring.frame(0.82 * h, 0.82 * h),
                          ui::Text(ProductInfo::name)
                              .font(Font::system(0.8 * h, FontWeight::bold, FontDesign::rounded))
                              .tracking(0.01 * h)
                              .foregroundColor(color)
                              .lineLimit(1)
                              .fixedSize(),
                      })
        .accessibility({.label = ProductInfo::name, .identifier = "lyricCard.mark", .children = ui::AccessibilityChildren::ignore});
}

// Frames and clips the chosen look to the card's fixed size, so whatever reaches past the edge is
// cut. The colour scheme follows the text colour: dark text means a light card.
View LyricCardView::body() const {
    View style;
    ui::Alignment alignment = ui::Alignment::center();
    switch (content.style) {
    case LyricCardStyle::aura: style = aura(); break;
    case LyricCardStyle::poster:
        style = poster();
        alignment = ui::Alignment::topLeading();
        break;
    case LyricCardStyle::paper: style = paper(); break;
    }
    return ui::ZStack({style}, alignment)
        .frame(LyricCard::width, LyricCard::height)
        .clipped()
        .colorScheme(content.colors.isDarkText() ? ui::ColorScheme::light : ui::ColorScheme::dark)
        .accessibility({.identifier = "lyricCard"});
}

View LyricCardView::background() const {
    const auto& c = content.colors;
    return ui::Rectangle().fill(ui::ShapeStyle::linearGradient(
        platform::Gradient::evenly({opaque(c.backgroundTop), opaque(c.backgroundBottom)}), ui::UnitPoint::top(),
        ui::UnitPoint::bottom()));
}

View LyricCardView::backdropLayers() const {
    const auto& c = content.colors;
    switch (content.style) {
    // The gradient always lies at the bottom, so a card without a cover still has a full
    // background. The veil is added only together with the cover's picture.
    case LyricCardStyle::aura: {
        const Color veil = opaque(c.veil);
        std::vector<View> layers{background()};
        if (content.art && content.art->auraBackdrop) {
            // The order matters: the picture is framed to the card, enlarged by 18 % so its outer
            // edges fall outside, and clipped last. Clipping before the enlargement would let it
            // spill over the card.
            layers.push_back(ui::Image(content.art->auraBackdrop, {.resizable = true})
                                 .scaledToFill()
                                 .frame(LyricCard::width, LyricCard::height)
                                 .scaleEffect(1.18)
                                 .clipped());
            layers.push_back(ui::ColorView(veil.opacity(c.veilOpacity)));
        }
        // Both stops share one colour and differ in opacity alone: nothing down to mid-height,
        // 0.08 at three quarters, 0.16 at the bottom.
        layers.push_back(ui::Rectangle().fill(ui::ShapeStyle::linearGradient(
            platform::Gradient({{veil.opacity(0), 0.5}, {veil.opacity(0.16), 1}}), ui::UnitPoint::top(), ui::UnitPoint::bottom())));
        return ui::ZStack(std::move(layers));
    }
    case LyricCardStyle::poster: return background();
    case LyricCardStyle::paper:
        return ui::ZStack({
            background(),
            ui::Rectangle()
                .strokeBorder(opaque(c.secondaryText).opacity(0.22), 2)
                .padding(40)
                .accessibility({.identifier = "lyricCard.frame"}),
        });
    }
    // Reached only by a style value outside the cases above.
    return background();
}

namespace {
// The layers fill the card, and the card's clip cuts them at its edge. Drawn in place they are
// cut once there; a picture of them is cut once when it is made and again when drawn. Pixels
// the edge crosses are made whole (their colour unpremultiplied), so the clip cuts them once.
ImageRef solidEdges(const ImageRef& image) {
    if (!image) return image;
    // A copy is edited, so the source image stays as it was for anyone else holding it.
    std::vector<std::uint8_t> px(image->bytes().begin(), image->bytes().end());
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const int a = px[i + 3];
        // Fully opaque pixels need no change, and fully clear ones have no colour to recover and
        // would divide by zero.
        if (a == 0 || a == 255) continue;
        // Adding half the alpha rounds to nearest: a channel of 64 at alpha 128 gives (16320 + 64)
        // / 128 = 128. The cap keeps a channel larger than its alpha from wrapping round in the
        // byte.
        for (std::size_t c = 0; c < 3; ++c) px[i + c] = std::uint8_t(std::min(255, (px[i + c] * 255 + a / 2) / a));
        px[i + 3] = 255;
    }
    return platform::Image::make(image->width(), image->height(), std::move(px), image->scale());
}
}  // namespace

// The key is what backdropLayers draws from: look, colours and cover, plus the placement on the
// pixel grid. Lyrics and titles are left out, so picking other lines reuses the picture. Anything
// new that the layers read must join the key, or a stale picture will be shown.
ImageRef LyricCardView::keptBackdrop(const LyricCardContent& content, const LyricCardPixels& at) {
    struct Kept {
        LyricCardStyle style;
        LyricCardColors colors;
        std::optional<platform::UUID> art;
        LyricCardPixels at;
        ImageRef image;
    };
    // The window asks at one size per display scale; a few are kept for a move between screens.
    static thread_local std::vector<Kept> kept;
    const std::optional<platform::UUID> art = content.art ? std::optional(content.art->id) : std::nullopt;
    for (const auto& k : kept)
        if (k.style == content.style && k.colors == content.colors && k.art == art && k.at.landsLike(at)) return k.image;
    LyricCardView bare{content};
    // Renders backdropLayers, not backdrop, which leads back here when keepsBackdrop is set.
    auto image = solidEdges(at.render(bare.backdropLayers().frame(LyricCard::width, LyricCard::height), {LyricCard::width, LyricCard::height}));
    // The oldest entry made goes first; a hit does not move an entry back, so this is not
    // least-recently-used order.
    if (kept.size() >= 4) kept.erase(kept.begin());
    // A null image is kept too, so a size that was refused is not tried again at each drawing.
    kept.push_back({content.style, content.colors, art, at, image});
    return image;
}

View LyricCardView::backdrop() const {
    if (!keepsBackdrop) return backdropLayers();
    // The placement is known only while drawing, so the lookup happens inside the closure. It
    // holds its own copy of the content because it can run after this view value is gone.
    return ui::Canvas([content = content](platform::Canvas& canvas, platform::Size) {
        const auto at = LyricCardPixels::of(canvas);
        if (const auto picture = keptBackdrop(content, at)) at.draw(canvas, *picture);
    });
}

// Stacks the rows with fixed heights so that the block is as tall as the typesetter measured.
// Nothing is wrapped again here.
View LyricCardView::lyrics(HorizontalAlignment alignment) const {
    const LyricCardTextBox& box = lyric_card_style::textBox(content.style);
    const LyricCardLayout& layout = content.layout;
    // Font and kern must be those the rows were broken with; any other pair could make a row wider
    // than the box, and fixedSize would let it stick out.
    const Font font = LyricCardTypesetter::font(content.style, layout.size);
    const double kern = layout.size * LyricCardTypesetter::trackingFactor(content.style);
    const Color ink = opaque(content.colors.text);
    std::vector<View> children;
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
        if (i >= 1) {
            const double gap = box.spacing + (content.runStarts.count(int(i)) ? box.runGap : 0);
            children.push_back(ui::ColorView(Color(0, 0, 0, 0)).frame({.height = layout.size * gap}));
        }
        for (const auto& row : layout.rows[i])
            children.push_back(ui::Text(row)
                                   .font(font)
                                   .tracking(kern)
                                   .foregroundColor(ink)
                                   .lineLimit(1)
                                   .fixedSize()
                                   .frame({.height = layout.size * box.leading}));
    }
    // Stack spacing is 0 because the gaps are views of their own; any other value would add to the
    // measured height.
    return ui::VStack(alignment, 0, std::move(children))
        .frame({.width = box.width, .alignment = alignmentOf(alignment)})
        .accessibility({.identifier = "lyricCard.lyrics"});
}

namespace {
// How far the cover's shadow reaches past its square: three blur radii and the offset down, and
// a margin, so the shadow's picture, rounded out to whole pixels, is never cut by the kept one.
double coverReach(double side) { return 3 * (side * 0.1) + side * 0.06 + 16; }
}  // namespace

// Builds the cover from the sharp image, or from a gradient with a music note when there is none,
// so the space is never empty.
View LyricCardView::coverLayers(double side, double radius, double shadow) const {
    const auto& c = content.colors;
    View picture;
    if (content.art && content.art->sharp) {
        // Filling crops a cover that is not square: the frame and clip shape below cut what
        // overhangs.
        picture = ui::Image(content.art->sharp, {.resizable = true}).scaledToFill();
    } else {
        picture = ui::ZStack({
            ui::Rectangle().fill(ui::ShapeStyle::linearGradient(
                platform::Gradient::evenly({opaque(c.accent), opaque(c.backgroundBottom)}), ui::UnitPoint::topLeading(),
                ui::UnitPoint::bottomTrailing())),
            ui::Symbol("music.note")
                .font(Font::system(side * 0.36, FontWeight::semibold))
                .foregroundColor(opaque(c.text).opacity(0.75)),
        });
    }
    const ui::Shape shape = ui::RoundedRectangle(radius, platform::RoundedCornerStyle::continuous);
    // The shadow comes after the clip, so it follows the rounded square; clipped afterwards, it
    // would be cut away.
    return picture.frame(side, side)
        .clipShape(shape)
        .overlay(shape.strokeBorder(Color(1, 1, 1, 0.08), 1))
        .shadow(Color(0, 0, 0, shadow), side * 0.1, 0, side * 0.06);
}

// Works like keptBackdrop, with the cover's measures in the key as well. Colours belong there
// because the placeholder is painted with them. The measures are compared exactly, which suits the
// fixed values the looks pass in.
ImageRef LyricCardView::keptCover(const LyricCardContent& content, double side, double radius, double shadow, const LyricCardPixels& at) {
    struct Kept {
        std::optional<platform::UUID> art;
        LyricCardColors colors;
        double side = 0, radius = 0, shadow = 0;
        LyricCardPixels at;
        ImageRef image;
    };
    // One cover a look, at one place and size per display scale: a few are kept for a look
    // change and a move between screens.
    static thread_local std::vector<Kept> kept;
    const std::optional<platform::UUID> art = content.art ? std::optional(content.art->id) : std::nullopt;
    for (const auto& k : kept)
        if (k.art == art && k.colors == content.colors && k.side == side && k.radius == radius && k.shadow == shadow && k.at.landsLike(at))
            return k.image;
    // For a side of 300 the reach is 90 + 18 + 16 = 124, so the picture spans 548 points. The
    // padding below puts the square in its middle with room for the shadow all round.
    const double reach = coverReach(side), whole = side + 2 * reach;
    LyricCardView bare{content};
    auto image = at.render(bare.coverLayers(side, radius, shadow).padding(reach), {whole, whole});
    if (kept.size() >= 6) kept.erase(kept.begin());
    kept.push_back({art, content.colors, side, radius, shadow, at, image});
    return image;
}

View LyricCardView::cover(double side, double radius, double shadow) const {
    if (!keepsBackdrop) return coverLayers(side, radius, shadow).accessibility({.identifier = "lyricCard.cover"});
    // Drawn over the whole reach of its shadow, laid out as the square alone.
    const double reach = coverReach(side);
    // The canvas is framed at the full reach, so its origin matches the corner of the kept
    // picture; the negative padding then gives the extra space back. A side of 300 is drawn over
    // 548 points but takes up 300 in the layout, as it does when drawn in place.
    return ui::Canvas([content = content, side, radius, shadow](platform::Canvas& canvas, platform::Size) {
               const auto at = LyricCardPixels::of(canvas);
               if (const auto picture = keptCover(content, side, radius, shadow, at)) at.draw(canvas, *picture);
           })
        .frame(side + 2 * reach, side + 2 * reach)
        .padding(-reach)
        .accessibility({.identifier = "lyricCard.cover"});
}

// Counts rows, not picked lines, to choose between two sizes of cover: four lines of which one
// wraps already make five rows. The smaller cover and top margin free 60 + 16 = 76 points for the
// lyrics.
View LyricCardView::aura() const {
    const auto& c = content.colors;
    std::size_t rows = 0;
    for (const auto& r : content.layout.rows) rows += r.size();
    const bool tall = rows >= 5;
    std::vector<View> layers{backdrop()};
    layers.push_back(ui::VStack(HorizontalAlignment::center, 0, {
                                    cover(tall ? 240 : 300, 40, 0.34).padding({.top = tall ? 88.0 : 104.0}),
                                    label(content.title, Font::system(42, FontWeight::semibold), opaque(c.text), 2, 0.7)
                                        .multilineTextAlignment(platform::TextAlignment::center)
                                        .accessibilityIdentifier("lyricCard.title")
                                        .padding({.top = 44}),
                                    label(content.artist, Font::system(32), opaque(c.secondaryText), 1, 0.7)
                                        .accessibilityIdentifier("lyricCard.artist")
                                        .padding({.top = 8}),
                                    ui::Spacer(32),
                                    lyrics(HorizontalAlignment::center),
                                    ui::Spacer(32),
                                    TolvinMark{opaque(c.secondaryText), 34}.body().padding({.bottom = 70}),
                                })
                         .padding({.horizontal = 100}));
    return ui::ZStack(std::move(layers));
}

View LyricCardView::poster() const {
    namespace uni = platform::unicode;
    const auto& c = content.colors;
    // The title takes the full height of its wrapped text, up to three lines, instead of being
    // squeezed by the row it shares with the cover.
    const View header = ui::VStack(HorizontalAlignment::leading, 10, {
                                       label(uni::uppercased(content.artist), condensed(30), opaque(c.secondaryText), 2, 0.7)
                                           .tracking(2.4)
                                           .accessibilityIdentifier("lyricCard.artist"),
                                       label(uni::uppercased(content.title), condensed(58), opaque(c.text), 3, 0.55)
                                           .fixedSize(false, true)
                                           .accessibilityIdentifier("lyricCard.title"),
                                   })
                            .padding({.bottom = 2});
    // The spacer pushes the timestamp to the far edge. Without a timestamp the mark keeps its
    // place at the leading edge.
    std::vector<View> footer{TolvinMark{opaque(c.secondaryText), 34}.body(), ui::Spacer()};
    if (content.timestamp)
        footer.push_back(ui::Text(*content.timestamp)
                             .font(condensed(30).withMonospacedDigits())
                             .tracking(1.5)
                             .foregroundColor(opaque(c.secondaryText))
                             .lineLimit(1)
                             .accessibilityIdentifier("lyricCard.timestamp"));
    return ui::ZStack({
                          backdrop(),
                          ui::VStack(HorizontalAlignment::leading, 0, {
                                         ui::HStack(ui::VerticalAlignment::bottom, 40, {cover(288, 10, 0.3), header})
                                             .padding({.top = 88}),
                                         ui::Rectangle()
                                             .fill(opaque(c.accent))
                                             .frame({.height = 12})
                                             .accessibility({.identifier = "lyricCard.rule"})
                                             .padding({.top = 52}),
                                         ui::Spacer(36),
                                         lyrics(HorizontalAlignment::leading),
                                         ui::Spacer(36),
                                         ui::HStack(ui::VerticalAlignment::lastTextBaseline, 8, std::move(footer))
                                             .padding({.bottom = 76}),
                                     })
                              .padding({.horizontal = 88}),
                      },
                      ui::Alignment::topLeading());
}

// The quote mark is set at 260 points in a frame only 120 high and aligned to its top, so the
// glyph's tall line box does not push the lyrics down. The spacers around the lyrics take up the
// height that is left, which keeps the song's row at the foot of the card.
View LyricCardView::paper() const {
    namespace uni = platform::unicode;
    const auto& c = content.colors;
    const Color secondary = opaque(c.secondaryText);
    return ui::ZStack({
        backdrop(),
        ui::VStack(HorizontalAlignment::leading, 0, {
                       ui::Text("\u201C")
                           .font(Font::system(260, FontWeight::regular, FontDesign::serif))
                           .foregroundColor(opaque(c.accent))
                           .lineLimit(1)
                           .fixedSize()
                           .frame({.height = 120, .alignment = ui::Alignment::top()})
                           .accessibilityIdentifier("lyricCard.quote")
                           .padding({.top = 92, .leading = -8}),
                       ui::Spacer(36),
                       lyrics(HorizontalAlignment::leading),
                       ui::Spacer(48),
                       ui::Rectangle().fill(secondary.opacity(0.4)).frame({.height = 2}),
                       ui::HStack(ui::VerticalAlignment::center, 28, {
                                      cover(120, 12, 0.16),
                                      ui::VStack(HorizontalAlignment::leading, 10, {
                                                     label(content.title, Font::system(38, FontWeight::semibold, FontDesign::serif),
                                                           opaque(c.text), 2, 0.7)
                                                         .accessibilityIdentifier("lyricCard.title"),
                                                     label(uni::uppercased(content.artist), Font::system(22, FontWeight::semibold),
                                                           secondary, 1, 0.7)
                                                         .tracking(3.2)
                                                         .accessibilityIdentifier("lyricCard.artist"),
                                                 }),
                                      ui::Spacer(24),
                                      TolvinMark{secondary, 30}.body(),
                                  })
                           .padding({.top = 36, .bottom = 96}),
                   })
            .padding({.horizontal = 100}),
    });
}

}  // namespace tolvin
