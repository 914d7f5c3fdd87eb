// Every script text, character for character, per command and player.
#include <gtest/gtest.h>

#include "core/Media/PlayerScripts.h"

namespace playerscripts_golden_test {

using namespace tolvin;

namespace {

// The reply is a list with eight fixed places: state, id, name, artist, album, duration, position
// and artwork address. The address is read in its own try, so a track without one still gives a
// full list with "" in the last place. The two early returns answer with plain text instead of a
// list, and that is how a parser tells them from a snapshot.
const char* spotifyStatus = R"(if application id "com.spotify.client" is not running then return "TOLVIN_NOT_RUNNING"
with timeout of 2 seconds
    tell application id "com.spotify.client"
        set s to player state as string
        if s is "stopped" then return "TOLVIN_STOPPED"
        set t to current track
        set u to ""
        try
            set u to artwork url of t
        end try
        return {s, id of t, name of t, artist of t, album of t, duration of t, player position, u}
    end tell
end timeout)";

// The list keeps the same eight places as the Spotify text, so one parser can read both. The last
// place is a fixed "", since the picture is fetched by a separate script. Duration, artist and
// album each have a default and a try of their own, so one property that fails to read does not
// cost the whole reply.
const char* musicStatus = R"(if application id "com.apple.Music" is not running then return "TOLVIN_NOT_RUNNING"
with timeout of 2 seconds
    tell application id "com.apple.Music"
        set s to player state as string
        if s is "stopped" then return "TOLVIN_STOPPED"
        set t to current track
        set d to 0
        try
            set d to duration of t
        end try
        set a to ""
        try
            set a to artist of t
        end try
        set b to ""
        try
            set b to album of t
        end try
        return {s, persistent ID of t, name of t, a, b, d, player position, ""}
    end tell
end timeout)";

// Repeating is a plain yes or no here, so it is turned into the words "off" and "all" to match the
// repeat words the other player gives. The fixed "none" in third place stands for a like state
// that cannot be read.
const char* spotifyExtras = R"(if application id "com.spotify.client" is not running then return "TOLVIN_NOT_RUNNING"
with timeout of 2 seconds
    tell application id "com.spotify.client"
        set r to "off"
        if repeating then set r to "all"
        return {shuffling, r, "none"}
    end tell
end timeout)";

// The like state is asked for under two property names, the second only when the first raises an
// error. If both fail, l is still "none", which parseExtras reads as no like state rather than as
// not liked.
const char* musicExtras = R"(if application id "com.apple.Music" is not running then return "TOLVIN_NOT_RUNNING"
with timeout of 2 seconds
    tell application id "com.apple.Music"
        set l to "none"
        try
            set l to favorited of current track
        on error
            try
                set l to loved of current track
            end try
        end try
        return {shuffle enabled, song repeat as string, l}
    end tell
end timeout)";

// Unlike the status texts, this one answers "" when the player is not running. An error inside the
// try falls through to the last line and gives "" too, so each failure caught here looks the same
// to parseArtwork, which maps empty text to nullopt.
const char* musicArtwork = R"(if application id "com.apple.Music" is not running then return ""
with timeout of 3 seconds
    tell application id "com.apple.Music"
        try
            return raw data of artwork 1 of current track
        end try
    end tell
end timeout
return "")";

// These two are whole scripts of one line with no tell block, so running them addresses no player.
const char* notRunningScript = R"(return "TOLVIN_NOT_RUNNING")";
const char* unsupportedScript = R"(return "TOLVIN_UNSUPPORTED")";

// The bundle goes in twice, once in the running check and once in the tell. The check must come
// first, because telling an application to do something would otherwise start it. The form "tell …
// to statement" is complete on one line and needs no "end tell".
std::string oneLiner(const std::string& bundle, const std::string& statement) {
    return "if application id \"" + bundle + "\" is not running then return \"TOLVIN_NOT_RUNNING\"\n"
           "with timeout of 2 seconds\n"
           "    tell application id \"" + bundle + "\" to " + statement + "\n"
           "end timeout";
}

