#pragma once
// Notifications shown by the desktop's notification server (org.freedesktop.Notifications on the
// session bus). Without a bus or a server every post answers `unavailable`; nothing is shown
// another way.
//
// Texts are plain: a server that reads markup in the body gets it escaped, and bytes that are not
// UTF-8 are repaired before they reach the bus. Signals are taken only from the server that owns
// the name, and only for notifications posted here.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbus/BusConnection.h"

namespace platform::dbus {

struct DesktopNotification {
    std::string appName;
    std::string icon;  // an icon theme name or a file URI; "" for none
    std::string summary;
    std::string body;
    // Each a key and its label; the key "default" is a click on the notification itself.
    std::vector<std::pair<std::string, std::string>> actions;
    int timeoutMilliseconds = -1;  // -1: the server decides; 0: until dismissed
    std::uint32_t replaces = 0;    // an earlier notification's id to replace, or 0
};

enum class NotificationCloseReason { expired = 1, dismissed = 2, closedByCall = 3, undefined = 4 };

struct NotifyOutcome {
    enum class Status { posted, unavailable, failed };
    Status status = Status::unavailable;
    std::uint32_t id = 0;  // while posted
    std::string error;     // the bus's error name when it failed
};

class DesktopNotifications : public std::enable_shared_from_this<DesktopNotifications> {
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";

    // On the session bus at `address`, else the environment's session bus.
    static std::shared_ptr<DesktopNotifications> make(std::optional<std::string> address = std::nullopt);

    // Posts; `done` runs on the main loop once the server answered (or at once, through the
    // loop, when there is no bus).
    void notify(const DesktopNotification& notification, std::function<void(const NotifyOutcome&)> done);
    // Withdraws one of ours; the server answers with its closing signal.
    void close(std::uint32_t id);

    std::function<void(std::uint32_t id, const std::string& actionKey)> onAction;
    std::function<void(std::uint32_t id, NotificationCloseReason reason)> onClosed;

    // The body as the server will show it: escaped when it reads markup.
    static std::string bodyText(std::string_view body, bool serverReadsMarkup);

private:
    explicit DesktopNotifications(std::optional<std::string> address) : address_(std::move(address)) {}
    bool connect();
    void send(const DesktopNotification& notification, std::function<void(const NotifyOutcome&)> done);
    void signal(sd_bus_message* message, bool action);
    void release(const SlotPtr* call);

    std::optional<std::string> address_;
    std::shared_ptr<BusConnection> bus_;
    std::unique_ptr<ServiceOwner> owner_;
    SlotPtr actionMatch_, closedMatch_, capabilitiesCall_;
    std::optional<bool> readsMarkup_;  // known once the server told its capabilities
    std::vector<std::pair<DesktopNotification, std::function<void(const NotifyOutcome&)>>> waiting_;
    std::vector<std::shared_ptr<SlotPtr>> calls_;
    std::set<std::uint32_t> ours_;
};

}  // namespace platform::dbus
