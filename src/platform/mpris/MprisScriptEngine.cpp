/*
 * Carries out named player scripts as MPRIS calls on the session bus and shapes the answers as
 * script replies. compile() only checks the operation's name; execute() passes the source to
 * run(), which settles which player is meant, makes the calls and builds the descriptor. For the
 * Music target the player is picked afresh by chooseLocal() from those now on the bus, while other
 * targets map to a fixed bus name. One cached connection serves all methods: it is used under
 * mutex_, dropped when the bus fails, and reopened by connection() on the next use.
 */
#include "platform/mpris/MprisScriptEngine.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "platform/foundation/Logger.h"
#include "platform/mpris/MprisArtwork.h"
#include "platform/mpris/Players.h"

namespace platform {

namespace {

// These go out as ordinary string replies, not as errors, so a caller has to compare the text to
// tell them from data.
constexpr const char* notRunningMarker = "TOLVIN_NOT_RUNNING";
constexpr const char* stoppedMarker = "TOLVIN_STOPPED";
constexpr const char* unsupportedMarker = "TOLVIN_UNSUPPORTED";

Logger& log() {
    static Logger logger("mpris");
    return logger;
}

// Both compile() and run() test against this set. A new operation needs its name here and a branch
// in run().
const std::set<std::string>& knownOperations() {
    static const std::set<std::string> ops{"returnText", "status",     "extras",   "playPause",
                                           "nextTrack",  "previousTrack", "seek",  "setShuffle",
                                           "setRepeat",  "setLiked",   "artwork", "soundVolume", "setSoundVolume"};
    return ops;
}

// Holds nothing beyond the source; all interpretation happens when it is executed.
class MprisCompiledScript final : public CompiledScript {
public:
    explicit MprisCompiledScript(ScriptSource source) : CompiledScript(std::move(source)) {}
};

// An outcome carries either a reply or an error; these two helpers fill one side and leave the
// other absent.
ExecuteOutcome replied(ScriptDescriptor reply) { return {std::move(reply), std::nullopt}; }
ExecuteOutcome failed(int number, std::string message) {
    return {std::nullopt, ScriptErrorInfo{number, std::move(message)}};
}

// Seconds as a script writes them ("42.0"); anything unreadable, negative or not finite is 0.
double secondsArgument(const std::vector<std::string>& args) {
    if (args.empty()) return 0;
    double v = 0;
    const auto& s = args[0];
    // from_chars ignores the locale, so the point is the decimal sign everywhere. Requiring `ptr`
    // at the end rejects trailing text: "12abc" gives 0, not 12.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v) || v < 0) return 0;
    return v;
}

// 42.0 becomes 42000000. The limits lie just inside the int64 range, since casting a larger double
// is undefined; a value that is not finite gives 0.
std::int64_t microseconds(double seconds) {
    const double us = std::round(seconds * 1e6);
    if (!std::isfinite(us)) return 0;
    if (us >= 9.0e18) return static_cast<std::int64_t>(9.0e18);
    if (us <= -9.0e18) return static_cast<std::int64_t>(-9.0e18);
    return static_cast<std::int64_t>(us);
}

// Asks the bus daemon whether `name` has an owner; absent when the daemon does not answer.
std::optional<bool> nameHasOwner(sd_bus* bus, const std::string& name, double timeout) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "NameHasOwner") < 0)
        return std::nullopt;
    mpris::MessagePtr m(raw);
    if (sd_bus_message_append(m.get(), "s", name.c_str()) < 0) return std::nullopt;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // An int, because sd-bus writes four bytes for a "b".
    int has = 0;
    int r = sd_bus_call(bus, m.get(), mpris::timeoutMicroseconds(timeout), &error, &reply);
    if (r >= 0) r = sd_bus_message_read(reply, "b", &has);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return has != 0;
}

}  // namespace

// What became of one method call: `ok` owns the reply, `absent` means that nobody owns the
// destination name, and `failed` carries the error. The kind starts as `failed`, so early returns
// in call() need only set the error.
struct MprisScriptEngine::CallResult {
    enum class Kind { ok, absent, failed };
    Kind kind = Kind::failed;
    mpris::MessagePtr reply;
    ScriptErrorInfo error;
};

// chooseLocal() uses localPlayers without a null check, so an engine given none gets its own.
MprisScriptEngine::MprisScriptEngine(Options options) : options_(std::move(options)) {
    if (!options_.localPlayers) options_.localPlayers = std::make_shared<mpris::LocalPlayers>();
}

