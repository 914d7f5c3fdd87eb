/*
 * Draws a button for each visible page and slides one highlight to the current page. PageSwitcher
 * reads the page and the page order from the controller and has item() build each button; a click
 * goes back through `select`, and the resulting page change leads to the next build. Only the
 * current button carries the capsule, and the namespace shared by all buttons lets the old and the
 * new capsule count as one moving shape.
 */
#include "app/Island/PageSwitcher.h"

#include "app/Island/IslandController.h"
#include "core/Island/PageCatalog.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

// Click, label fade and capsule all take this one spring, so they move in step.
ui::Animation pageSwitcherAnimation() { return ui::Animation::spring(0.3, 0.85); }

namespace {

ui::View item(const std::shared_ptr<IslandController>& island, const PageDescriptor& d, IslandPage current, bool showsTitles,
              int pageCount, ui::Namespace highlight) {
    const bool isCurrent = d.page() == current;
    // Without titles, five or more pages get narrower buttons. Five then need at least 5 * 26 + 4
    // * 2 spacing + 2 * 2 padding = 142 points, where a width of 30 would need 162.
    const double minWidth = showsTitles ? 30 : (pageCount >= 5 ? 26 : 30);
    std::vector<ui::View> parts{ui::Symbol(d.symbol()).font(Font::system(11, FontWeight::semibold))};
    if (showsTitles) parts.push_back(ui::Text(d.title()).font(Font::system(11, FontWeight::semibold)).lineLimit(1));
    ui::View label = ui::HStack(ui::VerticalAlignment::center, 5, std::move(parts))
                         .foregroundColor(Color::white().opacity(ui::animated(isCurrent ? 1.0 : 0.45, pageSwitcherAnimation())))
                         .padding(ui::Padding{.horizontal = showsTitles ? 10.0 : 0.0})
                         .frame(ui::Frame{.minWidth = minWidth, .minHeight = 20});
    // Exactly one button may add this background, since "selection" names a single shape within
    // the namespace.
    if (isCurrent)
        label = label.background(ui::Capsule(platform::RoundedCornerStyle::continuous)
                                     .fill(Color::white().opacity(0.16))
                                     .accessibilityIdentifier("island.pageSwitcher.selection")
                                     .matchedGeometryEffect("selection", highlight));
    // Set after the background so that buttons without a capsule take clicks over the same area as
    // the current one.
    label = label.contentShape(ui::Capsule(platform::RoundedCornerStyle::continuous));
    // Copied out because the action outlives the descriptor reference.
    const IslandPage page = d.page();
    return ui::Button(label,
                      ui::weakAction(island, [page](IslandController& self) {
                          ui::withAnimation(pageSwitcherAnimation(), [&] { self.select(page); });
                      }))
        .buttonStyle(ui::ButtonStyle::plain())
        .help(d.title())
        .accessibility(ui::Accessibility{.label = d.title(),
                                         .identifier = "island.page." + d.title(),
                                         .traits = isCurrent ? ui::AccessibilityTrait::button | ui::AccessibilityTrait::selected
                                                             : ui::AccessibilityTrait::button})
        .id("page-" + d.title());
}

}  // namespace

ui::View PageSwitcher(std::shared_ptr<IslandController> island, bool showsTitles) {
    return ui::Component([island, showsTitles] {
        // Must be created here and not in item(): the buttons have to share one namespace for the
        // capsule to travel between them.
        auto highlight = ui::namespaceState();
        const IslandPage current = island->page();
        // A page change from anywhere (a click, a swipe, the controller) moves the capsule with
        // the switcher's spring, also when the change came with no animation of its own.
        auto shown = ui::state<std::optional<IslandPage>>(std::nullopt);
        // `shown` is empty on the first build and is then set without animation, so the capsule
        // does not slide in when the switcher appears. Later, going from one page to another takes
        // the animated branch. Setting it only on a difference keeps a build from causing another
        // one endlessly.
        if (shown.get() != current) {
            if (shown.get()) ui::withAnimation(pageSwitcherAnimation(), [&] { shown.set(current); });
            else shown.set(current);
        }
        const auto pages = island->visiblePages();
        const int count = static_cast<int>(pages.size());
        std::vector<ui::View> buttons;
        for (IslandPage page : pages) buttons.push_back(item(island, PageCatalog::descriptor(page), current, showsTitles, count, highlight));
        return ui::HStack(ui::VerticalAlignment::center, 2, std::move(buttons))
            .padding(2)
            .background(Color::white().opacity(0.06), ui::Capsule(platform::RoundedCornerStyle::continuous))
            .accessibilityIdentifier("island.pageSwitcher");
    });
}

}  // namespace tolvin
