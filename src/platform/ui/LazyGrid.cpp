// The lazy vertical grid: columns resolved from grid items, rows measured as they come into view,
// cells built only while they show.

#include "platform/ui/LazyGrid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/runtime/Observable.h"
#include "platform/ui/Element.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/State.h"

namespace platform::ui {

// Named rather than anonymous: a unity batch shares one anonymous namespace.
namespace lazygrid {

constexpr double kDefaultSpacing = 8;
// However wide the grid, no more columns than this (an adaptive item in a huge width).
constexpr std::size_t kMaxColumns = 1024;
// Row tables kept for other column layouts (a stack probing the grid at several widths).
constexpr std::size_t kRowTables = 4;
// Rows measured to guess the others when those measured so far have no height.
constexpr std::size_t kProbeRows = 32;

std::uint64_t nextGridID() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

double cleanSpacing(std::optional<double> s) {
    if (!s) return kDefaultSpacing;
    return std::isfinite(*s) ? std::max(0.0, *s) : kDefaultSpacing;
}

// Grid items with their lengths made sound: NaN and negative widths are 0, a maximum below its
// minimum is the minimum, and an adaptive column is at least one point wide (a zero-wide one
// would fit without end).
struct Item {
    GridItem::Kind kind;
    double minimum, maximum, spacing;
    Alignment alignment;
};

std::vector<Item> cleanItems(const std::vector<GridItem>& items, HorizontalAlignment grid) {
    std::vector<Item> out;
    const std::vector<GridItem> one{GridItem::flexible()};
    for (const GridItem& g : items.empty() ? one : items) {
        Item i{g.kind, 0, kInfinity, cleanSpacing(g.spacing), g.alignment.value_or(Alignment{grid, VerticalAlignment::center})};
        i.minimum = std::isfinite(g.minimum) && g.minimum > 0 ? g.minimum : 0;
        i.maximum = std::isnan(g.maximum) ? kInfinity : std::max(i.minimum, g.maximum);
        if (g.kind == GridItem::Kind::fixed) i.maximum = i.minimum;
        if (g.kind == GridItem::Kind::adaptive) {
            i.minimum = std::max(i.minimum, 1.0);
            i.maximum = std::max(i.maximum, i.minimum);
        }
        out.push_back(i);
    }
    return out;
}

struct Columns {
    std::vector<GridColumn> columns;  // x from the leading edge of the columns
    double width = 0;                 // from the first column's leading edge to the last's trailing
    bool bounded = true;              // no item would take more than it has
};

// Shares `remaining` among items within their bounds: those a share would push outside their
// bounds get their bound first, the others split what is left.
std::vector<double> share(double remaining, std::vector<std::pair<double, double>> bounds) {
    std::vector<double> out(bounds.size(), 0);
    std::vector<std::size_t> open(bounds.size());
    for (std::size_t i = 0; i < open.size(); ++i) open[i] = i;
    while (!open.empty()) {
        const double each = remaining / double(open.size());
        bool settled = false;
        for (int pass = 0; pass < 2 && !settled; ++pass) {
            for (auto it = open.begin(); it != open.end();) {
                const auto [lo, hi] = bounds[*it];
                const bool outside = pass == 0 ? lo > each : hi < each;
                if (!outside) {
                    ++it;
                    continue;
                }
                out[*it] = pass == 0 ? lo : hi;
                remaining -= out[*it];
                it = open.erase(it);
                settled = true;
            }
        }
        if (settled) continue;
        for (auto i : open) out[i] = each;
        break;
    }
    return out;
}

// The columns of `items` in `width` (absent or infinite: the items' ideal, their least widths).
Columns resolve(const std::vector<Item>& items, std::optional<double> width) {
    double fixed = 0, gaps = 0, least = 0;
    Columns c;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        if (i + 1 < items.size()) gaps += it.spacing;
        if (it.kind == GridItem::Kind::fixed) fixed += it.minimum;
        else least += it.minimum;
        if (it.kind == GridItem::Kind::adaptive || !std::isfinite(it.maximum)) c.bounded = false;
    }
    const double total = width && std::isfinite(*width) ? std::max(0.0, *width) : fixed + gaps + least;
    std::vector<std::pair<double, double>> bounds;
    for (const Item& it : items)
        if (it.kind != GridItem::Kind::fixed)
            bounds.emplace_back(it.minimum, it.kind == GridItem::Kind::adaptive ? kInfinity : it.maximum);
    const std::vector<double> shares = share(total - fixed - gaps, std::move(bounds));
    double x = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < items.size() && c.columns.size() < kMaxColumns; ++i) {
        const Item& it = items[i];
        if (it.kind == GridItem::Kind::fixed) {
            c.columns.push_back({x, it.minimum, it.alignment});
            x += it.minimum + it.spacing;
            continue;
        }
        const double allotted = shares[next++];
        if (it.kind == GridItem::Kind::flexible) {
            c.columns.push_back({x, allotted, it.alignment});
            x += allotted + it.spacing;
            continue;
        }
        // Adaptive: as many columns of at least the minimum as the share holds.
        const double fit = std::floor((allotted + it.spacing) / (it.minimum + it.spacing));
        const std::size_t n = std::clamp(std::isfinite(fit) ? fit : 1.0, 1.0, double(kMaxColumns));
        const double w = std::clamp((allotted - double(n - 1) * it.spacing) / double(n), it.minimum, it.maximum);
        for (std::size_t k = 0; k < n && c.columns.size() < kMaxColumns; ++k) {
            c.columns.push_back({x, w, it.alignment});
            x += w + it.spacing;
        }
    }
    c.width = c.columns.empty() ? 0 : c.columns.back().x + c.columns.back().width;
    return c;
}

