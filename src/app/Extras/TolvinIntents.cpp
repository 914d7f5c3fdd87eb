/*
 * Carries out an action asked for from outside the application and describes those actions for the
 * launcher. perform takes the world from the shared bridge, has IntentLogic::decide choose an
 * outcome, applies at most one effect to one service, then throws or returns the decided message.
 * The tables are built on first use and handed out by reference. Their rows hang together:
 * IntentActions::of picks an action by position, and perform reads that row to learn whether the
 * answer is also a value.
 */
#include "app/Extras/TolvinIntents.h"

#include "app/Extras/ExtrasBridge.h"
#include "app/Glow/GlowController.h"
#include "app/Lyrics/LyricsStageController.h"
#include "app/Media/NowPlayingService.h"
#include "platform/graphics/Symbols.h"
#include "platform/foundation/ProcessIdentity.h"

namespace tolvin {

const std::vector<GlowSwitch>& GlowSwitches::allCases() {
    static const std::vector<GlowSwitch> all{GlowSwitch::toggle, GlowSwitch::on, GlowSwitch::off};
    return all;
}

std::string_view rawValue(GlowSwitch mode) {
    switch (mode) {
        case GlowSwitch::on: return "on";
        case GlowSwitch::off: return "off";
        default: return "toggle";
    }
}

std::string_view displayName(GlowSwitch mode) {
    switch (mode) {
        case GlowSwitch::on: return "On";
        case GlowSwitch::off: return "Off";
        default: return "Toggle";
    }
}

TolvinIntent intentOf(GlowSwitch mode) {
    switch (mode) {
        case GlowSwitch::on: return TolvinIntent::glowOn;
        case GlowSwitch::off: return TolvinIntent::glowOff;
        default: return TolvinIntent::toggleGlow;
    }
}

const std::vector<IntentAction>& IntentActions::all() {
    // The order is part of the contract: of() indexes these rows, so a row moved or inserted here
    // must be matched there.
    static const std::vector<IntentAction> actions{
        {"PlayPauseIntent", "Play or Pause", false},
        {"NextTrackIntent", "Next Track", false},
        {"PreviousTrackIntent", "Previous Track", false},
        {"ShowLyricsStageIntent", "Show Lyrics Stage", false},
        {"SetBeatGlowIntent", "Set Diduv", false},
        {"CurrentSongIntent", "Get Current Song", true},
    };
    return actions;
}

const IntentAction& IntentActions::of(TolvinIntent intent) {
    const auto& a = all();
    switch (intent) {
        case TolvinIntent::playPause: return a[0];
        case TolvinIntent::nextTrack: return a[1];
        case TolvinIntent::previousTrack: return a[2];
        case TolvinIntent::showLyrics: return a[3];
        case TolvinIntent::currentSong: return a[5];
        // An intent added to the enum without a case lands here and takes this row's title and its
        // returnsValue of false.
        default: return a[4];
    }
}

const std::vector<IntentShortcut>& TolvinShortcuts::all() {
    // The placeholders %app% and %mode% stay in the phrases as they are; nothing here fills them
    // in.
    static const std::vector<IntentShortcut> shortcuts{
        {TolvinIntent::currentSong, {"What's playing in %app%", "Current song in %app%"}, "Current Song", "music.note"},
        {TolvinIntent::playPause, {"Play or pause with %app%", "Pause music with %app%"}, "Play or Pause", "playpause.fill"},
        {TolvinIntent::nextTrack, {"Next track with %app%", "Skip song with %app%"}, "Next Track", "forward.fill"},
        {TolvinIntent::previousTrack, {"Previous track with %app%"}, "Previous Track", "backward.fill"},
        {TolvinIntent::showLyrics, {"Show lyrics in %app%", "Open the %app% lyrics stage"}, "Lyrics Stage", "quote.bubble"},
        {intentOf(GlowSwitch::toggle), {"Toggle Diduv in %app%", "Turn Diduv %mode% in %app%"}, "Diduv", "light.max"},
    };
    return shortcuts;
}

std::string TolvinShortcuts::iconName(const IntentShortcut& shortcut) {
    // value_or evaluates its argument first, so the folder name is read even when the symbol has
    // an icon.
    return platform::symbolIconName(shortcut.systemImage).value_or(platform::ProcessIdentity::current().folderName());
}

IntentResult perform(TolvinIntent intent) {
    const auto bridge = ExtrasBridge::shared();
    // Without a bridge there is no world to decide on, so the call ends before any effect.
    if (!bridge) throw TolvinIntentError("Vantor is still starting. Try again in a moment.");
    const IntentOutcome outcome = IntentLogic::decide(intent, bridge->world());
    // The effect goes before the answer; a failed outcome carries none.
    switch (outcome.effect.kind) {
        case IntentEffect::Kind::send:
            if (bridge->nowPlaying) bridge->nowPlaying->send(outcome.effect.command);
            break;
        case IntentEffect::Kind::setGlow:
            if (bridge->glow) bridge->glow->setEnabled(outcome.effect.glowOn);
            break;
        case IntentEffect::Kind::openLyricsStage:
            if (bridge->lyricsStage) bridge->lyricsStage->perform(LyricsStageAction::open());
            break;
        case IntentEffect::Kind::none:
            break;
    }
    if (!outcome.succeeded) throw TolvinIntentError(outcome.message);
    IntentResult result{outcome.message, std::nullopt};
    // Only currentSong maps to a row that returns a value; its text then goes out twice, as dialog
    // and as value. Other intents leave the value empty.
    if (IntentActions::of(intent).returnsValue) result.value = outcome.message;
    return result;
}

}  // namespace tolvin
