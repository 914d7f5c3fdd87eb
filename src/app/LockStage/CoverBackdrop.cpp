/*
 * Stacks black, a layer chosen by the background style and a shade, and cuts the result to the
 * screen. CoverBackdrop picks the layer and hands the model's lasting KeptBackdrops store to the
 * closures that draw it. While a single cover shows, the sharp and blurred styles go through
 * kept(), which draws the whole content into a bitmap and then copies it on later draws. During a
 * crossfade both are drawn live, since their content changes from frame to frame. Whatever shapes
 * a kept picture must therefore be in its key or among its sources, or an old bitmap would stay on
 * screen.
 */
#include "app/LockStage/CoverBackdrop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/Lock/HeldCover.h"
#include "app/Lock/LivingCover.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::kInfinity;

namespace {

constexpr double twoPi = 6.283185307179586;

Color black(double opacity) { return Color(0, 0, 0, opacity); }

// The image stretched to fill the screen at its aspect ratio, clipped to the screen.
ui::View coverPicture(const platform::ImageRef& image, const LockLayout& layout) {
    return ui::Image(image, {.resizable = true, .interpolation = platform::ImageInterpolation::high})
        .scaledToFill()
        .frame(layout.screen.width, layout.screen.height)
        .clipped();
}

// The cover filling the screen under its tint and a dark veil. The tint's alpha is the colour's
// own: an opacity would composite a screen-sized layer.
ui::View sharpLayer(const LockArt& art, const LockLayout& layout) {
    // Tint first, veil second: the picture keeps 0.8 x 0.62, about half, of its own brightness.
    PaletteColor base = CoverPalette(art.samples, art.clockSamples, 0.55).base;
    return coverPicture(art.sharp, layout)
        .overlay(ui::ColorView(opaque(base).opacity(0.2)))
        .overlay(ui::ColorView(black(0.38)));
}

// A copy of the image with `opacity` folded into its premultiplied pixels, so drawing it needs no
// layer; the last two asked for are kept (a crossfade draws two washes each frame).
platform::ImageRef fadedCopy(const platform::ImageRef& image, double opacity) {
    if (!image) return nullptr;
    struct Entry {
        // Weak, so that the cache does not keep a replaced cover in memory.
        std::weak_ptr<const platform::Image> source;
        platform::ImageRef faded;
    };
    thread_local Entry kept[2];
    // Neither pointer ordering before the other means both share one control block, so a new image
    // at a reused address cannot match. Opacity is not compared: callers have to keep to one
    // value, and both here pass washOpacity.
    for (const auto& e : kept)
        if (e.faded && !e.source.expired() && !e.source.owner_before(image) && !image.owner_before(e.source)) return e.faded;
    std::vector<std::uint8_t> px(image->pixels(), image->pixels() + image->stride() * std::size_t(image->height()));
    // Alpha is scaled along with the colours, which keeps the pixels premultiplied: at 0.72 an
    // alpha of 255 becomes 184 and a colour of 200 becomes 144.
    for (auto& b : px) b = std::uint8_t(std::lround(b * opacity));
    // The newest goes first and the older of the two drops out. A hit changes nothing, so two
    // washes drawn in turn both stay.
    kept[1] = kept[0];
    kept[0] = {image, platform::Image::make(image->width(), image->height(), std::move(px), image->scale())};
    return kept[0].faded;
}

}  // namespace

// One stage's kept backdrops (its model serves every screen), about 20 MB each at 2880x1800.
// A backdrop is drawn once into a picture of the canvas' size and placement, then copied pixel for
// pixel while nothing it shows changes: drawn afresh, a full redraw scaled a cover to the whole
// screen and laid screen-wide tints over it each time. `key` holds what shapes it besides its
// pictures; a picture let go drops what was kept for it.
struct KeptBackdrops {
    // One drawn backdrop with what is needed to find it again, to notice that it is stale and to
    // choose which one to drop.
    struct Picture {
        // The caller's numbers, the source identities and the canvas placement, in that order,
        // compared exactly.
        std::vector<double> key;
        // Weak, so a kept backdrop notices that a picture was let go without holding it.
        std::vector<std::weak_ptr<const platform::Image>> sources;
        std::shared_ptr<platform::Canvas> picture;
        // The value of `uses` at the last draw; the smallest marks the least recently drawn.
        std::uint64_t used = 0;
    };
    // A screen's backdrop per cover on screen: two screens crossing between covers at most.
    static constexpr std::size_t kKept = 4;
    std::vector<Picture> pictures;
    std::uint64_t uses = 0;
};

