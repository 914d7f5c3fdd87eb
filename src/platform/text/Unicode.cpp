/*
 * Handles UTF-8 text at the level of scalars, graphemes and words, with ICU supplying the Unicode
 * data. Decoding rests on one strict sequence scanner; malformed bytes come out as U+FFFD, and
 * each decoding step consumes at least one byte, so loops over bad input end. Splitting and
 * trimming return views into the caller's text, which must outlive them, while case changes and
 * folding return new strings. Many functions take a shortcut for ASCII, which has to agree with
 * the ICU path. The grapheme code keeps a break iterator per thread.
 */
#include "platform/text/Unicode.h"

#include "platform/text/Emoji.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>
#include <mutex>

namespace platform::unicode {

// ---- UTF-8 ---------------------------------------------------------------

namespace {

// Length of the well-formed prefix of a sequence starting at bytes[i]
// (Unicode Table 3-7); 0 when the lead byte itself is ill-formed.
// `complete` says whether the whole sequence was well formed.
std::size_t scanSequence(std::string_view s, std::size_t i, char32_t& out, bool& complete) {
    // Needs i < s.size(). For E2 82 41 the third byte does not fit, so the result is 2 with
    // `complete` false: the caller replaces E2 82 as one unit and goes on at 41. `out` is set only
    // when the sequence is complete.
    const auto b0 = static_cast<unsigned char>(s[i]);
    complete = false;
    if (b0 < 0x80) {
        out = b0;
        complete = true;
        return 1;
    }
    std::size_t need;
    // Bounds for the first continuation byte only; some lead bytes narrow them below, and later
    // bytes use the full 80 to BF.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    // C0 and C1 are left out because they could only encode ASCII in two bytes, an overlong form.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1; cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2; cp = b0 & 0x0F;
        // A lower second byte would encode a value under U+0800, which belongs in a shorter
        // sequence.
        if (b0 == 0xE0) lo = 0xA0;
        // Higher second bytes would give the surrogates U+D800 to U+DFFF, which UTF-8 may not
        // carry.
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3; cp = b0 & 0x07;
        // Below 90 the value would fit in three bytes.
        if (b0 == 0xF0) lo = 0x90;
        // Above 8F the value would pass U+10FFFF, the last code point.
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    std::size_t n = 1;
    for (std::size_t k = 0; k < need; ++k) {
        // The text ends inside the sequence; the bytes seen so far count as one malformed unit.
        if (i + n >= s.size()) return n;
        const auto b = static_cast<unsigned char>(s[i + n]);
        const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
        if (b < l || b > h) return n;
        // Each byte adds six bits. For E2 82 AC, cp goes from 2 to 0x82 to 0x20AC, the euro sign.
        cp = (cp << 6) | (b & 0x3F);
        ++n;
    }
    out = cp;
    complete = true;
    return n;
}

}  // namespace

// Needs i < bytes.size() and moves i past what it read. A real U+FFFD in the text and a malformed
// sequence give the same result, so callers that must tell them apart use isValidUTF8.
char32_t decodeUTF8(std::string_view bytes, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    char32_t cp = 0;
    bool complete = false;
    const std::size_t n = scanSequence(bytes, i, cp, complete);
    // An impossible lead byte scans as 0; stepping one byte keeps callers' loops moving.
    i += n == 0 ? 1 : n;
    return complete ? cp : replacementCharacter;
}

// Needs end > 0 and moves `end` back to the start of the scalar it returns. It guesses a start and
// checks it with the forward decoder.
char32_t decodeUTF8Backward(std::string_view bytes, std::size_t& end) {
    const auto last = static_cast<unsigned char>(bytes[end - 1]);
    if (last < 0x80) {
        --end;
        return last;
    }
    // Look back over at most three continuation bytes for a lead byte whose
    // sequence ends exactly here.
    std::size_t start = end - 1;
    for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80; ++k) {
        --start;
    }
    std::size_t i = start;
    const char32_t cp = decodeUTF8(bytes, i);
    // Also true for a cut-off sequence: E2 82 at the end is taken back as one U+FFFD, as decoding
    // forward would do. For 41 80 the decoder stops after 41, so only the stray 80 is dropped.
    if (i == end) {
        end = start;
        return cp;
    }
    --end;
    return replacementCharacter;
}

