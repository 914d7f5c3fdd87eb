#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/App/IslandPage.h"
#include "core/Island/PageCatalog.h"

namespace tolvin {

// The order and visibility of the island's pages as the user set them.
// After construction and every change: `pages` holds each catalogue page once,
// `hidden` only pages that may hide, `shown` only pages hidden by default, and
// no page is in both sets.
struct PageOrder {
    std::vector<IslandPage> pages;
    std::set<IslandPage> hidden;
    // Default-hidden pages the user chose to show; without it the rebuild would
    // hide them again at the next start.
    std::set<IslandPage> shown;

    PageOrder() : PageOrder({}, {}, {}, PageCatalog::all()) {}
    // Never fails: names that are no page, duplicates and pages outside the
    // catalogue are dropped; missing catalogue pages follow in catalogue order.
    PageOrder(const std::vector<std::string>& stored, const std::vector<std::string>& hiddenNames,
              const std::vector<std::string>& shownNames, const std::vector<PageDescriptor>& catalog);

    // The stored form; both sets are listed in page order so it is deterministic.
    std::vector<std::string> storedOrder() const;
    std::vector<std::string> storedHidden() const;
    std::vector<std::string> storedShown() const;

    // `available` is the set of pages that can show now; none means no limit.
    using Available = std::optional<std::set<IslandPage>>;

    std::vector<IslandPage> visible(const Available& available = std::nullopt) const;
    // The neighbour for paging; stops at both ends. From a page that is not
    // visible, the first visible page.
    std::optional<IslandPage> step(IslandPage from, PageDirection direction,
                                   const Available& available = std::nullopt) const;
    // The page a request for `page` really opens.
    IslandPage resolve(IslandPage page, const Available& available = std::nullopt) const;

    // Drag-and-drop reordering as in a list; offsets outside the pages are ignored.
    void move(const std::set<int>& fromOffsets, int toOffset);
    // Moves one page by a signed offset, held within the list.
    void move(IslandPage page, int by);
    // Hides or shows a page when its catalogue row allows hiding.
    void setHidden(IslandPage page, bool hide, const std::vector<PageDescriptor>& catalog = PageCatalog::all());

    friend bool operator==(const PageOrder&, const PageOrder&) = default;

private:
    std::vector<std::string> namesInOrder(const std::set<IslandPage>& which) const;
};

}  // namespace tolvin
