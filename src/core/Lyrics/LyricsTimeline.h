#pragma once
// The word and line index the lyrics renderers query every frame. Nothing
// allocates after construction.
#include <optional>
#include <vector>

#include "core/Lyrics/ScriptWord.h"

namespace tolvin {

class LyricsTimeline {
public:
    static constexpr double onset = 0.04;  // a word counts as started this early
    static constexpr double linger = 4;    // a line stays this long after its last word before a long gap

    explicit LyricsTimeline(std::vector<std::vector<ScriptWord>> lines);

    const std::vector<std::vector<ScriptWord>>& lines() const { return lines_; }
    const std::vector<ScriptWord>& words() const { return words_; }
    const std::vector<int>& lineStarts() const { return lineStarts_; }

    // Index in words() of the last word started by t + onset.
    std::optional<int> lastStarted(double t) const;
    // The last line whose first word starts by t + lead, walking from line 0.
    std::optional<int> line(double t, double lead) const;
    int line(int ofWord) const;
    double lineVisibility(int index, double t) const;

    static double progress(const ScriptWord& word, double t);
    static double typed(const ScriptWord& word, double t, double typingTime);
    static double ease(double elapsed, double duration);

private:
    std::vector<std::vector<ScriptWord>> lines_;
    std::vector<ScriptWord> words_;
    std::vector<int> lineStarts_;
};

}  // namespace tolvin
