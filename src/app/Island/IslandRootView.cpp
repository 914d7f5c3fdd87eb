/*
 * Builds the panel's content as a chain from controller state to drawing: mode, geometry and style
 * give a target of eight numbers, the animated values of that target shape the surface, and the
 * mode's content is placed inside. Two motions run side by side, the outline's and the content's
 * transition, and the island counts as settled only when both have stopped. State held between
 * builds carries the transition and the last known movement.
 */
#include "app/Island/IslandRootView.h"

#include "app/Island/IslandController.h"
#include "app/Island/LiveViews.h"
#include "app/Island/NotchShape.h"
#include "app/Island/PeekViews.h"
#include "platform/foundation/TestEvents.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"
#include "platform/ui/Transition.h"

namespace tolvin {

namespace ui = platform::ui;
using ModeKind = IslandMode::Kind;

namespace {

// These strings form the content's identity and accompany the settled event, so renaming one
// affects whatever listens for it. The last return covers values outside the enumeration.
const char* kindName(ModeKind kind) {
    switch (kind) {
        case ModeKind::closed: return "closed";
        case ModeKind::live: return "live";
        case ModeKind::hud: return "hud";
        case ModeKind::peek: return "peek";
        case ModeKind::open: return "open";
        case ModeKind::big: return "big";
    }
    return "closed";
}

// Insertion: from 0.94 at the top, fading in, ease-out 0.22 s after 0.06 s. Removal: fading
// out, ease-in 0.08 s. One linear clock drives both, each remapped to its own curve.
constexpr double kTransitionLength = 0.28;

ui::Transition contentTransition() {
    ui::Transition t;
    t.insertion = [](const ui::View& v, double p) {
        // The clock's 0.28 s is the 0.06 s delay plus the 0.22 s curve. At p = 0.5, 0.14 s have
        // passed, 0.08 s of them on the curve; a q of 0.5 would give scale 0.97 and opacity 0.5.
        const double q = ui::Animation::easeOut(0.22).delayed(0.06).progress(p * kTransitionLength);
        return v.scaleEffect(0.94 + 0.06 * q, ui::UnitPoint::top()).opacity(q);
    };
    t.removal = [](const ui::View& v, double p) {
        // Here p runs from 1 down to 0, so 1 - p is the share of time gone. The old content has
        // vanished after 0.08 s, at p of about 0.71, and overlaps the incoming content for just
        // 0.02 s.
        const double r = ui::Animation::easeIn(0.08).progress((1 - p) * kTransitionLength);
        return v.opacity(1 - r);
    };
    return t;
}

// Picks the view for a mode. Peek, open and big come from slots that may be empty, in which case
// nothing is drawn. The HUD event and peek value are dereferenced on the strength of the kind, so
// a mode of those kinds must carry its value.
ui::View modeContent(const std::shared_ptr<IslandController>& island, const IslandMode& mode) {
    const NotchSpec& notch = island->notch();
    const auto& slots = island->content;
    switch (mode.kind()) {
        case ModeKind::closed: return ui::View();
        case ModeKind::live: {
            const auto& current = island->nowPlaying()->current();
            const bool playing = current && current->isPlaying();
            // A countdown wins over the song; other wings give way to it.
            if (const auto wings = island->infoWings(); wings && (wings->isCountdown || !playing))
                return InfoWingsView(*wings, notch);
            if (playing) return LiveActivityView(island->nowPlaying(), notch);
            return WingView(island->appearance(), notch);
        }
        case ModeKind::hud: return HUDView(*mode.hudEvent(), notch);
        case ModeKind::peek: return slots.peek ? slots.peek(island, *mode.peekValue()) : ui::View();
        case ModeKind::open: return slots.open ? slots.open(island) : ui::View();
        case ModeKind::big: return slots.big ? slots.big(island) : ui::View();
    }
    return ui::View();
}

}  // namespace

ui::Animation islandModeAnimation(ModeKind kind, bool reduceMotion) {
    // Tested first, so Reduce Motion replaces the springs for opening as well.
    if (reduceMotion) return ui::Animation::easeOut(0.18);
    if (IslandMode::isOpenKind(kind)) return ui::Animation::spring(0.42, 0.78);
    return ui::Animation::spring(0.34, 1.0);
}

// Flattens geometry and style into one set of numbers that can be interpolated. Both outline kinds
// fill the same fields, so changing from attached to floating morphs like any other change.
IslandSurfaceFrame IslandSurfaceFrame::make(const IslandGeometry& g, const IslandSurfaceStyle& style) {
    IslandSurfaceFrame f;
    const Size body = style.bodySize(g);
    f.width = body.width;
    f.height = body.height;
    f.gap = style.gap();
    if (style.outline.kind == IslandSurfaceStyle::Outline::Kind::attached) {
        f.topRadius = g.topRadius;
        f.bottomRadius = g.bottomRadius;
        f.topCorner = 0;
        // The padding applies on both sides: a body 300 wide with a top radius of 10 leaves 280
        // for the content.
        f.contentPadding = g.topRadius;
    } else {
        f.topRadius = 0;
        f.bottomRadius = style.outline.cornerRadius;
        // A floating card uses one radius for upper and lower corners, and its content may reach
        // the sides.
        f.topCorner = style.outline.cornerRadius;
        f.contentPadding = 0;
    }
    f.shadowOpacity = style.shadowOpacity;
    return f;
}

// The order here, in the struct's declaration and in fromData() must agree. A field moved in just
// one place would still compile, but would feed, say, a radius into the height.
std::array<double, 8> IslandSurfaceFrame::data() const {
    return {width, height, gap, topRadius, bottomRadius, topCorner, contentPadding, shadowOpacity};
}

IslandSurfaceFrame IslandSurfaceFrame::fromData(const std::array<double, 8>& d) {
    return {d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]};
}

