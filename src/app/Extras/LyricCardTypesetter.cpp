#include "app/Extras/LyricCardTypesetter.h"

#include <cmath>

#include "core/Extras/LyricCardFit.h"
#include "platform/text/Unicode.h"

namespace tolvin::LyricCardTypesetter {

namespace {
namespace uni = platform::unicode;

platform::TextOptions optionsFor(const platform::Font& font, double kern) {
    platform::TextOptions options;
    options.font = font;
    options.tracking = kern;
    return options;
}

// Each line the text layer breaks at `width`, trimmed of spaces and tabs; empty ones dropped;
// the whole text when nothing is left.
std::vector<std::string> rowsOf(platform::LineBreaker& breaker, double width) {
    const std::string& text = breaker.text();
    if (text.empty()) return {""};
    std::vector<std::string> out;
    for (auto [start, length] : breaker.lineRanges(width)) {
        const std::string_view segment = uni::trimSpacesAndTabs(std::string_view(text).substr(start, length));
        if (!segment.empty()) out.emplace_back(segment);
    }
    if (out.empty()) out.emplace_back(text);
    return out;
}

std::size_t rowCount(const LyricCardLayout& m) {
    std::size_t n = 0;
    for (const auto& r : m.rows) n += r.size();
    return n;
}
}  // namespace

platform::Font font(LyricCardStyle style, double size) {
    using platform::Font;
    using platform::FontWeight;
    switch (style) {
    case LyricCardStyle::poster: return Font::named(condensedFamily, size, FontWeight::bold);
    case LyricCardStyle::paper: return Font::system(size, FontWeight::regular, platform::FontDesign::serif);
    default: return Font::system(size, FontWeight::bold);
    }
}

double trackingFactor(LyricCardStyle style) {
    switch (style) {
    case LyricCardStyle::poster: return 0.004;
    case LyricCardStyle::paper: return -0.004;
    default: return -0.012;
    }
}

std::vector<std::string> rows(std::string_view text, const platform::Font& font, double kern, double width) {
    if (text.empty()) return {""};
    platform::LineBreaker breaker(text, optionsFor(font, kern));
    return rowsOf(breaker, width);
}

LyricCardLayout measure(const std::vector<std::string>& texts, const std::set<int>& runStarts, LyricCardStyle style,
                        double size) {
    const LyricCardTextBox& box = lyric_card_style::textBox(style);
    const platform::Font f = font(style, size);
    const double kern = size * trackingFactor(style);
    LyricCardLayout m;
    m.size = size;
    std::size_t total = 0;
    for (const auto& t : texts) {
        m.rows.push_back(rows(t, f, kern, box.width));
        total += m.rows.back().size();
    }
    const double gaps = texts.empty() ? 0 : double(texts.size() - 1);
    m.height = size * (box.leading * double(total) + box.spacing * gaps + box.runGap * double(runStarts.size()));
    return m;
}

double startingSize(double estimate, const LyricCardTextBox& box) {
    return std::round(std::min(estimate + 10, box.maximumSize));
}

LyricCardLayout fewerRows(const std::vector<std::string>& texts, const std::set<int>& runStarts, LyricCardStyle style,
                          LyricCardLayout m) {
    const LyricCardTextBox& box = lyric_card_style::textBox(style);
    const double floor = std::max(box.minimumSize, 0.86 * m.size);
    const std::size_t rowsNow = rowCount(m);
    for (double u = m.size - 2; u >= floor; u -= 2) {
        LyricCardLayout c = measure(texts, runStarts, style, u);
        if (rowCount(c) < rowsNow) return c;
    }
    return m;
}

LyricCardLayout layout(const std::vector<std::string>& lines, const std::set<int>& runStarts, LyricCardStyle style) {
    const LyricCardTextBox& box = lyric_card_style::textBox(style);
    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (const auto& line : lines) {
        std::string trimmed(uni::trimWhiteSpace(line));
        texts.push_back(box.uppercase ? uni::uppercased(trimmed) : trimmed);
    }
    double z = startingSize(LyricCardFit::fontSize(texts, runStarts, box), box);
    LyricCardLayout m = measure(texts, runStarts, style, z);
    while (m.height > box.height && box.minimumSize < z) {
        z -= 2;
        m = measure(texts, runStarts, style, std::max(z, box.minimumSize));
    }
    m = fewerRows(texts, runStarts, style, std::move(m));
    const platform::TextOptions options = optionsFor(font(style, m.size), m.size * trackingFactor(style));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t full = m.rows[i].size();
        if (full < 2) continue;
        platform::LineBreaker breaker(texts[i], options);
        double lo = 0.45 * box.width, hi = box.width;
        for (int step = 0; step < 9; ++step) {
            const double mid = (lo + hi) / 2;
            if (rowsOf(breaker, mid).size() > full) lo = mid;
            else hi = mid;
        }
        m.rows[i] = rowsOf(breaker, hi);
    }
    return m;
}

}  // namespace tolvin::LyricCardTypesetter
