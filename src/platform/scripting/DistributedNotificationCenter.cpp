/*
 * Holds the process-wide center in one mutex-guarded slot and lets the in-process back end pass
 * named observers and posts to its own NotificationCenter. Callers get a shared pointer, so a
 * center they already hold outlives its replacement.
 */
#include "platform/scripting/DistributedNotificationCenter.h"

#include <mutex>

namespace platform {

namespace {
// Guards only the slot; calls on the returned center run after the lock is released.
std::mutex centerMutex;
std::shared_ptr<DistributedNotificationCenter>& centerSlot() {
    static std::shared_ptr<DistributedNotificationCenter> center =
        std::make_shared<InProcessDistributedNotificationCenter>();
    return center;
}
}  // namespace

std::shared_ptr<DistributedNotificationCenter> DistributedNotificationCenter::defaultCenter() {
    std::lock_guard lock(centerMutex);
    return centerSlot();
}

void DistributedNotificationCenter::setDefault(std::shared_ptr<DistributedNotificationCenter> center) {
    std::lock_guard lock(centerMutex);
    // Null installs a fresh in-process center; observers registered on the previous one are not
    // carried over.
    centerSlot() = center ? std::move(center) : std::make_shared<InProcessDistributedNotificationCenter>();
}

ObserverToken InProcessDistributedNotificationCenter::addObserver(std::string name, Executor executor,
                                                                  Callback callback) {
    // An empty name would observe everything; a distributed observer always names what it wants.
    if (name.empty()) return ObserverToken();
    return center_.addObserver(std::move(name), std::move(executor), std::move(callback));
}

void InProcessDistributedNotificationCenter::post(std::string name, PlistDictionary userInfo) {
    if (name.empty()) return;
    center_.post(std::move(name), std::move(userInfo));
}

}  // namespace platform