MprisScriptEngine::~MprisScriptEngine() = default;

// Gives the cached connection, replacing one that is no longer open, or null when no bus can be
// reached. The engine keeps ownership, and the pointer is good only until bus_ is reset. Callers
// hold mutex_.
sd_bus* MprisScriptEngine::connection() {
    if (bus_ && sd_bus_is_open(bus_.get()) <= 0) bus_.reset();
    if (!bus_) bus_ = mpris::openBus(options_.busAddress);
    return bus_.get();
}

// Sends one method call to the player's object and waits up to callTimeout for the answer.
// `append` writes the arguments and may be empty for a method that takes none. D-Bus error names
// and errnos are sorted into the kinds of CallResult, so callers need not look at sd-bus errors. A
// lost connection also resets bus_, which makes the caller's `bus` pointer stale.
MprisScriptEngine::CallResult MprisScriptEngine::call(sd_bus* bus, const std::string& destination,
                                                      const char* interface, const char* member,
                                                      const std::function<int(sd_bus_message*)>& append) {
    CallResult result;
    // An earlier call of the same script may have found the bus gone and dropped the connection.
    if (!bus_ || bus_.get() != bus) {
        result.error = {errorPlayerGone, "The session bus went away"};
        return result;
    }
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, destination.c_str(), mpris::objectPath, interface, member);
    // Takes ownership before `r` is looked at, so the message is released on every path; it is
    // null if creation failed.
    mpris::MessagePtr message(raw);
    // Reading a player must never start one.
    if (r >= 0) r = sd_bus_message_set_auto_start(message.get(), 0);
    if (r >= 0 && append) r = append(message.get());
    if (r < 0) {
        result.error = {errorPlayerFailed, "The request could not be made"};
        return result;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call(bus, message.get(), mpris::timeoutMicroseconds(options_.callTimeout), &error, &reply);
    if (r >= 0) {
        result.kind = CallResult::Kind::ok;
        result.reply.reset(reply);
        sd_bus_error_free(&error);
        return result;
    }
    // Names are compared only when the error was set. Without one, only the errno in `r` tells
    // what happened, as with a local time-out or a broken connection.
    const bool set = sd_bus_error_is_set(&error);
    if (set && sd_bus_error_has_names(&error, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
        result.kind = CallResult::Kind::absent;
    } else if (set && sd_bus_error_has_names(&error, SD_BUS_ERROR_UNKNOWN_METHOD, SD_BUS_ERROR_UNKNOWN_OBJECT,
                                             SD_BUS_ERROR_UNKNOWN_INTERFACE, SD_BUS_ERROR_UNKNOWN_PROPERTY,
                                             SD_BUS_ERROR_NOT_SUPPORTED, SD_BUS_ERROR_PROPERTY_READ_ONLY,
                                             SD_BUS_ERROR_INVALID_ARGS)) {
        result.error = {errorNotUnderstood, "The player does not offer this"};
    } else if (r == -ETIMEDOUT || (set && sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY))) {
        // The same error comes for a player that took too long and for one that left the bus
        // without answering; the bus tells which.
        if (nameHasOwner(bus, destination, options_.callTimeout).value_or(false)) result.error = {errorTimedOut, "The player did not answer in time"};
        else result.error = {errorPlayerGone, "The player went away while answering"};
    } else if (r == -ECONNRESET || r == -ENOTCONN || r == -EPIPE || r == -ESHUTDOWN) {
        result.error = {errorPlayerGone, "The session bus went away"};
        // From here the caller's `bus` pointer dangles. The check at the top of call() only
        // compares it with bus_ and does not follow it, so a later call with the old pointer ends
        // in an error.
        bus_.reset();
    } else {
        result.error = {errorPlayerFailed, "The player answered with an error"};
    }
    sd_bus_error_free(&error);
    return result;
}

MprisScriptEngine::CallResult MprisScriptEngine::getAll(sd_bus* bus, const std::string& destination) {
    return call(bus, destination, mpris::propertiesInterface, "GetAll",
                [](sd_bus_message* m) { return sd_bus_message_append(m, "s", mpris::playerInterface); });
}

