/*
 * Checks how new files join the shelf and how the shelf is written to and read from its JSON form.
 * Merging works on lists of items in memory, while encoding and decoding turn such a list into
 * data and back. The tests hold on to order, capacity and the strictness of loading.
 */
#include <gtest/gtest.h>

#include "core/Shelf/ShelfPersistence.h"

namespace shelfpersistence_test {

using namespace tolvin;
using platform::URL;

namespace {

// Each call draws a new random id, so two items for the same path are still not equal. Tests that
// compare whole items must reuse the same object.
ShelfItem item(const std::string& path, double when = 1700000000) {
    return ShelfItem{platform::UUID::random(), URL::fileURL(path), std::nullopt, platform::Date{when}, std::nullopt};
}

std::vector<std::string> paths(const std::vector<ShelfItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.url.path());
    return out;
}

}  // namespace

TEST(ShelfPersistence, MergingPutsNewFirstDropsDuplicatePathsAndKeepsCapacity) {
    std::vector<ShelfItem> many;
    // Thirty items meet a capacity of 24. The first ones are kept in order, so the list ends at
    // "/f23".
    for (int i = 0; i < 30; ++i) many.push_back(item("/f" + std::to_string(i)));
    const auto full = ShelfPersistence::merging({}, many);
    ASSERT_EQ(full.size(), 24u);
    EXPECT_EQ(full.front().url.path(), "/f0");
    EXPECT_EQ(full.back().url.path(), "/f23");

    const std::vector<ShelfItem> existing{item("/a"), item("/b/c"), item("/d")};
    // Paths are compared in their normalised form: "/b/./x/../c" is "/b/c". The first new item
    // therefore displaces the second as well as the existing one, and it keeps its own spelling.
    const auto merged = ShelfPersistence::merging(existing, {item("/b/./x/../c"), item("/b/c")});
    EXPECT_EQ(paths(merged), (std::vector<std::string>{"/b/./x/../c", "/a", "/d"}));
    EXPECT_EQ(ShelfPersistence::merging(existing, {}), existing);
}

TEST(ShelfPersistence, StoredFormRoundTripsWithWholeSeconds) {
    // The three quarters of a second are lost in storage, so this item is compared field by field
    // below, while the other one survives whole.
    auto a = item("/tmp/a b.txt", 1700000000.75);
    a.bookmark = platform::Data{1, 2, 3};
    a.identity = FileIdentity{5, 6};
    const auto b = item("/tmp/b", 1700000001);
    const auto text = platform::stringFromData(ShelfPersistence::encode({a, b})).value_or("");
    // Fixes the order of the keys in the text, with "items" before "version".
    EXPECT_LT(text.find("\"items\""), text.find("\"version\""));
    // This is 1700000000 seconds since 1970, written in UTC.
    EXPECT_NE(text.find("2023-11-14T22:13:20Z"), std::string::npos);
    const auto back = ShelfPersistence::decode(platform::dataFromString(text));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1], b);
    EXPECT_EQ(back[0].id, a.id);
    EXPECT_EQ(back[0].url, a.url);
    EXPECT_EQ(back[0].bookmark, a.bookmark);
    EXPECT_EQ(back[0].identity, a.identity);
    EXPECT_EQ(back[0].addedAt.secondsSince1970, 1700000000);
    EXPECT_NE(text.find(a.id.uuidString()), std::string::npos);

    // A higher version number is accepted as long as the rest can be read.
    EXPECT_TRUE(ShelfPersistence::decode(platform::dataFromString(R"({"items":[],"version":2})")).empty());
    // One bad item fails the whole load instead of being skipped. Refused are a missing or
    // fractional version, missing items, a list at the top level, an id that is no UUID, a date
    // with fractional seconds and a bookmark that can't be decoded.
    for (const char* bad : {R"({"items":[]})", R"({"items":[],"version":1.5})", R"({"version":1})", "[]",
                            R"({"items":[{"id":"x","url":"file:///a","addedAt":"2023-11-14T22:13:20Z"}],"version":1})",
                            R"({"items":[{"id":"7A1C2E4F-1111-2222-3333-444455556666","url":"file:///a","addedAt":"2023-11-14T22:13:20.5Z"}],"version":1})",
                            R"({"items":[{"id":"7A1C2E4F-1111-2222-3333-444455556666","url":"file:///a","addedAt":"2023-11-14T22:13:20Z","bookmark":"***"}],"version":1})"})
        EXPECT_THROW(ShelfPersistence::decode(platform::dataFromString(bad)), ShelfLoadError) << bad;
}

}  // namespace shelfpersistence_test
