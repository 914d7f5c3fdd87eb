#pragma once
// ICU regular expressions over UTF-8 text. A Regex is compiled once (keep it
// in a function-local static or a member) and is safe to use from several
// threads at once: each call makes its own matcher.
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::unicode {

struct RegexOptions {
    bool caseInsensitive = false;
    bool multiline = false;          // ^ and $ match at line ends
    bool dotMatchesLineBreaks = false;
    bool allowCommentsAndWhitespace = false;
};

class RegexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A match: byte ranges into the searched text. Group 0 is the whole match; a
// group that did not take part has no range.
struct RegexMatch {
    struct Range {
        std::size_t location = 0;
        std::size_t length = 0;
        bool operator==(const Range&) const = default;
    };
    std::vector<std::optional<Range>> groups;

    Range range() const { return *groups.at(0); }
    // The text of a group, or empty when it did not take part.
    std::string_view group(std::string_view text, std::size_t index) const;
};

class Regex {
public:
    // Throws RegexError when the pattern does not compile.
    explicit Regex(std::string_view pattern, RegexOptions options = {});
    static std::optional<Regex> compile(std::string_view pattern, RegexOptions options = {});

    // The whole text matches.
    bool matches(std::string_view text) const;
    // Some part of the text matches.
    bool search(std::string_view text) const;
    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    std::vector<RegexMatch> allMatches(std::string_view text) const;
    // Replaces every match; the template may use $0..$9 and \$ as ICU defines.
    std::string replacingAll(std::string_view text, std::string_view replacementTemplate) const;

    const std::string& pattern() const { return pattern_; }

private:
    std::string pattern_;
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

}  // namespace platform::unicode
