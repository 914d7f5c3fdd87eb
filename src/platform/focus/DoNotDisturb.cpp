/*
 * Keeps the last reading of the notification server's Inhibited property and tells observers when
 * it changes. A new owner of the bus name or a PropertiesChanged signal from the current owner
 * leads to reread(), which asks for the property; the reply goes to publish(), which stores it and
 * fires the handlers. When the name loses its owner, the reading becomes absent.
 */
#include "platform/focus/DoNotDisturb.h"

#include "platform/dbus/BusConnection.h"

namespace platform {

namespace {

constexpr const char* serverName = "org.freedesktop.Notifications";
constexpr const char* serverPath = "/org/freedesktop/Notifications";

class ServerInhibition final : public NotificationInhibition {
public:
    explicit ServerInhibition(std::shared_ptr<dbus::BusConnection> connection) : connection_(std::move(connection)) {
        changes_ = connection_->match(
            "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
            "path='/org/freedesktop/Notifications'",
            [this](sd_bus_message* m) {
                // This match is set up before owner_ exists, hence the null test. The signal's
                // contents are not used; the property is fetched again.
                if (owner_ && owner_->isFromOwner(m)) reread();
            });
        owner_ = std::make_unique<dbus::ServiceOwner>(connection_, serverName, [this](const std::string& owner) {
            if (owner.empty()) {
                // The outstanding Get is dropped first, so that a reply from the departed server
                // cannot replace the absent reading.
                call_.reset();
                publish(std::nullopt);
            } else {
                reread();
            }
        });
    }
    ~ServerInhibition() override {
        // The callbacks capture this. Left to member order, handlers_ and value_ would be
        // destroyed before the slots and the owner watch that lead to them.
        call_.reset();
        changes_.reset();
        owner_.reset();
    }
    std::optional<bool> inhibited() const override { return value_; }
    ObserverToken observe(std::function<void()> handler) override { return handlers_.add(std::move(handler)); }

private:
    void reread() {
        call_ = connection_->call(
            owner_->owner(), serverPath, "org.freedesktop.DBus.Properties", "Get",
            [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", serverName, "Inhibited"); },
            [this](sd_bus_message* m) {
                std::optional<bool> v;
                int b = 0;
                // A server without the property answers with an error: no reading from it.
                if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "v", "b", &b) >= 0) v = b != 0;
                publish(v);
            });
    }
    void publish(std::optional<bool> v) {
        // Absent and false are different readings: a server that appears and reports false still
        // fires the handlers, while a repeated false does not.
        if (v == value_) return;
        value_ = v;
        handlers_.fire();
    }

    std::shared_ptr<dbus::BusConnection> connection_;
    std::unique_ptr<dbus::ServiceOwner> owner_;
    dbus::SlotPtr changes_, call_;
    std::optional<bool> value_;
    HandlerList handlers_;
};

}  // namespace

std::shared_ptr<NotificationInhibition> NotificationInhibition::session(const std::optional<std::string>& address) {
    auto connection = dbus::BusConnection::open(dbus::BusConnection::Kind::session, address);
    if (!connection) return nullptr;
    return std::make_shared<ServerInhibition>(std::move(connection));
}

}  // namespace platform