bool isValidUTF8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        bool complete;
        // A complete sequence has a length of at least 1, so the loop advances.
        const std::size_t n = scanSequence(bytes, i, cp, complete);
        if (!complete) return false;
        i += n;
    }
    return true;
}

std::string repairUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    // One bad byte can grow into the three bytes of U+FFFD; the extra room covers a few of these
    // before the string must reallocate.
    out.reserve(bytes.size() + 16);
    std::size_t i = 0;
    while (i < bytes.size()) appendUTF8(out, decodeUTF8(bytes, i));
    return out;
}

void appendUTF8(std::string& out, char32_t c) {
    // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them keeps the appended
    // bytes well formed.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacementCharacter;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // The lead byte holds the top bits and each further byte six more: U+00E9 gives C3 (0xC0
        // with 3) and A9 (0x80 with 0x29).
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::u32string toUTF32(std::string_view text) {
    std::u32string out;
    // A scalar takes at least one byte, so the byte count is an upper bound.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out.push_back(decodeUTF8(text, i));
    return out;
}

std::string fromUTF32(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) appendUTF8(out, c);
    return out;
}

bool isASCII(std::string_view text) {
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    }
    return true;
}

// ---- Scalar properties -----------------------------------------------------

bool isWhiteSpace(char32_t c) {
    // 09 to 0D covers tab, line feed, vertical tab, form feed and carriage return.
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Line breaks are not included, but the no-break space U+00A0 is, since it belongs to the space
// separator category.
bool isSpaceOrTab(char32_t c) {
    if (c < 0x80) return c == ' ' || c == '\t';
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

GeneralCategory generalCategory(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_UPPERCASE_LETTER: return GeneralCategory::uppercaseLetter;
        case U_LOWERCASE_LETTER: return GeneralCategory::lowercaseLetter;
        case U_TITLECASE_LETTER: return GeneralCategory::titlecaseLetter;
        case U_MODIFIER_LETTER: return GeneralCategory::modifierLetter;
        case U_OTHER_LETTER: return GeneralCategory::otherLetter;
        case U_NON_SPACING_MARK: return GeneralCategory::nonspacingMark;
        case U_COMBINING_SPACING_MARK: return GeneralCategory::spacingMark;
        case U_ENCLOSING_MARK: return GeneralCategory::enclosingMark;
        case U_DECIMAL_DIGIT_NUMBER: return GeneralCategory::decimalNumber;
        case U_LETTER_NUMBER: return GeneralCategory::letterNumber;
        case U_OTHER_NUMBER: return GeneralCategory::otherNumber;
        case U_CONNECTOR_PUNCTUATION: return GeneralCategory::connectorPunctuation;
        case U_DASH_PUNCTUATION: return GeneralCategory::dashPunctuation;
        case U_START_PUNCTUATION: return GeneralCategory::openPunctuation;
        case U_END_PUNCTUATION: return GeneralCategory::closePunctuation;
        case U_INITIAL_PUNCTUATION: return GeneralCategory::initialPunctuation;
        case U_FINAL_PUNCTUATION: return GeneralCategory::finalPunctuation;
        case U_OTHER_PUNCTUATION: return GeneralCategory::otherPunctuation;
        case U_MATH_SYMBOL: return GeneralCategory::mathSymbol;
        case U_CURRENCY_SYMBOL: return GeneralCategory::currencySymbol;
        case U_MODIFIER_SYMBOL: return GeneralCategory::modifierSymbol;
        case U_OTHER_SYMBOL: return GeneralCategory::otherSymbol;
        case U_SPACE_SEPARATOR: return GeneralCategory::spaceSeparator;
        case U_LINE_SEPARATOR: return GeneralCategory::lineSeparator;
        case U_PARAGRAPH_SEPARATOR: return GeneralCategory::paragraphSeparator;
        case U_CONTROL_CHAR: return GeneralCategory::control;
        case U_FORMAT_CHAR: return GeneralCategory::format;
        case U_SURROGATE: return GeneralCategory::surrogate;
        case U_PRIVATE_USE_CHAR: return GeneralCategory::privateUse;
        // Also takes ICU's own value for unassigned code points, which has no case above.
        default: return GeneralCategory::unassigned;
    }
}

namespace {
// ICU gives each general category one bit, so a single test can cover a whole group of them.
inline bool inMask(char32_t c, uint32_t mask) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}
}  // namespace

