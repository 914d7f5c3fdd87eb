#pragma once
// The lyric lines picked for a card and every rule about them: which lines may be picked,
// which one a new card starts with, what a click does, and how the picks fall into runs of
// neighbouring lines.
#include <optional>
#include <set>
#include <vector>

#include "core/Lyrics/Lyrics.h"

namespace tolvin {

struct LyricCardSelection {
    // Distinct, ascending, at most LyricCard::maximumLines.
    std::vector<int> lines;

    enum class Change { added, removed, full, keepsOne, unavailable };

    LyricCardSelection() = default;
    // Duplicates go, the rest sorted; the four smallest are kept. Pickability is not checked.
    explicit LyricCardSelection(std::vector<int> lines);

    int count() const { return int(lines.size()); }
    bool contains(int line) const;
    // The picks cut into runs of consecutive line numbers.
    std::vector<std::vector<int>> runs() const;
    // Positions (from 1) in `lines` where a new run begins.
    std::set<int> runStarts() const;

    // A click on a line.
    Change toggle(int line, const std::vector<int>& pickable);
    // The given lines that are pickable, sorted, at most four; true when some were left out.
    bool set(const std::vector<int>& lines, const std::vector<int>& pickable);

    // Lines whose text is not empty once white space is trimmed, ascending.
    static std::vector<int> pickable(const Lyrics& lyrics);
    // The pickable line that belongs to the lyrics time (already nudged by the caller).
    static std::optional<int> currentLine(const Lyrics& lyrics, std::optional<double> time);
    static LyricCardSelection initial(const Lyrics& lyrics, std::optional<double> time);

    bool operator==(const LyricCardSelection&) const = default;
};

}  // namespace tolvin
