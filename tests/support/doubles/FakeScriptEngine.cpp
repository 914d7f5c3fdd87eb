/*
 * Plays media applications from descriptions held in memory, without running any script. compile()
 * wraps the source unless a failure was set for its text; execute() looks for a scripted outcome,
 * then for the player the source targets, and lets answer() read or change that player according
 * to the operation. All state sits behind one mutex, so tests can set it up and inspect it while
 * other threads run scripts. A hanging run waits on the condition variable, which releases the
 * mutex, so the other calls still get through.
 */
#include "support/doubles/FakeScriptEngine.h"

#include <charconv>
#include <chrono>
#include <cmath>

namespace platform {

namespace {

class FakeCompiled final : public CompiledScript {
public:
    explicit FakeCompiled(ScriptSource s) : CompiledScript(std::move(s)) {}
};

const char* spotifyID = "com.spotify.client";

ScriptDescriptor text(std::string s) { return ScriptDescriptor::string(std::move(s)); }

// The whole first argument must be a finite number: "12.5" gives 12.5, while "12s" fails because
// parsing stops before the end, and "inf" is refused by the last check.
std::optional<double> number(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    double v = 0;
    const auto& a = args.front();
    auto r = std::from_chars(a.data(), a.data() + a.size(), v);
    if (r.ec != std::errc() || r.ptr != a.data() + a.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string firstArg(const std::vector<std::string>& args) { return args.empty() ? "" : args.front(); }

}  // namespace

void FakeScriptEngine::setPlayer(const std::string& bundleID, Player player) {
    std::lock_guard lock(mutex_);
    players_[bundleID] = std::move(player);
}

void FakeScriptEngine::removePlayer(const std::string& bundleID) {
    std::lock_guard lock(mutex_);
    players_.erase(bundleID);
}

std::optional<FakeScriptEngine::Player> FakeScriptEngine::player(const std::string& bundleID) const {
    std::lock_guard lock(mutex_);
    auto it = players_.find(bundleID);
    if (it == players_.end()) return std::nullopt;
    return it->second;
}

void FakeScriptEngine::setReply(const std::string& t, ScriptDescriptor reply) {
    std::lock_guard lock(mutex_);
    replies_[t] = std::move(reply);
}

// The entry itself marks the failure, so an absent error still makes compile() fail, only without
// details.
void FakeScriptEngine::setCompileError(const std::string& t, std::optional<ScriptErrorInfo> error) {
    std::lock_guard lock(mutex_);
    compileErrors_[t] = std::move(error);
}

void FakeScriptEngine::setCannotCreate(const std::string& t) {
    std::lock_guard lock(mutex_);
    cannotCreate_[t] = true;
}

void FakeScriptEngine::setExecuteError(const std::string& t, ScriptErrorInfo error) {
    std::lock_guard lock(mutex_);
    executeErrors_[t] = std::move(error);
}

void FakeScriptEngine::setUnknownTargetPermission(std::optional<std::int32_t> code) {
    std::lock_guard lock(mutex_);
    unknownTargetPermission_ = code;
}

int FakeScriptEngine::compileCount(const std::string& t) const {
    std::lock_guard lock(mutex_);
    auto it = compiles_.find(t);
    return it == compiles_.end() ? 0 : it->second;
}

int FakeScriptEngine::compileCount() const {
    std::lock_guard lock(mutex_);
    return compileTotal_;
}

int FakeScriptEngine::executeCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(executed_.size());
}

std::vector<ScriptSource> FakeScriptEngine::executed() const {
    std::lock_guard lock(mutex_);
    return executed_;
}

std::vector<std::pair<std::string, bool>> FakeScriptEngine::permissionRequests() const {
    std::lock_guard lock(mutex_);
    return permissionRequests_;
}

int FakeScriptEngine::hangingCount() const {
    std::lock_guard lock(mutex_);
    return hanging_;
}

// Returns false if fewer than `count` runs are blocked when the time is up. Waiting for the runs
// to block before calling releaseHung() matters, because a release does not carry over to runs
// that block later.
bool FakeScriptEngine::waitForHanging(int count, double timeoutSeconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return hanging_ >= count; });
}

