/*
 * Windows are put into one window-server space whose functions are looked up by name when the
 * object is built. The look-up is all or nothing, and its result decides whether attaching can do
 * anything. The first attach that succeeds in creating a space sets its level, shows it and
 * remembers it; later attaches only add windows to it.
 */
#include "app/Lock/LockSpace.h"

#include <dlfcn.h>

#include <algorithm>
#include <limits>

#include "platform/foundation/Logger.h"
#include "platform/windows/Window.h"

namespace tolvin {

namespace {

const platform::Logger& log() {
    static const platform::Logger logger("lock-space");
    return logger;
}

// The symbol is cast to whatever type `out` has, so the field types in API must match the
// library's real signatures; nothing checks them. On failure `out` is left untouched.
template <class F>
bool find(void* handle, const char* name, F& out) {
    void* symbol = dlsym(handle, name);
    if (!symbol) return false;
    out = reinterpret_cast<F>(symbol);
    return true;
}

}  // namespace

LockSpace::LockSpace(std::shared_ptr<platform::UserDefaults> defaults, std::string libraryPath)
    : defaults_(std::move(defaults)) {
    if (defaults_) api_ = load(*defaults_, libraryPath);
}

std::optional<LockSpace::API> LockSpace::load(const platform::UserDefaults& defaults, const std::string& path) {
    if (defaults.boolValue(forceProbeFailKey).value_or(false)) return std::nullopt;
    // Kept open for the life of the process: the functions found in it stay in use.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return std::nullopt;
    API api{};
    // One missing name rejects the whole table, so code that holds an API may call each pointer
    // without a null check.
    if (!find(handle, "SLSMainConnectionID", api.mainConnectionID) || !find(handle, "SLSSpaceCreate", api.spaceCreate) ||
        !find(handle, "SLSSpaceSetAbsoluteLevel", api.setAbsoluteLevel) || !find(handle, "SLSShowSpaces", api.showSpaces) ||
        !find(handle, "SLSHideSpaces", api.hideSpaces) || !find(handle, "SLSSpaceDestroy", api.spaceDestroy) ||
        !find(handle, "SLSSpaceAddWindowsAndRemoveFromSpaces", api.addWindows))
        return std::nullopt;
    return api;
}

// A stored 5000000000, for example, becomes 2147483647, while 400 or -1 pass unchanged.
std::int32_t LockSpace::level(const platform::UserDefaults& defaults) {
    auto stored = defaults.integer(levelKey);
    if (!stored) return defaultLevel;
    // A stored level beyond 32 bits would wrap into some other level: hold it at the nearest end.
    return std::int32_t(std::clamp<std::int64_t>(*stored, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// Null windows are skipped; if none remain, the other overload gets an empty list and answers
// false.
bool LockSpace::attach(const std::vector<std::shared_ptr<platform::Window>>& windows) {
    std::vector<std::int64_t> numbers;
    numbers.reserve(windows.size());
    for (const auto& w : windows)
        if (w) numbers.push_back(w->windowNumber());
    return attach(numbers);
}

bool LockSpace::attach(const std::vector<std::int64_t>& windowNumbers) {
    if (!api_ || windowNumbers.empty()) return false;
    const std::int32_t connection = api_->mainConnectionID();
    if (!space_) {
        const std::uint64_t created = api_->spaceCreate(connection, 1, 0);
        if (created == 0) {
            log().error("SLSSpaceCreate returned 0");
            return false;  // tried again on the next attach
        }
        // The stored level is read only here, so changing it later does not move an existing
        // space. `defaults_` cannot be null at this point, since `api_` is loaded only when it is
        // set.
        api_->setAbsoluteLevel(connection, created, level(*defaults_));
        const std::int64_t shown[] = {std::int64_t(created)};
        const LockSpaceNumbers spaces{shown, 1};
        api_->showSpaces(connection, &spaces);
        space_ = created;
    }
    const LockSpaceNumbers windows{windowNumbers.data(), windowNumbers.size()};
    const std::int32_t result = api_->addWindows(connection, *space_, &windows, 7);
    log().info("Window moved to lock-screen space ", *space_, ", result: ", result);
    return result == 0;
}

}  // namespace tolvin
