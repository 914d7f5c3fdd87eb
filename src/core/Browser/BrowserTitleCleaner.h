#pragma once
// Page titles are written for tabs (counters, the site's name, "Stream … by …", video labels);
// this turns a tab's title and artist into the song and artist the island shows. Each output is
// a part of the received text with its white space collapsed; nothing is ever added.
#include <optional>
#include <string>
#include <string_view>

#include "core/Browser/BrowserSites.h"

namespace tolvin {

namespace BrowserTitleCleaner {

struct Result {
    std::string title;
    std::string artist;
    friend bool operator==(const Result&, const Result&) = default;
};

Result clean(std::string_view title, std::string_view artist, const std::optional<BrowserSite>& site);

std::string collapse(std::string_view text);
std::string stripNotificationCount(std::string_view text);
std::string stripSiteSuffix(std::string_view text, const BrowserSite& site);
std::string stripDecorations(std::string_view text);

}  // namespace BrowserTitleCleaner

}  // namespace tolvin
