// The lazy vertical grid: how its columns share a width, that it builds and places only the cells
// in view (and only the new ones on a scroll), that cells keep their identity by key, and that
// rows are as tall as their tallest cell.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/runtime/Observable.h"
#include "platform/ui/Element.h"
#include "platform/ui/Kit.h"
#include "platform/ui/LazyGrid.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"

namespace lazygrid_test {

using namespace platform;
using namespace platform::ui;

namespace {

// Cells of a fixed height, each tinted by its index so a point's colour tells which cell shows.
Color tint(std::size_t i) { return Color(double(i % 7) / 6.0, double(i % 11) / 10.0, double(i % 5) / 4.0); }

struct Counted {
    std::vector<std::size_t> built;                 // indices, in the order built
    std::shared_ptr<int> alive = std::make_shared<int>(0);  // held by every cell view and placed cell still kept
    std::size_t liveCells() const { return std::size_t(alive.use_count() - 1); }
};

View countedGrid(Counted& counted, std::size_t count, std::vector<GridItem> columns, double cellHeight, double rowSpacing) {
    return LazyVGrid(
        std::move(columns), count, [](std::size_t i) { return "k" + std::to_string(i); },
        [&counted, cellHeight](std::size_t i) {
            counted.built.push_back(i);
            auto token = counted.alive;
            return ColorView(tint(i))
                .frame(Frame{.height = cellHeight})
                .onTapGesture([token] {})
                .accessibilityIdentifier("cell" + std::to_string(i));
        },
        {.spacing = rowSpacing});
}

// A view of one's own that answers an endless height for any proposal.
class EndlessNode final : public ViewNode {
public:
    Size sizeThatFits(const ProposedSize& p, const LayoutContext&) const override { return {p.width.value_or(10), kInfinity}; }
    Element place(const Rect& r, const LayoutContext&) const override {
        Element e;
        e.kind = "Endless";
        e.frame = r;
        return e;
    }
};

std::vector<std::size_t> shownCells(ViewHost& host) {
    std::vector<std::size_t> out;
    for (const auto& e : host.elements())
        if (e.identifier.rfind("cell", 0) == 0) out.push_back(std::stoul(e.identifier.substr(4)));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::size_t> range(std::size_t from, std::size_t to) {
    std::vector<std::size_t> out;
    for (auto i = from; i < to; ++i) out.push_back(i);
    return out;
}

}  // namespace

TEST(LazyGrid, ColumnsShareTheWidthByKind) {
    struct Col {
        double x, width;
    };
    struct Case {
        const char* name;
        std::vector<GridItem> items;
        double width;
        HorizontalAlignment alignment;
        std::vector<Col> expected;
    } cases[] = {
        {"four equal flexible", std::vector<GridItem>(4, GridItem::flexible(10, kInfinity, 10)), 430, HorizontalAlignment::center,
         {{0, 100}, {110, 100}, {220, 100}, {330, 100}}},
        // floor((300 + 6) / (84 + 6)) = 3 columns of (300 - 12) / 3.
        {"adaptive fills", {GridItem::adaptive(84, kInfinity, 6)}, 300, HorizontalAlignment::center, {{0, 96}, {102, 96}, {204, 96}}},
        // Four fit; each is held to its maximum, the columns lean on the grid's alignment.
        {"adaptive tiles leading", {GridItem::adaptive(80, 80, 8)}, 350, HorizontalAlignment::leading,
         {{0, 80}, {88, 80}, {176, 80}, {264, 80}}},
        {"adaptive tiles centred", {GridItem::adaptive(80, 80, 8)}, 350, HorizontalAlignment::center,
         {{3, 80}, {91, 80}, {179, 80}, {267, 80}}},
        {"adaptive tiles trailing", {GridItem::adaptive(80, 80, 8)}, 350, HorizontalAlignment::trailing,
         {{6, 80}, {94, 80}, {182, 80}, {270, 80}}},
        // 300 - 50 - 16 leaves 234: the bounded flexible item takes its 60, the other the rest.
        {"fixed, bounded and free", {GridItem::fixed(50), GridItem::flexible(20, 60), GridItem::flexible()}, 300,
         HorizontalAlignment::center, {{0, 50}, {58, 60}, {126, 174}}},
        // A minimum above the even share is served first.
        {"minimum above the share", {GridItem::flexible(200), GridItem::flexible()}, 300, HorizontalAlignment::center,
         {{0, 200}, {208, 92}}},
        // Too narrow: columns keep their minimums and run past the width.
        {"too narrow", {GridItem::fixed(40), GridItem::adaptive(30)}, 50, HorizontalAlignment::leading, {{0, 40}, {48, 30}}},
        // Nothing given: one flexible column.
        {"no items", {}, 120, HorizontalAlignment::center, {{0, 120}}},
        // Bad lengths: NaN minimum and maximum, negative spacing: one-point columns, no gaps.
        {"bad lengths", {GridItem::adaptive(NAN, NAN, -5)}, 3, HorizontalAlignment::leading, {{0, 1}, {1, 1}, {2, 1}}},
        {"bad fixed", {GridItem::fixed(NAN, 4), GridItem::fixed(-3)}, 100, HorizontalAlignment::leading, {{0, 0}, {4, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = resolveGridColumns(c.items, c.width, c.alignment);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.expected[i].x, 1e-9) << "column " << i;
            EXPECT_NEAR(got[i].width, c.expected[i].width, 1e-9) << "column " << i;
        }
    }
    // However wide, an adaptive item makes a bounded number of columns.
    EXPECT_EQ(resolveGridColumns({GridItem::adaptive(1, kInfinity, 0)}, 1e12).size(), 1024u);
    EXPECT_EQ(resolveGridColumns({GridItem::adaptive(10)}, kInfinity).size(), 1u);
}

TEST(LazyGrid, OnlyTheCellsInViewAreBuiltAndAScrollBuildsOnlyTheNewRow) {
    // 10,000 cells in four columns, rows 50 high and 10 apart: a 300-point view shows rows 0-4.
    Counted counted;
    std::vector<GridItem> columns(4, GridItem::flexible(10, kInfinity, 0));
    ViewHost host(ScrollView(countedGrid(counted, 10000, columns, 50, 10)), {400, 300});
    host.layout();
    EXPECT_EQ(shownCells(host), range(0, 20));
    EXPECT_EQ(counted.built.size(), 20u);
    EXPECT_EQ(host.find("cell5")->frame, Rect(100, 60, 100, 50));

    for (std::size_t step = 1; step <= 30; ++step) {
        SCOPED_TRACE(step);
        const std::size_t before = counted.built.size();
        host.scrollWheel({200, 150}, 0, 60);  // one row
        host.layout();
        // The row that came in is built, nothing else; the row that left is let go.
        std::vector<std::size_t> made(counted.built.begin() + std::ptrdiff_t(before), counted.built.end());
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, range(4 * (step + 4), 4 * (step + 5)));
        EXPECT_EQ(shownCells(host), range(4 * step, 4 * (step + 5)));
        // Nothing of the cells that left stays: only those in view are kept (their views, and
        // the placed tree drawn from them).
        EXPECT_EQ(counted.liveCells(), 2 * 20u);
    }
    // A half row more shows a sixth row, partly.
    host.scrollWheel({200, 150}, 0, 30);
    EXPECT_EQ(shownCells(host), range(120, 144));
    EXPECT_EQ(host.find("cell120")->frame.minY(), -30);

    // The far end: 2,500 rows of 60 less the last gap, less the view.
    host.scrollWheel({200, 150}, 0, 1e9);
    auto last = host.find("cell9999");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->frame, Rect(300, 250, 100, 50));
    EXPECT_EQ(counted.liveCells(), 2 * shownCells(host).size());
    EXPECT_LT(counted.built.size(), 250u);
    // What shows is drawn: the colour under a point is the cell placed there.
    EXPECT_TRUE(host.colorAt({350, 275}).isClose(tint(9999), 0.02));
    EXPECT_TRUE(host.colorAt({50, 215}).isClose(tint(9992), 0.02));
    EXPECT_EQ(host.hitTest({150, 275})->identifier, "cell9997");
}

TEST(LazyGrid, WithoutAScrollViewTheHostBoundsWhatIsBuilt) {
    Counted counted;
    ViewHost host(countedGrid(counted, 10000, {GridItem::adaptive(90, kInfinity, 10)}, 40, 10).frame(400, 120, Alignment::top()),
                  {400, 120});
    host.layout();
    // floor(410 / 100) = 4 columns; rows at 0, 50, 100: three rows touch the host.
    EXPECT_EQ(shownCells(host), range(0, 12));
    EXPECT_EQ(counted.built.size(), 12u);
    // Four columns of (400 - 30) / 4; cells start on whole pixels (at scale 2, half points).
    EXPECT_EQ(host.find("cell11")->frame, Rect(308, 100, 92.5, 40));
    host.setScale(2);
    EXPECT_EQ(host.find("cell11")->frame, Rect(307.5, 100, 92.5, 40));
}

TEST(LazyGrid, CellsKeepTheirIdentityByKey) {
    // Cells with a tap count of their own; an item inserted at the front moves every cell one
    // place on, and each keeps its count.
    platform::Observable<std::vector<std::string>> items{std::vector<std::string>{"a", "b", "c", "d"}};
    ViewHost host([&] {
        return ScrollView(LazyVGrid({GridItem::flexible(), GridItem::flexible()}, items.get(),
                                    [](const std::string& s) { return s; },
                                    [](const std::string& s) {
                                        return Component([s] {
                                            auto taps = state<int>(0);
                                            return Text(s + std::to_string(taps.get()))
                                                .frame(Frame{.height = 30, .maxWidth = kInfinity})
                                                .contentShape(Rectangle())
                                                .onTapGesture([taps] { taps.set(taps.get() + 1); })
                                                .accessibilityIdentifier(s);
                                        });
                                    }));
    }, {200, 200});
    host.click(host.find("b")->frame.origin + Point{5, 5});
    host.click(host.find("b")->frame.origin + Point{5, 5});
    host.click(host.find("c")->frame.origin + Point{5, 5});
    EXPECT_EQ(host.find("b")->text, "b2");
    items.set({"z", "a", "b", "c", "d"});
    host.layout();
    EXPECT_EQ(host.find("z")->text, "z0");
    EXPECT_EQ(host.find("b")->text, "b2");
    EXPECT_EQ(host.find("c")->text, "c1");
    EXPECT_EQ(host.find("b")->frame.origin, Point(0, 38));  // moved on to the next row

    // A repeated key shows both items.
    items.set({"a", "a", "b"});
    host.layout();
    int as = 0;
    for (const auto& e : host.elements()) as += e.identifier == "a";
    EXPECT_EQ(as, 2);
}

TEST(LazyGrid, RowsAreAsTallAsTheirTallestCellAndCellsAlignInTheirPlace) {
    // Heights 20, 40 in the first row, 30, 10 in the second; cells aligned top-leading.
    const double heights[] = {20, 40, 30, 10};
    auto cell = [&](std::size_t i) {
        return ColorView(Color::red()).frame(Frame{.width = 50, .height = heights[i]}).accessibilityIdentifier("c" + std::to_string(i));
    };
    struct Case {
        std::optional<Alignment> alignment;
        Point second;  // origin of cell 2 (second row, first column)
        Point first;   // origin of cell 0
    } cases[] = {
        {Alignment::topLeading(), {0, 45}, {0, 0}},
        {Alignment::bottomTrailing(), {50, 45}, {50, 20}},
        {std::nullopt, {25, 45}, {25, 10}},  // the grid's centre, centred vertically
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.x + c.first.y);
        ViewHost host(ScrollView(LazyVGrid({GridItem::fixed(100, 0, c.alignment), GridItem::fixed(100, 0, c.alignment)}, 4,
                                           [](std::size_t i) { return std::to_string(i); }, cell, {.spacing = 5})),
                      {200, 200});
        EXPECT_EQ(host.find("c2")->frame.origin, c.second);
        EXPECT_EQ(host.find("c0")->frame.origin, c.first);
        EXPECT_EQ(host.find("c1")->frame.origin.y, 0);
    }
}

