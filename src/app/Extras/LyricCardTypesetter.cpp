#include "app/Extras/LyricCardTypesetter.h"

#include <cmath>
#include <functional>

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
std::vector<std::string> rowsOf(const platform::LineBreaker& breaker, double width) {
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
// The first size up to 14 % (in 2-point steps, not below the minimum) smaller than `m`'s whose
// rows are strictly fewer; `m` when none is.
LyricCardLayout fewerRowsWith(const std::function<LyricCardLayout(double)>& measureAt, const LyricCardTextBox& box,
                              LyricCardLayout m) {
    const double floor = std::max(box.minimumSize, 0.86 * m.size);
    const std::size_t rowsNow = rowCount(m);
    for (double u = m.size - 2; u >= floor; u -= 2) {
        LyricCardLayout c = measureAt(u);
        if (rowCount(c) < rowsNow) return c;
    }
    return m;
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
    return fewerRowsWith([&](double u) { return measure(texts, runStarts, style, u); }, lyric_card_style::textBox(style),
                         std::move(m));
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
    // Each text is shaped once, at the starting size. The faces are drawn without hinting and
    // the kern is a fixed share of the size, so a text's widths at another size are these times
    // the ratio of the sizes: breaking at width w there is breaking at w times shaped / size here.
    const double shapedSize = z;
    const platform::TextOptions shapedOptions = optionsFor(font(style, z), z * trackingFactor(style));
    std::vector<platform::LineBreaker> shaped;
    shaped.reserve(texts.size());
    for (const auto& t : texts) shaped.emplace_back(t, shapedOptions);
    auto rowsAt = [&](std::size_t i, double size, double width) { return rowsOf(shaped[i], width * shapedSize / size); };
    auto measureAt = [&](double size) {
        LyricCardLayout m;
        m.size = size;
        std::size_t total = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            m.rows.push_back(rowsAt(i, size, box.width));
            total += m.rows.back().size();
        }
        const double gaps = texts.empty() ? 0 : double(texts.size() - 1);
        m.height = size * (box.leading * double(total) + box.spacing * gaps + box.runGap * double(runStarts.size()));
        return m;
    };

    LyricCardLayout m = measureAt(z);
    while (m.height > box.height && box.minimumSize < z) {
        z -= 2;
        m = measureAt(std::max(z, box.minimumSize));
    }
    m = fewerRowsWith(measureAt, box, std::move(m));
    // Balance: the narrowest width (from 45 % of the box) that keeps each line's row count.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t full = m.rows[i].size();
        if (full < 2) continue;
        double lo = 0.45 * box.width, hi = box.width;
        for (int step = 0; step < 9; ++step) {
            const double mid = (lo + hi) / 2;
            if (rowsAt(i, m.size, mid).size() > full) lo = mid;
            else hi = mid;
        }
        m.rows[i] = rowsAt(i, m.size, hi);
    }
    return m;
}

}  // namespace tolvin::LyricCardTypesetter
