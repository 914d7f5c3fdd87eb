/*
 * Estimates how tall a block of lyric lines becomes at a font size and steps the size down until
 * the block fits its box. Each line is first reduced to the widths of its words in ems, which do
 * not depend on the size, so the search measures the text once and repeats only the wrapping. The
 * single-size functions go through the same wrapping and measure afresh on each call. Nothing is
 * kept between calls.
 */
#include "core/Extras/LyricCardFit.h"

#include <cmath>

#include "platform/text/Unicode.h"

namespace tolvin::LyricCardFit {

namespace {
namespace uni = platform::unicode;

// Words are widened by 6 %, which makes the estimate lean towards more rows and so a smaller size.
constexpr double kWordFactor = 1.06;
constexpr double kSpace = 0.26;

bool isWideEastAsian(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// A line as the fit sees it: the em width of each word, measured once for every size tried.
std::vector<double> wordEms(std::string_view line, bool uppercase) {
    // Upper-casing comes before measuring because capitals can have other advances; `upper` must
    // outlive the view taken of it.
    const std::string upper = uppercase ? uni::uppercased(line) : std::string();
    const std::string_view text = uppercase ? std::string_view(upper) : line;
    std::vector<double> words;
    double ems = 0;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = uni::decodeUTF8(text, i);
        // Only U+0020 ends a word. Leading, trailing and repeated spaces add no empty words, and
        // other white space counts into the word around it.
        if (c == ' ') {
            if (inWord) words.push_back(ems);
            inWord = false;
            ems = 0;
            continue;
        }
        inWord = true;
        ems += advance(c);
    }
    if (inWord) words.push_back(ems);
    return words;
}

int rowsOf(const std::vector<double>& words, double size, const LyricCardTextBox& box) {
    // A width that is zero, negative, NaN or infinite cannot wrap anything, so each word gets a
    // row of its own and an empty line still counts as one.
    if (!(box.width > 0) || !std::isfinite(box.width)) return std::max<int>(1, int(words.size()));
    const double space = size * kSpace * box.glyphScale;
    long long rows = 1;
    double x = 0;
    for (double ems : words) {
        double w = size * ems * box.glyphScale * kWordFactor;
        if (x != 0) {
            if (x + space + w <= box.width) {
                x += space + w;
                continue;
            }
            ++rows;
        }
        // A word wider than the box is cut over as many rows as it needs.
        if (w > box.width * 64 && std::isfinite(w)) {
            // The loop below takes off one box width per pass, so a huge word is shortened by
            // division first. With a width of 100 and a word of 6450, extra is 64 and a rest of 50
            // is left.
            const double extra = std::ceil(w / box.width) - 1;
            rows += (long long)extra;
            w -= extra * box.width;
        }
        // A word exactly as wide as the box stays on one row. A word of 250 in a box of 100 adds
        // two rows, and its last 50 stay open for the next word.
        while (box.width < w) {
            ++rows;
            w -= box.width;
        }
        x = w;
    }
    // The count is capped before the cast so that it cannot overflow an int.
    return int(std::min<long long>(rows, 1 << 30));
}

// Rows count with the leading; spacing applies between lines, not between the rows of one line,
// and runGap once per run start. Size 20, leading 1.2, 3 rows, 2 lines, spacing 0.5 and one run
// gap of 0.5 give 72 + 20 = 92.
double heightOf(long long rows, std::size_t lines, const std::set<int>& runStarts, double size,
                const LyricCardTextBox& box) {
    const double gaps = lines > 0 ? double(lines - 1) : 0;
    return box.leading * size * double(rows) + size * (box.spacing * gaps + box.runGap * double(runStarts.size()));
}
}  // namespace

double advance(char32_t c) {
    // The wide ranges are tested first, so a full-width capital counts as 1.0 and not as 0.68.
    if (isWideEastAsian(c)) return 1.0;
    if (uni::isEmojiPresentation(c)) return 1.15;
    switch (c) {
    case ' ': return kSpace;
    case '!': case '\'': case ',': case '.': case ':': case ';': case 'I': case 'i': case 'j': case 'l': case '|':
    case 0x2018: case 0x2019: return 0.30;
    case 'M': case 'W': case 'm': case 'w': return 0.86;
    case 'f': case 'r': case 't': return 0.42;
    default: break;
    }
    if (uni::isUppercase(c)) return 0.68;
    if (uni::isNumeric(c)) return 0.60;
    return 0.56;
}

int rows(std::string_view line, double size, const LyricCardTextBox& box) {
    return rowsOf(wordEms(line, box.uppercase), size, box);
}

double height(const std::vector<std::string>& lines, const std::set<int>& runStarts, double size,
              const LyricCardTextBox& box) {
    long long total = 0;
    for (const auto& line : lines) total += rows(line, size, box);
    return heightOf(total, lines.size(), runStarts, size, box);
}

double fontSize(const std::vector<std::string>& lines, const std::set<int>& runStarts, const LyricCardTextBox& box) {
    if (lines.empty()) return box.maximumSize;
    if (box.minimumSize >= box.maximumSize) return box.minimumSize;
    std::vector<std::vector<double>> words;
    words.reserve(lines.size());
    for (const auto& line : lines) words.push_back(wordEms(line, box.uppercase));
    // The first size that fits is the largest one on this grid of whole steps. If none fits, the
    // minimum is returned although the block may be taller than the box.
    for (double s = box.maximumSize; s > box.minimumSize; s -= 1) {
        long long total = 0;
        for (const auto& w : words) total += rowsOf(w, s, box);
        if (heightOf(total, lines.size(), runStarts, s, box) <= box.height) return s;
    }
    return box.minimumSize;
}

}  // namespace tolvin::LyricCardFit
