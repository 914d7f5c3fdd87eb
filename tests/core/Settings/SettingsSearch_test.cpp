/*
 * Checks how settings pages are looked up by name and how the search index folds, scores, ranks
 * and cuts its results. Most tests send a query through the helpers to the shared standard index,
 * which turn each result's position back into a title so that scores and ranks can be compared by
 * title. Where a test needs a known set of entries, it builds a small index of its own. The
 * expected scores are exact numbers, so a change of weights or of catalogue wording shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Settings/SettingsSearch.h"

namespace settingssearch_test {

using namespace tolvin;

namespace {

// Returned by const reference, so the tests share one index and none can alter what another sees.
const SettingsSearchIndex& index() { return SettingsSearchIndex::standard(); }

std::vector<std::string> titles(const std::vector<SettingsSearchEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.title);
    return out;
}

// Title -> (score, viaHelp) of every result, for the queries whose scores are worked out by hand.
struct Scored {
    std::string title;
    int score;
    bool viaHelp;
};
// The default limit of 200 is above the 104 entries of the standard index, so nothing is cut off
// unless a test asks for it. A position is an index into entries() of the same index and means
// nothing in another one.
std::vector<Scored> scored(std::string_view query, std::size_t limit = 200) {
    std::vector<Scored> out;
    for (const auto& r : index().scoredSearch(query, limit))
        out.push_back({index().entries()[r.position].title, r.score, r.viaHelp});
    return out;
}
// A missing title gives -1, which matches none of the scores expected here, so a lost result fails
// the comparison. With duplicate titles the best placed one counts.
int scoreOf(const std::vector<Scored>& results, std::string_view title) {
    for (const auto& r : results)
        if (r.title == title) return r.score;
    return -1;
}
// A missing title ranks one past the last result, which is behind every real result.
std::size_t rankOf(const std::vector<Scored>& results, std::string_view title) {
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].title == title) return i;
    return results.size();
}

}  // namespace

TEST(SettingsPage, StoredIdsTitlesAndForgivingNames) {
    EXPECT_EQ(rawValue(SettingsPage::glow), "glow");
    EXPECT_EQ(title(SettingsPage::glow), "Diduv");
    EXPECT_EQ(title(SettingsPage::lockScreen), "Lock Screen");
    EXPECT_EQ(symbol(SettingsPage::general), "gearshape.fill");
    EXPECT_EQ(settingsPageFromRawValue("face-unlock"), SettingsPage::faceUnlock);
    // The stored form is matched exactly, so this capitalised word gives nothing, while
    // settingsPageNamed below accepts "Music & Lyrics" or "translation" for the same page.
    EXPECT_EQ(settingsPageFromRawValue("Lyrics"), std::nullopt);

    struct Case {
        const char* name;
        std::optional<SettingsPage> page;
    } cases[] = {
        {"Now Playing", SettingsPage::nowPlaying}, {"now-playing", SettingsPage::nowPlaying},
        {"NOWPLAYING", SettingsPage::nowPlaying},  {"Diduv", SettingsPage::glow},
        {"Glow & Scenes", SettingsPage::glow},     {"Music & Lyrics", SettingsPage::lyrics},
        {"translation", SettingsPage::lyrics},     {"Listening Log", SettingsPage::nowPlaying},
        {"EQ", SettingsPage::nowPlaying},          {"Browser Video", SettingsPage::island},
        {"AirPods", SettingsPage::headphones},     {"Lock-Screen", SettingsPage::lockScreen},
        {"Général", SettingsPage::general},        // accents fold away
        {"ＩＳＬＡＮＤ", SettingsPage::island},     // full-width letters fold too
        {"", std::nullopt},                        {"Settings", std::nullopt},
        {"42 --", std::nullopt},                   {"\xff\xfe", std::nullopt},
    };
    // A name without a match gives nullopt and not some default page. That includes empty text,
    // bare digits and dashes, and bytes that are not valid UTF-8.
    for (const auto& c : cases) EXPECT_EQ(settingsPageNamed(c.name), c.page) << c.name;
}

TEST(SettingsSearch, WordsFoldCaseAccentsWidthAndAmpersands) {
    using V = std::vector<std::string>;
    // An ampersand becomes the word "and", so "Volume & Brightness" and "volume and brightness"
    // give the same words. Other punctuation just separates words, and their order is kept.
    EXPECT_EQ(SettingsSearchIndex::words("Show Volume & Brightness!"), (V{"show", "volume", "and", "brightness"}));
    // Digits belong to words, so "3D" stays one word.
    EXPECT_EQ(SettingsSearchIndex::words("3D Café ＨＺ"), (V{"3d", "cafe", "hz"}));
    EXPECT_EQ(SettingsSearchIndex::words("  -- "), V{});
}

TEST(SettingsSearch, WithinOneEdit) {
    // One edit is one character inserted, removed or replaced, or two neighbours swapped:
    // "equalzer" lacks one "i", and "tempreature" swaps "r" and "e". "badc" needs two swaps from
    // "abcd" and fails. "é" takes two bytes in UTF-8 and still lies within one edit of "e", so the
    // distance can't be a plain count of bytes.
    struct Case {
        const char* a;
        const char* b;
        bool within;
    } cases[] = {
        {"ab", "ba", true},          {"abc", "axc", true},           {"abc", "ab", true},
        {"abc", "cab", false},       {"abc", "abcde", false},        {"equalzer", "equalizer", true},
        {"tempreature", "temperature", true}, {"same", "same", true}, {"abcd", "badc", false},
        {"", "a", true},             {"é", "e", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsSearchIndex::withinOneEdit(c.a, c.b), c.within) << c.a << " / " << c.b;
        // The relation must be symmetric, so each pair is tried both ways round; an insertion seen
        // from one side is a removal from the other.
        EXPECT_EQ(SettingsSearchIndex::withinOneEdit(c.b, c.a), c.within) << c.b << " / " << c.a;
    }
}

TEST(SettingsSearch, TheCatalogueIsConsistent) {
    auto rows = SettingsSearchIndex::catalogue();
    // An assertion, since the next line reads the ninth row. Adding or removing a row means
    // changing this count, and perhaps the ones for anchors and for the standard index.
    ASSERT_EQ(rows.size(), 113u);
    // An id joins anchor and title with a slash. The anchor alone would not do, as several rows
    // share one.
    EXPECT_EQ(rows[8].id(), "island.basics/When idle");
    std::set<std::string> anchors;
    for (const auto& e : rows) {
        anchors.insert(e.anchor);
        EXPECT_GE(e.keywords.size(), 1u) << e.title;
        EXPECT_LE(e.keywords.size(), 28u) << e.title;
        // Query words are folded to lower case, so keywords are kept free of the capitals A to Z.
        for (const auto& k : e.keywords)
            EXPECT_FALSE(std::any_of(k.begin(), k.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << k;
    }
    // There are 113 rows but 52 anchors, so rows share them, nine in "island.basics" alone. What
    // must not happen is one anchor on two pages, which the next checks cover.
    EXPECT_EQ(anchors.size(), 52u);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](auto& e) { return e.anchor == "island.basics"; }), 9);
    EXPECT_TRUE(index().anchorsOnSeveralPages().empty());
    // "x" appears on the island and lyrics pages and is reported once; "y" stays on one page and
    // is not.
    SettingsSearchIndex twoPages({{SettingsPage::island, "x", "A", {"a"}}, {SettingsPage::lyrics, "x", "B", {"b"}},
                                  {SettingsPage::lyrics, "y", "C", {"c"}}});
    EXPECT_EQ(twoPages.anchorsOnSeveralPages(), std::vector<std::string>{"x"});
}

TEST(SettingsSearch, AdvancedAndCustomiseAnchors) {
    EXPECT_EQ(SettingsSearchEntry::advancedAnchors().size(), 21u);
    EXPECT_TRUE(SettingsSearchEntry(SettingsPage::island, "island.more", "t", {}).isAdvanced());
    EXPECT_TRUE(SettingsSearchEntry(SettingsPage::lyrics, "lyrics.font", "t", {}).isAdvanced());
    EXPECT_FALSE(SettingsSearchEntry(SettingsPage::island, "island.basics", "t", {}).isAdvanced());
    // Both the page and the anchor count: the same anchor on the general page is refused in the
    // next line.
    EXPECT_TRUE(SettingsSearchEntry(SettingsPage::lyrics, "lyrics.font", "t", {}).isInLyricsCustomise());
    EXPECT_FALSE(SettingsSearchEntry(SettingsPage::general, "lyrics.font", "t", {}).isInLyricsCustomise());
}

TEST(SettingsSearch, QueriesWithoutWordsOrRoomFindNothing) {
    // The first three queries contain no words. "lock zzz" fails although "lock" alone finds
    // plenty, because each word of a query has to match. The last one is a UTF-8 sequence that
    // breaks off after its first byte.
    for (const char* q : {"", "   ", "--", "lock zzz", "quti", "\xc3"}) EXPECT_TRUE(index().search(q, 12).empty()) << q;
    EXPECT_TRUE(index().search("lock", 0).empty());
    EXPECT_EQ(index().search("lock", 3).size(), 3u);
    // The cut comes after the full sort: the first three are the best three.
    auto all = index().search("lock", 200);
    // Without more than three results the range up to begin() + 3 would be invalid, or the
    // comparison would prove nothing about the cut.
    ASSERT_GT(all.size(), 3u);
    EXPECT_EQ(index().search("lock", 3), std::vector<SettingsSearchEntry>(all.begin(), all.begin() + 3));
}

TEST(SettingsSearch, TitlePrefixWithTheJoinedBonusBeatsAKeyword) {
    auto r = scored("eq");
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0].title, "Equalizer");
    EXPECT_EQ(r[0].score, 110);
    EXPECT_EQ(scoreOf(r, "Custom bands"), 40);
}

TEST(SettingsSearch, TwoWordQueryRanksExactTitlesThenShorterThenCatalogueOrderThenHelp) {
    // The first three tie at 190, so length decides next: "Lock screen player" has 18 characters,
    // the other two have 22 each. Those two then keep their catalogue order.
    auto r = scored("Lock screen");
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[0].title, "Lock screen player");
    EXPECT_EQ(r[1].title, "Lock screen opens with");
    EXPECT_EQ(r[2].title, "Lock screen background");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i].score, 190);
    EXPECT_EQ(r[3].title, "Desktop and lock screen");
    EXPECT_EQ(r[3].score, 140);
    EXPECT_EQ(scoreOf(r, "Card glass"), 40);
    // At 52 this beats the 40 of "Card glass" on score, yet it must come later, because a match
    // through help text is sorted behind the others first.
    EXPECT_EQ(scoreOf(r, "Lyrics stage"), 52);
    // Found through its help text: after every result found without help, whatever the score.
    auto stage = rankOf(r, "Lyrics stage");
    for (std::size_t i = 0; i < stage; ++i) EXPECT_FALSE(r[i].viaHelp) << r[i].title;
    EXPECT_TRUE(r[stage].viaHelp);
    EXPECT_LT(rankOf(r, "Card glass"), stage);
}

TEST(SettingsSearch, PageTitleFindsEveryEntryOfThePage) {
    // The word is both a page title and part of some entry titles. A title that equals it scores
    // 170, one that starts with it 120, and entries that match through their page alone get 20.
    auto r = scored("Diduv");
    EXPECT_EQ(r[0].title, "Diduv");
    EXPECT_EQ(r[0].score, 170);
    EXPECT_EQ(r[1].title, "Diduv colours");
    EXPECT_EQ(r[1].score, 120);
    for (const char* t : {"Glow style", "Glow style and colours", "Listen to my music", "Glow moves with"})
        EXPECT_EQ(scoreOf(r, t), 20) << t;
}

TEST(SettingsSearch, TyposOfLongWordsAreForgiven) {
    // The query lacks one "i". The forgiven match scores 25, far below the 110 that the correct
    // prefix "eq" earns for the same entry.
    auto r = scored("equalzer");
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].title, "Equalizer");
    EXPECT_EQ(r[0].score, 25);

    // Both results tie at 15, and the shorter title comes first.
    r = scored("tempreature");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].title, "Weather");
    EXPECT_EQ(r[1].title, "When idle");
    EXPECT_EQ(r[0].score, 15);
    EXPECT_EQ(r[1].score, 15);
    // Four letters or fewer get no tolerance.
    EXPECT_TRUE(scored("quti").empty());
}

TEST(SettingsSearch, DigitsAmpersandsAndFoldedQueries) {
    auto r = scored("3d");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].title, "Headphones in the player");
    EXPECT_EQ(r[0].score, 40);

    // The query folds to the single word "and". The titles expected to match are found with
    // words() itself, so the loop keeps working when the catalogue gains such a title.
    r = scored("&");
    for (const auto& e : index().entries()) {
        auto w = SettingsSearchIndex::words(e.title);
        if (std::find(w.begin(), w.end(), "and") != w.end()) EXPECT_EQ(scoreOf(r, e.title), 70) << e.title;
    }
    // Accents, case and full-width forms in the query fold like the catalogue.
    EXPECT_EQ(index().search("ÉQUALIZER", 1), index().search("equalizer", 1));
    EXPECT_EQ(index().search("ｗｅａｔｈｅｒ", 1), index().search("weather", 1));
    // The two spellings differ by one "u", so the query is not a prefix of the title.
    EXPECT_EQ(index().search("Watercolor", 1).front().title, "Watercolour");
}

TEST(SettingsSearch, TheNamesOfLinuxPlayersFindTheFollowedPlayer) {
    for (const char* query : {"mpv", "VLC", "mpris"}) {
        SCOPED_TRACE(query);
        const auto r = index().search(query, 12);
        // Stops here on an empty result, as front() on an empty vector is undefined.
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.front().title, "Follow player");
        EXPECT_EQ(r.front().page, SettingsPage::nowPlaying);
    }
}

TEST(SettingsSearch, ShortWordsNeverReachIntoHelpTexts) {
    // "of" is in help texts only; one- and two-letter words must hit a title, keyword or page.
    SettingsSearchIndex one({{SettingsPage::island, "island.weather", "Weather", {"forecast"}}});
    EXPECT_TRUE(one.search("of", 5).empty());
    EXPECT_EQ(one.search("place", 5).size(), 1u);  // a longer word does reach the help text
    EXPECT_EQ(one.scoredSearch("place", 5)[0].score, 12);
    EXPECT_TRUE(one.scoredSearch("place", 5)[0].viaHelp);
    // The beginning of a help word scores 10, the whole word 12.
    EXPECT_EQ(one.scoredSearch("plac", 5)[0].score, 10);
}

TEST(SettingsSearch, FaceUnlockIsShelvedUntilItShips) {
    auto r = scored("face");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].title, "Face Unlock");
    EXPECT_EQ(r[0].score, 120);

    // With true the list keeps all 113 rows. The standard index has 104, so nine are held back,
    // and "face" then finds one entry there.
    SettingsSearchIndex shipping(SettingsSearchIndex::shelvingFaceUnlock(SettingsSearchIndex::catalogue(), true));
    EXPECT_EQ(shipping.entries().size(), 113u);
    EXPECT_EQ(index().entries().size(), 104u);
    auto found = titles(shipping.search("face", 20));
    EXPECT_GT(found.size(), 5u);
    EXPECT_EQ(found.front(), "Face Unlock");
    EXPECT_NE(std::find(found.begin(), found.end(), "Face Unlock setup"), found.end());
}

TEST(SettingsSearch, EntriesThatShareAnAnchorAreSeparateResults) {
    auto found = index().search("peeks", 12);
    int basics = 0;
    // Adds one for each result with this anchor. At least two must remain, which fails if results
    // are merged by anchor.
    for (const auto& e : found) basics += e.anchor == "island.basics";
    EXPECT_GE(basics, 2);
}

}  // namespace settingssearch_test
