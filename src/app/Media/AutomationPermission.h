#pragma once
// Whether the user lets this program drive a player, and the way to the place
// where the user changes it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Media/PlaybackModel.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/Task.h"
#include "platform/scripting/ScriptEngine.h"
#include "platform/workspace/Workspace.h"

namespace tolvin {

struct AutomationStatus {
    enum class Kind { unknown, granted, denied, notDetermined, notRunning };

    Kind kind = Kind::unknown;
    std::int32_t code = 0;  // unknown only

    static AutomationStatus unknown(std::int32_t code) { return {Kind::unknown, code}; }
    static AutomationStatus granted() { return {Kind::granted, 0}; }
    static AutomationStatus denied() { return {Kind::denied, 0}; }
    static AutomationStatus notDetermined() { return {Kind::notDetermined, 0}; }
    static AutomationStatus notRunning() { return {Kind::notRunning, 0}; }

    // The system's consent code as a status.
    static AutomationStatus fromCode(std::int32_t code);
    std::string label() const;

    bool operator==(const AutomationStatus& o) const {
        return kind == o.kind && (kind != Kind::unknown || code == o.code);
    }
};

namespace AutomationPermission {

inline constexpr const char* systemSettingsAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

// Asks the engine for the current answer for `app` (prompting the user when `prompt`) on
// the worker pool, so the main thread goes on while the system answers or asks the user;
// the task resumes on the main loop. A target the engine cannot describe is unknown(-1).
platform::Task<AutomationStatus> status(PlayerApp app, bool prompt,
                                        std::shared_ptr<platform::ScriptEngine> engine = platform::defaultScriptEngine());
// Callback form: `completion` runs on the main queue.
void requestStatus(PlayerApp app, bool prompt, std::function<void(AutomationStatus)> completion,
                   std::shared_ptr<platform::ScriptEngine> engine = platform::defaultScriptEngine());

// Opens the Automation settings through the workspace (the shared one when null). This system
// has no such pane: the workspace answers unavailable and logs it. Absent when the address does
// not make a URL (nothing is opened).
std::optional<platform::OpenResult> openSystemSettings(std::shared_ptr<platform::Workspace> workspace = nullptr);

}  // namespace AutomationPermission
}  // namespace tolvin
