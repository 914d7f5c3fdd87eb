/*
 * Tests how a generated wallpaper follows the current cover, and the path tidying it relies on. A
 * changed cover becomes a pending change with a due time, due reports when to act on it, and
 * didFollow settles it and notes which files now show that cover. Files are matched by
 * standardized path, so two spellings of one path have to tidy to the same text. Following, the
 * shown key and the file map survive in the user defaults, while a pending change does not.
 */
#include <gtest/gtest.h>

#include "core/Wallpaper/CoverWallpaperFollow.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempDir.h"

namespace coverwallpaperfollow_test {

using namespace tolvin;
using platform::URL;
using Kind = CoverWallpaperKind;

// The path must be absolute and free of characters that need escaping. The optional is
// dereferenced unchecked, so a text that does not parse would be undefined behaviour.
URL file(const std::string& path) { return *URL::parse("file://" + path); }

// These files need not exist, because the tidying works on the text. At the root ".." has nowhere
// to go and is dropped, but a leading ".." in a relative path is kept, as its parent is unknown.
// Percent-encoded dots count as dots, while ".b" is an ordinary name.
TEST(URLStandardized, PathsTidiedByTheirTextAlone) {
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"file:///a/./b/../c.png", "/a/c.png"},   {"file:///a//b///c.png", "/a/b/c.png"},
        {"file:///../../x", "/x"},                 {"file:///a/b/", "/a/b"},
        {"file:///", "/"},                         {"file:///a/%2E/b/%2e%2E/c", "/a/c"},
        {"https://h/a/../../b?q=1#f", "https://h/b?q=1#f"}, {"../a/./b/..", "../a"},
        {"file:///a/b.png", "/a/b.png"},          {"file:///a/.b/c", "/a/.b/c"},
        {"file:///a%20b/c", "/a b/c"},             {"./a", "a"},
    };
    for (const auto& [in, out] : rows) {
        const auto url = URL::parse(in);
        ASSERT_TRUE(url) << in;
        const auto s = url->standardized();
        // File URLs are compared by their decoded path and the others by full text, which also
        // shows that the query and fragment are kept.
        EXPECT_EQ(s.isFileURL() ? s.path() : s.absoluteString(), out) << in;
        EXPECT_EQ(url->standardizedPath(), s.path()) << in;
    }
}

TEST(CoverWallpaperFollow, FollowingTimesAndTheirDueKind) {
    CoverWallpaperFollow f(Kind::oil, "A");
    const double t = 100;
    // The change falls due 2.5 seconds after it is first seen: 100 + 2.5 = 102.5. Reporting the
    // same key again must not push that back, or repeated notices could delay it without end.
    EXPECT_EQ(f.coverChanged("B", t), t + 2.5);
    EXPECT_EQ(f.coverChanged("B", t + 1), t + 2.5);  // the same key keeps its time
    // A call may come slightly early: 0.05 seconds before the due time is accepted, 0.06 is not.
    // This keeps a timer that fires a little soon from missing its change.
    EXPECT_EQ(f.due("B", t + 2.45), Kind::oil);
    EXPECT_EQ(f.due("B", t + 2.44), std::nullopt);
    EXPECT_EQ(f.due("C", t + 9), std::nullopt);
    EXPECT_EQ(f.due(std::nullopt, t + 9), std::nullopt);
    EXPECT_EQ(f.coverChanged("C", t + 2), t + 4.5);  // a third key starts again
    // "A" is the cover already shown, so going back to it cancels the pending change.
    EXPECT_EQ(f.coverChanged("A", t + 3), std::nullopt);
    EXPECT_EQ(f.pending, std::nullopt);

    // Back to a pending change, then followed: settled on the new key.
    f.coverChanged("B", t + 10);
    f.didFollow("B", {file("/w/b.png")});
    EXPECT_EQ(f.shownKey, std::optional<std::string>("B"));
    EXPECT_EQ(f.pending, std::nullopt);

    // Not following: nothing is pending, nothing is due; no key clears a pending change anyway.
    CoverWallpaperFollow idle;
    EXPECT_EQ(idle.coverChanged("B", t), std::nullopt);
    EXPECT_EQ(idle.pending, std::nullopt);
    EXPECT_EQ(idle.due("B", t + 10), std::nullopt);
    idle.pending = CoverWallpaperFollow::Pending{"B", t};
    EXPECT_EQ(idle.coverChanged(std::nullopt, t), std::nullopt);
    EXPECT_EQ(idle.pending, std::nullopt);
}