void FakeScriptEngine::releaseHung() {
    std::lock_guard lock(mutex_);
    // Runs wait for this number to change, not for a flag, so nothing has to be reset before the
    // next hang.
    ++releaseGeneration_;
    changed_.notify_all();
}

CompileOutcome FakeScriptEngine::compile(const ScriptSource& source) {
    std::lock_guard lock(mutex_);
    // Checked before counting: a text that cannot become a script leaves the compile counts alone,
    // while one with a compile error is counted.
    if (cannotCreate_.count(source.text)) return {false, nullptr, std::nullopt};
    ++compiles_[source.text];
    ++compileTotal_;
    if (auto it = compileErrors_.find(source.text); it != compileErrors_.end()) return {true, nullptr, it->second};
    return {true, std::make_shared<FakeCompiled>(source), std::nullopt};
}

ExecuteOutcome FakeScriptEngine::execute(CompiledScript& script) {
    const ScriptSource& source = script.source();
    std::unique_lock lock(mutex_);
    // Recorded before any outcome is chosen, so failed, refused and still hanging runs are
    // included in executeCount().
    executed_.push_back(source);

    // Outcomes set for an exact text come before the player lookup, so they apply even when the
    // target is missing, hanging or refusing permission. An error wins over a reply for the same
    // text.
    if (auto it = executeErrors_.find(source.text); it != executeErrors_.end()) return {std::nullopt, it->second};
    if (auto it = replies_.find(source.text); it != replies_.end()) return {it->second, std::nullopt};
    if (source.operation == "returnText") return {text(firstArg(source.arguments)), std::nullopt};

    auto it = players_.find(source.target);
    if (it != players_.end() && it->second.hangs) {
        ++hanging_;
        changed_.notify_all();
        // Read under the lock, so no release can slip in between. With generation 4 this run waits
        // until it differs; a run that blocks after the release to 5 holds 5 and needs another
        // release.
        const auto generation = releaseGeneration_;
        changed_.wait(lock, [&] { return releaseGeneration_ != generation; });
        --hanging_;
        changed_.notify_all();
        it = players_.find(source.target);  // the map may have changed while we waited
    }
    // Also reached by a run whose player was removed or stopped while it hung. A missing player is
    // an ordinary text reply here, not an error; artwork gives empty text, and a source without an
    // operation gives an empty descriptor.
    if (it == players_.end() || !it->second.running) {
        if (source.operation == "artwork") return {text(""), std::nullopt};
        if (source.operation.empty()) return {ScriptDescriptor{}, std::nullopt};
        return {text("TOLVIN_NOT_RUNNING"), std::nullopt};
    }
    // A reference into the map, so what answer() changes is what player() returns later. The lock
    // is held until answer() is done.
    Player& p = it->second;
    if (p.permission == automationRefused || p.permission == automationNeedsConsent)
        return {std::nullopt, ScriptErrorInfo{p.permission, "Not authorized to send Apple events to " + source.target + "."}};
    return answer(source, p);
}