TEST(LazyGrid, RowsNotSeenYetTakeTheMeanHeightOfThoseSeen) {
    // Rows alternate 20 and 60 high (one column, no spacing). At first only row 0 is known, so
    // the grid guesses 1,000 rows of 20; placing shows rows 0-2 (20 + 60 + 20) in the 100-point
    // view, and the next layout guesses the rest at their mean.
    auto cell = [](std::size_t i) {
        return ColorView(Color::blue()).frame(Frame{.height = i % 2 ? 60.0 : 20.0}).accessibilityIdentifier("r" + std::to_string(i));
    };
    ViewHost host(ScrollView(LazyVGrid({GridItem::flexible()}, 1000, [](std::size_t i) { return std::to_string(i); }, cell,
                                       {.spacing = 0})
                                 .accessibilityIdentifier("grid")),
                  {100, 100});
    EXPECT_DOUBLE_EQ(host.find("grid")->frame.height(), 1000 * 20.0);
    // Row 1 was not the 20 guessed: the grid asks for another layout by itself.
    EXPECT_TRUE(host.needsLayout());
    EXPECT_EQ(host.find("r2")->frame.minY(), 80);
    EXPECT_FALSE(host.needsLayout());
    EXPECT_NEAR(host.find("grid")->frame.height(), 100 + 997 * (100.0 / 3), 1e-6);
    // Wherever it scrolls, the rows in view sit one after another at their real heights.
    host.scrollWheel({50, 50}, 0, 5000);
    auto shown = host.elements();
    std::vector<Rect> rows;
    for (const auto& e : shown)
        if (e.identifier.rfind("r", 0) == 0) rows.push_back(e.frame);
    ASSERT_GE(rows.size(), 2u);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_DOUBLE_EQ(rows[i].minY(), rows[i - 1].maxY());
    // The end comes closer as the rows near it are measured: a few more scrolls reach it.
    int scrolls = 0, layouts = 0;
    for (; scrolls < 10; ++scrolls) {
        host.scrollWheel({50, 50}, 0, 1e9);
        for (; host.needsLayout() && layouts < 100; ++layouts) host.layout();
        auto last = host.find("r999");
        if (last && std::abs(last->frame.maxY() - 100) < 1e-6) break;
    }
    EXPECT_LT(scrolls, 3);
    EXPECT_LT(layouts, 20);  // it settles
}

