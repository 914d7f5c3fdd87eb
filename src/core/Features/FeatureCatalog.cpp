/*
 * Holds the fixed table of features and hands it out as one shared list. The rows are written out
 * in build() by way of row(), and all() runs build() on its first call, then returns the same
 * vector by reference. Row order matters: FeatureRegistry reports in this order and gives a debug
 * command to the first row that owns a matching prefix. A repeated identifier, defaults key or
 * debug command is not caught here but makes the FeatureRegistry constructor throw.
 */
#include "core/Features/FeatureCatalog.h"

namespace tolvin::FeatureCatalog {

namespace {

using P = Permission;
constexpr auto S = FeatureStatus::shipped;
constexpr auto PL = FeatureStatus::planned;

// The trailing columns are positional, so a row that sets a later one writes {} for those before
// it. A row with no key gets one derived from its identifier: sideVolume is stored under
// "sideVolume", lyrics under "feature.lyrics.enabled".
FeatureDescriptor row(FeatureID id, std::string title, std::string area, FeatureStatus status, bool on,
                      PermissionSet permissions = {}, std::vector<std::string> privateAPIs = {},
                      std::vector<std::string> commands = {}, std::optional<std::string> key = std::nullopt) {
    return FeatureDescriptor(std::move(id), std::move(title), std::move(area), status, on, std::move(permissions),
                             std::move(privateAPIs), std::move(commands), std::move(key));
}

// The on column is only the default, used while the store has no value for the key. A planned row
// may say true and still not be active, because availability demands the shipped status. Renaming
// an identifier whose key is derived also moves its switch to a new key, so a choice already
// stored is no longer read. Debug commands are matched as prefixes, which is why "state:" and
// "add-file:" can be followed by an argument.
std::vector<FeatureDescriptor> build() {
    return {
        row(island, "Notch island", "Island", S, true, {}, {}, {"open-nowPlaying", "open-shelf", "close", "state:"}),
        row(nowPlaying, "Now playing (Music, Spotify)", "Media", S, true, {P::automation}, {}, {"refresh"}),
        row(volumeHUD, "Volume HUD", "System", S, true, {}, {}, {"hud-volume"}, "showVolumeHUD"),
        row(brightnessHUD, "Brightness HUD", "System", S, true, {}, {brightnessSymbol}, {"hud-brightness"},
            "showBrightnessHUD"),
        row(shelf, "File shelf", "Shelf", S, true, {}, {}, {"add-file:"}),
        row(lyrics, "Timed lyrics (lrclib, NetEase)", "Lyrics", S, true),
        row(lockScreen, "Lock-screen player", "Lock", S, true, {}, lockSpaceSymbols()),
        row(lockLyrics, "Lock-screen lyrics scene", "Lyrics", S, true),
        row(beatGlow, "Diduv", "Glow", S, false, {P::systemAudio}),
        row(islandPages, "Island pages, two-finger paging", "Island", S, true),
        row(bigIsland, "Big island with tabs", "Island", S, true),
        row(playerExtras, "Shuffle, repeat, like", "Media", S, true, {P::automation}),
        row(outputSwitcher, "Sound output switcher", "Audio", S, true),
        row(sideVolume, "Side volume", "Audio", S, true, {}, {}, {}, "sideVolume"),
        row(coverClicks, "Cover clicks", "Island", S, true),
        row(peeks, "Peeks", "Island", S, true, {}, {}, {}, "peeks"),
        row(menuBarExtras, "Menu bar controls", "Menu bar", S, true),
        row(lyricsEverywhere, "Lyrics on lock open, icons, scatter, nudge", "Lyrics", S, true),
        row(desktopLyrics, "Desktop lyrics behind the windows", "Lyrics", S, true),
        row(lyricsStage, "Lyrics stage (full screen or a window)", "Lyrics", S, true),
        row(FeatureID("browserLyrics"), "Lyrics for browser video (pending WP12)", "Lyrics", PL, true),
        row(islandLooks, "Island looks", "Island", S, true),
        row(notchlessShapes, "Shapes without a notch", "Island", S, true),
        row(idleWings, "Wings (headphones, temperature)", "Island", S, true),
        row(focusPeek, "Focus peek", "System", S, true),
        row(chargingPeek, "Charging peek", "System", S, true),
        row(airpods, "AirPods connect peek and battery", "Audio", S, true),
        row(cameraMirror, "Camera mirror", "Island", S, true, {P::camera}),
        row(timer, "Timer with wheels and alarm", "Tools", S, true),
        row(notes, "Note field in the island", "Tools", S, true),
        row(diary, "Listening Log and weekly recap", "Tools", S, false),
        row(equalizer, "Equalizer (Experimental)", "Audio", S, false, {P::systemAudio}),
        row(wallpapers, "Scenes", "Wallpaper", S, true),
        row(desktopScene, "Desktop scenes", "Desktop", S, true),
        row(calendar, "Calendar", "Calendar", S, false, {P::calendar}),
        row(weather, "Weather", "Weather", S, false, {P::location}),
        row(browserVideo, "Browser video", "Media", S, false),
        row(FeatureID("motionArtwork"), "Animated Apple Music artwork", "Media", PL, true),
        row(FeatureID("lyricOverlay"), "Always-on-top lyric overlay", "Lyrics", PL, true),
        row(FeatureID("updater"), "Updater", "Release", PL, true),
        row(settingsWindow, "Settings window, setup and What's New", "Settings", S, true),
        row(appIntents, "Shortcuts actions (App Intents)", "Extras", S, true),
        row(everyDisplay, "Island on every display", "Island", S, true),
        row(lyricTranslation, "Lyrics translation and romanization", "Extras", S, true),
        row(lyricCard, "Lyric card export", "Extras", S, true),
        row(islandSize, "Island opens compact or big", "Island", S, true),
        row(playerRecord, "Turning record in the island player", "Island", S, true),
        row(headphoneModel, "Headphones as a turning model", "Audio", S, true),
        row(stageBackdrops, "Desktop backdrop and frame glow", "Lyrics", S, true),
        faceUnlockDescriptor(false),
    };
}

}  // namespace

// The lock-screen player is available only if the probe finds all seven names, so adding one here
// tightens that condition. The static inside the function is built on first use, which lets
// build() call this at any point.
const std::vector<std::string>& lockSpaceSymbols() {
    static const std::vector<std::string> symbols = {
        "SLSMainConnectionID", "SLSSpaceCreate",  "SLSSpaceSetAbsoluteLevel",
        "SLSShowSpaces",       "SLSHideSpaces",   "SLSSpaceDestroy",
        "SLSSpaceAddWindowsAndRemoveFromSpaces",
    };
    return symbols;
}

// The argument changes the status and nothing else; the feature is off by default either way. The
// catalogue passes false, so the row is planned: a switch stored as true is still reported as
// enabled, but the feature is neither available nor active.
FeatureDescriptor faceUnlockDescriptor(bool shipping) {
    return row(faceUnlock, "Face Unlock", "Lock", shipping ? S : PL, false, {P::camera, P::accessibility});
}

// The reference stays valid until static objects are destroyed at exit. FeatureRegistry takes its
// descriptors by value, so a registry made from this list works on its own copy.
const std::vector<FeatureDescriptor>& all() {
    static const std::vector<FeatureDescriptor> catalogue = build();  // thread-safe one-time init
    return catalogue;
}

}  // namespace tolvin::FeatureCatalog
