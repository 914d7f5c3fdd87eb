/*
 * Holds the chosen settings look and builds the layered backdrop for it. The store reads the look
 * from the defaults once, at construction, and setLook then keeps memory and defaults in step.
 * SettingsBackdrop reads the store inside its component body and stacks a tinted layer over the
 * material backdropMaterial picks; for the album look that layer takes its colour from the playing
 * cover.
 */
#include "app/SettingsKit/SettingsLookStore.h"

#include "app/Media/NowPlayingService.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/ui/State.h"

namespace tolvin {

using namespace platform::ui;
using platform::Color;
using platform::Gradient;
using platform::kInfinity;
using platform::Point;
using platform::Rect;
using platform::RoundedCornerStyle;
using platform::Size;

SettingsLookStore& SettingsLookStore::shared() {
    VANTOR_CHECK_MAIN_THREAD();
    // Created on the first call and never deleted, so references and pointers to it stay valid
    // until the process ends.
    static SettingsLookStore* store = new SettingsLookStore(platform::UserDefaults::standard());
    return *store;
}

// The look is read through defaults_, not the parameter, which is already moved from; this relies
// on defaults_ being declared before look_.
SettingsLookStore::SettingsLookStore(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)), look_(SettingsLooks::fromStored(defaults_->string(SettingsLooks::defaultsKey))) {}

void SettingsLookStore::setLook(SettingsLook look) {
    VANTOR_CHECK_MAIN_THREAD();
    // Setting the current look again stops here, with no write and no callback.
    if (!look_.set(look)) return;
    defaults_->set(SettingsLooks::defaultsKey, platform::PlistValue(std::string(SettingsLooks::rawValue(look))));
    if (onChange) onChange(look);
}

ColorScheme settingsColorScheme(SettingsLook look) { return SettingsLooks::isLight(look) ? ColorScheme::light : ColorScheme::dark; }

BackdropMaterial backdropMaterial(SettingsLook look) {
    return look == SettingsLook::white ? BackdropMaterial::popover : BackdropMaterial::hudWindow;
}

View VisualEffectBackdrop(BackdropMaterial material) {
    if (material != BackdropMaterial::popover)
        return ColorView(Color(0.11, 0.11, 0.12, 0.9)).accessibility({.identifier = "backdrop.hudWindow"});
    // What the window material shows over an average desktop, without the blur of what lies
    // behind: light or dark with the view's appearance.
    return Component([] {
        // With no build environment the light tint is used.
        const Environment* env = platform::ui::detail::buildEnvironment();
        const bool dark = env && env->colorScheme == platform::ui::ColorScheme::dark;
        return ColorView(dark ? Color(0.15, 0.15, 0.16, 0.92) : Color(0.93, 0.93, 0.94, 0.92))
            .accessibility({.identifier = "backdrop.popover"});
    });
}

View AlbumBackdrop(std::shared_ptr<NowPlayingService> nowPlaying) {
    return Component([nowPlaying] {
        const Environment* env = platform::ui::detail::buildEnvironment();
        bool reduce = env && env->reduceMotion;
        Color tint = SettingsBackdropColor::idle;
        // The tint counts only while there is artwork; with no service or no cover the idle colour
        // stays.
        if (nowPlaying && nowPlaying->artwork()) tint = nowPlaying->tint();
        // The tint eases over 0.6 s, at once under reduce motion.
        std::optional<Animation> move;
        if (!reduce) move = Animation::easeInOut(0.6);
        double r = animated(tint.r, move), g = animated(tint.g, move), b = animated(tint.b, move);
        Color shown(r, g, b);
        return GeometryReader([shown](const GeometryProxy& p) {
            double w = p.size.width > 0 ? p.size.width : 1, h = p.size.height > 0 ? p.size.height : 1;
            (void)w, (void)h;
            // The glow is centred 70% across and 82% down with radius 520: opacity 0.42 at the
            // centre, 0.14 at 260 points, clear from 520 on.
            Gradient g({{shown.opacity(0.42), 0}, {shown.opacity(0.14), 0.5}, {Color(0, 0, 0, 0), 1}});
            return ZStack({ColorView(SettingsBackdropColor::album.opacity(0.8)),
                           Rectangle().fill(ShapeStyle::radialGradient(g, UnitPoint{0.7, 0.82}, 0, 520))})
                .frame(p.size.width, p.size.height);
        });
    });
}

View SettingsBackdrop(std::shared_ptr<NowPlayingService> nowPlaying, SettingsLookStore& store) {
    // The component keeps this bare pointer, so the store must outlive the view.
    SettingsLookStore* s = &store;
    return Component([nowPlaying, s] {
        SettingsLook look = s->look();
        View top;
        // The colours laid on top are translucent, from 0.22 for glass to 0.8 for the album base,
        // so the material below still shows through. A new look needs its own case here, or top
        // stays a default View.
        switch (look) {
            case SettingsLook::album: top = AlbumBackdrop(nowPlaying); break;
            case SettingsLook::black: top = ColorView(SettingsBackdropColor::black.opacity(0.55)); break;
            case SettingsLook::white: top = ColorView(SettingsBackdropColor::white.opacity(0.55)); break;
            case SettingsLook::glass: top = ColorView(Color(0, 0, 0, 0.22)); break;
        }
        return ZStack({VisualEffectBackdrop(backdropMaterial(look)), top});
    });
}

}  // namespace tolvin
