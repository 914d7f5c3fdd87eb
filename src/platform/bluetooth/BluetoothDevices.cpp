/*
 * Keeps a list of BlueZ's devices in step with the service and tells observers when it differs.
 * Signals and changes of the service's owner lead to reread, which asks for the whole object tree;
 * readObjects turns the reply into devices, and publish stores them and fires the handlers. When
 * the service leaves the bus, an empty list is published. A failed or malformed reply leaves the
 * last list standing.
 */
#include "platform/bluetooth/BluetoothDevices.h"

#include <strings.h>

#include "platform/dbus/BusConnection.h"

namespace platform {

// The result points into the caller's vector and lasts only as long as that does; passing the
// temporary from devices() directly leaves nothing to keep. An empty address matches no device,
// even one whose own address is empty.
const BluetoothDevice* BluetoothDevices::find(const std::vector<BluetoothDevice>& devices, const std::string& address) {
    if (address.empty()) return nullptr;
    for (const auto& d : devices)
        if (::strcasecmp(d.address.c_str(), address.c_str()) == 0) return &d;
    return nullptr;
}

namespace {

using mpris::BusDictionary;

// A missing key and a value that is not text both come back as an empty string.
std::string text(const BusDictionary& d, const char* key) {
    const auto* v = mpris::find(d, key);
    return v ? v->asText().value_or("") : "";
}

// a{oa{sa{sv}}} → devices. Objects without Device1 are left out.
int readObjects(sd_bus_message* m, std::vector<BluetoothDevice>& out) {
    // Errors are returned as negative errno values. sd-bus answers 0 when the expected item is not
    // there, which is turned into -EBADMSG so that callers need only test for a negative result.
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}");
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        if ((r = sd_bus_message_read_basic(m, 'o', &path)) <= 0) return r < 0 ? r : -EBADMSG;
        // The interfaces of an object can come in either order, so both dictionaries are gathered
        // before a device is built.
        std::optional<BusDictionary> device, battery;
        if ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}")) <= 0) return r < 0 ? r : -EBADMSG;
        while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}")) > 0) {
            const char* interface = nullptr;
            if ((r = sd_bus_message_read_basic(m, 's', &interface)) <= 0) return r < 0 ? r : -EBADMSG;
            const std::string name = interface ? interface : "";
            if (name == "org.bluez.Device1" || name == "org.bluez.Battery1") {
                BusDictionary d;
                if ((r = mpris::readDictionary(m, d)) < 0) return r;
                (name == "org.bluez.Device1" ? device : battery) = std::move(d);
            } else if ((r = sd_bus_message_skip(m, "a{sv}")) < 0) {
                return r;
            }
            if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        }
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        // Skipped only after the object's containers are closed, so the reader stands at the next
        // object.
        if (!device) continue;
        BluetoothDevice d;
        d.path = path ? path : "";
        d.address = text(*device, "Address");
        d.name = text(*device, "Alias");
        if (d.name.empty()) d.name = text(*device, "Name");
        d.icon = text(*device, "Icon");
        d.modalias = text(*device, "Modalias");
        if (const auto* c = mpris::find(*device, "Connected")) d.connected = c->asBool().value_or(false);
        if (battery)
            if (const auto* p = mpris::find(*battery, "Percentage"))
                if (auto v = p->asInteger(); v && *v >= 0 && *v <= 100) d.battery = static_cast<int>(*v);
        out.push_back(std::move(d));
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

class BluezDevices final : public BluetoothDevices {
public:
    explicit BluezDevices(std::shared_ptr<dbus::BusConnection> connection) : connection_(std::move(connection)) {
        auto onSignal = [this](sd_bus_message* m) {
            // The match rules name no sender, so signals from other services arrive here as well.
            // owner_ is still null while the constructor sets up the matches.
            if (owner_ && owner_->isFromOwner(m)) reread();
        };
        objects_ = connection_->match("type='signal',interface='org.freedesktop.DBus.ObjectManager'", onSignal);
        properties_ = connection_->match("type='signal',interface='org.freedesktop.DBus.Properties',"
                                         "member='PropertiesChanged',path_namespace='/org/bluez'",
                                         onSignal);
        owner_ = std::make_unique<dbus::ServiceOwner>(connection_, "org.bluez", [this](const std::string& owner) {
            if (owner.empty()) {
                // Dropping the pending call first keeps a late reply from filling the list again
                // after the service has gone.
                call_.reset();
                publish({});
            } else {
                reread();
            }
        });
    }
    ~BluezDevices() override {
        // The callbacks capture this, so they are released before the list and handlers they use
        // are destroyed.
        call_.reset();
        objects_.reset();
        properties_.reset();
        owner_.reset();
    }

    std::vector<BluetoothDevice> devices() const override { return devices_; }
    ObserverToken observe(std::function<void()> handler) override { return handlers_.add(std::move(handler)); }

private:
    void reread() {
        // Addressed to the current owner's own bus name. Assigning call_ replaces an earlier
        // request, so a burst of signals leaves just the newest one pending.
        call_ = connection_->call(owner_->owner(), "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr,
                                  [this](sd_bus_message* m) {
                                      if (sd_bus_message_is_method_error(m, nullptr)) return;
                                      std::vector<BluetoothDevice> list;
                                      if (readObjects(m, list) >= 0) publish(std::move(list));
                                  });
    }
    void publish(std::vector<BluetoothDevice> list) {
        // Changes to properties that are not kept, such as signal strength, end here without a
        // notice. The list is stored before the handlers run, so they read the new one.
        if (list == devices_) return;
        devices_ = std::move(list);
        handlers_.fire();
    }

    std::shared_ptr<dbus::BusConnection> connection_;
    std::unique_ptr<dbus::ServiceOwner> owner_;
    dbus::SlotPtr objects_, properties_, call_;
    std::vector<BluetoothDevice> devices_;
    HandlerList handlers_;
};

}  // namespace

std::shared_ptr<BluetoothDevices> BluetoothDevices::bluez(const std::optional<std::string>& address) {
    auto connection = dbus::BusConnection::open(dbus::BusConnection::Kind::system, address);
    if (!connection) return nullptr;
    return std::make_shared<BluezDevices>(std::move(connection));
}

}  // namespace platform
