/*
 * Turns a browser tab's title and artist into a tidy pair. clean() runs the steps in a fixed
 * order: white space, notification count, site suffix, artist suffix, a SoundCloud form, the split
 * into artist and title, and last the bracketed decorations. Each step works on the result of the
 * one before, so their order matters. The functions keep no state and return text they do not
 * recognise without cutting it.
 */
#include "core/Browser/BrowserTitleCleaner.h"

#include <array>
#include <vector>

#include "platform/text/Unicode.h"

namespace tolvin {

namespace uni = platform::unicode;

namespace {

// These are compared with lower-cased text, so any letters here and in decorations must be lower
// case.
constexpr std::array<std::string_view, 6> siteSeparators = {" - ", " \u2013 ", " \u2014 ", " | ", " \u00B7 ", " on "};
constexpr std::array<std::string_view, 3> artistSeparators = {" - ", " \u2013 ", " \u2014 "};
constexpr std::array<std::string_view, 17> decorations = {
    "official music video", "official video", "official audio", "official lyric video", "official visualizer",
    "official hd video", "official 4k video", "lyric video", "lyrics video", "lyrics", "audio", "music video",
    "visualizer", "hd", "4k", "mv", "official"};

std::string trim(std::string_view s) { return std::string(uni::trimSpacesAndTabs(s)); }

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Removes the last `count` user-perceived characters.
std::string dropLastCharacters(std::string_view s, std::size_t count) {
    const auto pieces = uni::graphemes(s);
    // Returning early keeps the index below in range. The count must be at least 1, which holds
    // for the caller because its tail includes a separator.
    if (count >= pieces.size()) return {};
    const auto keep = pieces.size() - count;
    return std::string(s.substr(0, static_cast<std::size_t>(pieces[keep].data() - s.data())));
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return uni::fold(a, {.caseInsensitive = true}) == uni::fold(b, {.caseInsensitive = true});
}

}  // namespace

std::string BrowserTitleCleaner::collapse(std::string_view text) { return uni::collapseWhiteSpace(text); }

// "(3) Song" and "(99+) Song" both become "Song". "(Live) Song", "() Song" and "(12345) Song" come
// back unchanged, since the brackets must hold one to four characters, each a number or '+'.
std::string BrowserTitleCleaner::stripNotificationCount(std::string_view t) {
    if (t.empty() || t.front() != '(') return std::string(t);
    const auto close = t.find(')');
    if (close == std::string_view::npos) return std::string(t);
    const auto inner = t.substr(1, close - 1);
    const auto count = uni::graphemeCount(inner);
    if (count < 1 || count > 4) return std::string(t);
    for (std::size_t i = 0; i < inner.size();) {
        const char32_t c = uni::decodeUTF8(inner, i);
        if (c != '+' && !uni::isNumber(c)) return std::string(t);
    }
    return trim(t.substr(close + 1));
}

std::string BrowserTitleCleaner::stripSiteSuffix(std::string_view text, const BrowserSite& site) {
    std::vector<std::string> names = {site.name};
    if (site.id == "youtube-music") names.emplace_back("YouTube");
    std::string t(text);
    for (const auto& name : names) {
        const std::string lowerName = uni::lowercased(name);
        // "Song | Free Listening on SoundCloud" is cut at the bar, leaving "Song". This must
        // precede the loop below, whose " on " separator would remove just the site name and leave
        // "| Free Listening" behind.
        if (const auto bar = t.rfind(" | "); bar != std::string::npos) {
            const std::string after = uni::lowercased(std::string_view(t).substr(bar + 3));
            if (endsWith(after, " on " + lowerName)) t.resize(bar);
        }
        for (auto sep : siteSeparators) {
            const std::string tail = std::string(sep) + lowerName;
            // The cut is counted in characters because lower-casing can change the byte length, so
            // an offset in the lower-cased copy need not fit t.
            if (endsWith(uni::lowercased(t), tail)) t = dropLastCharacters(t, uni::graphemeCount(tail));
        }
    }
    return trim(t);
}

// Works inward from the end: "Song (Official Video) [HD]" loses "[HD]", then "(Official Video)".
// The first bracket with other content, such as "(Live)", stops it. Each pass shortens the text,
// so the loop ends.
std::string BrowserTitleCleaner::stripDecorations(std::string_view text) {
    std::string t(text);
    while (!t.empty()) {
        const char last = t.back();
        if (last != ')' && last != ']') break;
        const auto open = t.rfind(last == ')' ? '(' : '[');
        if (open == std::string::npos) break;
        // The length leaves out both brackets: in "Song [HD]", open is 5 and the size is 9, which
        // gives 2. The opening bracket lies before the closing one, so the subtraction cannot
        // wrap.
        const std::string inner = uni::lowercased(uni::trimSpacesAndTabs(std::string_view(t).substr(open + 1, t.size() - open - 2)));
        bool known = false;
        for (auto d : decorations) known = known || inner == d;
        if (!known) break;
        t = trim(std::string_view(t).substr(0, open));
    }
    return t;
}

BrowserTitleCleaner::Result BrowserTitleCleaner::clean(std::string_view title, std::string_view artist,
                                                       const std::optional<BrowserSite>& site) {
    // Collapsing comes first because the separators and prefixes below expect single spaces. The
    // site suffix must go before the artist split, or "Song - YouTube" would yield the artist
    // "Song".
    std::string t = collapse(title);
    std::string a = collapse(artist);
    t = stripNotificationCount(t);
    if (site) t = stripSiteSuffix(t, *site);
    if (endsWith(a, " - Topic")) a.resize(a.size() - 8);
    else if (endsWith(a, " \u2013 Topic")) a.resize(a.size() - std::string_view(" \u2013 Topic").size());

    if (site && site->id == "soundcloud" && t.rfind("Stream ", 0) == 0) {
        // The last " by " is used, so "Stream Stand by Me by Nova" gives the track "Stand by Me"
        // and the uploader "Nova". The 7 is the length of "Stream "; in "Stream by Nova" the match
        // starts at 6 and the title is left alone.
        const auto by = t.rfind(" by ");
        if (by != std::string::npos && by >= 7) {
            std::string track = t.substr(7, by - 7);
            std::string uploader = t.substr(by + 4);
            if (!track.empty() && !uploader.empty()) {
                t = std::move(track);
                if (a.empty()) a = std::move(uploader);
            }
        }
    }

    // Finds the earliest separator of any kind, so later dashes stay in the title.
    std::size_t best = std::string::npos, bestLength = 0;
    for (auto sep : artistSeparators) {
        const auto at = t.find(sep);
        if (at != std::string::npos && at < best) {
            best = at;
            bestLength = sep.size();
        }
    }
    if (best != std::string::npos) {
        std::string left = trim(std::string_view(t).substr(0, best));
        std::string right = trim(std::string_view(t).substr(best + bestLength));
        if (!left.empty() && !right.empty()) {
            // Without an artist, "Nova - Night Drive" supplies one. With the artist "nova" the
            // repeated name is dropped from the title, and with a different artist the title stays
            // whole.
            if (a.empty()) {
                a = std::move(left);
                t = std::move(right);
            } else if (equalIgnoringCase(a, left)) {
                t = std::move(right);
            }
        }
    }

    std::string stripped = stripDecorations(t);
    // A title that is nothing but a decoration, such as "(Audio)", would end up empty, so the
    // collapsed original is used.
    return {stripped.empty() ? collapse(title) : std::move(stripped), std::move(a)};
}

}  // namespace tolvin