bool isLetter(char32_t c) {
    // Setting bit 0x20 maps capitals onto small letters. The neighbours stay out: "@" becomes
    // 0x60, just below "a", and "[" becomes 0x7B, just above "z".
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return inMask(c, U_GC_L_MASK);
}
// ASCII has no marks, so it needs no lookup.
bool isMark(char32_t c) { return c >= 0x80 && inMask(c, U_GC_M_MASK); }
bool isNumber(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return inMask(c, U_GC_N_MASK);
}
bool isPunctuation(char32_t c) { return inMask(c, U_GC_P_MASK); }
// Wider than isLetter: the property also covers letter-like numbers such as Roman numerals and
// many vowel signs.
bool isAlphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
// Goes by numeric value and not by category, so the ideograph for "one" counts here but not in
// isNumber, where it is a letter.
bool isNumeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isUppercase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}
bool isEmojiPresentation(char32_t c) {
    // U+231A is the lowest scalar with this property, so the comparison spares the lookup for
    // common text.
    return c >= 0x231A && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

bool isEmojiScalar(char32_t c) {
    if (c < 0xA9) return false;
    // The keycap mark and the tag characters have none of the properties tested below, so they are
    // named by hand.
    if (c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F)) return true;
    const UChar32 u = UChar32(c);
    return u_hasBinaryProperty(u, UCHAR_EXTENDED_PICTOGRAPHIC) || u_hasBinaryProperty(u, UCHAR_REGIONAL_INDICATOR) ||
           u_hasBinaryProperty(u, UCHAR_EMOJI_MODIFIER);
}

bool isAlphanumeric(char32_t c) {
    if (c < 0x80) return isLetter(c) || isNumber(c);
    // Uses the categories, as isLetter and isNumber do, so an alphabetic mark is not alphanumeric.
    return inMask(c, U_GC_L_MASK | U_GC_N_MASK);
}

// ---- Graphemes -------------------------------------------------------------

namespace {

// Creating a break iterator loads rules; each thread keeps its own clone.
icu::BreakIterator* characterBreaker() {
    static std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    // Null when the prototype could not be made; eachGrapheme then falls back to single scalars.
    thread_local std::unique_ptr<icu::BreakIterator> local(prototype ? prototype->clone() : nullptr);
    return local.get();
}

// Hands `fn` the clusters in order, as views that together cover the whole text. `fn` must not
// call this again with non-ASCII text: the thread's iterator is shared, and a nested call would
// point it at another text in mid-walk.
template <class F>
void eachGrapheme(std::string_view text, F&& fn) {
    if (isASCII(text)) {
        for (std::size_t i = 0; i < text.size();) {
            // Carriage return plus line feed is the one cluster of two characters that ASCII can
            // form, so no break data is needed.
            const std::size_t n = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            fn(text.substr(i, n));
            i += n;
        }
        return;
    }
    icu::BreakIterator* it = characterBreaker();
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
    if (it == nullptr || U_FAILURE(status)) {
        // No break data: fall back to one scalar per cluster.
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t from = i;
            decodeUTF8(text, i);
            fn(text.substr(from, i - from));
        }
        utext_close(&ut);
        return;
    }
    it->setText(&ut, status);
    // Boundaries are byte offsets because the UText reads UTF-8 directly, so they can cut `text`
    // without conversion.
    int32_t prev = it->first();
    for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
        fn(text.substr(static_cast<std::size_t>(prev), static_cast<std::size_t>(next - prev)));
        prev = next;
    }
    // Detach the iterator from the stack UText before it goes away.
    icu::UnicodeString empty;
    it->setText(empty);
    utext_close(&ut);
}

}  // namespace

