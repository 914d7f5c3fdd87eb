// Parsing of script replies over fixture descriptors.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Media/PlayerScripts.h"

namespace playerscripts_parse_test {

using namespace tolvin;
using platform::Date;
using D = Descriptor;

namespace {

// The capture time is handed in by the caller and expected back unchanged in capturedAt, so the
// results do not depend on the clock.
const Date at{1'700'000'000};

D text(const char* s) { return D::string(s); }

// The items follow the order of the status scripts. The default duration is in milliseconds,
// 215000 for 215 seconds, while the position is already in seconds. Tests replace only the
// trailing items they care about.
D spotifyReply(D duration = D::int64(215000), D position = D::number(12.5), D art = text("https://i.scdn.co/image/ab67")) {
    return D::list({text("playing"), text("spotify:track:1"), text("Song"), text("Artist"), text("Album"),
                    std::move(duration), std::move(position), std::move(art)});
}

// The track is returned by value because callers pass a temporary reply, which is gone once the
// call's full expression ends.
Track trackOf(const std::optional<PlayerScripts::StatusReply>& r) {
    EXPECT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, PlayerScripts::StatusReply::Kind::snapshot);
    EXPECT_TRUE(r->value && r->value->track);
    return *r->value->track;
}

}  // namespace

TEST(ParseStatus, MarkersAndMalformedShapes) {
    // A marker counts only as a bare text with exactly this spelling. The table below shows that
    // another case, or the marker wrapped in a list, is not recognised.
    EXPECT_EQ(PlayerScripts::parseStatus(text("TOLVIN_NOT_RUNNING"), PlayerApp::spotify, at),
              PlayerScripts::StatusReply::notRunning());

    // The marker names no player, so the app in the snapshot can only come from the argument. The
    // result is a real snapshot without a track, which is different from both nullopt and the
    // not-running reply.
    auto stopped = PlayerScripts::parseStatus(text("TOLVIN_STOPPED"), PlayerApp::music, at);
    ASSERT_TRUE(stopped && stopped->value);
    EXPECT_EQ(stopped->value->app, PlayerApp::music);
    EXPECT_EQ(stopped->value->state, PlaybackState::stopped);
    EXPECT_FALSE(stopped->value->track);
    EXPECT_EQ(stopped->value->position, 0);
    EXPECT_EQ(stopped->value->capturedAt, at);
    EXPECT_FALSE(stopped->value->isProvisional);
    EXPECT_FALSE(stopped->value->sourceBundleID);

    // Six items is one fewer than the shortest list accepted, since the artwork item may be absent
    // but the seven before it may not.
    std::vector<D> six{text("playing"), text("a"), text("b"), text("c"), text("d"), D::number(1)};
    const std::vector<std::pair<const char*, D>> bad{
        {"other text", text("TOLVIN_UNSUPPORTED")},
        {"marker in other case", text("tolvin_not_running")},
        {"empty text", text("")},
        {"number", D::number(3)},
        {"null", D::null()},
        {"missing value", D::missingValue()},
        {"empty list", D::list({})},
        {"one item", D::list({text("TOLVIN_NOT_RUNNING")})},
        {"six items", D::list(six)},
        {"data", D::rawData({1, 2, 3})},
    };
    // A malformed reply gives nullopt rather than notRunning, so a caller can tell an unreadable
    // answer from a closed player.
    for (const auto& [name, reply] : bad)
        EXPECT_EQ(PlayerScripts::parseStatus(reply, PlayerApp::spotify, at), std::nullopt) << name;
}

TEST(ParseStatus, SpotifyReply) {
    auto r = PlayerScripts::parseStatus(spotifyReply(), PlayerApp::spotify, at);
    ASSERT_TRUE(r && r->value);
    const auto& s = *r->value;
    EXPECT_EQ(s.app, PlayerApp::spotify);
    EXPECT_EQ(s.state, PlaybackState::playing);
    // The position is taken as it is, while the duration in the same reply is divided by 1000 for
    // this player.
    EXPECT_EQ(s.position, 12.5);
    EXPECT_EQ(s.capturedAt, at);
    // A snapshot from a script reply is final. One built from a playing notification is marked
    // provisional, as the PlayerNotification test shows.
    EXPECT_FALSE(s.isProvisional);
    EXPECT_FALSE(s.sourceBundleID);
    Track expected;
    expected.id = "spotify:track:1";
    expected.title = "Song";
    expected.artist = "Artist";
    expected.album = "Album";
    expected.duration = 215;
    expected.artworkURL = platform::URL::parse("https://i.scdn.co/image/ab67");
    // This compares an optional with a plain Track, so it also fails when the track is absent.
    EXPECT_EQ(s.track, expected);
}

TEST(ParseStatus, NumbersTable) {
    struct Case { const char* name; PlayerApp app; D duration; D position; double wantDuration; double wantPosition; };
    const double nan_ = std::nan("");
    // A number that cannot be used becomes 0 and the rest of the reply is kept. Text is accepted
    // only when all of it is a number, so "12.25" reads as 12.25 but "1.5x" as 0. A list is not
    // unwrapped to reach the number inside, and a boolean true counts as 1. The huge case lies
    // close to the largest double: dividing it by 1000 stays finite, while scaling it up at any
    // step would overflow.
    const std::vector<Case> cases{
        {"spotify ms", PlayerApp::spotify, D::int64(215000), D::number(1), 215, 1},
        {"music seconds", PlayerApp::music, D::number(215.5), D::number(1), 215.5, 1},
        {"negative", PlayerApp::music, D::number(-3), D::number(-2), 0, 0},
        {"nan", PlayerApp::music, D::number(nan_), D::number(nan_), 0, 0},
        {"infinite", PlayerApp::spotify, D::number(INFINITY), D::number(-INFINITY), 0, 0},
        {"huge spotify stays finite", PlayerApp::spotify, D::number(1.7e308), D::number(1.7e308), 1.7e308 / 1000, 1.7e308},
        {"numeric text", PlayerApp::spotify, text("215000"), text("12.25"), 215, 12.25},
        {"non-numeric text", PlayerApp::music, text("abc"), text("1.5x"), 0, 0},
        {"missing value", PlayerApp::music, D::missingValue(), D::missingValue(), 0, 0},
        {"list items", PlayerApp::music, D::list({D::number(3)}), D::list({}), 0, 0},
        {"boolean", PlayerApp::music, D::boolValue(true), D::boolValue(false), 1, 0},
    };
    for (const auto& c : cases) {
        // Each row puts its two numbers into an otherwise valid list of seven items, so a wrong
        // result can only come from those two.
        auto reply = D::list({text("paused"), text("id"), text("t"), text("a"), text("b"), c.duration, c.position});
        auto r = PlayerScripts::parseStatus(reply, c.app, at);
        ASSERT_TRUE(r && r->value) << c.name;
        EXPECT_EQ(r->value->track->duration, c.wantDuration) << c.name;
        EXPECT_EQ(r->value->position, c.wantPosition) << c.name;
        EXPECT_EQ(r->value->state, PlaybackState::paused) << c.name;
    }
}

TEST(ParseStatus, TextsAndArtwork) {
    // Seven items: no artwork item.
    auto seven = D::list({text("Playing"), text("p1"), text("T"), text("missing value"), D::missingValue(),
                          D::number(100), D::number(3)});
    auto t7 = trackOf(PlayerScripts::parseStatus(seven, PlayerApp::music, at));
    // The literal text "missing value" and the typed missing value both read as empty, so the
    // words never show up as an artist or album name.
    EXPECT_EQ(t7.artist, "");
    EXPECT_EQ(t7.album, "");
    EXPECT_FALSE(t7.artworkURL);
    // The state word was sent as "Playing" with a capital, so the match ignores case, unlike the
    // match of the markers.
    EXPECT_EQ(PlayerScripts::parseStatus(seven, PlayerApp::music, at)->value->state, PlaybackState::playing);

    // Empty text, text that is not a URL and a missing value all leave the artwork address unset.
    // trackOf also checks that the track itself survives each of them.
    EXPECT_FALSE(trackOf(PlayerScripts::parseStatus(spotifyReply(D::int64(1), D::number(1), text("")),
                                                    PlayerApp::spotify, at)).artworkURL);
    EXPECT_FALSE(trackOf(PlayerScripts::parseStatus(spotifyReply(D::int64(1), D::number(1), text("not a url")),
                                                    PlayerApp::spotify, at)).artworkURL);
    EXPECT_FALSE(trackOf(PlayerScripts::parseStatus(spotifyReply(D::int64(1), D::number(1), D::missingValue()),
                                                    PlayerApp::spotify, at)).artworkURL);

    // Items of the wrong type read as empty texts; the track is still present.
    auto odd = D::list({D::list({}), D::rawData({1}), D::null(), D::list({text("x")}), text(""), D::number(1),
                        D::number(1), text("")});
    // The list has enough items, so it is accepted whatever their types are. The state cannot be
    // read from a list and falls back to stopped, yet the track is kept, which the stopped marker
    // would not do.
    auto r = PlayerScripts::parseStatus(odd, PlayerApp::music, at);
    ASSERT_TRUE(r && r->value && r->value->track);
    EXPECT_EQ(r->value->state, PlaybackState::stopped);
    EXPECT_EQ(r->value->track->id, "");
    EXPECT_EQ(r->value->track->title, "");

    // A number in a text slot reads as its text, as the scripting would coerce it.
    auto numeric = D::list({text("playing"), D::int64(42), text("T"), text(""), text(""), D::number(1), D::number(1)});
    EXPECT_EQ(trackOf(PlayerScripts::parseStatus(numeric, PlayerApp::music, at)).id, "42");

    // Extra items beyond eight are ignored.
    auto nine = spotifyReply();
    nine.items.push_back(text("extra"));
    // The duration is still 215, so the ninth item neither rejects the reply nor shifts the
    // others.
    EXPECT_EQ(trackOf(PlayerScripts::parseStatus(nine, PlayerApp::spotify, at)).duration, 215);

    // Text from outside is kept as plain text; bytes that are not UTF-8 are replaced.
    auto utf = D::list({text("playing"), text("id"), text("Caf\xC3\xA9 %s %n <b>"), text("Bad\xFF\xC3"), text(""),
                        D::number(1), D::number(1)});
    auto ut = trackOf(PlayerScripts::parseStatus(utf, PlayerApp::music, at));
    // Format signs, angle brackets and the accented letter, which is valid UTF-8, must come
    // through byte for byte.
    EXPECT_EQ(ut.title, "Caf\xC3\xA9 %s %n <b>");
    // The byte FF never occurs in UTF-8, and C3 opens a two-byte sequence that is cut off here.
    // Only validity and the leading "Bad" are checked, which leaves open how many replacement
    // characters are used.
    EXPECT_TRUE(platform::isValidUTF8(ut.artist));
    EXPECT_EQ(ut.artist.substr(0, 3), "Bad");
}

TEST(ParseExtras, Table) {
    struct Case { const char* name; D reply; std::optional<PlayerExtras> expected; };
    auto ex = [](bool shuffle, RepeatMode m, std::optional<bool> liked) { return PlayerExtras{shuffle, m, liked}; };
    // The places are shuffle, repeat and liked. Shuffle accepts the text "true" as well as a
    // boolean, but liked accepts booleans alone, so a number or text there stays nullopt and is
    // not taken for an answer. An unknown or unreadable repeat word becomes off, and case does not
    // matter. The whole reply is refused only when it is not a list or, as with two items, is too
    // short.
    const std::vector<Case> cases{
        {"spotify", D::list({D::boolValue(true), text("all"), text("none")}), ex(true, RepeatMode::all, std::nullopt)},
        {"music", D::list({D::boolValue(false), text("one"), D::boolValue(true)}), ex(false, RepeatMode::one, true)},
        {"true/fals types", D::list({D::boolValue(true, D::typeTrue), text("OFF"), D::boolValue(false, D::typeFalse)}),
         ex(true, RepeatMode::off, false)},
        {"capitalised repeat", D::list({D::boolValue(false), text("All"), text("none")}),
         ex(false, RepeatMode::all, std::nullopt)},
        {"unknown repeat word", D::list({D::boolValue(false), text("sometimes"), text("none")}),
         ex(false, RepeatMode::off, std::nullopt)},
        {"repeat without text", D::list({D::boolValue(false), D::list({}), D::boolValue(false)}),
         ex(false, RepeatMode::off, false)},
        {"missing-value repeat", D::list({D::boolValue(true), D::missingValue(), D::missingValue()}),
         ex(true, RepeatMode::off, std::nullopt)},
        {"liked as number is no like state", D::list({D::boolValue(true), text("all"), D::int64(1)}),
         ex(true, RepeatMode::all, std::nullopt)},
        {"liked as text true is no like state", D::list({D::boolValue(true), text("all"), text("true")}),
         ex(true, RepeatMode::all, std::nullopt)},
        {"shuffle as text", D::list({text("true"), text("off"), text("none")}), ex(true, RepeatMode::off, std::nullopt)},
        {"shuffle of wrong type", D::list({D::rawData({1}), text("off"), text("none")}),
         ex(false, RepeatMode::off, std::nullopt)},
        {"two items", D::list({D::boolValue(true), text("all")}), std::nullopt},
        {"marker", text("TOLVIN_NOT_RUNNING"), std::nullopt},
        {"empty list", D::list({}), std::nullopt},
        {"number", D::number(1), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PlayerScripts::parseExtras(c.reply), c.expected) << c.name;
}

TEST(ParseArtwork, TextRepliesAndBytes) {
    // Text is never artwork, whether empty or not, and empty data counts as no artwork too, so a
    // returned value holds at least one byte.
    EXPECT_EQ(PlayerScripts::parseArtwork(text("")), std::nullopt);
    EXPECT_EQ(PlayerScripts::parseArtwork(D::string("", D::typeUTF8Text)), std::nullopt);
    EXPECT_EQ(PlayerScripts::parseArtwork(text("not image")), std::nullopt);
    EXPECT_EQ(PlayerScripts::parseArtwork(D::rawData({})), std::nullopt);
    const platform::Data png{0x89, 'P', 'N', 'G', 0, 1, 2};
    // The same bytes are accepted under the image type code and under the default one, so the type
    // code does not decide. The sample holds a zero byte, which must not end the data early as it
    // would end a C string.
    EXPECT_EQ(PlayerScripts::parseArtwork(D::rawData(png, fourCharCode("PNGf"))), png);
    EXPECT_EQ(PlayerScripts::parseArtwork(D::rawData(png)), png);
    EXPECT_EQ(PlayerScripts::parseArtwork(D::missingValue()), std::nullopt);
    // Valid data inside a list is refused, since the parser does not look into lists.
    EXPECT_EQ(PlayerScripts::parseArtwork(D::list({D::rawData(png)})), std::nullopt);
}

TEST(PlayerCapabilities, PerPlayerAndSupports) {
    // The arguments are shuffle, the set of repeat modes and liking. Only the browser case sets a
    // fourth one; the other two leave it at its default.
    EXPECT_EQ(PlayerCapabilities(PlayerApp::spotify),
              PlayerCapabilities(true, {RepeatMode::off, RepeatMode::all}, false));
    EXPECT_EQ(PlayerCapabilities(PlayerApp::music),
              PlayerCapabilities(true, {RepeatMode::off, RepeatMode::all, RepeatMode::one}, true));
    EXPECT_EQ(PlayerCapabilities(PlayerApp::browser), PlayerCapabilities(false, {}, false, 15.0));

    // The browser's set of repeat modes is empty, so even turning repeat off is unsupported.
    EXPECT_FALSE(PlayerCapabilities(PlayerApp::browser).supports(PlayerCommand::setRepeat(RepeatMode::off)));
    EXPECT_FALSE(PlayerCapabilities(PlayerApp::browser).supports(PlayerCommand::setShuffle(true)));
    EXPECT_FALSE(PlayerCapabilities(PlayerApp::spotify).supports(PlayerCommand::setLiked(true)));
    // Support is decided per mode and not for repeat as a whole: this player has off and all, but
    // not one.
    EXPECT_FALSE(PlayerCapabilities(PlayerApp::spotify).supports(PlayerCommand::setRepeat(RepeatMode::one)));
    EXPECT_TRUE(PlayerCapabilities(PlayerApp::music).supports(PlayerCommand::setRepeat(RepeatMode::one)));
    // Seeking, play/pause and track changes count as supported for the browser too, although
    // commandScript gives only the unsupported marker for it. A true result here therefore does
    // not mean that a script exists for the command.
    for (auto app : {PlayerApp::spotify, PlayerApp::music, PlayerApp::browser})
        for (auto c : {PlayerCommand::seek(3), PlayerCommand::playPause(), PlayerCommand::nextTrack(),
                       PlayerCommand::previousTrack()})
            EXPECT_TRUE(PlayerCapabilities(app).supports(c));
}

TEST(RepeatMode, NextAndExtrasApplying) {
    // The order is off, all, one and back to off, leaving out what the player lacks. Spotify skips
    // one, but a state of one must still lead somewhere, so it goes to off.
    EXPECT_EQ(next(RepeatMode::off, PlayerApp::spotify), RepeatMode::all);
    EXPECT_EQ(next(RepeatMode::all, PlayerApp::spotify), RepeatMode::off);
    EXPECT_EQ(next(RepeatMode::one, PlayerApp::spotify), RepeatMode::off);
    EXPECT_EQ(next(RepeatMode::off, PlayerApp::music), RepeatMode::all);
    EXPECT_EQ(next(RepeatMode::all, PlayerApp::music), RepeatMode::one);
    EXPECT_EQ(next(RepeatMode::one, PlayerApp::music), RepeatMode::off);
    // With no repeat modes to move through, each start value ends at off.
    for (auto m : RepeatModes::allCases()) EXPECT_EQ(next(m, PlayerApp::browser), RepeatMode::off);
    EXPECT_EQ(repeatModeFromRawValue("one"), RepeatMode::one);
    // The raw value must match in case, whereas parseExtras accepts "All". Text from a player
    // therefore needs its case evened out before it gets here.
    EXPECT_EQ(repeatModeFromRawValue("One"), std::nullopt);

    PlayerExtras e{false, RepeatMode::off, std::nullopt};
    // Each check starts from the same e and expects its other fields untouched, so applying must
    // return a changed copy and leave e as it was.
    EXPECT_EQ(e.applying(PlayerCommand::setShuffle(true)), (PlayerExtras{true, RepeatMode::off, std::nullopt}));
    EXPECT_EQ(e.applying(PlayerCommand::setRepeat(RepeatMode::one)), (PlayerExtras{false, RepeatMode::one, std::nullopt}));
    // Setting liked to false turns an unknown state into a known one. The last check of this test
    // relies on the same difference between nullopt and false.
    EXPECT_EQ(e.applying(PlayerCommand::setLiked(false)), (PlayerExtras{false, RepeatMode::off, false}));
    // A command that concerns none of the three fields gives back equal extras.
    EXPECT_EQ(e.applying(PlayerCommand::seek(3)), e);
    EXPECT_NE(PlayerExtras{}, (PlayerExtras{false, RepeatMode::off, false}));
}

TEST(PlayerNotification, SpotifyUserInfo) {
    using platform::PlistDictionary;
    // This is the complete message that the later checks alter. Duration is an integer in
    // milliseconds and the position a double in seconds, as in the Spotify status reply.
    PlistDictionary full{{"Player State", "Playing"}, {"Track ID", "spotify:track:9"}, {"Name", "N"},
                         {"Artist", "A"}, {"Album", "L"}, {"Duration", std::int64_t(215000)},
                         {"Playback Position", 12.5}};
    auto s = PlayerNotification::snapshot(full, at);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->app, PlayerApp::spotify);
    EXPECT_EQ(s->state, PlaybackState::playing);
    // The snapshot is provisional, while the same data from a status reply is not. It carries no
    // artwork address either, since the expected track below leaves that unset.
    EXPECT_TRUE(s->isProvisional);
    EXPECT_EQ(s->position, 12.5);
    EXPECT_EQ(s->capturedAt, at);
    EXPECT_FALSE(s->sourceBundleID);
    Track t;
    t.id = "spotify:track:9";
    t.title = "N";
    t.artist = "A";
    t.album = "L";
    t.duration = 215;
    EXPECT_EQ(s->track, t);

    // This changes exactly one key in a copy of the full message, or removes it when value is
    // nullopt. The original stays intact, so the checks do not affect each other and their order
    // does not matter.
    auto with = [&](const std::string& key, std::optional<platform::PlistValue> value) {
        PlistDictionary d = full;
        if (value) d[key] = *value; else d.erase(key);
        return PlayerNotification::snapshot(d, at);
    };
    // Required keys.
    EXPECT_FALSE(with("Player State", std::nullopt));
    // A required key with the wrong type rejects the whole message, just as a missing one does.
    EXPECT_FALSE(with("Player State", platform::PlistValue(std::int64_t(1))));
    // An empty id is refused here, although parseStatus keeps a track whose id is empty.
    EXPECT_FALSE(with("Track ID", platform::PlistValue("")));
    EXPECT_FALSE(with("Track ID", std::nullopt));
    EXPECT_FALSE(with("Name", std::nullopt));
    EXPECT_FALSE(with("Name", platform::PlistValue(std::int64_t(5))));
    // The position is stricter than in a status reply: text, booleans, NaN and infinity reject the
    // message there and then, where parseStatus would read the text "12" as 12 and turn NaN into
    // 0.
    EXPECT_FALSE(with("Playback Position", platform::PlistValue("12")));
    EXPECT_FALSE(with("Playback Position", platform::PlistValue(std::nan(""))));
    EXPECT_FALSE(with("Playback Position", platform::PlistValue(INFINITY)));
    EXPECT_FALSE(with("Playback Position", platform::PlistValue(true)));
    EXPECT_FALSE(with("Playback Position", std::nullopt));
    // Optional keys fall back.
    EXPECT_EQ(with("Playback Position", platform::PlistValue(std::int64_t(-4)))->position, 0);
    // Whole numbers are accepted as well as doubles. A negative one, as in the check above, is
    // still a number, so it becomes 0 and does not reject the message.
    EXPECT_EQ(with("Playback Position", platform::PlistValue(std::int64_t(7)))->position, 7);
    // A bad duration never rejects the message: missing, text, negative, NaN and infinite all give
    // 0. A good one is divided by 1000, so 1500 becomes 1.5 seconds.
    EXPECT_EQ(with("Duration", std::nullopt)->track->duration, 0);
    EXPECT_EQ(with("Duration", platform::PlistValue("215000"))->track->duration, 0);
    EXPECT_EQ(with("Duration", platform::PlistValue(-1000.0))->track->duration, 0);
    EXPECT_EQ(with("Duration", platform::PlistValue(std::nan("")))->track->duration, 0);
    EXPECT_EQ(with("Duration", platform::PlistValue(INFINITY))->track->duration, 0);
    EXPECT_EQ(with("Duration", platform::PlistValue(1500.0))->track->duration, 1.5);
    // A number in a text slot reads as empty here, while parseStatus would turn it into its
    // digits.
    EXPECT_EQ(with("Artist", platform::PlistValue(std::int64_t(3)))->track->artist, "");
    EXPECT_EQ(with("Album", std::nullopt)->track->album, "");
    EXPECT_EQ(with("Player State", platform::PlistValue("PAUSED"))->state, PlaybackState::paused);
    // Bad bytes in the name are replaced and the message is kept, even though the name is a
    // required key.
    EXPECT_TRUE(platform::isValidUTF8(with("Name", platform::PlistValue("N\xFF"))->track->title));

    // Stopped needs nothing else.
    auto stopped = PlayerNotification::snapshot(PlistDictionary{{"Player State", "Stopped"}}, at);
    // The position and track keys are required only when something is loaded, so this message
    // passes with the state alone and is not provisional.
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->state, PlaybackState::stopped);
    EXPECT_FALSE(stopped->track);
    EXPECT_FALSE(stopped->isProvisional);
    EXPECT_EQ(stopped->position, 0);
    // An unknown state word reads as stopped.
    EXPECT_EQ(with("Player State", platform::PlistValue("buffering"))->state, PlaybackState::stopped);
    // Without any state there is no snapshot at all, which differs from an unknown state word that
    // reads as stopped.
    EXPECT_FALSE(PlayerNotification::snapshot(PlistDictionary{}, at));
}

}  // namespace playerscripts_parse_test
