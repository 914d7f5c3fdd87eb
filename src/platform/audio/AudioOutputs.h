#pragma once
// The sound server's outputs: every sink with its properties, the default sink, the default
// sink's volume and mute, and the two things we change (a sink's volume, the default sink).
//
// On Linux this is the PulseAudio client library, which speaks to PulseAudio and to PipeWire's
// pulse server alike, on the layer's one connection to the server and its thread. Each change
// the server announces to sinks or its defaults makes that thread read the sinks and the
// server's defaults again, and the fresh snapshot is posted to the main loop. Observers run on
// the main loop only when the snapshot differs from the one before.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/HandlerList.h"

namespace platform {

struct AudioSink {
    std::uint32_t index = 0;                        // the server's id of the sink
    std::string name;                               // stable name (the unique id)
    std::string description;                        // the name shown to the user
    std::map<std::string, std::string> properties;  // device.bus, api.bluez5.address, ...
    std::optional<double> volume;                   // loudest channel, 0 … 1 (above 100 % reads 1)
    bool muted = false;
    std::uint32_t rate = 0;                         // samples per second
    // A sink of ours standing in for a device (the equalizer's route): that device's name. Read
    // from the `standsForProperty` of sinks named in our own namespace only.
    std::optional<std::string> standsFor;
    friend bool operator==(const AudioSink&, const AudioSink&) = default;
};

// The property a sink of ours carries to name the device it stands in for, and the namespace its
// name must be in for the property to count.
inline constexpr const char* standsForProperty = "dev.tolvin.stands-for";
inline constexpr const char* ownSinkPrefix = "dev.tolvin.";

struct AudioSnapshot {
    bool connected = false;  // the sound server answered
    std::vector<AudioSink> sinks;
    // The default output as the user knows it: while a sink of ours is the server's default and
    // stands in for a device that is there, that device (its name, volume and mute are what the
    // island and the HUDs show, and what they change).
    std::optional<std::string> defaultSinkName;
    // The server's own default, ours included.
    std::optional<std::string> serverDefaultSinkName;

    const AudioSink* sink(const std::string& name) const;
    const AudioSink* defaultSink() const { return defaultSinkName ? sink(*defaultSinkName) : nullptr; }
    friend bool operator==(const AudioSnapshot&, const AudioSnapshot&) = default;
};

class AudioOutputs {
public:
    virtual ~AudioOutputs() = default;
    // The last snapshot that reached the main loop (empty and not connected before the first).
    virtual AudioSnapshot snapshot() const = 0;
    // Main loop: after each snapshot that differs from the previous one.
    [[nodiscard]] virtual ObserverToken observe(std::function<void()> handler) = 0;
    // Scales every channel so that the loudest is at `level` (0 … 1): the balance stays.
    virtual void setVolume(const std::string& sinkName, double level) = 0;
    virtual void setDefaultOutput(const std::string& sinkName) = 0;
    virtual void setMuted(const std::string& sinkName, bool muted) = 0;

    // The PulseAudio client on `server` ("unix:/path"), or the server the environment names.
    static std::shared_ptr<AudioOutputs> pulse(const std::optional<std::string>& server = std::nullopt);
};

}  // namespace platform
