/*
 * Runs ICU regular expressions over UTF-8 text. The constructor compiles the pattern into a shared
 * immutable holder, and each query then builds a short-lived matcher on it. Testing and finding
 * read the caller's bytes in place, which makes match ranges byte offsets, while replacing goes
 * through UTF-16 and back. Failure to compile throws or gives nothing, whereas failure during a
 * query reads as no match or unchanged text.
 */
#include "platform/text/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace platform::unicode {

// Keeps ICU types out of the header. Copies of a Regex share one compiled pattern through it.
struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString toICU(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

uint32_t flagsOf(RegexOptions o) {
    uint32_t f = 0;
    if (o.caseInsensitive) f |= UREGEX_CASE_INSENSITIVE;
    if (o.multiline) f |= UREGEX_MULTILINE;
    if (o.dotMatchesLineBreaks) f |= UREGEX_DOTALL;
    if (o.allowCommentsAndWhitespace) f |= UREGEX_COMMENTS;
    return f;
}

// A matcher reading the UTF-8 bytes directly, so that match indexes are byte
// offsets into the caller's text.
class Utf8Matcher {
public:
    // On failure `matcher_` stays null, so callers test get() before they use it or call
    // current(). The text is not copied and must outlive this object.
    Utf8Matcher(const icu::RegexPattern& pattern, std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&ut_, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_FAILURE(status)) return;
        matcher_.reset(pattern.matcher(status));
        if (U_FAILURE(status)) {
            matcher_.reset();
            return;
        }
        // The matcher was created without input; this call points it at the UTF-8 text.
        matcher_->reset(&ut_);
    }
    ~Utf8Matcher() {
        // The matcher reads through the UText, so it is destroyed before the UText is closed.
        matcher_.reset();
        utext_close(&ut_);
    }
    Utf8Matcher(const Utf8Matcher&) = delete;
    Utf8Matcher& operator=(const Utf8Matcher&) = delete;

    icu::RegexMatcher* get() { return matcher_.get(); }

    // Valid only after a successful find or match, since the groups are read from the matcher's
    // present state.
    RegexMatch current() {
        RegexMatch m;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t count = matcher_->groupCount();
        m.groups.reserve(static_cast<std::size_t>(count) + 1);
        for (int32_t g = 0; g <= count; ++g) {
            const int64_t s = matcher_->start64(g, status);
            const int64_t e = matcher_->end64(g, status);
            // ICU reports -1 for a group that took no part. With "(a)|(b)" on "b", group 1 gets no
            // range and group 2 gets location 0, length 1.
            if (U_FAILURE(status) || s < 0 || e < s) {
                m.groups.push_back(std::nullopt);
                // Later groups must still be read, and ICU calls do nothing while the status holds
                // an error.
                status = U_ZERO_ERROR;
            } else {
                m.groups.push_back(RegexMatch::Range{static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)});
            }
        }
        return m;
    }

private:
    UText ut_ = UTEXT_INITIALIZER;
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

}  // namespace

std::string_view RegexMatch::group(std::string_view text, std::size_t index) const {
    if (index >= groups.size() || !groups[index]) return {};
    const Range r = *groups[index];
    // The ranges may be applied to a text other than the one searched; substr would throw for a
    // start past its end.
    if (r.location > text.size()) return {};
    return text.substr(r.location, r.length);
}

Regex::Regex(std::string_view pattern, RegexOptions options) : pattern_(pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError perr{};
    auto impl = std::make_shared<Impl>();
    impl->pattern.reset(icu::RegexPattern::compile(toICU(pattern), flagsOf(options), perr, status));
    if (U_FAILURE(status) || !impl->pattern) {
        throw RegexError("invalid regular expression at offset " + std::to_string(perr.offset) + ": " +
                         u_errorName(status));
    }
    // Set only after the pattern compiled, so the queries can dereference it without a check.
    impl_ = std::move(impl);
}

std::optional<Regex> Regex::compile(std::string_view pattern, RegexOptions options) {
    try {
        return Regex(pattern, options);
    } catch (const RegexError&) {
        return std::nullopt;
    }
}

bool Regex::matches(std::string_view text) const {
    Utf8Matcher m(*impl_->pattern, text);
    if (!m.get()) return false;
    UErrorCode status = U_ZERO_ERROR;
    // Unlike find(), this must cover the text from start to end: "b+" does not match "abb" here,
    // though search() finds it.
    const bool r = m.get()->matches(status);
    return U_SUCCESS(status) && r;
}

bool Regex::search(std::string_view text) const {
    Utf8Matcher m(*impl_->pattern, text);
    return m.get() && m.get()->find();
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    Utf8Matcher m(*impl_->pattern, text);
    if (!m.get() || !m.get()->find()) return std::nullopt;
    return m.current();
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
    std::vector<RegexMatch> out;
    Utf8Matcher m(*impl_->pattern, text);
    // Each find() below resumes after the last match, and ICU steps on past an empty one, so the
    // loop ends.
    if (!m.get()) return out;
    while (m.get()->find()) out.push_back(m.current());
    return out;
}

std::string Regex::replacingAll(std::string_view text, std::string_view replacementTemplate) const {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher keeps a reference to this string, so it has to live until replaceAll is done.
    const icu::UnicodeString input = toICU(text);
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString result = matcher->replaceAll(toICU(replacementTemplate), status);
    // A template ICU rejects, such as one naming a group the pattern lacks, leaves the text as it
    // was.
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    result.toUTF8String(out);
    return out;
}

}  // namespace platform::unicode
