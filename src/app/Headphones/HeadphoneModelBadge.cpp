/*
 * Shows a headphone badge as a flat symbol or, where allowed, as a rendered model that fades in
 * over it. Each build first decides whether a model may run and with which motion; if not, the
 * symbol stands alone. Otherwise both are stacked, and the symbol stays visible until the model
 * view reports that it is ready. The model view lives in view state, so later builds update it
 * instead of making another.
 */
#include "app/Headphones/HeadphoneModelBadge.h"

#include <memory>

#include "app/Headphones/HeadphoneModelView.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/graphics/Symbols.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;

// The order of the names is their preference: if the first is unknown and the second exists, the
// second is returned. An empty list gives the fallback.
std::string HeadphoneModelBadge::firstSymbol(const std::vector<std::string>& names) {
    for (const auto& name : names)
        if (platform::hasSymbol(name)) return name;
    return "headphones";
}

// No value means symbol only. With reduced motion on, the model is refused unless
// stillUnderReduceMotion is set, and then the requested motion is replaced by still. The device is
// asked for last, so a badge already refused never queries it; a missing callback counts as no
// device.
std::optional<HeadphoneMotion> HeadphoneModelBadge::modelMotion(bool allowed, bool reduceMotion,
                                                                bool stillUnderReduceMotion, HeadphoneMotion motion,
                                                                const std::function<bool()>& hasDevice) {
    if (!allowed) return std::nullopt;
    if (reduceMotion && !stillUnderReduceMotion) return std::nullopt;
    if (!hasDevice || !hasDevice()) return std::nullopt;
    return reduceMotion ? HeadphoneMotion::still : motion;
}

bool headphoneModelDeviceExists() { return ShaderLibrary::device() != nullptr; }

namespace {

// The model view kept in view state, following the badge's kind and motion.
ui::View ModelPicture(HeadphoneModelKind kind, HeadphoneMotion motion, std::function<void()> onReady) {
    // A holder behind a pointer: the view can be filled in during a build without setting the
    // state itself.
    struct Kept {
        std::shared_ptr<HeadphoneModelView> view;
    };
    return ui::Component([=] {
        auto kept = ui::state(std::make_shared<Kept>());
        auto& view = kept.get()->view;
        const auto* env = ui::detail::buildEnvironment();
        if (!view) {
            // Host and onReady are taken only here, at creation; kind and motion are passed on at
            // every build.
            view = HeadphoneModelView::make(kind, motion, env ? env->get(headphoneModelHostKey) : HeadphoneModelHost{});
            view->onReady = onReady;
        }
        view->setKind(kind);
        view->setMotion(motion);
        (void)view->frames();  // each new frame draws the picture again
        const double scale = env ? env->displayScale : 1;
        // The appear and disappear actions hold the view weakly, so they do not prolong its life.
        std::weak_ptr<HeadphoneModelView> weak = view;
        // Sized by layout, not by drawing: a picture still faded out is not drawn, yet must
        // draw its first frame.
        return ui::GeometryReader([view, scale](const ui::GeometryProxy& g) {
                   view->setFrame(g.size, scale);
                   return ui::Canvas([view](platform::Canvas& canvas, platform::Size size) { view->paint(canvas, size); });
               })
            .onAppear(ui::weakAction(weak, [](HeadphoneModelView& v) { v.moved(); }))
            .onDisappear(ui::weakAction(weak, [](HeadphoneModelView& v) { v.stop(); }));
    });
}

}  // namespace

ui::View HeadphoneModelBadge::body() const {
    // Copied because the component's builder can run after this badge is gone.
    const auto badge = *this;
    return ui::Component([badge] {
        const auto* env = ui::detail::buildEnvironment();
        // Without a build environment, motion counts as not reduced.
        const bool reduceMotion = env && env->reduceMotion;
        const std::string name = badge.symbol ? *badge.symbol : firstSymbol(HeadphoneModelKinds::symbols(badge.kind));
        const ui::View symbolView = ui::Symbol(name)
                                        .font(platform::Font::system(badge.symbolSize, platform::FontWeight::bold))
                                        .foregroundColor(badge.tint);
        const auto shown = modelMotion(badge.allowed, reduceMotion, badge.stillUnderReduceMotion, badge.motion,
                                       headphoneModelDeviceExists);
        if (!shown) return symbolView.accessibilityIdentifier("headphones.badge.symbol");
        auto ready = ui::state<bool>(false);
        // Ready turns true once and is never set back, so the fade runs from 0 to 1 in 0.2
        // seconds. The two opacities add up to 1: with the model at 0.3, the symbol is at 0.7.
        const double fade = ui::animated(ready.get() ? 1.0 : 0.0, ui::Animation::easeOut(0.2));
        return ui::ZStack({symbolView.opacity(1 - fade),
                           ModelPicture(badge.kind, *shown, [setter = ready.setter()] { setter(true); })
                               .opacity(fade)
                               .allowsHitTesting(false)})
            .accessibility({.label = std::string("Headphones"),
                            .identifier = std::string("headphones.badge.model"),
                            .children = ui::AccessibilityChildren::ignore});
    });
}

}  // namespace tolvin
