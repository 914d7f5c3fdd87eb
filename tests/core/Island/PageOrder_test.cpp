#include <gtest/gtest.h>

#include "core/Island/DisplayRef.h"
#include "core/Island/PageOrder.h"

using namespace tolvin;
using Names = std::vector<std::string>;

TEST(PageOrder, EmptyListsGiveTheCatalogueOrder) {
    PageOrder order({}, {}, {}, PageCatalog::all());
    EXPECT_EQ(order.storedOrder(), (Names{"nowPlaying", "lyrics", "shelf", "calendar", "weather", "timer", "tools"}));
    EXPECT_TRUE(order.hidden.empty());
    EXPECT_TRUE(order.shown.empty());
    EXPECT_EQ(order, PageOrder());
}

TEST(PageOrder, StoredListsAreCleanedNeverRejected) {
    PageOrder order({"shelf", "bogus", "lyrics", "shelf", "Timer"}, {"tools", "nope", "shelf"}, {"weather"},
                    PageCatalog::all());
    EXPECT_EQ(order.storedOrder(), (Names{"shelf", "lyrics", "nowPlaying", "calendar", "weather", "timer", "tools"}));
    EXPECT_EQ(order.storedHidden(), (Names{"shelf", "tools"}));  // in page order
    EXPECT_EQ(order.storedShown(), (Names{"weather"}));
    EXPECT_EQ(order.visible({IslandPage::nowPlaying, IslandPage::lyrics, IslandPage::shelf, IslandPage::tools}),
              (std::vector<IslandPage>{IslandPage::lyrics, IslandPage::nowPlaying}));
    // A round trip through the stored form gives the same order.
    EXPECT_EQ(PageOrder(order.storedOrder(), order.storedHidden(), order.storedShown(), PageCatalog::all()), order);
}

TEST(PageOrder, OnlyCataloguePagesAppear) {
    std::vector<PageDescriptor> small = {PageCatalog::descriptor(IslandPage::shelf),
                                         PageCatalog::descriptor(IslandPage::nowPlaying)};
    PageOrder order({"lyrics", "nowPlaying"}, {"lyrics"}, {}, small);
    EXPECT_EQ(order.storedOrder(), (Names{"nowPlaying", "shelf"}));
    EXPECT_TRUE(order.hidden.empty());
}

TEST(DisplayRef, StoredForm) {
    using L = std::optional<std::vector<std::string>>;
    EXPECT_EQ(DisplayRef::fromStored(L({"37D8", "Studio"})), (DisplayRef{"37D8", "Studio"}));
    EXPECT_EQ(DisplayRef::fromStored(L({"37D8", ""})), (DisplayRef{"37D8", ""}));
    for (const L& bad : {L(), L(std::vector<std::string>{}), L({"one"}), L({"a", "b", "c"}), L({"", "Studio"})})
        EXPECT_FALSE(DisplayRef::fromStored(bad));
    EXPECT_EQ((DisplayRef{"x", "y"}).stored(), (Names{"x", "y"}));
}
