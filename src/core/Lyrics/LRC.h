#pragma once
// The LRC parser: plain, line-synced and word-tagged ("enhanced") lyrics.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/Lyrics/Lyrics.h"

namespace tolvin {

struct LRC {
    // Lines whose collapsed, lowercased text is one of these mean "no words".
    static const std::unordered_set<std::string>& instrumentalMarkers();

    // Never fails. Bytes that are not valid UTF-8 are replaced with U+FFFD
    // first, and a leading byte-order mark is dropped. A duration that is
    // absent or not a finite number counts as 0.
    static Lyrics parse(std::string_view text, std::optional<double> duration = std::nullopt);

    // What a text holds, found without building lines or word times:
    // - timed: parse() gives synced lines;
    // - instrumental: its stamped lines are instrumental markers (blank ones
    //   aside), or, without stamps, every line is a marker;
    // - untimed: anything else: plain text, tags only, or stamped lines that
    //   are all blank (which are no song at all, not an instrumental one).
    enum class Shape { timed, instrumental, untimed };
    static Shape classify(std::string_view text);

    // "mm:ss.xx", "mm:ss:xx" or "h:mm:ss" to seconds; none when malformed or
    // when the value would not be a finite number.
    static std::optional<double> parseTimestamp(std::string_view text);

    struct LeadingTags {
        std::vector<double> stamps;
        std::map<std::string, std::string> tags;
        std::string_view body;  // a view into the line

        bool operator==(const LeadingTags&) const = default;
    };
    static LeadingTags splitLeadingTags(std::string_view trimmedLine);

    // A word of a tagged body; its end is unknown until the next tag or the
    // line's end decides it.
    struct TaggedWord {
        std::string text;
        double start = 0;
        std::optional<double> end;

        bool operator==(const TaggedWord&) const = default;
    };
    struct EnhancedBody {
        std::string text;
        std::optional<std::vector<TaggedWord>> words;  // none when the body has no word tags

        bool operator==(const EnhancedBody&) const = default;
    };
    // Text before the first word tag starts at `lineStart`.
    static EnhancedBody parseEnhancedBody(std::string_view body, double offset, double lineStart = 0);

    struct Entry {
        double time = 0;
        int order = 0;
        std::string_view body;  // a view into the text being parsed
    };
    // One line may carry thousands of stamps, each repeating its body. The
    // text the synced lines store is counted (tags and extra whitespace are
    // not, nor lines that are dropped, nor a text short enough to live inside
    // its line); past this many bytes later lines are dropped, so a hostile
    // text cannot make the result grow without bound.
    static constexpr std::size_t maxSyncedBodyBytes = std::size_t{8} << 20;
    // What a line's text counts against that budget.
    static std::size_t storedBytes(const std::string& text);
    static std::vector<LyricLine> buildSyncedLines(std::vector<Entry> entries, double offset, double duration);

    // The "offset" tag's value, in milliseconds; none when unreadable or not finite.
    static std::optional<double> parseOffsetMilliseconds(std::string_view value);
};

}  // namespace tolvin
