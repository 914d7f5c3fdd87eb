/*
 * Checks two decisions that work on plain values: whether the release notes are due, and what kind
 * of place an app path names. The path rules look at text and the home folder handed in, so none
 * of the paths has to exist on the machine running the tests. Order matters in the path rules,
 * because one path can satisfy several of them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/FirstRun/FirstRun.h"

namespace tolvin::whats_new_test {
namespace {

// Notes are shown when setup is finished and the seen release differs from the current one. It is
// a test for difference, not for older or newer, so an empty text counts as not seen.
TEST(WhatsNew, ShownAfterSetupUntilThisReleaseIsSeen) {
    // The table below repeats this release as literal text, so both have to change together.
    EXPECT_EQ(WhatsNew::release, "2026.11");
    struct Case {
        std::optional<std::string> seen;
        bool finished, shows;
    } cases[] = {
        {std::nullopt, false, false},  // a new user: not before the setup is done
        {"2026.11", false, false},
        {std::nullopt, true, true},
        {"2026.11", true, false},
        {"1.0", true, true},  // the stand-in release of earlier copies
        {"", true, true},
    };
    for (const auto& c : cases) {
        // The "(none)" label keeps an absent value apart from an empty one in failure messages.
        SCOPED_TRACE(c.seen.value_or("(none)") + (c.finished ? " finished" : " not finished"));
        EXPECT_EQ(WhatsNew::shouldShow(c.seen, c.finished), c.shows);
    }
    ASSERT_EQ(WhatsNew::notes.size(), 3u);
    EXPECT_EQ(WhatsNew::notes[0].title, "Settings, rebuilt");
    EXPECT_EQ(WhatsNew::notes[1].symbol, "magnifyingglass");
    EXPECT_EQ(WhatsNew::notes[2].detail,
              "General has Run Setup Again: permissions and the lyrics look in four short steps.");
}

// The path is standardized first, then judged as translocated, installed, development or
// elsewhere, in that order. Folder names must match whole, so "rebuild" is not "build", and the
// Applications folder itself is not an app inside it. In
// "/home/ada/Downloads/../../../Applications/Vantor.app" the three ".." remove Downloads, ada and
// home, which leaves an installed path.
TEST(AppLocation, ClassifiesLexicallyInOrder) {
    const std::string home = "/home/ada";
    struct Case {
        const char* path;
        AppLocation expected;
    } cases[] = {
        {"/Applications/Vantor.app", AppLocation::installed},
        {"/Applications/Music Tools/Vantor.app", AppLocation::installed},
        {"/home/ada/Applications/Vantor.app", AppLocation::installed},
        {"~/Applications/Vantor.app", AppLocation::installed},
        {"/home/ada/Downloads/Vantor.app", AppLocation::elsewhere},
        {"~/Downloads/Vantor.app", AppLocation::elsewhere},
        // A sibling whose name only begins with "Applications".
        {"/Applications2/Vantor.app", AppLocation::elsewhere},
        {"/home/ada/Applications2/Vantor.app", AppLocation::elsewhere},
        {"/Applications", AppLocation::elsewhere},
        // Translocation wins over every other rule.
        {"/private/var/folders/x/AppTranslocation/1234/d/Vantor.app", AppLocation::translocated},
        {"/Applications/AppTranslocation/Vantor.app", AppLocation::translocated},
        {"/src/build/AppTranslocation/Vantor.app", AppLocation::translocated},
        // Installed is judged before the build folders.
        {"/Applications/build/Vantor.app", AppLocation::installed},
        {"/home/ada/src/vantor/build/release/Vantor.app", AppLocation::development},
        {"/home/ada/src/.build/debug/Vantor.app", AppLocation::development},
        {"/home/ada/work/DerivedData/V/Vantor.app", AppLocation::development},
        {"/home/ada/rebuild/Vantor.app", AppLocation::elsewhere},
        // Judged after standardizing: ".." back into /Applications, "." and doubled separators.
        {"/home/ada/Downloads/../../../Applications/Vantor.app", AppLocation::installed},
        {"/Applications/../Downloads/Vantor.app", AppLocation::elsewhere},
        {"//Applications/./Vantor.app", AppLocation::installed},
        {"/../../Applications/Vantor.app", AppLocation::installed},
        {"/home/ada/Applications/../Applications2/Vantor.app", AppLocation::elsewhere},
        {"", AppLocation::elsewhere},
        {"Vantor.app", AppLocation::elsewhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AppLocations::classify(c.path, home), c.expected);
    }
    // A move is offered for the two places an app should not stay in; a development build is left
    // where it is.
    EXPECT_TRUE(AppLocations::offersMove(AppLocation::elsewhere));
    EXPECT_TRUE(AppLocations::offersMove(AppLocation::translocated));
    EXPECT_FALSE(AppLocations::offersMove(AppLocation::installed));
    EXPECT_FALSE(AppLocations::offersMove(AppLocation::development));
}

TEST(AppLocation, FollowsNoLinkAndHandlesOddHomes) {
    // A home given with a trailing separator or as the root still names its Applications folder.
    EXPECT_EQ(AppLocations::classify("/home/ada/Applications/V.app", "/home/ada/"), AppLocation::installed);
    // Joining must not double the separator when the home is the root itself.
    EXPECT_EQ(AppLocations::classify("/Applications/V.app", "/"), AppLocation::installed);
    // The first ".." cancels "a". The second has nothing left to cancel and is kept because the
    // path is relative; in an absolute path it would vanish at the root. The "." and the trailing
    // separators are dropped.
    EXPECT_EQ(AppLocations::standardizedPath("a/../../b/./c//", "/h"), "../b/c");
    EXPECT_EQ(AppLocations::standardizedPath("~", "/h/"), "/h");
    // The tilde expands when it stands alone or before a separator; another user's "~other" is
    // left as written.
    EXPECT_EQ(AppLocations::standardizedPath("~other/x", "/h"), "~other/x");
    // Bytes that are not UTF-8 pass through unchanged.
    EXPECT_EQ(AppLocations::classify("/Applications/\xff\xfe.app", "/h"), AppLocation::installed);
}

}  // namespace
}  // namespace tolvin::whats_new_test
