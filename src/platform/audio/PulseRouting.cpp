#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/audio/AudioOutputs.h"
#include "platform/audio/AudioRouting.h"
#include "platform/audio/PulseConnection.h"
#include "platform/audio/RateCorrection.h"
#include "platform/audio/RealtimeKit.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/DispatchQueue.h"

namespace platform {

bool AudioRouting::isPlainName(const std::string& name) {
    if (name.empty() || name.size() > 128) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace {

Logger& routeLog() {
    static Logger logger("audio");
    return logger;
}

bool isSafeDescription(const std::string& text) {
    if (text.empty() || text.size() > 128) return false;
    for (char c : text)
        if (c < ' ' || c > '~' || c == '"' || c == '\'' || c == '\\') return false;
    return true;
}

// One request to the server and what it answered. Written on the library's thread under the
// layer's mutex; read by the caller once the operation is finished or cancelled.
struct Call {
    class PulseRouting* self = nullptr;
    bool done = false;
    int error = 0;
    std::uint32_t index = PA_INVALID_INDEX;
    std::vector<RoutedSink> sinks;
    std::vector<RoutedInput> inputs;
    std::optional<std::string> defaultSink;
    std::string serverName;
};

class PulseRouting;

// Both streams of a pipe. Its fields are touched on the layer's thread or under the loop's lock;
// `running`/`failed` under the routing's mutex as well, for the waiting caller.
class PulsePipe final : public AudioPipe {
public:
    PulsePipe(std::shared_ptr<PulseRouting> owner, AudioRouting::PipeBlock block, int outputChannels,
              bool reseekAfterUnderflow)
        : owner_(std::move(owner)),
          block_(std::move(block)),
          outputChannels_(outputChannels),
          reseekAfterUnderflow_(reseekAfterUnderflow) {}
    ~PulsePipe() override { stop(); }
    std::uint32_t grantedFrames() const override { return granted_.load(std::memory_order_relaxed); }
    std::uint64_t takeLatencyNanoseconds() override { return latency_.exchange(0); }
    bool ended() const override { return ended_.load(std::memory_order_relaxed); }
    void stop() override;

    bool start(pa_context* context, const AudioRouting::PipeSpec& spec, AudioRoutingFailure& failure);
    static void onState(pa_stream* s, void* user);
    static void onRead(pa_stream* s, std::size_t, void* user);
    static void onUnderflow(pa_stream* s, void* user);
    static void onTimingAfterUnderflow(pa_stream* s, int success, void* user);
    bool backlogged() const;
    bool late(std::size_t frames);
    bool recordingBacklogged(pa_stream* record) const;

    // The playback's target length in fragments: with less, a loaded machine's scheduling delays
    // starve it (gaps); it is also what lets the server size the device's blocks.
    static constexpr std::uint32_t playFragments = 4;
    // A device further ahead of real time than its configured latency and this is catching up.
    static constexpr pa_usec_t aheadMargin = 20'000;
    void sampleLatency(pa_stream* record, std::size_t frames);
    // Uncorks the playback once its target length is queued.
    void letGo(std::size_t bytes);

    int running = 0;
    int settled = 0;  // streams that became ready or failed
    std::optional<int> failed;

private:
    void release();

    std::shared_ptr<PulseRouting> owner_;
    const AudioRouting::PipeBlock block_;
    const int outputChannels_;
    const bool reseekAfterUnderflow_;
    pa_stream* record_ = nullptr;
    pa_stream* play_ = nullptr;
    bool stopped_ = false;
    std::atomic<std::uint32_t> granted_{0};
    std::atomic<std::uint64_t> latency_{0};
    std::atomic<bool> ended_{false};
    // The layer's thread.
    RateCorrection correction_;
    std::uint32_t playRate_ = 0;
    std::size_t framesSinceCorrection_ = 0;
    pa_usec_t targetUsec_ = 0;  // the playback's granted target length
    std::size_t queued_ = 0;    // written before the playback was let go
    bool uncorked_ = false;
    bool reseek_ = false;  // the next write goes ahead of the read index, not after the last write
    bool behindOnce_ = false;  // one timing answer after an underflow found the writes behind
    // For two seconds of sound after such a write, what comes faster than real time is recording
    // that was late, not lost (the server held up): written on, it would stay as delay.
    bool settling_ = false;
    std::chrono::steady_clock::time_point reseekAt_{};
    std::size_t sinceReseek_ = 0;  // frames written since
};

class PulseRouting final : public AudioRouting,
                           public pulse::ConnectionListener,
                           public std::enable_shared_from_this<PulseRouting> {
public:
    PulseRouting(std::shared_ptr<pulse::Connection> connection, double timeout) : connection_(std::move(connection)) {
        if (!(timeout > 0)) timeout = defaultTimeout;
        if (timeout > 60) timeout = 60;
        timeout_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout));
        Locked lock(*connection_);
        connection_->add(this);
    }

    // Every pipe holds the routing, and every call waits for its answer: nothing is left.
    ~PulseRouting() override {
        Locked lock(*connection_);
        connection_->remove(this);
    }

    bool reachable() override {
        AudioRoutingFailure failure;
        return connect(std::chrono::steady_clock::now() + timeout_, failure);
    }

    std::optional<std::uint32_t> ownClient() override {
        if (!reachable()) return std::nullopt;
        Locked lock(*connection_);
        auto* context = connection_->ready();
        if (!context) return std::nullopt;
        const auto index = pa_context_get_index(context);
        if (index == PA_INVALID_INDEX) return std::nullopt;
        return index;
    }

    std::optional<std::uint32_t> loadNullSink(const NullSink& sink, AudioRoutingFailure& failure) override {
        if (!isPlainName(sink.name) || !isSafeDescription(sink.description) || sink.rate == 0 ||
            sink.rate > 384000 || (!sink.standsFor.empty() && !isPlainName(sink.standsFor))) {
            failure = {"load sink", PA_ERR_INVALID};
            return std::nullopt;
        }
        const std::string arguments = "sink_name=" + sink.name + " sink_properties=\"device.description='" +
                                      sink.description + "'" +
                                      (sink.standsFor.empty() ? std::string()
                                                              : std::string(" ") + standsForProperty + "='" +
                                                                    sink.standsFor + "'") +
                                      "\" format=float32le rate=" + std::to_string(sink.rate) +
                                      " channels=2 channel_map=front-left,front-right";
        Call call;
        const bool ok = run("load sink", call, failure, [&](pa_context* c, Call* u) {
            return pa_context_load_module(c, "module-null-sink", arguments.c_str(), &PulseRouting::onIndex, u);
        });
        if (!ok) return std::nullopt;
        if (call.index == PA_INVALID_INDEX) {
            failure = {"load sink", PA_ERR_MODINITFAILED};
            return std::nullopt;
        }
        routeLog().debug("loaded the null sink ", sink.name, " as module ", call.index);
        return call.index;
    }

    bool unloadSink(const std::string& name, AudioRoutingFailure& failure) override {
        auto list = sinks(failure);
        if (!list) return false;
        const RoutedSink* found = nullptr;
        for (const auto& s : *list)
            if (s.name == name) found = &s;
        if (!found) return true;
        if (!found->module) {
            failure = {"unload sink", PA_ERR_NOENTITY};
            return false;
        }
        const auto module = *found->module;
        Call call;
        return run("unload sink", call, failure, [&](pa_context* c, Call* u) {
            return pa_context_unload_module(c, module, &PulseRouting::onSuccess, u);
        });
    }

    std::optional<std::vector<RoutedSink>> sinks(AudioRoutingFailure& failure) override {
        Call call;
        if (!run("read sinks", call, failure, [&](pa_context* c, Call* u) {
                return pa_context_get_sink_info_list(c, &PulseRouting::onSink, u);
            }))
            return std::nullopt;
        return std::move(call.sinks);
    }

    std::optional<std::vector<RoutedInput>> sinkInputs(AudioRoutingFailure& failure) override {
        Call call;
        if (!run("read inputs", call, failure, [&](pa_context* c, Call* u) {
                return pa_context_get_sink_input_info_list(c, &PulseRouting::onInput, u);
            }))
            return std::nullopt;
        return std::move(call.inputs);
    }

    std::optional<std::optional<std::string>> defaultSink(AudioRoutingFailure& failure) override {
        Call call;
        if (!run("read default", call, failure, [&](pa_context* c, Call* u) {
                return pa_context_get_server_info(c, &PulseRouting::onServer, u);
            }))
            return std::nullopt;
        return std::optional<std::optional<std::string>>(std::move(call.defaultSink));
    }

    bool setDefaultSink(const std::string& name, AudioRoutingFailure& failure) override {
        if (name.empty()) {
            failure = {"set default", PA_ERR_INVALID};
            return false;
        }
        Call call;
        return run("set default", call, failure, [&](pa_context* c, Call* u) {
            return pa_context_set_default_sink(c, name.c_str(), &PulseRouting::onSuccess, u);
        });
    }

    bool moveSinkInput(std::uint32_t input, const std::string& sinkName, AudioRoutingFailure& failure) override {
        if (sinkName.empty()) {
            failure = {"move input", PA_ERR_INVALID};
            return false;
        }
        Call call;
        return run("move input", call, failure, [&](pa_context* c, Call* u) {
            return pa_context_move_sink_input_by_name(c, input, sinkName.c_str(), &PulseRouting::onSuccess, u);
        });
    }

    bool holdSink(const std::string& name, bool held, AudioRoutingFailure& failure) override {
        if (!isPlainName(name)) {
            failure = {"hold sink", PA_ERR_INVALID};
            return false;
        }
        Call server;
        if (!run("hold sink", server, failure, [&](pa_context* c, Call* u) {
                return pa_context_get_server_info(c, &PulseRouting::onServer, u);
            }))
            return false;
        if (server.serverName.find("PipeWire") != std::string::npos) return true;
        Call call;
        return run("hold sink", call, failure, [&](pa_context* c, Call* u) {
            return pa_context_suspend_sink_by_name(c, name.c_str(), held ? 1 : 0, &PulseRouting::onSuccess, u);
        });
    }

    std::shared_ptr<AudioPipe> pipe(const PipeSpec& spec, PipeBlock block, AudioRoutingFailure& failure) override {
        const int channels = spec.channelMap.empty() ? 2 : int(spec.channelMap.size());
        if (spec.source.empty() || spec.sink.empty() || spec.rate == 0 || spec.rate > 384000 || !block ||
            channels > int(PA_CHANNELS_MAX) || spec.fragmentFrames == 0 || spec.fragmentFrames > 16384) {
            failure = {"create stream", PA_ERR_INVALID};
            return nullptr;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        if (!connect(deadline, failure)) return nullptr;
        // On PipeWire's pulse server a write placed ahead of the read index after an underflow
        // was not heard either, and after a stall of our thread it kept the backlog as delay
        // (60-294 ms): there the playback is left to run on as it did.
        Call server;
        AudioRoutingFailure unanswered;
        const bool pipewire = run("read server", server, unanswered, [&](pa_context* c, Call* u) {
            return pa_context_get_server_info(c, &PulseRouting::onServer, u);
        }) && server.serverName.find("PipeWire") != std::string::npos;
        auto pipe = std::make_shared<PulsePipe>(shared_from_this(), std::move(block), channels, !pipewire);
        {
            Locked lock(*connection_);
            auto* context = connection_->ready();
            if (!context) {
                failure = {"connect", PA_ERR_CONNECTIONTERMINATED};
                return nullptr;
            }
            if (!pipe->start(context, spec, failure)) {
                pipe->stop();
                return nullptr;
            }
        }
        std::unique_lock wait(mutex_);
        waitUntil(wait, deadline, [&] { return pipe->running == 2 || pipe->failed || contextDown_; });
        const bool ok = pipe->running == 2 && !pipe->failed;
        const int code = pipe->failed.value_or(contextDown_ ? PA_ERR_CONNECTIONTERMINATED : PA_ERR_TIMEOUT);
        // A stream the server is still creating cannot be disconnected yet, and once made it would
        // stay until the connection closes: a failed pipe waits for both to settle first.
        if (!ok) waitUntil(wait, deadline, [&] { return pipe->settled >= 2 || contextDown_; });
        wait.unlock();
        if (!ok) {
            pipe->stop();
            failure = {"start stream", code};
            return nullptr;
        }
        askRealtime();
        return pipe;
    }

    void limitCalls(std::optional<double> seconds) override {
        std::lock_guard wait(mutex_);
        if (seconds) {
            const double s = std::isfinite(*seconds) ? std::clamp(*seconds, 0.0, 60.0) : 0.0;
            limit_ = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
        } else {
            limit_.reset();
        }
        cv_.notify_all();
    }

    pulse::Connection& connection() const { return *connection_; }
    // A stream of a pipe ran or failed.
    void streamSettled(PulsePipe& pipe, bool ready, int error) {
        std::lock_guard wait(mutex_);
        ++pipe.settled;
        if (ready)
            ++pipe.running;
        else if (!pipe.failed)
            pipe.failed = error ? error : PA_ERR_UNKNOWN;
        cv_.notify_all();
    }

    using Locked = pulse::Connection::Lock;

private:

    // Waits (under `wait`, on mutex_) until `done` holds, the deadline passes or the limit set
    // meanwhile does; whether `done` holds.
    template <class Done>
    bool waitUntil(std::unique_lock<std::mutex>& wait, std::chrono::steady_clock::time_point deadline, Done done) {
        for (;;) {
            if (done()) return true;
            const auto end = limit_ ? std::min(deadline, *limit_) : deadline;
            if (std::chrono::steady_clock::now() >= end) return false;
            cv_.wait_until(wait, end);
        }
    }

    // Sends one request and waits for its answer until the deadline; a request still open then
    // is cancelled under the loop's lock, so its callback never runs on a call that is gone.
    template <class Start>
    bool run(const char* step, Call& call, AudioRoutingFailure& failure, Start start) {
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        if (!connect(deadline, failure)) return false;
        call.self = this;
        pa_operation* op = nullptr;
        {
            Locked lock(*connection_);
            auto* context = connection_->ready();
            if (!context) {
                failure = {"connect", PA_ERR_CONNECTIONTERMINATED};
                return false;
            }
            op = start(context, &call);
            if (!op) {
                failure = {step, pa_context_errno(context)};
                return false;
            }
        }
        {
            std::unique_lock wait(mutex_);
            waitUntil(wait, deadline, [&] { return call.done || contextDown_; });
        }
        bool done;
        {
            Locked lock(*connection_);
            done = call.done;
            if (!done) pa_operation_cancel(op);
            pa_operation_unref(op);
        }
        if (!done) {
            std::lock_guard wait(mutex_);
            failure = {step, contextDown_ ? (lastError_ ? lastError_ : PA_ERR_CONNECTIONTERMINATED) : PA_ERR_TIMEOUT};
            return false;
        }
        if (call.error != 0) {
            failure = {step, call.error};
            return false;
        }
        return true;
    }

    static void finish(Call* call, int error) {
        std::lock_guard wait(call->self->mutex_);
        call->done = true;
        call->error = error;
        call->self->cv_.notify_all();
    }

    static void onIndex(pa_context* c, std::uint32_t index, void* user) {
        auto* call = static_cast<Call*>(user);
        call->index = index;
        finish(call, index == PA_INVALID_INDEX ? pa_context_errno(c) : 0);
    }

    static void onSuccess(pa_context* c, int success, void* user) {
        finish(static_cast<Call*>(user), success ? 0 : pa_context_errno(c));
    }

    static void onServer(pa_context*, const pa_server_info* info, void* user) {
        auto* call = static_cast<Call*>(user);
        if (info && info->default_sink_name && *info->default_sink_name)
            call->defaultSink = repairUTF8(info->default_sink_name);
        if (info && info->server_name) call->serverName = info->server_name;
        finish(call, 0);
    }

    static void onSink(pa_context* c, const pa_sink_info* info, int eol, void* user) {
        auto* call = static_cast<Call*>(user);
        if (eol != 0 || !info) {
            finish(call, eol < 0 ? pa_context_errno(c) : 0);
            return;
        }
        RoutedSink sink;
        sink.index = info->index;
        sink.name = info->name ? repairUTF8(info->name) : std::string();
        sink.description = info->description ? repairUTF8(info->description) : std::string();
        if (info->owner_module != PA_INVALID_INDEX) sink.module = info->owner_module;
        sink.monitorSource = info->monitor_source_name ? repairUTF8(info->monitor_source_name) : std::string();
        sink.rate = info->sample_spec.rate;
        sink.channels = info->sample_spec.channels;
        for (unsigned i = 0; i < info->channel_map.channels && i < PA_CHANNELS_MAX; ++i)
{
            const char* position = pa_channel_position_to_string(info->channel_map.map[i]);
            sink.channelMap.emplace_back(position ? position : "");
        }
        call->sinks.push_back(std::move(sink));
    }

    static void onInput(pa_context* c, const pa_sink_input_info* info, int eol, void* user) {
        auto* call = static_cast<Call*>(user);
        if (eol != 0 || !info) {
            finish(call, eol < 0 ? pa_context_errno(c) : 0);
            return;
        }
        RoutedInput input;
        input.index = info->index;
        if (info->client != PA_INVALID_INDEX) input.client = info->client;
        input.sink = info->sink;
        input.corked = info->corked != 0;
        call->inputs.push_back(input);
    }

    // Waits until the context is ready; starts one when there is none or the last one ended.
    bool connect(std::chrono::steady_clock::time_point deadline, AudioRoutingFailure& failure) {
        int code = 0;
        switch (connection_->begin(code)) {
        case pulse::Connection::Begun::ready: return true;
        case pulse::Connection::Begun::refused: failure = {"connect", code}; return false;
        case pulse::Connection::Begun::waiting: break;
        }
        std::unique_lock wait(mutex_);
        waitUntil(wait, deadline, [&] { return contextUp_ || contextDown_; });
        if (contextUp_) return true;
        failure = {"connect", contextDown_ ? lastError_ : PA_ERR_TIMEOUT};
        if (failure.code == 0) failure.code = PA_ERR_CONNECTIONREFUSED;
        return false;
    }

    void connectionStarting() override {
        std::lock_guard wait(mutex_);
        contextUp_ = contextDown_ = false;
    }

    void connectionReady(pa_context*) override {
        std::lock_guard wait(mutex_);
        contextUp_ = true;
        cv_.notify_all();
    }

    void connectionLost(int code) override {
        std::lock_guard wait(mutex_);
        lastError_ = code;
        contextUp_ = false;
        contextDown_ = true;
        cv_.notify_all();
    }

    // Once, when the first pipe runs: the blocks keep time only if a busy machine cannot hold the
    // connection's thread off its core. Asked away from this thread, since the bus may be slow.
    void askRealtime() {
        const pid_t loopThread = connection_->threadID();
        if (loopThread <= 0 || askedRealtime_.exchange(true)) return;
        WorkerPool::shared().async([tid = loopThread] {
            const auto result = audio::makeThreadRealtime(tid, realtimePriority, highPriorityNice);
            using Kind = audio::RealtimeResult::Kind;
            switch (result.kind) {
            case Kind::realtime:
                routeLog().info("route thread real-time at priority " + std::to_string(result.priority));
                break;
            case Kind::highPriority:
                routeLog().info("route thread at nice " + std::to_string(result.priority) + " (real-time refused: " +
                                result.detail + ")");
                break;
            case Kind::unavailable:
                routeLog().info("route thread at normal priority: " + result.detail);
                break;
            case Kind::refused:
                routeLog().notice("route thread at normal priority: " + result.detail);
                break;
            }
        });
    }
    static constexpr int realtimePriority = 5;
    static constexpr int highPriorityNice = -11;

    const std::shared_ptr<pulse::Connection> connection_;
    std::chrono::steady_clock::duration timeout_{};
    std::atomic<bool> askedRealtime_{false};
    // Guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool contextUp_ = false, contextDown_ = false;
    int lastError_ = 0;
    std::optional<std::chrono::steady_clock::time_point> limit_;
};

bool PulsePipe::start(pa_context* context, const AudioRouting::PipeSpec& spec, AudioRoutingFailure& failure) {
    correction_.nominal = playRate_ = spec.rate;
    pa_sample_spec in{PA_SAMPLE_FLOAT32NE, spec.rate, 2};
    pa_sample_spec out{PA_SAMPLE_FLOAT32NE, spec.rate, std::uint8_t(outputChannels_)};
    pa_channel_map outMap;
    if (spec.channelMap.empty()) {
        pa_channel_map_init_stereo(&outMap);
    } else {
        pa_channel_map_init(&outMap);
        outMap.channels = std::uint8_t(outputChannels_);
        for (int i = 0; i < outputChannels_; ++i) {
            const auto position = pa_channel_position_from_string(spec.channelMap[std::size_t(i)].c_str());
            outMap.map[i] = position == PA_CHANNEL_POSITION_INVALID ? pa_channel_position_t(PA_CHANNEL_POSITION_AUX0 + i)
                                                                    : position;
        }
        if (!pa_channel_map_valid(&outMap)) pa_channel_map_init_extend(&outMap, outMap.channels, PA_CHANNEL_MAP_AUX);
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    record_ = pa_stream_new_with_proplist(context, "Vantor equalizer input", &in, nullptr, props);
    play_ = pa_stream_new_with_proplist(context, "Vantor equalizer output", &out, &outMap, props);
    pa_proplist_free(props);
    if (!record_ || !play_) {
        failure = {"create stream", pa_context_errno(context)};
        return false;
    }
    pa_stream_set_state_callback(record_, &PulsePipe::onState, this);
    pa_stream_set_state_callback(play_, &PulsePipe::onState, this);
    pa_stream_set_read_callback(record_, &PulsePipe::onRead, this);
    if (reseekAfterUnderflow_) pa_stream_set_underflow_callback(play_, &PulsePipe::onUnderflow, this);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    pa_buffer_attr playAttr;
    std::memset(&playAttr, 0xff, sizeof playAttr);  // (uint32_t)-1: the server's choice
    playAttr.tlength = spec.fragmentFrames * playFragments * std::uint32_t(outputChannels_) * 4;
    playAttr.minreq = spec.fragmentFrames * std::uint32_t(outputChannels_) * 4;
    // No prebuffering: a playback that runs dry goes on at real time, playing silence, and what
    // arrives late falls behind its read index and is dropped. With prebuffering it would wait for
    // a new fill each time, and every underrun on a busy machine would add its length to the delay
    // for good. So it starts corked and is let go once its target length is queued.
    playAttr.prebuf = 0;
    if (pa_stream_connect_playback(play_, spec.sink.c_str(), &playAttr,
                                   static_cast<pa_stream_flags_t>(flags | PA_STREAM_VARIABLE_RATE |
                                                                  PA_STREAM_START_CORKED),
                                   nullptr, nullptr) < 0) {
        failure = {"start stream", pa_context_errno(context)};
        return false;
    }
    pa_buffer_attr recordAttr;
    std::memset(&recordAttr, 0xff, sizeof recordAttr);
    recordAttr.fragsize = spec.fragmentFrames * 2 * 4;
    if (pa_stream_connect_record(record_, spec.source.c_str(), &recordAttr, flags) < 0) {
        failure = {"start stream", pa_context_errno(context)};
        return false;
    }
    return true;
}

void PulsePipe::onState(pa_stream* s, void* user) {
    auto* self = static_cast<PulsePipe*>(user);
    const auto state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY) {
        if (s == self->play_)
            if (const auto* attr = pa_stream_get_buffer_attr(s)) {
                const auto frameBytes = std::uint32_t(4 * self->outputChannels_);
                self->granted_.store(attr->minreq / frameBytes, std::memory_order_relaxed);
                self->targetUsec_ =
                    pa_usec_t(attr->tlength / frameBytes) * 1'000'000 / std::max(self->correction_.nominal, 1u);
            }
        self->owner_->streamSettled(*self, true, 0);
    } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        self->ended_.store(true, std::memory_order_relaxed);
        self->owner_->streamSettled(*self, false, pa_context_errno(pa_stream_get_context(s)));
    }
}

void PulsePipe::onRead(pa_stream* s, std::size_t, void* user) {
    auto* self = static_cast<PulsePipe*>(user);
    const std::size_t outFrameBytes = std::size_t(self->outputChannels_) * 4;
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
        std::size_t written = 0;
        if (data && self->play_ && pa_stream_get_state(self->play_) == PA_STREAM_READY &&
            !self->recordingBacklogged(s)) {
            const std::size_t frames = bytes / 8;
            written = frames;
            std::size_t room = frames * outFrameBytes;
            void* out = nullptr;
            if (frames > 0 && pa_stream_begin_write(self->play_, &out, &room) == 0 && out) {
                const std::size_t n = std::min(frames, room / outFrameBytes);
                std::memset(out, 0, n * outFrameBytes);
                self->block_(static_cast<const float*>(data), n, static_cast<float*>(out), self->outputChannels_);
                if (n > 0 && !self->backlogged() && !self->late(n)) {
                    const std::size_t bytes = n * outFrameBytes;
                    if (self->reseek_) {
                        // Queued to end the playback's target length ahead of what the device
                        // plays: the delay it had before it ran dry.
                        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(self->play_);
                        const std::size_t target = attr ? attr->tlength : 0;
                        const std::size_t ahead = target > bytes ? (target - bytes) / outFrameBytes * outFrameBytes : 0;
                        pa_stream_write(self->play_, out, bytes, nullptr, std::int64_t(ahead), PA_SEEK_RELATIVE_ON_READ);
                        self->reseek_ = false;
                        self->settling_ = true;
                        self->reseekAt_ = std::chrono::steady_clock::now();
                        self->sinceReseek_ = 0;
                    } else {
                        pa_stream_write(self->play_, out, bytes, nullptr, 0, PA_SEEK_RELATIVE);
                    }
                    self->letGo(bytes);
                } else {
                    pa_stream_cancel_write(self->play_);
                }
            }
        }
        pa_stream_drop(s);
        // Read once the chunk is dropped: while it is held the recording's latency still counts
        // it, and the sum overstated the delay by one chunk (5-6 ms).
        if (written > 0) self->sampleLatency(s, written);
    }
}

