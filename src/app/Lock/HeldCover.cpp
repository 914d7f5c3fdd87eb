/*
 * Builds the view layers for a held cover, reading the presenter anew on each rebuild. HeldCover
 * decides the stacking and the opacity, while a callback draws each art; HeldCoverArt supplies
 * that callback and adds the placeholder when there is no current art. A presenter that has gone
 * gives an empty view.
 */
#include "app/Lock/HeldCover.h"

#include "app/Lock/LockStage.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;

namespace {

ui::View ToneTile(const PaletteColor& colour, double radius) {
    auto shape = ui::RoundedRectangle(radius, platform::RoundedCornerStyle::continuous);
    platform::Gradient g({{opaque(colour.mixed(PaletteColor::white, 0.12)), 0}, {opaque(colour), 1}});
    return ui::ZStack({
               shape.fill(ui::ShapeStyle::linearGradient(g, ui::UnitPoint::topLeading(), ui::UnitPoint::bottomTrailing())),
               ui::GeometryReader([](const ui::GeometryProxy& p) {
                   // The note scales with the tile: a width of 100 points gives a 32-point symbol.
                   return ui::Symbol("music.note")
                       .font(platform::Font::system(p.size.width * 0.32))
                       .foregroundColor(platform::Color(1, 1, 1, 0.55))
                       .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity});
               }),
           })
        .contentShape(shape);
}

}  // namespace

// Both are components of their own: the hold's changes and the reveal's frames rebuild them
// alone, not the surface around them. They hold the presenter weakly, as a rebuild may come
// after the surface let it go.
ui::View HeldCover(const CoverPresenter& cover, const std::function<ui::View(const LockArt&)>& content) {
    return ui::Component([weak = cover.weak_from_this(), content] {
        auto cover = weak.lock();
        if (!cover) return ui::View();
        LockArtRef outgoing = cover->outgoingArt();
        LockArtRef art = cover->art();
        std::vector<ui::View> layers;
        if (outgoing) layers.push_back(content(*outgoing));
        // The outgoing art stays fully opaque underneath, and only the upper layer fades. With
        // nothing outgoing, the reveal is not read and the art shows at full opacity.
        if (art) layers.push_back(content(*art).opacity(outgoing ? cover->reveal() : 1));
        return ui::ZStack(std::move(layers));
    });
}

ui::View HeldCoverArt(const CoverPresenter& cover, double radius) {
    return ui::Component([weak = cover.weak_from_this(), radius] {
        auto cover = weak.lock();
        if (!cover) return ui::View();
        ui::View held = HeldCover(*cover, [radius](const LockArt& art) {
            // A tone without samples has no colour to draw from and takes the path of ordinary
            // art.
            if (art.isTone && !art.samples.empty()) return ToneTile(art.samples[0], radius);
            return LockCoverArt(art.sharp, radius);
        });
        if (cover->art()) return held;
        // The held layers stay in the stack, so an outgoing art is still drawn beneath the
        // placeholder.
        return ui::ZStack({held, LockCoverArt(nullptr, radius)});
    });
}

}  // namespace tolvin
