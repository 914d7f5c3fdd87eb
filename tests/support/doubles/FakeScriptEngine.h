#pragma once
// A scripted engine for tests: it plays Spotify and Music (or any bundle
// identifier) from a description of each player, acting on what each script
// asks, and can be told to refuse permission, hang, fail to compile or reply
// with anything at all.
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/scripting/ScriptEngine.h"

namespace platform {

class FakeScriptEngine final : public ScriptEngine {
public:
    struct Player {
        bool running = true;
        std::string state = "playing";  // the player's own state word ("playing", "paused", "stopped", ...)
        std::string trackID = "track-1";
        std::string title = "Song";
        std::string artist = "Artist";
        std::string album = "Album";
        double duration = 200;  // seconds (Spotify reports it in milliseconds)
        double position = 0;
        std::string artworkURL;  // Spotify only
        bool shuffle = false;
        std::string repeat = "off";  // "off", "all", "one"
        std::optional<bool> liked;   // absent: the player has no like state
        Data artwork;                // Music's cover bytes; empty: no artwork
        // Automation consent for this player: 0 allowed; -1743/-1744 refuse every event.
        std::int32_t permission = automationAllowed;
        bool hangs = false;  // every run blocks until releaseHung()
        std::optional<ScriptDescriptor> statusReply;  // replaces the status reply (malformed replies)
        std::optional<ScriptDescriptor> extrasReply;  // replaces the extras reply
    };

    void setPlayer(const std::string& bundleID, Player player);
    void removePlayer(const std::string& bundleID);  // as if not installed: not running
    std::optional<Player> player(const std::string& bundleID) const;

    // A reply for an exact text, ahead of anything the meaning would give.
    void setReply(const std::string& text, ScriptDescriptor reply);
    // The text fails to compile with this error dictionary (absent: no dictionary).
    void setCompileError(const std::string& text, std::optional<ScriptErrorInfo> error);
    // No script object can be made from the text.
    void setCannotCreate(const std::string& text);
    // The text compiles but fails when run.
    void setExecuteError(const std::string& text, ScriptErrorInfo error);
    // What permissionToAutomate answers for a bundle identifier without a player entry
    // (absent: the target cannot be described).
    void setUnknownTargetPermission(std::optional<std::int32_t> code);

    int compileCount(const std::string& text) const;
    int compileCount() const;
    int executeCount() const;
    std::vector<ScriptSource> executed() const;  // in order of execution
    std::vector<std::pair<std::string, bool>> permissionRequests() const;

    // Hung runs: how many are blocked now; wait for some to block; let them all go.
    int hangingCount() const;
    bool waitForHanging(int count, double timeoutSeconds) const;
    void releaseHung();

    CompileOutcome compile(const ScriptSource& source) override;
    ExecuteOutcome execute(CompiledScript& script) override;
    std::optional<std::int32_t> permissionToAutomate(const std::string& bundleID, bool prompt) override;

private:
    ExecuteOutcome answer(const ScriptSource& source, Player& player);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Player> players_;
    std::map<std::string, ScriptDescriptor> replies_;
    std::map<std::string, std::optional<ScriptErrorInfo>> compileErrors_;
    std::map<std::string, ScriptErrorInfo> executeErrors_;
    std::map<std::string, bool> cannotCreate_;
    std::optional<std::int32_t> unknownTargetPermission_ = applicationNotRunning;
    std::map<std::string, int> compiles_;
    int compileTotal_ = 0;
    std::vector<ScriptSource> executed_;
    std::vector<std::pair<std::string, bool>> permissionRequests_;
    int hanging_ = 0;
    std::uint64_t releaseGeneration_ = 0;
};

}  // namespace platform
