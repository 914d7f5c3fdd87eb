/*
 * Keeps the process-wide engine in a mutex-guarded slot, initially one that answers each request
 * with failure. Replacing it leaves engines already handed out alive with their holders.
 */
#include "platform/scripting/ScriptEngine.h"

#include <mutex>

namespace platform {

namespace {
std::mutex engineMutex;
std::shared_ptr<ScriptEngine>& engineSlot() {
    static std::shared_ptr<ScriptEngine> engine = std::make_shared<UnavailableScriptEngine>();
    return engine;
}
}  // namespace

std::shared_ptr<ScriptEngine> defaultScriptEngine() {
    std::lock_guard lock(engineMutex);
    return engineSlot();
}

void setDefaultScriptEngine(std::shared_ptr<ScriptEngine> engine) {
    std::lock_guard lock(engineMutex);
    // Null puts the unavailable engine back, so the slot is never empty.
    engineSlot() = engine ? std::move(engine) : std::make_shared<UnavailableScriptEngine>();
}

CompileOutcome UnavailableScriptEngine::compile(const ScriptSource&) {
    // created is true yet script is null, so success must be judged by script.
    return {true, nullptr, ScriptErrorInfo{std::nullopt, std::string(message)}};
}

ExecuteOutcome UnavailableScriptEngine::execute(CompiledScript&) {
    return {std::nullopt, ScriptErrorInfo{std::nullopt, std::string(message)}};
}

std::optional<std::int32_t> UnavailableScriptEngine::permissionToAutomate(const std::string&, bool) {
    // No code at all, because 0 would mean allowed.
    return std::nullopt;
}

}  // namespace platform
