/*
 * Follows a meeting link from free text to a recognised service. urls() picks the addresses out of
 * the text, unwrap() opens a redirect that carries the real address, classify() matches host and
 * path against the services, and find() gives the first meeting that these steps produce. The
 * early tests take the steps one at a time, and the later ones run find() on whole texts and
 * meeting() on a calendar entry. Addresses are compared as text, so letter case and
 * percent-encoding count.
 */
#include <gtest/gtest.h>

#include "core/Calendar/CalendarEntry.h"
#include "core/Calendar/MeetingLink.h"

namespace tolvin::meeting_link_test {

// Uses the full text of each address, so a change of case or encoding shows up as a difference.
std::vector<std::string> texts(const std::vector<platform::URL>& urls) {
    std::vector<std::string> out;
    for (const auto& url : urls) out.push_back(url.absoluteString());
    return out;
}

// For addresses the strict parser accepts; value() throws on the others.
platform::URL url(const char* text) { return platform::URL::parse(text).value(); }

// A link ends at white space, including the no-break space and the line separator, and at quotes,
// angle brackets, backticks and bars. Punctuation at its end is then taken off as belonging to the
// sentence.
TEST(MeetingLinkParser, ScansUrlsOutOfFreeText) {
    struct Row {
        const char* text;
        std::vector<std::string> urls;
    };
    const Row rows[] = {
        {"Join at https://zoom.us/j/123.", {"https://zoom.us/j/123"}},
        {"<https://meet.google.com/abc-defg-hij>", {"https://meet.google.com/abc-defg-hij"}},
        {"\"https://a.example/x\" and 'http://b.example/y'", {"https://a.example/x", "http://b.example/y"}},
        {"(see https://a.example/page)", {"https://a.example/page"}},
        {"https://en.example/wiki/Foo_(bar)", {"https://en.example/wiki/Foo_(bar)"}},
        {"https://a.example/x?!;:,*]}", {"https://a.example/x"}},
        {"HTTPS://ZOOM.US/j/1", {"HTTPS://ZOOM.US/j/1"}},  // as written, never lower-cased
        {"httpx://nope https://a.example/ok", {"https://a.example/ok"}},
        {"http https://a.example/ok", {"https://a.example/ok"}},
        {"see:https://a.example/x", {"https://a.example/x"}},
        {"a|https://a.example/x|b", {"https://a.example/x"}},
        {"line\nhttps://a.example/x\u2028more", {"https://a.example/x"}},
        {"https://a.example/x\u00a0tail", {"https://a.example/x"}},
        {"`https://a.example/x`", {"https://a.example/x"}},
        {"https:// nothing", {}},
        {"http://", {}},
        {"https://[bad", {}},
        {"https://a.example/é", {"https://a.example/%C3%A9"}},  // encoded, as a browser does
        {"bad \xff bytes https://a.example/x", {"https://a.example/x"}},
        {"", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(texts(MeetingLinkParser::urls(row.text)), row.urls);
    }
}

// An address that is not a known wrapper, or whose parameter holds no full URL, comes back
// unchanged, so the caller can go on with the result either way.
TEST(MeetingLinkParser, UnwrapsOneLevelOfSafeLinksAndGoogleRedirects) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"https://eur01.safelinks.protection.outlook.com/?url=https%3A%2F%2Fteams.microsoft.com%2Fl%2Fmeetup-join%2Fabc&data=x",
         "https://teams.microsoft.com/l/meetup-join/abc"},
        {"https://xsafelinks.protection.outlook.com/?url=https%3A%2F%2Fzoom.us%2Fj%2F1", "https://zoom.us/j/1"},
        {"https://www.google.com/url?q=https%3A%2F%2Fzoom.us%2Fj%2F9&sa=D", "https://zoom.us/j/9"},
        {"https://google.com/url?sa=D&q=https://zoom.us/j/9", "https://zoom.us/j/9"},
        {"https://www.google.com/search?q=https%3A%2F%2Fzoom.us%2Fj%2F9", "https://www.google.com/search?q=https%3A%2F%2Fzoom.us%2Fj%2F9"},
        {"https://mail.google.com/url?q=https%3A%2F%2Fzoom.us%2Fj%2F9", "https://mail.google.com/url?q=https%3A%2F%2Fzoom.us%2Fj%2F9"},
        {"https://www.google.com/url?Q=https%3A%2F%2Fzoom.us", "https://www.google.com/url?Q=https%3A%2F%2Fzoom.us"},
        {"https://www.google.com/url?q", "https://www.google.com/url?q"},
        {"https://www.google.com/url?q=not%20a%20url", "https://www.google.com/url?q=not%20a%20url"},
        {"https://www.google.com/url?q=%2Frelative", "https://www.google.com/url?q=%2Frelative"},
        {"https://www.google.com/url", "https://www.google.com/url"},
        {"https://www.google.com/url?q=https%3A%2F%2Fwww.google.com%2Furl%3Fq%3Dhttps%253A%252F%252Fzoom.us%252Fj%252F1",
         "https://www.google.com/url?q=https%3A%2F%2Fzoom.us%2Fj%2F1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(MeetingLinkParser::unwrap(url(row.in)).absoluteString(), row.out);
    }
}

