/*
 * Checks which web addresses belong to a supported site and which match patterns are produced for
 * those sites. Both come from the same small site list, so a change to it shows up in the lookup
 * table and in the pattern counts.
 */
#include <gtest/gtest.h>

#include "core/Browser/BrowserSites.h"

namespace browser_sites_test {

using namespace tolvin;

TEST(BrowserSites, SiteForAddress) {
    struct Case { const char* url; const char* id; };
    // A null id means no site may match. Subdomains count, but a name that merely ends in or
    // starts with a known host does not. The more specific music host wins over youtube.com, port
    // and user name are ignored, and one trailing dot is tolerated but not two.
    const Case cases[] = {
        {"https://www.youtube.com/watch?v=1", "youtube"},
        {"https://YOUTUBE.COM/x", "youtube"},
        {"https://m.youtube.com/x", "youtube"},
        {"https://youtube.com./x", "youtube"},
        {"https://youtube.com../x", nullptr},
        {"https://music.youtube.com/watch", "youtube-music"},
        {"https://a.music.youtube.com/watch", "youtube-music"},
        {"https://www.youtube.com:8443/x", "youtube"},
        {"https://user@soundcloud.com/x", "soundcloud"},
        {"http://www.youtube.com/x", nullptr},
        {"https://notyoutube.com/x", nullptr},
        {"https://youtube.com.evil.org/x", nullptr},
        {"https://142.250.1.1/x", nullptr},
        {"https://www.twitch.tv/x", "twitch"},
        {"https://artist.bandcamp.com/track/x", "bandcamp"},
        {"https://www.dailymotion.com/video/x", "dailymotion"},
        {"mailto:a@youtube.com", nullptr},
    };
    for (const auto& c : cases) {
        const auto url = platform::URL::parse(c.url);
        // Refused addresses must parse too, so that the refusal comes from the site lookup.
        ASSERT_TRUE(url) << c.url;
        const auto site = BrowserSites::site(*url);
        if (c.id) {
            ASSERT_TRUE(site) << c.url;
            EXPECT_EQ(site->id, c.id) << c.url;
        } else {
            EXPECT_FALSE(site) << c.url;
        }
    }
}

TEST(BrowserSites, MatchPatterns) {
    const auto patterns = BrowserSites::matchPatterns();
    // Two patterns for each of the 8 sites: the bare host, then its subdomains.
    ASSERT_EQ(patterns.size(), 16u);
    EXPECT_EQ(patterns[0], "https://music.youtube.com/*");
    EXPECT_EQ(patterns[1], "https://*.music.youtube.com/*");
    EXPECT_EQ(patterns[14], "https://dailymotion.com/*");
    EXPECT_EQ(patterns[15], "https://*.dailymotion.com/*");
    EXPECT_EQ(BrowserSites::all().size(), 8u);
}

}  // namespace browser_sites_test