namespace {

bool answered(const pa_timing_info* t) { return t && (t->timestamp.tv_sec || t->timestamp.tv_usec); }

}  // namespace

// The playback ran dry: the device goes on playing silence and its read index moves on. When our
// thread was only held up, the recording queued meanwhile arrives next and, written on, catches up
// with the read index (what falls behind it is dropped), so the delay stays what it was. When
// sound was lost instead (never recorded, or a chunk we dropped), every later write would land
// behind the read index and be dropped: silence for good. Which of the two it is shows once the
// server answers a timing request sent now: its answer comes after all the recording it sent
// before, so by then any queued recording has been written.
void PulsePipe::onUnderflow(pa_stream* s, void* user) {
    auto* self = static_cast<PulsePipe*>(user);
    if (!self->uncorked_) return;
    if (auto* op = pa_stream_update_timing_info(s, &PulsePipe::onTimingAfterUnderflow, self)) pa_operation_unref(op);
}

bool PulsePipe::late(std::size_t frames) {
    if (!settling_) return false;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - reseekAt_).count();
    const double rate = double(std::max(correction_.nominal, 1u));
    if (double(sinceReseek_ + frames) > (elapsed + double(aheadMargin) / 1e6) * rate) return true;
    sinceReseek_ += frames;
    if (double(sinceReseek_) > 2 * rate) settling_ = false;
    return false;
}

