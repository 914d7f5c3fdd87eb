#include <algorithm>
#include <cmath>
#include <utility>

#include <pulse/pulseaudio.h>

#include "platform/audio/AudioOutputs.h"
#include "platform/audio/PulseContext.h"
#include "platform/audio/SoundServerWatch.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"

namespace platform {

const AudioSink* AudioSnapshot::sink(const std::string& name) const {
    for (const auto& s : sinks)
        if (s.name == name) return &s;
    return nullptr;
}

namespace {

Logger& log() {
    static Logger logger("dev.tolvin.vantor", "audio");
    return logger;
}

// All pa_* calls on the library's thread (callbacks) or under its lock (main thread).
class PulseOutputs final : public AudioOutputs, public std::enable_shared_from_this<PulseOutputs> {
public:
    PulseOutputs() = default;
    ~PulseOutputs() override {
        if (retry_ && isMainThread()) retry_->invalidate();
        if (loop_) pa_threaded_mainloop_stop(loop_);  // joins the thread: no callback after this
        dropContext();
        if (loop_) pa_threaded_mainloop_free(loop_);
    }

    // Main thread. False when the client's thread cannot run; a server that does not answer yet
    // is tried again later.
    bool connect(const std::optional<std::string>& server) {
        self_ = weak_from_this();
        server_ = server;
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        if (pa_threaded_mainloop_start(loop_) != 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
            return false;
        }
        // Where the server's socket can be watched, its appearing brings the next try; only a
        // server that cannot be watched (a network one) is tried again on a timer.
        if (isMainThread()) watch_ = SoundServerWatch::forServer(server);
        if (watch_)
            watchToken_ = watch_->observe([weak = self_] {
                if (auto self = weak.lock()) self->serverAppeared();
            });
        attempt();
        return true;
    }

    AudioSnapshot snapshot() const override { return snapshot_; }

    ObserverToken observe(std::function<void()> handler) override { return handlers_.add(std::move(handler)); }

    void setVolume(const std::string& sinkName, double level) override {
        if (!std::isfinite(level) || !loop_) return;
        level = std::clamp(level, 0.0, 1.0);
        pa_threaded_mainloop_lock(loop_);
        auto it = channelVolumes_.find(sinkName);
        if (it != channelVolumes_.end() && context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) {
            pa_cvolume volume = it->second;
            pa_cvolume_scale(&volume, static_cast<pa_volume_t>(std::lround(level * PA_VOLUME_NORM)));
            if (auto* op = pa_context_set_sink_volume_by_name(context_, sinkName.c_str(), &volume, nullptr, nullptr))
                pa_operation_unref(op);
        }
        pa_threaded_mainloop_unlock(loop_);
    }

    void setDefaultOutput(const std::string& sinkName) override {
        if (!loop_) return;
        pa_threaded_mainloop_lock(loop_);
        if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY)
            if (auto* op = pa_context_set_default_sink(context_, sinkName.c_str(), nullptr, nullptr))
                pa_operation_unref(op);
        pa_threaded_mainloop_unlock(loop_);
    }

    void setMuted(const std::string& sinkName, bool muted) override {
        if (!loop_) return;
        pa_threaded_mainloop_lock(loop_);
        if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY)
            if (auto* op = pa_context_set_sink_mute_by_name(context_, sinkName.c_str(), muted ? 1 : 0, nullptr, nullptr))
                pa_operation_unref(op);
        pa_threaded_mainloop_unlock(loop_);
    }

private:
    // Under the loop's lock. On failure, `error` says why.
    bool newContext(std::string& error) {
        context_ = pulse::newContext(loop_, "Vantor");
        if (!context_) {
            error = "the client library refused a new context";
            return false;
        }
        pa_context_set_state_callback(context_, &PulseOutputs::onState, this);
        if (!pulse::connect(context_, server_)) {
            error = pa_strerror(pa_context_errno(context_));
            dropContext();
            return false;
        }
        return true;
    }

