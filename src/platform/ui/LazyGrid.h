#pragma once
// A vertical grid that builds, measures and draws only the cells that show. Its columns are fixed,
// flexible or adaptive (as many as fit); its rows grow downward, as tall as their tallest cell.
//
//   ScrollView(LazyVGrid({GridItem::adaptive(84, kInfinity, 6)}, presets,
//                        [](const Preset& p) { return p.id; },
//                        [](const Preset& p) { return Chip(p); },
//                        {.alignment = HorizontalAlignment::leading, .spacing = 6}))
//
// A cell is built when it comes into view (inside the enclosing scroll views and the host) and
// dropped when it leaves; a scroll builds only the cells that came in. Cells keep their identity
// by key, like a keyed ForEach, so their view state follows the item. Rows not yet seen are as tall
// as the mean of those seen. Like state(), it keeps its record in the enclosing body: call it
// unconditionally; the body running again builds the cells in view again.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

// One column, or (adaptive) a run of as many columns as fit.
struct GridItem {
    enum class Kind { fixed, flexible, adaptive };
    Kind kind = Kind::flexible;
    double minimum = 10;          // fixed: the width
    double maximum = kInfinity;   // fixed: the width
    std::optional<double> spacing{};      // to the next column (8 when absent)
    std::optional<Alignment> alignment{}; // of a cell in its place; the grid's (centred vertically) when absent

    static GridItem fixed(double width, std::optional<double> spacing = std::nullopt,
                          std::optional<Alignment> alignment = std::nullopt) {
        return {Kind::fixed, width, width, spacing, alignment};
    }
    // Shares what the fixed columns leave with the other non-fixed items, within its bounds.
    static GridItem flexible(double minimum = 10, double maximum = kInfinity, std::optional<double> spacing = std::nullopt,
                             std::optional<Alignment> alignment = std::nullopt) {
        return {Kind::flexible, minimum, maximum, spacing, alignment};
    }
    // As many columns at least `minimum` wide as fit in its share, each at most `maximum`;
    // `spacing` also separates them.
    static GridItem adaptive(double minimum, double maximum = kInfinity, std::optional<double> spacing = std::nullopt,
                             std::optional<Alignment> alignment = std::nullopt) {
        return {Kind::adaptive, minimum, maximum, spacing, alignment};
    }
};

struct LazyGridOptions {
    // Where cells sit across their column, and where the columns sit when they leave some of the
    // grid's width unused.
    HorizontalAlignment alignment = HorizontalAlignment::center;
    std::optional<double> spacing{};  // between rows (8 when absent)
};

// A grid of `count` cells: `keyAt(i)` names cell i (keys are unique; a repeated one shown at the
// same time gets a suffix), `cellAt(i)` builds it. Both are called only for cells in view.
View LazyVGrid(std::vector<GridItem> columns, std::size_t count, std::function<std::string(std::size_t)> keyAt,
               std::function<View(std::size_t)> cellAt, LazyGridOptions options = {});

// One cell per item of `items` (kept by the grid), named by `keyOf(item)`.
template <typename Range, typename KeyOf, typename F>
    requires std::ranges::range<Range>
View LazyVGrid(std::vector<GridItem> columns, const Range& items, KeyOf&& keyOf, F&& make, LazyGridOptions options = {}) {
    using Item = std::ranges::range_value_t<Range>;
    auto kept = std::make_shared<const std::vector<Item>>(std::ranges::begin(items), std::ranges::end(items));
    return LazyVGrid(
        std::move(columns), kept->size(),
        [kept, keyOf = std::forward<KeyOf>(keyOf)](std::size_t i) { return detail::forEachKey(keyOf((*kept)[i])); },
        [kept, make = std::forward<F>(make)](std::size_t i) { return make((*kept)[i]); }, options);
}

// The columns a grid of `columns` makes in `width` (x from the grid's leading edge), for tests and
// for views that line up with a grid.
struct GridColumn {
    double x = 0, width = 0;
    Alignment alignment{};
};
std::vector<GridColumn> resolveGridColumns(const std::vector<GridItem>& columns, double width,
                                           HorizontalAlignment alignment = HorizontalAlignment::center);

}  // namespace platform::ui
