/*
 * Reads a sound server's outputs, playback streams and clients over libpulse, and records either
 * the default output or chosen clients' playback. A read gathers four replies into one snapshot,
 * which is published to waiting callers, to the running recordings and to a handler. Each
 * recording compares a snapshot with the streams it has open, then drops and opens streams until
 * they match. Blocking calls wait on a condition variable while the loop thread makes progress, so
 * they must not run on that thread or hold its lock. Where both locks are needed, the loop's lock
 * comes first and the wait mutex second.
 */
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/audio/AudioCapture.h"
#include "platform/audio/PulseConnection.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Logger.h"

namespace platform {

// The whole text must be a positive decimal number that fits an int: "1234" gives 1234, while
// "12ab", "0", "-5", an empty text and an overflowing one give nothing.
std::optional<int> AudioClient::processID() const {
    auto it = properties.find("application.process.id");
    if (it == properties.end()) return std::nullopt;
    int pid = 0;
    const auto& text = it->second;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
}

// The pointer leads into this state's own list, so it lasts only as long as the state and its list
// stay unchanged.
const AudioOutput* AudioServerState::sink(std::uint32_t index) const {
    for (const auto& s : sinks)
        if (s.index == index) return &s;
    return nullptr;
}

// Gives null both when the server named no default and when the named output is not in the list.
// The two come from separate replies and need not agree.
const AudioOutput* AudioServerState::defaultSink() const {
    if (!defaultSinkName) return nullptr;
    for (const auto& s : sinks)
        if (s.name == *defaultSinkName) return &s;
    return nullptr;
}

namespace {

Logger& captureLog() {
    static Logger logger("audio");
    return logger;
}

class PulseCapture;

// One stream of a recording. Layer thread (or under the loop's lock).
struct CaptureStream {
    // Not owning. The recording deletes its entries in drop(), after clearing the callbacks that
    // receive them, so a callback finds its owner alive.
    class PulseRecording* owner = nullptr;
    pa_stream* stream = nullptr;
    std::uint32_t key = 0;   // the sink input, or 0 for the output's monitor
    std::uint32_t sink = 0;  // the output it hears
    bool starting = false;   // counted in the recording's `starting` until it runs, fails or goes
};

// Owns its streams and shares ownership of the capture, which in turn knows the recording only by
// a raw pointer. That pointer is withdrawn in stop(), which the destructor also runs.
class PulseRecording final : public AudioRecording {
public:
    PulseRecording(std::shared_ptr<PulseCapture> capture, AudioCapture::Target target, AudioCapture::Listener listener)
        : capture_(std::move(capture)), target_(std::move(target)), listener_(std::move(listener)),
          clients_(target_.clients.begin(), target_.clients.end()) {}
    ~PulseRecording() override { stop(); }

    // Atomic, so it can be read without the loop's lock. It is 0 until the first stream has been
    // created, and later streams keep the value.
    std::uint32_t rate() const override { return rate_.load(std::memory_order_relaxed); }
    std::size_t streamCount() const override { return count_.load(std::memory_order_relaxed); }
    void stop() override;

    // Layer thread: follows the server's state (the default output, the clients' inputs).
    void apply(pa_context* context, const AudioServerState& state);
    // Layer thread: every stream ends.
    void dropAll();

    // Counted under the capture's wait mutex: streams started and not yet running, and the
    // first failure.
    int starting = 0;
    std::optional<AudioCaptureFailure> failure;
    bool stopped = false;  // under the loop's lock
    // Under the wait mutex. record() looks at it once, while starting; a default output that
    // vanishes later ends the stream but leaves the recording registered for the next state.
    bool noOutput = false;

private:
    void open(pa_context* context, std::uint32_t key, const AudioOutput& sink);
    void drop(std::map<std::uint32_t, CaptureStream*>::iterator it);
    static void onRead(pa_stream* s, std::size_t, void* user);
    static void onState(pa_stream* s, void* user);