TEST(LazyGrid, ACellFollowsTheObservablesItReads) {
    platform::Observable<std::string> title{"one"};
    int builds = 0;
    ViewHost host(ScrollView(LazyVGrid({GridItem::flexible()}, 3, [](std::size_t i) { return std::to_string(i); },
                                       [&](std::size_t i) {
                                           ++builds;
                                           return Text(i == 1 ? title.get() : "other").accessibilityIdentifier("t" + std::to_string(i));
                                       })),
                  {100, 100});
    EXPECT_EQ(host.find("t1")->text, "one");
    const int before = builds;
    title.set("two");
    EXPECT_EQ(host.find("t1")->text, "two");
    EXPECT_EQ(builds - before, 1);  // that cell alone
}

TEST(LazyGrid, ATileGridDrawsItsRowsLeadingAndScrolled) {
    // Tiles exactly 80 wide: four fit in 350 and lean on the leading edge; the grid drawn
    // after a scroll of a row and a half, at scale 2.
    ViewHost host(ScrollView(LazyVGrid({GridItem::adaptive(80, 80, 8, Alignment::top())}, 200,
                                       [](std::size_t i) { return std::to_string(i); },
                                       [](std::size_t i) {
                                           return VStack(HorizontalAlignment::leading, 2, {
                                               ColorView(tint(i)).frame(Frame{.height = 50}).clipShape(RoundedRectangle(8)),
                                               Text("Tile " + std::to_string(i)).font(Font::system(10)).lineLimit(1),
                                           });
                                       },
                                       {.alignment = HorizontalAlignment::leading, .spacing = 8})
                                 .padding(8))
                      .background(Color::white()),
                  {366, 240}, 2);
    host.layout();
    const double pitch = host.findText("Tile 4") ? host.findText("Tile 4")->frame.minY() - host.findText("Tile 0")->frame.minY() : 0;
    ASSERT_GT(pitch, 50);
    host.scrollWheel({100, 100}, 0, pitch * 1.5);
    EXPECT_FALSE(host.findText("Tile 0"));
    ASSERT_TRUE(host.findText("Tile 8"));
    // The fourth column ends at 8 + 344: the rest of the row is the background.
    const double y = host.findText("Tile 8")->frame.minY() - 10;
    EXPECT_TRUE(host.colorAt({8 + 300, y}).isClose(tint(11), 0.02));
    EXPECT_TRUE(host.colorAt({8 + 350, y}).isClose(Color::white(), 0.02));
    host.writePNG(std::string(VANTOR_BINARY_DIR) + "/lazy-grid.png");
}

