#pragma once
// In-process notifications, and the observer token every observable service in this layer hands out.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace platform {

// Runs a piece of work somewhere: the runtime's main queue, a serial queue, or inline.
// An empty Executor means "call synchronously on the posting thread".
using Executor = std::function<void(std::function<void()>)>;

// Keeps an observation alive. Destroying the token, or calling cancel(), stops delivery:
// after cancel() returns no new call starts, also for deliveries already handed to an executor.
// A callback running at that moment on another thread is not waited for.
// Move-only; a default-constructed token observes nothing.
class ObserverToken {
public:
    ObserverToken() = default;
    explicit ObserverToken(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ObserverToken(ObserverToken&& other) noexcept : cancel_(std::move(other.cancel_)) { other.cancel_ = nullptr; }
    ObserverToken& operator=(ObserverToken&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::move(other.cancel_);
            other.cancel_ = nullptr;
        }
        return *this;
    }
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken() { cancel(); }

    void cancel() {
        if (auto c = std::move(cancel_)) {
            cancel_ = nullptr;
            c();
        }
    }
    bool isActive() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

struct Notification {
    std::string name;
    // The sender, for filtering only (never dereferenced by the centre). May be null.
    const void* object = nullptr;
    PlistDictionary userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre (never destroyed, so posting during exit is safe).
    static NotificationCenter& defaultCenter();

    // Observes `name` (empty: every name) from `object` (null: any sender). With an executor the
    // callback is handed to it (a copy of the notification travels along); without, it runs on the
    // posting thread before post() returns. Observers run in the order they were added.
    [[nodiscard]] ObserverToken addObserver(std::string name, Executor executor, Callback callback,
                                            const void* object = nullptr);

    // Delivers to every matching observer. Safe to call from any thread, and from inside a callback
    // (observers added during a post do not receive that post).
    void post(const Notification& notification);
    void post(std::string name, PlistDictionary userInfo = {}, const void* object = nullptr);

    std::size_t observerCount() const;

private:
    struct Entry;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace platform