double alignedOffset(HorizontalAlignment a, double leftover) {
    if (a == HorizontalAlignment::leading) return 0;
    return a == HorizontalAlignment::center ? leftover / 2 : leftover;
}

double snap(double v, double scale) {
    return scale > 0 && std::isfinite(scale) && std::isfinite(v) ? std::round(v * scale) / scale : v;
}

std::uint64_t bitsOf(double d) {
    std::uint64_t u = 0;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// What the grid keeps between layouts, in the slot of the body that made it.
struct LazyGridBox final : detail::StateSlot {
    std::uint64_t list = nextGridID();
    struct Cell {
        std::string key;
        View view;
        platform::ObservationHandle observation;  // what building it read
    };
    // The cells built since the body last ran, by index; only those in view stay.
    std::unordered_map<std::size_t, Cell> cells;
    std::unordered_map<std::string, std::size_t> keys;
    // Row heights per column layout (NaN: not measured yet).
    struct Rows {
        std::uint64_t layout = 0;
        std::uint64_t used = 0;
        std::vector<double> heights;
        double knownSum = 0;
        std::size_t known = 0;
    };
    std::vector<Rows> tables;
    std::uint64_t uses = 0;

    void drop(std::size_t index) {
        auto it = cells.find(index);
        if (it == cells.end()) return;
        it->second.observation.cancel();
        keys.erase(it->second.key);
        cells.erase(it);
    }
    void dropAll() {
        for (auto& [i, c] : cells) c.observation.cancel();
        cells.clear();
        keys.clear();
    }
    ~LazyGridBox() override { dropAll(); }
};

class LazyGridNode final : public ViewNode {
public:
    LazyGridNode(std::shared_ptr<LazyGridBox> box, std::vector<Item> items, std::size_t count,
                 std::function<std::string(std::size_t)> keyAt, std::function<View(std::size_t)> cellAt,
                 HorizontalAlignment alignment, double spacing)
        : box_(std::move(box)), items_(std::move(items)), count_(count), keyAt_(std::move(keyAt)), cellAt_(std::move(cellAt)),
          alignment_(alignment), spacing_(spacing) {}

    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        const Columns cols = resolve(items_, p.width);
        double width = p.width && std::isfinite(*p.width) ? std::max(0.0, *p.width) : cols.width;
        if (p.width && std::isinf(*p.width) && !cols.bounded) width = kInfinity;
        if (!count_) return {width, 0};
        auto& rows = table(cols);
        const double estimate = estimated(rows, cols, ctx);
        const std::size_t n = rows.heights.size();
        const double height = rows.knownSum + double(n - rows.known) * estimate + spacing_ * double(n - 1);
        return {width, height};
    }

    Element place(const Rect& r, const LayoutContext& ctx) const override {
        Element e;
        e.kind = "LazyVGrid";
        e.frame = r;
        e.key = ctx.path();
        if (!count_) {
            box_->dropAll();
            return e;
        }
        const Columns cols = resolve(items_, r.width());
        auto& rows = table(cols);
        const double estimate = estimated(rows, cols, ctx);
        const double x0 = r.minX() + alignedOffset(alignment_, r.width() - cols.width);
        const Rect shown = ctx.visibleRect().value_or(r).intersection(r);
        const std::size_t perRow = cols.columns.size();
        const double scale = ctx.environment().displayScale;
        std::vector<std::size_t> placed;
        bool resized = false;
        e.children.reserve(box_->cells.size() + perRow);
        double y = r.minY();
        for (std::size_t row = 0; row < rows.heights.size() && !shown.isEmpty(); ++row) {
            double h = std::isnan(rows.heights[row]) ? estimate : rows.heights[row];
            if (y >= shown.maxY()) break;
            if (y + h > shown.minY()) {
                // In view: measured now, at the sizes its cells take.
                std::vector<Size> sizes;
                const double assumed = h;
                h = measureRow(rows, row, cols, ctx, &sizes);
                resized = resized || h != assumed;
                for (std::size_t c = 0; c < sizes.size(); ++c) {
                    const std::size_t index = row * perRow + c;
                    const GridColumn& col = cols.columns[c];
                    const Rect slot(x0 + col.x, y, col.width, h);
                    // On whole pixels: a picture in a cell is copied, not resampled, and stays crisp.
                    const Point origin = col.alignment.place(sizes[c], slot);
                    const Rect at(Point{snap(origin.x, scale), snap(origin.y, scale)}, sizes[c]);
                    e.children.push_back(cellContext(index, ctx).place(box_->cells.at(index).view, at));
                    placed.push_back(index);
                }
            }
            y += h + spacing_;
        }
        placeScrollTargets(e, rows, cols, estimate, r.minY(), x0, placed, ctx);
        // A row in view is not as tall as the grid's size took it to be: lay out again, so what
        // holds the grid (a scroll view's length) learns the real size. Each row is measured once
        // while it stays unchanged, so this settles.
        if (resized && ctx.pass().state)
            if (auto& link = ctx.pass().state->link; link && link->invalidate) link->invalidate(kPassScopePath);
        // Cells out of view go (and are built again if they come back).
        std::sort(placed.begin(), placed.end());
        for (auto it = box_->cells.begin(); it != box_->cells.end();) {
            if (std::binary_search(placed.begin(), placed.end(), it->first)) {
                ++it;
                continue;
            }
            const std::size_t index = (it++)->first;
            box_->drop(index);
        }
        return e;
    }

private:
    // A scroll reader may ask for a cell out of view, by its key: an empty element tagged with the
    // key where the cell would be lets the scroll view holding the grid scroll there, and the
    // placing that follows builds the cell. Keys are read only while such a request waits.
    void placeScrollTargets(Element& e, const LazyGridBox::Rows& rows, const Columns& cols, double estimate, double top, double x0,
                            const std::vector<std::size_t>& placed, const LayoutContext& ctx) const {
        if (!ctx.pass().state || !ctx.pass().state->link || !keyAt_) return;
        const auto& requests = ctx.pass().state->link->scrollRequests;
        if (requests.empty()) return;
        const std::size_t perRow = std::max<std::size_t>(cols.columns.size(), 1);
        for (std::size_t index = 0; index < count_; ++index) {
            const std::uint64_t tag = hashString(keyAt_(index));
            if (std::none_of(requests.begin(), requests.end(), [&](const auto& q) { return q.first == tag; })) continue;
            if (std::find(placed.begin(), placed.end(), index) != placed.end()) continue;
            const std::size_t row = index / perRow;
            double y = top;
            for (std::size_t k = 0; k < row && k < rows.heights.size(); ++k)
                y += (std::isnan(rows.heights[k]) ? estimate : rows.heights[k]) + spacing_;
            const double h = row < rows.heights.size() && !std::isnan(rows.heights[row]) ? rows.heights[row] : estimate;
            const GridColumn& col = cols.columns[index % perRow];
            Element target;
            target.kind = "LazyVGrid.target";
            target.frame = Rect(x0 + col.x, y, col.width, h);
            target.tag = tag;
            e.children.push_back(std::move(target));
        }
    }

    LazyGridBox::Rows& table(const Columns& cols) const {
        std::uint64_t layout = mixHash(cols.columns.size());
        for (const auto& c : cols.columns) layout = mixHash(layout ^ bitsOf(c.width));
        const std::size_t perRow = std::max<std::size_t>(cols.columns.size(), 1);
        const std::size_t n = (count_ + perRow - 1) / perRow;
        auto& tables = box_->tables;
        auto it = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.layout == layout; });
        if (it == tables.end()) {
            if (tables.size() >= kRowTables)
                tables.erase(std::min_element(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.used < b.used; }));
            tables.push_back({});
            it = std::prev(tables.end());
            it->layout = layout;
        }
        it->used = ++box_->uses;
        if (it->heights.size() != n) {
            for (std::size_t i = n; i < it->heights.size(); ++i)
                if (!std::isnan(it->heights[i])) it->knownSum -= it->heights[i], --it->known;
            it->heights.resize(n, std::numeric_limits<double>::quiet_NaN());
        }
        return *it;
    }

    // Rows not measured yet are as tall as the mean of those that were (the first row is
    // measured for it when none was).
    double estimated(LazyGridBox::Rows& rows, const Columns& cols, const LayoutContext& ctx) const {
        if (!rows.known) measureRow(rows, 0, cols, ctx, nullptr);
        // Rows of no height tell nothing of the others (and would leave nothing in view to
        // measure): measure on until one has some, a few rows at most.
        for (std::size_t row = 1; rows.knownSum <= 0 && row < std::min(rows.heights.size(), kProbeRows); ++row)
            if (std::isnan(rows.heights[row])) measureRow(rows, row, cols, ctx, nullptr);
        return rows.known ? rows.knownSum / double(rows.known) : 0;
    }

    double measureRow(LazyGridBox::Rows& rows, std::size_t row, const Columns& cols, const LayoutContext& ctx,
                      std::vector<Size>* sizes) const {
        const std::size_t perRow = cols.columns.size();
        double h = 0;
        for (std::size_t c = 0; c < perRow; ++c) {
            const std::size_t index = row * perRow + c;
            if (index >= count_) break;
            const View& v = cell(index, ctx).view;  // built first: its key names its context
            const Size s = cellContext(index, ctx).measure(v, ProposedSize(cols.columns[c].width, std::nullopt));
            h = std::max(h, s.height);
            if (sizes) sizes->push_back(s);
        }
        if (!std::isfinite(h)) h = 0;  // a cell without end would leave no place for the rows after it
        double& stored = rows.heights[row];
        if (!std::isnan(stored)) rows.knownSum -= stored, --rows.known;
        stored = h;
        rows.knownSum += h;
        ++rows.known;
        return h;
    }

    const LazyGridBox::Cell& cell(std::size_t index, const LayoutContext& ctx) const {
        if (auto it = box_->cells.find(index); it != box_->cells.end()) return it->second;
        LazyGridBox::Cell made;
        std::weak_ptr<LazyGridBox> weak = box_;
        std::weak_ptr<detail::HostLink> link = ctx.pass().state ? ctx.pass().state->link : nullptr;
        // Built outside any body: a cell that keeps state is a Component (its body runs under the
        // cell's identity). What building it reads marks it for building again.
        BuildScope scope(nullptr, 0, &ctx.environment());
        std::string key = platform::withObservationTracking(
            [&] {
                made.view = cellAt_ ? cellAt_(index) : View();
                return keyAt_ ? keyAt_(index) : std::to_string(index);
            },
            [weak, link, index] {
                if (auto b = weak.lock()) b->drop(index);
                if (auto l = link.lock(); l && l->invalidate) l->invalidate(kPassScopePath);
            },
            &made.observation);
        // Keys are unique among the cells shown: a repeated one gets a suffix so both show.
        std::string unique = key;
        for (int n = 2; box_->keys.count(unique); ++n) unique = key + "#" + std::to_string(n);
        made.key = unique;
        box_->keys.emplace(unique, index);
        return box_->cells.emplace(index, std::move(made)).first->second;
    }

    LayoutContext cellContext(std::size_t index, const LayoutContext& ctx) const {
        auto it = box_->cells.find(index);
        const std::string& key = it != box_->cells.end() ? it->second.key : std::string();
        return ctx.withPath(mixHash(box_->list ^ hashString(key))).child(0).withStackAxis(std::nullopt);
    }

    std::shared_ptr<LazyGridBox> box_;
    std::vector<Item> items_;
    std::size_t count_;
    std::function<std::string(std::size_t)> keyAt_;
    std::function<View(std::size_t)> cellAt_;
    HorizontalAlignment alignment_;
    double spacing_;
};

}  // namespace lazygrid