namespace {

// Wraps `content` in a canvas view that looks up its bitmap at draw time, because the transform
// and pixel size are known only then. `key` has to hold each number that shapes the content, and
// `sources` each picture in it.
ui::View kept(const std::shared_ptr<KeptBackdrops>& store, std::vector<double> key, const std::vector<platform::ImageRef>& sources,
              ui::View content, platform::Size screen) {
    std::vector<std::weak_ptr<const platform::Image>> weak;
    for (const auto& s : sources) {
        // A missing picture enters the key as -1, so a backdrop made without it is not reused once
        // it arrives. It adds no weak reference, as that would count as expired and drop the entry
        // at the next draw.
        key.push_back(s ? double(s->identity()) : -1);
        if (s) weak.push_back(s);
    }
    return ui::Canvas([store, key = std::move(key), weak = std::move(weak), content, screen](platform::Canvas& c, platform::Size) {
               auto& pictures = store->pictures;
               // Done before the search, so bitmaps of replaced covers are freed at the next draw,
               // whichever backdrop that draw wants.
               std::erase_if(pictures, [](const KeptBackdrops::Picture& p) {
                   return std::any_of(p.sources.begin(), p.sources.end(), [](const auto& s) { return s.expired(); });
               });
               // Nine numbers for the canvas follow the caller's. Two screens of different scale,
               // or the same view at another offset, thus get a bitmap each instead of a resampled
               // copy.
               const platform::AffineTransform t = c.transform();
               std::vector<double> full = key;
               full.insert(full.end(), {t.a, t.b, t.c, t.d, t.tx, t.ty, double(c.pixelWidth()), double(c.pixelHeight()), c.scale()});
               auto it = std::find_if(pictures.begin(), pictures.end(), [&](const KeptBackdrops::Picture& p) { return p.key == full; });
               if (it == pictures.end()) {
                   // The same pixel size, scale and transform as the target, so each pixel lands
                   // where a direct draw would put it.
                   auto picture = std::make_shared<platform::Canvas>(c.pixelWidth(), c.pixelHeight(), c.scale());
                   picture->setTransform(t);
                   // The host lives for this one draw, so the bitmap shows the content as it was
                   // at that moment.
                   ui::ViewHost(content, screen, c.scale()).draw(*picture);
                   // Makes room before adding: with last uses of 5, 9, 7 and 8, the entry marked 5
                   // goes.
                   if (pictures.size() >= KeptBackdrops::kKept)
                       pictures.erase(std::min_element(pictures.begin(), pictures.end(),
                                                       [](const auto& a, const auto& b) { return a.used < b.used; }));
                   // The 0 is replaced by the next use number below. The iterator is taken again
                   // because the erase and the push both invalidate it.
                   pictures.push_back({full, weak, std::move(picture), 0});
                   it = pictures.end() - 1;
               }
               it->used = ++store->uses;
               c.save();
               // The clip is given in screen points, so it has to be set before the transform is
               // cleared.
               c.clipToRect({0, 0, screen.width, screen.height});
               // The bitmap already contains the placement; drawing it under the old transform
               // would apply that twice.
               c.setTransform(platform::AffineTransform::identity());
               c.drawCanvas(*it->picture, {0, 0, c.size().width, c.size().height});
               c.restore();
           })
        .frame(screen.width, screen.height);
}

// The cover's wash over the desktop picture at 72 %. While one cover shows, its pixels carry the
// opacity (a screen-sized layer cost more than the rest of the backdrop); during a crossfade the
// two washes are composited together first, as one picture.
constexpr double washOpacity = 0.72;

// Reads the presenter through a weak pointer and is empty once the presenter or its art is gone.
// The 1.08 scale pushes the wash past the screen's edges, by 57.6 points on each side at a width
// of 1440; the backdrop's clip cuts that off.
ui::View washLayer(const CoverPresenter& cover, const LockLayout& layout) {
    constexpr double opacity = washOpacity;
    return ui::Component([weak = cover.weak_from_this(), layout] {
        auto c = weak.lock();
        if (!c) return ui::View();
        // Opacity has to come after grouping. Two opaque washes at 0.72 each would together cover
        // 1 - 0.28 x 0.28, about 92 %, of the desktop picture.
        if (c->outgoingArt())
            return HeldCover(*c, [layout](const LockArt& art) { return coverPicture(art.wash, layout).scaleEffect(1.08); })
                .compositingGroup()
                .opacity(opacity);
        const LockArtRef art = c->art();
        if (!art) return ui::View();
        return coverPicture(fadedCopy(art->wash, opacity), layout).scaleEffect(1.08);
    });
}

// What lies under the wash: the desktop picture if it is loaded, otherwise a flat colour from the
// cover's samples mixed with black, and slate when there is no cover either.
ui::View wall(const LockStageModel& model, const LockLayout& layout) {
    if (const auto& wp = model.wallpaper(); wp && wp->image) return coverPicture(wp->image, layout);
    LockArtRef art = model.cover ? model.cover->art() : nullptr;
    PaletteColor flat = art ? CoverPalette(art->samples, std::nullopt, 0).base.mixed(PaletteColor::black, 0.55)
                            : PaletteColor::slate.mixed(PaletteColor::black, 0.4);
    return ui::ColorView(opaque(flat));
}

// Darkens the screen evenly, then more at the top behind the system clock and towards the corners.
// On a 1440 x 900 screen the radial part starts 315 points from the centre and would end at 1080,
// so a corner, 849 points out, gets about 0.38 of the possible 0.55.
ui::View vignette(double opacity, const CoverPalette& palette, const LockLayout& layout) {
    // At least 1, so a screen without height does not divide by zero.
    const double h = std::max(layout.screen.height, 1.0);
    // The top shade ends 80 points below the system clock: a clock bottom at 120 on a 900-point
    // screen gives 200 / 900, about 0.22. The limits keep the gradient stop between 0 and 1.
    const double end = std::min((layout.systemClock.maxY() + 80) / h, 1.0);
    platform::Gradient top({{black(palette.textScrim * 0.7), 0}, {black(0), std::max(end, 0.0)}});
    platform::Gradient radial({{black(0), 0}, {black(0.55), 1}});
    return ui::ZStack({
        ui::ColorView(black(opacity)),
        ui::Rectangle().fill(ui::ShapeStyle::linearGradient(top, ui::UnitPoint::top(), ui::UnitPoint::bottom())),
        ui::Rectangle().fill(ui::ShapeStyle::radialGradient(radial, ui::UnitPoint::center(), layout.screen.height * 0.35,
                                                            std::max(layout.screen.width, layout.screen.height) * 0.75)),
    });
}

// A light shade is black at its scrim strength, any other is white at its veil strength.
Color shadeColour(const TextShade& s) { return s.light ? black(s.scrim) : Color(1, 1, 1, s.veil); }
// Makes the same choice as shadeColour, so a test against it judges the alpha that would really be
// drawn.
double shadeStrength(const TextShade& s) { return s.light ? s.scrim : s.veil; }

// An elliptical pool of the shade's colour around a rectangle.
ui::View pool(const TextShade& shade, const platform::Rect& rect, double spread) {
    Color c = shadeColour(shade);
    // A 200 x 20 rectangle at spread 1.5 gets a pool of 300 x 48, centred on it by the offset
    // below.
    double w = rect.size.width * spread, h = rect.size.height * spread * 1.6;
    return ui::Canvas([c](platform::Canvas& canvas, platform::Size size) {
               if (!(size.width > 0 && size.height > 0)) return;
               canvas.save();
               // Drawing in a unit square stretched to the view turns the circular gradient into
               // an ellipse.
               canvas.scaleBy(size.width, size.height);
               platform::RadialGradient g;
               // Full strength out to 70 % of the radius. At spread 1.5 the middles of the
               // rectangle's sides lie within that, while its corners, at about 79 %, are already
               // in the fade and get some 70 % of the strength.
               g.gradient = platform::Gradient({{c, 0}, {c, 0.7}, {c.opacity(0), 1}});
               g.center = {0.5, 0.5};
               g.startRadius = 0;
               g.endRadius = 0.5;
               canvas.fillRect({0, 0, 1, 1}, g);
               canvas.restore();
           })
        .frame(w, h)
        .offset(rect.midX() - w / 2, rect.midY() - h / 2);
}

// Replaces the vignette where shades are known: a band behind the clocks, pools behind hint and
// card, and a weaker darkening of the edges.
ui::View blurredScrims(const StageShades& shades, const LockLayout& layout, LockFlowStep step) {
    const double sh = std::max(layout.screen.height, 1.0);
    // The band is solid down to the lower of the two clocks and fades over 120 more points. With
    // that edge at 270 on a 900-point screen the stops are 0.3 and about 0.43.
    const double a = std::min(std::max(layout.clock.maxY(), layout.systemClock.maxY()) / sh, 1.0);
    const Color clock = shadeColour(shades.clock);
    platform::Gradient band({{clock, 0}, {clock, std::max(a, 0.0)}, {clock.opacity(0), std::min(a + 120 / sh, 1.0)}});
    std::vector<ui::View> layers{
        ui::Rectangle().fill(ui::ShapeStyle::linearGradient(band, ui::UnitPoint::top(), ui::UnitPoint::bottom())),
    };
    // No pools for the lyrics, because the card and the hint fade out in that step.
    if (step != LockFlowStep::lyrics && layout.card) {
        // Built from the same two values as in flowBody in LockFlowView.cpp, so the pools sit
        // exactly under the card and hint placed there. Change both together.
        const LockFlowLayout f(layout.content, layout.screen.width);
        const platform::Rect hint = f.hintFor(step);
        const platform::Rect card = f.cardFor(step);
        std::vector<ui::View> pools;
        if (shadeStrength(shades.hint) > 0.01 && hint.size.width > 0) pools.push_back(pool(shades.hint, hint, 1.5));
        if (shadeStrength(shades.card) > 0.01 && card.size.width > 0)
            pools.push_back(pool(shades.card, card, 1.5));
        // Pools are placed by their offsets from the screen's top left.
        layers.push_back(ui::ZStack(std::move(pools), ui::Alignment::topLeading())
                             .frame(ui::Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = ui::Alignment::topLeading()}));
    }
    platform::Gradient radial({{black(0), 0}, {black(0.3), 1}});
    layers.push_back(ui::Rectangle().fill(ui::ShapeStyle::radialGradient(
        radial, ui::UnitPoint::center(), layout.screen.height * 0.4, std::max(layout.screen.width, layout.screen.height) * 0.8)));
    // Decoration only; clicks pass through to what lies below.
    return ui::ZStack(std::move(layers)).allowsHitTesting(false);
}

