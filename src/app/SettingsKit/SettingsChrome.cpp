/*
 * Moves, resizes and fills the settings window from invisible zones laid over its content. view()
 * lays out the zones; a drag on one runs dragChanged at each step and dragEnded at the end, with
 * `drag_` holding the frame and pointer position the whole drag is measured from. A double click
 * on a move zone goes through doubleClicked, which may end in toggleFill, and that keeps the
 * former frame in `unzoomed_`. zone() answers the same question for a single point, so its order
 * of tests has to match the stacking in view().
 */
#include "app/SettingsKit/SettingsChrome.h"

#include "app/SettingsKit/SettingsWindowNames.h"
#include <cmath>
#include <filesystem>
#include <vector>

#include "platform/foundation/TestEvents.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/Shape.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

using Edges = SettingsWindowPlacement::Edges;

const ui::EnvironmentKey<std::shared_ptr<SettingsWindowChrome>> settingsChromeKey{nullptr};

TitlebarDoubleClick titlebarDoubleClickFrom(std::optional<std::string_view> setting) {
    if (!setting) return TitlebarDoubleClick::fill;
    std::string_view s = *setting;
    // The setting arrives quoted and with a line end, so `'minimize'` plus newline has to become
    // `minimize` before the comparisons. Quotes, spaces and newlines are stripped in any mix from
    // both ends.
    auto trim = [&] {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\'' || s.front() == '"')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\'' || s.back() == '"')) s.remove_suffix(1);
    };
    trim();
    if (s == "none") return TitlebarDoubleClick::none;
    if (s == "minimize") return TitlebarDoubleClick::minimize;
    return TitlebarDoubleClick::fill;
}

