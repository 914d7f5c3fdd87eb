#pragma once
// The scripting engine of this system for the music players: it acts on what each player
// script asks (status, extras, transport commands) against MPRIS players on the session bus and
// answers with replies shaped exactly as the players' own scripting answers, so the replies
// parse unchanged.
//
// - "com.spotify.client" is the MPRIS player org.mpris.MediaPlayer2.spotify. "com.apple.Music",
//   the desktop's own player, is the user's local players (every other MPRIS name but a web
//   browser's): the one that plays, else the one whose status changed most recently. Without a
//   session bus every player answers as not running.
// - The volume scripts read and write the player's MPRIS Volume as a "sound volume" of 0 … 100;
//   a player that is not running, and the browser, answer -1.
// - Each bus call waits at most the scripts' own time-out (2 s; 3 s for artwork). execute()
//   blocks its caller (the script runner's queue), never the main thread.
// - Thread-safe: calls from several queues take turns on one connection.
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/mpris/Bus.h"
#include "platform/mpris/Players.h"
#include "platform/scripting/ScriptEngine.h"

namespace platform {

class MprisScriptEngine final : public ScriptEngine {
public:
    struct Options {
        std::optional<std::string> busAddress;  // absent: the session bus of the environment
        double callTimeout = 2;                 // seconds per bus call of status, extras, commands
        // Shared with the watcher, which notes the statuses its signals bring; absent: the engine's own.
        std::shared_ptr<mpris::LocalPlayers> localPlayers;
        // Fetches a local player's web cover address within the time-out given, on the calling
        // thread; absent: such covers are none. (File covers are read here, by readLocalArtwork.)
        std::function<std::optional<Data>(const URL&, double timeout)> remoteArtwork;
    };
    static constexpr double artworkTimeout = 3;
    static constexpr const char* cannotRunMessage = "Scripting other applications is not available on this system";

    MprisScriptEngine() : MprisScriptEngine(Options{}) {}
    explicit MprisScriptEngine(Options options);
    ~MprisScriptEngine() override;

    // Accepts the players' scripts (those that say what they ask); any other text fails to
    // compile with `cannotRunMessage`.
    CompileOutcome compile(const ScriptSource& source) override;
    ExecuteOutcome execute(CompiledScript& script) override;
    // With a bus: 0 (allowed) for a running player, -600 (not running) otherwise; no consent is
    // asked on this system. Without a bus there is no target to describe: absent.
    std::optional<std::int32_t> permissionToAutomate(const std::string& bundleID, bool prompt) override;
    // MPRIS has no favourites: no player here can be liked.
    bool offers(const std::string& bundleID, const std::string& operation) const override;

    // Scripting error numbers of the failures a bus call can end in.
    static constexpr int errorTimedOut = -1712;      // the player did not answer in time
    static constexpr int errorPlayerGone = -609;     // the player left the bus while answering
    static constexpr int errorNotUnderstood = -1708; // the player does not offer what was asked
    static constexpr int errorPlayerFailed = -10000; // the player answered with an error

private:
    struct CallResult;
    struct LocalChoice {
        std::string busName;
        mpris::PlayerReading reading;
    };
    ExecuteOutcome run(const ScriptSource& source);
    ExecuteOutcome musicArtwork();
    // The player's MPRIS Volume as "sound volume" 0 … 100 (× 100, rounded), read or written.
    ExecuteOutcome soundVolume(const ScriptSource& source, bool music, const std::optional<std::string>& fixedName);
    // The local player Music stands for, read; monostate when none runs; the error when every
    // one on the bus failed to answer. mutex_ held.
    std::variant<std::monostate, LocalChoice, ScriptErrorInfo> chooseLocal(sd_bus* bus);
    std::optional<std::vector<std::string>> localNames(sd_bus* bus);
    sd_bus* connection();  // mutex_ held; null without a bus
    CallResult call(sd_bus* bus, const std::string& destination, const char* interface, const char* member,
                    const std::function<int(sd_bus_message*)>& append);
    CallResult getAll(sd_bus* bus, const std::string& destination);

    Options options_;
    std::mutex mutex_;
    mpris::BusPtr bus_;
};

}  // namespace platform