// Must be called with mutex_ held, since it changes the player in place. Commands reply with an
// empty descriptor; their effect shows in the next status or extras reply.
ExecuteOutcome FakeScriptEngine::answer(const ScriptSource& s, Player& p) {
    const bool spotify = s.target == spotifyID;
    const std::string& op = s.operation;
    const ScriptDescriptor nothing;

    if (op == "status") {
        if (p.statusReply) return {*p.statusReply, std::nullopt};
        if (p.state == "stopped") return {text("TOLVIN_STOPPED"), std::nullopt};
        // The order is fixed by position: state, track, title, artist, album, then duration,
        // playback position and artwork URL. The URL slot is empty text for other players, so the
        // list has the same length for both.
        std::vector<ScriptDescriptor> items{text(p.state), text(p.trackID), text(p.title), text(p.artist), text(p.album)};
        if (spotify) {
            // Spotify reports whole milliseconds.
            const double ms = std::round(p.duration * 1000);
            // 200 seconds become the integer 200000. Converting a value that is not finite or does
            // not fit in 64 bits would be undefined, so such a duration goes out as a
            // floating-point number, letting tests send absurd ones.
            items.push_back(std::isfinite(ms) && std::fabs(ms) < 9e18 ? ScriptDescriptor::int64(static_cast<std::int64_t>(ms))
                                                                       : ScriptDescriptor::number(ms));
        } else {
            items.push_back(ScriptDescriptor::number(p.duration));
        }
        items.push_back(ScriptDescriptor::number(p.position));
        items.push_back(text(spotify ? p.artworkURL : ""));
        return {ScriptDescriptor::list(std::move(items)), std::nullopt};
    }
    if (op == "extras") {
        if (p.extrasReply) return {*p.extrasReply, std::nullopt};
        // This form has no "one" and no like state: repeat "one" is reported as "all", and the
        // third item is "none" even when `liked` is set.
        if (spotify)
            return {ScriptDescriptor::list({ScriptDescriptor::boolValue(p.shuffle), text(p.repeat == "off" ? "off" : "all"),
                                            text("none")}),
                    std::nullopt};
        return {ScriptDescriptor::list({ScriptDescriptor::boolValue(p.shuffle), text(p.repeat),
                                        p.liked ? ScriptDescriptor::boolValue(*p.liked) : text("none")}),
                std::nullopt};
    }
    if (op == "artwork") {
        // No cover is an empty text, not empty raw data, the same reply as for a player that is
        // not running.
        if (p.artwork.empty()) return {text(""), std::nullopt};
        return {ScriptDescriptor::rawData(p.artwork), std::nullopt};
    }
    if (op == "playPause") {
        // Any state other than "playing" turns into "playing", "stopped" included.
        p.state = p.state == "playing" ? "paused" : "playing";
        return {nothing, std::nullopt};
    }
    if (op == "nextTrack" || op == "previousTrack") {
        // Only the position goes back to the start; the track's fields stay until the test sets
        // others.
        p.position = 0;
        return {nothing, std::nullopt};
    }
    if (op == "seek") {
        // An argument that is missing or not a number leaves the position as it was. The value is
        // not limited to the duration.
        if (auto v = number(s.arguments)) p.position = *v;
        return {nothing, std::nullopt};
    }
    if (op == "setShuffle") {
        p.shuffle = firstArg(s.arguments) == "true";
        return {nothing, std::nullopt};
    }
    if (op == "setRepeat") {
        p.repeat = firstArg(s.arguments);
        return {nothing, std::nullopt};
    }
    if (op == "setLiked") {
        // Gives the player a like state even if it had none. Only the exact text "true" means
        // liked; anything else stores false.
        p.liked = firstArg(s.arguments) == "true";
        return {nothing, std::nullopt};
    }
    // An operation not handled above succeeds with an empty reply and changes nothing.
    return {nothing, std::nullopt};
}

// Each question is recorded first, whatever the answer. A target without an entry gets the preset
// code, and one that is not running says so before its consent is looked at. A prompt changes only
// a player still awaiting consent, and that lasts for later runs; a refusal stays a refusal.
std::optional<std::int32_t> FakeScriptEngine::permissionToAutomate(const std::string& bundleID, bool prompt) {
    std::lock_guard lock(mutex_);
    permissionRequests_.emplace_back(bundleID, prompt);
    auto it = players_.find(bundleID);
    if (it == players_.end()) return unknownTargetPermission_;
    if (!it->second.running) return applicationNotRunning;
    // Asking with a prompt settles a player that was never asked: the fake user allows it.
    if (prompt && it->second.permission == automationNeedsConsent) it->second.permission = automationAllowed;
    return it->second.permission;
}

}  // namespace platform