// Absent means that the bus gave no answer; an empty list means that it answered and no local
// player was found. chooseLocal() and permissionToAutomate() treat the two differently.
std::optional<std::vector<std::string>> MprisScriptEngine::localNames(sd_bus* bus) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "ListNames") < 0)
        return std::nullopt;
    mpris::MessagePtr m(raw);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call(bus, m.get(), mpris::timeoutMicroseconds(options_.callTimeout), &error, &reply);
    // Owns the reply, or null after a failure, until the names have been read from it at the end.
    mpris::MessagePtr owned(reply);
    sd_bus_error_free(&error);
    if (r < 0) {
        // Only a broken connection is dropped. After a time-out the connection is kept, as it may
        // still work.
        if (r == -ECONNRESET || r == -ENOTCONN || r == -EPIPE || r == -ESHUTDOWN) bus_.reset();
        return std::nullopt;
    }
    return mpris::readLocalPlayerNames(reply);
}

// Asks each local player for its properties and lets localPlayers pick among those that answered.
// The result is the choice with its reading, an error if none was chosen and at least one call
// failed, or monostate when there is simply no player.
std::variant<std::monostate, MprisScriptEngine::LocalChoice, ScriptErrorInfo> MprisScriptEngine::chooseLocal(sd_bus* bus) {
    const auto names = localNames(bus);
    if (!names) return ScriptErrorInfo{errorPlayerFailed, "The session bus did not answer"};
    // Sorted by bus name, so choose() gets its candidates in the same order however the bus listed
    // them.
    std::map<std::string, mpris::PlayerReading> readings;
    std::optional<ScriptErrorInfo> firstError;
    for (const auto& name : *names) {
        auto r = getAll(bus, name);
        mpris::BusDictionary props;
        if (r.kind == CallResult::Kind::ok && mpris::readDictionary(r.reply.get(), props) >= 0) {
            auto reading = mpris::readingFromProperties(props);
            // Noted before choose() is asked below, so that the states just read are known to it
            // by then.
            options_.localPlayers->note(name, reading.state);
            readings.emplace(name, std::move(reading));
        } else if (r.kind == CallResult::Kind::failed && !firstError) {
            // Kept only as a fallback: with one player timing out and another answering, the
            // second can still be chosen. A player that left between the listing and this call is
            // `absent` and leaves no error.
            firstError = r.error;
        }
        if (!bus_) break;  // the bus went away
    }
    std::vector<std::string> answered;
    for (const auto& [name, reading] : readings) answered.push_back(name);
    // choose() has to return one of the names it was given; for another, at() would throw and
    // execute() would report a failure.
    if (auto chosen = options_.localPlayers->choose(answered))
        return LocalChoice{*chosen, std::move(readings.at(*chosen))};
    if (firstError) return *firstError;
    return std::monostate{};
}

// Finds the chosen player's cover address, then gets its bytes. An empty string stands for no
// cover, whatever the reason.
ExecuteOutcome MprisScriptEngine::musicArtwork() {
    std::string address;
    {
        // The lock covers the bus work only. The file read and the remote fetch come after it is
        // released, so a slow cover does not hold up other scripts.
        std::lock_guard lock(mutex_);
        sd_bus* bus = connection();
        if (!bus) return replied(ScriptDescriptor::string(""));
        auto choice = chooseLocal(bus);
        // Like the script's own "try": any failure is no cover.
        if (auto* c = std::get_if<LocalChoice>(&choice)) address = c->reading.artURL;
    }
    const auto url = URL::parse(address);
    std::optional<Data> bytes;
    if (url && url->isFileURL()) {
        bytes = readLocalArtwork(*url);
    } else if (url && url->scheme() && (*url->scheme() == "https" || *url->scheme() == "http") &&
               options_.remoteArtwork) {
        bytes = options_.remoteArtwork(*url, artworkTimeout);
    }
    if (!bytes || bytes->empty()) return replied(ScriptDescriptor::string(""));
    return replied(ScriptDescriptor::rawData(std::move(*bytes)));
}

// Only the operation's name is checked here; target and arguments are first looked at in run().
// For an unknown name `created` stays true and the error is set, with no script.
CompileOutcome MprisScriptEngine::compile(const ScriptSource& source) {
    CompileOutcome outcome;
    outcome.created = true;
    if (!knownOperations().count(source.operation)) {
        outcome.error = ScriptErrorInfo{std::nullopt, std::string(cannotRunMessage)};
        return outcome;
    }
    outcome.script = std::make_shared<MprisCompiledScript>(source);
    return outcome;
}