// The value v is put into both branches, so the fallback property gets the same setting as the
// first one. The first literal is wrapped in std::string because two character pointers cannot be
// joined with +.
std::string musicLike(const char* v) {
    return std::string(R"(if application id "com.apple.Music" is not running then return "TOLVIN_NOT_RUNNING"
with timeout of 2 seconds
    tell application id "com.apple.Music"
        try
            set favorited of current track to )") + v + R"(
        on error
            set loved of current track to )" + v + R"(
        end try
    end tell
end timeout)";
}

}  // namespace

TEST(PlayerScriptsGolden, StatusAndExtrasTexts) {
    // The comparison is by content, spaces and line feeds included, so a change in indentation
    // alone fails here. For the browser both status and extras answer with the not-running marker.
    EXPECT_EQ(PlayerScripts::statusScript(PlayerApp::spotify).text, spotifyStatus);
    EXPECT_EQ(PlayerScripts::statusScript(PlayerApp::music).text, musicStatus);
    EXPECT_EQ(PlayerScripts::statusScript(PlayerApp::browser).text, notRunningScript);
    EXPECT_EQ(PlayerScripts::extrasScript(PlayerApp::spotify).text, spotifyExtras);
    EXPECT_EQ(PlayerScripts::extrasScript(PlayerApp::music).text, musicExtras);
    EXPECT_EQ(PlayerScripts::extrasScript(PlayerApp::browser).text, notRunningScript);
    EXPECT_EQ(PlayerScripts::musicArtworkScript().text, musicArtwork);
    // Built once: the same object on every call.
    EXPECT_EQ(&PlayerScripts::musicArtworkScript(), &PlayerScripts::musicArtworkScript());
}

TEST(PlayerScriptsGolden, NoTextEndsWithALineFeedOrHoldsTabsOrCarriageReturns) {
    // This gathers 22 texts: the artwork script, then for each of the three players a status, an
    // extras and five command scripts. Combinations a player cannot carry out are included, since
    // their marker texts must keep the same rules.
    std::vector<PlayerScript> all{PlayerScripts::musicArtworkScript()};
    for (auto app : {PlayerApp::spotify, PlayerApp::music, PlayerApp::browser}) {
        all.push_back(PlayerScripts::statusScript(app));
        all.push_back(PlayerScripts::extrasScript(app));
        for (auto c : {PlayerCommand::playPause(), PlayerCommand::seek(1), PlayerCommand::setLiked(true),
                       PlayerCommand::setRepeat(RepeatMode::one), PlayerCommand::setShuffle(false)})
            all.push_back(PlayerScripts::commandScript(c, app));
    }
    for (const auto& s : all) {
        // This has to be an ASSERT, because back() on an empty string is undefined and the loop
        // must not reach it.
        ASSERT_FALSE(s.text.empty());
        EXPECT_NE(s.text.back(), '\n') << s.text;
        EXPECT_EQ(s.text.find_first_of("\t\r"), std::string::npos) << s.text;
    }
}

struct CommandCase {
    PlayerCommand command;
    PlayerApp app;
    std::string expected;
};

