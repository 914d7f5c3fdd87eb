/*
 * Keeps the process-wide reduce-motion flag and asks gsettings for the desktop's setting. Reading
 * the desktop does not touch the flag: the caller passes the result to setSystemReducesMotion,
 * which tells observers of a change.
 */
#include "platform/ui/ReduceMotion.h"

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/runtime/HandlerList.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/RunLoop.h"

namespace platform::ui {

namespace {
std::atomic<bool> reduces{false};

std::optional<bool> run(const std::string& program, const std::vector<std::string>& args) {
    std::error_code ec;
    // The error_code overload reports trouble as false instead of throwing, as this is outside the
    // try.
    if (!std::filesystem::exists(program, ec)) return std::nullopt;
    try {
        auto r = runAndCapture(program, args, {}, 2.0);
        if (!r.succeeded()) return std::nullopt;
        const auto& out = r.standardOutput;
        return parseEnableAnimations(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
}  // namespace

std::optional<bool> parseEnableAnimations(std::string_view s) {
    auto trim = [](std::string_view v) {
        while (!v.empty() && (v.front() == ' ' || v.front() == '\n' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\n' || v.back() == '\t')) v.remove_suffix(1);
        return v;
    };
    s = trim(s);
    // The portal wraps the boolean in variants: (<<true>>,) or (<true>,).
    if (s.starts_with("(") && s.ends_with(",)")) {
        // Drops the opening bracket and the closing ",)": "(<true>,)" has 9 characters, so 6 are
        // kept, "<true>", and the loop peels the rest. "(,)" leaves nothing and ends as absent.
        s = s.substr(1, s.size() - 3);
        while (s.starts_with("<") && s.ends_with(">")) s = s.substr(1, s.size() - 2);
        s = trim(s);
    }
    if (s == "true") return true;
    if (s == "false") return false;
    return std::nullopt;
}

std::optional<bool> readDesktopEnableAnimations() {
    // The settings portal is read by the portal layer (platform/portal); this is the answer
    // where no portal runs.
    return run("/usr/bin/gsettings", {"get", "org.gnome.desktop.interface", "enable-animations"});
}

namespace {
// Built on first use, so observers may register during static initialisation.
HandlerList& motionHandlers() {
    static HandlerList handlers;
    return handlers;
}

}  // namespace

bool systemReducesMotion() { return reduces.load(); }
void setSystemReducesMotion(bool on) {
    // The exchange stores and compares in one step; setting the same value again runs no handlers.
    if (reduces.exchange(on) == on) return;
    if (isMainThread()) motionHandlers().fire();
}
ObserverToken observeSystemReducesMotion(std::function<void()> handler) { return motionHandlers().add(std::move(handler)); }

}  // namespace platform::ui