std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> out;
    eachGrapheme(text, [&](std::string_view g) { out.push_back(g); });
    return out;
}

// Counts without storing the clusters. An "e" followed by a combining accent is one, and so is a
// carriage return with its line feed.
std::size_t graphemeCount(std::string_view text) {
    std::size_t n = 0;
    eachGrapheme(text, [&](std::string_view) { ++n; });
    return n;
}

// ---- Whitespace helpers ----------------------------------------------------

namespace {

// Moves both ends inward by whole scalars, so a multi-byte space is never cut in half.
template <class Pred>
std::string_view trimBy(std::string_view text, Pred pred) {
    std::size_t b = 0;
    while (b < text.size()) {
        // Decodes with a copy, so `b` stays in front of the first scalar that is kept.
        std::size_t i = b;
        if (!pred(decodeUTF8(text, i))) break;
        b = i;
    }
    std::size_t e = text.size();
    // When the first loop took everything, `b` equals `e` and the result is empty. Otherwise the
    // scalar at `b` fails `pred`, which stops this loop too.
    while (e > b) {
        std::size_t j = e;
        if (!pred(decodeUTF8Backward(text, j))) break;
        e = j;
    }
    return text.substr(b, e - b);
}

// Calls `fn` once per run of non-white text and never with an empty piece, so leading, trailing
// and doubled spaces leave no trace.
template <class F>
void eachPiece(std::string_view text, F&& fn) {
    std::size_t start = 0, i = 0;
    bool inPiece = false;
    while (i < text.size()) {
        // The start of this scalar, which is where a piece ends if the scalar is white space; `i`
        // has already moved past it.
        const std::size_t at = i;
        const char32_t c = decodeUTF8(text, i);
        if (isWhiteSpace(c)) {
            if (inPiece) fn(text.substr(start, at - start));
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            start = at;
        }
    }
    // A piece that runs to the end of the text has no separator after it to trigger the call.
    if (inPiece) fn(text.substr(start));
}

}  // namespace

std::string_view trimSpacesAndTabs(std::string_view text) { return trimBy(text, isSpaceOrTab); }
std::string_view trimWhiteSpace(std::string_view text) { return trimBy(text, isWhiteSpace); }

std::vector<std::string_view> splitWhiteSpace(std::string_view text) {
    std::vector<std::string_view> out;
    eachPiece(text, [&](std::string_view p) { out.push_back(p); });
    return out;
}

// Puts a space before a piece whenever `out` already holds something, so texts added in turn stay
// one space apart: "a" and then " b  c " give "a b c". White text alone leaves `out` unchanged.
void appendCollapsed(std::string& out, std::string_view text) {
    eachPiece(text, [&](std::string_view p) {
        if (!out.empty()) out.push_back(' ');
        out.append(p);
    });
}

std::string collapseWhiteSpace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendCollapsed(out, text);
    return out;
}

// ---- Case and folding ------------------------------------------------------

