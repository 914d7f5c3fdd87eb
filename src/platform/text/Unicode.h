#pragma once
// Unicode text utilities over ICU: UTF-8 validation and repair, scalar
// properties, grapheme clusters, and locale-free case/diacritic/width folding.
//
// Strings are UTF-8 in std::string / std::string_view everywhere. Text that
// comes from outside (files, network, other processes) goes through
// repairUTF8() once at the boundary; every other function here expects valid
// UTF-8 and, if handed bytes that are not, reads each ill-formed piece as
// U+FFFD rather than failing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::unicode {

inline constexpr char32_t replacementCharacter = 0xFFFD;

// ---- UTF-8 ---------------------------------------------------------------

bool isValidUTF8(std::string_view bytes);

// Replaces every maximal ill-formed subsequence with U+FFFD. Valid input comes
// back unchanged.
std::string repairUTF8(std::string_view bytes);

// Decodes the scalar at bytes[i] and advances i past it. An ill-formed
// sequence yields U+FFFD and advances past its maximal subpart (at least one
// byte). Precondition: i < bytes.size().
char32_t decodeUTF8(std::string_view bytes, std::size_t& i);

// Decodes the scalar that ends just before bytes[end] and moves end back to
// its first byte. Precondition: end > 0.
char32_t decodeUTF8Backward(std::string_view bytes, std::size_t& end);

void appendUTF8(std::string& out, char32_t scalar);
std::u32string toUTF32(std::string_view text);
std::string fromUTF32(std::u32string_view scalars);

bool isASCII(std::string_view text);

// ---- Scalar properties -----------------------------------------------------

// Unicode White_Space.
bool isWhiteSpace(char32_t c);

// The line-break set: LF, VT, FF, CR (U+000A-U+000D), NEL (U+0085), LINE
// SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
constexpr bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Space separators (general category Zs) and the horizontal tab.
bool isSpaceOrTab(char32_t c);

enum class GeneralCategory {
    uppercaseLetter, lowercaseLetter, titlecaseLetter, modifierLetter, otherLetter,
    nonspacingMark, spacingMark, enclosingMark,
    decimalNumber, letterNumber, otherNumber,
    connectorPunctuation, dashPunctuation, openPunctuation, closePunctuation,
    initialPunctuation, finalPunctuation, otherPunctuation,
    mathSymbol, currencySymbol, modifierSymbol, otherSymbol,
    spaceSeparator, lineSeparator, paragraphSeparator,
    control, format, surrogate, privateUse, unassigned,
};

GeneralCategory generalCategory(char32_t c);
bool isLetter(char32_t c);       // L*
bool isMark(char32_t c);         // M*
bool isNumber(char32_t c);       // N*
bool isPunctuation(char32_t c);  // P*
bool isAlphanumeric(char32_t c); // L* or N*
bool isAlphabetic(char32_t c);   // the Alphabetic property (letters, letter numbers, some marks)
// A numeric value of any kind (Numeric_Type is not None): digits of every script, vulgar
// fractions, Roman numerals, CJK number ideographs.
bool isNumeric(char32_t c);
// The Uppercase property (capital letters of every script, and a few symbols such as Ⓐ).
bool isUppercase(char32_t c);
// Emoji_Presentation: drawn as an emoji picture by default (🎵, not ☺).
bool isEmojiPresentation(char32_t c);

// ---- Graphemes -------------------------------------------------------------

// The extended grapheme clusters of the text, as views into it.
std::vector<std::string_view> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);

// ---- Whitespace helpers ----------------------------------------------------

// Removes leading and trailing space separators and tabs.
std::string_view trimSpacesAndTabs(std::string_view text);
// Removes leading and trailing White_Space.
std::string_view trimWhiteSpace(std::string_view text);
// Splits at every White_Space scalar, dropping empty pieces.
std::vector<std::string_view> splitWhiteSpace(std::string_view text);
// The pieces of splitWhiteSpace joined with single U+0020 spaces.
std::string collapseWhiteSpace(std::string_view text);
// Appends the pieces of splitWhiteSpace to out, each after a single space
// when out is not empty.
void appendCollapsed(std::string& out, std::string_view text);

// ---- Case and folding ------------------------------------------------------

// Full lowercase / uppercase mapping with the root locale (no language rules).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

struct FoldOptions {
    bool caseInsensitive = false;      // full case folding
    bool diacriticInsensitive = false; // combining accents removed (é -> e, ё -> е)
    bool widthInsensitive = false;     // full-width and half-width forms to their usual width
};

// Folds the text without any locale. The result is in NFC.
std::string fold(std::string_view text, FoldOptions options);

// The order file browsers give names: case folded, runs of ASCII digits compared by value
// ("Item 2" before "Item 10", "a02x" before "a2y"). Negative, zero or positive.
int localizedStandardCompare(std::string_view a, std::string_view b);

}  // namespace platform::unicode
