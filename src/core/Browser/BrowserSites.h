#pragma once
// The media sites whose tabs may report their media; compiled in, never changed at run time.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"

namespace tolvin {

struct BrowserSite {
    std::string id;
    std::string name;
    std::vector<std::string> domains;  // lower case; a page on a domain or any subdomain belongs here

    // "https://d/*" then "https://*.d/*" for each domain.
    std::vector<std::string> matchPatterns() const;
    friend bool operator==(const BrowserSite&, const BrowserSite&) = default;
};

namespace BrowserSites {
// In order; the order decides ties (the music subdomain comes before its parent).
const std::vector<BrowserSite>& all();
// https pages only; the host without port or user part.
std::optional<BrowserSite> site(const platform::URL& address);
std::optional<BrowserSite> siteForHost(std::string_view host);
// Every site's patterns in table order, each once.
std::vector<std::string> matchPatterns();
}  // namespace BrowserSites

}  // namespace tolvin