    std::shared_ptr<PulseCapture> capture_;
    const AudioCapture::Target target_;
    const AudioCapture::Listener listener_;
    const std::set<std::uint32_t> clients_;
    // Keyed by sink input index, or by the single key 0 for a whole output. One recording uses
    // only one of the two kinds, so an input with index 0 cannot clash with the monitor.
    std::map<std::uint32_t, CaptureStream*> streams_;
    std::atomic<std::uint32_t> rate_{0};
    std::atomic<std::size_t> count_{0};
};

class PulseCapture final : public AudioCapture,
                           public pulse::ConnectionListener,
                           public std::enable_shared_from_this<PulseCapture> {
public:
    // The connection may be shared and ready already, in which case its ready call has passed.
    // Adding the listener and checking for readiness under one lock leaves no gap in which that
    // call could be missed.
    explicit PulseCapture(std::shared_ptr<pulse::Connection> connection) : connection_(std::move(connection)) {
        Locked lock(*connection_);
        connection_->add(this);
        if (auto* context = connection_->ready()) connectionReady(context);
    }

    // Every recording holds the capture: none is left.
    ~PulseCapture() override {
        // Pending replies carry a pointer to this object, so they are cancelled under the lock
        // before the members go.
        Locked lock(*connection_);
        connection_->remove(this);
        operations_.cancelAll();
    }

    AudioServerState state() const override {
        std::lock_guard lock(waitMutex_);
        return state_;
    }

    // Returns a state whose reading began after this call, or nothing on timeout, refusal or loss
    // of the connection. One deadline covers both connecting and reading.
    std::optional<AudioServerState> freshState(double timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + seconds(timeout);
        AudioCaptureFailure failure;
        if (!connect(deadline, failure)) return std::nullopt;
        std::uint64_t after;
        {
            Locked lock(*connection_);
            {
                std::lock_guard wait(waitMutex_);
                // With generation 7 noted here, only 8 or later will do. A read already under way
                // cannot supply it, because requery() marks that read dirty and opDone() then
                // reads again before publishing.
                after = generation_;
            }
            requery();
        }
        std::unique_lock wait(waitMutex_);
        // A lost connection ends the wait early, as no reply can come any more. The next line
        // tells that case from a new generation.
        if (!cv_.wait_until(wait, deadline, [&] { return generation_ > after || !contextUp_; })) return std::nullopt;
        if (generation_ <= after) return std::nullopt;
        return state_;
    }

    void setStateHandler(std::function<void(const AudioServerState&)> handler) override {
        Locked lock(*connection_);
        // The loop's lock keeps the handler from being replaced while the loop thread runs it. The
        // new handler first hears of the next published state, not of the present one.
        handler_ = std::move(handler);
    }

    std::shared_ptr<AudioRecording> record(const Target& target, Listener listener, AudioCaptureFailure& failure,
                                           double timeout) override {
        // Taken before freshState(), so the time spent there counts against the wait for the
        // streams and the call lasts about one timeout, not two.
        const auto deadline = std::chrono::steady_clock::now() + seconds(timeout);
        if (!freshState(timeout)) {
            if (failure.step.empty()) failure = {"connect", lastError_.load()};
            if (failure.code == 0) failure.code = PA_ERR_TIMEOUT;
            return nullptr;
        }
        auto recording = std::make_shared<PulseRecording>(shared_from_this(), target, std::move(listener));
        {
            Locked lock(*connection_);
            if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) {
                failure = {"connect", lastError_ ? lastError_.load() : PA_ERR_CONNECTIONREFUSED};
                return nullptr;
            }
            // Registered and given its first state under one hold of the lock, so no newer state
            // can be published between the two and pass the recording by.
            recordings_.insert(recording.get());
            AudioServerState current;
            {
                std::lock_guard wait(waitMutex_);
                // Copied so that the wait mutex is free again before apply(), which takes it
                // through counting(), settle() and markNoOutput(). The mutex is not recursive.
                current = state_;
            }
            recording->apply(context_, current);
        }
        std::unique_lock wait(waitMutex_);
        // Chosen clients that play nothing at the moment open no stream, so the count is 0 and the
        // recording is returned at once. Its streams are opened by later states.
        const bool settled = cv_.wait_until(wait, deadline, [&] {
            return recording->starting == 0 || recording->failure.has_value();
        });
        std::optional<AudioCaptureFailure> failed = recording->failure;
        const bool noOutput = recording->noOutput;
        // stop() takes the loop's lock, which must not be taken while the wait mutex is held.
        // Results are therefore copied out first.
        wait.unlock();
        if (noOutput) failed = AudioCaptureFailure{"no output", 0};
        if (!settled && !failed) failed = AudioCaptureFailure{"start stream", PA_ERR_TIMEOUT};
        if (failed) {
            recording->stop();
            failure = *failed;
            return nullptr;
        }
        return recording;
    }