std::vector<GridColumn> resolveGridColumns(const std::vector<GridItem>& columns, double width, HorizontalAlignment alignment) {
    const lazygrid::Columns c = lazygrid::resolve(lazygrid::cleanItems(columns, alignment), width);
    const double offset = std::isfinite(width) ? lazygrid::alignedOffset(alignment, std::max(0.0, width) - c.width) : 0;
    std::vector<GridColumn> out = c.columns;
    for (auto& col : out) col.x += offset;
    return out;
}

View LazyVGrid(std::vector<GridItem> columns, std::size_t count, std::function<std::string(std::size_t)> keyAt,
               std::function<View(std::size_t)> cellAt, LazyGridOptions options) {
    auto slot = detail::nextSlot([] { return std::make_shared<lazygrid::LazyGridBox>(); }, detail::isA<lazygrid::LazyGridBox>, nullptr);
    auto box = std::dynamic_pointer_cast<lazygrid::LazyGridBox>(slot);
    if (!box) box = std::make_shared<lazygrid::LazyGridBox>();  // outside a build: nothing kept
    // The body ran again: what the cells show may have changed.
    box->dropAll();
    return View(std::make_shared<lazygrid::LazyGridNode>(std::move(box), lazygrid::cleanItems(columns, options.alignment), count, std::move(keyAt),
                                               std::move(cellAt), options.alignment, lazygrid::cleanSpacing(options.spacing)));
}

}  // namespace platform::ui