void PulsePipe::onTimingAfterUnderflow(pa_stream* s, int success, void* user) {
    auto* self = static_cast<PulsePipe*>(user);
    if (!success || s != self->play_) return;
    const pa_timing_info* t = pa_stream_get_timing_info(s);
    const bool behind = t && !t->write_index_corrupt && !t->read_index_corrupt && t->write_index <= t->read_index;
    // Recording the server itself was late with (its own thread held up) may still be on its
    // way: the writes must be found behind by a second answer too.
    if (behind && !self->behindOnce_) {
        self->behindOnce_ = true;
        if (auto* op = pa_stream_update_timing_info(s, &PulsePipe::onTimingAfterUnderflow, self)) pa_operation_unref(op);
        return;
    }
    self->behindOnce_ = false;
    if (behind) self->reseek_ = true;
}

// Whether a recorded chunk would only lengthen a backlog: the server asks for nothing (our queue
// is full) while the device runs ahead of real time by more than its configured latency and a
// margin. Such a device (a null sink that had only long-buffered streams) takes nothing until real
// time caught up; what we wrote meanwhile would stay queued, added delay for as long as the pipe
// runs. Dropped instead, it is a gap where the device played nothing new anyway.
bool PulsePipe::backlogged() const {
    if (pa_stream_writable_size(play_) > 0) return false;
    const pa_timing_info* timing = pa_stream_get_timing_info(play_);
    return answered(timing) && timing->sink_usec > timing->configured_sink_usec + aheadMargin;
}