    // Layer-thread helpers, shared with the recordings.
    void settle(PulseRecording& r, std::optional<AudioCaptureFailure> failure, bool started) {
        std::lock_guard wait(waitMutex_);
        if (started) --r.starting;
        if (failure && !r.failure) r.failure = failure;
        cv_.notify_all();
    }
    void counting(PulseRecording& r) {
        std::lock_guard wait(waitMutex_);
        ++r.starting;
    }
    void markNoOutput(PulseRecording& r) {
        std::lock_guard wait(waitMutex_);
        r.noOutput = true;
        cv_.notify_all();
    }
    pulse::Connection& connection() const { return *connection_; }
    void forget(PulseRecording* r) { recordings_.erase(r); }  // under the lock

    using Locked = pulse::Connection::Lock;

private:
    static std::chrono::steady_clock::duration seconds(double s) {
        // Written as a negation so that NaN becomes 0 along with negative values. The cap of an
        // hour below keeps a huge or infinite timeout from overflowing the clock's integer
        // duration.
        if (!(s > 0)) s = 0;
        if (s > 3600) s = 3600;
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
    }

    // Waits until the context is ready; starts one when there is none or the last one failed.
    bool connect(std::chrono::steady_clock::time_point deadline, AudioCaptureFailure& failure) {
        int code = 0;
        switch (connection_->begin(code)) {
        case pulse::Connection::Begun::ready: return true;
        case pulse::Connection::Begun::refused: failure = {"connect", code}; return false;
        case pulse::Connection::Begun::waiting: break;
        }
        std::unique_lock wait(waitMutex_);
        // Neither flag is set while a try is under way, since connectionStarting() clears both.
        // Whichever is set first therefore belongs to the current try.
        cv_.wait_until(wait, deadline, [&] { return contextUp_ || contextDown_; });
        if (contextUp_) return true;
        failure = {"connect", contextDown_ ? lastError_.load() : PA_ERR_TIMEOUT};
        return false;
    }

    // What was read from the last context, and the streams made on it, go with it.
    void forgetContext() {
        // Dropping a stream that is still starting also takes it off its recording's count. The
        // recordings stay registered and open streams anew when a later context delivers a state.
        for (auto* r : recordings_) r->dropAll();
        operations_.cancelAll();
        context_ = nullptr;
        // The cancelled replies will never reach opDone(), so the read is reset by hand. Left set,
        // querying_ would make every later requery() do nothing but mark itself dirty.
        querying_ = dirty_ = false;
        pending_ = 0;
    }

    void connectionStarting() override {
        // Done before the wait mutex is taken, because dropping streams takes that mutex in
        // settle().
        forgetContext();
        std::lock_guard wait(waitMutex_);
        contextUp_ = contextDown_ = false;
    }

    void connectionReady(pa_context* context) override {
        context_ = context;
        {
            std::lock_guard wait(waitMutex_);
            contextUp_ = true;
            cv_.notify_all();
        }
        requery();
    }

    void connectionLost(int code) override {
        // Stored before contextDown_ is set, so a caller woken in connect() finds the code of this
        // loss.
        lastError_ = code;
        // context_ is set only once a context was ready, so tries that never got that far are not
        // logged here.
        if (context_) captureLog().info("the sound server's capture connection ended: ", pa_strerror(code));
        forgetContext();
        std::lock_guard wait(waitMutex_);
        contextUp_ = false;
        contextDown_ = true;
        // Emptied without a new generation, so freshState() does not take the blank state for a
        // reading.
        state_ = AudioServerState{};
        cv_.notify_all();
    }

