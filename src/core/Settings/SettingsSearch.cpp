/*
 * Finds settings rows for a typed query by adding up a score per query word. The constructor folds
 * the words of each entry once into lists that share their positions with entries_, so a search
 * only folds the query. scoredSearch looks in title and keywords, then the page name, then the
 * help text, drops an entry as soon as one query word fits nowhere, and sorts the rest. search()
 * turns the resulting positions into entries.
 */
#include "core/Settings/SettingsSearch.h"

#include <algorithm>
#include <map>

#include "core/FaceUnlock/FaceUnlockAvailability.h"
#include "core/Settings/SettingsText.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace {

using Word = std::u32string;

bool startsWith(std::u32string_view w, std::u32string_view q) { return w.size() >= q.size() && w.substr(0, q.size()) == q; }

Word joined(const std::vector<Word>& words) {
    Word out;
    for (const auto& w : words) {
        if (!out.empty()) out += U' ';
        out += w;
    }
    return out;
}

// The best of equal / prefix / within-one-edit over the words, scanned in order; equal ends the scan.
int scoreWords(const std::vector<Word>& words, std::u32string_view q, int equal, int prefix, int edit) {
    int best = 0;
    for (const auto& w : words) {
        if (w == q) return equal;
        if (startsWith(w, q)) {
            // Typos are forgiven only in query words of five or more characters, since one edit in
            // a shorter word would match too much.
            best = std::max(best, prefix);
        } else if (q.size() > 4 && best < edit) {
            // Comparing with the start of the word lets a typo match before the word is fully
            // typed: "brigt" against "brightness" is held against "bright" and is one insertion
            // away.
            std::u32string_view head = std::u32string_view(w).substr(0, q.size() + 1);
            if (SettingsSearchIndex::withinOneEdit(q, head) || SettingsSearchIndex::withinOneEdit(q, w)) best = edit;
        }
    }
    return best;
}

}  // namespace

const std::set<std::string, std::less<>>& SettingsSearchEntry::lyricsCustomiseAnchors() {
    static const std::set<std::string, std::less<>> anchors = {
        "lyrics.customise", "lyrics.font", "lyrics.size", "lyrics.colours", "lyrics.more", "lyrics.translation.language",
    };
    return anchors;
}

const std::set<std::string, std::less<>>& SettingsSearchEntry::advancedAnchors() {
    static const std::set<std::string, std::less<>> anchors = [] {
        // Starts from the lyrics customise anchors, so one added there counts as advanced too.
        std::set<std::string, std::less<>> out = lyricsCustomiseAnchors();
        out.insert({"now.player", "now.status", "now.try", "now.diary", "now.equalizer", "now.equalizer.custom",
                    "island.more", "island.displays", "island.shelf", "island.calendar", "island.weather",
                    "island.browser", "lock.more", "desktop.wallpapers", "glow.more"});
        return out;
    }();
    return anchors;
}

bool SettingsSearchEntry::isAdvanced() const { return advancedAnchors().count(anchor) > 0; }

bool SettingsSearchEntry::isInLyricsCustomise() const {
    return page == SettingsPage::lyrics && lyricsCustomiseAnchors().count(anchor) > 0;
}

SettingsSearchIndex::SettingsSearchIndex(std::vector<SettingsSearchEntry> entries) : entries_(std::move(entries)) {
    helpWords_.reserve(entries_.size());
    folded_.reserve(entries_.size());
    for (const auto& e : entries_) {
        std::vector<Word> help;
        if (const SettingsHelp* h = e.title.empty() ? nullptr : e.help()) {
            for (auto& w : settingstext::words(h->text))
                if (w.size() > 3) help.push_back(std::move(w));
        }
        // Pushed even when empty, so that helpWords_[n] belongs to entries_[n].
        helpWords_.push_back(std::move(help));

        Folded f;
        f.title = settingstext::words(e.title);
        for (const auto& k : e.keywords)
            for (auto& w : settingstext::words(k)) f.keywords.push_back(std::move(w));
        f.page = settingstext::words(title(e.page));
        f.joinedTitle = joined(f.title);
        f.titleLength = platform::unicode::graphemeCount(e.title);
        folded_.push_back(std::move(f));
    }
}

const SettingsSearchIndex& SettingsSearchIndex::standard() {
    static const SettingsSearchIndex index(shelvingFaceUnlock(catalogue(), FaceUnlockAvailability::isShipping));
    return index;
}

