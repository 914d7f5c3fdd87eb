/*
 * Sorts a script's error report into a refused permission or a general failure that keeps its
 * number and text.
 */
#include "app/Media/ScriptFailure.h"

namespace tolvin {

ScriptFailure ScriptFailure::fromErrorInfo(const platform::ScriptErrorInfo& info) {
    const int code = info.number.value_or(0);
    if (code == platform::automationRefused || code == platform::automationNeedsConsent) return notAuthorized();
    return failed(code, info.message.value_or("Unknown AppleScript error"));
}

}  // namespace tolvin