void emitAfterFrame(std::string name, const nlohmann::json& fields) {
    if (!platform::testEvents::enabled()) return;
    // Name and fields are copied into the closure, because it runs after the caller's references
    // may have ended.
    platform::RunLoop::main().post([name = std::move(name), fields] { platform::testEvents::emit(name, fields); });
}

ui::View IslandRootView(std::weak_ptr<IslandController> weak) {
    return ui::Component([weak] {
        // Slots first and always in this order, whatever the island shows.
        auto transitions = ui::state(std::make_shared<ui::Transitioned<ModeKind>>());
        // Whether the last build was still moving: the first still one after it says so.
        auto moving = ui::state(std::make_shared<bool>(false));
        const auto island = weak.lock();
        const IslandMode mode = island ? island->mode() : IslandMode::closed();
        const NotchSpec notch = island ? island->notch() : NotchSpec{};
        const int pages = island ? static_cast<int>(island->visiblePages().size()) : 0;
        // Without an island this works from the closed mode and a default notch, so the state and
        // animation calls still run in each build.
        const IslandGeometry geometry = IslandLayout::geometry(mode, notch, pages);
        const IslandSurfaceStyle style =
            island ? island->appearance().surfaceStyle(mode, notch, geometry) : IslandSurfaceStyle{};
        const bool reduce = buildReducesMotion();
        // One target for the mode and the look alike, so a change of either animates with the
        // curve of the mode being entered.
        const auto target = IslandSurfaceFrame::make(geometry, style).data();
        const IslandSurfaceFrame f =
            IslandSurfaceFrame::fromData(ui::animated(target, islandModeAnimation(mode.kind(), reduce)));
        const Size canvas = IslandLayout::canvasSize(notch);
        // Stands below those calls so that they keep their order when the island disappears, and
        // above the first use of the pointer.
        if (!island) return ui::View().frame(canvas.width, canvas.height);

        const ui::Shape shape = NotchShape{f.topRadius, f.bottomRadius, f.topCorner}.shape();
        // The id depends on the kind alone: two HUD events in a row update the same view, while
        // going from peek to open brings in a new one.
        ui::View content = modeContent(island, mode).id(std::string("island.content.") + kindName(mode.kind()));
        ui::View shown = transitions.get()->view(mode.kind(), std::move(content), contentTransition(),
                                                 ui::Animation::linear(kTransitionLength), ui::Alignment::top());
        // A finished motion ends exactly on its target.
        const bool nowMoving = f.data() != target || transitions.get()->isAnimating();
        // Fires on the change from moving to still, so an island that is built at rest and stays
        // there sends nothing.
        if (*moving.get() && !nowMoving) emitAfterFrame("island.settled", {{"mode", kindName(mode.kind())}});
        *moving.get() = nowMoving;
        ui::View surface =
            ui::ZStack({IslandBackground(style.look, shape, f.shadowOpacity),
                        shown.padding(ui::Padding{.horizontal = f.contentPadding})
                            .frame(ui::Frame{.width = f.width, .height = f.height, .alignment = ui::Alignment::top()})
                            .clipShape(shape)},
                       ui::Alignment::top())
                .frame(f.width, f.height)
                .colorScheme(platform::ui::ColorScheme::dark)
                .accessibilityIdentifier("island.surface");
        // Open kinds get Escape, closed and live get the press action, and HUD and peek modes get
        // neither. Both callbacks hold the island weakly, as the view must not keep its controller
        // alive.
        if (IslandMode::isOpenKind(mode.kind())) {
            // Escape closes the open island, from its controls or with nothing focused.
            surface = surface.onExitCommand([weak] {
                if (auto i = weak.lock()) i->close();
            });
        } else if (mode.kind() == ModeKind::closed || mode.kind() == ModeKind::live) {
            // Without a pointer the island opens through its press action, and takes the keys.
            auto actions = std::make_shared<ui::AccessibilityActions>();
            actions->press = [weak] {
                if (auto i = weak.lock()) i->openFromKeyboard();
            };
            surface = surface.accessibility(
                {.label = "Open island", .hint = "Shows the island's pages", .role = ui::AccessibilityRole::button, .actions = actions});
        }
        // The gap is part of the animated frame, so the surface slides down inside a canvas whose
        // size depends on the notch, not on the mode.
        return surface.padding(ui::Padding{.top = f.gap})
            .frame(ui::Frame{.width = canvas.width, .height = canvas.height, .alignment = ui::Alignment::top()});
    });
}

}  // namespace tolvin
