/*
 * Builds the page order and the two visibility sets from stored names, then answers which pages
 * show and where a step or a request lands. The constructor merges the stored names with the
 * catalogue, and the stored lists it reads can be written back out from the same state. Paging and
 * resolving both work on the filtered visible list, while moving changes only the order and hiding
 * only the sets.
 */
#include "core/Island/PageOrder.h"

#include <algorithm>

namespace tolvin {

namespace {

// The pointer leads into `catalog` itself, so it holds only while that vector lives unchanged;
// null means the page has no row.
const PageDescriptor* row(const std::vector<PageDescriptor>& catalog, IslandPage page) {
    for (const auto& d : catalog)
        if (d.page() == page) return &d;
    return nullptr;
}

template <class Keep>
std::set<IslandPage> parsedPages(const std::vector<std::string>& names, Keep keep) {
    std::set<IslandPage> out;
    for (const auto& name : names)
        if (auto page = islandPageFromRawValue(name); page && keep(*page)) out.insert(*page);
    return out;
}

}  // namespace

PageOrder::PageOrder(const std::vector<std::string>& stored, const std::vector<std::string>& hiddenNames,
                     const std::vector<std::string>& shownNames, const std::vector<PageDescriptor>& catalog) {
    // Looks at `pages` as it grows, so it rejects repeats among the stored names and, in the
    // second loop, pages already placed.
    auto has = [&](IslandPage page) { return std::find(pages.begin(), pages.end(), page) != pages.end(); };
    for (const auto& name : stored) {
        auto page = islandPageFromRawValue(name);
        if (page && row(catalog, *page) && !has(*page)) pages.push_back(*page);
    }
    // With the standard catalogue, a stored order of timer and lyrics becomes timer, lyrics,
    // nowPlaying, shelf, calendar, weather, tools.
    for (const auto& d : catalog)
        if (!has(d.page())) pages.push_back(d.page());

    auto hideable = [&](IslandPage page) {
        auto r = row(catalog, page);
        return r && r->canHide();
    };
    auto hiddenByDefault = [&](IslandPage page) {
        auto r = row(catalog, page);
        return r && r->hiddenByDefault();
    };
    // Filled before `shown`, because the next loop drops every page it finds here.
    hidden = parsedPages(hiddenNames, hideable);
    // A page the user both hid and showed counts as hidden.
    for (auto page : parsedPages(shownNames, hiddenByDefault))
        if (!hidden.count(page)) shown.insert(page);
    // Must come last: a page hidden by default stays visible only if it is already in `shown`.
    for (const auto& d : catalog)
        if (d.hiddenByDefault() && !shown.count(d.page())) hidden.insert(d.page());
}

// Walks `pages` rather than the set, since the set sorts by enum value and not by the user's
// order.
std::vector<std::string> PageOrder::namesInOrder(const std::set<IslandPage>& which) const {
    std::vector<std::string> names;
    for (auto page : pages)
        if (which.count(page)) names.emplace_back(rawValue(page));
    return names;
}

std::vector<std::string> PageOrder::storedOrder() const {
    std::vector<std::string> names;
    names.reserve(pages.size());
    for (auto page : pages) names.emplace_back(rawValue(page));
    return names;
}

std::vector<std::string> PageOrder::storedHidden() const { return namesInOrder(hidden); }
std::vector<std::string> PageOrder::storedShown() const { return namesInOrder(shown); }

std::vector<IslandPage> PageOrder::visible(const Available& available) const {
    std::vector<IslandPage> out;
    for (auto page : pages)
        if (!hidden.count(page) && (!available || available->count(page))) out.push_back(page);
    return out;
}

std::optional<IslandPage> PageOrder::step(IslandPage from, PageDirection direction, const Available& available) const {
    auto list = visible(available);
    auto it = std::find(list.begin(), list.end(), from);
    if (it == list.end()) {
        if (list.empty()) return std::nullopt;
        return list.front();
    }
    // The index is signed, so stepping back from the first page gives -1 and is refused instead of
    // wrapping round.
    auto index = it - list.begin();
    auto next = direction == PageDirection::forward ? index + 1 : index - 1;
    if (next < 0 || next >= static_cast<decltype(next)>(list.size())) return std::nullopt;
    return list[static_cast<size_t>(next)];
}

IslandPage PageOrder::resolve(IslandPage page, const Available& available) const {
    auto list = visible(available);
    // With nothing visible the answer is still a page, even if that page is itself hidden or
    // unavailable.
    if (list.empty()) return IslandPage::nowPlaying;
    if (std::find(list.begin(), list.end(), page) != list.end()) return page;
    return list.front();
}

void PageOrder::move(const std::set<int>& fromOffsets, int toOffset) {
    const int count = static_cast<int>(pages.size());
    std::vector<int> offsets;
    for (int offset : fromOffsets)  // a set is already ascending
        if (offset >= 0 && offset < count) offsets.push_back(offset);
    if (offsets.empty()) return;

    std::vector<IslandPage> taken, kept;
    for (int i = 0; i < count; ++i) {
        bool take = std::binary_search(offsets.begin(), offsets.end(), i);
        (take ? taken : kept).push_back(pages[static_cast<size_t>(i)]);
    }
    // `toOffset` counts positions before the removal, so the taken pages ahead of it are
    // subtracted. Moving offset 0 of A B C D to 3 gives 3 - 1 = 2 in B C D, and the result is B C
    // A D.
    long long before = std::count_if(offsets.begin(), offsets.end(), [&](int o) { return o < toOffset; });
    long long at = static_cast<long long>(toOffset) - before;
    at = std::clamp<long long>(at, 0, static_cast<long long>(kept.size()));
    kept.insert(kept.begin() + at, taken.begin(), taken.end());
    pages = std::move(kept);
}

void PageOrder::move(IslandPage page, int by) {
    auto it = std::find(pages.begin(), pages.end(), page);
    if (it == pages.end()) return;
    const long long index = it - pages.begin();
    // Widened to long long so a large `by` cannot overflow the sum. The page was found, so the
    // list is not empty and the upper bound is at least 0.
    const long long target =
        std::clamp<long long>(index + static_cast<long long>(by), 0, static_cast<long long>(pages.size()) - 1);
    if (target == index) return;
    // After the erase, `target` is the page's final index: from 1 by 2 it lands at 3. A target at
    // the old last index equals the new size and appends.
    pages.erase(it);
    pages.insert(pages.begin() + target, page);
}

void PageOrder::setHidden(IslandPage page, bool hide, const std::vector<PageDescriptor>& catalog) {
    auto r = row(catalog, page);
    if (!r || !r->canHide()) return;
    if (hide) {
        hidden.insert(page);
        shown.erase(page);
    } else {
        hidden.erase(page);
        // A page that is visible by default needs no entry in `shown`, which keeps that set to
        // default-hidden pages.
        if (r->hiddenByDefault()) shown.insert(page);
    }
}

}  // namespace tolvin
