#pragma once
// Timed words as the lyrics renderers see them.
#include <string>
#include <vector>

#include "core/Lyrics/Lyrics.h"

namespace tolvin {

struct ScriptWord {
    std::string text;   // trimmed of punctuation at both ends
    double start = 0;
    double end = 0;     // never before start
    int line = 0;       // index of the lyrics line
    bool timed = false; // false when the word times were estimated

    bool operator==(const ScriptWord&) const = default;
};

struct WordStage {
    // The words of synced lyrics, line by line; other kinds give no lines.
    // Lines left without words are dropped.
    static std::vector<std::vector<ScriptWord>> script(const Lyrics& lyrics);
};

}  // namespace tolvin
