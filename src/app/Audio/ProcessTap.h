#pragma once
// Hears what the music players (or the whole computer) play, without changing what the user
// hears, and writes it as mono samples into a ring that the glow's audio engine drains.
//
// On Linux a tap is a recording of the sound server (platform/audio AudioCapture): the whole
// computer is the default output's monitor, following the default; the players are a monitor
// stream per playback stream of the chosen processes, summed, following streams that come, go or
// move. Every delivery is mixed down on the sound layer's thread, the ring's one producer, into
// scratch made before the tap starts: no allocation, lock or log there.
//
// The processes of the system are the sound server's clients (AudioProcess::list).
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Audio/RingBuffer.h"
#include "platform/audio/AudioCapture.h"

namespace tolvin {

class ProcessTapError : public std::runtime_error {
public:
    enum class Kind { failed, noProcesses, noOutputDevice };

    static ProcessTapError failed(std::string what, std::int32_t status);
    static ProcessTapError noProcesses() { return ProcessTapError(Kind::noProcesses, {}, 0); }
    static ProcessTapError noOutputDevice() { return ProcessTapError(Kind::noOutputDevice, {}, 0); }

    Kind kind() const { return kind_; }
    const std::string& step() const { return what_; }  // for `failed`
    std::int32_t status() const { return status_; }     // libpulse's error number, for `failed`
    std::string description() const { return std::runtime_error::what(); }
    friend bool operator==(const ProcessTapError& a, const ProcessTapError& b) {
        return a.kind_ == b.kind_ && a.what_ == b.what_ && a.status_ == b.status_;
    }

private:
    ProcessTapError(Kind kind, std::string what, std::int32_t status);
    Kind kind_;
    std::string what_;
    std::int32_t status_;
};

struct AudioProcess {
    std::uint32_t object = 0;  // the sound server's client index
    std::string bundleID;      // the process's identity; empty when none can be read
    bool isPlaying = false;    // it has a playback stream that is not paused

    friend bool operator==(const AudioProcess&, const AudioProcess&) = default;

    // The players the glow listens to, by identity prefix.
    static const std::array<const char*, 2>& playerBundlePrefixes();

    // What a client is, from the players' owners (process id → player identity) and the
    // client's properties: a player's identity when its process owns a player's bus name or
    // descends from the owner, else application.id, else the binary's name, else empty.
    // `parentOf` gives a process's parent (the default reads /proc).
    using PlayerOwners = std::map<int, std::string>;
    static std::string identity(const platform::AudioClient& client, const PlayerOwners& owners,
                                const std::function<std::optional<int>(int)>& parentOf = {});

    // The processes of the sound server `capture` talks to; with `playersOnly` only those whose
    // identity begins with one of playerBundlePrefixes(). Identities are kept per client (read
    // once while it lives, forgotten once it is gone). `owners` is asked only when a client
    // is new (default: the MPRIS players of the session bus). Any thread.
    static std::vector<AudioProcess> list(bool playersOnly, platform::AudioCapture& capture,
                                          const std::function<PlayerOwners()>& owners = {});
    // The same on the application's shared capture connection.
    static std::vector<AudioProcess> list(bool playersOnly);
};

// Mono mix-down of one delivery into the ring. A buffer is interleaved when the list holds one
// (its channels averaged), else one channel each (summed at 1/buffer count; a buffer without
// data adds nothing but still counts). At most `scratch.size()` frames (16,384 for a tap) are
// taken; frames beyond that are ignored. Returns the samples the ring took.
struct AudioBufferView {
    int channels = 1;
    const void* data = nullptr;
    std::uint32_t byteSize = 0;
};
std::int64_t mixDown(std::span<const AudioBufferView> buffers, std::span<float> scratch, RingBuffer& ring);

// Sums several mono streams that arrive one delivery at a time on one thread: each stream adds
// at its own position, and the ring receives what every live stream has reached. A stream that
// falls more than `lag` frames behind the furthest counts as silent for what it missed. All
// storage is made at construction; at most `lanes` streams are summed (more are ignored).
class StreamSum {
public:
    static constexpr std::int64_t capacity = 32768;
    // A stream this far behind the furthest counts as silent for what it missed. Live streams
    // deliver in turn, a delivery (12 ms) or so apart; a paused one (corked) delivers nothing and
    // would hold the sum, and the glow's beat with it, back by the whole lag.
    static constexpr std::int64_t lag = 1024;
    static constexpr std::size_t lanes = 32;

    StreamSum();
    void add(std::uint32_t stream, std::span<const float> mono, RingBuffer& ring);
    void end(std::uint32_t stream, RingBuffer& ring);
    void reset();

private:
    struct Lane {
        std::uint32_t stream = 0;
        std::int64_t position = 0;
        bool used = false;
    };
    Lane* lane(std::uint32_t stream);
    void commit(RingBuffer& ring);

    std::unique_ptr<float[]> sum_;
    std::array<Lane, lanes> lanes_{};
    std::int64_t committed_ = 0;
};

class ProcessTap {
public:
    static constexpr std::size_t scratchFrames = 16384;

    // A stopped tap writing into `ring`; sampleRate 48,000. Without a capture, the application's
    // shared connection to the sound server.
    explicit ProcessTap(std::shared_ptr<RingBuffer> ring, std::shared_ptr<platform::AudioCapture> capture = nullptr);
    ~ProcessTap();
    ProcessTap(const ProcessTap&) = delete;
    ProcessTap& operator=(const ProcessTap&) = delete;

    // Stops what runs, then records `processes` (client indexes), or with `wholeMac` the
    // default output. Throws ProcessTapError. One serial queue calls start and stop.
    void start(const std::vector<std::uint32_t>& processes, bool wholeMac);
    // No callback writes into the ring once it returns. Safe at any time and repeatedly.
    void stop();
    bool isRunning() const { return recording_ != nullptr; }

    // Rate of the delivered samples; 48,000 until a start reads the output's.
    double sampleRate() const { return sampleRate_; }
    // Streams recording now.
    std::size_t streamCount() const { return recording_ ? recording_->streamCount() : 0; }

    // The default output's name; throws noOutputDevice when there is none.
    static std::string outputUID(platform::AudioCapture& capture);
    // The application's connection for taps and process lists (the environment's server).
    static std::shared_ptr<platform::AudioCapture> sharedCapture();

private:
    // Made per start, owned by the callbacks until the recording stops.
    struct Scratch;

    std::shared_ptr<RingBuffer> ring_;
    std::shared_ptr<platform::AudioCapture> capture_;
    std::shared_ptr<platform::AudioRecording> recording_;
    std::shared_ptr<Scratch> scratch_;
    double sampleRate_ = 48000;
};

}  // namespace tolvin