    // The kind of event does not matter, as everything is read again. Ten events during one read
    // cause a single further read, not ten.
    void serverEvent(pa_subscription_event_type_t, std::uint32_t) override { requery(); }

    // Layer thread or under the lock: reads the sinks, the server, the inputs and the clients.
    void requery() {
        if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return;
        if (querying_) {
            dirty_ = true;
            return;
        }
        querying_ = true;
        dirty_ = false;
        building_ = AudioServerState{};
        building_.connected = true;
        // Set before the requests go out: a refused one calls opDone() right here, and a count
        // raised step by step could reach 0 too early.
        pending_ = 4;
        auto start = [this](pa_operation* op) {
            if (!operations_.add(op)) opDone();
        };
        start(pa_context_get_server_info(context_, &PulseCapture::onServer, this));
        start(pa_context_get_sink_info_list(context_, &PulseCapture::onSink, this));
        start(pa_context_get_sink_input_info_list(context_, &PulseCapture::onSinkInput, this));
        start(pa_context_get_client_info_list(context_, &PulseCapture::onClient, this));
    }

    // Runs once for each of the four requests, whether it succeeded, failed or was refused; the
    // last one publishes the result.
    void opDone() {
        if (--pending_ > 0) return;
        // Cleared before the dirty check, or requery() would take the finished read for a running
        // one and return.
        querying_ = false;
        if (dirty_) {
            requery();  // what was read may be stale already
            return;
        }
        {
            std::lock_guard wait(waitMutex_);
            state_ = building_;
            ++generation_;
            cv_.notify_all();
        }
        // Outside the wait mutex, which apply() takes itself. Waiting callers have the new state
        // by now and may run alongside this.
        for (auto* r : recordings_) r->apply(context_, building_);
        if (handler_) handler_(building_);
    }

    static std::map<std::string, std::string> properties(pa_proplist* list) {
        std::map<std::string, std::string> out;
        if (!list) return out;
        void* state = nullptr;
        while (const char* key = pa_proplist_iterate(list, &state))
            if (const char* value = pa_proplist_gets(list, key)) out[repairUTF8(key)] = repairUTF8(value);
        return out;
    }

    static void onServer(pa_context*, const pa_server_info* info, void* user) {
        auto* self = static_cast<PulseCapture*>(user);
        if (info && info->default_sink_name && *info->default_sink_name)
            self->building_.defaultSinkName = repairUTF8(info->default_sink_name);
        self->opDone();
    }

    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* user) {
        auto* self = static_cast<PulseCapture*>(user);
        // A nonzero eol is the end of the list or an error, and either closes this request once.
        // After an error the state keeps whatever entries came before it.
        if (eol != 0 || !info) return self->opDone();
        AudioOutput sink;
        sink.index = info->index;
        sink.name = info->name ? repairUTF8(info->name) : std::string();
        // Kept byte for byte, unlike the names, because open() hands it back to the server to find
        // the source.
        sink.monitorSource = info->monitor_source_name ? info->monitor_source_name : std::string();
        sink.rate = info->sample_spec.rate;
        self->building_.sinks.push_back(std::move(sink));
    }