std::vector<SettingsSearchIndex::Result> SettingsSearchIndex::scoredSearch(std::string_view query,
                                                                          std::size_t limit) const {
    // Text typed by the user may be anything: repair it before folding.
    std::vector<Word> q = settingstext::words(platform::unicode::isValidUTF8(query) ? std::string(query)
                                                                                     : platform::unicode::repairUTF8(query));
    std::vector<Result> results;
    // Without this stop a query with no words would match every entry, as no word could fail.
    if (q.empty() || limit == 0) return results;
    const Word jq = joined(q);

    for (std::size_t n = 0; n < entries_.size(); ++n) {
        const Folded& f = folded_[n];
        int total = 0;
        bool viaHelp = false;
        bool matched = true;
        for (const auto& word : q) {
            // The kind of match can outweigh the place: a title word with a typo (25) scores below
            // a keyword's prefix (35) or exact match (40).
            int score = std::max(scoreWords(f.title, word, 70, 60, 25), scoreWords(f.keywords, word, 40, 35, 15));
            // A page name only lifts weaker scores: a keyword typo rises from 15 to 20, while a
            // title typo keeps its 25.
            if (score < 20)
                for (const auto& w : f.page)
                    if (startsWith(w, word)) {
                        score = 20;
                        break;
                    }
            if (score == 0) {
                // Words of one or two characters never search the help text, where they would
                // begin too many words.
                if (word.size() < 3) {
                    matched = false;
                    break;
                }
                for (const auto& w : helpWords_[n]) {
                    if (w == word) {
                        score = 12;
                        break;
                    }
                    // The scan goes on after a prefix, because a later equal word still raises 10
                    // to 12.
                    if (startsWith(w, word)) score = 10;
                }
                if (score == 0) {
                    matched = false;
                    break;
                }
                // One word found only through help is enough to sort the whole entry behind those
                // found without it, whatever its score.
                viaHelp = true;
            }
            total += score;
        }
        if (!matched) continue;
        // Rewards the query as a whole phrase. For a title "Desktop", "desktop" gets 70 + 100 =
        // 170 and "desk" gets 60 + 50 = 110.
        if (f.joinedTitle == jq) total += 100;
        else if (startsWith(f.joinedTitle, jq)) total += 50;
        results.push_back({n, total, viaHelp});
    }

    std::sort(results.begin(), results.end(), [this](const Result& a, const Result& b) {
        if (a.viaHelp != b.viaHelp) return !a.viaHelp;
        if (a.score != b.score) return a.score > b.score;
        if (folded_[a.position].titleLength != folded_[b.position].titleLength)
            return folded_[a.position].titleLength < folded_[b.position].titleLength;
        // Positions are unique, so no two results tie and the order is the same on each run,
        // although std::sort is not stable.
        return a.position < b.position;
    });
    // Cut only after sorting, so the limit drops the weakest results.
    if (results.size() > limit) results.resize(limit);
    return results;
}

std::vector<SettingsSearchEntry> SettingsSearchIndex::search(std::string_view query, std::size_t limit) const {
    std::vector<SettingsSearchEntry> out;
    for (const auto& r : scoredSearch(query, limit)) out.push_back(entries_[r.position]);
    return out;
}

std::vector<std::string> SettingsSearchIndex::anchorsOnSeveralPages() const {
    std::map<std::string, std::set<SettingsPage>> pages;
    for (const auto& e : entries_) pages[e.anchor].insert(e.page);
    std::vector<std::string> out;
    for (const auto& [anchor, set] : pages)
        if (set.size() > 1) out.push_back(anchor);
    return out;  // std::map keeps them sorted
}

std::vector<std::string> SettingsSearchIndex::words(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& w : settingstext::words(text)) out.push_back(platform::unicode::fromUTF32(w));
    return out;
}

bool SettingsSearchIndex::withinOneEdit(std::u32string_view a, std::u32string_view b) {
    std::size_t la = a.size(), lb = b.size();
    // Subtracts the smaller length from the larger because the sizes are unsigned and would wrap
    // around.
    if ((la > lb ? la - lb : lb - la) > 1) return false;
    if (a == b) return true;
    std::size_t i = 0;
    while (i < la && i < lb && a[i] == b[i]) ++i;
    if (la == lb) {
        if (a.substr(i + 1) == b.substr(i + 1)) return true;
        // Swapped neighbours: "form" and "from" differ first at i = 1, the two letters cross over,
        // and the rest "m" is equal.
        if (i + 1 < la && a[i] == b[i + 1] && a[i + 1] == b[i]) return a.substr(i + 2) == b.substr(i + 2);
        return false;
    }
    std::u32string_view longer = la > lb ? a : b, shorter = la > lb ? b : a;
    // Skips the extra character in the longer text: for "colour" and "color" i is 4, and "r"
    // equals "r". If the shorter text is a plain prefix, both remainders are empty and match.
    return longer.substr(i + 1) == shorter.substr(i);
}

bool SettingsSearchIndex::withinOneEdit(std::string_view a, std::string_view b) {
    return withinOneEdit(platform::unicode::toUTF32(a), platform::unicode::toUTF32(b));
}

std::vector<SettingsSearchEntry> SettingsSearchIndex::shelvingFaceUnlock(std::vector<SettingsSearchEntry> entries,
                                                                         bool shipping) {
    if (shipping) return entries;
    // Filters by page, so entries on other pages stay even if their words mention face unlock.
    std::erase_if(entries, [](const SettingsSearchEntry& e) {
        return e.page == SettingsPage::faceUnlock && e.anchor != "face.switch";
    });
    return entries;
}

}  // namespace tolvin