// Turns any standard exception from the run, such as a failed allocation, into an ordinary failed
// outcome.
ExecuteOutcome MprisScriptEngine::execute(CompiledScript& script) {
    try {
        return run(script.source());
    } catch (const std::exception&) {
        return failed(errorPlayerFailed, "The player's answer could not be read");
    }
}

// The checks run from cheap to costly: returnText needs no bus, an unknown target is turned away
// without one, and only then are the lock and the connection taken. "Not running" is a reply here,
// while `failed` is kept for calls that went wrong.
ExecuteOutcome MprisScriptEngine::run(const ScriptSource& s) {
    const std::string& op = s.operation;
    if (op == "returnText") return replied(ScriptDescriptor::string(s.arguments.empty() ? "" : s.arguments[0]));
    if (!knownOperations().count(op)) return failed(errorNotUnderstood, cannotRunMessage);

    // The artwork script answers "" where the others answer the not-running marker.
    const bool artwork = op == "artwork";
    auto notRunning = [&] { return replied(ScriptDescriptor::string(artwork ? "" : notRunningMarker)); };
    const bool music = s.target == mpris::musicBundleID;
    const auto fixedName = mpris::busName(s.target);
    // soundVolume() and musicArtwork() take mutex_ themselves, so both are called before the lock
    // below. The volume operations also go ahead of the target check because their not-running
    // answer is -1 and not the marker.
    if (op == "soundVolume" || op == "setSoundVolume") return soundVolume(s, music, fixedName);
    if (!music && !fixedName) return notRunning();
    if (music && artwork) return musicArtwork();

    std::lock_guard lock(mutex_);
    sd_bus* bus = connection();
    if (!bus) return notRunning();
    // Spotify gives its covers as addresses in the status reading, never as bytes.
    if (artwork) return replied(ScriptDescriptor::string(""));

    std::string name;
    std::optional<mpris::PlayerReading> known;  // the local player's reading, taken while choosing it
    if (music) {
        auto choice = chooseLocal(bus);
        if (std::holds_alternative<std::monostate>(choice)) return notRunning();
        if (auto* error = std::get_if<ScriptErrorInfo>(&choice)) return ExecuteOutcome{std::nullopt, *error};
        auto& chosen = std::get<LocalChoice>(choice);
        name = std::move(chosen.busName);
        // Keeping this reading spares status, extras and seek a second GetAll.
        known = std::move(chosen.reading);
    } else {
        name = *fixedName;
    }
    // Placed after the choice, so for Music a missing player is reported as not running first. A
    // player with a fixed name gets this answer without being asked anything.
    if (op == "setLiked") return replied(ScriptDescriptor::string(unsupportedMarker));

    // Translates a call's failure into the script's outcome; nullopt means that the call worked
    // and the caller goes on.
    auto outcomeOf = [&](CallResult& r) -> std::optional<ExecuteOutcome> {
        if (r.kind == CallResult::Kind::absent) return notRunning();
        if (r.kind == CallResult::Kind::failed) return ExecuteOutcome{std::nullopt, r.error};
        return std::nullopt;
    };
    // Fills `reading` from the one taken while choosing, or else with a fresh GetAll. A returned
    // outcome is final and has to be passed on; nullopt means that `reading` is filled.
    auto readProperties = [&](mpris::PlayerReading& reading) -> std::optional<ExecuteOutcome> {
        if (known) {
            reading = *known;
            return std::nullopt;
        }
        auto r = getAll(bus, name);
        if (auto o = outcomeOf(r)) return o;
        mpris::BusDictionary props;
        if (mpris::readDictionary(r.reply.get(), props) < 0)
            return failed(errorPlayerFailed, "The player's answer could not be read");
        reading = mpris::readingFromProperties(props);
        return std::nullopt;
    };

    if (op == "status" || op == "extras") {
        mpris::PlayerReading p;
        if (auto o = readProperties(p)) return *o;
        if (op == "extras") {
            if (music) {
                // Music's shape: shuffle, the repeat word, and no like state on the bus.
                const char* repeat = p.loopStatus == "Track" ? "one" : p.loopStatus == "Playlist" ? "all" : "off";
                return replied(ScriptDescriptor::list({ScriptDescriptor::boolValue(p.shuffle),
                                                       ScriptDescriptor::string(repeat),
                                                       ScriptDescriptor::string("none")}));
            }
            // Only the exact word "None" gives "off" here. "Track" becomes "all" too, unlike in
            // the Music shape above, which has "one" for it.
            return replied(ScriptDescriptor::list({ScriptDescriptor::boolValue(p.shuffle),
                                                   ScriptDescriptor::string(p.loopStatus == "None" ? "off" : "all"),
                                                   ScriptDescriptor::string("none")}));
        }
        // A stopped player gives the bare marker, not a list. This comes after the extras branch,
        // so extras are answered even while stopped.
        if (p.state == "stopped") return replied(ScriptDescriptor::string(stoppedMarker));
        if (music) {
            // Music's order and units: duration and position in seconds; the cover comes from the
            // artwork script, so the address item stays empty.
            return replied(ScriptDescriptor::list({
                ScriptDescriptor::string(p.state),
                ScriptDescriptor::string(mpris::localTrackID(p)),
                ScriptDescriptor::string(p.title),
                ScriptDescriptor::string(p.artist),
                ScriptDescriptor::string(p.album),
                ScriptDescriptor::number(p.durationSeconds),
                ScriptDescriptor::number(p.positionSeconds),
                ScriptDescriptor::string(""),
            }));
        }
        // Spotify's order and units: duration in milliseconds, position in seconds.
        return replied(ScriptDescriptor::list({
            ScriptDescriptor::string(p.state),
            ScriptDescriptor::string(p.trackID),
            ScriptDescriptor::string(p.title),
            ScriptDescriptor::string(p.artist),
            ScriptDescriptor::string(p.album),
            ScriptDescriptor::int64(p.durationMilliseconds),
            ScriptDescriptor::number(p.positionSeconds),
            ScriptDescriptor::string(p.artURL),
        }));
    }

    // Each branch below either assigns this or returns, and the shared check after them turns it
    // into the outcome.
    CallResult r;
    if (op == "playPause" || op == "nextTrack" || op == "previousTrack") {
        const char* member = op == "playPause" ? "PlayPause" : op == "nextTrack" ? "Next" : "Previous";
        r = call(bus, name, mpris::playerInterface, member, nullptr);
    } else if (op == "seek") {
        // A missing or unreadable argument gives 0, which means a jump to the start of the track.
        const double target = secondsArgument(s.arguments);
        mpris::PlayerReading p;
        if (auto o = readProperties(p)) return *o;
        if (p.trackPath) {
            const std::string path = *p.trackPath;
            // SetPosition takes the track's object path and an absolute position in microseconds;
            // the path ties the request to the track that was read. The lambda runs inside call(),
            // so capturing locals by reference is fine.
            r = call(bus, name, mpris::playerInterface, "SetPosition", [&](sd_bus_message* m) {
                return sd_bus_message_append(m, "ox", path.c_str(), microseconds(target));
            });
        } else {
            // Without a track path the only way there is a relative seek from where it is now.
            const std::int64_t offset = microseconds(target) - microseconds(p.positionSeconds);
            r = call(bus, name, mpris::playerInterface, "Seek",
                     [&](sd_bus_message* m) { return sd_bus_message_append(m, "x", offset); });
        }
    } else if (op == "setShuffle" || op == "setRepeat") {
        // With no argument, shuffle is turned off and the loop status set to "None", as for any
        // word not recognised below.
        const std::string arg = s.arguments.empty() ? "" : s.arguments[0];
        r = call(bus, name, mpris::propertiesInterface, "Set", [&](sd_bus_message* m) {
            // In "ssv" the variant takes two arguments, its own signature and then the value; the
            // "b" value has to be passed as an int.
            if (op == "setShuffle")
                return sd_bus_message_append(m, "ssv", mpris::playerInterface, "Shuffle", "b", arg == "true" ? 1 : 0);
            const char* loop = arg == "all" ? "Playlist" : arg == "one" ? "Track" : "None";
            return sd_bus_message_append(m, "ssv", mpris::playerInterface, "LoopStatus", "s", loop);
        });
    } else {
        // Every name in knownOperations() is handled before this point, so only a name added there
        // without a branch ends up here.
        return failed(errorNotUnderstood, cannotRunMessage);
    }
    if (auto o = outcomeOf(r)) return *o;
    // The commands have no data to give back, so success is an empty descriptor.
    return replied(ScriptDescriptor{});
}

