/*
 * Keeps a list of observers and delivers each posted notification to those whose name and sender
 * match. post collects its targets under the lock and calls them after releasing it, so a callback
 * can post, add or cancel without deadlock. Each entry's active flag lets a cancelled token stop
 * deliveries that were already collected or queued.
 */
#include "platform/foundation/NotificationCenter.h"

namespace platform {

struct NotificationCenter::Entry {
    std::string name;
    const void* object;
    Executor executor;
    Callback callback;
    // Atomic because post and queued deliveries read it without holding the mutex.
    std::atomic<bool> active{true};
};

NotificationCenter::NotificationCenter() : alive_(std::make_shared<std::atomic<bool>>(true)) {}

// A token may outlive the centre; finding false here, its cancel leaves the mutex and the list
// alone.
NotificationCenter::~NotificationCenter() { alive_->store(false); }

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: posts from static destructors and atexit handlers stay safe.
    static auto* center = new NotificationCenter();
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, Executor executor, Callback callback,
                                              const void* object) {
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->executor = std::move(executor);
    entry->callback = std::move(callback);
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    // Weak, so a token left over after the centre is gone does not keep the callback and what it
    // captured alive.
    std::weak_ptr<Entry> weakEntry = entry;
    return ObserverToken([this, alive, weakEntry] {
        auto e = weakEntry.lock();
        if (!e) return;
        // Cleared before the entry is removed, since a post may already hold its own pointer to
        // it.
        e->active.store(false);
        auto centreAlive = alive.lock();
        if (!centreAlive || !centreAlive->load()) return;
        std::lock_guard lock(mutex_);
        std::erase(entries_, e);
    });
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if (!e->name.empty() && e->name != notification.name) continue;
            if (e->object && e->object != notification.object) continue;
            targets.push_back(e);
        }
    }
    for (const auto& e : targets) {
        // An earlier callback in this same loop may have cancelled this observer.
        if (!e->active.load()) continue;
        if (e->executor) {
            // The work may run after post has returned, so it owns the entry and a copy of the
            // notification, and checks the flag again when it runs.
            e->executor([e, n = notification] {
                if (e->active.load()) e->callback(n);
            });
        } else {
            e->callback(notification);
        }
    }
}

void NotificationCenter::post(std::string name, PlistDictionary userInfo, const void* object) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace platform