// A glow whose colour is added to what lies under it, so overlapping lights brighten each other.
// `at` is its centre measured from the parent's top left, so the parent has to align its children
// there.
ui::View light(Color colour, double r, platform::Point at) {
    platform::Gradient g({{colour.opacity(0.85), 0}, {colour.opacity(0), 1}});
    return ui::Circle()
        .fill(ui::ShapeStyle::radialGradient(g, ui::UnitPoint::center(), 0, r))
        .frame(2 * r, 2 * r)
        .blendMode(platform::BlendMode::plusLighter)
        .offset(at.x - r, at.y - r);
}

// Three lights drifting over a dark base, their places computed from the model's phase alone: the
// same phase gives the same picture.
ui::View auraLights(const LockStageModel& model, const CoverPalette& palette) {
    const double phase = model.phase.get();
    return ui::GeometryReader([phase, palette](const ui::GeometryProxy& g) {
        const double w = g.size.width, h = g.size.height, R = 0.62 * std::max(w, h);
        // Centres stay within 15 to 85 % of the width and 20 to 80 % of the height. The two axes
        // run at different rates, so a light wanders instead of circling. At phase 0 the accent
        // light stands at 50 % across and 80 % down.
        auto at = [&](double fx, double ox, double fy, double oy) {
            return platform::Point(w * (0.5 + 0.35 * std::sin(twoPi * fx * phase + ox)),
                                   h * (0.5 + 0.3 * std::cos(twoPi * fy * phase + oy)));
        };
        return ui::ZStack(
            {
                ui::ColorView(opaque(palette.base.mixed(PaletteColor::black, 0.7))),
                light(opaque(palette.accent), R, at(0.031, 0, 0.023, 0)),
                light(opaque(palette.secondary), 0.85 * R, at(0.019, 2.1, 0.037, 2.1 * 1.3)),
                light(opaque(palette.base.mixed(PaletteColor::white, 0.25)), 0.7 * R, at(0.027, 4.2, 0.017, 4.2 * 1.3)),
            },
            ui::Alignment::topLeading());
    });
}

}  // namespace

