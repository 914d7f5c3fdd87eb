// libFuzzer target for tab title cleaning: never a crash, always valid UTF-8 out of valid UTF-8
// in, and a title with any visible text never comes out empty. The first byte picks the site;
// a 0xFF byte splits title from artist.
// fuzz-libs: tolvin_core_Browser
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>

#include "FuzzTarget.h"
#include "core/Browser/BrowserTitleCleaner.h"
#include "platform/text/Unicode.h"

namespace title_cleaner_fuzz {

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

VANTOR_FUZZ_TARGET(title_cleaner_fuzz) {
    if (size == 0) return 0;
    const auto& sites = tolvin::BrowserSites::all();
    std::optional<tolvin::BrowserSite> site;
    if (data[0] < sites.size()) site = sites[data[0]];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto split = text.find('\xFF');
    const std::string title = platform::unicode::repairUTF8(text.substr(0, split));
    const std::string artist = split == std::string::npos ? "" : platform::unicode::repairUTF8(text.substr(split + 1));
    const auto r = tolvin::BrowserTitleCleaner::clean(title, artist, site);
    check(platform::unicode::isValidUTF8(r.title) && platform::unicode::isValidUTF8(r.artist));
    // Each output is a part of the title or the artist it was given.
    check(r.title.size() <= title.size() && r.artist.size() <= std::max(title.size(), artist.size()));
    if (!tolvin::BrowserTitleCleaner::collapse(title).empty()) check(!r.title.empty());
    return 0;
}

}  // namespace title_cleaner_fuzz