TEST(LazyGrid, EmptyAndEndlessCellsLeaveAFiniteGrid) {
    ViewHost host(VStack(0, {LazyVGrid({GridItem::flexible()}, 0, nullptr, nullptr), Text("after").accessibilityIdentifier("after")})
                      .frame(Frame{.maxHeight = kInfinity, .alignment = Alignment::top()}),
                  {100, 100});
    EXPECT_EQ(host.find("after")->frame.minY(), 0);
    // A cell that asks for endless height: its row takes none, the rows after it show.
    ViewHost endless(ScrollView(LazyVGrid({GridItem::flexible()}, 3, [](std::size_t i) { return std::to_string(i); },
                                          [](std::size_t i) {
                                              View v = i == 0 ? View(std::make_shared<EndlessNode>())
                                                              : ColorView(Color::red()).frame(Frame{.height = 20});
                                              return v.accessibilityIdentifier("e" + std::to_string(i));
                                          },
                                          {.spacing = 0})
                                    .accessibilityIdentifier("grid")),
                     {100, 100});
    endless.layout();
    ASSERT_TRUE(endless.find("grid"));
    EXPECT_TRUE(std::isfinite(endless.find("grid")->frame.height()));
    ASSERT_TRUE(endless.find("e2"));
    EXPECT_EQ(endless.find("e1")->frame.minY(), 0);
    EXPECT_EQ(endless.find("e2")->frame.minY(), 20);
}

TEST(LazyGrid, AScrollReaderReachesACellOutOfViewByItsKey) {
    // 1,000 rows 20 high in a 100-point view: row 500 was never built when the reader asks.
    Counted counted;
    const std::vector<GridItem> column{GridItem::flexible()};
    ViewHost host([&] {
        return ScrollViewReader([&](const ScrollViewProxy& proxy) {
            auto asked = state<bool>(false);
            if (!asked.get()) {
                asked.set(true);
                proxy.scrollTo("k500", UnitPoint::center());
            }
            return ScrollView(countedGrid(counted, 1000, column, 20, 0)).frame(Frame{.height = 100});
        });
    }, {200, 100});
    host.layout();
    auto cell = host.find("cell500");
    ASSERT_TRUE(cell);
    EXPECT_NEAR(cell->frame.midY(), 50, 0.5);
    EXPECT_EQ(shownCells(host), range(498, 503));
    // Only what showed was built: the first rows (measured for the estimate) and those around 500.
    EXPECT_LT(counted.built.size(), 20u);
    // The wheel goes on from there.
    host.scrollWheel({100, 50}, 0, 20);
    EXPECT_EQ(shownCells(host), range(499, 504));
}

}  // namespace lazygrid_test
