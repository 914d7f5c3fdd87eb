#include "app/Headphones/HeadphonesWatcher.h"

#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

std::shared_ptr<HeadphonesWatcher> HeadphonesWatcher::make(std::shared_ptr<AudioDevices> audio,
                                                           std::shared_ptr<platform::BluetoothDevices> bluetooth) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::shared_ptr<HeadphonesWatcher>(new HeadphonesWatcher(std::move(audio), std::move(bluetooth)));
}

HeadphonesWatcher::~HeadphonesWatcher() {
    observation_.cancel();
    refreshTask_.cancel();
}

std::vector<OutputDevice> HeadphonesWatcher::bluetoothOutputs() const {
    std::vector<OutputDevice> out;
    for (const auto& o : audio_->outputs.peek())
        if (o.transport == OutputTransport::bluetooth) out.push_back(o);
    return out;
}

void HeadphonesWatcher::start() {
    VANTOR_CHECK_MAIN_THREAD();
    if (started_) return;
    started_ = true;
    audio_->start();
    known_.clear();
    // Before the sound server's first answer the list is empty, not a list without headphones.
    awaitingBaseline_ = true;
    if (audio_->isConnected.peek()) takeBaseline();
    if (bluetooth_) {
        std::weak_ptr<HeadphonesWatcher> weak = weak_from_this();
        // A battery reading changed, or a device came or went: report the followed output anew.
        bluetoothToken_ = bluetooth_->observe(platform::weakAction(weak, [](HeadphonesWatcher& self) {
            if (self.started_ && self.following_ && self.current_) self.report(false, false);
        }));
    }
    observe();
}

// The outputs as the sound server shows them when it first answers: nothing here is new.
void HeadphonesWatcher::takeBaseline() {
    awaitingBaseline_ = false;
    baseline_ = audio_->baselines();
    const auto outs = bluetoothOutputs();
    known_.clear();
    for (const auto& o : outs) known_.insert(o.uid);
    if (outs.empty()) {
        forget();
        return;
    }
    if (following_)
        for (const auto& o : outs)
            if (o.uid == following_->uid) {
                following_ = o;  // the same output, perhaps under a new index: its loop goes on
                return;
            }
    refresh(outs.front(), false);
}

void HeadphonesWatcher::forget() {
    refreshTask_.cancel();
    following_.reset();
    if (current_) {
        current_.reset();
        if (onChange) onChange(std::nullopt);
    }
}

void HeadphonesWatcher::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    started_ = false;
    refreshTask_.cancel();
    observation_.cancel();
    bluetoothToken_.cancel();
}

void HeadphonesWatcher::observe() {
    std::weak_ptr<HeadphonesWatcher> weak = weak_from_this();
    platform::withObservationTracking(
        [this] {
            audio_->isConnected.get();
            return audio_->outputs.get().size();
        },
        [weak] {
            // After the change has been stored, on a later turn.
            platform::RunLoop::main().post(platform::weakAction(weak, [](HeadphonesWatcher& self) {
                if (!self.started_) return;
                self.outputsChanged();
                self.observe();
            }));
        },
        &observation_);
}

void HeadphonesWatcher::outputsChanged() {
    if (!audio_->isConnected.peek()) {
        // The sound server went away (or is restarting): what is shown stays until it answers.
        awaitingBaseline_ = true;
        return;
    }
    if (awaitingBaseline_ || audio_->baselines() != baseline_) {
        takeBaseline();
        return;
    }
    const auto outs = bluetoothOutputs();
    std::vector<OutputDevice> fresh;
    for (const auto& o : outs)
        if (!known_.count(o.uid)) fresh.push_back(o);
    known_.clear();
    for (const auto& o : outs) known_.insert(o.uid);
    if (!fresh.empty()) {
        refresh(fresh.front(), true);
    } else if (outs.empty() && (current_ || following_)) {
        // The last Bluetooth output left: its loop ends even before a first report.
        forget();
    }
}

HeadphoneDevice HeadphonesWatcher::device(const OutputDevice& output, const std::optional<std::string>& address,
                                          const std::vector<platform::BluetoothDevice>& devices) {
    if (address)
        if (const auto* d = platform::BluetoothDevices::find(devices, *address)) {
            HeadphoneDevice h;
            h.name = d->name.empty() ? output.name : d->name;
            h.address = d->address;
            h.kind = HeadphoneKinds::classify(h.name, HeadphoneBattery::productIDFromModalias(d->modalias), std::nullopt);
            h.isConnected = d->connected;
            if (d->battery) h.main = *d->battery / 100.0;
            return h;
        }
    HeadphoneDevice h;
    h.name = output.name;
    h.kind = HeadphoneKinds::classify(output.name, std::nullopt, std::nullopt);
    h.isConnected = true;
    return h;
}

void HeadphonesWatcher::refresh(const OutputDevice& output, bool announce) {
    refreshTask_.cancel();
    following_ = output;
    std::weak_ptr<HeadphonesWatcher> weak = weak_from_this();
    refreshTask_ = platform::spawn(weak, [weak, announce]() -> platform::Task<> {
        bool first = announce;
        for (;;) {
            {
                auto self = platform::lockOrEnd(weak);
                self->report(first, true);
            }
            first = false;
            co_await platform::sleepFor(refreshInterval);
        }
    });
}

void HeadphonesWatcher::report(bool announce, bool always) {
    // Without the sound server the output's address is unknown: keep the last reading.
    if (!following_ || !audio_->isConnected.peek()) return;
    std::optional<std::string> address;
    for (const auto& sink : audio_->source()->snapshot().sinks)
        if (sink.name == following_->uid) address = HeadphoneBattery::bluetoothAddress(sink.properties);
    const auto devices = bluetooth_ ? bluetooth_->devices() : std::vector<platform::BluetoothDevice>{};
    auto d = device(*following_, address, devices);
    const bool changed = current_ != d;
    current_ = d;
    // Every refresh reports; a Bluetooth change reports only when the device's reading moved.
    if (!always && !changed) return;
    if (onChange) onChange(d);
    if (announce && onConnect) onConnect(d);
}

}  // namespace tolvin
