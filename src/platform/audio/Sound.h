#pragma once
// A sound to play: made from WAV bytes held in memory or from a WAV file, with a volume, looping
// and a position, played on the sound server as a short "event" stream (media.role "event"), so
// the desktop's rules for notification sounds apply and the music is left alone.
//
// On Linux this is the PulseAudio client library (which PipeWire's pulse server answers too),
// on the layer's one connection to the server, shared with its outputs, capture and routing. Without a sound server every operation
// does nothing; the log says so once. All calls on the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/ProcessIdentity.h"

namespace platform {

// Samples as read from a WAV container: interleaved, -1 … 1.
struct DecodedSound {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;

    std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
};

// RIFF/WAVE with integer PCM of 8, 16, 24 or 32 bits or 32-bit float, 1 to 8 channels, any
// chunks between. Absent for anything else, a truncated header or an impossible size.
std::optional<DecodedSound> decodeWAV(const Data& bytes);

class Sound {
public:
    struct Options {
        std::optional<std::string> server;  // "unix:/path"; absent: the server the environment names
        std::string name = ProcessIdentity::current().name;  // media.name, as the desktop's mixer shows it
        std::string role = "event";         // media.role
    };

    virtual ~Sound() = default;

    // Absent when the bytes or the file are not a sound we can read.
    static std::shared_ptr<Sound> fromWAV(const Data& bytes, Options options);
    static std::shared_ptr<Sound> fromWAV(const Data& bytes) { return fromWAV(bytes, Options()); }
    static std::shared_ptr<Sound> fromFile(const std::string& path, Options options);
    static std::shared_ptr<Sound> fromFile(const std::string& path) { return fromFile(path, Options()); }

    virtual double duration() const = 0;  // seconds
    // Linear amplitude 0 … 1 (the server's software volume of the stream).
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;
    // A looping sound starts again from its beginning until it is stopped.
    virtual void setLoops(bool loops) = 0;
    virtual bool loops() const = 0;
    // Where the next play continues, in seconds from the start; held to the sound's length.
    virtual void setPosition(double seconds) = 0;
    virtual double position() const = 0;
    // Plays from the position on a stream of its own, however soon after the last play;
    // playing already, it goes on.
    virtual void play() = 0;
    // Silences at once (the stream goes) and goes back to the start.
    virtual void stop() = 0;
    // From play() until stop() or, without looping, until the last sample has been heard.
    virtual bool isPlaying() const = 0;
};

}  // namespace platform
