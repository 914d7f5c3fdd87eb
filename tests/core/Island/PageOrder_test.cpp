/*
 * Tests the order and visibility of the island's pages, and the stored form of a display
 * reference. PageOrder is rebuilt from three stored lists of names, checked against a catalogue
 * that says which pages exist, which can hide and which start hidden. Its visible list then drives
 * stepping and resolving, optionally narrowed by a set of pages that can show now. Moves and hide
 * or show calls change the object in place, and the result must survive being stored and read
 * back.
 */
#include <gtest/gtest.h>

#include "core/Island/DisplayRef.h"
#include "core/Island/PageOrder.h"

namespace pageorder_test {

using namespace tolvin;
using Names = std::vector<std::string>;
using Pages = std::vector<IslandPage>;
using P = IslandPage;

namespace {

PageOrder build(const Names& order, const Names& hidden, const Names& shown) {
    return PageOrder(order, hidden, shown, PageCatalog::all());
}

}  // namespace

TEST(PageCatalog, RowsAndLooseNames) {
    const auto& all = PageCatalog::all();
    ASSERT_EQ(all.size(), 7u);
    Names titles, symbols;
    Pages pages;
    for (const auto& d : all) {
        pages.push_back(d.page());
        titles.push_back(d.title());
        symbols.push_back(d.symbol());
    }
    // The catalogue lists tools before timer.
    EXPECT_EQ(pages, (Pages{P::nowPlaying, P::lyrics, P::shelf, P::calendar, P::weather, P::tools, P::timer}));
    EXPECT_EQ(titles, (Names{"Now Playing", "Lyrics", "Shelf", "Calendar", "Weather", "Tools", "Timer"}));
    EXPECT_EQ(symbols, (Names{"music.note", "quote.bubble", "tray", "calendar", "cloud.sun", "wrench.and.screwdriver",
                              "timer"}));
    EXPECT_FALSE(PageCatalog::descriptor(P::nowPlaying).canHide());
    EXPECT_TRUE(PageCatalog::descriptor(P::shelf).hiddenByDefault());
    EXPECT_FALSE(PageCatalog::descriptor(P::lyrics).hiddenByDefault());
    // A page that cannot hide is never hidden by default.
    EXPECT_FALSE(PageDescriptor(P::weather, "W", "w", false, true).hiddenByDefault());

    struct Case {
        const char* name;
        std::optional<IslandPage> page;
    };
    // Case and spaces are ignored, even doubled or inner ones, but a hyphen is not, so
    // "now-playing" finds no page.
    for (const Case& c : {Case{"nowPlaying", P::nowPlaying}, Case{"Now Playing", P::nowPlaying},
                          Case{"NOWPLAYING", P::nowPlaying}, Case{"now  playing", P::nowPlaying},
                          Case{"Tools", P::tools}, Case{" timer ", P::timer}, Case{"now-playing", std::nullopt},
                          Case{"", std::nullopt}, Case{"music", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageCatalog::page(c.name), c.page);
    }
}

TEST(PageOrder, RebuildFromTheStoredForm) {
    struct Case {
        const char* name;
        Names order, hidden, shown;
        Names expectOrder, expectHidden, expectShown;
    };
    const Names catalogue = {"nowPlaying", "lyrics", "shelf", "calendar", "weather", "tools", "timer"};
    // The stored order is read first, skipping unknown names and repeats, and missing pages are
    // appended in catalogue order. In the second case "Timer" is unknown because stored names are
    // exact, so timer comes last. Hidden is made of the stored hidden names and the pages hidden
    // by default, less those stored as shown; a name in both lists stays hidden. Shown keeps just
    // the exceptions to a hidden default, so lyrics is dropped from it.
    const Case cases[] = {
        {"fresh install", {}, {}, {}, catalogue, {"shelf", "tools", "timer"}, {}},
        {"duplicates and unknown names",
         {"weather", "nowPlaying", "weather", "bogus", "Timer"},
         {},
         {},
         {"weather", "nowPlaying", "lyrics", "shelf", "calendar", "tools", "timer"},
         {"shelf", "tools", "timer"},
         {}},
        {"hidden lyrics, shown shelf", {}, {"lyrics"}, {"shelf"}, catalogue, {"lyrics", "tools", "timer"}, {"shelf"}},
        {"now playing can never hide", {}, {"nowPlaying"}, {}, catalogue, {"shelf", "tools", "timer"}, {}},
        {"lyrics is not hidden by default, so not shown", {}, {}, {"lyrics"}, catalogue, {"shelf", "tools", "timer"},
         {}},
        {"hidden and shown counts as hidden", {}, {"shelf"}, {"shelf", "timer"}, catalogue, {"shelf", "tools"},
         {"timer"}},
        {"sets listed in page order",
         {"timer", "shelf"},
         {"shelf", "timer"},
         {},
         {"timer", "shelf", "nowPlaying", "lyrics", "calendar", "weather", "tools"},
         {"timer", "shelf", "tools"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto order = build(c.order, c.hidden, c.shown);
        EXPECT_EQ(order.storedOrder(), c.expectOrder);
        EXPECT_EQ(order.storedHidden(), c.expectHidden);
        EXPECT_EQ(order.storedShown(), c.expectShown);
        // The stored form reads back as the same order.
        EXPECT_EQ(build(order.storedOrder(), order.storedHidden(), order.storedShown()), order);
    }
    // A default-constructed order must equal a fresh install, because the tests below that start
    // from PageOrder rely on the same pages being hidden.
    EXPECT_EQ(build({}, {}, {}), PageOrder());
}

TEST(PageOrder, OnlyCataloguePagesAppear) {
    std::vector<PageDescriptor> small = {PageCatalog::descriptor(P::shelf), PageCatalog::descriptor(P::nowPlaying)};
    // Names outside the catalogue passed in are dropped even when they are real pages: lyrics
    // disappears from both the order and the hidden set, and shelf, missing from the stored order,
    // is added after nowPlaying.
    PageOrder order({"lyrics", "nowPlaying"}, {"lyrics"}, {"shelf"}, small);
    EXPECT_EQ(order.storedOrder(), (Names{"nowPlaying", "shelf"}));
    EXPECT_TRUE(order.hidden.empty());
    EXPECT_EQ(order.storedShown(), (Names{"shelf"}));
}

TEST(PageOrder, VisibleStepAndResolve) {
    auto order = build({}, {"lyrics"}, {"shelf"});  // visible: nowPlaying, shelf, calendar, weather
    EXPECT_EQ(order.visible(), (Pages{P::nowPlaying, P::shelf, P::calendar, P::weather}));
    // The set narrows the visible pages but cannot bring back a hidden one, so lyrics stays out.
    // The result follows page order, not the order of the set.
    EXPECT_EQ(order.visible(std::set<IslandPage>{P::weather, P::shelf, P::lyrics}), (Pages{P::shelf, P::weather}));

    struct Case {
        IslandPage from;
        PageDirection direction;
        std::optional<IslandPage> expected;
    };
    // The direction makes no difference when starting from a hidden page, since it has no
    // neighbours in the visible list: lyrics forward and timer backward both give nowPlaying.
    const Case steps[] = {
        {P::nowPlaying, PageDirection::forward, P::shelf},
        {P::shelf, PageDirection::backward, P::nowPlaying},
        {P::nowPlaying, PageDirection::backward, std::nullopt},  // no wrap at the start
        {P::weather, PageDirection::forward, std::nullopt},      // nor at the end
        {P::lyrics, PageDirection::forward, P::nowPlaying},      // from a hidden page: the first visible
        {P::timer, PageDirection::backward, P::nowPlaying},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(rawValue(s.from)) + " " + std::string(rawValue(s.direction)));
        EXPECT_EQ(order.step(s.from, s.direction), s.expected);
    }
    EXPECT_EQ(order.resolve(P::calendar), P::calendar);
    // Resolve keeps a page that is visible and otherwise falls back to the first visible one, so
    // in the next line shelf, outside the set, turns into weather.
    EXPECT_EQ(order.resolve(P::lyrics), P::nowPlaying);
    EXPECT_EQ(order.resolve(P::shelf, std::set<IslandPage>{P::weather}), P::weather);

    // The timer as the last visible page.
    auto withTimer = build({}, {}, {"timer"});
    EXPECT_EQ(withTimer.visible().back(), P::timer);
    EXPECT_EQ(withTimer.step(P::timer, PageDirection::forward), std::nullopt);

    // Everything hidden but now playing, which cannot show now.
    auto bare = build({}, {"lyrics", "calendar", "weather"}, {});
    std::set<IslandPage> onlyShelf{P::shelf};
    EXPECT_TRUE(bare.visible(onlyShelf).empty());
    EXPECT_EQ(bare.step(P::nowPlaying, PageDirection::forward, onlyShelf), std::nullopt);
    // With nothing visible, resolve still returns nowPlaying although the set leaves it out, so a
    // caller has a page to use, whereas step returns nothing.
    EXPECT_EQ(bare.resolve(P::lyrics, onlyShelf), P::nowPlaying);
}

// Offsets and destination both count positions before the move. With {0, 2} to 5 the pages land in
// front of tools, which was at 5; as two pages before it were taken out, they end up at 3 and 4.
// Moved pages keep their relative order. Offsets out of range are ignored, while a destination out
// of range is clamped.
TEST(PageOrder, ListMoves) {
    using Offsets = std::set<int>;
    struct Case {
        const char* name;
        Offsets from;
        int to;
        Pages expected;
    };
    // Catalogue order: nowPlaying lyrics shelf calendar weather tools timer.
    const Case cases[] = {
        {"first and third before index 5", {0, 2}, 5,
         {P::lyrics, P::calendar, P::weather, P::nowPlaying, P::shelf, P::tools, P::timer}},
        {"out-of-range offsets ignored", {0, 2, 7, 9, -1}, 5,
         {P::lyrics, P::calendar, P::weather, P::nowPlaying, P::shelf, P::tools, P::timer}},
        {"to the end", {1}, 7, {P::nowPlaying, P::shelf, P::calendar, P::weather, P::tools, P::timer, P::lyrics}},
        {"past the end is clamped", {1}, 99,
         {P::nowPlaying, P::shelf, P::calendar, P::weather, P::tools, P::timer, P::lyrics}},
        {"to the front", {6}, 0, {P::timer, P::nowPlaying, P::lyrics, P::shelf, P::calendar, P::weather, P::tools}},
        {"negative destination", {6}, -4,
         {P::timer, P::nowPlaying, P::lyrics, P::shelf, P::calendar, P::weather, P::tools}},
        {"onto itself", {3}, 3, {P::nowPlaying, P::lyrics, P::shelf, P::calendar, P::weather, P::tools, P::timer}},
        {"nothing in range", {8}, 0, {P::nowPlaying, P::lyrics, P::shelf, P::calendar, P::weather, P::tools, P::timer}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageOrder order;
        order.move(c.from, c.to);
        EXPECT_EQ(order.pages, c.expected);
    }

    PageOrder order;
    // This overload shifts one page by a distance instead of naming a destination: lyrics at 1
    // moved by 2 lands at 3. The calls below build on each other, and a distance past either end
    // stops there.
    order.move(P::lyrics, 2);
    EXPECT_EQ(order.pages, (Pages{P::nowPlaying, P::shelf, P::calendar, P::lyrics, P::weather, P::tools, P::timer}));
    order.move(P::lyrics, -100);
    EXPECT_EQ(order.pages.front(), P::lyrics);
    order.move(P::lyrics, 1000);
    EXPECT_EQ(order.pages.back(), P::lyrics);
    auto before = order;
    order.move(P::lyrics, 1);  // already last
    EXPECT_EQ(order, before);
}

TEST(PageOrder, HideAndShow) {
    PageOrder order;
    // The request has no effect because the catalogue says nowPlaying cannot hide.
    order.setHidden(P::nowPlaying, true);
    EXPECT_FALSE(order.hidden.count(P::nowPlaying));

    order.setHidden(P::shelf, false);
    EXPECT_FALSE(order.hidden.count(P::shelf));
    EXPECT_TRUE(order.shown.count(P::shelf));
    // Hidden and shown must not hold the same page: hiding shelf again has to take it out of
    // shown, or the two sets would contradict each other.
    order.setHidden(P::shelf, true);
    EXPECT_TRUE(order.hidden.count(P::shelf));
    EXPECT_FALSE(order.shown.count(P::shelf));

    // Showing a page that is not hidden by default records nothing in `shown`.
    order.setHidden(P::lyrics, true);
    order.setHidden(P::lyrics, false);
    EXPECT_FALSE(order.hidden.count(P::lyrics));
    EXPECT_FALSE(order.shown.count(P::lyrics));

    // A page without a catalogue row stays as it is.
    std::vector<PageDescriptor> small = {PageCatalog::descriptor(P::nowPlaying)};
    order.setHidden(P::calendar, true, small);
    EXPECT_FALSE(order.hidden.count(P::calendar));

    // The timer shown survives the round trip through the stored form.
    order.setHidden(P::timer, false);
    auto again = build(order.storedOrder(), order.storedHidden(), order.storedShown());
    // By now shelf is hidden again, tools is still hidden by default and timer is shown, so the
    // comparison covers both sets.
    EXPECT_EQ(again, order);
    EXPECT_FALSE(again.hidden.count(P::timer));
}

TEST(PageDirection, RawValues) {
    EXPECT_EQ(rawValue(PageDirection::forward), "forward");
    EXPECT_EQ(pageDirectionFromRawValue("backward"), PageDirection::backward);
    // Stored names are matched exactly, unlike in the loose PageCatalog::page, so one capital
    // letter is enough to miss.
    EXPECT_FALSE(pageDirectionFromRawValue("Backward"));
    for (auto page : allIslandPages) EXPECT_EQ(islandPageFromRawValue(rawValue(page)), page);
    EXPECT_FALSE(islandPageFromRawValue("NowPlaying"));
}

// A stored display is a list of exactly two strings. The first must not be empty but the second
// may be, so {"37D8", ""} is read and {"", "Studio"} is refused.
TEST(DisplayRef, StoredForm) {
    using L = std::optional<std::vector<std::string>>;
    EXPECT_EQ(DisplayRef::fromStored(L({"37D8", "Studio"})), (DisplayRef{"37D8", "Studio"}));
    EXPECT_EQ(DisplayRef::fromStored(L({"37D8", ""})), (DisplayRef{"37D8", ""}));
    for (const L& bad : {L(), L(std::vector<std::string>{}), L({"one"}), L({"a", "b", "c"}), L({"", "Studio"})})
        EXPECT_FALSE(DisplayRef::fromStored(bad));
    EXPECT_EQ((DisplayRef{"x", "y"}).stored(), (Names{"x", "y"}));
}

}  // namespace pageorder_test
