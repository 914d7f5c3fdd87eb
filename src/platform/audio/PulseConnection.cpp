#include "platform/audio/PulseConnection.h"

#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/audio/SoundServerWatch.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"
#include "platform/foundation/ProcessIdentity.h"

namespace platform::pulse {

namespace {

Logger& log() {
    static Logger logger("audio");
    return logger;
}

// What every client of ours hears of: the outputs follow sinks and the server's defaults, the
// capture those and the clients' playback streams.
constexpr auto subscriptions = static_cast<pa_subscription_mask_t>(
    PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK_INPUT |
    PA_SUBSCRIPTION_MASK_CLIENT);

}  // namespace

bool Operations::add(pa_operation* op) {
    if (!op) return false;
    std::erase_if(ops_, [](pa_operation* o) {
        if (pa_operation_get_state(o) == PA_OPERATION_RUNNING) return false;
        pa_operation_unref(o);
        return true;
    });
    ops_.push_back(op);
    return true;
}

void Operations::cancelAll() {
    for (auto* op : ops_) {
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    ops_.clear();
}

std::shared_ptr<Connection> Connection::forServer(const std::optional<std::string>& server) {
    // Never destroyed: a connection still held at exit must not find the registry gone.
    static auto* mutex = new std::mutex;
    static auto* connections = new std::map<std::string, std::weak_ptr<Connection>>;
    std::lock_guard lock(*mutex);
    auto& slot = (*connections)[server.value_or("")];
    if (auto connection = slot.lock()) return connection;
    auto connection = std::shared_ptr<Connection>(new Connection(server));
    slot = connection;
    return connection;
}

Connection::Connection(std::optional<std::string> server) : server_(std::move(server)) {
    loop_ = pa_threaded_mainloop_new();
    // Named before it starts: naming a running loop renames the calling thread instead.
    if (loop_) pa_threaded_mainloop_set_name(loop_, "pulse");
    if (loop_ && pa_threaded_mainloop_start(loop_) != 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
    if (!loop_) log().error("the sound server client could not start");
}

Connection::~Connection() {
    if (retry_ && isMainThread()) retry_->invalidate();
    if (!loop_) return;
    pa_threaded_mainloop_stop(loop_);  // joins the thread: no callback after this
    dropContext();
    pa_threaded_mainloop_free(loop_);
}

Connection::Lock::Lock(const Connection& connection)
    : loop_(connection.loop_ && !pa_threaded_mainloop_in_thread(connection.loop_) ? connection.loop_ : nullptr),
      running_(connection.loop_ != nullptr) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
}

Connection::Lock::~Lock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
}

bool Connection::inThread() const { return loop_ && pa_threaded_mainloop_in_thread(loop_); }

pa_context* Connection::ready() const {
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY ? context_ : nullptr;
}

bool Connection::connect(int& code) {
    if (!loop_) {
        code = PA_ERR_INTERNAL;
        return false;
    }
    if (context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return true;
    std::string error;
    const auto number = start(error, code);
    if (number != 0) return true;
    // The state machine hears of a refusal too, on its own thread.
    if (kept_)
        RunLoop::main().post([weak = weak_from_this(), number = attempt_, error] {
            if (auto self = weak.lock()) self->failed(number, error);
        });
    return false;
}

Connection::Begun Connection::begin(int& code) {
    if (!loop_) {
        code = PA_ERR_INTERNAL;
        return Begun::refused;
    }
    Lock lock(*this);
    if (ready()) return Begun::ready;
    return connect(code) ? Begun::waiting : Begun::refused;
}

std::uint64_t Connection::start(std::string& error, int& code) {
    dropContext();
    const auto number = ++attempt_;
    log().debug("trying the sound server");
    for (auto* listener : std::set(listeners_)) listener->connectionStarting();
    pa_proplist* props = pa_proplist_new();
    const auto& me = ProcessIdentity::current();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, me.name.c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, me.identifier.c_str());
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), me.name.c_str(), props);
    pa_proplist_free(props);
    if (!context_) {
        error = "the client library refused a new context";
        code = PA_ERR_INTERNAL;
        lost(number, code);
        return 0;
    }
    pa_context_set_state_callback(context_, &Connection::onState, this);
    // Never a server of our own: one that is not there is waited for.
    if (pa_context_connect(context_, server_ ? server_->c_str() : nullptr,
                           static_cast<pa_context_flags_t>(PA_CONTEXT_NOAUTOSPAWN), nullptr) < 0) {
        code = pa_context_errno(context_);
        error = pa_strerror(code);
        dropContext();
        lost(number, code);
        return 0;
    }
    return number;
}