// Host and path both have to match, and neither depends on letter case. Only http and https
// addresses count, so "ftp" and a text without a scheme give nothing.
TEST(MeetingLinkParser, ClassifiesEveryHostAndPathRule) {
    struct Row {
        const char* url;
        std::optional<MeetingService> service;
    };
    using enum MeetingService;
    // The host rules differ by service. Zoom takes its bare domain and any subdomain, but
    // "notzoom.us" fails because a subdomain needs the dot. Meet and Teams need the exact host,
    // and Webex needs a subdomain. A Meet code is three, four and three letters and nothing after
    // them; "ab1-defg-hij" fails on its digit.
    const Row rows[] = {
        {"https://zoom.us/j/123", zoom},
        {"https://us02web.zoom.us/my/room", zoom},
        {"https://zoom.us/w/1", zoom},
        {"https://zoom.us/s/1", zoom},
        {"https://zoom.us/wc/join/1", zoom},
        {"https://zoom.us/wc/1", zoom},
        {"http://ZOOM.US/J/1", zoom},
        {"https://company.zoomgov.com/j/1", zoom},
        {"https://zoomgov.com/j/1", zoom},
        {"https://zoom.us/u/abc", std::nullopt},
        {"https://zoom.us/", std::nullopt},
        {"https://notzoom.us/j/1", std::nullopt},
        {"https://meet.google.com/abc-defg-hij", meet},
        {"https://meet.google.com/ABC-DEFG-HIJ", meet},
        {"https://meet.google.com/lookup/team", meet},
        {"https://meet.google.com/abc-defg-hij/x", std::nullopt},
        {"https://meet.google.com/abc-defg", std::nullopt},
        {"https://meet.google.com/abcd-efg-hij", std::nullopt},
        {"https://meet.google.com/ab1-defg-hij", std::nullopt},
        {"https://meet.google.com/abc-defg-hij-", std::nullopt},
        {"https://meet.google.com/new", std::nullopt},
        {"https://x.meet.google.com/abc-defg-hij", std::nullopt},
        {"https://teams.microsoft.com/l/meetup-join/19%3ameeting", teams},
        {"https://teams.live.com/meet/123", teams},
        {"https://teams.microsoft.com/l/chat/1", std::nullopt},
        {"https://x.teams.microsoft.com/l/meetup-join/1", std::nullopt},
        {"https://acme.webex.com/meet/pr1", webex},
        {"https://acme.webex.com/acme/j.php?MTID=1", webex},
        {"https://acme.webex.com/join/x", webex},
        {"https://webex.com/join/x", std::nullopt},
        {"https://acme.webex.com/about", std::nullopt},
        {"ftp://zoom.us/j/1", std::nullopt},
        {"zoom.us/j/1", std::nullopt},
        {"mailto:a@zoom.us", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const auto link = MeetingLinkParser::classify(url(row.url));
        EXPECT_EQ(link ? std::optional(link->service) : std::nullopt, row.service);
        if (link) {
            // Classifying must not rewrite the address: the link opens what was passed in.
            EXPECT_EQ(link->url, url(row.url));
        }
    }
}

// Links as users paste them: what the strict parser refuses is percent-encoded after the host and
// parsed again; the scheme and host stay as written.
TEST(MeetingLinkParser, LinksAsUsersPasteThemGetTheirMeeting) {
    struct Row {
        const char* name;
        const char* text;
        std::optional<MeetingService> service;
        const char* url;  // the link's address; also every URL the text gives when `all` is empty
        // Filled in when the scan gives something other than the one link's address: several
        // links, or a wrapper, which urls() returns unopened while find() opens it.
        std::vector<std::string> all;
    };
    using enum MeetingService;
    // A percent sign is encoded only if two hex digits do not follow it: "%2F" stays, while
    // "50%off" becomes "50%25off". The first number sign starts the fragment, so a second one
    // becomes %23. Rows 0 and 4 are used by index after the loop, so new rows belong after them.
    const Row rows[] = {
        {"raw JSON in the query",
         "Join: https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2Q%40thread.v2/0?context={\"Tid\":\"72f9\",\"Oid\":\"a1b2\"} thanks",
         teams,
         "https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2Q%40thread.v2/0"
         "?context=%7B%22Tid%22:%2272f9%22,%22Oid%22:%22a1b2%22%7D",
         {}},
        {"raw JSON, then a full stop",
         "See https://teams.microsoft.com/l/meetup-join/1?context={\"Tid\":\"a\"}.", teams,
         "https://teams.microsoft.com/l/meetup-join/1?context=%7B%22Tid%22:%22a%22%7D", {}},
        {"a markdown link", "[https://zoom.us/j/123?pwd=Ab](https://zoom.us/j/123?pwd=Ab)", zoom,
         "https://zoom.us/j/123?pwd=Ab", {"https://zoom.us/j/123?pwd=Ab", "https://zoom.us/j/123?pwd=Ab"}},
        {"a markdown link with words", "[Join Zoom](https://zoom.us/j/123)", zoom, "https://zoom.us/j/123", {}},
        {"a percent sign that starts no escape", "https://us02web.zoom.us/j/857?pwd=50%off", zoom,
         "https://us02web.zoom.us/j/857?pwd=50%25off", {}},
        {"escapes that are escapes stay", "https://zoom.us/j/1?pwd=a%2Fb%zz", zoom, "https://zoom.us/j/1?pwd=a%2Fb%25zz", {}},
        {"a second number sign", "https://zoom.us/j/1#a#b", zoom, "https://zoom.us/j/1#a%23b", {}},
        {"letters beyond ASCII", "https://meet.google.com/lookup/équipe", meet, "https://meet.google.com/lookup/%C3%A9quipe", {}},
        {"scheme and host as written", "HTTPS://Acme.Zoom.US/j/1", zoom, "HTTPS://Acme.Zoom.US/j/1", {}},
        {"a wrapped link holding raw JSON",
         "https://x.safelinks.protection.outlook.com/?url=https%3A%2F%2FTeams.Microsoft.com%2Fl%2Fmeetup-join%2F1"
         "%3Fcontext%3D%7B%22Tid%22%3A%22a%22%7D&data=1",
         teams, "https://Teams.Microsoft.com/l/meetup-join/1?context=%7B%22Tid%22:%22a%22%7D",
         {"https://x.safelinks.protection.outlook.com/?url=https%3A%2F%2FTeams.Microsoft.com%2Fl%2Fmeetup-join%2F1"
          "%3Fcontext%3D%7B%22Tid%22%3A%22a%22%7D&data=1"}},
        {"quotes around a link still end it", "\"https://zoom.us/j/1\" or {\"https://zoom.us/j/2\"}", zoom, "https://zoom.us/j/1",
         {"https://zoom.us/j/1", "https://zoom.us/j/2"}},
        {"a host is never repaired", "https://zo{om.us/j/1 https://zoom us/j/1", std::nullopt, "", {}},
    };
    // Each row is taken through find(), then its result is parsed and classified again, and
    // finally the plain scan of the same text is checked.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto link = MeetingLinkParser::find(row.text);
        // A mismatch ends the test here, because the lines below read the link's address.
        ASSERT_EQ(link ? std::optional(link->service) : std::nullopt, row.service);
        // Reached with no link only in the row that expects none, where the broken character
        // stands in the host.
        if (!link) continue;
        EXPECT_EQ(link->url.absoluteString(), row.url);
        // What was encoded reads back as it was written.
        const auto again = platform::URL::parse(link->url.absoluteString());
        // The repaired address has to pass the strict parser by itself, without a second repair.
        ASSERT_TRUE(again);
        EXPECT_EQ(MeetingLinkParser::classify(*again)->service, link->service);
        const auto all = texts(MeetingLinkParser::urls(row.text));
        // With no list in the row, the scan must give exactly one address, the same as the link's.
        EXPECT_EQ(all, row.all.empty() ? std::vector<std::string>{row.url} : row.all);
    }
    const auto teamsLink = MeetingLinkParser::find(rows[0].text);
    ASSERT_TRUE(teamsLink);
    // Reading the query decodes it, so the JSON comes back with its quotes and braces as they were
    // pasted.
    EXPECT_EQ(teamsLink->url.queryItems()->at(0).value, "{\"Tid\":\"72f9\",\"Oid\":\"a1b2\"}");
    const auto zoomLink = MeetingLinkParser::find(rows[4].text);
    ASSERT_TRUE(zoomLink);
    // "50%25off" decodes to the pasted "50%off", so the password is not altered by the repair.
    EXPECT_EQ(zoomLink->url.queryItems()->at(0).value, "50%off");
    EXPECT_EQ(zoomLink->url.host(), "us02web.zoom.us");
}

