#pragma once
#include <set>
#include <string>
#include <vector>

#include "core/Island/IslandPage.h"

namespace tolvin {

// The order and visibility of the island's pages as the user set them.
struct PageOrder {
    std::vector<IslandPage> pages;
    std::set<IslandPage> hidden;
    std::set<IslandPage> shown;

    PageOrder() : PageOrder({}, {}, {}, PageCatalog::all()) {}
    // Never fails: unknown names are skipped, each catalogue page appears once,
    // and catalogue pages missing from `stored` follow in catalogue order.
    PageOrder(const std::vector<std::string>& stored, const std::vector<std::string>& hiddenNames,
              const std::vector<std::string>& shownNames, const std::vector<PageDescriptor>& catalog);

    std::vector<std::string> storedOrder() const;
    std::vector<std::string> storedHidden() const;  // in page order
    std::vector<std::string> storedShown() const;   // in page order

    // The pages in order that are not hidden and can show now.
    std::vector<IslandPage> visible(const std::set<IslandPage>& available) const;

    friend bool operator==(const PageOrder&, const PageOrder&) = default;

private:
    std::vector<std::string> namesInOrder(const std::set<IslandPage>& which) const;
};

}  // namespace tolvin
