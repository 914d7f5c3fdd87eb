#pragma once
// Notifications that other applications broadcast (a player's "playback state
// changed"), delivered by name with a property-list user info.
//
// The back end here is in-process: post() reaches observers of this process
// only. A back end that hears other programs replaces it with
// setDefault(), keeping the same observer contract.
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"

namespace platform {

class DistributedNotificationCenter {
public:
    using Callback = NotificationCenter::Callback;

    virtual ~DistributedNotificationCenter() = default;

    // Observes `name` from any sender. With an executor the callback runs there; without, on the
    // delivering thread. The user info is whatever the sender put in it: readers check every value.
    [[nodiscard]] virtual ObserverToken addObserver(std::string name, Executor executor, Callback callback) = 0;
    virtual void post(std::string name, PlistDictionary userInfo = {}) = 0;

    static std::shared_ptr<DistributedNotificationCenter> defaultCenter();
    static void setDefault(std::shared_ptr<DistributedNotificationCenter> center);
};

class InProcessDistributedNotificationCenter final : public DistributedNotificationCenter {
public:
    [[nodiscard]] ObserverToken addObserver(std::string name, Executor executor, Callback callback) override;
    void post(std::string name, PlistDictionary userInfo = {}) override;
    std::size_t observerCount() const { return center_.observerCount(); }

private:
    NotificationCenter center_;
};

}  // namespace platform