namespace {

icu::UnicodeString toICU(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromICU(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Combining accents of the Latin, Greek and Cyrillic scripts (and their
// supplements). Marks that spell a script's letters (Indic vowel signs,
// viramas, kana voicing marks) are not diacritics here.
bool isAccentMark(UChar32 c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

}  // namespace

std::string lowercased(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        for (char& ch : out) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString s = toICU(text);
    // The root locale keeps the result the same for every user; Turkish rules, for instance, would
    // treat "I" differently.
    s.toLower(icu::Locale::getRoot());
    return fromICU(s);
}

std::string uppercased(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        for (char& ch : out) {
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        }
        return out;
    }
    icu::UnicodeString s = toICU(text);
    // The result can be longer than the input, as a sharp s becomes "SS".
    s.toUpper(icu::Locale::getRoot());
    return fromICU(s);
}

// The order matters: width forms are mapped first so that case folding sees plain letters, accents
// are then removed from decomposed text, and NFC comes last. Non-ASCII text is composed even with
// no option set, so equal strings in different normal forms fold alike. A step ICU cannot perform
// is skipped and the rest still run.
std::string fold(std::string_view text, FoldOptions options) {
    if (isASCII(text)) {
        // ASCII has no accents and no width forms; only case can change.
        std::string out(text);
        if (options.caseInsensitive) {
            for (char& ch : out) {
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            }
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString s = toICU(text);
    if (options.widthInsensitive) {
        const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString out;
            for (int32_t i = 0; i < s.length();) {
                const UChar32 c = s.char32At(i);
                i += U16_LENGTH(c);
                const int dt = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
                icu::UnicodeString mapped;
                // Only wide and narrow forms are mapped, so other compatibility characters such as
                // ligatures stay. Fullwidth U+FF21 becomes "A"; a halfwidth kana and its voicing
                // mark become a letter and a combining mark, which NFC joins later.
                if ((dt == U_DT_WIDE || dt == U_DT_NARROW) && nfkd->getDecomposition(c, mapped)) {
                    out.append(mapped);
                } else {
                    out.append(c);
                }
            }
            s = out;
        }
        // ICU calls return at once on a failed status, so an error here must not carry into the
        // next steps.
        status = U_ZERO_ERROR;
    }
    // Full folding may lengthen the text: a sharp s becomes "ss".
    if (options.caseInsensitive) s.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (options.diacriticInsensitive) {
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString d = nfd->normalize(s, status);
            if (U_SUCCESS(status)) {
                icu::UnicodeString out;
                for (int32_t i = 0; i < d.length();) {
                    const UChar32 c = d.char32At(i);
                    i += U16_LENGTH(c);
                    // "é" arrives as "e" and U+0301 and loses the mark. The kana "が" arrives as
                    // "か" and U+3099, which is kept, and NFC below rebuilds it.
                    if (!isAccentMark(c)) out.append(c);
                }
                s = out;
            }
        }
        status = U_ZERO_ERROR;
    }
    if (nfc != nullptr) {
        UErrorCode st = U_ZERO_ERROR;
        icu::UnicodeString n = nfc->normalize(s, st);
        if (U_SUCCESS(st)) s = n;
    }
    return fromICU(s);
}

namespace {

bool isDigitByte(char c) { return c >= '0' && c <= '9'; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Runs of digits by value, everything else byte by byte after `lower` (UTF-8 bytes order as their
// scalars do).
template <typename Lower>
int compareFolded(std::string_view a, std::string_view b, Lower lower) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigitByte(a[i]) && isDigitByte(b[j])) {
            // Leading zeros do not affect the value, so they are passed over before lengths are
            // compared.
            std::size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            std::size_t ei = si, ej = sj;
            while (ei < a.size() && isDigitByte(a[ei])) ++ei;
            while (ej < b.size() && isDigitByte(b[ej])) ++ej;
            // Without leading zeros, more digits mean a larger number: in "img007" and "img12",
            // "7" has one digit and "12" has two, so the first sorts earlier. No integer is built,
            // so long runs cannot overflow.
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            // With equal lengths, comparing the digits as text gives their numeric order.
            if (int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0) return c < 0 ? -1 : 1;
            // Equal values let the walk go on past both runs, so "a007" and "a7" can end up equal.
            i = ei;
            j = ej;
            continue;
        }
        // Compared as unsigned; with a signed char, bytes from 0x80 up would sort before ASCII.
        const auto ca = static_cast<unsigned char>(lower(a[i])), cb = static_cast<unsigned char>(lower(b[j]));
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One text ran out first with all before it equal, so the shorter one sorts earlier.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

// Gives -1, 0 or 1. Zero does not mean identical bytes, since "A1" and "a01" compare equal, so a
// caller that needs a fixed order must break such ties itself.
int localizedStandardCompare(std::string_view a, std::string_view b) {
    // Plain ASCII is compared in place with no copies. Otherwise both sides are folded first,
    // which is why the function passed below leaves the bytes alone.
    if (isASCII(a) && isASCII(b)) return compareFolded(a, b, asciiLower);
    return compareFolded(fold(repairUTF8(a), {.caseInsensitive = true}), fold(repairUTF8(b), {.caseInsensitive = true}),
                         [](char c) { return c; });
}

}  // namespace platform::unicode