void Connection::dropContext() {
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void Connection::lost(std::uint64_t, int code) {
    lastError_ = code ? code : PA_ERR_CONNECTIONREFUSED;
    for (auto* listener : std::set(listeners_))
        if (listeners_.contains(listener)) listener->connectionLost(lastError_);
}

void Connection::onState(pa_context* c, void* user) {
    auto* self = static_cast<Connection*>(user);
    const auto number = self->attempt_;
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
        self->threadID_ = gettid();
        pa_context_set_subscribe_callback(c, &Connection::onEvent, self);
        if (auto* op = pa_context_subscribe(c, subscriptions, nullptr, nullptr)) pa_operation_unref(op);
        if (self->kept_)
            RunLoop::main().post([weak = self->weak_from_this(), number] {
                if (auto s = weak.lock()) s->up(number);
            });
        for (auto* listener : std::set(self->listeners_))
            if (self->listeners_.contains(listener)) listener->connectionReady(c);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        const int code = pa_context_errno(c);
        // The next try is planned before the clients hear of the loss, so whoever sees its
        // effects finds the retry already waiting.
        if (self->kept_)
            RunLoop::main().post([weak = self->weak_from_this(), number, error = std::string(pa_strerror(code))] {
                if (auto s = weak.lock()) s->failed(number, error);
            });
        self->lost(number, code);
        break;
    }
    default: break;
    }
}

void Connection::onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* user) {
    auto* self = static_cast<Connection*>(user);
    for (auto* listener : std::set(self->listeners_))
        if (self->listeners_.contains(listener)) listener->serverEvent(type, index);
}

void Connection::keepConnected() {
    if (!loop_ || kept_.exchange(true)) return;
    // Where the server's socket can be watched, its appearing brings the next try; only a server
    // that cannot be watched (a network one) is tried again on a timer.
    if (isMainThread()) watch_ = SoundServerWatch::forServer(server_);
    if (watch_)
        watchToken_ = watch_->observe([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->serverAppeared();
        });
    attempt();
}

// Main thread: one try, unless one is under way or ready. A refusal on the spot is handled here;
// one that comes later arrives through the state callback, tagged with this try's number.
void Connection::attempt() {
    retry_.reset();
    std::uint64_t number = 0;
    std::string error;
    {
        Lock lock(*this);
        if (context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return;
        int code = 0;
        number = start(error, code);
        if (number == 0) number = attempt_;
        else error.clear();
    }
    if (!error.empty()) failed(number, error);
}

// Main thread: the server's socket was made; a server is starting there.
void Connection::serverAppeared() {
    if (connected_ || !loop_) return;
    if (retry_) retry_->invalidate();
    quickTries_ = quickTryCount;
    attempt();
}

// Main thread. Sound servers are restarted while a session runs, so the client keeps trying;
// the log says so once, not on every try. With the socket watched, a few quick tries follow a
// socket that just appeared (it may not listen yet) or a server just lost (it may be
// restarting), and then nothing runs until the socket is made again. Unwatched, the tries come
// ever less often.
void Connection::failed(std::uint64_t number, const std::string& error) {
    {
        Lock lock(*this);
        if (number != attempt_) return;
    }
    if (number == lastFailure_ || !loop_) return;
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
    if (retry_) retry_->invalidate();
    if (watch_) {
        if (quickTries_ == 0) {
            log().debug("waiting for the sound server's socket at ", watch_->socket().string());
            return;
        }
        const double delay = quickTryDelay * double(1 << (quickTryCount - quickTries_));
        --quickTries_;
        retry_ = RunLoop::main().addTimer(delay, false, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->attempt();
        });
        return;
    }
    log().debug("next try for the sound server in ", retryDelay_, " s");
    retry_ = RunLoop::main().addTimer(retryDelay_, false, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->attempt();
    });
    retryDelay_ = std::min(retryDelay_ * 2, maxRetryDelay);
}

// Main thread.
void Connection::up(std::uint64_t number) {
    {
        Lock lock(*this);
        if (number != attempt_) return;
    }
    if (connected_) return;
    connected_ = true;
    retryDelay_ = firstRetryDelay;
    if (std::exchange(saidMissing_, false))
        log().info("connected to the sound server");
    else
        log().debug("connected to the sound server");
}

}  // namespace platform::pulse
