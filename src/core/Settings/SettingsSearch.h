#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Settings/SettingsHelp.h"
#include "core/Settings/SettingsPage.h"

namespace tolvin {

// One searchable setting: where it sits (an anchor "area.place" on a page), its row title and the
// extra words that find it.
struct SettingsSearchEntry {
    std::string anchor;
    SettingsPage page = SettingsPage::nowPlaying;
    std::string title;
    std::vector<std::string> keywords;

    SettingsSearchEntry(SettingsPage page, std::string anchor, std::string title, std::vector<std::string> keywords)
        : anchor(std::move(anchor)), page(page), title(std::move(title)), keywords(std::move(keywords)) {}

    // "island.basics/When idle"
    std::string id() const { return anchor + "/" + title; }
    // Inside a folded Advanced section (or the lyrics page's folded customise area).
    bool isAdvanced() const;
    bool isInLyricsCustomise() const;
    // The help filed under the exact title, or none.
    const SettingsHelp* help() const { return SettingsHelpCatalog::help(title); }

    static const std::set<std::string, std::less<>>& advancedAnchors();
    static const std::set<std::string, std::less<>>& lyricsCustomiseAnchors();

    friend bool operator==(const SettingsSearchEntry&, const SettingsSearchEntry&) = default;
};

// The search catalogue with its entries' words folded once, and a typo-tolerant scored search.
class SettingsSearchIndex {
public:
    explicit SettingsSearchIndex(std::vector<SettingsSearchEntry> entries);

    // The built-in catalogue, shelving face unlock while it does not ship; built once.
    static const SettingsSearchIndex& standard();
    // The built-in rows, in catalogue order, before shelving.
    static std::vector<SettingsSearchEntry> catalogue();

    const std::vector<SettingsSearchEntry>& entries() const { return entries_; }
    // Per entry, the words of more than 3 characters of its help text, in text order.
    const std::vector<std::vector<std::u32string>>& helpWords() const { return helpWords_; }

    struct Result {
        std::size_t position = 0;  // index in entries()
        int score = 0;
        bool viaHelp = false;
    };
    // The best entries for the query, at most `limit`, best first (found without help first, then by
    // score, shorter title, catalogue order).
    std::vector<SettingsSearchEntry> search(std::string_view query, std::size_t limit) const;
    std::vector<Result> scoredSearch(std::string_view query, std::size_t limit) const;

    // Anchors used on more than one page, sorted: a consistency check on a catalogue.
    std::vector<std::string> anchorsOnSeveralPages() const;

    // The folded words of a text: split at everything that is neither a letter nor a number.
    static std::vector<std::string> words(std::string_view text);
    // At most one substitution, insertion, deletion or swap of neighbours apart.
    static bool withinOneEdit(std::u32string_view a, std::u32string_view b);
    static bool withinOneEdit(std::string_view a, std::string_view b);
    // The entries to index while face unlock is held back: its page keeps only the announcing card.
    static std::vector<SettingsSearchEntry> shelvingFaceUnlock(std::vector<SettingsSearchEntry> entries,
                                                               bool shipping);

private:
    struct Folded {
        std::vector<std::u32string> title, keywords, page;
        std::u32string joinedTitle;
        std::size_t titleLength = 0;  // characters of the visible title
    };
    std::vector<SettingsSearchEntry> entries_;
    std::vector<std::vector<std::u32string>> helpWords_;
    std::vector<Folded> folded_;
};

}  // namespace tolvin
