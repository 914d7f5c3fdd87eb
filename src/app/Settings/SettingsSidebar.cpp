/*
 * Draws the settings sidebar: the header, the search field, and below them the page list, the
 * search results or a note that nothing matched. Which of the three appears follows from the
 * navigator's query and results, read inside the component of SettingsSidebar. Rows and the search
 * field act on the navigator through weak actions, so a click changes its state and the sidebar
 * follows from that. The up and down arrows take a separate way, through sidebarMove(), which
 * steps through the pages while no search is running.
 */
#include "app/Settings/SettingsSidebar.h"

#include "app/SettingsKit/SettingsWindowNames.h"
#include <algorithm>

#include "app/SettingsKit/AdvancedSections.h"
#include "app/SettingsKit/DefaultsSwitches.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "platform/graphics/Text.h"
#include "platform/ui/Kit.h"
#include "platform/ui/Shape.h"
#include "platform/ui/TextField.h"
#include "platform/windows/KeyCodes.h"

namespace tolvin {

namespace {

View sidebarFill(const ShapeStyle& style, double radius) {
    return RoundedRectangle(radius, RoundedCornerStyle::continuous).fill(style);
}

platform::ImageRef sidebarMark() {
    // Made once and kept for the life of the process.
    static const platform::ImageRef image = AppIcon::image(22, 2);
    return image;
}

View SidebarHeader() {
    return HStack(VerticalAlignment::center, 7,
                  {Image(sidebarMark(), {.resizable = true}).frame(22, 22).accessibilityHidden(),
                   Text("Vantor").font(Font::system(13, FontWeight::bold)).foregroundStyle(SettingsInk::primary)})
        .frame(Frame{.height = 22})
        .accessibility({.label = std::string("Vantor"), .identifier = "settings.sidebar.header",
                        .traits = AccessibilityTrait::header, .children = AccessibilityChildren::combine});
}

View SidebarResultRow(const SettingsSearchEntry& entry, bool selected, std::function<void()> action) {
    // The frame stretches the label before the background is applied, so the selection fill covers
    // the full width of the row and not just the text.
    View label = VStack(HorizontalAlignment::leading, 1,
                        {Text(entry.title).font(SettingsFont::rowTitle).foregroundStyle(SettingsInk::primary).lineLimit(1),
                         Text(title(entry.page)).font(SettingsFont::rowSubtitle).foregroundStyle(SettingsInk::secondary)})
                     .padding(Padding{.top = 5, .leading = 8, .bottom = 5, .trailing = 8})
                     .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
                     .background(selected ? sidebarFill(InkStyle{0.08, 0.13}, 8) : View())
                     .contentShape(RoundedRectangle(8, RoundedCornerStyle::continuous));
    return Button(label, std::move(action))
        .buttonStyle(ButtonStyle::plain())
        .accessibility({.label = entry.title,
                        .identifier = "settings.result." + entry.id(),
                        .traits = selected ? AccessibilityTrait::button | AccessibilityTrait::selected : AccessibilityTrait::button});
}

// Turns a page and the hooks into a sidebar row. Status and alert are passed on as functions that
// the row calls in its own component, so a change there rebuilds the row alone. The badge is read
// right here and changes only when the list is built again.
View pageRow(const std::shared_ptr<SettingsNavigator>& nav, const SidebarHooks& hooks, SettingsPage page) {
    std::weak_ptr<SettingsNavigator> weak = nav;
    SidebarRow row;
    row.title = title(page);
    row.symbol = std::string(symbol(page));
    auto status = hooks.status;
    // The hook is tested inside the wrapper, so a missing hook simply means no status. The alert
    // below works the same way.
    row.status = [status, page] { return status ? status(page) : std::nullopt; };
    row.badge = hooks.badge ? hooks.badge(page) : std::nullopt;
    auto alert = hooks.alert;
    row.alert = [alert, page] { return alert && alert(page); };
    // During setup no page row is marked, even though the navigator still has a page.
    row.selected = ui::weakAction(weak, [page](SettingsNavigator& n) { return !n.setupStep() && n.isShowing(page); });
    row.action = ui::weakAction(weak, [page](SettingsNavigator& n) { n.go(page); });
    row.identifier = "settings.sidebar." + std::string(rawValue(page));
    return SidebarRowView(row).id(row.identifier);
}

View pageList(const std::shared_ptr<SettingsNavigator>& nav, const SidebarHooks& hooks) {
    std::vector<View> rows;
    // General is skipped here and added at the end, below the gap and the rows that open windows.
    for (SettingsPage p : allSettingsPages)
        if (p != SettingsPage::general) rows.push_back(pageRow(nav, hooks, p));
    rows.push_back(ColorView(Color::clear()).frame(Frame{.height = 8}));
    std::weak_ptr<SettingsNavigator> weak = nav;
    // The row exists only when there is something to open. It has no `selected` function, so it is
    // never drawn as selected: it opens a window and isn't a page.
    if (hooks.openWallpapers) {
        auto open = hooks.openWallpapers;
        rows.push_back(SidebarRowView({.title = "Scenes", .symbol = "photo.on.rectangle", .status = hooks.wallpapersStatus, .badge = std::nullopt,
                                       .opensWindow = true, .action = ui::weakAction(weak, open),
                                       .identifier = {}}));
    }
    if (hooks.openDiary) {
        auto open = hooks.openDiary;
        rows.push_back(SidebarRowView({.title = "Listening Log", .symbol = "book.closed", .status = hooks.diaryStatus, .badge = std::nullopt,
                                       .opensWindow = true, .action = ui::weakAction(weak, open),
                                       .identifier = {}}));
    }
    rows.push_back(pageRow(nav, hooks, SettingsPage::general));
    return VStack(HorizontalAlignment::leading, 2, std::move(rows));
}

// Lists the results in the navigator's order, each with the title of its page beneath. The entry's
// id is the row's identity, so a result that stays in the list while the query changes keeps its
// view.
View resultList(const std::shared_ptr<SettingsNavigator>& nav) {
    std::vector<View> rows{SettingsSectionHeader("Settings").padding(Padding{.leading = 2, .bottom = 4})};
    const auto& results = nav->results.get();
    const auto selected = nav->selectedResult.get();
    std::weak_ptr<SettingsNavigator> weak = nav;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The row carries its index and not the entry, so the index refers to the list as it was
        // at this build.
        rows.push_back(SidebarResultRow(results[i], selected == i, ui::weakAction(weak, [i](SettingsNavigator& n) {
                           // The selection has to be set first: the jump takes no argument and
                           // goes by the selected result, the same way the search field does on
                           // Return.
                           n.selectedResult.set(i);
                           n.jumpToSelectedResult();
                       })).id(results[i].id()));
    }
    return VStack(HorizontalAlignment::leading, 2, std::move(rows));
}

// Shown only for a query without results. An empty query leads to the page list instead.
View noResults() {
    return VStack(HorizontalAlignment::center, 6,
                  {Text("No settings match").font(SettingsFont::rowTitle).foregroundStyle(SettingsInk::primary),
                   Text("Try another word, like lock, glow or login.")
                       .font(SettingsFont::rowSubtitle)
                       .foregroundStyle(SettingsInk::secondary)
                       .multilineTextAlignment(TextAlignment::center)})
        .padding(Padding{.top = 24, .leading = 8, .trailing = 8})
        .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::top()})
        .accessibilityIdentifier("settings.sidebar.noResults");
}

}  // namespace