TEST(PlayerScriptsGolden, CommandTextsPerPlayer) {
    const std::string sp = "com.spotify.client", mu = "com.apple.Music";
    // Each command is paired with the wording its player understands. Spotify's repeat is a
    // boolean, so off becomes false and all becomes true, while one has no counterpart and gives
    // the unsupported text instead of being weakened to all. A whole-number seek such as 90 is
    // written "90.0".
    const std::vector<CommandCase> cases{
        {PlayerCommand::playPause(), PlayerApp::spotify, oneLiner(sp, "playpause")},
        {PlayerCommand::playPause(), PlayerApp::music, oneLiner(mu, "playpause")},
        {PlayerCommand::nextTrack(), PlayerApp::spotify, oneLiner(sp, "next track")},
        {PlayerCommand::nextTrack(), PlayerApp::music, oneLiner(mu, "next track")},
        {PlayerCommand::previousTrack(), PlayerApp::spotify, oneLiner(sp, "previous track")},
        {PlayerCommand::previousTrack(), PlayerApp::music, oneLiner(mu, "previous track")},
        {PlayerCommand::seek(90), PlayerApp::spotify, oneLiner(sp, "set player position to 90.0")},
        {PlayerCommand::seek(75.25), PlayerApp::music, oneLiner(mu, "set player position to 75.25")},
        {PlayerCommand::setShuffle(true), PlayerApp::spotify, oneLiner(sp, "set shuffling to true")},
        {PlayerCommand::setShuffle(false), PlayerApp::spotify, oneLiner(sp, "set shuffling to false")},
        {PlayerCommand::setShuffle(true), PlayerApp::music, oneLiner(mu, "set shuffle enabled to true")},
        {PlayerCommand::setShuffle(false), PlayerApp::music, oneLiner(mu, "set shuffle enabled to false")},
        {PlayerCommand::setRepeat(RepeatMode::off), PlayerApp::spotify, oneLiner(sp, "set repeating to false")},
        {PlayerCommand::setRepeat(RepeatMode::all), PlayerApp::spotify, oneLiner(sp, "set repeating to true")},
        {PlayerCommand::setRepeat(RepeatMode::one), PlayerApp::spotify, unsupportedScript},
        {PlayerCommand::setRepeat(RepeatMode::off), PlayerApp::music, oneLiner(mu, "set song repeat to off")},
        {PlayerCommand::setRepeat(RepeatMode::all), PlayerApp::music, oneLiner(mu, "set song repeat to all")},
        {PlayerCommand::setRepeat(RepeatMode::one), PlayerApp::music, oneLiner(mu, "set song repeat to one")},
        {PlayerCommand::setLiked(true), PlayerApp::spotify, unsupportedScript},
        {PlayerCommand::setLiked(true), PlayerApp::music, musicLike("true")},
        {PlayerCommand::setLiked(false), PlayerApp::music, musicLike("false")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayerScripts::commandScript(c.command, c.app).text, c.expected) << c.expected;
}

TEST(PlayerScriptsGolden, EveryBrowserCommandIsUnsupported) {
    // Commands for the browser answer "unsupported", whereas its status and extras scripts answer
    // "not running". The two markers must not be swapped.
    for (auto c : {PlayerCommand::playPause(), PlayerCommand::nextTrack(), PlayerCommand::previousTrack(),
                   PlayerCommand::seek(10), PlayerCommand::setShuffle(true), PlayerCommand::setRepeat(RepeatMode::off),
                   PlayerCommand::setLiked(false)})
        EXPECT_EQ(PlayerScripts::commandScript(c, PlayerApp::browser).text, unsupportedScript);
}

TEST(PlayerScriptsGolden, SeekPositionIsAlwaysAValidNumber) {
    struct Case { double in; const char* out; };
    // The text has at least one digit after the point and no exponent: 90 becomes "90.0" and 1e-7
    // becomes "0.0000001". Negative, NaN and infinite input all become "0.0", and so does -0.0,
    // whose sign must not reach the script.
    const Case cases[] = {
        {90, "90.0"}, {42, "42.0"}, {75.25, "75.25"}, {0, "0.0"}, {-3, "0.0"}, {-0.0, "0.0"},
        {0.1, "0.1"}, {1e-7, "0.0000001"}, {123456789.5, "123456789.5"}, {1e16, "10000000000000000.0"},
        {std::nan(""), "0.0"}, {INFINITY, "0.0"}, {-INFINITY, "0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlayerScripts::seekPositionText(c.in), c.out) << c.in;
        // The same input goes through commandScript as well, to show that the script carries
        // exactly this text and does no formatting of its own.
        EXPECT_EQ(PlayerScripts::commandScript(PlayerCommand::seek(c.in), PlayerApp::music).text,
                  oneLiner("com.apple.Music", std::string("set player position to ") + c.out));
    }
    // The fewest digits that read back to the same number.
    for (double v : {0.3, 1.0 / 3, 215.123456789, 2.5e-5, 1e300}) {
        const auto t = PlayerScripts::seekPositionText(v);
        // The comparison is exact, not approximate, so rounding to a fixed number of digits would
        // fail for 1.0 / 3.
        EXPECT_EQ(std::stod(t), v) << t;
        // std::stod reads exponents too, so the check above would accept "1e+300". This one forces
        // such a value to be written out in full.
        EXPECT_EQ(t.find_first_of("eE"), std::string::npos) << t;
    }
}

TEST(PlayerScriptsGolden, EachScriptSaysWhatItAsks) {
    // Besides its text, a script carries its target, operation and arguments, so the request can
    // be known without reading the text back.
    auto status = PlayerScripts::statusScript(PlayerApp::spotify);
    EXPECT_EQ(status.target, "com.spotify.client");
    EXPECT_EQ(status.operation, ScriptOperation::status);
    EXPECT_TRUE(status.arguments.empty());

    auto browser = PlayerScripts::statusScript(PlayerApp::browser);
    // For a script that only returns a marker, the operation is returnText and the single argument
    // is the marker itself.
    EXPECT_EQ(browser.operation, ScriptOperation::returnText);
    EXPECT_EQ(browser.arguments, std::vector<std::string>{"TOLVIN_NOT_RUNNING"});

    auto unsupported = PlayerScripts::commandScript(PlayerCommand::setLiked(true), PlayerApp::spotify);
    EXPECT_EQ(unsupported.operation, ScriptOperation::returnText);
    EXPECT_EQ(unsupported.arguments, std::vector<std::string>{"TOLVIN_UNSUPPORTED"});

    struct Case { PlayerCommand c; PlayerApp app; ScriptOperation op; std::vector<std::string> args; };
    // Arguments hold the value after clean-up, as it stands in the text: seek(-3) gives "0.0", not
    // "-3". Commands that carry no value leave the list empty. Each row is a command its player
    // supports, since an unsupported one would report returnText instead.
    const std::vector<Case> cases{
        {PlayerCommand::seek(-3), PlayerApp::music, ScriptOperation::seek, {"0.0"}},
        {PlayerCommand::seek(12.5), PlayerApp::spotify, ScriptOperation::seek, {"12.5"}},
        {PlayerCommand::setRepeat(RepeatMode::off), PlayerApp::spotify, ScriptOperation::setRepeat, {"off"}},
        {PlayerCommand::setRepeat(RepeatMode::one), PlayerApp::music, ScriptOperation::setRepeat, {"one"}},
        {PlayerCommand::setShuffle(true), PlayerApp::music, ScriptOperation::setShuffle, {"true"}},
        {PlayerCommand::setLiked(false), PlayerApp::music, ScriptOperation::setLiked, {"false"}},
        {PlayerCommand::nextTrack(), PlayerApp::spotify, ScriptOperation::nextTrack, {}},
        {PlayerCommand::playPause(), PlayerApp::music, ScriptOperation::playPause, {}},
        {PlayerCommand::previousTrack(), PlayerApp::music, ScriptOperation::previousTrack, {}},
    };
    for (const auto& c : cases) {
        auto s = PlayerScripts::commandScript(c.c, c.app);
        EXPECT_EQ(s.operation, c.op) << s.text;
        EXPECT_EQ(s.arguments, c.args) << s.text;
        EXPECT_EQ(s.target, bundleIdentifier(c.app));
    }
    EXPECT_EQ(PlayerScripts::musicArtworkScript().operation, ScriptOperation::artwork);
    EXPECT_EQ(PlayerScripts::extrasScript(PlayerApp::music).operation, ScriptOperation::extras);
}

}  // namespace playerscripts_golden_test
