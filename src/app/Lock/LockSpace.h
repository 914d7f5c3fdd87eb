#pragma once
// A window-server space above the lock screen, made through the private space functions of
// another system's window server, looked up at run time. Linux has no such library: the look-up
// finds nothing, `api` stays absent and every attach answers false, so the lock-screen player
// reports unavailable (the feature registry probes the same names) and no window claims to stand
// above a locker. Main thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"

namespace platform {
class Window;
}

namespace tolvin {

// The "array of numbers" the functions take: space identifiers or window numbers.
struct LockSpaceNumbers {
    const std::int64_t* values;
    std::size_t count;
};

class LockSpace {
public:
    static constexpr const char* frameworkPath = "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";
    static constexpr const char* forceProbeFailKey = "lockSpace.forceProbeFail";
    static constexpr const char* levelKey = "lockSpace.level";
    static constexpr std::int32_t defaultLevel = 400;

    struct API {
        std::int32_t (*mainConnectionID)();
        std::uint64_t (*spaceCreate)(std::int32_t, std::int32_t, std::int32_t);
        std::int32_t (*setAbsoluteLevel)(std::int32_t, std::uint64_t, std::int32_t);
        std::int32_t (*showSpaces)(std::int32_t, const LockSpaceNumbers*);
        std::int32_t (*hideSpaces)(std::int32_t, const LockSpaceNumbers*);
        std::int32_t (*spaceDestroy)(std::int32_t, std::uint64_t);
        std::int32_t (*addWindows)(std::int32_t, std::uint64_t, const LockSpaceNumbers*, std::int32_t);
    };

    // The library path is for tests; the product always looks at the framework's path.
    explicit LockSpace(std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standard(),
                       std::string libraryPath = frameworkPath);

    const std::optional<API>& api() const { return api_; }
    std::optional<std::uint64_t> space() const { return space_; }

    // Moves the windows into this instance's space, created on the first use that succeeds;
    // false when the functions are missing, the list is empty or the window server refused.
    bool attach(const std::vector<std::shared_ptr<platform::Window>>& windows);
    bool attach(const std::vector<std::int64_t>& windowNumbers);

    // The level given to a new space: the stored integer, clamped to 32 bits, else 400.
    static std::int32_t level(const platform::UserDefaults& defaults);

private:
    static std::optional<API> load(const platform::UserDefaults& defaults, const std::string& path);

    std::shared_ptr<platform::UserDefaults> defaults_;
    std::optional<API> api_;
    std::optional<std::uint64_t> space_;
};

}  // namespace tolvin
