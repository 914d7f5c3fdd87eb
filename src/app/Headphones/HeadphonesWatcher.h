#pragma once
// Notices Bluetooth headphones among the audio outputs and reports the current one with its
// battery (from BlueZ, matched to the output by its Bluetooth address). Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/System/AudioDevices.h"
#include "core/Headphones/Headphones.h"
#include "platform/bluetooth/BluetoothDevices.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"

namespace tolvin {

class HeadphonesWatcher : public std::enable_shared_from_this<HeadphonesWatcher> {
public:
    static constexpr double refreshInterval = 300;
    // `bluetooth` may be null (no system bus): devices are then built from the output alone.
    static std::shared_ptr<HeadphonesWatcher> make(std::shared_ptr<AudioDevices> audio,
                                                   std::shared_ptr<platform::BluetoothDevices> bluetooth);
    ~HeadphonesWatcher();

    std::function<void(const HeadphoneDevice&)> onConnect;
    std::function<void(const std::optional<HeadphoneDevice>&)> onChange;

    void start();
    void stop();
    bool started() const { return started_; }
    const std::optional<HeadphoneDevice>& current() const { return current_; }

    // The headphone for one output: BlueZ's device with the output's address when there is one
    // (its name, kind and battery), else a device made from the output's name alone.
    static HeadphoneDevice device(const OutputDevice& output, const std::optional<std::string>& address,
                                  const std::vector<platform::BluetoothDevice>& devices);

private:
    HeadphonesWatcher(std::shared_ptr<AudioDevices> audio, std::shared_ptr<platform::BluetoothDevices> bluetooth)
        : audio_(std::move(audio)), bluetooth_(std::move(bluetooth)) {}
    std::vector<OutputDevice> bluetoothOutputs() const;
    void observe();
    void outputsChanged();
    void takeBaseline();
    void forget();
    void refresh(const OutputDevice& output, bool announce);
    void report(bool announce, bool always);

    std::shared_ptr<AudioDevices> audio_;
    std::shared_ptr<platform::BluetoothDevices> bluetooth_;
    std::set<std::string> known_;
    bool started_ = false;
    bool awaitingBaseline_ = true;
    std::uint64_t baseline_ = 0;  // the audio devices' baseline this one follows
    std::optional<OutputDevice> following_;  // the output whose headphone is shown
    platform::TaskHandle refreshTask_;
    platform::ObservationHandle observation_;
    platform::ObserverToken bluetoothToken_;
    std::optional<HeadphoneDevice> current_;
};

}  // namespace tolvin
