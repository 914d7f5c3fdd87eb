/*
 * Turns an outside request, given as text or as an enum value, into one effect to carry out and
 * one sentence to show. Text goes through fromName, which normalises it and looks it up in two
 * constant tables; the resulting intent goes to decide together with an IntentWorld. decide hands
 * the transport actions to player and the song question to song and summary. Nothing here performs
 * an effect or keeps changing state, so equal input gives an equal outcome.
 */
#include "core/Extras/IntentLogic.h"

#include <array>
#include <utility>

namespace tolvin {

namespace {

// The single source of the raw names: allCases, rawValue and fromRawValue all read it. A new
// intent needs a row here, or it is absent from the list and gets an empty name.
constexpr std::array<std::pair<TolvinIntent, std::string_view>, 8> kRawValues{{
    {TolvinIntent::playPause, "play-pause"},
    {TolvinIntent::nextTrack, "next"},
    {TolvinIntent::previousTrack, "previous"},
    {TolvinIntent::showLyrics, "show-lyrics"},
    {TolvinIntent::toggleGlow, "toggle-glow"},
    {TolvinIntent::glowOn, "glow-on"},
    {TolvinIntent::glowOff, "glow-off"},
    {TolvinIntent::currentSong, "current-song"},
}};

// Keys must be in the form fromName produces, lower case with hyphens, because they are compared
// byte for byte after normalising. A key with a capital, a blank or an underscore could not match.
// Raw names need no entry, as they are tried first.
constexpr std::array<std::pair<std::string_view, TolvinIntent>, 17> kAliases{{
    {"playpause", TolvinIntent::playPause},
    {"play", TolvinIntent::playPause},
    {"pause", TolvinIntent::playPause},
    {"toggle", TolvinIntent::playPause},
    {"next-track", TolvinIntent::nextTrack},
    {"skip", TolvinIntent::nextTrack},
    {"previous-track", TolvinIntent::previousTrack},
    {"back", TolvinIntent::previousTrack},
    {"prev", TolvinIntent::previousTrack},
    {"lyrics", TolvinIntent::showLyrics},
    {"lyrics-stage", TolvinIntent::showLyrics},
    {"show-lyrics-stage", TolvinIntent::showLyrics},
    {"glow", TolvinIntent::toggleGlow},
    {"beat-glow", TolvinIntent::toggleGlow},
    {"song", TolvinIntent::currentSong},
    {"now-playing", TolvinIntent::currentSong},
    {"current", TolvinIntent::currentSong},
}};

IntentOutcome failed(std::string message) { return {IntentEffect::none(), std::move(message), false}; }

// Expects one of the three transport intents; anything but previous or next falls to the default
// and sends playPause. The absent reading is checked before the missing track because the second
// message needs the app's name.
IntentOutcome player(TolvinIntent intent, const std::optional<PlaybackSnapshot>& playback) {
    if (!playback) return failed("Neither Spotify nor Music is open.");
    const std::string name(displayName(playback->app));
    if (!playback->track)
        return failed("Nothing is loaded in " + name + ". Pick something to play there first.");
    switch (intent) {
        case TolvinIntent::previousTrack:
            return {IntentEffect::send(PlayerCommand::previousTrack()), "Went back a track in " + name + ".", true};
        case TolvinIntent::nextTrack:
            return {IntentEffect::send(PlayerCommand::nextTrack()), "Skipped to the next track in " + name + ".", true};
        default:
            // The message names the state the command leads to.
            return {IntentEffect::send(PlayerCommand::playPause()),
                    (playback->isPlaying() ? "Paused " : "Playing ") + playback->track->title + ".", true};
    }
}

}  // namespace

const std::vector<TolvinIntent>& TolvinIntents::allCases() {
    // Built once, on the first call, in table order; the returned reference stays valid until the
    // program ends.
    static const std::vector<TolvinIntent> all = [] {
        std::vector<TolvinIntent> v;
        for (const auto& [intent, raw] : kRawValues) v.push_back(intent);
        return v;
    }();
    return all;
}

std::string_view rawValue(TolvinIntent intent) {
    for (const auto& [i, raw] : kRawValues)
        if (i == intent) return raw;
    return {};
}

std::optional<TolvinIntent> TolvinIntents::fromRawValue(std::string_view raw) {
    for (const auto& [intent, r] : kRawValues)
        if (r == raw) return intent;
    return std::nullopt;
}

// "Next Track" becomes "next-track", is no raw value, and is then found among the aliases as
// nextTrack. Blanks are replaced, not trimmed, so " next" turns into "-next" and matches nothing.
std::optional<TolvinIntent> TolvinIntents::fromName(std::string_view name) {
    // Only ASCII letters change case; other bytes (UTF-8 included) stay and simply match nothing.
    std::string normal(name);
    for (char& c : normal) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c == '_' || c == ' ') c = '-';
    }
    if (auto exact = fromRawValue(normal)) return exact;
    for (const auto& [alias, intent] : kAliases)
        if (alias == normal) return intent;
    return std::nullopt;
}

