/*
 * Publishes the sound server's outputs as observable values and reports level changes of the
 * default output. AudioDevices re-reads a whole snapshot on each notification, while requests go
 * the other way, with an id resolved to a sink name before the source is asked. VolumeMonitor
 * observes its source on its own and compares each reading with the last one it kept. Neither
 * class calls the other, so their owner has to pass a monitor reading on to volumeChanged().
 */
#include "app/System/AudioDevices.h"

#include <cmath>
#include <utility>

#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

std::shared_ptr<AudioDevices> AudioDevices::make(std::shared_ptr<platform::AudioOutputs> source) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::shared_ptr<AudioDevices>(new AudioDevices(std::move(source)));
}

void AudioDevices::start() {
    VANTOR_CHECK_MAIN_THREAD();
    if (isRunning_) return;
    isRunning_ = true;
    std::weak_ptr<AudioDevices> weak = weak_from_this();
    listener_ = source_->observe(platform::weakAction(weak, [](AudioDevices& self) { self.reload(true); }));
    // Needed on a restart too: defaultSink_ still holds the name from before stop(), and a default
    // changed in between must not be announced.
    awaitingBaseline_ = true;
    reload(false);
}

void AudioDevices::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    listener_.cancel();
    isRunning_ = false;
}

void AudioDevices::reload(bool announce) {
    const auto snapshot = source_->snapshot();
    std::vector<OutputDevice> devices;
    for (const auto& sink : snapshot.sinks) {
        if (sink.standsFor) continue;  // the equalizer's own sink is no device of its own
        devices.push_back({sink.index, sink.name, sink.description, OutputTransports::fromSinkProperties(sink.properties)});
    }
    outputs.set(OutputDeviceList::ordered(std::move(devices)));
    const auto* current = snapshot.defaultSink();
    currentID.set(current ? std::optional<std::uint32_t>(current->index) : std::nullopt);
    if (!current) {
        volume.set(std::nullopt);
    } else {
        volume.set(current->volume);
        isMuted.set(current->muted);
    }
    if (!snapshot.connected) {
        // Whatever the server shows when it answers again was not switched by anyone.
        awaitingBaseline_ = true;
        isConnected.set(false);
        // Leaves defaultSink_ as it was; the next connected reading replaces it without
        // announcing.
        return;
    }
    // Stored before the returns below, so silent readings move the comparison on as well. A
    // default that goes from A to none and back to A is announced on its return, because the empty
    // reading replaced the name.
    const auto before = std::exchange(defaultSink_, current ? std::optional<std::string>(current->name) : std::nullopt);
    const bool baseline = std::exchange(awaitingBaseline_, false);
    if (baseline) ++baselines_;
    isConnected.set(true);
    if (!announce || baseline || !defaultSink_ || defaultSink_ == before) return;
    // Searches the filtered list, so a default that stands for another sink is not announced.
    for (const auto& device : outputs.peek())
        if (device.uid == *defaultSink_) {
            if (onDefaultChange) onDefaultChange(device);
            return;
        }
}

void AudioDevices::setVolume(double level) {
    VANTOR_CHECK_MAIN_THREAD();
    if (std::isnan(level)) return;
    // NaN had to go first: it fails both comparisons and would pass through unchanged. Here 1.4
    // becomes 1 and -0.2 becomes 0.
    level = level <= 0 ? 0 : (level > 1 ? 1 : level);
    volume.set(level);
    if (auto id = currentID.peek())
        if (auto name = sinkName(*id)) source_->setVolume(*name, level);
}

// Publishes without writing to the source, so an observed level never returns to the server as a
// request.
void AudioDevices::volumeChanged(double level, bool muted) {
    VANTOR_CHECK_MAIN_THREAD();
    volume.set(level);
    isMuted.set(muted);
}

void AudioDevices::setDefaultOutput(std::uint32_t id) {
    VANTOR_CHECK_MAIN_THREAD();
    if (auto name = sinkName(id)) source_->setDefaultOutput(*name);
}

std::optional<std::string> AudioDevices::sinkName(std::uint32_t id) const {
    VANTOR_CHECK_MAIN_THREAD();
    // Includes the sinks reload() leaves out, so setVolume() still works when one of those is the
    // default.
    for (const auto& sink : source_->snapshot().sinks)
        if (sink.index == id) return sink.name;
    return std::nullopt;
}

std::shared_ptr<VolumeMonitor> VolumeMonitor::make(std::shared_ptr<platform::AudioOutputs> source) {
    return std::shared_ptr<VolumeMonitor>(new VolumeMonitor(std::move(source)));
}

void VolumeMonitor::start() {
    if (listener_.isActive()) return;
    std::weak_ptr<VolumeMonitor> weak = weak_from_this();
    listener_ = source_->observe(platform::weakAction(weak, &VolumeMonitor::changed));
    device_.reset();
    attach(source_->snapshot());
}

void VolumeMonitor::stop() { listener_.cancel(); }

void VolumeMonitor::attach(const platform::AudioSnapshot& snapshot) {
    device_ = snapshot.defaultSinkName;
    const auto* sink = snapshot.defaultSink();
    if (!sink) return;  // the baseline stays until a default output appears
    // Without a level the baseline is cleared, and the first level this output shows later is
    // reported.
    if (sink->volume)
        lastReading_ = Reading{*sink->volume, sink->muted};
    else
        lastReading_.reset();
}

void VolumeMonitor::changed() {
    const auto snapshot = source_->snapshot();
    if (snapshot.defaultSinkName != device_) {
        // Another default output: its level becomes the baseline, nothing is reported.
        attach(snapshot);
        return;
    }
    const auto* sink = snapshot.defaultSink();
    if (!sink || !sink->volume) return;
    const Reading reading{*sink->volume, sink->muted};
    // A dropped reading does not move the baseline, so small steps add up: from 0.5000, a reading
    // of 0.5004 is ignored, but 0.5012 is then 0.0012 away and reported.
    if (lastReading_ && std::fabs(lastReading_->level - reading.level) < threshold && lastReading_->muted == reading.muted)
        return;
    lastReading_ = reading;
    if (onChange) onChange(reading.level, reading.muted);
}

}  // namespace tolvin
