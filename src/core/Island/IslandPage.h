#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvin {

// The island's pages; their stored names are the case names.
enum class IslandPage { nowPlaying, lyrics, shelf, calendar, weather, timer, tools };

std::string_view rawValue(IslandPage page);
std::optional<IslandPage> islandPageFromRawValue(std::string_view name);

struct PageDescriptor {
    IslandPage page;
    std::string title;
    std::string symbol;  // a platform symbol image name
    friend bool operator==(const PageDescriptor&, const PageDescriptor&) = default;
};

namespace PageCatalog {
// Every island page, in the island's own order.
const std::vector<PageDescriptor>& all();
const PageDescriptor& descriptor(IslandPage page);
}  // namespace PageCatalog

}  // namespace tolvin