// Reads or sets a player's volume as a level in percent, where MPRIS uses a fraction with 1.0 as
// full. Setting answers with the level that was sent, not one read back from the player.
ExecuteOutcome MprisScriptEngine::soundVolume(const ScriptSource& s, bool music,
                                              const std::optional<std::string>& fixedName) {
    // The volume scripts answer -1 for a player that is not running, as their guard line does.
    auto notRunning = [] { return replied(ScriptDescriptor::int64(-1)); };
    if (!music && !fixedName) return notRunning();
    std::lock_guard lock(mutex_);
    sd_bus* bus = connection();
    if (!bus) return notRunning();
    std::string name;
    if (music) {
        auto choice = chooseLocal(bus);
        if (std::holds_alternative<std::monostate>(choice)) return notRunning();
        if (auto* error = std::get_if<ScriptErrorInfo>(&choice)) return ExecuteOutcome{std::nullopt, *error};
        name = std::move(std::get<LocalChoice>(choice).busName);
    } else {
        name = *fixedName;
    }
    if (s.operation == "setSoundVolume") {
        std::int64_t level = 0;
        const std::string arg = s.arguments.empty() ? "" : s.arguments[0];
        auto [ptr, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), level);
        // The whole argument has to be an integer that fits: "50.5" stops at the point and is
        // refused. Taking bad text as 0 would silence the player.
        if (ec != std::errc() || ptr != arg.data() + arg.size()) return failed(errorNotUnderstood, "No volume level was given");
        // 130 becomes 100 and -5 becomes 0; a level of 35 is then sent as 0.35.
        level = std::clamp<std::int64_t>(level, 0, 100);
        auto r = call(bus, name, mpris::propertiesInterface, "Set", [&](sd_bus_message* m) {
            return sd_bus_message_append(m, "ssv", mpris::playerInterface, "Volume", "d", double(level) / 100);
        });
        if (r.kind == CallResult::Kind::absent) return notRunning();
        if (r.kind == CallResult::Kind::failed) return ExecuteOutcome{std::nullopt, r.error};
        return replied(ScriptDescriptor::int64(level));
    }
    auto r = call(bus, name, mpris::propertiesInterface, "Get", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "ss", mpris::playerInterface, "Volume");
    });
    if (r.kind == CallResult::Kind::absent) return notRunning();
    if (r.kind == CallResult::Kind::failed) return ExecuteOutcome{std::nullopt, r.error};
    double volume = 0;
    // The value must be a variant holding a double; a player that sends another type is reported
    // as giving no volume.
    if (sd_bus_message_enter_container(r.reply.get(), 'v', "d") <= 0 || sd_bus_message_read(r.reply.get(), "d", &volume) <= 0)
        return failed(errorNotUnderstood, "The player gave no volume");
    // A volume that is no level at all is no reading, not a level of 0.
    if (!std::isfinite(volume) || volume < 0) return failed(errorPlayerFailed, "The player gave no usable volume");
    // Rounded, because 0.29 * 100 is slightly below 29 and a plain cast would give 28. Levels over
    // 100 are passed on, so 1.5 gives 150, and the cap keeps huge values within 32 bits.
    return replied(ScriptDescriptor::int64(static_cast<std::int64_t>(std::round(std::min(volume * 100, 2147483647.0)))));
}

