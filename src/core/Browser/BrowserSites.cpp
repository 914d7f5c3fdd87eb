/*
 * Decides whether a page address belongs to one of a fixed table of media sites, and derives URL
 * patterns from the same table. site() checks the scheme and hands the host to siteForHost(),
 * which compares it with each domain in table order. Both the lookup and the pattern list read
 * all(), so a change to the table reaches them together.
 */
#include "core/Browser/BrowserSites.h"

#include <algorithm>

namespace tolvin {

namespace {
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
}  // namespace

std::vector<std::string> BrowserSite::matchPatterns() const {
    std::vector<std::string> out;
    for (const auto& d : domains) {
        out.push_back("https://" + d + "/*");
        out.push_back("https://*." + d + "/*");
    }
    return out;
}

const std::vector<BrowserSite>& BrowserSites::all() {
    // Built on the first call and kept for the rest of the program, so references to it stay
    // valid.
    static const std::vector<BrowserSite> sites = {
        {"youtube-music", "YouTube Music", {"music.youtube.com"}},
        {"youtube", "YouTube", {"youtube.com"}},
        {"soundcloud", "SoundCloud", {"soundcloud.com"}},
        {"vimeo", "Vimeo", {"vimeo.com"}},
        {"twitch", "Twitch", {"twitch.tv"}},
        {"bandcamp", "Bandcamp", {"bandcamp.com"}},
        {"mixcloud", "Mixcloud", {"mixcloud.com"}},
        {"dailymotion", "Dailymotion", {"dailymotion.com"}},
    };
    return sites;
}

std::optional<BrowserSite> BrowserSites::site(const platform::URL& address) {
    if (!address.scheme() || asciiLower(*address.scheme()) != "https") return std::nullopt;
    const auto host = address.host();
    if (!host || host->empty()) return std::nullopt;
    return siteForHost(*host);
}

std::optional<BrowserSite> BrowserSites::siteForHost(std::string_view hostIn) {
    // Host names that reach here are ASCII (the URL parser refuses anything else), so ASCII
    // lower-casing is the whole of it.
    std::string host = asciiLower(hostIn);
    // A single trailing dot marks a fully qualified name, so "vimeo.com." is treated as
    // "vimeo.com".
    if (!host.empty() && host.back() == '.') host.pop_back();
    for (const auto& s : all())
        for (const auto& d : s.domains) {
            if (host == d) return s;
            // The dot before the suffix marks a real subdomain: "player.vimeo.com" matches, while
            // "notvimeo.com" has 't' there and does not. Requiring a longer host also keeps the
            // index from wrapping below zero.
            if (host.size() > d.size() && host.compare(host.size() - d.size(), d.size(), d) == 0 &&
                host[host.size() - d.size() - 1] == '.')
                return s;
        }
    return std::nullopt;
}

std::vector<std::string> BrowserSites::matchPatterns() {
    std::vector<std::string> out;
    // The linear search keeps table order, which a set would lose.
    for (const auto& s : all())
        for (auto& p : s.matchPatterns())
            if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
    return out;
}

}  // namespace tolvin