    static void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* user) {
        auto* self = static_cast<PulseCapture*>(user);
        if (eol != 0 || !info) return self->opDone();
        AudioSinkInput input;
        input.index = info->index;
        // A playback stream without a client leaves this empty, and apply() then never matches it
        // against the chosen clients.
        if (info->client != PA_INVALID_INDEX) input.client = info->client;
        input.sink = info->sink;
        input.corked = info->corked != 0;
        self->building_.sinkInputs.push_back(input);
    }

    static void onClient(pa_context*, const pa_client_info* info, int eol, void* user) {
        auto* self = static_cast<PulseCapture*>(user);
        if (eol != 0 || !info) return self->opDone();
        AudioClient client;
        client.index = info->index;
        client.name = info->name ? repairUTF8(info->name) : std::string();
        client.properties = properties(info->proplist);
        self->building_.clients.push_back(std::move(client));
    }

    const std::shared_ptr<pulse::Connection> connection_;
    // Under the connection's lock (or on its thread).
    pa_context* context_ = nullptr;
    pulse::Operations operations_;
    bool querying_ = false, dirty_ = false;
    int pending_ = 0;
    // Filled piece by piece on the loop thread, and copied to state_ only when all four requests
    // are done, so state() never shows a half-read server.
    AudioServerState building_;
    // Raw pointers: stop() removes a recording under the lock before the recording is destroyed.
    std::set<PulseRecording*> recordings_;
    std::function<void(const AudioServerState&)> handler_;
    std::atomic<int> lastError_{0};
    // Under waitMutex_ (taken after the loop's lock, never before it).
    mutable std::mutex waitMutex_;
    std::condition_variable cv_;
    AudioServerState state_;
    // Counts published states, so a waiting caller can tell a new one from an old one even when
    // their contents are equal.
    std::uint64_t generation_ = 0;
    bool contextUp_ = false, contextDown_ = false;
};

// May be called again, as the destructor does after an explicit stop. On return the loop thread
// has left the callbacks, unless the caller is that thread itself.
void PulseRecording::stop() {
    PulseCapture::Locked lock(capture_->connection());
    if (stopped) return;
    stopped = true;
    capture_->forget(this);
    dropAll();
}

void PulseRecording::dropAll() {
    while (!streams_.empty()) drop(streams_.begin());
}

void PulseRecording::drop(std::map<std::uint32_t, CaptureStream*>::iterator it) {
    CaptureStream* entry = it->second;
    const std::uint32_t key = it->first;
    // Exchanged rather than read, so a stream leaves the count once even if its outcome was
    // reported earlier.
    if (std::exchange(entry->starting, false)) capture_->settle(*this, std::nullopt, true);
    streams_.erase(it);
    count_.store(streams_.size(), std::memory_order_relaxed);
    if (entry->stream) {
        // Callbacks go first: disconnecting changes the stream's state, and the entry they would
        // receive is deleted below.
        pa_stream_set_read_callback(entry->stream, nullptr, nullptr);
        pa_stream_set_state_callback(entry->stream, nullptr, nullptr);
        pa_stream_disconnect(entry->stream);
        pa_stream_unref(entry->stream);
    }
    delete entry;
    // Told last, with the copied key, when the map and the count no longer contain the stream.
    if (listener_.onStreamEnded) listener_.onStreamEnded(key);
}

// Safe to repeat with the same state: streams that still fit are left running. For example, if
// input 12 moves from output 3 to output 5, its stream is dropped and a new one with key 12 is
// opened on output 5.
void PulseRecording::apply(pa_context* context, const AudioServerState& state) {
    if (stopped) return;
    // Wanted: stream key -> the output it hears.
    std::map<std::uint32_t, std::uint32_t> wanted;
    if (target_.wholeOutput) {
        if (const auto* sink = state.defaultSink())
            wanted[0] = sink->index;
        else
            capture_->markNoOutput(*this);
    } else {
        for (const auto& input : state.sinkInputs)
            if (input.client && clients_.count(*input.client)) wanted[input.index] = input.sink;
    }
    for (auto it = streams_.begin(); it != streams_.end();) {
        auto want = wanted.find(it->first);
        if (want == wanted.end() || want->second != it->second->sink) {
            // Taken before drop(), which erases the element and so invalidates its iterator.
            auto next = std::next(it);
            drop(it);  // gone, or moved to another output
            it = next;
        } else {
            ++it;
        }
    }
    for (const auto& [key, sinkIndex] : wanted) {
        if (streams_.count(key)) continue;
        // An input whose output is not listed yet is passed over. Having no stream, it is tried
        // again with the next state.
        if (const auto* sink = state.sink(sinkIndex)) open(context, key, *sink);
    }
}

