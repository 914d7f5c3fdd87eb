/*
 * Asks the script engine whether a player may be automated and turns its numeric answer into an
 * AutomationStatus. Both status() and requestStatus() run the same ask() on the worker pool,
 * because the call may last as long as the user takes to answer a prompt; one hands the result to
 * an awaiting task, the other to a callback on the main queue. openSystemSettings() stands apart
 * and goes through the workspace.
 */
#include "app/Media/AutomationPermission.h"

#include "platform/runtime/DispatchQueue.h"

namespace tolvin {

AutomationStatus AutomationStatus::fromCode(std::int32_t code) {
    switch (code) {
        case platform::automationAllowed: return granted();
        case platform::automationRefused: return denied();
        case platform::automationNeedsConsent: return notDetermined();
        case platform::applicationNotRunning: return notRunning();
        // The unrecognised code is kept in the status, so label() can show it and two different
        // unknown codes compare as unequal.
        default: return unknown(code);
    }
}

std::string AutomationStatus::label() const {
    switch (kind) {
        case Kind::unknown: return "Unknown (" + std::to_string(code) + ")";
        case Kind::granted: return "Allowed";
        case Kind::denied: return "Not allowed";
        case Kind::notDetermined: return "Not asked yet";
        case Kind::notRunning: return "Open the app to check";
    }
    return "";
}

namespace {
AutomationStatus ask(platform::ScriptEngine& engine, const std::string& bundleID, bool prompt) {
    const auto code = engine.permissionToAutomate(bundleID, prompt);
    return code ? AutomationStatus::fromCode(*code) : AutomationStatus::unknown(-1);
}
}  // namespace

// The browser's pseudo identifier is asked about too; the engine answers for it as for any
// application it does not know.
platform::Task<AutomationStatus> AutomationPermission::status(PlayerApp app, bool prompt,
                                                              std::shared_ptr<platform::ScriptEngine> engine) {
    // The default argument covers only an omitted engine; a caller can still pass null explicitly,
    // and ask() dereferences the pointer.
    if (!engine) engine = platform::defaultScriptEngine();
    // A named job rather than a temporary lambda inside the co_await: g++ 12 destroys such
    // temporaries' captures twice.
    auto job = [engine, bundleID = std::string(bundleIdentifier(app)), prompt] { return ask(*engine, bundleID, prompt); };
    AutomationStatus result = co_await platform::onQueue(platform::WorkerPool::shared(), std::move(job));
    co_return result;
}

// The engine, the identifier and the callback are moved into the job, which therefore depends on
// nothing of the caller's once this returns. The callback then moves on into the main queue block.
void AutomationPermission::requestStatus(PlayerApp app, bool prompt, std::function<void(AutomationStatus)> completion,
                                         std::shared_ptr<platform::ScriptEngine> engine) {
    if (!engine) engine = platform::defaultScriptEngine();
    std::string bundleID(bundleIdentifier(app));
    platform::WorkerPool::shared().async(
        [engine = std::move(engine), bundleID = std::move(bundleID), prompt, completion = std::move(completion)]() mutable {
            const auto result = ask(*engine, bundleID, prompt);
            platform::mainQueue().async([completion = std::move(completion), result] {
                // An empty callback is allowed: the question is still put, which can be enough
                // when the aim is the prompt itself.
                if (completion) completion(result);
            });
        });
}

std::optional<platform::OpenResult> AutomationPermission::openSystemSettings(std::shared_ptr<platform::Workspace> workspace) {
    auto url = platform::URL::parse(systemSettingsAddress);
    if (!url) return std::nullopt;
    if (!workspace) workspace = platform::Workspace::shared();
    return workspace->open(*url);
}

}  // namespace tolvin