View SidebarRowView(const SidebarRow& row) {
    return Component([row] {
        // The hover state belongs to the row's own component, so moving the pointer over one row
        // doesn't build the others again.
        auto hovering = state<bool>(false);
        // The three functions of a row are optional; a row without them is unselected, has no
        // status and doesn't alert.
        const bool selected = row.selected ? row.selected() : false;
        const auto status = row.status ? row.status() : std::nullopt;
        const bool alerting = row.alert ? row.alert() : false;
        std::vector<View> content{RowTile(row.symbol, 20),
                                  Text(row.title).font(SettingsFont::rowTitle).foregroundStyle(SettingsInk::primary).lineLimit(1).layoutPriority(1)};
        if (row.badge) content.push_back(SettingsBadge(*row.badge));
        if (alerting) content.push_back(AlertDot());
        // The rest of the row; the status shows whole or not at all (never cut or wrapped).
        content.push_back(GeometryReader([status](const GeometryProxy& g) {
            // The font is used both to measure and to draw, so the two must stay the same for the
            // fit test to hold.
            static const Font font = Font::system(11, FontWeight::medium).withMonospacedDigits();
            // Keeps 4 points free: with 60 points left in the row, a status of 56 is shown and one
            // of 57 is left out.
            if (!status || platform::measureText(*status, font).width > g.size.width - 4) return View();
            return Text(*status)
                .font(font)
                .foregroundStyle(SettingsInk::faint)
                .lineLimit(1)
                .frame(Frame{.width = g.size.width, .height = g.size.height, .alignment = Alignment::trailing()});
        }));
        if (row.opensWindow)
            content.push_back(Symbol("arrow.up.right").font(Font::system(9, FontWeight::bold)).foregroundStyle(SettingsInk::faint));
        // Selection wins over hover, so a selected row looks the same with the pointer on it.
        const ShapeStyle fill = selected ? ShapeStyle(InkStyle{0.08, 0.13})
                                : hovering.get() ? ShapeStyle(InkStyle{0.04, 0.06})
                                                 : ShapeStyle(Color(0, 0, 0, 0.004));
        // Builds the spoken label from the parts that are present. A row "Sound" with badge "New",
        // status "On" and an alert reads "Sound, New, On, needs attention". The status is included
        // even when the row is too narrow to draw it.
        std::vector<std::string> parts{row.title};
        if (row.badge) parts.push_back(*row.badge);
        if (status) parts.push_back(*status);
        if (alerting) parts.push_back("needs attention");
        std::string label;
        // The comma goes in front of each part but the first, so there is none at either end.
        for (const auto& p : parts) label += (label.empty() ? "" : ", ") + p;
        View body = HStack(VerticalAlignment::center, 9, std::move(content))
                        .padding(Padding{.leading = 7, .trailing = 7})
                        .frame(Frame{.height = 24})
                        .background(sidebarFill(fill, 7))
                        .contentShape(RoundedRectangle(7, RoundedCornerStyle::continuous));
        // The whole row is the button, and its label replaces the separate texts, dot and symbols
        // for assistive tools.
        return Button(body, row.action)
            .buttonStyle(ButtonStyle::plain())
            .onHover(hovering.setter())
            .accessibility({.label = label,
                            .identifier = row.identifier,
                            .traits = selected ? AccessibilityTrait::button | AccessibilityTrait::selected : AccessibilityTrait::button});
    });
}