bool drivesPlayer(TolvinIntent intent) {
    return intent == TolvinIntent::playPause || intent == TolvinIntent::nextTrack ||
           intent == TolvinIntent::previousTrack;
}

bool IntentEffect::operator==(const IntentEffect& other) const {
    if (kind != other.kind) return false;
    if (kind == Kind::send) return command == other.command;
    if (kind == Kind::setGlow) return glowOn == other.glowOn;
    // The two remaining kinds carry no payload, so an equal kind is enough and leftover values in
    // command or glowOn do not count.
    return true;
}

// Empty parts vanish together with their joining words: without an album the text reads "Song by
// Band (paused in Music)".
std::string SongAnswer::summary() const {
    if (title.empty()) return "Nothing is playing.";
    std::string s = title;
    if (!artist.empty()) s += " by " + artist;
    if (!album.empty()) s += ", from " + album;
    s += std::string(" (") + (isPlaying ? "playing" : "paused") + " in " + player + ")";
    return s;
}

// A paused track still gives an answer, with isPlaying false. The player actions differ: they
// check only that a track is loaded, so a stopped reading that has one can still be commanded.
SongAnswer IntentLogic::song(const std::optional<PlaybackSnapshot>& playback) {
    if (!playback || !playback->track || playback->state == PlaybackState::stopped) return SongAnswer::nothing();
    const Track& t = *playback->track;
    return {t.title, t.artist, t.album, playback->isPlaying(), std::string(displayName(playback->app))};
}

IntentOutcome IntentLogic::decide(TolvinIntent intent, const IntentWorld& world) {
    // Checked before anything else, so the switch overrules every intent, even the song question
    // that changes nothing.
    if (!world.actionsEnabled) return failed("Shortcuts actions are turned off in Vantor's settings.");
    switch (intent) {
        case TolvinIntent::playPause:
        case TolvinIntent::nextTrack:
        case TolvinIntent::previousTrack:
            return player(intent, world.playback);
        case TolvinIntent::showLyrics: {
            if (!world.lyricsStageActive)
                return failed("The lyrics stage is off. Turn on Lyrics and the lyrics stage in Vantor's settings.");
            std::string message = world.lyricsStageOpen ? "Brought the lyrics stage forward." : "Showing the lyrics stage.";
            // The missing song only lengthens the message; the stage is opened all the same and
            // the outcome counts as a success.
            if (!world.playback || !world.playback->track) message += " Nothing is playing yet.";
            return {IntentEffect::openLyricsStage(), std::move(message), true};
        }
        case TolvinIntent::toggleGlow:
        case TolvinIntent::glowOn:
        case TolvinIntent::glowOff: {
            if (!world.glowAvailable) return failed("Diduv is not available on this computer.");
            // The wanted end state: fixed for on and off, the opposite of the present one for
            // toggle.
            const bool target = intent == TolvinIntent::glowOn    ? true
                                : intent == TolvinIntent::glowOff ? false
                                                                   : !world.glowEnabled;
            // Asking for the state already reached succeeds without an effect. With the glow on,
            // glowOn gives target true, effect none and "Diduv is on."; glowOff gives target false
            // and setGlow(false). A toggle always has an effect.
            return {target != world.glowEnabled ? IntentEffect::setGlow(target) : IntentEffect::none(),
                    target ? "Diduv is on." : "Diduv is off.", true};
        }
        // Succeeds even when there is no song, since "Nothing is playing." is a valid answer,
        // whereas a transport command without a track fails.
        case TolvinIntent::currentSong:
            return {IntentEffect::none(), song(world.playback).summary(), true};
    }
    return failed("Shortcuts actions are turned off in Vantor's settings.");
}

}  // namespace tolvin
