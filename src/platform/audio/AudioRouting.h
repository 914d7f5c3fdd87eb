#pragma once
// Changes to the sound server's routing made on the equalizer's behalf: a null sink of our own
// (loaded as a module, unloaded again), the default output, and where playback streams go.
//
// On Linux this is the PulseAudio client library (PipeWire's pulse server answers it too), on the
// layer's one connection to the server and its thread, "pulse". Every call blocks its caller until
// the server answered, but never longer than the layer's timeout (2 s unless told), so that no
// caller can hang on a server that stopped answering; a caller that must end within a time of its
// own, however many calls it makes (closing at exit), limits them all with limitCalls(). Nothing
// reports success that the server did not confirm.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A step that failed, with libpulse's error number (PA_ERR_*; PA_ERR_TIMEOUT when the server did
// not answer in time, PA_ERR_INVALID for a request refused before it was sent).
struct AudioRoutingFailure {
    std::string step;
    int code = 0;
};

// What the server says about one sink, read fresh.
struct RoutedSink {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    std::optional<std::uint32_t> module;  // the module that made it, if one did
    std::string monitorSource;
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    std::vector<std::string> channelMap;  // pa_channel_position_to_string names: "front-left", …
};

// A playback stream (sink input) as the server reports it.
struct RoutedInput {
    std::uint32_t index = 0;
    std::optional<std::uint32_t> client;
    std::uint32_t sink = 0;
    bool corked = false;
};

// A recording played on elsewhere through a block of our own: what the server records from a
// source is handed, on the layer's thread, to the block together with the playback's buffer.
class AudioPipe {
public:
    virtual ~AudioPipe() = default;
    // The playback's granted fragment in frames.
    virtual std::uint32_t grantedFrames() const = 0;
    // The latest delay from recording to playing (both streams' latencies, interpolated, no round
    // trip), in nanoseconds, handed out once: 0 when none was measured since the last take.
    // Any thread.
    virtual std::uint64_t takeLatencyNanoseconds() = 0;
    // A stream failed or was ended by the server (its device or the server went): the pipe
    // carries nothing any more. Any thread.
    virtual bool ended() const = 0;
    // Ends both streams; no block runs once it returns. Never on the layer's thread.
    virtual void stop() = 0;
};

class AudioRouting {
public:
    // Real time, on the layer's thread: `input` holds `frames` stereo frames; `output` is
    // zero-filled room for as many frames of `outputChannels` interleaved floats. No allocation,
    // lock or log.
    using PipeBlock = std::function<void(const float* input, std::size_t frames, float* output, int outputChannels)>;

    struct PipeSpec {
        std::string source;                   // recorded, float32 stereo
        std::string sink;                     // played to; the stream never follows the default
        std::uint32_t rate = 48000;           // both streams
        std::vector<std::string> channelMap;  // the playback's channels; empty: front-left, front-right
        std::uint32_t fragmentFrames = 256;   // asked for
    };

    static constexpr double defaultTimeout = 2;

    // A float32 stereo null sink. The name is limited to letters, digits, '.', '-' and '_', the
    // description to printable ASCII without quotes or backslashes, so that neither can change
    // what the module's arguments say.
    struct NullSink {
        std::string name;
        std::string description;
        std::uint32_t rate = 48000;  // 1 … 384,000
        // The device this sink stands in for (AudioSink::standsFor), limited like the name; empty:
        // none.
        std::string standsFor;
    };

    // Letters, digits, '.', '-' and '_', 1 … 128 of them: what a sink's name or the device it
    // stands in for may be when sent as a module argument.
    static bool isPlainName(const std::string& name);

    virtual ~AudioRouting() = default;

    // Whether a server answers now (connecting when needed).
    virtual bool reachable() = 0;
    // This connection's client index, whose streams are our own; none while not connected.
    virtual std::optional<std::uint32_t> ownClient() = 0;
    // Loads the sink; the module's index.
    virtual std::optional<std::uint32_t> loadNullSink(const NullSink& sink, AudioRoutingFailure& failure) = 0;
    // Unloads the module that made the sink `name`; a sink that is not there is no failure. Only
    // a module whose own sink carries that name is unloaded, whatever a stale index said.
    virtual bool unloadSink(const std::string& name, AudioRoutingFailure& failure) = 0;
    virtual std::optional<std::vector<RoutedSink>> sinks(AudioRoutingFailure& failure) = 0;
    virtual std::optional<std::vector<RoutedInput>> sinkInputs(AudioRoutingFailure& failure) = 0;
    // The default sink's name; an empty optional inside means there is none.
    virtual std::optional<std::optional<std::string>> defaultSink(AudioRoutingFailure& failure) = 0;
    virtual bool setDefaultSink(const std::string& name, AudioRoutingFailure& failure) = 0;
    virtual bool moveSinkInput(std::uint32_t input, const std::string& sinkName, AudioRoutingFailure& failure) = 0;
    // Holds a sink of ours (suspended) or lets it run again, its clock starting from now. A null
    // sink of PulseAudio that no recording holds to a short latency renders up to 2 s ahead of
    // real time, and a stream moved into it then reaches its monitor only once real time caught
    // up; one held until its streams are in starts with them. PipeWire's pulse server runs its
    // sinks on the graph's clock, never ahead (and a sink resumed there stays unheard): there it
    // does nothing and succeeds.
    virtual bool holdSink(const std::string& name, bool held, AudioRoutingFailure& failure) = 0;

    // Starts the recording and the playback and waits until both run.
    virtual std::shared_ptr<AudioPipe> pipe(const PipeSpec& spec, PipeBlock block, AudioRoutingFailure& failure) = 0;

    // Every call under way, and every call made later, gives up `seconds` from now at the latest,
    // whatever its own timeout (PA_ERR_TIMEOUT): what must end in time, an exit, sets it first.
    // None lifts the limit. Any thread.
    virtual void limitCalls(std::optional<double> seconds) = 0;

    // A client of `server` ("unix:/path"), or of the environment's server.
    static std::shared_ptr<AudioRouting> pulse(const std::optional<std::string>& server = std::nullopt,
                                               double timeout = defaultTimeout);
};

}  // namespace platform
