#pragma once
// The value model of a song's lyrics. Times are seconds of track time,
// already shifted by the LRC file's own offset tag.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvin {

enum class LyricsKind { synced, plain, instrumental };

std::string_view rawValue(LyricsKind kind);
std::optional<LyricsKind> lyricsKindFromRawValue(std::string_view raw);

struct LyricWord {
    std::string text;
    double start = 0;
    double end = 0;

    bool operator==(const LyricWord&) const = default;
};

struct LyricLine {
    std::string text;
    double start = 0;
    double end = 0;
    std::vector<LyricWord> words;
    bool wordsAreTimed = false;

    bool operator==(const LyricLine&) const = default;
};

struct LyricsPosition {
    std::optional<int> lineIndex;
    std::optional<int> wordIndex;
    std::optional<int> nextLineIndex;
    double lineProgress = 0;
    double wordProgress = 0;

    bool operator==(const LyricsPosition&) const = default;
};

struct Lyrics {
    LyricsKind kind = LyricsKind::plain;
    std::vector<LyricLine> lines;
    std::map<std::string, std::string> metadata;
    double fileOffset = 0;

    bool operator==(const Lyrics&) const = default;

    // Kind instrumental, no lines, no metadata, offset 0.
    static const Lyrics& instrumental();

    bool isTimed() const { return kind == LyricsKind::synced; }
    // Instrumental lyrics are never empty.
    bool isEmpty() const { return kind != LyricsKind::instrumental && lines.empty(); }
    bool hasWordTags() const;

    // The line sung at time t (start inclusive, end exclusive), synced only.
    // Bisection; allocates nothing.
    std::optional<int> lineIndex(double t) const;
    LyricsPosition position(double t) const;
};

}  // namespace tolvin
