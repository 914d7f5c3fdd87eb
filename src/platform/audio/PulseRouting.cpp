#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/audio/AudioRouting.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Logger.h"

namespace platform {

namespace {

Logger& routeLog() {
    static Logger logger("dev.tolvin.vantor", "audio");
    return logger;
}

bool isSafeSinkName(const std::string& name) {
    if (name.empty() || name.size() > 128) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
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
};

class PulseRouting final : public AudioRouting {
public:
    PulseRouting(std::optional<std::string> server, double timeout) : server_(std::move(server)) {
        if (!(timeout > 0)) timeout = defaultTimeout;
        if (timeout > 60) timeout = 60;
        timeout_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout));
        loop_ = pa_threaded_mainloop_new();
        if (loop_ && pa_threaded_mainloop_start(loop_) != 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
        if (loop_) pa_threaded_mainloop_set_name(loop_, "pulse-route");
    }

    ~PulseRouting() override {
        if (!loop_) return;
        pa_threaded_mainloop_stop(loop_);  // joins the thread: no callback after this
        dropContext();
        pa_threaded_mainloop_free(loop_);
    }

    bool reachable() override {
        AudioRoutingFailure failure;
        return connect(std::chrono::steady_clock::now() + timeout_, failure);
    }

    std::optional<std::uint32_t> loadNullSink(const NullSink& sink, AudioRoutingFailure& failure) override {
        if (!isSafeSinkName(sink.name) || !isSafeDescription(sink.description) || sink.rate == 0 ||
            sink.rate > 384000) {
            failure = {"load sink", PA_ERR_INVALID};
            return std::nullopt;
        }
        const std::string arguments = "sink_name=" + sink.name + " sink_properties=\"device.description='" +
                                      sink.description + "'\" format=float32le rate=" + std::to_string(sink.rate) +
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

private:
    // The loop's lock for a scope.
    class Locked {
    public:
        explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
        ~Locked() { pa_threaded_mainloop_unlock(loop_); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // Sends one request and waits for its answer until the deadline; a request still open then
    // is cancelled under the loop's lock, so its callback never runs on a call that is gone.
    template <class Start>
    bool run(const char* step, Call& call, AudioRoutingFailure& failure, Start start) {
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        if (!connect(deadline, failure)) return false;
        call.self = this;
        pa_operation* op = nullptr;
        {
            Locked lock(loop_);
            if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) {
                failure = {"connect", PA_ERR_CONNECTIONTERMINATED};
                return false;
            }
            op = start(context_, &call);
            if (!op) {
                failure = {step, pa_context_errno(context_)};
                return false;
            }
        }
        {
            std::unique_lock wait(mutex_);
            cv_.wait_until(wait, deadline, [&] { return call.done || contextDown_; });
        }
        bool done;
        {
            Locked lock(loop_);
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
        if (!loop_) {
            failure = {"connect", PA_ERR_INTERNAL};
            return false;
        }
        {
            Locked lock(loop_);
            if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
                dropContext();
                if (!newContext(failure)) return false;
            }
        }
        std::unique_lock wait(mutex_);
        cv_.wait_until(wait, deadline, [&] { return contextUp_ || contextDown_; });
        if (contextUp_) return true;
        failure = {"connect", contextDown_ ? lastError_ : PA_ERR_TIMEOUT};
        if (failure.code == 0) failure.code = PA_ERR_CONNECTIONREFUSED;
        return false;
    }

    // Under the lock.
    bool newContext(AudioRoutingFailure& failure) {
        {
            std::lock_guard wait(mutex_);
            contextUp_ = contextDown_ = false;
        }
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Vantor");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "dev.tolvin.vantor");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Vantor equalizer", props);
        pa_proplist_free(props);
        if (!context_) {
            failure = {"connect", PA_ERR_INTERNAL};
            return false;
        }
        pa_context_set_state_callback(context_, &PulseRouting::onContextState, this);
        if (pa_context_connect(context_, server_ ? server_->c_str() : nullptr,
                               static_cast<pa_context_flags_t>(PA_CONTEXT_NOAUTOSPAWN), nullptr) < 0) {
            failure = {"connect", pa_context_errno(context_)};
            dropContext();
            return false;
        }
        return true;
    }

    // Under the lock (or with the thread stopped).
    void dropContext() {
        if (!context_) return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    static void onContextState(pa_context* c, void* user) {
        auto* self = static_cast<PulseRouting*>(user);
        const auto state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) {
            std::lock_guard wait(self->mutex_);
            self->contextUp_ = true;
            self->cv_.notify_all();
        } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            std::lock_guard wait(self->mutex_);
            self->lastError_ = pa_context_errno(c);
            self->contextUp_ = false;
            self->contextDown_ = true;
            self->cv_.notify_all();
        }
    }

    std::optional<std::string> server_;
    std::chrono::steady_clock::duration timeout_{};
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;  // under the loop's lock
    // Guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool contextUp_ = false, contextDown_ = false;
    int lastError_ = 0;
};

}  // namespace

std::shared_ptr<AudioRouting> AudioRouting::pulse(const std::optional<std::string>& server, double timeout) {
    return std::make_shared<PulseRouting>(server, timeout);
}

}  // namespace platform
