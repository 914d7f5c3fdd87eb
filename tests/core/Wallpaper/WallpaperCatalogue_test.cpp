/*
 * Checks how the catalogue's JSON text becomes categories and items, first for the built-in
 * catalogue and then for small texts assembled here. Decoding has two levels of failure: a fault
 * in the outer structure throws, while a fault in one item only drops that item and records its
 * position, id and reason. Categories are read before items are judged, because an item must name
 * an accepted category. The helpers nest: a source goes into an item, and items go into a
 * catalogue, so each row can spoil one field and leave the rest valid.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/Wallpaper/WallpaperCatalogue.h"

namespace wallpapercatalogue_test {

using namespace tolvin;
using R = WallpaperDrop::Reason::Kind;

// A catalogue of one category ("sky") and the given items.
std::string with(const std::string& items) {
    return R"({"version": 1, "categories": [{"id": "sky", "title": "Sky"}], "items": [)" + items + "]}";
}
// The id and the source are raw JSON, so strings bring their own quotes and a row can pass a
// number or an array instead. An empty argument leaves the key out altogether, which is different
// from "\"\"", an id that is present but empty.
std::string item(const std::string& id, const std::string& source,
                 const std::string& rest = R"("title": "T", "category": "sky", "licence": "CC0-1.0", "author": "A")") {
    return "{" + (id.empty() ? "" : "\"id\": " + id + ", ") + rest + (source.empty() ? "" : ", \"source\": " + source) + "}";
}
// With its defaults this is an accepted source. Each argument is raw JSON, so a test can replace
// the seed by a string or a fraction.
std::string procedural(const std::string& seed = "1", const std::string& colours = R"(["#000000", "#ffffff"])",
                       const std::string& generator = "\"aurora\"") {
    return R"({"type": "procedural", "generator": )" + generator + R"(, "seed": )" + seed + R"(, "colours": )" + colours + "}";
}

// Pins the order of the built-in items as well as their content, so adding, renaming or moving one
// means updating this list.
TEST(WallpaperCatalogue, TheBuiltInCatalogue) {
    const auto& c = WallpaperCatalogue::builtIn();
    EXPECT_EQ(c.version, 1);
    EXPECT_EQ(c.categories, (std::vector<WallpaperCategory>{{"sky", "Sky & Light"}, {"earth", "Earth"}, {"abstract", "Abstract"}}));
    EXPECT_TRUE(c.drops.empty());
    std::vector<std::string> ids;
    for (const auto& i : c.items) {
        ids.push_back(i.id);
        EXPECT_EQ(i.licence, "CC0-1.0");
        EXPECT_EQ(i.author, "Vantor");
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"boreal", "polar-rose", "iris-bloom", "coral-bloom", "amber-dunes",
                                             "blue-hour-dunes", "field-map", "night-survey", "champagne-silk",
                                             "midnight-silk", "peach-haze", "lagoon"}));
    const auto* lagoon = c.item("lagoon");
    // Ends the test if the item is gone, since the next line reads through the pointer.
    ASSERT_TRUE(lagoon);
    const auto& p = std::get<ProceduralWallpaper>(lagoon->source);
    EXPECT_EQ(p.generator, WallpaperGenerator::mesh);
    EXPECT_EQ(p.seed, 37u);
    ASSERT_EQ(p.colours.size(), 5u);
    EXPECT_EQ(p.colours[0], *PaletteColor::fromHex("#08324F"));
    EXPECT_EQ(c.item("nowhere"), nullptr);
    std::vector<std::string> sky;
    // Items come back in catalogue order, and a category nobody defined gives an empty list, not
    // an error.
    for (const auto& i : c.itemsIn("sky")) sky.push_back(i.id);
    EXPECT_EQ(sky, (std::vector<std::string>{"boreal", "polar-rose", "iris-bloom", "coral-bloom"}));
    EXPECT_TRUE(c.itemsIn("sea").empty());
    EXPECT_EQ(function(WallpaperGenerator::contours), "wallpaper_contours");
    // Decoded once, whichever thread comes first.
    const WallpaperCatalogue* seen[2] = {};
    // Each thread writes its own slot and both are joined before the slots are read, so the test
    // itself has no race. Equal addresses mean that both callers got one shared object.
    std::thread a([&] { seen[0] = &WallpaperCatalogue::builtIn(); });
    std::thread b([&] { seen[1] = &WallpaperCatalogue::builtIn(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
}

// Faults that leave no usable catalogue throw: text that is not JSON, a top level that is no
// object, a version that is missing or no whole number, and lists of the wrong type.
TEST(WallpaperCatalogue, TextsRefusedWhole) {
    using E = WallpaperCatalogueError::Kind;
    // A whole number other than 1 is an unsupported version even when it is as large as 1e300,
    // whereas 1.5, null and "1" are malformed. A category that is no object refuses the whole
    // text; an item that is no object is merely dropped, as a later test shows.
    const std::vector<std::pair<std::string, E>> rows = {
        {R"({"version": 2})", E::unsupportedVersion}, {R"({"version": "1"})", E::malformed},
        {R"({})", E::malformed},                      {"[1]", E::malformed},
        {"not json", E::malformed},                   {R"({"version": 1, "items": {}})", E::malformed},
        {R"({"version": 1, "categories": [3]})", E::malformed}, {R"({"version": null})", E::malformed},
        {R"({"version": 1.5})", E::malformed},        {R"({"version": 1e300})", E::unsupportedVersion}};
    for (const auto& [text, kind] : rows) {
        try {
            WallpaperCatalogue::decode(text, {});
            // Reached only when decode() returns without throwing, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << text << " was taken";
        } catch (const WallpaperCatalogueError& e) {
            EXPECT_EQ(e.kind, kind) << text;
            if (text == R"({"version": 2})") EXPECT_EQ(e.version, 2);
        }
    }
    // A list that is null or absent counts as empty, unlike one of the wrong type.
    const auto bare = WallpaperCatalogue::decode(R"({"version": 1, "items": null})", {});
    EXPECT_TRUE(bare.categories.empty() && bare.items.empty() && bare.drops.empty());
}

// A category needs a non-empty text id and a title that is text, though the title may be empty.
// For a repeated id the first title wins.
TEST(WallpaperCatalogue, CategoriesAreReadLeniently) {
    const auto c = WallpaperCatalogue::decode(
        R"({"version": 1, "categories": [{"id": "sky", "title": "First"}, {"id": "sky", "title": "Second"},
            {"id": "plain", "title": ""}, {"id": "", "title": "X"}, {"id": "untitled"}, {"id": 4, "title": "Y"}],
            "items": [{"id": "a", "title": "A", "category": "untitled", "licence": "CC0-1.0", "author": "V",
                       "source": {"type": "procedural", "generator": "silk", "seed": 1, "colours": ["#000000", "#111111"]}}]})",
        {});
    EXPECT_EQ(c.categories, (std::vector<WallpaperCategory>{{"sky", "First"}, {"plain", ""}}));
    // The skipped categories leave no drops of their own. They show up only through the item that
    // names one of them.
    ASSERT_EQ(c.drops.size(), 1u);
    EXPECT_EQ(c.drops[0].reason, (WallpaperDrop::Reason{R::unknownCategory, "untitled"}));
}

// Checks run in a fixed order and the first failure is the one reported, so several rows carry two
// faults to pin that order: an empty title is named before an unknown category, and so is a wrong
// licence.
TEST(WallpaperCatalogue, EachItemRuleAndItsDrop) {
    const std::string ok = procedural();
    struct Row {
        const char* what;
        // A placeholder of ? stands in the description when the id is missing or no string, while
        // an empty id is printed as it is, giving "#0 :".
        std::string item;
        std::string drop;  // "" when accepted
    };
    // Rows come in pairs around the limits: a seed of 4294967295 passes and 4294967296 does not,
    // and six colours pass where seven do not. Spaces around a colour are trimmed, but the short
    // three-digit form is refused. For remote sources the scheme is matched without regard to
    // case, so HTTPS gets as far as the host check, which prints the host in lower case.
    const std::vector<Row> rows = {
        {"accepted", item("\"x\"", ok), ""},
        {"not an object", "5", "#0 ?: missing or malformed field 'id'"},
        {"empty id", item("\"\"", ok), "#0 : missing or malformed field 'id'"},
        {"numeric id", item("7", ok), "#0 ?: missing or malformed field 'id'"},
        {"empty title before an unknown category", item("\"x\"", ok, R"("title": "", "category": "sea", "licence": "CC0-1.0", "author": "A")"),
         "#0 x: missing or malformed field 'title'"},
        {"no category", item("\"x\"", ok, R"("title": "T", "licence": "CC0-1.0", "author": "A")"),
         "#0 x: missing or malformed field 'category'"},
        {"empty author", item("\"x\"", ok, R"("title": "T", "category": "sky", "licence": "CC0-1.0", "author": "")"),
         "#0 x: missing or malformed field 'author'"},
        {"no source", item("\"x\"", ""), "#0 x: missing or malformed field 'source'"},
        {"a source that is no object", item("\"x\"", "[]"), "#0 x: missing or malformed field 'source'"},
        {"licence before category", item("\"x\"", ok, R"("title": "T", "category": "sea", "licence": "CC-BY-4.0", "author": "A")"),
         "#0 x: licence 'CC-BY-4.0' is not CC0-1.0"},
        {"unknown category", item("\"x\"", ok, R"("title": "T", "category": "sea", "licence": "CC0-1.0", "author": "A")"),
         "#0 x: unknown category 'sea'"},
        {"no type", item("\"x\"", R"({"generator": "aurora"})"), "#0 x: missing or malformed field 'source.type'"},
        {"Remote", item("\"x\"", R"({"type": "Remote"})"), "#0 x: unknown source type 'Remote'"},
        {"Aurora", item("\"x\"", procedural("1", R"(["#000000", "#ffffff"])", "\"Aurora\"")), "#0 x: unknown generator 'Aurora'"},
        {"no generator", item("\"x\"", R"({"type": "procedural", "seed": 1})"), "#0 x: missing or malformed field 'source.generator'"},
        {"seed -1", item("\"x\"", procedural("-1")), "#0 x: missing or malformed field 'source.seed'"},
        {"seed 1.5", item("\"x\"", procedural("1.5")), "#0 x: missing or malformed field 'source.seed'"},
        {"seed 2^32", item("\"x\"", procedural("4294967296")), "#0 x: missing or malformed field 'source.seed'"},
        {"seed 2^32 - 1", item("\"x\"", procedural("4294967295")), ""},
        {"seed a string", item("\"x\"", procedural("\"3\"")), "#0 x: missing or malformed field 'source.seed'"},
        {"one colour", item("\"x\"", procedural("1", R"(["#000000"])")), "#0 x: bad colours: 1 colours, need 2...6"},
        {"seven colours", item("\"x\"", procedural("1", R"(["#000000","#000000","#000000","#000000","#000000","#000000","#000000"])")),
         "#0 x: bad colours: 7 colours, need 2...6"},
        {"six colours", item("\"x\"", procedural("1", R"(["#000000","#000000","#000000","#000000","#000000","#000000"])")), ""},
        {"three digits", item("\"x\"", procedural("1", R"(["#000000", "#abc"])")), "#0 x: bad colours: '#abc' is not #RRGGBB"},
        {"spaces around", item("\"x\"", procedural("1", R"(["#000000", " #a0b1c2 "])")), ""},
        {"a colour that is no string", item("\"x\"", procedural("1", R"(["#000000", 5])")),
         "#0 x: missing or malformed field 'source.colours'"},
        {"http", item("\"x\"", R"({"type": "remote", "url": "http://example.org/a.png", "previewURL": "https://example.org/b.png"})"),
         "#0 x: not an https URL: http://example.org/a.png"},
        {"no host allowed", item("\"x\"", R"({"type": "remote", "url": "HTTPS://Example.ORG/a.png", "previewURL": "https://example.org/b.png"})"),
         "#0 x: host 'example.org' is not allowed"},
        {"no url", item("\"x\"", R"({"type": "remote", "previewURL": "https://example.org/b.png"})"),
         "#0 x: missing or malformed field 'source.url'"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The empty second argument is the list of allowed hosts, so no remote item can be
        // accepted in these rows.
        const auto c = WallpaperCatalogue::decode(with(r.item), {});
        if (r.drop.empty()) {
            EXPECT_TRUE(c.drops.empty()) << (c.drops.empty() ? "" : c.drops[0].description());
            EXPECT_EQ(c.items.size(), 1u);
        } else {
            // Guards the index on the next line. A failure here ends the whole test, so the rows
            // after it are not tried.
            ASSERT_EQ(c.drops.size(), 1u);
            EXPECT_EQ(c.drops[0].description(), r.drop);
            EXPECT_TRUE(c.items.empty());
        }
    }
    // An allowed host takes the remote item, its URLs as written.
    const auto remote = WallpaperCatalogue::decode(
        with(item("\"x\"", R"({"type": "remote", "url": "https://Pics.example/a.png", "previewURL": "https://pics.example/b.png"})")),
        {"pics.example"});
    // The allowed host is lower case and the item's is not, so hosts too are compared without
    // regard to case.
    ASSERT_EQ(remote.items.size(), 1u);
    EXPECT_EQ(std::get<RemoteWallpaper>(remote.items[0].source).url.absoluteString().find("/a.png") != std::string::npos, true);
}

// Ids are compared among accepted items only, which makes the order of the list matter: the
// earlier valid item wins.
TEST(WallpaperCatalogue, DuplicatesKeepTheFirstAcceptedItem) {
    const std::string ok = procedural();
    const std::string fill = item("\"f\"", ok);
    // The item under test lands at position 3 and a valid lagoon always at position 7, so the
    // reported position tells which of the two was dropped.
    auto text = [&](const std::string& third) {
        return with(item("\"a\"", ok) + "," + item("\"b\"", ok) + "," + item("\"c\"", ok) + "," + third + "," + fill + "," +
                    item("\"e\"", ok) + "," + item("\"g\"", ok) + "," + item("\"lagoon\"", ok));
    };
    const auto twice = WallpaperCatalogue::decode(text(item("\"lagoon\"", ok)), {});
    ASSERT_EQ(twice.drops.size(), 1u);
    EXPECT_EQ(twice.drops[0].description(), "#7 lagoon: duplicate id");
    // A first that fails its check reserves nothing.
    const auto once = WallpaperCatalogue::decode(text(item("\"lagoon\"", procedural("-1"))), {});
    // The refused item at 3 is the only drop; the lagoon at 7 is accepted because the id was still
    // free. Positions count the entries of the text, not the accepted items.
    ASSERT_EQ(once.drops.size(), 1u);
    EXPECT_EQ(once.drops[0].index, 3);
    EXPECT_NE(once.item("lagoon"), nullptr);
}

}  // namespace wallpapercatalogue_test
