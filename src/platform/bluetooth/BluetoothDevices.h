#pragma once
// Bluetooth devices as BlueZ knows them (org.bluez on the system bus): each device's address,
// name, icon, modalias, connection and battery (org.bluez.Battery1, where the device reports one).
// The whole object tree is read again (GetManagedObjects) whenever BlueZ — its current owner
// only — announces added or removed interfaces or changed properties.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/HandlerList.h"

namespace platform {

struct BluetoothDevice {
    std::string path;
    std::string address;  // "AA:BB:CC:DD:EE:FF"
    std::string name;     // Alias, else Name
    std::string icon;     // "audio-headset", "audio-headphones", ...
    std::string modalias; // "bluetooth:v004Cp200Ed0100"
    bool connected = false;
    std::optional<int> battery;  // percent 0 … 100
    friend bool operator==(const BluetoothDevice&, const BluetoothDevice&) = default;
};

class BluetoothDevices {
public:
    virtual ~BluetoothDevices() = default;
    virtual std::vector<BluetoothDevice> devices() const = 0;
    // Main loop: after the device list changed. Dropping the token removes the handler.
    [[nodiscard]] virtual ObserverToken observe(std::function<void()> handler) = 0;

    // BlueZ on the bus at `address` (absent: the system bus). Null when the bus cannot be opened;
    // an empty list while BlueZ does not run.
    static std::shared_ptr<BluetoothDevices> bluez(const std::optional<std::string>& address = std::nullopt);
    // The device with this address (compared without regard to case).
    static const BluetoothDevice* find(const std::vector<BluetoothDevice>& devices, const std::string& address);
};

}  // namespace platform
