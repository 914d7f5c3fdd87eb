/*
 * Checks the path of an intent from its name to the answer sent back. TolvinIntents turns text
 * into an intent, IntentLogic::decide weighs it against an IntentWorld and returns an effect, a
 * message and a success flag, and IntentReply packs the result into one line and reads it again.
 * The decision comes back as a value, so the tests compare effects without a player, a stage or a
 * glow to act on.
 */
#include <gtest/gtest.h>

#include "core/Extras/IntentLogic.h"
#include "core/Extras/IntentReply.h"

namespace intentlogic_test {

using namespace tolvin;
using I = TolvinIntent;

// Without a title the snapshot has no track at all, while an empty title gives a track whose title
// is empty. The tests need both, since decide meets them in different places.
PlaybackSnapshot reading(PlayerApp app, PlaybackState state, std::optional<std::string> title,
                         std::string artist = "", std::string album = "") {
    PlaybackSnapshot s;
    s.app = app;
    s.state = state;
    if (title) s.track = Track{"id", *title, std::move(artist), std::move(album), 200, std::nullopt};
    return s;
}

// The defaults describe a computer where intents can work: actions allowed, stage active but
// closed, glow available but off. Each row then names what departs from that. The flags are all
// bool, so a swapped pair would still compile.
IntentWorld world(std::optional<PlaybackSnapshot> playback, bool stageActive = true, bool stageOpen = false,
                  bool glowAvailable = true, bool glowEnabled = false, bool actions = true) {
    return {std::move(playback), stageActive, stageOpen, glowAvailable, glowEnabled, actions};
}

const auto playingIntro = reading(PlayerApp::spotify, PlaybackState::playing, "Intro", "Band", "Record");

// Pins effect, message and success for each row. An effect of none is not a failure by itself:
// glowOn while the glow is on already has nothing to do and still succeeds, as does asking for the
// current song.
TEST(IntentLogic, TheDecisionTable) {
    struct Row {
        const char* what;
        I intent;
        IntentWorld world;
        IntentEffect effect;
        std::string message;
        bool succeeded;
    };
    const auto none = IntentEffect::none();
    // A player that is open with nothing loaded. It gets a message naming the player, unlike a
    // missing playback, where no player can be named.
    const auto noTrack = reading(PlayerApp::spotify, PlaybackState::paused, std::nullopt);
    const auto stoppedIntro = reading(PlayerApp::music, PlaybackState::stopped, "Intro");
    const auto browser = reading(PlayerApp::browser, PlaybackState::playing, "Tab song");
    const std::string off = "Shortcuts actions are turned off in Vantor's settings.";
    const std::string stageOff = "The lyrics stage is off. Turn on Lyrics and the lyrics stage in Vantor's settings.";
    // Actions being off comes first and stops even currentSong, which changes nothing. Player
    // intents then need a playback and a track; stopped is good enough. playPause sends the same
    // command in both directions, and its message tells the state that should follow: a playing
    // song gives Paused, a stopped one Playing. showLyrics needs an active stage but no song, and
    // sends the same effect whether the stage is open or closed; just the wording differs. The
    // glow being unavailable outweighs its being switched on.
    const std::vector<Row> rows = {
        {"actions off, even playing", I::nextTrack, world(playingIntro, true, false, true, false, false), none, off, false},
        {"actions off, current song too", I::currentSong, world(playingIntro, true, false, true, false, false), none, off, false},
        {"actions off, glow too", I::glowOn, world(std::nullopt, true, false, true, false, false), none, off, false},
        {"no playback", I::playPause, world(std::nullopt), none, "Neither Spotify nor Music is open.", false},
        {"no track", I::nextTrack, world(noTrack), none,
         "Nothing is loaded in Spotify. Pick something to play there first.", false},
        {"pause a playing song", I::playPause, world(playingIntro), IntentEffect::send(PlayerCommand::playPause()),
         "Paused Intro.", true},
        {"play a stopped song", I::playPause, world(stoppedIntro), IntentEffect::send(PlayerCommand::playPause()),
         "Playing Intro.", true},
        {"next", I::nextTrack, world(playingIntro), IntentEffect::send(PlayerCommand::nextTrack()),
         "Skipped to the next track in Spotify.", true},
        {"a browser tab", I::nextTrack, world(browser), IntentEffect::send(PlayerCommand::nextTrack()),
         "Skipped to the next track in Browser.", true},
        {"previous, stopped still gets it", I::previousTrack, world(stoppedIntro),
         IntentEffect::send(PlayerCommand::previousTrack()), "Went back a track in Music.", true},
        {"stage off", I::showLyrics, world(playingIntro, false), none, stageOff, false},
        {"stage closed", I::showLyrics, world(playingIntro), IntentEffect::openLyricsStage(), "Showing the lyrics stage.", true},
        {"stage open, nothing playing", I::showLyrics, world(std::nullopt, true, true), IntentEffect::openLyricsStage(),
         "Brought the lyrics stage forward. Nothing is playing yet.", true},
        {"stage closed, no track", I::showLyrics, world(noTrack), IntentEffect::openLyricsStage(),
         "Showing the lyrics stage. Nothing is playing yet.", true},
        {"glow unavailable though on", I::toggleGlow, world(std::nullopt, true, false, false, true), none,
         "Diduv is not available on this computer.", false},
        {"glow on from off", I::glowOn, world(std::nullopt), IntentEffect::setGlow(true), "Diduv is on.", true},
        {"glow on while on", I::glowOn, world(std::nullopt, true, false, true, true), none, "Diduv is on.", true},
        {"glow off from on", I::glowOff, world(std::nullopt, true, false, true, true), IntentEffect::setGlow(false),
         "Diduv is off.", true},
        {"glow off while off", I::glowOff, world(std::nullopt), none, "Diduv is off.", true},
        {"toggle from off", I::toggleGlow, world(std::nullopt), IntentEffect::setGlow(true), "Diduv is on.", true},
        {"toggle from on", I::toggleGlow, world(std::nullopt, true, false, true, true), IntentEffect::setGlow(false),
         "Diduv is off.", true},
        {"current song", I::currentSong, world(playingIntro), none, "Intro by Band, from Record (playing in Spotify)", true},
        {"current song, stopped", I::currentSong, world(stoppedIntro), none, "Nothing is playing.", true},
        {"current song, none", I::currentSong, world(std::nullopt), none, "Nothing is playing.", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto outcome = IntentLogic::decide(row.intent, row.world);
        EXPECT_EQ(outcome.effect, row.effect);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_EQ(outcome.succeeded, row.succeeded);
    }
}

TEST(IntentLogic, FailuresNeverCarryAnEffect) {
    // Odd mixtures are meant here, such as a stage that is open but not active and a glow that is
    // enabled but not available. The last world has everything on, so it tests the messages of
    // successful intents.
    const std::vector<IntentWorld> worlds = {
        world(std::nullopt, false, false, false, false, false), world(std::nullopt, false, true, false, true),
        world(reading(PlayerApp::music, PlaybackState::playing, std::nullopt), false, false, false),
        world(playingIntro, true, true, true, true)};
    for (const auto& w : worlds)
        for (auto intent : TolvinIntents::allCases()) {
            const auto outcome = IntentLogic::decide(intent, w);
            // The rule runs one way: a failed intent must have no effect, but a successful one may
            // have none too. The second check asks for a message in either case, so the user is
            // never left without an answer.
            if (!outcome.succeeded) EXPECT_EQ(outcome.effect, IntentEffect::none()) << rawValue(intent);
            EXPECT_FALSE(outcome.message.empty());
        }
}

TEST(IntentLogic, SongAnswersAndSummaries) {
    EXPECT_EQ(IntentLogic::song(std::nullopt), SongAnswer::nothing());
    // Stopped counts as no song even though the track still has a title; paused, below, does give
    // a song.
    EXPECT_TRUE(IntentLogic::song(reading(PlayerApp::music, PlaybackState::stopped, "T")).isEmpty());
    const auto paused = IntentLogic::song(reading(PlayerApp::music, PlaybackState::paused, "Song"));
    EXPECT_EQ(paused, (SongAnswer{"Song", "", "", false, "Music"}));
    EXPECT_EQ(paused.summary(), "Song (paused in Music)");
    // Artist and album each bring their own joining words and vanish with them when empty, so no
    // stray "by" or comma is left over.
    EXPECT_EQ((SongAnswer{"Song", "Band", "Record", true, "Spotify"}).summary(),
              "Song by Band, from Record (playing in Spotify)");
    EXPECT_EQ((SongAnswer{"Song", "Band", "", true, "Browser"}).summary(), "Song by Band (playing in Browser)");
    EXPECT_EQ((SongAnswer{"Song", "", "Record", false, "Music"}).summary(), "Song, from Record (paused in Music)");
    // An empty title says nothing else, whatever the other members hold.
    EXPECT_EQ((SongAnswer{"", "Band", "Record", true, "Music"}).summary(), "Nothing is playing.");
    // The track exists here and is playing, but its empty title leads to the same answer as no
    // song. The intent still succeeds in telling so.
    EXPECT_EQ(IntentLogic::decide(I::currentSong, world(reading(PlayerApp::music, PlaybackState::playing, ""))).message,
              "Nothing is playing.");
}

TEST(TolvinIntent, RawValuesAndNames) {
    // The order matters as well as the text: allCases must list the intents like this, and the
    // first three are those that drive the player. A new intent has to be added here in its place.
    const std::vector<std::pair<I, const char*>> raw = {
        {I::playPause, "play-pause"}, {I::nextTrack, "next"},        {I::previousTrack, "previous"},
        {I::showLyrics, "show-lyrics"}, {I::toggleGlow, "toggle-glow"}, {I::glowOn, "glow-on"},
        {I::glowOff, "glow-off"},     {I::currentSong, "current-song"}};
    // ASSERT, since the loop indexes allCases by this table's size and would run past the end if
    // it were shorter.
    ASSERT_EQ(TolvinIntents::allCases().size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(TolvinIntents::allCases()[i], raw[i].first);
        EXPECT_EQ(rawValue(raw[i].first), raw[i].second);
        EXPECT_EQ(TolvinIntents::fromRawValue(raw[i].second), raw[i].first);
        EXPECT_EQ(drivesPlayer(raw[i].first), i < 3);
    }
    // Raw values are matched exactly, capitals included. Loose spelling is left to fromName.
    EXPECT_EQ(TolvinIntents::fromRawValue("Next"), std::nullopt);

    // Names ignore case and take an underscore for a space, so next_track and Next Track agree.
    // Spaces at either end are not trimmed, hence the refusal of "next " with its trailing space.
    // A bare toggle means play and pause, while a bare glow means toggling the glow. Text outside
    // ASCII or not valid UTF-8 gives nullopt.
    const std::vector<std::pair<const char*, std::optional<I>>> names = {
        {"Next Track", I::nextTrack},   {"next_track", I::nextTrack},  {"Glow On", I::glowOn},
        {"TOGGLE", I::playPause},       {"glow", I::toggleGlow},       {"beat glow", I::toggleGlow},
        {"current song", I::currentSong}, {"Now Playing", I::currentSong}, {"prev", I::previousTrack},
        {"show lyrics stage", I::showLyrics}, {"play pause", I::playPause},
        {" play", std::nullopt},        {"glow-toggle", std::nullopt}, {"next ", std::nullopt},
        {"", std::nullopt},             {"n\xC3\xA9xt", std::nullopt}, {"\xFF\xFE", std::nullopt}};
    for (const auto& [name, expected] : names) EXPECT_EQ(TolvinIntents::fromName(name), expected) << name;
}

TEST(IntentReply, TextFromOutsideIsPrintableAndRepliesAreChecked) {
    struct Row {
        std::string in, out;
    };
    // Newline and tab become spaces so that words stay apart, other control characters are
    // dropped, and each byte of a broken sequence becomes one U+FFFD: three for the surrogate, two
    // for the overlong slash. The C1 literal is split because c and 1 are hex digits and would
    // join the escape. The nul row gives its length, 7, as the string would otherwise end after
    // three bytes.
    const std::vector<Row> rows = {
        {"Song by Band", "Song by Band"},
        {"a\x1b[31mred\x07", "a[31mred"},          // escape sequences lose their control bytes
        {"line\nbreak\ttab", "line break tab"},
        {"caf\xC3\xA9 \xE2\x9D\xA4\xEF\xB8\x8F", "caf\xC3\xA9 \xE2\x9D\xA4\xEF\xB8\x8F"},
        {"\xC2\x9B" "c1", "c1"},                   // a C1 control
        {"bad\xFF\xC3", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is no character
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // nor an overlong slash
        {std::string("nul\0nul", 7), "nulnul"},
    };
    for (const auto& r : rows) EXPECT_EQ(IntentReply::printable(r.in), r.out) << r.in;

    EXPECT_EQ(IntentReply::decode(R"({"ok": true, "message": "Diduv is on."})")->message, "Diduv is on.");
    // ok false is a valid reply about an intent that failed; nullopt is kept for text that is no
    // reply.
    EXPECT_FALSE(IntentReply::decode(R"({"ok": false, "message": "x"})")->ok);
    // Types are strict: 1 is not accepted for true, nor 3 for a message. A missing message and
    // invalid UTF-8 inside the string are refused as well.
    for (const char* bad : {"", "unknown", "ok", "[]", R"({"ok": 1, "message": "x"})", R"({"ok": true})",
                            R"({"ok": true, "message": 3})", "{\"ok\": true, \"message\": \"\xFF\"}"})
        EXPECT_EQ(IntentReply::decode(bad), std::nullopt) << bad;
}

TEST(IntentReply, AnAnswerStaysOneLineOf4KiBWhateverTheMessage) {
    // Escaping makes a message grow: 5000 quotes take 10000 bytes in JSON, so limiting the raw
    // length to the line's would not be enough. The heart fills bytes 1500 to 1502, where a cut
    // after 1500 would split it. The third message is nothing but control characters.
    for (const std::string& message : {std::string(5000, '"') + "\x1b\n" + std::string(3000, '\\'),
                                       std::string(1499, 'a') + "\xE2\x9D\xA4" + std::string(100, 'b'),
                                       std::string(4000, '\x01')}) {
        const std::string line = IntentReply::encode(true, message);
        EXPECT_LE(line.size(), IntentReply::maxLine);
        // encode adds no newline of its own, and one inside the message must not get through,
        // since it would break the answer in two.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        const auto reply = IntentReply::decode(line);
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->ok);
        // Cleaning the decoded message again must change nothing, which shows that no control
        // character or broken byte was left in it.
        EXPECT_EQ(IntentReply::printable(reply->message), reply->message);
        EXPECT_EQ(reply->message.find('\x1b'), std::string::npos);
    }
    // A short plain message comes back unchanged, along with a false ok.
    EXPECT_EQ(IntentReply::decode(IntentReply::encode(false, "Diduv is off.")), (IntentReply::Reply{false, "Diduv is off."}));
    EXPECT_EQ(IntentReply::decode(std::string(IntentReply::maxLine + 1, ' ')), std::nullopt);
}

}  // namespace intentlogic_test
