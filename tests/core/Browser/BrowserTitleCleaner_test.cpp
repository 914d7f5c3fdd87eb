/*
 * Feeds page titles and artists to the title cleaner and compares the resulting title and artist
 * pair. The table runs the whole clean() call, with the site chosen by id because site suffixes
 * are removed per site. A second test calls the single stripping steps directly, so a failure in
 * the table can be traced to one of them. The tests share no state.
 */
#include <gtest/gtest.h>

#include "core/Browser/BrowserTitleCleaner.h"

namespace browser_title_cleaner_test {

using namespace tolvin;

// A null id stands for no site. An id that BrowserSites::all() lacks gives nullopt as well, so a
// misspelt id in a table row would run as the no-site case.
std::optional<BrowserSite> site(const char* id) {
    if (!id) return std::nullopt;
    for (const auto& s : BrowserSites::all())
        if (s.id == id) return s;
    return std::nullopt;
}

TEST(BrowserTitleCleaner, Cases) {
    struct Case { const char* title; const char* artist; const char* site; const char* outTitle; const char* outArtist; };
    // The first row goes through several steps: the count "(3)", the site suffix and "(Official
    // Video)" go, and "A - S" splits into artist A and title S because no artist was given. With
    // an artist given, "B - S" stays whole, since B is not that artist.
    const Case cases[] = {
        {"(3) A - S (Official Video) - YouTube", "", "youtube", "S", "A"},
        {"S - YouTube Music", "A", "youtube-music", "S", "A"},
        {"S - YouTube", "A", "youtube-music", "S", "A"},
        {"Stream S by U", "", "soundcloud", "S", "U"},
        {"Stream S by U", "A", "soundcloud", "S", "A"},
        {"Stream by U", "", "soundcloud", "Stream by U", ""},
        {"S | Listen online for free on SoundCloud", "A", "soundcloud", "S", "A"},
        {"S", "A - Topic", "youtube", "S", "A"},
        {"S", "A \u2013 Topic", "youtube", "S", "A"},
        {"S", "A - topic", "youtube", "S", "A - topic"},
        {"a - S", "A", "youtube", "S", "A"},
        {"B - S", "A", "youtube", "B - S", "A"},
        {"A \u2013 S \u2014 T", "", nullptr, "S \u2014 T", "A"},
        {"S [HD] (Lyrics)", "A", nullptr, "S", "A"},
        {"S (Live)", "A", nullptr, "S (Live)", "A"},
        {"(Official Video)", "A", nullptr, "(Official Video)", "A"},
        {"(12345) S", "A", nullptr, "(12345) S", "A"},
        {"(99+) S", "A", nullptr, "S", "A"},
        {"S  \t\n  T", " A \n B ", nullptr, "S T", "A B"},
        {"S - YouTube", "A", nullptr, "S - YouTube", "A"},
        {"S \u00B7 Twitch", "A", "twitch", "S", "A"},
        {"S (Lyrics (x))", "A", nullptr, "S (Lyrics (x))", "A"},
        {" - ", "", "youtube", "-", ""},
        {"", "", "youtube", "", ""},
    };
    for (const auto& c : cases) {
        const auto r = BrowserTitleCleaner::clean(c.title, c.artist, site(c.site));
        EXPECT_EQ(r, (BrowserTitleCleaner::Result{c.outTitle, c.outArtist})) << c.title << " / " << c.artist;
    }
}

TEST(BrowserTitleCleaner, Steps) {
    EXPECT_EQ(BrowserTitleCleaner::stripNotificationCount("(3) S"), "S");
    EXPECT_EQ(BrowserTitleCleaner::stripNotificationCount("(3 S"), "(3 S");
    // The digit here is an Arabic-Indic three, so the count is not limited to ASCII digits.
    EXPECT_EQ(BrowserTitleCleaner::stripNotificationCount("(٣) S"), "S");
    EXPECT_EQ(BrowserTitleCleaner::stripDecorations("S (Official Music Video) [4K]"), "S");
    EXPECT_EQ(BrowserTitleCleaner::stripSiteSuffix("S on Vimeo", *site("vimeo")), "S");
}

}  // namespace browser_title_cleaner_test
