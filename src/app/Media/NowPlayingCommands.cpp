// The operations of the now-playing service that act on the player: commands with their
// optimistic updates and follow-up reads, the extras, and the player's window.
#include <algorithm>
#include <cmath>

#include "app/Media/NowPlayingService.h"
#include "core/Media/SeekBar.h"
#include "platform/runtime/Clock.h"

namespace tolvin {

namespace {
// Tells the commands whose effect shows in extras_ from those that change the reading. send() uses
// the answer twice, for the immediate update and for the choice of follow-up read.
bool isExtrasCommand(const PlayerCommand& command) {
    return command.kind == PlayerCommand::Kind::setShuffle || command.kind == PlayerCommand::Kind::setRepeat ||
           command.kind == PlayerCommand::Kind::setLiked;
}
}  // namespace

// Starts from what the kind of player can do and only takes features away, namely those the engine
// does not offer for this application. Without an engine, or for a player that is not scriptable,
// the starting set is returned as it is.
PlayerCapabilities NowPlayingService::capabilities(PlayerApp app) const {
    PlayerCapabilities caps(app);
    const auto& engine = runner_->engine();
    if (!isScriptable(app) || !engine) return caps;
    const std::string bundleID(bundleIdentifier(app));
    if (caps.shuffle && !engine->offers(bundleID, "setShuffle")) caps.shuffle = false;
    if (!caps.repeatModes.empty() && !engine->offers(bundleID, "setRepeat")) caps.repeatModes.clear();
    if (caps.like && !engine->offers(bundleID, "setLiked")) caps.like = false;
    return caps;
}

void NowPlayingService::send(PlayerCommand command) {
    // A copy rather than a reference, because apply() below can replace the value in current_
    // while the app is still needed to build the script.
    const auto current = current_.peek();
    if (!current) return;
    if (!capabilities(current->app).supports(command)) return;

    const bool isSeek = command.kind == PlayerCommand::Kind::seek;
    if (isSeek) {
        SeekBar bar(*current);
        // Non-finite numbers must be turned away before the clamp, since a NaN would pass through
        // std::min and std::max unchanged.
        if (!bar.canSeek || !std::isfinite(bar.duration) || bar.duration <= 0 || !std::isfinite(command.seconds))
            return;
        // With a duration of 200, a target of -5 becomes 0 and one of 250 becomes 200 minus the
        // end guard. For a track shorter than the guard the inner maximum makes the upper bound 0,
        // so the seek goes to the start.
        command.seconds = std::min(std::max(command.seconds, 0.0), std::max(bar.duration - SeekBar::endGuard, 0.0));
    }

    if (current->app == PlayerApp::browser) {
        // The browser source gets the seek target already clamped. If the source is gone, the
        // command is dropped.
        if (auto browser = browser_.lock()) browser->send(command, *current);
        return;
    }

    const auto now = platform::currentClock()->now();
    const bool extrasCommand = isExtrasCommand(command);
    if (extrasCommand) {
        // Before the first extras have been read, the command is applied to default extras.
        extras_.set(extras_.peek().value_or(PlayerExtras{}).applying(command));
    } else if (command.kind == PlayerCommand::Kind::playPause) {
        apply(current->toggled(now));
    } else if (isSeek) {
        PlaybackSnapshot moved = *current;
        moved.position = command.seconds;
        // The capture time moves with the position, as the pair states where playback stood at one
        // moment.
        moved.capturedAt = now;
        apply(moved);
    }

    PlayerScript script = PlayerScripts::commandScript(command, current->app);
    std::weak_ptr<NowPlayingService> weak = weak_from_this();
    // The service is held weakly, so a waiting command does not keep it alive, while the runner
    // and the counter are shared and stay valid. The script's outcome is not examined; the
    // follow-up read replaces the optimistic state with what the player reports.
    platform::spawn(weak, [weak, runner = runner_, pending = pending_, script = std::move(script), isSeek,
                           extrasCommand]() -> platform::Task<> {
        {
            PendingScope scope(pending);
            auto ignore = [](const Descriptor&) {};
            // A seek's text holds its target, so it is not worth keeping compiled.
            auto run = runner->run(script, !isSeek, ignore);
            co_await std::move(run);
        }
        // Gives the player time to act before it is read again. The pause lies outside the scope
        // above, so it does not count as pending work.
        co_await platform::sleepFor(commandFollowUp);
        auto self = platform::lockOrEnd(weak);
        if (extrasCommand) self->refreshExtras();
        else self->refresh();
    });
}

void NowPlayingService::refreshExtras() {
    const auto& current = current_.peek();
    if (!current || current->app == PlayerApp::browser) {
        extras_.set(std::nullopt);
        return;
    }
    // Copied now, because the reference may point to a different reading by the time the script
    // answers.
    const PlayerApp player = current->app;
    std::weak_ptr<NowPlayingService> weak = weak_from_this();
    platform::spawn(weak, [weak, runner = runner_, pending = pending_, player]() -> platform::Task<> {
        ScriptOutcome<std::optional<PlayerExtras>> outcome;
        {
            PendingScope scope(pending);
            auto run = runner->run(PlayerScripts::extrasScript(player), true, PlayerScripts::parseExtras);
            outcome = co_await std::move(run);
        }
        auto self = platform::lockOrEnd(weak);
        const auto& now = self->current_.peek();
        if (!now || now->app != player) co_return;  // the player changed meanwhile
        // A failed script or a reply that cannot be parsed leaves the extras on show untouched.
        if (auto* parsed = std::get_if<0>(&outcome); parsed && *parsed) self->extras_.set(**parsed);
    });
}

void NowPlayingService::bringPlayerToFront() {
    const auto& current = current_.peek();
    if (!current) return;
    if (current->app == PlayerApp::browser) {
        if (auto browser = browser_.lock()) browser->focus(*current);
        return;
    }
    auto running = workspace_->runningApplications(std::string(bundleIdentifier(current->app)));
    // A player that is not running, or whose state the system cannot tell, is left alone rather
    // than launched.
    if (!running || running->empty()) return;
    workspace_->activate(running->front());
}

bool NowPlayingService::isPlayerFrontmost() const {
    const auto& current = current_.peek();
    if (!current) return false;
    auto front = workspace_->frontmostApplication();
    if (!front || front->bundleIdentifier.empty()) return false;
    // The reading's own source identifier takes precedence, because the browser player's
    // identifier is a pseudo one that would not match the application in front.
    if (current->sourceBundleID) return front->bundleIdentifier == *current->sourceBundleID;
    return front->bundleIdentifier == bundleIdentifier(current->app);
}

}  // namespace tolvin
