#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

#include "platform/audio/Sound.h"
#include "platform/audio/PulseConnection.h"
#include "platform/foundation/Logger.h"

namespace platform {

namespace {

Logger& soundLog() {
    static Logger logger("sound");
    return logger;
}

class PulseSound;

// An operation's handle, released; a request the library refused (no handle) is nothing to release.
void release(pa_operation* op) {
    if (op) pa_operation_unref(op);
}

// The sounds of one sound server: those waiting for its connection, and whether the log said
// it is missing. pa_* calls run on the connection's thread (callbacks) or under its lock.
class SoundClient final : public pulse::ConnectionListener {
public:
    static std::shared_ptr<SoundClient> forServer(const std::optional<std::string>& server) {
        static std::mutex mutex;
        static std::map<std::string, std::weak_ptr<SoundClient>> clients;
        std::lock_guard lock(mutex);
        auto& slot = clients[server.value_or("")];
        if (auto client = slot.lock()) return client;
        auto client = std::shared_ptr<SoundClient>(new SoundClient(pulse::Connection::forServer(server)));
        slot = client;
        return client;
    }

    ~SoundClient() {
        pulse::Connection::Lock lock(*connection_);
        connection_->remove(this);
    }

    pulse::Connection& connection() const { return *connection_; }

    // Under the lock: the context, ready; else null, and a connection is on its way when one
    // can be tried. `waiting` is started once it is ready.
    pa_context* readyContext(PulseSound* waiting);
    void forget(PulseSound* sound) { waiting_.erase(sound); }  // under the lock

private:
    explicit SoundClient(std::shared_ptr<pulse::Connection> connection) : connection_(std::move(connection)) {
        pulse::Connection::Lock lock(*connection_);
        if (!lock) unavailable("the sound client's thread did not start");
        connection_->add(this);
    }

    void unavailable(const std::string& why) {
        if (saidMissing_) return;
        saidMissing_ = true;
        soundLog().info("no sound server (", why, "); sounds stay silent");
    }

    void connectionReady(pa_context* context) override;
    void connectionLost(int code) override;

    const std::shared_ptr<pulse::Connection> connection_;
    std::set<PulseSound*> waiting_;
    bool saidMissing_ = false;
};

class PulseSound final : public Sound {
public:
    PulseSound(DecodedSound pcm, Options options)
        : pcm_(std::move(pcm)), options_(std::move(options)), client_(SoundClient::forServer(options_.server)) {}

    ~PulseSound() override {
        Locked lock(*this);
        if (!lock) return;
        client_->forget(this);
        dropStream();
    }

    double duration() const override { return double(pcm_.frames()) / pcm_.sampleRate; }

    void setVolume(double volume) override {
        if (std::isnan(volume)) return;
        Locked lock(*this);
        volume_ = std::clamp(volume, 0.0, 1.0);
        if (lock && stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
            pa_cvolume cv = channelVolume();
            if (auto* op = pa_context_set_sink_input_volume(pa_stream_get_context(stream_), pa_stream_get_index(stream_),
                                                            &cv, nullptr, nullptr))
                pa_operation_unref(op);
        }
    }
    double volume() const override { return volume_; }

    void setLoops(bool loops) override {
        Locked lock(*this);
        loops_ = loops;
    }
    bool loops() const override { return loops_; }

    void setPosition(double seconds) override {
        if (std::isnan(seconds)) return;
        Locked lock(*this);
        const double frame = std::clamp(seconds * pcm_.sampleRate, 0.0, double(pcm_.frames()));
        cursor_ = static_cast<std::size_t>(frame);
        // What is buffered already was written from the old place.
        if (lock && playing_ && usable()) restart();
    }
    double position() const override {
        Locked lock(*this);
        return double(cursor_) / pcm_.sampleRate;
    }

    void play() override {
        Locked lock(*this);
        if (!lock || playing_) return;
        playing_ = true;
        // Every play gets a stream of its own. A drained stream that is uncorked and written
        // again starts late or not at all on some servers, so a short sound played a second
        // time was lost in part or whole.
        dropStream();
        if (auto* context = client_->readyContext(this)) startStream(context);
    }

    void stop() override {
        Locked lock(*this);
        if (!lock) return;
        client_->forget(this);
        playing_ = false;
        cursor_ = 0;
        dropStream();  // its sink input goes at once, and with it what it had buffered
    }

    bool isPlaying() const override {
        Locked lock(*this);
        return playing_;
    }

    // Under the lock, once the context is ready: the stream of a play() that waited for it.
    void startStream(pa_context* context) {
        if (!playing_) return;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, options_.role.c_str());
        pa_proplist_sets(props, PA_PROP_MEDIA_NAME, options_.name.c_str());
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(pcm_.sampleRate),
                            static_cast<std::uint8_t>(pcm_.channels)};
        stream_ = pa_stream_new_with_proplist(context, options_.name.c_str(), &spec, nullptr, props);
        pa_proplist_free(props);
        if (!stream_) {
            playing_ = false;
            return;
        }
        pa_stream_set_write_callback(stream_, &PulseSound::onWrite, this);
        pa_stream_set_state_callback(stream_, &PulseSound::onStreamState, this);
        pa_cvolume cv = channelVolume();
        if (pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_NOFLAGS, &cv, nullptr) < 0) {
            dropStream();
            playing_ = false;
        }
    }

    // Under the lock: the server went away before the stream could start.
    void abandon() { playing_ = false; }