// The navigator owns the query: the field shows its text and reports each edit back through
// setQuery(). It has to be built again when the query changes, which SettingsSidebar sees to by
// reading the query in its component.
View SettingsSearchField(std::shared_ptr<SettingsNavigator> navigator) {
    std::weak_ptr<SettingsNavigator> weak = navigator;
    TextFieldOptions options;
    options.placeholder = "Search";
    options.style = TextFieldStyle::search;
    options.showsFocusRing = false;
    options.identifier = settingsSearchIdentifier;
    options.onSubmit = ui::weakAction(weak, &SettingsNavigator::jumpToSelectedResult);
    // With no query Escape is not the field's: it goes on to the window, which closes.
    if (!navigator->query().empty())
        options.onCancel = ui::weakAction(weak, [](SettingsNavigator& n) { n.setQuery(""); });
    return TextField(navigator->query(), ui::weakAction(weak, [](SettingsNavigator& n, const std::string& text) { n.setQuery(text); }),
                     std::move(options))
        .accessibility({.label = std::string("Search settings")});
}

// Moves one page up or down in the order of `allSettingsPages`. It does nothing during a search,
// when the page list isn't shown, or during setup.
void sidebarMove(SettingsNavigator& navigator, bool down) {
    if (!navigator.query().empty() || navigator.setupStep()) return;
    const auto& pages = allSettingsPages;
    auto it = std::find(pages.begin(), pages.end(), navigator.page());
    if (it == pages.end()) return;
    const auto i = std::size_t(it - pages.begin());
    // The ends stop and don't wrap: up on the first page and down on the last leave the page as it
    // is. The test for `i > 0` must come before `i - 1`, because the index is unsigned and 0 - 1
    // would become a huge number.
    if (down && i + 1 < pages.size()) navigator.go(pages[i + 1]);
    else if (!down && i > 0) navigator.go(pages[i - 1]);
}

View SettingsSidebar(std::shared_ptr<SettingsNavigator> navigator, SidebarHooks hooks) {
    std::weak_ptr<SettingsNavigator> weak = navigator;
    // The component holds the navigator itself, so it can be used here without a check, while the
    // key handler below holds it weakly.
    return Component([navigator, hooks] {
               const std::string& query = navigator->query();
               // The query is tested before the results, so results left over from an earlier
               // search can't take the place of the page list once the query is empty.
               View list = query.empty()                       ? pageList(navigator, hooks)
                           : !navigator->results.get().empty() ? resultList(navigator)
                                                               : noResults();
               return VStack(HorizontalAlignment::leading, 0,
                             {SidebarHeader().padding(Padding{.top = 16, .leading = 14, .bottom = 8, .trailing = 14}),
                              SettingsSearchField(navigator).frame(Frame{.height = 24}).padding(Padding{.leading = 12, .bottom = 8, .trailing = 12}),
                              ScrollView(list.padding(Padding{.leading = 8, .bottom = 12, .trailing = 8}), Axis::vertical)})
                   .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::top()})
                   .environment(settingsNavigatorKey, navigator);
           })
        .focusable()
        .onMoveCommand([weak](MoveDirection d) {
            // Left and right are dropped here, so sidebarMove() needs just one flag for the
            // direction.
            auto n = weak.lock();
            if (!n || (d != MoveDirection::up && d != MoveDirection::down)) return;
            sidebarMove(*n, d == MoveDirection::down);
        })
        .accessibilityIdentifier("settings.sidebar");
}

}  // namespace tolvin