// Whether a recorded chunk is backlog to let go: before the playback runs, recording that queued
// while the streams started would all be queued in it, and the playback's fill (the delay) would
// start as long as that wait. Once the playback runs nothing is let go here: a stall of this thread
// (or of the server) makes the playback run dry at real time, and the recording that queued
// meanwhile then lands behind its read index, where the server drops it; the delay stays put.
bool PulsePipe::recordingBacklogged(pa_stream* record) const {
    if (uncorked_ || targetUsec_ == 0) return false;
    pa_usec_t recorded = 0;
    int negative = 0;
    return answered(pa_stream_get_timing_info(record)) && pa_stream_get_latency(record, &recorded, &negative) == 0 &&
           !negative && recorded > targetUsec_;
}

// Both latencies come from the timing the library interpolates: no request to the server. Four
// times a second the playback's latency, its fill, also steers its rate.
void PulsePipe::sampleLatency(pa_stream* record, std::size_t frames) {
    pa_usec_t recorded = 0, played = 0;
    int negative = 0;
    if (pa_stream_get_latency(play_, &played, &negative) != 0) return;
    if (negative) played = 0;
    framesSinceCorrection_ += frames;
    if (framesSinceCorrection_ * 4 >= correction_.nominal) {
        framesSinceCorrection_ = 0;
        const auto rate = correction_.next(double(played) / 1e6);
        if (rate != 0 && rate != playRate_) {
            if (auto* op = pa_stream_update_sample_rate(play_, rate, nullptr, nullptr)) {
                pa_operation_unref(op);
                playRate_ = rate;
            }
        }
    }
    // Until the server's first timing answer the library extrapolates from nothing.
    const pa_timing_info* recordTiming = pa_stream_get_timing_info(record);
    const pa_timing_info* playTiming = pa_stream_get_timing_info(play_);
    if (!answered(recordTiming) || !answered(playTiming)) return;
    if (pa_stream_get_latency(record, &recorded, &negative) != 0) return;
    // A monitor hears what its sink renders ahead of playing it, so the recording's latency is
    // negative by as much: what the sound spent in our sink counts against what it waits in our
    // streams, and only the sum is what the route adds.
    const std::int64_t total = (negative ? -std::int64_t(recorded) : std::int64_t(recorded)) + std::int64_t(played);
    if (total > 0) latency_.store(std::uint64_t(total) * 1000, std::memory_order_relaxed);
}

void PulsePipe::letGo(std::size_t bytes) {
    if (uncorked_) return;
    queued_ += bytes;
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(play_);
    if (attr && queued_ < attr->tlength) return;
    if (auto* op = pa_stream_cork(play_, 0, nullptr, nullptr)) pa_operation_unref(op);
    uncorked_ = true;
}

void PulsePipe::release() {
    for (auto** stream : {&record_, &play_}) {
        if (!*stream) continue;
        pa_stream_set_state_callback(*stream, nullptr, nullptr);
        pa_stream_set_read_callback(*stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(*stream, nullptr, nullptr);
        if (pa_stream_get_state(*stream) != PA_STREAM_UNCONNECTED) pa_stream_disconnect(*stream);
        pa_stream_unref(*stream);
        *stream = nullptr;
    }
}

void PulsePipe::stop() {
    PulseRouting::Locked lock(owner_->connection());
    if (!lock || stopped_) return;
    stopped_ = true;
    release();
}

}  // namespace

std::shared_ptr<AudioRouting> AudioRouting::pulse(const std::optional<std::string>& server, double timeout) {
    return std::make_shared<PulseRouting>(pulse::Connection::forServer(server), timeout);
}

}  // namespace platform
