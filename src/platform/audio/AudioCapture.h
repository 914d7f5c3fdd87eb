#pragma once
// Hearing what the sound server plays: its clients and their playback streams (sink inputs), and
// recordings of what goes out, either the default output as a whole (its monitor, following the
// default as it changes) or the streams of chosen clients (a monitor stream per sink input,
// following inputs that come, go or move to another output).
//
// On Linux this is the PulseAudio client library (PipeWire's pulse server answers it too), on the
// layer's one connection to the server and its thread, "pulse": the layer's thread. Each change the server
// announces (clients, sink inputs, sinks, its defaults) makes that thread read them again; the
// fresh state is kept for any thread to read and handed to the recordings, which follow it.
//
// A recording's samples are float32 stereo at the rate of the first output it heard (the server
// resamples any later one, so a recording keeps one rate), handed to
// its `onFrames` on the layer's thread as the server delivers them, straight from the library's
// buffer: the callback must not block, and must copy what it keeps. One thread calls every
// recording's callbacks, so whatever they feed has one producer.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct AudioClient {
    std::uint32_t index = 0;
    std::string name;
    std::map<std::string, std::string> properties;  // application.process.id, application.id, …
    // application.process.id as a number; absent when missing or not a process id.
    std::optional<int> processID() const;
    friend bool operator==(const AudioClient&, const AudioClient&) = default;
};

struct AudioSinkInput {
    std::uint32_t index = 0;
    std::optional<std::uint32_t> client;  // absent for a stream a module made
    std::uint32_t sink = 0;
    bool corked = false;  // paused: nothing plays
    friend bool operator==(const AudioSinkInput&, const AudioSinkInput&) = default;
};

struct AudioOutput {
    std::uint32_t index = 0;
    std::string name;
    std::string monitorSource;  // the source that hears what it plays
    std::uint32_t rate = 0;
    friend bool operator==(const AudioOutput&, const AudioOutput&) = default;
};

struct AudioServerState {
    bool connected = false;
    std::optional<std::string> defaultSinkName;
    std::vector<AudioOutput> sinks;
    std::vector<AudioClient> clients;
    std::vector<AudioSinkInput> sinkInputs;

    const AudioOutput* sink(std::uint32_t index) const;
    const AudioOutput* defaultSink() const;
    friend bool operator==(const AudioServerState&, const AudioServerState&) = default;
};

// A step of the sound server that failed, with libpulse's error number (PA_ERR_*).
struct AudioCaptureFailure {
    std::string step;
    int code = 0;
};

class AudioRecording {
public:
    virtual ~AudioRecording() = default;
    // The rate of the samples delivered (the first output's); 0 before the first stream.
    virtual std::uint32_t rate() const = 0;
    // Streams recording now (one per followed sink input, or the one monitor).
    virtual std::size_t streamCount() const = 0;
    // Ends every stream; no callback runs once it returns. Any thread but the layer's.
    virtual void stop() = 0;
};

class AudioCapture {
public:
    // How much sound one delivery of a stream carries. The glow lights a beat no sooner than the
    // delivery that ends the detector's hop after it, so a delivery is kept short; but never
    // shorter than that hop (512 frames, 11.6 ms at 44.1 kHz), or an analysis of one delivery
    // would complete no hop and read as silence between two that sound. Each delivery wakes the
    // layer's thread and the analysis, which cost more than the sound itself: 16 ms, a frame at
    // 60 Hz, keeps a beat within 40 ms of the screen at three quarters of the wakes of 12 ms.
    static constexpr double deliverySeconds = 0.016;

    // Layer thread. `stream` names the delivering stream (the sink input it hears, or the
    // monitor's 0); `samples` holds `frames` × `channels` interleaved floats, valid only during
    // the call. A stream that ends (its input went or moved) reports `onStreamEnded` before any
    // stream that replaces it delivers.
    struct Listener {
        std::function<void(std::uint32_t stream, const float* samples, std::size_t frames, int channels)> onFrames;
        std::function<void(std::uint32_t stream)> onStreamEnded;
    };

    // What to record: the default output (followed), or every sink input of these clients.
    struct Target {
        bool wholeOutput = false;
        std::vector<std::uint32_t> clients;
    };

    virtual ~AudioCapture() = default;

    // The latest state the layer read (connected false before the first, or while no server
    // answers). Any thread.
    virtual AudioServerState state() const = 0;
    // Waits, at most `timeout` seconds, for a state the layer read after this call; absent
    // when the server did not answer in time. Any thread but the layer's.
    virtual std::optional<AudioServerState> freshState(double timeout) = 0;
    // Called on the layer's thread after each new state. Replaces the previous handler.
    virtual void setStateHandler(std::function<void(const AudioServerState&)> handler) = 0;

    // Starts recording and waits (at most `timeout` seconds) until the first streams run. The
    // failure names the step ("connect", "create stream", "start stream") and libpulse's error
    // number; recording the whole output without a default one fails with the step "no output"
    // and code 0. Clients without playback streams yet are followed all the same: their
    // streams are recorded as they come. Streams lost with the server do not come back; the
    // owner starts a new recording. Any thread but the layer's.
    virtual std::shared_ptr<AudioRecording> record(const Target& target, Listener listener,
                                                   AudioCaptureFailure& failure, double timeout = 5) = 0;

    // A capture client of the server `server` ("unix:/path"), or the environment's. Connects on
    // first use and again after the server went away.
    static std::shared_ptr<AudioCapture> pulse(const std::optional<std::string>& server = std::nullopt);
};

}  // namespace platform