void PulseRecording::open(pa_context* context, std::uint32_t key, const AudioOutput& sink) {
    if (sink.rate == 0 || sink.monitorSource.empty()) return;
    // One rate for the whole recording, the first output's: the server resamples a later one,
    // so what is summed, and whoever analyses it, keeps a single rate.
    std::uint32_t rate = rate_.load(std::memory_order_relaxed);
    // If the first output runs at 44100 Hz and a later one at 48000 Hz, the later stream is still
    // asked for at 44100.
    if (rate == 0) rate = sink.rate;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 2};
    auto* entry = new CaptureStream{this, nullptr, key, sink.index};
    entry->stream = pa_stream_new(context, "Vantor listening", &spec, nullptr);
    if (!entry->stream) {
        // Not yet counted as starting, hence false: the count must not be lowered for this stream.
        capture_->settle(*this, AudioCaptureFailure{"create stream", pa_context_errno(context)}, false);
        delete entry;
        return;
    }
    streams_[key] = entry;
    count_.store(streams_.size(), std::memory_order_relaxed);
    rate_.store(rate, std::memory_order_relaxed);
    // Narrows the monitor source to this one sink input; without it the stream would carry
    // everything the output plays. It has to be set before connecting.
    if (!target_.wholeOutput) pa_stream_set_monitor_stream(entry->stream, key);
    pa_stream_set_read_callback(entry->stream, &PulseRecording::onRead, entry);
    pa_stream_set_state_callback(entry->stream, &PulseRecording::onState, entry);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // The server's target for one delivery. A frame is two 4-byte floats, so at 48000 Hz each 10
    // ms come to 480 frames, or 3840 bytes.
    attr.fragsize = static_cast<std::uint32_t>(
        pa_usec_to_bytes(pa_usec_t(AudioCapture::deliverySeconds * PA_USEC_PER_SEC), &spec));
    // Counted before connecting, so an outcome reported by onState() has a count to take back.
    capture_->counting(*this);
    entry->starting = true;
    // The stream must not follow to another source, since apply() relies on the output noted in
    // the entry. A move is handled by replacing the stream.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(entry->stream, sink.monitorSource.c_str(), &attr, flags) < 0) {
        // Cleared first because settle() takes the stream off the count here, and drop() would
        // otherwise do so a second time.
        entry->starting = false;
        capture_->settle(*this, AudioCaptureFailure{"start stream", pa_context_errno(context)}, true);
        drop(streams_.find(key));
    }
}

// Layer thread: hands what the server delivered straight from its buffer; holes are skipped.
void PulseRecording::onRead(pa_stream* s, std::size_t, void* user) {
    auto* entry = static_cast<CaptureStream*>(user);
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes means the buffer is empty, and nothing may be dropped then. A hole has a
        // length but no data, and must still be dropped to get past it.
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
        if (data && entry->owner->listener_.onFrames)
            entry->owner->listener_.onFrames(entry->key, static_cast<const float*>(data), bytes / (2 * sizeof(float)),
                                             2);
        // The listener's pointer leads into the server's buffer and is valid only up to this call,
        // so it must copy what it wants to keep.
        pa_stream_drop(s);
    }
}

void PulseRecording::onState(pa_stream* s, void* user) {
    auto* entry = static_cast<CaptureStream*>(user);
    auto* self = entry->owner;
    const auto state = pa_stream_get_state(s);
    if (state != PA_STREAM_READY && state != PA_STREAM_FAILED) return;
    // Only the first outcome counts: a stream whose input moves away fails later, and the
    // next state read replaces it.
    if (!std::exchange(entry->starting, false)) return;
    if (state == PA_STREAM_READY)
        self->capture_->settle(*self, std::nullopt, true);
    else
        self->capture_->settle(*self, AudioCaptureFailure{"start stream", pa_context_errno(pa_stream_get_context(s))},
                               true);
}

}  // namespace

// Does not connect by itself: the first freshState() or record() starts a try if none is under
// way. Captures for the same server share one connection.
std::shared_ptr<AudioCapture> AudioCapture::pulse(const std::optional<std::string>& server) {
    return std::make_shared<PulseCapture>(pulse::Connection::forServer(server));
}

}  // namespace platform
