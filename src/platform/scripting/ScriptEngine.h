#pragma once
// Scripting of other applications (the music players): compile a script,
// execute it, and answer with its reply value or the scripting error; and ask
// whether this program may automate an application.
//
// A script carries its exact source text and what it asks in plain words
// (target application, operation, arguments), so an engine that has no
// interpreter for the text can act on its meaning.
//
// Engines are called from one serial queue at a time per caller, but an
// engine may be shared, so implementations are thread-safe.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/scripting/ScriptDescriptor.h"

namespace platform {

struct ScriptSource {
    std::string text;       // exact source text; also the identity of the script
    std::string target;     // bundle identifier of the addressed application, may be empty
    std::string operation;  // e.g. "status", "seek", "returnText"; empty when unknown
    std::vector<std::string> arguments;
};

// The error dictionary a failed compile or run reports. Either entry may be
// missing, as with the system's own dictionaries.
struct ScriptErrorInfo {
    std::optional<int> number;
    std::optional<std::string> message;
    bool operator==(const ScriptErrorInfo&) const = default;
};

// An engine's compiled form of one script; opaque to callers.
class CompiledScript {
public:
    virtual ~CompiledScript() = default;
    const ScriptSource& source() const { return source_; }

protected:
    explicit CompiledScript(ScriptSource source) : source_(std::move(source)) {}

private:
    ScriptSource source_;
};

struct CompileOutcome {
    bool created = false;                      // false: no script object could be made at all
    std::shared_ptr<CompiledScript> script;    // present when compiling succeeded
    std::optional<ScriptErrorInfo> error;      // the compiler's error dictionary, when it gave one
};

struct ExecuteOutcome {
    std::optional<ScriptDescriptor> reply;  // present on success
    std::optional<ScriptErrorInfo> error;   // present on failure
};

class ScriptEngine {
public:
    virtual ~ScriptEngine() = default;

    virtual CompileOutcome compile(const ScriptSource& source) = 0;
    // Blocks the calling thread until the script finishes (or the target gives up).
    virtual ExecuteOutcome execute(CompiledScript& script) = 0;

    // The system's answer to "may this program send events to `bundleID`?", as
    // the automation consent codes: 0 allowed, -1743 refused, -1744 not asked
    // yet, -600 not running, anything else unexpected. With `prompt` the user
    // may be asked. Absent when the target cannot be described at all.
    virtual std::optional<std::int32_t> permissionToAutomate(const std::string& bundleID, bool prompt) = 0;

    // Whether scripts of `operation` ("setLiked", ...) can reach the player `bundleID` through
    // this engine at all. An engine that knows a player cannot do it says so, so that no control
    // offers it; true otherwise.
    virtual bool offers(const std::string& bundleID, const std::string& operation) const {
        (void)bundleID;
        (void)operation;
        return true;
    }
};

// Automation consent codes.
inline constexpr std::int32_t automationAllowed = 0;
inline constexpr std::int32_t automationRefused = -1743;
inline constexpr std::int32_t automationNeedsConsent = -1744;
inline constexpr std::int32_t applicationNotRunning = -600;

// The engine of this system. Linux has no scripting of other applications
// until a media-player back end is installed, so until then this is an engine
// that says so: every compile fails with a message and no error number, and
// the permission question has no target it could describe.
std::shared_ptr<ScriptEngine> defaultScriptEngine();
// Replaces what defaultScriptEngine() returns (a back end installs itself here).
void setDefaultScriptEngine(std::shared_ptr<ScriptEngine> engine);

class UnavailableScriptEngine final : public ScriptEngine {
public:
    static constexpr const char* message = "Scripting other applications is not available on this system";
    CompileOutcome compile(const ScriptSource& source) override;
    ExecuteOutcome execute(CompiledScript& script) override;
    std::optional<std::int32_t> permissionToAutomate(const std::string& bundleID, bool prompt) override;
};

}  // namespace platform