// `model.cover` must be set, since it is dereferenced at once. `live` matters only to the living
// style.
ui::View CoverBackdrop(LockStageModel& model, const LockLayout& layout, bool live) {
    const LockBackground background = model.background();
    const CoverPalette palette = model.palette(background);
    const CoverPresenter& cover = *model.cover;
    // Made on first use and stored on the model, so the bitmaps outlive the views, which are built
    // anew.
    if (!model.keptBackdrops) model.keptBackdrops = std::make_shared<KeptBackdrops>();
    const std::shared_ptr<KeptBackdrops> store = model.keptBackdrops;

    ui::View layer;
    double vignetteOpacity = 0.33;
    switch (background) {
    // Returns its own complete view, because here the black ground and the vignette belong in the
    // kept picture too.
    case LockBackground::sharp: {
        // While one cover shows, the whole backdrop is one kept picture.
        return ui::Component([weak = cover.weak_from_this(), layout, palette, store] {
                   auto c = weak.lock();
                   const LockArtRef art = c ? c->art() : nullptr;
                   // Keeping needs exactly one cover with a sharp picture; without art, or with an
                   // outgoing cover, the content is drawn live.
                   const bool still = art && art->sharp && !c->outgoingArt();
                   ui::View layer = still ? sharpLayer(*art, layout) : c ? HeldCover(*c, [layout](const LockArt& a) { return sharpLayer(a, layout); }) : ui::View();
                   ui::View whole = ui::ZStack({ui::ColorView(Color::black()), layer, vignette(0.33, palette, layout)});
                   if (!still) return whole;
                   // The leading 1 sets this style apart from the 2 of the blurred one. The scrim
                   // strength and the clock's lower edge are here because the vignette is drawn
                   // from them.
                   return kept(store, {1, palette.textScrim, layout.systemClock.maxY(), layout.screen.width, layout.screen.height}, {art->sharp}, whole,
                               layout.screen);
               })
            .frame(layout.screen.width, layout.screen.height)
            .clipped()
            .accessibilityIdentifier("lock.backdrop");
    }
    case LockBackground::blurred: {
        const ui::View under = wall(model, layout);
        const auto& wp = model.wallpaper();
        const platform::ImageRef picture = wp && wp->image ? wp->image : nullptr;
        // While one cover shows, the desktop picture and the wash are one kept picture.
        layer = ui::Component([weak = cover.weak_from_this(), layout, under, picture, store] {
            auto c = weak.lock();
            if (!c) return under;
            const LockArtRef art = c->art();
            // Without a wash, or with two covers on screen, the layers are stacked live; washLayer
            // then handles the crossfade.
            if (!art || !art->wash || c->outgoingArt()) return ui::ZStack({under, washLayer(*c, layout)});
            const ui::View whole = ui::ZStack({ui::ColorView(Color::black()), under,
                                               coverPicture(fadedCopy(art->wash, washOpacity), layout).scaleEffect(1.08)});
            // The desktop picture counts as a source, so a backdrop drawn over the flat colour is
            // replaced once the picture has loaded.
            return kept(store, {2, layout.screen.width, layout.screen.height}, {art->wash, picture}, whole, layout.screen);
        });
        // Used only while the model has no shades; with shades, blurredScrims takes the vignette's
        // place.
        vignetteOpacity = 0.15;
        break;
    }
    case LockBackground::aura:
        layer = auraLights(model, palette);
        vignetteOpacity = 0.33;
        break;
    case LockBackground::living: {
        std::vector<ui::View> parts{
            HeldCover(cover, [layout](const LockArt& art) { return coverPicture(art.flowStill, layout); }),
        };
        // The moving layer goes over the still cover, which stays alone on screen when `live` is
        // false.
        if (live)
            parts.push_back(LivingCoverLayer(model.living, layout.role == LockLayout::Role::primary)
                                .frame(layout.screen.width, layout.screen.height));
        layer = ui::ZStack(std::move(parts));
        vignetteOpacity = 0.18;
        break;
    }
    }

    const auto shades = model.shades();
    ui::View shade = (background == LockBackground::blurred && shades)
                         ? blurredScrims(*shades, layout, model.step())
                         : vignette(vignetteOpacity, palette, layout);
    return ui::ZStack({ui::ColorView(Color::black()), layer, shade})
        .frame(layout.screen.width, layout.screen.height)
        .clipped()
        .accessibilityIdentifier("lock.backdrop");
}

}  // namespace tolvin