    void dropContext() {
        if (!context_) return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    // Main thread: one try with a fresh context. A refusal on the spot is handled here; one that
    // comes later arrives through the state callback, tagged with this try's number.
    void attempt() {
        retry_.reset();
        pa_threaded_mainloop_lock(loop_);
        dropContext();
        const auto number = ++attempt_;
        log().debug("trying the sound server");
        std::string error;
        const bool started = newContext(error);
        pa_threaded_mainloop_unlock(loop_);
        if (!started) failed(number, error);
    }

    // Main thread: the server's socket was made; a server is starting there.
    void serverAppeared() {
        if (connected_ || !loop_) return;
        if (retry_) retry_->invalidate();
        quickTries_ = quickTryCount;
        attempt();
    }

    // Main thread. Sound servers are restarted while a session runs, so the client keeps trying;
    // the log says so once, not on every try. With the socket watched, a few quick tries follow
    // a socket that just appeared (it may not listen yet) or a server just lost (it may be
    // restarting), and then nothing runs until the socket is made again. Unwatched, the tries
    // come ever less often.
    void failed(std::uint64_t number, const std::string& error) {
        if (number != attempt_ || number == lastFailure_ || !loop_) return;
        lastFailure_ = number;
        if (connected_) {
            connected_ = false;
            retryDelay_ = firstRetryDelay;
            quickTries_ = quickTryCount;
            log().info("lost the sound server (", error, "); trying again quietly");
            saidMissing_ = true;
        } else if (!saidMissing_) {
            log().info("no sound server: ", error, "; trying again quietly");
            saidMissing_ = true;
        }
        if (watch_) {
            if (quickTries_ == 0) {
                log().debug("waiting for the sound server's socket at ", watch_->socket().string());
                return;
            }
            const double delay = quickTryDelay * double(1 << (quickTryCount - quickTries_));
            --quickTries_;
            retry_ = RunLoop::main().addTimer(delay, false, [weak = self_] {
                if (auto self = weak.lock()) self->attempt();
            });
            return;
        }
        log().debug("next try for the sound server in ", retryDelay_, " s");
        retry_ = RunLoop::main().addTimer(retryDelay_, false, [weak = self_] {
            if (auto self = weak.lock()) self->attempt();
        });
        retryDelay_ = std::min(retryDelay_ * 2, maxRetryDelay);
    }

    // Main thread.
    void ready(std::uint64_t number) {
        if (number != attempt_ || connected_) return;
        connected_ = true;
        retryDelay_ = firstRetryDelay;
        if (std::exchange(saidMissing_, false))
            log().info("connected to the sound server");
        else
            log().debug("connected to the sound server");
    }

    // Library thread: hands a state change of try `number` to the main thread.
    void postState(std::uint64_t number, bool up, std::string error) {
        RunLoop::main().post([weak = self_, number, up, error = std::move(error)] {
            auto self = weak.lock();
            if (!self) return;
            if (up)
                self->ready(number);
            else
                self->failed(number, error);
        });
    }

    static void onState(pa_context* c, void* user) {
        auto* self = static_cast<PulseOutputs*>(user);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: {
            pa_context_set_subscribe_callback(c, &PulseOutputs::onEvent, self);
            const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
            if (auto* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
            self->postState(self->attempt_, true, {});
            self->requery();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->channelVolumes_.clear();
            self->querying_ = self->dirty_ = false;
            self->pending_ = 0;
            // The next try is planned before the empty snapshot shows, so whoever sees it
            // finds the retry already waiting.
            self->postState(self->attempt_, false, pa_strerror(pa_context_errno(c)));
            self->post(AudioSnapshot{});
            break;
        default: break;
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* user) {
        static_cast<PulseOutputs*>(user)->requery();
    }

    void requery() {
        if (querying_) {
            dirty_ = true;
            return;
        }
        querying_ = true;
        dirty_ = false;
        building_ = AudioSnapshot{};
        building_.connected = true;
        buildingVolumes_.clear();
        pending_ = 2;
        if (auto* op = pa_context_get_server_info(context_, &PulseOutputs::onServerInfo, this))
            pa_operation_unref(op);
        else
            opDone();
        if (auto* op = pa_context_get_sink_info_list(context_, &PulseOutputs::onSinkInfo, this))
            pa_operation_unref(op);
        else
            opDone();
    }

    void opDone() {
        if (--pending_ > 0) return;
        querying_ = false;
        channelVolumes_ = buildingVolumes_;
        standIn(building_);
        post(building_);
        if (dirty_) requery();
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
        auto* self = static_cast<PulseOutputs*>(user);
        if (info && info->default_sink_name && *info->default_sink_name)
            self->building_.defaultSinkName = repairUTF8(info->default_sink_name);
        self->opDone();
    }

    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
        auto* self = static_cast<PulseOutputs*>(user);
        if (eol != 0 || !info) {
            self->opDone();
            return;
        }
        AudioSink sink;
        sink.index = info->index;
        sink.name = info->name ? repairUTF8(info->name) : std::string();
        sink.description = info->description ? repairUTF8(info->description) : std::string();
        if (info->proplist) {
            void* state = nullptr;
            while (const char* key = pa_proplist_iterate(info->proplist, &state))
                if (const char* value = pa_proplist_gets(info->proplist, key))
                    sink.properties[repairUTF8(key)] = repairUTF8(value);
        }
        if (pa_cvolume_valid(&info->volume)) {
            const double loudest = static_cast<double>(pa_cvolume_max(&info->volume)) / PA_VOLUME_NORM;
            sink.volume = std::min(loudest, 1.0);
            self->buildingVolumes_[sink.name] = info->volume;
        }
        sink.muted = info->mute != 0;
        sink.rate = info->sample_spec.rate;
        if (sink.name.starts_with(ownSinkPrefix))
            if (const auto it = sink.properties.find(standsForProperty); it != sink.properties.end() && !it->second.empty())
                sink.standsFor = it->second;
        self->building_.sinks.push_back(std::move(sink));
    }

    // A sink of ours that is the server's default shows the device it stands in for as the
    // default, when that device is there and is no stand-in itself.
    static void standIn(AudioSnapshot& snapshot) {
        snapshot.serverDefaultSinkName = snapshot.defaultSinkName;
        const auto* ours = snapshot.defaultSink();
        if (!ours || !ours->standsFor) return;
        const auto* device = snapshot.sink(*ours->standsFor);
        if (device && !device->standsFor) snapshot.defaultSinkName = device->name;
    }

    void post(AudioSnapshot snapshot) {
        RunLoop::main().post([weak = self_, snapshot = std::move(snapshot)]() mutable {
            if (auto self = weak.lock()) self->deliver(std::move(snapshot));
        });
    }

    // Main loop.
    void deliver(AudioSnapshot snapshot) {
        if (snapshot == snapshot_) return;
        snapshot_ = std::move(snapshot);
        handlers_.fire();
    }

    static constexpr double firstRetryDelay = 2, maxRetryDelay = 60;
    // 0.25, 0.5 and 1 s: within 2 s of a server that came up or went.
    static constexpr double quickTryDelay = 0.25;
    static constexpr int quickTryCount = 3;
    std::weak_ptr<PulseOutputs> self_;
    std::optional<std::string> server_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::uint64_t attempt_ = 0;  // written on the main thread under the lock
    // Main thread.
    std::shared_ptr<Timer> retry_;
    double retryDelay_ = firstRetryDelay;
    std::shared_ptr<SoundServerWatch> watch_;
    ObserverToken watchToken_;
    int quickTries_ = 0;
    std::uint64_t lastFailure_ = 0;
    bool connected_ = false, saidMissing_ = false;
    // Library thread (or under its lock).
    bool querying_ = false, dirty_ = false;
    int pending_ = 0;
    AudioSnapshot building_;
    std::map<std::string, pa_cvolume> buildingVolumes_, channelVolumes_;
    // Main loop.
    AudioSnapshot snapshot_;
    HandlerList handlers_;
};

}  // namespace

std::shared_ptr<AudioOutputs> AudioOutputs::pulse(const std::optional<std::string>& server) {
    auto outputs = std::make_shared<PulseOutputs>();
    if (!outputs->connect(server)) log().error("the sound server client could not start");
    return outputs;
}

}  // namespace platform
