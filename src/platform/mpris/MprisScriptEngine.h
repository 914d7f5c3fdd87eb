#pragma once
// The scripting engine of this system for the music players: it acts on what each player
// script asks (status, extras, transport commands) against MPRIS players on the session bus and
// answers with replies shaped exactly as the players' own scripting answers, so the replies
// parse unchanged.
//
// - "com.spotify.client" is the MPRIS player org.mpris.MediaPlayer2.spotify; "com.apple.Music"
//   has no counterpart here and answers as not running, as does any player when there is no
//   session bus.
// - Each bus call waits at most the scripts' own time-out (2 s; 3 s for artwork). execute()
//   blocks its caller (the script runner's queue), never the main thread.
// - Thread-safe: calls from several queues take turns on one connection.
#include <functional>
#include <mutex>

#include "platform/mpris/Bus.h"
#include "platform/scripting/ScriptEngine.h"

namespace platform {

class MprisScriptEngine final : public ScriptEngine {
public:
    struct Options {
        std::optional<std::string> busAddress;  // absent: the session bus of the environment
        double callTimeout = 2;                 // seconds per bus call of status, extras, commands
    };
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

    // Scripting error numbers of the failures a bus call can end in.
    static constexpr int errorTimedOut = -1712;      // the player did not answer in time
    static constexpr int errorPlayerGone = -609;     // the player left the bus while answering
    static constexpr int errorNotUnderstood = -1708; // the player does not offer what was asked
    static constexpr int errorPlayerFailed = -10000; // the player answered with an error

private:
    struct CallResult;
    ExecuteOutcome run(const ScriptSource& source);
    sd_bus* connection();  // mutex_ held; null without a bus
    CallResult call(sd_bus* bus, const std::string& destination, const char* interface, const char* member,
                    const std::function<int(sd_bus_message*)>& append);
    CallResult getAll(sd_bus* bus, const std::string& destination);

    Options options_;
    std::mutex mutex_;
    mpris::BusPtr bus_;
};

}  // namespace platform
