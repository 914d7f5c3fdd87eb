/*
 * Keeps a short ascending list of picked line indices and applies clicks, replacement and grouping
 * to it. The binary search and the comparisons with the previous neighbour are right only while
 * the list is sorted and distinct, so each change made here preserves that. The static functions
 * work on the lyrics instead: they collect the lines with text, choose one by time and start a
 * selection from it.
 */
#include "core/Extras/LyricCardSelection.h"

#include <algorithm>

#include "core/Extras/LyricCard.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace {
std::vector<int> distinctSorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}
bool has(const std::vector<int>& sorted, int line) { return std::binary_search(sorted.begin(), sorted.end(), line); }
}  // namespace

LyricCardSelection::LyricCardSelection(std::vector<int> given) : lines(distinctSorted(std::move(given))) {
    if (lines.size() > std::size_t(LyricCard::maximumLines)) lines.resize(LyricCard::maximumLines);
}

bool LyricCardSelection::contains(int line) const { return has(lines, line); }

// A new run opens wherever a number does not follow its predecessor: 2, 3, 7 becomes {2, 3} and
// {7}.
std::vector<std::vector<int>> LyricCardSelection::runs() const {
    std::vector<std::vector<int>> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0 || lines[i - 1] + 1 != lines[i]) out.emplace_back();
        out.back().push_back(lines[i]);
    }
    return out;
}

std::set<int> LyricCardSelection::runStarts() const {
    std::set<int> out;
    // Position 0 is left out because no gap comes before the first run. For 2, 3, 7 the result is
    // {2}, a position and not a line number.
    for (std::size_t p = 1; p < lines.size(); ++p)
        if (lines[p - 1] + 1 != lines[p]) out.insert(int(p));  // lines[p-1] < lines[p]: no overflow
    return out;
}

LyricCardSelection::Change LyricCardSelection::toggle(int line, const std::vector<int>& pickableLines) {
    // Pickability is tested before membership, so a picked line missing from pickableLines is
    // reported as unavailable and stays picked.
    if (std::find(pickableLines.begin(), pickableLines.end(), line) == pickableLines.end()) return Change::unavailable;
    if (auto it = std::find(lines.begin(), lines.end(), line); it != lines.end()) {
        // The last pick stays, so a click cannot empty the selection.
        if (lines.size() == 1) return Change::keepsOne;
        lines.erase(it);
        return Change::removed;
    }
    if (lines.size() >= std::size_t(LyricCard::maximumLines)) return Change::full;
    // Inserting at the upper bound keeps the list ascending without another sort.
    lines.insert(std::upper_bound(lines.begin(), lines.end(), line), line);
    return Change::added;
}

bool LyricCardSelection::set(const std::vector<int>& given, const std::vector<int>& pickableLines) {
    const std::vector<int> distinct = distinctSorted(given);
    const std::vector<int> allowed = distinctSorted(pickableLines);
    std::vector<int> kept;
    // The walk is ascending, so when too many lines are allowed the smallest ones are kept.
    for (int line : distinct)
        if (has(allowed, line) && kept.size() < std::size_t(LyricCard::maximumLines)) kept.push_back(line);
    lines = std::move(kept);
    // The comparison is with the distinct lines, so repeats do not count as left out. Unlike a
    // click, this call can leave the selection empty.
    return lines.size() < distinct.size();
}

std::vector<int> LyricCardSelection::pickable(const Lyrics& lyrics) {
    std::vector<int> out;
    for (std::size_t i = 0; i < lyrics.lines.size(); ++i)
        if (!platform::unicode::trimWhiteSpace(lyrics.lines[i].text).empty()) out.push_back(int(i));
    return out;
}

std::optional<int> LyricCardSelection::currentLine(const Lyrics& lyrics, std::optional<double> time) {
    const std::vector<int> p = pickable(lyrics);
    if (p.empty()) return std::nullopt;
    if (lyrics.kind == LyricsKind::synced && time) {
        // The line being sung may be blank and so not pickable; the latest pickable line that has
        // started by then takes its place.
        if (auto sung = lyrics.lineIndex(*time); sung && has(p, *sung)) return *sung;
        for (auto it = p.rbegin(); it != p.rend(); ++it)
            if (lyrics.lines[std::size_t(*it)].start <= *time) return *it;
    }
    // Reached for lyrics that are not synced, without a time, or before the first pickable line
    // starts.
    return p.front();
}

LyricCardSelection LyricCardSelection::initial(const Lyrics& lyrics, std::optional<double> time) {
    if (auto line = currentLine(lyrics, time)) return LyricCardSelection(std::vector<int>{*line});
    return {};
}

}  // namespace tolvin