TEST(MeetingLinkParser, FindsTheFirstMeetingAmongOrdinaryLinks) {
    // The first link is an ordinary page and is passed over. The second is recognised only after
    // unwrapping, as the wrapper's own host belongs to no service.
    const auto wrapped = MeetingLinkParser::find(
        "Agenda: https://docs.example/x. Join: "
        "https://nam12.safelinks.protection.outlook.com/?url=https%3A%2F%2Fteams.microsoft.com%2Fl%2Fmeetup-join%2F1&d=2");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->service, MeetingService::teams);
    EXPECT_EQ(wrapped->url.absoluteString(), "https://teams.microsoft.com/l/meetup-join/1");
    // A Zoom page that is not a meeting decides its row; a later link still counts.
    const auto later = MeetingLinkParser::find("https://zoom.us/u/x then https://meet.google.com/abc-defg-hij.");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->service, MeetingService::meet);
    // A redirect that is not Google's "/url" stays wrapped and gives nothing.
    EXPECT_FALSE(MeetingLinkParser::find("https://www.google.com/search?q=https%3A%2F%2Fzoom.us%2Fj%2F1"));
    // A wrapper in a wrapper is opened once; the inner wrapper does not classify.
    EXPECT_FALSE(MeetingLinkParser::find(
        "https://www.google.com/url?q=https%3A%2F%2Fwww.google.com%2Furl%3Fq%3Dhttps%253A%252F%252Fzoom.us%252Fj%252F1"));

    // The only meeting is in the notes: the location has no link, and the entry's own URL is an
    // ordinary page, which must not end the search.
    const CalendarEntry entry("id", "Sync", platform::Date{0}, platform::Date{60}, false, "c", "C", std::nullopt,
                              "Room 4", "Dial in: https://acme.webex.com/meet/pr1", "https://intranet.example/page");
    ASSERT_TRUE(entry.meeting());
    EXPECT_EQ(entry.meeting()->service, MeetingService::webex);
    CalendarEntry both = entry;
    // The notes still hold the Webex link, so this shows that the location comes before them. The
    // field is changed after construction, which means meeting() has to work from the current
    // fields.
    both.location = "https://zoom.us/j/5";
    EXPECT_EQ(both.meeting()->service, MeetingService::zoom);

    // A service whose raw value cannot be read back fails here, provided it is listed in allCases.
    for (auto service : MeetingServices::allCases) EXPECT_EQ(MeetingServices::fromRawValue(MeetingServices::rawValue(service)), service);
    EXPECT_EQ(MeetingServices::title(MeetingService::meet), "Google Meet");
    // Raw values are matched with their exact case, unlike the hosts and paths above.
    EXPECT_EQ(MeetingServices::fromRawValue("Zoom"), std::nullopt);
}

}  // namespace tolvin::meeting_link_test
