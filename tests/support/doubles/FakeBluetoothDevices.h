/*
 * Serves a device list from memory, and set() fires the handlers only for a real change, once the
 * new list is in place.
 */
#pragma once
// A Bluetooth device list the test sets.
#include <vector>

#include "platform/bluetooth/BluetoothDevices.h"
#include "platform/runtime/HandlerList.h"

namespace platform {

class FakeBluetoothDevices : public BluetoothDevices {
public:
    std::vector<BluetoothDevice> list;
    std::vector<BluetoothDevice> devices() const override { return list; }
    ObserverToken observe(std::function<void()> handler) override { return handlers_.add(std::move(handler)); }
    // The comparison includes order, so the same devices in another order count as a change.
    void set(std::vector<BluetoothDevice> devices) {
        if (devices == list) return;
        list = std::move(devices);
        handlers_.fire();
    }

private:
    HandlerList handlers_;
};

}  // namespace platform
