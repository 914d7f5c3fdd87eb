#include "core/Island/PageOrder.h"

#include <algorithm>

namespace tolvin {

PageOrder::PageOrder(const std::vector<std::string>& stored, const std::vector<std::string>& hiddenNames,
                     const std::vector<std::string>& shownNames, const std::vector<PageDescriptor>& catalog) {
    auto inCatalog = [&](IslandPage page) {
        return std::any_of(catalog.begin(), catalog.end(), [&](const PageDescriptor& d) { return d.page == page; });
    };
    for (const auto& name : stored) {
        auto page = islandPageFromRawValue(name);
        if (page && inCatalog(*page) && std::find(pages.begin(), pages.end(), *page) == pages.end())
            pages.push_back(*page);
    }
    for (const auto& d : catalog)
        if (std::find(pages.begin(), pages.end(), d.page) == pages.end()) pages.push_back(d.page);
    for (const auto& name : hiddenNames)
        if (auto page = islandPageFromRawValue(name); page && inCatalog(*page)) hidden.insert(*page);
    for (const auto& name : shownNames)
        if (auto page = islandPageFromRawValue(name); page && inCatalog(*page)) shown.insert(*page);
}

std::vector<std::string> PageOrder::namesInOrder(const std::set<IslandPage>& which) const {
    std::vector<std::string> names;
    for (auto page : pages)
        if (which.count(page)) names.emplace_back(rawValue(page));
    return names;
}

std::vector<std::string> PageOrder::storedOrder() const {
    std::vector<std::string> names;
    for (auto page : pages) names.emplace_back(rawValue(page));
    return names;
}

std::vector<std::string> PageOrder::storedHidden() const { return namesInOrder(hidden); }
std::vector<std::string> PageOrder::storedShown() const { return namesInOrder(shown); }

std::vector<IslandPage> PageOrder::visible(const std::set<IslandPage>& available) const {
    std::vector<IslandPage> out;
    for (auto page : pages)
        if (!hidden.count(page) && available.count(page)) out.push_back(page);
    return out;
}

}  // namespace tolvin
