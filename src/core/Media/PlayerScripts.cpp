/*
 * Writes the scripts sent to the players and turns their replies into snapshots and extras. A
 * PlayerScript carries its source together with the bundle identifier, an operation and the
 * arguments in text form. Status scripts answer with a marker word or an eight-item list, which
 * parseStatus tells apart by the item count, so the item order in the scripts and the indexes in
 * the parsers must change together. Commands pass a capability check before any script text is
 * built. PlayerNotification::snapshot arrives at the same kind of snapshot from a property list
 * instead and marks it provisional.
 */
#include "core/Media/PlayerScripts.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace tolvin {

namespace {

std::string lowered(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Nothing is escaped, so a marker must contain no quote or backslash.
std::string quotedMarker(std::string_view marker) { return "\"" + std::string(marker) + "\""; }

// "if application id "B" is not running then return "TOLVIN_NOT_RUNNING"" and the timeout block.
std::string guarded(PlayerApp app, int timeout, std::string_view body) {
    const std::string b(bundleIdentifier(app));
    // The running test stands ahead of the body because telling an application to do something can
    // launch it. The body is passed without a final newline, as one is added before "end timeout".
    return "if application id \"" + b + "\" is not running then return " + quotedMarker(PlayerScripts::notRunningMarker) +
           "\nwith timeout of " + std::to_string(timeout) + " seconds\n" + std::string(body) + "\nend timeout";
}

// The script made here only returns the marker and addresses no player, which lets callers handle
// an unavailable action like any other script. The marker is repeated as the sole argument.
PlayerScript markerScript(PlayerApp app, std::string_view marker) {
    return {"return " + quotedMarker(marker), std::string(bundleIdentifier(app)), ScriptOperation::returnText,
            {std::string(marker)}};
}

const char* boolWord(bool b) { return b ? "true" : "false"; }

std::string itemText(const Descriptor& list, std::size_t index) {
    const Descriptor* item = list.item(index);
    if (!item) return "";
    auto s = item->stringValue();
    // An absent item, a value with no text form and a missing value all become empty text, which
    // Track uses for an unknown artist or album.
    if (!s || *s == "missing value") return "";
    return *s;
}

double itemNumber(const Descriptor& list, std::size_t index) {
    const Descriptor* item = list.item(index);
    return item ? item->doubleValue() : 0;
}

// NaN, infinities and negative values become 0, which as a duration means unknown.
double saneSeconds(double v) { return (std::isfinite(v) && v >= 0) ? v : 0; }

// The track stays unset, so PlayerSelection::choose passes over this reading.
PlaybackSnapshot stoppedSnapshot(PlayerApp app, platform::Date at) {
    PlaybackSnapshot s;
    s.app = app;
    s.state = PlaybackState::stopped;
    s.position = 0;
    s.capturedAt = at;
    s.isProvisional = false;
    return s;
}

}  // namespace

std::string_view rawValue(RepeatMode mode) {
    switch (mode) {
        case RepeatMode::off: return "off";
        case RepeatMode::all: return "all";
        case RepeatMode::one: return "one";
    }
    return "off";
}

// The match is case-sensitive; parseExtras lowers the player's word before calling this.
std::optional<RepeatMode> repeatModeFromRawValue(std::string_view raw) {
    for (auto m : RepeatModes::allCases())
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

const std::vector<RepeatMode>& RepeatModes::allCases() {
    static const std::vector<RepeatMode> cases{RepeatMode::off, RepeatMode::all, RepeatMode::one};
    return cases;
}

// The cycle depends on the player: Spotify goes off, all, off, while Music goes off, all, one,
// off.
RepeatMode next(RepeatMode mode, PlayerApp app) {
    const auto modes = PlayerCapabilities(app).repeatModes;
    // The browser offers no modes, and front() on an empty vector would be undefined.
    if (modes.empty()) return RepeatMode::off;
    auto it = std::find(modes.begin(), modes.end(), mode);
    // A mode the player lacks, such as one on Spotify, restarts the cycle at its first mode. This
    // test must precede the increment, which is invalid on the end iterator.
    if (it == modes.end()) return modes.front();
    ++it;
    return it == modes.end() ? modes.front() : *it;
}

// The order of the repeat modes given here is the order in which next steps through them.
PlayerCapabilities::PlayerCapabilities(PlayerApp app) {
    switch (app) {
        case PlayerApp::spotify: *this = PlayerCapabilities(true, {RepeatMode::off, RepeatMode::all}, false); break;
        case PlayerApp::music:
            *this = PlayerCapabilities(true, {RepeatMode::off, RepeatMode::all, RepeatMode::one}, true);
            break;
        case PlayerApp::browser: *this = PlayerCapabilities(false, {}, false, 15.0); break;
    }
}

bool PlayerCapabilities::supports(const PlayerCommand& command) const {
    switch (command.kind) {
        case PlayerCommand::Kind::setShuffle: return shuffle;
        case PlayerCommand::Kind::setRepeat:
            return std::find(repeatModes.begin(), repeatModes.end(), command.repeatMode) != repeatModes.end();
        case PlayerCommand::Kind::setLiked: return like;
        // Seeking, play-pause and track changes count as supported for every app, the browser
        // included, so commandScript has to turn the browser away by itself.
        default: return true;
    }
}

// Returns a changed copy and leaves this object alone. It does not ask whether the player supports
// the command, and commands without a lasting setting change nothing.
PlayerExtras PlayerExtras::applying(const PlayerCommand& command) const {
    PlayerExtras e = *this;
    switch (command.kind) {
        case PlayerCommand::Kind::setShuffle: e.shuffle = command.flag; break;
        case PlayerCommand::Kind::setRepeat: e.repeatMode = command.repeatMode; break;
        case PlayerCommand::Kind::setLiked: e.liked = command.flag; break;
        default: break;
    }
    return e;
}

std::string_view rawValue(ScriptOperation op) {
    switch (op) {
        case ScriptOperation::returnText: return "returnText";
        case ScriptOperation::status: return "status";
        case ScriptOperation::extras: return "extras";
        case ScriptOperation::playPause: return "playPause";
        case ScriptOperation::nextTrack: return "nextTrack";
        case ScriptOperation::previousTrack: return "previousTrack";
        case ScriptOperation::seek: return "seek";
        case ScriptOperation::setShuffle: return "setShuffle";
        case ScriptOperation::setRepeat: return "setRepeat";
        case ScriptOperation::setLiked: return "setLiked";
        case ScriptOperation::artwork: return "artwork";
        case ScriptOperation::soundVolume: return "soundVolume";
        case ScriptOperation::setSoundVolume: return "setSoundVolume";
    }
    return "";
}

namespace PlayerScripts {

PlayerScript statusScript(PlayerApp app) {
    switch (app) {
        // The browser cannot be scripted, so its script returns the marker that parseStatus reads
        // as not running.
        case PlayerApp::browser: return markerScript(app, notRunningMarker);
        case PlayerApp::spotify:
            // The items are state, id, title, artist, album, duration, position and artwork
            // address. Only the artwork sits in a try block: if it fails, u stays empty and the
            // rest of the reply survives.
            return {guarded(app, 2,
                            "    tell application id \"com.spotify.client\"\n"
                            "        set s to player state as string\n"
                            "        if s is \"stopped\" then return \"TOLVIN_STOPPED\"\n"
                            "        set t to current track\n"
                            "        set u to \"\"\n"
                            "        try\n"
                            "            set u to artwork url of t\n"
                            "        end try\n"
                            "        return {s, id of t, name of t, artist of t, album of t, duration of t, player position, u}\n"
                            "    end tell"),
                    std::string(bundleIdentifier(app)), ScriptOperation::status, {}};
        case PlayerApp::music:
            // Duration, artist and album are each read in their own try block, since one failing
            // property would otherwise lose the whole reply. The closing empty text fills the
            // artwork place, keeping the layout equal to Spotify's.
            return {guarded(app, 2,
                            "    tell application id \"com.apple.Music\"\n"
                            "        set s to player state as string\n"
                            "        if s is \"stopped\" then return \"TOLVIN_STOPPED\"\n"
                            "        set t to current track\n"
                            "        set d to 0\n"
                            "        try\n"
                            "            set d to duration of t\n"
                            "        end try\n"
                            "        set a to \"\"\n"
                            "        try\n"
                            "            set a to artist of t\n"
                            "        end try\n"
                            "        set b to \"\"\n"
                            "        try\n"
                            "            set b to album of t\n"
                            "        end try\n"
                            "        return {s, persistent ID of t, name of t, a, b, d, player position, \"\"}\n"
                            "    end tell"),
                    std::string(bundleIdentifier(app)), ScriptOperation::status, {}};
    }
    return markerScript(app, notRunningMarker);
}

PlayerScript extrasScript(PlayerApp app) {
    switch (app) {
        case PlayerApp::browser: return markerScript(app, notRunningMarker);
        case PlayerApp::spotify:
            // Spotify's repeat is a plain yes or no, so it is translated to "all" or "off". The
            // text "none" fills the third place, and parseExtras leaves the liked value alone
            // because the item is not a boolean.
            return {guarded(app, 2,
                            "    tell application id \"com.spotify.client\"\n"
                            "        set r to \"off\"\n"
                            "        if repeating then set r to \"all\"\n"
                            "        return {shuffling, r, \"none\"}\n"
                            "    end tell"),
                    std::string(bundleIdentifier(app)), ScriptOperation::extras, {}};
        case PlayerApp::music:
            // The loved property is tried only when favorited fails. If both fail, l remains the
            // text "none", which parseExtras keeps apart from a real false.
            return {guarded(app, 2,
                            "    tell application id \"com.apple.Music\"\n"
                            "        set l to \"none\"\n"
                            "        try\n"
                            "            set l to favorited of current track\n"
                            "        on error\n"
                            "            try\n"
                            "                set l to loved of current track\n"
                            "            end try\n"
                            "        end try\n"
                            "        return {shuffle enabled, song repeat as string, l}\n"
                            "    end tell"),
                    std::string(bundleIdentifier(app)), ScriptOperation::extras, {}};
    }
    return markerScript(app, notRunningMarker);
}

// The test for equality with 0 catches negative zero, which would otherwise be written with a
// minus sign.
std::string seekPositionText(double seconds) {
    // Negative values and NaN are written as 0; so is +infinity, which would
    // otherwise put "inf" into the script.
    if (!std::isfinite(seconds) || seconds < 0 || seconds == 0) seconds = 0;
    // Fixed notation writes out every digit: the largest double needs 309 and the tiniest ones
    // well over 300 decimals, so a usual small buffer would not do.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    // A whole number comes out without a point, so 90 becomes "90.0" while 12.5 stays "12.5".
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

PlayerScript commandScript(const PlayerCommand& command, PlayerApp app) {
    // The browser needs its own test because supports accepts play-pause, seeking and track
    // changes for it. The capability test stops liking and repeat-one for Spotify. A refused
    // command still yields a script, one that returns the unsupported marker.
    if (app == PlayerApp::browser || !PlayerCapabilities(app).supports(command))
        return markerScript(app, unsupportedMarker);
    const std::string b(bundleIdentifier(app));
    const bool spotify = app == PlayerApp::spotify;

    // Liking is handled apart because its fallback needs several lines, while the other commands
    // fit one "tell ... to" statement. Only Music gets this far. The second attempt stands in the
    // error handler, so if it fails as well, the error leaves the script.
    if (command.kind == PlayerCommand::Kind::setLiked) {
        const std::string v = boolWord(command.flag);
        return {guarded(app, 2,
                        "    tell application id \"" + b + "\"\n"
                        "        try\n"
                        "            set favorited of current track to " + v + "\n"
                        "        on error\n"
                        "            set loved of current track to " + v + "\n"
                        "        end try\n"
                        "    end tell"),
                b, ScriptOperation::setLiked, {v}};
    }

    std::string statement;
    ScriptOperation op = ScriptOperation::playPause;
    std::vector<std::string> args;
    switch (command.kind) {
        case PlayerCommand::Kind::playPause: statement = "playpause"; op = ScriptOperation::playPause; break;
        case PlayerCommand::Kind::nextTrack: statement = "next track"; op = ScriptOperation::nextTrack; break;
        case PlayerCommand::Kind::previousTrack:
            statement = "previous track";
            op = ScriptOperation::previousTrack;
            break;
        case PlayerCommand::Kind::seek: {
            // The same text goes into the statement and the arguments, so the two cannot differ in
            // rounding.
            auto t = seekPositionText(command.seconds);
            statement = "set player position to " + t;
            op = ScriptOperation::seek;
            args = {t};
            break;
        }
        case PlayerCommand::Kind::setShuffle:
            statement = std::string(spotify ? "set shuffling to " : "set shuffle enabled to ") + boolWord(command.flag);
            op = ScriptOperation::setShuffle;
            args = {boolWord(command.flag)};
            break;
        case PlayerCommand::Kind::setRepeat:
            // Spotify takes a boolean, and only off and all pass the capability check. The
            // argument keeps the mode's name, so all gives the statement "set repeating to true"
            // with the argument "all".
            statement = spotify ? std::string("set repeating to ") + boolWord(command.repeatMode != RepeatMode::off)
                                : "set song repeat to " + std::string(rawValue(command.repeatMode));
            op = ScriptOperation::setRepeat;
            args = {std::string(rawValue(command.repeatMode))};
            break;
        case PlayerCommand::Kind::setLiked: break;  // handled above
    }
    return {guarded(app, 2, "    tell application id \"" + b + "\" to " + statement), b, op, std::move(args)};
}

// Built on the first call and shared afterwards. It does not use guarded, because a player that is
// not running must answer with empty text instead of a marker. A failed read leaves the try block
// and reaches the final empty return, and parseArtwork turns either text reply into nullopt.
const PlayerScript& musicArtworkScript() {
    static const PlayerScript script{
        "if application id \"com.apple.Music\" is not running then return \"\"\n"
        "with timeout of 3 seconds\n"
        "    tell application id \"com.apple.Music\"\n"
        "        try\n"
        "            return raw data of artwork 1 of current track\n"
        "        end try\n"
        "    end tell\n"
        "end timeout\n"
        "return \"\"",
        std::string(bundleIdentifier(PlayerApp::music)), ScriptOperation::artwork, {}};
    return script;
}

std::optional<StatusReply> parseStatus(const Descriptor& reply, PlayerApp app, platform::Date at) {
    const std::size_t count = reply.numberOfItems();
    // Anything but a filled list lands here. Only the two known markers mean something; other
    // text, or an empty list, gives nullopt, which stays distinct from the not-running answer.
    if (count == 0) {
        auto text = reply.stringValue();
        if (!text) return std::nullopt;
        if (*text == notRunningMarker) return StatusReply::notRunning();
        if (*text == stoppedMarker) return StatusReply::snapshot(stoppedSnapshot(app, at));
        return std::nullopt;
    }
    // The first seven items are required, while the eighth, the artwork address, may be absent.
    if (count < 7) return std::nullopt;

    Track track;
    track.id = itemText(reply, 2);
    track.title = itemText(reply, 3);
    track.artist = itemText(reply, 4);
    track.album = itemText(reply, 5);
    double duration = itemNumber(reply, 6);
    // Spotify reports the duration in milliseconds, so 215000 becomes 215 seconds; Music's is
    // already in seconds. The position, item 7, is taken as seconds for both.
    if (app == PlayerApp::spotify) duration /= 1000;
    track.duration = saneSeconds(duration);
    const std::string art = count >= 8 ? itemText(reply, 8) : "";
    if (!art.empty()) track.artworkURL = platform::URL::parse(art);

    PlaybackSnapshot s;
    s.app = app;
    // An empty or unknown state word gives stopped. The track is still filled in, but
    // PlayerSelection::choose skips the reading.
    s.state = playbackStateFromScriptValue(itemText(reply, 1));
    s.track = std::move(track);
    s.position = saneSeconds(itemNumber(reply, 7));
    s.capturedAt = at;
    s.isProvisional = false;
    return StatusReply::snapshot(std::move(s));
}

std::optional<PlayerExtras> parseExtras(const Descriptor& reply) {
    if (reply.numberOfItems() < 3) return std::nullopt;
    const Descriptor* i1 = reply.item(1);
    const Descriptor* i2 = reply.item(2);
    const Descriptor* i3 = reply.item(3);
    if (!i1 || !i2 || !i3) return std::nullopt;
    PlayerExtras e;
    e.shuffle = i1->booleanValue();
    // There are two fallbacks: an item with no text form counts as "off", and a word that names no
    // mode gives off as well. "One" is lowered first and so matches.
    e.repeatMode = repeatModeFromRawValue(lowered(i2->stringValue().value_or("off"))).value_or(RepeatMode::off);
    // The type is tested before the value because booleanValue gives false for the text "none",
    // which would turn an unknown liking into a definite no.
    const auto t = i3->descriptorType();
    if (t == Descriptor::typeBoolean || t == Descriptor::typeTrue || t == Descriptor::typeFalse)
        e.liked = i3->booleanValue();
    return e;
}

std::optional<platform::Data> parseArtwork(const Descriptor& reply) {
    const auto t = reply.descriptorType();
    // Text has to be refused by type first, since data() would hand over its characters as if they
    // were picture bytes.
    if (t == Descriptor::typeUnicodeText || t == Descriptor::typeUTF8Text) return std::nullopt;
    auto bytes = reply.data();
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

}  // namespace PlayerScripts

std::optional<PlaybackSnapshot> PlayerNotification::snapshot(const platform::PlistDictionary& info, platform::Date at) {
    // The state word is not repaired as the other texts are, because it is only compared with
    // known words and never stored.
    const auto stateWord = platform::plistString(info, "Player State");
    if (!stateWord) return std::nullopt;
    const auto state = playbackStateFromScriptValue(*stateWord);
    // Stopped is settled before the track fields are looked at, so a stop notice without them
    // still gives a snapshot, one that is not provisional.
    if (state == PlaybackState::stopped) return stoppedSnapshot(PlayerApp::spotify, at);

    // Text from another program: keep it valid UTF-8 whatever was sent.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto v = platform::plistString(info, key);
        if (v && !platform::isValidUTF8(*v)) v = platform::repairUTF8(*v);
        return v;
    };
    auto number = [&](const char* key) -> std::optional<double> {
        const auto* v = platform::plistFind(info, key);
        return v ? v->asNumber() : std::nullopt;
    };
    const auto trackID = text("Track ID");
    const auto name = text("Name");
    const auto position = number("Playback Position");
    // Id, name and position are required, and the id must not be empty, though the name may be. If
    // one is unusable the notification gives no snapshot at all.
    if (!trackID || trackID->empty() || !name || !position || !std::isfinite(*position)) return std::nullopt;

    Track track;
    track.id = *trackID;
    track.title = *name;
    track.artist = text("Artist").value_or("");
    track.album = text("Album").value_or("");
    // Milliseconds again: 200000 becomes 200. An absent duration passes through as 0, meaning
    // unknown.
    track.duration = saneSeconds(number("Duration").value_or(0) / 1000);

    PlaybackSnapshot s;
    s.app = PlayerApp::spotify;
    s.state = state;
    s.track = std::move(track);
    // NaN and infinity were refused above, so only negative values remain to be raised to 0.
    s.position = std::max(*position, 0.0);
    s.capturedAt = at;
    // Sets this reading apart from one made by parseStatus, which stores false here.
    s.isProvisional = true;
    return s;
}

}  // namespace tolvin