// Matches run(), which answers setLiked with the unsupported marker for every player. The name is
// not checked, so an unknown operation also gives true.
bool MprisScriptEngine::offers(const std::string&, const std::string& operation) const {
    return operation != "setLiked";
}

// Stands in "is the player on the bus" for a permission: running means allowed. The flag is
// ignored. Nullopt means that the bus could not be reached or did not answer, which is not the
// same as not running.
std::optional<std::int32_t> MprisScriptEngine::permissionToAutomate(const std::string& bundleID, bool) {
    std::lock_guard lock(mutex_);
    sd_bus* bus = connection();
    if (!bus) return std::nullopt;
    if (bundleID == mpris::musicBundleID) {
        const auto names = localNames(bus);
        if (!names) {
            log().error("the session bus did not answer which players run");
            // Dropped after any missing answer, a time-out included, so the next use starts on a
            // fresh connection.
            bus_.reset();
            return std::nullopt;
        }
        return names->empty() ? applicationNotRunning : automationAllowed;
    }
    const auto name = mpris::busName(bundleID);
    // A bundle ID with no known bus name cannot be looked up and counts as not running.
    if (!name) return applicationNotRunning;
    const auto has = nameHasOwner(bus, *name, options_.callTimeout);
    if (!has) {
        log().error("the session bus did not answer whether a player runs");
        bus_.reset();
        return std::nullopt;
    }
    return *has ? automationAllowed : applicationNotRunning;
}

}  // namespace platform
