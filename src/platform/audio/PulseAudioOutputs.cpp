/*
 * Keeps a snapshot of the sound server's sinks and defaults for the main loop. On the connection's
 * thread, a ready connection or a server event starts a pair of reads that fill a snapshot under
 * construction; when both have ended it is posted to the main loop, which stores it and tells
 * observers if it differs. Setters run under the connection's lock and only send requests: their
 * effect shows up through the server's event and the next read.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include <pulse/pulseaudio.h>

#include "platform/audio/AudioOutputs.h"
#include "platform/audio/PulseConnection.h"
#include "platform/foundation/Data.h"
#include "platform/runtime/RunLoop.h"

namespace platform {

// The pointer leads into this snapshot's own vector and lasts only as long as that vector is
// unchanged.
const AudioSink* AudioSnapshot::sink(const std::string& name) const {
    for (const auto& s : sinks)
        if (s.name == name) return &s;
    return nullptr;
}

namespace {

// All pa_* calls on the connection's thread (callbacks) or under its lock (main thread).
class PulseOutputs final : public AudioOutputs,
                           public pulse::ConnectionListener,
                           public std::enable_shared_from_this<PulseOutputs> {
public:
    explicit PulseOutputs(std::shared_ptr<pulse::Connection> connection) : connection_(std::move(connection)) {}
    // Library callbacks carry a plain `this`, so the listener and the requests under way are
    // dropped under the lock, before any member goes away.
    ~PulseOutputs() override {
        pulse::Connection::Lock lock(*connection_);
        connection_->remove(this);
        operations_.cancelAll();
    }

    // Main thread. False when the client's thread cannot run; a server that does not answer yet
    // is tried again later.
    bool connect() {
        // weak_from_this() is empty inside a constructor, so this waits until a shared_ptr owns
        // the object. It is set before the listener is added, since post() copies it on the
        // connection's thread.
        self_ = weak_from_this();
        if (!connection_->running()) return false;
        {
            pulse::Connection::Lock lock(*connection_);
            connection_->add(this);
            // The connection may be up already; the first read then starts here.
            if (auto* context = connection_->ready()) connectionReady(context);
        }
        connection_->keepConnected();
        return true;
    }

    AudioSnapshot snapshot() const override { return snapshot_; }

    ObserverToken observe(std::function<void()> handler) override { return handlers_.add(std::move(handler)); }

    // Works from the channel volumes of the last completed read; a sink without an entry there is
    // left alone. With channels at 65536 and 32768, level 0.5 gives a new maximum of 32768, and
    // scaling yields 32768 and 16384. NaN is refused first because clamp would let it through to
    // lround.
    void setVolume(const std::string& sinkName, double level) override {
        if (!std::isfinite(level)) return;
        level = std::clamp(level, 0.0, 1.0);
        pulse::Connection::Lock lock(*connection_);
        auto it = channelVolumes_.find(sinkName);
        if (auto* context = connection_->ready(); context && it != channelVolumes_.end()) {
            pa_cvolume volume = it->second;
            pa_cvolume_scale(&volume, static_cast<pa_volume_t>(std::lround(level * PA_VOLUME_NORM)));
            // Unreferencing only gives up our handle; the request still goes out.
            if (auto* op = pa_context_set_sink_volume_by_name(context, sinkName.c_str(), &volume, nullptr, nullptr))
                pa_operation_unref(op);
        }
    }

    void setDefaultOutput(const std::string& sinkName) override {
        pulse::Connection::Lock lock(*connection_);
        if (auto* context = connection_->ready())
            if (auto* op = pa_context_set_default_sink(context, sinkName.c_str(), nullptr, nullptr))
                pa_operation_unref(op);
    }

    void setMuted(const std::string& sinkName, bool muted) override {
        pulse::Connection::Lock lock(*connection_);
        if (auto* context = connection_->ready())
            if (auto* op = pa_context_set_sink_mute_by_name(context, sinkName.c_str(), muted ? 1 : 0, nullptr, nullptr))
                pa_operation_unref(op);
    }

private:
    void connectionStarting() override {
        context_ = nullptr;
        operations_.cancelAll();
        querying_ = dirty_ = false;
        pending_ = 0;
    }

    void connectionReady(pa_context* context) override {
        context_ = context;
        requery();
    }

    // The empty snapshot makes observers see `connected` false, and clearing the volumes keeps
    // setVolume from using those of a server that is gone.
    void connectionLost(int) override {
        context_ = nullptr;
        operations_.cancelAll();
        channelVolumes_.clear();
        querying_ = dirty_ = false;
        pending_ = 0;
        post(AudioSnapshot{});
    }

    // New, changed and removed sinks are treated alike: the index is ignored and everything is
    // read again.
    void serverEvent(pa_subscription_event_type_t type, std::uint32_t) override {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER) requery();
    }

    void requery() {
        if (!context_) return;
        // Events during a read are merged: three of them set `dirty_` once and cause one further
        // read, started by opDone.
        if (querying_) {
            dirty_ = true;
            return;
        }
        querying_ = true;
        dirty_ = false;
        building_ = AudioSnapshot{};
        building_.connected = true;
        buildingVolumes_.clear();
        // Set to 2 before either request is made, so that a request that cannot start, counted as
        // done at once, brings it to 1 and does not publish early.
        pending_ = 2;
        if (!operations_.add(pa_context_get_server_info(context_, &PulseOutputs::onServerInfo, this))) opDone();
        if (!operations_.add(pa_context_get_sink_info_list(context_, &PulseOutputs::onSinkInfo, this))) opDone();
    }

    void opDone() {
        if (--pending_ > 0) return;
        // Cleared before the requery below, which would otherwise only mark itself dirty and never
        // start.
        querying_ = false;
        channelVolumes_ = buildingVolumes_;
        standIn(building_);
        post(building_);
        if (dirty_) requery();
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
        auto* self = static_cast<PulseOutputs*>(user);
        // A failed read passes a null info; the default then stays absent, but the read still
        // counts as ended.
        if (info && info->default_sink_name && *info->default_sink_name)
            self->building_.defaultSinkName = repairUTF8(info->default_sink_name);
        self->opDone();
    }

    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
        auto* self = static_cast<PulseOutputs*>(user);
        // Called once per sink with `eol` 0, then a last time with it nonzero, at the end or on an
        // error. Only that last call counts towards `pending_`.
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
            // A channel at 98304 is 1.5 times PA_VOLUME_NORM and reads as 1.0, while the map keeps
            // the unclamped channels for setVolume to scale.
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
        // Saved before the rewrite. If the server's default is "dev.tolvin.eq" standing for a
        // present "speakers", this stays "dev.tolvin.eq" and defaultSinkName becomes "speakers".
        // If "speakers" is gone, both name our sink.
        snapshot.serverDefaultSinkName = snapshot.defaultSinkName;
        const auto* ours = snapshot.defaultSink();
        if (!ours || !ours->standsFor) return;
        const auto* device = snapshot.sink(*ours->standsFor);
        if (device && !device->standsFor) snapshot.defaultSinkName = device->name;
    }

    void post(AudioSnapshot snapshot) {
        // Holds the object weakly, so a task still queued when the last owner lets go does
        // nothing.
        RunLoop::main().post([weak = self_, snapshot = std::move(snapshot)]() mutable {
            if (auto self = weak.lock()) self->deliver(std::move(snapshot));
        });
    }

    // Main loop.
    void deliver(AudioSnapshot snapshot) {
        if (snapshot == snapshot_) return;
        // Stored before the handlers fire, so that a handler calling snapshot() gets the new
        // state.
        snapshot_ = std::move(snapshot);
        handlers_.fire();
    }

    const std::shared_ptr<pulse::Connection> connection_;
    std::weak_ptr<PulseOutputs> self_;
    // The connection's thread (or under its lock).
    pa_context* context_ = nullptr;
    pulse::Operations operations_;
    bool querying_ = false, dirty_ = false;
    int pending_ = 0;
    AudioSnapshot building_;
    // The first map fills during a read and replaces the second only when the read ends, so
    // setVolume never sees a half-filled list.
    std::map<std::string, pa_cvolume> buildingVolumes_, channelVolumes_;
    // Main loop.
    AudioSnapshot snapshot_;
    HandlerList handlers_;
};

}  // namespace

std::shared_ptr<AudioOutputs> AudioOutputs::pulse(const std::optional<std::string>& server) {
    auto outputs = std::make_shared<PulseOutputs>(pulse::Connection::forServer(server));
    // The result is not passed on: the caller gets an object either way, and its snapshot stays
    // unconnected until a read arrives.
    outputs->connect();
    return outputs;
}

}  // namespace platform
