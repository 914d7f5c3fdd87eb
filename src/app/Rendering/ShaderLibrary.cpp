#include "app/Rendering/ShaderLibrary.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/runtime/DispatchQueue.h"

namespace tolvin::ShaderLibrary {

namespace {
// Held weakly: the device and the library live while a renderer uses them, so with nothing
// drawing the driver can go (see Device::setReleasedWhenUnused). A missing device is remembered.
struct State {
    std::mutex mutex;
    bool deviceMissing = false;
    std::weak_ptr<platform::gpu::Device> device;
    std::weak_ptr<platform::gpu::Library> cached;
    std::optional<std::filesystem::path> resourcesOverride;
    int attempts = 0;
    // Who waits for the device being made now, apart from the lock above (its maker holds it).
    std::mutex waitLock;
    bool making = false;
    std::vector<std::function<void(std::shared_ptr<platform::gpu::Device>)>> waiting;
    // Threads of whenDevice still making the device or handing it over. They use this state, so
    // the process's end waits for them before it goes (bounded: a driver that never answers
    // does not hold the exit).
    int makers = 0;
    std::condition_variable makersDone;
    ~State() {
        std::unique_lock wait(waitLock);
        makersDone.wait_for(wait, std::chrono::seconds(10), [this] { return makers == 0; });
    }
};

State& state() {
    static State s;
    return s;
}

std::shared_ptr<platform::gpu::Device> deviceLocked(State& s) {
    if (s.deviceMissing) return nullptr;
    if (auto d = s.device.lock()) return d;
    {
        std::lock_guard wait(s.waitLock);
        s.making = true;
    }
    auto d = platform::gpu::Device::systemDefault();
    if (!d) s.deviceMissing = true;
    s.device = d;
    std::vector<std::function<void(std::shared_ptr<platform::gpu::Device>)>> waiting;
    {
        std::lock_guard wait(s.waitLock);
        s.making = false;
        waiting.swap(s.waiting);
    }
    for (auto& done : waiting) done(d);
    return d;
}

// The URL of the resource "default" with extension "metallib", when the bundle has one.
std::optional<std::filesystem::path> resourceURL(const State& s) {
    std::optional<std::filesystem::path> folder = s.resourcesOverride ? s.resourcesOverride : platform::paths::bundleResources();
    if (!folder) return std::nullopt;
    std::filesystem::path file = *folder / "default.metallib";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file;
}
}  // namespace

std::shared_ptr<platform::gpu::Device> device() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return deviceLocked(s);
}

bool deviceAtHand() {
    State& s = state();
    // Held by a first call that is still starting the driver: not at hand yet.
    std::unique_lock lock(s.mutex, std::try_to_lock);
    return lock.owns_lock() && (s.deviceMissing || !s.device.expired());
}

void whenDevice(std::function<void(std::shared_ptr<platform::gpu::Device>)> done) {
    State& s = state();
    {
        std::unique_lock lock(s.mutex, std::try_to_lock);
        if (lock.owns_lock() && (s.deviceMissing || !s.device.expired())) {
            auto d = deviceLocked(s);
            lock.unlock();
            done(std::move(d));
            return;
        }
    }
    {
        // Being made: its maker hands it over, and no worker sits blocked on the lock meanwhile
        // (a first picture's words are prepared on those workers while the driver starts).
        std::lock_guard wait(s.waitLock);
        if (s.making) {
            s.waiting.push_back(std::move(done));
            return;
        }
    }
    // Waits on a thread of its own: on the pool it would take a thread from the words being
    // prepared while the device is being made.
    {
        std::lock_guard wait(s.waitLock);
        ++s.makers;
    }
    std::thread([done = std::move(done)]() mutable {
        done(device());
        done = nullptr;  // what it holds goes before the state may
        State& s = state();
        std::lock_guard wait(s.waitLock);
        --s.makers;
        s.makersDone.notify_all();
    }).detach();
}

std::shared_ptr<platform::gpu::Library> library() {
    State& s = state();
    // Held across the load: two first calls that meet load once, and the second gets the first's.
    std::lock_guard lock(s.mutex);
    if (auto kept = s.cached.lock()) return kept;
    auto dev = deviceLocked(s);
    if (!dev) return nullptr;
    auto url = resourceURL(s);
    if (!url) return nullptr;
    ++s.attempts;
    auto lib = dev->makeLibrary(*url);  // a failure is dropped; the next call tries again
    if (lib) s.cached = lib;
    return lib;
}

namespace testing {
void reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.deviceMissing = false;
    s.device.reset();
    s.cached.reset();
    s.attempts = 0;
}

void setResourcesDirectory(std::optional<std::filesystem::path> folder) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.resourcesOverride = std::move(folder);
}

int loadAttempts() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.attempts;
}
}  // namespace testing

}  // namespace tolvin::ShaderLibrary
