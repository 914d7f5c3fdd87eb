#pragma once
#include <string>

#include "platform/scripting/ScriptEngine.h"

namespace tolvin {

// The error value of every script run. A refused Automation permission is told
// apart from every other failure.
struct ScriptFailure {
    enum class Kind { failed, notAuthorized };

    Kind kind = Kind::failed;
    int code = 0;         // failed: the scripting error number (0 when there is none)
    std::string message;  // failed: its text

    static ScriptFailure failed(int code, std::string message) { return {Kind::failed, code, std::move(message)}; }
    static ScriptFailure notAuthorized() { return {Kind::notAuthorized, 0, {}}; }
    // From the error dictionary a compile or run reports: -1743 (refused) and
    // -1744 (consent needed) mean not authorized.
    static ScriptFailure fromErrorInfo(const platform::ScriptErrorInfo& info);

    bool operator==(const ScriptFailure&) const = default;
};

}  // namespace tolvin