TEST(CoverWallpaperFollow, WhichFilesShowWhichCover) {
    CoverWallpaperFollow f;
    // Setting a wallpaper without a kind does not start following, and the key and files passed
    // with it are not kept.
    f.didSet(std::nullopt, "k", {file("/w/a.png")});
    EXPECT_EQ(f, CoverWallpaperFollow{});
    // Both paths are tidied before they become map keys, so "/w/./a.png" is stored as "/w/a.png"
    // and the lookup of "/w//a.png" below finds it.
    f.didSet(Kind::aura, "A", {file("/w/./a.png"), file("/w/x/../b.png")});
    EXPECT_EQ(f.covers, (std::map<std::string, std::string>{{"/w/a.png", "A"}, {"/w/b.png", "A"}}));
    EXPECT_FALSE(f.isBehind(file("/w//a.png")));
    EXPECT_TRUE(f.isBehind(file("/w/c.png")));  // not among the covers
    // Following with one file updates that entry and the shown key. The other file keeps its old
    // entry "A", which no longer matches "B", so it is behind.
    f.didFollow("B", {file("/w/a.png")});
    EXPECT_FALSE(f.isBehind(file("/w/a.png")));
    EXPECT_TRUE(f.isBehind(file("/w/b.png")));  // still shows A
    // Drops the entries for files not in the list; an empty list clears the map.
    f.keepCovers({file("/w/a.png")});
    EXPECT_EQ(f.covers, (std::map<std::string, std::string>{{"/w/a.png", "B"}}));
    f.keepCovers({});
    EXPECT_FALSE(f.isBehind(file("/w/c.png")));  // no map: nothing is behind
    f.stop();
    EXPECT_EQ(f, CoverWallpaperFollow{});
    f.didFollow("B", {file("/w/a.png")});  // not following: nothing changes
    EXPECT_EQ(f, CoverWallpaperFollow{});
}

TEST(CoverWallpaperFollow, StoredFormsInTheUserDefaults) {
    // Declared first so that it is destroyed last, after the defaults objects that use the
    // directory.
    testsupport::TempDir dir;
    platform::UserDefaults::Options o;
    o.domain = "app.vantor.mac";
    o.directory = dir.path();
    auto defaults = platform::UserDefaults::make(o);
    const std::string key(CoverWallpaperFollow::defaultsKey);

    CoverWallpaperFollow f(Kind::watercolour, "A");
    f.covers["/w/a.png"] = "A";
    f.pending = CoverWallpaperFollow::Pending{"B", 3};
    f.save(*defaults, key);
    // Writes pending changes out before a second object with the same domain and directory reads
    // them back.
    platform::UserDefaults::synchronizeAll();
    auto reread = platform::UserDefaults::make(o);
    CoverWallpaperFollow expected = f;
    expected.pending.reset();  // never stored
    EXPECT_EQ(CoverWallpaperFollow::load(*reread, key), expected);

    // Saving an idle state removes the key instead of storing an empty record, and a missing key
    // loads as idle.
    CoverWallpaperFollow{}.save(*defaults, key);
    EXPECT_FALSE(defaults->object(key).has_value());
    EXPECT_EQ(CoverWallpaperFollow::load(*defaults, key), CoverWallpaperFollow{});

    // Stores raw bytes under the key, which is the type the loader expects, and returns what it
    // makes of them.
    auto store = [&](const std::string& text) {
        defaults->set(key, platform::PlistValue(platform::Data(text.begin(), text.end())));
        return CoverWallpaperFollow::load(*defaults, key);
    };
    // The kind alone is enough to load. Its spelling is case-sensitive, and one cover value of the
    // wrong type discards the whole record, not just that entry.
    EXPECT_EQ(store(R"({"kind": "aura"})"), CoverWallpaperFollow(Kind::aura, std::nullopt));
    EXPECT_EQ(store(R"({"kind": "Oil", "covers": {}})"), CoverWallpaperFollow{});
    EXPECT_EQ(store(R"({"kind": "oil", "covers": {"/a": 3}})"), CoverWallpaperFollow{});
    EXPECT_EQ(store("not json"), CoverWallpaperFollow{});
    // A value of another property list type is treated like a missing one.
    defaults->set(key, platform::PlistValue("a string"));
    EXPECT_EQ(CoverWallpaperFollow::load(*defaults, key), CoverWallpaperFollow{});
}

}  // namespace coverwallpaperfollow_test