std::optional<std::string> readTitlebarDoubleClickSetting() {
    const std::string program = "/usr/bin/gsettings";
    std::error_code ec;
    // The error_code form reports a failed lookup as false instead of throwing. Each failure here
    // ends in nullopt, which titlebarDoubleClickFrom turns into fill.
    if (!std::filesystem::exists(program, ec)) return std::nullopt;
    try {
        auto r = platform::runAndCapture(program, {"get", "org.gnome.desktop.wm.preferences", "action-double-click-titlebar"}, {}, 2.0);
        if (!r.succeeded()) return std::nullopt;
        const auto& out = r.standardOutput;
        // The raw output is returned with its quotes and line end; titlebarDoubleClickFrom does
        // the trimming.
        return std::string(reinterpret_cast<const char*>(out.data()), out.size());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::shared_ptr<SettingsWindowChrome> SettingsWindowChrome::make(std::weak_ptr<platform::Window> window) {
    // The object has to be owned by a shared_ptr, because view() takes a weak pointer to itself
    // from weak_from_this. The Private tag steers callers to this function while make_shared can
    // still reach the constructor.
    return std::make_shared<SettingsWindowChrome>(Private{}, std::move(window));
}

std::optional<SettingsChromeZone> SettingsWindowChrome::zone(Point p, Size bounds) const {
    // The far edges count as inside. Written as a negated test, so a NaN coordinate also gives no
    // zone.
    if (!(p.x >= 0 && p.y >= 0 && p.x <= bounds.width && p.y <= bounds.height)) return std::nullopt;
    // The placement's geometry is y-up, like the screen's.
    const Point up{p.x, bounds.height - p.y};
    // A window that is gone counts as resizable, here as in view().
    auto window = window_.lock();
    const bool resizable = !window || (window->styleMask() & platform::StyleMask::resizable);
    if (resizable) {
        Edges e = SettingsWindowPlacement::edges(up, bounds, edgeBand, cornerLength);
        if (!e.empty()) return SettingsChromeZone{SettingsChromeZone::Kind::resize, e};
    }
    // Tested after the edges, because view() puts the resize bands in front of the move areas.
    if (p.y < topStrip) return SettingsChromeZone{SettingsChromeZone::Kind::move, {}};
    if (p.x < moveArea.width && p.y < moveArea.height) return SettingsChromeZone{SettingsChromeZone::Kind::move, {}};
    return std::nullopt;
}

ui::Cursor SettingsWindowChrome::cursor(Edges e) {
    using C = ui::Cursor;
    const bool l = e.contains(Edges::left()), r = e.contains(Edges::right());
    const bool t = e.contains(Edges::top()), b = e.contains(Edges::bottom());
    // Corners come first: a corner holds two edges, so a single-edge test placed above would catch
    // it. No edges, as in a move zone, gives the arrow.
    if (t && l) return C::resizeTopLeft;
    if (t && r) return C::resizeTopRight;
    if (b && l) return C::resizeBottomLeft;
    if (b && r) return C::resizeBottomRight;
    if (t) return C::resizeUp;
    if (b) return C::resizeDown;
    if (l) return C::resizeLeft;
    if (r) return C::resizeRight;
    return C::arrow;
}

void SettingsWindowChrome::dragChanged(const SettingsChromeZone& zone, Point pressedAt) {
    auto window = window_.lock();
    if (!window || !window->server()) return;
    // The pointer is read in screen coordinates because the window itself moves during the drag,
    // which would shift any position measured inside it.
    const Point mouse = window->server()->mouseLocation();
    if (!drag_) {
        // The drag starts from the press, not from the present pointer, so the 2 points a move
        // travels before its gesture begins are not lost.
        Drag d{zone, window->frame(), pressedAt, std::nullopt};
        if (auto screen = window->screen()) d.topLimit = screen->visibleFrame.maxY();
        // A manual resize ends the filled state.
        if (zone.kind == SettingsChromeZone::Kind::resize) unzoomed_.reset();
        drag_ = d;
    }
    // The offset is always the total since the press, applied to the start frame, so rounding
    // never adds up over the steps. A press at (100, 500) with the pointer now at (103, 498) gives
    // (3, -2), whatever came between.
    const Point by{mouse.x - drag_->startMouse.x, mouse.y - drag_->startMouse.y};
    Rect next = drag_->startFrame;
    if (drag_->zone.kind == SettingsChromeZone::Kind::move) {
        next.origin = {drag_->startFrame.origin.x + by.x, drag_->startFrame.origin.y + by.y};
    } else {
        next = SettingsWindowPlacement::resized(drag_->startFrame, drag_->zone.edges, by, SettingsWindowPlacement::minimumSize,
                                                drag_->topLimit);
    }
    if (next != window->frame()) window->setFrame(next, true);
}

void SettingsWindowChrome::dragEnded() {
    // The event goes out only if dragChanged had started a drag; an end without one just leaves
    // `drag_` empty.
    if (drag_)
        platform::testEvents::emit("settings.window.dragged",
                                   {{"kind", drag_->zone.kind == SettingsChromeZone::Kind::move ? "move" : "resize"}});
    drag_.reset();
}

void SettingsWindowChrome::doubleClicked() {
    // With no action set, a double click fills.
    const TitlebarDoubleClick action = doubleClickAction ? doubleClickAction() : TitlebarDoubleClick::fill;
    switch (action) {
        case TitlebarDoubleClick::none: return;
        case TitlebarDoubleClick::minimize:
            if (auto window = window_.lock()) window->miniaturize();
            return;
        case TitlebarDoubleClick::fill: toggleFill(); return;
    }
}

void SettingsWindowChrome::toggleFill() {
    auto window = window_.lock();
    if (!window) return;
    auto screen = window->screen();
    if (!screen) return;
    const Rect v = screen->visibleFrame.integral();
    const Rect f = window->frame();
    // Two points of slack on the top left corner and the size still count as filling, so a small
    // adjustment of the frame does not make the next double click fill again.
    const bool fills = std::abs(f.minX() - v.minX()) < 2 && std::abs(f.maxY() - v.maxY()) < 2 &&
                       std::abs(f.size.width - v.size.width) < 2 && std::abs(f.size.height - v.size.height) < 2;
    if (fills) {
        // The window can fill the screen without having been filled from here, for example after a
        // resize by hand, which clears `unzoomed_`. There is then no frame to go back to and
        // nothing happens.
        if (!unzoomed_) return;
        window->setFrame(*unzoomed_, true, true);
        unzoomed_.reset();
        return;
    }
    // The frame is saved before the change, and replaces an older one left from a fill the window
    // was since moved out of.
    unzoomed_ = f;
    window->setFrame(v, true, true);
}

namespace {

// One clear, clickable rectangle placed at (x, y) in a top-leading container.
ui::View zoneRect(double x, double y, double w, double h) {
    // A small window can make a band's length negative: at a height of 30 a side band is 30 - 2 *
    // 18 = -6 long. The empty view returned is dropped by `add`.
    if (w <= 0 || h <= 0) return ui::View();
    return ui::Rectangle()
        .fill(platform::Color::clear())
        .contentShape(ui::Rectangle())
        .frame(ui::Frame{.width = w, .height = h})
        .padding(ui::Padding{.top = y, .leading = x})
        .frame(ui::Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = ui::Alignment::topLeading()});
}

}  // namespace

ui::View SettingsWindowChrome::view() {
    // The view's closures hold the chrome weakly, so the overlay does not keep it alive.
    std::weak_ptr<SettingsWindowChrome> weak = weak_from_this();
    return ui::GeometryReader([weak](const ui::GeometryProxy& g) {
        auto self = weak.lock();
        if (!self) return ui::View();
        const double W = g.size.width, H = g.size.height;
        const double B = edgeBand, C = cornerLength;
        std::vector<ui::View> zones;
        auto add = [&](double x, double y, double w, double h, SettingsChromeZone z) {
            ui::View r = zoneRect(x, y, w, h);
            if (r.isEmpty()) return;
            // A move waits for 2 points of travel, which leaves a still double click to the tap
            // gesture. A resize starts with the press.
            ui::DragGesture drag{.minimumDistance = z.kind == SettingsChromeZone::Kind::move ? 2.0 : 0.0,
                                 .onChanged = platform::weakAction(weak, [z](SettingsWindowChrome& s, const ui::DragValue& v) {
                                     s.dragChanged(z, v.startLocationInScreen);
                                 }),
                                 .onEnded = platform::weakAction(weak, [](SettingsWindowChrome& s, const ui::DragValue&) { s.dragEnded(); })};
            if (z.kind == SettingsChromeZone::Kind::move) {
                r = r.onTapGesture(2, platform::weakAction(weak, [](SettingsWindowChrome& s) { s.doubleClicked(); }))
                        .gesture(drag)
                        .accessibilityIdentifier("settings.chrome.move");
            } else {
                r = r.gesture(drag).cursor(cursor(z.edges)).accessibilityIdentifier("settings.chrome.resize");
            }
            zones.push_back(r);
        };
        using K = SettingsChromeZone::Kind;
        // Drag areas first, resize bands in front of them: the bands win where they overlap.
        if (self->moveArea.width > 0 && self->moveArea.height > 0)
            add(0, 0, std::min(self->moveArea.width, W), std::min(self->moveArea.height, H), {K::move, {}});
        add(0, 0, W, topStrip, {K::move, {}});
        auto window = self->window_.lock();
        const bool resizable = !window || (window->styleMask() & platform::StyleMask::resizable);
        if (resizable) {
            // The side bands leave 18 points free at each end for the corners: in a window 600
            // high the left one runs from 18 to 582.
            add(0, C, B, H - 2 * C, {K::resize, Edges::left()});
            add(W - B, C, B, H - 2 * C, {K::resize, Edges::right()});
            add(C, 0, W - 2 * C, B, {K::resize, Edges::top()});
            add(C, H - B, W - 2 * C, B, {K::resize, Edges::bottom()});
            const Edges tl = Edges::top() | Edges::left(), tr = Edges::top() | Edges::right();
            const Edges bl = Edges::bottom() | Edges::left(), br = Edges::bottom() | Edges::right();
            // Each corner is an L of two strips, one 18 by 5 along the top or bottom and one 5 by
            // 18 along the side. They overlap in the 5 by 5 corner, where both carry the same
            // edges.
            add(0, 0, C, B, {K::resize, tl});
            add(0, 0, B, C, {K::resize, tl});
            add(W - C, 0, C, B, {K::resize, tr});
            add(W - B, 0, B, C, {K::resize, tr});
            add(0, H - B, C, B, {K::resize, bl});
            add(0, H - C, B, C, {K::resize, bl});
            add(W - C, H - B, C, B, {K::resize, br});
            add(W - B, H - C, B, C, {K::resize, br});
        }
        return ui::ZStack(std::move(zones), ui::Alignment::topLeading());
    });
}

ui::View SettingsWindowDragArea() {
    return ui::EnvironmentReader([](const ui::Environment& env) {
        // Outside the settings window the key holds null and `weak` stays empty. Unlike the move
        // zones of view(), this area has no double tap.
        std::weak_ptr<SettingsWindowChrome> weak = env.get(settingsChromeKey);
        const SettingsChromeZone move{SettingsChromeZone::Kind::move, {}};
        return ui::Rectangle()
            .fill(platform::Color::clear())
            .contentShape(ui::Rectangle())
            .gesture(ui::DragGesture{.minimumDistance = 2,
                                     .onChanged = platform::weakAction(weak, [move](SettingsWindowChrome& s, const ui::DragValue& v) {
                                         s.dragChanged(move, v.startLocationInScreen);
                                     }),
                                     .onEnded = platform::weakAction(weak, [](SettingsWindowChrome& s, const ui::DragValue&) { s.dragEnded(); })});
    });
}

}  // namespace tolvin
