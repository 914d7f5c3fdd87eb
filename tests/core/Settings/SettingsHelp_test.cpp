/*
 * Guards the help texts of the settings window: the shape of the catalogue, finding a text by the
 * title of a control, and the link from search entries to their help. Titles are the keys that tie
 * these together, so changing one in the catalogue or in the search index can break a test here.
 * The final test covers how a long text is cut to its first sentence for display.
 */
#include <gtest/gtest.h>

#include "core/Settings/SettingsHelp.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/text/Unicode.h"

namespace settingshelp_test {

using namespace tolvin;

TEST(SettingsHelp, CatalogueShape) {
    const auto& all = SettingsHelpCatalog::all();
    // The counts are exact, so adding or removing a text or an exemption means changing them here
    // too.
    ASSERT_EQ(all.size(), 112u);
    EXPECT_EQ(SettingsHelpCatalog::exempt().size(), 11u);
    EXPECT_EQ(SettingsHelpCatalog::exemptAnchors().size(), 2u);
    std::set<std::string> titles;
    for (const auto& h : all) {
        // Counts characters as a reader sees them, not bytes, so an accent or a typographic quote
        // does not use up more of the 192.
        auto n = platform::unicode::graphemeCount(h.text);
        EXPECT_GE(n, 37u) << h.text;
        EXPECT_LE(n, 192u) << h.text;
        // The set spans the whole catalogue, not one entry: a title found in two entries would
        // make the lookup by title ambiguous.
        for (const auto& t : h.titles) EXPECT_TRUE(titles.insert(t).second) << "twice: " << t;
        // Places keep their declaration order.
        EXPECT_TRUE(std::is_sorted(h.places.begin(), h.places.end())) << h.text;
        // British spellings in what the user reads.
        for (const char* us : {"color", "Color", "customiz", "recogniz"})
            EXPECT_EQ(h.text.find(us), std::string::npos) << h.text;
    }
}

TEST(SettingsHelp, LookUpIsByExactTitle) {
    const SettingsHelp* lens = SettingsHelpCatalog::help("Lens, scatter and lean");
    ASSERT_NE(lens, nullptr);
    // Compares addresses, so all three titles must lead to the very same entry and not to equal
    // copies.
    for (const char* t : {"Lens", "Scatter", "Lean"}) EXPECT_EQ(SettingsHelpCatalog::help(t), lens) << t;
    EXPECT_EQ(SettingsHelpCatalog::help(""), nullptr);
    EXPECT_EQ(SettingsHelpCatalog::help("lens"), nullptr);
    EXPECT_EQ(SettingsHelpCatalog::help("Lens "), nullptr);
    // One letter apart from the title that works below; there is no folding of case and no
    // trimming.
    EXPECT_EQ(SettingsHelpCatalog::help("Lock screen"), nullptr);
    ASSERT_NE(SettingsHelpCatalog::help("Lock Screen"), nullptr);
    EXPECT_EQ(SettingsHelpCatalog::help("Lock Screen")->places, std::vector<SettingsPlace>{SettingsPlace::lockScreen});
    EXPECT_EQ(SettingsHelpCatalog::help("Follow")->text,
              "Which music app Vantor shows and controls. The island, the lock screen and the lyrics all follow it.");
    EXPECT_EQ(SettingsHelpCatalog::help("Follow"), SettingsHelpCatalog::help("Follow player"));
}

TEST(SettingsHelp, EverySearchEntryHasHelpUnlessExempt) {
    std::vector<std::string> without;
    for (const auto& e : SettingsSearchIndex::catalogue()) {
        if (e.help()) continue;
        // An entry without help needs an excuse, either by its own title or by the anchor it
        // belongs to.
        EXPECT_TRUE(SettingsHelpCatalog::exempt().count(e.title) || SettingsHelpCatalog::exemptAnchors().count(e.anchor))
            << e.title;
        // Entries excused by their anchor are left out, so the list below names only those excused
        // by title, in the order of the search catalogue.
        if (!SettingsHelpCatalog::exemptAnchors().count(e.anchor)) without.push_back(e.title);
    }
    EXPECT_EQ(without, (std::vector<std::string>{"Try it", "Lyrics look", "Customise", "Version", "Quit Vantor"}));
    // Help words are the long words of the help text, kept once when the index is made.
    const auto& idx = SettingsSearchIndex::standard();
    // The help words lie in a list parallel to the entries, so one index serves both.
    for (std::size_t i = 0; i < idx.entries().size(); ++i) {
        if (idx.entries()[i].title != "Weather") continue;
        // Small letters, fixed order, no repeats; the shortest words kept here have four letters.
        std::vector<std::u32string> expected = {U"weather", U"place", U"island", U"forecasts", U"come", U"from", U"norway"};
        EXPECT_EQ(idx.helpWords()[i], expected);
    }
}

TEST(SettingsPlace, RawValuesAndTitles) {
    EXPECT_EQ(settingsPlaceFromRawValue("lockScreen"), SettingsPlace::lockScreen);
    // Only the exact raw name is accepted. The title shown to the user is a separate string and
    // cannot be read back.
    EXPECT_EQ(settingsPlaceFromRawValue("lock-screen"), std::nullopt);
    EXPECT_EQ(settingsPlaceFromRawValue("Lock screen"), std::nullopt);
    EXPECT_EQ(title(SettingsPlace::screenEdges), "Screen edges");
    EXPECT_EQ(rawValue(SettingsPlace::lyricsWindow), "lyricsWindow");
}

TEST(BriefText, KeepsTheFirstSentenceOfLongTexts) {
    using BriefText::Brief;
    struct Case {
        std::string text;
        // The flag says whether something was cut off. The second text is over sixty characters
        // yet comes back whole, as it has no second sentence to drop.
        Brief expected;
    } cases[] = {
        {"Fills the letters with the song's cover.", {"Fills the letters with the song's cover.", false}},
        {"A soft light at the edges of your screen that moves with the music.",
         {"A soft light at the edges of your screen that moves with the music.", false}},
        {"Which music app Vantor shows and controls. The island, the lock screen and the lyrics all follow it.",
         {"Which music app Vantor shows and controls.", true}},
        {"The weather for one place, in the island. Forecasts come from MET Norway.",
         {"The weather for one place, in the island.", true}},
        {"", {"", false}},
    };
    for (const auto& c : cases) EXPECT_EQ(BriefText::brief(c.text), c.expected) << c.text;

    // 7 + 53 = 60 characters, the longest text that is kept whole; one more letter and only the
    // first sentence stays.
    std::string sixty = "Short. " + std::string(53, 'x');
    ASSERT_EQ(sixty.size(), 60u);
    EXPECT_EQ(BriefText::brief(sixty), (Brief{sixty, false}));
    EXPECT_EQ(BriefText::brief(sixty + "y"), (Brief{"Short.", true}));
    // Characters, not bytes: sixty accented letters are not long.
    std::string accented;
    for (int i = 0; i < 30; ++i) accented += "é";
    accented += ". ";
    // 30 + 2 + 28 makes sixty characters again, though far more than sixty bytes in UTF-8.
    for (int i = 0; i < 28; ++i) accented += "é";
    EXPECT_FALSE(BriefText::brief(accented).hasMore);
}

}  // namespace settingshelp_test