private:
    // The connection's lock for the length of a call; false without its thread.
    struct Locked : pulse::Connection::Lock {
        explicit Locked(const PulseSound& s) : pulse::Connection::Lock(s.client_->connection()) {}
    };

    pa_cvolume channelVolume() const {
        pa_cvolume cv;
        pa_cvolume_set(&cv, static_cast<unsigned>(pcm_.channels), pa_sw_volume_from_linear(volume_));
        return cv;
    }

    bool usable() const {
        return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
    }

    void dropStream() {
        if (!stream_) return;
        cancelDrain();
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) == PA_STREAM_CREATING) {
            // The server has not answered its creation yet: a disconnect now would not reach the
            // stream it is making, which would stay there for good. It goes once it is made.
            pa_stream_set_state_callback(stream_, &PulseSound::retireOnceMade, nullptr);
        } else {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        stream_ = nullptr;
    }

    // A dropped stream's last reference, released once the server made it (or failed to).
    static void retireOnceMade(pa_stream* s, void*) {
        const auto state = pa_stream_get_state(s);
        if (state == PA_STREAM_CREATING || state == PA_STREAM_UNCONNECTED) return;
        pa_stream_set_state_callback(s, nullptr, nullptr);
        if (state == PA_STREAM_READY) pa_stream_disconnect(s);
        pa_stream_unref(s);
    }

    void cancelDrain() {
        if (!drain_) return;
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
        drain_ = nullptr;
    }

    // Throws away what is buffered and writes again from the cursor.
    void restart() {
        cancelDrain();
        release(pa_stream_flush(stream_, nullptr, nullptr));
        const std::size_t writable = pa_stream_writable_size(stream_);
        if (writable != static_cast<std::size_t>(-1) && writable > 0) fill(writable);
    }

    // Writes up to `bytes` from the cursor, wrapping when looping; at the end of a sound that
    // does not loop, waits for it to be heard.
    void fill(std::size_t bytes) {
        if (!playing_ || drain_) return;
        const std::size_t frameBytes = sizeof(float) * std::size_t(pcm_.channels);
        std::size_t frames = bytes / frameBytes;
        const std::size_t total = pcm_.frames();
        while (frames > 0 && total > 0) {
            if (cursor_ >= total) {
                if (!loops_) break;
                cursor_ = 0;
            }
            const std::size_t n = std::min(frames, total - cursor_);
            pa_stream_write(stream_, pcm_.samples.data() + cursor_ * std::size_t(pcm_.channels), n * frameBytes,
                            nullptr, 0, PA_SEEK_RELATIVE);
            cursor_ += n;
            frames -= n;
        }
        if (cursor_ >= total && !loops_) {
            // A sound shorter than the server's prebuffer would otherwise wait for more data.
            release(pa_stream_trigger(stream_, nullptr, nullptr));
            drain_ = pa_stream_drain(stream_, &PulseSound::onDrained, this);
        }
    }

    static void onWrite(pa_stream*, std::size_t bytes, void* user) { static_cast<PulseSound*>(user)->fill(bytes); }

    static void onDrained(pa_stream* s, int, void* user) {
        auto* self = static_cast<PulseSound*>(user);
        if (self->drain_) pa_operation_unref(self->drain_);
        self->drain_ = nullptr;
        self->playing_ = false;
        self->cursor_ = 0;
        release(pa_stream_cork(s, 1, nullptr, nullptr));
    }

    static void onStreamState(pa_stream* s, void* user) {
        auto* self = static_cast<PulseSound*>(user);
        // A stream the server dropped is made anew at the next play().
        const auto state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->playing_ = false;
    }

    const DecodedSound pcm_;
    const Options options_;
    std::shared_ptr<SoundClient> client_;
    // Under the client's lock.
    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    std::size_t cursor_ = 0;
    double volume_ = 1;
    bool loops_ = false;
    bool playing_ = false;
};

pa_context* SoundClient::readyContext(PulseSound* waiting) {
    if (auto* context = connection_->ready()) {
        saidMissing_ = false;
        return context;
    }
    int code = 0;
    if (!connection_->connect(code)) {
        unavailable(pa_strerror(code));
        waiting->abandon();
        return nullptr;
    }
    waiting_.insert(waiting);
    return nullptr;
}

void SoundClient::connectionReady(pa_context* context) {
    saidMissing_ = false;
    auto waiting = std::exchange(waiting_, {});
    for (auto* sound : waiting) sound->startStream(context);
}

void SoundClient::connectionLost(int code) {
    unavailable(pa_strerror(code));
    auto waiting = std::exchange(waiting_, {});
    for (auto* sound : waiting) sound->abandon();
}

}  // namespace

std::shared_ptr<Sound> Sound::fromWAV(const Data& bytes, Options options) {
    auto pcm = decodeWAV(bytes);
    if (!pcm || pcm->frames() == 0) return nullptr;
    return std::make_shared<PulseSound>(std::move(*pcm), std::move(options));
}

std::shared_ptr<Sound> Sound::fromFile(const std::string& path, Options options) {
    // Sound files are short; anything past this is not one.
    constexpr std::streamoff limit = 64 << 20;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > limit) return nullptr;
    Data bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return nullptr;
    return fromWAV(bytes, std::move(options));
}

}  // namespace platform
